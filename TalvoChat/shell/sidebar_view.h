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
    // Whether the panel shows (open, or dragged): while it does not, its list stays as it was
    // and is not made again for every change of the conversations (a streamed reply changes
    // them with every piece).
    bool shown = true;

    struct State {
        // The conversation list as the panel last showed it.
        std::optional<ui::View> list;
        std::string search;
        std::optional<Conversation> renameTarget;
        std::string renameText;
        std::optional<Conversation> deleteTarget;
        ui::FocusState<bool> searchFocused;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
