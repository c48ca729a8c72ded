#include "platform/media/camera_device.h"

namespace talvo::platform {

std::unique_ptr<CameraSystem> makeQtCameraSystem();  // qt_camera.cpp

namespace {
CameraSystem* testCamera = nullptr;
}

std::optional<CameraDeviceInfo> cameraDevice(const CameraSystem& system, CameraPosition position) {
    const auto inputs = system.videoInputs();
    for (const auto& device : inputs)
        if (device.position == position) return device;
    if (!inputs.empty()) return inputs.front();
    return std::nullopt;
}

CameraSystem& systemCamera() {
    if (testCamera) return *testCamera;
    static const std::unique_ptr<CameraSystem> real = makeQtCameraSystem();
    return *real;
}

void setSystemCameraForTesting(CameraSystem* system) { testCamera = system; }

}  // namespace talvo::platform
