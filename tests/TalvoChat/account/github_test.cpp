// The GitHub screen on the stand-in: connecting by the web page or a token, the searched
// and paged repositories, importing one, and disconnecting.
#include "TalvoChat/account/github_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

// Drives the GitHub screen from the disconnected state through linking, searching, importing and
// disconnecting, and compares the screen with the requests the service received. Most paths go
// through linkToken, which opens the token section, types into the masked field and sends it; the
// repository tests need that step first. Pages meant for the browser are collected in a list
// instead of being requested. Taps repeated during a slow answer show that an import is sent once.
struct GitHubTest : AccountTest {
    void SetUp() override {
        AccountTest::SetUp();
        snapshotArea = "admin";
    }
    void openGitHub() { openScreen("github", "GitHub"); }
    void linkToken(const std::string& token) {
        tapId("github.usePAT");
        // The token section has to be laid out after the tap before its field can be found.
        harness->update();
        ASSERT_TRUE(harness->focus(harness->findField("ghp_…")));
        harness->type(token);
        // Typed into a masked field.
        const auto field = harness->focusedField();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->kind, ui::TextFieldInfo::Kind::secure);
        // Skipped for an empty token: find("") gives 0, not npos, so the check would fail with
        // nothing shown.
        if (!token.empty()) {
            EXPECT_EQ(field->displayed.find(token), std::string::npos);
        }
        scrollTo("github.linkToken");
        tapId("github.linkToken");
        waitIdle();
    }
};

TEST_F(GitHubTest, NotConnectedOffersTheWebPageAndATokenThatIsNeverShown) {
    openGitHub();
    EXPECT_TRUE(shows("Not connected"));
    EXPECT_TRUE(shows("Connect account"));
    EXPECT_FALSE(shows("Repositories"));
    tapId("github.oauth");
    ASSERT_EQ(opened.size(), 1u);
    // The web page is handed to the URL opener under the service's base address; the screen stays
    // where it is, and the token path is tried next.
    EXPECT_EQ(opened[0], server.baseURL() + "/api/github/connect");
    snapshots("github-connect");

    linkToken("ghp_secret123");
    EXPECT_EQ(body(*lastPost("/api/github/token"))["token"], "ghp_secret123");
    ASSERT_TRUE(shows("Connected"));
    EXPECT_TRUE(shows("@demo-dev"));
    EXPECT_TRUE(shows("token"));
    EXPECT_TRUE(shows("demo-dev/site"));
    EXPECT_TRUE(shows("2"));  // the header's count
    // The token is gone from the screen and from its state.
    EXPECT_FALSE(showsContaining("ghp_secret123"));
    EXPECT_FALSE(harness->findIdentifier("github.token"));
    snapshots("github-connected");
}

TEST_F(GitHubTest, ARefusedTokenStaysMaskedAndTheSectionOpen) {
    openGitHub();
    // Nothing is typed, so this tests the refusal of an empty token; the helper still checks that
    // the field is masked.
    linkToken("");
    EXPECT_TRUE(shows("Paste a token."));
    EXPECT_TRUE(harness->findField("ghp_…"));  // the section stays open for another try
}

TEST_F(GitHubTest, SearchSendsTheTypedTextAndImportsOnce) {
    openGitHub();
    linkToken("ghp_ok");
    ASSERT_TRUE(harness->focus(harness->findField("Search repos")));
    harness->type("notes");
    harness->submit();
    waitIdle();
    // Read after the search has settled, so this is the search request and not the listing that
    // followed linking.
    const auto listed = last("/api/github/repos");
    ASSERT_TRUE(listed);
    // Looks for a part of the query only, which leaves room for other parameters beside the search
    // text.
    EXPECT_NE(listed->query.find("q=notes"), std::string::npos) << listed->query;
    EXPECT_FALSE(shows("demo-dev/site"));
    ASSERT_TRUE(shows("demo-dev/notes-app"));

    // A second tap while the import is on its way sends nothing more.
    server.script("POST", "/api/github/import",
                  slow(json{{"ok", true}, {"project", {{"id", "proj-9"}, {"title", "notes-app"}, {"summary", "Imported."}}}}));
    tapId("github.import.demo-dev/notes-app");
    // The button must still be there during the import; otherwise the second tap would hit nothing
    // and the count of one would prove nothing.
    EXPECT_TRUE(harness->findIdentifier("github.import.demo-dev/notes-app"));
    tapId("github.import.demo-dev/notes-app");
    waitIdle();
    EXPECT_EQ(count("/api/github/import"), 1u);
    // The import is sent by full name, the first choice of importName, and not by the short name
    // shown as its title.
    EXPECT_EQ(body(*lastPost("/api/github/import"))["repoFullName"], "demo-dev/notes-app");
    EXPECT_TRUE(shows("Last import"));
    EXPECT_TRUE(shows(ui::outsideText("notes-app")));
    EXPECT_TRUE(shows("Imported. Preparing the workspace may take a moment."));
    scrollTo("github.openProjects");
    tapId("github.openProjects");
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::projects);
}

TEST_F(GitHubTest, AnUnconfiguredServiceAndDisconnecting) {
    server.script("GET", "/api/github/status", answer(json{{"ok", true}, {"enabled", false}, {"connected", false}}));
    openGitHub();
    EXPECT_TRUE(shows("GitHub integration isn't configured on the server."));
    tapId("github.oauth");
    EXPECT_TRUE(opened.empty());

    tapId("github.reload");
    waitIdle();
    linkToken("ghp_ok");
    ASSERT_TRUE(shows("Connected"));
    tapId("github.disconnect");
    waitIdle();
    // Disconnecting takes the status back to its not yet known text while the connect card is
    // offered again. The stored repositories must be emptied as well, not just hidden.
    EXPECT_TRUE(shows("Checking the connection…"));
    EXPECT_TRUE(shows("Connect account"));
    EXPECT_TRUE(app->account.githubRepos.peek().empty());
}

TEST_F(GitHubTest, RowsFallBack) {
    GitHubRepo named;
    named.name = "site";
    // The full name wins over the short one, and a repository with neither has no import name, so
    // the result is empty.
    EXPECT_EQ(GitHubView::importName(named), "site");
    named.fullName = "me/site";
    EXPECT_EQ(GitHubView::importName(named), "me/site");
    EXPECT_FALSE(GitHubView::importName(GitHubRepo{}));
}

}  // namespace
}  // namespace talvo::account_test
