#pragma once
// The bar above the main column: the menu button, the section menu and the current
// section's actions, with the chat options' rename and delete alerts.
#include <string>

#include "TalvoChat/foundation/app_navigation.h"
#include "platform/ui/binding.h"
#include "platform/ui/view.h"

namespace talvo {

struct TopBarView {
    ui::Binding<AppTab> tab;

    struct State {
        bool showRename = false;
        std::string renameText;
        bool showDelete = false;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
