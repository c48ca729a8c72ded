/*
 * Chooses the language the shared components follow and makes their small spinner, tinted only on
 * request.
 */
#include "TalvoChat/foundation/component_support.h"

#include "TalvoChat/foundation/app_settings.h"
#include "platform/ui/progress.h"

namespace talvo {

using namespace ui;

ResolvedLanguage componentLanguage(const Context& c) {
    if (const auto* settings = c.envIf<AppSettings>()) return resolved(settings->language());
    // Matches at the start only, so "ar", "ar-EG" and "ar_SA" all give Arabic.
    return c.language().rfind("ar", 0) == 0 ? ResolvedLanguage::arabic : ResolvedLanguage::english;
}

View smallActivityIndicator(std::optional<Color> tint) {
    const View spinner = ProgressView().controlSize(ControlSize::small);
    return tint ? spinner.tint(*tint) : spinner;
}

}  // namespace talvo
