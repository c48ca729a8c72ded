#pragma once
// The QR scanner: a full-screen camera that reads the pairing QR code the companion shows
// on the computer's screen. Frames are decoded on a worker thread; a valid pairing link
// goes to the presenter, a foreign code raises a short banner and scanning goes on.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/computer/pairing_payload.h"
#include "TalvoChat/foundation/camera_permission.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/media/camera_device.h"
#include "platform/ui/view.h"

namespace talvo {

namespace platform {
class SerialQueue;
}

// The text of the first QR code in an encoded picture (JPEG, PNG), or none.
std::optional<std::string> decodeQRCode(const std::string& encodedPicture);

// Owns the capture session behind the scanner. Lives on the main thread; the session is
// started and stopped on its serial worker "app.talvo.qr.session", frames are decoded on
// a second worker (one at a time; frames that come while one is decoded are skipped),
// and decoded texts come back to the main thread.
class QRScannerController {
public:
    explicit QRScannerController(platform::CameraSystem& system = platform::systemCamera());
    ~QRScannerController();
    QRScannerController(const QRScannerController&) = delete;
    QRScannerController& operator=(const QRScannerController&) = delete;

    // Gets each decoded text on the main thread; true when it was taken as a pairing code.
    std::function<bool(const std::string&)> onCode;

    platform::Field<platform::CameraFrame> previewFrame;

    void viewDidLoad();  // configures the session once
    void viewWillAppear();
    void viewWillDisappear();

    // One decoded text: ignored once a code was taken, and when it repeats the last text
    // handed on within 1.2 s.
    void handleDecodedText(const std::string& text);
    bool didFindCode() const { return didFindCode_; }

    // Blocks until both workers have run everything queued so far (tests).
    void waitForWorkersForTesting();

private:
    struct Session;
    struct Alive {
        QRScannerController* controller;
    };
    void onSession(std::function<void(Session&)> work);
    void stopSession();

    platform::CameraSystem& system_;
    std::shared_ptr<Alive> alive_;
    std::shared_ptr<Session> session_;  // touched only on the session worker
    std::unique_ptr<platform::SerialQueue> sessionQueue_;
    std::shared_ptr<platform::SerialQueue> decodeQueue_;
    bool didFindCode_ = false;
    std::string lastValue_;
    std::optional<std::chrono::steady_clock::time_point> lastAt_;
};

struct QRScannerView {
    std::function<void(const ComputerPairingPayload&)> onCode;

    struct Surroundings {
        bool hapticsEnabled = true;
        ui::EnvironmentAction dismiss;
        ui::OpenURLAction openURL;
        std::function<void(const ComputerPairingPayload&)> onCode;
    };

    class Model : public CameraPermission {
    public:
        explicit Model(platform::CameraSystem& camera = platform::systemCamera());
        ~Model();

        platform::Field<bool> invalidCode{false};
        platform::Field<double> scanOffset{-104};

        // A scanned text: true when it is a pairing link (handed on, and the scanner closes).
        bool handleScannedText(const std::string& text, const Surroundings& s);
        void close(const Surroundings& s);
        // The view left the screen: the pending hide of the banner is dropped.
        void disappeared();

    private:
        std::optional<platform::Task<void>> invalidTask_;
        std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    };

    struct State {
        std::shared_ptr<Model> model;
        std::shared_ptr<QRScannerController> controller;
    };
    ui::View body(ui::Context& c, State& s) const;
};

}  // namespace talvo
