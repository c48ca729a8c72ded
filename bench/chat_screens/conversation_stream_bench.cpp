// A conversation of 200 messages with markdown on screen while its last reply, 6 KB in pieces
// of 20 characters, streams as the app gets it (bench_conversation.h): the stand-in sends each
// piece, the store appends it and moves its scroll revision every fifth piece, the view follows
// its end, and frames are painted at 393 x 852 points and scale 3 at the window's pace on a
// 120 Hz clock, a piece arriving every second frame. Targets: median under 4 ms, p95 under
// 8.3 ms (one 120 Hz frame).
// conversation_stream_frame_*: each frame painted. Before, these lines put the reply's text in
// place and painted one frame a piece, so the view never followed its end and most pieces grew
// below the window: figures from before are not comparable. New lines: conversation_stream_piece_*
// (all the frames one piece causes together), *_frames (how many were painted) and
// *_repainted_area (the share of the window painted again per piece, on average; the view
// follows its end every fifth piece, and that moves everything on screen), and
// conversation_stream_waiting_* (the frames of a quarter of a second before the first piece,
// while the reply's typing indicator moves: median ms and share of the window per frame).
// The stream runs five times afresh; the figures are over all five runs' pieces and frames
// (deltas, frames and total are per run).
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/chat_screens/bench_conversation.h"
#include "bench/support/bench_support.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/graph.h"
#include "tools/service-standin/standin.h"

namespace {

using talvo::bench::percentile;
using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

constexpr int rounds = 5;

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto defaults = tp::Defaults::inMemory();
    tp::Defaults::setStandardForTesting(defaults.get());
    tp::ScriptedKeychain keychain;
    tp::setSystemKeychainForTesting(&keychain);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-conversation-stream-bench";
    std::filesystem::create_directories(folder);

    talvo::standin::ServiceStandin server;
    if (server.start() == 0) return 1;

    // The stand-in sends a chat reply's events about 15 ms apart for the demo: two 120 Hz frames.
    constexpr int slotsPerPiece = 2;
    constexpr double scale = 3;
    const std::string reply = talvo::bench::sampleReply(6 * 1024);
    talvo::bench::PieceSamples all;
    std::vector<double> waitingFrames;
    double waitingArea = 0;
    for (int round = 0; round < rounds; ++round) {
        talvo::bench::BenchConversation conversation(server, folder, talvo::bench::piecesOf(reply));
        Graph graph(conversation.screen(), Environment{}, {393, 852});
        QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        talvo::bench::FramePacer pacer(graph, image, scale);
        pacer.run(1);  // the question and the reply's typing indicator
        // A quarter of a second waiting for the first piece, the typing indicator moving.
        const auto waiting = pacer.run(30);
        waitingFrames.insert(waitingFrames.end(), waiting.frameMs.begin(), waiting.frameMs.end());
        waitingArea += waiting.area;
        const auto samples = talvo::bench::streamRest(conversation, pacer, slotsPerPiece);
        if (!samples) return 1;
        all.add(*samples);
    }
    double total = 0;
    for (double p : all.pieces) total += p;
    if (!waitingFrames.empty()) {
        std::printf("bench conversation_stream_waiting_frame_median: %.2f ms\n", percentile(waitingFrames, 0.5));
#ifndef TALVO_BENCH_BASELINE
        std::printf("bench conversation_stream_waiting_repainted_area: %.1f %%\n", 100 * waitingArea / double(waitingFrames.size()));
#endif
    }
    std::printf("bench conversation_stream_deltas: %zu count\n", all.pieces.size() / rounds);
    std::printf("bench conversation_stream_frames: %zu count\n", all.frames.size() / rounds);
    std::printf("bench conversation_stream_total: %.1f ms\n", total / rounds);
    std::printf("bench conversation_stream_frame_median: %.2f ms (target 4)\n", percentile(all.frames, 0.5));
    std::printf("bench conversation_stream_frame_p95: %.2f ms (target 8.3)\n", percentile(all.frames, 0.95));
    std::printf("bench conversation_stream_piece_median: %.2f ms (target 4)\n", percentile(all.pieces, 0.5));
    std::printf("bench conversation_stream_piece_p95: %.2f ms (target 8.3)\n", percentile(all.pieces, 0.95));
#ifndef TALVO_BENCH_BASELINE
    std::printf("bench conversation_stream_repainted_area: %.1f %%\n", talvo::bench::mean(all.areas));
#endif

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
