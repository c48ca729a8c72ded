#pragma once
// The panel the root view slides in beside the main column: wordmark and close,
// tab chips, the workspace card, search, the conversation list and the footer.
#include <optional>
#include <string>

#include "TalvoChat/chat/chat_records.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "platform/ui/binding.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

namespace talvo {

// The time zone the sidebar's date groups are judged in, when an environment entry
// gives one (tests); without it, or with an empty id, the device's zone. "Now" is
// always read from the current clock.
struct SidebarTimeZone {
    std::string identifier;
};

struct SidebarView {
    ui::Binding<AppTab> tab;

    struct State {
        std::string search;
        std::optional<Conversation> renameTarget;
        std::string renameText;
        std::optional<Conversation> deleteTarget;
        ui::FocusState<bool> searchFocused;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
