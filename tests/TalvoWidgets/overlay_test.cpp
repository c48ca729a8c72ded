/*
 * Drives the activity overlay end to end: a fixture owns a manual clock, a live activity service
 * in a temporary folder and the widget library. Each test puts activities into the service through
 * request() and then looks at what an overlay on that service shows, with no call that tells the
 * overlay to refresh. The overlay holds a reference to the service, so it is a local of the test
 * body and is gone before TearDown() destroys the service.
 */
#include "TalvoChat/studio/build_activity_attributes.h"
#include "platform/activity/activity_overlay.h"
#include "platform/async/clock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <QWindow>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using namespace std::chrono_literals;
using State = TalvoBuildActivityAttributes::ContentState;

struct OverlayTest : ::testing::Test {
    test::TempDir profile;
    // Declared before the service, so the clock is also destroyed after it.
    tp::ManualClock clock;
    std::unique_ptr<tp::LiveActivityService> service;
    std::shared_ptr<tp::WidgetLibrary> library = std::make_shared<tp::WidgetLibrary>(TALVO_WIDGETS_LIBRARY_PATH);

    void SetUp() override {
        // The clock goes in before the service is built, and TearDown() undoes the two in reverse,
        // so the service never outlives the clock it runs under.
        tp::setCurrentClock(&clock);
        service = std::make_unique<tp::LiveActivityService>(profile.path() / "activities");
    }
    void TearDown() override {
        service.reset();
        tp::setCurrentClock(nullptr);
    }
    // Starts a running build that began at the clock's present time and returns the id the service
    // gave it. The thread text fills both attribute fields, which lets a test find the record
    // again by searching its attributes for "c" in quotes.
    std::string request(const std::string& thread, const std::string& step, double relevance = 0) {
        const State s{.title = "Build " + thread, .step = step, .status = "running", .startedAt = clock.wallTime()};
        return service
            ->request(TalvoBuildActivityAttributes::activityType,
                      tp::encodeActivityValue(TalvoBuildActivityAttributes{thread, thread}),
                      {tp::encodeActivityValue(s), std::nullopt, relevance})
            .id;
    }
};

TEST_F(OverlayTest, ShowsTheRunningActivityAndHidesWhenItEnds) {
    bool opened = false;
    tp::ActivityOverlay overlay(*service, library, {.openApp = [&] { opened = true; }});
    // No window exists until there is something to show; after the activity ends the window stays
    // but is hidden.
    EXPECT_EQ(overlay.window(), nullptr);
    EXPECT_TRUE(overlay.renderImage(clock.wallTime(), 0).isNull());

    const auto id = request("a", "Planning");
    ASSERT_NE(overlay.window(), nullptr);
    EXPECT_TRUE(overlay.window()->isVisible());
    EXPECT_TRUE(overlay.window()->flags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(overlay.window()->flags() & Qt::FramelessWindowHint);
    const QImage compact = overlay.renderImage(clock.wallTime(), 0);
    ASSERT_FALSE(compact.isNull());

    // A click on the island opens it up; another closes it. The banner opens the app.
    overlay.click(190, 20);
    EXPECT_TRUE(overlay.expanded());
    const QImage expanded = overlay.renderImage(clock.wallTime(), 0);
    EXPECT_GT(expanded.height(), compact.height());
    overlay.click(190, 20);
    EXPECT_FALSE(overlay.expanded());
    // The height is taken in device-independent units, like the click, so the point lies 30 above
    // the bottom edge at any pixel ratio.
    overlay.click(190, compact.deviceIndependentSize().height() - 30);
    EXPECT_TRUE(opened);

    service->end(id, std::nullopt, tp::ActivityDismissalPolicy::immediate());
    EXPECT_FALSE(overlay.window()->isVisible());
    EXPECT_TRUE(overlay.renderImage(clock.wallTime(), 0).isNull());
}

TEST_F(OverlayTest, TheMostRelevantActivityFillsTheIslandAndASecondShowsMinimal) {
    tp::ActivityOverlay overlay(*service, library, {.showWindow = false});
    request("a", "one", 0);
    const QImage single = overlay.renderImage(clock.wallTime(), 0);
    request("b", "two", 0);
    request("c", "three", 0.5);
    // Another kind of activity is left to its own library.
    service->request("DeliveryAttributes", "{}", {"{}", std::nullopt, 1});
    // Relevance decides before age: c (0.5) leads, then b and a, both 0. The delivery has the
    // highest relevance, 1, and is still absent, hence three and not four.
    const auto shown = overlay.shownActivities();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_NE(shown[0].attributes.find("\"c\""), std::string::npos);
    EXPECT_NE(shown[1].attributes.find("\"b\""), std::string::npos);  // newest first among equals
    EXPECT_EQ(overlay.window(), nullptr);
    EXPECT_EQ(overlay.renderImage(clock.wallTime(), 0).size(), single.size());

    const auto dir = test::snapshotDir("widget");
    for (bool dark : {false, true}) {
        for (bool arabic : {false, true}) {
            tp::ActivityOverlay themed(*service, library,
                                       {.language = [arabic] { return std::string(arabic ? "ar" : "en"); },
                                        .dark = [dark] { return dark; },
                                        .showWindow = false});
            const std::string variant = std::string(arabic ? "ar" : "en") + "-" + (dark ? "dark" : "light");
            // The clock itself does not move; drawing 42 seconds past it makes the timers read
            // 0:42.
            EXPECT_TRUE(themed.snapshot((dir / ("overlay-" + variant + ".png")).string(), clock.wallTime() + 42s));
            themed.setExpanded(true);
            EXPECT_TRUE(themed.snapshot((dir / ("overlay-expanded-" + variant + ".png")).string(), clock.wallTime() + 42s));
        }
    }
}

TEST_F(OverlayTest, WithoutALibraryNothingShowsAndNothingFails) {
    auto missing = std::make_shared<tp::WidgetLibrary>(profile.path() / "libTalvoWidgets.so");
    tp::ActivityOverlay overlay(*service, missing);
    request("a", "one");
    // The service accepted the request; it is the overlay that leaves out what its library cannot
    // draw.
    EXPECT_TRUE(overlay.shownActivities().empty());
    EXPECT_EQ(overlay.window(), nullptr);
    EXPECT_TRUE(overlay.renderImage(clock.wallTime(), 0).isNull());
}

}  // namespace
}  // namespace talvo
