// Dictation in the real window, through a microphone of the journey's own: a sound server of
// its own whose one source reads what the journey writes into a pipe, here the Debian
// read-speech clips. In English the words show in the composer as they are spoken, the field
// follows the newest line once it is full while the listening row's stop button holds still, and
// the stopped draft goes out formatted and mostly right; in Arabic the microphone alert says
// that speech recognition is not available.
#include "tests/support/speech_clips.h"
#include "tests/window/window_support.h"

#include <atomic>

#include <fcntl.h>

using namespace talvo::window;

namespace {

class DictationJourney : public JourneySession {
protected:
    std::unique_ptr<Child> sound;
    fs::path pipe;

    void SetUp() override {
        for (const char* tool : {"pulseaudio", "pactl"})
            if (!onPath(tool)) GTEST_SKIP() << "no sound server here: " << tool << " is missing (scripts/setup installs it)";
        JourneySession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The server makes the pipe; the source reads 16 kHz mono 16-bit samples from it.
        const fs::path run = dir.path() / "sound";
        fs::create_directories(run);
        pipe = run / "mic";
        const fs::path socket = run / "native";
        std::ofstream(run / "default.pa") << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << socket.string() << "\n"
                                          << "load-module module-pipe-source source_name=mic file=" << pipe.string()
                                          << " format=s16le rate=16000 channels=1\n"
                                          << "set-default-source mic\n"
                                          << "load-module module-null-sink sink_name=speakers\n"
                                          << "set-default-sink speakers\n";
        const std::map<std::string, std::string> soundEnv{
            {"HOME", run.string()}, {"XDG_RUNTIME_DIR", run.string()}, {"PULSE_RUNTIME_PATH", run.string()}};
        sound = std::make_unique<Child>(std::vector<std::string>{"pulseaudio", "-n", "-F", (run / "default.pa").string(), "--daemonize=no",
                                                                 "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no"},
                                        soundEnv, dir.path() / "sound.log");
        const std::string server = "unix:" + socket.string();
        ASSERT_TRUE(waitFor([&] {
            return std::system(("PULSE_SERVER=" + quoted(server) + " pactl list short sources 2>/dev/null | grep -q '\\bmic\\b'").c_str()) == 0;
        }, 20s)) << readAll(dir.path() / "sound.log");
        appEnv["PULSE_SERVER"] = server;
    }
    void TearDown() override {
        JourneySession::TearDown();
        sound.reset();
    }

    // Writes the samples into the microphone's pipe at `speed` times their pace.
    static void speak(const fs::path& into, const std::vector<std::int16_t>& samples, double speed) {
        const int fd = ::open(into.c_str(), O_WRONLY);
        if (fd < 0) return;
        const auto begin = std::chrono::steady_clock::now();
        for (std::size_t at = 0; at < samples.size(); at += 1024) {
            std::this_thread::sleep_until(begin + std::chrono::microseconds(std::int64_t(double(at) * 1e6 / 16000 / speed)));
            const std::size_t n = std::min<std::size_t>(1024, samples.size() - at);
            if (::write(fd, samples.data() + at, n * 2) < 0) break;
        }
        ::close(fd);
    }

    int micX() const { return lead(305); }
    static constexpr int buttonRowY = 815;
    // The top of the listening row's stop button (a disc of the accent colour at the row's
    // trailing end), or -1 when none shows.
    int stopButtonTop(const QImage& img) const {
        for (int y = 450; y < 800; ++y) {
            const QRgb p = img.pixel(lead(342), y);
            if (qBlue(p) > 200 && qRed(p) < 130 && qGreen(p) < 170) return y;
        }
        return -1;
    }
};

TEST_F(DictationJourney, English) {
    const auto clips = talvo::test::debianReadSpeechClips();
    if (clips.empty()) GTEST_SKIP() << "the pocketsphinx-testdata package is not installed";
    // The clips twice over, a third of a second apart: more than the field's eight lines.
    std::vector<std::int16_t> speech;
    std::string said;
    for (int round = 0; round < 2; ++round)
        for (const auto& clip : clips) {
            const auto samples = talvo::test::readSpeechWav(clip.file);
            ASSERT_TRUE(samples);
            speech.insert(speech.end(), samples->begin(), samples->end());
            speech.insert(speech.end(), 16000 / 3, 0);
            said += (said.empty() ? "" : " ") + clip.words;
        }
    start();
    if (HasFatalFailure()) return;

    settled(QRect(0, 600, 393, 252));
    click(micX(), buttonRowY);
    ASSERT_TRUE(waitFor([&] { return stopButtonTop(shot()) > 0; })) << "the listening row did not show";
    std::atomic<bool> speaking{true};
    std::thread voice([&] {
        speak(pipe, speech, 1.0);
        speaking = false;
    });
    // The bar grows with the words up to the field's eight lines, then stands still: the stop
    // button keeps its place while the field moves on to the newest words.
    const int first = stopButtonTop(shot());
    int top = first, still = 0;
    while (speaking && (first - top < 120 || still < 4)) {
        std::this_thread::sleep_for(500ms);
        const int now = stopButtonTop(shot());
        still = now == top ? still + 1 : 0;
        if (now < top) top = now;
    }
    const QImage full = shot();
    std::this_thread::sleep_for(3s);
    const QImage later = shot();
    const bool spokeOn = speaking;
    save(full, "dictation-full");
    save(later, "dictation-later");
    voice.join();
    ASSERT_TRUE(spokeOn) << "the speech ended before the field was full";
    const QRect stopRegion(lead(342) - 14, top - 2, 28, 26);
    EXPECT_TRUE(sameRegion(full, later, stopRegion)) << "the stop button moved";
    const QRect field(26, top + 40, 341, buttonRowY - 22 - (top + 40));
    EXPECT_FALSE(sameRegion(full, later, field)) << "the full field did not follow the newest words";

    // Once the last words are in, the stop button ends the dictation and the send button sends
    // the draft as it stands. A stop drops the speech the recogniser has not yet gone through,
    // and on a busy machine it can be many seconds behind the voice: the words are in once the
    // app has nothing left to work through.
    const QRect bar(0, top - 30, 393, 852 - (top - 30));
    ASSERT_TRUE(appAtRest(120s)) << "the recogniser did not catch up with the speech";
    settled(bar);
    click(lead(342), top + 10);
    ASSERT_TRUE(waitFor([&] { return stopButtonTop(shot()) < 0; })) << "the stop button did not end the dictation";
    click(lead(349), buttonRowY);
    ASSERT_TRUE(waitFor([&] { return conversations().find("\"text\":\"") != std::string::npos; }, 30s)) << conversations();
    const std::string stored = conversations();
    const auto at = stored.find("\"text\":\"") + 8;
    const std::string text = stored.substr(at, stored.find('"', at) - at);
    // Run together in one dictation the clips lose a few more words at their joins than when
    // each is dictated alone (the benchmark's way): a third at most.
    EXPECT_LE(talvo::test::wordErrors(said, text) * 3, int(talvo::test::wordsOf(said).size())) << text;
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(text[0]))) << text;
}

// No Arabic model ships: the microphone alert says so, and OK closes it.
TEST_F(DictationJourney, Arabic) {
    arabic = true;
    start();
    if (HasFatalFailure()) return;
    const QRect middle(0, 250, 393, 350);
    const QImage before = settled(middle);
    click(micX(), buttonRowY);
    ASSERT_TRUE(changed(before, middle)) << "no alert";
    save(shot(), "dictation-unavailable");
    EXPECT_LT(stopButtonTop(shot()), 0) << "listening in Arabic";
    key("Escape");
    EXPECT_TRUE(showsAgain(before, middle, "dictation-alert-closed-ar")) << "the alert stayed";
}

}  // namespace
