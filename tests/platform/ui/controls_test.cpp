// Switches, pickers, steppers, disclosure groups, progress views and links.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls_input.h"
#include "platform/ui/harness.h"
#include "platform/ui/link.h"
#include "platform/ui/progress.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

HarnessOptions plain(LayoutDirection d = LayoutDirection::leftToRight) {
    HarnessOptions o;
    o.safeArea = {};
    o.direction = d;
    return o;
}

struct ToggleHost {
    struct State {
        bool on = false;
    };
    View body(Context&, State& s) const {
        return VStack({Toggle("Wi-Fi", Binding<bool>::to(s.on)), Text(s.on ? "is on" : "is off")}).padding(20);
    }
};

}  // namespace

TEST(Toggle, TappingFlipsTheBindingAndTheKnobSlidesToTheTrailingSide) {
    for (auto dir : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        const bool rtl = dir == LayoutDirection::rightToLeft;
        Harness h(View(ToggleHost{}), plain(dir));
        ASSERT_TRUE(h.findText("is off"));
        const Rect row = h.findLabel("Wi-Fi").frame;
        const double offX = h.findIdentifier("toggle.knob").frame.midX();
        // The switch sits on the trailing side, the label on the leading one.
        EXPECT_EQ(rtl, h.findText("Wi-Fi").frame.midX() > offX);
        h.tap(h.findText("Wi-Fi"));
        EXPECT_TRUE(h.findText("is on"));
        // The knob moves over time, not at once.
        h.advance(0.05);
        const double mid = h.findIdentifier("toggle.knob").frame.midX();
        h.advance(1);
        const double onX = h.findIdentifier("toggle.knob").frame.midX();
        EXPECT_NEAR(std::abs(onX - offX), 20, 0.5);
        EXPECT_EQ(rtl, onX < offX) << "the knob goes towards the trailing edge";
        EXPECT_GT(std::abs(mid - offX), 0.5);
        EXPECT_GT(std::abs(onX - mid), 0.5);
        EXPECT_LE(h.findIdentifier("toggle.knob").frame.maxX(), row.maxX() + 0.5);
        h.tap(h.findText("Wi-Fi"));
        EXPECT_TRUE(h.findText("is off"));
    }
}

TEST(Toggle, DisabledToggleIgnoresTaps) {
    bool on = false;
    Harness h(Toggle("Off", Binding<bool>::to(on)).disabled(), plain());
    h.tap(h.findText("Off"));
    EXPECT_FALSE(on);
}

TEST(ProgressView, SpinnerSizesFollowControlSizeAndItTurns) {
    for (auto [size, d] : std::vector<std::pair<ControlSize, double>>{
             {ControlSize::mini, 12}, {ControlSize::small, 16}, {ControlSize::regular, 20}, {ControlSize::large, 37}}) {
        Harness h(ProgressView().controlSize(size), plain());
        h.advance(0.1);
        EXPECT_NEAR(h.findIdentifier("progress.spinner").frame.width, d, 0.01);
        EXPECT_TRUE(h.graph().animating());
    }
}

TEST(ProgressView, LinearBarFillsItsFractionAndClamps) {
    struct Case { double value, total, fraction; };
    for (auto c : {Case{0.25, 1, 0.25}, Case{3, 4, 0.75}, Case{5, 4, 1}, Case{-1, 1, 0}, Case{1, 0, 0}}) {
        Harness h(ProgressView("Uploading", c.value, c.total).frame(200, 40), plain());
        EXPECT_TRUE(h.findText("Uploading"));
        EXPECT_NEAR(h.findIdentifier("progress.fill").frame.width, 200 * c.fraction, 0.5) << c.value << "/" << c.total;
    }
}
