// Motion: explicit and implicit animations on the frame clock, curves, repeat and Reduce Motion.
#include <gtest/gtest.h>

#include "platform/ui/harness.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

struct Mover {
    Animation animation;
    bool implicit = false;
    struct State { bool moved = false; };
    View body(Context&, State& s) const {
        auto box = Rectangle().fill(Color::blue).frame(20, 20).accessibilityLabel("box").offset(s.moved ? 100 : 0, 0);
        const Animation a = animation;
        return VStack({
            implicit ? box.animation(a, AnyValue(s.moved)) : box,
            Button(Text("move"), [&s, a, imp = implicit] {
                if (imp) s.moved = !s.moved;
                else withAnimation(a, [&] { s.moved = !s.moved; });
            }),
        });
    }
};

HarnessOptions opts(bool reduceMotion = false) {
    HarnessOptions o;
    o.safeArea = {};
    o.reduceMotion = reduceMotion;
    return o;
}

}  // namespace

TEST(Animation, CurvesStartAtZeroEndAtOneAndSpringsSettle) {
    for (auto a : {Animation::linear(1), Animation::easeIn(1), Animation::easeOut(1), Animation::easeInOut(1), Animation::spring()}) {
        bool done = false;
        EXPECT_NEAR(a.value(0, &done), 0, 1e-9);
        EXPECT_FALSE(done);
        EXPECT_NEAR(a.value(a.duration + 0.01, &done), 1, 1e-3);
        EXPECT_TRUE(done);
    }
    EXPECT_NEAR(Animation::linear(1).value(0.25), 0.25, 1e-9);
    EXPECT_NEAR(Animation::linear(1).delay(0.5).value(0.75), 0.25, 1e-9);
    // Repeat for ever with autoreverse goes back down and never finishes.
    bool done = true;
    EXPECT_NEAR(Animation::linear(1).repeatForever().value(1.25, &done), 0.75, 1e-9);
    EXPECT_FALSE(done);
}

TEST(Animation, WithAnimationInterpolatesOnTheClock) {
    Harness h(View(Mover{Animation::linear(1)}), opts());
    const double x0 = h.findLabel("box").frame.x;
    h.tap(h.findText("move"));
    EXPECT_NEAR(h.findLabel("box").frame.x, x0, 2);
    h.advance(0.5);
    EXPECT_NEAR(h.findLabel("box").frame.x, x0 + 50, 3);
    h.advance(0.6);
    EXPECT_NEAR(h.findLabel("box").frame.x, x0 + 100, 0.01);
    EXPECT_FALSE(h.graph().animating());
}

TEST(Animation, ImplicitAnimationFollowsItsValue) {
    Harness h(View(Mover{Animation::easeInOut(0.4), true}), opts());
    const double x0 = h.findLabel("box").frame.x;
    h.tap(h.findText("move"));
    h.advance(0.2);
    const double mid = h.findLabel("box").frame.x;
    EXPECT_GT(mid, x0 + 10);
    EXPECT_LT(mid, x0 + 90);
    h.advance(0.3);
    EXPECT_NEAR(h.findLabel("box").frame.x, x0 + 100, 0.01);
}

TEST(Animation, ReduceMotionSwitchesRepeatingMotionOff) {
    Harness h(View(Mover{Animation::linear(1).repeatForever()}), opts(true));
    const double x0 = h.findLabel("box").frame.x;
    h.tap(h.findText("move"));
    EXPECT_NEAR(h.findLabel("box").frame.x, x0 + 100, 0.01);
    EXPECT_FALSE(h.graph().animating());
}
