/*
 * Draws three gradient dots whose scale and opacity both follow State::animate. The appear action
 * flips that flag once through startAnimating(), and the repeating animation does the rest. With
 * Reduce Motion on, the flag stays false and the dots rest at scale 0.55 and opacity 0.35.
 */
#include "TalvoChat/foundation/typing_indicator.h"

#include "TalvoChat/foundation/theme.h"

namespace talvo {

using namespace ui;

void TypingIndicator::startAnimating(bool reduceMotion, State& s) {
    if (reduceMotion) return;
    s.animate = true;
}

// Dots 0, 1 and 2 start after 0, 0.14 and 0.28 s, which makes the wave.
Animation TypingIndicator::dotAnimation(int index) {
    return Animation::easeInOut(0.55).repeatForever(true).delay(index * 0.14);
}

View TypingIndicator::body(Context& c, State& s) const {
    std::vector<View> dots;
    for (int k = 0; k < 3; ++k)
        dots.push_back(Circle()
                           .fill(LinearGradient{Gradient({Theme::accent, Theme::accentViolet}), UnitPoint::top, UnitPoint::bottom})
                           .frame(6.5, 6.5)
                           .scaleEffect(dotScale(s.animate))
                           .opacity(dotOpacity(s.animate))
                           .animation(dotAnimation(k), s.animate));
    // Read here and captured by value, so that the appear action does not hold the context.
    const bool reduceMotion = c.reduceMotion();
    return HStack(VAlign::center, 5, std::move(dots))
        .padding(Edges::horizontal, 6)
        .padding(Edges::vertical, 4)
        .background(Theme::accent.opacity(0.07), Capsule(RoundedCornerStyle::continuous))
        .accessibilityElement(AccessibilityChildBehavior::ignore)
        .accessibilityLabel("…")
        .onAppear([&s, reduceMotion] { startAnimating(reduceMotion, s); });
}

}  // namespace talvo
