// Following a build that goes on after its turn, against the stand-in's scripted builds:
// to done, to failed, to a question, giving up, stopping, and a newer following that a
// stopped one must leave alone.
#include "tests/TalvoChat/studio/studio_fixture.h"

#include "TalvoChat/studio/live_activity_manager.h"
#include "tests/support/test_support.h"

namespace talvo::studio_test {
namespace {

class StudioFollowTest : public StudioFixture {
protected:
    void SetUp() override {
        StudioFixture::SetUp();
        open("th-3");  // a thread of the project "Demo site"
        activity.calls.clear();
        server->clearRequests();
    }
    // Sends a build turn and waits until its following has ended.
    void buildAndFollow(const std::string& text) {
        store->sendText(text);
        ASSERT_TRUE(tp::spinUntil([&] { return store->isFollowingRun.peek(); }));
        ASSERT_TRUE(settle());
    }
    std::size_t polls() const { return count("GET", "/api/studio/threads/th-3"); }
    static constexpr const char* started = "start th-3 | Demo site | Booking form | Build started";
};

TEST_F(StudioFollowTest, ABuildIsFollowedStepByStepToDoneThenReloaded) {
    buildAndFollow("Build it [build]");
    EXPECT_EQ(activity.calls, (std::vector<std::string>{
                                  started,
                                  "end done",  // the turn's end, before the following began
                                  "start th-3 | Demo site | Booking form | Installing packages",
                                  "update Compiling | running",
                                  "update Bundling | running",
                                  "end done",
                              }));
    EXPECT_FALSE(store->followTask.peek());
    EXPECT_FALSE(store->followGaveUp.peek());
    ASSERT_TRUE(store->activeTask.peek());
    EXPECT_EQ(store->activeTask.peek()->status, "done");
    EXPECT_EQ(store->messages.peek().back().content, "The build finished: the site is ready.");
    EXPECT_FALSE(store->error.peek());
    // The turn's reload, three polls and the reload after the following.
    EXPECT_EQ(polls(), 5u);
    EXPECT_TRUE(store->canSend() || store->draft.peek().empty());
}

TEST_F(StudioFollowTest, AFailedBuildSaysSoInTheStoredLanguageAndEndsAsFailed) {
    defaults->set("talvo.language", "arabic");
    buildAndFollow("Build it [build:fail]");
    EXPECT_EQ(store->error.peek(), "توقفت جولة البناء. راجع سجل العمل أو أعد المحاولة.");
    EXPECT_EQ(activity.calls.back(), "end failed");
    EXPECT_EQ(store->messages.peek().back().content, "The build stopped: a module is missing.");
}

TEST_F(StudioFollowTest, ABuildThatAsksTheUserStopsWithTheQuestion) {
    buildAndFollow("Build it [build:wait]");
    const std::vector<std::string> tail(activity.calls.end() - 2, activity.calls.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"update Waiting for your answer… | waiting", "end waiting"}));
    ASSERT_TRUE(store->pendingQuestion.peek());
    EXPECT_EQ(store->pendingQuestion.peek()->question, "Which colour should the buttons have?");
    EXPECT_FALSE(store->isFollowingRun.peek());
}

TEST_F(StudioFollowTest, GivingUpEndsAsDoneAndDoesNotStartAgainByItself) {
    store->followOptions.pollLimit = 3;
    buildAndFollow("Build it [build:forever]");
    EXPECT_EQ(activity.calls.back(), "end done");
    EXPECT_TRUE(store->followGaveUp.peek());
    // Three polls between the turn's reload and the reload after giving up; that reload
    // still finds the build running and leaves it.
    EXPECT_EQ(polls(), 5u);
    ASSERT_TRUE(store->activeTask.peek());
    EXPECT_EQ(store->activeTask.peek()->status, "running");
    ASSERT_FALSE(tp::spinUntil([&] { return store->isFollowingRun.peek() || polls() > 5; }, 150ms));

    // The user may follow again; that clears the mark.
    store->startFollowing();
    EXPECT_TRUE(store->isFollowingRun.peek());
    EXPECT_FALSE(store->followGaveUp.peek());
    store->stopFollowing();
}

TEST_F(StudioFollowTest, StoppingEndsAtOnceWithoutAReloadAndPollFailuresAreQuiet) {
    store->sendText("Build it [build:forever]");
    ASSERT_TRUE(tp::spinUntil([&] { return store->isFollowingRun.peek(); }));
    server->script("GET", "/api/studio/threads/th-3", failing(500, "server_error"));
    const std::size_t before = polls();
    ASSERT_TRUE(tp::spinUntil([&] { return polls() >= before + 3; }));
    EXPECT_TRUE(store->isFollowingRun.peek());  // the failed poll was not shown
    EXPECT_FALSE(store->error.peek());
    store->stopFollowing();
    EXPECT_FALSE(store->isFollowingRun.peek());
    EXPECT_FALSE(store->followTask.peek());
    EXPECT_EQ(activity.calls.back(), "end done");
    const std::size_t stopped = polls();
    ASSERT_FALSE(tp::spinUntil([&] { return polls() > stopped; }, 100ms));
}

TEST_F(StudioFollowTest, AStoppedLoopsLateAnswerNeverEndsANewerFollowing) {
    store->sendText("Build it [build:forever]");
    ASSERT_TRUE(tp::spinUntil([&] { return store->isFollowingRun.peek(); }));
    // The next poll answers late, saying the build is over.
    ScriptedAnswer late = answer({{"thread", {{"id", "th-3"}, {"task", {{"status", "done"}}}}}, {"messages", json::array()}});
    late.delay = 150ms;
    server->script("GET", "/api/studio/threads/th-3", late);
    const std::size_t before = polls();
    ASSERT_TRUE(tp::spinUntil([&] { return polls() > before; }));
    store->stopFollowing();
    store->startFollowing();
    ASSERT_TRUE(tp::spinUntil([&] { return polls() >= before + 3; }));
    EXPECT_TRUE(store->isFollowingRun.peek());
    EXPECT_TRUE(store->followTask.peek());
    EXPECT_EQ(store->activeTask.peek()->status, "running");
    EXPECT_EQ(activity.calls.back(), "update Still building | running");
    store->stopFollowing();
    ASSERT_TRUE(settle());
}

TEST_F(StudioFollowTest, ASessionRejectedWhileFollowingEndsBoth) {
    store->sendText("Build it [build:forever]");
    ASSERT_TRUE(tp::spinUntil([&] { return store->isFollowingRun.peek(); }));
    server->script("GET", "/api/studio/threads/th-3", failing(401, "unauthorized"));
    ASSERT_TRUE(settle());
    EXPECT_FALSE(account->token.peek());
    EXPECT_EQ(activity.calls.back(), "end done");
    EXPECT_FALSE(store->followGaveUp.peek());
}

TEST_F(StudioFollowTest, TheActivityServiceShowsTheFollowedBuildAndLetsItGoAtTheEnd) {
    using BuildActivity = LiveActivityManager::BuildActivity;
    test::TempDir profile;
    tp::LiveActivityService service(profile.path() / "activities");
    LiveActivityManager manager(service);
    const auto driver = studioActivityOn(manager);
    setStudioActivityForTesting(driver.get());
    std::vector<std::string> shown;  // each change of what is on screen: thread, status, step
    const auto observer = service.addObserver([&] {
        for (const BuildActivity& a : BuildActivity::activities(service))
            if (const auto state = a.contentState())
                shown.push_back(a.attributes().projectID + " " + state->status + " " + state->step);
    });
    buildAndFollow("Build it [build]");
    tp::processPendingEvents();
    service.removeObserver(observer);
    setStudioActivityForTesting(&activity);

    const auto saw = [&](const std::string& line) { return std::find(shown.begin(), shown.end(), line) != shown.end(); };
    EXPECT_TRUE(saw("th-3 running Build started"));
    EXPECT_TRUE(saw("th-3 running Installing packages"));
    EXPECT_TRUE(saw("th-3 running Bundling"));
    EXPECT_TRUE(BuildActivity::activities(service).empty());  // ended and dismissed at once
    EXPECT_FALSE(manager.activity());
}

}  // namespace
}  // namespace talvo::studio_test
