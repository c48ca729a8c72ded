/*
 * Checks single message rows and the full-screen image preview: what they show in each state, what
 * their buttons, menus and gestures do, and which side effects reach the pasteboard and the
 * haptics recorder. Most tests build one message, hand it to a view in a harness and act on what
 * they find by label or identifier. Confirmations that expire run on the fixture's clock, while
 * animations run on the harness's own time, so some tests advance both. The formatting of times
 * and the zoom arithmetic are tested directly, without a screen.
 */
#include "TalvoChat/chat_screens/image_preview.h"
#include "TalvoChat/chat_screens/message_row.h"
#include "platform/ui/bidi.h"

#include <QImage>
#include <unicode/timezone.h>

#include <memory>

#include "platform/system/pasteboard.h"
#include "platform/ui/render.h"
#include "tests/TalvoChat/chat_screens/screen_fixture.h"

namespace talvo::screens_test {
namespace {

using ui::Harness;

// Shows one row outside the conversation list, so its state comes from the message and the
// streaming flag alone, apart from what it reads from the shared store and settings.
struct MessageRowTest : ScreenTest {
    std::unique_ptr<Harness> show(ChatMessage m, bool streaming = false) {
        auto h = std::make_unique<Harness>(hosted(ui::View(MessageRow{std::move(m), streaming})), options());
        settle(*h);
        return h;
    }
};

TEST_F(MessageRowTest, CopyPutsTheReplyOnThePasteboardAndConfirmsForASecondAndAHalf) {
    // A known earlier value proves that the copy replaced it.
    tp::setPasteboardString("before");
    auto h = show(message(Role::assistant, "The **answer** is 42."));
    ASSERT_TRUE(h->findSymbol("doc.on.doc"));
    h->tap(h->findLabel("Copy response"));
    settle(*h);
    EXPECT_EQ(tp::pasteboardString(), "The **answer** is 42.") << "the raw text, markup included";
    EXPECT_TRUE(hasHaptic(tp::Haptic::impactLight));
    EXPECT_TRUE(h->findSymbol("checkmark"));

    // Stops one millisecond short of the limit, when the checkmark must still be there; the single
    // millisecond further down completes 1500 and ends it.
    clock.advance(std::chrono::milliseconds(1499));
    settle(*h);
    EXPECT_TRUE(h->findSymbol("checkmark"));
    clock.advance(std::chrono::milliseconds(1));
    settle(*h);
    // The clock has already ended the confirmation; this harness time lets the change of symbol
    // finish, so the old one is really gone.
    h->advance(0.5);
    EXPECT_FALSE(h->findSymbol("checkmark"));
    EXPECT_TRUE(h->findSymbol("doc.on.doc"));
}

// The copy itself must still work: the setting silences the feedback, not the action.
TEST_F(MessageRowTest, WithHapticsOffCopyAndRetryPlayNothing) {
    settings->hapticsEnabled = false;
    auto h = show(message(Role::assistant, "Reply"));
    h->tap(h->findLabel("Copy response"));
    h->tap(h->findLabel("Retry"));
    settle(*h);
    EXPECT_EQ(tp::pasteboardString(), "Reply");
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(MessageRowTest, UserBubbleCopiesFromItsContextMenuAndShowsItsTime) {
    auto h = show(message(Role::user, "My question"));
    const auto bubble = h->findText("My question");
    ASSERT_TRUE(bubble);
    // The expected label is formatted with the row's own function, so the test holds in any time
    // zone. It matches only if the fixture's messages carry this same instant.
    const std::string time = messageTimeText(Date::fromUnixTime(1'700'000'000));
    ASSERT_FALSE(time.empty());
    EXPECT_TRUE(h->findLabel("Sent at " + time));
    h->longPress(bubble.center());
    settle(*h);
    ASSERT_TRUE(h->tapMenuItem("Copy"));
    settle(*h);
    EXPECT_EQ(tp::pasteboardString(), "My question");
}

TEST_F(MessageRowTest, ThumbnailsSkipUndecodableImagesAndOpenThePreview) {
    ChatMessage m = message(Role::user, "");
    // Three bytes that decode to no image, although the type claims a JPEG; the row must drop them
    // and still show the valid one.
    m.images.push_back({UUID::random(), {0x01, 0x02, 0x03}, "image/jpeg", 1, 1});
    m.images.push_back({UUID::random(), pngBytes(), "image/png", 1, 1});
    auto h = show(m);
    EXPECT_FALSE(h->findIdentifier("message.bubble")) << "no text, no bubble";
    std::vector<ui::Found> thumbs;
    // Looks for both images by id and collects those present, so the count tells whether one was
    // left out.
    for (const auto& t : {m.images[0], m.images[1]})
        if (auto f = h->findId(t.id.uuidString())) thumbs.push_back(f);
    ASSERT_EQ(thumbs.size(), 1u) << "the bytes that are no image leave no thumbnail";
    EXPECT_TRUE(h->findId(m.images[1].id.uuidString()));

    h->tap(h->findLabel("View image"));
    settle(*h);
    // Gives the cover time to finish presenting before it is inspected; closing it needs the same.
    h->advance(1);
    ASSERT_EQ(h->presentations().size(), 1u);
    EXPECT_EQ(h->presentations()[0].kind, "fullScreenCover");
    EXPECT_TRUE(h->findIdentifier("preview.image"));
    h->tap(h->findLabel("Close"));
    settle(*h);
    h->advance(1);
    EXPECT_TRUE(h->presentations().empty());
}

// Sets text, error and streaming against what may show below the row. The error wins over text
// that had already arrived: "half" is not shown, the card is, and there are no actions.
TEST_F(MessageRowTest, TheBodyFollowsTheMessageState) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> error;
        bool streaming;
        bool typing, card, actions;
    };
    const std::vector<Case> cases = {
        {"placeholder streaming", "", std::nullopt, true, true, false, false},
        {"placeholder ended", "", std::nullopt, false, false, false, false},
        {"text and error", "half", std::string("It failed"), false, false, true, false},
        {"finished", "done", std::nullopt, false, false, false, true},
    };
    for (const Case& c : cases) {
        ChatMessage m = message(Role::assistant, c.text);
        m.error = c.error;
        // The row is built anew for every case, so no state from the one before can leak in.
        auto h = show(m, c.streaming);
        EXPECT_EQ(bool(h->findText("Try again")), c.card) << c.name;
        EXPECT_EQ(bool(h->findLabel("Copy response")), c.actions) << c.name;
        if (c.error) {
            EXPECT_FALSE(h->findTextContaining("half")) << c.name;
        }
    }
}

TEST_F(MessageRowTest, TheModelNameFallsBackToTheConversationsAndIsLeftOutWithoutOne) {
    ChatMessage own = message(Role::assistant, "A");
    own.modelID = "talvo-bexlan";
    auto h = show(own);
    EXPECT_TRUE(h->findText(ui::outsideText(settings->modelName("talvo-bexlan"))));

    ChatMessage bare = message(Role::assistant, "B");
    // Has to come before a conversation is shown, since afterwards the row would find a model to
    // fall back to.
    auto none = show(bare);
    EXPECT_FALSE(none->findText("·")) << "no model known: no name and no separator";

    // Gives the conversation a model of its own; the same message, which names none, must now show
    // that one.
    showConversation({bare}, "talvo-kalvek");
    auto fallback = show(bare);
    EXPECT_TRUE(fallback->findText(ui::outsideText(settings->modelName("talvo-kalvek"))));
    EXPECT_TRUE(fallback->findText("·"));
}

TEST_F(MessageRowTest, ArabicUsesItsOwnTimePrefixes) {
    settings->language = AppLanguage::arabic;
    const std::string time = messageTimeText(Date::fromUnixTime(1'700'000'000));
    // Both roles are shown because a sent message and a received reply have different wording
    // before the time.
    auto user = show(message(Role::user, "سؤال"));
    EXPECT_TRUE(user->findLabel("أرسلت في " + time));
    auto reply = show(message(Role::assistant, "جواب"));
    EXPECT_TRUE(reply->findLabel("أُرسل في " + time));
    EXPECT_TRUE(reply->findLabel("نسخ الرد"));
}

TEST(MessageTime, FollowsTheTimeZoneForTheSameTimeAgain) {
    // A time already shown is not formatted again, unless the zone changed since.
    const std::unique_ptr<icu::TimeZone> before(icu::TimeZone::createDefault());
    // This instant is 22:13 in UTC and 01:13 in Riyadh, so the two texts must differ.
    const Date at = Date::fromUnixTime(1'700'000'000);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    // Fills whatever is remembered for this instant, so the repeated call and the changed zone
    // below are tested against it.
    const std::string utc = messageTimeText(at);
    EXPECT_EQ(messageTimeText(at), utc);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("Asia/Riyadh"));
    const std::string riyadh = messageTimeText(at);
    EXPECT_NE(riyadh, utc) << "three hours later there";
    // Going back to the first zone catches a text remembered from the second. adoptDefault takes
    // ownership of the zone it is given.
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    EXPECT_EQ(messageTimeText(at), utc);
    // The default zone belongs to the whole process, so it is put back for the tests that follow.
    // The checks above do not leave the test when they fail, so this line is reached either way.
    icu::TimeZone::setDefault(*before);
}

TEST(ImagePreviewZoom, PinchIsBoundedAndSnapsBackAndDoubleTapToggles) {
    ImagePreviewView::State s;
    // A pinch is measured from the scale at the last release, here 1. So 0.5 is held at the lower
    // bound 1, and 9 at the upper bound 4.
    ImagePreviewView::pinchChanged(s, 0.5);
    EXPECT_EQ(s.scale.peek(), 1);
    ImagePreviewView::pinchChanged(s, 9);
    EXPECT_EQ(s.scale.peek(), 4);
    ImagePreviewView::pinchChanged(s, 1.02);
    // Releasing at 1.02 is close enough to fit to snap back to exactly 1, and the start for the
    // next pinch is reset with it.
    ImagePreviewView::pinchEnded(s);
    EXPECT_EQ(s.scale.peek(), 1);
    EXPECT_EQ(s.lastScale, 1);
    ImagePreviewView::pinchChanged(s, 2);
    // The release stores 2 as the new start, so a further pinch of 1.5 gives 2 × 1.5 = 3.
    ImagePreviewView::pinchEnded(s);
    ImagePreviewView::pinchChanged(s, 1.5);
    EXPECT_EQ(s.scale.peek(), 3) << "a pinch continues from the last one";

    struct Case {
        double from, to;
    };
    // From 1 and 1.2 a double tap zooms in to 2.2; from 1.5 and 4 it returns to 1. The turning
    // point lies between 1.2 and 1.5.
    for (const Case c : {Case{1, 2.2}, Case{1.2, 2.2}, Case{1.5, 1}, Case{4, 1}}) {
        ImagePreviewView::State t;
        t.scale = c.from;
        ImagePreviewView::doubleTap(t);
        EXPECT_EQ(t.scale.peek(), c.to) << c.from;
        // The start for the next pinch must move along, or that pinch would jump back to the old
        // scale.
        EXPECT_EQ(t.lastScale, c.to);
    }
}

TEST_F(MessageRowTest, ReplyTextIsSelectableAndTheRowsButtonsStillWork) {
    for (const bool arabic : {false, true}) {
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        // The word is the bold part of the reply, so finding it also shows that the markup was
        // taken out.
        const std::string word = arabic ? "الجواب" : "answer";
        auto h = show(message(Role::assistant, arabic ? "هذا **الجواب** هنا." : "The **answer** is 42."));
        const ui::Found text = h->findTextContaining(word);
        ASSERT_TRUE(text);
        h->tripleClick(text.center());
        EXPECT_EQ(h->selectedText(), arabic ? "هذا الجواب هنا." : "The answer is 42.") << "the text as shown, no markup";
        ASSERT_TRUE(h->tapCopy());
        // The copy is compared with the selection, not the message: it carries no asterisks,
        // unlike the row's copy button.
        EXPECT_EQ(tp::pasteboardString(), h->selectedText());
        h->tap(h->findLabel(arabic ? "نسخ الرد" : "Copy response"));
        settle(*h);
        EXPECT_FALSE(h->selection().active) << "a tap elsewhere clears it";
        EXPECT_TRUE(h->findSymbol("checkmark"));
    }
}

TEST_F(MessageRowTest, APinchZoomsThePreviewAndAPinchBackSnapsItToFit) {
    auto h = std::make_unique<Harness>(hosted(ui::View(ImagePreviewView{{UUID::random(), pngBytes(), "image/png", 1, 1}})),
                                       options());
    settle(*h);
    // The image's share of the screen: every pixel that is not the black backdrop.
    auto covered = [&] {
        // Measures real pixels rather than the view's frame, and looks at every third one each
        // way, about a ninth of them, to keep the count cheap.
        const QImage img = ui::renderToImage(h->graph(), 1);
        int n = 0;
        for (int y = 0; y < img.height(); y += 3)
            for (int x = 0; x < img.width(); x += 3)
                if (qGray(img.pixel(x, y)) > 24) ++n;
        return n;
    };
    const int fit = covered();
    const ui::Point centre = h->findIdentifier("preview.image").center();
    h->pinch(centre, 2);
    settle(*h);
    // Doubling the scale would cover four times the area, but the screen's edges may cut some off,
    // so half as much again is enough.
    EXPECT_GT(covered(), fit * 3 / 2);
    // From 2 this pinch leads to 0.6, below the fit, so the image has to return to scale 1.
    h->pinch(centre, 0.3);
    h->advance(1);
    // Allows two percent and one pixel for resampling: with a fit of 5000 the count may differ by
    // 101.
    EXPECT_NEAR(covered(), fit, fit / 50 + 1);
}

// The image is left out when its bytes cannot be decoded, but the close button must remain, or the
// user would be stuck on a black screen.
TEST_F(MessageRowTest, APreviewOfBytesThatAreNoImageIsBlackAndStillCloses) {
    auto h = std::make_unique<Harness>(hosted(ui::View(ImagePreviewView{{UUID::random(), {9, 9, 9}, "image/jpeg", 0, 0}})), options());
    settle(*h);
    EXPECT_FALSE(h->findIdentifier("preview.image"));
    EXPECT_TRUE(h->findLabel("Close"));
}

}  // namespace
}  // namespace talvo::screens_test
