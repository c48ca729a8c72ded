/*
 * Runs SpeechDictation against a scripted microphone and speech service and checks its flags,
 * texts and callbacks from start to teardown. A test registers a script for a locale, calls start,
 * and lets the main loop run until the start sequence settles. It then pushes audio buffers in by
 * hand, each advancing the script one step, so results come in a known order. The audio session is
 * shared by the whole process, so the fixture resets it around each test and the tests compare its
 * activation counts. The last test does without the fixture and uses the machine's own audio and
 * recogniser.
 */
#include "TalvoChat/chat/speech_dictation.h"

#include "platform/async/testing.h"
#include "platform/media/audio_capture.h"
#include "platform/media/audio_session.h"
#include "platform/media/scripted_speech.h"
#include "platform/media/speech_recognition.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace talvo {
namespace {

using platform::AudioSession;
using platform::MediaError;
using platform::RecognizerScript;
using platform::ScriptedAudioCapture;
using platform::ScriptedSpeechService;
using platform::SpeechAuthorizationStatus;
using platform::spinUntil;

// The expected texts are spelled out here instead of being fetched from the chat code, so a change
// of wording shows up as a failing test.
const std::string notAvailableEn = "Speech recognition is not available for this language on this device.";
const std::string notAvailableAr = "التعرّف على الكلام غير متاح لهذه اللغة على هذا الجهاز.";
const std::string speechRefusedEn = "Talvo is not allowed to use speech recognition. Enable it in device settings.";
const std::string microphoneRefusedAr = "لا يتوفر ميكروفون";
// Both start-failure texts keep their trailing space because the platform's error description is
// appended directly to them.
const std::string startFailedEn = "Couldn't start the microphone. ";
const std::string startFailedAr = "تعذّر تشغيل الميكروفون. ";

class SpeechDictationTest : public ::testing::Test {
protected:
    // Both scripted services must be in place before a test calls start. Only en_US is registered,
    // with default settings, so a test that sets up nothing more has a working English recogniser,
    // while ar_SA has none.
    void SetUp() override {
        platform::setAudioCaptureSystemForTesting(&capture);
        platform::setSpeechRecognitionServiceForTesting(&speech);
        AudioSession::shared().resetForTesting();
        speech.setLocale("en_US", {});
    }
    // The order matters. The dictation goes first so that it stops its work, then the recognition
    // workers finish, then the events they posted to the main loop are handled. Only after that
    // are the scripted services uninstalled, because they are members of this fixture and are
    // destroyed right after it.
    void TearDown() override {
        dictation.reset();
        EXPECT_TRUE(platform::waitForRecognitionWorkers());
        platform::processPendingEvents();
        platform::setAudioCaptureSystemForTesting(nullptr);
        platform::setSpeechRecognitionServiceForTesting(nullptr);
        AudioSession::shared().resetForTesting();
    }

    // The handler keeps a reference to the vector, not a copy, so the vector has to outlive any
    // transcript that may still be delivered to it.
    SpeechDictation::TranscriptHandler collect(std::vector<std::string>& into) {
        return [&into](const std::string& text) { into.push_back(text); };
    }
    // Registers the script before start, because the recogniser is looked up for the locale during
    // the start sequence, then waits until that sequence has reached listening. An ASSERT in here
    // only leaves this helper and marks the test as failed; the calling test goes on with its next
    // line.
    void listen(RecognizerScript script, ResolvedLanguage language = ResolvedLanguage::english) {
        speech.setLocale("en_US", {.script = std::move(script)});
        dictation->start("en_US", language, collect(transcripts));
        ASSERT_TRUE(spinUntil([&] { return dictation->isListening.peek(); }));
    }
    // One buffer of the tap's size per call, so each is one step of the script.
    void speak(int buffers = 1) {
        for (int i = 0; i < buffers; ++i) ASSERT_TRUE(capture.deliver(std::vector<std::int16_t>(1024, 0)));
    }
    // Checks the object's own flags and also the engine and the capture device behind them, so a
    // flag that was cleared without removing the tap or stopping the capture is caught. The audio
    // session is left out, since callers expect different activation counts from it.
    void expectIdleAndReleased() {
        EXPECT_FALSE(dictation->isListening.peek());
        EXPECT_FALSE(dictation->isStarting.peek());
        EXPECT_FALSE(dictation->hasInstalledTap.peek());
        EXPECT_FALSE(dictation->audioEngine.inputNode().hasTap(0));
        EXPECT_FALSE(dictation->audioEngine.isRunning());
        EXPECT_EQ(dictation->recognitionRequest.peek(), nullptr);
        EXPECT_EQ(dictation->recognitionTask.peek(), nullptr);
        EXPECT_FALSE(capture.isCapturing());
    }

    ScriptedAudioCapture capture;
    ScriptedSpeechService speech;
    // Built together with the fixture, hence before SetUp installs the scripted services. It is a
    // pointer so that a test can destroy the object early and TearDown can end it at a fixed
    // point.
    std::unique_ptr<SpeechDictation> dictation = std::make_unique<SpeechDictation>();
    std::vector<std::string> transcripts;
};

TEST_F(SpeechDictationTest, PartialResultsArriveWholeAndTheFinalOneStops) {
    // Buffers one to four yield the four hypotheses and the fifth yields the final text. With the
    // empty third one dropped, the callback runs three times for four buffers and a fourth time
    // for the final.
    listen({.hypotheses = {"hel", "hello", "", "hello world"}, .finalAfter = 5, .finalText = "Hello world."});
    const auto& session = AudioSession::shared();
    EXPECT_FALSE(dictation->isStarting.peek());
    EXPECT_EQ(dictation->errorMessage.peek(), std::nullopt);
    EXPECT_TRUE(dictation->hasInstalledTap.peek());
    ASSERT_NE(dictation->recognitionRequest.peek(), nullptr);
    EXPECT_TRUE(dictation->recognitionRequest.peek()->shouldReportPartialResults);
    EXPECT_TRUE(dictation->recognitionRequest.peek()->requiresOnDeviceRecognition);
    EXPECT_NE(dictation->recognitionTask.peek(), nullptr);
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(session.category(), AudioSession::Category::record);
    EXPECT_EQ(session.mode(), AudioSession::Mode::measurement);
    EXPECT_TRUE(session.categoryOptions().duckOthers);

    // Each call carries the whole text so far; the empty partial makes no call.
    speak(4);
    ASSERT_TRUE(spinUntil([&] { return transcripts.size() == 3; }));
    EXPECT_EQ(transcripts, (std::vector<std::string>{"hel", "hello", "hello world"}));
    EXPECT_TRUE(dictation->isListening.peek());

    speak();
    // Nobody calls stop here: the final result alone has to end the run, remove the tap and
    // deactivate the session.
    ASSERT_TRUE(spinUntil([&] { return !dictation->isListening.peek(); }));
    EXPECT_EQ(transcripts.back(), "Hello world.");
    expectIdleAndReleased();
    EXPECT_FALSE(session.isActive());

    // A later stop only deactivates the session again.
    const int deactivations = session.deactivations();
    dictation->stop();
    expectIdleAndReleased();
    EXPECT_EQ(session.deactivations(), deactivations + 1);
    EXPECT_EQ(transcripts.size(), 4u);
}

TEST_F(SpeechDictationTest, StartWhileListeningStopsAndKeepsLanguageAndCallback) {
    listen({.hypotheses = {"one"}});
    std::vector<std::string> other;
    // While listening, start acts as a stop, and its locale, language and handler are ignored.
    dictation->start("ar_SA", ResolvedLanguage::arabic, collect(other));
    expectIdleAndReleased();
    EXPECT_EQ(dictation->language.peek(), ResolvedLanguage::english);
    // Calling the stored handler directly shows which one was kept: the text lands in transcripts
    // and not in other.
    dictation->onTranscript.peek()("still the first");
    EXPECT_EQ(transcripts, (std::vector<std::string>{"still the first"}));
    EXPECT_TRUE(other.empty());
    EXPECT_FALSE(AudioSession::shared().isActive());
}

TEST_F(SpeechDictationTest, RecognitionErrorEndsDictationWithoutAText) {
    // The second buffer fails instead of giving "two", so only "one" arrives. The run ends
    // quietly, with no error message set for the user.
    listen({.hypotheses = {"one", "two"}, .failAfter = 2});
    speak(2);
    ASSERT_TRUE(spinUntil([&] { return !dictation->isListening.peek(); }));
    EXPECT_EQ(transcripts, (std::vector<std::string>{"one"}));
    EXPECT_EQ(dictation->errorMessage.peek(), std::nullopt);
    expectIdleAndReleased();
    EXPECT_FALSE(AudioSession::shared().isActive());
}

TEST_F(SpeechDictationTest, StopCancelsTheRunAndLaterAudioGoesNowhere) {
    listen({.hypotheses = {"one", "two"}});
    speak();
    ASSERT_TRUE(spinUntil([&] { return transcripts.size() == 1; }));
    // Copies are taken before stop because stop empties both members, and the test still needs the
    // objects to see that the task was cancelled and the request was told its audio had ended.
    const auto task = dictation->recognitionTask.peek();
    const auto request = dictation->recognitionRequest.peek();
    dictation->stop();
    expectIdleAndReleased();
    EXPECT_TRUE(task->isCancelled());
    EXPECT_TRUE(request->hasEndedAudio());
    // With the capture stopped there is nobody to take the buffer, so deliver reports false. The
    // events are then handled once more to show that no late transcript follows.
    EXPECT_FALSE(capture.deliver(std::vector<std::int16_t>(1024, 0)));
    platform::processPendingEvents();
    EXPECT_EQ(transcripts.size(), 1u);
    EXPECT_FALSE(AudioSession::shared().isActive());
}

TEST_F(SpeechDictationTest, StopOnAnIdleObjectOnlyDeactivatesTheSession) {
    // Stop does not check whether anything is running, so even here it deactivates the session
    // once, although it was never activated.
    dictation->stop();
    expectIdleAndReleased();
    EXPECT_EQ(AudioSession::shared().deactivations(), 1);
    EXPECT_EQ(AudioSession::shared().activations(), 0);
}

TEST_F(SpeechDictationTest, LocalesWithoutAUsableRecogniserReportItInTheStartsLanguage) {
    // This covers the second way to lack a recogniser: fr_FR has one that reports itself
    // unavailable, whereas ar_SA was not registered at all.
    speech.setLocale("fr_FR", {.available = false});
    struct Case {
        const char* locale;
        ResolvedLanguage language;
        const std::string& text;
    };
    // The second case pairs an Arabic locale with English as the language: the message follows the
    // language argument, not the locale.
    for (const Case& c : {Case{"ar_SA", ResolvedLanguage::arabic, notAvailableAr},
                          Case{"ar_SA", ResolvedLanguage::english, notAvailableEn},
                          Case{"fr_FR", ResolvedLanguage::english, notAvailableEn}}) {
        dictation->start(c.locale, c.language, collect(transcripts));
        platform::processPendingEvents();
        EXPECT_EQ(dictation->errorMessage.peek(), c.text) << c.locale;
        EXPECT_FALSE(dictation->isStarting.peek());
        EXPECT_FALSE(dictation->isListening.peek());
    }
    // Nothing else was touched: no permission asked, no session, no microphone.
    EXPECT_EQ(speech.authorizationRequests(), 0);
    EXPECT_EQ(AudioSession::shared().activations(), 0);
    EXPECT_EQ(AudioSession::shared().deactivations(), 0);
    EXPECT_EQ(capture.startCount(), 0);
    dictation->clearError();
    EXPECT_EQ(dictation->errorMessage.peek(), std::nullopt);
}

TEST_F(SpeechDictationTest, RefusedPermissionsAndAMissingMicrophoneLeaveTheSessionAlone) {
    // An answer of notDetermined after asking counts as a refusal just like the other two. The
    // same object is started three times, so a refusal must also leave it ready for another start.
    for (auto status : {SpeechAuthorizationStatus::denied, SpeechAuthorizationStatus::restricted,
                        SpeechAuthorizationStatus::notDetermined}) {
        speech.setAuthorization(status);
        dictation->start("en_US", ResolvedLanguage::english, collect(transcripts));
        EXPECT_TRUE(dictation->isStarting.peek());
        ASSERT_TRUE(spinUntil([&] { return !dictation->isStarting.peek(); }));
        EXPECT_EQ(dictation->errorMessage.peek(), speechRefusedEn);
    }

    // No capture device: the microphone is refused, in Arabic here.
    speech.setAuthorization(SpeechAuthorizationStatus::authorized);
    capture.deviceAvailable = false;
    dictation->start("en_US", ResolvedLanguage::arabic, collect(transcripts));
    ASSERT_TRUE(spinUntil([&] { return !dictation->isStarting.peek(); }));
    EXPECT_EQ(dictation->errorMessage.peek(), microphoneRefusedAr);
    expectIdleAndReleased();
    EXPECT_EQ(AudioSession::shared().activations(), 0);
    EXPECT_EQ(AudioSession::shared().deactivations(), 0);
}

TEST_F(SpeechDictationTest, StartFailuresNameThePlatformsReasonAndCleanUp) {
    // The expected texts are built from these same error objects, so the test checks that the
    // platform's description is passed on without fixing its wording.
    const auto deviceError = platform::makeMediaError(MediaError::Code::captureFailed);
    const auto sessionError = platform::makeMediaError(MediaError::Code::sessionFailed);
    struct Case {
        const char* name;
        ResolvedLanguage language;
        std::function<void()> arrange;
        std::string expected;
        int activations;
    };
    // The activation counts show how far each start got. The engine fails after the session was
    // activated, giving 1, while a failed category or activation leaves the count at 0.
    const Case cases[] = {
        {"engine", ResolvedLanguage::english, [&] { capture.startError = deviceError; },
         startFailedEn + deviceError.localizedDescription, 1},
        {"activation", ResolvedLanguage::arabic,
         [&] { AudioSession::shared().setFaultsForTesting({.activation = sessionError}); },
         startFailedAr + sessionError.localizedDescription, 0},
        {"category", ResolvedLanguage::english,
         [&] { AudioSession::shared().setFaultsForTesting({.category = sessionError}); },
         startFailedEn + sessionError.localizedDescription, 0},
    };
    for (const auto& c : cases) {
        // Cases share one dictation and one session. Resetting sets the counters back to zero, so
        // each case can expect exactly one deactivation, and clearing startError keeps the engine
        // case from leaking into the next two.
        AudioSession::shared().resetForTesting();
        capture.startError.reset();
        c.arrange();
        dictation->start("en_US", c.language, collect(transcripts));
        ASSERT_TRUE(spinUntil([&] { return !dictation->isStarting.peek(); })) << c.name;
        EXPECT_EQ(dictation->errorMessage.peek(), c.expected) << c.name;
        expectIdleAndReleased();
        EXPECT_EQ(AudioSession::shared().activations(), c.activations) << c.name;
        EXPECT_EQ(AudioSession::shared().deactivations(), 1) << c.name; // the stop ran
        EXPECT_FALSE(AudioSession::shared().isActive()) << c.name;
    }
}

TEST_F(SpeechDictationTest, SecondStartWhileAskingReplacesCallbackAndLanguageOnly) {
    speech.setLocale("en_US", {.script = {.hypotheses = {"one"}}});
    std::vector<std::string> first;
    dictation->start("en_US", ResolvedLanguage::english, collect(first));
    ASSERT_TRUE(dictation->isStarting.peek());
    dictation->start("en_US", ResolvedLanguage::arabic, collect(transcripts));
    EXPECT_EQ(dictation->language.peek(), ResolvedLanguage::arabic);
    ASSERT_TRUE(spinUntil([&] { return dictation->isListening.peek(); }));
    // One permission request and one capture start show that the second call joined the sequence
    // already under way instead of launching another. Its handler and language still win, because
    // they are used only once results or messages are due.
    EXPECT_EQ(speech.authorizationRequests(), 1);
    EXPECT_EQ(capture.startCount(), 1);
    speak();
    ASSERT_TRUE(spinUntil([&] { return transcripts.size() == 1; }));
    EXPECT_EQ(transcripts[0], "one");
    EXPECT_TRUE(first.empty());
}

TEST_F(SpeechDictationTest, StopWhileAskingDoesNotCancelTheStart) {
    dictation->start("en_US", ResolvedLanguage::english, collect(transcripts));
    // Stop clears isStarting at once, but the sequence waiting for the permission answer goes on
    // and ends up listening with an active session. A false isStarting therefore does not mean
    // that no start is pending.
    dictation->stop();
    EXPECT_FALSE(dictation->isStarting.peek());
    ASSERT_TRUE(spinUntil([&] { return dictation->isListening.peek(); }));
    EXPECT_TRUE(AudioSession::shared().isActive());
}

TEST_F(SpeechDictationTest, RestartLeavesExactlyOneTapAndAFreshRun) {
    listen({.hypotheses = {"one"}});
    const auto firstRequest = dictation->recognitionRequest.peek();
    dictation->stop();
    listen({.hypotheses = {"again"}});
    EXPECT_TRUE(dictation->audioEngine.inputNode().hasTap(0));
    EXPECT_NE(dictation->recognitionRequest.peek(), firstRequest);
    // Two capture starts, one for each run: stop really ended the first capture, and the restart
    // did not reuse it.
    EXPECT_EQ(capture.startCount(), 2);
    speak();
    ASSERT_TRUE(spinUntil([&] { return transcripts.size() == 1; }));
    EXPECT_EQ(transcripts[0], "again");
}

TEST_F(SpeechDictationTest, ResultsOfAnEarlierRunDoNotReachAStartedAgainDictation) {
    // Atomic because the recogniser's thread writes it while the main thread polls it. It holds
    // the number of the buffer being decoded.
    std::atomic<std::size_t> decoded{0};
    listen({.hypotheses = {"old", "older"}, .onBuffer = [&](std::size_t n) { decoded = n; }});
    // Once the second buffer is being decoded, the first one's result is on its way to the
    // main thread; it has not been handled, since the main loop has not run.
    speak(2);
    // This is a plain yield loop and not spinUntil, which lets the main loop run and would deliver
    // "old" before the stop. The five seconds only keep a broken run from hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (decoded.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_EQ(decoded.load(), 2u);

    std::vector<std::string> next;
    dictation->stop();
    speech.setLocale("en_US", {.script = {.hypotheses = {"new"}}});
    dictation->start("en_US", ResolvedLanguage::english, collect(next));
    ASSERT_TRUE(spinUntil([&] { return dictation->isListening.peek(); }));
    platform::processPendingEvents();
    // The pending "old" must reach neither handler. The new start is what makes it stale, since
    // after a stop alone such a result is still delivered, as the next test shows.
    EXPECT_TRUE(next.empty());
    EXPECT_TRUE(transcripts.empty());
    speak();
    ASSERT_TRUE(spinUntil([&] { return next.size() == 1; }));
    EXPECT_EQ(next[0], "new");
    EXPECT_TRUE(dictation->isListening.peek());
}

TEST_F(SpeechDictationTest, ResultsAfterAPlainStopStillReachTheCallback) {
    std::atomic<std::size_t> decoded{0};
    listen({.hypotheses = {"late", "later"}, .onBuffer = [&](std::size_t n) { decoded = n; }});
    speak(2);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (decoded.load() < 2 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    dictation->stop();
    // With no new start after the stop, the result already on its way is handed to the handler
    // that is still stored.
    ASSERT_TRUE(spinUntil([&] { return !transcripts.empty(); }));
    EXPECT_EQ(transcripts[0], "late");
}

TEST_F(SpeechDictationTest, DestroyingTheObjectEndsEverythingItStarted) {
    // While the start sequence waits for a permission answer.
    dictation->start("en_US", ResolvedLanguage::english, collect(transcripts));
    // The permission answer now arrives after the object is gone. Handling the pending events has
    // to be harmless, and the session must not be activated.
    dictation.reset();
    platform::processPendingEvents();
    EXPECT_EQ(AudioSession::shared().activations(), 0);

    // While listening.
    dictation = std::make_unique<SpeechDictation>();
    listen({.hypotheses = {"one"}});
    speak();
    dictation.reset();
    platform::processPendingEvents();
    EXPECT_FALSE(capture.isCapturing());
    EXPECT_FALSE(AudioSession::shared().isActive());
}

// This machine's own microphone and recogniser: Arabic has no recogniser, and without a
// capture device (as on CI) English stops at the microphone.
TEST(SpeechDictationOnThisMachine, ArabicIsUnavailableAndNoMicrophoneIsRefused) {
    AudioSession::shared().resetForTesting();
    SpeechDictation dictation;
    dictation.start("ar_SA", ResolvedLanguage::arabic, [](const std::string&) {});
    // Read without handling any events first, so the refusal must already be set when start
    // returns. It comes before the skips below, so this half runs on every machine.
    EXPECT_EQ(dictation.errorMessage.peek(), notAvailableAr);

    if (platform::audioCaptureSystem().hasCaptureDevice()) GTEST_SKIP() << "this machine has a microphone";
    // A missing English recogniser would be reported before the microphone is looked at, so
    // without this skip the message checked below would be a different one.
    const auto english = platform::SpeechRecognizer::make("en_US");
    if (!english || !english->isAvailable()) GTEST_SKIP() << "the English speech model is not installed";
    dictation.start("en_US", ResolvedLanguage::english, [](const std::string&) {});
    ASSERT_TRUE(spinUntil([&] { return !dictation.isStarting.peek(); }));
    EXPECT_EQ(dictation.errorMessage.peek(), "No microphone available");
    EXPECT_FALSE(dictation.isListening.peek());
    EXPECT_EQ(AudioSession::shared().activations(), 0);
}

} // namespace
} // namespace talvo
