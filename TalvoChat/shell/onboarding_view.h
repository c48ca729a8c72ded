#pragma once
// The first-run welcome cover: a greeting, the account link in place, and "Later".
// Either way out marks the setup as done, so it does not come back.
#include "platform/ui/view.h"

namespace talvo {

class AppSettings;

struct OnboardingView {
    ui::View body(ui::Context& c) const;
    bool operator==(const OnboardingView&) const = default;

    // Stores the setup as done, then closes the cover. No haptic.
    static void finish(AppSettings& settings, const ui::EnvironmentAction& dismiss);
};

}  // namespace talvo
