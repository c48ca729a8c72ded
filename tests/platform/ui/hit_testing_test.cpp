// Hit testing follows painting: offsets, scale, rotation, mirroring and clips move or narrow
// what a finger reaches, for buttons, tap gestures and the drags wrapping them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/presentation.h"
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
        // Clipping: what a clip or a scroll viewport cuts away takes no touch, down to the one below.
        {"clipped, inside",
         [](std::string* l) { return square(l, 300, 300).frame(100, 100, Alignment::topLeading).clipped(); }, {50, 50}, "button"},
        {"clipped, cut away",
         [](std::string* l) { return square(l, 300, 300).frame(100, 100, Alignment::topLeading).clipped(); }, {150, 150}, "background"},
        {"clipped to a circle, its middle", [](std::string* l) { return square(l).clipShape(Circle()); }, {50, 50}, "button"},
        {"clipped to a circle, a corner", [](std::string* l) { return square(l).clipShape(Circle()); }, {6, 6}, "background"},
        {"rounded corners cut away", [](std::string* l) { return square(l).cornerRadius(30); }, {3, 3}, "background"},
        {"scroll view, shown row",
         [](std::string* l) { return ScrollView(VStack(HAlign::leading, 0, {Fill(Color::red).frame(100, 120), square(l)})).frame(100, 200); },
         {50, 150}, "button"},
        {"scroll view, row below its viewport",
         [](std::string* l) { return ScrollView(VStack(HAlign::leading, 0, {Fill(Color::red).frame(100, 150), square(l)})).frame(100, 200); },
         {50, 220}, "background"},
        // Of overlapping views the one drawn on top takes the touch: the last, unless an
        // earlier one is raised above it.
        {"overlapping, the last on top",
         [](std::string* l) {
             return ZStack(Alignment::topLeading, {square(l), Fill(Color::red).frame(100, 100).onTapGesture([l] { *l = "cover"; })});
         },
         {50, 50}, "cover"},
        {"overlapping, the first raised",
         [](std::string* l) {
             return ZStack(Alignment::topLeading,
                           {square(l).zIndex(1), Fill(Color::red).frame(100, 100).onTapGesture([l] { *l = "cover"; })});
         },
         {50, 50}, "button"},
        {"horizontal scroll view, column past its end",
         [](std::string* l) {
             return ScrollView(Axes::horizontal, HStack(VAlign::top, 0, {Fill(Color::red).frame(150, 100), square(l)})).frame(200, 100);
         },
         {220, 50}, "background"},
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

// A view scrolled out of sight is brought back by the harness's scroll, as a user would wheel
// to it, and then takes the tap; a nested horizontal row scrolls on its own axis first.
TEST(HitTesting, ScrollingIntoViewMakesAHiddenButtonTappable) {
    for (const auto direction : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
        std::string last;
        std::vector<View> rows;
        for (int i = 0; i < 12; ++i) rows.push_back(Fill(Color::gray(0.1 * (i % 8))).frame(300, 90));
        std::vector<View> cells;
        for (int i = 0; i < 6; ++i) cells.push_back(Fill(Color::gray(0.2)).frame(90, 80));
        cells.push_back(Button(Text("Deep").frame(90, 80), [&last] { last = "deep"; }));
        rows.push_back(ScrollView(Axes::horizontal, HStack(VAlign::top, 0, std::move(cells))).frame(300, 80));
        Harness h(stage(ScrollView(VStack(HAlign::leading, 0, std::move(rows))).frame(300, 500), &last), plain(direction));
        const Found deep = h.findText("Deep");
        ASSERT_TRUE(deep);
        h.tap(deep);
        EXPECT_NE(last, "deep");
        const Found shown = h.scrollIntoView(deep);
        ASSERT_TRUE(shown);
        EXPECT_GE(shown.frame.y, 0);
        EXPECT_LE(shown.frame.maxY(), 500);
        EXPECT_GE(shown.frame.x, 0);
        EXPECT_LE(shown.frame.maxX(), 300);
        h.tap(shown);
        EXPECT_EQ(last, "deep");
    }
}

namespace {
struct Presenting {
    std::string* last;
    bool sheet = true;
    struct State { bool shown = false; };
    View body(Context&, State& s) const {
        std::string* l = last;
        View screen = ZStack({Fill(Color::white).onTapGesture([l] { *l = "screen"; }),
                              Button("Open", [&s] { s.shown = true; })});
        if (!sheet) return screen.alert("Sure?", Binding<bool>::to(s.shown), {AlertAction{"Go", ButtonRole::none, [l] { *l = "go"; }}});
        return screen.sheet(Binding<bool>::to(s.shown), [l] {
            return VStack({Button(Text("Inside").frame(200, 60), [l] { *l = "inside"; }), Spacer()});
        });
    }
};
}  // namespace

// A presentation on its way in (a sheet sliding up, an alert scaling down to size) is touched
// where it is drawn at that moment; the harness's own taps wait for it to stand in place.
TEST(HitTesting, APresentationIsTouchedWhereItIsDrawnOnItsWayIn) {
    auto rawTap = [](Harness& h, Point p) {
        h.graph().pointerDown(p);
        h.update();
        h.graph().pointerUp(p);
        h.update();
    };
    {
        std::string last;
        Harness h(View(Presenting{&last, true}), plain());
        h.tap(h.findText("Open"));
        h.advance(0.1);  // part way up
        const Found inside = h.findText("Inside");
        ASSERT_TRUE(inside);
        // Where it is laid out, the sheet is not drawn yet: the touch goes to the card's surround
        // (which a large sheet ignores), never to the screen below.
        rawTap(h, inside.center());
        EXPECT_EQ(last, "");
        const Found drawnAt = h.findText("Inside");
        // Drawn lower: find how far by probing down from the laid-out place.
        bool hit = false;
        for (double dy = 20; dy < 800 && !hit; dy += 20) {
            rawTap(h, {drawnAt.center().x, drawnAt.center().y + dy});
            hit = last == "inside";
            EXPECT_NE(last, "screen");
        }
        EXPECT_TRUE(hit) << "the sliding sheet took no tap where it is drawn";
    }
    {
        std::string last;
        Harness h(View(Presenting{&last, false}), plain());
        h.tap(h.findText("Open"));
        h.advance(0.02);
        const Found go = h.findLabel("Go");
        ASSERT_TRUE(go);
        // Coming in, the alert is drawn larger than its size about its middle: a point just
        // below the laid-out button (the alert's last row) is on the drawn one.
        rawTap(h, {go.center().x, go.frame.maxY() + 3});
        EXPECT_EQ(last, "go");
    }
    {
        // The harness waits for the sheet to come up: a tap at once lands on it.
        std::string last;
        Harness h(View(Presenting{&last, true}), plain());
        h.tap(h.findText("Open"));
        h.tap(h.findText("Inside"));
        EXPECT_EQ(last, "inside");
    }
}

// A long lazy list's rows are hit where they stand after scrolling far into it, at each edge of
// each row on screen, down a column and along a row; rows of the same list
// laid over each other (a negative spacing) give the touch to the one drawn last.
TEST(HitTesting, ALazyStackGivesATouchToTheRowWhereItLands) {
    struct Case {
        const char* name;
        Axis axis;
        LayoutDirection direction;
        double spacing;
    };
    const Case cases[] = {
        {"column", Axis::vertical, LayoutDirection::leftToRight, 4},
        {"row", Axis::horizontal, LayoutDirection::leftToRight, 4},
        {"overlapping column", Axis::vertical, LayoutDirection::leftToRight, -10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool vertical = c.axis == Axis::vertical;
        std::string last;
        std::vector<View> rows;
        for (int i = 0; i < 400; ++i) {
            const double length = 30 + (i * 37) % 50;  // uneven, so no row's place is a multiple of another's
            View label = Text(std::to_string(i));
            rows.push_back(Button(vertical ? std::move(label).frame({.maxWidth = Infinity}).frame({.height = length})
                                           : std::move(label).frame({.maxHeight = Infinity}).frame({.width = length}),
                                  [&last, i] { last = std::to_string(i); })
                               .accessibilityIdentifier("row " + std::to_string(i)));
        }
        View list = vertical ? ScrollView(LazyVStack(HAlign::leading, c.spacing, std::move(rows)))
                             : ScrollView(Axes::horizontal, LazyHStack(VAlign::top, c.spacing, std::move(rows)));
        Harness h(stage(std::move(list).frame(300, 500).accessibilityIdentifier("list"), &last), plain(c.direction));
        const Rect shown = h.findIdentifier("list").frame;
        for (int turn = 0; turn < 40; ++turn) h.scroll({shown.midX(), shown.midY()}, vertical ? 0 : 150, vertical ? 150 : 0);
        int tried = 0, farthest = 0;
        for (int i = 0; i < 400; ++i) {
            const Found row = h.findIdentifier("row " + std::to_string(i));
            if (!row || !shown.contains(row.center())) continue;
            const Rect f = row.frame;
            farthest = i;
            for (Point at : vertical ? std::vector<Point>{{shown.midX(), f.y + 0.5}, {shown.midX(), f.maxY() - 0.5}}
                                     : std::vector<Point>{{f.x + 0.5, shown.midY()}, {f.maxX() - 0.5, shown.midY()}}) {
                if (!shown.contains(at)) continue;
                last.clear();
                h.tap(at);
                // Where the next row lies over this one's end, the next row is on top.
                const bool covered = c.spacing < 0 && at.y > f.maxY() + c.spacing;
                EXPECT_EQ(last, std::to_string(covered ? i + 1 : i)) << "at " << at.x << ", " << at.y;
                ++tried;
            }
        }
        EXPECT_GE(tried, 8);
        EXPECT_GT(farthest, 100) << "the list was not scrolled far";
    }
}
