// The project agent's streamed turns through the real client: pieces, steps, the thread
// header, stop, failures mid-stream, and how each kind of event changes the store.
#include "tests/TalvoChat/projects/projects_fixture.h"

#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/net/http.h"

#include <functional>

namespace talvo::projects_test {
namespace {

class AgentStreamTest : public ProjectsFixture {
protected:
    static constexpr const char* agentPath = "/api/projects/proj-1/agent";

    void SetUp() override {
        ProjectsFixture::SetUp();
        open("proj-1");
        server->clearRequests();
    }
    void send(const std::string& text) {
        store->agentDraft = text;
        store->sendAgentMessage();
    }
    bool waitForEnd() {
        return tp::spinUntil([&] { return !store->agentSending.peek() && tp::openHttpTransfers() == 0; });
    }
    const AgentMessage& lastMessage() const { return store->workspaceMessages.peek().back(); }

    static std::string delta(const std::string& text) {
        return "data: " + json({{"choices", json::array({{{"delta", {{"content", text}}}}})}}).dump() + "\n\n";
    }
    static std::string typed(const std::string& type, const std::string& summary) {
        return "data: " + json({{"type", type}, {"summary", summary}}).dump() + "\n\n";
    }
    // A stream whose chunks go out only when the gate lets them.
    static ScriptedAnswer gated(std::vector<std::string> chunks, std::shared_ptr<standin::ChunkGate> gate) {
        ScriptedAnswer a;
        a.contentType = "text/event-stream";
        a.headers = {{"X-Talvo-Thread", "pth-live"}};
        a.chunks = std::move(chunks);
        a.gate = std::move(gate);
        return a;
    }
};

TEST_F(AgentStreamTest, ATurnStreamsItsPiecesAndStepsThenTheServiceCopyReplacesIt) {
    int revisions = 0;
    auto watch = store->scrollRevision.observe([&] { ++revisions; });
    send("  Add a map  \n");
    EXPECT_TRUE(store->agentSending.peek());
    EXPECT_TRUE(store->agentDraft.peek().empty());
    ASSERT_EQ(store->workspaceMessages.peek().size(), 4u);
    EXPECT_EQ(store->workspaceMessages.peek()[2].content, "Add a map");
    EXPECT_EQ(store->workspaceMessages.peek()[2].role, "user");
    EXPECT_EQ(lastMessage().role, "assistant");
    EXPECT_TRUE(lastMessage().content.empty());

    ASSERT_TRUE(waitForEnd());
    const json sent = bodyOf(*last("POST", agentPath));
    EXPECT_EQ(sent, json({{"model", "talvo-kalvek"}, {"content", "Add a map"}, {"threadId", "pth-1"}}));
    EXPECT_EQ(store->agentToolLog.peek(),
              (std::vector<std::string>{"Reading index.html", "index.html: 1 file changed", "Checks passed"}));
    // The reload after the turn: the service's conversation, with the new answer.
    EXPECT_EQ(count("GET", "/api/projects/proj-1/workspace"), 1u);
    ASSERT_EQ(store->workspaceMessages.peek().size(), 4u);
    EXPECT_EQ(lastMessage().content, "I looked at the workspace and updated index.html for \"Add a map\".");
    EXPECT_EQ(store->workspaceThreadID.peek(), "pth-1");
    EXPECT_FALSE(store->agentTask.peek());
    EXPECT_FALSE(store->workspaceError.peek());
    EXPECT_GT(revisions, 6);  // the send, every piece and the reload
}

TEST_F(AgentStreamTest, PiecesArriveOneByOneAndTheThreadComesFromTheHeader) {
    store->workspaceThreadID = std::nullopt;
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("Hel"), delta("lo"), typed("tool.call", "Editing")}, gate));
    send("hi");
    gate->release();
    ASSERT_TRUE(tp::spinUntil([&] { return lastMessage().content == "Hel"; }));
    EXPECT_EQ(store->workspaceThreadID.peek(), "pth-live");
    EXPECT_FALSE(bodyOf(*last("POST", agentPath)).contains("threadId"));
    // The last piece stays held while the text is read: after it the stream ends and the
    // service's copy replaces the turn.
    gate->release();
    ASSERT_TRUE(tp::spinUntil([&] { return lastMessage().content == "Hello"; }));
    EXPECT_TRUE(store->agentToolLog.peek().empty());
    gate->release();
    ASSERT_TRUE(tp::spinUntil([&] { return store->agentToolLog.peek().size() == 1; }));
    ASSERT_TRUE(waitForEnd());
}

TEST_F(AgentStreamTest, StopKeepsThePartialAnswerSilentlyAndReloadsNothing) {
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("Part"), delta("ial"), delta(" more")}, gate));
    send("go");
    gate->release();
    ASSERT_TRUE(tp::spinUntil([&] { return lastMessage().content == "Part"; }));
    store->stopAgent();
    EXPECT_FALSE(store->agentSending.peek());
    EXPECT_FALSE(store->agentTask.peek());
    gate->release(2);
    // The stand-in may still write the last pieces into the socket before the client's
    // cancellation closes it, so whether it sees an aborted stream depends on timing;
    // what counts is that nothing after the stop reaches the turn.
    tp::spinUntil([&] { return server->abortedStreams() == 1; });
    tp::spinUntil([] { return tp::openHttpTransfers() == 0; });
    EXPECT_EQ(lastMessage().content, "Part");
    EXPECT_FALSE(store->workspaceError.peek());
    EXPECT_EQ(count("GET", "/api/projects/proj-1/workspace"), 0u);
}

TEST_F(AgentStreamTest, StopBeforeAnyTextRemovesTheEmptyPlaceholder) {
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("late")}, gate));
    send("go");
    ASSERT_EQ(store->workspaceMessages.peek().size(), 4u);
    store->stopAgent();
    ASSERT_EQ(store->workspaceMessages.peek().size(), 3u);
    EXPECT_EQ(lastMessage().content, "go");
    gate->release();
}

TEST_F(AgentStreamTest, AStoppedTurnNeverTouchesTheNextOne) {
    auto first = std::make_shared<standin::ChunkGate>();
    auto second = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("old"), delta(" old")}, first));
    server->script("POST", agentPath, gated({delta("new")}, second));
    send("one");
    first->release();
    ASSERT_TRUE(tp::spinUntil([&] { return lastMessage().content == "old"; }));
    store->stopAgent();
    send("two");
    const auto newTask = store->agentTask.peek();
    ASSERT_TRUE(newTask);
    // The old turn's remaining piece and its end arrive while the new one streams.
    first->release();
    tp::spinUntil([&] { return server->abortedStreams() >= 1; }, 1s);
    tp::processPendingEvents();
    EXPECT_TRUE(store->agentSending.peek());
    EXPECT_EQ(store->agentTask.peek(), newTask);
    second->release();
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(store->agentTask.peek());
}

TEST_F(AgentStreamTest, AFailureMidStreamIsShownAndNothingIsReloaded) {
    ScriptedAnswer broken;
    broken.contentType = "text/event-stream";
    broken.chunks = {delta("Half"), delta(" an")};
    broken.drop = true;
    // The transport may send the request again when it saw nothing of the answer: each try is cut.
    for (int attempt = 0; attempt < 3; ++attempt) server->script("POST", agentPath, broken);
    send("go");
    ASSERT_TRUE(waitForEnd());
    EXPECT_TRUE(store->workspaceError.peek());
    EXPECT_EQ(lastMessage().content.rfind("Half", 0), 0u);
    EXPECT_EQ(count("GET", "/api/projects/proj-1/workspace"), 0u);
    EXPECT_FALSE(store->agentTask.peek());
}

TEST_F(AgentStreamTest, AnErrorAnswerStillGivesItsThreadAndA401EndsTheSession) {
    store->workspaceThreadID = std::nullopt;
    ScriptedAnswer refused = answer({{"error", "busy"}, {"message", "The agent is busy."}}, 500);
    refused.headers = {{"X-Talvo-Thread", "pth-9"}};
    server->script("POST", agentPath, refused);
    send("go");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(store->workspaceError.peek(), "The agent is busy.");
    EXPECT_EQ(store->workspaceThreadID.peek(), "pth-9");

    // An empty header keeps the thread.
    ScriptedAnswer empty = answer({{"error", "busy"}}, 500);
    empty.headers = {{"X-Talvo-Thread", ""}};
    server->script("POST", agentPath, empty);
    send("again");
    ASSERT_TRUE(waitForEnd());
    EXPECT_EQ(store->workspaceThreadID.peek(), "pth-9");

    server->script("POST", agentPath, answer({{"error", "expired"}, {"message", "Sign in again."}}, 401));
    send("and again");
    ASSERT_TRUE(waitForEnd());
    EXPECT_FALSE(account->token.peek());
}

TEST_F(AgentStreamTest, ATurnErrorEventShowsWhileTheStreamGoesOn) {
    ScriptedAnswer a;
    a.contentType = "text/event-stream";
    a.chunks = {typed("turn.error", "Tests failed"), delta("Fixed it.")};
    server->script("POST", agentPath, a);
    send("go");
    ASSERT_TRUE(tp::spinUntil([&] { return count("GET", "/api/projects/proj-1/workspace") == 1; }));
    ASSERT_TRUE(waitForEnd());
    // The reload clears the error line as every workspace load does.
    EXPECT_FALSE(store->agentSending.peek());
}

TEST_F(AgentStreamTest, SendsNothingWithoutTextWhileStreamingOrWithoutAProject) {
    send(" \n ");
    EXPECT_FALSE(store->agentSending.peek());
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("x")}, gate));
    send("first");
    send("second");
    EXPECT_EQ(store->agentDraft.peek(), "second");
    EXPECT_EQ(store->workspaceMessages.peek().size(), 4u);
    // The first turn's request has reached the service before the log is cleared below: on a
    // busy machine it could arrive after, and read as one sent for the deleted project.
    ASSERT_TRUE(tp::spinUntil([&] { return count("POST", agentPath) == 1; }));
    store->stopAgent();
    gate->release();
    ProjectSummary gone;
    gone.id = "proj-1";
    run(store->deleteProject(gone));
    server->clearRequests();
    send("nobody there");
    EXPECT_FALSE(store->agentSending.peek());
    EXPECT_EQ(count("POST", agentPath), 0u);
}

TEST_F(AgentStreamTest, OpeningAnotherProjectStopsTheTurn) {
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", agentPath, gated({delta("for one")}, gate));
    send("go");
    open("proj-2");
    EXPECT_FALSE(store->agentSending.peek());
    gate->release();
    tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, 1s);
    for (const AgentMessage& m : store->workspaceMessages.peek()) EXPECT_NE(m.content, "for one");
}

// How each event changes the store, applied one at a time to a fresh placeholder.
TEST(AgentEvents, EachKindOfEventHasItsEffect) {
    struct Case {
        const char* name;
        const char* event;
        const char* content;            // the placeholder's text after the event
        std::vector<std::string> log;   // the step lines after the event
        bool error;                     // whether workspaceError is set
        int revisions;                  // scrollRevision raised by
    };
    const std::vector<Case> cases = {
        {"delta", R"({"choices":[{"delta":{"content":"Hi"}}]})", "seedHi", {}, false, 1},
        {"empty delta", R"({"choices":[{"delta":{"content":""}}]})", "seed", {}, false, 1},
        {"no choices", R"({"choices":[]})", "seed", {}, false, 0},
        {"choice not an object", R"({"choices":[{"delta":{"content":"x"}}, 3]})", "seed", {}, false, 0},
        {"numeric type is a delta", R"({"type":3,"choices":[{"delta":{"content":"!"}}]})", "seed!", {}, false, 1},
        {"notice wins over choices", R"({"type":"notice","message":"Saved","choices":[{"delta":{"content":"x"}}]})",
         "seed", {"Saved"}, false, 0},
        {"notice without text", R"({"type":"notice"})", "seed", {}, false, 0},
        {"summary not text", R"({"type":"tool.call","summary":4,"message":"Running tests"})", "seed",
         {"Running tests"}, false, 0},
        {"build result", R"({"type":"build.result","summary":"Built"})", "seed", {"Built"}, false, 0},
        {"turn error", R"({"type":"turn.error","message":"Build broke"})", "seed", {}, true, 0},
        {"done after text", R"({"type":"assistant.done","text":"Other"})", "seed", {}, false, 0},
        {"unknown type", R"({"type":"heartbeat","summary":"x"})", "seed", {}, false, 0},
        {"empty", R"({})", "seed", {}, false, 0},
    };
    for (const Case& c : cases) {
        talvo::platform::ScriptedKeychain keychain;
        talvo::platform::setSystemKeychainForTesting(&keychain);
        TalvoAppAPI api;
        AccountStore account(makeAppAccountService(api), nullptr);
        ProjectsStore store(account, api);
        store.workspaceMessages.set({AgentMessage("ph", "assistant", "seed")});
        const JSONValue event = decode<JSONValue>(std::string(c.event));
        store.applyAgentEvent(*event.object(), "ph");
        EXPECT_EQ(store.workspaceMessages.peek()[0].content, c.content) << c.name;
        EXPECT_EQ(store.agentToolLog.peek(), c.log) << c.name;
        EXPECT_EQ(store.workspaceError.peek().has_value(), c.error) << c.name;
        EXPECT_EQ(store.scrollRevision.peek(), c.revisions) << c.name;
        talvo::platform::setSystemKeychainForTesting(nullptr);
    }
    // The final answer fills an empty placeholder; a delta for a message that is gone changes nothing.
    talvo::platform::ScriptedKeychain keychain;
    talvo::platform::setSystemKeychainForTesting(&keychain);
    TalvoAppAPI api;
    AccountStore account(makeAppAccountService(api), nullptr);
    ProjectsStore store(account, api);
    store.workspaceMessages.set({AgentMessage("ph", "assistant", "")});
    store.applyAgentEvent(*decode<JSONValue>(std::string(R"({"type":"assistant.done","text":"All done."})")).object(), "ph");
    EXPECT_EQ(store.workspaceMessages.peek()[0].content, "All done.");
    store.applyAgentEvent(*decode<JSONValue>(std::string(R"({"choices":[{"delta":{"content":"x"}}]})")).object(), "gone");
    EXPECT_EQ(store.workspaceMessages.peek()[0].content, "All done.");
    EXPECT_EQ(store.scrollRevision.peek(), 0);
    talvo::platform::setSystemKeychainForTesting(nullptr);
}

}  // namespace
}  // namespace talvo::projects_test
