#include "platform/media/pocketsphinx_recognizer.h"
#include "platform/media/speech_recognition.h"

#include "platform/async/main_thread.h"
#include "platform/async/testing.h"
#include "tests/support/speech_clips.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace talvo::platform {
namespace {

using test::wordErrors;

// What one dictation heard: each result as it came, on the main thread.
struct Heard {
    std::vector<SpeechRecognitionResult> results;
    std::optional<MediaError> failure;
    const std::string& text() const {
        static const std::string none;
        return results.empty() ? none : results.back().formattedString;
    }
};

// Feeds the samples to a recognition of the service in use, in the tap's buffers, and ends
// the audio; returns once the final result is in.
Heard dictate(const std::vector<std::int16_t>& samples) {
    Heard heard;
    const auto recognizer = SpeechRecognizer::make("en_US");
    EXPECT_TRUE(recognizer && recognizer->isAvailable());
    if (!recognizer) return heard;
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    auto task = recognizer->recognitionTask(request, [&](std::optional<SpeechRecognitionResult> r, std::optional<MediaError> e) {
        EXPECT_FALSE(isMainThread());
        postToMain([&, r, e] {
            if (r) heard.results.push_back(*r);
            if (e) heard.failure = e;
        });
    });
    for (std::size_t at = 0; at < samples.size(); at += 1024) {
        const auto end = std::min(samples.size(), at + 1024);
        request->append(AudioBuffer{{samples.begin() + long(at), samples.begin() + long(end)}});
    }
    request->endAudio();
    EXPECT_TRUE(spinUntil([&] { return heard.failure || (!heard.results.empty() && heard.results.back().isFinal); },
                          std::chrono::seconds(60)));
    EXPECT_FALSE(heard.failure) << heard.failure->localizedDescription;
    return heard;
}

class PocketSphinxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pocketSphinxModelInstalled(pocketSphinxEnglishModelFolder()))
            GTEST_SKIP() << "the English speech model is not installed";
        helloWorld = test::readSpeechWav(test::sourceDir() / "tests/fixtures/media/hello_world.wav").value_or(helloWorld);
        ASSERT_GT(helloWorld.size(), 16000u);
        // A service of the test's own, so that no other test's dictation has taught it the channel.
        service = makePocketSphinxSpeechService(pocketSphinxEnglishModelFolder());
        setSpeechRecognitionServiceForTesting(service.get());
    }
    void TearDown() override {
        EXPECT_TRUE(waitForRecognitionWorkers());
        processPendingEvents();
        setSpeechRecognitionServiceForTesting(nullptr);
    }

    // The Debian clips of a book read aloud, with their samples; skips the test without them.
    std::vector<std::pair<test::SpeechClip, std::vector<std::int16_t>>> readSpeech() {
        std::vector<std::pair<test::SpeechClip, std::vector<std::int16_t>>> clips;
        for (auto& clip : test::debianReadSpeechClips()) {
            auto samples = test::readSpeechWav(clip.file);
            if (samples) clips.emplace_back(clip, std::move(*samples));
        }
        return clips;
    }

    std::vector<std::int16_t> helloWorld;
    std::unique_ptr<SpeechRecognitionService> service;
};

TEST_F(PocketSphinxTest, StreamsPartialResultsAndEndsWithTheFormattedText) {
    EXPECT_EQ(SpeechRecognizer::make("ar_SA"), nullptr);
    const auto recognizer = SpeechRecognizer::make("en_US");
    ASSERT_TRUE(recognizer);
    EXPECT_TRUE(recognizer->supportsOnDeviceRecognition());

    const Heard heard = dictate(helloWorld);
    EXPECT_GE(heard.results.size(), 2u) << "partial results before the final one";
    // What a transcription shows: a capital at the start, no filler marks.
    const std::string& text = heard.text();
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0]))) << text;
    EXPECT_EQ(text.find_first_of("<>[]()+"), std::string::npos) << text;
}

// The fixture is one short loud phrase: from the model's default channel the decoder hears
// it as "the ah world"; after a dictation has taught it the microphone, as the words it holds.
TEST_F(PocketSphinxTest, HearsTheFixtureAsItsWordsOnceTheChannelIsKnown) {
    const auto clips = readSpeech();
    if (clips.empty()) GTEST_SKIP() << "the pocketsphinx-testdata package is not installed";
    dictate(clips.front().second);
    const Heard heard = dictate(helloWorld);
    EXPECT_LE(wordErrors("hello world", heard.text()), 1) << heard.text();
}

// Two dictations in a row: the second starts from the channel the first one learnt, and hears
// its words right where the same clip dictated first loses three ("he might even at then made
// amiable itself").
TEST_F(PocketSphinxTest, CarriesTheChannelOverFromOneDictationToTheNext) {
    const auto clips = readSpeech();
    if (clips.empty()) GTEST_SKIP() << "the pocketsphinx-testdata package is not installed";
    const auto& [first, firstSamples] = clips[0];
    const auto& [second, secondSamples] = clips[4];

    const int alone = wordErrors(second.words, dictate(secondSamples).text());
    auto fresh = makePocketSphinxSpeechService(pocketSphinxEnglishModelFolder());
    ASSERT_TRUE(waitForRecognitionWorkers());
    setSpeechRecognitionServiceForTesting(fresh.get());
    dictate(firstSamples);
    const std::string afterFirst = dictate(secondSamples).text();
    const int carried = wordErrors(second.words, afterFirst);
    EXPECT_LT(carried, alone) << afterFirst;
    EXPECT_LE(carried, 1) << afterFirst;
    ASSERT_TRUE(waitForRecognitionWorkers());
    setSpeechRecognitionServiceForTesting(service.get());
}

// Every Debian clip dictated in a row, as one user would: at most a quarter of the words
// wrong. The end of each takes no second pass over its audio (which would have changed the
// words of the first clip): the final text is the last partial one.
TEST_F(PocketSphinxTest, ReadSpeechKeepsAtMostAQuarterOfTheWordsWrong) {
    const auto clips = readSpeech();
    if (clips.empty()) GTEST_SKIP() << "the pocketsphinx-testdata package is not installed";
    int errors = 0, words = 0;
    for (const auto& [clip, samples] : clips) {
        const Heard heard = dictate(samples);
        ASSERT_GE(heard.results.size(), 2u);
        EXPECT_EQ(heard.text(), heard.results[heard.results.size() - 2].formattedString);
        errors += wordErrors(clip.words, heard.text());
        words += int(test::wordsOf(clip.words).size());
    }
    EXPECT_LE(errors * 4, words) << errors << " of " << words << " words wrong";
}

} // namespace
} // namespace talvo::platform
