// Projects in the real window, in English and Arabic: a project created from the sheet, files
// created in it (the new row drawn inside the files card, below the filter field), a file's
// content typed over several lines, one edited in the editor and saved by Ctrl+S, SQL run on
// the stand-in's database (2,000 rows scrolled through, then a statement the database
// refuses), and the project published with its address copied (the clipboard read back by
// another program). What reaches the service is read back from the stand-in.
#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

class ProjectsJourney : public JourneySession {
protected:
    std::string projectID() const {
        const std::string list = standinGet("/projects");
        const auto at = list.find("\"title\":\"Garden log\"");
        if (at == std::string::npos) return {};
        const auto id = list.rfind("\"id\":\"", at);
        return id == std::string::npos ? std::string() : list.substr(id + 6, list.find('"', id + 6) - id - 6);
    }

    // Creates a file from the files tab's "+" sheet; content lines are typed with Return between them.
    void newFile(const std::string& path, const std::vector<std::string>& lines) {
        const QImage before = shot();
        click(lead(356), 224);
        ASSERT_TRUE(changed(before, QRect(0, 430, 393, 240)));
        click(196, 528);
        typeText(path);
        click(196, 622);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i) key("Return");
            typeText(lines[i]);
        }
        save(shot(), "projects-new-file-" + path);
        click(lead(350), 448);
    }

    // The files' rows stand inside their card, one under the other below the filter field, and
    // nothing is drawn over the field (its placeholder is grey, a row's name is near black).
    void expectRowsInsideCard(const QImage& img, int rows, const std::string& step) {
        auto dark = [&](QRect r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 90;
            return n;
        };
        // The field and the gap under it, down to the card's top edge.
        EXPECT_LT(dark(QRect(lead(320), 208, 1, 1).united(QRect(lead(50), 254, 1, 1))), 30)
            << "a row is drawn over the filter field (" << step << ", build/snapshots/window/projects-" << step << lang() << ".png)";
        for (int i = 0; i < rows; ++i)
            EXPECT_GT(dark(QRect(lead(130), 274 + 34 * i, 1, 1).united(QRect(lead(50), 288 + 34 * i, 1, 1))), 20)
                << "no file row " << i << " in the card (" << step << ")";
    }

    // notes.md, the second row, opened in the editor, edited at its end and saved by Ctrl+S with
    // no click on Save: the stand-in holds the edit. Escape then closes the editor, which has
    // nothing left unsaved.
    void saveByKey(const std::string& id, const QImage& files) {
        const QRect page(0, 60, 393, 780);
        click(lead(130), 315);
        ASSERT_TRUE(changed(files, page)) << "notes.md did not open";
        const QImage opened = settled(page);
        save(opened, "projects-editor");
        click(196, 400);
        key("ctrl+End");
        typeText(" kept");
        ASSERT_TRUE(changed(opened, QRect(0, 0, 393, 60), 10s)) << "no Save button after the edit";
        const QImage edited = settled(page);
        save(edited, "projects-editor-edited");
        key("ctrl+s");
        const auto stored = [&] { return standinGet("/projects/" + id + "/workspace/file?path=notes.md"); };
        ASSERT_TRUE(waitFor([&] { return stored().find(R"("content":"first line\nsecond line\nthird kept")") != std::string::npos; }))
            << "Ctrl+S saved nothing: " << stored();
        save(settled(page), "projects-editor-saved");
        key("Escape");
        ASSERT_TRUE(changed(edited, page)) << "Escape left the saved file open";
    }

    // Replaces the console's statement with two lines and runs it.
    void runStatement(const std::string& first, const std::string& second) {
        click(196, 570);
        key("ctrl+a");
        key("BackSpace");
        typeText(first);
        key("Return");
        typeText(second);
        const QImage query = settled(QRect(0, 60, 393, 780));
        click(lead(320), 656);
        ASSERT_TRUE(changed(query, QRect(16, 680, 361, 80)));
    }
    // How many lines of dark text start between two heights.
    static int textLines(const QImage& img, int top, int bottom) {
        auto dark = [&](int y) {
            int n = 0;
            for (int x = 30; x < 360; ++x) n += qGray(img.pixel(x, y)) < 110;
            return n;
        };
        int lines = 0;
        for (int y = top; y < bottom; ++y) lines += dark(y) > 4 && dark(y - 1) <= 4;
        return lines;
    }
    // The error banner's red triangle under the console.
    static bool errorShown(const QImage& img) {
        int red = 0;
        for (int y = 660; y < 840; ++y)
            for (int x = 16; x < 377; ++x) {
                const QRgb p = img.pixel(x, y);
                red += qRed(p) > 170 && qGreen(p) < 110 && qBlue(p) < 110;
            }
        return red > 12;
    }

    void journey() {
        if (!onPath("curl")) GTEST_SKIP() << "curl is missing";
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        signIn();
        ASSERT_TRUE(openSection(Section::projects));
        const QRect page(0, 60, 393, 780);
        const QImage projects = settled(page);
        save(projects, "projects-list");

        // A new project from the "+" of the page title: the title field has focus.
        click(lead(354), 88);
        ASSERT_TRUE(changed(projects, page));
        typeText("Garden log");
        click(lead(93), 737);
        std::string id;
        ASSERT_TRUE(waitFor([&] { id = projectID(); return !id.empty(); })) << standinGet("/projects");
        const QImage listed = settled(page);
        save(listed, "projects-created");

        // Its row is the fourth; the detail opens on the overview, then the files tab.
        click(196, 626);
        ASSERT_TRUE(changed(listed, page));
        click(lead(198), 178);
        std::this_thread::sleep_for(1000ms);

        // A first file with several lines typed, Return between them.
        newFile("notes.md", {"first line", "second line", "third"});
        ASSERT_TRUE(waitFor([&] {
            return standinGet("/projects/" + id + "/workspace/file?path=notes.md").find(R"("content":"first line\nsecond line\nthird")") !=
                   std::string::npos;
        })) << standinGet("/projects/" + id + "/workspace/file?path=notes.md");
        QImage files = settled(page);
        save(files, "projects-one-file");
        expectRowsInsideCard(files, 1, "one-file");

        // A second file whose row comes first: it is drawn in the card, not over the filter field.
        newFile("a.md", {"x"});
        ASSERT_TRUE(waitFor([&] { return standinGet("/projects/" + id + "/workspace/file?path=a.md").find("\"path\":\"a.md\"") != std::string::npos; }));
        files = settled(page);  // the sheet slides away and the list reloads, with no input after it
        save(files, "projects-two-files");
        expectRowsInsideCard(files, 2, "two-files");
        saveByKey(id, files);
        if (HasFatalFailure()) return;

        // An SQL query over two lines from the data tab, answered by the stand-in's database with
        // 2,000 rows: the grid runs on past the window, and the wheel scrolls down through it.
        click(lead(270), 178);
        std::this_thread::sleep_for(1000ms);
        runStatement("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)",
                     "SELECT i, 'row ' || i AS label FROM n;");
        const QImage result = settled(page);
        save(result, "projects-sql");
        EXPECT_GE(textLines(result, 690, 840), 5) << "no result rows under the console (build/snapshots/window/projects-sql"
                                                  << lang() << ".png)";
        EXPECT_FALSE(errorShown(result)) << "the query failed (build/snapshots/window/projects-sql" << lang() << ".png)";
        wheel(196, 600, 40);
        const QImage scrolled = settled(page);
        save(scrolled, "projects-sql-scrolled");
        EXPECT_FALSE(sameRegion(scrolled, result, QRect(16, 100, 361, 740))) << "the wheel did not scroll the data tab";
        EXPECT_GE(textLines(scrolled, 100, 840), 25) << "the rows ended within the first screens (build/snapshots/window/"
                                                     << "projects-sql-scrolled" << lang() << ".png)";

        // A statement the database refuses: its own message shows in the console's banner, and
        // the grid is gone.
        wheel(196, 400, -60);
        settled(page);
        runStatement("SELECT title", "FROM nope;");
        const QImage failed = settled(page);
        save(failed, "projects-sql-error");
        EXPECT_TRUE(errorShown(failed)) << "no error banner (build/snapshots/window/projects-sql-error" << lang() << ".png)";
        EXPECT_LE(textLines(failed, 740, 840), 1) << "rows still show under the error";

        // Publish from the overview; the published address is selected with a triple click and copied.
        click(lead(55), 178);
        std::this_thread::sleep_for(1000ms);
        const QImage overview = settled(page);
        click(lead(338), 301);
        ASSERT_TRUE(changed(overview, page));
        click(lead(86), 508);
        ASSERT_TRUE(waitFor([&] { return standinGet("/projects/" + id).find("\"status\":\"published\"") != std::string::npos; }))
            << standinGet("/projects/" + id);
        const QImage published = settled(page);
        save(published, "projects-published");
        tripleClick(lead(100), 548);
        std::this_thread::sleep_for(300ms);
        key("ctrl+c");
        std::string copied;
        ASSERT_TRUE(waitFor([&] { copied = clipboard(); return !copied.empty(); }, 10s)) << "nothing was copied";
        EXPECT_EQ(copied, "https://" + id + ".talvo.example");

        // Back on the overview the live site's first button reads whole: "Open live", not "Open …".
        // (The first Escape clears the selection, the second goes back.)
        key("Escape");
        key("Escape");
        const QImage live = settled(page);
        save(live, "projects-live-site");
        // Icon and whole title run about 79 pixels in English and 73 in Arabic; cut short, 53.
        EXPECT_GE(leadingInk(live, QRect(32, 356, 329, 14)), arabic ? 66 : 74)
            << "the first live-site button is cut short (build/snapshots/window/projects-live-site" << lang() << ".png)";

        // The agent's empty composer spans the window but for its margins.
        click(lead(126), 178);
        const QImage agent = settled(page);
        save(agent, "projects-agent");
        int first = 0, last = 392;
        while (first < 392 && agent.pixel(first, 809) == qRgb(255, 255, 255)) ++first;
        while (last > 0 && agent.pixel(last, 809) == qRgb(255, 255, 255)) --last;
        EXPECT_LE(first, 16) << "build/snapshots/window/projects-agent" << lang() << ".png";
        EXPECT_GE(last, 376) << "build/snapshots/window/projects-agent" << lang() << ".png";
    }

    // The length of the first run of dark ink from the leading side of a band (gaps under 16
    // pixels join it; buttons stand farther apart): an icon with its title.
    int leadingInk(const QImage& img, QRect band) const {
        auto inked = [&](int x) {
            for (int y = band.top(); y <= band.bottom(); ++y)
                if (qGray(img.pixel(x, y)) < 110) return true;
            return false;
        };
        int start = -1, end = -1;
        for (int i = 0; i < band.width(); ++i) {
            const int x = arabic ? band.right() - i : band.left() + i;
            if (!inked(x)) {
                if (start >= 0 && i - end >= 16) break;
                continue;
            }
            if (start < 0) start = i;
            end = i;
        }
        return start < 0 ? 0 : end - start + 1;
    }
};

}  // namespace

TEST_F(ProjectsJourney, English) { journey(); }

TEST_F(ProjectsJourney, Arabic) {
    arabic = true;
    journey();
}
