#pragma once
// An audio engine with one input node. Starting the engine opens the microphone; a tap on
// the input node's bus 0 receives the captured audio in buffers of the size it asked for,
// in the speech format, on the thread the device delivers on.
#include "platform/media/audio_capture.h"
#include "platform/media/audio_format.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace talvo::platform {

class AudioInputNode {
public:
    using TapBlock = std::function<void(const AudioBuffer& buffer)>;

    // The node hands out the speech format, whatever the device records in.
    AudioFormat outputFormat(int bus) const;
    // One tap per bus; installing over an existing tap, on another bus than 0 or in another
    // format than the node's throws std::logic_error, as the platform would refuse it.
    void installTap(int bus, std::uint32_t bufferSize, AudioFormat format, TapBlock block);
    // Once it returns, the block is not called again. Nothing happens without a tap.
    void removeTap(int bus);
    bool hasTap(int bus) const;

private:
    friend class AudioEngine;
    void deliver(const std::int16_t* samples, std::size_t count);

    struct Tap {
        std::uint32_t bufferSize;
        TapBlock block;
        AudioBuffer pending;
    };
    mutable std::mutex mutex_;
    std::optional<Tap> tap_;
};

class AudioEngine {
public:
    AudioEngine() = default;
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;
    ~AudioEngine() { stop(); }

    AudioInputNode& inputNode() { return input_; }
    void prepare() {}
    // Opens the capture device; throws MediaException when it cannot. Main thread.
    void start();
    void stop();
    bool isRunning() const { return bool(capture_); }
    int startCount() const { return starts_; }

private:
    AudioInputNode input_;
    std::unique_ptr<AudioCapture> capture_;
    int starts_ = 0;
};

} // namespace talvo::platform
