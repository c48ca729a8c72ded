#include "platform/activity/widget_host.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits>
#include <link.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace talvo::platform {

namespace {

constexpr const char* libraryFileName = "libTalvoWidgets.so";
// A description is a handful of texts; anything bigger is a broken library.
constexpr size_t maximumDescriptionBytes = 1 << 20;

TalvoWidgetText textOf(const std::string& s) { return {s.data(), s.size()}; }

// Whether a file or folder could have been put there or changed by someone other than
// this user or root; the why names it, or nothing when it is ours alone.
std::optional<std::string> notOursAlone(const std::filesystem::path& path, const struct stat& st, const char* what) {
    if (st.st_uid != 0 && st.st_uid != ::geteuid())
        return std::string(what) + " " + path.string() + " belongs to another user; not loaded";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return std::string(what) + " " + path.string() + " may be written by others; not loaded";
    return std::nullopt;
}

// Why a folder above the library's own could let another user change what lies below it.
// Who may write a folder may put a folder of their own in place of the next one; in a
// sticky folder (as /tmp) only an entry's owner may rename or remove it, and the entry
// below is checked in its turn.
std::optional<std::string> folderAboveRefusal(const std::filesystem::path& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return "the folder " + folder.string() + " cannot be read";
    if (st.st_mode & S_ISVTX) st.st_mode &= ~mode_t(S_IWGRP | S_IWOTH);
    return notOursAlone(folder, st, "folder");
}

// Why the library opened at `fd` may not be loaded, or nothing when it may: the file
// itself, then its folder, then every folder above it up to the root. Code that another
// user could have placed or replaced is not run.
std::optional<std::string> placementRefusal(int fd, const std::filesystem::path& resolved, const std::filesystem::path& asked) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "no widget library at " + asked.string();
    if (!S_ISREG(st.st_mode)) return asked.string() + " is not a regular file";
    if (auto why = notOursAlone(resolved, st, "widget library")) return why;
    const auto folder = resolved.parent_path();
    struct stat folderStat {};
    if (::lstat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return "the folder of " + resolved.string() + " cannot be read";
    if (auto why = notOursAlone(folder, folderStat, "folder")) return why;
    for (auto above = folder.parent_path(); ; above = above.parent_path()) {
        if (auto why = folderAboveRefusal(above)) return why;
        if (above == above.root_path() || above.parent_path() == above) break;
    }
    return std::nullopt;
}

// How far into the file the loadable segments of an ELF object reach, as its program
// headers say; nothing when the headers cannot be read (not ELF, another class), which
// the loader then reports itself.
std::optional<std::uint64_t> mappedExtent(int fd, std::uint64_t size) {
    using Header = ElfW(Ehdr);
    using ProgramHeader = ElfW(Phdr);
    constexpr unsigned char nativeClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    Header header{};
    const auto headerBytes = ssize_t(std::min<std::uint64_t>(size, sizeof header));
    if (::pread(fd, &header, std::size_t(headerBytes), 0) != headerBytes || headerBytes < SELFMAG ||
        std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return std::nullopt;
    if (headerBytes < ssize_t(sizeof header)) return sizeof header;
    if (header.e_ident[EI_CLASS] != nativeClass || header.e_phentsize != sizeof(ProgramHeader)) return std::nullopt;
    const std::uint64_t tableEnd = std::uint64_t(header.e_phoff) + std::uint64_t(header.e_phnum) * sizeof(ProgramHeader);
    if (tableEnd > size) return tableEnd;
    std::vector<ProgramHeader> table(header.e_phnum);
    const auto tableBytes = ssize_t(table.size() * sizeof(ProgramHeader));
    if (::pread(fd, table.data(), std::size_t(tableBytes), off_t(header.e_phoff)) != tableBytes) return std::nullopt;
    std::uint64_t extent = tableEnd;
    for (const ProgramHeader& segment : table) {
        if (segment.p_type != PT_LOAD) continue;
        const std::uint64_t end = std::uint64_t(segment.p_offset) + std::uint64_t(segment.p_filesz);
        extent = std::max(extent, end < segment.p_offset ? std::numeric_limits<std::uint64_t>::max() : end);
    }
    return extent;
}

// A file shorter than what its headers map would be loaded into pages past its end, and
// the first read of one kills the process (SIGBUS) inside dlopen.
std::optional<std::string> truncationRefusal(int fd, const std::filesystem::path& asked) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return "no widget library at " + asked.string();
    const auto size = std::uint64_t(std::max<off_t>(st.st_size, 0));
    const auto extent = mappedExtent(fd, size);
    if (!extent || *extent <= size) return std::nullopt;
    return "widget library " + asked.string() + " is cut short: its headers map " + std::to_string(*extent) +
           " bytes and the file holds " + std::to_string(size) + "; not loaded";
}

}  // namespace

std::vector<std::filesystem::path> WidgetLibrary::candidatePaths() {
    std::vector<std::filesystem::path> out;
    if (const char* configured = std::getenv("TALVO_WIDGETS_LIBRARY"); configured && *configured) out.emplace_back(configured);
    if (QCoreApplication::instance())
        out.push_back(std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / libraryFileName);
    return out;
}

WidgetLibrary WidgetLibrary::loadDefault() {
    const auto candidates = candidatePaths();
    if (candidates.empty()) return WidgetLibrary(std::filesystem::path(libraryFileName));
    for (const auto& path : candidates) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) return WidgetLibrary(path);
    }
    return WidgetLibrary(candidates.front());
}

WidgetLibrary::WidgetLibrary(const std::filesystem::path& path) : path_(path) {
    // The loader would look a bare name up on the library search path, not where it was checked.
    if (!path.has_parent_path()) {
        error_ = "widget library \"" + path.string() + "\" is a bare name; give its path";
        return;
    }
    // A link is judged by what it leads to. The file is opened once, checked on that
    // descriptor and loaded from it, so what is loaded is what was checked, whatever
    // happens to the path meanwhile.
    std::error_code ec;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec) {
        error_ = "no widget library at " + path.string();
        return;
    }
    // Non-blocking until it is known to be a file: a FIFO would wait for a writer.
    const int fd = ::open(resolved.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error_ = errno == ELOOP ? path.string() + " was replaced by a link while it was opened; not loaded"
                                : "no widget library at " + path.string();
        return;
    }
    if (auto refusal = placementRefusal(fd, resolved, path)) error_ = *refusal;
    else if (auto cut = truncationRefusal(fd, path)) error_ = *cut;
    if (!error_.empty()) {
        ::close(fd);
        return;
    }
    // Local binding: the library's symbols never stand in for the host's, nor the other way.
    const std::string descriptorPath = "/proc/self/fd/" + std::to_string(fd);
    handle_ = ::dlopen(descriptorPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle_) {
        const char* why = ::dlerror();
        std::string reason = why ? why : "unknown error";
        // The loader names the descriptor; the user knows the file by its path.
        if (const auto at = reason.find(descriptorPath); at != std::string::npos) reason.replace(at, descriptorPath.size(), resolved.string());
        error_ = path.string() + " could not be loaded: " + reason;
        return;
    }
    auto entry = reinterpret_cast<TalvoWidgetEntry>(::dlsym(handle_, TALVO_WIDGET_ENTRY_SYMBOL));
    if (!entry) {
        error_ = path.string() + " has no " TALVO_WIDGET_ENTRY_SYMBOL;
    } else {
        const TalvoWidgetInterface* table = entry(TALVO_WIDGET_INTERFACE_VERSION);
        if (!table || table->interfaceVersion != TALVO_WIDGET_INTERFACE_VERSION || !table->measure || !table->draw ||
            !table->describe) {
            error_ = path.string() + " does not speak widget interface version " +
                     std::to_string(TALVO_WIDGET_INTERFACE_VERSION);
        } else {
            table_ = table;
            return;
        }
    }
    ::dlclose(handle_);
    handle_ = nullptr;
}

WidgetLibrary::~WidgetLibrary() {
    if (handle_) ::dlclose(handle_);
}

WidgetLibrary::WidgetLibrary(WidgetLibrary&& other) noexcept
    : path_(std::move(other.path_)),
      handle_(std::exchange(other.handle_, nullptr)),
      table_(std::exchange(other.table_, nullptr)),
      error_(std::move(other.error_)),
      lastResult_(other.lastResult_) {}

WidgetLibrary& WidgetLibrary::operator=(WidgetLibrary&& other) noexcept {
    if (this != &other) {
        if (handle_) ::dlclose(handle_);
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, nullptr);
        table_ = std::exchange(other.table_, nullptr);
        error_ = std::move(other.error_);
        lastResult_ = other.lastResult_;
    }
    return *this;
}

TalvoWidgetRequest WidgetLibrary::requestFor(const ActivityRecord& activity, WidgetPresentation presentation,
                                             const WidgetRenderOptions& options, std::string& language) const {
    language = options.language;
    TalvoWidgetRequest request{};
    request.interfaceVersion = TALVO_WIDGET_INTERFACE_VERSION;
    request.presentation = static_cast<uint32_t>(presentation);
    request.attributesType = textOf(activity.attributesType);
    request.attributes = textOf(activity.attributes);
    request.contentState = textOf(activity.content.state);
    request.language = textOf(language);
    request.darkScheme = options.dark ? 1 : 0;
    request.wallTimeNanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(options.now.time_since_epoch()).count();
    request.motionSeconds = options.motionSeconds;
    request.width = options.width;
    return request;
}

std::optional<QImage> WidgetLibrary::render(const ActivityRecord& activity, WidgetPresentation presentation,
                                            const WidgetRenderOptions& options) const {
    if (!table_ || !(options.scale > 0)) return std::nullopt;
    std::string language;
    const TalvoWidgetRequest request = requestFor(activity, presentation, options, language);
    TalvoWidgetSize size{};
    lastResult_ = table_->measure(&request, &size);
    if (lastResult_ != TALVO_WIDGET_OK || !(size.width > 0) || !(size.height > 0) || size.width > 4000 ||
        size.height > 4000)
        return std::nullopt;
    QImage image(int(std::ceil(size.width * options.scale)), int(std::ceil(size.height * options.scale)),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    TalvoWidgetCanvas canvas{image.bits(), image.width(), image.height(), int32_t(image.bytesPerLine()), options.scale};
    lastResult_ = table_->draw(&request, &canvas);
    if (lastResult_ != TALVO_WIDGET_OK) return std::nullopt;
    image.setDevicePixelRatio(options.scale);
    return image;
}

std::optional<WidgetDescription> WidgetLibrary::describe(const ActivityRecord& activity,
                                                         WidgetPresentation presentation,
                                                         const WidgetRenderOptions& options) const {
    if (!table_) return std::nullopt;
    std::string language;
    const TalvoWidgetRequest request = requestFor(activity, presentation, options, language);
    size_t needed = 0;
    lastResult_ = table_->describe(&request, nullptr, 0, &needed);
    if (lastResult_ != TALVO_WIDGET_BUFFER_TOO_SMALL && lastResult_ != TALVO_WIDGET_OK) return std::nullopt;
    if (needed > maximumDescriptionBytes) return std::nullopt;
    std::string buffer(needed, '\0');
    size_t written = 0;
    lastResult_ = table_->describe(&request, buffer.data(), buffer.size(), &written);
    if (lastResult_ != TALVO_WIDGET_OK || written > buffer.size()) return std::nullopt;
    buffer.resize(written);

    const auto json = nlohmann::json::parse(buffer, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    WidgetDescription out;
    out.neutral = json.value("neutral", false);
    out.spinners = json.value("spinners", 0);
    for (const auto& item : json.value("texts", nlohmann::json::array())) {
        if (!item.is_object()) continue;
        out.texts.push_back({item.value("text", ""), item.value("x", 0.0), item.value("y", 0.0),
                             item.value("width", 0.0), item.value("height", 0.0)});
    }
    for (const auto& item : json.value("images", nlohmann::json::array()))
        if (item.is_string()) out.images.push_back(item.get<std::string>());
    return out;
}

bool WidgetLibrary::draws(const ActivityRecord& activity) const {
    if (!table_) return false;
    std::string language;
    const TalvoWidgetRequest request = requestFor(activity, WidgetPresentation::islandMinimal, {}, language);
    TalvoWidgetSize size{};
    return table_->measure(&request, &size) == TALVO_WIDGET_OK;
}

}  // namespace talvo::platform
