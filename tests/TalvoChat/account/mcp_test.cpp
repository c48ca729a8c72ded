// The MCP connections screen on the stand-in: the cards with their tools, the add sheet
// with its header checks, testing and deleting a connection.
#include "TalvoChat/account/mcp_connections_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

// Drives the MCP connections screen: cards built from scripted lists, the add sheet, and the test
// and delete buttons of a card. The tests go through openConnections, and those that add a
// connection then use openSheet and fill before submitting. What was sent is read back from the
// service's request log, since a refused form must leave no POST there. Tool summaries and header
// parsing are also checked directly on the view's static functions.
struct MCPTest : AccountTest {
    void SetUp() override {
        AccountTest::SetUp();
        snapshotArea = "admin";
    }
    void openConnections() { openScreen("connections", "Connections"); }
    // Finds the field by the text it shows, which is the placeholder while it is empty. Nothing is
    // cleared first, so it suits empty fields only; typing into a filled one would mix with the
    // old text.
    void fill(const std::string& placeholder, const std::string& text) {
        ASSERT_TRUE(harness->focus(harness->findField(placeholder))) << placeholder;
        harness->type(text);
    }
    void openSheet() {
        tapId("mcp.add");
        harness->advance(0.6);
        ASSERT_EQ(sheets(), 1u);
    }
    // Listing and adding use the same path, so a count by path alone would include the loads. Only
    // POSTs are counted here.
    std::size_t posts() {
        std::size_t n = 0;
        for (const auto& r : server.requests()) n += r.method == "POST" && r.path == "/api/mcp/connections";
        return n;
    }
};

TEST_F(MCPTest, CardsShowToolsAndTheLastError) {
    server.script("GET", "/api/mcp/connections",
                  answer(json{{"connections",
                               {{{"id", "mcp-1"}, {"name", "Docs"}, {"url", "https://mcp.talvo.example/docs"},
                                 {"tools", json::array({"search", {{"name", "fetch"}}, {{"other", 1}}, 3, 2.5, true})},
                                 {"lastError", "Timed out after 30 s."}},
                                {{"id", "mcp-2"}, {"tools", json::object()}}}}}));
    openConnections();
    EXPECT_TRUE(shows(ui::outsideText("Docs")));
    // The count takes in all six entries, but the summary names five: {"other": 1} has no name and
    // is left out there. Numbers and booleans are written as text.
    EXPECT_TRUE(shows("6 tools"));
    EXPECT_TRUE(shows("search · fetch · 3 · 2.5 · true"));
    EXPECT_TRUE(shows("Timed out after 30 s."));
    EXPECT_TRUE(shows(ui::outsideText("mcp-2")));  // no name: its id
    EXPECT_FALSE(shows("0 tools"));  // an object is no list of tools
    snapshots("mcp");
}

TEST_F(MCPTest, ToolSummaryWritesEachKindOnce) {
    using V = MCPConnectionsView;
    // Null and the array are dropped without leaving a separator behind. The whole number -4.0
    // loses its fraction, and 1e20 is written with an exponent.
    EXPECT_EQ(V::toolSummary({JSONValue(1e20), JSONValue(nullptr), JSONValue(JSONValue::Array{}), JSONValue(-4.0)}),
              "1e+20 · -4");
    EXPECT_EQ(V::toolSummary({JSONValue(JSONValue::Object{})}), "");
}

TEST_F(MCPTest, HeadersMustBeAnObjectOfStrings) {
    using V = MCPConnectionsView;
    // Blank text means no headers and gives an empty map, which differs from the missing result
    // that marks a refusal.
    EXPECT_EQ(V::parseHeaders(" \n "), (std::map<std::string, std::string>{}));
    EXPECT_EQ(V::parseHeaders(R"({"Authorization": "Bearer x"})"),
              (std::map<std::string, std::string>{{"Authorization", "Bearer x"}}));
    // One value that isn't a string refuses the whole object, null included. An array, a bare
    // string and broken text are refused as well.
    for (const char* bad : {R"({"n": 1})", R"({"n": null})", R"(["a"])", R"("text")", "not json", "{"})
        EXPECT_FALSE(V::parseHeaders(bad)) << bad;
}

TEST_F(MCPTest, AddingRefusesBadHeadersThenSendsTheFormAsTyped) {
    openConnections();
    openSheet();
    EXPECT_TRUE(shows("MCP connection"));
    fill("Notion", " Notes ");
    fill("https://mcp.example.com/sse", "https://mcp.talvo.example/notes");
    // Well-formed JSON, but 5 is not a string, so the form is refused before anything is sent,
    // with the same message as broken text.
    fill("{\"Authorization\": \"Bearer …\"}", "{\"Authorization\": 5}");
    const auto headers = harness->focusedField();
    ASSERT_TRUE(headers);
    EXPECT_EQ(headers->kind, ui::TextFieldInfo::Kind::secure);  // masked
    tapId("mcp.submit");
    waitIdle();
    EXPECT_TRUE(shows("Headers aren't valid JSON."));
    EXPECT_EQ(posts(), 0u);
    snapshots("mcp-add");

    // Closing drops the typed headers, and only them.
    tapId("mcp.close");
    harness->advance(0.6);
    EXPECT_EQ(sheets(), 0u);
    openSheet();
    // The kept name is found by its own text. The headers field is found by its placeholder, which
    // shows that it was emptied.
    EXPECT_TRUE(harness->findField(" Notes "));
    EXPECT_TRUE(harness->findField("{\"Authorization\": \"Bearer …\"}"));  // empty again
    fill("{\"Authorization\": \"Bearer …\"}", "{\"Authorization\": \"Bearer t0k\"}");
    tapId("mcp.submit");
    waitIdle();
    ASSERT_EQ(posts(), 1u);
    const json sent = body(*lastPost("/api/mcp/connections"));
    // The blanks around the name are sent untrimmed.
    EXPECT_EQ(sent["name"], " Notes ");
    EXPECT_EQ(sent["headers"], json({{"Authorization", "Bearer t0k"}}));
    EXPECT_EQ(sheets(), 0u);
    EXPECT_TRUE(shows("تمت إضافة الاتصال."));
    EXPECT_TRUE(shows(ui::outsideText(" Notes ")));
}

TEST_F(MCPTest, ARefusedAddStaysOpenWithTheServicesText) {
    openConnections();
    openSheet();
    fill("Notion", "Plain");
    fill("https://mcp.example.com/sse", "http://mcp.talvo.example/plain");
    tapId("mcp.submit");
    waitIdle();
    EXPECT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("The server URL must use https."));
}

TEST_F(MCPTest, TestChecksTheAnswerAndReloadsAndIdsStayOneSegment) {
    // The id holds a path and a query separator. In the request they must be escaped, "/" as %2F
    // and "?" as %3F, or the id would split into more than one segment.
    const json odd{{"connections", {{{"id", "a/b?c"}, {"name", "Odd"}, {"url", "https://x.example"}}}}};
    // Each scripted answer serves one load, so the list is scripted twice: for opening the screen
    // and for the reload.
    server.script("GET", "/api/mcp/connections", answer(odd));
    server.script("GET", "/api/mcp/connections", answer(odd));  // the reload after the test
    openConnections();
    server.script("POST", "/api/mcp/connections/a%2Fb%3Fc/test",
                  answer(json{{"ok", false}, {"message", "The server did not answer."}}));
    const auto lists = count("/api/mcp/connections");
    // Identifiers on the screen keep the raw id; only the request path is escaped.
    scrollTo("mcp.test.a/b?c");
    tapId("mcp.test.a/b?c");
    waitIdle();
    EXPECT_EQ(count("/api/mcp/connections/a%2Fb%3Fc/test"), 1u);
    EXPECT_TRUE(shows("The server did not answer."));
    EXPECT_FALSE(showsContaining("Connection works"));
    // The list is reloaded even though the test reported a failure.
    EXPECT_EQ(count("/api/mcp/connections"), lists + 1);  // reloaded

    tapId("mcp.delete.a/b?c");
    waitIdle();
    EXPECT_EQ(count("/api/mcp/connections/a%2Fb%3Fc"), 1u);
}

TEST_F(MCPTest, AWorkingTestSaysHowManyTools) {
    openConnections();
    tapId("mcp.test.mcp-1");
    waitIdle();
    EXPECT_TRUE(shows("Connection works — 2 tools."));
    tapId("mcp.delete.mcp-1");
    waitIdle();
    EXPECT_TRUE(shows("No connections"));
    // With the last connection deleted, the empty state offers its own button, tapped by its text
    // here, and it must open the same sheet.
    tapText("Add connection");
    harness->advance(0.6);
    EXPECT_EQ(sheets(), 1u);
}

}  // namespace
}  // namespace talvo::account_test
