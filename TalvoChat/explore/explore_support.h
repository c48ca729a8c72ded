#pragma once
// What the explore pages share: the rule for links from other creators, and the banner a
// failure shows while content stays on screen.
#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/service/request_failure.h"
#include "platform/ui/view.h"

namespace talvo {

class TalvoAppAPI;

// A link from a creator's record, absolute or under the web base URL, opened only as
// http or https; false when nothing was opened.
bool openCreatorLink(const TalvoAppAPI& api, const std::optional<std::string>& text, const ui::OpenURLAction& open);

// A failure over content that stays shown, with a control that puts it away.
ui::View dismissibleErrorBanner(ResolvedLanguage language, const std::string& message, std::function<void()> dismiss, const std::string& identifier);

}  // namespace talvo
