#include "TalvoChat/explore/explore_root_view.h"

#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"

namespace talvo {

using namespace ui;

View ExploreRootView::body(Context& c, State& s) const {
    const auto lang = resolved(c.env<AppSettings>().language());
    State* state = &s;
    return Text(title(AppTab::explore, lang))
        .font(Font::system(22, Weight::bold, Design::rounded))
        .frame({.maxWidth = Infinity, .maxHeight = Infinity})
        .onAppear([state] {
            if (state->refreshObserver) return;
            // The gallery is not loaded here yet, so a post has nothing to reload.
            state->refreshObserver = platform::NotificationCenter::defaultCenter().addObserver(
                refreshSectionNotification, [](const platform::Notification&) {});
        })
        .onDisappear([state] { state->refreshObserver.reset(); });
}

}  // namespace talvo
