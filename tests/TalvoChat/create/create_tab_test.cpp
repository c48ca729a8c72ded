// The create tab in the whole app on the stand-in: the design grid and its states, the
// generation sheet, the detail sheet with edit, score, export and delete, the images panel
// and the brand kits panel.
#include "TalvoChat/create/brand_kits_panel.h"

#include <QImage>
#include "platform/ui/bidi.h"
#include "TalvoChat/create/create_root_view.h"
#include "TalvoChat/create/design_detail_sheet.h"
#include "TalvoChat/create/generate_design_sheet.h"
#include "TalvoChat/create/images_panel.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/system_sheets.h"
#include "tests/TalvoChat/create/create_screen_fixture.h"
#include "tests/support/test_support.h"

namespace talvo::create_test {
namespace {

using CreateTabTest = CreateScreenFixture;

TEST_F(CreateTabTest, TheGridShowsTheSavedDesignsWithTheirFigures) {
    signedIn();
    EXPECT_TRUE(shows("Create"));
    EXPECT_TRUE(shows("My designs"));
    EXPECT_TRUE(shows("Launch poster"));
    EXPECT_TRUE(shows("1080 × 1350 · v2"));
    EXPECT_TRUE(shows("Event banner"));
    EXPECT_TRUE(shows("3"));  // designs
    EXPECT_TRUE(shows("1"));  // kits
    // The demo account has the studio: no notice.
    EXPECT_FALSE(harness->findIdentifier("create.studioNotice"));
    snapshots("designs");

    // A failed delete from a card's menu says so; the card stays.
    server.script("DELETE", "/api/designs/des-2", failing(500, "The design is locked."));
    pick("create.design.des-2", "Delete", true);
    waitIdle();
    EXPECT_TRUE(shows("The design is locked."));
    EXPECT_TRUE(shows("Menu card"));
    pick("create.design.des-2", "Delete", true);
    waitIdle();
    EXPECT_FALSE(shows("Menu card"));
    EXPECT_TRUE(shows("2"));  // the count follows the store at once
}

TEST_F(CreateTabTest, WithDesignsTheSectionStillOffersANewDesign) {
    signedIn();
    ASSERT_TRUE(shows("Launch poster"));
    EXPECT_FALSE(shows("No designs yet"));
    for (const bool arabic : {true, false}) {
        app->settings.language = arabic ? AppLanguage::arabic : AppLanguage::english;
        settle();
        ASSERT_TRUE(shows(arabic ? "تصميم جديد" : "New design")) << arabic;
    }
    tapText("New design");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("What should we design?"));
}

TEST_F(CreateTabTest, LockedStudioEmptyListAndLoadFailure) {
    server.script("GET", "/api/designs", failing(404, "Not found.", "not_found"));
    signedIn();
    EXPECT_TRUE(harness->findIdentifier("create.studioNotice"));
    EXPECT_TRUE(shows("No designs yet"));
    snapshots("locked-empty");

    // The lock shows on every section.
    tapText("Images");
    settle();
    EXPECT_TRUE(harness->findIdentifier("create.studioNotice"));
    tapText("Designs");
    settle();

    server.script("GET", "/api/designs", failing(500, "The list is resting."));
    app->create.loadDesigns().detach();
    waitIdle();
    EXPECT_TRUE(shows("The list is resting."));
    // Retry reloads.
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    waitIdle();
    EXPECT_FALSE(shows("The list is resting."));
    EXPECT_TRUE(shows("Launch poster"));

    // The derived values behind the states.
    CreateStore& create = app->create;
    create.designsLoading = true;
    EXPECT_EQ(CreateRootView::designsContent(create), CreateRootView::Content::grid);
    create.designs.set({});
    EXPECT_EQ(CreateRootView::designsContent(create), CreateRootView::Content::loading);
    create.designsLoading = false;
    EXPECT_EQ(CreateRootView::designsContent(create), CreateRootView::Content::empty);
    EXPECT_EQ(CreateRootView::designCaption(DesignSummary{}), "0 × 0 · v0");
    EXPECT_EQ(CreateRootView::designTitle(DesignSummary{}, ResolvedLanguage::arabic), "تصميم");
    DesignSummary untitledEmpty;
    untitledEmpty.title = "";
    EXPECT_EQ(CreateRootView::designTitle(untitledEmpty, ResolvedLanguage::english), "");
}

TEST_F(CreateTabTest, GeneratingADesignOpensItsDetail) {
    server.script("GET", "/api/designs", answer({{"designs", json::array()}}));
    signedIn();
    ASSERT_TRUE(shows("No designs yet"));
    tapText("New design");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("What should we design?"));
    EXPECT_TRUE(shows("Brand kit (optional)"));  // the demo account has one kit
    snapshots("generate");

    // Blank prompts cannot be sent.
    typeInto("generateDesign.prompt", "  ");
    tapId("generateDesign.generate");
    settle();
    EXPECT_EQ(countOf("POST", "/api/designs/generate"), 0u);

    typeInto("generateDesign.prompt", "Coffee poster");
    tapId("generateDesign.aspect.9:16");
    tapId("generateDesign.engine.krov");
    pick("generateDesign.brandKit", ui::outsideText("Talvo"));
    EXPECT_TRUE(shows(ui::outsideText("Talvo")));
    pick("generateDesign.model", ui::outsideText("Kalvek"));
    tapId("generateDesign.generate");
    settle();
    EXPECT_TRUE(app->create.generatingDesign.peek());
    waitIdle();
    const json sent = json::parse(last("POST", "/api/designs/generate")->body);
    EXPECT_EQ(sent["prompt"], "  Coffee poster");
    EXPECT_EQ(sent["width"], 1080);
    EXPECT_EQ(sent["height"], 1920);
    EXPECT_EQ(sent["engine"], "krov");
    EXPECT_EQ(sent["brandKitId"], "kit-1");
    EXPECT_EQ(sent["model"], "talvo-kalvek");
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    // The generation sheet gave way to the new design's detail, already first in the grid.
    ASSERT_EQ(sheets(), 1u);
    EXPECT_FALSE(shows("What should we design?"));
    EXPECT_TRUE(shows("Edit with a sentence"));
    EXPECT_TRUE(shows("1080 × 1920"));
    ASSERT_FALSE(app->create.designs.peek().empty());
    EXPECT_EQ(app->create.designs.peek()[0].title, "Coffee poster");
}

// The Generate button spans the sheet's column, in both languages (it was as wide as its title).
TEST_F(CreateTabTest, TheGenerateButtonSpansTheSheet) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        launchOn(AppTab::create, {.arabic = arabic});
        waitIdle();
        tapText(arabic ? "تصميم جديد" : "New design");
        harness->advance(0.6);
        settle();
        const ui::Found button = harness->findIdentifier("generateDesign.generate");
        ASSERT_TRUE(button);
        EXPECT_NEAR(button.frame.x, 18, 0.5);
        EXPECT_NEAR(button.frame.width, 393 - 2 * 18, 0.5);
    }
}

// The edit row's button looks disabled exactly while it is: faded while the sentence is empty,
// the accent's own colour once there is one (it kept the accent circle while it could not be
// pressed).
TEST_F(CreateTabTest, TheApplyEditButtonLooksAsItActs) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        launchOn(AppTab::create, {.arabic = arabic});
        waitIdle();
        tapId("create.design.des-1");
        harness->advance(0.6);
        waitIdle();
        // The circle's colour beside the wand, read from the drawn screen.
        const test::TempDir dir;
        const auto circle = [&] {
            const ui::Found button = harness->findIdentifier("designDetail.applyPatch");
            EXPECT_TRUE(button);
            const std::string file = (dir.path() / "apply.png").string();
            EXPECT_TRUE(harness->snapshot(file));
            const double scale = harness->options().scale;
            return QImage(QString::fromStdString(file)).pixelColor(int((button.center().x - 12) * scale), int(button.center().y * scale));
        };
        const QColor accent(0x5B, 0x8C, 0xFF);
        const auto near = [](const QColor& a, const QColor& b) {
            return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24;
        };
        const QColor empty = circle();
        EXPECT_FALSE(near(empty, accent)) << empty.name().toStdString();
        typeInto("designDetail.patchText", "Bigger title");
        const QColor ready = circle();
        EXPECT_TRUE(near(ready, accent)) << ready.name().toStdString();
    }
}

TEST_F(CreateTabTest, TheGenerationSheetsChoices) {
    signedIn();
    CreateStore& create = app->create;
    EXPECT_EQ(GenerateDesignSheet::brandKitLabel(create, std::nullopt, "None"), "None");
    EXPECT_EQ(GenerateDesignSheet::brandKitLabel(create, std::string("kit-1"), "None"), ui::outsideText("Talvo"));
    // A chosen kit that has gone still reads "None" (and is still sent).
    EXPECT_EQ(GenerateDesignSheet::brandKitLabel(create, std::string("kit-gone"), "None"), "None");
    GenerateDesignSheet::State s;
    s.prompt = " \n\t";
    EXPECT_FALSE(GenerateDesignSheet::canGenerate(s));
    s.prompt = " x ";
    EXPECT_TRUE(GenerateDesignSheet::canGenerate(s));
    EXPECT_EQ(GenerateDesignSheet::aspects[3].height, 1920);
}

TEST_F(CreateTabTest, TheDetailSheetEditsScoresExportsAndDeletes) {
    signedIn();
    tapId("create.design.des-1");
    harness->advance(0.6);
    waitIdle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("1080 × 1350"));
    EXPECT_TRUE(shows("v2"));
    EXPECT_TRUE(shows("poster"));
    snapshots("design-detail");

    // An edit goes as typed with the revision shown, and the new revision comes back.
    typeInto("designDetail.patchText", " Bigger title ");
    tapId("designDetail.applyPatch");
    waitIdle();
    EXPECT_EQ(json::parse(last("POST", "/api/designs/des-1/patch")->body),
              json({{"text", " Bigger title "}, {"selected", json::array()}, {"revision", 2}}));
    EXPECT_TRUE(shows("Edit applied."));
    EXPECT_TRUE(shows("v3"));

    tapId("designDetail.score");
    waitIdle();
    EXPECT_TRUE(shows("Design score"));
    // A failed score removes the card without a word.
    server.script("GET", "/api/designs/des-1/score", failing(500, "No score."));
    tapId("designDetail.score");
    waitIdle();
    EXPECT_FALSE(shows("Design score"));
    EXPECT_FALSE(shows("No score."));

    // Export asks for the format's media type and shares the bytes with it and a name.
    pick("designDetail.export", "SVG");
    waitIdle();
    const auto exported = last("GET", "/api/designs/des-1/export");
    ASSERT_TRUE(exported);
    EXPECT_EQ(exported->query, "format=svg&scale=2.0&transparent=0");
    EXPECT_EQ(exported->header("Accept"), "image/svg+xml");
    ASSERT_EQ(sheets(), 2u);
    EXPECT_TRUE(harness->findTextContaining("Launch poster.svg"));
    snapshots("design-export");
    harness->dismissTop();
    settle();

    // A failed export keeps the earlier bytes and opens nothing.
    server.script("GET", "/api/designs/des-1/export", failing(502, "Renderer down."));
    pick("designDetail.export", "PDF");
    waitIdle();
    EXPECT_TRUE(shows("Renderer down."));
    EXPECT_EQ(sheets(), 1u);

    // A failed delete keeps the sheet open with the text; a delete that works closes it.
    server.script("DELETE", "/api/designs/des-1", failing(500, "The design is locked."));
    tapId("designDetail.delete");
    waitIdle();
    EXPECT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("The design is locked."));
    tapId("designDetail.delete");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    EXPECT_FALSE(shows("Launch poster"));
}

TEST_F(CreateTabTest, ADesignThatCannotLoadSaysSo) {
    server.script("GET", "/api/designs/des-2", answer({{"ok", true}}));
    signedIn();
    tapId("create.design.des-2");
    harness->advance(0.6);
    waitIdle();
    EXPECT_TRUE(shows("Couldn't load the design."));
    EXPECT_FALSE(harness->findIdentifier("designDetail.delete"));
}

TEST_F(CreateTabTest, TheExportRules) {
    EXPECT_EQ(DesignDetailSheet::mediaType("png"), "image/png");
    EXPECT_EQ(DesignDetailSheet::mediaType("jpeg"), "image/jpeg");
    EXPECT_EQ(DesignDetailSheet::mediaType("svg"), "image/svg+xml");
    EXPECT_EQ(DesignDetailSheet::mediaType("pdf"), "application/pdf");
    struct Case {
        std::optional<std::string> title;
        std::string format, name;
    };
    for (const Case& c : {Case{"Launch poster", "png", "Launch poster.png"}, Case{std::nullopt, "pdf", "Design.pdf"},
                          Case{"../../etc/passwd", "svg", "-..-etc-passwd.svg"}, Case{"  ", "jpeg", "Design.jpg"},
                          Case{".hidden", "png", "hidden.png"}}) {
        DesignSummary d;
        d.title = c.title;
        EXPECT_EQ(DesignDetailSheet::exportFileName(d, c.format), c.name) << c.name;
    }
    // The share sheet names the saved copy after the item, never outside its folder.
    for (const auto& [fileName, stem] : std::vector<std::pair<std::string, std::string>>{
             {"Launch poster.svg", "Launch poster"}, {"", "Shared"}, {"a/b/c.png", "c"}, {".png", "Shared"},
             {"x\ny.png", "Shared"}}) {
        ui::ShareItem item;
        item.fileName = fileName;
        EXPECT_EQ(ui::sharedFileStem(item), stem) << fileName;
    }
}

TEST_F(CreateTabTest, TheImagesPanelGeneratesAndShowsCredits) {
    signedIn();
    tapText("Images");
    waitIdle();
    EXPECT_TRUE(shows("Image generation"));
    EXPECT_TRUE(shows("0"));     // last charge
    EXPECT_TRUE(shows("240"));   // remaining
    EXPECT_TRUE(shows("4/12"));  // fast/HQ
    EXPECT_TRUE(shows("No images yet"));
    snapshots("images");

    tapId("images.quality.hq");
    pick("images.size", "Portrait");
    EXPECT_TRUE(shows("Portrait"));
    typeInto("images.prompt", "A cat on the moon ");
    tapId("images.generate");
    settle();
    EXPECT_TRUE(app->create.generatingImage.peek());
    waitIdle();
    EXPECT_EQ(json::parse(last("POST", "/api/images/generate")->body),
              json({{"prompt", "A cat on the moon "}, {"quality", "hq"}, {"size", "portrait"}}));
    EXPECT_TRUE(shows("A cat on the moon "));
    EXPECT_TRUE(shows("12"));   // the last charge
    EXPECT_TRUE(shows("228"));  // remaining, reloaded
    snapshots("images-generated");

    // The banner's control only hides the text.
    server.script("POST", "/api/images/generate", failing(402, "Not enough credits for this image."));
    tapId("images.generate");
    waitIdle();
    ASSERT_TRUE(shows("Not enough credits for this image."));
    server.clearRequests();
    const ui::Found retry = harness->findSymbol("arrow.clockwise");
    ASSERT_TRUE(retry);
    harness->tap(retry);
    settle();
    EXPECT_FALSE(shows("Not enough credits for this image."));
    EXPECT_EQ(countOf("POST", "/api/images/generate"), 0u);

    ImageStatusEnvelope status;
    EXPECT_EQ(ImagesPanel::costsText(status), "30/120");
    status.credits = ImageCreditCosts{5, std::nullopt};
    EXPECT_EQ(ImagesPanel::costsText(status), "5/120");
    EXPECT_EQ(ImagesPanel::sizeTitle("other", ResolvedLanguage::arabic), "مربع");
}

TEST_F(CreateTabTest, TheBrandKitsPanelAddsAndDeletesKits) {
    signedIn();
    tapText("Brand");
    waitIdle();
    EXPECT_TRUE(shows("Brand kits"));
    EXPECT_TRUE(shows(ui::outsideText("Talvo")));
    EXPECT_TRUE(shows("ibm-plex-ar / cairo"));
    snapshots("brand");

    tapText("Add");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("New brand kit"));
    snapshots("brand-add");
    typeInto("brandKit.name", " Cafe ");
    typeInto("brandKit.color.accent", "00AA00");
    pick("brandKit.font.body", "Tajawal");
    EXPECT_TRUE(shows("Tajawal"));
    tapId("brandKit.save");
    waitIdle();
    EXPECT_EQ(sheets(), 0u);
    const json sent = json::parse(last("POST", "/api/brand-kits")->body);
    EXPECT_EQ(sent["name"], " Cafe ");
    EXPECT_EQ(sent["tokens"]["accent"], "#5B8CFF00AA00");  // typed after the value that was there
    EXPECT_EQ(sent["tokens"]["fontBody"], "tajawal");
    EXPECT_EQ(sent["tokens"].size(), 10u);
    EXPECT_TRUE(shows(ui::outsideText(" Cafe ")));
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);

    tapId("brandKit.delete.kit-1");
    waitIdle();
    EXPECT_FALSE(shows("Talvo"));

    // The swatches show scalar tokens only; fonts show by id.
    const JSONValue tokens = JSONValue(JSONValue::Object{
        {"bg", "#000000"}, {"surface", JSONValue::Array{}}, {"fg", 123456}, {"accent", true}, {"accent2", nullptr}});
    EXPECT_EQ(BrandKitsPanel::swatchValues(tokens), (std::vector<std::string>{"#000000", "123456", "true"}));
    EXPECT_TRUE(BrandKitsPanel::swatchValues(JSONValue("text")).empty());
    EXPECT_EQ(BrandKitsPanel::fontTitle("cairo"), "Cairo");
    EXPECT_EQ(BrandKitsPanel::fontTitle("comic"), "comic");
}

}  // namespace
}  // namespace talvo::create_test
