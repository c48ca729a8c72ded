#pragma once
// Owns the capture session behind the camera screen: live preview, back/front switch,
// torch and stills. Lives on the main thread; every session call runs in order on one
// serial worker, and results come back to the main thread.
#include <functional>
#include <memory>
#include <string>

#include "platform/async/observation.h"
#include "platform/media/camera_device.h"
#include "platform/store/notifications.h"
#include "platform/ui/view.h"

namespace talvo {

namespace platform {
class SerialQueue;
}

enum class CameraFacing { front, back };

namespace NotificationName {
inline const std::string cameraCapture = "app.talvo.camera.capture";
inline const std::string cameraTorch = "app.talvo.camera.torch";
}  // namespace NotificationName

class CameraController {
public:
    explicit CameraController(platform::CameraSystem& system = platform::systemCamera());
    // Stops the session on its worker and waits for the worker to finish.
    ~CameraController();
    CameraController(const CameraController&) = delete;
    CameraController& operator=(const CameraController&) = delete;

    std::function<void(const platform::CameraPhoto&)> onCapture;
    // Called once, on the main thread, when no camera works: there is none, the one
    // asked for cannot be opened, or its backend reported a failure.
    std::function<void()> onUnavailable;
    CameraFacing currentMode = CameraFacing::back;

    // The newest preview frame; shown once the first configuration succeeded.
    platform::Field<platform::CameraFrame> previewFrame;
    platform::Field<bool> previewInstalled{false};
    platform::Field<bool> unavailable{false};

    // The view's lifecycle.
    void viewDidLoad();
    void viewWillAppear();
    void viewWillDisappear();
    // The screen asked for another camera: the torch is forgotten and the session re-built.
    void update(CameraFacing mode);

    void configureSession(CameraFacing facing);
    void captureRequested();
    void torchToggled();

    // Blocks until the worker has run everything queued so far (tests).
    void waitForSessionForTesting();

private:
    struct Session;
    struct Alive {
        CameraController* controller;
    };
    void deliver(const platform::CameraPhoto& photo);
    void markUnavailable();
    void installPreviewLayer();
    // Runs `work` on the worker with the session; it is skipped once the controller is gone.
    void onSession(std::function<void(Session&)> work);
    // Runs `work` on the main thread while the controller still exists.
    static void toMain(std::weak_ptr<Alive> alive, std::function<void(CameraController&)> work);

    platform::CameraSystem& system_;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<Session> session_;  // touched only on the worker
    std::unique_ptr<platform::SerialQueue> queue_;
    platform::ObserverToken captureObserver_;
    platform::ObserverToken torchObserver_;
};

// Hosts a CameraController for the screen: `mode` is the camera wanted, `onCapture` gets
// every capture result on the main thread (an empty photo when it failed), and
// `onUnavailable` hears that no camera works.
struct CameraPreview {
    CameraFacing mode = CameraFacing::back;
    std::function<void(const platform::CameraPhoto&)> onCapture;
    std::function<void()> onUnavailable;

    struct State {
        std::shared_ptr<CameraController> controller;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
