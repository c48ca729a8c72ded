#pragma once
// ActivityOverlay: where live activities show on this desktop, standing in for the phone's
// island and lock screen: a small frameless window that stays on top, centred at the top
// of the screen, with the island (compact, or expanded after a click; a second activity as
// a minimal circle beside it) above the lock-screen banner. The widget library draws each
// presentation; the overlay follows the service, hides while nothing runs and redraws on
// its own so that spinners turn and timers count.
//
// Headless (no window) for tests: renderImage() and snapshot() draw the same picture.
#include <QImage>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/activity/live_activity_service.h"
#include "platform/activity/widget_host.h"

class QWindow;

namespace talvo::platform {

struct ActivityOverlayOptions {
    // The language and colour scheme to draw in, asked at every frame.
    std::function<std::string()> language = [] { return std::string("en"); };
    std::function<bool()> dark = [] { return false; };
    // A click on the banner (the app brings its window forward).
    std::function<void()> openApp = nullptr;
    bool showWindow = true;
};

class ActivityOverlay {
public:
    // Opens the widget library the first time an activity is there to show, so that a
    // start without activities pays nothing for it.
    using LibraryLoader = std::function<std::shared_ptr<const WidgetLibrary>()>;

    ActivityOverlay(LiveActivityService& service, LibraryLoader loader, ActivityOverlayOptions options = {});
    ActivityOverlay(LiveActivityService& service, std::shared_ptr<const WidgetLibrary> library,
                    ActivityOverlayOptions options = {});
    ~ActivityOverlay();
    ActivityOverlay(const ActivityOverlay&) = delete;
    ActivityOverlay& operator=(const ActivityOverlay&) = delete;

    // The running activities the library draws, most relevant first (relevance score, then
    // the newest request): the first fills the island and the banner.
    std::vector<ActivityRecord> shownActivities() const;

    bool expanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // What a click at a point of the overlay (points) does: the island toggles between
    // compact and expanded, the banner opens the app.
    void click(double x, double y);

    // The overlay's picture now (empty when nothing shows), at a scale.
    QImage renderImage(ActivityDate now, double motionSeconds, double scale = 2) const;
    bool snapshot(const std::string& path, ActivityDate now, double scale = 2) const;

    // The window, once an activity has shown (none with showWindow off).
    QWindow* window() const;

private:
    struct Layout;
    Layout layoutFor(ActivityDate now, double motionSeconds, double scale) const;
    void refresh();
    const WidgetLibrary* library() const;

    LiveActivityService& service_;
    mutable LibraryLoader loader_;
    mutable std::shared_ptr<const WidgetLibrary> library_;
    ActivityOverlayOptions options_;
    std::uint64_t observer_ = 0;
    bool expanded_ = false;
    struct Window;
    std::unique_ptr<Window> window_;
};

}  // namespace talvo::platform
