// Dictation as a user has it: clips spoken into the system recogniser in real time, one
// dictation after another in one app session, each stopped half a second after its last word.
// Figures for the Debian read-speech clips and for a few sentences of espeak-ng's voice:
//   wer           words wrong in the draft (the last text shown before the stop), in %
//   first_words   from the first word's start to the first text shown (the session's first
//                 dictation, which loads the model, on its own line)
//   stop_cpu      processor time the recognition spends after the stop
//   rtf           processor time of the whole session over the audio's length
// Each set runs in a process of its own, as a fresh app would.
#include "platform/media/speech_recognition.h"
#include "tests/support/speech_clips.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace talvo;
using Clock = std::chrono::steady_clock;
constexpr int kRate = 16000;
constexpr std::size_t kTap = 1024; // the dictation's tap buffer

double processCpuMs() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Where speech starts: the first 20 ms no quieter than a tenth of the loudest 20 ms.
std::size_t speechOnset(const std::vector<std::int16_t>& samples) {
    constexpr std::size_t window = kRate / 50;
    std::vector<double> rms;
    for (std::size_t at = 0; at + window <= samples.size(); at += window) {
        double sum = 0;
        for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
        rms.push_back(std::sqrt(sum / window));
    }
    const double loudest = rms.empty() ? 0 : *std::max_element(rms.begin(), rms.end());
    for (std::size_t i = 0; i < rms.size(); ++i)
        if (rms[i] >= loudest / 10) return i * window;
    return 0;
}

struct Dictation {
    std::string draft;
    double firstWordsMs = -1; // negative: no text before the stop
    double stopCpuMs = 0;
};

Dictation dictate(const std::vector<std::int16_t>& samples) {
    Dictation out;
    std::mutex mutex;
    std::string latest;
    Clock::time_point firstText{};
    const auto recognizer = platform::SpeechRecognizer::make("en_US");
    if (!recognizer || !recognizer->isAvailable()) {
        std::fprintf(stderr, "no English recogniser\n");
        std::exit(1);
    }
    auto request = std::make_shared<platform::SpeechAudioBufferRecognitionRequest>();
    const auto pressed = Clock::now();
    auto task = recognizer->recognitionTask(request, [&](std::optional<platform::SpeechRecognitionResult> r,
                                                         std::optional<platform::MediaError>) {
        if (!r || r->formattedString.empty()) return;
        std::lock_guard lock(mutex);
        if (firstText == Clock::time_point{}) firstText = Clock::now();
        latest = r->formattedString;
    });
    // The microphone delivers a tap buffer every 64 ms.
    for (std::size_t at = 0; at < samples.size(); at += kTap) {
        std::this_thread::sleep_until(pressed + std::chrono::microseconds(at * 1000000 / kRate));
        const auto end = std::min(samples.size(), at + kTap);
        request->append(platform::AudioBuffer{{samples.begin() + long(at), samples.begin() + long(end)}});
    }
    std::this_thread::sleep_until(pressed + std::chrono::microseconds(samples.size() * 1000000 / kRate) +
                                  std::chrono::milliseconds(500));
    // The stop, as the dictation makes it.
    const double cpuAtStop = processCpuMs();
    task->cancel();
    request->endAudio();
    {
        std::lock_guard lock(mutex);
        out.draft = latest;
        if (firstText != Clock::time_point{})
            out.firstWordsMs = ms(firstText - pressed) - double(speechOnset(samples)) * 1000 / kRate;
    }
    task.reset();
    platform::waitForRecognitionWorkers(std::chrono::seconds(60));
    out.stopCpuMs = processCpuMs() - cpuAtStop;
    return out;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void runSet(const char* name, const std::vector<test::SpeechClip>& clips) {
    int errors = 0, words = 0;
    double audioMs = 0;
    std::vector<double> firstWords, stopCpu;
    double firstOfSession = -1;
    const double cpuAtStart = processCpuMs();
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto samples = test::readSpeechWav(clips[i].file);
        if (!samples) {
            std::fprintf(stderr, "cannot read %s\n", clips[i].file.c_str());
            std::exit(1);
        }
        audioMs += double(samples->size()) * 1000 / kRate;
        const Dictation d = dictate(*samples);
        errors += test::wordErrors(clips[i].words, d.draft);
        words += int(test::wordsOf(clips[i].words).size());
        if (i == 0) firstOfSession = d.firstWordsMs;
        else firstWords.push_back(d.firstWordsMs);
        stopCpu.push_back(d.stopCpuMs);
        if (std::getenv("TALVO_BENCH_SAMPLES")) std::fprintf(stderr, "%s: %s\n", clips[i].words.c_str(), d.draft.c_str());
    }
    const double cpuMs = processCpuMs() - cpuAtStart;
    std::printf("bench dictation_%s_wer: %.1f %% (%d of %d words)\n", name, 100.0 * errors / words, errors, words);
    std::printf("bench dictation_%s_first_words_first_dictation: %.0f ms\n", name, firstOfSession);
    std::printf("bench dictation_%s_first_words: %.0f ms (median), %.0f ms (worst)\n", name, median(firstWords),
                firstWords.empty() ? -1 : *std::max_element(firstWords.begin(), firstWords.end()));
    std::printf("bench dictation_%s_stop_cpu: %.1f ms (median), %.1f ms (worst)\n", name, median(stopCpu),
                *std::max_element(stopCpu.begin(), stopCpu.end()));
    std::printf("bench dictation_%s_rtf: %.3f x\n", name, cpuMs / audioMs);
    std::fflush(stdout);
}

// A few sentences such as one says to an assistant, in espeak-ng's American voice.
std::vector<test::SpeechClip> espeakSentences(const std::filesystem::path& folder) {
    const char* sentences[] = {
        "hello world",
        "please write a short summary of this article",
        "what is the weather like in paris today",
        "i would like to book a table for two people tomorrow evening",
        "can you explain how a computer works",
    };
    std::vector<test::SpeechClip> clips;
    for (const char* s : sentences) {
        const auto file = folder / ("sentence" + std::to_string(clips.size()) + ".wav");
        // The sentences are the fixed ones above: nothing from outside reaches the command.
        const std::string command = "espeak-ng -v en-us -w '" + file.string() + "' '" + s + "'";
        if (std::system(command.c_str()) != 0) return {};
        clips.push_back({file, s});
    }
    return clips;
}

template <class F>
void inChild(F&& body) {
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        body();
        std::fflush(stdout);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::exit(1);
}

} // namespace

int main(int argc, char** argv) {
    const auto debian = test::debianReadSpeechClips();
    if (debian.empty()) {
        std::fprintf(stderr, "the pocketsphinx-testdata package is not installed\n");
        return 1;
    }
    inChild([&] {
        QCoreApplication app(argc, argv);
        runSet("debian", debian);
    });
    char folder[] = "/tmp/dictation-bench-XXXXXX";
    if (!::mkdtemp(folder)) return 1;
    const auto espeak = espeakSentences(folder);
    if (espeak.empty()) {
        std::fprintf(stderr, "espeak-ng did not speak: its sentences are left out\n");
    } else {
        inChild([&] {
            QCoreApplication app(argc, argv);
            runSet("espeak", espeak);
        });
    }
    std::filesystem::remove_all(folder);
    return 0;
}
