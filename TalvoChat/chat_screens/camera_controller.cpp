/*
 * Keeps the camera's device work off the main thread: requests go out through onSession, and what
 * comes of them returns through toMain. Session is the state the worker owns, while Alive is a
 * token that lets late results notice that the controller is gone. A successful configuration sets
 * the input and opens the preview to frames; capture and torch requests arrive as notifications.
 * CameraPreview makes the controller on its first body, then passes it the wanted camera and the
 * current callbacks.
 */
#include "TalvoChat/chat_screens/camera_controller.h"

#include "platform/async/main_thread.h"
#include "platform/media/serial_queue.h"

namespace talvo {

using platform::CameraPhoto;

struct CameraController::Session {
    std::unique_ptr<platform::CameraSession> session;
    bool isConfigured = false;
    bool torchOn = false;  // what the controller last set
};

CameraController::CameraController(platform::CameraSystem& system)
    : system_(system), alive_(std::make_shared<Alive>(Alive{this})), session_(std::make_shared<Session>()),
      queue_(std::make_unique<platform::SerialQueue>("app.talvo.camera.session")) {
    // The session's objects belong to the worker, so the worker makes them.
    std::weak_ptr<Alive> alive = alive_;
    // This task is queued before all others, so later ones can use s.session without a null check.
    // It may use the raw this because the destructor waits for the worker; the handlers set here
    // can fire later and hold the weak token instead.
    onSession([this, alive](Session& s) {
        s.session = system_.makeSession();
        s.session->setFrameHandler([alive](platform::CameraFrame frame) {
            toMain(alive, [frame = std::move(frame)](CameraController& c) {
                if (c.previewInstalled.peek()) c.previewFrame = frame;
            });
        });
        s.session->setFailureHandler([alive] { toMain(alive, [](CameraController& c) { c.markUnavailable(); }); });
    });
}

CameraController::~CameraController() {
    // Dropped first, so work already posted to the main thread finds no controller and does
    // nothing.
    alive_.reset();
    // The last reference to the session goes with this task, so it is torn down on its worker.
    queue_->async([session = std::move(session_)]() mutable {
        if (session->session) {
            session->session->setFrameHandler({});
            if (session->session->isRunning()) session->session->stop();
        }
        // Released explicitly inside the task, not whenever the queue gets round to destroying the
        // task object.
        session.reset();
    });
    queue_.reset();
}

void CameraController::onSession(std::function<void(Session&)> work) {
    // Held weakly so that queued work never owns the session; the last reference is left to the
    // destructor's task.
    std::weak_ptr<Session> weak = session_;
    queue_->async([weak, work = std::move(work)] {
        if (auto s = weak.lock()) work(*s);
    });
}

void CameraController::toMain(std::weak_ptr<Alive> alive, std::function<void(CameraController&)> work) {
    platform::postToMain([alive = std::move(alive), work = std::move(work)] {
        if (auto a = alive.lock()) work(*a->controller);
    });
}

void CameraController::viewDidLoad() {
    configureSession(currentMode);
    auto& center = platform::NotificationCenter::defaultCenter();
    captureObserver_ = center.addObserver(NotificationName::cameraCapture, [this](const auto&) { captureRequested(); });
    torchObserver_ = center.addObserver(NotificationName::cameraTorch, [this](const auto&) { torchToggled(); });
}

void CameraController::viewWillAppear() {
    onSession([](Session& s) {
        if (!s.session->isRunning()) s.session->start();
    });
}

void CameraController::viewWillDisappear() {
    onSession([](Session& s) {
        if (s.session->isRunning()) s.session->stop();
    });
}

void CameraController::update(CameraFacing mode) {
    // The view calls this on every body pass, so an unchanged mode must cost nothing. On a change
    // the torch reset is queued ahead of the new input.
    if (currentMode == mode) return;
    currentMode = mode;
    onSession([](Session& s) { s.torchOn = false; });
    configureSession(mode);
}

void CameraController::configureSession(CameraFacing facing) {
    const auto position = facing == CameraFacing::front ? platform::CameraPosition::front : platform::CameraPosition::back;
    auto device = platform::cameraDevice(system_, position);
    std::weak_ptr<Alive> alive = alive_;
    if (!device) {
        // No camera: nothing is queued and the session keeps what it had. Said later, never
        // from inside the view update that made the controller.
        toMain(alive, [](CameraController& c) { c.markUnavailable(); });
        return;
    }
    onSession([device = *device, alive](Session& s) {
        // A failed input leaves the session with none at all.
        if (!s.session->setInput(device)) {
            toMain(alive, [](CameraController& c) { c.markUnavailable(); });
            return;
        }
        s.isConfigured = true;
        toMain(alive, [](CameraController& c) { c.installPreviewLayer(); });
    });
}

void CameraController::installPreviewLayer() {
    if (previewInstalled.peek()) return;
    previewInstalled = true;
}

void CameraController::captureRequested() {
    std::weak_ptr<Alive> alive = alive_;
    // A request made while the session is stopped or has no input is answered at once with an
    // empty photo, so the screen is not left waiting.
    auto answer = [alive](CameraPhoto photo) {
        toMain(alive, [photo = std::move(photo)](CameraController& c) { c.deliver(photo); });
    };
    onSession([answer](Session& s) {
        if (s.session->isRunning() && s.session->hasInput()) s.session->capturePhoto(answer);
        else answer({});
    });
}

void CameraController::torchToggled() {
    onSession([](Session& s) {
        // The new state is the opposite of torchOn. If it is false and switching on is refused, it
        // stays false and the next request tries on again.
        if (!s.session->hasInput()) return;
        // A refused torch (none on this camera, or it would not switch) leaves the state as it was.
        if (s.session->setTorch(!s.torchOn)) s.torchOn = !s.torchOn;
    });
}

void CameraController::deliver(const CameraPhoto& photo) {
    if (onCapture) onCapture(photo);
}

void CameraController::markUnavailable() {
    // A missing device, a refused input and a backend failure all end here; only the first of them
    // is reported.
    if (unavailable.peek()) return;
    unavailable = true;
    if (onUnavailable) onUnavailable();
}

void CameraController::waitForSessionForTesting() { queue_->waitUntilIdle(); }

// ---- the hosting view ----

ui::View CameraPreview::body(ui::Context&, State& s) const {
    using namespace ui;
    // viewDidLoad configures the default back camera. If the screen wants the front one, the
    // update below queues a second configuration after it.
    if (!s.controller) {
        s.controller = std::make_shared<CameraController>();
        s.controller->onCapture = onCapture;
        s.controller->onUnavailable = onUnavailable;
        s.controller->viewDidLoad();
    }
    s.controller->onCapture = onCapture;
    s.controller->onUnavailable = onUnavailable;
    s.controller->update(mode);

    const auto& controller = s.controller;
    View preview = EmptyView();
    if (controller->previewInstalled() && controller->previewFrame())
        preview = Image(ImageBytes{controller->previewFrame()}, {.resizable = true, .contentMode = ContentMode::fill});
    // The closures must not own the controller, or the view tree could delay the destructor that
    // stops the session.
    std::weak_ptr<CameraController> weak = controller;
    // An overlay never sizes its base, so a filled frame cannot widen the screen around it.
    return Fill(Color::black)
        .overlay(preview)
        .clipped()
        .onAppear([weak] {
            if (auto c = weak.lock()) c->viewWillAppear();
        })
        .onDisappear([weak] {
            if (auto c = weak.lock()) c->viewWillDisappear();
        });
}

}  // namespace talvo
