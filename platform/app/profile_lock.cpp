/*
 * Takes an exclusive kernel lock on one file per folder, in the order given, and keeps the
 * descriptors open for as long as the lock is to last. The first folder that fails ends the
 * constructor: locks already taken are given back, and the reason stays behind as a flag or as a
 * folder with its error.
 */
#include "platform/app/profile_lock.h"

#include "platform/store/folders.h"
#include "platform/store/private_files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace talvo::platform {
namespace {

constexpr const char* lockName = "instance.lock";

}  // namespace

std::vector<std::filesystem::path> ProfileLock::profileFolders() {
    return {configurationDirectory(), applicationSupportDirectory() / "TalvoChat"};
}

ProfileLock::ProfileLock(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // The configuration folder may be a symlink (dotfile managers); it is still ours.
        std::error_code why;
        if (!ensurePrivateFolder(folder, FolderCheck::followSymlink, &why)) {
            refuse(folder, why);
            return;
        }
        const std::filesystem::path file = folder / lockName;
        // O_NOFOLLOW refuses a symlink in place of the lock file itself, though the folder may be
        // one. O_CLOEXEC keeps the descriptor out of programs started later, which would otherwise
        // go on holding the lock after this process ends.
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            refuse(folder, std::error_code(errno, std::generic_category()));
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            refuse(folder, std::make_error_code(std::errc::permission_denied));
            return;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // errno is read twice before the close, which may overwrite it.
            const bool held = errno == EWOULDBLOCK;
            const std::error_code lockError(errno, std::generic_category());
            ::close(fd);
            if (held) {
                // Folders locked earlier in the loop are let go, so that held() turns false.
                release();
                heldElsewhere_ = true;
            } else {
                refuse(folder, lockError);
            }
            return;
        }
        fds_.push_back(fd);
    }
}

void ProfileLock::refuse(const std::filesystem::path& folder, std::error_code why) {
    release();
    unusableFolder_ = folder;
    folderError_ = why;
}

ProfileLock::~ProfileLock() { release(); }

void ProfileLock::release() {
    for (const int fd : fds_) ::close(fd);  // closing the last descriptor drops the lock
    fds_.clear();
}

}  // namespace talvo::platform
