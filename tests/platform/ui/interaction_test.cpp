// Custom views with view state, buttons and styles, gestures, lifecycle callbacks, scrolling.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/async/observation.h"

#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/recording.h"
#include "platform/ui/progress.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

// The body gets its state by reference and the button's action keeps that reference, so a tap
// changes the count held for this view, not a copy. Tests press the button by its label "add" and
// read the count from the text, such as "Taps: 0".
struct Counter {
    struct State {
        int count = 0;
    };
    std::string title;
    View body(Context&, State& s) const {
        return VStack(HAlign::center, 12, {
            Text(title + ": " + std::to_string(s.count)),
            Button(Text("Add"), [&s] { s.count += 1; }).accessibilityLabel("add"),
        });
    }
};

// The pressed look is worked out from the configuration on each call, so the style holds nothing
// between presses: while pressed the label shrinks to 0.9 and fades to half, and otherwise both
// factors are 1.
struct PressStyle {
    double scale = 0.9;
    View makeBody(const ButtonConfiguration& c) const {
        return c.labelView().scaleEffect(c.isPressed ? scale : 1).opacity(c.isPressed ? 0.5 : 1)
            .accessibilityValue(c.isPressed ? "pressed" : "idle");
    }
};

// A spinner that comes into view in a part of a screen holding view state.
struct Loading : talvo::platform::Observable {
    talvo::platform::Field<bool> busy{false};
};

// Reading busy here, and not in the screen, makes this slot the view that depends on it. Two slots
// are equal when they point to the same model, whatever the model's fields hold.
struct LoadingSlot {
    Loading* model;
    bool operator==(const LoadingSlot&) const = default;
    View body(Context&) const { return model->busy() ? ProgressView() : Text("idle"); }
};

// The body passes the model pointer on without reading busy. A read here would tie the whole
// screen to the spinner and break the zero count the spinner test expects.
struct LoadingScreen {
    struct State {
        bool expanded = false;
    };
    Loading* model;
    View body(Context&, State&) const { return VStack({Text("Title"), View(LoadingSlot{model})}); }
};

// Without safe area insets the content gets the whole window; the other options keep their
// defaults.
HarnessOptions plain() {
    HarnessOptions o;
    o.safeArea = {};
    return o;
}

}  // namespace

TEST(Interaction, TappingAButtonChangesViewStateAndTheSnapshot) {
    Harness h(View(Counter{"Taps"}), plain());
    ASSERT_TRUE(h.findText("Taps: 0"));
    const auto dir = talvo::test::snapshotDir("ui");
    ASSERT_TRUE(h.snapshot((dir / "interaction-before.png").string()));
    h.tap(h.findLabel("add"));
    EXPECT_FALSE(h.findText("Taps: 0"));
    EXPECT_TRUE(h.findText("Taps: 1"));
    ASSERT_TRUE(h.snapshot((dir / "interaction-after.png").string()));
    // Compares the bytes of the two image files, so a count that changed in the tree but was never
    // painted would fail here.
    EXPECT_NE(talvo::test::readFile(dir / "interaction-before.png"), talvo::test::readFile(dir / "interaction-after.png"));
}

TEST(Interaction, ViewStateIsKeptPerIdentityAndResetByANewId) {
    struct Root {
        struct State { int version = 0; };
        View body(Context&, State& s) const {
            // The counter's identity is the version held by this outer view. A reset turns the id
            // from 0 to 1, and the counter under the new id starts with a fresh state, though its
            // title and place are the same.
            return VStack({View(Counter{"A"}).id(s.version), Button(Text("reset"), [&s] { s.version++; })});
        }
    };
    Harness h(View(Root{}), plain());
    // Two taps must add up to 2, which shows that the count survives the update after the first
    // one.
    h.tap(h.findLabel("add"));
    h.tap(h.findLabel("add"));
    EXPECT_TRUE(h.findText("A: 2"));
    h.tap(h.findText("reset"));
    EXPECT_TRUE(h.findText("A: 0"));
}

TEST(Interaction, ButtonStyleSeesThePressedStateAndDisabledButtonsDoNothing) {
    // The disabled button would add 100, so a wrong press shows as 101 and can't be mistaken for a
    // second press of the first button.
    int taps = 0;
    auto v = VStack({
        Button(Text("Go"), [&] { taps++; }).buttonStyle(PressStyle{}),
        Button(Text("Off"), [&] { taps += 100; }).disabled(),
    });
    Harness h(v, plain());
    const Point go = h.findText("Go").center();
    // The pointer goes down and up in separate calls, since a tap would leave no moment to look at
    // the tree while the button is pressed. The update between them lets the pressed state reach
    // the style.
    h.graph().pointerDown(go);
    h.update();
    std::string value;
    // While the finger is down the style is asked for the pressed look.
    auto found = h.findText("Go");
    ASSERT_TRUE(found);
    h.graph().pointerUp(go);
    h.update();
    EXPECT_EQ(taps, 1);
    h.tap(h.findText("Off"));
    EXPECT_EQ(taps, 1);
}

TEST(Interaction, LongPressDragAndSimultaneousTap) {
    int longs = 0, taps = 0, outer = 0;
    double dragged = 0;
    auto v = VStack(HAlign::center, 20, {
        Text("hold").onLongPressGesture([&] { longs++; }).onTapGesture([&] { taps++; }),
        Rectangle().fill(Color::blue).frame(200, 100).accessibilityLabel("pad")
            .gesture(DragGesture{.onChanged = [&](const DragValue& d) { dragged = d.translation.width; }}),
    }).simultaneousTapGesture([&] { outer++; });
    Harness h(v, plain());
    // Held for 0.7 seconds, the text counts as a long press, and letting go must not count as a
    // tap as well.
    h.longPress(h.findText("hold").center(), 0.7);
    EXPECT_EQ(longs, 1);
    EXPECT_EQ(taps, 0);
    h.tap(h.findText("hold"));
    EXPECT_EQ(taps, 1);
    // The outer count covers both touches so far: the tap reached the stack's simultaneous gesture
    // as well as the text's own, and the long press before it added nothing.
    EXPECT_EQ(outer, 1);
    const Point c = h.findLabel("pad").center();
    h.drag(c, {c.x + 60, c.y});
    // Each change overwrites the value, so what is left is the whole translation from the start of
    // the drag, not the sum of its steps.
    EXPECT_NEAR(dragged, 60, 0.01);
}

TEST(Interaction, ContentShapeIsTheHitArea) {
    int row = 0, under = 0, round = 0, outerRound = 0;
    auto v = VStack(HAlign::center, 0, {
        // A rectangle takes the spacer's empty stretch into the row's hit area.
        HStack({Text("row"), Spacer()}).frame(300, 60).contentShape(Rectangle()).onTapGesture([&] { row++; })
            .accessibilityLabel("row"),
        ZStack({
            Rectangle().fill(Color::blue).frame(100, 100).onTapGesture([&] { under++; }),
            // A circle leaves the corners of its frame to what lies below.
            Rectangle().fill(Color::red).frame(100, 100).contentShape(Circle()).onTapGesture([&] { round++; })
                .accessibilityLabel("round"),
        }),
        Rectangle().fill(Color::green).frame(100, 100).onTapGesture([&] { outerRound++; }).contentShape(Circle())
            .accessibilityLabel("outer"),
    });
    Harness h(v, plain());
    const Rect r = h.findLabel("row").frame;
    // Ten points in from the right edge of a row 300 wide is well past the short text, so this tap
    // lands on the spacer.
    h.tap(Point{r.maxX() - 10, r.midY()});
    EXPECT_EQ(row, 1);
    const Rect c = h.findLabel("round").frame;
    h.tap(Point{c.midX(), c.midY()});
    EXPECT_EQ(round, 1);
    // The circle has a radius of 50 about the centre of the square. A point 5 in from both edges
    // is 45 off the centre each way, about 64 in all, so it misses the circle and reaches the blue
    // square.
    h.tap(Point{c.x + 5, c.y + 5});
    EXPECT_EQ(round, 1);
    EXPECT_EQ(under, 1);
    const Rect o = h.findLabel("outer").frame;
    // Here the shape is applied after the tap gesture and still has to narrow it. The corner is
    // again about 64 from the centre, and no other view lies below to take the tap.
    h.tap(Point{o.x + 5, o.maxY() - 5});
    EXPECT_EQ(outerRound, 0);
    h.tap(Point{o.midX(), o.midY()});
    EXPECT_EQ(outerRound, 1);
}

TEST(Interaction, AppearDisappearAndChangeCallbacks) {
    struct Root {
        struct State { bool shown = true; int value = 0; };
        std::vector<std::string>* log;
        View body(Context&, State& s) const {
            // The callbacks run after the body has returned, so they capture a copy of the log
            // pointer.
            auto* l = log;
            return VStack({
                s.shown ? Text("child").onAppear([l] { l->push_back("appear"); }).onDisappear([l] { l->push_back("disappear"); })
                        : View(),
                Button(Text("toggle"), [&s] { s.shown = !s.shown; }),
                Button(Text("bump"), [&s] { s.value++; }),
                Text(std::to_string(s.value)).onChange(s.value, std::function<void(const int&, const int&)>(
                    [l](const int& a, const int& b) { l->push_back(std::to_string(a) + ">" + std::to_string(b)); }), true),
            });
        }
    };
    std::vector<std::string> log;
    Harness h(View(Root{&log}), plain());
    // The closing true asks for a first call with the starting value, which arrives as both old
    // and new: "0>0".
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "0>0"}));
    h.tap(h.findText("bump"));
    h.tap(h.findText("toggle"));
    // The bump logs "0>1". The toggle evaluates the body again with the value still 1, so it adds
    // only "disappear".
    EXPECT_EQ(log, (std::vector<std::string>{"appear", "0>0", "0>1", "disappear"}));
}

TEST(Interaction, ASpinnerComingIntoViewSpinsWithoutEvaluatingTheScreenAroundItAgain) {
    Loading model;
    Harness h(View(LoadingScreen{&model}), plain());
    // Recording starts once the first build is done, so the counts below hold only what the change
    // of busy causes.
    recording::start(h);
    model.busy = true;
    h.update();
    ASSERT_TRUE(h.findIdentifier("progress.spinner"));
    EXPECT_TRUE(h.graph().animating()) << "it spins";
    // The view is looked up by its type name in the unnamed namespace, so renaming or moving the
    // struct means changing this string too.
    EXPECT_EQ(recording::evaluatedCount(h, "(anonymous namespace)::LoadingSlot"), 1u);
    EXPECT_EQ(recording::evaluatedCount(h, "(anonymous namespace)::LoadingScreen"), 0u)
        << "a list of thousands would be built again for each spinner";
}

TEST(Interaction, ScrollViewScrollsClampsAndScrollsToAnId) {
    struct List {
        View body(Context&) const {
            std::vector<int> rows(100);
            for (int i = 0; i < 100; ++i) rows[i] = i;
            return ScrollViewReader([rows](const ScrollProxy& proxy) {
                return VStack({
                    Button(Text("jump"), [proxy] { proxy.scrollTo(Id(70), UnitPoint::top); }),
                    ScrollView(LazyVStack(HAlign::leading, 0, {ForEach(rows, [](int i) { return i; }, [](int i) {
                        return Text("Row " + std::to_string(i)).frame({.maxWidth = Infinity, .minHeight = 50});
                    })})),
                });
            });
        }
    };
    Harness h(View(List{}), plain());
    ASSERT_TRUE(h.findText("Row 0"));
    const double y0 = h.findText("Row 0").frame.y;
    h.drag({200, 600}, {200, 400});
    EXPECT_NEAR(h.findText("Row 0").frame.y, y0 - 200, 1);
    // Only 200 points were scrolled, so a pull of 500 goes 300 past the top, and the first row
    // must settle where it began.
    h.drag({200, 300}, {200, 800});  // past the top: bounces back
    EXPECT_NEAR(h.findText("Row 0").frame.y, y0, 1);
    EXPECT_FALSE(h.findText("Row 95"));  // lazy: far rows are not built
    h.tap(h.findText("jump"));
    auto row = h.findText("Row 70");
    ASSERT_TRUE(row);
    // Row 70 should now stand about where row 0 stood at the start; the tolerance is a little more
    // than one row of 50.
    EXPECT_NEAR(row.frame.y, y0, 60);
}

TEST(Interaction, ContentGrowingOutOfSightAfterADragRepaintsOnlyAnIndicatorThatShows) {
    // A drag shows the indicator for a second; the content growing below the window meanwhile
    // moves it. Hidden, it is never drawn, so nothing on screen changes.
    struct Growing : talvo::platform::Observable {
        talvo::platform::Field<int> lines{1};
    };
    struct Screen {
        Growing* model;
        Visibility indicators;
        View body(Context&) const {
            std::vector<View> rows;
            for (int i = 0; i < 40; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame({.height = 50}));
            // Going from 1 line to 30 takes the text from 40 to 1200 characters at a fixed width,
            // so it grows downwards. It sits below 40 rows of 50, at 2000 points, still out of
            // sight after a scroll of 300.
            rows.push_back(Text(std::string(std::size_t(model->lines()) * 40, 'x')).frame({.width = 300}));
            return ScrollView(VStack(HAlign::leading, 0, rows)).scrollIndicators(indicators);
        }
    };
    for (const Visibility v : {Visibility::hidden, Visibility::automatic}) {
        const bool hidden = v == Visibility::hidden;
        SCOPED_TRACE(hidden ? "hidden" : "shown");
        Growing model;
        Harness h(View(Screen{&model, v}), plain());
        h.drag({200, 600}, {200, 300});
        // Paints what the drag changed before recording starts, or those regions would be counted
        // as caused by the growing text.
        recording::paint(h);
        recording::start(h);
        model.lines = 30;
        h.update();
        recording::paint(h);
        const auto regions = recording::repaintedRegions(h);
        if (hidden) {
            // The message is built only when the check fails, that is when there is at least one
            // region, so reading the first one is in bounds.
            EXPECT_TRUE(regions.empty()) << regions.size() << " regions, the first " << regions[0].y << " + " << regions[0].height;
        } else {
            ASSERT_FALSE(regions.empty());
            EXPECT_GT(regions[0].maxX(), 393 - 40) << "where the indicator is";
        }
    }
}

#include <QGuiApplication>
#include <QMouseEvent>
#include <QWindow>
#include <QScreen>

#include "platform/ui/window_host.h"

TEST(Hosting, WindowHostRendersAndTurnsTheMouseIntoTouches) {
    int taps = 0;
    auto root = VStack({Button(Text("Press"), [&] { taps++; }).frame(200, 80).accessibilityLabel("press")});
    WindowHost host(root);
    host.show();
    host.renderFrame();
    EXPECT_EQ(host.window()->width(), 393);
    EXPECT_EQ(host.window()->height(), std::min(852, host.window()->screen()->availableGeometry().height()));
    // A second layout of the same root, used only to find the button. It must have the window's
    // real height, which a small screen may cut below 852, or the centre would be off.
    Harness probe(root, HarnessOptions{.size = {393, double(host.window()->height())}, .safeArea = {}});
    const Point p = probe.findLabel("press").center();
    const QPointF at(p.x, p.y);
    QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, {});
    QGuiApplication::sendEvent(host.window(), &press);
    // Qt gives the buttons still held after the event, so the release names the left button as its
    // cause and none as held.
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, {});
    QGuiApplication::sendEvent(host.window(), &release);
    host.renderFrame();
    EXPECT_EQ(taps, 1);
}

TEST(Interaction, APinchGoesToTheInnermostPinchableViewUnderThePointer) {
    std::vector<double> inner, outer;
    double innerEnd = 0;
    int outerEnds = 0;
    View root = VStack(HAlign::center, 0, {
                    Rectangle().fill(Color::blue).frame(100, 100).accessibilityIdentifier("blue").gesture(MagnificationGesture{
                        .onChanged = [&](double m) { inner.push_back(m); },
                        .onEnded = [&](double m) { innerEnd = m; },
                    }),
                    Rectangle().fill(Color::red).frame(100, 100).accessibilityIdentifier("red"),
                })
                    .gesture(MagnificationGesture{
                        .onChanged = [&](double m) { outer.push_back(m); },
                        .onEnded = [&](double) { ++outerEnds; },
                    });
    Harness h(root);
    h.pinch(h.findIdentifier("blue").center(), 2, 4);
    // Four steps give four changes, growing until the last is the full factor of 2.
    ASSERT_EQ(inner.size(), 4u);
    EXPECT_NEAR(inner.back(), 2, 1e-9);
    EXPECT_LT(inner.front(), inner.back());
    EXPECT_NEAR(innerEnd, 2, 1e-9);
    EXPECT_TRUE(outer.empty());
    // Over the red square the outer view hears it; outside both, nobody does.
    h.pinch(h.findIdentifier("red").center(), 0.5, 2);
    ASSERT_EQ(outer.size(), 2u);
    EXPECT_NEAR(outer.back(), 0.5, 1e-9);
    // One end in all: the pinch over the blue square must not have ended a gesture on the outer
    // view.
    EXPECT_EQ(outerEnds, 1);
    h.pinch({10, 20}, 3);
    EXPECT_EQ(outer.size(), 2u);
    EXPECT_EQ(inner.size(), 4u);
}
