// The overview tab on the stand-in: counters, the live site with its actions, details,
// analytics and versions, and their empty texts.
#include "TalvoChat/model/decode.h"
#include "TalvoChat/project_detail/project_links.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"

namespace talvo::detail_test {
namespace {

struct OverviewTest : DetailFixture {};

TEST_F(OverviewTest, ShowsTheSiteAndItsActionsAct) {
    openProject("proj-1");
    for (const char* text : {"42", "downloads", "assets", "files", "Live site", "live", "index.html", "Open live",
                             "Unpublish", "Verify", "Details", "A landing page with a booking form.", "ID proj-1…",
                             "public", "multi", "Analytics", "All data", "Versions", "First", "Booking form"})
        EXPECT_TRUE(shows(text)) << text;
    // Published: no Publish link beside the site's title.
    EXPECT_FALSE(shows("Publish"));
    // The seeded analytics carry view counts: the three counters.
    for (const char* text : {"views 7d", "214", "views 30d", "1280", "likes", "37"}) EXPECT_TRUE(shows(text)) << text;

    tapText("Verify");
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/verify-rooms"), 1u);
    tapId("overview.openLive");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), "https://demo-site.talvo.example");

    const ui::Found restore = harness->findText("Restore");
    ASSERT_TRUE(restore);
    harness->tap(harness->scrollIntoView(restore));  // below the counters, out of sight at first
    waitIdle();
    ASSERT_TRUE(last("POST", "/api/projects/proj-1/versions"));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/versions")), json({{"versionId", "ver-1"}}));

    tapText("Unpublish");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/publish")), json({{"action", "unpublish"}}));
    EXPECT_FALSE(shows("Unpublish"));
    // The page's status follows the reloaded detail.
    EXPECT_TRUE(shows("Draft · \u2066@demo/demo-site\u2069"));
    EXPECT_TRUE(shows("Publish"));
}

// The live site's buttons read whole at the default width in both languages (the spacer after
// them kept a length of its own and cut "Open live" and "Unpublish" to "Open …" and "Unpub…").
TEST_F(OverviewTest, TheLiveSiteButtonsReadWhole) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        openProject("proj-1", arabic);
        for (const char* title : {arabic ? "فتح الحيّ" : "Open live", arabic ? "إلغاء النشر" : "Unpublish", arabic ? "تحقق" : "Verify"}) {
            ui::Harness alone(ui::Text(title).font(ui::Font::system(12.5, ui::Weight::semibold)),
                              ui::HarnessOptions::variant(arabic, false));
            const double whole = alone.findText(title).frame.width;
            const ui::Found shown = harness->findText(title);
            ASSERT_TRUE(shown) << title;
            EXPECT_GE(shown.frame.width, whole - 0.5) << title;
        }
    }
}

TEST_F(OverviewTest, EmptyTextsAndTheSiteWithoutState) {
    server.script("GET", "/api/projects/proj-3/analytics", answer(json::object()));
    openProject("proj-3", true);
    for (const char* text : {"غير جاهز", "تحقق", "لا إصدارات بعد.", "لا بيانات تحليلات بعد.", "نشر"})
        EXPECT_TRUE(shows(text)) << text;
    EXPECT_FALSE(shows("إلغاء النشر"));
    snapshots("overview-empty");

    // The Publish link opens the page's publish sheet.
    tapText("نشر");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findText("نشر المشروع"));
}

TEST_F(OverviewTest, AnalyticsCountersReadNestedValuesAndTexts) {
    server.script("GET", "/api/projects/proj-1/analytics",
                  answer({{"analytics", {{"views7", 3}, {"views30", "12"}}}}));
    openProject("proj-1");
    EXPECT_TRUE(shows("views 7d"));
    EXPECT_TRUE(shows("3"));
    EXPECT_TRUE(shows("12"));
    EXPECT_TRUE(shows("likes"));
    tapText("All data");
    settle();
    snapshots("overview-analytics");

    struct Case {
        JSONValue analytics;
        bool counted;
    };
    const auto parse = [](const char* text) { return decode<JSONValue>(text); };
    for (const Case& c : std::vector<Case>{{parse(R"({"views7":1,"views30":2,"likes":5})"), true},
                                           {parse(R"({"views7":1})"), false},
                                           {parse(R"({"views7":"x","views30":2})"), false},
                                           {parse(R"({"analytics":{"views7":1,"views30":2}})"), true}}) {
        EXPECT_EQ(ProjectOverviewTab::viewCounts(c.analytics).has_value(), c.counted) << *c.analytics.encode();
    }
    EXPECT_EQ(ProjectOverviewTab::viewCounts(parse(R"({"views7":1,"views30":2,"likes":5})"))->likes, 5);
    EXPECT_EQ(ProjectOverviewTab::viewCounts(parse(R"({"views7":1,"views30":2})"))->likes, 0);
}

TEST(ProjectSizeText, ByteCounts) {
    EXPECT_EQ(projectSizeText(std::nullopt), "—");
    EXPECT_EQ(projectSizeText(0), "—");
    EXPECT_EQ(projectSizeText(1023), "1023 B");
    EXPECT_NE(projectSizeText(1024).find("KB"), std::string::npos);
}

}  // namespace
}  // namespace talvo::detail_test
