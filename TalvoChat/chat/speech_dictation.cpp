#include "TalvoChat/chat/speech_dictation.h"

#include "platform/async/main_thread.h"
#include "platform/media/audio_session.h"

namespace talvo {

using platform::AudioSession;
using platform::MediaError;
using platform::MediaException;
using platform::SpeechAuthorizationStatus;
using platform::SpeechRecognizer;

SpeechDictation::SpeechDictation() : anchor_(std::make_shared<Anchor>(Anchor{this})) {}

SpeechDictation::~SpeechDictation() {
    // The composer stops dictation before it goes; this only makes sure that nothing keeps
    // recording or decoding for an object that no longer exists.
    anchor_.reset();
    startSequences_.clear();
    const bool wasListening = isListening.peek() || audioEngine.isRunning();
    audioEngine.stop();
    audioEngine.inputNode().removeTap(0);
    // Cancel before ending the audio, so the recogniser never turns the end into a final
    // result that would land after the stop.
    if (const auto& task = recognitionTask.peek()) task->cancel();
    if (const auto& request = recognitionRequest.peek()) request->endAudio();
    if (wasListening) {
        try {
            AudioSession::shared().setActive(false, true);
        } catch (const MediaException&) {
        }
    }
}

void SpeechDictation::start(const std::string& locale, ResolvedLanguage language_, TranscriptHandler onTranscript_) {
    if (isListening.peek()) {
        stop();
        return;
    }
    language = language_;
    onTranscript = std::move(onTranscript_);
    ++run_; // what an earlier run still delivers now belongs to nothing
    startSequences_.keep(startSequence(locale));
}

platform::Task<void> SpeechDictation::startSequence(std::string locale) {
    if (isStarting.peek() || isListening.peek()) co_return;
    isStarting = true;
    errorMessage = std::nullopt;

    const auto recognizer = SpeechRecognizer::make(locale);
    if (!recognizer || !recognizer->isAvailable()) {
        errorMessage = tr(language.peek(), "Speech recognition is not available for this language on this device.",
                          "التعرّف على الكلام غير متاح لهذه اللغة على هذا الجهاز.");
        isStarting = false;
        co_return;
    }

    std::function<void(platform::Completion<SpeechAuthorizationStatus>)> askRecognition =
        [](platform::Completion<SpeechAuthorizationStatus> done) {
            SpeechRecognizer::requestAuthorization([done](SpeechAuthorizationStatus status) { done.resolve(status); });
        };
    const auto status = co_await platform::awaitCallback<SpeechAuthorizationStatus>(std::move(askRecognition));
    if (status != SpeechAuthorizationStatus::authorized) {
        errorMessage = tr(language.peek(), "Talvo is not allowed to use speech recognition. Enable it in device settings.",
                          "لم يُسمح لِتالفو باستخدام التعرّف على الكلام. فعّل الإذن من إعدادات الجهاز.");
        isStarting = false;
        co_return;
    }

    std::function<void(platform::Completion<bool>)> askMicrophone = [](platform::Completion<bool> done) {
        AudioSession::shared().requestRecordPermission([done](bool granted) { done.resolve(granted); });
    };
    const bool microphoneGranted = co_await platform::awaitCallback<bool>(std::move(askMicrophone));
    if (!microphoneGranted) {
        // A desktop grants the microphone wherever there is one: a refusal means there is none.
        errorMessage = tr(language.peek(), "No microphone available", "لا يتوفر ميكروفون");
        isStarting = false;
        co_return;
    }

    auto& session = AudioSession::shared();
    try {
        session.setCategory(AudioSession::Category::record, AudioSession::Mode::measurement, {.duckOthers = true});
        session.setActive(true, true);
    } catch (const MediaException& e) {
        failToStart(e.error().localizedDescription);
        isStarting = false;
        co_return;
    }

    auto request = std::make_shared<platform::SpeechAudioBufferRecognitionRequest>();
    request->shouldReportPartialResults = true;
    if (recognizer->supportsOnDeviceRecognition()) request->requiresOnDeviceRecognition = true;
    recognitionRequest = request;

    auto& input = audioEngine.inputNode();
    if (hasInstalledTap.peek()) {
        input.removeTap(0);
        hasInstalledTap = false;
    }
    // The tap keeps the request it was installed for, not whatever the field holds later.
    input.installTap(0, 1024, input.outputFormat(0),
                     [request](const platform::AudioBuffer& buffer) { request->append(buffer); });
    hasInstalledTap = true;

    audioEngine.prepare();
    try {
        audioEngine.start();
    } catch (const MediaException& e) {
        failToStart(e.error().localizedDescription);
        isStarting = false;
        co_return;
    }

    isListening = true;
    const std::uint64_t run = run_;
    std::weak_ptr<Anchor> anchor = anchor_;
    // Runs on the recogniser's worker: hand everything to the main thread before use.
    auto handler = [anchor, run](std::optional<platform::SpeechRecognitionResult> result, std::optional<MediaError> error) {
        platform::postToMain([anchor, run, result = std::move(result), error = std::move(error)]() mutable {
            if (const auto alive = anchor.lock()) alive->self->handleRecognition(run, std::move(result), std::move(error));
        });
    };
    recognitionTask = recognizer->recognitionTask(request, std::move(handler));
    isStarting = false;
}

void SpeechDictation::failToStart(const std::string& description) {
    errorMessage = tr(language.peek(), "Couldn't start the microphone. ", "تعذّر تشغيل الميكروفون. ") + description;
    stop();
}

void SpeechDictation::handleRecognition(std::uint64_t run, std::optional<platform::SpeechRecognitionResult> result,
                                        std::optional<MediaError> error) {
    // A result of an earlier run still on its way when dictation was started again would
    // overwrite the new run's text or stop it. After a plain stop it still counts.
    if (run != run_) return;
    if (result) {
        const std::string& text = result->formattedString;
        if (!text.empty() && onTranscript.peek()) {
            const auto callback = onTranscript.peek(); // the callback may start or stop dictation
            callback(text);
        }
        if (result->isFinal) stop();
    }
    if (error) stop();
}

void SpeechDictation::stop() {
    if (audioEngine.isRunning()) audioEngine.stop();
    if (hasInstalledTap.peek()) {
        audioEngine.inputNode().removeTap(0);
        hasInstalledTap = false;
    }
    // Cancel before ending the audio, so the recogniser never turns the end into a final
    // result that would land after the stop.
    if (const auto& task = recognitionTask.peek()) task->cancel();
    if (const auto& request = recognitionRequest.peek()) request->endAudio();
    recognitionRequest = nullptr;
    recognitionTask = nullptr;
    isListening = false;
    isStarting = false;
    try {
        AudioSession::shared().setActive(false, true);
    } catch (const MediaException&) {
        // Nothing to do about a session that will not let go.
    }
}

void SpeechDictation::clearError() { errorMessage = std::nullopt; }

} // namespace talvo
