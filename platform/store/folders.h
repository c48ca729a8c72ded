#pragma once
// The app's folders: the stand-ins for the phone's per-app containers.
#include <filesystem>

namespace talvo::platform {

// Application Support: $XDG_DATA_HOME, or ~/.local/share when unset or not absolute.
std::filesystem::path applicationSupportDirectory();
// Where the user defaults live: $XDG_CONFIG_HOME/TalvoChat (default ~/.config/TalvoChat).
std::filesystem::path configurationDirectory();
// The temporary folder.
std::filesystem::path temporaryDirectory();

}  // namespace talvo::platform
