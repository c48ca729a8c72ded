#include "platform/media/pocketsphinx_recognizer.h"

#include "platform/async/main_thread.h"

#include <pocketsphinx.h>

#include <cctype>
#include <filesystem>

namespace talvo::platform {
namespace {

struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    ~Decoder() {
        if (decoder) ps_free(decoder);
        if (config) cmd_ln_free_r(config);
    }
};

// Each dictation loads a fresh decoder (most of a second, on the worker, while the audio
// waits in the request): a reused one would carry its noise estimate over from the last
// speaker and room, and hear the same words differently.
std::unique_ptr<Decoder> loadDecoder(const std::string& folder) {
    if (!pocketSphinxModelInstalled(folder)) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    auto d = std::make_unique<Decoder>();
    const std::string hmm = folder + "/en-us";
    const std::string lm = folder + "/en-us.lm.bin";
    const std::string dict = folder + "/cmudict-en-us.dict";
    // The decoder's own log goes nowhere: the app keeps no log.
    d->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                            "-logfn", "/dev/null", nullptr);
    if (d->config) d->decoder = ps_init(d->config);
    if (!d->decoder) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    return d;
}

std::string hypothesisOf(ps_decoder_t* decoder) {
    int32 score = 0;
    const char* text = ps_get_hyp(decoder, &score);
    return text ? std::string(text) : std::string();
}

class PocketSphinxRecognizer final : public StreamingRecognizer {
public:
    explicit PocketSphinxRecognizer(std::unique_ptr<Decoder> d) : d_(std::move(d)) {}
    ~PocketSphinxRecognizer() override {
        if (inUtterance_) ps_end_utt(d_->decoder);
    }

    void startUtterance() override {
        if (inUtterance_) return;
        if (ps_start_utt(d_->decoder) < 0) fail();
        inUtterance_ = true;
    }

    Hypothesis process(const std::int16_t* samples, std::size_t count) override {
        if (!inUtterance_) startUtterance();
        if (count > 0 && ps_process_raw(d_->decoder, samples, count, FALSE, FALSE) < 0) fail();
        return {hypothesisOf(d_->decoder), false};
    }

    std::string endUtterance() override {
        if (!inUtterance_) return {};
        inUtterance_ = false;
        if (ps_end_utt(d_->decoder) < 0) fail();
        return hypothesisOf(d_->decoder);
    }

private:
    [[noreturn]] static void fail() {
        throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    }

    std::unique_ptr<Decoder> d_;
    bool inUtterance_ = false;
};

// Locales are written "en_US" or "en-US"; only American English (or bare "en") has a model.
bool isAmericanEnglish(const std::string& locale) {
    std::string l = locale;
    for (auto& c : l) {
        if (c == '-') c = '_';
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return l == "en" || l == "en_us";
}

class SystemSpeechService final : public SpeechRecognitionService {
public:
    std::optional<LocaleSupport> support(const std::string& locale) override {
        if (!isAmericanEnglish(locale)) return std::nullopt;
        return LocaleSupport{pocketSphinxModelInstalled(pocketSphinxEnglishModelFolder()), true};
    }

    // Recognition runs locally and sends nothing anywhere, so there is nothing to consent to
    // beyond the microphone, which the audio session asks for.
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) override {
        postToMain([done = std::move(done)] { done(SpeechAuthorizationStatus::authorized); });
    }

    std::unique_ptr<StreamingRecognizer> makeRecognizer(const std::string& locale) override {
        if (!isAmericanEnglish(locale)) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
        return makePocketSphinxRecognizer(pocketSphinxEnglishModelFolder());
    }
};

} // namespace

std::string pocketSphinxEnglishModelFolder() { return TALVO_POCKETSPHINX_MODEL_DIR "/en-us"; }

bool pocketSphinxModelInstalled(const std::string& folder) {
    std::error_code ec;
    namespace fs = std::filesystem;
    return fs::is_directory(folder + "/en-us", ec) && fs::is_regular_file(folder + "/en-us.lm.bin", ec) &&
           fs::is_regular_file(folder + "/cmudict-en-us.dict", ec);
}

std::unique_ptr<StreamingRecognizer> makePocketSphinxRecognizer(const std::string& folder) {
    return std::make_unique<PocketSphinxRecognizer>(loadDecoder(folder));
}

SpeechRecognitionService& systemSpeechRecognitionService() {
    static SystemSpeechService service;
    return service;
}

} // namespace talvo::platform
