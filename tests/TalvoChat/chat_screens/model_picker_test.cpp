/*
 * Checks the model picker, both as a bare screen and as a sheet over a host view, against a
 * scripted model list. A test first queues the answer for GET /v1/models, because opening the
 * picker starts a refresh; it then builds the harness, waits until the store stops refreshing and
 * looks for identifiers, texts or haptics. Choices are read back from the settings object that the
 * fixture also puts in the view's environment. Tests of rows and badges that need no service empty
 * the API key, and the grouping is also tested by calling the section builder without a view.
 */
#include "TalvoChat/chat_screens/model_picker.h"
#include "platform/ui/bidi.h"

#include "tests/TalvoChat/chat_screens/screen_fixture.h"

namespace talvo::screens_test {
namespace {

using ui::Harness;

struct ModelPickerTest : ScreenTest {
    // The returned harness has been settled but the refresh may still be running, so a test that
    // depends on the answer calls refreshed() next.
    std::unique_ptr<Harness> show() {
        auto h = std::make_unique<Harness>(hosted(ui::View(ModelPickerView{})), options());
        settle(*h);
        return h;
    }
    // The picker presented as a sheet from a host, as the screens present it.
    std::unique_ptr<Harness> inSheet(bool& open) {
        // The binding works on the caller's bool, so that variable has to outlive the harness. The
        // sheet's content gets its own hosted() wrapper in addition to the presenter's.
        ui::View presenter = ui::Text("host").sheet(ui::Binding<bool>::to(open), [this] { return hosted(ui::View(ModelPickerView{})); });
        auto h = std::make_unique<Harness>(hosted(presenter), options());
        settle(*h);
        h->advance(1);
        return h;
    }
    void answerModels(int status, std::string body) { server.script("GET", "/v1/models", plainAnswer(status, std::move(body))); }
    // The condition is also true before a refresh has begun, so call this after the step that
    // starts one. A false result means the refresh did not end in time.
    bool refreshed(Harness& h) { return waitFor(h, [&] { return !store->isRefreshingModels.peek(); }); }
};

TEST_F(ModelPickerTest, SectionsGroupTheCatalogBySpeedAndLeaveEmptyClassesOut) {
    auto en = ModelPickerView::sections(*settings, ResolvedLanguage::english);
    std::vector<std::string> titles;
    std::size_t count = 0;
    // The comma operator puts both the title and the count into the loop body.
    for (const auto& s : en) titles.push_back(s.title), count += s.models.size();
    EXPECT_EQ(titles, (std::vector<std::string>{"Fast", "Balanced", "Deep"}));
    // Grouping must neither lose nor add models, so the section sizes add up to the built-in
    // catalog.
    EXPECT_EQ(count, TalvoModel::builtIns().size());
    EXPECT_EQ(en[0].models[0].id, "talvo-sorvik");
    auto ar = ModelPickerView::sections(*settings, ResolvedLanguage::arabic);
    EXPECT_EQ(ar[0].title, "سريع");
    EXPECT_EQ(ar[2].title, "تفكير عميق");

    // Every balanced model made fast by the service: that class disappears.
    std::vector<TalvoModel> moved;
    // The copies keep their ids and change only the speed. That leaves two sections below only if
    // a discovered model replaces the built-in one with the same id; otherwise Balanced would
    // still have rows.
    for (const auto& m : TalvoModel::builtIns())
        if (m.speed == TalvoModel::Speed::balanced) {
            TalvoModel f = m;
            f.speed = TalvoModel::Speed::flash;
            moved.push_back(f);
        }
    // This one has an id of its own and the deep speed, so it joins the Deep section, which moves
    // from index 2 to index 1.
    moved.push_back({"vendor-x", "", "Vendor X", "", "", TalvoModel::Speed::deep, "#112233", true});
    settings->discoveredModels = moved;
    auto changed = ModelPickerView::sections(*settings, ResolvedLanguage::english);
    ASSERT_EQ(changed.size(), 2u);
    EXPECT_EQ(changed[1].title, "Deep");
    bool listed = false;
    for (const auto& m : changed[1].models) listed |= m.id == "vendor-x";
    EXPECT_TRUE(listed);
}

TEST_F(ModelPickerTest, OpeningRefreshesAndTheReportedModelIsListed) {
    answerModels(200, R"({"data":[{"id":"talvo-sorvik"},{"id":"partner-lumen"}]})");
    auto h = show();
    ASSERT_TRUE(refreshed(*h));
    EXPECT_TRUE(h->findText("Choose a model"));
    EXPECT_TRUE(h->findIdentifier("model.partner-lumen"));
    EXPECT_TRUE(h->findText("Default"));
    EXPECT_FALSE(h->findIdentifier("models.error"));
}

TEST_F(ModelPickerTest, ChoosingAModelSelectsItPlaysSuccessAndCloses) {
    answerModels(200, R"({"data":[{"id":"talvo-sorvik"}]})");
    {
        auto h = show();
        ASSERT_TRUE(refreshed(*h));
        // Cleared after opening, so a success haptic found below comes from the tap.
        tp::clearRecordedHaptics();
        const auto row = h->findText(ui::outsideText("Bexlan"));

        ASSERT_TRUE(row);
        // The row lies below the visible list: scrolled into view, it takes the tap.
        h->scroll(ui::Point{200, 400}, 0, 300);
        // Looked up again because the scroll moved the row; the earlier result holds the old
        // frame.
        h->tap(h->findText(ui::outsideText("Bexlan")));
        settle(*h);
        EXPECT_EQ(settings->modelID.peek(), "talvo-bexlan");
        // The choice has to reach the stored defaults as well as the live setting.
        EXPECT_EQ(defaults->string("talvo.modelID"), std::optional<std::string>("talvo-bexlan"));
        EXPECT_TRUE(hasHaptic(tp::Haptic::notificationSuccess));
        EXPECT_TRUE(h->findIdentifier("model.selected"));
    }
    // In a sheet: choosing closes it, and so does the close button.
    for (const bool viaClose : {false, true}) {
        answerModels(200, R"({"data":[{"id":"talvo-sorvik"}]})");
        bool open = true;
        auto presented = inSheet(open);
        Harness& h = *presented;
        ASSERT_EQ(h.presentations().size(), 1u);
        ASSERT_TRUE(refreshed(h));
        h.advance(1);
        settle(h);
        // On the first pass this is talvo-bexlan, left by the block above, so tapping Sorvik is a
        // real change. On the second pass it is talvo-sorvik, and Close must leave it alone.
        const std::string before = settings->modelID.peek();
        h.tap(viaClose ? h.findLabel("Close") : h.findText(ui::outsideText("Sorvik")));
        settle(h);
        h.advance(1);
        EXPECT_TRUE(h.presentations().empty()) << viaClose;
        EXPECT_FALSE(open);
        if (viaClose) EXPECT_EQ(settings->modelID.peek(), before);
        else EXPECT_EQ(settings->modelID.peek(), "talvo-sorvik");
    }
}

// By keys, as in a menu: Down moves through the rows in the list's order (Up back), Return
// chooses the one the ring is on and the sheet closes.
TEST_F(ModelPickerTest, UpDownAndReturnChooseAModel) {
    answerModels(200, R"({"data":[{"id":"talvo-sorvik"}]})");
    bool open = true;
    auto presented = inSheet(open);
    Harness& h = *presented;
    ASSERT_TRUE(refreshed(h));
    settle(h);
    // Built after the refresh, from the same section builder, so it matches the rows on screen.
    std::vector<std::string> order;
    for (const auto& section : ModelPickerView::sections(*settings, ResolvedLanguage::english))
        for (const auto& m : section.models) order.push_back(m.id);
    ASSERT_GE(order.size(), 3u);
    // Three Downs go to rows 0, 1 and 2, and the Up returns to row 1, hence order[1] below. The
    // first Down lands on the first row instead of skipping it.
    for (int i = 0; i < 3; ++i) h.key(ui::Key::down);
    h.key(ui::Key::up);
    h.key(ui::Key::return_, "\r");
    settle(h);
    h.advance(1);
    EXPECT_EQ(settings->modelID.peek(), order[1]);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_FALSE(open);
}

TEST_F(ModelPickerTest, AFailedRefreshShowsTheErrorAndKeepsTheList) {
    answerModels(500, R"({"error":{"message":"down"}})");
    auto h = show();
    ASSERT_TRUE(refreshed(*h));
    ASSERT_TRUE(store->modelRefreshError.peek());
    EXPECT_TRUE(h->findIdentifier("models.error"));
    EXPECT_TRUE(h->findIdentifier("model.talvo-sorvik"));

    // Queued before the tap that asks for it. The successful answer must also remove the error
    // left by the 500.
    answerModels(200, R"({"data":[{"id":"talvo-sorvik"}]})");
    h->tap(h->findLabel("Refresh models"));
    ASSERT_TRUE(refreshed(*h));
    EXPECT_FALSE(h->findIdentifier("models.error"));
    EXPECT_TRUE(hasHaptic(tp::Haptic::impactLight));
}

TEST_F(ModelPickerTest, WithoutChatTheLinkNoteShowsAndNothingIsFetched) {
    // Emptying the key turns canChat() off, which is asserted at once because the rest of the test
    // depends on it.
    settings->apiKey = std::string();
    ASSERT_FALSE(settings->canChat());
    auto h = show();
    settle(*h);
    EXPECT_TRUE(h->findTextContaining("Link your device"));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(h->findIdentifier("model.talvo-sorvik"));
}

TEST_F(ModelPickerTest, AnUnknownStoredModelMarksNoRow) {
    settings->apiKey = std::string();
    settings->modelID = std::string("gone-model");
    auto h = show();
    EXPECT_FALSE(h->findIdentifier("model.selected"));
    // The Default badge does not depend on the selection: it shows although no row is marked.
    EXPECT_TRUE(h->findText("Default"));
    // Changed while the picker is showing, so the mark has to follow the setting without a new
    // view.
    settings->modelID = std::string("talvo-sorvik");
    settle(*h);
    EXPECT_TRUE(h->findIdentifier("model.selected"));
}

TEST_F(ModelPickerTest, BadgesKeepTheirWordsWholeOnOneLineInBothLanguages) {
    settings->apiKey = std::string();
    struct Badge {
        std::string text;
        ui::Font font;
    };
    for (const bool arabic : {false, true}) {
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        const std::vector<Badge> badges = {
            {arabic ? "الافتراضي" : "Default", ui::Font::system(9.5, ui::Weight::semibold)},
            {arabic ? "سريع" : "Fast", ui::Font::system(10.5, ui::Weight::medium)},
            {arabic ? "متوازن" : "Balanced", ui::Font::system(10.5, ui::Weight::medium)},
        };
        // Built directly instead of through show(), which has no way to pass the Arabic options.
        auto h = std::make_unique<Harness>(hosted(ui::View(ModelPickerView{})), options(arabic));
        settle(*h);
        for (const Badge& b : badges) {
            // The same words on their own: the width and height they need on one line.
            Harness alone(ui::Text(b.text).font(b.font), options(arabic));
            const ui::Rect ideal = alone.findText(b.text).frame;
            int seen = 0;
            for (const ui::Found& f : h->allTexts()) {
                if (f.text != b.text) continue;
                ++seen;
                // Half a point is allowed for rounding. A second line would about double the
                // height, so the limit of 1.5 times separates one line from two.
                EXPECT_GE(f.frame.width, ideal.width - 0.5) << b.text;
                EXPECT_LT(f.frame.height, ideal.height * 1.5) << b.text;
            }
            // Without this, a badge that is missing altogether would pass, since the loop would
            // have nothing to compare.
            EXPECT_GT(seen, 0) << b.text;
        }
    }
}

}  // namespace
}  // namespace talvo::screens_test
