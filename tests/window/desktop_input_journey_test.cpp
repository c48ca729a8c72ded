// The desktop's mouse and keys in the real window, in English and in Arabic: part of a streamed
// reply selected with a mouse drag and copied (the clipboard read back by another program), the
// secondary button's menus on a message and on a sidebar row, Escape closing them, and Ctrl+W
// closing the window.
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
        save(shot(), "desktop-bubble-menu");
        key("Escape");
        ASSERT_TRUE(showsAgain(plain, content, std::string("desktop-bubble-menu-closed") + (arabic ? "-ar" : "-en")));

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
