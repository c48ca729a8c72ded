#pragma once
// The stat tile, the progress bar and the two capsule buttons of the shared interface kit.
// The caller formats the figures, owns the flags and runs the actions.
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/foundation/theme.h"
#include "platform/ui/view.h"

namespace talvo {

// One figure and its caption on a small panel.
struct TalvoStatTile {
    std::string value;
    std::string label;
    std::optional<std::string> icon;
    ui::Color tint = Theme::accent;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoStatTile&) const = default;
};

// A thin gauge: the fill never shrinks below a 6-point nub and never passes the bar.
struct TalvoProgressBar {
    double value = 0;
    ui::Color tint = Theme::accent;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoProgressBar&) const = default;

    // The fill's width in a bar `width` wide (a value that is not a number counts as 0).
    static double fillWidth(double width, double value);
};

// The prominent capsule button; disabled while `enabled` is false or `loading` is true.
struct TalvoPrimaryButton {
    std::string title{};
    std::optional<std::string> icon{};
    bool loading = false;
    bool enabled = true;
    std::function<void()> action{};
    // Spans the width it is offered instead of its label's (a sheet's main action).
    bool fillsWidth = false;
    ui::View body(ui::Context& c) const;
};

// The quieter capsule button; the destructive role draws it in Theme.danger.
struct TalvoSecondaryButton {
    std::string title;
    std::optional<std::string> icon;
    std::optional<ui::ButtonRole> role;
    std::function<void()> action;
    ui::View body(ui::Context& c) const;
};

}  // namespace talvo
