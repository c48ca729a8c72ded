// Every state of the computer tab and the workspace page, in English and Arabic, light and
// dark, written to build/snapshots/workspace/.
#include "tests/TalvoChat/workspace/workspace_fixture.h"

#include "TalvoChat/workspace/file_viewer_sheet.h"
#include "TalvoChat/workspace/files_browser_view.h"
#include "TalvoChat/workspace/terminal_view.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_view.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using namespace talvo::workspace_test;

// Each test moves the shared store, the project files or the companion into a state and calls
// shoot(), which saves four images of it. Every variant gets a new view and harness, but the
// store, files and companion carry over, so a state set for one shot has to be put back before the
// next.
class WorkspaceSnapshots : public WorkspaceFixture {
protected:
    fs::path out = test::snapshotDir("workspace");

    // Builds the view for each variant, lets `prepare` bring it into its state, and saves it;
    // `before` puts back, before each variant, what the one before it changed.
    void shoot(const std::string& name, const std::function<View()>& make,
               const std::function<void(Harness&)>& prepare = {}, const std::function<void()>& before = {}) {
        for (bool arabic : {false, true}) {
            for (bool dark : {false, true}) {
                // Runs before the view exists, so the view's first load already sees the restored
                // state.
                if (before) before();
                // The language is set in the settings as well as in the harness variant, because
                // the view reads the settings from its environment.
                setLanguage(arabic);
                Harness h(around(make()), HarnessOptions::variant(arabic, dark));
                h.update();
                if (prepare) prepare(h);
                // The condition never holds, so this always runs 20 rounds and gives pending work
                // time to reach the screen.
                settle([] { return false; }, &h, 20);
                h.advance(0.5);
                const std::string file = name + "-" + HarnessOptions::variantName(arabic, dark) + ".png";
                EXPECT_TRUE(h.snapshot((out / file).string())) << file;
            }
        }
        // Ends in English, so steps between shots don't inherit the last variant's Arabic.
        setLanguage(false);
    }
    static View tab() { return View(WorkspaceView{}); }
};

TEST_F(WorkspaceSnapshots, ComputerTab) {
    shoot("onboarding", tab);
    // The flag is set once the view is up and outlasts the harness, hence the reset after the
    // shot.
    shoot("connecting", tab, [&](Harness&) { store->isConnecting = true; });
    store->isConnecting = false;

    pair();
    // A copy, kept to bring the real status back once the shots without one are taken.
    const auto status = store->status.peek();
    // Paired but without a status, the tab shows reaching while a refresh runs and unreachable
    // otherwise.
    store->status = std::nullopt;
    shoot("reaching", tab, [&](Harness&) { store->isRefreshing = true; });
    store->isRefreshing = false;
    shoot("unreachable", tab);

    store->status = status;
    shoot("dashboard", tab);
    shoot("dashboard-menu", tab, [&](Harness& h) {
        h.tap(h.findIdentifier("computer.menu"));
        h.update();
    });
    shoot("dashboard-disconnect", tab, [&](Harness& h) {
        h.tap(h.findIdentifier("computer.menu"));
        h.update();
        // Menu items are found by their visible text, which follows the variant's language.
        h.tapMenuItem(settings->language.peek() == AppLanguage::arabic ? "قطع الاتصال" : "Disconnect");
    });
    store->isOnline = false;
    // Edits a copy, so the saved status can be restored unchanged below.
    auto battery = *status;
    battery.batteryPercent = 76;
    battery.batteryCharging = true;
    store->status = battery;
    shoot("dashboard-offline", tab);
    store->isOnline = true;
    store->status = status;
    const auto listed = store->workspaces.peek();
    std::vector<RemoteWorkspace> many;
    // Six entries are above the five at which the search field appears. Even numbers are git
    // projects, and number 2 has no branch, so the list mixes git with a branch, git without one,
    // and no git.
    for (int i = 0; i < 6; ++i) {
        RemoteWorkspace w = listed.front();
        w.id = "w" + std::to_string(i);
        w.name = i == 0 ? "API server" : "project " + std::to_string(i);
        w.isGit = i % 2 == 0;
        if (i == 2) w.gitBranch.reset();
        many.push_back(w);
    }
    store->workspaces = many;
    shoot("dashboard-search", tab, [&](Harness& h) {
        h.focus(h.findIdentifier("workspaces.search"));
        // Matches none of the entries, so the shot shows a search without results.
        h.type("nothing like it");
        h.update();
    });
    store->workspaces = std::vector<RemoteWorkspace>();
    shoot("dashboard-empty", tab);
}

TEST_F(WorkspaceSnapshots, WorkspacePage) {
    pair();
    const RemoteWorkspace w = workspace();
    auto detail = [&] { return View(WorkspaceDetailView{w}); };
    // Tabs are tapped by their visible label, so both languages' texts are needed.
    auto pick = [&](Harness& h, const char* en, const char* ar) {
        h.tap(h.findText(settings->language.peek() == AppLanguage::arabic ? ar : en));
        h.update();
    };
    // Listings arrive from the companion asynchronously; a row has to be there before it can be
    // tapped or pressed.
    auto listedIn = [&](Harness& h, const std::string& path) {
        settle([&] { return bool(h.findIdentifier("file.row." + path)); }, &h);
    };
    shoot("detail-overview", detail);
    shoot("detail-files", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "src");
    });
    shoot("detail-files-folder", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "src");
        h.tap(h.findIdentifier("file.row.src"));
        // Row identifiers use the path from the project's root, so the nested folder is src/lib
        // and not lib.
        listedIn(h, "src/lib");
    });
    shoot("detail-files-menu", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "src");
        h.longPress(h.findIdentifier("file.row.README.md").center());
        h.update();
    });
    shoot("detail-files-create", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "src");
        h.tap(h.findLabel(settings->language.peek() == AppLanguage::arabic ? "إضافة ملف أو مجلد" : "Add file or folder"));
        h.update();
        h.tapMenuItem(settings->language.peek() == AppLanguage::arabic ? "مجلد جديد" : "New folder");
    });
    shoot("detail-files-delete", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "src");
        h.longPress(h.findIdentifier("file.row.src").center());
        h.update();
        h.tapMenuItem(settings->language.peek() == AppLanguage::arabic ? "حذف" : "Delete");
    });
    // Created only now, so the earlier file shots don't show it.
    fs::create_directories(root / "empty");
    shoot("detail-files-empty", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        listedIn(h, "empty");
        h.tap(h.findIdentifier("file.row.empty"));
        // An empty folder has no row to wait for. The parent's row disappearing shows that the
        // page has moved on, and the further 100 rounds give the new listing time to arrive.
        settle([&] { return !h.findIdentifier("file.row.empty"); }, &h);
        settle([] { return false; }, &h, 100);
    });
    // With the companion down the listing has to fail; the wait is doubled to 8000 rounds to allow
    // for that.
    computer->stop();
    shoot("detail-files-error", detail, [&](Harness& h) {
        pick(h, "Files", "الملفات");
        settle([&] { return bool(h.findSymbol("exclamationmark.triangle.fill")); }, &h, 8000);
    });
    // The same port is used again because the store was paired with that address.
    ASSERT_NE(computer->start(computer->port()), 0);

    const RemoteFileEntry readme{"README.md", "README.md", false, 24, "", "md"};
    auto viewer = [&] { return View(FileViewerSheet{w, readme}); };
    auto opened = [&](Harness& h) { settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h); };
    shoot("viewer", viewer, opened);
    // The text is typed but not saved, so the file stays as it was for the next variant.
    shoot("viewer-dirty", viewer, [&](Harness& h) {
        opened(h);
        h.focus(h.findIdentifier("viewer.editor"));
        h.type("More text.");
        h.update();
    });
    shoot("viewer-discard", viewer, [&](Harness& h) {
        opened(h);
        h.focus(h.findIdentifier("viewer.editor"));
        h.type("x");
        h.update();
        h.tap(h.findIdentifier("viewer.close"));
    });
    // Each variant opens the file as the fixture wrote it, which the one before changed.
    const std::string readmeText = test::readFile(root / "README.md");
    shoot(
        "viewer-conflict", viewer,
        [&](Harness& h) {
            opened(h);
            h.focus(h.findIdentifier("viewer.editor"));
            h.type("x");
            h.update();
            // Changed on disk after the viewer loaded it and before it saves, so the save meets a
            // file other than the one it opened.
            test::writeFile(root / "README.md", "changed on the computer\n");
            h.tap(h.findIdentifier("viewer.save"));
            // Checked because without the question the image would show just the editor.
            EXPECT_TRUE(settle([&] { return !h.presentations().empty(); }, &h)) << "the save asks first";
        },
        [&] { test::writeFile(root / "README.md", readmeText); });
    // The conflict shot leaves the last variant's outside change in the file.
    test::writeFile(root / "README.md", "# Demo\n");
    shoot("viewer-saved", viewer, [&](Harness& h) {
        opened(h);
        h.focus(h.findIdentifier("viewer.editor"));
        h.type("Saved text.");
        h.update();
        h.tap(h.findIdentifier("viewer.save"));
        settle([&] { return bool(h.findSymbol("checkmark.circle.fill")); }, &h);
    });
    test::writeFile(root / "README.md", "# Demo\n");
    // Read-only from before the file is opened, unlike the save error shot below, where it changes
    // after loading.
    computer->setReadOnly(true);
    shoot("viewer-readonly", viewer, opened);
    computer->setReadOnly(false);
    shoot("viewer-save-error", viewer, [&](Harness& h) {
        opened(h);
        // The companion turns read-only between the load and the save.
        computer->setReadOnly(true);
        h.focus(h.findIdentifier("viewer.editor"));
        h.type("x");
        h.update();
        h.tap(h.findIdentifier("viewer.save"));
        settle([&] { return bool(h.findIdentifier("viewer.saveError")); }, &h);
        // Turned back within the step, so the next variant again opens a writable file.
        computer->setReadOnly(false);
    });
    computer->setReadOnly(false);
    // No such file exists in the project, so loading it fails.
    const RemoteFileEntry missing{"gone.txt", "gone.txt", false, 0, "", "txt"};
    shoot("viewer-load-error", [&] { return View(FileViewerSheet{w, missing}); },
          [&](Harness& h) { settle([&] { return bool(h.findSymbol("doc.text.magnifyingglass")); }, &h); });

    auto terminal = [&] { return View(WorkspaceDetailView{w}); };
    shoot("terminal", terminal, [&](Harness& h) { pick(h, "Terminal", "الطرفية"); });
    shoot("terminal-output", terminal, [&](Harness& h) {
        pick(h, "Terminal", "الطرفية");
        // Covers plain output, error output with exit code 2, and a long output: seq writes about
        // 169,000 bytes, of which tail passes on the last 70,000.
        for (const char* command : {"ls", "echo oops >&2; exit 2", "seq 1 30000 | tail -c 70000"}) {
            h.focus(h.findIdentifier("terminal.command"));
            h.type(command);
            h.submit();
            // The run button's return marks the end of a command, so the next one isn't typed
            // while it is still running.
            settle([&] { return bool(h.findIdentifier("terminal.run")); }, &h, 8000);
        }
    });
    shoot("terminal-running", terminal, [&](Harness& h) {
        pick(h, "Terminal", "الطرفية");
        h.focus(h.findIdentifier("terminal.command"));
        // Nothing waits for this command. Two seconds far outlast the short settling before the
        // snapshot, so the image catches it running.
        h.type("sleep 2");
        h.submit();
        h.update();
    });
    computer->setReadOnly(true);
    // The store still holds the status from pairing; the refresh fetches the read-only state
    // before the page is built.
    tp::runUntilDone(store->refresh(true));
    shoot("terminal-readonly", terminal, [&](Harness& h) { pick(h, "Terminal", "الطرفية"); });
    computer->setReadOnly(false);
}

}  // namespace
