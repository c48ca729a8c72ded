#pragma once
// Live dictation: the microphone feeds the speech recogniser of one locale, and each result
// hands the whole text recognised so far to a callback on the main thread. A toggle: start()
// while listening stops. Lives on the main thread, owned by the composer.
#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/async/settle.h"
#include "platform/async/task.h"
#include "platform/media/audio_engine.h"
#include "platform/media/speech_recognition.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvo {

class SpeechDictation final : public platform::Observable {
public:
    using TranscriptHandler = std::function<void(const std::string& transcript)>;

    SpeechDictation();
    ~SpeechDictation();

    // Stops when listening (keeping the language and callback); otherwise stores them and
    // runs the start sequence for the locale ("en_US", "ar_SA"). Never fails: failures land
    // in errorMessage, in the given language.
    void start(const std::string& locale, ResolvedLanguage language, TranscriptHandler onTranscript);
    // Ends whatever runs; safe at any time, also when nothing does.
    void stop();
    void clearError();

    // Read by the composer.
    platform::Field<bool> isListening{false};
    platform::Field<bool> isStarting{false};
    platform::Field<std::optional<std::string>> errorMessage;
    // The one engine used for every run.
    platform::AudioEngine audioEngine;
    platform::Field<std::shared_ptr<platform::SpeechAudioBufferRecognitionRequest>> recognitionRequest;
    platform::Field<std::shared_ptr<platform::SpeechRecognitionTask>> recognitionTask;
    platform::Field<TranscriptHandler> onTranscript;
    platform::Field<ResolvedLanguage> language{ResolvedLanguage::arabic};
    platform::Field<bool> hasInstalledTap{false};

private:
    platform::Task<void> startSequence(std::string locale);
    void failToStart(const std::string& description);
    void handleRecognition(std::uint64_t run, std::optional<platform::SpeechRecognitionResult> result,
                           std::optional<platform::MediaError> error);

    // Results come back through this: once the object is gone they find nothing.
    struct Anchor {
        SpeechDictation* self;
    };
    std::shared_ptr<Anchor> anchor_;
    // Counts start calls (not the stopping ones): results of a run carry the count it was
    // started under, and are stale once dictation has been started again.
    std::uint64_t run_ = 0;
    // Start sequences still waiting for an answer; they end with the object.
    platform::KeptTasks startSequences_;
};

} // namespace talvo
