// Chat in the real window, in English and in Arabic: Shift+Return breaks a line in the composer
// and Return sends, a fenced code block in the reply is copied with its button and in part with a
// mouse drag, a double click takes a word, and Escape closes the settings sheet.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class ChatJourney : public JourneySession {
protected:
    void journey() {
        start();
        if (HasFatalFailure()) return;
        const QRect content(0, 60, 393, 680);

        // Three lines typed with Shift+Return go out as one message on Return; the stand-in
        // quotes them back, so its reply holds the code block.
        click(197, 777);
        typeText("show");
        for (const char* line : {"```", "print(42)", "```", "done"}) {
            key("shift+Return");
            typeText(line);
        }
        key("Return");
        ASSERT_TRUE(waitFor([&] {
            const std::string c = conversations();
            return c.find("\"text\":\"show\\n```\\nprint(42)\\n```\\ndone\"") != std::string::npos &&
                   c.find("This demo service") != std::string::npos;
        }, 60s)) << conversations();
        const QImage reply = settled(content);
        save(reply, "chat-code-block");

        // The block's copy button puts exactly the code on the clipboard and says "Copied" for a
        // moment.
        const QRect copyLabel(296, 381, 74, 20);
        const std::string before = clipboard();
        click(338, 391);
        QImage saying;
        EXPECT_TRUE(waitFor([&] { saying = shot(); return !sameRegion(saying, reply, copyLabel); }, 3s))
            << "the copy button did not say it copied";
        save(saying, "chat-code-copied");
        EXPECT_EQ(copiedSince(before), "print(42)");
        EXPECT_TRUE(showsAgain(reply, copyLabel, std::string("chat-copy-label-back") + (arabic ? "-ar" : "-en")));

        // A mouse drag inside the block (a sideways scroll view) selects part of the code.
        mouseDrag(36, 432, 76, 432);
        std::this_thread::sleep_for(300ms);
        save(shot(), "chat-code-selected");
        key("ctrl+c");
        const std::string part = copiedSince("print(42)");
        EXPECT_TRUE(part.size() >= 3 && part.size() < 9 && std::string("print(42)").rfind(part, 0) == 0)
            << "the drag did not select the start of the code: " << part;

        // A double click takes one word of the reply.
        click(lead(300), 720);  // clears the selection
        std::this_thread::sleep_for(400ms);
        sh("xdotool mousemove " + std::to_string(wordX()) + " " + std::to_string(wordY) + " click --repeat 2 --delay 80 1");
        std::this_thread::sleep_for(300ms);
        key("ctrl+c");
        EXPECT_EQ(copiedSince(part), "demo") << "the double click did not take the word";
        click(lead(300), 720);
        std::this_thread::sleep_for(400ms);

        // Escape closes the settings sheet opened from the sidebar's gear (the sheet covers the
        // top bar; the reply's text may come back a fraction of a point off).
        const QRect bar(0, 0, 393, 56);
        const QImage closed = settled(bar);
        click(lead(37), 29);
        ASSERT_TRUE(changed(closed, QRect(0, 0, 393, 400)));
        const QImage sidebar = shot();
        click(lead(289), 798);
        ASSERT_TRUE(changed(sidebar, QRect(0, 0, 393, 400))) << "the gear opened no settings";
        save(shot(), "chat-settings");
        key("Escape");
        EXPECT_TRUE(showsAgain(closed, bar, std::string("chat-settings-escaped") + (arabic ? "-ar" : "-en")))
            << "Escape left the settings sheet open";
    }
    // "demo" in "This demo service", the reply's second paragraph.
    int wordX() const { return arabic ? 92 : 78; }
    static constexpr int wordY = 511;
};

}  // namespace

TEST_F(ChatJourney, English) { journey(); }

TEST_F(ChatJourney, Arabic) {
    arabic = true;
    journey();
}
