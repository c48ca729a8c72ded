#pragma once
// The text a failed request is shown with, for the holders and screens that show their
// own request failures.
#include <exception>
#include <string>

#include "TalvoChat/foundation/language.h"

namespace talvo {

// The client's own text for its error (AppAPIError), else the failure's description,
// else that the request couldn't be completed.
std::string requestFailureText(const std::exception_ptr& failure, ResolvedLanguage language);

}  // namespace talvo
