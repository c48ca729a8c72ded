#pragma once
// Audio formats and buffers of the capture stand-in. Everything after the input node is in
// the speech format: 16 kHz, one channel, signed 16-bit samples.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace talvo::platform {

enum class SampleFormat { uint8, int16, int32, float32 };

struct AudioFormat {
    int sampleRate = 16000;
    int channelCount = 1;
    SampleFormat sampleFormat = SampleFormat::int16;

    bool operator==(const AudioFormat&) const = default;
    int bytesPerSample() const;
    int bytesPerFrame() const { return bytesPerSample() * channelCount; }
    bool isValid() const { return sampleRate > 0 && channelCount > 0; }
};

// What the recognisers take.
inline constexpr AudioFormat speechAudioFormat{};

// A run of frames in the speech format.
struct AudioBuffer {
    std::vector<std::int16_t> samples;
    std::size_t frameLength() const { return samples.size(); }
};

// Turns a device's stream (any rate, channel count and sample type) into the speech format:
// channels are averaged, the rate is brought to 16 kHz (averaging when it falls, linear
// interpolation when it rises). Keeps its state between calls, so a stream may be fed in
// pieces of any size, even pieces that split a frame.
class SpeechFormatConverter {
public:
    explicit SpeechFormatConverter(AudioFormat input);

    // Appends the converted samples of the bytes to out.
    void convert(const void* data, std::size_t bytes, std::vector<std::int16_t>& out);
    const AudioFormat& inputFormat() const { return input_; }

private:
    float frameValue(const std::uint8_t* frame) const;
    void push(float sample, std::vector<std::int16_t>& out);

    AudioFormat input_;
    double step_;                      // input samples per output sample
    std::vector<std::uint8_t> partial_; // bytes of a frame split between calls
    // falling rate: average of the inputs of the current output period
    double sum_ = 0;
    int count_ = 0;
    double boundary_;
    double position_ = 0;
    // rising rate: the previous input and the place of the next output after it
    float previous_ = 0;
    bool havePrevious_ = false;
    double phase_ = 0;
};

} // namespace talvo::platform
