#pragma once
// The explore section's screen. It reloads its gallery whenever the top bar posts
// "talvo.refresh.section", whatever the notification's object.
#include "platform/store/notifications.h"
#include "platform/ui/view.h"

namespace talvo {

inline constexpr char refreshSectionNotification[] = "talvo.refresh.section";

struct ExploreRootView {
    struct State {
        platform::ObserverToken refreshObserver;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ExploreRootView&) const = default;
};

}  // namespace talvo
