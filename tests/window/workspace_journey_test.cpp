// The computer and its workspace in the real window, in English and Arabic: paired by a pasted
// link and the confirming tap, a file browsed to, opened, edited and saved (read back from the
// companion stand-in's folder), a one-line file of 70 KB edited at its end (reached by Ctrl+End
// and by the wheel) and saved by Ctrl+S, two terminal commands typed back to back with Return and the
// output copied, and a file renamed from its right-click menu (checked on disk).
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class WorkspaceJourney : public JourneySession {
protected:
    std::unique_ptr<Child> companion;
    fs::path root;

    void TearDown() override {
        companion.reset();
        JourneySession::TearDown();
    }

    void journey() {
        // The companion serves a root of its own whose one workspace holds a file in a sub-folder.
        root = dir.path() / "computer" / "garden";
        fs::create_directories(root / "src");
        std::ofstream(root / "readme.txt") << "hello\n";
        std::ofstream(root / "src/main.c") << "int main(){}";
        std::string longLine;
        for (int i = 0; longLine.size() < 70000; ++i) longLine += "word" + std::to_string(i % 97) + " ";
        std::ofstream(root / "src/zz-long.txt") << longLine;
        companion = std::make_unique<Child>(
            std::vector<std::string>{(talvo::test::buildDir() / "tools/companion-standin/companion-standin").string(), "--root", root.parent_path().string()},
            std::map<std::string, std::string>{}, dir.path() / "companion.out");
        std::string link;
        ASSERT_TRUE(waitFor([&] {
            const std::string out = readAll(dir.path() / "companion.out");
            const auto at = out.find("pairing link ");
            if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
            link = out.substr(at + 13, out.find('\n', at) - at - 13);
            return true;
        }));

        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        signIn();
        ASSERT_TRUE(openSection(Section::workspace));
        const QRect page(0, 60, 393, 780);
        const QImage onboarding = settled(page);
        save(onboarding, "workspace-onboarding");

        // "Connect computer", then the pasted link fills the form and asks for the confirming tap.
        click(196, arabic ? 422 : 477);  // the Arabic page's texts wrap to fewer lines
        ASSERT_TRUE(changed(onboarding, page));
        const QImage sheet = settled(page);
        setClipboard(link);
        click(196, arabic ? 583 : 595);
        bool confirming = changed(sheet, QRect(0, 220, 393, 120), 8s);
        if (!confirming) {
            // Once seen under load: the first paste showed nothing. Pasting again is harmless.
            save(shot(), "workspace-first-paste");
            click(196, arabic ? 583 : 595);
            confirming = changed(sheet, QRect(0, 220, 393, 120));
        }
        save(shot(), "workspace-confirm");
        ASSERT_TRUE(confirming) << "the pasted link asked for no confirmation (build/snapshots/window/workspace-confirm" << lang()
                                << ".png)";
        click(196, 294);
        ASSERT_TRUE(waitFor([&] { return fs::exists(profile / "data/TalvoSecrets/app.talvo.chat.talvo.computer-token.secret"); }));
        const QImage paired = settled(page);
        save(paired, "workspace-paired");

        // The workspace row opens the workspace; its files tab lists the folder.
        click(196, 534);
        ASSERT_TRUE(changed(paired, page));
        click(196, 79);
        std::this_thread::sleep_for(1000ms);
        const QImage top = settled(page);
        save(top, "workspace-files");
        const QRect list(0, 110, 393, 160);  // the folder's path and first rows
        click(196, 182);  // src
        ASSERT_TRUE(changed(top, list));
        std::this_thread::sleep_for(800ms);
        const QImage src = settled(list);
        click(196, 182);  // main.c
        ASSERT_TRUE(changed(src, page));
        const QImage opened = settled(page);
        save(opened, "workspace-editor");

        // Edited at its end and saved: the companion's file holds the new line.
        click(200, 300);
        key("ctrl+End");
        key("Return");
        typeText("// edited");
        ASSERT_TRUE(changed(opened, QRect(0, 0, 393, 60))) << "no Save button after the edit";
        click(lead(355), 32);
        ASSERT_TRUE(waitFor([&] { return readAll(root / "src/main.c") == "int main(){}\n// edited"; })) << readAll(root / "src/main.c");
        click(lead(26), 32);
        std::this_thread::sleep_for(800ms);
        const QImage back = settled(list);
        longLineEnd(back, longLine);
        if (HasFatalFailure()) return;

        // Renamed through the row's right-click menu and the rename alert.
        rightClick(lead(150), 182);
        ASSERT_TRUE(changed(back, list)) << "the right click opened no menu on the file row";
        const QImage rowMenu = shot();
        save(rowMenu, "workspace-row-menu");
        const ShownMenu menu = shownMenu(rowMenu);
        ASSERT_EQ(menu.items.size(), 3u) << "no menu of Rename, Delete and Copy path (build/snapshots/window/workspace-row-menu"
                                        << lang() << ".png)";
        click(menu.items[0].x(), menu.items[0].y());  // Rename
        std::this_thread::sleep_for(800ms);
        key("ctrl+a");
        key("BackSpace");
        typeText("app.c");
        key("Return");
        ASSERT_TRUE(waitFor([&] { return fs::exists(root / "src/app.c") && !fs::exists(root / "src/main.c"); }))
            << "the file was not renamed on disk";

        // Two commands typed back to back: Return runs each and the field keeps the focus.
        const QImage files = settled(page);
        click(lead(315), 79);
        ASSERT_TRUE(changed(files, page));
        click(180, 801);
        typeText("echo alpha");
        key("Return");
        std::this_thread::sleep_for(300ms);
        typeText("echo beta");
        key("Return");
        std::this_thread::sleep_for(1000ms);
        const QImage ran = settled(QRect(14, 150, 365, 580));
        save(ran, "workspace-terminal");

        // Each command's output line, selected with a triple click and copied.
        for (const auto& [y, expected] : std::vector<std::pair<int, std::string>>{{192, "alpha"}, {258, "beta"}}) {
            tripleClick(40, y);
            std::this_thread::sleep_for(300ms);
            key("ctrl+c");
            std::string copied;
            EXPECT_TRUE(waitFor([&] { copied = clipboard(); return copied == expected; }, 5s))
                << "copied \"" << copied << "\" for \"" << expected << "\" (build/snapshots/window/workspace-terminal" << lang() << ".png)";
        }
        longOutput();
    }

    // Output taller than the transcript: the scroll ends with the newest status line in view,
    // its green "exit 0" at the panel's foot.
    void longOutput() {
        const QRect transcript(14, 152, 365, 578);
        const QImage before = settled(transcript);
        click(180, 801);
        typeText("seq 1 90");
        key("Return");
        ASSERT_TRUE(changed(before, transcript));
        const QImage after = settled(transcript);
        save(after, "workspace-terminal-long");
        int green = 0;
        for (int y = 690; y < 729; ++y)
            for (int x = 20; x < 100; ++x) {
                const QRgb p = after.pixel(x, y);
                if (qGreen(p) > 120 && qGreen(p) > qRed(p) + 40) ++green;
            }
        EXPECT_GT(green, 20) << "no status line at the transcript's foot (build/snapshots/window/workspace-terminal-long" << lang()
                             << ".png)";
    }

    // A one-line file of 70 KB from the folder's list: Ctrl+End shows its end and what is typed
    // there; the wheel from the top reaches the end too, where a click lands after the last
    // character. Escape asks before unsaved edits go; saved by its key and closed again.
    void longLineEnd(const QImage& folder, const std::string& longLine) {
        const QRect page(0, 60, 393, 780);
        click(196, 236);  // zz-long.txt, below main.c
        ASSERT_TRUE(changed(folder, page));
        settled(page);
        const QRect text(12, 130, 300, 640);  // the editor, short of its line-count badge
        click(200, 300);
        key("ctrl+End");
        const QImage end = settled(text);
        typeText("THE END");
        ASSERT_TRUE(changed(end, text, 10s)) << "what was typed at the end of the line does not show";
        const QImage typed = settled(text);
        save(typed, "workspace-long-line-end");
        key("ctrl+Home");
        ASSERT_TRUE(changed(typed, text)) << "Ctrl+Home did not go back to the top";
        sh("xdotool mousemove 200 400 click --repeat 700 --delay 1 5");
        const QImage wheeled = settled(text);
        save(wheeled, "workspace-long-line-wheeled");
        click(300, 826);  // past the end of the last line
        typeText("XYZ");
        ASSERT_TRUE(changed(wheeled, QRect(12, 814, 300, 24), 10s)) << "the click after the wheel did not land on the last line";
        // Escape with the edits unsaved asks as Close does; the question's own Escape keeps the file open.
        const QImage dirty = settled(page);
        key("Escape");
        ASSERT_TRUE(changed(dirty, page)) << "Escape in the viewer with unsaved edits did not ask first";
        save(shot(), "workspace-viewer-escape");
        key("Escape");
        ASSERT_TRUE(showsAgain(dirty, page, "workspace-viewer-escape-kept" + lang()));
        // Saved by Ctrl+S, with no click on Save: the companion's file holds both edits.
        key("ctrl+s");
        const fs::path file = root / "src/zz-long.txt";
        ASSERT_TRUE(waitFor([&] { return readAll(file) == longLine + "THE ENDXYZ"; }))
            << "Ctrl+S did not save the long line with its end (it ends \"" << readAll(file).substr(longLine.size() - 20) << "\")";
        click(lead(26), 32);  // Close
        std::this_thread::sleep_for(800ms);
    }
};

}  // namespace

TEST_F(WorkspaceJourney, English) { journey(); }

TEST_F(WorkspaceJourney, Arabic) {
    arabic = true;
    journey();
}
