// Switches, pickers, steppers, disclosure groups, progress views and links.
#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls_input.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/link.h"
#include "platform/ui/progress.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

// Empties the safe area and sets the direction; the other options keep the harness defaults.
HarnessOptions plain(LayoutDirection d = LayoutDirection::leftToRight) {
    HarnessOptions o;
    o.safeArea = {};
    o.direction = d;
    return o;
}

// The text reads the same state the toggle writes through its binding, so a test sees the flip as
// "is on" or "is off" without reaching into the view.
struct ToggleHost {
    struct State {
        bool on = false;
    };
    View body(Context&, State& s) const {
        return VStack({Toggle("Wi-Fi", Binding<bool>::to(s.on)), Text(s.on ? "is on" : "is off")}).padding(20);
    }
};

}  // namespace

// The knob is measured at rest, 0.05 s after the tap and 1 s later, which tells a slide from a
// jump. A new harness for each direction starts from the off state.
TEST(Toggle, TappingFlipsTheBindingAndTheKnobSlidesToTheTrailingSide) {
    for (auto dir : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        const bool rtl = dir == LayoutDirection::rightToLeft;
        Harness h(View(ToggleHost{}), plain(dir));
        ASSERT_TRUE(h.findText("is off"));
        // Taken before the tap, as the bound that the knob is checked against after its slide.
        const Rect row = h.findLabel("Wi-Fi").frame;
        const double offX = h.findIdentifier("toggle.knob").frame.midX();
        // The switch sits on the trailing side, the label on the leading one.
        EXPECT_EQ(rtl, h.findText("Wi-Fi").frame.midX() > offX);
        // The tap lands on the label's text, not on the knob, so the label has to take taps too.
        h.tap(h.findText("Wi-Fi"));
        EXPECT_TRUE(h.findText("is on"));
        // The knob moves over time, not at once.
        h.advance(0.05);
        const double mid = h.findIdentifier("toggle.knob").frame.midX();
        h.advance(1);
        const double onX = h.findIdentifier("toggle.knob").frame.midX();
        // The travel is compared without its sign, since the knob goes right in one direction and
        // left in the other.
        EXPECT_NEAR(std::abs(onX - offX), 20, 0.5);
        EXPECT_EQ(rtl, onX < offX) << "the knob goes towards the trailing edge";
        // The middle sample must be more than half a point from both ends: a knob that jumped
        // would sit at the end, one that had not started at the beginning.
        EXPECT_GT(std::abs(mid - offX), 0.5);
        EXPECT_GT(std::abs(onX - mid), 0.5);
        EXPECT_LE(h.findIdentifier("toggle.knob").frame.maxX(), row.maxX() + 0.5);
        // No time is advanced before the next check: the binding flips with the tap, whatever the
        // knob is still doing.
        h.tap(h.findText("Wi-Fi"));
        EXPECT_TRUE(h.findText("is off"));
    }
}

TEST(Toggle, DisabledToggleIgnoresTaps) {
    // The binding points at this local, which is declared before the harness so that it outlives
    // the view using it.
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
        // The spinner has to keep the graph animating with no input at all.
        EXPECT_TRUE(h.graph().animating());
    }
}

TEST(ProgressView, LinearBarFillsItsFractionAndClamps) {
    struct Case { double value, total, fraction; };
    // The last three cases leave the normal range: 5 of 4 stops at a full bar of 200, -1 of 1 at
    // an empty one, and a total of 0 also gives an empty bar rather than the result of a division
    // by zero. In range, 3 of 4 fills 150.
    for (auto c : {Case{0.25, 1, 0.25}, Case{3, 4, 0.75}, Case{5, 4, 1}, Case{-1, 1, 0}, Case{1, 0, 0}}) {
        Harness h(ProgressView("Uploading", c.value, c.total).frame(200, 40), plain());
        EXPECT_TRUE(h.findText("Uploading"));
        EXPECT_NEAR(h.findIdentifier("progress.fill").frame.width, 200 * c.fraction, 0.5) << c.value << "/" << c.total;
    }
}

namespace {

enum class Mode { fast, balanced, deep };

// One host serves every picker style under test; the text below the picker shows which mode the
// binding holds.
struct PickerHost {
    PickerStyle style;
    struct State {
        Mode mode = Mode::balanced;
    };
    View body(Context&, State& s) const {
        // Indexed by the value of Mode, so the names must stay in the order of the enumerators.
        const char* names[] = {"fast", "balanced", "deep"};
        return VStack({
            Picker<Mode>("Mode", Binding<Mode>::to(s.mode),
                         {{Mode::fast, "Fast", ""}, {Mode::balanced, "Balanced", ""}, {Mode::deep, "Deep", "brain"}})
                .pickerStyle(style),
            Text(std::string("mode ") + names[int(s.mode)]),
        }).padding(20);
    }
};

}  // namespace

TEST(Picker, SegmentedSelectsByTapWithEqualSegmentsAndASlidingThumb) {
    for (auto dir : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        Harness h(View(PickerHost{PickerStyle::segmented}), plain(dir));
        ASSERT_TRUE(h.findText("mode balanced"));
        // The frames are taken before the tap and serve as the fixed marks for the thumb's start
        // and end. The widths must agree although the labels differ in length.
        const Rect a = h.findLabel("Fast").frame, b = h.findLabel("Balanced").frame, c = h.findLabel("Deep").frame;
        EXPECT_NEAR(a.width, b.width, 0.01);
        EXPECT_NEAR(b.width, c.width, 0.01);
        // In right-to-left the first option is on the right.
        EXPECT_EQ(dir == LayoutDirection::rightToLeft, a.midX() > c.midX());
        EXPECT_NEAR(h.findIdentifier("picker.thumb").frame.midX(), b.midX(), 0.5);
        h.tap(h.findLabel("Deep"));
        EXPECT_TRUE(h.findText("mode deep"));
        h.advance(0.05);
        const double mid = h.findIdentifier("picker.thumb").frame.midX();
        // As with the toggle's knob, the thumb must have left the old segment and not yet reached
        // the new one.
        EXPECT_GT(std::abs(mid - b.midX()), 0.5) << "the thumb slides";
        EXPECT_GT(std::abs(mid - c.midX()), 0.5);
        h.advance(1);
        EXPECT_NEAR(h.findIdentifier("picker.thumb").frame.midX(), c.midX(), 0.5);
        EXPECT_EQ(h.findLabel("Deep").element != nullptr, true);
    }
}

TEST(Picker, InlineRowsCheckTheSelectedOption) {
    Harness h(View(PickerHost{PickerStyle::inline_}), plain());
    // The one check mark lies in the selected row.
    auto checkedRow = [&]() -> std::string {
        // Found by position: the row whose frame contains the centre of the mark is the checked
        // one. With no mark, or a mark outside the rows, the empty result matches no option and
        // the expectation fails.
        const Found mark = h.findSymbol("checkmark");
        for (const char* t : {"Fast", "Balanced", "Deep"})
            if (mark && h.findLabel(t).frame.contains(mark.center())) return t;
        return "";
    };
    EXPECT_EQ(checkedRow(), "Balanced");
    h.tap(h.findText("Fast"));
    EXPECT_TRUE(h.findText("mode fast"));
    EXPECT_EQ(checkedRow(), "Fast");
    // Options keep their symbols.
    EXPECT_TRUE(h.findSymbol("brain"));
}

TEST(Stepper, StepsAndClampsAtItsBounds) {
    struct Host {
        struct State {
            int count = 8;
        };
        View body(Context&, State& s) const {
            return VStack({Stepper("Count", Binding<int>::to(s.count), 0, 10, 3), Text("count " + std::to_string(s.count))});
        }
    };
    Harness h(View(Host{}), plain());
    // From 8 a step of 3 would give 11, so the value stops at 10 instead of refusing the step.
    h.tap(h.findIdentifier("stepper.plus"));
    EXPECT_TRUE(h.findText("count 10")) << "8 + 3 stops at the maximum";
    h.tap(h.findIdentifier("stepper.plus"));
    EXPECT_TRUE(h.findText("count 10")) << "the plus button is off at the maximum";
    // Five taps go 10, 7, 4, 1, 0, 0: the fourth is cut short at the minimum and the fifth changes
    // nothing.
    for (int i = 0; i < 5; ++i) h.tap(h.findIdentifier("stepper.minus"));
    EXPECT_TRUE(h.findText("count 0"));
    // Bounds at the int limits do not overflow.
    int v = 2147483600;
    // Only 47 remain up to the maximum, so adding the step of 1000 before comparing would overflow
    // int. The expected result is the bound itself.
    Harness big(Stepper("Big", Binding<int>::to(v), -5, 2147483647, 1000), plain());
    big.tap(big.findIdentifier("stepper.plus"));
    EXPECT_EQ(v, 2147483647);
}

TEST(DisclosureGroup, TappingTheLabelTogglesTheBindingAndShowsTheContent) {
    struct Host {
        struct State {
            bool open = false;
        };
        View body(Context&, State& s) const {
            return VStack({DisclosureGroup("Advanced", Binding<bool>::to(s.open), Text("Hidden settings")),
                           Text(s.open ? "open" : "closed")});
        }
    };
    Harness h(View(Host{}), plain());
    // While closed, the content must be missing from the tree that the lookup searches.
    EXPECT_FALSE(h.findText("Hidden settings"));
    h.tap(h.findText("Advanced"));
    EXPECT_TRUE(h.findText("open"));
    // The state text is checked right after the tap, the content only after a second, which leaves
    // an opening or closing animation time to end.
    h.advance(1);
    EXPECT_TRUE(h.findText("Hidden settings"));
    h.tap(h.findText("Advanced"));
    EXPECT_TRUE(h.findText("closed"));
    h.advance(1);
    EXPECT_FALSE(h.findText("Hidden settings"));
}

TEST(Link, OpensItsURLThroughTheEnvironment) {
    // The action records into this vector by reference, so it is declared before the harness that
    // may call it.
    std::vector<std::string> opened;
    OpenURLAction open{std::make_shared<const std::function<bool(const std::string&)>>([&](const std::string& u) {
        opened.push_back(u);
        return true;
    })};
    Harness h(VStack({Link("Terms", "https://talvo.example/terms"),
                      Link(Image(Symbol{"globe"}), "https://talvo.example")})
                  .transformEnvironment([open](Environment& e) { e.openURL = open; }),
              plain());
    h.tap(h.findText("Terms"));
    h.tap(h.findSymbol("globe"));
    // Comparing the whole list also catches a link that opens twice, in the wrong order or with
    // the other's address.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://talvo.example/terms", "https://talvo.example"}));
}

TEST(Picker, MenuStyleOpensThePullDownMenuWithTheSelectionChecked) {
    Harness h(View(PickerHost{PickerStyle::menu}), plain());
    // The button shows the current value.
    ASSERT_TRUE(h.findText("Balanced"));
    EXPECT_TRUE(h.findSymbol("chevron.up.chevron.down"));
    h.tap(h.findText("Balanced"));
    h.advance(0.5);
    auto shown = h.presentations();
    // The size is asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "menu");
    // The check mark sits on the selected option's row.
    const Found balanced = h.findPresentedText("Balanced"), deep = h.findPresentedText("Deep");
    // The button shows "Balanced" as well, so the rows are looked up among the presented texts;
    // otherwise the mark could be compared with the button's height.
    ASSERT_TRUE(balanced);
    ASSERT_TRUE(deep);
    const Found mark = h.findSymbol("checkmark");
    ASSERT_TRUE(mark);
    EXPECT_NEAR(mark.center().y, balanced.center().y, 6);
    ASSERT_TRUE(h.tapMenuItem("Deep"));
    // The menu gets time to close before the list of presentations is expected to be empty.
    h.advance(0.5);
    EXPECT_TRUE(h.findText("mode deep"));
    EXPECT_TRUE(h.presentations().empty());
    // With the menu gone, "Deep" can no longer come from its row, so the button must have taken
    // the new value.
    EXPECT_TRUE(h.findText("Deep"));
}
