#pragma once
// Small pieces the shared components are built from (internal to the foundation).
#include <optional>

#include "TalvoChat/foundation/language.h"
#include "platform/ui/view.h"

namespace talvo {

// The interface language a component follows: the settings' language when the
// environment holds the settings, else the environment's own language.
ResolvedLanguage componentLanguage(const ui::Context& c);

// The platform's indeterminate activity indicator in its small control size.
ui::View smallActivityIndicator(std::optional<ui::Color> tint = std::nullopt);

// A continuous capsule, the shape of every pill in the kit.
inline ui::Shape pill() { return ui::Capsule(ui::RoundedCornerStyle::continuous); }
inline ui::Shape roundedBox(double radius) { return ui::RoundedRectangle(radius, ui::RoundedCornerStyle::continuous); }

// Fills the offered width, content at the leading edge.
inline ui::View leadingFullWidth(const ui::View& v) {
    return v.frame({.maxWidth = ui::Infinity, .alignment = ui::Alignment::leading});
}

}  // namespace talvo
