/*
 * Turns raw device bytes, arriving in chunks of any size, into speech-format samples. convert()
 * reassembles whole frames, averages the channels of each into one float and passes it to push(),
 * which resamples and appends to the caller's vector. A cut frame, the running mean and the
 * interpolation phase carry over between calls, so a converter serves one continuous stream whose
 * chunks must come in order.
 */
#include "platform/media/audio_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace talvo::platform {

int AudioFormat::bytesPerSample() const {
    switch (sampleFormat) {
    case SampleFormat::uint8: return 1;
    case SampleFormat::int16: return 2;
    case SampleFormat::int32: return 4;
    case SampleFormat::float32: return 4;
    }
    return 2;
}

namespace {

// The same scale as the reading of 16-bit input, so that 16-bit samples come back exactly.
std::int16_t toSample(float value) {
    // 1.0 scales to 32768, one more than int16 holds, so the clamp has to come before the cast.
    const float scaled = std::round(value * 32768.0f);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

} // namespace

// step_ is the number of input frames per output sample: 3.0 for 48 kHz, 0.5 for 8 kHz.
SpeechFormatConverter::SpeechFormatConverter(AudioFormat input)
    : input_(input),
      step_(input.isValid() ? double(input.sampleRate) / speechAudioFormat.sampleRate : 1.0),
      boundary_(step_) {}

float SpeechFormatConverter::frameValue(const std::uint8_t* frame) const {
    float total = 0;
    const int size = input_.bytesPerSample();
    for (int c = 0; c < input_.channelCount; ++c) {
        const std::uint8_t* p = frame + c * size;
        switch (input_.sampleFormat) {
        case SampleFormat::uint8: total += (float(*p) - 128.0f) / 128.0f; break;
        case SampleFormat::int16: {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            total += float(v) / 32768.0f;
            break;
        }
        case SampleFormat::int32: {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            total += float(double(v) / 2147483648.0);
            break;
        }
        case SampleFormat::float32: {
            float v;
            std::memcpy(&v, p, sizeof v);
            // A NaN would spoil the whole mean it enters and has no defined conversion to an
            // integer, so non-finite values count as silence.
            total += std::isfinite(v) ? std::clamp(v, -1.0f, 1.0f) : 0.0f;
            break;
        }
        }
    }
    return total / float(input_.channelCount);
}

void SpeechFormatConverter::push(float sample, std::vector<std::int16_t>& out) {
    if (step_ == 1.0) {
        out.push_back(toSample(sample));
    } else if (step_ > 1.0) {
        // Each output sample is the mean of the inputs of its period; a cheap low-pass that
        // keeps speech clear when a 44.1 or 48 kHz device is brought down to 16 kHz.
        sum_ += sample;
        ++count_;
        position_ += 1.0;
        // At 44.1 kHz step_ is 2.75625, so the first boundaries, 2.76, 5.51, 8.27, 11.03 and
        // 13.78, close groups of 3, 3, 3, 3 and 2 inputs. Carrying the fraction along keeps the
        // output rate from drifting.
        if (position_ >= boundary_) {
            out.push_back(toSample(float(sum_ / count_)));
            sum_ = 0;
            count_ = 0;
            boundary_ += step_;
        }
    } else {
        if (!havePrevious_) {
            previous_ = sample;
            havePrevious_ = true;
            out.push_back(toSample(sample));
            phase_ = step_;
            return;
        }
        // Interpolates between the previous input and this one. At 8 kHz, going from 0 to 0.5
        // gives 0.25 at phase 0.5 and 0.5 at phase 1.0; phase_ then drops from 1.5 to 0.5 for the
        // next input.
        while (phase_ <= 1.0) {
            out.push_back(toSample(previous_ + float((sample - previous_) * phase_)));
            phase_ += step_;
        }
        phase_ -= 1.0;
        previous_ = sample;
    }
}

void SpeechFormatConverter::convert(const void* data, std::size_t bytes, std::vector<std::int16_t>& out) {
    if (!input_.isValid() || bytes == 0) return;
    const auto frameSize = static_cast<std::size_t>(input_.bytesPerFrame());
    const auto* p = static_cast<const std::uint8_t*>(data);
    const std::uint8_t* end = p + bytes;
    if (!partial_.empty()) {
        // With 4-byte frames and 3 bytes kept, this takes 1 byte. A chunk too short to finish the
        // frame is only added to partial_.
        const std::size_t need = std::min(frameSize - partial_.size(), bytes);
        partial_.insert(partial_.end(), p, p + need);
        p += need;
        if (partial_.size() < frameSize) return;
        push(frameValue(partial_.data()), out);
        partial_.clear();
    }
    if (input_ == speechAudioFormat) {
        // Already what the recognisers take: copied as it is, with no conversion.
        const std::size_t count = std::size_t(end - p) / frameSize;
        const std::size_t at = out.size();
        out.resize(at + count);
        std::memcpy(out.data() + at, p, count * frameSize);
        p += count * frameSize;
    }
    if (step_ > 1.0) out.reserve(out.size() + std::size_t(double(end - p) / frameSize / step_) + 1);
    for (; std::size_t(end - p) >= frameSize; p += frameSize) push(frameValue(p), out);
    // Less than one frame is left here, often nothing; it waits for the next chunk.
    partial_.assign(p, end);
}

} // namespace talvo::platform
