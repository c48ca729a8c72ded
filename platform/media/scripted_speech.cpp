/*
 * Plays back scripted recognitions in place of a decoder. The service keeps a script for each
 * locale under a mutex; makeRecognizer() copies one into a new recogniser, which then advances by
 * one step with each buffer and ignores the samples. The recognisers report how their utterances
 * ended through counters shared with the service.
 */
#include "platform/media/scripted_speech.h"

#include "platform/async/main_thread.h"

namespace talvo::platform {
namespace {

class ScriptedRecognizer final : public StreamingRecognizer {
public:
    ScriptedRecognizer(RecognizerScript script, std::function<void(bool cancelled)> ended)
        : script_(std::move(script)), ended_(std::move(ended)) {}

    void startUtterance() override {}

    bool process(const std::int16_t*, std::size_t) override {
        ++buffers_;
        // The callback comes first, so a test can act at this buffer before its failure,
        // hypothesis or final result takes effect.
        if (script_.onBuffer) script_.onBuffer(buffers_);
        // With failAfter at 3, the first two buffers decode and the third throws.
        if (script_.failAfter && buffers_ >= *script_.failAfter) throw MediaException(script_.error);
        // Buffer numbers start at 1, hence the minus one. With three hypotheses, buffer 2 gives
        // index 1, and buffer 5 is held at index 2, the last.
        if (!script_.hypotheses.empty())
            latest_ = script_.hypotheses[std::min(buffers_, script_.hypotheses.size()) - 1];
        return script_.finalAfter && buffers_ >= *script_.finalAfter;
    }

    std::string hypothesis() override { return latest_; }

    std::string endUtterance() override {
        ended_(false);
        return script_.finalText.value_or(latest_);
    }

    void cancelUtterance() override { ended_(true); }

private:
    RecognizerScript script_;
    std::function<void(bool)> ended_;
    std::size_t buffers_ = 0;
    std::string latest_;
};

} // namespace

void ScriptedSpeechService::setLocale(const std::string& locale, Locale entry) {
    std::lock_guard lock(mutex_);
    locales_[locale] = std::move(entry);
}

void ScriptedSpeechService::removeLocale(const std::string& locale) {
    std::lock_guard lock(mutex_);
    locales_.erase(locale);
}

std::optional<SpeechRecognitionService::LocaleSupport> ScriptedSpeechService::support(const std::string& locale) {
    std::lock_guard lock(mutex_);
    const auto it = locales_.find(locale);
    if (it == locales_.end()) return std::nullopt;
    return LocaleSupport{it->second.available, it->second.onDevice};
}

void ScriptedSpeechService::requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) {
    ++authorizationRequests_;
    // The status is captured now, so a setAuthorization() before the answer arrives does not
    // change it.
    postToMain([done = std::move(done), status = authorization_] { done(status); });
}

std::unique_ptr<StreamingRecognizer> ScriptedSpeechService::makeRecognizer(const std::string& locale) {
    RecognizerScript script;
    {
        std::lock_guard lock(mutex_);
        const auto it = locales_.find(locale);
        // An unknown, unavailable or failing locale throws before the counter below, so
        // recognizersMade() counts successes only.
        if (it == locales_.end() || !it->second.available || it->second.script.failToLoad)
            throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
        // Copied under the lock, so a later setLocale() or removeLocale() leaves a recogniser
        // already made untouched.
        script = it->second.script;
    }
    ++recognizersMade_;
    // The shared counters are captured rather than the service, so they stay valid for as long as
    // the recogniser does.
    return std::make_unique<ScriptedRecognizer>(std::move(script), [ends = ends_](bool cancelled) {
        ++(cancelled ? ends->cancelled : ends->ended);
    });
}

} // namespace talvo::platform
