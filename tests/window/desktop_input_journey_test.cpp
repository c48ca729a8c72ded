// The desktop's mouse and keys in the real window, in English and in Arabic: part of a streamed
// reply selected with a mouse drag and copied (the clipboard read back by another program), the
// secondary button's menus on a message and on a sidebar row, Escape closing them, the message's
// own text selected and copied, and Ctrl+W
// closing the window; and a password shown and hidden again by its eye.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class DesktopInputJourney : public JourneySession {
protected:
    void journey() {
        start();

        // A reply streams in and is stored.
        ASSERT_TRUE(greeted()) << conversations();
        const QRect content(0, 60, 393, 680);
        const QImage conversation = settled(content);
        save(conversation, "desktop-reply");

        // A mouse drag over part of the reply selects it; Ctrl+C puts exactly that on the clipboard.
        const std::vector<int> lines = textLines(conversation);
        ASSERT_EQ(lines.size(), 2u) << "no message and reply found on screen";
        const int bubbleY = lines[0], replyY = lines[1];
        mouseDrag(lead(40), replyY, lead(200), replyY);
        std::this_thread::sleep_for(500ms);
        save(shot(), "desktop-selected");
        key("ctrl+c");
        std::string copied;
        ASSERT_TRUE(waitFor([&] { copied = clipboard(); return !copied.empty(); }, 10s)) << "nothing was copied";
        EXPECT_GE(copied.size(), 8u) << copied;
        EXPECT_NE(conversations().find(copied), std::string::npos) << "copied text is not part of the reply: " << copied;

        // The secondary button on the message's bubble opens its menu; Escape closes it.
        click(lead(300), 720);  // clears the selection
        std::this_thread::sleep_for(500ms);
        const QImage plain = settled(content);
        rightClick(393 - lead(60), bubbleY);
        ASSERT_TRUE(changed(plain, content)) << "the secondary button opened no menu on the bubble";
        const QImage bubbleMenu = shot();
        save(bubbleMenu, "desktop-bubble-menu");
        // Below the lifted bubble, clear of it: past its line of text and the padding under it.
        const ShownMenu menu = shownMenu(bubbleMenu);
        ASSERT_EQ(menu.items.size(), 1u) << "no menu found (build/snapshots/window/desktop-bubble-menu" << lang() << ".png)";
        EXPECT_GT(menu.card.top(), bubbleY + 18) << "the menu covers the bubble it lifts";
        key("Escape");
        ASSERT_TRUE(showsAgain(plain, content, std::string("desktop-bubble-menu-closed") + (arabic ? "-ar" : "-en")));

        // The message's own text selects: a triple click on it and Ctrl+C copy it whole.
        tripleClick(393 - lead(60), bubbleY);
        std::this_thread::sleep_for(400ms);
        save(shot(), "desktop-bubble-selected");
        key("ctrl+c");
        EXPECT_EQ(copiedSince(copied), "greet me") << "the message's text was not selected";
        click(lead(300), 720);  // clears the selection
        std::this_thread::sleep_for(400ms);

        // A sidebar row's menu on the secondary button.
        // The sidebar's button leads the top bar (on the right in Arabic).
        const QImage closed = shot();
        click(lead(37), 29);
        ASSERT_TRUE(changed(closed, QRect(0, 0, 393, 400)));
        const QImage sidebar = settled(QRect(0, 60, 393, 680));
        rightClick(lead(84), 284);
        ASSERT_TRUE(changed(sidebar, QRect(0, 60, 393, 680))) << "the secondary button opened no menu on the sidebar row";
        save(shot(), "desktop-sidebar-menu");
        key("Escape");
        ASSERT_TRUE(showsAgain(sidebar, QRect(0, 60, 393, 680), std::string("desktop-sidebar-menu-closed") + (arabic ? "-ar" : "-en")));

        // Ctrl+W closes the window, and with it the app.
        key("ctrl+w");
        EXPECT_TRUE(waitFor([&] { return !appRunning(); }, 15s)) << "Ctrl+W left the window open";
    }

    // The account tab's sign-in screen, reached past the welcome cover: the password typed, shown
    // by its eye and hidden again. The field itself changes at each click, not only the eye.
    void passwordEye() {
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        // "Later", until the cover's title has gone: a click that comes as the window first
        // shows can be lost (the title neither hovers nor takes the focus, as the button and the
        // email field do).
        const QRect title(0, 190, 393, 44);
        const QImage welcome = settled(title);  // drawn in full, not the first frame
        for (int attempt = 0; attempt < 3; ++attempt) {
            click(lead(340), 31);
            if (changed(welcome, title, 6s)) break;
        }
        ASSERT_FALSE(sameRegion(shot(), welcome, title)) << "Later left the welcome cover up";
        settled(QRect(0, 0, 393, 60));  // the cover has gone from the top bar
        ASSERT_TRUE(openSection(Section::account));
        settled(QRect(0, 60, 393, 680));
        click(lead(150), 416);
        typeText("hunter22");
        key("Tab");  // on to the eye: the field's caret no longer blinks in the pictures
        const QRect text(arabic ? 66 : 40, 402, 120, 28);  // where the field's text starts, beside the eye in Arabic
        const QImage hidden = settled(text);
        save(hidden, "desktop-password-hidden");
        key("space");
        ASSERT_TRUE(changed(hidden, text, 5s)) << "the eye left the password hidden (build/snapshots/window/desktop-password-hidden"
                                               << lang() << ".png)";
        save(shot(), "desktop-password-shown");
        click(lead(339), 416);  // and by the mouse
        EXPECT_TRUE(showsAgain(hidden, text, "desktop-password-hidden-again" + lang(), 5s));
    }

    // The middles of the first lines of dark text from the top of the conversation: the user's
    // bubble, then the reply's first line.
    std::vector<int> textLines(const QImage& img) const {
        std::vector<int> out;
        if (img.isNull()) return out;
        auto darkRow = [&](int y) {
            int d = 0;
            for (int x = 20; x < 373; ++x)
                if (qGray(img.pixel(x, y)) < 90) ++d;
            return d > 8;
        };
        for (int y = 100; y < 740 && out.size() < 2; ++y) {
            if (!darkRow(y)) continue;
            const int top = y;
            while (y < 740 && darkRow(y)) ++y;
            out.push_back((top + y) / 2);
        }
        return out;
    }
};

}  // namespace

TEST_F(DesktopInputJourney, English) { journey(); }

TEST_F(DesktopInputJourney, Arabic) {
    arabic = true;
    journey();
}

TEST_F(DesktopInputJourney, PasswordEyeEnglish) { passwordEye(); }

TEST_F(DesktopInputJourney, PasswordEyeArabic) {
    arabic = true;
    passwordEye();
}
