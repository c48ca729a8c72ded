/*
 * Works out the user's data, configuration and temporary folders from the environment and returns
 * them as paths; no folder is created here.
 */
#include "platform/store/folders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace talvo::platform {
namespace {

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    // Reached when HOME is unset or empty; the password entry is looked up by real user id.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

// XDG rule: a relative path in the variable is invalid and must be ignored.
std::filesystem::path xdgDirectory(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value && *value == '/') return value;
    // With HOME=/home/u, XDG_CONFIG_HOME=conf is relative, so the result is /home/u/.config.
    return homeDirectory() / fallback;
}

}  // namespace

std::filesystem::path applicationSupportDirectory() { return xdgDirectory("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path configurationDirectory() { return xdgDirectory("XDG_CONFIG_HOME", ".config") / "TalvoChat"; }

std::filesystem::path temporaryDirectory() { return std::filesystem::temp_directory_path(); }

}  // namespace talvo::platform
