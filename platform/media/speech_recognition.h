#pragma once
// Live speech recognition: a recogniser for one locale, a request fed with audio buffers
// while the user speaks, and a recognition task that decodes the request on a worker
// thread and reports partial and final transcriptions (or an error) to a handler.
//
//   auto recognizer = SpeechRecognizer::make("en_US");      // null: no recogniser for it
//   if (!recognizer || !recognizer->isAvailable()) ...
//   auto request = std::make_shared<SpeechAudioBufferRecognitionRequest>();
//   auto task = recognizer->recognitionTask(request, handler);
//   request->append(buffer); ... request->endAudio();        // the final result follows
//
// Which locales have a recogniser, and the recognisers themselves, come from the
// SpeechRecognitionService in use: the system one (an offline decoder with the installed
// English model) or a scripted one in tests.
#include "platform/media/audio_format.h"
#include "platform/media/media_error.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace talvo::platform {

enum class SpeechAuthorizationStatus { notDetermined, denied, restricted, authorized };

// A recogniser's decoder: one utterance at a time, used from one worker thread.
class StreamingRecognizer {
public:
    virtual ~StreamingRecognizer() = default;
    // Each throws MediaException (recognizerFailed) when decoding fails.
    virtual void startUtterance() = 0;
    // Decodes the samples; true when the recogniser ended the utterance by itself (its text
    // is then endUtterance()'s).
    virtual bool process(const std::int16_t* samples, std::size_t count) = 0;
    // The best transcription so far, formatted for showing; empty when there is none yet.
    virtual std::string hypothesis() = 0;
    // Ends the utterance; returns the final transcription (empty when nothing was heard).
    virtual std::string endUtterance() = 0;
    // Ends the utterance of a cancelled recognition: no result is made, and the cost is at
    // most that of the audio already given.
    virtual void cancelUtterance() = 0;
};

class SpeechRecognitionService {
public:
    struct LocaleSupport {
        bool available = false; // the recogniser can run now (its model is installed)
        bool onDevice = false;  // it runs on this machine
    };

    virtual ~SpeechRecognitionService() = default;
    // nullopt when there is no recogniser for the locale at all. Main thread.
    virtual std::optional<LocaleSupport> support(const std::string& locale) = 0;
    // The answer comes later, on any thread.
    virtual void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) = 0;
    // The decoder for a locale that support() knows, for one recognition. Called on the
    // recognition worker; may wait there until an earlier recognition lets go of a decoder
    // the service keeps. Throws MediaException (recognizerFailed).
    virtual std::unique_ptr<StreamingRecognizer> makeRecognizer(const std::string& locale) = 0;
};

SpeechRecognitionService& speechRecognitionService();
// nullptr restores the system one. The object must outlive every task started with it:
// cancel the tasks and waitForRecognitionWorkers() before destroying it.
void setSpeechRecognitionServiceForTesting(SpeechRecognitionService* service);
// Waits until every recognition worker has ended (cancelled tasks end at their next step);
// false when some still run after the limit.
bool waitForRecognitionWorkers(std::chrono::milliseconds limit = std::chrono::seconds(10));

struct SpeechRecognitionResult {
    std::string formattedString; // the best transcription, as it should be shown
    bool isFinal = false;
};

// The audio of one recognition. append() and endAudio() may be called from any thread
// (the engine's tap appends from the audio thread); audio after endAudio() is dropped.
class SpeechAudioBufferRecognitionRequest {
public:
    SpeechAudioBufferRecognitionRequest();
    ~SpeechAudioBufferRecognitionRequest();

    bool shouldReportPartialResults = true;
    bool requiresOnDeviceRecognition = false;

    void append(const AudioBuffer& buffer);
    void endAudio();
    bool hasEndedAudio() const;

    struct Queue; // shared with the task decoding it
    const std::shared_ptr<Queue>& queue() const { return queue_; }

private:
    std::shared_ptr<Queue> queue_;
};

class SpeechRecognitionTask {
public:
    enum class State { starting, running, finishing, canceling, completed };
    // Called on the recognition worker, never on the main thread: hop there before touching
    // app state. Either a result or an error. Nothing is reported after cancel().
    using ResultHandler =
        std::function<void(std::optional<SpeechRecognitionResult> result, std::optional<MediaError> error)>;

    // Cancels: the worker stops at its next step; destroying the task never waits for it.
    ~SpeechRecognitionTask();
    void cancel();
    // Ends the audio; the final result follows.
    void finish();
    State state() const;
    bool isCancelled() const;

    struct Core;
    explicit SpeechRecognitionTask(std::shared_ptr<Core> core) : core_(std::move(core)) {}

private:
    std::shared_ptr<Core> core_;
};

class SpeechRecognizer {
public:
    // The recogniser for a locale ("en_US", "ar_SA"), or null when there is none. Main thread.
    static std::shared_ptr<SpeechRecognizer> make(const std::string& locale);
    // Asks whether the app may use speech recognition; the answer comes on any thread.
    static void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done);

    const std::string& locale() const { return locale_; }
    bool isAvailable() const { return support_.available; }
    bool supportsOnDeviceRecognition() const { return support_.onDevice; }

    // Starts decoding the request on a worker thread.
    std::shared_ptr<SpeechRecognitionTask> recognitionTask(std::shared_ptr<SpeechAudioBufferRecognitionRequest> request,
                                                           SpeechRecognitionTask::ResultHandler handler);

    SpeechRecognizer(std::string locale, SpeechRecognitionService::LocaleSupport support, SpeechRecognitionService& service)
        : locale_(std::move(locale)), support_(support), service_(service) {}

private:
    std::string locale_;
    SpeechRecognitionService::LocaleSupport support_;
    SpeechRecognitionService& service_;
};

} // namespace talvo::platform
