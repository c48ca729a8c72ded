// The studio store's threads against the stand-in: listing, opening, a late answer for a
// thread no longer open, renaming by id, deleting, a new chat; and the computed members.
#include "tests/TalvoChat/studio/studio_fixture.h"

namespace talvo::studio_test {
namespace {

using StudioThreadsTest = StudioFixture;

// Three outcomes are told apart: a 404 leaves both the list and the error untouched, a 500 sets
// the error to the server's message, and without a session no request goes out at all.
TEST_F(StudioThreadsTest, TheListLoadsWithItsSearchAndKeepsItselfOnANotFound) {
    // The white space must be trimmed before the text becomes the q parameter.
    store->search = "  logo ";
    run(store->loadThreads());
    ASSERT_EQ(store->threads.peek().size(), 1u);
    EXPECT_EQ(store->threads.peek()[0].id, "th-2");
    EXPECT_EQ(last("GET", "/api/studio/threads")->queryItems(),
              (std::vector<std::pair<std::string, std::string>>{{"q", "logo"}}));

    server->script("GET", "/api/studio/threads", failing(404, "not_found", "Not found."));
    run(store->loadThreads());
    EXPECT_EQ(store->threads.peek().size(), 1u);
    EXPECT_FALSE(store->threadsError.peek());
    server->script("GET", "/api/studio/threads", failing(500, "server_error", "The list broke."));
    run(store->loadThreads());
    EXPECT_EQ(store->threadsError.peek(), "The list broke.");
    // The loading flag has to fall after a failure too.
    EXPECT_FALSE(store->isLoadingThreads.peek());

    account->clearSession();
    server->clearRequests();
    run(store->loadThreads());
    EXPECT_EQ(count("GET", "/api/studio/threads"), 0u);
}

// The list carries each thread's dates, and a new chat's thread its whole first message as title.
TEST_F(StudioThreadsTest, ThreadsComeWithTheirDatesAndWholeTitles) {
    run(store->loadThreads());
    ASSERT_FALSE(store->threads.peek().empty());
    for (const StudioThreadSummary& t : store->threads.peek()) {
        // The dates are optional fields, so each must be both present and non-empty.
        EXPECT_TRUE(t.createdAt && !t.createdAt->empty()) << t.id;
        EXPECT_TRUE(t.updatedAt && !t.updatedAt->empty()) << t.id;
    }
    const std::string first = "A landing page for a bakery that opens at six, with a booking form and a map";
    store->send(first, "send", std::nullopt, true);
    ASSERT_TRUE(settle());
    run(store->loadThreads());
    const auto& threads = store->threads.peek();
    // Found by id, so the test does not depend on where the list places a new thread.
    const auto made = std::find_if(threads.begin(), threads.end(), [&](const StudioThreadSummary& t) { return t.id == store->currentThreadID.peek(); });
    ASSERT_NE(made, threads.end());
    EXPECT_EQ(made->title, first);
    EXPECT_TRUE(made->createdAt && made->updatedAt);
}

// One load fills the messages, the project and the selected model together. Selecting the same
// thread again while it has messages sends no request.
TEST_F(StudioThreadsTest, OpeningAThreadShowsItsMessagesProjectAndModel) {
    run(store->selectThread(summary("th-3", "Booking form")));
    EXPECT_EQ(store->currentThreadID.peek(), "th-3");
    ASSERT_EQ(store->messages.peek().size(), 2u);
    EXPECT_TRUE(store->messages.peek()[1].status.isDone());
    EXPECT_EQ(store->currentProjectID(), "proj-1");
    EXPECT_EQ(store->currentProjectTitle(), "Demo site");
    EXPECT_EQ(store->currentThreadTitle(), "Booking form");
    EXPECT_EQ(store->selectedModelID.peek(), "talvo-kalvek");

    // Already open with messages: nothing is asked again.
    server->clearRequests();
    run(store->selectThread(summary("th-3")));
    EXPECT_EQ(count("GET", "/api/studio/threads/th-3"), 0u);
}

TEST_F(StudioThreadsTest, TheProjectAndTitleMembersFollowOneLookupRule) {
    struct Case {
        const char* name;
        json project;
        std::optional<std::string> id, title;
    };
    // Each member is read on its own: a numeric id of 7 gives no id but leaves the title "Shop"
    // readable, and a project that is a bare string gives neither. An empty project title counts
    // as none.
    const std::vector<Case> cases = {
        {"both", {{"id", "p-1"}, {"title", "Shop"}}, "p-1", "Shop"},
        {"empty title", {{"id", "p-1"}, {"title", ""}}, "p-1", std::nullopt},
        {"number id", {{"id", 7}, {"title", "Shop"}}, std::nullopt, "Shop"},
        {"not an object", "p-1", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        server->script("GET", "/api/studio/threads/th-9",
                       answer({{"thread", {{"id", "th-9"}, {"title", ""}, {"project", c.project}}}}));
        // Every case opens the same id, so the previous case's conversation is cleared first and
        // its project cannot satisfy the next check.
        store->newChat();
        run(store->selectThread(summary("th-9")));
        EXPECT_EQ(store->currentProjectID(), c.id) << c.name;
        EXPECT_EQ(store->currentProjectTitle(), c.title) << c.name;
        EXPECT_EQ(store->currentThreadTitle(), "") << c.name;  // an empty title stays empty
    }
    store->newChat();
    EXPECT_EQ(store->currentThreadTitle(), "محادثة جديدة");
    EXPECT_FALSE(store->currentProjectID());
}

TEST_F(StudioThreadsTest, AnAnswerForAThreadNoLongerOpenIsDropped) {
    ScriptedAnswer slow = answer({{"thread", {{"id", "th-1"}, {"title", "Stale"}}},
                                  {"messages", json::array({{{"id", "stale"}, {"content", "old"}}})}});
    slow.delay = 200ms;
    server->script("GET", "/api/studio/threads/th-1", slow);
    // Held without waiting: this request has to be under way when th-2 is selected, so that its
    // answer arrives 200 ms later, for a thread that is no longer open.
    auto first = store->selectThread(summary("th-1"));
    run(store->selectThread(summary("th-2", "Logo colours")));
    // Waiting for the slow call now guarantees that its answer has been handled before the checks
    // below.
    run(std::move(first));
    EXPECT_EQ(store->currentThreadID.peek(), "th-2");
    EXPECT_EQ(store->currentThread.peek()->title, "Logo colours");
    EXPECT_TRUE(store->messages.peek().empty());
    EXPECT_FALSE(store->isLoadingThread.peek());
    EXPECT_FALSE(store->error.peek());
}

TEST_F(StudioThreadsTest, RenamingByIdLeavesTheOpenConversationAndItsTurnAlone) {
    run(store->loadThreads());
    open("th-1");
    // The gate keeps the reply unfinished, so the rename happens in the middle of a turn and
    // isSending must still be true afterwards.
    auto gate = std::make_shared<standin::ChunkGate>();
    server->script("POST", chatPath, gated({delta("Still here")}, gate, "th-1"));
    store->sendText("Keep going");
    run(store->renameThread("th-2", "  Brand colours \n"));
    EXPECT_EQ(bodyOf(*last("PATCH", "/api/studio/threads/th-2")), json({{"title", "Brand colours"}}));
    // The renamed thread keeps its place at index 1, and its neighbour th-1 keeps its title.
    EXPECT_EQ(store->threads.peek()[1].title, "Brand colours");
    EXPECT_EQ(store->threads.peek()[0].title, "Landing page ideas");
    EXPECT_EQ(store->currentThread.peek()->title, "Landing page ideas");
    EXPECT_TRUE(store->isSending.peek());
    gate->release();
    ASSERT_TRUE(settle());
    EXPECT_EQ(server->abortedStreams(), 0);  // the turn ran to its end

    // The open thread by its own name; blank titles send nothing; failures say why.
    run(store->renameThread("Ideas"));
    // The form without an id acts on the open thread, here th-1.
    EXPECT_EQ(store->currentThread.peek()->title, "Ideas");
    server->clearRequests();
    // This title is empty once trimmed, so no PATCH is sent and the old title stays.
    run(store->renameThread(" \n "));
    EXPECT_EQ(count("PATCH", "/api/studio/threads/th-1"), 0u);
    server->script("PATCH", "/api/studio/threads/th-1", failing(500, "server_error", "No rename."));
    run(store->renameThread("Other"));
    EXPECT_EQ(store->error.peek(), "No rename.");
    // A refused rename leaves the last accepted title showing.
    EXPECT_EQ(store->currentThread.peek()->title, "Ideas");
}

// Deleting another thread leaves the open one alone. Deleting the open one clears its id, summary
// and messages, while the thinking switch and the search text survive.
TEST_F(StudioThreadsTest, DeletingTheOpenThreadStartsANewChatThatKeepsTheOptions) {
    run(store->loadThreads());
    open("th-1");
    store->thinking = true;
    // Set after the list was loaded, so the search has not narrowed the threads that the deletions
    // work on.
    store->search = "x";
    run(store->deleteThread(summary("th-2")));
    EXPECT_EQ(store->currentThreadID.peek(), "th-1");
    // Read just before the second deletion, so that the increase checked below belongs to the new
    // chat and not to earlier steps.
    const int revision = store->scrollRevision.peek();
    run(store->deleteThread(summary("th-1")));
    ASSERT_EQ(store->threads.peek().size(), 1u);
    EXPECT_EQ(store->threads.peek()[0].id, "th-3");
    EXPECT_FALSE(store->currentThreadID.peek());
    EXPECT_FALSE(store->currentThread.peek());
    EXPECT_TRUE(store->messages.peek().empty());
    EXPECT_TRUE(store->thinking.peek());
    EXPECT_EQ(store->search.peek(), "x");
    EXPECT_GT(store->scrollRevision.peek(), revision);
}

}  // namespace
}  // namespace talvo::studio_test
