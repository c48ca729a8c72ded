// Projects in the real window, in English and Arabic: a project created from the sheet, files
// created in it (the new row drawn inside the files card, below the filter field), a file's
// content typed over several lines, an SQL query run and its result scrolled, and the project
// published with its address copied (the clipboard read back by another program). What reaches
// the service is read back from the stand-in.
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

        // An SQL query over two lines from the data tab; its result shows, and the wheel scrolls it up.
        click(lead(270), 178);
        std::this_thread::sleep_for(1000ms);
        click(196, 570);
        key("ctrl+a");
        key("BackSpace");
        typeText("SELECT id, title");
        key("Return");
        typeText("FROM notes;");
        const QImage query = settled(page);
        click(lead(320), 656);
        ASSERT_TRUE(changed(query, QRect(16, 680, 361, 80)));
        const QImage result = settled(page);
        save(result, "projects-sql");
        // The result's row: dark text at the height of its first row.
        auto rowAt = [](const QImage& img, int y) {
            int dark = 0;
            for (int x = 30; x < 360; ++x) dark += qGray(img.pixel(x, y)) < 110;
            return dark;
        };
        auto resultRow = [&](const QImage& img) {
            for (int y = 300; y < 780; ++y)
                if (rowAt(img, y) > 6 && rowAt(img, y + 14) == 0 && rowAt(img, y - 14) > 6) return y;  // the row under the column names
            return 0;
        };
        const int resultY = resultRow(result);
        ASSERT_GT(resultY, 0) << "no result row under the console (build/snapshots/window/projects-sql" << lang() << ".png)";
        // The wheel moves the page up as far as it reaches (in Arabic the page is shorter and fits).
        wheel(196, 600, 3);
        const QImage scrolled = settled(page);
        save(scrolled, "projects-sql-scrolled");
        const int scrolledY = resultRow(scrolled);
        EXPECT_GT(scrolledY, 0) << "the result went off screen";
        if (arabic) EXPECT_LE(scrolledY, resultY);
        else EXPECT_LT(scrolledY, resultY) << "the wheel did not scroll the data tab";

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
    }
};

}  // namespace

TEST_F(ProjectsJourney, English) { journey(); }

TEST_F(ProjectsJourney, Arabic) {
    arabic = true;
    journey();
}
