#include "platform/ui/window_host.h"

#include <QAccessible>
#include <QBackingStore>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QMimeData>
#include <QMoveEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWindow>
#include <chrono>
#include <cmath>

#include "platform/ui/accessibility_bridge.h"
#include "platform/ui/desktop_settings.h"
#include "platform/ui/render.h"

namespace talvo::ui {

namespace {

class HostWindow final : public QWindow {
public:
    // `render` paints a frame now; `inputFrame` asks for a frame at once after input changed something.
    HostWindow(Graph& g, std::function<void()> render, std::function<void()> inputFrame)
        : graph_(g), render_(std::move(render)), inputFrame_(std::move(inputFrame)), store_(this) {
        // The wheel's pinch ends when the wheel has rested a moment.
        pinchEnd_.setSingleShot(true);
        pinchEnd_.setInterval(250);
        QObject::connect(&pinchEnd_, &QTimer::timeout, [this] { graph_.magnifyEnd(); });
    }
    QBackingStore& store() { return store_; }
    // The desktop's accessibility bus finds the window's tree here (the bridge's interface).
    QAccessibleInterface* accessibleRoot() const override {
        return QAccessible::queryAccessibleInterface(const_cast<HostWindow*>(this));
    }
    // Told when the window moved or changed size.
    std::function<void()> frameChanged;
    // The next frame shows all of the image, not only what changed (the window was shown,
    // uncovered or resized).
    bool showAll = true;

protected:
    void exposeEvent(QExposeEvent*) override {
        showAll = true;
        if (isExposed()) render_();
    }
    void resizeEvent(QResizeEvent*) override {
        showAll = true;
        store_.resize(size());
        graph_.setSize({double(width()), double(height())});
        if (isExposed()) render_();
        if (frameChanged) frameChanged();
    }
    void moveEvent(QMoveEvent*) override {
        if (frameChanged) frameChanged();
    }
    // The primary button presses, drags and releases as a finger would (a drag over selectable
    // text selects); the secondary button opens the menu a long press opens.
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) graph_.mouseDown(at(e->position()), modifiersOf(e->modifiers()));
        else if (e->button() == Qt::RightButton && !(e->buttons() & Qt::LeftButton)) graph_.secondaryClick(at(e->position()));
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        if (e->buttons() & Qt::LeftButton) graph_.pointerMove(at(e->position()));
        else if (e->buttons() == Qt::NoButton) graph_.hover(at(e->position()));
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton) graph_.pointerUp(at(e->position()));
    }
    void wheelEvent(QWheelEvent* e) override {
        if (e->modifiers() & Qt::ControlModifier) {
            // Ctrl+wheel pinches: a notch away from the user is a fifth larger.
            const double notches = e->angleDelta().y() / 120.0;
            if (notches != 0) graph_.magnify(at(e->position()), std::pow(1.2, notches));
            pinchEnd_.start();
            return;
        }
        QPointF d = e->pixelDelta();
        if (d.isNull()) d = QPointF(e->angleDelta()) / 120.0 * 40.0;
        graph_.scroll(at(e->position()), -d.x(), -d.y(), modifiersOf(e->modifiers()));
    }
    void keyPressEvent(QKeyEvent* e) override {
        // The platform's own sequences for quitting and closing the window come first.
        if (e->matches(QKeySequence::Quit)) {
            QGuiApplication::quit();
            return;
        }
        if (e->matches(QKeySequence::Close)) {
            close();
            return;
        }
        graph_.key(e->key(), e->text().toStdString(), modifiersOf(e->modifiers()));
    }
    // What input changed is shown at once, even while an animation's step is awaited: a frame
    // asked for meanwhile waits a frame's time (Graph::setFrameRequest below), which a key, a
    // click or the wheel must not.
    bool event(QEvent* e) override {
        const bool handled = dispatch(e);
        if (isInput(e->type()) && graph_.hasChanges()) inputFrame_();
        return handled;
    }

private:
    static bool isInput(QEvent::Type t) {
        switch (t) {
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseMove:
            case QEvent::Wheel:
            case QEvent::InputMethod:
            case QEvent::NativeGesture:
            case QEvent::Drop:
                return true;
            default:
                return false;
        }
    }
    // The input method talks to the focused text field through the window.
    bool dispatch(QEvent* e) {
        if (e->type() == QEvent::InputMethodQuery) {
            auto* q = static_cast<QInputMethodQueryEvent*>(e);
            const InputMethodQuery s = graph_.inputMethodQuery();
            const Qt::InputMethodQueries asked = q->queries();
            auto answer = [&](Qt::InputMethodQuery which, const QVariant& v) {
                if (asked & which) q->setValue(which, v);
            };
            answer(Qt::ImEnabled, s.enabled);
            answer(Qt::ImCursorRectangle, QRectF(s.cursorRect.x, s.cursorRect.y, s.cursorRect.width, s.cursorRect.height));
            answer(Qt::ImSurroundingText, QString::fromStdString(s.surroundingText));
            answer(Qt::ImCursorPosition, s.cursorPosition);
            answer(Qt::ImAnchorPosition, s.anchorPosition);
            answer(Qt::ImCurrentSelection, QString::fromStdString(s.selectedText));
            answer(Qt::ImHints, s.hints);
            answer(Qt::ImEnterKeyType, s.enterKey);
            q->accept();
            return true;
        }
        if (e->type() == QEvent::NativeGesture) {
            // A touchpad pinch: each step says how much larger it makes things.
            auto* g = static_cast<QNativeGestureEvent*>(e);
            if (g->gestureType() == Qt::ZoomNativeGesture) graph_.magnify(at(g->position()), 1 + g->value());
            else if (g->gestureType() == Qt::EndNativeGesture) graph_.magnifyEnd();
            g->accept();
            return true;
        }
        if (e->type() == QEvent::DragLeave) dragging_.clear();
        if (e->type() == QEvent::DragEnter || e->type() == QEvent::DragMove || e->type() == QEvent::Drop) {
            dragged(static_cast<QDropEvent*>(e));
            return true;
        }
        if (e->type() == QEvent::InputMethod) {
            auto* im = static_cast<QInputMethodEvent*>(e);
            InputMethodEvent ev;
            ev.preedit = im->preeditString().toStdString();
            for (const auto& a : im->attributes())
                if (a.type == QInputMethodEvent::Cursor) ev.preeditCursor = a.start;
            ev.commit = im->commitString().toStdString();
            ev.replaceStart = im->replacementStart();
            ev.replaceLength = im->replacementLength();
            graph_.inputMethod(ev);
            im->accept();
            return true;
        }
        return QWindow::event(e);
    }

    // Files dragged from another program: only local files, and only over a view that takes
    // them; what is dropped goes there as paths. The list is kept from the moves: some sources
    // no longer hand their data over once they have been told of the drop.
    void dragged(QDropEvent* d) {
        std::vector<std::string> paths = localFiles(d->mimeData());
        if (paths.empty() && d->type() == QEvent::Drop) paths = dragging_;
        if (d->type() != QEvent::Drop) dragging_ = paths;
        const Point p = at(d->position());
        const bool takes = !paths.empty() && graph_.takesFilesAt(p);
        if (d->type() == QEvent::Drop) dragging_.clear();
        if (!takes) {
            d->ignore();
            return;
        }
        d->setDropAction(Qt::CopyAction);
        d->accept();
        if (d->type() == QEvent::Drop) graph_.dropFiles(p, std::move(paths));
    }
    static std::vector<std::string> localFiles(const QMimeData* mime) {
        std::vector<std::string> paths;
        if (!mime || !mime->hasUrls()) return paths;
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
        return paths;
    }
    static Point at(QPointF p) { return {p.x(), p.y()}; }
    static int modifiersOf(Qt::KeyboardModifiers m) {
        int mods = KeyModifier::none;
        if (m & Qt::ShiftModifier) mods |= KeyModifier::shift;
        if (m & Qt::ControlModifier) mods |= KeyModifier::control;
        if (m & Qt::AltModifier) mods |= KeyModifier::alt;
        if (m & Qt::MetaModifier) mods |= KeyModifier::meta;
        return mods;
    }
    Graph& graph_;
    std::function<void()> render_;
    std::function<void()> inputFrame_;
    QBackingStore store_;
    QTimer pinchEnd_;
    std::vector<std::string> dragging_;  // the local files of the drag over the window
};

}  // namespace

Size firstWindowSize(Size wanted, Size available) {
    const auto fit = [](double want, double room, double least) {
        if (room <= 0) return std::max(want, least);  // no screen to go by
        return std::min(std::max(want, std::min(least, room)), room);
    };
    return {fit(wanted.width, available.width, minimumWindowSize.width),
            fit(wanted.height, available.height, minimumWindowSize.height)};
}

Rect keptWindowFrame(Rect kept, Rect free) {
    const Size size = firstWindowSize(kept.size(), free.size());
    if (free.width <= 0 || free.height <= 0) return {kept.x, kept.y, size.width, size.height};
    const auto inside = [](double at, double length, double start, double room) {
        return std::max(start, std::min(at, start + room - length));
    };
    return {inside(kept.x, size.width, free.x, free.width), inside(kept.y, size.height, free.y, free.height), size.width,
            size.height};
}

struct WindowHost::Impl {
    Graph graph;
    std::unique_ptr<HostWindow> window;
    // Goes before the window it publishes.
    std::unique_ptr<AccessibilityBridge> accessibility;
    std::unique_ptr<DesktopSettings> desktop;
    QImage image;
    QTimer frameTimer;
    // When the last frame started: while something animates, frames are a frame's time apart
    // from start to start, whatever each one takes to paint.
    std::chrono::steady_clock::time_point lastFrame;
    // The wait, in the timer's whole milliseconds, for a frame `period` ms after the last one.
    int waitFromLastFrame(int period) const {
        const std::chrono::duration<double, std::milli> since = std::chrono::steady_clock::now() - lastFrame;
        return std::max(0, int(std::floor(period - since.count())));
    }
    QTimer gestureTimer;
    // A move or a resize is kept once it has rested: a drag of the window's edge resizes it
    // many times a second.
    QTimer keepTimer;
    std::function<void(Rect)> keep;
    void keepNow() {
        keepTimer.stop();
        const QRect g = window->geometry();
        if (keep) keep({double(g.x()), double(g.y()), double(g.width()), double(g.height())});
    }
    Impl(View root, Environment env, Size size) : graph(std::move(root), std::move(env), size) {}
};

WindowHost::WindowHost(View root, Environment env, Size size)
    : impl_(std::make_unique<Impl>(std::move(root), std::move(env), size)) {
    impl_->window = std::make_unique<HostWindow>(impl_->graph, [this] { renderFrame(); }, [this] { impl_->frameTimer.start(0); });
    // The free area is in the window system's points, so a scale factor shrinks it.
    const QScreen* screen = impl_->window->screen();
    const QRect free = screen ? screen->availableGeometry() : QRect();
    const Size first = firstWindowSize(size, {double(free.width()), double(free.height())});
    impl_->window->setMinimumSize(QSize(int(std::min(minimumWindowSize.width, first.width)),
                                        int(std::min(minimumWindowSize.height, first.height))));
    impl_->window->resize(int(first.width), int(first.height));
    impl_->graph.setSize(first);
    impl_->window->setTitle(QStringLiteral("TalvoChat"));
    impl_->accessibility = std::make_unique<AccessibilityBridge>(*impl_->window, impl_->graph);
    // Changes are coalesced into one frame; animations ask for the next one at 60 per second,
    // or when their next step shows (Graph::animationFrameWaitMs).
    impl_->frameTimer.setSingleShot(true);
    impl_->frameTimer.setInterval(0);
    QObject::connect(&impl_->frameTimer, &QTimer::timeout, [this] { renderFrame(); });
    impl_->gestureTimer.setSingleShot(true);
    QObject::connect(&impl_->gestureTimer, &QTimer::timeout, [this] { renderFrame(); });
    // A frame asked for comes at once, or a frame's time after the last one while something
    // animates, even when the timer waits longer for an animation's next step that shows.
    impl_->frameTimer.setTimerType(Qt::PreciseTimer);
    impl_->graph.setFrameRequest([this] {
        const int wait = impl_->graph.animating() ? impl_->waitFromLastFrame(16) : 0;
        if (!impl_->frameTimer.isActive() || impl_->frameTimer.remainingTime() > wait) impl_->frameTimer.start(wait);
    });
    // Focus moved or the focused field changed: the input method asks again, and the
    // on-screen keyboard shows while a field has focus.
    impl_->graph.setInputMethodObserver([this] {
        QInputMethod* im = QGuiApplication::inputMethod();
        if (!im || QGuiApplication::focusWindow() != impl_->window.get()) return;
        im->update(Qt::ImQueryAll);
        im->setVisible(impl_->graph.inputMethodQuery().enabled);
    });
}

WindowHost::~WindowHost() {
    if (impl_->keepTimer.isActive()) impl_->keepNow();
}

void WindowHost::keepFrame(std::optional<Rect> kept, std::function<void(Rect)> keep) {
    Impl& m = *impl_;
    if (kept && kept->width > 0 && kept->height > 0) {
        // The free area of the screen the window stood on, or of the one it opens on now.
        const QPoint middle(int(kept->midX()), int(kept->midY()));
        const QScreen* screen = QGuiApplication::screenAt(middle);
        if (!screen) screen = m.window->screen();
        const QRect a = screen ? screen->availableGeometry() : QRect();
        const Rect r = keptWindowFrame(*kept, {double(a.x()), double(a.y()), double(a.width()), double(a.height())});
        m.window->setGeometry(int(r.x), int(r.y), int(r.width), int(r.height));
        m.graph.setSize(r.size());
    }
    m.keep = std::move(keep);
    m.keepTimer.setSingleShot(true);
    m.keepTimer.setInterval(400);
    QObject::connect(&m.keepTimer, &QTimer::timeout, [this] { impl_->keepNow(); });
    m.window->frameChanged = [this] { impl_->keepTimer.start(); };
}

void WindowHost::followDesktopAppearance() {
    auto apply = [this](const DesktopAppearance& a) {
        Environment env = impl_->graph.environment();
        if (env.colorScheme == a.colorScheme && env.reduceMotion == a.reduceMotion) return;
        env.colorScheme = a.colorScheme;
        env.reduceMotion = a.reduceMotion;
        impl_->graph.setEnvironment(std::move(env));
        impl_->graph.requestFrame();
    };
    impl_->desktop = std::make_unique<DesktopSettings>(apply);
    apply(impl_->desktop->current());
}

void WindowHost::show() { impl_->window->show(); }
Graph& WindowHost::graph() { return impl_->graph; }
QWindow* WindowHost::window() { return impl_->window.get(); }

void WindowHost::renderFrame() {
    auto& m = *impl_;
    m.lastFrame = std::chrono::steady_clock::now();
    HostWindow& w = *m.window;
    const double dpr = w.devicePixelRatio();
    const QSize px(int(std::ceil(w.width() * dpr)), int(std::ceil(w.height() * dpr)));
    if (m.image.size() != px) m.image = QImage(px, QImage::Format_ARGB32_Premultiplied);
    const std::vector<Rect> changed = renderChanges(m.graph, m.image, dpr);
    // Only what changed goes to the window (nothing, when an animation's step showed no change).
    if (w.isExposed() && (!changed.empty() || w.showAll)) {
        const QRect all(0, 0, w.width(), w.height());
        QRegion region;
        if (w.showAll) region = all;
        else
            for (const Rect& r : changed)
                region += QRect(int(std::floor(r.x)), int(std::floor(r.y)), int(std::ceil(r.maxX())) - int(std::floor(r.x)),
                                int(std::ceil(r.maxY())) - int(std::floor(r.y))).intersected(all);
        w.showAll = false;
        w.store().beginPaint(region);
        QPainter p(w.store().paintDevice());
        p.setClipRegion(region);
        p.drawImage(QRectF(all), m.image);
        p.end();
        w.store().endPaint();
        w.store().flush(region);
    }
    m.accessibility->frameSettled();
    if (m.graph.animating()) m.frameTimer.start(m.waitFromLastFrame(m.graph.animationFrameWaitMs()));
    if (auto due = m.graph.nextTimerDue()) {
        const double wait = std::max(0.0, *due - m.graph.nowSeconds());
        m.gestureTimer.start(int(std::ceil(wait * 1000)));
    }
}

}  // namespace talvo::ui
