#include "platform/activity/widget_host.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace talvo::platform {
namespace {

ActivityRecord anyActivity() {
    ActivityRecord r;
    r.id = "x";
    r.attributesType = "TalvoBuildActivityAttributes";
    r.attributes = "{}";
    r.content.state = "{}";
    return r;
}

TEST(WidgetLibrary, LibrariesThatCannotServeAreReportedAndDrawNothing) {
    test::TempDir dir;
    test::writeFile(dir.path() / "garbage.so", "not a shared object");
    ::chmod((dir.path() / "garbage.so").c_str(), 0644);
    const auto shared = dir.path() / "shared.so";
    std::filesystem::copy_file(WIDGET_FIXTURE_OTHER_VERSION, shared);
    ::chmod(shared.c_str(), 0775);

    struct Case {
        std::filesystem::path path;
        std::string why;
    };
    const std::vector<Case> cases = {
        {dir.path() / "missing.so", "no widget library at"},
        {dir.path(), "is not a regular file"},
        {dir.path() / "garbage.so", "could not be loaded"},
        {shared, "may be written by others"},
        {WIDGET_FIXTURE_NO_ENTRY, "has no talvo_widget_entry"},
        {WIDGET_FIXTURE_OTHER_VERSION, "does not speak widget interface version 1"},
    };
    for (const auto& c : cases) {
        WidgetLibrary library(c.path);
        EXPECT_FALSE(library.loaded()) << c.path;
        EXPECT_NE(library.error().find(c.why), std::string::npos) << library.error();
        EXPECT_FALSE(library.render(anyActivity(), WidgetPresentation::lockScreen, {}));
        EXPECT_FALSE(library.describe(anyActivity(), WidgetPresentation::lockScreen, {}));
        EXPECT_FALSE(library.draws(anyActivity()));
    }
}

// Where a library may be loaded from: the fixture answers another interface version, so a
// placement that passes the safety checks ends with that complaint and one that fails them
// with its own.
TEST(WidgetLibrary, LoadsOnlyFilesThatNoOtherUserCouldHavePlaced) {
    constexpr const char* passes = "does not speak widget interface version";
    constexpr uid_t nobody = 65534;
    test::TempDir dir;
    struct Case {
        std::string name{};
        std::string file{};  // relative to the case's folder; made from the fixture
        mode_t fileMode = 0644;
        mode_t folderMode = 0700;
        bool fileOfAnother = false;
        bool folderOfAnother = false;
        std::string link{};  // when set, loaded through a link at dir/<link> to the file
        std::string why{};
    };
    const std::vector<Case> cases = {
        {.name = "ours", .file = "w.so", .why = passes},
        {.name = "read-only", .file = "w.so", .fileMode = 0444, .folderMode = 0755, .why = passes},
        {.name = "group-writable", .file = "w.so", .fileMode = 0664, .why = "may be written by others"},
        {.name = "world-writable", .file = "w.so", .fileMode = 0646, .why = "may be written by others"},
        {.name = "open-folder", .file = "w.so", .folderMode = 0775, .why = "folder /"},
        {.name = "sticky-folder", .file = "w.so", .folderMode = 01777, .why = "may be written by others"},
        {.name = "another-users-file", .file = "w.so", .fileOfAnother = true, .why = "belongs to another user"},
        {.name = "another-users-folder", .file = "w.so", .folderOfAnother = true, .why = "belongs to another user"},
        // A link is judged by what it leads to, wherever the link itself lies.
        {.name = "link-to-open-folder", .file = "w.so", .folderMode = 0777, .link = "to-open", .why = "folder /"},
        {.name = "link-to-ours", .file = "w.so", .link = "to-ours", .why = passes},
    };
    const bool root = ::geteuid() == 0;
    for (const auto& c : cases) {
        if ((c.fileOfAnother || c.folderOfAnother) && !root) continue;  // only root can give files away
        const auto folder = dir.path() / c.name;
        std::filesystem::create_directory(folder);
        const auto file = folder / c.file;
        std::filesystem::copy_file(WIDGET_FIXTURE_OTHER_VERSION, file);
        ::chmod(file.c_str(), c.fileMode);
        if (c.fileOfAnother) {
            ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        }
        if (c.folderOfAnother) {
            ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
        }
        ::chmod(folder.c_str(), c.folderMode);
        auto path = file;
        if (!c.link.empty()) {
            path = dir.path() / c.link;
            std::filesystem::create_symlink(file, path);
        }
        WidgetLibrary library(path);
        EXPECT_FALSE(library.loaded()) << c.name;
        EXPECT_NE(library.error().find(c.why), std::string::npos) << c.name << ": " << library.error();
        EXPECT_EQ(library.error().find('\n'), std::string::npos) << c.name;
        ::chmod(folder.c_str(), 0700);
    }
}

// Every folder on the way to the library counts: one that others may write lets them put a
// folder of their own in place of the next one. A sticky folder (as /tmp) does not, since
// nobody but their owner may rename or remove what lies in it.
TEST(WidgetLibrary, EveryFolderAboveTheLibraryIsCheckedToo) {
    constexpr const char* passes = "does not speak widget interface version";
    constexpr uid_t nobody = 65534;
    test::TempDir dir;
    struct Case {
        std::string name;
        mode_t outerMode = 0700;
        bool outerOfAnother = false;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"private", 0700, false, passes},
        {"open", 0777, false, "may be written by others"},
        {"group", 0770, false, "may be written by others"},
        {"sticky", 01777, false, passes},
        {"another-users", 0755, true, "belongs to another user"},
    };
    for (const auto& c : cases) {
        if (c.outerOfAnother && ::geteuid() != 0) continue;  // only root can give folders away
        const auto outer = dir.path() / c.name;
        const auto inner = outer / "a" / "b";
        std::filesystem::create_directories(inner);
        for (const auto& folder : {outer / "a", inner}) ::chmod(folder.c_str(), 0700);
        const auto file = inner / "w.so";
        std::filesystem::copy_file(WIDGET_FIXTURE_OTHER_VERSION, file);
        ::chmod(file.c_str(), 0644);
        if (c.outerOfAnother) {
            ASSERT_EQ(::chown(outer.c_str(), nobody, nobody), 0);
        }
        ::chmod(outer.c_str(), c.outerMode);
        WidgetLibrary library(file);
        EXPECT_FALSE(library.loaded()) << c.name;
        EXPECT_NE(library.error().find(c.why), std::string::npos) << c.name << ": " << library.error();
        if (c.why != passes) {
            EXPECT_NE(library.error().find(outer.string()), std::string::npos) << library.error();
        }
        ::chmod(outer.c_str(), 0700);
    }
}

// A copy cut short (a download or a copy broken off) is refused before it is loaded: the
// loader would read the pages its headers map past the file's end and die of SIGBUS. Each
// load runs in a child, so that a loader that dies shows as a failure here.
TEST(WidgetLibrary, ACopyCutShortIsRefusedBeforeItIsLoaded) {
    test::TempDir dir;
    const auto whole = std::filesystem::file_size(WIDGET_FIXTURE_LARGE);
    struct Case {
        std::string name;
        std::uintmax_t size;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"whole", whole, true},
        {"cut in its data", 300 * 1024, false},
        {"cut in its headers", 100, false},
    };
    for (const auto& c : cases) {
        const auto file = dir.path() / (c.name + ".so");
        std::filesystem::copy_file(WIDGET_FIXTURE_LARGE, file);
        std::filesystem::resize_file(file, c.size);
        ::chmod(file.c_str(), 0644);
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            WidgetLibrary library(file);
            const std::string report = (library.loaded() ? "loaded" : "refused: ") + library.error();
            (void)!::write(pipeFds[1], report.data(), report.size());
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(n));
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": the loader died" << (WIFSIGNALED(status) ? " of signal " + std::to_string(WTERMSIG(status)) : "");
        if (c.loads) {
            EXPECT_EQ(report, "loaded") << c.name;
        } else {
            EXPECT_NE(report.find("refused: "), std::string::npos) << c.name;
            EXPECT_NE(report.find("is cut short"), std::string::npos) << c.name << ": " << report;
        }
    }
}

TEST(WidgetLibrary, ABareNameIsRefusedNotLookedUpOnTheSearchPath) {
    for (const char* name : {"libTalvoWidgets.so", "libc.so.6"}) {
        WidgetLibrary library{std::filesystem::path(name)};
        EXPECT_FALSE(library.loaded());
        EXPECT_NE(library.error().find("bare name"), std::string::npos) << library.error();
    }
}

TEST(WidgetLibrary, TheConfiguredPathComesFirst) {
    ::setenv("TALVO_WIDGETS_LIBRARY", "/somewhere/libW.so", 1);
    const auto paths = WidgetLibrary::candidatePaths();
    ::unsetenv("TALVO_WIDGETS_LIBRARY");
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], "/somewhere/libW.so");
    EXPECT_EQ(paths[1].filename(), "libTalvoWidgets.so");
    EXPECT_FALSE(WidgetLibrary::loadDefault().loaded());  // nothing next to the test program
}

}  // namespace
}  // namespace talvo::platform
