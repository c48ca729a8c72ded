// The studio's streamed turns through the real client against the stand-in: the whole
// road of one turn, each kind of event, an "error" event, stop, retry and the refusal
// while a build runs.
#include "TalvoChat/model/client_records.h"
#include "TalvoChat/model/studio_records.h"
#include "tests/TalvoChat/studio/studio_fixture.h"

namespace talvo::studio_test {
namespace {

class StudioTurnTest : public StudioFixture {
protected:
    // The placeholder as the turn left it, before the reload replaces the local bubbles.
    StudioChatMessage settledPlaceholder(const std::string& text) {
        std::optional<StudioChatMessage> seen;
        auto watch = store->isSending.observe([&] {
            if (!store->isSending.peek() && !store->messages.peek().empty()) seen = store->messages.peek().back();
        });
        store->sendText(text);
        EXPECT_TRUE(settle());
        return seen.value_or(StudioChatMessage{});
    }
    static bool isLocal(const StudioChatMessage& m) { return m.id.rfind("local-", 0) == 0; }
};

TEST_F(StudioTurnTest, ATurnOfANewChatStreamsThenTheServiceCopyReplacesIt) {
    int revisions = 0;
    auto watch = store->scrollRevision.observe([&] { ++revisions; });
    store->research = true;
    store->draft = "  A logo  \n";
    store->send(store->draft.peek(), "send", std::nullopt, true);

    ASSERT_EQ(store->messages.peek().size(), 2u);
    const StudioChatMessage& user = store->messages.peek()[0];
    EXPECT_EQ(user.role, "user");
    EXPECT_EQ(user.content, "A logo");
    EXPECT_EQ(user.id.rfind("local-user-", 0), 0u);
    EXPECT_EQ(user.id.size(), std::string("local-user-").size() + 36);
    EXPECT_EQ(store->messages.peek()[1].id.rfind("local-assistant-", 0), 0u);
    EXPECT_TRUE(store->messages.peek()[1].status.isStreaming());
    EXPECT_TRUE(store->isSending.peek());
    EXPECT_TRUE(store->streamTask.peek());
    EXPECT_TRUE(store->draft.peek().empty());
    EXPECT_EQ(store->lastSentText.peek(), "A logo");
    EXPECT_FALSE(store->canSend());

    ASSERT_TRUE(settle());
    const json sent = bodyOf(*last("POST", chatPath));
    EXPECT_EQ(sent, json({{"model", "talvo-sorvik"}, {"content", "A logo"}, {"action", "send"}, {"stream", true},
                          {"research", true}, {"thinking", false}, {"developerMode", false}}));
    // The answer header named the new thread; the reload brought the saved messages.
    ASSERT_TRUE(store->currentThreadID.peek());
    EXPECT_EQ(store->currentThreadID.peek()->rfind("th-", 0), 0u);
    ASSERT_EQ(store->messages.peek().size(), 2u);
    EXPECT_FALSE(isLocal(store->messages.peek()[0]));
    EXPECT_EQ(store->messages.peek()[1].content, "Here is a first idea for \"A logo\".");
    EXPECT_TRUE(store->messages.peek()[1].status.isDone());
    EXPECT_EQ(count("GET", "/api/studio/threads"), 1u);
    const auto& threads = store->threads.peek();
    EXPECT_TRUE(std::any_of(threads.begin(), threads.end(),
                            [&](const StudioThreadSummary& t) { return t.id == *store->currentThreadID.peek(); }));
    EXPECT_FALSE(store->streamTask.peek());
    EXPECT_TRUE(store->lastSentText.peek().empty());
    EXPECT_FALSE(store->error.peek());
    EXPECT_TRUE(activity.calls.empty());  // no build work was seen
    EXPECT_GT(revisions, 5);  // the send, every piece, the end and the reload

    // The next turn of the same thread carries its id; the header cannot move it.
    const std::string thread = *store->currentThreadID.peek();
    store->sendText("More");
    ASSERT_TRUE(settle());
    EXPECT_EQ(bodyOf(*last("POST", chatPath))["threadId"], thread);
    EXPECT_EQ(store->currentThreadID.peek(), thread);
    EXPECT_EQ(store->messages.peek().size(), 4u);
}

TEST_F(StudioTurnTest, EachKindOfEventChangesWhatItShould) {
    const StudioChatMessage reply = settledPlaceholder("Make it [pieces:6] [files:3] [design]");
    EXPECT_TRUE(reply.status.isDone());
    EXPECT_EQ(reply.content, "w0 w1 w2 w3 w4 w5 ");
    // The reasoning text, then each file's entry on a line of its own.
    EXPECT_EQ(reply.reasoning, "Reading the request.\nWrote src/file-1.html\nWrote src/file-2.html\nWrote src/file-3.html");
    ASSERT_TRUE(store->lastDesign.peek());
    EXPECT_EQ(store->lastDesign.peek()->id, "design/1");
    EXPECT_EQ(store->lastDesign.peek()->credits, 2);
    // Every file event with a summary shows the build work; the end ends it.
    const std::string thread = *store->currentThreadID.peek();
    ASSERT_EQ(activity.calls.size(), 4u);
    // The thread record comes with the reload: until then the title is the new chat's.
    EXPECT_EQ(activity.calls[0], "start " + thread + " | محادثة جديدة | محادثة جديدة | Wrote src/file-1.html");
    EXPECT_EQ(activity.calls[2], "start " + thread + " | محادثة جديدة | محادثة جديدة | Wrote src/file-3.html");
    EXPECT_EQ(activity.calls[3], "end done");

    // A question: the store holds it, the placeholder shows its text, the reload keeps it.
    store->newChat();
    activity.calls.clear();
    const StudioChatMessage asked = settledPlaceholder("Help [question]");
    EXPECT_EQ(asked.content, "Which colour should the buttons have?");
    EXPECT_TRUE(asked.status.isDone());
    ASSERT_TRUE(store->pendingQuestion.peek());
    EXPECT_EQ(store->pendingQuestion.peek()->id(), "Which colour should the buttons have?#blue|green");
    EXPECT_FALSE(store->isFollowingRun.peek());  // waiting for the user is not followed

    // A turn with only a work-log entry fails without text, and says so only in its bubble.
    store->newChat();
    const StudioChatMessage empty = settledPlaceholder("Look [notext]");
    EXPECT_EQ(empty.status, StudioChatMessage::Status::failed("لم يصل نص من الاستوديو."));
    EXPECT_EQ(empty.reasoning, "Looking at the project");
    EXPECT_FALSE(store->error.peek());
}

TEST_F(StudioTurnTest, AnErrorEventFailsTheTurnAndTheRestOfTheStreamIsStillRead) {
    open("th-1");
    activity.calls.clear();
    std::optional<StudioChatMessage> firstFailure, lastLocal;
    auto watch = store->messages.observe([&] {
        const auto& list = store->messages.peek();
        if (list.empty() || !isLocal(list.back())) return;
        if (!firstFailure && list.back().status.isFailed()) firstFailure = list.back();
        lastLocal = list.back();
    });
    store->sendText("Go [error]");
    ASSERT_TRUE(settle());
    ASSERT_TRUE(firstFailure);
    EXPECT_EQ(firstFailure->content, "Working on it");
    EXPECT_EQ(firstFailure->status, StudioChatMessage::Status::failed("The engine stopped."));
    EXPECT_EQ(store->error.peek(), "The engine stopped.");
    // Later pieces still grew the bubble, and the end of the stream settled it again.
    ASSERT_TRUE(lastLocal);
    EXPECT_EQ(lastLocal->content, "Working on it and more after the error");
    EXPECT_TRUE(lastLocal->status.isDone());
    ASSERT_GE(activity.calls.size(), 2u);
    EXPECT_EQ(activity.calls[1], "end failed");
    // One reload, after the end: the service's copy replaced the local bubbles.
    EXPECT_EQ(count("GET", "/api/studio/threads/th-1"), 2u);
    EXPECT_FALSE(isLocal(store->messages.peek().back()));
    EXPECT_FALSE(store->isSending.peek());
    EXPECT_FALSE(store->streamTask.peek());

    // An unreadable engine answer reads as the engine text.
    store->sendText("Again [engine]");
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->error.peek(),
              "The engine couldn't finish the response. The build may still be running in the background; I'll "
              "check automatically.");
}

TEST_F(StudioTurnTest, StopKeepsTheTextSoFarAndTheStoppedTurnChangesNothingLater) {
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", chatPath, gated({delta("Hel"), delta("lo"), delta(" there")}, gate));
    store->sendText("hi");
    gate->release();
    ASSERT_TRUE(tp::spinUntil([&] { return store->messages.peek().back().content == "Hel"; }));
    EXPECT_EQ(store->currentThreadID.peek(), "th-live");
    store->stopStreaming();
    EXPECT_FALSE(store->isSending.peek());
    EXPECT_FALSE(store->streamTask.peek());
    EXPECT_EQ(store->messages.peek().back().content, "Hel");
    EXPECT_TRUE(store->messages.peek().back().status.isDone());
    gate->release(2);
    ASSERT_TRUE(settle());  // the transfer has ended too
    EXPECT_EQ(store->messages.peek().back().content, "Hel");
    EXPECT_EQ(count("GET", "/api/studio/threads/th-live"), 0u);  // no reload after a stop

    // Stopping before any text removes the empty placeholder.
    auto second = std::make_shared<standin::ChunkGate>();
    server->script("POST", chatPath, gated({delta("late")}, second));
    store->newChat();
    store->sendText("again");
    ASSERT_EQ(store->messages.peek().size(), 2u);
    store->stopStreaming();
    ASSERT_EQ(store->messages.peek().size(), 1u);
    EXPECT_EQ(store->messages.peek()[0].role, "user");
    second->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(store->messages.peek().size(), 1u);
}

TEST_F(StudioTurnTest, RetryAsksAgainForTheLastUserMessage) {
    open("th-1");
    store->sendText("Break [error]");
    ASSERT_TRUE(settle());
    // The service kept the user message only; a retry sends it again without a new bubble.
    ASSERT_EQ(store->messages.peek().back().role, "user");
    store->attachments = std::vector<StudioImageRef>{{std::nullopt, "data:image/jpeg;base64,AAAA"}};
    store->draft = "unsent";
    const std::size_t before = store->messages.peek().size();
    store->regenerate();
    EXPECT_EQ(store->messages.peek().size(), before + 1);  // only the placeholder
    EXPECT_TRUE(store->attachments.peek().empty());
    EXPECT_TRUE(store->draft.peek().empty());
    ASSERT_TRUE(settle());
    const json sent = bodyOf(*last("POST", chatPath));
    EXPECT_EQ(sent["action"], "regenerate");
    EXPECT_EQ(sent["content"], "Break [error]");
    EXPECT_EQ(sent["threadId"], "th-1");
    EXPECT_FALSE(sent.contains("images"));

    // With an assistant answer last, only that one message goes before the retry.
    store->newChat();
    store->regenerate();  // no user message: nothing
    EXPECT_FALSE(store->isSending.peek());
    open("th-3");
    ASSERT_EQ(store->messages.peek().size(), 2u);
    store->regenerate();
    ASSERT_EQ(store->messages.peek().size(), 2u);
    EXPECT_EQ(store->messages.peek()[0].id, "msg-3");
    EXPECT_TRUE(store->messages.peek()[1].status.isStreaming());
    ASSERT_TRUE(settle());
}

TEST_F(StudioTurnTest, ImagesTravelWithTheTurnAndARefusalGivesTheInputBack) {
    open("th-1");
    store->attachments = std::vector<StudioImageRef>{{std::string("studio.jpg"), "data:image/jpeg;base64,AAAA"},
                                                     {std::nullopt, "data:image/jpeg;base64,BBBB"}};
    store->send("   \n", "send", std::nullopt, true);  // no text, two images: still a turn
    ASSERT_TRUE(settle());
    const json sent = bodyOf(*last("POST", chatPath));
    EXPECT_EQ(sent["content"], "");
    EXPECT_EQ(sent["images"], json::parse(R"([{"name":"studio.jpg","url":"data:image/jpeg;base64,AAAA"},
                                              {"name":"image.jpg","url":"data:image/jpeg;base64,BBBB"}])"));

    // The service refuses while a build runs: the bubbles go, the input comes back, and
    // the one look at the thread finds the build and follows it.
    server->script("POST", chatPath, failing(409, "run_in_progress", "A build is running."));
    server->script("GET", "/api/studio/threads/th-1",
                   answer({{"thread", {{"id", "th-1"}, {"task", {{"status", "queued"}, {"current_step", "Waiting"}}}}},
                           {"messages", json::array()}}));
    const std::size_t shown = store->messages.peek().size();
    store->attachments = std::vector<StudioImageRef>{{std::string("studio.jpg"), "data:image/jpeg;base64,CCCC"}};
    store->sendText("Again");
    ASSERT_TRUE(tp::spinUntil([&] { return store->isFollowingRun.peek(); }));
    EXPECT_EQ(store->draft.peek(), "Again");
    ASSERT_EQ(store->attachments.peek().size(), 1u);
    EXPECT_EQ(store->attachments.peek()[0].url, "data:image/jpeg;base64,CCCC");
    EXPECT_FALSE(store->error.peek());
    EXPECT_LE(store->messages.peek().size(), shown);
    EXPECT_FALSE(store->canSend());  // no turn while following
    store->sendText("blocked");
    EXPECT_EQ(store->draft.peek(), "Again");
    store->stopFollowing();
    ASSERT_TRUE(settle());
}

TEST_F(StudioTurnTest, WithoutASessionNothingIsSentAndAnExpiredOneEnds) {
    account->clearSession();
    store->draft = "Hello";
    store->send("Hello", "send", std::nullopt, true);
    EXPECT_EQ(store->error.peek(), "سجّل الدخول لاستخدام الاستوديو.");
    EXPECT_EQ(store->draft.peek(), "Hello");
    EXPECT_TRUE(store->messages.peek().empty());
    EXPECT_EQ(count("POST", chatPath), 0u);

    LoginResult login;
    login.token = ServiceStandin::memberToken;
    login.email = ServiceStandin::memberEmail;
    account->applyLogin(login);
    server->script("POST", chatPath, failing(401, "unauthorized", "Session expired."));
    store->sendText("Hello");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(account->token.peek());
    EXPECT_TRUE(store->messages.peek().back().status.isFailed());
    EXPECT_EQ(count("GET", "/api/studio/threads"), 0u);
}

}  // namespace
}  // namespace talvo::studio_test
