/*
 * Builds the brand's views from the layer's shapes, text and one bundled image. The image is
 * looked up by name, so its bytes have to be registered before a view asks for it; the mark's body
 * sees to that itself, and the wordmark gets it by containing the mark. The orb needs no image: it
 * stacks gradients and small circles, and a single state flag tilts its ring and satellite
 * together. Nearly every measure is a fraction of the view's size, so the drawings scale as a
 * whole.
 */
#include "TalvoChat/foundation/brand.h"

#include <cstddef>
#include <string>

#include "TalvoChat/foundation/theme.h"

namespace talvo {
namespace detail {
extern const unsigned char talvoLogoPng[];
extern const std::size_t talvoLogoPngSize;
}  // namespace detail

using namespace ui;

void registerBrandAssets() {
    // The initialiser of a local static runs once, at the first call, even when several threads
    // arrive together; later calls register nothing.
    static const bool registered = [] {
        // The length is passed along because image data can contain zero bytes, at which a plain C
        // string would end.
        registerAsset("TalvoLogo", std::string(reinterpret_cast<const char*>(talvo::detail::talvoLogoPng), talvo::detail::talvoLogoPngSize));
        return true;
    }();
    (void)registered;
}

View TalvoMark::body(Context&) const {
    registerBrandAssets();
    // The corner grows with the tile: a size of 38 gives a radius of 11.78.
    const Shape tile = RoundedRectangle(size * 0.31, RoundedCornerStyle::continuous);
    return Image(Asset{"TalvoLogo"}, {.resizable = true, .contentMode = ContentMode::fill})
        .frame(size, size)
        .clipShape(tile)
        .overlay(tile.stroke(Color::white.opacity(0.12), 0.7))
        .shadow(Theme::accent.opacity(0.28), size * 0.18, 0, size * 0.08)
        .accessibilityHidden();
}

View TalvoWordmark::body(Context&) const {
    std::vector<View> words = {
        Text("talvo").font(Font::system(compact ? 20 : 25, Weight::bold, Design::rounded)),
    };
    if (!compact)
        words.push_back(Text("تالفو").font(Font::system(10, Weight::semibold)).foregroundStyle(Hierarchy::secondary));
    return HStack(VAlign::center, compact ? 9 : 12, {
               View(TalvoMark{compact ? 30.0 : 38.0}),
               VStack(HAlign::leading, 0, std::move(words)),
           })
        .accessibilityElement(AccessibilityChildBehavior::ignore)
        .accessibilityLabel("talvo");
}

View TalvoOrb::body(Context& c, State& s) const {
    // One angle serves both ring and satellite, so they cannot drift apart: -25 degrees at rest,
    // -13 at the far end of the swing.
    const double angle = ringAngle(s.drift);
    const auto white = [](double o) { return Color::white.opacity(o); };
    const View core = Circle().fill(RadialGradient{
        Gradient({colorFromHex("#A69CFF"), colorFromHex("#6D7BFF"), colorFromHex("#3B2A86"), colorFromHex("#120F2E")}),
        {0.32, 0.24}, size * 0.02, size * 0.8});
    // The layer has no screen blend; the sheen is laid over plainly.
    const View sheen = Circle().fill(RadialGradient{Gradient({white(0.62), white(0.06), Color::clear}), {0.28, 0.18}, 1, size * 0.48});
    const View band = Ellipse()
                          .fill(LinearGradient{Gradient({Color::clear, colorFromHex("#9EE7FF").opacity(0.32), Color::clear}),
                                               UnitPoint::leading, UnitPoint::trailing})
                          .frame(size * 0.9, size * 0.32)
                          .offset(0, size * 0.2)
                          .blur(size * 0.035);
    const View ring = Ellipse()
                          .stroke(LinearGradient{Gradient({white(0.75), white(0.08), white(0.4)}), UnitPoint::leading,
                                                 UnitPoint::trailing},
                                  ringLineWidth(size))
                          .frame(size * 1.16, size * 0.4)
                          .rotationEffect(angle);
    // The shift comes before the turn, so the dot travels around the orb's centre with the ring.
    // Turned first and shifted afterwards, it would stay in one place.
    const View satellite = Circle()
                               .fill(Color::white)
                               .frame(size * 0.055, size * 0.055)
                               .shadow(white(0.9), size * 0.035, 0, 0)
                               .offset(size * 0.5, size * -0.035)
                               .frame(size, size)
                               .rotationEffect(angle);
    const View spark = Circle()
                           .fill(colorFromHex("#BFF4FF"))
                           .frame(size * 0.028, size * 0.028)
                           .shadow(colorFromHex("#6EE7F9").opacity(0.9), size * 0.02, 0, 0)
                           .offset(size * -0.31, size * 0.12);
    const bool mayMove = swings(animated, c.reduceMotion());
    return ZStack(Alignment::center, {core, sheen, band, ring, satellite, spark})
        .frame(size, size)
        .overlay(Circle().stroke(LinearGradient{Gradient({white(0.35), Color::clear, white(0.12)}), UnitPoint::topLeading,
                                                UnitPoint::bottomTrailing},
                                 0.8))
        .shadow(Theme::accent.opacity(0.32), size * 0.22, 0, size * 0.08)
        .onAppear([&s, mayMove] {
            // With reduced motion or `animated` off the flag stays false and the ring rests at -25
            // degrees.
            if (!mayMove) return;
            withAnimation(Animation::easeInOut(6).repeatForever(true), [&s] { s.drift = true; });
        })
        .accessibilityHidden();
}

}  // namespace talvo
