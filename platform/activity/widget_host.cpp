#include "platform/activity/widget_host.h"

#include <QCoreApplication>
#include <cmath>
#include <cstdlib>
#include <dlfcn.h>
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

// Why a file may not be loaded, or nothing when it may. Code that another user could have
// placed or replaced is not run: the file (links resolved) and its folder must both be
// this user's or root's and writable by nobody else.
std::optional<std::string> refusalFor(const std::filesystem::path& path, std::filesystem::path& resolved) {
    // The loader would look a bare name up on the library search path, not where it was checked.
    if (!path.has_parent_path()) return "widget library \"" + path.string() + "\" is a bare name; give its path";
    std::error_code ec;
    resolved = std::filesystem::canonical(path, ec);
    if (ec) return "no widget library at " + path.string();
    struct stat st {};
    if (::lstat(resolved.c_str(), &st) != 0) return "no widget library at " + path.string();
    if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file";
    if (auto why = notOursAlone(resolved, st, "widget library")) return why;
    const auto folder = resolved.parent_path();
    struct stat folderStat {};
    if (::lstat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        return "the folder of " + resolved.string() + " cannot be read";
    return notOursAlone(folder, folderStat, "folder");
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
    std::filesystem::path resolved;
    if (auto refusal = refusalFor(path, resolved)) {
        error_ = *refusal;
        return;
    }
    // The checked file is the one opened: its resolved path, not the links to it.
    // Local binding: the library's symbols never stand in for the host's, nor the other way.
    handle_ = ::dlopen(resolved.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = ::dlerror();
        error_ = path.string() + " could not be loaded: " + (why ? why : "unknown error");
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
