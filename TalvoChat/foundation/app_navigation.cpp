/*
 * Maps tabs to their stored text and their titles, and carries out the animated tab switch.
 */
#include "TalvoChat/foundation/app_navigation.h"

#include "platform/system/haptics.h"

namespace talvo {

std::string_view rawValue(AppTab tab) {
    switch (tab) {
    case AppTab::chat: return "chat";
    case AppTab::studio: return "studio";
    case AppTab::explore: return "explore";
    case AppTab::create: return "create";
    case AppTab::projects: return "projects";
    case AppTab::account: return "account";
    case AppTab::workspace: return "workspace";
    }
    // Reached only by a value outside the enum; the switch covers each declared tab.
    return "chat";
}

template <> std::optional<AppTab> fromRawValue<AppTab>(std::string_view text) {
    // Searches allCases through rawValue, so a new tab must be added to both to be found; unknown
    // text gives none.
    for (AppTab tab : allCases<AppTab>())
        if (rawValue(tab) == text) return tab;
    return std::nullopt;
}

std::string title(AppTab tab, ResolvedLanguage language) {
    switch (tab) {
    case AppTab::chat: return tr(language, "Chat", "محادثة");
    case AppTab::studio: return tr(language, "Studio", "الاستوديو");
    case AppTab::explore: return tr(language, "Explore", "استكشف");
    case AppTab::create: return tr(language, "Create", "أنشئ");
    case AppTab::projects: return tr(language, "Projects", "مشاريعي");
    case AppTab::account: return tr(language, "Account", "حسابي");
    case AppTab::workspace: return tr(language, "Workspace", "مساحة العمل");
    }
    return {};
}

void AppNavigation::select(AppTab next) {
    // Checked before the haptic, so selecting the shown tab again causes neither a tap nor an
    // animation.
    if (tab.peek() == next) return;
    platform::selectionHaptic();
    withAnimation(tabSpring, [&] { tab = next; });
}

}  // namespace talvo
