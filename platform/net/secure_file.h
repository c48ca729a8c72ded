#pragma once
// Writing a private file without ever exposing it half-written or to other users.
#include <filesystem>
#include <optional>
#include <string>

namespace talvo::platform::detail {

// Creates the folder (and missing parents) and makes the last one 0700.
bool ensurePrivateFolder(const std::filesystem::path& folder);
// Writes bytes to a fresh 0600 temporary file beside path (O_EXCL|O_NOFOLLOW), fsyncs
// it and renames it over path. Returns false and leaves path untouched on failure.
bool writePrivateFile(const std::filesystem::path& path, const std::string& bytes);
// Reads a file without following a symbolic link at its last component.
std::optional<std::string> readPrivateFile(const std::filesystem::path& path);

}  // namespace talvo::platform::detail
