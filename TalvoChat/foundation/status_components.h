#pragma once
// The empty-list placeholder, the inline error and notice banners and the loading card of
// the shared interface kit. Stateless: the screen owns the texts and the actions.
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/foundation/theme.h"
#include "platform/ui/view.h"

namespace talvo {

// The button is shown only when both `actionTitle` and `action` are given.
struct TalvoEmptyState {
    std::string icon;
    std::string title;
    std::optional<std::string> message;
    std::optional<std::string> actionTitle;
    std::function<void()> action;
    ui::View body(ui::Context& c) const;
};

// An inline error with an optional retry control; no close control.
struct TalvoErrorBanner {
    std::string message;
    std::function<void()> retry;
    ui::View body(ui::Context& c) const;
};

// An inline success or notice line in the given colour.
struct TalvoNoticeBanner {
    std::string message;
    ui::Color tint = Theme::success;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoNoticeBanner&) const = default;
};

// A card with a spinner and a line of text.
struct TalvoLoadingCard {
    std::string title;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoLoadingCard&) const = default;
};

}  // namespace talvo
