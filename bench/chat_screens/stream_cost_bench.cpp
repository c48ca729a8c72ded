// What one streamed piece costs at the end of a long reply: replies of 1, 10 and 100 KB,
// first in the message view alone, then as the last reply of a conversation of 200
// messages, each followed by 40 pieces of 20 characters. After each piece the screen is
// evaluated, laid out and painted at 393 x 852 points and scale 3, as one frame would be.
// Then a scroll step in a list of 2,000 rows. Targets: under 4 ms a piece at every length,
// growth from 1 to 100 KB under 1.5 x, the same body evaluations at every length, a scroll
// step under 4 ms, the caches of the conversation under 64 MB.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/theme.h"
#include "bench/chat_screens/bench_conversation.h"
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

constexpr double scale = 3;
constexpr int pieces = 40;
const std::vector<std::size_t> replyKB = {1, 10, 100};

struct Figures {
    double frame = 0;     // median ms per piece
    double evaluate = 0;  // of which evaluate + layout
    double bodies = 0;    // body evaluations per piece
};

// Streams `pieces` pieces after `start`; `apply` puts a text in place.
template <class Apply>
Figures streamPieces(Graph& g, QImage& image, const std::string& start, Apply&& apply) {
    const std::string more = talvo::bench::sampleReply(start.size() + pieces * 20 + 64).substr(start.size());
    std::vector<double> frames, updates;
    const auto bodies = g.stats().bodyEvaluations;
    std::size_t end = 0;
    for (int i = 0; i < pieces; ++i) {
        end = talvo::bench::pieceEnd(more, end);
        const std::string text = start + more.substr(0, end);
        const auto t0 = Clock::now();
        apply(text);
        g.update();
        const auto t1 = Clock::now();
        renderInto(g, image, scale);
        frames.push_back(ms(Clock::now() - t0));
        updates.push_back(ms(t1 - t0));
    }
    return {percentile(frames, 0.5), percentile(updates, 0.5), double(g.stats().bodyEvaluations - bodies) / pieces};
}

// ---- the message view alone ----

struct Streamed {
    tp::Field<std::string> text;
};

struct ReplyScreen {
    Streamed* reply;
    View body(Context&) const {
        return ScrollView(View(MarkdownMessageView{reply->text(), true}).padding(16)).defaultScrollAnchor(UnitPoint::bottom);
    }
};

Figures messageViewAlone(std::size_t kb) {
    Streamed s;
    const std::string start = talvo::bench::sampleReply(kb * 1024);
    s.text = start;
    Graph g(View(ReplyScreen{&s}), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(g, image, scale);
    return streamPieces(g, image, start, [&](const std::string& t) { s.text = t; });
}

// ---- the conversation of 200 messages ----

struct ConversationRun {
    Figures figures;
    double cacheMB = -1;
};

ConversationRun conversation(std::size_t kb, const std::string& baseURL, const std::filesystem::path& folder) {
    talvo::bench::BenchConversation bench(baseURL, folder);
    Graph g(bench.screen(), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    const std::string start = talvo::bench::sampleReply(kb * 1024);
    auto apply = [&](const std::string& t) { bench.setReply(t); };
    apply(start);
    renderInto(g, image, scale);
    renderInto(g, image, scale);
    ConversationRun run;
    run.figures = streamPieces(g, image, start, apply);
#ifndef TALVO_BENCH_BASELINE
    const std::size_t cacheBytes = talvo::ui::detail::textCacheBytes() + talvo::ui::detail::paintCacheBytes();
    run.cacheMB = static_cast<double>(cacheBytes) / (1 << 20);
#endif
    return run;
}

// ---- the same conversation, scrolled up away from its end ----

// What a piece repaints when the user has scrolled up so that the reply's growth moves
// nothing on screen: its time and the share of the window painted again.
struct ScrolledUpRun {
    double frame = 0;    // median ms per piece
    double area = -1;    // median share of the window repainted per piece, in percent
};

ScrolledUpRun conversationScrolledUp(std::size_t kb, const std::string& baseURL, const std::filesystem::path& folder) {
    talvo::bench::BenchConversation bench(baseURL, folder);
    Graph g(bench.screen(), Environment{}, {393, 852});
    g.setManualTime(100);  // the scroll indicator stays as it is
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    const std::string start = talvo::bench::sampleReply(kb * 1024);
    auto apply = [&](const std::string& t) { bench.setReply(t); };
    apply(start);
    renderInto(g, image, scale);
    // Up by half a screen: the end of the reply grows below the window.
    for (int i = 0; i < 4; ++i) g.scroll({200, 400}, 0, -100);
    renderInto(g, image, scale);
    renderInto(g, image, scale);
    const std::string more = talvo::bench::sampleReply(start.size() + pieces * 20 + 64).substr(start.size());
    std::vector<double> frames, areas;
    std::size_t end = 0;
    for (int i = 0; i < pieces; ++i) {
        end = talvo::bench::pieceEnd(more, end);
#ifndef TALVO_BENCH_BASELINE
        g.impl().recording = true;
        g.impl().repainted.clear();
#endif
        const auto t0 = Clock::now();
        apply(start + more.substr(0, end));
        g.update();
        renderInto(g, image, scale);
        frames.push_back(ms(Clock::now() - t0));
#ifndef TALVO_BENCH_BASELINE
        double painted = 0;
        for (const Rect& r : g.impl().repainted) painted += r.width * r.height;
        areas.push_back(100 * painted / (393.0 * 852.0));
#endif
    }
    return {percentile(frames, 0.5), areas.empty() ? -1 : percentile(areas, 0.5)};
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
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    talvo::bench::keepFreedMemory();
    auto defaults = tp::Defaults::inMemory();
    tp::Defaults::setStandardForTesting(defaults.get());
    tp::ScriptedKeychain keychain;
    tp::setSystemKeychainForTesting(&keychain);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-stream-cost-bench";
    std::filesystem::create_directories(folder);
    talvo::standin::ServiceStandin server;
    if (server.start() == 0) return 1;
    talvo::standin::ScriptedAnswer stalled;
    stalled.contentType = "text/event-stream";
    stalled.stall = true;
    server.script("POST", "/v1/chat/completions", stalled);

    messageViewAlone(1);  // warm up fonts
    // `--profile message|conversation KB`: that case alone, 20 times over, for a profiler.
    if (argc == 4 && std::string(argv[1]) == "--profile") {
        const std::size_t kb = std::stoul(argv[3]);
        for (int i = 0; i < 20; ++i) {
            if (std::string(argv[2]) == "message") messageViewAlone(kb);
            else conversation(kb, server.baseURL(), folder);
        }
        std::filesystem::remove_all(folder);
        return 0;
    }
    std::vector<Figures> alone, inConversation;
    for (std::size_t kb : replyKB) {
        const Figures f = messageViewAlone(kb);
        alone.push_back(f);
        std::printf("bench stream_message_view_%zukb_piece: %.2f ms (target 4)\n", kb, f.frame);
        std::printf("bench stream_message_view_%zukb_evaluate_layout: %.2f ms\n", kb, f.evaluate);
        std::printf("bench stream_message_view_%zukb_bodies: %.1f count\n", kb, f.bodies);
    }
    for (std::size_t kb : replyKB) {
        const ConversationRun r = conversation(kb, server.baseURL(), folder);
        inConversation.push_back(r.figures);
        std::printf("bench stream_conversation_%zukb_piece: %.2f ms (target 4)\n", kb, r.figures.frame);
        std::printf("bench stream_conversation_%zukb_evaluate_layout: %.2f ms\n", kb, r.figures.evaluate);
        std::printf("bench stream_conversation_%zukb_bodies: %.1f count\n", kb, r.figures.bodies);
        if (r.cacheMB >= 0) std::printf("bench stream_conversation_%zukb_cache_memory: %.1f MB (target 64)\n", kb, r.cacheMB);
    }
    std::printf("ratio stream_message_view_growth_1kb_100kb: %.2f (target 1.5)\n", alone.back().frame / alone.front().frame);
    std::printf("ratio stream_conversation_growth_1kb_100kb: %.2f (target 1.5)\n",
                inConversation.back().frame / inConversation.front().frame);
    std::printf("bench list_2000_rows_scroll_step: %.2f ms (target 4)\n", scrollStep());
    for (std::size_t kb : replyKB) {
        const ScrolledUpRun r = conversationScrolledUp(kb, server.baseURL(), folder);
        std::printf("bench stream_conversation_scrolled_up_%zukb_piece: %.2f ms\n", kb, r.frame);
        if (r.area >= 0) std::printf("bench stream_conversation_scrolled_up_%zukb_repainted_area: %.1f %%\n", kb, r.area);
    }

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
