// Snapshots of the home screen and the input bar in every state, in English and Arabic,
// light and dark, to build/snapshots/chat/<name>-<en|ar>-<light|dark>.png.
#include "tests/TalvoChat/chat_screens/chat_screens_fixture.h"

namespace talvo::test {
namespace {

// Builds the screens from the fixture's holders and writes one picture per language and colour
// scheme. The holders live as long as the test, so what one scene sets carries over to the next.
struct ChatGalleryTest : ChatScreensTest {
    // The chat tab as the shell lays it out: the home screen with the bar below.
    ui::View tab(std::shared_ptr<ComposerModel> model) {
        // The composer gets the same model that the scene prepared, otherwise its attachments and
        // dictation state would not show.
        ComposerView composer;
        composer.model = std::move(model);
        return inEnvironment(ui::VStack(ui::HAlign::center, 0,
                                        {ui::Fill(ui::Color::clear).overlay(ui::View(ChatHomeView{})), ui::View(composer)})
                                 .background(ui::Fill(Theme::background).ignoresSafeArea()));
    }
    // Only the bar is drawn; the spacer takes up the free height and keeps it at the bottom edge.
    ui::View bar(std::shared_ptr<ComposerModel> model) {
        ComposerView composer;
        composer.model = std::move(model);
        return inEnvironment(ui::VStack(ui::HAlign::center, 0, {ui::Spacer(), ui::View(composer)})
                                 .background(ui::Fill(Theme::background).ignoresSafeArea()));
    }

    // The defaults suit the home scenes, which give a name and a preparation only. A scene for the
    // bar passes false, and a further true opens the tools.
    struct Scene {
        std::string name;
        std::function<void(ComposerModel&)> prepare;  // holders and bar state
        bool wholeTab = true;
        bool openTools = false;
    };

    // Takes four pictures of a scene. Each has its own model, so attachments start from none,
    // while settings, chat and account are shared; prepare therefore runs four times and must bear
    // repetition.
    void render(const Scene& scene) {
        const auto dir = snapshotDir("chat");
        for (bool arabic : {false, true})
            for (bool dark : {false, true}) {
                auto model = std::make_shared<ComposerModel>();
                // The language is set before prepare runs, because a scene may pick its draft text
                // by it.
                settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
                scene.prepare(*model);
                ui::Harness h(scene.wholeTab ? tab(model) : bar(model), harnessOptions(arabic, dark));
                if (scene.openTools) {
                    h.tap(h.findLabel(arabic ? "إرفاق أو أدوات" : "Attach or tools"));
                    // Lets the opened tools finish appearing before the picture is taken.
                    h.advance(0.6);
                }
                h.advance(0.3);
                const std::string file =
                    scene.name + "-" + (arabic ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
    }
};

TEST_F(ChatGalleryTest, RendersEveryStateInBothLanguagesAndSchemes) {
    // The scenes capture this list by reference, so it has to outlive the rendering loop.
    const std::vector<Conversation> recents = {savedConversation("Trip to Petra", 300, true),
                                               savedConversation("Quarterly report", 200),
                                               savedConversation("رحلة إلى العقبة", 100)};
    // The order matters, since later scenes build on or undo what earlier ones left in the shared
    // holders.
    std::vector<Scene> scenes = {
        {"home-chat", [&](ComposerModel&) {}},
        {"home-recents", [&](ComposerModel&) { chat->conversations = recents; }},
        {"home-studio-card",
         [&](ComposerModel&) {
             // Takes away the recents that the scene before put there.
             chat->conversations = std::vector<Conversation>();
             withoutChat();
             withSession();
         }},
        {"home-sign-in",
         [&](ComposerModel&) {
             withoutChat();
             account->token = std::nullopt;
         }},
        {"composer-draft-attachments",
         [&](ComposerModel& m) {
             // The key stays set for the composer scenes that follow; deep thinking is switched
             // off again by the next one.
             settings->apiKey = std::string("sk-gallery");
             settings->deepThinking = true;
             chat->draft = std::string(settings->language.peek() == AppLanguage::arabic ? "ما الذي في الصورة؟"
                                                                                       : "What is in this photo?");
             // Adds to a fresh model, so every picture has exactly two attachments however often
             // this runs.
             for (int i = 0; i < 2; ++i) m.attachments.mutate([](auto& l) { l.push_back(jpegAttachment(80, 60)); });
         },
         false},
        {"composer-four-attachments",
         [&](ComposerModel& m) {
             // Undoes the draft and deep thinking of the scene before, leaving the four
             // attachments as the subject.
             chat->draft = std::string();
             settings->deepThinking = false;
             for (int i = 0; i < 4; ++i) m.attachments.mutate([](auto& l) { l.push_back(jpegAttachment(60, 80)); });
         },
         false},
        {"composer-listening",
         [&](ComposerModel& m) {
             chat->draft = std::string("Hello");
             m.dictation.isListening = true;
         },
         false},
        {"composer-tools", [&](ComposerModel&) { chat->draft = std::string(); }, false, true},
        {"composer-tools-full",
         [&](ComposerModel& m) {
             for (int i = 0; i < 4; ++i) m.attachments.mutate([](auto& l) { l.push_back(jpegAttachment(60, 60)); });
         },
         false, true},
    };
    for (const Scene& s : scenes) {
        SCOPED_TRACE(s.name);
        render(s);
    }
}

// The reply is held at its gate through all four pictures, so the chat is still streaming in each
// without any timing.
TEST_F(ChatGalleryTest, StreamingBarShowsTheStopButton) {
    auto gate = scriptPacedReply();
    chat->send("Tell me a story", {});
    ASSERT_TRUE(chat->isStreaming.peek());
    const auto dir = snapshotDir("chat");
    for (bool arabic : {false, true})
        for (bool dark : {false, true}) {
            settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
            ui::Harness h(bar(std::make_shared<ComposerModel>()), harnessOptions(arabic, dark));
            EXPECT_TRUE(h.findLabel(arabic ? "إيقاف الرد" : "Stop response"));
            const std::string file = std::string("composer-streaming-") + (arabic ? "ar" : "en") + "-" +
                                     (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
    // Stopped first and released afterwards, so the held answer is let go only once the chat no
    // longer wants it.
    chat->stopStreaming();
    gate->release();
}

}  // namespace
}  // namespace talvo::test
