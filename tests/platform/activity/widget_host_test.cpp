#include "platform/activity/widget_host.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
