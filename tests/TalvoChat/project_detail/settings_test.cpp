// The settings tab on the stand-in: details, assets and uploads, domains, users, GitHub,
// design review and the danger zone.
#include "TalvoChat/chat/base64.h"
#include "platform/ui/bidi.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "platform/async/testing.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"

namespace talvo::detail_test {
namespace {

// A 1 x 1 PNG.
std::string tinyPNG() {
    const auto bytes = base64::decode(
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");
    return std::string(bytes->begin(), bytes->end());
}

struct SettingsTest : DetailFixture {
    void openSettings(const std::string& id = "proj-1", bool arabic = false) {
        openProject(id, arabic);
        pickTab(arabic ? "إعدادات" : "Settings");
    }
    void scrollTo(const std::string& identifier) {
        for (int i = 0; i < 12 && (!harness->findIdentifier(identifier) ||
                                   harness->findIdentifier(identifier).frame.maxY() > 800);
             ++i) {
            harness->scroll({196, 500}, 0, 300);
            harness->advance(0.3);
        }
    }
};

TEST_F(SettingsTest, SavesDetailsAndManagesAssets) {
    openSettings();
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("settings.title"))->text, "Demo site");
    EXPECT_TRUE(shows("cover.png"));
    EXPECT_TRUE(shows("cover · 67 B"));
    snapshots("settings");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("settings.description")));
    harness->type("Booking for small studios");
    tapId("settings.save");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PATCH", "/api/projects/proj-1")),
              json({{"title", "Demo site"}, {"summary", "A landing page with a booking form."},
                    {"description", "Booking for small studios"}}));
    EXPECT_TRUE(shows("Details saved."));

    tapId("settings.asset.delete.asset-1");
    waitIdle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1/assets/asset-1"), 1u);
    EXPECT_TRUE(shows("No assets uploaded."));

    // The pickers open the system sheets.
    tapId("settings.cover");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 1u);
    ASSERT_TRUE(harness->dismissTop());
    tapId("settings.download");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 1u);
    ASSERT_TRUE(harness->dismissTop());
}

TEST_F(SettingsTest, UploadsReencodePhotosAndEncodeNames) {
    openSettings();
    auto model = std::make_shared<ProjectSettingsTab::Model>();
    const std::size_t before = haptics(tp::Haptic::notificationSuccess);
    // Three picks, one of which is no picture: two uploads, in order.
    tp::runUntilDone(ProjectSettingsTab::uploadPickedImages(&store(), model, {tinyPNG(), "not a picture", tinyPNG()},
                                                            "screenshot"));
    std::vector<standin::RecordedRequest> uploads;
    for (const auto& r : server.requests())
        if (r.method == "POST" && r.path == "/api/projects/proj-1/assets") uploads.push_back(r);
    ASSERT_EQ(uploads.size(), 2u);
    const std::string expected = ProjectSettingsTab::screenshotName(1735689600);
    EXPECT_EQ(*uploads[0].header("x-talvo-filename"), expected);
    EXPECT_EQ(*uploads[0].header("x-talvo-asset-role"), "screenshot");
    EXPECT_EQ(uploads[0].body.substr(0, 2), "\xFF\xD8");  // re-encoded as JPEG
    EXPECT_EQ(model->notice.peek(), "Asset uploaded.");
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), before + 2);

    // A download keeps its name (it travels percent-encoded; the stand-in reads it back).
    ui::FileImportResult file{.ok = true, .name = "تقرير 1.pdf", .bytes = "%PDF", .error = ""};
    tp::runUntilDone(ProjectSettingsTab::importDownload(&store(), model, file));
    EXPECT_EQ(*last("POST", "/api/projects/proj-1/assets")->header("x-talvo-filename"), "تقرير 1.pdf");
    EXPECT_EQ(store().assets.peek().back().filename, "تقرير 1.pdf");
    EXPECT_EQ(model->notice.peek(), "File uploaded.");
    // A name with a control character is refused before anything is sent.
    const std::size_t sent = countOf("POST", "/api/projects/proj-1/assets");
    file.name = "evil\r\nx-other: 1.pdf";
    tp::runUntilDone(ProjectSettingsTab::importDownload(&store(), model, file));
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/assets"), sent);
    EXPECT_TRUE(store().error.peek());
    // A cancelled importer does nothing.
    tp::runUntilDone(ProjectSettingsTab::importDownload(&store(), model, ui::FileImportResult{}));
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/assets"), sent);
}

TEST_F(SettingsTest, DomainsAndUsers) {
    openSettings();
    EXPECT_TRUE(shows("demo.example.org"));
    EXPECT_TRUE(shows("verified"));
    EXPECT_TRUE(shows(ui::outsideText("reader@example.org")));
    scrollTo("settings.domain");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("settings.domain")));
    harness->type("   ");
    tapId("settings.domain.add");
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/domains"), 0u);
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("settings.domain"))->text, "   ");
    harness->type("Shop.Example.com ");
    tapId("settings.domain.add");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/domains")), json({{"domain", "Shop.Example.com"}}));
    EXPECT_TRUE(shows("pending"));
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("settings.domain"))->text, "");

    tapId("settings.domain.remove.demo.example.org");
    waitIdle();
    EXPECT_FALSE(shows("demo.example.org"));
    tapId("settings.user.revoke.usr-1");
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/users/usr-1/revoke"), 1u);
    EXPECT_TRUE(shows(ui::outsideText("reader@example.org")));
    server.script("DELETE", "/api/projects/proj-1/users/usr-1", failing(500, "Try later."));
    tapId("settings.user.delete.usr-1");
    waitIdle();
    EXPECT_TRUE(shows("Try later."));
    EXPECT_TRUE(shows(ui::outsideText("reader@example.org")));
    tapId("settings.user.delete.usr-1");
    waitIdle();
    EXPECT_TRUE(shows("No app users yet."));
}

TEST_F(SettingsTest, GitHubDesignReviewAndTheDangerZone) {
    openSettings();
    // The stored settings: balanced effort, visual review off.
    scrollTo("settings.vision");
    snapshots("settings-lower");
    tapId("settings.github.status");
    waitIdle();
    EXPECT_EQ(countOf("GET", "/api/projects/proj-1/github/build"), 1u);
    EXPECT_TRUE(store().githubBuilds.peek());
    tapId("settings.github.build");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/github/build")),
              json({{"target", "site"}, {"platforms", {"windows", "mac", "linux"}}}));
    server.script("GET", "/api/projects/proj-1/github/build", failing());
    tapId("settings.github.status");
    waitIdle();
    EXPECT_FALSE(store().githubBuilds.peek());

    tapId("settings.github.push");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/github/push")), json({{"branch", "main"}, {"message", ""}}));

    tapId("settings.effort.accurate");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/design/settings")), json({{"effort", "accurate"}}));
    tapId("settings.vision");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/design/settings")), json({{"enabled", true}}));

    scrollTo("settings.delete");
    tapId("settings.delete");
    settle();
    ASSERT_FALSE(harness->presentations().empty());
    EXPECT_EQ(harness->presentations().back().title, "Delete this project?");
    ASSERT_TRUE(harness->tapMenuItem("Cancel"));
    settle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1"), 0u);
}

TEST(SettingsFill, DesignSettingsValues) {
    ProjectSettingsTab::Model model;
    ProjectSummary project;
    project.title = "T";
    ProjectSettingsTab::fillFromProject(model, project, std::nullopt);
    EXPECT_EQ(model.effort.peek(), "balanced");
    EXPECT_TRUE(model.visionEnabled.peek());
    struct Case {
        const char* settings;
        const char* effort;
        bool vision;
    };
    for (const Case& c : {Case{R"({"effort":"accurate","enabled":0})", "accurate", false},
                          Case{R"({"effort":3,"enabled":"false"})", "3", true},
                          Case{R"({"effort":[1],"enabled":false})", "balanced", false},
                          Case{R"({})", "balanced", true}}) {
        ProjectSettingsTab::fillFromProject(model, project, decode<JSONValue>(c.settings));
        EXPECT_EQ(model.effort.peek(), c.effort) << c.settings;
        EXPECT_EQ(model.visionEnabled.peek(), c.vision) << c.settings;
    }
}

// The project's free-text details are typed in the interface's direction: in English, left to right.
TEST_F(SettingsTest, DetailFieldsAreTypedLeftToRightInEnglish) {
    openSettings();
    for (const char* id : {"settings.title", "settings.summary", "settings.description"}) {
        scrollTo(id);
        ASSERT_TRUE(harness->focus(harness->findIdentifier(id))) << id;
        EXPECT_FALSE(harness->focusedField()->rightToLeft) << id;
    }
}

}  // namespace
}  // namespace talvo::detail_test
