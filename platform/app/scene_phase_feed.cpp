/*
 * Turns window and application events into one scene phase. They all lead to update(), which reads
 * the window afresh into the facts and stores what scenePhaseFor makes of them. The facts started,
 * hasBeenActive and quitting are set but never cleared, so the phase depends on the past too.
 */
#include "platform/app/scene_phase_feed.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWindow>

namespace talvo::platform {

ScenePhase scenePhaseFor(const WindowFacts& facts) {
    // The order of the tests decides: quitting wins over everything, and a window not yet exposed
    // once is active although it would fail the visibility test below.
    if (facts.quitting) return ScenePhase::background;
    if (!facts.started) return ScenePhase::active;
    if (!facts.visible || !facts.exposed) return ScenePhase::background;
    if (!facts.applicationActive && facts.hasBeenActive) return ScenePhase::inactive;
    return ScenePhase::active;
}

struct ScenePhaseFeed::Impl : QObject {
    QPointer<QWindow> window;
    WindowFacts facts;

    void update() {
        if (window) {
            const QWindow::Visibility v = window->visibility();
            facts.visible = window->isVisible() && v != QWindow::Minimized && v != QWindow::Hidden;
            facts.exposed = window->isExposed();
            if (facts.exposed) facts.started = true;
        }
        facts.applicationActive = QGuiApplication::applicationState() == Qt::ApplicationActive;
        // Comes after started is brought up to date, so focus gained before the first exposure
        // does not count.
        if (facts.applicationActive && facts.started) facts.hasBeenActive = true;
        Scene::shared().phase = scenePhaseFor(facts);
    }

    // The filter runs before the window handles the event, so update() is queued to read the
    // window afterwards.
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Exposure has no signal of its own; the window still handles the event.
        if (watched == window && event->type() == QEvent::Expose) QMetaObject::invokeMethod(this, [this] { update(); }, Qt::QueuedConnection);
        return false;
    }
};

ScenePhaseFeed::ScenePhaseFeed(QWindow* window) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->window = window;
    window->installEventFilter(impl);
    QObject::connect(window, &QWindow::visibilityChanged, impl, [impl] { impl->update(); });
    QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, impl, [impl] { impl->update(); });
    // Closing the window ends the program: the scene goes to the background first,
    // which is when the conversations are saved.
    QObject::connect(qGuiApp, &QCoreApplication::aboutToQuit, impl, [impl] {
        // Set before update(), which then yields background even while the window is still
        // showing.
        impl->facts.quitting = true;
        impl->update();
    });
}

ScenePhaseFeed::~ScenePhaseFeed() = default;

}  // namespace talvo::platform
