#include "platform/app/profile_lock.h"

#include "platform/store/folders.h"
#include "platform/store/private_files.h"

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
        if (!ensurePrivateFolder(folder, FolderCheck::followSymlink)) {
            release();
            return;
        }
        const std::filesystem::path file = folder / lockName;
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            release();
            return;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            release();
            return;
        }
        fds_.push_back(fd);
    }
}

ProfileLock::~ProfileLock() { release(); }

void ProfileLock::release() {
    for (const int fd : fds_) ::close(fd);  // closing the last descriptor drops the lock
    fds_.clear();
}

}  // namespace talvo::platform
