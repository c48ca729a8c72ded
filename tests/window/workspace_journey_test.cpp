// The computer and its workspace in the real window, in English and Arabic: paired by a pasted
// link and the confirming tap, a file browsed to, opened, edited and saved (read back from the
// companion stand-in's folder), two terminal commands typed back to back with Return and the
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
        // The companion serves a folder of its own, with a file in a sub-folder.
        root = dir.path() / "garden";
        fs::create_directories(root / "src");
        std::ofstream(root / "readme.txt") << "hello\n";
        std::ofstream(root / "src/main.c") << "int main(){}";
        companion = std::make_unique<Child>(
            std::vector<std::string>{(talvo::test::buildDir() / "tools/companion-standin/companion-standin").string(), "--root", root.string()},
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

        // Renamed through the row's right-click menu and the rename alert.
        rightClick(lead(150), 182);
        ASSERT_TRUE(changed(back, list)) << "the right click opened no menu on the file row";
        save(shot(), "workspace-row-menu");
        click(lead(190), 212);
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
    }
};

}  // namespace

TEST_F(WorkspaceJourney, English) { journey(); }

TEST_F(WorkspaceJourney, Arabic) {
    arabic = true;
    journey();
}
