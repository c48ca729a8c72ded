#include "platform/store/private_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace talvo::platform {
namespace {

// Closes a descriptor when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// One component, no way out of the folder.
bool isPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void createMissing(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (prefix == prefix.root_path()) continue;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return;
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
}

Fd openPrivateFolder(const std::filesystem::path& folder, bool create, FolderCheck check) {
    if (folder.empty()) return Fd();
    if (create) createMissing(folder);
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (check == FolderCheck::strict) flags |= O_NOFOLLOW;
    Fd fd(::open(folder.c_str(), flags));
    if (!fd.valid()) return Fd();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return Fd();
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) return Fd();
    return fd;
}

std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%016llx", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned long long>(generator()));
    return "." + name + suffix;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool ensurePrivateFolder(const std::filesystem::path& folder, FolderCheck check) {
    return openPrivateFolder(folder, true, check).valid();
}

bool writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      FolderCheck check) {
    if (!isPlainName(name)) return false;
    Fd dir = openPrivateFolder(folder, true, check);
    if (!dir.valid()) return false;

    std::string temp;
    Fd file;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temp = temporaryName(name);
        file = Fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno != EEXIST) return false;
    }
    if (!file.valid()) return false;

    // The umask can only narrow 0600, but say it exactly.
    bool ok = ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    ok = (::close(file.release()) == 0) && ok;
    if (ok) ok = ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return false;
    }
    ::fsync(dir.get());
    return true;
}

std::optional<std::string> readPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                           FolderCheck check) {
    if (!isPlainName(name)) return std::nullopt;
    Fd dir = openPrivateFolder(folder, false, check);
    if (!dir.valid()) return std::nullopt;
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) return std::nullopt;
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;

    // One allocation of the expected size, read straight into: growing a large file's
    // text step by step copies it several times over (the conversation file is read at
    // every start). The spare room past the end lets a vectorised JSON parser read the
    // text in place instead of copying it.
    constexpr std::size_t spareBytes = 64;
    std::string content;
    std::size_t size = 0;
    content.resize(static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + spareBytes);
    for (;;) {
        char* into = content.data() + size;
        std::size_t room = content.size() - spareBytes - size;
        char probe[4096];
        if (room == 0) {
            // Full: the file ends here, unless it grew after fstat.
            into = probe;
            room = sizeof probe;
        }
        const ssize_t n = ::read(file.get(), into, room);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        if (into == probe) {
            content.resize(content.size() * 2);
            std::memcpy(content.data() + size, probe, static_cast<std::size_t>(n));
        }
        size += static_cast<std::size_t>(n);
    }
    content.resize(size);
    return content;
}

bool removePrivateFile(const std::filesystem::path& folder, const std::string& name, FolderCheck check) {
    if (!isPlainName(name)) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return true;
    Fd dir = openPrivateFolder(folder, false, check);
    if (!dir.valid()) return false;
    return ::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace talvo::platform
