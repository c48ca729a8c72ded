/*
 * Picks the microphone the process uses and implements the one that tests feed by hand. An
 * installed test system wins on each call; otherwise the real one is built once, on first use. In
 * the scripted microphone, start() stores the sink in a block shared with the handle it returns,
 * deliver() calls that sink and the handle's stop() clears it, all under one mutex.
 */
#include "platform/media/audio_capture.h"

#include "platform/media/media_module.h"
#include "platform/system/shared_library.h"

namespace talvo::platform {

namespace {
AudioCaptureSystem* testingSystem = nullptr;
} // namespace

AudioCaptureSystem& audioCaptureSystem() {
    if (testingSystem) return *testingSystem;
    static const std::unique_ptr<AudioCaptureSystem> system = []() -> std::unique_ptr<AudioCaptureSystem> {
        std::string why;
        if (const MediaModule* module = mediaModule(&why)) return module->makeAudioCaptureSystem(&makeMediaError);
        // Without the media library the machine has no microphone, as far as dictation knows.
        reportUnavailable("the microphone", why);
        // Callers still get a usable object: its start() throws noCaptureDevice. The choice lasts
        // as long as the process.
        auto none = std::make_unique<ScriptedAudioCapture>();
        none->deviceAvailable = false;
        return none;
    }();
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
    // Runs with the mutex held, so a stop() from another thread waits for the sink to return. The
    // sink itself must not call stop(), deliver() or isCapturing(), which take the same mutex.
    shared_->sink(samples.data(), samples.size());
    return true;
}

bool ScriptedAudioCapture::isCapturing() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running;
}

} // namespace talvo::platform
