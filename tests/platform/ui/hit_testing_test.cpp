// Hit testing follows painting: offsets, scale, rotation, mirroring and clips move or narrow
// what a finger reaches, for buttons, tap gestures and the drags wrapping them.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

HarnessOptions plain(LayoutDirection d = LayoutDirection::leftToRight) {
    HarnessOptions o;
    o.safeArea = {};
    o.direction = d;
    return o;
}

// A screen with a background tap (what a miss reaches) and the view under test on top of it,
// laid out from the top-leading corner.
View stage(View target, std::string* last) {
    return ZStack(Alignment::topLeading,
                  {Fill(Color::white).onTapGesture([last] { *last = "background"; }),
                   std::move(target).frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading})});
}

View square(std::string* last, double w = 100, double h = 100) {
    return Button(Fill(Color::blue).frame(w, h), [last] { *last = "button"; });
}

}  // namespace

TEST(HitTesting, TransformedViewsAreHitWhereTheyAreDrawn) {
    struct Case {
        const char* name;
        std::function<View(std::string*)> make;
        Point at;
        const char* expected;
        LayoutDirection direction = LayoutDirection::leftToRight;
    };
    auto drag = [] {
        DragGesture g;
        g.minimumDistance = 10;
        return g;
    };
    const Case cases[] = {
        {"offset button, moved place", [](std::string* l) { return square(l).offset(200, 300); }, {250, 350}, "button"},
        {"offset button, old place", [](std::string* l) { return square(l).offset(200, 300); }, {50, 50}, "background"},
        // A gesture attached after an offset takes the moved area, not the frame it was laid out in.
        {"tap after offset, moved place",
         [](std::string* l) { return Fill(Color::blue).frame(100, 100).offset(200, 300).onTapGesture([l] { *l = "tap"; }); },
         {250, 350}, "tap"},
        {"tap after offset, old place",
         [](std::string* l) { return Fill(Color::blue).frame(100, 100).offset(200, 300).onTapGesture([l] { *l = "tap"; }); },
         {50, 50}, "background"},
        // A moved-aside column with a drag on it leaves what lies beside it tappable.
        {"drag after offset beside a button",
         [drag](std::string* l) {
             return ZStack(Alignment::topLeading,
                           {square(l), Fill(Color::gray(0.5)).frame(393, 852).offset(300, 0).simultaneousGesture(drag())});
         },
         {50, 50}, "button"},
        {"scaled up from the corner", [](std::string* l) { return square(l).scaleEffect(2, UnitPoint::topLeading); }, {150, 150}, "button"},
        {"scaled down from the corner", [](std::string* l) { return square(l).scaleEffect(0.5, UnitPoint::topLeading); }, {75, 75}, "background"},
        {"scaled to nothing", [](std::string* l) { return square(l).scaleEffect(0); }, {50, 50}, "background"},
        // 200 x 50 at (100, 100) turned a quarter about its centre stands 50 wide and 200 tall.
        {"rotated, inside the turned area",
         [](std::string* l) { return square(l, 200, 50).rotationEffect(90).offset(100, 100); }, {200, 40}, "button"},
        {"rotated, inside the unturned frame only",
         [](std::string* l) { return square(l, 200, 50).rotationEffect(90).offset(100, 100); }, {120, 125}, "background"},
        // Mirrored in right-to-left: laid out at the right edge, drawn at the left.
        {"mirrored, drawn place",
         [](std::string* l) {
             return HStack(VAlign::top, 0, {square(l, 50, 50), Spacer()}).frame(200, 50).flipsForRightToLeftLayoutDirection();
         },
         {225, 25}, "button", LayoutDirection::rightToLeft},
        {"mirrored, laid-out place",
         [](std::string* l) {
             return HStack(VAlign::top, 0, {square(l, 50, 50), Spacer()}).frame(200, 50).flipsForRightToLeftLayoutDirection();
         },
         {368, 25}, "background", LayoutDirection::rightToLeft},
    };
    for (const auto& c : cases) {
        std::string last;
        Harness h(stage(c.make(&last), &last), plain(c.direction));
        h.tap(c.at);
        EXPECT_EQ(last, c.expected) << c.name;
    }
}

// A finger that goes down on a scaled button and lifts inside its drawn area presses it; one
// that slides out of the drawn area (though still in the laid-out frame) lets it go.
TEST(HitTesting, APressedButtonFollowsItsDrawnArea) {
    std::string last;
    Harness h(stage(square(&last).scaleEffect(3, UnitPoint::topLeading), &last), plain());
    h.drag({20, 20}, {280, 280}, 6);
    EXPECT_EQ(last, "button");
    last.clear();
    Harness small(stage(square(&last).scaleEffect(0.4, UnitPoint::topLeading), &last), plain());
    small.drag({10, 10}, {85, 85}, 6);
    EXPECT_EQ(last, "");
}
