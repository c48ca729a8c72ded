// The studio in the real window, in English and in Arabic: Return adds a line in the composer
// and only the send button sends (the stand-in's answer quotes both lines), a thread renamed and
// deleted through the secondary button's menu, the poster quick prompt streaming to a finished
// reply whose design opens by itself, and a build followed while the live-activity window shows.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class StudioJourney : public JourneySession {
protected:
    const QRect content{0, 115, 393, 640};  // below the thread bar, above the composer

    // The live-activity window is mapped on the display (its own top-level window), and stands
    // over the top of the screen: dark, where the studio is light.
    bool activityMapped() const { return sh("xdotool search --onlyvisible --name '^TalvoChat activity$'") == 0; }
    bool activityShown() const {
        const QImage img = shot();
        int dark = 0;
        for (int y = 20; y < 130; y += 2)
            for (int x = 70; x < 380; x += 2)
                if (qGray(img.pixel(x, y)) < 50) ++dark;
        return dark > 2000;
    }

    // New chat, once it has replaced the conversation and holds still: on a busy machine that can
    // take longer than any fixed wait, and a click that comes before it is lost.
    bool newChat() const {
        const QImage before = settled(content);
        click(lead(312), 85);
        if (!changed(before, content)) return false;
        settled(content);
        return true;
    }

    void journey() {
        start();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(openSection(Section::studio));
        const QImage home = settled(content);
        save(home, "studio-home");

        // Return adds a line and sends nothing; the send button sends both lines.
        typeTwoLines(197, 782, "first line", "second line");
        const QImage typed = shot();
        save(typed, "studio-two-lines");
        EXPECT_TRUE(sameRegion(typed, home, QRect(0, 115, 393, 400))) << "Return sent the request";
        click(lead(349), 817);
        ASSERT_TRUE(changed(home, content, 30s)) << "the send button sent nothing";
        const QImage answered = settled(content);
        save(answered, "studio-answered");
        // The answer's copy button hands on the stand-in's text, which quotes what reached it.
        const std::string before = clipboard();
        click(lead(23), 292);
        EXPECT_EQ(copiedSince(before), "Here is a first idea for \"first line\nsecond line\".");

        // The thread list: the secondary button on the new thread's row offers rename and delete.
        click(lead(80), 85);
        ASSERT_TRUE(changed(answered, QRect(0, 0, 393, 400)));
        const QImage list = settled(QRect(0, 0, 393, 400));
        save(list, "studio-threads");
        const QRect row(0, 295, 393, 40);
        rightClick(lead(130), 313);
        ASSERT_TRUE(changed(list, QRect(0, 300, 393, 120))) << "the secondary button opened no menu on the thread";
        const QImage threadMenu = shot();
        save(threadMenu, "studio-thread-menu");
        ShownMenu menu = shownMenu(threadMenu);
        ASSERT_EQ(menu.items.size(), 2u) << "no menu of Delete and Rename (build/snapshots/window/studio-thread-menu" << lang() << ".png)";
        click(menu.items[1].x(), menu.items[1].y());  // Rename
        std::this_thread::sleep_for(800ms);
        key("ctrl+a");
        key("BackSpace");
        typeText("Poster work");
        key("Return");
        ASSERT_TRUE(changed(list, row)) << "the thread was not renamed";
        const QImage renamed = settled(QRect(0, 0, 393, 400));
        save(renamed, "studio-thread-renamed");
        rightClick(lead(130), 313);
        ASSERT_TRUE(changed(renamed, QRect(0, 300, 393, 120)));
        menu = shownMenu(shot());
        ASSERT_EQ(menu.items.size(), 2u);
        click(menu.items[0].x(), menu.items[0].y());  // Delete, then its confirmation
        std::this_thread::sleep_for(800ms);
        click(196, 750);
        ASSERT_TRUE(waitFor([&] { return colourless(shot(), row); }, 15s)) << "the thread's row stayed";
        key("Escape");
        std::this_thread::sleep_for(800ms);

        // The poster prompt streams to a finished reply with a design, whose preview opens by
        // itself; closed, the design's card stays in the conversation.
        click(lead(289), 328);
        ASSERT_TRUE(waitFor([&] { return colourful(shot(), QRect(20, 80, 350, 420)) > 50000; }, 30s))
            << "no design preview opened";
        // Closed once it stands still: a click while the cover still slides in lands where
        // its close button is only about to be.
        save(settled(QRect(0, 0, 393, 852)), "studio-design-preview");
        click(lead(37), 32);  // the preview's close
        ASSERT_TRUE(waitFor([&] { return colourful(shot(), QRect(20, 450, 350, 60)) < 500; }, 10s)) << "the preview stayed";
        const QImage designed = settled(content);
        save(designed, "studio-design-card");
        EXPECT_GT(colourful(designed, QRect(arabic ? 290 : 27, 328, 76, 76)), 3000) << "no design card in the conversation";
        // The answer quotes the prompt in the window's language: that is what reached the stand-in.
        const std::string plain = clipboard();
        click(lead(23), 292);
        const std::string answer = copiedSince(plain);
        EXPECT_NE(answer.find(arabic ? "بوستر" : "poster"), std::string::npos) << answer;

        // A build goes on after its turn: the live-activity window appears while it runs and
        // goes when it is done.
        ASSERT_TRUE(newChat());
        const QImage empty = shot();
        click(197, 782);
        typeText("site [build:slow]");
        // A click on the field that was lost would leave the build unasked.
        ASSERT_TRUE(changed(empty, QRect(14, 750, 366, 90), 10s)) << "the composer took no text";
        click(lead(349), 817);
        bool mapped = false;
        ASSERT_TRUE(waitFor([&] { return (mapped = mapped || activityMapped()) && activityShown(); }, 30s))
            << (mapped ? "the live activity's window was mapped but never showed over the studio"
                       : "no live activity while the build ran");
        save(shot(), "studio-live-activity");
        EXPECT_TRUE(waitFor([&] { return !activityShown() && !activityMapped(); }, 30s)) << "the live activity stayed after the build";
        save(settled(content), "studio-build-done");

        // A turn of a message taller than the window that ends with a question: its sheet
        // closed, the question waits in a strip above the composer, and the reply's copy
        // action stays in view just above the strip.
        ASSERT_TRUE(newChat());
        click(197, 782);
        for (int i = 1; i <= 30; ++i) {
            typeText("line " + std::to_string(i));
            key("Return");
        }
        typeText("colours [question]");
        click(lead(349), 817);
        const QImage asking = shot();
        ASSERT_TRUE(changed(asking, QRect(0, 500, 393, 300), 30s)) << "no question sheet";
        const QImage sheet = shot();
        save(sheet, "studio-question-sheet");
        // Escape closes the sheet; on a busy machine a key that comes while it still slides in
        // can be lost, so it is pressed again if the sheet stays.
        key("Escape");
        if (!changed(sheet, QRect(0, 430, 393, 420), 5s)) key("Escape");
        const QImage strip = settled(QRect(0, 0, 393, 852));
        save(strip, "studio-question-strip");
        const std::string held = clipboard();
        click(lead(23), 690);
        EXPECT_EQ(copiedSince(held, 5s), "Which colour should the buttons have?")
            << "no copy action above the strip (build/snapshots/window/studio-question-strip" << lang() << ".png)";
    }

    // A row with no text left on it: every pixel near the sheet's ground.
    static bool colourless(const QImage& img, QRect r) {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left() + 30; x <= r.right() - 30; ++x)
                if (qGray(img.pixel(x, y)) < 150) return false;
        return true;
    }
};

}  // namespace

TEST_F(StudioJourney, English) { journey(); }

TEST_F(StudioJourney, Arabic) {
    arabic = true;
    journey();
}
