#pragma once
// The microphone: whether one exists, and a running capture that hands its samples, already
// in the speech format, to a sink. The real one is QtMultimedia's default audio input; tests
// install a ScriptedAudioCapture and push the samples themselves.
#include "platform/media/audio_format.h"
#include "platform/media/media_error.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace talvo::platform {

// One open capture. Stopping (or destroying) it ends the deliveries: once stop() returns,
// the sink is not called again.
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
    virtual void stop() = 0;
};

class AudioCaptureSystem {
public:
    // Called with each run of speech-format samples, on the thread the device delivers on.
    using Sink = std::function<void(const std::int16_t* samples, std::size_t count)>;

    virtual ~AudioCaptureSystem() = default;
    // Whether a capture device exists. Main thread.
    virtual bool hasCaptureDevice() = 0;
    // Opens the default capture device and starts delivering to sink. Main thread.
    // Throws MediaException (noCaptureDevice, captureFailed).
    virtual std::unique_ptr<AudioCapture> start(Sink sink) = 0;
};

// The capture system in use: the QtMultimedia one unless a test installed another.
AudioCaptureSystem& audioCaptureSystem();
// nullptr restores the real one. The object must outlive its use.
void setAudioCaptureSystemForTesting(AudioCaptureSystem* system);

// A microphone for tests: present or not, failing to start or not, and fed by the test.
class ScriptedAudioCapture final : public AudioCaptureSystem {
public:
    bool deviceAvailable = true;
    std::optional<MediaError> startError; // thrown by start() when set

    bool hasCaptureDevice() override { return deviceAvailable; }
    std::unique_ptr<AudioCapture> start(Sink sink) override;

    // Hands samples to the running capture, on the calling thread; false when none runs.
    bool deliver(const std::vector<std::int16_t>& samples);
    bool isCapturing() const;
    int startCount() const { return startCount_; }

private:
    class Running;
    struct Shared {
        std::mutex mutex;
        Sink sink;
        bool running = false;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    int startCount_ = 0;
};

} // namespace talvo::platform
