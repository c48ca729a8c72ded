/*
 * Checks SpeechFormatConverter, which turns raw audio bytes of various rates, channel counts and
 * sample types into 16 kHz mono 16-bit samples. Most tests feed the whole input in one call
 * through convertAll and compare exact samples. The last one cuts the same input into small pieces
 * to show that the converter keeps its state between calls.
 */
#include "platform/media/audio_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace talvo::platform {
namespace {

// Copies the values just as they lie in memory, so the converter is fed samples in the machine's
// own byte order.
template<class T> std::vector<std::uint8_t> bytesOf(const std::vector<T>& values) {
    std::vector<std::uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
}

std::vector<std::int16_t> convertAll(AudioFormat format, const std::vector<std::uint8_t>& bytes) {
    SpeechFormatConverter converter(format);
    std::vector<std::int16_t> out;
    converter.convert(bytes.data(), bytes.size(), out);
    return out;
}

TEST(SpeechFormatConverter, SpeechFormatPassesThroughUnchanged) {
    const std::vector<std::int16_t> samples{0, 1, -1, 32767, -32768, 1234};
    EXPECT_EQ(convertAll(speechAudioFormat, bytesOf(samples)), samples);
}

TEST(SpeechFormatConverter, SampleTypesAndChannelsBecomeOneSignedChannel) {
    // Two channels averaged; each sample type mapped onto the same scale.
    EXPECT_EQ(convertAll({16000, 2, SampleFormat::int16}, bytesOf(std::vector<std::int16_t>{1000, 3000, -4000, 0})),
              (std::vector<std::int16_t>{2000, -2000}));
    // Unsigned 8-bit silence is 128 and each step is worth 256, so 192 becomes (192 - 128) * 256 =
    // 16384 and 64 becomes -16384.
    EXPECT_EQ(convertAll({16000, 1, SampleFormat::uint8}, bytesOf(std::vector<std::uint8_t>{128, 192, 64})),
              (std::vector<std::int16_t>{0, 16384, -16384}));
    // The upper 16 bits remain: 2^30 / 65536 = 16384.
    EXPECT_EQ(convertAll({16000, 1, SampleFormat::int32}, bytesOf(std::vector<std::int32_t>{0, 1 << 30})),
              (std::vector<std::int16_t>{0, 16384}));
    // Out-of-range and broken floats are clipped or silenced, never wrapped.
    EXPECT_EQ(convertAll({16000, 1, SampleFormat::float32}, bytesOf(std::vector<float>{0.5f, 2.0f, -2.0f, NAN})),
              (std::vector<std::int16_t>{16384, 32767, -32768, 0}));
}

TEST(SpeechFormatConverter, FortyEightKilohertzStereoIsAveragedDownToSixteen) {
    // A steady tone of 0.25 in one channel and 0.75 in the other: 4800 frames, 0.1 s.
    std::vector<float> frames;
    for (int i = 0; i < 4800; ++i) {
        frames.push_back(0.25f);
        frames.push_back(0.75f);
    }
    // Three input frames make one output sample, so 4800 frames give 1600. The channels average to
    // (0.25 + 0.75) / 2 = 0.5, and 0.5 * 32768 = 16384.
    const auto out = convertAll({48000, 2, SampleFormat::float32}, bytesOf(frames));
    ASSERT_EQ(out.size(), 1600u);
    for (auto s : out) EXPECT_EQ(s, 16384);
}

TEST(SpeechFormatConverter, EightKilohertzIsInterpolatedUpToSixteen) {
    // Four samples give seven and not eight, because the last one has no successor to form a
    // midpoint with.
    const auto out = convertAll({8000, 1, SampleFormat::int16}, bytesOf(std::vector<std::int16_t>{0, 1000, 2000, 3000}));
    // Every input sample, with the midpoint between each pair.
    EXPECT_EQ(out, (std::vector<std::int16_t>{0, 500, 1000, 1500, 2000, 2500, 3000}));
}

TEST(SpeechFormatConverter, PiecesSplitAnywhereGiveTheSameStream) {
    // 44.1 kHz stereo 16-bit: a frame is 4 bytes; feed 7-byte pieces so frames are cut.
    std::vector<std::int16_t> samples(2 * 4410);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(std::sin(double(i) / 20.0) * 20000);
    const auto bytes = bytesOf(samples);
    const AudioFormat format{44100, 2, SampleFormat::int16};
    const auto whole = convertAll(format, bytes);

    // One converter serves all pieces, since it has to carry the bytes of a cut frame and its
    // place between input samples over to the next call.
    SpeechFormatConverter converter(format);
    std::vector<std::int16_t> pieces;
    for (std::size_t at = 0; at < bytes.size(); at += 7)
        converter.convert(bytes.data() + at, std::min<std::size_t>(7, bytes.size() - at), pieces);
    EXPECT_EQ(pieces, whole);
    // 4410 frames at 44.1 kHz last 0.1 s, which is 1600 samples at 16 kHz. The ratio of the rates
    // is not a whole number, so the end may fall one sample to either side.
    EXPECT_NEAR(double(whole.size()), 1600.0, 1.0);
}

} // namespace
} // namespace talvo::platform
