/*
 * Runs the manager against a real activity service that keeps its file in a temporary folder,
 * under a clock that moves only when told to. A first start reaches the service at once, while
 * updates and ends wait in the event queue until processPendingEvents. Checks made before that
 * call therefore see the service's old state, and checks after it the new one. Relaunching
 * rebuilds service and manager on the same folder, which leaves the manager empty-handed while the
 * service still lists its activities.
 */
#include "TalvoChat/studio/live_activity_manager.h"

#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using namespace std::chrono_literals;
using BuildActivity = LiveActivityManager::BuildActivity;
using State = LiveActivityManager::ContentState;

struct LiveActivityManagerTest : ::testing::Test {
    test::TempDir profile;
    tp::ManualClock clock;
    std::unique_ptr<tp::LiveActivityService> service;
    std::unique_ptr<LiveActivityManager> manager;

    void SetUp() override {
        // The clock goes in before the service and the manager are built, so both work on manual
        // time from the start.
        tp::setCurrentClock(&clock);
        relaunch();
    }
    void TearDown() override {
        // Queued work runs while the manager and the service still exist. The manager then goes
        // before the service it was built on, and the clock stays installed until both are gone.
        tp::processPendingEvents();
        manager.reset();
        service.reset();
        tp::setCurrentClock(nullptr);
    }
    // A new app process on the same profile: the service reads its file again, the
    // manager holds nothing.
    void relaunch() {
        // Updates and ends still in the queue are carried out first, so the next service finds
        // their results in the file.
        tp::processPendingEvents();
        manager.reset();
        service = std::make_unique<tp::LiveActivityService>(profile.path() / "activities");
        manager = std::make_unique<LiveActivityManager>(*service);
    }
    std::vector<BuildActivity> onScreen() { return BuildActivity::activities(*service); }
    // Asks the service anew each time, so a handle taken before an update shows the state after
    // it. value() throws when there is no state, so use this only for an activity that still has
    // one.
    State shown(const BuildActivity& a) { return a.contentState().value(); }
};

TEST_F(LiveActivityManagerTest, StartTwiceForOneThreadKeepsOneActivityAndItsStart) {
    manager->start("thread-a", "Coffee shop", "Coffee shop", "Planning");
    // The clock has not moved since the call, so this is exactly the time that start used.
    const auto startedAt = clock.wallTime();
    ASSERT_EQ(onScreen().size(), 1u);
    const auto first = onScreen()[0];
    EXPECT_EQ(first.attributes().projectID, "thread-a");
    EXPECT_EQ(first.attributes().projectName, "Coffee shop");
    EXPECT_EQ(shown(first), (State{"Coffee shop", "Planning", "running", startedAt}));
    EXPECT_EQ(service->activity(first.id())->content.staleDate, startedAt + 900s);

    clock.advance(60s);
    manager->start("thread-a", "Coffee shop", "Coffee shop v2", "Writing files");
    // The held fields change at once; the service hears of it from the main loop.
    EXPECT_EQ(manager->state()->title, "Coffee shop v2");
    EXPECT_EQ(shown(first).title, "Coffee shop");
    // The update is called at 60 s but runs at 65 s. Its stale date is counted from the run: 65 +
    // 900 = 965 s after the start, not 960.
    clock.advance(5s);
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(onScreen()[0].id(), first.id());
    EXPECT_EQ(shown(first), (State{"Coffee shop v2", "Writing files", "running", startedAt}));
    // Stale 900 s after the update ran.
    EXPECT_EQ(service->activity(first.id())->content.staleDate, startedAt + 65s + 900s);
}

TEST_F(LiveActivityManagerTest, StartForAnotherThreadUpdatesTheHeldActivityUnderItsOwnAttributes) {
    manager->start("thread-a", "A", "A", "one");
    // While an activity is held, a start for any thread acts as an update. Attributes stay as they
    // were requested, so B's title appears under A's project id.
    manager->start("thread-b", "B", "B title", "two");
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(onScreen()[0].attributes().projectID, "thread-a");
    EXPECT_EQ(shown(onScreen()[0]).title, "B title");
    EXPECT_EQ(shown(onScreen()[0]).step, "two");
}

TEST_F(LiveActivityManagerTest, AfterARelaunchTheSameThreadIsAdoptedAndAnotherIsEnded) {
    manager->start("thread-a", "A", "A", "one");
    const std::string id = onScreen()[0].id();

    relaunch();
    clock.advance(120s);
    // The manager holds nothing now but finds an activity of the same thread in the service and
    // takes it over, so the id stays the same and no second one appears.
    manager->start("thread-a", "A", "A", "two");
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(onScreen()[0].id(), id);
    ASSERT_TRUE(manager->activity());
    EXPECT_EQ(manager->activity()->id(), id);
    // Taken over: the elapsed time counts from now.
    EXPECT_EQ(shown(onScreen()[0]).startedAt, clock.wallTime());
    EXPECT_EQ(shown(onScreen()[0]).step, "two");

    relaunch();
    // The listed activity belongs to another thread, so a new one is requested at once and the end
    // of the old one is queued.
    manager->start("thread-b", "B", "B", "first");
    const auto afterStart = onScreen();
    ASSERT_EQ(afterStart.size(), 2u);  // the stray goes when the queued end runs
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(onScreen()[0].attributes().projectID, "thread-b");
    EXPECT_FALSE(service->activity(id));
}

TEST_F(LiveActivityManagerTest, UpdateKeepsTheStepWhenGivenNoneAndEndRemovesAtOnce) {
    manager->start("thread-a", "A", "A", "Planning");
    const auto activity = onScreen()[0];
    // An empty step means keep the current one; it does not clear the text.
    manager->update("", "running");
    tp::processPendingEvents();
    EXPECT_EQ(shown(activity).step, "Planning");
    manager->update("بانتظار إجابتك…", "waiting");
    tp::processPendingEvents();
    EXPECT_EQ(shown(activity).step, "بانتظار إجابتك…");
    EXPECT_EQ(shown(activity).status, "waiting");

    manager->end("waiting");
    // The manager lets go within the call, before the queue has run; the service drops the
    // activity only afterwards.
    EXPECT_FALSE(manager->activity());
    EXPECT_FALSE(manager->state());
    tp::processPendingEvents();
    EXPECT_TRUE(onScreen().empty());

    // Nothing held: both do nothing.
    manager->update("later", "running");
    manager->end("done");
    tp::processPendingEvents();
    EXPECT_TRUE(onScreen().empty());
    EXPECT_FALSE(manager->state());
}

TEST_F(LiveActivityManagerTest, UpdateAndEndReachTheServiceInCallOrder) {
    manager->start("thread-a", "A", "A", "Deploying");
    const std::string id = onScreen()[0].id();
    std::vector<std::string> seen;
    // Notes the status at each change the service reports, or "gone" once the id is no longer
    // found. The exact list of two also shows that the end removes the activity without first
    // showing "failed".
    service->addObserver([&] {
        if (auto r = service->activity(id))
            seen.push_back(tp::decodeActivityValue<State>(r->content.state).status);
        else
            seen.push_back("gone");
    });
    manager->update("Checking", "running");
    manager->end("failed");
    tp::processPendingEvents();
    EXPECT_EQ(seen, (std::vector<std::string>{"running", "gone"}));
}

TEST_F(LiveActivityManagerTest, SwitchedOffActivitiesChangeNothing) {
    service->setActivitiesEnabled(false);
    manager->start("thread-a", "A", "A", "one");
    manager->update("two", "running");
    manager->end("done");
    tp::processPendingEvents();
    EXPECT_TRUE(onScreen().empty());
    // Unlike a refused request, a start while activities are switched off does not even leave a
    // prepared state.
    EXPECT_FALSE(manager->state());
    EXPECT_FALSE(manager->activity());
}

TEST_F(LiveActivityManagerTest, ARefusedRequestLeavesAPreparedStateThatTheNextStartReuses) {
    // The title alone is as long as the whole payload may be, so with the keys and other fields
    // around it the request is over the limit and is refused.
    const std::string huge(tp::LiveActivityService::maximumPayloadBytes, 'x');
    manager->start("thread-a", "A", huge, "one");
    const auto firstAttempt = clock.wallTime();
    EXPECT_TRUE(onScreen().empty());
    EXPECT_FALSE(manager->activity());
    ASSERT_TRUE(manager->state());

    // Prepared only: update and end leave it alone.
    manager->update("two", "running");
    manager->end("done");
    ASSERT_TRUE(manager->state());
    EXPECT_EQ(manager->state()->step, "one");

    clock.advance(30s);
    manager->start("thread-a", "A", "A", "three");
    ASSERT_EQ(onScreen().size(), 1u);
    // The prepared state keeps the time of the first attempt, so the activity shows 30 s elapsed
    // although it was only now accepted.
    EXPECT_EQ(shown(onScreen()[0]).startedAt, firstAttempt);
}

// The service lists an activity until its queued end runs. A start in between (a turn's end
// followed at once by the following of its build) must not take that one over: the build
// would then be followed with an activity that is gone a moment later.
TEST_F(LiveActivityManagerTest, AStartWhileAnEndIsQueuedNeverTakesOverTheActivityOnItsWayOut) {
    manager->start("thread-a", "A", "A", "Build started");
    const std::string turns = onScreen()[0].id();
    manager->end("done");
    // The first activity is still listed here with its end in the queue. A new one is requested
    // beside it, and the queued end must then remove only the old id.
    manager->start("thread-a", "A", "A", "Starting");
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_NE(onScreen()[0].id(), turns);
    ASSERT_TRUE(manager->activity());
    EXPECT_EQ(manager->activity()->id(), onScreen()[0].id());
    // Shows that the manager's activity is alive: had it kept the one that was ended, this step
    // would not appear on screen.
    manager->update("Compiling", "running");
    tp::processPendingEvents();
    EXPECT_EQ(shown(onScreen()[0]).step, "Compiling");

    // A stray of an earlier run, ended by a start whose own request was refused, is not
    // taken over by a start for its thread either.
    relaunch();
    const std::string stray = onScreen()[0].id();
    // Queues the stray's end, but the oversized title gets thread-b's own request refused, so the
    // manager is left holding no activity. The next start thus looks for one to take over while
    // the stray is still listed.
    manager->start("thread-b", "B", std::string(tp::LiveActivityService::maximumPayloadBytes, 'x'), "one");
    manager->start("thread-a", "A", "A", "again");
    tp::processPendingEvents();
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_NE(onScreen()[0].id(), stray);
    EXPECT_EQ(shown(onScreen()[0]).step, "again");
}

TEST_F(LiveActivityManagerTest, ActivitiesSurviveARestartOfTheServiceWithAPrivateFile) {
    manager->start("thread-a", "A", "A", "one");
    const auto file = service->folder() / "activities.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    const auto perms = std::filesystem::status(file).permissions();
    // The mask keeps the group and other bits, which must all be zero: mode 0600 passes, while
    // 0644 leaves 0044 and fails.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
    relaunch();
    // No start is made after the relaunch, so what is listed here can only have come from the
    // file.
    ASSERT_EQ(onScreen().size(), 1u);
    EXPECT_EQ(shown(onScreen()[0]).step, "one");
}

}  // namespace
}  // namespace talvo
