// Snapshots of the conversation screens in English and Arabic, light and dark, to
// build/snapshots/chat/<scene>-<en|ar>-<light|dark>.png.
#include "TalvoChat/chat_screens/conversation_view.h"
#include "TalvoChat/chat_screens/image_preview.h"
#include "TalvoChat/chat_screens/model_picker.h"

#include "tests/TalvoChat/chat_screens/screen_fixture.h"
#include "platform/ui/window_host.h"

namespace talvo::screens_test {
namespace {

using ui::Harness;

// Photographs whole screens in each mix of language and scheme; the store keeps its state from one
// picture to the next.
struct GalleryConversationTest : ScreenTest {
    // Calls make anew for each of the four pictures, so none inherits view state such as a scroll
    // position. The optional prepare acts on the settled screen, and the half second after it lets
    // its effects finish.
    void snap(const std::string& scene, const std::function<ui::View()>& make, const std::function<void(Harness&)>& prepare = {}) {
        const auto dir = test::snapshotDir("chat");
        for (bool ar : {false, true}) {
            settings->language = ar ? AppLanguage::arabic : AppLanguage::english;
            for (bool dark : {false, true}) {
                Harness h(hosted(make().background(ui::View(ui::Fill(Theme::background)))), options(ar, dark));
                settle(h);
                // The default is an empty function, which would throw if it were called.
                if (prepare) prepare(h);
                h.advance(0.5);
                const std::string file = scene + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
        }
    }
    static ui::View conversation() { return ui::View(ConversationView{"talvo.bottom", "talvo.chat.scroll"}); }
};

TEST_F(GalleryConversationTest, ConversationStates) {
    ChatMessage user = message(Role::user, "Plan a weekend in the mountains, please.");
    ChatMessage photo = message(Role::user, "");
    // A picture with no text beside it, to show the thumbnail standing alone.
    photo.images.push_back({UUID::random(), pngBytes(), "image/png", 1, 1});
    ChatMessage answer = message(Role::assistant,
                                 "## Saturday\n- Morning hike to the ridge\n- Lunch by the lake\n\n**Sunday**: slow breakfast, then home.");
    answer.modelID = "talvo-sorvik";
    ChatMessage failed = message(Role::assistant, "");
    // An error on an empty reply brings up the error card as the last row.
    failed.error = "The service is busy. Try again in a moment.";
    showConversation({user, photo, answer, message(Role::user, "And a packing list?"), failed});
    snap("conversation", conversation);

    // Streaming: the typing indicator, then a half-written reply.
    server.script("POST", chatPath, pacedAnswer({piece("Here is a first "), piece("idea."), done}));
    // Starts afresh so that the messages photographed above stay out of the streaming pictures.
    store->newConversation();
    store->send("Give me an idea", {});
    // Nothing has been released yet, so all four pictures catch the reply before its first piece.
    snap("conversation-typing", conversation);
    gate->release();
    // No harness exists between two snap() calls, so the wait spins on the store alone.
    ASSERT_TRUE(tp::spinUntil([&] { return reply().text == "Here is a first "; }));
    snap("conversation-streaming", conversation);
    // Lets " idea." and the end go, so the reply is over before another conversation is shown.
    gate->release(2);
    ASSERT_TRUE(tp::spinUntil([&] { return !store->isStreaming.peek(); }));

    // Scrolled away from the bottom: the jump button.
    std::vector<ChatMessage> many;
    for (int i = 0; i < 10; ++i) {
        many.push_back(message(Role::user, "Question " + std::to_string(i)));
        many.push_back(message(Role::assistant, "Answer " + std::to_string(i) + " with a little more text to fill the line."));
    }
    showConversation(many);
    // Every picture has a new harness that opens at the bottom, so the drag is repeated in each.
    snap("conversation-jump", conversation, [](Harness& h) {
        h.drag({200, 300}, {200, 800}, 10);
        settle(h);
    });
}

// At the window's smallest size every text of a conversation stands inside the window, in
// both directions: a reply is never cut at its leading edge.
TEST_F(GalleryConversationTest, TheConversationFitsTheSmallestWindow) {
    // The long list item and the long question have to wrap at this width, which is where text
    // would first run over an edge.
    ChatMessage answer = message(Role::assistant,
                                 "## Saturday\n- Morning hike to the ridge and a long walk back along the river\n\n**Sunday**: slow breakfast.");
    answer.modelID = "talvo-sorvik";
    showConversation({message(Role::user, "Plan a weekend in the mountains, please, with a long question."), answer});
    const auto dir = test::snapshotDir("chat");
    for (bool ar : {false, true}) {
        SCOPED_TRACE(ar ? "ar" : "en");
        settings->language = ar ? AppLanguage::arabic : AppLanguage::english;
        Harness h(hosted(conversation().background(ui::View(ui::Fill(Theme::background)))),
                  ui::HarnessOptions::variant(ar, false, ui::minimumWindowSize));
        settle(h);
        h.advance(0.5);
        EXPECT_TRUE(h.snapshot((dir / (std::string("conversation-smallest-") + (ar ? "ar" : "en") + "-light.png")).string()));
        int seen = 0;
        for (const ui::Found& t : h.allTexts()) {
            // Leaves out texts without width and those wholly above or below the window; only what
            // can be seen is measured.
            if (t.frame.width <= 0 || t.frame.maxY() < 0 || t.frame.y > ui::minimumWindowSize.height) continue;
            ++seen;
            // Half a point of tolerance on either side absorbs fractional layout.
            EXPECT_GE(t.frame.x, -0.5) << t.text;
            EXPECT_LE(t.frame.maxX(), ui::minimumWindowSize.width + 0.5) << t.text;
        }
        // Without this the loop would pass with nothing to measure. At least four visible texts
        // are required.
        EXPECT_GT(seen, 3);
    }
}

TEST_F(GalleryConversationTest, ModelPickerAndPreview) {
    settings->modelID = std::string("talvo-bexlan");
    // Every picture opens the picker again, so every one gets the failing answer.
    snap("model-picker-error",
         [this] {
             // Scripted inside make, which runs before the picker is shown in each harness, so the
             // model request finds the failure waiting.
             server.script("GET", "/v1/models", plainAnswer(500, R"({"error":{"message":"down"}})"));
             return ui::View(ModelPickerView{});
         },
         [this](Harness& h) { waitFor(h, [&] { return !store->isRefreshingModels.peek(); }); });
    settings->apiKey = std::string();
    snap("model-picker-unlinked", [] { return ui::View(ModelPickerView{}); });
    // Needs nothing from the store: the preview is given its image directly.
    snap("image-preview", [] { return ui::View(ImagePreviewView{{UUID::random(), pngBytes(), "image/png", 1, 1}}); });
}

}  // namespace
}  // namespace talvo::screens_test
