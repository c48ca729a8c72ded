// The workspace page, its file browser, the file viewer and editor, and the terminal, over the
// harness against the companion stand-in on loopback and a real project folder.
#include "tests/TalvoChat/workspace/workspace_fixture.h"

#include "TalvoChat/workspace/file_viewer_sheet.h"
#include "TalvoChat/workspace/files_browser_view.h"
#include "TalvoChat/workspace/terminal_view.h"
#include "TalvoChat/workspace/time_texts.h"
#include "TalvoChat/workspace/workspace_detail_view.h"
#include "TalvoChat/workspace/workspace_view.h"
#include "platform/ui/bidi.h"
#include "tests/support/paint_checks.h"

#include <QImage>

namespace {

using namespace talvo;
using namespace talvo::ui;
using namespace talvo::workspace_test;
using tp::Haptic;

class WorkspaceDetailTest : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        pair();
    }
    View page() { return around(View(WorkspaceDetailView{workspace()})); }
    View files() { return around(View(FilesBrowserView{workspace()})); }
    // Waits until the listing shows the entry at `path`.
    bool listed(Harness& h, const std::string& path) {
        return settle([&] { return bool(h.findIdentifier("file.row." + path)); }, &h);
    }
    bool pathLineIs(Harness& h, const std::string& line) { return bool(h.findText(outsideText(line))); }
};

// ---- names from the computer ----

// A computer names its folders, files and itself as it likes: a right-to-left override makes
// "gpj.exe" read as "exe.jpg", an escape or a bell from a file name reaches a terminal. Every
// view that shows such a name shows those as marks, and holds none of them itself.
class OutsideNamesTest : public WorkspaceFixture {
protected:
    static constexpr const char* hostile = "evil\u202Egpj.exe\x1b[31m\x07";
    OutsideNamesTest() {
        root = computerRoot / ("proj\u202Etxt\x1b");
        hostname = "box\u202Ecod\x07";
    }
    void SetUp() override {
        WorkspaceFixture::SetUp();
        test::writeFile(root / hostile, "inside\n");
        pair();
    }
    // No text holds a direction override or a control character, and some show their marks.
    static void inert(Harness& h, const std::string& view) {
        std::vector<std::string> texts;
        for (const auto& t : h.allTexts()) texts.push_back(t.text);
        for (const auto& title : h.navigationTitles()) texts.push_back(title);
        bool marks = false;
        for (const std::string& t : texts) {
            EXPECT_EQ(t.find("\u202E"), std::string::npos) << view << ": " << t;
            EXPECT_FALSE(std::any_of(t.begin(), t.end(), [](char c) { return c == '\x1b' || c == '\x07'; })) << view << ": " << t;
            marks = marks || t.find("<U+202E>") != std::string::npos;
        }
        EXPECT_TRUE(marks) << view << " shows no outside name";
    }
};

TEST_F(OutsideNamesTest, EveryViewShowsAComputersNamesInert) {
    const RemoteWorkspace w = workspace();
    const RemoteFileEntry file{hostile, hostile, false, 0, "", "txt"};
    struct Case {
        std::string view;
        View content;
        std::string waitFor;  // an identifier that shows once the view has loaded
    };
    std::vector<Case> cases;
    cases.push_back({"computer tab", View(WorkspaceView{}), ""});
    cases.push_back({"workspace page", View(WorkspaceDetailView{w}), ""});
    cases.push_back({"file browser", View(FilesBrowserView{w}), std::string("file.row.") + hostile});
    cases.push_back({"file viewer", View(FileViewerSheet{w, file}), "viewer.editor"});
    cases.push_back({"terminal", View(TerminalView{w, Binding<std::optional<std::string>>::constant(std::nullopt)}), ""});
    for (bool arabic : {false, true}) {
        setLanguage(arabic);
        for (auto& c : cases) {
            SCOPED_TRACE(c.view + (arabic ? " (ar)" : " (en)"));
            Harness h(around(c.content), HarnessOptions::variant(arabic, false));
            if (!c.waitFor.empty()) {
                ASSERT_TRUE(settle([&] { return bool(h.findIdentifier(c.waitFor)); }, &h));
            }
            settle([] { return false; }, &h, 200);
            inert(h, c.view);
        }
    }

    // The rename field holds the name as shown, and saving it unchanged renames nothing; the
    // delete question names it through the same marks.
    auto browser = std::make_shared<FilesBrowserView::Browser>();
    FilesBrowserView::beginRename(*browser, *settings, file);
    EXPECT_EQ(browser->renameName.peek(), controlsShown(hostile));
    EXPECT_NE(browser->renameName.peek().find("<U+202E>"), std::string::npos);
    tp::runUntilDone(FilesBrowserView::submitRename(browser, store.get(), w.id), std::chrono::seconds(10));
    EXPECT_TRUE(browser->operationError.peek().has_value());
    EXPECT_EQ(requestsTo("/rename"), 0u);
    EXPECT_TRUE(fs::exists(root / hostile));
    EXPECT_NE(leftToRightRun(hostile).find("<U+001B>"), std::string::npos);
}

// ---- the page ----

TEST_F(WorkspaceDetailTest, ThePageSelectsItsWorkspaceAndKeepsEveryTabMounted) {
    store->selectedWorkspaceID = std::string("another");
    Harness h(page(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_EQ(store->selectedWorkspaceID.peek(), workspace().id);
    EXPECT_TRUE(h.findText(outsideText("main")));  // the branch, not the path
    // Every tab stays mounted, but only the one that shows is on the accessibility tree.
    const auto onTree = [&h](const std::string& label, const std::string& identifier) {
        const AccessibleNode tree = h.accessibilityTree();
        return tree.find([&](const AccessibleNode& n) {
            return (!label.empty() && n.name == label) || (!identifier.empty() && n.identifier == identifier);
        }) != nullptr;
    };
    EXPECT_FALSE(onTree("Parent folder", ""));
    EXPECT_FALSE(onTree("", "terminal.command"));
    // The files tab lists its folder as the page opens, while the overview shows (a tab that
    // does not show is hidden from the harness's finders as from assistive technology, so its
    // rows are looked at once it shows).
    EXPECT_TRUE(settle([&] { return requestsTo("/files") > 0; }, &h)) << "the files tab listed nothing as the page opened";
    h.tap(h.findText("Files"));
    h.update();
    EXPECT_TRUE(listed(h, "src"));
    EXPECT_TRUE(onTree("Parent folder", ""));
    EXPECT_FALSE(onTree("", "terminal.command"));
    h.tap(h.findText("Overview"));
    h.update();

    h.tap(h.findText("Terminal"));
    h.update();
    ASSERT_TRUE(h.focus(h.findIdentifier("terminal.command")));
    h.type("echo kept");
    h.tap(h.findText("Overview"));
    h.update();
    EXPECT_FALSE(h.focusedField());  // switching tabs dismisses the keyboard
    h.tap(h.findText("Terminal"));
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "echo kept");

    h.tap(h.findLabel("Close"));
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(tp::recordedHaptics().back(), Haptic::impactLight);
}

TEST_F(WorkspaceDetailTest, OverviewShortcutsPrepareCommandsInTheTerminalWithoutRunningThem) {
    Harness h(page(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("Project scripts"));
    // Plain order: "build", "it's", "test".
    const auto build = h.findIdentifier("overview.run.build"), quoted = h.findIdentifier("overview.run.it's"),
               test = h.findIdentifier("overview.run.test");
    ASSERT_TRUE(build && quoted && test);
    EXPECT_LT(build.frame.y, quoted.frame.y);
    EXPECT_LT(quoted.frame.y, test.frame.y);

    h.tap(quoted);
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "npm run -- 'it'\\''s'");
    EXPECT_TRUE(h.focusedField());

    h.tap(h.findText("Overview"));
    h.update();
    h.tap(h.findIdentifier("overview.shortcut.arrow.triangle.branch"));
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "git status");
    settle([] { return false; }, &h, 30);
    EXPECT_EQ(requestsTo("/exec"), 0u);

    h.tap(h.findText("Overview"));
    h.update();
    h.tap(h.findIdentifier("overview.copyPath"));
    EXPECT_EQ(tp::pasteboardString(), workspace().path);
}

// ---- the file browser ----

TEST_F(WorkspaceDetailTest, RowTimesFollowTheAppsLanguageAndTheClock) {
    const auto modified = std::chrono::file_clock::from_sys(clock.wallTime() - std::chrono::minutes(4));
    fs::last_write_time(root / "README.md", modified);
    for (bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        Harness h(files(), HarnessOptions::variant(arabic, false));
        ASSERT_TRUE(listed(h, "README.md"));
        const std::string locale = arabic ? "ar_SA" : "en_US";
        const auto at = std::chrono::system_clock::time_point(std::chrono::file_clock::to_sys(modified));
        EXPECT_TRUE(h.findText(relativeTimeText(at, clock.wallTime(), locale)));
        EXPECT_EQ(bool(h.findText("4 min. ago")), !arabic);
        // The row is written again as the clock moves, with nothing else changed.
        clock.advance(std::chrono::minutes(3));
        h.update();
        EXPECT_TRUE(h.findText(relativeTimeText(at, clock.wallTime(), locale)));
        EXPECT_EQ(bool(h.findText("7 min. ago")), !arabic);
    }
}

// A row's size and the overview's figures are in the digits of the times beside them: in
// Arabic the times were Arabic-Indic and the sizes and counts Latin.
TEST_F(WorkspaceDetailTest, RowsAndTheOverviewReadInOneNumberSystem) {
    for (bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        Harness h(files(), HarnessOptions::variant(arabic, false));
        ASSERT_TRUE(listed(h, "README.md"));  // 25 bytes
        EXPECT_TRUE(h.findText(arabic ? "٢٥ B" : "25 B"));
        Harness page(this->page(), HarnessOptions::variant(arabic, false));
        page.update();
        EXPECT_TRUE(page.findText(arabic ? "٣" : "3"));  // the three scripts
        // The computer card's memory figures, after the system's own name: no Latin digit in Arabic.
        const Found card = page.findTextContaining(" / ");
        ASSERT_TRUE(card);
        const std::string memory = card.text.substr(card.text.find(" · "));
        EXPECT_EQ(memory.find_first_of("0123456789") == std::string::npos, arabic) << memory;
    }
}

TEST_F(WorkspaceDetailTest, BrowsingDownAndUpFollowsTheCompanionsPaths) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "src"));
    EXPECT_TRUE(pathLineIs(h, "/"));
    EXPECT_FALSE(h.findIdentifier("file.row..git"));  // hidden files only on request
    EXPECT_TRUE(h.findText("Folder"));

    h.tap(h.findIdentifier("file.row.src"));
    ASSERT_TRUE(listed(h, "src/lib"));
    EXPECT_TRUE(pathLineIs(h, "/src"));
    h.tap(h.findIdentifier("file.row.src/lib"));
    ASSERT_TRUE(listed(h, "src/lib/util.ts"));
    EXPECT_TRUE(pathLineIs(h, "/src/lib"));
    EXPECT_TRUE(h.findText("11 B"));

    h.tap(h.findLabel("Parent folder"));
    ASSERT_TRUE(listed(h, "src/index.ts"));
    h.tap(h.findLabel("Parent folder"));
    ASSERT_TRUE(listed(h, "README.md"));
    EXPECT_TRUE(pathLineIs(h, "/"));

    h.tap(h.findLabel("File options"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Show hidden files"));
    ASSERT_TRUE(listed(h, ".git"));
}

TEST_F(WorkspaceDetailTest, ListingsCarryTheCompanionsFormAndStaleAnswersAreDropped) {
    auto browser = std::make_shared<FilesBrowserView::Browser>();
    const std::string id = workspace().id;
    // "src/" is listed under the companion's form of the path, "src".
    browser->path = std::string("src/");
    tp::runUntilDone(FilesBrowserView::load(browser, store.get(), id));
    EXPECT_EQ(browser->path.peek(), "src");
    ASSERT_TRUE(browser->directory.peek());

    // An answer for a folder no longer shown is dropped.
    browser->path = std::string("src/lib");
    auto slow = FilesBrowserView::load(browser, store.get(), id);
    browser->path = std::string("");
    tp::runUntilDone(slow);
    EXPECT_EQ(browser->directory.peek()->path, "src");
    EXPECT_EQ(browser->path.peek(), "");

    // A failure shows its text; the next listing clears it when it starts and again on success.
    browser->path = std::string("missing");
    tp::runUntilDone(FilesBrowserView::load(browser, store.get(), id));
    EXPECT_EQ(browser->errorMessage.peek(), "The path or workspace was not found on the computer.");
    EXPECT_TRUE(browser->directory.peek());  // the old listing survives behind the error
    browser->path = std::string("src");
    auto again = FilesBrowserView::load(browser, store.get(), id);
    EXPECT_FALSE(browser->errorMessage.peek());
    tp::runUntilDone(again);
    EXPECT_FALSE(browser->errorMessage.peek());
    EXPECT_FALSE(browser->isLoading.peek());

    // A cancelled listing says nothing.
    auto cancelled = FilesBrowserView::load(browser, store.get(), id);
    cancelled.cancel();
    settle([] { return false; }, nullptr, 50);
    EXPECT_FALSE(browser->errorMessage.peek());
    EXPECT_FALSE(browser->isLoading.peek());
}

TEST_F(WorkspaceDetailTest, CreatingAFolderAndAFileInsideTheFolderShown) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "src"));
    h.tap(h.findIdentifier("file.row.src"));
    ASSERT_TRUE(listed(h, "src/lib"));

    h.tap(h.findLabel("Add file or folder"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("New folder"));
    h.update();
    ASSERT_EQ(h.presentations().back().title, "New folder");
    EXPECT_TRUE(h.findPresentedText("Created inside: \u2066/src\u2069"));
    ASSERT_TRUE(h.focus(h.findField("Name")));
    h.type("docs ");
    ASSERT_TRUE(h.tapMenuItem("Create"));
    h.advance(0.5);  // the alert finishes leaving
    ASSERT_TRUE(listed(h, "src/docs"));
    EXPECT_TRUE(fs::is_directory(root / "src" / "docs"));
    EXPECT_EQ(tp::recordedHaptics().back(), Haptic::notificationSuccess);

    h.tap(h.findLabel("Add file or folder"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("New file"));
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findField("Name"))->text, "");
    ASSERT_TRUE(h.focus(h.findField("Name")));
    EXPECT_EQ(h.focusedField()->text, "");
    h.type("notes.txt");  // typed as is: no capital letter added
    ASSERT_TRUE(h.tapMenuItem("Create"));
    h.advance(0.5);
    ASSERT_TRUE(listed(h, "src/notes.txt")) << [&] {
        std::string names;
        for (const auto& e : fs::directory_iterator(root / "src"))
            names += "[" + e.path().filename().string() + (fs::is_directory(e.path()) ? "/" : "") + "] ";
        return names;
    }();
    EXPECT_EQ(test::readFile(root / "src" / "notes.txt"), "");

    // The same name again: the companion refuses to overwrite, and says so.
    h.tap(h.findLabel("Add file or folder"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("New file"));
    h.update();
    h.focus(h.findField("Name"));
    h.type("notes.txt");
    ASSERT_TRUE(h.tapMenuItem("Create"));
    ASSERT_TRUE(settle([&] { return !h.presentations().empty() && h.presentations().back().title == "Operation failed"; }, &h));
    EXPECT_TRUE(h.findPresentedText("An item with that name already exists."));
}

TEST_F(WorkspaceDetailTest, RejectedNamesSendNothing) {
    auto browser = std::make_shared<FilesBrowserView::Browser>();
    const std::string id = workspace().id;
    for (const char* bad : {"", " ", ".", "..", "a/b", "a\\b"}) {
        browser->createKind = FilesBrowserView::CreateKind::file;
        browser->newName = std::string(bad);
        tp::runUntilDone(FilesBrowserView::submitCreate(browser, store.get(), id));
        EXPECT_EQ(browser->operationError.peek(), "Invalid name. Do not use / or \\ or . or ..") << bad;
        EXPECT_EQ(browser->working.peek(), 0);
    }
    RemoteFileEntry entry;
    entry.name = "index.ts";
    entry.path = "src/index.ts";
    browser->renameTarget = entry;
    browser->renameName = std::string("index.ts ");
    tp::runUntilDone(FilesBrowserView::submitRename(browser, store.get(), id));
    EXPECT_EQ(browser->operationError.peek(), "Enter a different, valid name.");
    EXPECT_EQ(requestsTo("/file") + requestsTo("/rename") + requestsTo("/mkdir"), 0u);
}

TEST_F(WorkspaceDetailTest, RenameStaysInItsFolderAndDeleteAsksFirst) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "src"));
    h.tap(h.findIdentifier("file.row.src"));
    ASSERT_TRUE(listed(h, "src/index.ts"));

    h.longPress(h.findIdentifier("file.row.src/index.ts").center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Rename"));
    h.update();
    ASSERT_TRUE(h.focus(h.findField("index.ts")));
    h.keyChord(Key::a, KeyModifier::control);
    h.type("main.ts");
    ASSERT_TRUE(h.tapMenuItem("Save"));
    ASSERT_TRUE(listed(h, "src/main.ts"));
    EXPECT_TRUE(fs::exists(root / "src" / "main.ts"));
    EXPECT_FALSE(fs::exists(root / "src" / "index.ts"));

    // A folder that holds files is refused, and the error says why.
    h.longPress(h.findIdentifier("file.row.src/lib").center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.update();
    ASSERT_EQ(h.presentations().back().title, "Delete this item?");
    EXPECT_TRUE(h.findPresentedText("Will delete \u2066src/lib\u2069"));
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    ASSERT_TRUE(settle([&] { return !h.presentations().empty() && h.presentations().back().title == "Operation failed"; }, &h));
    EXPECT_TRUE(h.findPresentedText("The folder is not empty. Delete its contents first."));
    EXPECT_TRUE(fs::exists(root / "src" / "lib" / "util.ts"));
    ASSERT_TRUE(h.tapMenuItem("OK"));
    h.update();

    // Cancel leaves the file; Delete removes it and lists the folder again.
    h.longPress(h.findIdentifier("file.row.src/main.ts").center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.update();
    EXPECT_TRUE(fs::exists(root / "src" / "main.ts"));
    h.longPress(h.findIdentifier("file.row.src/main.ts").center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    ASSERT_TRUE(settle([&] { return !h.findIdentifier("file.row.src/main.ts"); }, &h));
    EXPECT_FALSE(fs::exists(root / "src" / "main.ts"));

    h.longPress(h.findIdentifier("file.row.src/lib").center());
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Copy path"));
    EXPECT_EQ(tp::pasteboardString(), "src/lib");
}

// ---- the viewer and editor ----

TEST_F(WorkspaceDetailTest, OpenEditAndSaveAFile) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "README.md"));
    h.tap(h.findIdentifier("file.row.README.md"));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h));
    EXPECT_TRUE(h.findText("MARKDOWN") || h.findText("MD"));
    EXPECT_TRUE(h.findText("4 lines"));
    EXPECT_FALSE(h.findIdentifier("viewer.save"));

    ASSERT_TRUE(h.focus(h.findIdentifier("viewer.editor")));
    h.keyChord(Key::end, KeyModifier::control);
    h.type("More.");
    h.update();
    ASSERT_TRUE(h.findIdentifier("viewer.save"));
    EXPECT_FALSE(h.dismissTop());  // a dirty sheet does not swipe away
    h.tap(h.findIdentifier("viewer.save"));
    ASSERT_TRUE(settle([&] { return bool(h.findText("Saved")); }, &h));
    EXPECT_EQ(test::readFile(root / "README.md"), "# Demo\n\nA small project.\nMore.");
    EXPECT_FALSE(h.findIdentifier("viewer.save"));
    EXPECT_EQ(tp::recordedHaptics().back(), Haptic::notificationSuccess);
    h.advance(2);
    EXPECT_FALSE(h.findText("Saved"));
}

// Ctrl+S presses Save from inside the editor; with nothing to save it does nothing.
TEST_F(WorkspaceDetailTest, CtrlSSavesTheFileFromTheEditor) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "README.md"));
    h.tap(h.findIdentifier("file.row.README.md"));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h));
    ASSERT_TRUE(h.focus(h.findIdentifier("viewer.editor")));
    h.keyChord('S', KeyModifier::control);
    h.advance(0.5);
    EXPECT_FALSE(h.findText("Saved"));
    h.keyChord(Key::end, KeyModifier::control);
    h.type("Keys.");
    h.update();
    h.keyChord('S', KeyModifier::control);
    ASSERT_TRUE(settle([&] { return bool(h.findText("Saved")); }, &h));
    EXPECT_EQ(test::readFile(root / "README.md"), "# Demo\n\nA small project.\nKeys.");
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("viewer.editor"))->text, "# Demo\n\nA small project.\nKeys.");
}

TEST_F(WorkspaceDetailTest, ADirtyCloseAsksAndDiscardWritesNothing) {
    Harness h(around(View(FileViewerSheet{workspace(), RemoteFileEntry{"README.md", "README.md", false, 0, "", "md"}})),
              HarnessOptions::variant(false, false));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h));
    ASSERT_TRUE(h.focus(h.findIdentifier("viewer.editor")));
    h.type("x");
    h.update();
    h.tap(h.findIdentifier("viewer.close"));
    h.update();
    ASSERT_EQ(h.presentations().back().title, "Discard changes?");
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.update();
    EXPECT_EQ(dismissals, 0);
    h.tap(h.findIdentifier("viewer.close"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("Discard"));
    h.update();
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(test::readFile(root / "README.md"), "# Demo\n\nA small project.\n");
    EXPECT_EQ(requestsTo("/file"), 1u);  // the read only
}

TEST_F(WorkspaceDetailTest, SavingOverAFileChangedOnTheComputerAsksFirst) {
    auto viewer = std::make_shared<FileViewerSheet::Viewer>();
    const std::string id = workspace().id;
    tp::runUntilDone(FileViewerSheet::load(viewer, store.get(), id, "src/index.ts"));
    viewer->content = std::string("export const answer = 43;\n");
    test::writeFile(root / "src" / "index.ts", "export const answer = 41; // changed elsewhere\n");

    tp::runUntilDone(FileViewerSheet::save(viewer, store.get(), id, "src/index.ts", false));
    EXPECT_TRUE(viewer->showConflict.peek());
    EXPECT_FALSE(viewer->isSaving.peek());
    EXPECT_TRUE(viewer->isDirty());
    EXPECT_EQ(test::readFile(root / "src" / "index.ts"), "export const answer = 41; // changed elsewhere\n");

    tp::runUntilDone(FileViewerSheet::save(viewer, store.get(), id, "src/index.ts", true));
    EXPECT_EQ(test::readFile(root / "src" / "index.ts"), "export const answer = 43;\n");
    EXPECT_FALSE(viewer->isDirty());
    // What was written is now the computer's text: the next save goes straight through.
    viewer->content = std::string("export const answer = 44;\n");
    viewer->showConflict = false;
    tp::runUntilDone(FileViewerSheet::save(viewer, store.get(), id, "src/index.ts", false));
    EXPECT_FALSE(viewer->showConflict.peek());
    EXPECT_EQ(test::readFile(root / "src" / "index.ts"), "export const answer = 44;\n");
}

TEST_F(WorkspaceDetailTest, ReadOnlyFilesLockAndFailedSavesKeepTheEdits) {
    auto viewer = std::make_shared<FileViewerSheet::Viewer>();
    const std::string id = workspace().id;
    computer->setReadOnly(true);
    tp::runUntilDone(FileViewerSheet::load(viewer, store.get(), id, "README.md"));
    ASSERT_TRUE(viewer->file.peek());
    EXPECT_TRUE(viewer->isLocked());

    viewer->content = std::string("edited");
    tp::runUntilDone(FileViewerSheet::save(viewer, store.get(), id, "README.md", false));
    EXPECT_EQ(viewer->saveError.peek(), "The computer is running in read-only mode.");
    EXPECT_TRUE(viewer->isDirty());
    EXPECT_EQ(tp::recordedHaptics().back(), Haptic::notificationWarning);

    tp::runUntilDone(FileViewerSheet::load(viewer, store.get(), id, "missing.txt"));
    EXPECT_EQ(viewer->loadError.peek(), "The path or workspace was not found on the computer.");
    EXPECT_TRUE(viewer->file.peek());  // the header keeps the file it had
}

TEST_F(WorkspaceDetailTest, ALockedEditorReadsInTheTextColourAndRefusesInput) {
    computer->setReadOnly(true);
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Harness h(around(View(FileViewerSheet{workspace(), RemoteFileEntry{"README.md", "README.md", false, 0, "", "md"}})),
                  HarnessOptions::variant(false, dark));
        ASSERT_TRUE(settle([&] { return bool(h.findText("Read only")); }, &h));
        const Found editor = h.findIdentifier("viewer.editor");
        ASSERT_TRUE(h.focus(editor));  // it takes focus, for selecting and copying
        h.type("x");
        h.keyChord(Key::backspace);
        h.update();
        ASSERT_TRUE(h.focusedField());
        EXPECT_EQ(h.focusedField()->text, "# Demo\n\nA small project.\n");
        EXPECT_FALSE(h.findIdentifier("viewer.save"));

        const std::string file = (test::snapshotDir("workspace") / (std::string("viewer-locked-text-en-") + (dark ? "dark" : "light") + ".png")).string();
        ASSERT_TRUE(h.snapshot(file));
        // The first lines of the text, clear of the line-count badge in the corner.
        const Rect lines{editor.frame.x, editor.frame.y, editor.frame.width * 0.6, 60};
        EXPECT_GE(test::textContrast(QImage(QString::fromStdString(file)), lines, h.options().scale), 4.5);
    }
}

// File text reads left to right in both languages, whatever its first letter: a Markdown title
// in Arabic starts at the left edge as any line of code does.
TEST_F(WorkspaceDetailTest, FileTextIsLeftToRightWhateverItStartsWith) {
    test::writeFile(root / "notes.md", "# \u0645\u0631\u062d\u0628\u0627\n\u0645\u0631\u062d\u0628\u0627 hello\n");
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "ar" : "en");
        Harness h(around(View(FileViewerSheet{workspace(), RemoteFileEntry{"notes.md", "notes.md", false, 0, "", "md"}})),
                  HarnessOptions::variant(arabic, false));
        ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h));
        const Found editor = h.findIdentifier("viewer.editor");
        ASSERT_TRUE(h.focus(editor));
        h.keyChord(Key::home, KeyModifier::control);
        const auto info = h.focusedField();
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->rightToLeft);
        // The start of the text is at the left edge, not the right.
        EXPECT_LT(info->caretRect.x, editor.frame.x + 20);
    }
}

// Escape in a viewer with unsaved edits acts as its Close: it asks first, and the question's
// Escape keeps the sheet. Saved, Escape closes it.
TEST_F(WorkspaceDetailTest, EscapeInAViewerActsAsItsClose) {
    Harness h(files(), HarnessOptions::variant(false, false));
    ASSERT_TRUE(listed(h, "README.md"));
    h.tap(h.findIdentifier("file.row.README.md"));
    ASSERT_TRUE(settle([&] { return bool(h.findIdentifier("viewer.editor")); }, &h));
    ASSERT_TRUE(h.focus(h.findIdentifier("viewer.editor")));
    h.type("x");
    h.update();
    h.keyChord(Key::escape);
    h.update();
    ASSERT_EQ(h.presentations().back().title, "Discard changes?");
    h.keyChord(Key::escape);
    h.advance(1);
    EXPECT_TRUE(h.findIdentifier("viewer.editor"));
    ASSERT_FALSE(h.presentations().empty());
    EXPECT_NE(h.presentations().back().title, "Discard changes?");
    h.tap(h.findIdentifier("viewer.save"));
    ASSERT_TRUE(settle([&] { return !h.findIdentifier("viewer.save"); }, &h));
    h.keyChord(Key::escape);
    h.advance(1);
    EXPECT_FALSE(h.findIdentifier("viewer.editor"));
}

// The line-count badge is readable over the text: what lies beneath it does not show through.
TEST_F(WorkspaceDetailTest, TheLineCountBadgeHidesTheTextBeneathIt) {
    std::string wide, narrow;
    for (int i = 0; i < 60; ++i) {
        wide += std::string(90, 'm') + "\n";
        narrow += "m\n";
    }
    test::writeFile(root / "wide.txt", wide);
    test::writeFile(root / "narrow.txt", narrow);
    QImage badges[2];
    for (int k = 0; k < 2; ++k) {
        const std::string kind = k == 0 ? "wide" : "narrow", name = kind + ".txt";
        Harness h(around(View(FileViewerSheet{workspace(), RemoteFileEntry{name, name, false, 0, "", "txt"}})),
                  HarnessOptions::variant(false, false));
        ASSERT_TRUE(settle([&] { return bool(h.findText("61 lines")); }, &h));
        // The capsule, inside the 14 points kept from the edges, short of its round ends.
        const Rect frame = h.findIdentifier("viewer.lines").frame.insetBy(14, 14);
        const Rect badge{frame.x + frame.height / 2, frame.y + 1, frame.width - frame.height, frame.height - 2};
        const std::string file = (test::snapshotDir("workspace") / ("viewer-badge-" + kind + "-en-light.png")).string();
        ASSERT_TRUE(h.snapshot(file));
        const double scale = h.options().scale;
        badges[k] = QImage(QString::fromStdString(file))
                        .copy(int(badge.x * scale), int(badge.y * scale), int(badge.width * scale), int(badge.height * scale));
    }
    EXPECT_EQ(test::largestDifference(badges[0], badges[1]), 0);
}

// ---- the terminal ----

class TerminalTest : public WorkspaceDetailTest {
protected:
    tp::Field<std::optional<std::string>> preset;
    Binding<std::optional<std::string>> presetBinding() { return Binding<std::optional<std::string>>::of(preset); }
    View terminal() { return around(View(TerminalView{workspace(), presetBinding()})); }
    void runTyped(Harness& h, const std::string& command) {
        ASSERT_TRUE(h.focus(h.findIdentifier("terminal.command")));
        h.type(command);
        h.submit();
    }
};

TEST_F(TerminalTest, ACommandRunsOnTheComputerAndItsOutputShows) {
    Harness h(terminal(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("talvo companion"));
    runTyped(h, "   printf 'hello\\n'; printf 'oops' >&2  \n");
    h.update();
    EXPECT_TRUE(h.findText("Running…"));
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "");
    ASSERT_TRUE(settle([&] { return bool(h.findText("exit 0")); }, &h, 8000));
    EXPECT_TRUE(h.findText("printf 'hello\\n'; printf 'oops' >&2"));
    const auto out = h.findText("hello"), err = h.findText("oops");
    ASSERT_TRUE(out && err);
    EXPECT_LT(out.frame.y, err.frame.y);
    EXPECT_FALSE(h.findText("talvo companion"));
    EXPECT_EQ(tp::recordedHaptics().back(), Haptic::notificationSuccess);

    tp::clearRecordedHaptics();
    runTyped(h, "exit 3");
    ASSERT_TRUE(settle([&] { return bool(h.findText("exit 3")); }, &h, 8000));
    EXPECT_TRUE(h.findText("(no output)"));
    EXPECT_EQ(tp::recordedHaptics(), std::vector{Haptic::impactLight});  // none for a failing command

    // A run request the companion refuses becomes an entry with its text alone.
    computer->stop();
    runTyped(h, "pwd");
    ASSERT_TRUE(settle([&] { return !h.findText("Running…") && tp::recordedHaptics().back() == Haptic::notificationWarning; },
                       &h, 8000));
    h.tap(h.findLabel("Clear terminal"));
    h.update();
    EXPECT_TRUE(h.findText("talvo companion"));
}

TEST_F(TerminalTest, TheTimeoutChoiceTravelsWithTheNextRun) {
    Harness h(terminal(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("Press Enter to run — 60s timeout. Commands execute on your computer."));
    h.tap(h.findIdentifier("terminal.timeout"));
    h.update();
    ASSERT_TRUE(h.tapMenuItem("180 sec"));
    h.update();
    EXPECT_TRUE(h.findText("180s"));
    runTyped(h, "true");
    ASSERT_TRUE(settle([&] { return bool(h.findText("exit 0")); }, &h, 8000));
    const auto requests = computer->requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().body.find("\"timeoutMs\":180000"), std::string::npos) << requests.back().body;
}

TEST_F(TerminalTest, PresetsAndQuickCommandsOnlyFillTheField) {
    preset = std::optional<std::string>("git status");  // set before the terminal first appears
    Harness h(terminal(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "git status");
    EXPECT_FALSE(preset.peek());
    preset = std::optional<std::string>(std::string());  // an empty preset is neither taken nor cleared
    h.update();
    EXPECT_EQ(preset.peek(), std::string());
    h.focus(h.findIdentifier("terminal.command"));
    h.type(" typed");
    preset = std::optional<std::string>("npm test");  // replaces what was typed
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "npm test");
    EXPECT_FALSE(preset.peek());
    h.tap(h.findIdentifier("terminal.quick.ls -la"));
    h.update();
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "ls -la");
    settle([] { return false; }, &h, 30);
    EXPECT_EQ(requestsTo("/exec"), 0u);

    // Only white space: nothing runs and the text stays.
    auto console = std::make_shared<TerminalView::Console>();
    console->command = std::string("  \n ");
    TerminalView::run(console, *store, workspace().id);
    EXPECT_FALSE(console->isRunning.peek());
    EXPECT_EQ(console->command.peek(), "  \n ");
}

TEST_F(TerminalTest, AReadOnlyCompanionRunsNothing) {
    computer->setReadOnly(true);
    tp::runUntilDone(store->refresh(true));
    Harness h(terminal(), HarnessOptions::variant(false, false));
    h.update();
    EXPECT_TRUE(h.findText("The companion is read-only; command execution is disabled."));
    EXPECT_FALSE(h.findIdentifier("terminal.quick.pwd"));
    runTyped(h, "pwd");
    settle([] { return false; }, &h, 30);
    EXPECT_EQ(requestsTo("/exec"), 0u);
    EXPECT_EQ(h.fieldInfo(h.findIdentifier("terminal.command"))->text, "pwd");
}

TEST_F(TerminalTest, LongOutputShowsItsTailAndHowMuchWasCut) {
    Harness h(terminal(), HarnessOptions::variant(false, false));
    h.update();
    runTyped(h, "seq 1 20000");
    // The view scrolls to the tail with an animation: its frames come as the clock moves.
    ASSERT_TRUE(settle([&] { h.advance(1.0 / 60); return bool(h.findText("exit 0")); }, &h, 8000));
    const Found tail = h.findTextContaining("20000");
    ASSERT_TRUE(tail);
    // Above the output's start, how much was cut.
    h.scroll(tail.center(), 0, -1e6);
    EXPECT_TRUE(settle([&] { h.advance(1.0 / 60); return bool(h.findTextContaining(" cut from the start of this output")); }, &h, 600));
}

}  // namespace
