// A conversation of 200 messages with markdown on screen while its last reply streams:
// after each delta the screen is evaluated, laid out and painted at 393 x 852 points and
// scale 3, as one frame would be. Target: under 8 ms a delta (one 120 Hz frame).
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
#include "platform/ui/render.h"
#include "tools/service-standin/standin.h"

namespace {

using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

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

    // The reply stays open, so the store streams while the frames below fill it in.
    talvo::standin::ServiceStandin server;
    if (server.start() == 0) return 1;
    talvo::standin::ScriptedAnswer stalled;
    stalled.contentType = "text/event-stream";
    stalled.stall = true;
    server.script("POST", "/v1/chat/completions", stalled);

    talvo::bench::BenchConversation conversation(server.baseURL(), folder);
    Graph graph(conversation.screen(), Environment{}, {393, 852});
    constexpr double scale = 3;
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(graph, image, scale);

    const std::string reply = talvo::bench::sampleReply(6 * 1024);
    std::vector<double> frames;
    std::size_t end = 0;
    const auto start = Clock::now();
    while (end < reply.size()) {
        end = talvo::bench::pieceEnd(reply, end);
        const auto t0 = Clock::now();
        conversation.setReply(reply.substr(0, end));
        renderInto(graph, image, scale);
        frames.push_back(ms(Clock::now() - t0));
    }
    const double total = ms(Clock::now() - start);
    std::printf("bench conversation_stream_deltas: %zu count\n", frames.size());
    std::printf("bench conversation_stream_total: %.1f ms\n", total);
    std::printf("bench conversation_stream_frame_median: %.2f ms (target 4)\n", percentile(frames, 0.5));
    std::printf("bench conversation_stream_frame_p95: %.2f ms (target 8.3)\n", percentile(frames, 0.95));

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
