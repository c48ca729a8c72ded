#include "platform/media/pocketsphinx_recognizer.h"

#include "platform/async/main_thread.h"
#include "platform/media/transcription.h"
#include "platform/system/shared_library.h"

#include <pocketsphinx.h>
#include <sphinxbase/feat.h>

#include <cctype>
#include <filesystem>
#include <mutex>

namespace talvo::platform {
namespace {

// The decoder's estimate of the channel (the mean of the cepstra of speech, which each frame
// has taken off) is updated by the library only after 8 s of speech and at the end of an
// utterance, so a dictation's first words were heard with the model's default or with the
// last dictation's estimate. Updating it after each second of speech follows the microphone
// and the speaker sooner.
constexpr int kFramesPerChannelUpdate = 100; // a second, at 100 frames a second

// The decoder's libraries (with BLAS, LAPACK and the Fortran run time under them) are opened
// when the first decoder is loaded, not at every start of the app.
struct SphinxLibrary {
    decltype(&cmd_ln_init) cmdLnInit = nullptr;
    decltype(&cmd_ln_free_r) cmdLnFree = nullptr;
    decltype(&cmn_live_update) cmnLiveUpdate = nullptr;
    decltype(&ps_args) args = nullptr;
    decltype(&ps_init) init = nullptr;
    decltype(&ps_free) free = nullptr;
    decltype(&ps_get_feat) getFeat = nullptr;
    decltype(&ps_get_hyp) getHyp = nullptr;
    decltype(&ps_start_utt) startUtt = nullptr;
    decltype(&ps_process_raw) processRaw = nullptr;
    decltype(&ps_end_utt) endUtt = nullptr;
    bool ready = false;
};

SphinxLibrary openSphinx() {
    SphinxLibrary f;
    SharedLibrary base = SharedLibrary::open({"libsphinxbase.so.3"});
    SharedLibrary decoder = SharedLibrary::open({"libpocketsphinx.so.3"});
    f.ready = base.take(f.cmdLnInit, "cmd_ln_init") && base.take(f.cmdLnFree, "cmd_ln_free_r") &&
              base.take(f.cmnLiveUpdate, "cmn_live_update") && decoder.take(f.args, "ps_args") &&
              decoder.take(f.init, "ps_init") && decoder.take(f.free, "ps_free") &&
              decoder.take(f.getFeat, "ps_get_feat") && decoder.take(f.getHyp, "ps_get_hyp") &&
              decoder.take(f.startUtt, "ps_start_utt") && decoder.take(f.processRaw, "ps_process_raw") &&
              decoder.take(f.endUtt, "ps_end_utt");
    // Every recognition then fails as one without its model does; the reason goes to the
    // error output once.
    if (!f.ready) reportUnavailable("speech recognition", base.error().empty() ? decoder.error() : base.error());
    return f;
}

// Opened once, by whichever recognition worker first loads a decoder.
const SphinxLibrary& sphinx() {
    static const SphinxLibrary library = openSphinx();
    return library;
}

struct Decoder {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    int framesAtChannelUpdate = 0;
    ~Decoder() {
        if (decoder) sphinx().free(decoder);
        if (config) sphinx().cmdLnFree(config);
    }

    void followChannel() {
        cmn_t* cmn = sphinx().getFeat(decoder)->cmn_struct;
        // The library's own update shortens the window it averages over.
        if (cmn->nframe < framesAtChannelUpdate) framesAtChannelUpdate = cmn->nframe;
        if (cmn->nframe - framesAtChannelUpdate < kFramesPerChannelUpdate) return;
        sphinx().cmnLiveUpdate(cmn);
        framesAtChannelUpdate = cmn->nframe;
    }
};

std::unique_ptr<Decoder> loadDecoder(const std::string& folder) {
    if (!pocketSphinxModelInstalled(folder) || !sphinx().ready) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    auto d = std::make_unique<Decoder>();
    const std::string hmm = folder + "/en-us";
    const std::string lm = folder + "/en-us.lm.bin";
    const std::string dict = folder + "/cmudict-en-us.dict";
    // Only the first, live pass: its words are the ones the draft shows as they come, and
    // the passes over the whole utterance at its end would change them (on the test clips
    // for the worse) after going through all of its audio again.
    // The decoder's own log goes nowhere: the app keeps no log.
    d->config = sphinx().cmdLnInit(nullptr, sphinx().args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(),
                            "-fwdflat", "no", "-bestpath", "no", "-logfn", "/dev/null", nullptr);
    if (d->config) d->decoder = sphinx().init(d->config);
    if (!d->decoder) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    return d;
}

std::string hypothesisOf(ps_decoder_t* decoder) {
    int32 score = 0;
    const char* text = sphinx().getHyp(decoder, &score);
    return text ? formatTranscription(text) : std::string();
}

// Utterances over the decoder a service lends the recogniser for as long as it lives.
class PocketSphinxRecognizer final : public StreamingRecognizer {
public:
    PocketSphinxRecognizer(Decoder& lent, std::unique_lock<std::mutex> lease) : d_(lent), lease_(std::move(lease)) {}
    ~PocketSphinxRecognizer() override {
        if (inUtterance_) sphinx().endUtt(d_.decoder);
    }

    void startUtterance() override {
        if (inUtterance_) return;
        if (sphinx().startUtt(d_.decoder) < 0) fail();
        inUtterance_ = true;
    }

    bool process(const std::int16_t* samples, std::size_t count) override {
        if (!inUtterance_) startUtterance();
        if (count > 0 && sphinx().processRaw(d_.decoder, samples, count, FALSE, FALSE) < 0) fail();
        d_.followChannel();
        return false;
    }

    std::string hypothesis() override { return inUtterance_ ? hypothesisOf(d_.decoder) : std::string(); }

    std::string endUtterance() override {
        if (!inUtterance_) return {};
        inUtterance_ = false;
        if (sphinx().endUtt(d_.decoder) < 0) fail();
        return hypothesisOf(d_.decoder);
    }

    // With the live pass alone, ending costs only the few frames still in the decoder; the
    // end also takes this utterance's speech into the channel estimate.
    void cancelUtterance() override {
        if (!inUtterance_) return;
        inUtterance_ = false;
        sphinx().endUtt(d_.decoder);
    }

private:
    [[noreturn]] static void fail() {
        throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
    }

    Decoder& d_;
    std::unique_lock<std::mutex> lease_;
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

class PocketSphinxSpeechService final : public SpeechRecognitionService {
public:
    explicit PocketSphinxSpeechService(std::string folder) : folder_(std::move(folder)) {}

    std::optional<LocaleSupport> support(const std::string& locale) override {
        if (!isAmericanEnglish(locale)) return std::nullopt;
        return LocaleSupport{pocketSphinxModelInstalled(folder_), true};
    }

    // Recognition runs locally and sends nothing anywhere, so there is nothing to consent to
    // beyond the microphone, which the audio session asks for.
    void requestAuthorization(std::function<void(SpeechAuthorizationStatus)> done) override {
        postToMain([done = std::move(done)] { done(SpeechAuthorizationStatus::authorized); });
    }

    // One recognition at a time has the decoder: one started while another still ends waits
    // here, on its worker, for the other to let go.
    std::unique_ptr<StreamingRecognizer> makeRecognizer(const std::string& locale) override {
        if (!isAmericanEnglish(locale)) throw MediaException(makeMediaError(MediaError::Code::recognizerFailed));
        std::unique_lock lease(mutex_);
        if (!decoder_) decoder_ = loadDecoder(folder_);
        return std::make_unique<PocketSphinxRecognizer>(*decoder_, std::move(lease));
    }

private:
    const std::string folder_;
    std::mutex mutex_;
    std::unique_ptr<Decoder> decoder_;
};

} // namespace

std::string pocketSphinxEnglishModelFolder() { return TALVO_POCKETSPHINX_MODEL_DIR "/en-us"; }

bool pocketSphinxModelInstalled(const std::string& folder) {
    std::error_code ec;
    namespace fs = std::filesystem;
    return fs::is_directory(folder + "/en-us", ec) && fs::is_regular_file(folder + "/en-us.lm.bin", ec) &&
           fs::is_regular_file(folder + "/cmudict-en-us.dict", ec);
}

std::unique_ptr<SpeechRecognitionService> makePocketSphinxSpeechService(const std::string& folder) {
    return std::make_unique<PocketSphinxSpeechService>(folder);
}

SpeechRecognitionService& systemSpeechRecognitionService() {
    static PocketSphinxSpeechService service(pocketSphinxEnglishModelFolder());
    return service;
}

} // namespace talvo::platform
