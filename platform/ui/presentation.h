#pragma once
// Presentation: the modal stack at the root of the graph (sheets with detents, full-screen covers,
// alerts, confirmation dialogs) and the anchored pop-ups (pull-down and context menus, popovers).
// The View methods are declared in view.h; this header holds their argument types.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/binding.h"
#include "platform/ui/menu.h"
#include "platform/ui/view.h"

namespace talvo::ui {

// How tall a sheet stands: about half the screen, or up to just below the status bar.
enum class PresentationDetent : std::uint8_t { medium, large };

// What a popover (or sheet) becomes in a compact width, given with presentationCompactAdaptation.
enum class PresentationAdaptation : std::uint8_t { automatic, none, popover, sheet, fullScreenCover };

// The plate a shown popover draws under `content`; clear when the content brings its own
// surface, so that no second plate shows around it.
View presentationBackground(View content, Color plate);

// The arrow of a popover whose content is its own surface (a clear plate): drawn in the
// surface's fill and edged as it is, so that it reads as part of that surface.
struct PopoverArrow {
    Color fill{};
    Color edge{};
    double lineWidth = 0.8;
};
View presentationBackground(View content, Color plate, PopoverArrow arrow);

// Whether a confirmation dialog shows its title.
enum class DialogVisibility : std::uint8_t { automatic, visible, hidden };

// A button of an alert or a confirmation dialog. Choosing it closes the presentation, then runs
// the action. A cancel button sits where the platform puts it (the leading side of two, the
// bottom of more, a separate card in a dialog); a destructive one is red.
struct AlertAction {
    std::string title;
    ButtonRole role = ButtonRole::none;
    std::function<void()> action;
    bool disabled = false;
};

// A text field shown in an alert above its buttons.
struct AlertTextField {
    std::string placeholder;
    Binding<std::string> text;
    bool secure = false;
    // Input traits of the field; unset keeps the field's defaults.
    std::optional<TextInputAutocapitalization> autocapitalization{};
    bool autocorrectionDisabled = false;
};

}  // namespace talvo::ui
