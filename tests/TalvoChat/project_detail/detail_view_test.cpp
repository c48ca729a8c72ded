// The project page in the whole app on the stand-in: the quick links of the projects tab,
// the header, the tab picker, the toolbar menu with its sheets, and deleting a project.
#include "TalvoChat/project_detail/project_detail_view.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"

namespace talvo::detail_test {
namespace {

// Adds nothing to the fixture; googletest names the suite after this type, which keeps these tests
// apart from the other detail suites.
struct DetailViewTest : DetailFixture {};

TEST_F(DetailViewTest, QuickLinksReachTheGitHubAndConnectionsScreens) {
    openTab();
    tapId("projects.link.github");
    harness->advance(0.6);
    waitIdle();
    EXPECT_EQ(harness->navigationTitles().back(), "GitHub");
    // The real screen, not a title-only page: it asks the service for the connection.
    EXPECT_GE(count("/api/github/status"), 1u);
    harness->tapBack();
    // Time is moved on after each push and pop so that the next tap meets a page at rest, not one
    // in transition.
    harness->advance(0.6);
    settle();
    tapId("projects.link.connections");
    harness->advance(0.6);
    waitIdle();
    EXPECT_EQ(harness->navigationTitles().back(), "Connections");
    EXPECT_GE(count("/api/mcp/connections"), 1u);
    harness->tapBack();
    harness->advance(0.6);
    settle();
    tapId("projects.link.team");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(harness->navigationTitles().back(), "My team");
}

TEST_F(DetailViewTest, OpensTheProjectWithHeaderTabsAndLoadsItOnce) {
    openProject("proj-1");
    // The title comes from the project, so the page wraps it with ui::outsideText, and the
    // expected text must be wrapped the same way to match.
    EXPECT_EQ(harness->navigationTitles().back(), ui::outsideText("Demo site"));
    EXPECT_TRUE(shows("Published · \u2066@demo/demo-site\u2069"));
    EXPECT_TRUE(harness->findSymbol("globe"));
    for (const char* tab : {"Overview", "Agent", "Files", "Data", "Settings"}) EXPECT_TRUE(shows(tab)) << tab;
    EXPECT_TRUE(harness->findIdentifier("projectDetail.openSite"));
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1"), 1u);
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1/workspace"), 1u);
    snapshots("page-overview");

    // Back and in again: the held detail is not fetched a second time.
    harness->tapBack();
    harness->advance(0.6);
    settle();
    tapId("projects.row.proj-1");
    harness->advance(0.6);
    waitIdle();
    // The count runs from the start of the test, so 1 means that the second visit added no
    // request.
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1"), 1u);

    tapId("projectDetail.openSite");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), "https://demo-site.talvo.example");
}

TEST_F(DetailViewTest, StatusLineAndIconFollowTheProject) {
    ProjectSummary p;
    p.id = "x";
    p.title = "X";
    // Without a slug the line is the status word alone, and a missing status reads as a draft.
    EXPECT_EQ(ProjectDetailView::statusLine(p, std::nullopt, ResolvedLanguage::english), "Draft");
    p.status = "Published";  // letter case counts
    p.slug = "x-site";
    // With no owner name the part before the slash stays empty, so "x-site" shows as "@/x-site".
    EXPECT_EQ(ProjectDetailView::statusLine(p, std::nullopt, ResolvedLanguage::english), "Draft · \u2066@/x-site\u2069");
    p.status = "published";
    EXPECT_EQ(ProjectDetailView::statusLine(p, std::string("sam"), ResolvedLanguage::arabic), "منشور · \u2066@sam/x-site\u2069");

    openProject("proj-2", true);
    EXPECT_TRUE(shows("مسودة · \u2066@demo/recipes\u2069"));
    EXPECT_TRUE(harness->findSymbol("shippingbox"));
    for (const char* tab : {"نظرة", "الوكيل", "الملفات", "البيانات", "إعدادات"}) EXPECT_TRUE(shows(tab)) << tab;
    // No live address: the site has none and the detail names none.
    EXPECT_FALSE(harness->findIdentifier("projectDetail.openSite"));
    snapshots("page-draft");
}

// The address comes from the site's liveUrl when that is set, even to an empty string, and from
// the detail's url only when liveUrl is absent. The test sets both in the store by hand, then
// checks what the button opens.
TEST_F(DetailViewTest, TheLiveAddressPrefersTheSiteAndOpensOnlyWebLinks) {
    openProject("proj-2");
    ProjectsStore& s = store();
    SiteEnvelope site;
    site.liveUrl = "";
    // Works on a copy and assigns it back to the store. Dereferencing relies on openProject having
    // waited for the detail to load.
    ProjectDetailEnvelope held = *s.detail.peek();
    held.url = "/p/recipes";
    s.detail = held;
    s.site = site;
    // An empty live address is no address, without falling back to the detail's.
    EXPECT_EQ(ProjectDetailView::liveAddress(s), std::nullopt);
    site.liveUrl.reset();
    s.site = site;
    EXPECT_EQ(ProjectDetailView::liveAddress(s), "/p/recipes");
    // The button exists only while there is an address, so the page must catch up with the changed
    // store before the tap.
    settle();
    tapId("projectDetail.openSite");
    ASSERT_EQ(opened.size(), 1u);
    // The stored address is relative; it is joined to the service's base address before opening.
    EXPECT_EQ(opened.back(), server.baseURL() + "/p/recipes");

    const TalvoAppAPI& api = s.api();
    struct Case {
        std::optional<std::string> address;
        bool opens;
    };
    for (const Case& c : std::vector<Case>{{"https://a.example/x", true},
                                           {"http://a.example", true},
                                           {"javascript:alert(1)", true},  // a path under the base, harmless
                                           {"", false},
                                           {std::nullopt, false}}) {
        const auto url = projectLinkURL(api, c.address);
        EXPECT_EQ(url.has_value(), c.opens) << c.address.value_or("(none)");
        if (url) {
            // A link being present doesn't show how the address was read. The prefix check proves
            // that the result is a web address even when the text began with another scheme.
            EXPECT_TRUE(url->starts_with("http://") || url->starts_with("https://")) << *url;
        }
    }
}

TEST_F(DetailViewTest, TheMenuRefreshesOpensTheSheetsAndDeletesAfterConfirming) {
    openProject("proj-3");
    menu("Refresh");
    waitIdle();
    // One request from opening the page and one from the refresh, which asks again although the
    // detail is already held.
    EXPECT_EQ(countOf("GET", "/api/projects/proj-3"), 2u);

    menu("Publish");
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findText("Publish project"));
    EXPECT_EQ(harness->presentations().back().detent, "large");
    // The first sheet must be gone before the next menu entry, or the count below would be 2.
    ASSERT_TRUE(harness->dismissTop());
    settle();
    menu("Edit details");
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findText("Edit project"));
    EXPECT_EQ(harness->presentations().back().detent, "medium");
    ASSERT_TRUE(harness->dismissTop());
    settle();

    menu("Delete project");
    ASSERT_EQ(harness->presentations().back().kind, "confirmationDialog");
    EXPECT_EQ(harness->presentations().back().title, "Delete this project?");
    EXPECT_TRUE(harness->findPresentedText("Files and the published site will be removed. This cannot be undone."));
    snapshots("delete-confirm");
    ASSERT_TRUE(harness->tapMenuItem("Cancel"));
    settle();
    // Cancelling sends nothing and stays on the project; the same menu entry is used again below
    // for the confirmed case.
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-3"), 0u);
    EXPECT_EQ(harness->navigationTitles().back(), ui::outsideText("Pixel runner"));

    // A refused deletion still leaves the page, with the store's error set.
    server.script("DELETE", "/api/projects/proj-3", failing(500, "Delete failed."));
    menu("Delete project");
    ASSERT_TRUE(harness->tapMenuItem("Delete permanently"));
    // Time is moved on twice: once for the dialog and the request it starts, and once more, after
    // the answer, for leaving the page.
    harness->advance(0.6);
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-3"), 1u);
    EXPECT_EQ(store().error.peek(), "Delete failed.");
    // One title left means that only the root of the projects tab remains on the stack.
    EXPECT_EQ(harness->navigationTitles().size(), 1u);
}

}  // namespace
}  // namespace talvo::detail_test
