#pragma once
// Which top-level tab the root view shows. Not persisted: every launch starts on chat.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "TalvoChat/foundation/animation_request.h"
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"

namespace talvo {

enum class AppTab { chat, studio, explore, create, projects, account, workspace };

std::string_view rawValue(AppTab tab);
template <> std::optional<AppTab> fromRawValue<AppTab>(std::string_view text);
template <> constexpr auto allCases<AppTab>() {
    return std::array{AppTab::chat,     AppTab::studio,  AppTab::explore,  AppTab::create,
                      AppTab::projects, AppTab::account, AppTab::workspace};
}

// The tab's title in the effective language.
std::string title(AppTab tab, ResolvedLanguage language);

class AppNavigation : public platform::Observable {
public:
    explicit AppNavigation(AppTab initial = AppTab::chat) : tab(initial) {}

    // The shown tab. A direct assignment notifies only on change and plays nothing.
    platform::Field<AppTab> tab;

    // Switches to the tab with a selection haptic (whatever the haptics setting) and
    // the tab spring; selecting the shown tab does nothing.
    void select(AppTab next);

    // The spring a tab change is animated with.
    static constexpr SpringAnimation tabSpring{0.34, 0.86, 0};
};

}  // namespace talvo
