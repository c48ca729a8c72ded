// The projects tab in the whole app on the stand-in: usage tiles, quick links, the list
// with its rows, deleting from a row's menu, and the creation sheet.
#include "TalvoChat/foundation/formatting.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/projects/create_project_sheet.h"
#include "TalvoChat/projects/projects_root_view.h"
#include "TalvoChat/projects/projects_store.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

namespace talvo::projects_test {
namespace {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

// A case calls openTab first, and openSheet only after it, because the sheet is opened from a
// button on that tab.
struct ProjectsScreenTest : test::SignedInAppFixture {
    void SetUp() override {
        SignedInAppFixture::SetUp();
        snapshotArea = "projects";
    }
    ui::Harness& openTab(bool arabic = false) {
        launchOn(AppTab::projects, {.arabic = arabic});
        // The tab asks for its list when it appears, and the cases read the screen straight after
        // this call, so the answer has to be in by then.
        waitIdle();
        return *harness;
    }
    // Opens the creation sheet from the plus button.
    void openSheet() {
        tapId("projects.new");
        harness->advance(0.6);
        settle();
        // A fatal assertion leaves only this helper, not the calling test, so when no sheet is up
        // the test's own later steps run on and fail as well.
        ASSERT_EQ(sheets(), 1u);
    }
};

TEST_F(ProjectsScreenTest, ListsTheProjectsWithUsageAndRows) {
    openTab();
    EXPECT_TRUE(shows("My projects"));
    // Three seeded projects against a limit of ten.
    EXPECT_TRUE(shows("3/10"));
    EXPECT_TRUE(shows("Pro"));
    EXPECT_TRUE(shows("All projects"));
    // The expected text goes through ui::outsideText because the screen passes service titles
    // through it too; a plain literal would not have to match.
    EXPECT_TRUE(shows(ui::outsideText("Demo site")));
    EXPECT_TRUE(shows("Published"));
    EXPECT_TRUE(shows("Hidden"));
    EXPECT_TRUE(shows("Draft"));
    EXPECT_TRUE(shows("No summary"));  // the recipe box has none
    EXPECT_TRUE(shows("ready"));
    EXPECT_FALSE(shows("empty"));       // a workspace that is empty says nothing
    snapshots("list");

    // Coming back to the tab with a list sends nothing.
    server.clearRequests();
    app->navigation.tab = AppTab::chat;
    settle();
    app->navigation.tab = AppTab::projects;
    settle();
    waitIdle();
    // The count starts at clearRequests, so the load from openTab isn't in it.
    EXPECT_EQ(countOf("GET", "/api/projects"), 0u);
}

// The store's fields are overwritten by hand and the views' static helpers are called on them, so
// each combination is checked without an answer from the service.
TEST_F(ProjectsScreenTest, TheDerivedValues) {
    openTab();
    ProjectsStore& store = app->projects;
    // No usage and no limits: the loaded count over 0, no storage, the account's plan.
    store.usage = std::nullopt;
    store.limits = std::nullopt;
    EXPECT_EQ(ProjectsRootView::projectCountText(store), "3/0");
    EXPECT_EQ(ProjectsRootView::storageText(store), "—");
    EXPECT_EQ(ProjectsRootView::planText(store, app->account), app->account.planName());

    // Units step by 1000, though plain bytes run up to 1023. 1024 is 1.024 KB and shows as "1 KB";
    // 999'999 is 999.999 KB and rounds up into "1 MB"; 5'000'000'000'000 stays in GB, the largest
    // unit here, with a grouping comma.
    const std::vector<std::pair<std::int64_t, std::string>> sizes = {
        {0, "—"}, {1, "1 B"}, {1023, "1023 B"}, {1024, "1 KB"}, {1'500'000, "1.5 MB"}, {999'999, "1 MB"},
        {2'250'000'000, "2.25 GB"}, {5'000'000'000'000, "5,000 GB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(byteCountText(bytes, "en_US"), text) << bytes;

    // Status words match by exact case, so "Published" isn't recognised and falls back to "Draft",
    // while "published" gets the success tint.
    EXPECT_EQ(ProjectRow::status("Published", ResolvedLanguage::english).text, "Draft");
    EXPECT_TRUE(ProjectRow::status("published", ResolvedLanguage::english).tint == Theme::success);
    EXPECT_EQ(ProjectRow::status("removed", ResolvedLanguage::arabic).text, "محذوف");
    EXPECT_EQ(ProjectRow::icon("site").symbol, "globe");
    EXPECT_EQ(ProjectRow::icon(std::nullopt).symbol, "shippingbox");
    // Exactly "empty" gives no text; any other case, such as "Empty", passes through as it came.
    EXPECT_FALSE(ProjectRow::workspaceStatusText("empty"));
    EXPECT_EQ(ProjectRow::workspaceStatusText("Empty"), "Empty");

    // The loading card only while nothing is listed.
    store.isLoading = true;
    EXPECT_EQ(ProjectsRootView::content(store), ProjectsRootView::Content::list);
    store.projects.set({});
    EXPECT_EQ(ProjectsRootView::content(store), ProjectsRootView::Content::loading);
    // The list is already empty here, so this flag alone decides between the loading card and the
    // empty state.
    store.isLoading = false;
    EXPECT_EQ(ProjectsRootView::content(store), ProjectsRootView::Content::empty);
}

TEST_F(ProjectsScreenTest, EmptyErrorAndAccessStates) {
    // Scripted before openTab, since opening the tab is what sends the request.
    server.script("GET", "/api/projects", answer({{"ok", true}, {"projects", json::array()}}));
    openTab();
    EXPECT_TRUE(shows("No projects yet"));
    snapshots("empty");

    server.script("GET", "/api/projects", answer({{"error", "down"}, {"message", "The list is resting."}}, 500));
    // The load is detached, so waitIdle is what lets it end before the text is checked.
    app->projects.loadProjects().detach();
    waitIdle();
    EXPECT_TRUE(shows("The list is resting."));
    snapshots("error");
    // Retry reloads; the banner goes when the load starts.
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    waitIdle();
    EXPECT_FALSE(shows("The list is resting."));
    EXPECT_TRUE(shows(ui::outsideText("Demo site")));
}

// A project's title is the service's text: an override or a control in it shows as its mark in
// the list and on the project's page (its title and header), in both languages.
TEST_F(ProjectsScreenTest, AProjectsTitleFromTheServiceShowsInert) {
    const std::string hostile = "Shop\u202Egpj.exe\x1b[2J\x07";
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        openTab(arabic);
        // Created through the store, so the title reaches the screen as service text, and the
        // returned id names the row to tap.
        const auto created = tp::runUntilDone(app->projects.createProject(hostile, "", "", "private"), std::chrono::seconds(10));
        ASSERT_TRUE(created.has_value());
        waitIdle();
        // Gathers navigation titles and drawn texts into one list. No text may hold the raw
        // override, escape or bell, and at least one must show the mark beside "Shop", on either
        // side. Without that last check a page that dropped the title would pass.
        const auto inert = [&](const std::string& where) {
            std::vector<std::string> texts = harness->navigationTitles();
            for (const auto& t : harness->allTexts()) texts.push_back(t.text);
            bool marks = false;
            for (const std::string& t : texts) {
                EXPECT_EQ(t.find("\u202E"), std::string::npos) << where << ": " << t;
                EXPECT_EQ(t.find_first_of("\x1b\x07"), std::string::npos) << where << ": " << t;
                marks = marks || t.find("<U+202E>Shop") != std::string::npos || t.find("Shop<U+202E>") != std::string::npos;
            }
            EXPECT_TRUE(marks) << where << " does not show the title";
        };
        inert("the list");
        tapId("projects.row." + created->id);
        harness->advance(0.6);
        waitIdle();
        inert("the project's page");
    }
}

TEST_F(ProjectsScreenTest, ARowOpensItsProjectAndItsMenuDeletesIt) {
    openTab();
    tapId("projects.row.proj-2");
    harness->advance(0.6);
    waitIdle();
    EXPECT_EQ(harness->navigationTitles().back(), ui::outsideText("Recipe box"));
    ASSERT_TRUE(app->projects.detail.peek());
    EXPECT_EQ(app->projects.detail.peek()->project->id, "proj-2");
    harness->tapBack();
    harness->advance(0.6);
    settle();

    const ui::Found row = harness->findIdentifier("projects.row.proj-3");
    ASSERT_TRUE(row);
    // A long press opens the row's menu; a plain tap would open the project, as in the first half.
    harness->longPress(row.center());
    settle();
    ASSERT_TRUE(harness->tapMenuItem("Delete"));
    waitIdle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-3"), 1u);
    EXPECT_FALSE(shows("Pixel runner"));
}

TEST_F(ProjectsScreenTest, QuickLinksOpenTheirScreensAndTheWorkspaceTab) {
    openTab();
    tapId("projects.link.github");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(harness->navigationTitles().back(), "GitHub");
    harness->tapBack();
    harness->advance(0.6);
    settle();
    tapId("projects.link.workspace");
    settle();
    // This link switches the tab instead of pushing a screen, so there is no way back to tap as
    // there was after GitHub.
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::workspace);
}

TEST_F(ProjectsScreenTest, TheSheetCreatesAProjectAndTheListReloads) {
    openTab();
    openSheet();
    snapshots("create");
    // A blank title leaves the button without effect.
    ASSERT_TRUE(harness->focusedField());
    // Typing goes to the focused field, which is the title when the sheet opens.
    harness->type("   ");
    settle();
    server.clearRequests();
    tapId("createProject.create");
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects"), 0u);

    // This is added to the three spaces already in the field. The blank check looks past spaces
    // but doesn't trim, so the title is sent and listed as "   Tide chart ".
    harness->type("Tide chart ");
    tapId("createProject.intent.web");
    tapId("createProject.unlisted");
    settle();
    tapId("createProject.create");
    waitIdle();
    harness->advance(0.6);
    settle();
    ASSERT_EQ(countOf("POST", "/api/projects"), 1u);
    // The assertion above guarantees one matching request, so the loop leaves its body here rather
    // than null.
    json sent;
    for (const auto& r : server.requests())
        if (r.method == "POST" && r.path == "/api/projects") sent = json::parse(r.body);
    EXPECT_EQ(sent["title"], "   Tide chart ");
    EXPECT_EQ(sent["visibility"], "unlisted");
    EXPECT_EQ(sheets(), 0u);
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    EXPECT_TRUE(shows(ui::outsideText("   Tide chart ")));
}

TEST_F(ProjectsScreenTest, ARefusedCreationKeepsTheSheetWithItsError) {
    openTab();
    openSheet();
    harness->type("Refused");
    server.script("POST", "/api/projects", answer({{"error", "off"}, {"message", "Projects are off."}}, 403));
    tapId("createProject.create");
    waitIdle();
    EXPECT_EQ(sheets(), 1u);
    // The message may be found in the presented sheet or among the screen's texts; either will do.
    EXPECT_TRUE(bool(harness->findPresentedText("Projects are off.")) || shows("Projects are off."));
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 0u);
    harness->scroll({196, 600}, 0, 1200);  // the banner and the button, at the sheet's foot
    harness->advance(0.5);
    snapshots("create-error");
    // Closing sends nothing more.
    server.clearRequests();
    tapId("createProject.close");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 0u);
    // Covers every method and path, so closing doesn't reload the list either.
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace talvo::projects_test
