// The stand-in share sheet, photo picker and file importer: their logic on real files and
// their content views in the harness.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/ui/accessibility.h"
#include "platform/ui/keyboard.h"

#include "platform/ui/binding.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/link.h"
#include "platform/ui/system_sheets.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;
namespace fs = std::filesystem;
using talvo::test::readFile;
using talvo::test::TempDir;
using talvo::test::writeFile;

namespace {

// Only "ar" switches the layout to right-to-left; another language code changes the language and
// leaves the direction at its default. The safe area is emptied so that it adds no insets to the
// measured frames.
HarnessOptions plain(std::string lang = "en") {
    HarnessOptions o;
    o.safeArea = {};
    o.language = lang;
    if (lang == "ar") o.direction = LayoutDirection::rightToLeft;
    return o;
}

// Encodes a solid picture in memory, with QBuffer writing straight into the byte array. Size and
// colour both shape the bytes, so tests that need to tell two pictures apart vary the width or the
// colour.
std::string pngBytes(int w, int h, QColor color) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray out;
    QBuffer buf(&out);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return out.toStdString();
}

// A one-pixel PNG whose header claims 20000 x 20000 pixels.
std::string hugePngHeader() {
    // Starting from a valid PNG keeps everything except the claimed size well formed, so a refusal
    // can only come from the dimensions.
    std::string huge = pngBytes(1, 1, Qt::black);
    // PNG stores integers with the high byte first: 20000 is 0x00004e20, so the loop writes 00,
    // 00, 4e, 20.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) huge[at + std::size_t(i)] = char((v >> (24 - 8 * i)) & 0xff);
    };
    // The width sits at byte 16, after the 8-byte signature, the 4-byte chunk length and the
    // 4-byte chunk type. The height follows at byte 20.
    put32(16, 20000);
    put32(20, 20000);
    // The IHDR checksum covers the type and data (bytes 12...28).
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and flip the upper 24 bits of the checksum.
        crc ^= std::uint8_t(huge[i]);
        // One bit of the reflected CRC-32 per round. Subtracting the low bit from zero gives all
        // ones when it is set and zero when it is not, so the polynomial is mixed in only for a
        // set bit.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    // The checksum is stored inverted, right after the 17 bytes it covers (12 + 17 = 29). With a
    // stale one a decoder could reject the file as corrupt, and the tests could not tell "too
    // large" from "not an image".
    put32(29, crc ^ 0xffffffffu);
    return huge;
}

// Uses lstat, so a symbolic link would report its own mode and not that of its target. The struct
// starts zeroed, so a path that cannot be read gives 0, which matches no expected mode.
unsigned modeOf(const fs::path& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}

// Lets background work hop back to the main thread and the tree settle.
template <class F>
bool settle(Harness& h, F done) {
    // The condition is tested before each round, so one that already holds costs nothing. The 5 is
    // the most milliseconds a round spends on events, not a pause, and the 4000 rounds keep a
    // condition that never comes true from hanging the test.
    for (int i = 0; i < 4000 && !done(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        h.update();
    }
    // Asked once more because the last update may have made it true. The predicate therefore runs
    // many times and must not change anything itself.
    return done();
}

}  // namespace

// ---- share sheet ----

TEST(ShareSheet, FileExtensionsComeFromAFixedTableOfTypes) {
    struct Case { const char* type; const char* ext; };
    // The cases cover a parameter after the semicolon being ignored, upper case matching like
    // lower case, and anything outside the table, a path or an empty string included, falling back
    // to "bin".
    for (auto c : {Case{"text/plain", "txt"}, Case{"text/plain; charset=utf-8", "txt"}, Case{"IMAGE/PNG", "png"},
                   Case{"image/jpeg", "jpg"}, Case{"application/json", "json"}, Case{"application/pdf", "pdf"},
                   Case{"application/x-unknown", "bin"}, Case{"../../etc/passwd", "bin"}, Case{"", "bin"}})
        EXPECT_EQ(extensionForContentType(c.type), c.ext) << c.type;
}

TEST(ShareSheet, SavingCreatesANewPrivateFileNamedFromTheTypeAndNeverOverwrites) {
    TempDir dir;
    // The folder is not created here, so the first save also has to make it.
    const fs::path docs = dir.path() / "Documents";
    ShareItem png{.bytes = pngBytes(4, 4, Qt::red), .contentType = "image/png"};
    auto first = saveSharedItem(png, docs);
    ASSERT_TRUE(first.ok) << first.error;
    EXPECT_EQ(first.path, docs / "Shared.png");
    EXPECT_EQ(modeOf(first.path), 0600u);
    EXPECT_EQ(readFile(first.path), png.bytes);

    // Same type but different bytes: the wanted name is taken, so numbering starts at 2, and the
    // later read of the first file would show an overwrite.
    ShareItem other{.bytes = pngBytes(2, 2, Qt::blue), .contentType = "image/png"};
    auto second = saveSharedItem(other, docs);
    ASSERT_TRUE(second.ok);
    EXPECT_EQ(second.path, docs / "Shared 2.png");
    EXPECT_EQ(readFile(first.path), png.bytes) << "the first file is left alone";

    // A link planted under the next name is neither followed nor replaced.
    const fs::path victim = dir.path() / "victim.txt";
    writeFile(victim, "keep me");
    // The link's target exists and is writable, so a save that followed the link would change the
    // victim's text, and one that replaced the link would fail the is_symlink check.
    fs::create_symlink(victim, docs / "Shared.txt");
    // No content type is given, yet an item that holds only text still gets the .txt extension.
    ShareItem text{.text = "hello there"};
    auto third = saveSharedItem(text, docs);
    ASSERT_TRUE(third.ok);
    EXPECT_EQ(third.path, docs / "Shared 2.txt");
    EXPECT_EQ(readFile(third.path), "hello there");
    EXPECT_EQ(readFile(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(docs / "Shared.txt"));

    // The subject never makes it into the name.
    ShareItem named{.text = "x", .contentType = "text/plain", .subject = "../../evil"};
    // "Shared.txt" is taken by the link and "Shared 2.txt" by the save before, so the next free
    // number is 3.
    EXPECT_EQ(saveSharedItem(named, docs).path, docs / "Shared 3.txt");
}

TEST(ShareSheet, SaveErrorsAreReportedInTheUsersLanguage) {
    TempDir dir;
    // An item with neither text nor bytes is refused even though the folder itself could be
    // written to.
    auto empty = saveSharedItem(ShareItem{}, dir.path(), "ar");
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.error, "لا يوجد ما يُحفظ.");
    // A file where the folder should be.
    writeFile(dir.path() / "notafolder", "x");
    auto blocked = saveSharedItem(ShareItem{.text = "hi"}, dir.path() / "notafolder");
    EXPECT_FALSE(blocked.ok);
    EXPECT_FALSE(blocked.error.empty());
    // Root ignores permission bits, so a save into the read-only folder would succeed and the
    // check would mean nothing.
    if (::geteuid() != 0) {
        const fs::path ro = dir.path() / "ro";
        fs::create_directory(ro);
        ::chmod(ro.c_str(), 0500);
        auto denied = saveSharedItem(ShareItem{.text = "hi"}, ro);
        EXPECT_FALSE(denied.ok);
        EXPECT_EQ(denied.error, "The file could not be saved.");
        ::chmod(ro.c_str(), 0700);
    }
}

TEST(ShareSheet, CopyPutsTextAsTextAndImagesAsImages) {
    QClipboard* cb = QGuiApplication::clipboard();
    ASSERT_TRUE(copySharedItem(ShareItem{.text = "مرحبا"}));
    EXPECT_EQ(cb->text().toStdString(), "مرحبا");
    // The image comes back from the clipboard as decoded pixels, so its size is compared instead
    // of its bytes. Unequal sides would also show width and height being swapped.
    ASSERT_TRUE(copySharedItem(ShareItem{.bytes = pngBytes(3, 5, Qt::green), .contentType = "image/png"}));
    EXPECT_EQ(cb->image().size(), QSize(3, 5));
    EXPECT_FALSE(copySharedItem(ShareItem{}));
}

TEST(ShareSheet, TheSheetSavesAndReportsInBothLanguages) {
    for (std::string lang : {"en", "ar"}) {
        // Each language gets its own folder; in a shared one the second save would be named
        // "Shared 2.txt" and the expected message would not appear.
        TempDir dir;
        bool dismissed = false;
        // Stands in for the dismiss action a presented sheet would get from its environment. The
        // content is hosted directly here, so closing it only sets the flag.
        EnvironmentAction dismiss([&] { dismissed = true; });
        Harness h(View(ShareSheetContent{ShareItem{.text = "notes"}, dir.path()})
                      .transformEnvironment([dismiss](Environment& e) { e.dismiss = dismiss; }),
                  plain(lang));
        const bool ar = lang == "ar";
        h.tap(h.findText(ar ? "حفظ في الملفات" : "Save to Files"));
        EXPECT_TRUE(h.findText(ar ? "حُفظ باسم Shared.txt" : "Saved as Shared.txt"));
        EXPECT_EQ(readFile(dir.path() / "Shared.txt"), "notes");
        h.tap(h.findText(ar ? "نسخ" : "Copy"));
        EXPECT_TRUE(h.findText(ar ? "تم النسخ" : "Copied"));
        h.tap(h.findLabel(ar ? "إغلاق" : "Close"));
        EXPECT_TRUE(dismissed);
    }
}

// ---- photo picker ----

TEST(PhotoPicker, SelectionStopsAtTheLimit) {
    // Pictures are named by their index, and the expected list is in the order of choosing, not in
    // index order.
    struct Case { int limit; std::vector<int> taps; std::vector<int> selected; };
    for (const auto& c : std::vector<Case>{
             {2, {0, 1, 2}, {0, 1}},        // the third is refused
             {2, {0, 1, 0, 2}, {1, 2}},     // untapping frees a place
             {1, {0, 1}, {1}},              // one at a time: the new one replaces
             {0, {0, 1, 2, 3}, {0, 1, 2, 3}},  // no limit
         }) {
        std::vector<int> sel;
        // With limit 2 and taps 0, 1, 0, 2 the selection goes {0}, {0, 1}, {1}, {1, 2}. With limit
        // 1 the second tap turns {0} into {1} instead of being refused.
        for (int t : c.taps) togglePictureSelection(sel, t, c.limit);
        EXPECT_EQ(sel, c.selected) << "limit " << c.limit;
    }
}

TEST(PhotoPicker, ListsOnlyReadableImagesAndSkipsHugeOnesForThumbnails) {
    TempDir dir;
    // Written before a.png so that the expected order has to come from sorting by name and not
    // from the order of creation.
    writeFile(dir.path() / "b.png", pngBytes(40, 30, Qt::red));
    writeFile(dir.path() / "a.png", pngBytes(30, 40, Qt::blue));
    writeFile(dir.path() / ".hidden.png", pngBytes(10, 10, Qt::blue));
    writeFile(dir.path() / "notes.txt", "not an image");
    // A folder with an image's extension: the name alone must not get an entry into the list.
    fs::create_directory(dir.path() / "sub.png");
    const auto list = listPictures(dir.path());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].filename(), "a.png");
    EXPECT_EQ(list[1].filename(), "b.png");
    // The 20 bounds the longer side and the proportions are kept, so 40 x 30 becomes 20 x 15.
    auto thumb = pictureThumbnail(list[1], 20);
    ASSERT_TRUE(thumb);
    QImage t;
    ASSERT_TRUE(t.loadFromData(QByteArray::fromStdString(*thumb)));
    EXPECT_EQ(t.size(), QSize(20, 15));
    EXPECT_FALSE(pictureThumbnail(dir.path() / "notes.txt"));

    // A header that claims 20000 x 20000 pixels is refused before anything is decoded.
    writeFile(dir.path() / "huge.png", hugePngHeader());
    // The file is only a few bytes long on disk, so the refusal has to come from the dimensions in
    // its header and not from the file's size.
    EXPECT_FALSE(pictureThumbnail(dir.path() / "huge.png"));
}

TEST(PhotoPicker, TheSheetPicksUpToTheLimitAndReturnsTheFilesBytes) {
    TempDir dir;
    const std::vector<std::string> names = {"p1.png", "p2.png", "p3.png"};
    // The widths 20, 21 and 22 make the three files differ, so the byte comparisons at the end can
    // tell which one was returned.
    for (std::size_t i = 0; i < names.size(); ++i) writeFile(dir.path() / names[i], pngBytes(20 + int(i), 20, Qt::red));
    std::vector<std::string> picked;
    bool dismissed = false;
    EnvironmentAction dismiss([&] { dismissed = true; });
    Harness h(View(PhotoPickerContent{2, [&](std::vector<std::string> b) { picked = std::move(b); }, dir.path()})
                  .transformEnvironment([dismiss](Environment& e) { e.dismiss = dismiss; }),
              plain());
    // The pictures may not be in the tree on the first layout, so the test waits for one before
    // tapping.
    ASSERT_TRUE(settle(h, [&] { return bool(h.findLabel("p3.png")); }));
    h.tap(h.findLabel("p3.png"));
    h.tap(h.findLabel("p1.png"));
    h.tap(h.findLabel("p2.png"));  // over the limit of two
    EXPECT_TRUE(h.findText("2 of 2"));
    h.tap(h.findText("Add"));
    EXPECT_TRUE(dismissed);
    ASSERT_EQ(picked.size(), 2u);
    // The result follows the order of the taps, so p3 comes before p1, and holds each file's own
    // bytes, not a thumbnail or a new encoding.
    EXPECT_EQ(picked[0], readFile(dir.path() / "p3.png"));
    EXPECT_EQ(picked[1], readFile(dir.path() / "p1.png"));
}

TEST(PhotoPicker, WalksToTheFoldersAboveAndBesideAndKeepsWhatWasChosenOnTheWay) {
    TempDir dir;
    const fs::path home = dir.path() / "home";
    fs::create_directories(home / "Pictures" / "Trips");
    fs::create_directories(home / "Scans");
    fs::create_directories(home / ".cache");
    writeFile(home / "Pictures" / "cat.png", pngBytes(20, 20, Qt::red));
    // One pixel wider than cat.png, so the two results differ in more than colour.
    writeFile(home / "Scans" / "receipt.png", pngBytes(21, 20, Qt::blue));
    std::vector<std::string> picked;
    Harness h(View(PhotoPickerContent{4, [&](std::vector<std::string> b) { picked = std::move(b); }, home / "Pictures"}),
              plain());
    ASSERT_TRUE(settle(h, [&] { return bool(h.findLabel("cat.png")); }));
    EXPECT_TRUE(h.findLabel("Trips")) << "the folders inside are listed";
    h.tap(h.findLabel("cat.png"));

    // The folder above, by its grid entry: the folders beside the first one are there.
    h.tap(h.findLabel("Up to home"));
    // Each change of folder is waited for in this way, by a label that exists only in the folder
    // being opened.
    ASSERT_TRUE(settle(h, [&] { return bool(h.findLabel("Scans")); }));
    EXPECT_TRUE(h.findLabel("Pictures"));
    EXPECT_FALSE(h.findLabel(".cache")) << "hidden folders are left out";
    EXPECT_FALSE(h.findLabel("cat.png"));

    // Into one beside it by keyboard alone: Tab to it, Return opens it.
    bool reached = false;
    // The bound of 40 presses ends the loop if focus never gets to the folder; the assertion after
    // it then reports the failure.
    for (int i = 0; i < 40 && !reached; ++i) {
        h.key(Key::tab);
        // The tree is held in a local variable because find returns a pointer into it, which has
        // to stay valid for the name check below. The pointer is null while nothing has focus.
        const AccessibleNode tree = h.accessibilityTree();
        const AccessibleNode* f = tree.find([](const AccessibleNode& n) { return n.states.focused; });
        reached = f && f->name == "Scans";
    }
    ASSERT_TRUE(reached) << "Tab reaches the folder";
    h.key(Key::return_, "\r");
    ASSERT_TRUE(settle(h, [&] { return bool(h.findLabel("receipt.png")); }));
    h.tap(h.findLabel("receipt.png"));
    EXPECT_TRUE(h.findText("2 of 4")) << "the picture chosen in the other folder is still chosen";

    // A crumb of the path goes to any folder above, here back up to the home folder.
    const Found crumb = h.findLabel("home");
    ASSERT_TRUE(crumb);
    h.tap(crumb);
    ASSERT_TRUE(settle(h, [&] { return bool(h.findLabel("Scans")); }));
    // Add is pressed in a folder that holds neither picture: the choices belong to the picker, not
    // to the folder on show, and come back in the order they were made.
    h.tap(h.findText("Add"));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0], readFile(home / "Pictures" / "cat.png"));
    EXPECT_EQ(picked[1], readFile(home / "Scans" / "receipt.png"));
}

TEST(PhotoPicker, ThePathRunsFromTheTopAndThePickerOpensAtHomeWithoutAPicturesFolder) {
    EXPECT_EQ(folderCrumbs("/a/b"), (std::vector<fs::path>{"/", "/a", "/a/b"}));
    // A trailing slash must not add an empty last crumb or repeat the folder.
    EXPECT_EQ(folderCrumbs("/a/b/"), (std::vector<fs::path>{"/", "/a", "/a/b"}));
    EXPECT_EQ(folderCrumbs("/"), (std::vector<fs::path>{"/"}));

    TempDir dir;
    // The values are copied into strings because a later setenv may invalidate what getenv
    // returned.
    const std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    // The pointer is kept besides the copy only to tell an unset variable from an empty one, so
    // that an unset one is unset again at the end.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    ::setenv("HOME", dir.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
    // Asked once before Pictures exists and once after, with nothing else changed, so the answer
    // has to be worked out afresh on each call. The config folder points at a path that does not
    // exist, which keeps the user's own settings out of the result.
    const fs::path without = pickerStartFolder();
    fs::create_directories(dir.path() / "Pictures");
    const fs::path with = pickerStartFolder();
    ::setenv("HOME", oldHome.c_str(), 1);
    if (oldConfig) ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
    // Compared only after the environment is restored. Normalising works on the text of the paths,
    // so a doubled separator does not count as a difference.
    EXPECT_EQ(fs::path(without).lexically_normal(), dir.path().lexically_normal());
    EXPECT_EQ(fs::path(with).lexically_normal(), (dir.path() / "Pictures").lexically_normal());
}

TEST(PhotoPicker, APictureFromAnyWayMeetsTheSameLimitsAndItsProblemIsSaidInBothLanguages) {
    TempDir dir;
    writeFile(dir.path() / "ok.png", pngBytes(30, 20, Qt::red));
    writeFile(dir.path() / "notes.txt", "not an image");
    writeFile(dir.path() / "huge.png", hugePngHeader());
    fs::create_directory(dir.path() / "folder.png");
    {
        // Larger than the limit on disk (a sparse file: nothing is written).
        writeFile(dir.path() / "big.png", pngBytes(2, 2, Qt::red));
        // One byte over the limit, the smallest size that must be refused. The header still says 2
        // x 2, so only the size on disk can be the reason.
        fs::resize_file(dir.path() / "big.png", kMaxPictureBytes + 1);
    }
    // "Too large" is reached in two ways: huge.png is small on disk but claims too many pixels,
    // and big.png has few pixels but too many bytes. An empty problem means the picture is
    // accepted.
    struct Case { const char* name; std::optional<PictureProblem> problem; };
    for (const Case& c : {Case{"ok.png", std::nullopt}, Case{"notes.txt", PictureProblem::notAnImage},
                          Case{"huge.png", PictureProblem::tooLarge}, Case{"big.png", PictureProblem::tooLarge},
                          Case{"folder.png", PictureProblem::unreadable}, Case{"missing.png", PictureProblem::unreadable}}) {
        const PictureFile read = readPicture(dir.path() / c.name);
        EXPECT_EQ(read.problem, c.problem) << c.name;
        // Bytes and problem exclude each other: a refused picture hands back no partial data, and
        // an accepted one is never empty.
        EXPECT_EQ(read.bytes.empty(), c.problem.has_value()) << c.name;
    }
    // Bytes from the clipboard are held to the same limits.
    EXPECT_EQ(pictureProblem(pngBytes(3, 3, Qt::red)), std::nullopt);
    EXPECT_EQ(pictureProblem("plain text"), PictureProblem::notAnImage);
    EXPECT_EQ(pictureProblem(""), PictureProblem::notAnImage);
    EXPECT_EQ(pictureProblem(hugePngHeader()), PictureProblem::tooLarge);

    // The name is wrapped in the Unicode isolate characters U+2068 and U+2069, so that a Latin
    // file name inside an Arabic sentence, or the reverse, cannot reorder the text around it.
    EXPECT_EQ(pictureProblemMessage(PictureProblem::notAnImage, "notes.txt"), "“\u2068notes.txt\u2069” is not a picture.");
    EXPECT_EQ(pictureProblemMessage(PictureProblem::tooLarge, "big.png", "ar"), "الملف «\u2068big.png\u2069» أكبر من أن يُرفق.");
    EXPECT_EQ(pictureProblemMessage(PictureProblem::unreadable, "a.png", "ar"), "تعذّرت قراءة الملف «\u2068a.png\u2069».");
    // An empty name selects the wording for a pasted picture, which has no file to name.
    EXPECT_EQ(pictureProblemMessage(PictureProblem::notAnImage, ""), "The pasted picture could not be read.");
    EXPECT_EQ(pictureProblemMessage(PictureProblem::tooLarge, "", "ar"), "الصورة الملصقة أكبر من أن تُرفق.");
}

TEST(PhotoPicker, AnEmptyFolderSaysSoInArabic) {
    TempDir dir;
    // The callback may be null here because the test never adds anything.
    Harness h(View(PhotoPickerContent{3, nullptr, dir.path()}), plain("ar"));
    EXPECT_TRUE(settle(h, [&] { return bool(h.findText("لا توجد صور")); }));
}

// ---- file importer ----

TEST(FileImporter, ListsFoldersFirstByNameWithoutHiddenEntries) {
    TempDir dir;
    writeFile(dir.path() / "b.txt", "b");
    writeFile(dir.path() / "A.txt", "a");
    writeFile(dir.path() / ".secret", "s");
    fs::create_directory(dir.path() / "zeta");
    fs::create_directory(dir.path() / "Alpha");
    fs::create_directory(dir.path() / ".config");
    // Starts out filled to show that a successful listing clears the error and does not merely
    // leave it untouched.
    std::string error = "stale";
    const auto entries = listFolder(dir.path(), &error);
    EXPECT_TRUE(error.empty());
    std::vector<std::string> names;
    // The slash marks folders, so one comparison checks the names, the order and the kind of each
    // entry. Alphabetically "A.txt" would come before "zeta"; it comes after because folders go
    // first.
    for (const auto& e : entries) names.push_back(e.name + (e.isFolder ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha/", "zeta/", "A.txt", "b.txt"}));
    listFolder(dir.path() / "missing", &error, "ar");
    EXPECT_EQ(error, "لا يمكن فتح هذا المجلد.");
}

TEST(FileImporter, WalksFoldersAndReturnsTheChosenFile) {
    TempDir dir;
    fs::create_directories(dir.path() / "Docs" / "Deep");
    writeFile(dir.path() / "Docs" / "report.json", R"({"ok":true})");
    std::vector<FileImportResult> results;
    bool dismissed = false;
    EnvironmentAction dismiss([&] { dismissed = true; });
    Harness h(View(FileImporterContent{[&](FileImportResult r) { results.push_back(std::move(r)); }, dir.path()})
                  .transformEnvironment([dismiss](Environment& e) { e.dismiss = dismiss; }),
              plain());
    // The file lies inside Docs, and the importer lists only the current folder, not what is below
    // it.
    EXPECT_FALSE(h.findText("report.json"));
    h.tap(h.findLabel("Docs"));
    ASSERT_TRUE(h.findText("report.json"));
    h.tap(h.findLabel("Deep"));
    EXPECT_TRUE(h.findText("This folder is empty."));
    // Back goes up one level, from Deep to Docs, and not to the folder the importer started in.
    h.tap(h.findIdentifier("importer.back"));
    EXPECT_TRUE(h.findText("report.json"));
    h.tap(h.findLabel("report.json"));
    // A tap on a file is the whole choice: the callback has run exactly once and the sheet is
    // dismissed, with no separate confirm step.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].name, "report.json");
    EXPECT_EQ(results[0].bytes, R"({"ok":true})");
    EXPECT_TRUE(dismissed);
}

// A folder opened from far down a long list starts at its top, Back in view, in both
// directions (it kept the list's offset and showed its end).
TEST(FileImporter, EachFolderOpensAtItsTop) {
    TempDir dir;
    for (int i = 0; i < 40; ++i) {
        // Counting from 100 keeps all the numbers at three digits, so sorting by name equals
        // sorting by number and folder-139 is the last row.
        fs::create_directories(dir.path() / ("folder-" + std::to_string(100 + i)));
        // The last folder gets 40 entries of its own, so the list it opens is long as well and an
        // offset carried over would push inner-100 out of view.
        fs::create_directories(dir.path() / "folder-139" / ("inner-" + std::to_string(100 + i)));
    }
    for (const std::string lang : {"en", "ar"}) {
        SCOPED_TRACE(lang);
        Harness h(View(FileImporterContent{nullptr, dir.path()}), plain(lang));
        const Found last = h.scrollIntoView(h.findLabel("folder-139"));
        ASSERT_TRUE(last);
        h.tap(last);
        const Found back = h.findIdentifier("importer.back");
        const Found inner = h.findLabel("inner-100");
        ASSERT_TRUE(back && inner);
        const Found folder = h.findIdentifier("importer.folder");
        // The lower edge of the folder element is taken as the top of the list; the 1 leaves room
        // for rounding in the layout.
        EXPECT_GE(back.frame.y, folder.frame.maxY() - 1) << "Back is above the list's top";
        EXPECT_LT(back.frame.maxY(), 852);
        EXPECT_LT(inner.frame.maxY(), 852);
    }
}

TEST(FileImporter, RefusesAFileOverTheCap) {
    TempDir dir;
    writeFile(dir.path() / "big.bin", std::string(2048, 'x'));
    // Exactly as large as the cap and still accepted: only a file above the cap is refused.
    writeFile(dir.path() / "small.bin", std::string(1024, 'x'));
    EXPECT_TRUE(importFile(dir.path() / "small.bin", 1024).ok);
    auto big = importFile(dir.path() / "big.bin", 1024);
    EXPECT_FALSE(big.ok);
    EXPECT_TRUE(big.bytes.empty());
    // The message states the cap, not the size of the file: 1024 bytes read as 1 KB although the
    // file has 2 KB.
    EXPECT_EQ(big.error, "The file is larger than 1 KB.");
    EXPECT_FALSE(importFile(dir.path(), 1024).ok) << "a folder is not a file";
    EXPECT_FALSE(importFile(dir.path() / "missing", 1024).ok);

    std::vector<FileImportResult> results;
    Harness h(View(FileImporterContent{[&](FileImportResult r) { results.push_back(std::move(r)); }, dir.path(), 1024}),
              plain("ar"));
    // A refused file still reaches the callback, as a result that is not ok and carries the
    // message in the sheet's language, so the caller learns of the failure.
    h.tap(h.findLabel("big.bin"));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].error, "الملف أكبر من 1 ك.ب.");
}

// ---- presenting ----

TEST(SystemSheets, ShareLinkAndTheImporterPresentSheetsThatCloseThemselves) {
    struct Host {
        std::function<void(FileImportResult)> done;
        fs::path unused;
        struct State {
            bool importing = false;
        };
        // The flag lives in the state, and both the button and the binding refer to it. The button
        // sets it to open the importer, and through the binding the sheet can clear it again when
        // it closes.
        View body(Context&, State& s) const {
            return VStack({
                ShareLink("Share", ShareItem{.text = "hello"}),
                Button("Import", [&s] { s.importing = true; }),
            }).fileImporter(Binding<bool>::to(s.importing), done);
        }
    };
    std::vector<FileImportResult> results;
    Harness h(View(Host{[&](FileImportResult r) { results.push_back(std::move(r)); }, {}}), plain());
    h.tap(h.findText("Share"));
    // Time is moved on after each tap that opens or closes a sheet, before the presentations are
    // looked at.
    h.advance(1);
    auto shown = h.presentations();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "sheet");
    EXPECT_EQ(shown[0].detent, "medium");
    ASSERT_TRUE(h.findPresentedText("Save to Files"));
    // No dismiss action is injected in this test, so Close has to work through the one the
    // presentation itself provides.
    h.tap(h.findLabel("Close"));
    h.advance(1);
    EXPECT_TRUE(h.presentations().empty());

    // The importer starts in the home folder (a temporary one here).
    TempDir home;
    // Restores HOME in its destructor because a failed ASSERT returns from the test early. It is
    // declared after the temporary folder, so HOME is put back before that folder's object is
    // destroyed.
    struct HomeOverride {
        std::string saved;
        explicit HomeOverride(const fs::path& p) {
            if (const char* h = std::getenv("HOME")) saved = h;
            ::setenv("HOME", p.c_str(), 1);
        }
        ~HomeOverride() { ::setenv("HOME", saved.c_str(), 1); }
    } override(home.path());
    // Makes sure Qt sees the new home before anything relies on it. The override has to be in
    // place before Import is tapped, since the importer takes its starting folder from there.
    ASSERT_EQ(fs::path(QDir::homePath().toStdString()), home.path());
    writeFile(home.path() / "talvo-import-test.txt", "imported");
    h.tap(h.findText("Import"));
    h.advance(1);
    ASSERT_EQ(h.presentations().size(), 1u);
    ASSERT_TRUE(h.findPresentedText("talvo-import-test.txt"));
    h.tap(h.findPresentedText("talvo-import-test.txt"));
    h.advance(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].bytes, "imported");
    EXPECT_TRUE(h.presentations().empty());
}
