// A scroll to an identity made under an animation moves the offset over the animation's
// frames, and ends exactly where the same scroll made at once lands.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/navlist.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/paint_checks.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

struct Layout {
    bool lazy = true;
    bool uneven = true;  // rows of 220 and 30 points: the estimate of rows never built is off
    bool bottomAnchored = false;
    double bottomPadding = 0;  // below the end marker, as a conversation has
};

// The screen and a way in for the test: the reader's proxy, the button's action, the length of
// the last row (a reply that grows).
struct Remote : platform::Observable {
    platform::Field<int> lines{2};
    std::optional<ScrollProxy> proxy;
    std::function<void()> tapped;
};

View rowsScreen(Remote* r, Layout l) {
    return ScrollViewReader([r, l](const ScrollProxy& proxy) {
        r->proxy = proxy;
        std::vector<View> rows;
        for (int i = 0; i < 200; ++i)
            rows.push_back(Text("Row " + std::to_string(i))
                               .frame({.height = !l.uneven ? 44.0 : i % 3 == 0 ? 220.0 : 30.0, .maxWidth = Infinity})
                               .id("r" + std::to_string(i)));
        std::vector<View> reply;
        for (int i = 0; i < r->lines(); ++i) reply.push_back(Text("Line " + std::to_string(i)));
        rows.push_back(VStack(HAlign::leading, 4, std::move(reply)).id("reply"));
        rows.push_back(Fill(Color::clear).frame({.height = 1, .maxWidth = Infinity}).id("marker"));
        View stack = l.lazy ? LazyVStack(HAlign::leading, 6, std::move(rows)) : VStack(HAlign::leading, 6, std::move(rows));
        View scroll = ScrollView(std::move(stack).padding(EdgeInsets{0, 0, l.bottomPadding, 0}));
        if (l.bottomAnchored) scroll = std::move(scroll).defaultScrollAnchor(UnitPoint::bottom);
        return VStack(HAlign::center, 0, {
                   Button(Text("go"), [r] { if (r->tapped) r->tapped(); }).frame({.height = 50}),
                   std::move(scroll).accessibilityLabel("scroll"),
               });
    });
}

HarnessOptions opts() {
    HarnessOptions o;
    o.safeArea = {};
    return o;
}

// The offset of the scroll view labelled "scroll".
double offsetOf(Harness& h) {
    for (detail::Element* e = h.findLabel("scroll").element; e; e = e->kids.empty() ? nullptr : e->kids[0].get()) {
        Point o;
        if (detail::scrollStateOf(*e, &o, nullptr)) return o.y;
    }
    ADD_FAILURE() << "no scroll view";
    return 0;
}

const Animation easeOut = Animation::easeOut(0.2);

enum class Made { atOnce, inATap, onTheMainLoop };

// Asks for the scroll: at once by a tap, or animated by a tap (an event) or from a callback
// run where no graph is current (as a screen's deferred scroll does).
void scroll(Harness& h, Remote& r, Made made, const std::string& id, UnitPoint anchor) {
    auto request = [&r, id, anchor] { r.proxy->scrollTo(Id(id), anchor); };
    if (made == Made::onTheMainLoop) {
        withAnimation(easeOut, request);
        h.update();
        return;
    }
    if (made == Made::atOnce) r.tapped = request;
    else r.tapped = [request] { withAnimation(easeOut, request); };
    h.tap(h.findText("go"));
}

}  // namespace

TEST(ScrollAnimation, AnAnimatedScrollPassesBetweenItsEndsAndLandsWhereAScrollAtOnceDoes) {
    struct Case {
        const char* what;
        Layout layout;
        std::string target;
        UnitPoint anchor;
    };
    const std::vector<Case> cases = {
        {"an eager stack, down to a row", {.lazy = false, .uneven = false}, "r60", UnitPoint::top},
        {"a lazy stack, down to a row only estimated", {}, "r150", UnitPoint::top},
        {"a lazy stack, to the centre of a row", {}, "r97", UnitPoint::center},
        {"a lazy stack, to its end", {}, "marker", UnitPoint::bottom},
        {"a lazy stack opened at its end, up past rows only estimated", {.bottomAnchored = true}, "r3", UnitPoint::top},
    };
    for (const Case& c : cases) {
        for (const Made made : {Made::inATap, Made::onTheMainLoop}) {
            SCOPED_TRACE(std::string(c.what) + (made == Made::inATap ? ", in a tap" : ", on the main loop"));
            Remote jumped;
            Harness at(rowsScreen(&jumped, c.layout), opts());
            scroll(at, jumped, Made::atOnce, c.target, c.anchor);
            EXPECT_FALSE(at.graph().animating()) << "without an animation it jumps";
            const Found landed = at.findId(c.target);
            ASSERT_TRUE(landed);
            const double end = offsetOf(at);

            Remote r;
            Harness h(rowsScreen(&r, c.layout), opts());
            const double start = offsetOf(h);
            ASSERT_GT(std::abs(end - start), 300);
            scroll(h, r, made, c.target, c.anchor);
            EXPECT_NEAR(offsetOf(h), start, 0.01) << "nothing has moved at the instant of the request";
            EXPECT_TRUE(h.graph().animating());
            h.advance(0.1);
            const double mid = offsetOf(h);
            EXPECT_GT(std::abs(mid - start), 20);
            EXPECT_GT(std::abs(end - mid), 20);
            EXPECT_LT(std::min(start, end), mid);
            EXPECT_GT(std::max(start, end), mid);
            h.advance(0.15);
            EXPECT_FALSE(h.graph().animating());
            const Found target = h.findId(c.target);
            ASSERT_TRUE(target);
            EXPECT_NEAR(target.frame.y, landed.frame.y, 0.01);
            const Rect port = h.findLabel("scroll").frame;
            if (c.target == "marker") EXPECT_NEAR(target.frame.maxY(), port.maxY(), 0.01);
            else EXPECT_NEAR(target.frame.y, port.y + c.anchor.y * (port.height - target.frame.height), 0.01);
        }
    }
}

TEST(ScrollAnimation, AFingerTheWheelOrANewScrollTakesOverWhereTheAnimationHasGot) {
    enum class By { drag, wheel, newRequest };
    for (const By by : {By::drag, By::wheel, By::newRequest}) {
        SCOPED_TRACE(by == By::drag ? "drag" : by == By::wheel ? "wheel" : "new request");
        Remote r;
        Harness h(rowsScreen(&r, {}), opts());
        scroll(h, r, Made::inATap, "r150", UnitPoint::top);
        h.advance(0.1);
        const double mid = offsetOf(h);
        ASSERT_GT(mid, 300);
        double expected = mid;
        switch (by) {
        case By::drag:
            h.graph().pointerDown({200, 500});
            h.graph().pointerMove({200, 480});
            h.graph().pointerMove({200, 440});
            h.update();
            EXPECT_NEAR(offsetOf(h) - mid, 60, 20) << "the content follows the finger";
            h.graph().pointerUp({200, 440});
            h.update();
            expected = offsetOf(h);
            break;
        case By::wheel:
            h.scroll({200, 400}, 0, -40);
            expected = mid - 40;
            EXPECT_NEAR(offsetOf(h), expected, 0.01);
            break;
        case By::newRequest:
            scroll(h, r, Made::inATap, "r20", UnitPoint::top);
            EXPECT_NEAR(offsetOf(h), mid, 0.01) << "it starts where the first had got";
            h.advance(0.05);
            EXPECT_LT(offsetOf(h), mid);
            break;
        }
        h.advance(0.5);
        EXPECT_FALSE(h.graph().animating());
        if (by == By::newRequest) {
            const Found row = h.findId("r20");
            ASSERT_TRUE(row);
            EXPECT_NEAR(row.frame.y, h.findLabel("scroll").frame.y, 0.01);
        } else {
            EXPECT_NEAR(offsetOf(h), expected, 0.01) << "the animation does not come back";
        }
    }
}

TEST(ScrollAnimation, AScrollToTheEndWhileTheLastRowGrowsEndsThereAndFollowingGoesOn) {
    Remote r;
    Harness h(rowsScreen(&r, {.bottomAnchored = true}), opts());
    const Rect port = h.findLabel("scroll").frame;
    // Scrolled up from the end, a jump back to it while the reply grows on every frame.
    h.scroll({200, 400}, 0, -2500);
    h.advance(1.5);
    scroll(h, r, Made::inATap, "marker", UnitPoint::bottom);
    for (int frame = 0; frame < 16; ++frame) {
        r.lines = r.lines() + 3;
        h.advance(1.0 / 60);
        if (frame == 6) {
            // Not at its end yet, so the view does not snap there by following it.
            const Found marker = h.findId("marker");
            EXPECT_TRUE(!marker || marker.frame.y > port.maxY() + 100);
        }
    }
    EXPECT_FALSE(h.graph().animating());
    const Found marker = h.findId("marker");
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker.frame.maxY(), port.maxY(), 0.01);
    // At its end again, it follows the reply without being asked.
    for (int piece = 0; piece < 3; ++piece) {
        r.lines = r.lines() + 5;
        h.update();
        EXPECT_NEAR(h.findId("marker").frame.maxY(), port.maxY(), 0.01);
    }
}

namespace {

// Rows of Latin and Arabic text and rounded cards of fractional heights, so that the steps of
// the scroll land drawings on every fraction of a pixel.
View paintedRows(Remote* r, bool indicators) {
    return ScrollViewReader([r, indicators](const ScrollProxy& proxy) {
        r->proxy = proxy;
        std::vector<View> rows;
        for (int i = 0; i < 120; ++i) {
            const std::string n = std::to_string(i);
            if (i % 4 == 3)
                rows.push_back(RoundedRectangle(10, RoundedCornerStyle::continuous)
                                   .fill(Color::hex("#5B8CFF"))
                                   .frame({.height = 23.7 + i % 7})
                                   .id(Id(i)));
            else if (i % 3 == 2)
                rows.push_back(Text("\u0633\u0637\u0631 \u0639\u0631\u0628\u064A " + n).id(Id(i)));
            else
                rows.push_back(Text("row " + n + " of a list that wraps over two lines in a window this narrow")
                                   .padding(EdgeInsets{4.3, 0, 2.1, 0})
                                   .background(Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#1C1C1F")))
                                   .id(Id(i)));
        }
        return ScrollView(LazyVStack(HAlign::leading, 7.3, std::move(rows)).padding(16.4))
            .scrollIndicators(indicators ? Visibility::automatic : Visibility::hidden);
    });
}

using talvo::test::largestDifference;

struct Window {
    static constexpr Size size{390, 560};
    Remote remote;
    Graph graph;
    double scale;
    QImage image;
    Window(Environment env, double s, bool indicators = true)
        : graph(paintedRows(&remote, indicators), std::move(env), size), scale(s),
          image(int(size.width * s), int(size.height * s), QImage::Format_ARGB32_Premultiplied) {
        graph.setManualTime(100);
        frame();
    }
    // The share of the window painted again.
    double frame() { return talvo::test::paintedArea(graph, image, scale) / (size.width * size.height); }
    void step(double seconds) { graph.setManualTime(graph.nowSeconds() + seconds); }
    void scrollTo(int row) {
        withAnimation(easeOut, [&] { remote.proxy->scrollTo(Id(row), UnitPoint::top); });
    }
};

}  // namespace

TEST(ScrollAnimation, EveryStepMovesTheKeptPixelsAndShowsWhatAFreshPaintShows) {
    Environment arabicDark;
    arabicDark.colorScheme = ColorScheme::dark;
    arabicDark.layoutDirection = LayoutDirection::rightToLeft;
    arabicDark.language = "ar";
    for (const auto& [env, scale] : std::vector<std::pair<Environment, double>>{{Environment{}, 3}, {arabicDark, 2}}) {
        SCOPED_TRACE(env.colorScheme == ColorScheme::dark ? "dark, right to left, scale 2" : "light, scale 3");
        Window w(env, scale);
        // Down a few screens, back up part of the way and down again, at a window's 120 frames
        // a second. Rows measured for the first time on the way down are painted again as they
        // come (as for a wheel); rows known already come from the moved pixels.
        for (const auto& [row, known] : std::vector<std::pair<int, bool>>{{40, false}, {25, true}, {40, true}}) {
            SCOPED_TRACE("to row " + std::to_string(row));
            w.scrollTo(row);
            double mostPainted = 0;
            int frames = 0;
            for (; frames < 60 && (frames == 0 || w.graph.animating()); ++frames) {
                w.step(1.0 / 120);
                mostPainted = std::max(mostPainted, w.frame());
                // Once the animation is over the request may take another frame to settle on the
                // rows it measured: the fresh paint below would show that frame.
                for (int again = 0; again < 3 && w.graph.impl().scrollRequest; ++again) w.frame();
                ASSERT_EQ(largestDifference(w.image, renderToImage(w.graph, scale)), 0) << "frame " << frames;
            }
            EXPECT_GE(frames, 20) << "the animation's 0.2 s in frames";
            if (known) {
                EXPECT_LT(mostPainted, 0.6) << "each step paints what the moved pixels do not give";
            }
        }
        // The indicator shown on the way is painted away when it fades.
        w.graph.setManualTime(*w.graph.nextTimerDue());
        w.frame();
        EXPECT_EQ(largestDifference(w.image, renderToImage(w.graph, scale)), 0);
    }
}

TEST(ScrollAnimation, TheIndicatorShowsOnTheWayAndFadesAfterwards) {
    Window shown(Environment{}, 2), hidden(Environment{}, 2, false);
    for (Window* w : {&shown, &hidden}) {
        w->scrollTo(40);
        w->step(0.1);
        w->frame();
    }
    const QImage a = renderToImage(shown.graph, 2), b = renderToImage(hidden.graph, 2);
    EXPECT_GT(largestDifference(a, b), 40) << "the indicator is drawn mid-way";
    // Only in the indicator's column at the window's edge.
    EXPECT_EQ(largestDifference(a.copy(0, 0, a.width() - 20, a.height()), b.copy(0, 0, b.width() - 20, b.height())), 0);
    // The last step shows it a second longer.
    for (Window* w : {&shown, &hidden})
        for (int i = 0; i < 2; ++i) {
            w->step(1.5);
            w->frame();
        }
    EXPECT_EQ(largestDifference(renderToImage(shown.graph, 2), renderToImage(hidden.graph, 2)), 0);
}


TEST(ScrollAnimation, HiddenIndicatorsMarkNothingWhenTheContentMoves) {
    // A wheel step and an animated step each repaint the strip they newly show (with its
    // margin), not also a band of the window around an indicator that is never drawn.
    Window w(Environment{}, 2, false);
    w.graph.scroll({200, 300}, 0, 12);
    const double wheel = w.frame();
    EXPECT_LT(wheel, (12 + 2 * 32 + 4) / Window::size.height) << "a wheel step";
    w.scrollTo(3);
    w.step(1.0 / 120);
    w.frame();
    w.step(0.05);
    w.frame();
    w.step(1.0 / 120);
    const double step = w.frame();
    EXPECT_GT(step, 0);
    EXPECT_LT(step, 0.3) << "an animated step";
    EXPECT_EQ(largestDifference(w.image, renderToImage(w.graph, 2)), 0);
}

TEST(ScrollAnimation, AReplyGrowingAtTheEndIsFollowedByAnimatedScrollsThatLandOnItsEnd) {
    // As a conversation asks for its end every few pieces of a streaming reply, its end marker
    // above the list's bottom padding: each request animates from where the view is shown, and
    // once the reply stops growing the marker ends at the bottom of the window.
    Remote r;
    Harness h(rowsScreen(&r, {.uneven = false, .bottomAnchored = true, .bottomPadding = 22}), opts());
    const Rect port = h.findLabel("scroll").frame;
    for (int piece = 0; piece < 4; ++piece) {
        r.lines = r.lines() + 2;
        scroll(h, r, Made::onTheMainLoop, "marker", UnitPoint::bottom);
        EXPECT_TRUE(h.graph().animating()) << piece;
        h.advance(0.05);
    }
    h.advance(0.4);
    EXPECT_FALSE(h.graph().animating());
    EXPECT_NEAR(h.findId("marker").frame.maxY(), port.maxY(), 0.01);
}
