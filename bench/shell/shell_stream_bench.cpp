// A reply streamed in the whole app, in a real window host on the offscreen platform, as a
// user who has used it for months sees it: 1,000 stored conversations, the sidebar opened,
// scrolled from its top to its end and closed again, then a new chat whose reply comes from
// the service stand-in in 400 pieces of 20 characters, 15 ms apart. Against the same with
// only the conversation being chatted in. Printed for each: the frames a second the window
// painted while the reply came, the processor time of the process in percent of one core,
// its processor time per piece and the view bodies evaluated per piece. Targets: at least 60
// frames a second with 1,000 stored and a piece there within 1.5 x of its cost with one.
//
// Each case runs in a process of its own (this program started again with --case), the two
// taking turns, three times each; the figures are the medians of the three.
#include <QGuiApplication>

#include <nlohmann/json.hpp>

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

constexpr int kPieces = 400;
constexpr int kStored = 1000;
constexpr int kRounds = 3;

std::string replyEvent(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", nlohmann::json::array({{{"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

// One case in this process: prints its figures as `figure NAME VALUE` lines.
int runCase(int argc, char** argv, int stored) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication qt(argc, argv);
    bench::BenchApp b(fs::temp_directory_path() / ("talvo-shell-stream-" + std::to_string(::getpid())));
    if (!b.ok) return 1;
    ChatStore& chat = b.app->chat;
    if (stored > 0) {
        std::vector<Conversation> list;
        for (int i = 0; i < stored; ++i) list.push_back(bench::storedConversation(i, 2 + (i % 7) * 2, 1.5 * i));
        chat.conversations = std::move(list);
    }
    bench::runFor(1);
    if (stored > 0) {
        // The sidebar opened, scrolled once from its top to its end, and closed.
        chat.showSidebar = true;
        bench::runFor(1);
        const ui::Point list{120, 500};
        std::uint64_t still = 0;
        for (int step = 0; step < 2000 && still < 5; ++step) {
            const std::uint64_t before = b.frames();
            b.graph().scroll(list, 0, 400);
            bench::runFor(0.01);
            still = b.frames() == before ? still + 1 : 0;
        }
        chat.showSidebar = false;
        bench::runFor(1);
    }
    std::string text;
    standin::ScriptedAnswer answer;
    answer.contentType = "text/event-stream";
    const std::string reply = bench::sampleReply(kPieces * 24);
    for (std::size_t at = 0; at < reply.size() && answer.chunks.size() < std::size_t(kPieces);) {
        const std::size_t end = bench::pieceEnd(reply, at);
        answer.chunks.push_back(replyEvent(reply.substr(at, end - at)));
        at = end;
    }
    answer.chunkDelay = std::chrono::milliseconds(15);
    b.server.script("POST", "/v1/chat/completions", std::move(answer));
    chat.send("Tell me how the merge works, in detail please.", {});
    auto replied = [&] {
        const Conversation* c = chat.activeConversation();
        return c && !c->messages.empty() && !c->messages.back().text.empty();
    };
    if (!bench::runUntil(replied, 10)) return 1;
    const std::uint64_t frames0 = b.frames(), bodies0 = b.graph().stats().bodyEvaluations;
    const double cpu0 = bench::processCpuMs();
    const auto t0 = bench::Clock::now();
    if (!bench::runUntil([&] { return !chat.isStreaming.peek(); }, 60)) return 1;
    const double wall = bench::ms(bench::Clock::now() - t0);
    const double cpu = bench::processCpuMs() - cpu0;
    std::printf("figure fps %.2f\n", double(b.frames() - frames0) / (wall / 1000));
    std::printf("figure core %.1f\n", cpu / wall * 100);
    std::printf("figure piece_cpu %.3f\n", cpu / kPieces);
    std::printf("figure piece_bodies %.1f\n", double(b.graph().stats().bodyEvaluations - bodies0) / kPieces);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--case") == 0) return runCase(1, argv, std::atoi(argv[2]));
    const std::vector<bench::OwnProcessCase> cases = {{"one_conversation", {"--case", "0"}},
                                                      {"stored_1000_sidebar_scrolled", {"--case", std::to_string(kStored)}}};
    const auto figures = bench::runInOwnProcesses(argv[0], cases, kRounds);
    if (figures.empty()) return 1;
    for (std::size_t c = 0; c < cases.size(); ++c) {
        const char* name = cases[c].name.c_str();
        std::printf("bench shell_stream_%s_fps: %.1f per s%s\n", name, figures[c].at("fps"), c ? " (target 60)" : "");
        std::printf("bench shell_stream_%s_core: %.1f %%\n", name, figures[c].at("core"));
        std::printf("bench shell_stream_%s_piece_cpu: %.2f ms\n", name, figures[c].at("piece_cpu"));
        std::printf("bench shell_stream_%s_piece_bodies: %.1f count\n", name, figures[c].at("piece_bodies"));
    }
    std::printf("ratio shell_stream_stored_1000_vs_one_piece_cpu: %.2f (target 1.5)\n",
                figures[1].at("piece_cpu") / figures[0].at("piece_cpu"));
    return 0;
}
