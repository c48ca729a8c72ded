/*
 * Builds the small kit views from plain value fields. Each body assembles a list of parts, adding
 * the optional icon or activity indicator when it applies, lays them out in a row or stack and
 * wraps the result in a shape. The tile and both buttons get their panel from
 * Theme::surfaceWithHairline, while the progress bar layers two capsules and sizes the upper one
 * through fillWidth. Nothing here keeps state, so a changed look comes from new field values.
 */
#include "TalvoChat/foundation/action_components.h"

#include <algorithm>
#include <cmath>

#include "TalvoChat/foundation/component_support.h"

namespace talvo {

using namespace ui;

View TalvoStatTile::body(Context&) const {
    // The tint colours the icon alone; the label stays secondary and the figure primary.
    std::vector<View> caption;
    if (icon) caption.push_back(Image(Symbol{*icon}).font(Font::system(10, Weight::semibold)).foregroundStyle(tint));
    caption.push_back(
        Text(label).font(Font::system(10.5, Weight::medium)).foregroundStyle(Hierarchy::secondary).lineLimit(1));
    const Shape shape = roundedBox(14);
    const View content = leadingFullWidth(VStack(HAlign::leading, 4, {
                                HStack(VAlign::center, 5, std::move(caption)),
                                Text(value)
                                    .font(Font::system(18, Weight::bold, Design::rounded))
                                    .foregroundStyle(Hierarchy::primary)
                                    .lineLimit(1)
                                    .minimumScaleFactor(0.7),
                            }))
        .padding(Edges::horizontal, 12)
        .padding(Edges::vertical, 10);
    return Theme::surfaceWithHairline(content, shape, {.fill = Theme::surface.opacity(0.7)});
}

double TalvoProgressBar::fillWidth(double width, double value) {
    // In a bar 200 wide, 0.5 gives 100, 1.4 is capped at 200, and 0.02 gives 4, which the minimum
    // raises to 6. Zero and negative values also end at 6.
    double f = 0;
    if (value > 1) f = 1;
    else if (value > 0) f = value;  // NaN compares false everywhere and stays 0
    return std::max(width * f, 6.0);
}

View TalvoProgressBar::body(Context&) const {
    // Copied into locals so that the geometry closure holds its own values and not a pointer to
    // this view.
    const double v = value;
    const Color start = tint;
    return GeometryReader([v, start](const GeometryProxy& geo) {
               return ZStack(Alignment::leading, {
                   pill().fill(Theme::surface),
                   pill()
                       .fill(LinearGradient{Gradient({start, Theme::accentViolet}), UnitPoint::leading, UnitPoint::trailing})
                       .frame({.width = fillWidth(geo.size.width, v), .height = geo.size.height}),
               });
           })
        .frame({.height = 7});
}

View TalvoPrimaryButton::body(Context&) const {
    std::vector<View> parts;
    // The indicator takes the icon's place, and it appears even when the button has no icon.
    if (loading) parts.push_back(smallActivityIndicator(Color::white));
    else if (icon) parts.push_back(Image(Symbol{*icon}).font(Font::system(12, Weight::semibold)));
    parts.push_back(Text(title).font(Font::system(13.5, Weight::semibold)).lineLimit(1));
    View row = HStack(VAlign::center, 7, std::move(parts));
    // Widened before the padding and the surface are applied, so the capsule grows with the row
    // instead of staying around the title.
    if (fillsWidth) row = row.frame({.maxWidth = Infinity});
    const View label = Theme::surfaceWithHairline(row.foregroundStyle(enabled ? ShapeStyle(Color::white) : ShapeStyle(Hierarchy::secondary))
                                                      .padding(Edges::horizontal, 15)
                                                      .frame({.height = 40}),
                                                  pill(),
                                                  {.fill = enabled ? ShapeStyle(Theme::accentGradient()) : ShapeStyle(Theme::surface),
                                                   .border = enabled ? Color::clear : Theme::hairline})
                           // The colours above follow `enabled` alone: a busy button keeps its white
                           // title, so the layer's dimming of disabled controls stays out of the label.
                           .transformEnvironment([](Environment& env) { env.enabled = true; });
    // Blocking presses while loading keeps a second press from running the action again before the
    // first has finished.
    return Button(label, action).buttonStyle(TalvoPressStyle{.scale = 0.97}).disabled(!enabled || loading);
}

View TalvoSecondaryButton::body(Context&) const {
    std::vector<View> parts;
    if (icon) parts.push_back(Image(Symbol{*icon}).font(Font::system(11.5, Weight::semibold)));
    parts.push_back(Text(title).font(Font::system(12.5, Weight::semibold)).lineLimit(1));
    // An absent role compares unequal here, so a button without one gets the primary colour.
    const bool destructive = role == ButtonRole::destructive;
    const View label = Theme::surfaceWithHairline(HStack(VAlign::center, 6, std::move(parts))
                           .foregroundStyle(destructive ? ShapeStyle(Theme::danger) : ShapeStyle(Hierarchy::primary))
                           .padding(Edges::horizontal, 13)
                           .frame({.height = 34}), pill());
    return Button(label, action, role.value_or(ButtonRole::none)).buttonStyle(TalvoPressStyle{.scale = 0.97});
}

}  // namespace talvo
