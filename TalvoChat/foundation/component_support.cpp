#include "TalvoChat/foundation/component_support.h"

#include "TalvoChat/foundation/app_settings.h"

namespace talvo {

using namespace ui;

ResolvedLanguage componentLanguage(const Context& c) {
    if (const auto* settings = c.envIf<AppSettings>()) return resolved(settings->language());
    return c.language().rfind("ar", 0) == 0 ? ResolvedLanguage::arabic : ResolvedLanguage::english;
}

namespace {

// Eight spokes fading round the circle, turning once every 0.9 s.
struct ActivitySpinner {
    std::optional<Color> tint;
    struct State {
        bool spinning = false;
    };
    View body(Context&, State& s) const {
        const ShapeStyle ink = tint ? ShapeStyle(*tint) : ShapeStyle(Hierarchy::secondary);
        std::vector<View> spokes;
        for (int k = 0; k < 8; ++k)
            spokes.push_back(Capsule()
                                 .fill(ink.opacity(0.2 + 0.8 * k / 7.0))
                                 .frame(2, 4.6)
                                 .frame(16, 16, Alignment::top)
                                 .rotationEffect(k * 45.0));
        return ZStack(std::move(spokes))
            .frame(16, 16)
            .rotationEffect(s.spinning ? 360 : 0)
            .animation(Animation::linear(0.9).repeatForever(false), s.spinning)
            .accessibilityIdentifier("activity-indicator")
            .onAppear([&s] { s.spinning = true; });
    }
    bool operator==(const ActivitySpinner&) const = default;
};

}  // namespace

View smallActivityIndicator(std::optional<Color> tint) { return View(ActivitySpinner{tint}); }

}  // namespace talvo
