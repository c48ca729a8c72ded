/*
 * Loads the media module as a library at run time, checking that the real one is found with the
 * expected version and that a broken file is refused with a reason.
 */
#include "platform/media/media_module.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace tp = talvo::platform;

namespace {

TEST(MediaModule, IsFoundFromAProgramOutsideTheAppsFolder) {
    std::string why;
    const tp::MediaModule* module = tp::mediaModule(&why);
    ASSERT_NE(module, nullptr) << why;
    EXPECT_EQ(module->version, tp::mediaModuleVersion);
    // The real camera system answers, whether or not this machine has a camera.
    EXPECT_EQ(module->makeCameraSystem()->authorizationStatus(), tp::CameraAuthorization::authorized);
}

TEST(MediaModule, AFileThatIsNoLibraryIsRefusedWithWhy) {
    // The process id in the name keeps test runs at the same time from sharing a file.
    const auto path = std::filesystem::temp_directory_path() / ("talvo-media-" + std::to_string(getpid()) + ".so");
    // The stream is a temporary, so the file is closed and complete before the next statement.
    std::ofstream(path) << "not a library";
    std::string why;
    EXPECT_EQ(tp::openMediaModule(path.string(), why), nullptr);
    EXPECT_NE(why.find(path.string()), std::string::npos) << why;
    std::filesystem::remove(path);
}

}  // namespace
