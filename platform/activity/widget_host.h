#pragma once
// WidgetLibrary: the widget library (TalvoWidgets) loaded at run time, as the phone's
// system loads an app's widget extension. The app never links it: the host opens it by
// path, checks that it speaks this host's interface version (widget_plugin.h) and asks
// it to measure, draw and describe the presentations of live activities. A library that
// is missing or incompatible is reported through error(); the app goes on without it.
//
// Main thread only (the library draws with the GUI thread's painter).
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/activity/live_activity_service.h"
#include "platform/activity/widget_plugin.h"

namespace talvo::platform {

enum class WidgetPresentation {
    lockScreen = TALVO_WIDGET_LOCK_SCREEN,
    islandExpanded = TALVO_WIDGET_ISLAND_EXPANDED,
    islandCompact = TALVO_WIDGET_ISLAND_COMPACT,
    islandMinimal = TALVO_WIDGET_ISLAND_MINIMAL,
};

struct WidgetRenderOptions {
    std::string language = "en";
    bool dark = false;
    ActivityDate now{};
    double motionSeconds = 0;
    double width = 364;  // points offered
    double scale = 2;
};

// What one presentation shows, as the library describes it (frames in points).
struct WidgetDescription {
    struct TextItem {
        std::string text;
        double x = 0, y = 0, width = 0, height = 0;
    };
    bool neutral = false;  // the content could not be read
    std::vector<TextItem> texts;
    std::vector<std::string> images;
    int spinners = 0;
};

class WidgetLibrary {
public:
    // Where the host looks, in order: $TALVO_WIDGETS_LIBRARY when set, then
    // libTalvoWidgets.so next to the executable.
    static std::vector<std::filesystem::path> candidatePaths();
    // Opens the first candidate that exists (or reports the first one when none does).
    static WidgetLibrary loadDefault();

    // Opens the library at path. Refused: a bare name (no folder); a missing file; one that,
    // links resolved, is not a regular file, or that it or its folder belongs to a user other
    // than this one or root or may be written by group or others, or any folder above whose
    // owner is another user or that others may write (a sticky one aside); one shorter than
    // what its program headers map; one that does not load, has no entry point or answers
    // another interface version. The file is opened once and loaded from that descriptor.
    explicit WidgetLibrary(const std::filesystem::path& path);
    ~WidgetLibrary();
    WidgetLibrary(WidgetLibrary&& other) noexcept;
    WidgetLibrary& operator=(WidgetLibrary&& other) noexcept;
    WidgetLibrary(const WidgetLibrary&) = delete;
    WidgetLibrary& operator=(const WidgetLibrary&) = delete;

    bool loaded() const { return table_ != nullptr; }
    // Why the library is not loaded (empty when it is).
    const std::string& error() const { return error_; }
    const std::filesystem::path& path() const { return path_; }

    // None when the library is not loaded, or refuses the activity's type or the request.
    std::optional<QImage> render(const ActivityRecord& activity, WidgetPresentation presentation,
                                 const WidgetRenderOptions& options) const;
    std::optional<WidgetDescription> describe(const ActivityRecord& activity, WidgetPresentation presentation,
                                              const WidgetRenderOptions& options) const;
    // Whether the library draws activities of this attributes type.
    bool draws(const ActivityRecord& activity) const;

    // The last result code of the library (TalvoWidgetResult), for tests.
    int lastResult() const { return lastResult_; }

private:
    TalvoWidgetRequest requestFor(const ActivityRecord& activity, WidgetPresentation presentation,
                                  const WidgetRenderOptions& options, std::string& language) const;

    std::filesystem::path path_;
    void* handle_ = nullptr;
    const TalvoWidgetInterface* table_ = nullptr;
    std::string error_;
    mutable int lastResult_ = TALVO_WIDGET_OK;
};

}  // namespace talvo::platform
