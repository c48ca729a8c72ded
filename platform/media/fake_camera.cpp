/*
 * Plays a camera from one image file and records what was asked of it. Sessions keep their own
 * input, running state and handlers, and mirror the input and torch into the system that made
 * them, where a test reads them. The system's mutex guards the call log and that mirrored state,
 * since session calls and the test may be on different threads.
 */
#include "platform/media/fake_camera.h"

#include <QFile>
#include <QImage>

#include "platform/async/main_thread.h"

namespace talvo::platform {

// Holds a plain reference to its system, so the system must outlive every session it makes.
class FakeCameraSession final : public CameraSession {
public:
    explicit FakeCameraSession(FakeCameraSystem& system) : system_(system) {}

    bool setInput(const CameraDeviceInfo& device) override {
        // log() takes the same non-recursive mutex, so it has to finish before the lock below is
        // taken.
        system_.log("setInput " + device.id);
        std::lock_guard lock(system_.mutex_);
        // The old input and torch state go before the failure check, so a refused switch ends with
        // no input instead of the previous one.
        input_.reset();
        system_.input_.clear();
        system_.torch_ = false;
        if (system_.failInput) return false;
        input_ = device;
        system_.input_ = device.id;
        // Frames come one at a time, here and at start(), not as a steady stream. A switch while
        // running therefore shows the new input at once.
        if (running_) sendFrame();
        return true;
    }
    bool hasInput() const override { return input_.has_value(); }
    void start() override {
        system_.log("start");
        // Set before the failure check: a start that loses its input still leaves isRunning() true
        // until stop().
        running_ = true;
        bool fail;
        {
            // The flag is copied and the lock released before a handler runs, so a handler called
            // from start() may use the system's locking getters.
            std::lock_guard lock(system_.mutex_);
            fail = system_.failOnStart;
        }
        if (input_ && fail) {
            input_.reset();
            if (failed_) failed_();
            return;
        }
        if (input_) sendFrame();
    }
    void stop() override {
        system_.log("stop");
        running_ = false;
    }
    bool isRunning() const override { return running_; }
    bool setTorch(bool on) override {
        system_.log(on ? "torch on" : "torch off");
        // A refused torch call is already in the log, but torch_ keeps its value.
        if (!input_ || !input_->hasTorch) return false;
        std::lock_guard lock(system_.mutex_);
        system_.torch_ = on;
        return true;
    }
    void capturePhoto(std::function<void(CameraPhoto)> done) override {
        system_.log("capture");
        bool fail;
        {
            std::lock_guard lock(system_.mutex_);
            fail = system_.failCapture;
        }
        // A still needs an input and a running session. Success or failure, done is called before
        // capturePhoto returns.
        if (fail || !input_ || !running_) return done({});
        auto bytes = readImage();
        QImage image;
        // Decoded only to learn the size; the photo carries the file's bytes unchanged. A file
        // that is no image gives an empty photo, though sendFrame would pass its bytes on.
        if (!bytes || !image.loadFromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size())))
            return done({});
        done({bytes, image.width(), image.height()});
    }
    void setFrameHandler(std::function<void(CameraFrame)> handler) override { frames_ = std::move(handler); }
    void setFailureHandler(std::function<void()> handler) override { failed_ = std::move(handler); }

private:
    std::shared_ptr<const std::string> readImage() const {
        QFile file(QString::fromStdString(system_.imageFile_));
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        const QByteArray data = file.readAll();
        return std::make_shared<const std::string>(data.constData(), static_cast<std::size_t>(data.size()));
    }
    void sendFrame() {
        if (!frames_) return;
        if (auto bytes = readImage()) frames_(std::move(bytes));
    }

    FakeCameraSystem& system_;
    std::optional<CameraDeviceInfo> input_;
    bool running_ = false;
    std::function<void(CameraFrame)> frames_;
    std::function<void()> failed_;
};

FakeCameraSystem::FakeCameraSystem(std::string imageFile, std::vector<CameraDeviceInfo> devices)
    : imageFile_(std::move(imageFile)), devices_(std::move(devices)) {}

void FakeCameraSystem::requestAccess(std::function<void(bool)> done) {
    ++accessRequests_;
    // Copied now, so changing grantAccess after the request does not alter the answer already on
    // its way.
    const bool granted = grantAccess;
    postToMain([done = std::move(done), granted] { done(granted); });
}

std::unique_ptr<CameraSession> FakeCameraSystem::makeSession() {
    log("makeSession");
    {
        std::lock_guard lock(mutex_);
        ++sessions_;
    }
    return std::make_unique<FakeCameraSession>(*this);
}

void FakeCameraSystem::log(std::string what) {
    // Asked on the caller's own thread, which is what the log entry reports.
    const bool main = isMainThread();
    std::lock_guard lock(mutex_);
    calls_.push_back({std::move(what), main});
}

// Returns a copy, so a test can go through it while a session goes on adding calls.
std::vector<FakeCameraSystem::Call> FakeCameraSystem::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}
bool FakeCameraSystem::torchOn() const {
    std::lock_guard lock(mutex_);
    return torch_;
}
std::string FakeCameraSystem::currentInput() const {
    std::lock_guard lock(mutex_);
    return input_;
}
int FakeCameraSystem::sessionsMade() const {
    std::lock_guard lock(mutex_);
    return sessions_;
}

}  // namespace talvo::platform
