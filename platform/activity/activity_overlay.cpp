/*
 * Lays out and paints the running activities. Window frames, clicks, refresh and image output all
 * go through layoutFor, so they follow the same geometry rules. A service change calls refresh,
 * which shows, resizes or hides the window; while it shows, a timer asks for repaints and each
 * repaint lays everything out afresh. Positions are in points, and the scale goes to the widget
 * library and the output image. The service is held by reference and must outlive the overlay.
 */
#include "platform/activity/activity_overlay.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRasterWindow>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/async/clock.h"

namespace talvo::platform {

namespace {

// The overlay's width in points: a phone's lock-screen banner with its margins.
constexpr double overlayWidth = 380;
constexpr double margin = 8;
constexpr double islandToBanner = 10;
constexpr double islandToMinimal = 8;
constexpr double backdropRadius = 18;
// Frames per second while something shows: enough for a turning spinner.
constexpr int frameIntervalMs = 100;

}  // namespace

// The pieces are painted in order. The island and banner rectangles repeat their pieces' frames
// for hit testing; one that was not drawn stays empty and contains no point.
struct ActivityOverlay::Layout {
    struct Piece {
        QImage image;
        QRectF frame;  // points
    };
    std::vector<Piece> pieces;
    QRectF island, banner;
    QSizeF size;
    bool empty() const { return pieces.empty(); }
};

struct ActivityOverlay::Window final : QRasterWindow {
    explicit Window(ActivityOverlay& owner) : owner_(owner) {
        setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        setTitle(QStringLiteral("TalvoChat activity"));
        timer_.setInterval(frameIntervalMs);
        QObject::connect(&timer_, &QTimer::timeout, [this] { update(); });
    }

    // Sizes round up so that a fractional layout is not cut off. On a screen area 1920 points wide
    // starting at 0, a 380 point window sits at x = (1920 - 380) / 2 = 770.
    void showAt(QSizeF size) {
        const QSize points(int(std::ceil(size.width())), int(std::ceil(size.height())));
        if (this->size() != points) resize(points);
        if (QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
            const QRect area = s->availableGeometry();
            setPosition(area.x() + (area.width() - points.width()) / 2, area.y() + int(margin));
        }
        if (!isVisible()) show();
        if (!timer_.isActive()) timer_.start();
        update();
    }
    void hideAll() {
        // Stopping the timer ends the ten layouts a second; showAt starts it again.
        timer_.stop();
        if (isVisible()) hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const double motion = std::chrono::duration<double>(std::chrono::steady_clock::now() - born_).count();
        // Time and motion are read anew for each frame, which is what moves timers and spinners on
        // without any change in the service.
        const auto layout = owner_.layoutFor(currentClock().wallTime(), motion, devicePixelRatio());
        QPainter painter(this);
        // Source mode replaces the old pixels with transparent ones. Under SourceOver a
        // transparent fill would leave the previous frame in place.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        if (layout.empty()) return;
        const QSize wanted(int(std::ceil(layout.size.width())), int(std::ceil(layout.size.height())));
        // The library's images may change size between two service changes, so the window follows
        // the layout here too.
        if (wanted != size()) resize(wanted);
        paintLayout(painter, layout, owner_.options_.dark());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        owner_.click(event->position().x(), event->position().y());
    }

public:
    static void paintLayout(QPainter& painter, const Layout& layout, bool dark) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath backdrop;
        backdrop.addRoundedRect(QRectF(QPointF(0, 0), layout.size), backdropRadius, backdropRadius);
        // The lock screen's wallpaper behind the presentations.
        painter.fillPath(backdrop, dark ? QColor(28, 28, 34) : QColor(206, 208, 222));
        for (const auto& piece : layout.pieces) painter.drawImage(piece.frame, piece.image);
    }

private:
    ActivityOverlay& owner_;
    QTimer timer_;
    std::chrono::steady_clock::time_point born_ = std::chrono::steady_clock::now();
};

// The observer is registered before the first refresh, which brings up activities the service
// already holds, such as those restored from its file.
ActivityOverlay::ActivityOverlay(LiveActivityService& service, LibraryLoader loader, ActivityOverlayOptions options)
    : service_(service), loader_(std::move(loader)), options_(std::move(options)) {
    observer_ = service_.addObserver([this] { refresh(); });
    refresh();
}

ActivityOverlay::ActivityOverlay(LiveActivityService& service, std::shared_ptr<const WidgetLibrary> library,
                                 ActivityOverlayOptions options)
    : ActivityOverlay(service, LibraryLoader([library] { return library; }), std::move(options)) {}

// The loader runs at most once. It is dropped after its first call even if it returned null, so a
// failed load is not tried again at every frame.
const WidgetLibrary* ActivityOverlay::library() const {
    if (!library_ && loader_) {
        library_ = loader_();
        loader_ = nullptr;
    }
    return library_.get();
}

// The registered callback captures this, so it has to go before the overlay does.
ActivityOverlay::~ActivityOverlay() { service_.removeObserver(observer_); }

std::vector<ActivityRecord> ActivityOverlay::shownActivities() const {
    std::vector<ActivityRecord> out;
    const auto all = service_.allActivities();
    // Leaving here keeps the loader from running while there is nothing to show.
    if (all.empty()) return out;
    const WidgetLibrary* widgets = library();
    if (!widgets || !widgets->loaded()) return out;
    for (auto it = all.rbegin(); it != all.rend(); ++it)  // newest first among equals
        if (widgets->draws(*it)) out.push_back(*it);
    // The sort must be stable to keep the newest-first order among equal scores. Requests A, B, C
    // with scores 0, 5, 0 are collected as C, B, A and end as B, C, A.
    std::stable_sort(out.begin(), out.end(), [](const ActivityRecord& a, const ActivityRecord& b) {
        return a.content.relevanceScore > b.content.relevanceScore;
    });
    return out;
}

// The refresh lays out again because the expanded island may need another window size. An
// unchanged value costs nothing.
void ActivityOverlay::setExpanded(bool expanded) {
    if (expanded_ == expanded) return;
    expanded_ = expanded;
    refresh();
}

// Hit testing builds a fresh layout at scale 1, in the same points as the mouse position, so it
// also works without a window.
void ActivityOverlay::click(double x, double y) {
    const auto layout = layoutFor(currentClock().wallTime(), 0, 1);
    const QPointF at(x, y);
    if (layout.island.contains(at)) {
        setExpanded(!expanded_);
    } else if (layout.banner.contains(at) && options_.openApp) {
        options_.openApp();
    }
}

ActivityOverlay::Layout ActivityOverlay::layoutFor(ActivityDate now, double motionSeconds, double scale) const {
    Layout layout;
    const auto shown = shownActivities();
    // A non-empty list also proves that the library is loaded, which makes the dereference below
    // valid.
    if (shown.empty()) return layout;
    const WidgetLibrary& widgets = *library();
    // The library is offered the width inside both margins, 380 - 2 * 8 = 364 points.
    WidgetRenderOptions o{.language = options_.language(), .dark = options_.dark(), .now = now,
                          .motionSeconds = motionSeconds, .width = overlayWidth - 2 * margin, .scale = scale};
    auto island = widgets.render(shown[0], expanded_ ? WidgetPresentation::islandExpanded
                                                       : WidgetPresentation::islandCompact, o);
    std::optional<QImage> minimal;
    // Only the second activity gets a minimal circle, and only beside a compact island; any
    // further ones are not drawn.
    if (shown.size() > 1 && !expanded_) minimal = widgets.render(shown[1], WidgetPresentation::islandMinimal, o);
    auto banner = widgets.render(shown[0], WidgetPresentation::lockScreen, o);

    auto pointsOf = [](const QImage& image) { return image.deviceIndependentSize(); };
    double y = margin;
    if (island) {
        const QSizeF s = pointsOf(*island);
        // Island and circle are centred as one row. With widths 200 and 36 the row is 200 + 8 + 36
        // = 244, so x = 68, the circle starts at 276 and the row ends at 312, again 68 from the
        // edge.
        const double rowWidth = s.width() + (minimal ? islandToMinimal + pointsOf(*minimal).width() : 0);
        const double x = (overlayWidth - rowWidth) / 2;
        layout.island = QRectF(QPointF(x, y), s);
        layout.pieces.push_back({*island, layout.island});
        if (minimal) {
            const QSizeF m = pointsOf(*minimal);
            layout.pieces.push_back({*minimal, QRectF(QPointF(x + s.width() + islandToMinimal, y + (s.height() - m.height()) / 2), m)});
        }
        // The banner goes below the island: with an island 36 high, y = 8 + 36 + 10 = 54. Without
        // an island it starts at the top margin.
        y += s.height() + islandToBanner;
    }
    if (banner) {
        const QSizeF s = pointsOf(*banner);
        layout.banner = QRectF(QPointF((overlayWidth - s.width()) / 2, y), s);
        layout.pieces.push_back({*banner, layout.banner});
        y += s.height();
    }
    // The size is set even if the library drew nothing, so callers test empty(), which looks at
    // the pieces.
    layout.size = QSizeF(overlayWidth, y + margin);
    return layout;
}

// Gives a null image when there is nothing to draw. At scale 2 the 380 point width becomes 760
// pixels, and the device pixel ratio lets paintLayout go on working in points.
QImage ActivityOverlay::renderImage(ActivityDate now, double motionSeconds, double scale) const {
    const auto layout = layoutFor(now, motionSeconds, scale);
    if (layout.empty()) return {};
    QImage image(int(std::ceil(layout.size.width() * scale)), int(std::ceil(layout.size.height() * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Window::paintLayout(painter, layout, options_.dark());
    return image;
}

// Motion is fixed at zero, so spinners are drawn at their starting position. Returns false both
// when nothing shows and when the file cannot be written.
bool ActivityOverlay::snapshot(const std::string& path, ActivityDate now, double scale) const {
    const QImage image = renderImage(now, 0, scale);
    return !image.isNull() && image.save(QString::fromStdString(path), "PNG");
}

QWindow* ActivityOverlay::window() const { return window_.get(); }

// The window is made at the first layout with something in it and then kept: an empty layout only
// hides it. With showWindow off this returns before any layout, so the library is not loaded here.
void ActivityOverlay::refresh() {
    if (!options_.showWindow) return;
    const auto layout = layoutFor(currentClock().wallTime(), 0, 1);
    if (layout.empty()) {
        if (window_) window_->hideAll();
        return;
    }
    if (!window_) window_ = std::make_unique<Window>(*this);
    window_->showAt(layout.size);
}

}  // namespace talvo::platform
