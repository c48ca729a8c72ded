/*
 * Drives the speech recognition front end against a scripted service, so the texts, endings and
 * failures are set by each test and not by a real decoder. A test gives a locale its script,
 * starts a task on a request, appends silent buffers and spins until the reports are in. The
 * handler is called off the main thread and posts what it got back to it, so the checks and the
 * gathered results share one thread. The fixture installs the service before each test and takes
 * it away only once the workers have ended.
 */
#include "platform/media/scripted_speech.h"
#include "platform/media/speech_recognition.h"

#include "platform/async/main_thread.h"
#include "platform/async/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvo::platform {
namespace {

// What a task reported, gathered on the main thread.
struct Reports {
    // Both vectors are touched on the main thread alone, by the posted closure and by the test
    // body, so they need no lock.
    std::vector<SpeechRecognitionResult> results;
    std::vector<MediaError> errors;

    // The handler and the closure it posts hold a bare pointer to this object, so it must stay in
    // place until nothing more can be posted.
    SpeechRecognitionTask::ResultHandler handler() {
        return [this](std::optional<SpeechRecognitionResult> result, std::optional<MediaError> error) {
            EXPECT_FALSE(isMainThread());
            // Result and error are captured by value: the closure runs later, when the handler's
            // own arguments are gone.
            postToMain([this, result, error] {
                if (result) results.push_back(*result);
                if (error) errors.push_back(*error);
            });
        };
    }
    // An error ends a task, and so does a last result marked final; partial results alone leave it
    // open.
    bool finished() const { return !errors.empty() || (!results.empty() && results.back().isFinal); }
};

// The samples are all zero, because the text a test expects comes from its script and not from the
// sound.
AudioBuffer buffer() { return AudioBuffer{std::vector<std::int16_t>(1024, 0)}; }

class SpeechRecognitionTest : public ::testing::Test {
protected:
    void SetUp() override { setSpeechRecognitionServiceForTesting(&service); }
    void TearDown() override {
        // The order matters: the workers end first, then what they posted runs, and only then is
        // the service unset. It is a member registered by address, so no worker may still use it
        // when the fixture goes.
        EXPECT_TRUE(waitForRecognitionWorkers());
        processPendingEvents();
        setSpeechRecognitionServiceForTesting(nullptr);
    }
    ScriptedSpeechService service;
};

TEST_F(SpeechRecognitionTest, RecognisersExistOnlyForKnownLocales) {
    service.setLocale("en_US", {.available = true, .onDevice = true});
    // A known locale that is unavailable still gets a recogniser, which then says so; only an
    // unknown locale yields null.
    service.setLocale("fr_FR", {.available = false, .onDevice = false});
    const auto english = SpeechRecognizer::make("en_US");
    ASSERT_TRUE(english);
    EXPECT_TRUE(english->isAvailable());
    EXPECT_TRUE(english->supportsOnDeviceRecognition());
    const auto french = SpeechRecognizer::make("fr_FR");
    ASSERT_TRUE(french);
    EXPECT_FALSE(french->isAvailable());
    EXPECT_EQ(SpeechRecognizer::make("ar_SA"), nullptr);
}

TEST_F(SpeechRecognitionTest, ReportsChangedPartialsThenTheFinalTextAtTheEndOfAudio) {
    // Four buffers give "", "hel", "hel" and "hello". The empty text and the repeat are not
    // reported, so two partials and the final text make three results.
    service.setLocale("en_US", {.script = {.hypotheses = {"", "hel", "hel", "hello"}, .finalText = "hello world"}});
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    Reports reports;
    auto task = SpeechRecognizer::make("en_US")->recognitionTask(request, reports.handler());
    for (int i = 0; i < 4; ++i) request->append(buffer());
    request->endAudio();
    request->append(buffer()); // after the end: dropped
    ASSERT_TRUE(spinUntil([&] { return reports.finished(); }));
    ASSERT_EQ(reports.results.size(), 3u);
    EXPECT_EQ(reports.results[0].formattedString, "hel");
    EXPECT_EQ(reports.results[1].formattedString, "hello");
    EXPECT_FALSE(reports.results[1].isFinal);
    EXPECT_EQ(reports.results[2].formattedString, "hello world");
    EXPECT_TRUE(reports.results[2].isFinal);
    // The state is waited for and not read at once, so the test does not depend on it being set
    // before the final result reaches the main thread.
    EXPECT_TRUE(spinUntil([&] { return task->state() == SpeechRecognitionTask::State::completed; }));
}

TEST_F(SpeechRecognitionTest, WithoutPartialResultsOnlyTheFinalOneComes) {
    // No final text is scripted, so the last hypothesis, "a b", is expected as the final one.
    service.setLocale("en_US", {.script = {.hypotheses = {"a", "a b"}}});
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    request->shouldReportPartialResults = false;
    Reports reports;
    auto task = SpeechRecognizer::make("en_US")->recognitionTask(request, reports.handler());
    request->append(buffer());
    request->append(buffer());
    // Ending through the task does here what endAudio() on the request does elsewhere: the final
    // result follows.
    task->finish();
    ASSERT_TRUE(spinUntil([&] { return reports.finished(); }));
    ASSERT_EQ(reports.results.size(), 1u);
    EXPECT_EQ(reports.results[0].formattedString, "a b");
    EXPECT_TRUE(reports.results[0].isFinal);
}

TEST_F(SpeechRecognitionTest, TheRecogniserCanEndTheUtteranceByItself) {
    // The second buffer ends the utterance, so "one" comes as a partial and "one two" as final
    // without any endAudio(). The third buffer must add nothing.
    service.setLocale("en_US", {.script = {.hypotheses = {"one", "one two"}, .finalAfter = 2}});
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    Reports reports;
    auto task = SpeechRecognizer::make("en_US")->recognitionTask(request, reports.handler());
    for (int i = 0; i < 3; ++i) request->append(buffer());
    ASSERT_TRUE(spinUntil([&] { return reports.finished(); }));
    ASSERT_EQ(reports.results.size(), 2u);
    EXPECT_EQ(reports.results[1].formattedString, "one two");
    EXPECT_TRUE(reports.results[1].isFinal);
}

TEST_F(SpeechRecognitionTest, DecodingAndLoadingFailuresArriveAsErrors) {
    // The first locale fails while decoding its second buffer, the second one while loading. Both
    // must arrive as one error with the same code.
    service.setLocale("en_US", {.script = {.hypotheses = {"x"}, .failAfter = 2}});
    service.setLocale("de_DE", {.script = {.failToLoad = true}});
    for (const char* locale : {"en_US", "de_DE"}) {
        auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
        Reports reports;
        auto task = SpeechRecognizer::make(locale)->recognitionTask(request, reports.handler());
        request->append(buffer());
        request->append(buffer());
        ASSERT_TRUE(spinUntil([&] { return reports.finished(); })) << locale;
        ASSERT_EQ(reports.errors.size(), 1u) << locale;
        EXPECT_EQ(reports.errors[0].code, MediaError::Code::recognizerFailed);
    }
}

TEST_F(SpeechRecognitionTest, CancelledTasksReportNothingMoreAndFreeTheirWorker) {
    // Atomic because the callback sets it during decoding while the test reads it from the main
    // thread.
    std::atomic<std::size_t> decoded{0};
    service.setLocale("en_US", {.script = {.hypotheses = {"a", "b", "c"}, .onBuffer = [&](std::size_t n) { decoded = n; }}});
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    Reports reports;
    auto task = SpeechRecognizer::make("en_US")->recognitionTask(request, reports.handler());
    request->append(buffer());
    // Waiting for the first result makes sure one buffer has been decoded before the cancel, which
    // the count of 1 below relies on.
    ASSERT_TRUE(spinUntil([&] { return reports.results.size() == 1; }));
    task->cancel();
    EXPECT_TRUE(task->isCancelled());
    request->append(buffer());
    request->endAudio();
    EXPECT_TRUE(spinUntil([&] { return task->state() == SpeechRecognitionTask::State::completed; }));
    // Runs whatever is still posted, so that a report made after the cancel would show in the
    // counts.
    processPendingEvents();
    EXPECT_EQ(reports.results.size(), 1u);
    EXPECT_TRUE(reports.errors.empty());
    EXPECT_EQ(decoded.load(), 1u);

    // Dropping a task that waits for audio cancels it; its worker ends by itself.
    auto waiting = SpeechRecognizer::make("en_US")->recognitionTask(std::make_shared<SpeechAudioBufferRecognitionRequest>(),
                                                                   reports.handler());
    // That the worker does end is checked in TearDown, which waits for it.
    waiting.reset();
}

// A stop while audio waits to be decoded: the worker decodes none of it and makes no final
// text, so stopping costs no more than the buffer in hand.
TEST_F(SpeechRecognitionTest, CancellingDropsTheQueuedAudioAndMakesNoFinalText) {
    std::atomic<std::size_t> decoded{0};
    std::atomic<bool> release{false};
    // The callback holds the decoding inside buffer 1 until released, so the other nine are surely
    // still undecoded when the cancel comes.
    service.setLocale("en_US", {.script = {.hypotheses = {"a"}, .onBuffer = [&](std::size_t n) {
                                     decoded = n;
                                     while (n == 1 && !release.load()) std::this_thread::yield();
                                 }}});
    auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
    Reports reports;
    auto task = SpeechRecognizer::make("en_US")->recognitionTask(request, reports.handler());
    for (int i = 0; i < 10; ++i) request->append(buffer());
    ASSERT_TRUE(spinUntil([&] { return decoded.load() == 1; }));
    task->cancel();
    request->endAudio();
    // Released only after the cancel; earlier, a second buffer could be decoded first.
    release = true;
    ASSERT_TRUE(spinUntil([&] { return task->state() == SpeechRecognitionTask::State::completed; }));
    EXPECT_EQ(decoded.load(), 1u);
    // The utterance is dropped and not ended, which is how the test knows that no final text was
    // worked out.
    EXPECT_EQ(service.utterancesCancelled(), 1);
    EXPECT_EQ(service.utterancesEnded(), 0);
    // Even the "a" of the buffer in hand stays unreported, since the cancel came before its
    // decoding returned.
    processPendingEvents();
    EXPECT_TRUE(reports.results.empty());
}

} // namespace
} // namespace talvo::platform
