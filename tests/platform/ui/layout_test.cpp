// Layout: the proposal model, stacks, frames, padding, alignment and right-to-left mirroring.
#include <gtest/gtest.h>

#include "platform/async/observation.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/lazy_grid.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/recording.h"
#include "platform/ui/view.h"

using namespace talvo::ui;

namespace {

HarnessOptions opts(LayoutDirection d = LayoutDirection::leftToRight) {
    HarnessOptions o;
    o.direction = d;
    o.safeArea = {};
    return o;
}

View box(double w, double h, const char* label) {
    return Rectangle().fill(Color::red).frame(w, h).accessibilityLabel(label);
}

}  // namespace

TEST(Layout, HStackPlacesLeadingFirstAndMirrorsInRightToLeft) {
    auto row = HStack(VAlign::center, 10, {box(40, 20, "a"), box(60, 30, "b")}).frame({.maxWidth = Infinity});
    Harness ltr(row, opts());
    Harness rtl(row, opts(LayoutDirection::rightToLeft));
    const Rect a = ltr.findLabel("a").frame, b = ltr.findLabel("b").frame;
    EXPECT_LT(a.x, b.x);
    EXPECT_DOUBLE_EQ(b.x - a.maxX(), 10);
    EXPECT_DOUBLE_EQ(a.y + a.height / 2, b.y + b.height / 2);
    const Rect ra = rtl.findLabel("a").frame, rb = rtl.findLabel("b").frame;
    // In right-to-left the leading element sits at the right.
    EXPECT_GT(ra.x, rb.x);
    EXPECT_DOUBLE_EQ(ra.x, 393 - a.maxX());
    EXPECT_DOUBLE_EQ(rb.x, 393 - b.maxX());
}

TEST(Layout, SpacerTakesTheRestAndPaddingResolvesLeading) {
    auto v = HStack(VAlign::center, 0, {box(40, 20, "a"), Spacer(), box(40, 20, "b")})
                 .padding(EdgeInsets{.leading = 20, .trailing = 5})
                 .frame(300, 50);
    Harness h(v, opts());
    const double x0 = (393 - 300) / 2.0;
    EXPECT_DOUBLE_EQ(h.findLabel("a").frame.x, x0 + 20);
    EXPECT_DOUBLE_EQ(h.findLabel("b").frame.maxX(), x0 + 295);
    Harness r(v, opts(LayoutDirection::rightToLeft));
    EXPECT_DOUBLE_EQ(r.findLabel("a").frame.maxX(), x0 + 280);
    EXPECT_DOUBLE_EQ(r.findLabel("b").frame.x, x0 + 5);
}

TEST(Layout, StacksShareByFlexibilityAndPriority) {
    // Two flexible children share evenly; a fixed one keeps its size.
    auto v = HStack(VAlign::center, 0, {
        Rectangle().accessibilityLabel("f1"),
        box(100, 10, "fixed"),
        Rectangle().accessibilityLabel("f2"),
    }).frame(300, 40);
    Harness h(v, opts());
    EXPECT_DOUBLE_EQ(h.findLabel("f1").frame.width, 100);
    EXPECT_DOUBLE_EQ(h.findLabel("f2").frame.width, 100);
    auto p = HStack(VAlign::center, 0, {
        Rectangle().frame({.maxWidth = 250}).accessibilityLabel("low"),
        Rectangle().frame({.maxWidth = 250}).layoutPriority(1).accessibilityLabel("high"),
    }).frame(300, 40);
    Harness hp(p, opts());
    EXPECT_DOUBLE_EQ(hp.findLabel("high").frame.width, 250);
    EXPECT_DOUBLE_EQ(hp.findLabel("low").frame.width, 50);
}

TEST(Layout, FlexibleFramesAndAlignment) {
    auto v = VStack(HAlign::leading, 0, {box(50, 10, "a"), box(80, 10, "b")})
                 .frame({.maxWidth = Infinity, .minHeight = 200, .alignment = Alignment::topLeading});
    Harness h(v, opts());
    const Rect a = h.findLabel("a").frame, b = h.findLabel("b").frame;
    EXPECT_DOUBLE_EQ(a.x, 0);
    EXPECT_DOUBLE_EQ(b.x, 0);
    EXPECT_DOUBLE_EQ(b.y, a.maxY());
    Harness r(v, opts(LayoutDirection::rightToLeft));
    EXPECT_DOUBLE_EQ(r.findLabel("a").frame.maxX(), 393);
    EXPECT_DOUBLE_EQ(r.findLabel("b").frame.maxX(), 393);
}

TEST(Layout, ForcedLeftToRightSubtreeDoesNotMirror) {
    auto v = HStack(VAlign::center, 0, {box(40, 20, "a"), Spacer(), box(40, 20, "b")})
                 .environment(LayoutDirection::leftToRight);
    Harness r(v, opts(LayoutDirection::rightToLeft));
    EXPECT_DOUBLE_EQ(r.findLabel("a").frame.x, 0);
}

TEST(Layout, FirstTextBaselineAlignsTextsOfDifferentSizes) {
    auto v = HStack(VAlign::firstTextBaseline, 4, {
        Text("Big").font(Font::system(30)),
        Text("small").font(Font::system(12)),
    });
    Harness h(v, opts());
    const Rect big = h.findText("Big").frame, small = h.findText("small").frame;
    EXPECT_GT(small.y, big.y + 5);
    EXPECT_LT(small.maxY(), big.maxY() + 1);
}

TEST(Layout, TextWrapsTruncatesAndNeverCrashes) {
    std::string longText;
    for (int i = 0; i < 200; ++i) longText += "word مرحبا ";
    auto v = VStack(HAlign::leading, 0, {
        Text(longText).accessibilityLabel("wrap"),
        Text(longText).lineLimit(2).accessibilityLabel("two"),
        Text(longText).lineLimit(1).truncationMode(TruncationMode::middle).accessibilityLabel("one"),
        Text("").accessibilityLabel("empty"),
    }).frame(200, 2000, Alignment::top);
    Harness h(v, opts());
    const Rect one = h.findLabel("one").frame, two = h.findLabel("two").frame;
    EXPECT_LE(one.width, 200);
    EXPECT_GT(two.height, one.height * 1.5);
    EXPECT_LT(two.height, one.height * 2.5);
    EXPECT_LE(h.findLabel("wrap").frame.width, 200);
}

TEST(Layout, SpacersYieldToTextAndHorizontalScrollViewsHugTheirContent) {
    auto v = VStack(HAlign::leading, 0, {
        HStack(VAlign::center, 8, {Text("Save your chats and pick up on any device, today").accessibilityLabel("t"), Spacer(4)}),
        ScrollView(Axes::horizontal, HStack({box(300, 34, "chip1"), box(300, 34, "chip2")})).accessibilityLabel("strip"),
    }).frame(300, 600, Alignment::top);
    Harness h(v, opts());
    EXPECT_GT(h.findLabel("t").frame.width, 250);
    EXPECT_DOUBLE_EQ(h.findLabel("strip").frame.height, 34);
}

TEST(Layout, LazyVGridBuildsOnlyRowsNearTheViewport) {
    std::vector<int> items(600);
    for (int i = 0; i < 600; ++i) items[i] = i;
    auto cells = [&](bool rtl) {
        return ScrollViewReader([items, rtl](const ScrollProxy& proxy) {
            return VStack({
                Button(Text("jump"), [proxy] { proxy.scrollTo(Id(450), UnitPoint::top); }),
                ScrollView(LazyVGrid({GridItem::flexible(), GridItem::flexible(), GridItem::flexible()}, 10,
                                     {ForEach(items, [](int i) { return i; }, [](int i) {
                                         return Text("Cell " + std::to_string(i)).frame({.maxWidth = Infinity, .minHeight = 40});
                                     })})),
            }).environment(rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight);
        });
    };
    Harness h(cells(false), opts());
    const auto c0 = h.findText("Cell 0"), c1 = h.findText("Cell 1"), c3 = h.findText("Cell 3");
    ASSERT_TRUE(c0 && c1 && c3);
    EXPECT_LT(c0.frame.x, c1.frame.x);                 // one row, left to right
    EXPECT_NEAR(c3.frame.y - c0.frame.y, 40 + 10, 1);  // the next row under it
    EXPECT_FALSE(h.findText("Cell 300"));
    EXPECT_LT(h.allTexts().size(), 150u);              // a few screens of cells, not 600
    // Scrolling brings far rows in; the rows left behind keep their place.
    h.drag({200, 700}, {200, 100});
    EXPECT_TRUE(h.findText("Cell 40"));
    h.tap(h.findText("jump"));
    const auto far = h.findText("Cell 450");
    ASSERT_TRUE(far);
    EXPECT_NEAR(far.frame.y, h.findText("Cell 451").frame.y, 0.5);
    EXPECT_LT(h.allTexts().size(), 300u);
    // Right to left, the first column is on the right.
    Harness r(cells(true), opts());
    EXPECT_GT(r.findText("Cell 0").frame.x, r.findText("Cell 1").frame.x);
}

// Scrolled to the end of a long grid and back, the rows far out of sight are let go: what the
// grid holds stays a few screens of cells, the rows count at the heights they measured, also
// once the grid is rebuilt with a row more, and a cell let go takes its view state back.
TEST(Layout, ALazyVGridLetsFarRowsGoAndKeepsTheirHeightsAndState) {
    struct Cell {
        int index;
        struct State { int taps = 0; };
        View body(Context&, State& s) const {
            // Rows of three heights, so that an estimate shows against the measured lengths.
            const double height = index % 9 < 3 ? 40 : index % 9 < 6 ? 130 : 70;
            return Button(Text("Cell " + std::to_string(index) + " " + std::to_string(s.taps)), [&s] { ++s.taps; })
                .frame({.maxWidth = Infinity, .minHeight = height});
        }
    };
    struct Screen {
        talvo::platform::Field<int>* count;
        View body(Context&) const {
            std::vector<View> cells;
            for (int i = 0; i < count->get(); ++i) cells.push_back(View(Cell{i}).id(Id(i)));
            const std::vector<GridItem> columns{GridItem::flexible(), GridItem::flexible(), GridItem::flexible()};
            return ScrollView(LazyVGrid(columns, 10, cells)).accessibilityLabel("scroll");
        }
    };
    talvo::platform::Field<int> count{900};
    Harness h(View(Screen{&count}), opts());
    auto offset = [&h] {
        Point at;
        for (const detail::Element* e = h.findLabel("scroll").element; e && !detail::scrollStateOf(*e, &at, nullptr);) e = e->kid(0);
        return at.y;
    };
    const Rect port = h.findLabel("scroll").frame;
    const Point middle{port.midX(), port.midY()};
    // 300 rows, a hundred of each height, 10 points apart.
    const double contentHeight = 100 * (40 + 130 + 70) + 299 * 10;
    h.tap(h.findText("Cell 4 0"));
    ASSERT_TRUE(h.findText("Cell 4 1"));
    for (int step = 0; step < 80; ++step) h.scroll(middle, 0, 700);
    ASSERT_TRUE(h.findText("Cell 899 0"));
    EXPECT_NEAR(offset(), contentHeight - port.height, 0.5) << "the rows let go count at their heights";
    EXPECT_LT(h.allTexts().size(), 120u) << "the rows far out of sight are let go";
    EXPECT_FALSE(h.findText("Cell 4 1"));
    // A row more at the end rebuilds the grid: the rows let go still count at their heights.
    count = 903;
    h.update();
    h.scroll(middle, 0, 700);
    ASSERT_TRUE(h.findText("Cell 902 0"));
    EXPECT_NEAR(offset(), contentHeight + 10 + 40 - port.height, 0.5) << "the rows let go count at their heights after a rebuild";
    h.scroll(middle, 0, -1e6);
    EXPECT_TRUE(h.findText("Cell 4 1")) << "a cell made again takes back its state";
    const Found second = h.findText("Cell 3 0");  // the second row, 130 high, the text in its middle
    EXPECT_NEAR(second.frame.midY(), port.y + 40 + 10 + 65, 0.5);
}

TEST(Layout, LazyVGridOfCellsMadeOnDemandMakesOnlyTheRowsNearTheViewAndPlacesThemAsTheEagerGrid) {
    const std::size_t count = 10000;
    const auto name = [](std::size_t i) { return "Cell " + std::to_string(i); };
    const auto cell = [name](std::size_t i) { return Text(name(i)).frame({.maxWidth = Infinity, .minHeight = 40}); };
    const std::vector<GridItem> columns{GridItem::adaptive(100)};
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        int made = 0;
        LazyRows cells;
        for (std::size_t i = 0; i < count; ++i) cells.ids.push_back("c" + std::to_string(i));
        cells.make = [&made, cell](std::size_t i) {
            ++made;
            return cell(i);
        };
        const auto screen = [rtl](View grid) {
            return ScrollViewReader([grid](const ScrollProxy& proxy) {
                       return VStack({
                           Button(Text("jump"), [proxy] { proxy.scrollTo(Id("c4500"), UnitPoint::top); }),
                           ScrollView(grid),
                       });
                   })
                .environment(rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight);
        };
        std::vector<View> views;
        for (std::size_t i = 0; i < 60; ++i) views.push_back(cell(i).id(Id("c" + std::to_string(i))));
        Harness lazy(screen(LazyVGrid(columns, 10, cells)), opts());
        Harness eager(screen(LazyVGrid(columns, 10, views)), opts());

        EXPECT_LT(made, 200) << "a few screens of cells, not ten thousand";
        for (std::size_t i : {0u, 1u, 3u, 20u}) {
            ASSERT_TRUE(lazy.findText(name(i))) << name(i);
            EXPECT_EQ(lazy.findText(name(i)).frame, eager.findText(name(i)).frame) << name(i);
        }
        EXPECT_TRUE(lazy.findId("c3"));
        EXPECT_FALSE(lazy.findText(name(5000)));

        // A far cell is made when the grid scrolls to its identity, and few on the way.
        lazy.tap(lazy.findText("jump"));
        const Found far = lazy.findText(name(4500));
        ASSERT_TRUE(far);
        EXPECT_GT(far.frame.maxY(), 0);
        EXPECT_LT(far.frame.y, 852);
        EXPECT_LT(made, 400);
    }
}

TEST(Layout, GroupWithAnIdentityStacksItsChildrenAsTheStackAroundItWould) {
    // Eager and lazy stacks, left to right and right to left: a Group carrying `.id` lines its
    // children up as the stack lines up its own, never on top of each other.
    for (const bool lazy : {false, true}) {
        for (const auto dir : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
            std::vector<View> rows = {
                box(120, 40, "before"),
                Group({box(80, 30, "g0"), box(100, 20, "g1"), box(60, 30, "g2")}).id("group"),
                box(120, 40, "after"),
            };
            View stack = lazy ? LazyVStack(HAlign::leading, 10, rows) : VStack(HAlign::leading, 10, rows);
            Harness h(ScrollView(stack.frame({.maxWidth = Infinity, .alignment = Alignment::leading})), opts(dir));
            const Rect before = h.findLabel("before").frame, g0 = h.findLabel("g0").frame, g1 = h.findLabel("g1").frame,
                       g2 = h.findLabel("g2").frame, after = h.findLabel("after").frame;
            SCOPED_TRACE(std::string(lazy ? "lazy" : "eager") + (dir == LayoutDirection::rightToLeft ? " rtl" : " ltr"));
            EXPECT_NEAR(g0.y, before.maxY() + 10, 0.01);
            EXPECT_NEAR(g1.y, g0.maxY() + 10, 0.01);
            EXPECT_NEAR(g2.y, g1.maxY() + 10, 0.01);
            EXPECT_NEAR(after.y, g2.maxY() + 10, 0.01);
            // Leading alignment: the group's children share the other rows' leading edge.
            if (dir == LayoutDirection::leftToRight) {
                EXPECT_NEAR(g1.x, before.x, 0.01);
                EXPECT_NEAR(g2.x, before.x, 0.01);
            } else {
                EXPECT_NEAR(g1.maxX(), before.maxX(), 0.01);
                EXPECT_NEAR(g2.maxX(), before.maxX(), 0.01);
            }
            EXPECT_TRUE(h.findId("group"));
        }
    }
}

TEST(Layout, ScrollToAnUnbuiltRowOfALazyStackLandsOnItAtTheAnchor) {
    // Rows of very different heights far below the first screen (the estimate of unbuilt rows is
    // off), one row carrying its identity under a further modifier, as the conversation's bottom
    // marker does.
    struct Case {
        std::string target;
        UnitPoint anchor;
    };
    for (const Case& c : {Case{"#150", UnitPoint::top}, Case{"#150", UnitPoint::bottom}, Case{"#97", UnitPoint::center},
                          Case{"marker", UnitPoint::bottom}, Case{"marker", UnitPoint::top}}) {
        auto screen = ScrollViewReader([c](const ScrollProxy& proxy) {
            std::vector<View> rows;
            for (int i = 0; i < 200; ++i)
                rows.push_back(Text("Row " + std::to_string(i))
                                   .frame({.height = i % 3 == 0 ? 220.0 : 30.0, .maxWidth = Infinity})
                                   .id(Id(i)));
            rows.push_back(Fill(Color::clear).frame({.height = 1, .maxWidth = Infinity}).id("marker").onGeometryChange("", [](Rect) {}));
            return VStack(HAlign::center, 0, {
                       Button(Text("jump"), [proxy, c] { proxy.scrollTo(Id(c.target), c.anchor); }).frame({.height = 50}),
                       ScrollView(LazyVStack(HAlign::leading, 6, rows)).accessibilityLabel("scroll"),
                   });
        });
        Harness h(screen, opts());
        SCOPED_TRACE(c.target + " anchor y " + std::to_string(c.anchor.y));
        ASSERT_TRUE(h.findText("Row 0"));
        ASSERT_FALSE(h.findText("Row 97"));
        const Rect port = h.findLabel("scroll").frame;
        h.tap(h.findText("jump"));
        const Found target = h.findId(c.target);
        ASSERT_TRUE(target);
        ASSERT_GT(target.frame.x, -1e6);  // built and on screen
        const double want = port.y + c.anchor.y * (port.height - target.frame.height);
        // The last row cannot rise above the bottom: the scroll view stops at its end.
        if (c.target == "marker") EXPECT_NEAR(target.frame.maxY(), port.maxY(), 1);
        else EXPECT_NEAR(target.frame.y, want, 1);
    }
}

TEST(Layout, ScrollToTheEndOfALazyStackWhoseLastRowGrowsLandsThereInFewLayouts) {
    // As a conversation following a streaming reply: the last row before the bottom marker grows
    // by many lines of its own identities each time, and each time the view scrolls to the
    // marker. The marker comes and goes once, so the one found is the row built last. As in a
    // window, the content may be placed on whole points, with the marker short of the content's
    // end (its padding), where a scroll reckoned from the offset alone never settled.
    struct Screen {
        struct State {
            int lines = 3;
            bool marker = true;
        };
        double rowHeight = 40;
        double endPadding = 0;
        View body(Context&, State& s) const {
            return ScrollViewReader([&s, rowHeight = rowHeight, endPadding = endPadding](const ScrollProxy& proxy) {
                std::vector<View> rows;
                for (int i = 0; i < 150; ++i)
                    rows.push_back(Text("Row " + std::to_string(i)).frame({.height = i % 4 == 0 ? 120.0 : rowHeight}).id(Id(i)));
                std::vector<View> reply;
                for (int i = 0; i < s.lines; ++i) reply.push_back(Text("Line " + std::to_string(i)).id("line " + std::to_string(i)));
                rows.push_back(VStack(HAlign::leading, 4, reply).id("reply"));
                if (s.marker) rows.push_back(Fill(Color::clear).frame({.height = 1, .maxWidth = Infinity}).id("marker"));
                return VStack(HAlign::center, 0, {
                           HStack({Button(Text("grow"), [&s, proxy] {
                                       s.lines += 40;
                                       proxy.scrollTo(Id("marker"), UnitPoint::bottom);
                                   }),
                                   Button(Text("toggle"), [&s] { s.marker = !s.marker; })})
                               .frame({.height = 50}),
                           ScrollView(LazyVStack(HAlign::leading, 6, rows).padding(Edges::bottom, endPadding))
                               .accessibilityLabel("scroll"),
                       });
            });
        }
    };
    struct Case {
        double grid, rowHeight, endPadding;
    };
    for (const Case& c : {Case{0, 40, 0}, Case{1, 40.3, 22.4}, Case{0.5, 40.3, 22.4}}) {
        SCOPED_TRACE("grid " + std::to_string(c.grid));
        Harness h(View(Screen{.rowHeight = c.rowHeight, .endPadding = c.endPadding}), opts());
        h.graph().impl().pixelGrid = c.grid;
        h.graph().invalidateAll();
        h.graph().update();
        const Rect port = h.findLabel("scroll").frame;
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            if (round == 2) {
                h.tap(h.findText("toggle"));
                h.tap(h.findText("toggle"));
            }
            const auto layouts = h.graph().stats().layouts;
            h.tap(h.findText("grow"));
            const Found marker = h.findId("marker");
            ASSERT_TRUE(marker);
            EXPECT_NEAR(marker.frame.maxY(), port.maxY(), std::max(1.0, c.grid));
            EXPECT_TRUE(h.findText("Line " + std::to_string(3 + 40 * (round + 1) - 1)));
            // The tap, its change and the scroll settling: a few layouts, not one per try allowed.
            EXPECT_LE(h.graph().stats().layouts - layouts, 10u);
        }
    }
}

namespace {

// A long list of equal rows whose last one (a reply) grows by lines, and a bottom marker.
struct GrowingList {
    static constexpr int rows = 200;
    static constexpr double rowHeight = 60, spacing = 6;
    struct State {
        int lines = 2;
        int grown = 0;
    };
    bool anchoredAtBottom = true;
    View body(Context&, State& s) const {
        return ScrollViewReader([&s, bottom = anchoredAtBottom](const ScrollProxy& proxy) {
            std::vector<View> list;
            for (int i = 0; i < rows; ++i)
                list.push_back(Text("Row " + std::to_string(i)).frame({.height = rowHeight, .maxWidth = Infinity}).id("r" + std::to_string(i)));
            std::vector<View> reply;
            for (int i = 0; i < s.lines; ++i) reply.push_back(Text("Line " + std::to_string(i)));
            list.push_back(VStack(HAlign::leading, 4, reply).id("reply"));
            list.push_back(Fill(Color::clear).frame({.height = 1, .maxWidth = Infinity}).id("marker"));
            View scroll = ScrollView(LazyVStack(HAlign::leading, spacing, list).accessibilityLabel("content"))
                              .accessibilityLabel("scroll");
            if (bottom) scroll = std::move(scroll).defaultScrollAnchor(UnitPoint::bottom);
            return VStack(HAlign::center, 0, {
                       Button(Text("grow"), [&s, proxy] {
                           s.lines += 60;
                           // As a conversation does: a scroll to the end every few pieces.
                           if (++s.grown % 3 == 0) proxy.scrollTo(Id("marker"), UnitPoint::bottom);
                       }).frame({.height = 50}),
                       scroll,
                   });
        });
    }
};

}  // namespace

TEST(Layout, AScrollViewAnchoredAtItsEndFollowsTheGrowingLastRowOfALazyStack) {
    // The reply ends up far longer than all the other rows together: the estimate of the rows
    // never built must not take it in, and the content's length must count the reply as drawn.
    Harness h(View(GrowingList{}), opts());
    const Rect port = h.findLabel("scroll").frame;
    for (int step = 0; step < 12; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        h.tap(h.findText("grow"));
        const Found marker = h.findId("marker"), reply = h.findId("reply");
        ASSERT_TRUE(marker && reply);
        EXPECT_NEAR(marker.frame.maxY(), port.maxY(), 1);
        const double real = GrowingList::rows * (GrowingList::rowHeight + GrowingList::spacing) + reply.frame.height +
                            GrowingList::spacing + 1;
        EXPECT_NEAR(h.findLabel("content").frame.height, real, 1);
    }
}

TEST(Layout, RowsOnScreenStayPutWhenRowsAboveThemAreMeasuredForTheFirstTime) {
    // Opened at the end, the lazy stack knows only the short rows near it; the rows above are
    // taller than that estimate. Scrolling up by equal steps moves every row on screen by the
    // step, also when the rows coming in above are measured.
    struct Screen {
        struct State {};
        View body(Context&, State&) const {
            std::vector<View> list;
            for (int i = 0; i < 160; ++i)
                list.push_back(Text("Row " + std::to_string(i))
                                   .frame({.height = i < 100 ? 150.0 : 40.0, .maxWidth = Infinity})
                                   .id("r" + std::to_string(i)));
            return ScrollView(LazyVStack(HAlign::leading, 6, list)).defaultScrollAnchor(UnitPoint::bottom).accessibilityLabel("scroll");
        }
    };
    Harness h(View(Screen{}), opts());
    const Rect port = h.findLabel("scroll").frame;
    ASSERT_TRUE(h.findText("Row 159"));
    EXPECT_FALSE(h.findText("Row 99")) << "the tall rows are not built yet";
    std::optional<double> step;
    int measuredAbove = 0;
    for (int n = 0; n < 40; ++n) {
        // The topmost row wholly in the viewport, and where it is.
        std::string id;
        double y = 0;
        for (int i = 0; i < 160 && id.empty(); ++i) {
            const Found f = h.findId("r" + std::to_string(i));
            if (f && f.frame.y >= port.y && f.frame.maxY() <= port.maxY()) id = "r" + std::to_string(i), y = f.frame.y;
        }
        ASSERT_FALSE(id.empty()) << "no row on screen after " << n << " scroll steps";
        const bool tallBuilt = static_cast<bool>(h.findText("Row 99"));
        h.scroll({port.x + port.width / 2, port.y + port.height / 2}, 0, -120);
        h.advance(1);
        const Found after = h.findId(id);
        ASSERT_TRUE(after);
        SCOPED_TRACE("scroll " + std::to_string(n) + ", row " + id);
        if (!step) step = after.frame.y - y;
        EXPECT_NEAR(after.frame.y - y, *step, 0.5);
        if (!tallBuilt && h.findText("Row 99")) ++measuredAbove;
    }
    EXPECT_GT(*step, 0);
    EXPECT_EQ(measuredAbove, 1) << "the tall rows came in above while scrolling";
}

TEST(Layout, ARowAddedAtTheHeadOfALongLazyStackShowsAtTheTopUnlessTheListIsScrolledDown) {
    // A folder listing longer than the window: a new first row shows where the list starts
    // when the list is at its top, and keeps the rows on screen in place once it is scrolled.
    struct Rows : talvo::platform::Observable {
        talvo::platform::Field<int> added{0};
    };
    struct Screen {
        Rows* rows;
        View body(Context&) const {
            std::vector<View> list;
            for (int i = rows->added(); i > 0; --i) list.push_back(Text("New " + std::to_string(i)).padding(11).id("n" + std::to_string(i)));
            for (int i = 0; i < 40; ++i) list.push_back(Text("Row " + std::to_string(i)).padding(11).id("r" + std::to_string(i)));
            return VStack({Text("Files").padding(14),
                           ScrollView(LazyVStack(HAlign::leading, 0, std::move(list))).accessibilityLabel("scroll")});
        }
    };
    for (const double scrolled : {0.0, 300.0}) {
        SCOPED_TRACE("scrolled by " + std::to_string(scrolled));
        Rows rows;
        Harness h(View(Screen{&rows}), opts());
        const Rect port = h.findLabel("scroll").frame;
        if (scrolled > 0) {
            h.scroll({port.midX(), port.midY()}, 0, scrolled);
            h.advance(1);
        }
        const double before = h.findId("r12").frame.y;
        rows.added = 1;
        h.advance(0.1);
        const Found added = h.findId("n1");
        ASSERT_TRUE(added);
        if (scrolled == 0) {
            EXPECT_NEAR(added.frame.y, port.y, 0.5) << "the new row is out of sight above the list";
            EXPECT_NEAR(h.findId("r12").frame.y, before + added.frame.height, 0.5);
        } else {
            EXPECT_NEAR(h.findId("r12").frame.y, before, 0.5) << "the rows on screen moved";
        }
    }
}

TEST(Layout, ALazyStackLetsFarRowsGoAndKeepsTheirLengthsAndTheRowHoldingTheSelection) {
    // Rows of three lengths, whose mean without the longest and shortest tenth (the estimate of
    // a row never measured) is none of them: a length forgotten shows in the content's length,
    // against an eager stack of the same rows. The second row's text is selectable.
    enum class Kind { eager, given, measuredAtOnce, onDemand };
    auto row = [](int i) {
        View text = Text(i == 1 ? "alpha beta gamma" : "Row " + std::to_string(i));
        if (i == 1) text = text.textSelection(TextSelection::enabled);
        return text.frame({.height = i % 3 == 0 ? 220.0 : i % 3 == 1 ? 30.0 : 80.0, .maxWidth = Infinity}).id(Id(i));
    };
    auto screen = [&](Kind kind) {
        std::vector<View> rows;
        LazyRows made;
        for (int i = 0; i < 300; ++i) {
            rows.push_back(row(i));
            made.ids.push_back("#" + std::to_string(i));
        }
        made.make = [row](std::size_t i) { return row(int(i)); };
        const View stack = kind == Kind::eager            ? VStack(HAlign::leading, 6, rows)
                           : kind == Kind::given          ? LazyVStack(HAlign::leading, 6, rows)
                           : kind == Kind::measuredAtOnce ? LazyVStack(HAlign::leading, 6, rows, {.measuresEveryRow = true})
                                                          : LazyVStack(HAlign::leading, 6, std::move(made));
        return ScrollView(stack).accessibilityLabel("scroll");
    };
    auto offset = [](Harness& h) {
        Point at;
        for (const detail::Element* e = h.findLabel("scroll").element; e && !detail::scrollStateOf(*e, &at, nullptr);) e = e->kid(0);
        return at.y;
    };
    Harness eager(screen(Kind::eager), opts());
    const Rect port = eager.findLabel("scroll").frame;
    const Point middle{port.midX(), port.midY()};
    for (int step = 0; step < 60; ++step) eager.scroll(middle, 0, 700);
    const double end = offset(eager);
    eager.scroll(middle, 0, -1e6);
    for (const auto& [kind, what] : {std::pair{Kind::given, "rows given"}, {Kind::measuredAtOnce, "every row measured at once"},
                                     {Kind::onDemand, "rows made on demand"}}) {
        SCOPED_TRACE(what);
        Harness h(screen(kind), opts());
        h.doubleClick(h.findText("alpha beta gamma").center());
        ASSERT_EQ(h.selectedText(), "beta");
        // Down to the end a screen at a time, then a jump back to the top.
        for (int step = 0; step < 60; ++step) h.scroll(middle, 0, 700);
        ASSERT_TRUE(h.findText("Row 299"));
        EXPECT_NEAR(offset(h), end, 0.5) << "the rows let go count at their lengths";
        EXPECT_LT(h.allTexts().size(), 60u) << "the rows far out of sight are let go";
        EXPECT_TRUE(h.findText("alpha beta gamma")) << "the row holding the selection stays";
        EXPECT_EQ(h.selectedText(), "beta");
        h.scroll(middle, 0, -1e6);
        const Found first = h.findId("#0");
        ASSERT_TRUE(first);
        EXPECT_NEAR(first.frame.y, port.y, 0.5);
        EXPECT_NEAR(h.findId("#3").frame.y, eager.findId("#3").frame.y, 0.5);
        EXPECT_EQ(h.selectedText(), "beta");
    }
}

TEST(Layout, ALazyStackRebuildsOnlyTheRowsNearTheScreenWhenEveryRowChanges) {
    // Every row is made anew on each body, as a list whose rows show a changing store is; the
    // rows count their bodies.
    static int evaluated = 0;
    struct Row {
        int index;
        int revision;
        View body(Context&) const {
            ++evaluated;
            return Text("Row " + std::to_string(index) + " at " + std::to_string(revision)).padding(9);
        }
    };
    // `headRow`: the change also puts a row at the head, so that the rows are matched by key.
    struct Screen {
        talvo::platform::Field<int>* revision;
        bool headRow;
        View body(Context&) const {
            const int r = revision->get();
            const int first = headRow && r > 0 ? -1 : 0;
            LazyRows rows;
            for (int i = first; i < 400; ++i) rows.ids.push_back(std::to_string(i));
            rows.make = [r, first](std::size_t i) { return View(Row{int(i) + first, r}); };
            return ScrollView(LazyVStack(HAlign::leading, 0, std::move(rows))).accessibilityLabel("scroll");
        }
    };
    for (const bool headRow : {false, true}) {
        SCOPED_TRACE(headRow ? "a row comes at the head" : "the same rows");
        talvo::platform::Field<int> revision{0};
        Harness h(View(Screen{&revision, headRow}), opts());
        const Point middle = h.findLabel("scroll").center();
        for (int step = 0; step < 40; ++step) h.scroll(middle, 0, 700);  // every row made once
        ASSERT_TRUE(h.findText("Row 399 at 0"));
        for (int step = 0; step < 3; ++step) h.scroll(middle, 0, -700);
        evaluated = 0;
        revision = 1;
        h.update();
        EXPECT_LT(evaluated, 80) << "rows far out of sight are not rebuilt";
        EXPECT_FALSE(h.findTextContaining("at 0")) << "no row shows what it showed before";
        // Back at the top, the rows show the change.
        h.scroll(middle, 0, -1e6);
        EXPECT_TRUE(h.findText(headRow ? "Row -1 at 1" : "Row 0 at 1"));
        EXPECT_FALSE(h.findTextContaining("at 0"));
    }
}

TEST(Layout, ALazyStackWhoseRowsComeOrGoAtItsEndRebuildsOnlyThoseRows) {
    // The rows' views are kept from one body to the next, as a streamed reply keeps its blocks'.
    struct Rows : talvo::platform::Observable {
        std::vector<View> views;
        talvo::platform::Field<int> revision{0};
    };
    struct Screen {
        Rows* rows;
        View body(Context&) const {
            rows->revision();
            return ScrollView(LazyVStack(HAlign::leading, 4, rows->views, {.measuresEveryRow = true}))
                .defaultScrollAnchor(UnitPoint::bottom);
        }
    };
    auto row = [](int i, const std::string& text) { return Text(text).padding(9).id(Id(i)); };
    std::vector<View> start;
    for (int i = 0; i < 300; ++i) start.push_back(row(i, "Row " + std::to_string(i) + (i % 4 ? "" : " with a longer text that wraps onto a second line")));
    struct Case {
        const char* what;
        std::function<void(std::vector<View>&)> change;
        std::optional<std::uint64_t> rebuilt;  // none: every row is matched by key again
        int lastId;
    };
    const std::vector<Case> cases = {
        {"two rows come at the end", [&](auto& v) { v.push_back(row(300, "Row 300")), v.push_back(row(301, "Row 301")); }, 2, 301},
        {"the last row grows", [&](auto& v) { v.back() = row(299, "Row 299 grew by a line of words that wraps it"); }, 1, 299},
        {"three rows go from the end", [](auto& v) { v.resize(v.size() - 3); }, 3, 296},
        {"a row comes at the head", [&](auto& v) { v.insert(v.begin(), row(-1, "Row -1")); }, std::nullopt, 299},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rows rows;
        rows.views = start;
        Harness h(View(Screen{&rows}), opts());
        recording::start(h);
        c.change(rows.views);
        rows.revision = 1;
        h.update();
        if (c.rebuilt) EXPECT_EQ(recording::rowsRebuilt(h), *c.rebuilt);
        else EXPECT_GE(recording::rowsRebuilt(h), rows.views.size());
        // The rows stand as a fresh layout of the same rows puts them.
        Rows same;
        same.views = rows.views;
        Harness fresh(View(Screen{&same}), opts());
        for (int i = c.lastId - 5; i <= c.lastId; ++i) {
            const std::string id = "#" + std::to_string(i);
            const Found got = h.findId(id), want = fresh.findId(id);
            ASSERT_TRUE(got && want) << id;
            EXPECT_NEAR(got.frame.y, want.frame.y, 1e-6) << id;
            EXPECT_NEAR(got.frame.height, want.frame.height, 1e-6) << id;
        }
    }
}

TEST(Layout, EveryRowOfALazyStackIsMeasuredAgainWhenItsWidthChanges) {
    // A conversation of replies, each reply a stack of wrapping paragraphs: widened and narrowed
    // again, every row shown stands as a fresh layout at that width puts it.
    auto screen = [](bool conversationMeasuresAll) {
        std::vector<View> replies;
        for (int r = 0; r < 12; ++r) {
            std::vector<View> paragraphs;
            for (int p = 0; p < 3; ++p) {
                std::string words;
                for (int w = 0; w < 14 + 9 * ((r + p) % 3); ++w) words += "word" + std::to_string(w) + " ";
                paragraphs.push_back(Text(words).id(Id(r * 10 + p)));
            }
            replies.push_back(LazyVStack(HAlign::leading, 8, paragraphs, {.measuresEveryRow = true})
                                  .padding(12).id(Id("reply" + std::to_string(r))));
        }
        return ScrollView(LazyVStack(HAlign::leading, 6, replies, {.measuresEveryRow = conversationMeasuresAll}));
    };
    for (bool measuresAll : {false, true}) {
        SCOPED_TRACE(measuresAll ? "the conversation measures every row" : "the conversation estimates rows far off");
        Harness h(screen(measuresAll), opts());
        for (const double width : {1200.0, 393.0, 1200.0}) {
            SCOPED_TRACE(width);
            h.graph().setSize({width, 852});
            HarnessOptions o = opts();
            o.size = {width, 852};
            Harness fresh(screen(measuresAll), o);
            int compared = 0;
            for (int r = 0; r < 12; ++r)
                for (const std::string& id : {"#reply" + std::to_string(r), "#" + std::to_string(r * 10), "#" + std::to_string(r * 10 + 2)}) {
                    const Found got = h.findId(id), want = fresh.findId(id);
                    if (!want || want.frame.y > 852) continue;
                    ASSERT_TRUE(got) << id;
                    EXPECT_NEAR(got.frame.y, want.frame.y, 1e-6) << id;
                    EXPECT_NEAR(got.frame.height, want.frame.height, 1e-6) << id;
                    ++compared;
                }
            EXPECT_GE(compared, 6);
        }
    }
}
