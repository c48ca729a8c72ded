#pragma once
// What the holders and screens read of a failed request: its text, its status, whether it
// was a cancellation. The one home of these rules; a cancelled task is silent, so it never
// becomes a text.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "TalvoChat/foundation/language.h"
#include "platform/async/settle.h"

namespace talvo {

struct AppAPIError;
namespace platform {
enum class TransportFailure;
}

using platform::isCancellation;

// The service client's error the failure is, if it is one.
std::optional<AppAPIError> serviceErrorOf(const std::exception_ptr& failure);
// The HTTP status of a service error; none for any other failure.
std::optional<std::int64_t> statusOf(const std::exception_ptr& failure);
// A 404, or the service's own "not_found".
bool isNotFound(const std::exception_ptr& failure);

// The text a failure is shown with; none for a cancellation (or no failure).
std::optional<std::string> failureText(const std::exception_ptr& failure, ResolvedLanguage language);
// Puts the failure's text in `field` unless it was a cancellation; true when it did. The
// language is the stored one unless given.
template <class TextField>
bool showFailure(TextField& field, const std::exception_ptr& failure,
                 ResolvedLanguage language = resolvedLanguageFromDefaults()) {
    auto text = failureText(failure, language);
    if (!text) return false;
    field = std::move(*text);
    return true;
}
// A transport failure as the user reads it: our sentence for the common failures in either
// language (the transport's own text names ports and timings); for any other, in English the
// transport's text, in Arabic "" (an Arabic sentence must not carry the English text).
std::string transportFailureText(platform::TransportFailure failure, const std::string& systemText, ResolvedLanguage language);
// The client's own text for its error (AppAPIError), else the failure's description,
// else that the request couldn't be completed. For a failure known not to be a cancellation.
std::string requestFailureText(const std::exception_ptr& failure, ResolvedLanguage language);

}  // namespace talvo
