#pragma once
// Headings, the card, chips and tags of the shared interface kit. They draw their inputs
// verbatim; the screen owns every value and every action.
#include <functional>
#include <optional>
#include <string>

#include "TalvoChat/foundation/theme.h"
#include "platform/ui/view.h"

namespace talvo {

// The large header at the top of a screen.
struct TalvoPageTitle {
    std::string title;
    std::optional<std::string> subtitle;
    std::optional<std::string> icon;
    std::optional<ui::View> trailing;
    ui::View body(ui::Context& c) const;
};

// The heading of a section, with an optional link-style action (shown only with both parts).
struct TalvoSectionHeader {
    std::string title{};
    std::optional<std::string> subtitle{};
    std::optional<std::string> actionTitle{};
    std::function<void()> action{};
    ui::View body(ui::Context& c) const;
};

// Any content inset by `padding` on the card surface, spanning the width offered.
struct TalvoCard {
    double padding = 16;
    ui::View content;
    ui::View body(ui::Context& c) const;
};

// A selectable capsule button; the caller's action changes `selected`.
struct TalvoChip {
    std::string title;
    std::optional<std::string> icon;
    bool selected = false;
    ui::Color tint = Theme::accent;
    std::function<void()> action;
    ui::View body(ui::Context& c) const;

    static ui::ShapeStyle foreground(bool selected);
    static ui::Color fill(bool selected, ui::Color tint);
    static ui::Color border(bool selected);
};

// A small coloured label; not interactive.
struct TalvoTag {
    std::string text;
    std::optional<std::string> icon;
    ui::Color tint = Theme::accent;
    ui::View body(ui::Context& c) const;
    bool operator==(const TalvoTag&) const = default;
};

}  // namespace talvo
