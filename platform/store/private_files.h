#pragma once
// Files only this user can read: a 0700 folder and 0600 files replaced atomically
// (temporary file in the same folder, fsync, rename), so a crash leaves either the
// old or the new content and never a torn file.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/store/page_memory.h"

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
// is refused. Returns whether the folder is usable; `failure`, when given, gets why not.
bool ensurePrivateFolder(const std::filesystem::path& folder, FolderCheck check = FolderCheck::strict,
                         std::error_code* failure = nullptr);

// Replaces folder/name with bytes: the folder is ensured as above, the temporary
// file is created 0600 with O_CREAT|O_EXCL|O_NOFOLLOW, written, fsynced and renamed
// over the target, then the folder is fsynced. False when any step fails; nothing
// half-written is left behind, and `failure`, when given, gets the system's error of
// the step that failed (ENOSPC for a full disk, EROFS or EACCES for a folder that
// cannot be written). Temporaries that earlier, interrupted saves left in the folder
// (ours by name and owner, older than this save) are removed first.
bool writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      FolderCheck check = FolderCheck::strict, std::error_code* failure = nullptr);

// Reads folder/name. The folder passes the same checks (without creating it) and
// the file itself is not followed when it is a symlink. No value when unreadable or
// not a regular file (a FIFO or a device never blocks the reader).
std::optional<std::string> readPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                           FolderCheck check = FolderCheck::strict);

// A file's bytes read whole into memory of their own, with `spareBytes` zero bytes
// readable past the end (a vectorised parser reads the text in place). A large file's
// memory comes on huge pages where the system offers them: each page fresh from the
// system costs a fault on first touch, which on some virtual machines is tens of
// microseconds, far more than the copying, and huge pages take 512 times fewer.
class FileBytes {
public:
    static constexpr std::size_t spareBytes = 64;

    FileBytes() = default;
    ~FileBytes();
    FileBytes(FileBytes&& other) noexcept;
    FileBytes& operator=(FileBytes&& other) noexcept;
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const char* data() const { return data_; }
    char* data() { return data_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {data_, size_}; }

private:
    friend class PrivateFileReader;
    // Room for `capacity` bytes and the spare ones; the content so far is kept.
    char* grow(std::size_t capacity);
    void release();

    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;  // without the spare bytes
    HugePageMemory mapped_;     // set when the memory is a mapping of its own
};

// readPrivateFile into FileBytes: the same checks and results.
std::optional<FileBytes> readPrivateFileBytes(const std::filesystem::path& folder, const std::string& name,
                                              FolderCheck check = FolderCheck::strict);

// A file opened with readPrivateFile's checks, read in parts at offsets of the reader's
// choosing: a large file can be read a part at a time into memory that is used again,
// by several threads at once (each read names its own offset).
class PrivateFileReader {
public:
    PrivateFileReader(PrivateFileReader&& other) noexcept;
    PrivateFileReader& operator=(PrivateFileReader&& other) noexcept;
    PrivateFileReader(const PrivateFileReader&) = delete;
    PrivateFileReader& operator=(const PrivateFileReader&) = delete;
    ~PrivateFileReader();

    // The size the file had when opened.
    std::size_t size() const { return size_; }
    // Up to `count` bytes from `offset` into `into`: fewer only where the file ends.
    // Nothing on a read error.
    std::optional<std::size_t> readAt(std::size_t offset, char* into, std::size_t count) const;
    // The whole file from its start, as readPrivateFileBytes reads it (to its end, even
    // when it grew after it was opened).
    std::optional<FileBytes> readAll() const;

private:
    friend std::optional<PrivateFileReader> openPrivateFile(const std::filesystem::path&, const std::string&, FolderCheck);
    PrivateFileReader(int fd, std::size_t size) : fd_(fd), size_(size) {}

    int fd_ = -1;
    std::size_t size_ = 0;
};

// folder/name opened for reading: no value where readPrivateFile would give none.
std::optional<PrivateFileReader> openPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                                 FolderCheck check = FolderCheck::strict);

// Removes folder/name, and stale temporaries as a write does; a missing file or
// folder is no error. False only when a file was there and could not be removed.
bool removePrivateFile(const std::filesystem::path& folder, const std::string& name,
                       FolderCheck check = FolderCheck::strict);

}  // namespace talvo::platform
