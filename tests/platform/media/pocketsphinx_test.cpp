#include "platform/media/pocketsphinx_recognizer.h"
#include "platform/media/speech_recognition.h"

#include "platform/async/main_thread.h"
#include "platform/async/testing.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace talvo::platform {
namespace {

// The samples of a 16 kHz mono 16-bit PCM WAV file.
std::vector<std::int16_t> readSpeechWav(const std::filesystem::path& path) {
    const std::string bytes = test::readFile(path);
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    auto u16 = [&](std::size_t at) {
        std::uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    };
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return {};
    std::vector<std::int16_t> samples;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id = bytes.substr(at, 4);
        const std::uint32_t size = u32(at + 4);
        if (id == "fmt ") {
            EXPECT_EQ(u16(at + 8), 1) << "PCM";
            EXPECT_EQ(u16(at + 10), 1) << "mono";
            EXPECT_EQ(u32(at + 12), 16000u) << "16 kHz";
            EXPECT_EQ(u16(at + 22), 16) << "16-bit";
        } else if (id == "data") {
            const std::size_t count = std::min<std::size_t>(size, bytes.size() - at - 8) / 2;
            samples.resize(count);
            std::memcpy(samples.data(), bytes.data() + at + 8, count * 2);
        }
        at += 8 + size + (size & 1);
    }
    return samples;
}

class PocketSphinxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pocketSphinxModelInstalled(pocketSphinxEnglishModelFolder()))
            GTEST_SKIP() << "the English speech model is not installed";
        samples = readSpeechWav(test::sourceDir() / "tests/fixtures/media/hello_world.wav");
        ASSERT_GT(samples.size(), 16000u);
    }
    std::vector<std::int16_t> samples;
};

TEST_F(PocketSphinxTest, RecognisesTheSpokenFixture) {
    auto recognizer = makePocketSphinxRecognizer(pocketSphinxEnglishModelFolder());
    recognizer->startUtterance();
    bool partial = false;
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const auto h = recognizer->process(samples.data() + at, std::min<std::size_t>(1024, samples.size() - at));
        EXPECT_FALSE(h.final);
        partial = partial || !h.text.empty();
    }
    EXPECT_TRUE(partial) << "no partial hypothesis while the audio came in";
    const std::string text = recognizer->endUtterance();
    EXPECT_NE(text.find("world"), std::string::npos) << text;
}

TEST_F(PocketSphinxTest, SystemServiceDecodesEnglishOnAWorkerAndHasNoArabic) {
    EXPECT_EQ(SpeechRecognizer::make("ar_SA"), nullptr);
    const auto recognizer = SpeechRecognizer::make("en_US");
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->isAvailable());
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());

    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    std::vector<SpeechRecognitionResult> results;
    std::optional<MediaError> failure;
    auto task = recognizer->recognitionTask(request, [&](std::optional<SpeechRecognitionResult> r, std::optional<MediaError> e) {
        postToMain([&, r, e] {
            if (r) results.push_back(*r);
            if (e) failure = e;
        });
    });
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const auto end = std::min(samples.size(), at + 1024);
        request->append(AudioBuffer{{samples.begin() + at, samples.begin() + end}});
    }
    request->endAudio();
    ASSERT_TRUE(spinUntil([&] { return failure || (!results.empty() && results.back().isFinal); }, std::chrono::seconds(60)));
    ASSERT_FALSE(failure) << failure->localizedDescription;
    EXPECT_GE(results.size(), 2u) << "partial results before the final one";
    EXPECT_NE(results.back().formattedString.find("world"), std::string::npos) << results.back().formattedString;
}

} // namespace
} // namespace talvo::platform
