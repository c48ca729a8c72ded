// The real TalvoChat in a real window: sign-in, chat, rename, sidebar, settings, languages and
// a restart, driven by mouse and keys and read from screenshots and the profile's files.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class WindowJourneys : public WindowSession {};

// Where things are in the 393 x 852 window, English (left to right).
const QRect content(0, 60, 393, 680);  // between the top bar and the composer (its caret blinks)
constexpr int composerX = 197, composerY = 777;

}  // namespace

TEST_F(WindowJourneys, SignInChatRenamePickEscapeLanguagesAndRestart) {
    launch();

    // Sign in with the demo code: the e-mail field, Return sends the code, the code field has
    // focus, the verify button links the device.
    QImage before = shot();
    click(197, 434);
    typeText("demo@talvo.example");
    key("Return");
    ASSERT_TRUE(changed(before, QRect(22, 330, 350, 90)));  // the card asks for the code
    typeText("123456");
    click(197, 504);
    ASSERT_TRUE(waitFor([&] { return fs::exists(profile / "data/TalvoSecrets/app.talvo.chat.talvo.session.token.secret"); }, 40s));
    std::this_thread::sleep_for(1500ms);  // the cover slides away

    // A message typed with the keyboard goes in as typed and its streamed reply is stored.
    click(composerX, composerY);
    typeText("greet me");
    key("Return");
    ASSERT_TRUE(waitFor([&] {
        const std::string c = conversations();
        return c.find("\"text\":\"greet me\"") != std::string::npos && c.find("Hello from the local stand-in") != std::string::npos;
    }, 60s)) << conversations();
    QImage conversation;
    {
        QImage last;
        ASSERT_TRUE(waitFor([&] {
            const QImage now = shot();
            const bool settled = !last.isNull() && sameRegion(now, last, content);
            last = now;
            return settled;
        }));
        conversation = last;
    }

    // Rename through the chat options menu and its alert, by typing; Return saves.
    before = shot();
    click(356, 29);
    ASSERT_TRUE(changed(before, QRect(135, 60, 250, 140)));
    click(200, 80);
    std::this_thread::sleep_for(800ms);
    key("ctrl+a");
    key("BackSpace");
    typeText("Trip notes");
    key("Return");
    ASSERT_TRUE(waitFor([&] { return conversations().find("\"title\":\"Trip notes\"") != std::string::npos; }));
    ASSERT_TRUE(showsAgain(conversation, content, "renamed"));

    // A new chat, then the sidebar: its row opens the conversation again.
    click(305, 29);
    ASSERT_TRUE(waitFor([&] { return !sameRegion(shot(), conversation, content); }));  // home: the orb swings
    std::this_thread::sleep_for(800ms);
    ASSERT_TRUE(openSidebar());
    click(84, 284);
    ASSERT_TRUE(showsAgain(conversation, content, "picked")) << "the sidebar's row did not open the conversation";

    // Escape closes the settings sheet (opened from the sidebar's gear).
    ASSERT_TRUE(openSidebar());
    click(289, 798);
    ASSERT_TRUE(changed(conversation, content));
    key("Escape");
    ASSERT_TRUE(showsAgain(conversation, content, "escaped")) << "Escape left the sheet open";

    // Arabic from the settings' language menu, then back to English.
    ASSERT_TRUE(openSidebar());
    click(289, 798);
    ASSERT_TRUE(changed(conversation, content));
    wheel(196, 500, 10);
    std::this_thread::sleep_for(800ms);
    click(316, 754);
    std::this_thread::sleep_for(800ms);
    click(198, 669);
    ASSERT_TRUE(waitFor([&] { return languageIs("arabic"); })) << defaults();
    std::this_thread::sleep_for(800ms);
    wheel(196, 500, -40);
    wheel(196, 500, 10);
    std::this_thread::sleep_for(800ms);
    click(75, 738);
    std::this_thread::sleep_for(800ms);
    click(200, 698);
    ASSERT_TRUE(waitFor([&] { return languageIs("english"); })) << defaults();
    key("Escape");
    ASSERT_TRUE(showsAgain(conversation, content, "languages"));

    // After a restart the conversation is still in the sidebar.
    quit();
    launch();
    ASSERT_TRUE(openSidebar());
    click(84, 284);
    ASSERT_TRUE(showsAgain(conversation, content, "restarted")) << "the conversation did not come back after the restart";
    EXPECT_NE(conversations().find("\"title\":\"Trip notes\""), std::string::npos);
}
