/*
 * Maps each tab to the name of its symbol, as a view of a string literal that stays valid for the
 * whole run.
 */
#include "TalvoChat/shell/tab_symbols.h"

namespace talvo {

std::string_view tabSymbol(AppTab tab) {
    switch (tab) {
        case AppTab::chat: return "bubble.left.and.bubble.right";
        case AppTab::studio: return "sparkles";
        case AppTab::explore: return "square.grid.2x2";
        case AppTab::create: return "paintbrush.pointed";
        case AppTab::projects: return "hammer";
        case AppTab::account: return "person.crop.circle";
        case AppTab::workspace: return "desktopcomputer";
    }
    // Reached only by a value outside the listed tabs.
    return "questionmark";
}

}  // namespace talvo
