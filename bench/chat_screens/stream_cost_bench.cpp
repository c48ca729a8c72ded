// What one streamed piece costs at the end of a long reply: replies of 1, 10 and 100 KB,
// first in the message view alone, then as the last reply of a conversation of 200
// messages, each followed by 40 pieces of 20 characters. Then a scroll step in a list of
// 2,000 rows. Targets: under 4 ms a piece at every length, growth from 1 to 100 KB under
// 1.5 x, the same body evaluations at every length, a scroll step under 4 ms, the caches of
// the conversation under 64 MB.
//
// The message view alone: after each piece the screen is evaluated, laid out and painted at
// 393 x 852 points and scale 3, as one frame would be; it follows its end by its bottom anchor.
//
// The conversation streams as the app does (bench_conversation.h): the stand-in sends each
// piece, the store appends it and moves its scroll revision every fifth piece, the view
// follows its end with the scroll it defers to a later turn of the main loop, and frames are
// painted at the window's pace on a 120 Hz clock, a piece arriving every second frame.
// stream_conversation_*_piece is all the frames one piece causes together (the piece's own
// frame and any that follow before the next piece, such as the deferred scroll's), and
// *_evaluate_layout the part of them spent evaluating and laying out. Before, these lines put
// the reply's text in place and painted one frame, so the view never followed its end and
// most pieces grew below the window, painting nothing: figures from before are not comparable.
// New lines: *_piece_mean and *_piece_p95 (the view follows its end every fifth piece, so one
// piece in five costs a frame that moves everything on screen: the median alone hides it),
// *_frame (median per frame painted), *_frames_per_piece and *_repainted_area (the share of
// the window painted again per piece, all its frames together, on average).
// stream_conversation_scrolled_up_*: the user has dragged the conversation up, so it does not
// follow its end and a piece should repaint next to nothing.
// Each case runs five times afresh and its figures are over the 200 pieces of all five runs
// (before, over one run of 40, which swung by up to a third between runs of one binary). New
// line: stream_message_view_*_piece_p95.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/theme.h"
#include "bench/chat_screens/bench_conversation.h"
#include "bench/chat_screens/message_view_stream.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "platform/async/observation.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "tools/service-standin/standin.h"
#ifndef TALVO_BENCH_BASELINE
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/text.h"
#endif

namespace {

using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

constexpr double scale = talvo::bench::messageViewScale;
constexpr int pieces = talvo::bench::messageViewPieces;
// Each case is run this many times afresh; its figures are over all the rounds' pieces.
constexpr int rounds = 5;
const std::vector<std::size_t> replyKB = {1, 10, 100};

using talvo::bench::PieceSamples;
using talvo::bench::messageViewAlone;

// ---- the conversation of 200 messages ----

// The stand-in sends a chat reply's events about 15 ms apart for the demo: here a piece comes
// every two 120 Hz frames.
constexpr int slotsPerPiece = 2;

// The reply so far as one piece, then `pieces` pieces of 20 characters.
std::vector<std::string> replyPieces(std::size_t kb) {
    const std::string start = talvo::bench::sampleReply(kb * 1024);
    const std::string more = talvo::bench::sampleReply(start.size() + pieces * 20 + 64).substr(start.size());
    std::vector<std::string> out{start};
    for (const std::string& p : talvo::bench::piecesOf(more))
        if (out.size() <= std::size_t(pieces)) out.push_back(p);
    return out;
}

// A conversation's pieces and the memory its caches held at the end.
struct ConversationRun {
    PieceSamples samples;
    double cacheMB = -1;
};

// `dragUp`: the user has dragged the conversation up, so it does not follow its end and the
// reply's growth moves nothing on screen.
std::optional<ConversationRun> conversation(std::size_t kb, talvo::standin::ServiceStandin& server, const std::filesystem::path& folder,
                                            bool dragUp = false) {
    talvo::bench::BenchConversation bench(server, folder, replyPieces(kb));
    Graph g(bench.screen(), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    talvo::bench::FramePacer pacer(g, image, scale);
    bench.deliver();  // the reply so far
    pacer.settle();
    if (dragUp) {
        // Up by half a screen with a finger: the end of the reply grows below the window, the
        // "jump to latest" button fades in.
        pacer.drag({200, 250}, {200, 650}, 12);
        pacer.settle();
    }
    auto samples = talvo::bench::streamRest(bench, pacer, slotsPerPiece);
    if (!samples) return std::nullopt;
    ConversationRun run{std::move(*samples)};
#ifndef TALVO_BENCH_BASELINE
    const std::size_t cacheBytes = talvo::ui::detail::textCacheBytes() + talvo::ui::detail::paintCacheBytes();
    run.cacheMB = static_cast<double>(cacheBytes) / (1 << 20);
#endif
    return run;
}

// `rounds` runs of one conversation case, pooled; empty when a piece did not arrive.
std::optional<ConversationRun> conversationRounds(std::size_t kb, talvo::standin::ServiceStandin& server, const std::filesystem::path& folder,
                                                  bool dragUp = false) {
    ConversationRun all;
    for (int i = 0; i < rounds; ++i) {
        auto run = conversation(kb, server, folder, dragUp);
        if (!run) return std::nullopt;
        all.samples.add(run->samples);
        all.cacheMB = std::max(all.cacheMB, run->cacheMB);
    }
    return all;
}

// ---- a scroll step in a list of 2,000 rows ----

struct ListRow {
    int index;
    bool operator==(const ListRow&) const = default;
    View body(Context&) const {
        return HStack(VAlign::center, 12, {
                          Image(Symbol{index % 2 ? "doc.text" : "bubble.left"}).frame(30, 30),
                          VStack(HAlign::leading, 3, {
                                     Text("Conversation " + std::to_string(index)).font(Font::system(15, Weight::semibold)).lineLimit(1),
                                     Text(index % 3 ? "The last message, cut to one line when it runs long." : "\u0622\u062E\u0631 \u0631\u0633\u0627\u0644\u0629 \u0641\u064A \u0627\u0644\u0645\u062D\u0627\u062F\u062B\u0629")
                                         .font(Font::system(12.5)).foregroundStyle(Hierarchy::secondary).lineLimit(1),
                                 }),
                          Spacer(),
                      })
            .padding(Edges::horizontal, 16)
            .padding(Edges::vertical, 8);
    }
};

double scrollStep() {
    std::vector<View> rows;
    for (int i = 0; i < 2000; ++i) rows.push_back(View(ListRow{i}).id(i));
    Graph g(ScrollView(LazyVStack(HAlign::leading, 0, std::move(rows))), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(g, image, scale);
    std::vector<double> steps;
    for (int i = 0; i < 120; ++i) {
        const auto t0 = Clock::now();
        g.scroll({200, 400}, 0, i < 60 ? 40 : -40);
        renderInto(g, image, scale);
        steps.push_back(ms(Clock::now() - t0));
    }
    return percentile(steps, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-stream-cost-bench";
    std::filesystem::create_directories(folder);
    talvo::standin::ServiceStandin server;
    if (server.start() == 0) return 1;

    messageViewAlone(1);  // warm up fonts
    // `--profile message|conversation KB`: that case alone, 20 times over, for a profiler.
    if (argc == 4 && std::string(argv[1]) == "--profile") {
        const std::size_t kb = std::stoul(argv[3]);
        for (int i = 0; i < 20; ++i) {
            if (std::string(argv[2]) == "message") messageViewAlone(kb);
            else conversation(kb, server, folder);
        }
        std::filesystem::remove_all(folder);
        return 0;
    }
    auto median = [](const std::vector<double>& v) { return percentile(v, 0.5); };
    std::vector<double> alone, inConversation;
    for (std::size_t kb : replyKB) {
        PieceSamples all;
        for (int i = 0; i < rounds; ++i) all.add(messageViewAlone(kb));
        alone.push_back(median(all.pieces));
        std::printf("bench stream_message_view_%zukb_piece: %.2f ms (target 4)\n", kb, median(all.pieces));
        std::printf("bench stream_message_view_%zukb_piece_p95: %.2f ms\n", kb, percentile(all.pieces, 0.95));
        std::printf("bench stream_message_view_%zukb_evaluate_layout: %.2f ms\n", kb, median(all.updates));
        std::printf("bench stream_message_view_%zukb_bodies: %.1f count\n", kb, all.perPiece(double(all.bodies)));
    }
    for (std::size_t kb : replyKB) {
        const auto r = conversationRounds(kb, server, folder);
        if (!r) return 1;
        const PieceSamples& s = r->samples;
        inConversation.push_back(median(s.pieces));
        std::printf("bench stream_conversation_%zukb_piece: %.2f ms (target 4)\n", kb, median(s.pieces));
        std::printf("bench stream_conversation_%zukb_piece_mean: %.2f ms\n", kb, talvo::bench::mean(s.pieces));
        std::printf("bench stream_conversation_%zukb_piece_p95: %.2f ms\n", kb, percentile(s.pieces, 0.95));
        std::printf("bench stream_conversation_%zukb_frame: %.2f ms\n", kb, median(s.frames));
        std::printf("bench stream_conversation_%zukb_frames_per_piece: %.2f count\n", kb, s.perPiece(double(s.frames.size())));
#ifndef TALVO_BENCH_BASELINE
        std::printf("bench stream_conversation_%zukb_repainted_area: %.1f %%\n", kb, talvo::bench::mean(s.areas));
#endif
        std::printf("bench stream_conversation_%zukb_evaluate_layout: %.2f ms\n", kb, median(s.updates));
        std::printf("bench stream_conversation_%zukb_bodies: %.1f count\n", kb, s.perPiece(double(s.bodies)));
        if (r->cacheMB >= 0) std::printf("bench stream_conversation_%zukb_cache_memory: %.1f MB (target 64)\n", kb, r->cacheMB);
    }
    std::printf("ratio stream_message_view_growth_1kb_100kb: %.2f (target 1.5)\n", alone.back() / alone.front());
    std::printf("ratio stream_conversation_growth_1kb_100kb: %.2f (target 1.5)\n", inConversation.back() / inConversation.front());
    std::printf("bench list_2000_rows_scroll_step: %.2f ms (target 4)\n", scrollStep());
    for (std::size_t kb : replyKB) {
        const auto r = conversationRounds(kb, server, folder, true);
        if (!r) return 1;
        const PieceSamples& s = r->samples;
        std::printf("bench stream_conversation_scrolled_up_%zukb_piece: %.2f ms\n", kb, median(s.pieces));
        std::printf("bench stream_conversation_scrolled_up_%zukb_piece_mean: %.2f ms\n", kb, talvo::bench::mean(s.pieces));
        std::printf("bench stream_conversation_scrolled_up_%zukb_frames_per_piece: %.2f count\n", kb, s.perPiece(double(s.frames.size())));
#ifndef TALVO_BENCH_BASELINE
        std::printf("bench stream_conversation_scrolled_up_%zukb_repainted_area: %.1f %%\n", kb, talvo::bench::mean(s.areas));
#endif
    }

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
