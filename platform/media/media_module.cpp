/*
 * Finds the media library, opens it and checks that it fits this program before handing out its
 * table of functions. The search runs once, on the first call to mediaModule, and its result is
 * kept, failure included, so a library added later is not noticed until the next run.
 * openMediaModule itself keeps nothing and tries again each time.
 */
#include "platform/media/media_module.h"

#include "platform/system/shared_library.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace talvo::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* moduleFileName = "libTalvoMedia.so";

// Next to the running program, then where the build puts it (the app's own folder): test
// programs and tools run from elsewhere in the build.
std::vector<std::string> candidatePaths() {
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, only the build's path is tried.
    if (!ec) out.push_back((program.parent_path() / moduleFileName).string());
    const std::string built = (fs::path(TALVO_MEDIA_MODULE_DIR) / moduleFileName).string();
    // When the program runs from the build's own folder both paths are equal, and one entry is
    // enough.
    if (out.empty() || out.front() != built) out.push_back(built);
    return out;
}

}  // namespace

const MediaModule* openMediaModule(const std::string& path, std::string& why) {
    SharedLibrary library = SharedLibrary::open({path});
    MediaModuleEntry entry = nullptr;
    if (!library.take(entry, TALVO_MEDIA_MODULE_ENTRY_SYMBOL)) {
        why = library.error();
        return nullptr;
    }
    const MediaModule* module = entry();
    // The order matters: the function pointers are looked at only once the version matches, since
    // another version may lay out the fields after it differently.
    if (!module || module->version != mediaModuleVersion || !module->makeCameraSystem || !module->makeAudioCaptureSystem) {
        why = path + " is of another version of the app";
        return nullptr;
    }
    return module;
}

const MediaModule* mediaModule(std::string* why) {
    struct Opened {
        const MediaModule* module = nullptr;
        std::string error;
    };
    static const Opened opened = [] {
        Opened out;
        const auto paths = candidatePaths();
        for (const std::string& path : paths) {
            std::error_code ec;
            if (!fs::exists(path, ec)) continue;
            out.module = openMediaModule(path, out.error);
            // The first file that exists decides, even when it fails to open: a broken library
            // beside the program is reported, not passed over for the build's copy.
            return out;
        }
        // front() is valid because candidatePaths adds the build's path whenever the list is still
        // empty.
        out.error = "no " + std::string(moduleFileName) + " at " + paths.front();
        return out;
    }();
    // The kept reason is given on every failed call, not just the first; on success why is left
    // untouched.
    if (!opened.module && why) *why = opened.error;
    return opened.module;
}

}  // namespace talvo::platform
