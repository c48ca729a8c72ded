/*
 * Checks how the service keeps activities over time and on disk. Every test points a service at a
 * folder inside a temporary directory and moves a manual clock to reach stale and dismissal dates
 * without waiting. Persistence is tested by building another service on the same folder, which
 * knows only what the first one wrote to activities.json.
 */
#include "platform/activity/live_activity_service.h"

#include "platform/async/clock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace talvo::platform {
namespace {

using namespace std::chrono_literals;

struct LiveActivityServiceTest : ::testing::Test {
    test::TempDir dir;
    ManualClock clock;
    // Initialised from dir, so it must be declared after it.
    std::filesystem::path folder = dir.path() / "activities";
    void SetUp() override { setCurrentClock(&clock); }
    void TearDown() override { setCurrentClock(nullptr); }
    ActivityContent content(std::string state, std::optional<ActivityDate> stale = std::nullopt) {
        return {std::move(state), stale, 0};
    }
};

TEST_F(LiveActivityServiceTest, ActivitiesLiveThroughARestartInAPrivateFile) {
    std::string kept, dismissedLater;
    {
        LiveActivityService service(folder);
        int changes = 0;
        service.addObserver([&] { ++changes; });
        kept = service.request("Build", R"({"projectID":"a"})", content(R"({"step":"1"})")).id;
        const auto ended = service.request("Build", R"({"projectID":"b"})", content("{}")).id;
        // Ended below with a dismissal date 60 seconds ahead: it takes no more updates but stays
        // listed as ended until then. The one ended with the immediate policy is gone at once.
        dismissedLater = service.request("Build", R"({"projectID":"c"})", content("{}")).id;
        service.request("Other", "{}", content("{}"));
        EXPECT_TRUE(service.update(kept, content(R"({"step":"2"})")));
        EXPECT_TRUE(service.end(ended, content(R"({"final":true})"), ActivityDismissalPolicy::immediate()));
        EXPECT_TRUE(service.end(dismissedLater, std::nullopt, ActivityDismissalPolicy::after(clock.wallTime() + 60s)));
        // Four requests, one update and two ends: one notice for each change.
        EXPECT_EQ(changes, 7);
        // Ended ones take no more changes.
        EXPECT_FALSE(service.update(ended, content("{}")));
        EXPECT_FALSE(service.update(dismissedLater, content("{}")));
        EXPECT_FALSE(service.end("unknown", std::nullopt, ActivityDismissalPolicy::immediate()));
    }
    struct stat st {};
    ASSERT_EQ(::stat((folder / "activities.json").c_str(), &st), 0);
    // The mask drops the file type and leaves the permission bits: only the owner may read or
    // write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    LiveActivityService again(folder);
    const auto builds = again.activities("Build");
    ASSERT_EQ(builds.size(), 2u);
    EXPECT_EQ(builds[0].id, kept);
    EXPECT_EQ(builds[0].attributes, R"({"projectID":"a"})");
    EXPECT_EQ(builds[0].content.state, R"({"step":"2"})");
    EXPECT_EQ(builds[1].state, ActivityState::ended);
    // The two builds and the one of type Other.
    EXPECT_EQ(again.allActivities().size(), 3u);
    clock.advance(61s);
    EXPECT_EQ(again.activities("Build").size(), 1u);
    EXPECT_FALSE(again.activity(dismissedLater));
}

TEST_F(LiveActivityServiceTest, RefusedRequestsKeepNothing) {
    LiveActivityService service(folder);
    service.setActivitiesEnabled(false);
    EXPECT_THROW(service.request("Build", "{}", content("{}")), ActivityRequestError);
    // The switch is the user's and survives a restart too.
    EXPECT_FALSE(LiveActivityService(folder).activitiesEnabled());
    service.setActivitiesEnabled(true);

    // The attributes alone take the full limit, so the two bytes of the state put the sum over it.
    const std::string big(LiveActivityService::maximumPayloadBytes, 'x');
    EXPECT_THROW(service.request("Build", big, content("{}")), ActivityRequestError);
    // Filling up to the exact maximum works only if the two refused requests above left nothing
    // behind.
    for (std::size_t i = 0; i < LiveActivityService::maximumActivities; ++i) service.request("Build", "{}", content("{}"));
    EXPECT_THROW(service.request("Build", "{}", content("{}")), ActivityRequestError);
    EXPECT_EQ(service.activities("Build").size(), LiveActivityService::maximumActivities);

    // A profile folder that cannot be written refuses rather than keeping an activity a
    // restart would lose.
    test::writeFile(dir.path() / "blocked", "a file, not a folder");
    // A plain file where the folder should be fails even for root, whom permission bits would not
    // stop.
    LiveActivityService blocked(dir.path() / "blocked");
    EXPECT_THROW(blocked.request("Build", "{}", content("{}")), ActivityRequestError);
    EXPECT_TRUE(blocked.allActivities().empty());
}

TEST_F(LiveActivityServiceTest, StaleDatesAndDamagedFiles) {
    LiveActivityService service(folder);
    const auto id = service.request("Build", "{}", content("{}", clock.wallTime() + 900s)).id;
    EXPECT_EQ(service.activity(id)->state, ActivityState::active);
    // Exactly the stale date, not a moment past it: the date itself already counts as stale.
    clock.advance(900s);
    EXPECT_EQ(service.activity(id)->state, ActivityState::stale);
    // An update brings its own stale date, so a stale activity becomes active again.
    service.update(id, content("{}", clock.wallTime() + 900s));
    EXPECT_EQ(service.activity(id)->state, ActivityState::active);

    // From an empty file to valid JSON of the wrong shape, the last with a number as its id. Each
    // is read as no activities, with the switch at its default, on.
    for (const std::string damaged : {"", "not json", "[]", R"({"activities":[{"id":1}]})"}) {
        test::writeFile(folder / "activities.json", damaged);
        LiveActivityService reread(folder);
        EXPECT_TRUE(reread.allActivities().empty()) << damaged;
        EXPECT_TRUE(reread.activitiesEnabled());
    }
}

}  // namespace
}  // namespace talvo::platform
