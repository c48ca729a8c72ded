// How soon a key typed into the composer shows, in the whole app in a real window host on the
// offscreen platform: on the chat home, where the brand orb drifts, and in a conversation,
// where nothing moves. Each key (a letter, then Backspace, in turns) is sent to the window as
// the window system sends it, at times that fall anywhere between the orb's steps; its latency
// is from the moment it was sent to the end of the first frame that shows the composer's new
// text. Also the frames a second of the sidebar wheeled over the chat home. Target: a key on
// the chat home shown within 8 ms median.
//
// The main loop is turned without sleeping while a key is on its way (to see the frame end at
// once), which keeps the main thread busy then; the window host's timers fire as they would.
// Each case runs in a process of its own, the cases taking turns, three times each.
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/support/bench_app.h"
#include "bench/support/own_processes.h"

namespace {

using namespace talvo;
namespace fs = std::filesystem;

constexpr int kKeys = 60;
constexpr int kRounds = 3;

int runCase(int argc, char** argv, const std::string& where) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);
    bench::BenchApp b(fs::temp_directory_path() / ("talvo-key-latency-" + std::to_string(::getpid())));
    if (!b.ok) return 1;
    ChatStore& chat = b.app->chat;
    std::vector<Conversation> list;
    for (int i = 0; i < 20; ++i) list.push_back(bench::storedConversation(i, 6, 1.5 * i));
    if (where == "conversation") chat.activeConversationID = list[0].id;
    chat.conversations = std::move(list);
    bench::runFor(1.5);
    if (where == "sidebar_wheel") {
        chat.showSidebar = true;
        bench::runFor(1);
        const std::uint64_t frames0 = b.frames();
        const auto t0 = bench::Clock::now();
        for (int i = 0; i < 120; ++i) {
            b.wheel({120, 500}, i < 60 ? 1 : -1);
            bench::runFor(1.0 / 60);
        }
        const double wall = bench::ms(bench::Clock::now() - t0);
        std::printf("figure fps %.2f\n", double(b.frames() - frames0) / (wall / 1000));
        return 0;
    }
    if (!b.focusComposer()) {
        std::fprintf(stderr, "no composer took focus\n");
        return 1;
    }
    bench::runFor(0.5);
    std::vector<double> latencies;
    for (int i = 0; i < kKeys; ++i) {
        // Anywhere between two of the orb's steps.
        bench::runFor(0.04 + 0.0037 * (i % 17));
        const std::string before = b.graph().inputMethodQuery().surroundingText;
        b.keyArrival->framesBefore = ~std::uint64_t(0);
        const auto t0 = bench::Clock::now();
        if (i % 2) b.key(Qt::Key_Backspace, QString());
        else b.key(Qt::Key_A, QStringLiteral("a"));
        const bool shown = bench::spinUntil(
            [&] { return b.graph().inputMethodQuery().surroundingText != before && b.frames() > b.keyArrival->framesBefore; }, 2);
        if (!shown) {
            std::fprintf(stderr, "a key did not show\n");
            return 1;
        }
        latencies.push_back(bench::ms(bench::Clock::now() - t0));
    }
    std::printf("figure median %.3f\n", bench::percentile(latencies, 0.5));
    std::printf("figure p95 %.3f\n", bench::percentile(latencies, 0.95));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) return runCase(1, argv, argv[2]);
    const std::vector<bench::OwnProcessCase> cases = {{"chat_home", {"--case", "chat_home"}},
                                                      {"conversation", {"--case", "conversation"}},
                                                      {"sidebar_wheel", {"--case", "sidebar_wheel"}}};
    const auto figures = bench::runInOwnProcesses(argv[0], cases, kRounds);
    if (figures.empty()) return 1;
    for (std::size_t c = 0; c < 2; ++c) {
        const char* name = cases[c].name.c_str();
        std::printf("bench key_latency_%s: %.2f ms%s\n", name, figures[c].at("median"), c ? "" : " (target 8)");
        std::printf("bench key_latency_%s_p95: %.2f ms\n", name, figures[c].at("p95"));
    }
    std::printf("bench sidebar_wheel_over_chat_home_fps: %.1f per s\n", figures[2].at("fps"));
    return 0;
}
