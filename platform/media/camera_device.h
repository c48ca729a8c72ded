#pragma once
// The camera as the app sees it: the devices there are, the access status, and sessions
// that preview, switch input, toggle the torch and take stills. Free of Qt.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo::platform {

enum class CameraPosition { unspecified, front, back };

struct CameraDeviceInfo {
    std::string id;
    std::string name;
    CameraPosition position = CameraPosition::unspecified;
    bool hasTorch = false;
    friend bool operator==(const CameraDeviceInfo&, const CameraDeviceInfo&) = default;
};

enum class CameraAuthorization { notDetermined, authorized, denied, restricted };

// One still: encoded image bytes (JPEG from the real camera) and its size in pixels.
// Empty (no bytes, zero size) when the capture failed.
struct CameraPhoto {
    std::shared_ptr<const std::string> bytes;
    int width = 0;
    int height = 0;
    bool empty() const { return !bytes || bytes->empty() || width <= 0 || height <= 0; }
};

// One preview frame, encoded (JPEG) for the image view.
using CameraFrame = std::shared_ptr<const std::string>;

// A capture session. It is made on a session worker and every call to it is made there;
// callbacks it is given are called on that worker.
class CameraSession {
public:
    virtual ~CameraSession() = default;
    // Replaces every current input by the device; false (and no input) when it cannot be opened.
    virtual bool setInput(const CameraDeviceInfo& device) = 0;
    virtual bool hasInput() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isRunning() const = 0;
    // Switches the current input's torch; false when there is none or it refuses.
    virtual bool setTorch(bool on) = 0;
    // Takes one still; `done` gets an empty photo when the capture fails.
    virtual void capturePhoto(std::function<void(CameraPhoto)> done) = 0;
    // Receives the preview frames while the session runs.
    virtual void setFrameHandler(std::function<void(CameraFrame)> handler) = 0;
    // Told when the current input stops working (the device or its backend failed, it was
    // unplugged, another program holds it): nothing more will come from it.
    virtual void setFailureHandler(std::function<void()> handler) = 0;
};

// The machine's cameras. Lookups and the access status are asked on the main thread.
class CameraSystem {
public:
    virtual ~CameraSystem() = default;
    virtual std::vector<CameraDeviceInfo> videoInputs() const = 0;
    virtual CameraAuthorization authorizationStatus() const = 0;
    // Asks for access; `done` runs on the main thread with the answer.
    virtual void requestAccess(std::function<void(bool granted)> done) = 0;
    // Where the user allows the camera; empty where the system has no such page.
    virtual std::string settingsURL() const { return {}; }
    // Called on the session worker.
    virtual std::unique_ptr<CameraSession> makeSession() = 0;
};

// The camera at a position, else the default (first) camera of any kind, else nothing.
std::optional<CameraDeviceInfo> cameraDevice(const CameraSystem& system, CameraPosition position);

// The machine's cameras through the multimedia framework; a test can put a fake in its place.
CameraSystem& systemCamera();
void setSystemCameraForTesting(CameraSystem* system);

}  // namespace talvo::platform
