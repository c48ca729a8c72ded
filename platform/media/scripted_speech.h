#pragma once
// A speech service for tests: which locales have a recogniser, the authorisation answer, and
// recognisers that read their transcriptions from a script, one step per audio buffer, so
// that tests decide exactly what is "heard".
#include "platform/media/speech_recognition.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace talvo::platform {

struct RecognizerScript {
    // The hypothesis after the first, second, ... buffer; later buffers keep the last one.
    std::vector<std::string> hypotheses{};
    // After this many buffers the recogniser ends the utterance by itself (a final result).
    std::optional<std::size_t> finalAfter{};
    // After this many buffers decoding fails with error.
    std::optional<std::size_t> failAfter{};
    MediaError error = makeMediaError(MediaError::Code::recognizerFailed);
    // The text of the end of the utterance; the latest hypothesis when absent.
    std::optional<std::string> finalText{};
    // The decoder does not load at all.
    bool failToLoad = false;
    // Called on the recognition worker with the number of each buffer as it is decoded
    // (results of earlier buffers have been reported by then).
    std::function<void(std::size_t)> onBuffer{};
};

class ScriptedSpeechService final : public SpeechRecognitionService {
public:
    struct Locale {
        bool available = true;
        bool onDevice = true;
        RecognizerScript script{};
    };

    void setLocale(const std::string& locale, Locale entry);
    void removeLocale(const std::string& locale);
    void setAuthorization(SpeechAuthorizationStatus status) { authorization_ = status; }
    int authorizationRequests() const { return authorizationRequests_; }
    int recognizersMade() const { return recognizersMade_.load(); }
    // How the utterances of the recognisers made so far ended: with a final text, or
    // cancelled with none.
    int utterancesEnded() const { return ends_->ended.load(); }
    int utterancesCancelled() const { return ends_->cancelled.load(); }

    std::optional<LocaleSupport> support(const std::string& locale) override;
    // Answers later on the main thread.
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) override;
    std::unique_ptr<StreamingRecognizer> makeRecognizer(const std::string& locale) override;

private:
    std::mutex mutex_;
    std::map<std::string, Locale> locales_;
    SpeechAuthorizationStatus authorization_ = SpeechAuthorizationStatus::authorized;
    int authorizationRequests_ = 0;
    std::atomic<int> recognizersMade_{0};
    struct Ends {
        std::atomic<int> ended{0};
        std::atomic<int> cancelled{0};
    };
    std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
};

} // namespace talvo::platform
