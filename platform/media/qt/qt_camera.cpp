// The machine's cameras through QtMultimedia, in the media library (media_module.h). The
// session's objects are made on the session worker, so their signals arrive there too.
#include <QBuffer>
#include <QCamera>
#include <QCameraDevice>
#include <QElapsedTimer>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>

#include <map>

#include "platform/media/camera_device.h"

namespace talvo::platform {
namespace {

CameraPosition positionOf(QCameraDevice::Position p) {
    switch (p) {
    case QCameraDevice::FrontFace: return CameraPosition::front;
    case QCameraDevice::BackFace: return CameraPosition::back;
    default: return CameraPosition::unspecified;
    }
}

// Encodes in memory and returns null when the image cannot be written. Preview frames are then
// skipped, and photoOf() turns the null into an empty photo.
std::shared_ptr<const std::string> encodeJPEG(const QImage& image, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", quality)) return nullptr;
    return std::make_shared<const std::string>(out.constData(), static_cast<std::size_t>(out.size()));
}

// Preview frames are re-encoded for the image view, so they are kept small and few.
constexpr int previewLongestSide = 960;
// 66 ms lets through about 15 frames a second. From a camera giving 30, with frames some 33 ms
// apart, about every second one is shown.
constexpr qint64 previewIntervalMs = 66;

// One capture session whose camera can be changed while the image capture and the preview sink
// stay connected. Photos travel from capturePhoto() through pending_ to finish(); preview frames
// go from the sink straight to frameHandler_.
class QtCameraSession final : public CameraSession {
public:
    QtCameraSession() {
        session_.setImageCapture(&capture_);
        session_.setVideoOutput(&sink_);
        QObject::connect(&capture_, &QImageCapture::imageCaptured, &capture_, [this](int id, const QImage& image) {
            finish(id, image.isNull() ? CameraPhoto{} : photoOf(image));
        });
        // A failed capture is answered as well, with an empty photo, so that its entry does not
        // stay in pending_.
        QObject::connect(&capture_, &QImageCapture::errorOccurred, &capture_,
                         [this](int id, QImageCapture::Error, const QString&) { finish(id, {}); });
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, &sink_, [this](const QVideoFrame& frame) {
            // The timer is invalid until its first restart, so the first frame passes at once.
            if (!frameHandler_ || (sinceFrame_.isValid() && sinceFrame_.elapsed() < previewIntervalMs)) return;
            // Restarted before the conversion, so the time spent encoding counts towards the
            // interval, and a frame that cannot be converted uses up its turn.
            sinceFrame_.restart();
            QImage image = frame.toImage();
            if (image.isNull()) return;
            // Only larger frames are scaled, and the proportions are kept: 1920 by 1080 becomes
            // 960 by 540, while 640 by 480 stays as it is.
            if (std::max(image.width(), image.height()) > previewLongestSide)
                image = image.scaled(previewLongestSide, previewLongestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            if (auto bytes = encodeJPEG(image, 70)) frameHandler_(std::move(bytes));
        });
    }

    ~QtCameraSession() override {
        session_.setCamera(nullptr);
        // Photos still awaited are answered with an empty one, so no caller is left waiting for a
        // session that is gone.
        for (auto& [id, done] : pending_) done({});
    }

    // Swaps the camera, letting go of the old one before the new one is opened. On false the
    // session has no input, but running_ keeps its value, so a later successful call starts its
    // camera if the session was running.
    bool setInput(const CameraDeviceInfo& device) override {
        const bool wasRunning = isRunning();
        session_.setCamera(nullptr);
        camera_.reset();
        for (const QCameraDevice& d : QMediaDevices::videoInputs()) {
            if (d.id().toStdString() != device.id) continue;
            auto camera = std::make_unique<QCamera>(d);
            if (camera->error() != QCamera::NoError) return false;
            // A camera that is listed can still fail once it is started (busy, no driver
            // support, a backend without a capture pipeline).
            QObject::connect(camera.get(), &QCamera::errorOccurred, camera.get(), [this](QCamera::Error error, const QString&) {
                // The handler is looked up when the error happens, so one set after setInput() is
                // still called.
                if (error != QCamera::NoError && failureHandler_) failureHandler_();
            });
            camera_ = std::move(camera);
            // The new camera joins the session before it is started, so its first frames have
            // somewhere to go.
            session_.setCamera(camera_.get());
            if (wasRunning) camera_->start();
            return true;
        }
        return false;
    }
    bool hasInput() const override { return camera_ != nullptr; }
    void start() override {
        // Remembered even without a camera; setInput() then starts the camera that it is given.
        running_ = true;
        if (camera_) camera_->start();
    }
    void stop() override {
        running_ = false;
        if (camera_) camera_->stop();
    }
    bool isRunning() const override { return running_; }

    bool setTorch(bool on) override {
        if (!camera_) return false;
        const auto mode = on ? QCamera::TorchOn : QCamera::TorchOff;
        // Support for the lit mode is asked for in both directions, so a camera without a torch
        // gives false for off too.
        if (!camera_->isTorchModeSupported(QCamera::TorchOn)) return false;
        camera_->setTorchMode(mode);
        // The mode is read back, so true means that the camera reports the requested mode, not
        // just that it was asked for.
        return camera_->torchMode() == mode;
    }

    void capturePhoto(std::function<void(CameraPhoto)> done) override {
        // Without a camera, or while the capture is not ready, done is called with an empty photo
        // before this returns. Callers must be ready for an answer from within the call.
        if (!camera_ || !capture_.isReadyForCapture()) return done({});
        const int id = capture_.capture();
        if (id < 0) return done({});
        // Kept under Qt's capture id, which the signals repeat, so that each result finds its own
        // callback.
        pending_[id] = std::move(done);
    }

    void setFrameHandler(std::function<void(CameraFrame)> handler) override { frameHandler_ = std::move(handler); }
    void setFailureHandler(std::function<void()> handler) override { failureHandler_ = std::move(handler); }

private:
    static CameraPhoto photoOf(const QImage& image) {
        CameraPhoto photo{encodeJPEG(image, 92), image.width(), image.height()};
        return photo.bytes ? photo : CameraPhoto{};
    }
    // Answers one capture. An id that is not pending is ignored, so a second signal for the same
    // photo does nothing.
    void finish(int id, CameraPhoto photo) {
        auto it = pending_.find(id);
        if (it == pending_.end()) return;
        auto done = std::move(it->second);
        // The entry goes before the callback runs, so done may ask for another photo without
        // disturbing the map in use here.
        pending_.erase(it);
        done(std::move(photo));
    }

    QMediaCaptureSession session_;
    QImageCapture capture_;
    QVideoSink sink_;
    std::unique_ptr<QCamera> camera_;
    // Whether the session is meant to run, not whether a camera is delivering; it can be true with
    // no camera.
    bool running_ = false;
    std::map<int, std::function<void(CameraPhoto)>> pending_;
    std::function<void(CameraFrame)> frameHandler_;
    std::function<void()> failureHandler_;
    QElapsedTimer sinceFrame_;
};

class QtCameraSystem final : public CameraSystem {
public:
    std::vector<CameraDeviceInfo> videoInputs() const override {
        std::vector<CameraDeviceInfo> out;
        // The id is stored as the same string that setInput() compares, which is how a listed
        // device is found again.
        for (const QCameraDevice& d : QMediaDevices::videoInputs())
            out.push_back({d.id().toStdString(), d.description().toStdString(), positionOf(d.position()), false});
        return out;
    }
    // The desktop asks no permission for a camera: whoever can open the device may use it.
    CameraAuthorization authorizationStatus() const override { return CameraAuthorization::authorized; }
    void requestAccess(std::function<void(bool)> done) override { done(true); }
    std::unique_ptr<CameraSession> makeSession() override { return std::make_unique<QtCameraSession>(); }
};

}  // namespace

std::unique_ptr<CameraSystem> makeQtCameraSystem() { return std::make_unique<QtCameraSystem>(); }

}  // namespace talvo::platform
