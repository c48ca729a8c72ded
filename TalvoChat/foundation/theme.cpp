/*
 * Builds the shared look from platform views and shapes. surfaceWithHairline() is the common step:
 * it lays a fill under the content, may clip it, and strokes the edge on top, and both the card
 * style and the round button go through it. The press style maps the button's pressed flag to
 * scale and opacity, and the icon tile and the glow background compose their own gradients.
 * Nothing here keeps state apart from the one static gradient.
 */
#include "TalvoChat/foundation/theme.h"

namespace talvo {

using namespace ui;

const LinearGradient& Theme::accentGradient() {
    static const LinearGradient gradient{Gradient({Theme::accent, Theme::accentViolet}), UnitPoint::topLeading,
                                         UnitPoint::bottomTrailing};
    return gradient;
}

Shape Theme::rounded(double radius) { return RoundedRectangle(radius, RoundedCornerStyle::continuous); }
Shape Theme::capsule() { return Capsule(RoundedCornerStyle::continuous); }

// The order matters: the stroke comes after the clip, so cutting the content to the shape does not
// cut the border as well.
View Theme::surfaceWithHairline(const View& content, const Shape& shape, const SurfaceLook& look) {
    View raised = look.fill ? content.background(shape.fill(*look.fill)) : content;
    if (look.clipsContent) raised = raised.clipShape(shape);
    return raised.overlay(shape.stroke(look.border, look.borderWidth));
}

View talvoCardStyle(const View& content, double cornerRadius) {
    return Theme::surfaceWithHairline(content, Theme::rounded(cornerRadius), {.fill = Theme::surface.opacity(0.9)})
        .shadow(Color::black.opacity(0.06), 14, 0, 8);
}

View TalvoPressStyle::makeBody(const ButtonConfiguration& configuration) const {
    const bool pressed = configuration.isPressed;
    return configuration.labelView()
        .scaleEffect(pressed ? scale : 1.0)
        .opacity(pressed ? pressedOpacity : 1.0)
        .animation(Animation::spring(0.28, 0.72), pressed);
}

View GlassCircle::body(Context&) const {
    const View icon = Image(Symbol{symbol}).font(Font::system(size * 0.42, Weight::medium)).foregroundStyle(tint).frame(size, size);
    const View label = Theme::surfaceWithHairline(icon, Circle());
    return Button(label, action).buttonStyle(ButtonStyle::plain()).contentShape(Circle());
}

// Corner and glyph follow the tile's size: at the default 30 the radius is 9 and the glyph 15
// points.
View ToolIcon::body(Context&) const {
    const Shape tile = Theme::rounded(size * 0.3);
    return Image(Symbol{symbol})
        .font(Font::system(size * iconScale, Weight::medium))
        .foregroundStyle(tint)
        .frame(size, size)
        .background(tile.fill(LinearGradient{Gradient({tint.opacity(0.2), tint.opacity(0.08)}), UnitPoint::topLeading,
                                             UnitPoint::bottomTrailing}))
        .overlay(tile.stroke(tint.opacity(0.18), 0.8));
}

// Centres are fractions of the area, so {0.5, 0.08} lies near the top middle, while the radii are
// fixed lengths that do not grow with it.
View TalvoAurora::body(Context&) const {
    auto glow = [](Color c, UnitPoint centre, double endRadius) {
        return Fill(RadialGradient{Gradient({c, Color::clear}), centre, 10, endRadius});
    };
    return ZStack(Alignment::center, {
        glow(Theme::accent.opacity(0.10), {0.5, 0.08}, 560),
        glow(Theme::accentViolet.opacity(0.08), {0.85, 0.18}, 480),
        glow(Theme::cyan.opacity(0.06), {0.12, 0.28}, 440),
    });
}

}  // namespace talvo
