// The publish and edit-details sheets and the agent tab on the stand-in.
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/model_catalog.h"
#include "TalvoChat/project_detail/project_sheets.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"

namespace talvo::detail_test {
namespace {

struct SheetsTest : DetailFixture {
    void openPublish() {
        menu("Publish");
        ASSERT_EQ(sheets(), 1u);
    }
};

TEST_F(SheetsTest, PublishSendsTheShapeAndOffersTheLink) {
    openProject("proj-2");
    store().error = std::string("An old failure.");
    openPublish();
    // Opening clears a failure another screen left.
    EXPECT_FALSE(store().error.peek());
    snapshots("publish");
    tapId("publish.kind.code");
    tapId("publish.visibility.unlisted");
    tapId("publish.now");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-2/publish")),
              json({{"releaseKind", "code"}, {"visibility", "unlisted"}, {"label", "v1.0.0"}, {"notes", ""}}));
    EXPECT_TRUE(shows("Published."));
    EXPECT_TRUE(shows("https://recipes.talvo.example"));
    snapshots("publish-done");
    tapId("publish.open");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.back(), "https://recipes.talvo.example");

    tapId("publish.unpublish");
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-2/publish")), json({{"action", "unpublish"}}));
    EXPECT_EQ(sheets(), 0u);
}

TEST_F(SheetsTest, AFailureThenASuccessShowBothAndNoAddressMeansNoLink) {
    openProject("proj-1");
    openPublish();
    server.script("POST", "/api/projects/proj-1/publish", failing(500, "Publishing is paused."));
    tapId("publish.now");
    waitIdle();
    EXPECT_TRUE(shows("Publishing is paused."));
    EXPECT_FALSE(shows("Published."));
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/publish"))["releaseKind"], "site");
    snapshots("publish-error");

    // Published, but the answer names no address.
    server.script("POST", "/api/projects/proj-1/publish", answer({{"ok", true}}));
    store().error = std::nullopt;
    tapId("publish.now");
    waitIdle();
    EXPECT_TRUE(shows("Publishing is paused."));
    EXPECT_TRUE(shows("Published."));
    EXPECT_FALSE(harness->findIdentifier("publish.open"));
    EXPECT_TRUE(harness->findIdentifier("publish.unpublish"));
}

TEST_F(SheetsTest, EditDetailsSavesAsTypedAndStaysOpenOnRefusal) {
    openProject("proj-2");
    menu("Edit details");
    ASSERT_EQ(sheets(), 1u);
    const auto title = harness->fieldInfo(harness->findIdentifier("edit.title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text, "Recipe box");
    snapshots("edit");

    ASSERT_TRUE(harness->focus(harness->findIdentifier("edit.summary")));
    harness->type("Family recipes");
    server.script("PATCH", "/api/projects/proj-2", failing(400, "The title is taken."));
    tapId("edit.save");
    waitIdle();
    EXPECT_TRUE(shows("The title is taken."));
    EXPECT_EQ(sheets(), 1u);
    EXPECT_EQ(bodyOf(*last("PATCH", "/api/projects/proj-2")),
              json({{"title", "Recipe box"}, {"summary", "Family recipes"}, {"description", ""}}));

    tapId("edit.save");
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 0u);
    EXPECT_EQ(store().detail.peek()->project->summary, "Family recipes");

    // Cancel sends nothing.
    menu("Edit details");
    tapId("sheet.close");
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 0u);
    EXPECT_EQ(countOf("PATCH", "/api/projects/proj-2"), 2u);
}

struct AgentTabTest : DetailFixture {};

TEST_F(AgentTabTest, ShowsTheConversationAndSendsAStreamedTurn) {
    openProject("proj-1");
    pickTab("Agent");
    EXPECT_TRUE(shows("Add a booking form."));
    EXPECT_TRUE(shows("Done: the form saves into the bookings collection."));
    EXPECT_TRUE(shows(ui::outsideText("Kalvek")));  // the workspace's model by its English name
    // A blank draft leaves the button without effect.
    ASSERT_TRUE(harness->focus(harness->findIdentifier("agent.field")));
    harness->type("   ");
    tapId("agent.send");
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/agent"), 0u);
    snapshots("agent");

    harness->type("Add a footer");
    tapId("agent.send");
    waitFor([&] { return !store().agentSending.peek(); });
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/agent"))["content"], "Add a footer");
    for (const char* text : {"Agent steps", "Reading index.html", "index.html: 1 file changed", "Checks passed"})
        EXPECT_TRUE(shows(text)) << text;
    EXPECT_TRUE(harness->findTextContaining("for \"Add a footer\""));
    snapshots("agent-steps");
}

// While empty the composer's field fills its row between the model menu and the send button
// and its placeholder stays on one line, in both languages (it spanned about half the row, the
// whole composer narrower than the window, and the placeholder wrapped).
TEST_F(AgentTabTest, TheEmptyComposerFillsItsRow) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        openProject("proj-2", arabic);
        pickTab(arabic ? "الوكيل" : "Agent");
        const ui::Found field = harness->findIdentifier("agent.field");
        const ui::Found menu = harness->findIdentifier("agent.model");
        const ui::Found send = harness->findIdentifier("agent.send");
        ASSERT_TRUE(field && menu && send);
        // The row inside the composer's padding: 14 outside, 12 inside, on both sides.
        const double start = 14 + 12, end = 393 - 14 - 12;
        const ui::Rect leading = arabic ? send.frame : menu.frame, trailing = arabic ? menu.frame : send.frame;
        EXPECT_NEAR(leading.x, start, 1);
        EXPECT_NEAR(trailing.maxX(), end, 1);
        EXPECT_NEAR(field.frame.x, leading.maxX() + 8, 1);
        EXPECT_NEAR(field.frame.maxX(), trailing.x - 8, 1);
        const auto info = harness->fieldInfo(field);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->text, "");
        EXPECT_LT(field.frame.height, 15 * 1.6) << "the placeholder wraps";
    }
}

TEST_F(AgentTabTest, AnErrorBannerOnlyClearsAndTheModelMenuFallsBack) {
    openProject("proj-2");
    pickTab("Agent");
    EXPECT_TRUE(shows("Start with the agent"));
    store().workspaceError = std::string("The agent is busy.");
    settle();
    EXPECT_TRUE(shows("The agent is busy."));
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    settle();
    EXPECT_FALSE(store().workspaceError.peek());
    EXPECT_FALSE(shows("The agent is busy."));
    EXPECT_EQ(countOf("POST", "/api/projects/proj-2/agent"), 0u);

    // Without workspace models the catalog fills the menu.
    const auto catalog = ProjectAgentTab::modelOptions(std::nullopt, {});
    ASSERT_FALSE(catalog.empty());
    EXPECT_EQ(catalog.front().id, TalvoModel::catalog({}).front().id);
    WorkspaceEnvelope empty;
    empty.models = std::vector<WorkspaceModel>{};
    EXPECT_EQ(ProjectAgentTab::modelOptions(empty, {}).size(), catalog.size());

    WorkspaceModel named;
    named.id = "m1";
    named.name = std::string("نموذج");
    EXPECT_EQ(ProjectAgentTab::displayName(named, ResolvedLanguage::english), "نموذج");
    named.latin = std::string("Model one");
    EXPECT_EQ(ProjectAgentTab::displayName(named, ResolvedLanguage::english), "Model one");
    EXPECT_EQ(ProjectAgentTab::displayName(named, ResolvedLanguage::arabic), "نموذج");
    EXPECT_EQ(ProjectAgentTab::currentModelName({named}, "other", ResolvedLanguage::english), "other");
    EXPECT_TRUE(ProjectAgentTab::sendDisabled(false, " \n "));
    EXPECT_FALSE(ProjectAgentTab::sendDisabled(true, " \n "));
}

}  // namespace
}  // namespace talvo::detail_test
