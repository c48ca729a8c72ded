// The files tab, the workspace file editor and the new-file sheet on the stand-in.
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/project_detail/workspace_file_list.h"
#include "TalvoChat/project_detail/workspace_file_sheets.h"
#include "tests/TalvoChat/project_detail/detail_fixture.h"
#include "platform/ui/bidi.h"
#include "platform/ui/render.h"
#include "tests/support/paint_checks.h"

#include <QImage>

namespace talvo::detail_test {
namespace {

struct FilesTest : DetailFixture {
    void openFiles(const std::string& id = "proj-1", bool arabic = false) {
        openProject(id, arabic);
        pickTab(arabic ? "الملفات" : "Files");
    }
    // Needs the files tab in front and no other sheet open, since it expects exactly one sheet
    // afterwards. An answer scripted for the file's load must be set before this call, because
    // opening the sheet starts the load.
    void openFile(const std::string& path) {
        tapId("files.row." + path);
        harness->advance(0.6);
        waitIdle();
        ASSERT_EQ(sheets(), 1u);
    }
};

TEST_F(FilesTest, FilterMatchesAnywhereIgnoringCase) {
    std::vector<WorkspaceFileNode> files(3);
    files[0].path = "index.html";
    files[1].path = "src/App.tsx";
    files[2].path = "docs/readme.md";
    const auto paths = [](const std::vector<WorkspaceFileNode>& nodes) {
        std::vector<std::string> out;
        for (const auto& n : nodes) out.push_back(n.path);
        return out;
    };
    // The query is trimmed first, so blanks and line breaks alone count as no filter and all three
    // files stay.
    EXPECT_EQ(paths(matchingFiles(files, " \n")).size(), 3u);
    EXPECT_EQ(paths(matchingFiles(files, "APP")), std::vector<std::string>{"src/App.tsx"});
    // The match runs over the whole path, across the dot between name and extension: "me.m" lies
    // inside "docs/readme.md".
    EXPECT_EQ(paths(matchingFiles(files, "ME.M")), std::vector<std::string>{"docs/readme.md"});
    EXPECT_TRUE(matchingFiles(files, "zzz").empty());

    WorkspaceJob job;
    job.kind = "build_site";
    job.status = "Passed";
    // Status text is compared with its letter case. "Passed" isn't "passed", so the job can't be
    // ingested and gets the clock symbol.
    EXPECT_FALSE(ProjectFilesTab::canIngest(job));
    EXPECT_EQ(ProjectFilesTab::jobLook(job.status).symbol, "clock");
    job.status = "passed";
    EXPECT_TRUE(ProjectFilesTab::canIngest(job));
    EXPECT_EQ(ProjectFilesTab::jobLook(std::string("timeout")).symbol, "xmark.circle.fill");
    EXPECT_EQ(ProjectFilesTab::jobLook(std::string("running")).symbol, "circle.dotted");
}

TEST_F(FilesTest, ListsFilesAndRunsJobs) {
    openFiles();
    EXPECT_TRUE(shows(ui::outsideText("index.html")));
    EXPECT_TRUE(shows(ui::outsideText("src/app.js")));
    EXPECT_TRUE(shows("Jobs"));
    EXPECT_TRUE(shows("build_site"));
    snapshots("files");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("files.filter")));
    harness->type("zzz");
    settle();
    EXPECT_TRUE(shows("No files"));
    EXPECT_TRUE(shows("Import a repository or ask the agent to create files."));

    // The filter still hides every file at this point; the jobs are listed apart from it and
    // remain usable.
    tapId("files.ingest.job-1");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/site")), json({{"jobId", "job-1"}}));
    // Two taps with no wait between them are two separate runs. Each sends its own request, and
    // the two new jobs join the one already listed, which gives the three checked below.
    tapId("files.job.install");
    tapId("files.job.install");
    waitIdle();
    EXPECT_EQ(countOf("POST", "/api/projects/proj-1/workspace/jobs"), 2u);
    EXPECT_EQ(bodyOf(*last("POST", "/api/projects/proj-1/workspace/jobs")), json({{"kind", "install"}}));
    EXPECT_EQ(store().workspaceJobs.peek().size(), 3u);

    // A failed refresh keeps the jobs shown and says why.
    server.script("GET", "/api/projects/proj-1/workspace/jobs", failing(503, "Sandbox asleep."));
    tapId("files.refreshJobs");
    waitIdle();
    EXPECT_EQ(store().workspaceJobs.peek().size(), 3u);
    EXPECT_TRUE(shows("Sandbox asleep."));
    EXPECT_TRUE(shows("build_site"));
}

TEST_F(FilesTest, CtrlSInTheEditorSaves) {
    openFiles();
    openFile("index.html");
    const ui::Found text = harness->findIdentifier("fileEditor.text");
    ASSERT_TRUE(text);
    ASSERT_TRUE(harness->focus(text));
    // Ctrl+End puts the caret after the last character, so the typed text is appended and the
    // expected content is the loaded text plus "?".
    harness->keyChord(ui::Key::end, ui::KeyModifier::control);
    harness->type("?");
    settle();
    harness->keyChord('S', ui::KeyModifier::control);
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/workspace/file")),
              json({{"path", "index.html"}, {"content", "<h1>Hello</h1>?"}}));
    // The save button exists only while the text differs from what was last loaded or saved, so
    // its absence shows that the saved text is now the point of comparison.
    EXPECT_FALSE(harness->findIdentifier("fileEditor.save"));
}

TEST_F(FilesTest, TheEditorSavesWhatWasSentAndDeletes) {
    openFiles();
    openFile("index.html");
    EXPECT_TRUE(harness->findPresentedText(ui::outsideText("index.html")));
    const ui::Found text = harness->findIdentifier("fileEditor.text");
    ASSERT_TRUE(text);
    EXPECT_EQ(harness->fieldInfo(text)->text, "<h1>Hello</h1>");
    // Loading alone must not count as a change; the button appears only after the typing below.
    EXPECT_FALSE(harness->findIdentifier("fileEditor.save"));
    ASSERT_TRUE(harness->focus(text));
    harness->keyChord(ui::Key::end, ui::KeyModifier::control);
    harness->type("!");
    settle();
    ASSERT_TRUE(harness->findIdentifier("fileEditor.save"));
    snapshots("editor");
    tapId("fileEditor.save");
    waitIdle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-1/workspace/file")),
              json({{"path", "index.html"}, {"content", "<h1>Hello</h1>!"}}));
    EXPECT_FALSE(harness->findIdentifier("fileEditor.save"));
    EXPECT_GE(haptics(tp::Haptic::notificationSuccess), 1u);

    tapId("fileEditor.menu");
    settle();
    // The menu entry deletes at once, with no confirmation step in between. The sheet then closes
    // and the row leaves the list without a manual refresh.
    ASSERT_TRUE(harness->tapMenuItem("Delete file"));
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(countOf("DELETE", "/api/projects/proj-1/workspace/file"), 1u);
    EXPECT_EQ(sheets(), 0u);
    EXPECT_FALSE(shows(ui::outsideText("index.html")));
}

// Two failed loads with opposite results. A 503 tells nothing about the file's content, so typing
// is refused until a retry succeeds. An answer without a file means that there is nothing to
// overwrite, so the editor accepts text and offers to save it.
TEST_F(FilesTest, AFailedLoadLocksTheEditorUntilARetryAndAMissingFileCanBeCreated) {
    openFiles();
    server.script("GET", "/api/projects/proj-1/workspace/file", failing(503, "Workspace asleep."));
    openFile("src/app.js");
    EXPECT_TRUE(shows("Workspace asleep."));
    // Nothing to edit and nothing to save: saving now would blank the file.
    harness->focus(harness->findIdentifier("fileEditor.text"));
    harness->type("x");
    settle();
    EXPECT_FALSE(harness->findIdentifier("fileEditor.save"));
    // The "x" typed above must not have reached the field.
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("fileEditor.text"))->text, "");
    snapshots("editor-failed");
    // The banner's retry control sits at its trailing end.
    const ui::Found banner = harness->findIdentifier("fileEditor.error");
    ASSERT_TRUE(banner);
    // Measured from the right edge, which is the trailing one because this test runs in English.
    // The scripted failure served one request, so the retry gets the real file.
    harness->tap(ui::Point{banner.frame.maxX() - 24, banner.frame.midY()});
    waitIdle();
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("fileEditor.text"))->text, "console.log('hi')");
    EXPECT_FALSE(harness->findIdentifier("fileEditor.error"));
    tapId("fileEditor.close");
    harness->advance(0.6);
    settle();

    // The service has no such file: an empty editor that can create it.
    server.script("GET", "/api/projects/proj-1/workspace/file", answer({{"ok", true}}));
    openFile("index.html");
    EXPECT_TRUE(shows("The requested item wasn't found."));
    ASSERT_TRUE(harness->focus(harness->findIdentifier("fileEditor.text")));
    harness->type("new");
    settle();
    ASSERT_TRUE(harness->findIdentifier("fileEditor.save"));
}

TEST_F(FilesTest, TheNewFileSheetSendsThePathAsTyped) {
    openFiles("proj-2", true);
    tapId("files.new");
    harness->advance(0.6);
    settle();
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("ملف جديد"));
    const auto path = harness->fieldInfo(harness->findIdentifier("newFile.path"));
    const auto content = harness->fieldInfo(harness->findIdentifier("newFile.content"));
    ASSERT_TRUE(path && content);
    snapshots("new-file");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.path")));
    // A path of blanks alone is refused without a request. The two spaces stay in the field, so
    // the paste below lands after them and the path becomes "  src/x.ts ". Trimming decides only
    // whether the path is blank, not what is sent.
    harness->type("  ");
    tapId("newFile.create");
    EXPECT_EQ(countOf("PUT", "/api/projects/proj-2/workspace/file"), 0u);
    harness->paste("src/x.ts ");
    ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.content")));
    harness->paste("let a = 1");
    tapId("newFile.create");
    waitIdle();
    harness->advance(0.6);
    settle();
    EXPECT_EQ(bodyOf(*last("PUT", "/api/projects/proj-2/workspace/file")),
              json({{"path", "  src/x.ts "}, {"content", "let a = 1"}}));
    EXPECT_EQ(sheets(), 0u);
    // The list shows the path with its spaces too, so the row matches the name that was sent.
    EXPECT_TRUE(shows(ui::outsideText("  src/x.ts ")));

    // A refusal keeps the sheet with its inputs.
    tapId("files.new");
    harness->advance(0.6);
    settle();
    ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.path")));
    harness->paste("../x");
    tapId("newFile.create");
    waitIdle();
    EXPECT_EQ(sheets(), 1u);
    EXPECT_TRUE(shows("Invalid file path."));
}

TEST_F(FilesTest, ACreatedFilesNewFirstRowIsDrawnAndTouchedInsideTheCard) {
    openFiles();
    // Painted frame after frame, as a window does: rows kept from frame to frame.
    QImage window(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    // Every call paints over the same image at two pixels per point, 786 by 1704 in all. Anything
    // that a later frame fails to repaint stays visible and shows up in the comparison at the end.
    const auto frame = [&] { ui::renderInto(harness->graph(), window, 2); };
    // Painted twice before anything changes, so that rows kept from an earlier frame already exist
    // when the new one is inserted.
    frame();
    frame();
    tapId("files.new");
    harness->advance(0.6);
    settle();
    frame();
    ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.path")));
    // The name sorts before "index.html", so the new row takes first place and pushes down rows
    // that were already painted.
    harness->paste("aaa-first.txt");
    tapId("newFile.create");
    // Ten steps of 0.1 cover the sheet closing and the row arriving, with a frame painted at each
    // step. A single jump to the end would skip the states in between.
    for (int i = 0; i < 10; ++i) {
        waitIdle();
        harness->advance(0.1);
        frame();
    }
    ASSERT_EQ(sheets(), 0u);
    // Looked up only after the loop, because the positions wanted are those after the insertion.
    const ui::Found filter = harness->findIdentifier("files.filter");
    const ui::Found row = harness->findIdentifier("files.row.aaa-first.txt");
    const ui::Found next = harness->findIdentifier("files.row.index.html");
    ASSERT_TRUE(filter && row && next);
    EXPECT_GT(row.frame.y, filter.frame.maxY()) << "below the filter field";
    // The extra point allows for rounding where the two rows meet.
    EXPECT_LT(row.frame.maxY(), next.frame.y + 1) << "above the row that was first";
    // A tap on the filter field focuses it and opens nothing.
    harness->tap(filter.center());
    harness->advance(0.6);
    settle();
    EXPECT_EQ(sheets(), 0u);
    frame();
    // Compares the image built up over many frames with one drawn from scratch; a small difference
    // is allowed, but a stale or misplaced row would exceed it.
    EXPECT_LE(test::largestDifference(window, ui::renderToImage(harness->graph(), 2)), 3);
}

// A new file's content is typed in the interface's direction; its path always left to right.
TEST_F(FilesTest, TheNewFileContentFollowsTheInterfaceDirection) {
    // openFiles launches the app again in each pass, so the sheet left open by the first doesn't
    // carry over into the second.
    for (const bool arabic : {false, true}) {
        openFiles("proj-2", arabic);
        tapId("files.new");
        harness->advance(0.6);
        settle();
        ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.content")));
        EXPECT_EQ(harness->focusedField()->rightToLeft, arabic) << (arabic ? "in Arabic" : "in English");
        ASSERT_TRUE(harness->focus(harness->findIdentifier("newFile.path")));
        // The Arabic pass is the telling one: the content field has just been right to left there,
        // and the path field must not follow it.
        EXPECT_FALSE(harness->focusedField()->rightToLeft);
    }
}

// File text reads left to right in both languages, even a file whose first line starts in Arabic.
TEST_F(FilesTest, TheEditorLaysFileTextLeftToRight) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "in Arabic" : "in English");
        openFiles("proj-1", arabic);
        // Scripted inside the loop because each pass loads the file again. The "#" has no
        // direction of its own, so the first letter that has one is Arabic, and a field that took
        // its direction from the text would turn right to left.
        server.script("GET", "/api/projects/proj-1/workspace/file",
                      answer({{"ok", true}, {"file", {{"path", "index.html"}, {"content", "# \u0645\u0631\u062d\u0628\u0627\n<p>hi</p>"}}}}));
        openFile("index.html");
        const ui::Found text = harness->findIdentifier("fileEditor.text");
        ASSERT_TRUE(harness->focus(text));
        // Ctrl+Home moves the caret to the start of the text, so its position shows at which edge
        // the first line begins.
        harness->keyChord(ui::Key::home, ui::KeyModifier::control);
        const auto info = harness->focusedField();
        ASSERT_TRUE(info);
        EXPECT_FALSE(info->rightToLeft);
        EXPECT_LT(info->caretRect.x, text.frame.x + 20);  // the text starts at the left edge
        tapId("fileEditor.close");
        harness->advance(0.6);
        settle();
    }
}

}  // namespace
}  // namespace talvo::detail_test
