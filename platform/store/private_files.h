#pragma once
// Files only this user can read: a 0700 folder and 0600 files replaced atomically
// (temporary file in the same folder, fsync, rename), so a crash leaves either the
// old or the new content and never a torn file.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace talvo::platform {

enum class FolderCheck {
    // The folder itself must be a real folder owned by this user (no symlink).
    strict,
    // A symlinked folder is followed (user defaults under a dotfile manager);
    // it must still belong to this user.
    followSymlink,
};

// Creates the folder (and missing parents) with mode 0700. An existing folder of
// this user is narrowed to 0700; a foreign-owned one, or with `strict` a symlink,
// is refused. Returns whether the folder is usable.
bool ensurePrivateFolder(const std::filesystem::path& folder, FolderCheck check = FolderCheck::strict);

// Replaces folder/name with bytes: the folder is ensured as above, the temporary
// file is created 0600 with O_CREAT|O_EXCL|O_NOFOLLOW, written, fsynced and renamed
// over the target, then the folder is fsynced. False when any step fails; nothing
// half-written is left behind. Temporaries that earlier, interrupted saves left in
// the folder (ours by name and owner, older than this save) are removed first.
bool writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      FolderCheck check = FolderCheck::strict);

// Reads folder/name. The folder passes the same checks (without creating it) and
// the file itself is not followed when it is a symlink. No value when unreadable or
// not a regular file (a FIFO or a device never blocks the reader).
std::optional<std::string> readPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                           FolderCheck check = FolderCheck::strict);

// Removes folder/name, and stale temporaries as a write does; a missing file or
// folder is no error. False only when a file was there and could not be removed.
bool removePrivateFile(const std::filesystem::path& folder, const std::string& name,
                       FolderCheck check = FolderCheck::strict);

}  // namespace talvo::platform
