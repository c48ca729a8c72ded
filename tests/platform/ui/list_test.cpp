// Lists and forms: sections, headers and footers, rows and their insets, swipe actions,
// pull to refresh.
#include <gtest/gtest.h>

#include "platform/async/task.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/list.h"
#include "platform/ui/navigation.h"
#include "tests/support/test_support.h"

#include <QImage>

using namespace talvo::ui;

namespace {

// Builds small lists in a test harness, drives them with pulls, swipes, taps and scrolls, and
// checks the resulting frames, action logs and pixels. Most expected positions are plain numbers
// on a screen 393 points wide, which is why the options here zero the safe area. Layout tests that
// run in both directions mirror a left distance d to 393 - d. Tests with a refresh action install
// a manual clock before the harness exists and remove it after the harness is gone, so sleeping
// tasks end while their clock still lives.
HarnessOptions options(bool rtl = false) {
    HarnessOptions o;
    o.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    o.language = rtl ? "ar" : "en";
    o.safeArea = {};
    return o;
}

}  // namespace

TEST(List, InsetGroupedSectionsPlaceHeadersCardsAndFooters) {
    for (bool rtl : {false, true}) {
        auto list = List({
            Section({Text("Wi-Fi"), Text("Bluetooth")}, Text("Network"), Text("Turn off to save power.")),
            Section({Text("General")}),
        });
        Harness h(list, options(rtl));
        const Rect header = h.findText("Network").frame, wifi = h.findText("Wi-Fi").frame,
                   bt = h.findText("Bluetooth").frame, footer = h.findText("Turn off to save power.").frame,
                   general = h.findText("General").frame;
        EXPECT_LT(header.maxY(), wifi.y);
        EXPECT_LT(wifi.maxY(), bt.y);
        EXPECT_LT(bt.maxY(), footer.y);
        EXPECT_LT(footer.maxY(), general.y);
        // Rows are 44 points apart (the minimum row height) and their text is inset in the card.
        EXPECT_NEAR(bt.midY() - wifi.midY(), 44, 0.5);
        // The card starts 16 points in, as the row background test below measures, so 36 puts the
        // text 20 points inside it. Right to left, the same inset is measured from the right: 393
        // - 36 = 357.
        if (!rtl) {
            EXPECT_NEAR(wifi.x, 36, 0.5);
            EXPECT_NEAR(header.x, 36, 0.5);
        } else {
            EXPECT_NEAR(wifi.maxX(), 393 - 36, 0.5);
            EXPECT_NEAR(header.maxX(), 393 - 36, 0.5);
        }
    }
}

TEST(List, RowInsetsAndPlainStyle) {
    // The plain style has no card margin, so a row's inset is its whole distance from the screen
    // edge: 4 where the row sets it, 16 by default.
    auto list = List({Text("Edge").listRowInsets(EdgeInsets{0, 4, 0, 4}), Text("Normal")}).listStyle(ListStyle::plain);
    Harness h(list, options());
    EXPECT_NEAR(h.findText("Edge").frame.x, 4, 0.5);
    EXPECT_NEAR(h.findText("Normal").frame.x, 16, 0.5);
}

TEST(List, PullingPastTheThresholdShowsASpinnerUntilTheActionEnds) {
    talvo::platform::ManualClock clock;
    talvo::platform::setCurrentClock(&clock);
    int runs = 0;
    bool finished = false;
    // The outer lambda is no coroutine: it counts the call at once and hands back the task, so
    // `runs` tells how often the action was started, not how often it finished.
    auto list = List({Text("A"), Text("B")}).refreshable([&]() -> talvo::platform::Task<void> {
        ++runs;
        // The flag goes in as a parameter because a coroutine keeps its parameters in its frame. A
        // capture would live in this temporary lambda, which is gone by the time the sleep
        // resumes.
        return [](bool* done) -> talvo::platform::Task<void> {
            co_await talvo::platform::sleep(talvo::platform::Duration(2000));
            *done = true;
        }(&finished);
    });
    {
        Harness h(list, options());
        // No view is looked up here: the pull only needs a region, so a frame covering the upper
        // 400 points of the screen is made by hand.
        Found area;
        area.frame = Rect{0, 0, 393, 400};
        // A short pull does nothing.
        h.drag({200, 100}, {200, 140});
        h.advance(0.1);
        EXPECT_FALSE(h.findIdentifier("refresh-spinner"));
        h.pullToRefresh(area);
        EXPECT_TRUE(h.findIdentifier("refresh-spinner"));
        EXPECT_EQ(runs, 1);
        // Pulling again while it runs starts nothing more.
        h.pullToRefresh(area);
        EXPECT_EQ(runs, 1);
        // 2.1 seconds passes the action's sleep of 2000 ms, so the task ends and takes the spinner
        // with it.
        h.advance(2.1);
        EXPECT_TRUE(finished);
        EXPECT_FALSE(h.findIdentifier("refresh-spinner"));
    }
    // The clock is a local, so the global pointer must be reset before it goes. The inner scope
    // has already destroyed the harness, which may hold a task sleeping on it.
    talvo::platform::setCurrentClock(nullptr);
}

namespace {
// Three rows whose actions append "verb name" to a log owned by the test, which must outlive the
// harness. Trailing actions allow a full swipe (true), the leading one does not (false).
struct Mail {
    std::vector<std::string>* log;
    View body(Context&) const {
        // The actions capture this copy of the pointer and each row's name by value, so they don't
        // depend on this Mail or the loop variable still existing when tapped.
        auto* l = log;
        std::vector<View> rows;
        for (std::string name : {"Alpha", "Beta", "Gamma"})
            rows.push_back(Text(name).swipeActions(Edge::trailing, true, {
                SwipeAction{"Delete", "trash", ButtonRole::destructive, std::nullopt, [l, name] { l->push_back("delete " + name); }},
                SwipeAction{"Flag", "flag", ButtonRole::none, Color::orange, [l, name] { l->push_back("flag " + name); }},
            }).swipeActions(Edge::leading, false, {
                SwipeAction{"Read", "envelope", ButtonRole::none, Color::blue, [l, name] { l->push_back("read " + name); }},
            }));
        return List(rows);
    }
};
}  // namespace

TEST(List, SwipeActionsOpenRunAndCloseOneRowAtATime) {
    for (bool rtl : {false, true}) {
        std::vector<std::string> log;
        Harness h(View(Mail{&log}), options(rtl));
        const double toTrailing = rtl ? 1 : -1;  // a drag toward the leading edge shows trailing actions
        // The copy of a text that is on screen (closed rows keep their actions out of sight).
        auto onScreen = [&](const std::string& text) {
            // Each row has its own Delete and Flag, so a text can be found several times. The
            // first one lying wholly between 0 and 393 counts; otherwise the empty Found converts
            // to false.
            for (const Found& f : h.allTexts())
                if (f.text == text && f.frame.x >= 0 && f.frame.maxX() <= 393) return f;
            return Found{};
        };
        auto visible = [&](const std::string& text) { return bool(onScreen(text)); };
        EXPECT_FALSE(visible("Delete"));
        // The two minus signs cancel, leaving toTrailing * 120: -120 left to right, 120 right to
        // left.
        h.swipeRow(h.findText("Alpha"), -toTrailing * -120);
        EXPECT_TRUE(visible("Delete"));
        EXPECT_TRUE(visible("Flag"));
        // The first action sits at the outer edge.
        if (!rtl) EXPECT_GT(h.findText("Delete").frame.x, h.findText("Flag").frame.x);
        else EXPECT_LT(h.findText("Delete").frame.x, h.findText("Flag").frame.x);

        // Opening another row closes the first.
        h.swipeRow(h.findText("Beta"), toTrailing * 120);
        const Rect alpha = h.findText("Alpha").frame;
        // Back at its resting inset of 36, Alpha's row is shut.
        EXPECT_NEAR(rtl ? 393 - alpha.maxX() : alpha.x, 36, 0.5);
        ASSERT_TRUE(visible("Flag"));
        // Both rows have a Flag, so its height on screen proves that the visible one belongs to
        // Beta, below Alpha.
        EXPECT_GT(onScreen("Flag").frame.y, alpha.maxY());
        h.tap(onScreen("Flag"));
        h.advance(0.3);
        EXPECT_EQ(log, (std::vector<std::string>{"flag Beta"}));
        EXPECT_FALSE(visible("Flag"));  // tapping an action closes the row

        // A full swipe runs the first action; a full swipe on an edge that does not allow it only opens.
        h.swipeRow(h.findText("Gamma"), toTrailing * 300);
        EXPECT_EQ(log, (std::vector<std::string>{"flag Beta", "delete Gamma"}));
        // The reverse drag reaches the leading edge. Gamma is still there after "delete Gamma"
        // because the action only writes to the log.
        h.swipeRow(h.findText("Gamma"), -toTrailing * 300);
        EXPECT_EQ(log.size(), 2u);
        EXPECT_TRUE(visible("Read"));
    }
}

TEST(List, RefreshIsCancelledWhenTheListGoesAway) {
    talvo::platform::ManualClock clock;
    talvo::platform::setCurrentClock(&clock);
    bool cancelled = false;
    // The list exists only while `shown` is true, so tapping Hide removes it, along with its
    // running refresh, while the harness lives on.
    struct Root {
        bool* cancelled;
        struct State { bool shown = true; };
        View body(Context&, State& s) const {
            bool* c = cancelled;
            View list = s.shown ? List({Text("Row")}).refreshable([c]() -> talvo::platform::Task<void> {
                return [](bool* flag) -> talvo::platform::Task<void> {
                    // Cancelling surfaces as an exception from the awaited sleep. The flag is set
                    // nowhere else, and rethrowing lets the task still end as cancelled rather
                    // than as finished normally.
                    try {
                        co_await talvo::platform::sleep(talvo::platform::Duration(10000));
                    } catch (const talvo::platform::Cancelled&) {
                        *flag = true;
                        throw;
                    }
                }(c);
            }) : View();
            return VStack({Button(Text("Hide"), [&s] { s.shown = false; }), list});
        }
    };
    {
        Harness h(View(Root{&cancelled}), options());
        // A button sits above the list, so the pull region is taken from the row: from 30 points
        // above it, 300 points tall.
        Found area;
        area.frame = h.findText("Row").frame;
        area.frame.y -= 30;
        area.frame.height = 300;
        h.pullToRefresh(area);
        ASSERT_TRUE(h.findIdentifier("refresh-spinner"));
        // The content makes room for the spinner.
        EXPECT_GT(h.findText("Row").frame.y, h.findIdentifier("refresh-spinner").frame.maxY());
        h.tap(h.findText("Hide"));
        // Checked with no further advance, so cancellation must come with the tap itself; the
        // sleep of 10000 ms is nowhere near its end.
        EXPECT_TRUE(cancelled);
    }
    talvo::platform::setCurrentClock(nullptr);
}

TEST(List, TappingAnOpenRowClosesItWithoutRunningAnything) {
    std::vector<std::string> log;
    Harness h(View(Mail{&log}), options());
    h.swipeRow(h.findText("Alpha"), -120);
    const double shifted = h.findText("Alpha").frame.x;
    // The text rests at 36, so a swipe of 120 carries its start past the left edge of the screen.
    EXPECT_LT(shifted, 0);
    // The tap goes to a point at the row's height, since the frame of the shifted text is partly
    // off screen.
    h.tap(Point{200, h.findText("Alpha").frame.midY()});
    h.advance(0.3);
    EXPECT_NEAR(h.findText("Alpha").frame.x, 36, 0.5);
    EXPECT_TRUE(log.empty());
}

TEST(List, RowBackgroundsFillTheRowAndHiddenSeparatorsStayOut) {
    auto list = List({
        Text("One").listRowBackground(Rectangle().fill(Color::clear).accessibilityIdentifier("clear-bg")),
        Text("Two").listRowSeparator(Visibility::hidden),
    }).scrollContentBackground(Visibility::hidden);
    Harness h(list, options());
    const Rect bg = h.findIdentifier("clear-bg").frame, one = h.findText("One").frame;
    // The background spans the card, not the text: 16 points in on both sides, so 393 - 32 = 361
    // wide.
    EXPECT_NEAR(bg.x, 16, 0.5);
    EXPECT_NEAR(bg.width, 393 - 32, 0.5);
    EXPECT_LE(bg.y, one.y);
    EXPECT_GE(bg.maxY(), one.maxY());
    // The row's 44 points and one under the next row, which covers it (no seam between them).
    EXPECT_NEAR(bg.height, 44 + 1, 0.5);
}

// Rows of a card that meet inside a device pixel leave no seam under the separator's inset:
// each row covered only its part of the pixel, and the list's black ground showed through as
// a darker line in dark mode. Rows of 44.3 points put the edges off the pixel grid.
TEST(List, RowsThatMeetInsideAPixelLeaveNoSeam) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "rtl" : "ltr");
        std::vector<View> rows;
        // The row adds 22 points around its content, so a content height of 22.3 makes a row of
        // 44.3. At scale 3 that is 132.9 pixels, and each joint falls a further tenth of a pixel
        // off the grid.
        for (int i = 0; i < 6; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame({.height = 44.3 - 22}));
        HarnessOptions o = options(rtl);
        o.scheme = ColorScheme::dark;
        o.scale = 3;
        Harness h(List({Section(rows)}).listStyle(ListStyle::insetGrouped), o);
        talvo::test::TempDir dir;
        const std::string file = (dir.path() / "rows.png").string();
        ASSERT_TRUE(h.snapshot(file));
        const QImage img(QString::fromStdString(file));
        const QColor row(28, 28, 30);
        // The inset beside each separator: a column of pixels the separator does not cross.
        const double x = rtl ? 393 - 16 - 8 : 16 + 8;
        for (int i = 0; i < 5; ++i) {
            const Rect a = h.findText("Row " + std::to_string(i)).frame;
            const Rect b = h.findText("Row " + std::to_string(i + 1)).frame;
            // The space between two texts is one row's bottom padding and the next one's top
            // padding, so its middle is the joint.
            const double edge = (a.maxY() + b.y) / 2;
            // Scans 2 points to either side of the joint, 6 pixels each way at scale 3, so a small
            // error in the computed edge can't hide a seam.
            for (int py = int((edge - 2) * 3); py <= int((edge + 2) * 3); ++py) {
                const QColor c = img.pixelColor(int(x * 3), py);
                // The three channel differences are summed. Pure black would be 28 + 28 + 30 = 86
                // away, so even a tenth of it showing through exceeds the limit of 3.
                EXPECT_LE(std::abs(c.red() - row.red()) + std::abs(c.green() - row.green()) + std::abs(c.blue() - row.blue()), 3)
                    << "row " << i << " pixel " << py << ": " << c.name().toStdString();
            }
        }
    }
}

TEST(List, TheSearchFieldUnderTheTitleFiltersAndClears) {
    struct Searchable {
        struct State {
            std::string query;
        };
        View body(Context&, State& s) const {
            std::vector<View> rows;
            // The match is case-sensitive and an empty query keeps all names. The row added after
            // the loop echoes the bound string, so the test can tell a changed query from a
            // changed filter.
            for (std::string name : {"Petra", "Wadi Rum", "Aqaba"})
                if (s.query.empty() || name.find(s.query) != std::string::npos) rows.push_back(Text(name));
            rows.push_back(Text("query=" + s.query));
            return List(rows).navigationTitle("Places").searchable(Binding<std::string>::to(s.query), "Find a place");
        }
    };
    HarnessOptions o = options();
    o.safeArea = {59, 0, 34, 0};
    Harness h(NavigationStack(View(Searchable{})), o);
    auto field = h.findIdentifier("navigation-search");
    ASSERT_TRUE(field);
    EXPECT_GT(field.frame.y, h.findIdentifier("navigation-large-title").frame.maxY() - 0.5);
    EXPECT_LT(field.frame.maxY(), h.findText("Petra").frame.y);
    ASSERT_TRUE(h.focus(field));
    h.type("Aq");
    EXPECT_TRUE(h.findText("query=Aq"));
    EXPECT_FALSE(h.findText("Petra"));
    EXPECT_TRUE(h.findText("Aqaba"));
    h.tap(h.findLabel("Clear text"));
    EXPECT_TRUE(h.findText("query="));
    EXPECT_TRUE(h.findText("Petra"));
}

TEST(List, ASectionMadeOnDemandMakesOnlyTheRowsNearTheViewAndPlacesThemAsOneOfViews) {
    const std::size_t count = 10000;
    const auto name = [](std::size_t i) { return "Row " + std::to_string(i); };
    for (bool rtl : {false, true}) {
        int made = 0;
        LazyRows rows;
        for (std::size_t i = 0; i < count; ++i) rows.ids.push_back("r" + std::to_string(i));
        // `made` is captured by reference and counts every call, repeats included, so it must be
        // declared before the harness that calls this.
        rows.make = [&made, name](std::size_t i) {
            ++made;
            return Text(name(i));
        };
        Harness lazy(List({Section("Items", rows)}), options(rtl));
        std::vector<View> views;
        // Forty rows of at least 44 points are 1760 points, more than a screen, so the eager list
        // can serve as reference for the rows compared below without building 10,000.
        for (std::size_t i = 0; i < 40; ++i) views.push_back(Text(name(i)).id(Id("r" + std::to_string(i))));
        Harness eager(List({Section("Items", views)}), options(rtl));

        EXPECT_LT(made, 100);
        for (std::size_t i : {0u, 1u, 9u}) {
            ASSERT_TRUE(lazy.findText(name(i)));
            EXPECT_EQ(lazy.findText(name(i)).frame, eager.findText(name(i)).frame) << name(i);
        }
        EXPECT_EQ(lazy.findText("Items").frame, eager.findText("Items").frame);
        EXPECT_TRUE(lazy.findId("r3"));
        EXPECT_FALSE(lazy.findText(name(5000)));

        // Rows further down are made as the list scrolls to them, and only those.
        for (int step = 0; step < 20; ++step) lazy.scroll({196, 400}, 0, 800);
        // Twenty scrolls of 800 points are 16,000 points, or about row 363 at 44 points a row,
        // hence the search from 300 to 399 for a row that overlaps the screen's 852 points.
        const int beforeRebuild = made;
        bool furtherRowShows = false;
        for (std::size_t i = 300; i < 400 && !furtherRowShows; ++i) {
            const Found f = lazy.findText(name(i));
            furtherRowShows = f && f.frame.maxY() > 0 && f.frame.y < 852;
        }
        EXPECT_TRUE(furtherRowShows);
        EXPECT_LT(made, 1000);
        // Fewer than 100 rows were made at first, so a count above 100 shows that scrolling made
        // new ones, while the limit of 1000 rules out making the whole section.
        EXPECT_GT(beforeRebuild, 100);
    }
}
