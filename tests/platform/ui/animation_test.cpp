// Motion: explicit and implicit animations on the frame clock, curves, repeat and Reduce Motion.
#include <gtest/gtest.h>

#include "platform/async/observation.h"
#include "platform/ui/testing/harness.h"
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

#include <QImage>

#include "platform/ui/render.h"

namespace {

struct Leaver {
    Transition transition;
    struct State { bool shown = true; };
    View body(Context&, State& s) const {
        return VStack(HAlign::center, 0, {
            Button(Text("toggle"), [&s] { withAnimation(Animation::linear(1), [&] { s.shown = !s.shown; }); }),
            s.shown ? Rectangle().fill(Color::red).frame(100, 100).accessibilityLabel("box").transition(transition)
                    : View(),
        });
    }
};

bool reddish(const QImage& img, Point p) {
    const QColor c = img.pixelColor(int(p.x), int(p.y));
    return c.red() > 200 && c.green() < 200;
}

}  // namespace

TEST(Animation, RemovedViewsAnimateOutThroughTheirTransition) {
    struct Case {
        const char* name;
        Transition t;
        Point probe;  // relative to the box's frame, where red shows halfway through
        bool redAtCenter;
    };
    const Case cases[] = {
        {"fade", Transition::fade(), {50, 50}, true},
        {"scale", Transition::scaled(0), {50, 50}, true},
        {"move", Transition::moved(Edge::trailing), {50 + 140, 50}, false},
        {"fade+scale", Transition::fade().combined(Transition::scaled(0)), {50, 50}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h(View(Leaver{c.t}), opts());
        const Rect box = h.findLabel("box").frame;
        h.tap(h.findText("toggle"));
        EXPECT_FALSE(h.findLabel("box"));  // out of the tree at once: not found, not hit
        h.advance(0.5);
        EXPECT_TRUE(h.graph().animating());
        QImage img = renderToImage(h.graph(), 1);
        const Point probe{box.x + c.probe.x, box.y + c.probe.y};
        const Point center{box.midX(), box.midY()};
        EXPECT_TRUE(reddish(img, probe));
        EXPECT_EQ(reddish(img, center), c.redAtCenter);
        if (c.t.opacity) {
            EXPECT_GT(img.pixelColor(int(center.x), int(center.y)).green(), 60);  // half faded
        }
        if (c.t.scale) {
            EXPECT_FALSE(reddish(img, {box.x + 10, box.y + 10}));  // shrunk
        }
        h.advance(0.6);
        EXPECT_FALSE(h.graph().animating());
        img = renderToImage(h.graph(), 1);
        EXPECT_FALSE(reddish(img, center));
        EXPECT_FALSE(reddish(img, probe));
    }
}

TEST(Animation, RemovalWithoutAnimationIsImmediate) {
    struct Root {
        struct State { bool shown = true; };
        View body(Context&, State& s) const {
            return VStack({Button(Text("toggle"), [&s] { s.shown = false; }),
                           s.shown ? Rectangle().fill(Color::red).frame(100, 100).accessibilityLabel("box")
                                         .transition(Transition::fade())
                                   : View()});
        }
    };
    Harness h(View(Root{}), opts());
    const Rect box = h.findLabel("box").frame;
    h.tap(h.findText("toggle"));
    EXPECT_FALSE(h.graph().animating());
    EXPECT_FALSE(reddish(renderToImage(h.graph(), 1), {box.midX(), box.midY()}));
}

namespace {

// A box whose colour, size and text colour follow one flag.
struct Changer {
    struct State { bool on = false; };
    View body(Context&, State& s) const {
        return VStack(HAlign::leading, 0, {
            Button(Text("change"), [&s] { withAnimation(Animation::linear(1), [&] { s.on = !s.on; }); }),
            Rectangle().fill(s.on ? Color::blue : Color::red).frame(s.on ? 200 : 100, 40).accessibilityLabel("box"),
            Text("label").foregroundStyle(s.on ? Color::black : Color::white).accessibilityLabel("label"),
        });
    }
};

}  // namespace

TEST(Animation, ColoursAndFixedFrameSizesInterpolate) {
    Harness h(View(Changer{}), opts());
    EXPECT_NEAR(h.findLabel("box").frame.width, 100, 0.01);
    h.tap(h.findText("change"));
    h.advance(0.5);
    const Rect mid = h.findLabel("box").frame;
    EXPECT_NEAR(mid.width, 150, 4);
    QImage img = renderToImage(h.graph(), 1);
    const QColor c = img.pixelColor(int(mid.x + 5), int(mid.midY()));
    // Halfway from red to blue: both channels well inside the range.
    EXPECT_GT(c.red(), 60);
    EXPECT_LT(c.red(), 200);
    EXPECT_GT(c.blue(), 60);
    EXPECT_LT(c.blue(), 200);
    h.advance(0.6);
    EXPECT_FALSE(h.graph().animating());
    EXPECT_NEAR(h.findLabel("box").frame.width, 200, 0.01);
    img = renderToImage(h.graph(), 1);
    const QColor end = img.pixelColor(int(mid.x + 5), int(mid.midY()));
    EXPECT_LT(end.red(), 5);
    EXPECT_GT(end.blue(), 250);

    // Without an animation the change is immediate.
    struct Plain {
        struct State { bool on = false; };
        View body(Context&, State& s) const {
            return VStack({Button(Text("change"), [&s] { s.on = !s.on; }),
                           Rectangle().fill(s.on ? Color::blue : Color::red).frame(s.on ? 200 : 100, 40).accessibilityLabel("box")});
        }
    };
    Harness p(View(Plain{}), opts());
    p.tap(p.findText("change"));
    EXPECT_FALSE(p.graph().animating());
    EXPECT_NEAR(p.findLabel("box").frame.width, 200, 0.01);
}

TEST(Animation, OpacityAppliesToTheGroupAsAWhole) {
    // Two overlapping opaque squares at half opacity: the overlap is no darker than the rest.
    auto scene = ZStack(Alignment::topLeading, {
        Rectangle().fill(Color::white).frame(200, 200),
        ZStack(Alignment::topLeading, {
            Rectangle().fill(Color::black).frame(100, 100),
            Rectangle().fill(Color::black).frame(100, 100).offset(50, 0),
        }).opacity(0.5),
    });
    HarnessOptions o = opts();
    o.size = {200, 200};
    Harness h(View(ZStack(Alignment::topLeading, {scene})).frame(200, 200, Alignment::topLeading), o);
    QImage img = renderToImage(h.graph(), 1);
    const QColor alone = img.pixelColor(20, 50), overlap = img.pixelColor(75, 50), outside = img.pixelColor(180, 150);
    EXPECT_NEAR(alone.red(), 128, 6);
    EXPECT_NEAR(overlap.red(), alone.red(), 2);
    EXPECT_EQ(outside, QColor(Qt::white));
}

// A row that turns into another kind of view under the same key takes its running animations
// with it: nothing of the old row is left ticking.
TEST(Animation, ALazyRowReplacedByAnotherKindStopsItsAnimations) {
    struct Swinging {
        struct State { bool out = false; };
        View body(Context&, State& s) const {
            return Rectangle().fill(Color::blue).frame(20, 20).offset(s.out ? 100 : 0, 0)
                .onAppear([&s] { withAnimation(Animation::linear(1).repeatForever(), [&s] { s.out = true; }); });
        }
    };
    struct Rows {
        struct State { bool swinging = true; };
        View body(Context&, State& s) const {
            return VStack({Button(Text("replace"), [&s] { s.swinging = false; }),
                           ScrollView(LazyVStack(HAlign::center, 0,
                                                 {s.swinging ? View(Swinging{}) : View(Text("still")), Text("below")}))});
        }
    };
    Harness h(View(Rows{}), opts());
    h.advance(0.3);
    ASSERT_TRUE(h.graph().animating());
    h.tap(h.findText("replace"));
    EXPECT_TRUE(h.findText("still"));
    EXPECT_FALSE(h.graph().animating());
    h.advance(0.3);
}

TEST(Animation, LazyStackRowsAnimateOutThroughTheirTransition) {
    struct Rows {
        struct State { std::vector<int> rows{1, 2, 3}; };
        View body(Context&, State& s) const {
            std::vector<View> rows;
            for (int r : s.rows)
                rows.push_back(Rectangle().fill(r == 2 ? Color::blue : Color::red).frame(100, 40).accessibilityLabel("row" + std::to_string(r))
                                   .transition(Transition::fade()).id(r));
            return VStack({Button(Text("remove"), [&s] {
                               withAnimation(Animation::linear(1), [&] { s.rows.erase(s.rows.begin() + 1); });
                           }),
                           ScrollView(LazyVStack(HAlign::center, 0, std::move(rows)))});
        }
    };
    Harness h(View(Rows{}), opts());
    const Rect gone = h.findLabel("row2").frame;
    h.tap(h.findText("remove"));
    EXPECT_FALSE(h.findLabel("row2"));
    h.advance(0.5);
    EXPECT_TRUE(h.graph().animating());
    QImage img = renderToImage(h.graph(), 1);
    // Still drawn where it was, half faded over the row that moved up under it.
    const QColor c = img.pixelColor(int(gone.midX()), int(gone.midY()));
    EXPECT_GT(c.blue(), 80);
    EXPECT_GT(c.red(), 80);
    h.advance(0.6);
    EXPECT_FALSE(h.graph().animating());
    img = renderToImage(h.graph(), 1);
    EXPECT_TRUE(reddish(img, {gone.midX(), gone.midY()}));
    EXPECT_LT(img.pixelColor(int(gone.midX()), int(gone.midY())).blue(), 60);
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWheelEvent>
#include <QWindow>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/window_host.h"

namespace {

// Starts swinging when it comes on screen, as the home orb and the typing dots do.
struct Swing {
    struct State { bool out = false; };
    View body(Context&, State& s) const {
        return Rectangle().fill(Color::blue).frame(20, 20).accessibilityLabel("swing").offset(s.out ? 200 : 0, 0)
            .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading})
            .onAppear([&s] { withAnimation(Animation::easeInOut(0.4).repeatForever(true), [&s] { s.out = true; }); });
    }
};

// The x positions the window shows over about a second, one frame of the window's own loop at a time.
std::vector<double> swingInWindow(bool reduceMotion) {
    Environment env;
    env.reduceMotion = reduceMotion;
    WindowHost host(View(Swing{}), env, {300, 100});
    host.show();
    std::vector<double> xs;
    QElapsedTimer t;
    t.start();
    std::uint64_t seen = 0;
    while (t.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const auto frames = host.graph().stats().frames;
        if (frames == seen) continue;
        seen = frames;
        talvo::ui::detail::Element* root = host.graph().rootElement();
        double x = -1;
        talvo::ui::detail::visit(*root, [&](talvo::ui::detail::Element& e) {
            if (e.kids.empty() && e.frame.width == 20) x = e.frame.x;
            return x < 0;
        });
        xs.push_back(x);
    }
    return xs;
}

}  // namespace

// A repeating animation started when its view appears runs in the harness and in the window's
// own frame loop; under Reduce Motion it stands still at its end.
TEST(Animation, RepeatForeverRunsInTheHarnessAndTheWindowAndStopsUnderReduceMotion) {
    Harness h(View(Swing{}), opts());
    h.advance(0.2);
    const double mid = h.findLabel("swing").frame.x;
    EXPECT_GT(mid, 5);
    EXPECT_LT(mid, 195);
    h.advance(0.2);
    EXPECT_NEAR(h.findLabel("swing").frame.x, 200, 1);
    h.advance(0.2);
    EXPECT_LT(h.findLabel("swing").frame.x, 195);  // on its way back
    EXPECT_TRUE(h.graph().animating());

    const auto moving = swingInWindow(false);
    ASSERT_GE(moving.size(), 10u);  // the window keeps drawing frames by itself
    const auto [lo, hi] = std::minmax_element(moving.begin(), moving.end());
    EXPECT_LT(*lo, 100);
    EXPECT_GT(*hi, 100);

    const auto still = swingInWindow(true);
    ASSERT_FALSE(still.empty());
    EXPECT_LE(still.size(), 5u);  // nothing asks for frames
    EXPECT_NEAR(still.back(), 200, 0.5);
}

namespace {

// The swinging square under a scroll view of rows.
struct SwingUnderRows {
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 40; ++i) rows.push_back(Text("row " + std::to_string(i)).frame({.height = 40}));
        return ZStack({View(Swing{}), ScrollView(VStack(HAlign::leading, 0, std::move(rows)))});
    }
};

}  // namespace

// What input changes shows in the next turn of the window's loop while an animation runs: the
// window does not hold it for the animation's next frame (16 ms on).
TEST(Animation, InputWhileAnimatingIsShownAtOnce) {
    WindowHost host(View(SwingUnderRows{}), {}, {300, 200});
    host.show();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_TRUE(host.graph().animating());
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer between;
        between.start();
        while (between.elapsed() < 7 + 3 * i) QCoreApplication::processEvents();  // anywhere between two steps
        QWheelEvent wheel(QPointF(150, 100), QPointF(150, 100), QPoint(), QPoint(0, i % 2 ? 120 : -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        const auto frames = host.graph().stats().frames;
        QCoreApplication::sendEvent(host.window(), &wheel);
        ASSERT_TRUE(host.graph().hasChanges());
        QElapsedTimer since;
        since.start();
        do QCoreApplication::processEvents();
        while (host.graph().stats().frames == frames && since.elapsed() < 5);
        EXPECT_GT(host.graph().stats().frames, frames) << "wheel " << i;
    }
}

namespace {

// Moves with an outside flag; its onChange asks for a repeating animation and changes nothing.
struct Follower {
    talvo::platform::Field<bool>* flag;
    talvo::platform::Field<int>* pulse;
    View body(Context&) const {
        return Rectangle().fill(Color::blue).frame(20, 20).accessibilityLabel("follower").offset(flag->get() ? 100 : 0, 0)
            .onChange(pulse->get(), [] { withAnimation(Animation::linear(1).repeatForever(), [] {}); });
    }
};

}  // namespace

// A release (or move) with no touch down, as when the press went to another window, leaves no
// event open: a repeating animation asked for later outside an event does not stick to the
// next change, which lands at once.
TEST(Animation, AStrayReleaseLeavesNoAnimationBehind) {
    talvo::platform::Field<bool> flag{false};
    talvo::platform::Field<int> pulse{0};
    Harness h(View(Follower{&flag, &pulse}), opts());
    const double x0 = h.findLabel("follower").frame.x;
    h.graph().pointerUp({5, 5});
    h.graph().pointerMove({6, 6});
    pulse = 1;
    h.update();
    flag = true;
    h.update();
    EXPECT_NEAR(h.findLabel("follower").frame.x, x0 + 100, 0.01);
    EXPECT_FALSE(h.graph().animating());
}
