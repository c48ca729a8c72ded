#pragma once
// Holds the profile's folders for this process, so that a second copy of the app never
// runs on the same settings and conversations, whatever its environment. The lock is
// the kernel's (flock on a file in each folder) and ends with the process, so a crash
// leaves nothing stale behind.
#include <filesystem>
#include <system_error>
#include <vector>

namespace talvo::platform {

class ProfileLock {
public:
    // The folders a running copy writes: the configuration folder and the app's own
    // support folder.
    static std::vector<std::filesystem::path> profileFolders();

    // Tries to lock every folder at once (each made 0700 when missing); holds none when
    // another process holds any of them, or a folder cannot be used.
    explicit ProfileLock(const std::vector<std::filesystem::path>& folders);
    ~ProfileLock();
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

    bool held() const { return !fds_.empty(); }
    // When not held: whether another process holds the profile, or else the folder that
    // could not be made or written (read-only, full, another user's) and the system's error.
    bool heldElsewhere() const { return heldElsewhere_; }
    const std::filesystem::path& unusableFolder() const { return unusableFolder_; }
    const std::error_code& folderError() const { return folderError_; }

private:
    void release();
    // Gives up every lock taken and notes why: another holder, or the folder.
    void refuse(const std::filesystem::path& folder, std::error_code why);
    std::vector<int> fds_;
    bool heldElsewhere_ = false;
    std::filesystem::path unusableFolder_;
    std::error_code folderError_;
};

}  // namespace talvo::platform
