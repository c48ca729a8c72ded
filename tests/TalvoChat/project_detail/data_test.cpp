// The data tab on the stand-in: usage, collections and documents, the SQL console with its
// write confirmation, and the policy editor; answers that arrive late are dropped.
#include "TalvoChat/project_detail/project_tabs.h"
#include "platform/async/testing.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"

namespace talvo::detail_test {
namespace {

struct DataTest : DetailFixture {
    void openData(const std::string& id = "proj-1", bool arabic = false) {
        openProject(id, arabic);
        pickTab(arabic ? "البيانات" : "Data");
    }
    static ScriptedAnswer slow(const json& value, std::chrono::milliseconds ms) {
        ScriptedAnswer a = answer(value);
        a.delay = ms;
        return a;
    }
};

TEST_F(DataTest, ShowsUsageCollectionsAndDocuments) {
    openData();
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1/data"), 1u);
    for (const char* text : {"documents", "192 B", "collections", "bookings (1)", "notes (2)", "Read: owner", "·",
                             "Write: users", "bk-1", "SQL console", "Read-only by default.", "API access"})
        EXPECT_TRUE(shows(text)) << text;
    snapshots("data");

    tapText("notes (2)");
    waitIdle();
    EXPECT_TRUE(shows("doc-1"));
    EXPECT_TRUE(shows("Read: public"));
    tapText("doc-1");
    settle();
    tapId("data.document.delete.doc-1");
    waitIdle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1/data/notes/doc-1"), 1u);
    EXPECT_FALSE(shows("doc-1"));
    EXPECT_TRUE(shows("notes (1)"));

    // Leaving the tab and coming back keeps what is held: nothing is fetched again.
    pickTab("Files");
    pickTab("Data");
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1/data"), 2u);  // the re-read after the deletion
}

TEST_F(DataTest, AFailedFirstLoadOffersARetry) {
    server.script("GET", "/api/projects/proj-2/data", failing(503, "Database asleep."));
    openData("proj-2", true);
    EXPECT_TRUE(shows("قاعدة البيانات"));
    EXPECT_TRUE(shows("Database asleep."));
    snapshots("data-error");
    tapText("إعادة المحاولة");
    waitIdle();
    EXPECT_TRUE(shows("recipes (1)"));
    EXPECT_FALSE(shows("Database asleep."));
}

TEST_F(DataTest, LateDocumentsOfAnotherCollectionAreDroppedAndDeletesUseTheirCollection) {
    openData();
    ProjectsStore& s = store();
    // "notes" answers late; "bookings" is chosen meanwhile.
    server.script("GET", "/api/projects/proj-1/data/notes", slow({{"ok", true}, {"data", {{{"id", "doc-9"}}}}}, 300ms));
    auto late = s.selectCollection("notes");
    auto now = s.selectCollection("bookings");
    waitFor([&] { return late.done() && now.done(); });
    EXPECT_EQ(s.selectedCollection.peek(), "bookings");
    ASSERT_EQ(s.documents.peek().size(), 1u);
    EXPECT_EQ(s.documents.peek()[0].id, "bk-1");

    // The selection moves on before a delete: the document goes from the collection it came from.
    s.selectedCollection = std::string("notes");
    tp::runUntilDone(s.deleteDocument(s.documents.peek()[0]));
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1/data/bookings/bk-1"), 1u);
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1/data/notes/bk-1"), 0u);

    // Another project's summary is not this project's: the tab loads its own.
    s.dataProjectID = std::string("proj-9");
    EXPECT_TRUE(ProjectDataTab::needsLoad(s));
}

TEST_F(DataTest, TheConsoleRunsReadsAndAsksBeforeWrites) {
    openData();
    tapId("data.sql.run");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/sql")), json({{"sql", "SELECT 1;"}, {"write", false}}));
    // The stand-in's database answers: one row, in the time it took.
    EXPECT_TRUE(harness->findTextContaining("1 rows · "));
    snapshots("sql");

    tapId("data.sql.write");
    tapId("data.sql.run");
    settle();
    ASSERT_FALSE(harness->presentations().empty());
    EXPECT_EQ(harness->presentations().back().title, "Run a write statement?");
    ASSERT_TRUE(harness->tapMenuItem("Cancel"));
    settle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/sql"), 1u);
    tapId("data.sql.run");
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Run write"));
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/sql")),
              json({{"sql", "SELECT 1;"}, {"write", true}, {"confirm", "WRITE"}}));

    // A refusal shows the service's words.
    server.script("POST", "/api/projects/proj-1/sql", failing(403, "The console is read-only."));
    tapId("data.sql.write");
    tapId("data.sql.run");
    waitIdle();
    EXPECT_TRUE(shows("The console is read-only."));
    EXPECT_FALSE(shows("1 rows · 3ms"));
}

TEST_F(DataTest, RunWaitsForItsAnswerAndOnlyTheLatestIsShown) {
    openData();
    server.script("POST", "/api/projects/proj-1/sql",
                  slow({{"columns", {"n"}}, {"rows", {{1}}}, {"rowCount", 1}, {"tookMs", 9}}, 300ms));
    tapId("data.sql.run");
    settle();
    EXPECT_TRUE(store().sqlRunning.peek());
    tapId("data.sql.run");  // disabled while the first waits
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/sql"), 1u);
    EXPECT_TRUE(shows("1 rows · 9ms"));

    // Two runs in flight (started by code): the earlier answer never lands.
    server.script("POST", "/api/projects/proj-1/sql", slow({{"rows", {{1}}}, {"rowCount", 1}, {"tookMs", 111}}, 300ms));
    server.script("POST", "/api/projects/proj-1/sql", answer({{"rows", {{2}}}, {"rowCount", 1}, {"tookMs", 222}}));
    const std::size_t sent = countOf("POST", "/api/projects/proj-1/sql");
    auto first = store().runSQL("select 1", false);
    waitFor([&] { return countOf("POST", "/api/projects/proj-1/sql") == sent + 1; });
    auto second = store().runSQL("select 2", false);
    waitFor([&] { return first.done() && second.done(); });
    ASSERT_TRUE(store().sqlResult.peek());
    EXPECT_EQ(store().sqlResult.peek()->tookMs, 222);
    EXPECT_FALSE(store().sqlRunning.peek());

    SqlEnvelope counted;
    counted.rowCount = 5;
    counted.rows = std::vector<std::vector<JSONValue>>(3);
    EXPECT_EQ(ProjectDataTab::resultLine(counted, ResolvedLanguage::arabic), "5 صف · 0ms");
    counted.rowCount.reset();
    EXPECT_EQ(ProjectDataTab::resultLine(counted, ResolvedLanguage::english), "3 rows · 0ms");
}

TEST_F(DataTest, ThePolicyEditorSavesAndCloses) {
    openData();
    const ui::Found chip = harness->findIdentifier("data.collection.bookings");
    ASSERT_TRUE(chip);
    harness->longPress(chip.center());
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Policy"));
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_EQ(harness->presentations().back().detent, "medium");
    EXPECT_TRUE(shows("The policy applies to the project's data API."));
    snapshots("policy");
    tapId("policy.save");
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/collections")),
              json({{"collection", "bookings"}, {"read", "owner"}, {"write", "users"}}));
    EXPECT_EQ(sheets(), 0u);

    // Defaults for a collection without policies, and a value outside the three kept as it is.
    ProjectDataTab::Model model;
    DataCollection bare;
    bare.collection = "x";
    ProjectDataTab::openPolicy(model, bare);
    EXPECT_EQ(model.readPolicy.peek(), "public");
    EXPECT_EQ(model.writePolicy.peek(), "owner");
    bare.read = "staff";
    ProjectDataTab::openPolicy(model, bare);
    EXPECT_EQ(model.readPolicy.peek(), "staff");
    EXPECT_EQ(ProjectDataTab::chipTitle(bare), "x (0)");
}

}  // namespace
}  // namespace talvo::detail_test
