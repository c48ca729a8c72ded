/*
 * Gives the suites temporary folders, the source and build paths, whole-file reading and writing,
 * and small disks that can be filled or made read-only. A disk is a tmpfs mounted in a mount
 * namespace belonging to the test's thread; its reason string doubles as its state, empty meaning
 * mounted. Callers check ready() before they use the disk, since a failed mount does not throw.
 */
#include "tests/support/test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace talvo::test {

TempDir::TempDir() {
    std::string templ = (std::filesystem::temp_directory_path() / "talvo-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so `templ` holds the real path
    // afterwards.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken the owner's rights from the folder, which would stop its removal.
    // Errors go to `ec` because a destructor must not throw.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path sourceDir() {
    if (const char* s = std::getenv("TALVO_SOURCE_DIR")) return s;
    return TALVO_SOURCE_DIR_DEFAULT;
}

std::filesystem::path buildDir() {
    if (const char* s = std::getenv("TALVO_BUILD_DIR")) return s;
    return TALVO_BUILD_DIR_DEFAULT;
}

std::filesystem::path snapshotDir(const std::string& area) {
    auto dir = buildDir() / "snapshots" / area;
    std::filesystem::create_directories(dir);
    return dir;
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace talvo::test

namespace talvo::test {

namespace {

// This thread's own mount namespace, made once, in which mounts stay private.
std::string enterPrivateMounts() {
    // unshare moves only the calling thread, so the outcome is kept per thread: later disks on it
    // reuse the namespace, or get the same reason for failing.
    static thread_local std::string reason = [] {
        if (::geteuid() != 0) return std::string("a disk of its own needs root (mounting a file system)");
        if (::unshare(CLONE_NEWNS) != 0) return std::string("no mount namespace of its own: ") + std::strerror(errno);
        // A new namespace can inherit shared mounts, whose changes would spread back to the
        // system; marking the whole tree private stops that.
        if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mounts cannot be made private: ") + std::strerror(errno);
        return std::string();
    }();
    return reason;
}

}  // namespace

PrivateDisk::PrivateDisk(std::filesystem::path at, std::size_t bytes) : at_(std::move(at)) {
    reason_ = enterPrivateMounts();
    if (!reason_.empty()) return;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", at_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
        reason_ = std::string("no tmpfs: ") + std::strerror(errno);
}

PrivateDisk::~PrivateDisk() {
    // MNT_DETACH takes the mount away even while a file on it is still open.
    if (ready()) ::umount2(at_.c_str(), MNT_DETACH);
}

void PrivateDisk::fill() {
    const int fd = ::open((at_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // Whole blocks fill the disk quickly; single bytes then take any room left that a block write
    // did not use.
    static const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {}
    while (::write(fd, block.data(), 1) > 0) {}
    ::close(fd);
}

// fill() has closed its descriptor, so removing the name frees the space at once.
void PrivateDisk::unfill() { ::unlink((at_ / ".filler").c_str()); }

void PrivateDisk::makeReadOnly() {
    // A remount replaces the flags, so nosuid and nodev are given again to keep them.
    if (ready()) ::mount("tmpfs", at_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr);
}

}  // namespace talvo::test
