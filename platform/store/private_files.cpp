#include "platform/store/private_files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <string_view>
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

// The system's error of the step that just failed.
std::error_code lastError() { return {errno, std::generic_category()}; }

// The error of the first folder that could not be made, if any.
std::error_code createMissing(const std::filesystem::path& folder) {
    std::filesystem::path prefix;
    for (const auto& part : folder) {
        prefix /= part;
        if (prefix == prefix.root_path()) continue;
        struct stat st {};
        if (::lstat(prefix.c_str(), &st) == 0) continue;
        if (errno != ENOENT) return lastError();
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return lastError();
    }
    return {};
}

// `failure` gets why the folder cannot be used: the making of a missing folder first, as
// opening it then only says it is not there.
Fd openPrivateFolder(const std::filesystem::path& folder, bool create, FolderCheck check, std::error_code* failure = nullptr) {
    std::error_code ignored;
    std::error_code& why = failure ? *failure : ignored;
    if (folder.empty()) {
        why = std::make_error_code(std::errc::invalid_argument);
        return Fd();
    }
    const std::error_code made = create ? createMissing(folder) : std::error_code();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (check == FolderCheck::strict) flags |= O_NOFOLLOW;
    Fd fd(::open(folder.c_str(), flags));
    if (!fd.valid()) {
        why = made ? made : lastError();
        return Fd();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        why = std::make_error_code(std::errc::permission_denied);  // another user's folder
        return Fd();
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd.get(), 0700) != 0) {
        why = lastError();
        return Fd();
    }
    return fd;
}

// Temporaries are named "." + name + ".tmp-<pid>-<counter>-<16 hex digits>".
std::string temporaryName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937_64 generator{std::random_device{}()};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%d-%u-%016llx", static_cast<int>(::getpid()), counter++,
                  static_cast<unsigned long long>(generator()));
    return "." + name + suffix;
}

bool allDigits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The process id inside a name that temporaryName() could have made, or none.
std::optional<long> temporaryOwner(std::string_view entry) {
    const std::size_t marker = entry.rfind(".tmp-");
    if (entry.size() < 2 || entry.front() != '.' || marker == std::string_view::npos || marker < 2) return std::nullopt;
    std::string_view rest = entry.substr(marker + 5);
    const std::size_t firstDash = rest.find('-');
    const std::size_t secondDash = firstDash == std::string_view::npos ? firstDash : rest.find('-', firstDash + 1);
    if (secondDash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = rest.substr(0, firstDash);
    const std::string_view count = rest.substr(firstDash + 1, secondDash - firstDash - 1);
    const std::string_view random = rest.substr(secondDash + 1);
    if (!allDigits(pid) || pid.size() > 9 || !allDigits(count) || random.size() != 16) return std::nullopt;
    for (const char c : random)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return std::stol(std::string(pid));
}

// The temporaries this process is writing right now (their names are unique to it):
// never stale, however old.
std::mutex& writingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::set<std::string>& writing() {
    static std::set<std::string> names;
    return names;
}

class WritingMark {
public:
    explicit WritingMark(std::string name) : name_(std::move(name)) {
        std::lock_guard lock(writingMutex());
        writing().insert(name_);
    }
    ~WritingMark() {
        std::lock_guard lock(writingMutex());
        writing().erase(name_);
    }
    WritingMark(const WritingMark&) = delete;
    WritingMark& operator=(const WritingMark&) = delete;

private:
    std::string name_;
};

bool isWritingHere(const std::string& name) {
    std::lock_guard lock(writingMutex());
    return writing().count(name) != 0;
}

bool isRunningElsewhere(long pid) {
    if (pid == static_cast<long>(::getpid())) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

bool before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes what interrupted saves left in the folder: regular files of this user named as
// temporaryName() names them, last changed before `started`, that no live save is still
// writing (one of this process, or another process that is still running).
void removeStaleTemporaries(int dirFd, const timespec& started) {
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* list = ::fdopendir(listFd);
    if (!list) {
        ::close(listFd);
        return;
    }
    while (const dirent* entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        const auto pid = temporaryOwner(name);
        if (!pid) continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || !before(st.st_mtim, started)) continue;
        if (isRunningElsewhere(*pid) || isWritingHere(name)) continue;
        ::unlinkat(dirFd, name.c_str(), 0);
    }
    ::closedir(list);
}

timespec currentTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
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

bool ensurePrivateFolder(const std::filesystem::path& folder, FolderCheck check, std::error_code* failure) {
    return openPrivateFolder(folder, true, check, failure).valid();
}

bool writePrivateFile(const std::filesystem::path& folder, const std::string& name, std::string_view bytes,
                      FolderCheck check, std::error_code* failure) {
    std::error_code ignored;
    std::error_code& why = failure ? *failure : ignored;
    why.clear();
    if (!isPlainName(name)) {
        why = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    const timespec started = currentTime();
    Fd dir = openPrivateFolder(folder, true, check, &why);
    if (!dir.valid()) return false;
    removeStaleTemporaries(dir.get(), started);

    std::string temp;
    Fd file;
    std::optional<WritingMark> mark;
    for (int attempt = 0; attempt < 16 && !file.valid(); ++attempt) {
        temp = temporaryName(name);
        mark.emplace(temp);
        file = Fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.valid() && errno != EEXIST) {
            why = lastError();
            return false;
        }
    }
    if (!file.valid()) {
        why = std::make_error_code(std::errc::file_exists);
        return false;
    }

    // The umask can only narrow 0600, but say it exactly. Each step keeps its error.
    bool ok = ::fchmod(file.get(), 0600) == 0 && writeAll(file.get(), bytes) && ::fsync(file.get()) == 0;
    if (!ok) why = lastError();
    if (::close(file.release()) != 0 && ok) {
        why = lastError();
        ok = false;
    }
    if (ok && ::renameat(dir.get(), temp.c_str(), dir.get(), name.c_str()) != 0) {
        why = lastError();
        ok = false;
    }
    if (!ok) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return false;
    }
    ::fsync(dir.get());
    return true;
}

namespace {

// folder/name opened for reading once it is known to be a regular file, and its size.
Fd openPrivateFileForReading(const std::filesystem::path& folder, const std::string& name, FolderCheck check,
                             std::size_t& size) {
    if (!isPlainName(name)) return Fd();
    Fd dir = openPrivateFolder(folder, false, check);
    if (!dir.valid()) return Fd();
    // Non-blocking until it is known to be a file: opening a FIFO would otherwise wait
    // for a writer, and reading a device might never end.
    Fd file(::openat(dir.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!file.valid()) return Fd();
    struct stat st {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return Fd();
    const int flags = ::fcntl(file.get(), F_GETFL);
    if (flags < 0 || ::fcntl(file.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return Fd();
    size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    return file;
}

// Reads the file from its start to its end into the room `grow(capacity)` gives (which
// keeps the bytes read so far), starting with room for the size it had when opened.
// The size read, or nothing on a read error.
template <class Grow>
std::optional<std::size_t> readToEnd(int fd, std::size_t expected, Grow&& grow) {
    std::size_t capacity = expected;
    char* data = grow(capacity);
    std::size_t size = 0;
    for (;;) {
        char* into = data + size;
        std::size_t room = capacity - size;
        char probe[4096];
        if (room == 0) {
            // Full: the file ends here, unless it grew after fstat.
            into = probe;
            room = sizeof probe;
        }
        const ssize_t n = ::pread(fd, into, room, static_cast<off_t>(size));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        if (into == probe) {
            capacity = std::max(capacity * 2, capacity + sizeof probe);
            data = grow(capacity);
            std::memcpy(data + size, probe, static_cast<std::size_t>(n));
        }
        size += static_cast<std::size_t>(n);
    }
    return size;
}

}  // namespace

std::optional<std::string> readPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                           FolderCheck check) {
    std::size_t expected = 0;
    Fd file = openPrivateFileForReading(folder, name, check, expected);
    if (!file.valid()) return std::nullopt;
    // One allocation of the expected size, read straight into: growing a large file's
    // text step by step copies it several times over. The spare room past the end lets
    // a vectorised JSON parser read the text in place instead of copying it.
    constexpr std::size_t spareBytes = FileBytes::spareBytes;
    std::string content;
    const auto size = readToEnd(file.get(), expected, [&](std::size_t capacity) {
        if (content.empty()) {
            content.reserve(capacity + spareBytes);
            prefault(content.data(), capacity + spareBytes);
        }
        content.resize(capacity + spareBytes);
        return content.data();
    });
    if (!size) return std::nullopt;
    content.resize(*size);
    return content;
}

namespace {

// Below this a file's bytes come from the ordinary heap.
constexpr std::size_t mappedFrom = 1024 * 1024;

}  // namespace

FileBytes::~FileBytes() { release(); }

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)), mapped_(std::move(other.mapped_)) {}

FileBytes& FileBytes::operator=(FileBytes&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        mapped_ = std::move(other.mapped_);
    }
    return *this;
}

void FileBytes::release() {
    if (!mapped_) delete[] data_;
    mapped_ = HugePageMemory();
    data_ = nullptr;
    size_ = capacity_ = 0;
}

char* FileBytes::grow(std::size_t capacity) {
    // The reader asks for more room only when what it has is full.
    const std::size_t keep = capacity_;
    char* data = nullptr;
    HugePageMemory mapped;
    if (capacity >= mappedFrom) {
        mapped = HugePageMemory(capacity + spareBytes);
        data = mapped.data();
        prefault(data, capacity + spareBytes);
    } else {
        data = new char[capacity + spareBytes];
    }
    if (keep) std::memcpy(data, data_, keep);
    std::memset(data + capacity, 0, spareBytes);
    release();
    data_ = data;
    size_ = keep;
    capacity_ = capacity;
    mapped_ = std::move(mapped);
    return data_;
}

std::optional<FileBytes> readPrivateFileBytes(const std::filesystem::path& folder, const std::string& name,
                                              FolderCheck check) {
    auto file = openPrivateFile(folder, name, check);
    if (!file) return std::nullopt;
    return file->readAll();
}

std::optional<PrivateFileReader> openPrivateFile(const std::filesystem::path& folder, const std::string& name,
                                                 FolderCheck check) {
    std::size_t size = 0;
    Fd file = openPrivateFileForReading(folder, name, check, size);
    if (!file.valid()) return std::nullopt;
    return PrivateFileReader(file.release(), size);
}

PrivateFileReader::PrivateFileReader(PrivateFileReader&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

PrivateFileReader& PrivateFileReader::operator=(PrivateFileReader&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PrivateFileReader::~PrivateFileReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::size_t> PrivateFileReader::readAt(std::size_t offset, char* into, std::size_t count) const {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd_, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::optional<FileBytes> PrivateFileReader::readAll() const {
    FileBytes bytes;
    const auto size = readToEnd(fd_, size_, [&](std::size_t capacity) { return bytes.grow(capacity); });
    if (!size) return std::nullopt;
    bytes.size_ = *size;
    std::memset(bytes.data_ + bytes.size_, 0, FileBytes::spareBytes);
    return bytes;
}

bool removePrivateFile(const std::filesystem::path& folder, const std::string& name, FolderCheck check) {
    if (!isPlainName(name)) return false;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) return true;
    const timespec started = currentTime();
    Fd dir = openPrivateFolder(folder, false, check);
    if (!dir.valid()) return false;
    // A removed secret must not live on in a copy that an interrupted save left.
    removeStaleTemporaries(dir.get(), started);
    return ::unlinkat(dir.get(), name.c_str(), 0) == 0 || errno == ENOENT;
}

}  // namespace talvo::platform
