/*
 * Picks a camera by position and hands out the camera system in use. A test's system is looked for
 * on every call, so it can be put in or taken out at any time; the real one is made on the first
 * call without it and then kept. If the media module does not open, a system with no devices
 * stands in for good, and callers need no separate path.
 */
#include "platform/media/camera_device.h"

#include "platform/media/fake_camera.h"
#include "platform/media/media_module.h"
#include "platform/system/shared_library.h"

namespace talvo::platform {

namespace {
// Not owned: whoever sets it keeps it alive until it is replaced or set back to null.
CameraSystem* testCamera = nullptr;
}

std::optional<CameraDeviceInfo> cameraDevice(const CameraSystem& system, CameraPosition position) {
    const auto inputs = system.videoInputs();
    for (const auto& device : inputs)
        if (device.position == position) return device;
    // With only a back camera, a request for the front one gets the back one.
    if (!inputs.empty()) return inputs.front();
    return std::nullopt;
}

CameraSystem& systemCamera() {
    if (testCamera) return *testCamera;
    static const std::unique_ptr<CameraSystem> real = []() -> std::unique_ptr<CameraSystem> {
        std::string why;
        if (const MediaModule* module = mediaModule(&why)) return module->makeCameraSystem();
        // Without the media library the machine shows no camera, as one without a camera does.
        reportUnavailable("the camera", why);
        return std::make_unique<FakeCameraSystem>("", std::vector<CameraDeviceInfo>{});
    }();
    return *real;
}

void setSystemCameraForTesting(CameraSystem* system) { testCamera = system; }

}  // namespace talvo::platform
