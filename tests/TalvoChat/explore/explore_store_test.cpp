// The explore store through the real client against the stand-in: paging, filters and
// search, stale answers, de-duplication and failures.
#include "tests/TalvoChat/explore/explore_fixture.h"

namespace talvo::explore_test {
namespace {

using ExploreStoreTest = ExploreFixture;

ExploreItem itemWithId(const std::string& id) {
    ExploreItem i;
    i.id = id;
    return i;
}

TEST_F(ExploreStoreTest, PagesThroughTheGalleryUntilEverythingIsLoaded) {
    run(store->load(true));
    EXPECT_EQ(store->items.peek().size(), 40u);
    EXPECT_EQ(store->total.peek(), 100);
    ASSERT_TRUE(store->counts.peek());
    EXPECT_EQ(store->counts.peek()->all, 100);
    EXPECT_FALSE(store->isLoading.peek());

    run(store->load(false));
    run(store->load(false));
    EXPECT_EQ(store->items.peek().size(), 100u);
    EXPECT_EQ(ids().front(), "exp-1");
    EXPECT_EQ(ids().back(), "exp-100");

    const auto sent = explores();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(queryOf(sent[0]), (std::map<std::string, std::string>{
                                    {"category", "all"}, {"sort", "latest"}, {"limit", "40"}, {"offset", "0"}}));
    EXPECT_EQ(queryOf(sent[1])["offset"], "40");
    EXPECT_EQ(queryOf(sent[2])["offset"], "80");

    // Everything is here: neither a next page nor a cell near the end asks again.
    run(store->load(false));
    run(store->loadMoreIfNeeded(store->items.peek().back()));
    EXPECT_EQ(explores().size(), 3u);
    EXPECT_FALSE(store->isLoadingMore.peek());
}

TEST_F(ExploreStoreTest, OnlyACellNearTheEndAsksForTheNextPage) {
    run(store->loadMoreIfNeeded(itemWithId("exp-1")));  // nothing loaded, total 0
    EXPECT_TRUE(explores().empty());
    run(store->load(true));
    const auto list = store->items.peek();
    run(store->loadMoreIfNeeded(list[33]));  // seven from the end
    EXPECT_EQ(explores().size(), 1u);
    run(store->loadMoreIfNeeded(itemWithId("gone")));
    EXPECT_EQ(explores().size(), 1u);
    run(store->loadMoreIfNeeded(list[34]));  // six from the end
    EXPECT_EQ(explores().size(), 2u);
    EXPECT_EQ(store->items.peek().size(), 80u);
}

TEST_F(ExploreStoreTest, FiltersAndSearchGoWithTheNextFirstPage) {
    store->category = std::string("sites");
    store->sort = std::string("popular");
    store->query = std::string("  ");
    EXPECT_TRUE(explores().empty());  // writing the fields sends nothing

    run(store->load(true));
    auto q = queryOf(explores().back());
    EXPECT_EQ(q["category"], "sites");
    EXPECT_EQ(q["sort"], "popular");
    EXPECT_EQ(q.count("q"), 0u);  // blank search: no "q"
    for (const ExploreItem& i : store->items.peek()) EXPECT_EQ(i.category, "sites");
    const auto& list = store->items.peek();
    ASSERT_GE(list.size(), 2u);
    EXPECT_GE(list[0].likes.value_or(0), list[1].likes.value_or(0));

    store->category = std::string("all");
    store->query = std::string(" \n weather\t\n");
    run(store->load(true));
    EXPECT_EQ(queryOf(explores().back())["q"], "weather");
    EXPECT_EQ(ids(), std::vector<std::string>{"exp-1"});
    EXPECT_EQ(store->total.peek(), 1);
}

TEST_F(ExploreStoreTest, StaleAnswersAreDroppedAndEachLoadHasItsOwnFlag) {
    // Two first pages: the older answer arrives last and is dropped.
    server->script("GET", "/api/explore", answer({{"total", 1}, {"items", {item("old")}}}, 200, 400ms));
    server->script("GET", "/api/explore", answer({{"total", 1}, {"items", {item("new")}}}));
    // Scripts go to requests in the order the server receives them: one at a time.
    auto older = store->load(true);
    tp::spinUntil([&] { return explores().size() == 1; });
    auto newer = store->load(true);
    tp::spinUntil([&] { return newer.done(); });
    EXPECT_EQ(ids(), std::vector<std::string>{"new"});
    EXPECT_FALSE(store->isLoading.peek());
    tp::spinUntil([&] { return older.done(); });
    EXPECT_EQ(ids(), std::vector<std::string>{"new"});
    EXPECT_EQ(explores().size(), 2u);

    // A next page asked for the previous filter lands after the new first page: dropped.
    server->script("GET", "/api/explore", answer({{"total", 3}, {"items", {item("a"), item("b")}}}));
    run(store->load(true));
    server->script("GET", "/api/explore", answer({{"total", 3}, {"items", {item("late")}}}, 200, 400ms));
    const std::size_t asked = explores().size();
    auto more = store->load(false);
    tp::spinUntil([&] { return explores().size() == asked + 1; });
    EXPECT_TRUE(store->isLoadingMore.peek());
    EXPECT_FALSE(store->isLoading.peek());
    store->category = std::string("apps");
    server->script("GET", "/api/explore", answer({{"total", 1}, {"items", {item("app")}}}));
    auto reset = store->load(true);
    EXPECT_TRUE(store->isLoading.peek());
    EXPECT_FALSE(store->isLoadingMore.peek());
    // No next page while a new first page is on its way: its offset would be the old list's.
    run(store->load(false));
    tp::spinUntil([&] { return reset.done() && more.done(); });
    EXPECT_EQ(ids(), std::vector<std::string>{"app"});
    EXPECT_FALSE(store->isLoading.peek());
    EXPECT_FALSE(store->isLoadingMore.peek());
}

TEST_F(ExploreStoreTest, PagesNeverRepeatAnItem) {
    server->script("GET", "/api/explore", answer({{"total", 6}, {"items", {item("a"), item("b")}}}));
    server->script("GET", "/api/explore", answer({{"total", 6}, {"items", {item("b"), item("c")}}}));
    run(store->load(true));
    run(store->load(false));
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));
    // The offset counts what the service handed out, not what was kept.
    server->script("GET", "/api/explore", answer({{"total", 6}, {"items", {item("d")}}}));
    run(store->load(false));
    EXPECT_EQ(queryOf(explores().back())["offset"], "4");
}

TEST_F(ExploreStoreTest, FailuresKeepWhatIsShownAndTheNextFirstPageClearsThem) {
    run(store->load(true));
    server->script("GET", "/api/explore", failing(500, "Gallery down."));
    run(store->load(false));
    EXPECT_EQ(store->items.peek().size(), 40u);
    EXPECT_EQ(store->error.peek(), "Gallery down.");
    EXPECT_FALSE(store->isLoadingMore.peek());

    run(store->load(false));  // a next page that works leaves the text
    EXPECT_EQ(store->items.peek().size(), 80u);
    EXPECT_EQ(store->error.peek(), "Gallery down.");

    server->script("GET", "/api/explore", failing(503, "Busy."));
    run(store->load(true));
    EXPECT_EQ(store->items.peek().size(), 80u);
    EXPECT_EQ(store->total.peek(), 100);
    EXPECT_EQ(store->error.peek(), "Busy.");

    // An answer without total or counts: nothing further until the next first page.
    server->script("GET", "/api/explore", answer({{"items", {item("x")}}}));
    run(store->load(true));
    EXPECT_FALSE(store->error.peek());
    EXPECT_FALSE(store->counts.peek());
    EXPECT_EQ(store->total.peek(), 0);
    server->clearRequests();
    run(store->load(false));
    EXPECT_TRUE(explores().empty());
}

TEST_F(ExploreStoreTest, A401EndsTheSessionWithoutAnErrorText) {
    run(store->load(true));
    server->script("GET", "/api/explore", failing(401, "Session expired."));
    run(store->load(true));
    EXPECT_FALSE(account->token.peek());
    EXPECT_FALSE(store->error.peek());
    EXPECT_FALSE(store->isLoading.peek());
    EXPECT_EQ(store->items.peek().size(), 40u);  // the public gallery stays

    // Signed out the gallery still loads.
    run(store->load(true));
    EXPECT_EQ(store->items.peek().size(), 40u);
    EXPECT_FALSE(store->error.peek());
}

}  // namespace
}  // namespace talvo::explore_test
