#include "platform/media/audio_capture.h"

namespace talvo::platform {

std::unique_ptr<AudioCaptureSystem> makeQtAudioCaptureSystem(); // qt_audio_capture.cpp

namespace {
AudioCaptureSystem* testingSystem = nullptr;
} // namespace

AudioCaptureSystem& audioCaptureSystem() {
    if (testingSystem) return *testingSystem;
    static const std::unique_ptr<AudioCaptureSystem> system = makeQtAudioCaptureSystem();
    return *system;
}

void setAudioCaptureSystemForTesting(AudioCaptureSystem* system) { testingSystem = system; }

class ScriptedAudioCapture::Running final : public AudioCapture {
public:
    explicit Running(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~Running() override { stop(); }
    void stop() override {
        std::lock_guard lock(shared_->mutex);
        shared_->running = false;
        shared_->sink = nullptr;
    }

private:
    std::shared_ptr<Shared> shared_;
};

std::unique_ptr<AudioCapture> ScriptedAudioCapture::start(Sink sink) {
    if (!deviceAvailable) throw MediaException(makeMediaError(MediaError::Code::noCaptureDevice));
    if (startError) throw MediaException(*startError);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->sink = std::move(sink);
        shared_->running = true;
    }
    ++startCount_;
    return std::make_unique<Running>(shared_);
}

bool ScriptedAudioCapture::deliver(const std::vector<std::int16_t>& samples) {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->running || !shared_->sink) return false;
    shared_->sink(samples.data(), samples.size());
    return true;
}

bool ScriptedAudioCapture::isCapturing() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

} // namespace talvo::platform
