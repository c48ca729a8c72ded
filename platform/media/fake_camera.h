#pragma once
// A camera for tests and demos: devices are described, frames and stills come from an image
// file. Every session call is logged with whether it ran on the main thread.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/camera_device.h"

namespace talvo::platform {

class FakeCameraSystem final : public CameraSystem {
public:
    struct Call {
        std::string what;  // "setInput <id>", "start", "stop", "torch on", "capture" ...
        bool onMainThread = false;
    };

    // `imageFile`: the picture every frame and still shows (read when a frame or still is made).
    FakeCameraSystem(std::string imageFile, std::vector<CameraDeviceInfo> devices);

    // Settable by tests at any time (read under the lock by the session).
    CameraAuthorization status = CameraAuthorization::authorized;
    bool grantAccess = true;
    bool failInput = false;
    // The input fails once the session starts, as a backend error would report it.
    bool failOnStart = false;
    bool failCapture = false;
    std::string settings;

    std::vector<CameraDeviceInfo> videoInputs() const override { return devices_; }
    CameraAuthorization authorizationStatus() const override { return status; }
    void requestAccess(std::function<void(bool)> done) override;
    std::string settingsURL() const override { return settings; }
    std::unique_ptr<CameraSession> makeSession() override;

    std::vector<Call> calls() const;
    bool torchOn() const;
    std::string currentInput() const;
    int sessionsMade() const;
    int accessRequests() const { return accessRequests_; }

private:
    friend class FakeCameraSession;
    void log(std::string what);

    std::string imageFile_;
    std::vector<CameraDeviceInfo> devices_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    bool torch_ = false;
    std::string input_;
    int sessions_ = 0;
    int accessRequests_ = 0;
};

}  // namespace talvo::platform
