// The projects' data lives in a real SQLite database kept in the stand-in's data folder: the
// console's statements run on it with real results and the engine's own errors, writes need
// the flag and the confirming word, the data routes see what a write changed, and nothing a
// statement says reaches a file other than the project's own.
#include "tools/service-standin/standin.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <set>

namespace talvo::standin {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Each test gets its own temporary folder and its own server. Requests go through sql(), which
// builds the console's body for proj-1, or straight through call(), which adds the member token
// and returns the status with the parsed answer. Members are destroyed in reverse order, so dir
// must stay above server: the server then goes first, while its folder still exists.
class StandinDatabase : public ::testing::Test {
protected:
    talvo::test::TempDir dir;
    ServiceStandin server;
    void SetUp() override {
        server.setDataFolder((dir.path() / "data").string());
        // A fatal failure in SetUp keeps the test body from running, so no test talks to a server
        // without a port.
        ASSERT_GT(server.start(), 0);
    }
    struct Answer {
        int status = 0;
        json body;
    };
    // GET and DELETE leave body unused, and any other method name is sent as a POST. A request
    // that gets no response yields the default Answer, whose status 0 matches none of the expected
    // ones.
    Answer call(const std::string& method, const std::string& path, const json& body = nullptr) {
        httplib::Client client("127.0.0.1", server.port());
        const httplib::Headers auth = {{"Authorization", std::string("Bearer ") + ServiceStandin::memberToken}};
        const auto res = method == "GET"      ? client.Get(path, auth)
                         : method == "DELETE" ? client.Delete(path, auth)
                                              : client.Post(path, auth, body.dump(), "application/json");
        if (!res) return {};
        // With exceptions turned off, an answer that is not JSON becomes a discarded value instead
        // of throwing, and its status can still be checked.
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    Answer sql(const std::string& statement, bool write = false) {
        json body = {{"sql", statement}, {"write", write}};
        // The confirming word travels only together with the flag, so a call without write is an
        // unconfirmed one in both respects.
        if (write) body["confirm"] = "WRITE";
        return call("POST", "/api/projects/proj-1/sql", body);
    }
    // Lists folders as well as files, relative to root; that is why "data" itself stands in the
    // expected set further down.
    std::set<std::string> filesUnder(const fs::path& root) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(root)) names.insert(fs::relative(entry.path(), root).string());
        return names;
    }
};

TEST_F(StandinDatabase, AnswersFromTheSeededCollections) {
    Answer a = sql("SELECT id, title FROM notes ORDER BY id;");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["columns"], json({"id", "title"}));
    // The rows need json::array spelled out: a braced list of pairs that each start with a string,
    // such as {{"doc-1", "Hello"}, {"doc-2", "World"}}, would become an object with doc-1 and
    // doc-2 as keys.
    EXPECT_EQ(a.body["rows"], json::array({json::array({"doc-1", "Hello"}), json::array({"doc-2", "World"})}));
    EXPECT_EQ(a.body["rowCount"], 2);
    EXPECT_TRUE(a.body["tookMs"].is_number_integer());
    // A reading statement that merely mentions a writing word is a read.
    a = sql("SELECT 'drop the ball' AS advice, count(*) AS n FROM bookings");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body["rows"], json::array({json::array({"drop the ball", 1})}));
    // Results of any size, values of every kind.
    a = sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
            "SELECT i, i * 0.5 AS half, NULL AS empty, x'CAFE' AS bytes FROM n");
    ASSERT_EQ(a.status, 200) << a.body;
    ASSERT_EQ(a.body["rows"].size(), 2000u);
    EXPECT_EQ(a.body["rowCount"], 2000);
    // The recursion stops once i reaches 2000, so index 1999 holds i = 2000 and half = 1000. JSON
    // has no type for bytes, so the blob arrives as text in SQL's own literal form.
    EXPECT_EQ(a.body["rows"][1999], json({2000, 1000.0, nullptr, "x'CAFE'"}));
    EXPECT_EQ(call("GET", "/api/projects/proj-1/sql").body["tables"], json({"bookings", "notes"}));
    EXPECT_TRUE(fs::exists(dir.path() / "data/proj-1.sqlite"));
}

TEST_F(StandinDatabase, BadStatementsGetTheEnginesError) {
    for (const auto& [statement, message] : std::vector<std::pair<std::string, std::string>>{
             {"SELECT * FROM nope", "no such table: nope"},
             {"SELEC 1", "near \"SELEC\": syntax error"},
             {"SELECT title FROM notes WHERE", "incomplete input"}}) {
        // The last statement breaks off after WHERE, so the parser has no token to blame and its
        // message differs in form from the one for SELEC.
        const Answer a = sql(statement);
        EXPECT_EQ(a.status, 400) << statement;
        EXPECT_EQ(a.body.value("error", ""), "sql_error") << statement;
        EXPECT_EQ(a.body.value("message", ""), message) << statement;
    }
}

TEST_F(StandinDatabase, WritesNeedTheConfirmationAndShowInTheData) {
    // Unconfirmed writes are refused before they run, also after a read or behind a WITH.
    for (const std::string statement : {"DELETE FROM notes", "SELECT 1; DELETE FROM notes",
                                         "WITH gone AS (SELECT 'doc-1') DELETE FROM notes WHERE id IN gone",
                                         "CREATE TABLE t (a)", "INSERT INTO notes (id) VALUES ('x') RETURNING id"}) {
        // The INSERT with RETURNING hands back rows as a SELECT does, yet must still count as a
        // write.
        const Answer a = sql(statement);
        EXPECT_EQ(a.status, 403) << statement;
        EXPECT_EQ(a.body.value("error", ""), "read_only") << statement;
    }
    // Still the two seeded notes: any of the refused DELETEs or the INSERT would have changed the
    // count. The inner list has one element, so it stays an array and the value is [[2]].
    EXPECT_EQ(sql("SELECT count(*) FROM notes").body["rows"], json({{2}}));

    Answer a = sql("INSERT INTO notes (id, title) VALUES ('doc-3', 'مرحبا'), ('doc-4', 'Again')", true);
    ASSERT_EQ(a.status, 200) << a.body;
    // Without RETURNING, rowCount is the number of rows written, here the two inserted, and
    // columns is an empty array rather than null.
    EXPECT_EQ(a.body["rowCount"], 2);
    EXPECT_EQ(a.body["columns"], json::array());
    a = sql("UPDATE notes SET title = upper(title) WHERE id = 'doc-4' RETURNING id, title", true);
    EXPECT_EQ(a.body["rows"], json::array({json::array({"doc-4", "AGAIN"})}));
    // The data tab's routes read the same database.
    const json notes = call("GET", "/api/projects/proj-1/data/notes").body["data"];
    ASSERT_EQ(notes.size(), 4u);
    // The route lifts id out of the row and puts the remaining columns under data.
    EXPECT_EQ(notes[2], json({{"id", "doc-3"}, {"data", {{"title", "مرحبا"}}}}));
    EXPECT_EQ(sql("CREATE TABLE visits (day TEXT, count INTEGER)", true).status, 200);
    json summary = call("GET", "/api/projects/proj-1/data").body["collections"];
    // A table made by plain SQL counts as a collection too: bookings, notes and visits, in that
    // order, which the indexes below rely on.
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(summary[1]["collection"], "notes");
    EXPECT_EQ(summary[1]["count"], 4);
    EXPECT_EQ(summary[1]["read"], "public");
    EXPECT_EQ(summary[2]["collection"], "visits");
    EXPECT_EQ(call("DELETE", "/api/projects/proj-1/data/notes/doc-1").status, 200);
    EXPECT_EQ(call("DELETE", "/api/projects/proj-1/collections/bookings").status, 200);
    // Now the other direction: deletions made through the data routes must show in SQL. Of the
    // four notes only doc-1 is gone, and the deleted collection has lost its whole table, not just
    // its rows.
    EXPECT_EQ(sql("SELECT id FROM notes ORDER BY id").body["rows"], json({{"doc-2"}, {"doc-3"}, {"doc-4"}}));
    EXPECT_EQ(sql("SELECT * FROM bookings").body.value("message", ""), "no such table: bookings");
    // Another project has a database of its own.
    EXPECT_EQ(call("POST", "/api/projects/proj-2/sql", {{"sql", "SELECT name FROM recipes"}}).body["rows"], json({{"Soup"}}));
    // sql() is tied to proj-1, so the second project is asked through call().
    EXPECT_EQ(call("POST", "/api/projects/proj-2/sql", {{"sql", "SELECT * FROM notes"}}).status, 400);
}

TEST_F(StandinDatabase, NoStatementReachesAnotherFile) {
    // Placed beside the data folder but inside the temporary one, so the listing at the end would
    // show it.
    const fs::path outside = dir.path() / "outside.db";
    const std::string target = "'" + outside.string() + "'";
    for (const std::string& statement : std::vector<std::string>{
             "ATTACH DATABASE " + target + " AS other", "VACUUM INTO " + target, "SELECT load_extension(" + target + ")",
          "PRAGMA journal_mode = WAL", "PRAGMA temp_store_directory = " + target, "PRAGMA writable_schema = ON"}) {
        // Sent as a confirmed write, so the refusal cannot be the 403 for a missing confirmation;
        // it has to come as an SQL error.
        const Answer a = sql(statement, true);
        EXPECT_EQ(a.status, 400) << statement << " " << a.body;
        EXPECT_EQ(a.body.value("error", ""), "sql_error") << statement;
    }
    EXPECT_FALSE(fs::exists(outside));
    // The exact set also rules out side files, such as the -wal file SQLite keeps next to a
    // database in WAL mode.
    EXPECT_EQ(filesUnder(dir.path()), (std::set<std::string>{"data", "data/proj-1.sqlite"}));
    // Reading what the schema is stays possible.
    EXPECT_EQ(sql("PRAGMA table_info(notes)").status, 200);
}

TEST_F(StandinDatabase, EachStartMakesTheDatabaseAnew) {
    ASSERT_EQ(sql("DELETE FROM notes", true).status, 200);
    // The first server stops before another one takes over the same folder.
    server.stop();
    ServiceStandin again;
    again.setDataFolder((dir.path() / "data").string());
    ASSERT_GT(again.start(), 0);
    httplib::Client client("127.0.0.1", again.port());
    // The request is written out by hand because the fixture's helpers talk to the first server.
    const auto res = client.Post("/api/projects/proj-1/sql", {{"Authorization", std::string("Bearer ") + ServiceStandin::memberToken}},
                                 json({{"sql", "SELECT count(*) FROM notes"}}).dump(), "application/json");
    ASSERT_TRUE(res);
    // Two notes again, although the folder was last left with an empty table.
    EXPECT_EQ(json::parse(res->body)["rows"], json({{2}}));
}

}  // namespace
}  // namespace talvo::standin
