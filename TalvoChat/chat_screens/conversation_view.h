#pragma once
// The scrolling transcript of the active conversation. It follows the newest message
// while a reply streams, stops following when the user drags the list, resumes near
// the bottom, and offers a jump-to-latest button while it does not follow.
#include <memory>
#include <optional>
#include <string>

#include "platform/async/clock.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

struct ConversationRows;

struct ConversationView {
    std::string bottomID = "talvo.bottom";
    std::string scrollSpace = "talvo.chat.scroll";

    struct State {
        platform::Field<bool> isNearBottom{true};
        platform::Field<bool> autoFollow{true};
        double visibleHeight = 0;
        // Deferred scroll requests hold it weakly, so none runs after the view is gone.
        std::shared_ptr<int> alive = std::make_shared<int>(0);
        // The rows of the last evaluation (conversation_view.cpp).
        std::shared_ptr<ConversationRows> rows;
        // Due once the list has stood still for a while (conversation_view.cpp).
        std::optional<platform::Clock::TimerId> atRest;
    };
    ui::View body(ui::Context& c, State& s) const;
    bool operator==(const ConversationView&) const = default;

    // The marker is near when it is less than this far below the visible bottom.
    static constexpr double nearDistance = 90;
    static constexpr double jumpButtonSize = 38;
};

}  // namespace talvo
