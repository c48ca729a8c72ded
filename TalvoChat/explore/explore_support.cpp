/*
 * Turns link text from a creator's record into an opened web page, and builds the banner for a
 * failure that must not hide the content under it.
 */
#include "TalvoChat/explore/explore_support.h"

#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/task.h"
#include "platform/system/open_url.h"

namespace talvo {

using namespace ui;

bool openCreatorLink(const TalvoAppAPI& api, const std::optional<std::string>& text, const OpenURLAction& open) {
    // The scheme is tested on the resolved address, the same string that is then opened. Text that
    // gives no address ends here with false.
    const std::optional<std::string> url = api.absoluteURL(text);
    if (!url || !platform::isWebURL(*url)) return false;
    return open(*url);
}

View dismissibleErrorBanner(ResolvedLanguage lang, const std::string& message, std::function<void()> dismiss, const std::string& identifier) {
    const View close = Button(Image(Symbol{"xmark"}).font(Font::system(11, Weight::bold)).foregroundStyle(Hierarchy::secondary)
                                  .frame(28, 28),
                              std::move(dismiss))
                           .buttonStyle(ButtonStyle::plain())
                           .accessibilityLabel(tr(lang, "Close", "إغلاق"))
                           .accessibilityIdentifier(identifier + ".dismiss");
    // The banner gets an empty action, so the cross laid over its corner is the control wired
    // here. An identifier "report.error" gives the cross "report.error.dismiss".
    return ZStack(Alignment::topTrailing, {
               View(TalvoErrorBanner{message, {}}),
               close.padding(4),
           })
        .accessibilityIdentifier(identifier);
}

}  // namespace talvo
