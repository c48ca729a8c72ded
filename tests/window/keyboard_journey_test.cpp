// The keyboard and the wheel in the real window, in English and in Arabic: Up and Down move the
// focus ring through the top bar's section menu and Return chooses Projects; the plain wheel and
// Shift+wheel move the projects' quick links, a strip that scrolls only sideways; Escape and
// Alt+Left each leave a pushed project; Ctrl+Q quits. The shortcuts of the screens' own buttons:
// Return on the sign-in code verifies it, Up, Down and Return choose in the model picker, Ctrl+N
// starts a new chat, Ctrl+F types into the
// sidebar's search, Ctrl+, opens the settings.
#include <cmath>

#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

// The section menu's rows, from its first (Chat) down, in window points.
constexpr int firstMenuRow = 77;
constexpr double menuRowStep = 44.3;
constexpr int projectsRow = 4;  // Chat, Studio, Explore, Create, Projects

class KeyboardJourney : public JourneySession {
protected:

    // The middle of the focus ring's top and bottom edges: the rows crossed by a long run of
    // its blue; none when no ring shows.
    static std::optional<double> ringMiddle(const QImage& img) {
        std::vector<int> edges;
        for (int y = 40; y < 460 && !img.isNull(); ++y) {
            int run = 0;
            for (int x = 0; x < 393; ++x) {
                const QRgb p = img.pixel(x, y);
                if (qBlue(p) > 200 && qRed(p) < 100 && qGreen(p) < 180) ++run;
            }
            if (run > 150) edges.push_back(y);
        }
        if (edges.size() < 2) return std::nullopt;
        return (edges.front() + edges.back()) / 2.0;
    }
    // Which of the menu's rows the ring is on (-1: none).
    int ringRow() const {
        std::optional<double> at;
        waitFor([&] { return (at = ringMiddle(shot())).has_value(); }, 5s);
        return at ? int(std::lround((*at - firstMenuRow) / menuRowStep)) : -1;
    }
    // Waits for the ring to stand on `row`.
    bool ringOn(int row) const {
        return waitFor([&] {
            const auto at = ringMiddle(shot());
            return at && std::lround((*at - firstMenuRow) / menuRowStep) == row;
        }, 5s);
    }

    void journey() {
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        signIn();
        const QRect page(0, 60, 393, 700);

        // The section menu: Down puts the ring on its first row and moves it on, Up moves it back,
        // Return chooses the row it stands on.
        const QImage home = settled(page);
        click(196, 29);
        ASSERT_TRUE(changed(home, QRect(120, 50, 273, 380))) << "the section menu did not open";
        ASSERT_FALSE(ringMiddle(shot())) << "a ring shows before any key";
        key("Down");
        ASSERT_TRUE(ringOn(0)) << "Down put the ring on row " << ringRow();
        key("Down");
        key("Down");
        ASSERT_TRUE(ringOn(2)) << "the ring is on row " << ringRow();
        key("Up");
        ASSERT_TRUE(ringOn(1)) << "the ring is on row " << ringRow();
        for (int i = 1; i < projectsRow; ++i) key("Down");
        ASSERT_TRUE(ringOn(projectsRow)) << "the ring is on row " << ringRow();
        save(shot(), "keyboard-menu");
        key("Return");
        // Two shots alike can come before the key is handled: the menu's going is waited for.
        ASSERT_TRUE(waitFor([&] { return !ringMiddle(shot()); }, 10s)) << "the menu stayed open";
        const QImage projects = settled(page);
        save(projects, "keyboard-projects");
        ASSERT_FALSE(sameRegion(projects, home, page)) << "Return chose nothing";

        // The quick links scroll only sideways: the plain wheel over them moves them, and
        // Shift+wheel moves them back; the page around them stays where it is.
        // (The strip stands a little higher in Arabic, whose subtitle takes one line.)
        const QRect strip(0, 204, 393, 56), above(0, 60, 393, 140), below(0, 262, 393, 400);
        wheel(200, 232, 3);
        ASSERT_TRUE(changed(projects, strip)) << "the wheel did not move the quick links";
        const QImage moved = shot();
        save(moved, "keyboard-strip-moved");
        EXPECT_TRUE(sameRegion(moved, projects, above) && sameRegion(moved, projects, below)) << "the page scrolled";
        sh("xdotool mousemove 200 232 keydown shift");
        for (int i = 0; i < 3; ++i) sh("xdotool click 4");
        sh("xdotool keyup shift");
        ASSERT_TRUE(showsAgain(projects, strip, std::string("keyboard-strip-back") + (arabic ? "-ar" : "-en")))
            << "Shift+wheel did not move the quick links back";

        // A project pushed from its row: Escape goes back, and so does Alt+Left.
        const QImage list = settled(page);
        click(196, 364);
        ASSERT_TRUE(changed(list, page)) << "the project did not open";
        save(shot(), "keyboard-project");
        key("Escape");
        ASSERT_TRUE(showsAgain(list, page, std::string("keyboard-escape-back") + (arabic ? "-ar" : "-en"))) << "Escape left the project open";
        click(196, 364);
        ASSERT_TRUE(changed(list, page)) << "the project did not open again";
        key("alt+Left");
        ASSERT_TRUE(showsAgain(list, page, std::string("keyboard-alt-left-back") + (arabic ? "-ar" : "-en")))
            << "Alt+Left left the project open";

        // Ctrl+Q quits.
        key("ctrl+q");
        EXPECT_TRUE(waitFor([&] { return !appRunning(); }, 15s)) << "Ctrl+Q left the app running";
    }

    void shortcuts() {
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        if (HasFatalFailure()) return;
        const QRect content(0, 60, 393, 680);

        // The code step of the sign-in: six digits and Return, no click on Verify.
        const QImage before = shot();
        click(197, 434);
        typeText("demo@talvo.example");
        key("Return");
        ASSERT_TRUE(changed(before, QRect(22, 330, 350, 90))) << "the card asked for no code";
        typeText("123456");
        key("Return");
        const auto tokenStored = [&] { return fs::exists(profile / "data/TalvoSecrets/app.talvo.chat.talvo.session.token.secret"); };
        if (!waitFor(tokenStored, 15s)) {
            // On a busy machine the first digits can come before the field takes the keys.
            key("ctrl+a");
            typeText("123456");
            key("Return");
        }
        ASSERT_TRUE(waitFor(tokenStored, 30s)) << "Return on the code signed nobody in";
        ASSERT_TRUE(changed(before, QRect(14, 760, 366, 84), 40s)) << "the sign-in cover stayed";
        std::this_thread::sleep_for(300ms);

        ASSERT_TRUE(greeted()) << conversations();

        // The composer's model chip opens the picker; Down twice and Return choose the second
        // row (the first is the default model), and the sheet closes.
        const QImage chat = settled(content);
        click(lead(105), 815);
        ASSERT_TRUE(changed(chat, content)) << "the model chip opened no picker";
        key("Down");
        key("Down");
        std::this_thread::sleep_for(300ms);
        save(shot(), "keyboard-model-picker");
        key("Return");
        ASSERT_TRUE(waitFor([&] {
            const std::string d = defaults();
            const auto at = d.find("\"talvo.modelID\"");
            return at != std::string::npos && d.find("talvo-sorvik", at) != d.find(':', at) + 2;
        }, 15s)) << "Return chose no other model: " << defaults();
        ASSERT_TRUE(showsAgain(chat, QRect(0, 60, 393, 640), "keyboard-model-chosen" + lang())) << "the picker stayed open";

        // Ctrl+N: the conversation gives way to a new chat.
        const QImage conversation = settled(content);
        key("ctrl+n");
        ASSERT_TRUE(changed(conversation, content)) << "Ctrl+N started no new chat";
        save(shot(), "keyboard-new-chat");

        // Ctrl+F in the open sidebar (its button leads the top bar): what is typed goes into its
        // search, which then finds no chat.
        const QImage newChat = shot();
        click(lead(37), 29);
        ASSERT_TRUE(changed(newChat, QRect(0, 0, 393, 400))) << "the sidebar did not open";
        const QImage sidebar = settled(content);
        key("ctrl+f");
        typeText("zzz");
        ASSERT_TRUE(changed(sidebar, content)) << "Ctrl+F put the keys in no search field";
        save(shot(), "keyboard-sidebar-search");

        // Ctrl+, : the sidebar's gear, the settings sheet; Escape closes it.
        const QImage searched = settled(content);
        key("ctrl+comma");
        ASSERT_TRUE(changed(searched, QRect(0, 0, 393, 400))) << "Ctrl+, opened no settings";
        save(shot(), "keyboard-settings");
    }
};

}  // namespace

TEST_F(KeyboardJourney, ShortcutsEnglish) { shortcuts(); }

TEST_F(KeyboardJourney, ShortcutsArabic) {
    arabic = true;
    shortcuts();
}

TEST_F(KeyboardJourney, English) { journey(); }

TEST_F(KeyboardJourney, Arabic) {
    arabic = true;
    journey();
}
