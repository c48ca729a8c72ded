#pragma once
// The conversation the streaming benchmarks stream into: 200 messages with markdown replies,
// and a 201st, the reply to one more question, streaming from the stand-in service. The reply
// comes as the app gets it: the stand-in sends it one event at a time as the benchmark lets
// it go, the store appends each piece (and moves its scroll revision every few pieces), and
// the view follows its end with the deferred scroll it asks for. Frames are painted at the
// window's pace (FramePacer), so the frames a piece causes are the ones the app paints.
#include <QImage>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/chat_screens/conversation_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "tools/service-standin/standin.h"
#ifndef TALVO_BENCH_BASELINE
#include "platform/ui/detail/graph_impl.h"
#endif

namespace talvo::bench {

inline ChatMessage benchMessage(ChatMessage::Role role, std::string text) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    m.createdAt = Date::fromUnixTime(1'760'000'000);
    return m;
}

// One piece of a chat reply as the service streams it.
inline std::string replyEvent(const std::string& text) {
    return "data: " + nlohmann::json{{"choices", nlohmann::json::array({{{"delta", {{"content", text}}}}})}}.dump() + "\n\n";
}

// The settings come first, so that the store is made with them in place.
struct BenchSettings {
    AppSettings settings;
    explicit BenchSettings(const std::string& baseURL) {
        settings.language = AppLanguage::english;
        settings.apiKey = std::string("sk-bench");
        settings.baseURL = baseURL + "/v1";
    }
};

// The conversation view on the app's background, with its holders.
inline ui::View conversationScreen(AppSettings& settings, ChatStore& chat) {
    return ui::View(ConversationView{})
        .background(ui::Fill(Theme::background).ignoresSafeArea())
        .environmentObject(borrowed(settings))
        .environmentObject(borrowed(chat));
}

struct BenchConversation : BenchSettings {
    ChatStore chat;
    std::shared_ptr<standin::ChunkGate> gate = std::make_shared<standin::ChunkGate>();
    std::vector<std::string> pieces;
    std::size_t delivered = 0;  // pieces the store has appended
    std::size_t replyLength = 0;

    // `pieces`: the reply as the stand-in will send it, one event each; none goes out before
    // deliver() lets it. The stream stays open after the last.
    BenchConversation(standin::ServiceStandin& server, const std::filesystem::path& folder, std::vector<std::string> replyPieces)
        : BenchSettings(server.baseURL()),
          chat(settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
               ConversationStore(folder / "conversations.json")),
          pieces(std::move(replyPieces)) {
        Conversation c;
        c.id = UUID::random();
        c.title = "Benchmark";
        c.createdAt = c.updatedAt = Date::fromUnixTime(1'760'000'000);
        c.modelID = "talvo-sorvik";
        for (int i = 0; i < 100; ++i) {
            c.messages.push_back(benchMessage(ChatMessage::Role::user, "Question " + std::to_string(i) + ": how does it work?"));
            c.messages.push_back(benchMessage(ChatMessage::Role::assistant, sampleReply(600 + 37 * (i % 9))));
        }
        chat.conversations = std::vector<Conversation>{c};
        chat.activeConversationID = c.id;
        standin::ScriptedAnswer answer;
        answer.contentType = "text/event-stream";
        for (const std::string& p : pieces) answer.chunks.push_back(replyEvent(p));
        answer.stall = true;
        answer.gate = gate;
        server.script("POST", "/v1/chat/completions", std::move(answer));
        chat.send("And one more, in detail please.", {});  // the 200th message streams into the 201st
    }
    ~BenchConversation() { chat.stopStreaming(); }
    BenchConversation(const BenchConversation&) = delete;
    BenchConversation& operator=(const BenchConversation&) = delete;

    const std::string& reply() const { return chat.conversations.peek()[0].messages.back().text; }
    bool finished() const { return delivered == pieces.size(); }

    // Lets the next piece go and runs the main loop until the store has appended it (the
    // network, the stream's decoding and the store's work happen here, outside any frame).
    // False when it did not come within a few seconds.
    bool deliver() {
        if (finished()) return false;
        replyLength += pieces[delivered].size();
        gate->release();
        const std::size_t want = replyLength;
        const bool arrived = platform::spinUntil([&] { return reply().size() >= want; }, std::chrono::seconds(10));
        ++delivered;
        return arrived;
    }

    ui::View screen() { return conversationScreen(settings, chat); }
};

// `text` cut into pieces of `count` characters (whole UTF-8 sequences).
inline std::vector<std::string> piecesOf(const std::string& text, int count = 20) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = pieceEnd(text, at, count);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// Paints frames as the window does (platform/ui/window_host.cpp): a frame whenever something
// asked for one (a change, a deferred scroll that moved the view, an animation still running,
// a timer due), on a clock that moves in steps of one 120 Hz frame. The clock is the graph's
// manual time, so an animation advances by exactly one step a frame whatever a frame costs.
class FramePacer {
public:
    static constexpr double frameSeconds = 1.0 / 120;

    FramePacer(ui::Graph& graph, QImage& image, double scale) : graph_(graph), image_(image), scale_(scale) {
        graph_.setManualTime(now_);
        graph_.setFrameRequest([this] { requested_ = true; });
    }

    // What the frames of one stretch of time cost.
    struct Stretch {
        int frames = 0;
        double ms = 0;                // all the frames: evaluate, layout and paint
        double updateMs = 0;          // of which evaluate and layout
        double area = 0;              // share of the window painted again, summed over the frames (1 = one window)
        std::vector<double> frameMs;  // each frame
        std::vector<double> frameArea;
    };

    // Runs `steps` frame steps, the first one now: a step paints when a frame is due; before
    // it the main loop runs what it has queued (deferred scrolls, timers).
    Stretch run(int steps) {
        Stretch s;
        for (int i = 0; i < steps; ++i) {
            platform::processPendingEvents();
            if (due()) paintFrame(s);
            step();
        }
        return s;
    }
    // Frames until nothing is due any more (or `limit` steps), then one step more.
    void settle(int limit = 240) {
        for (int i = 0; i < limit && due(); ++i) {
            Stretch ignored;
            paintFrame(ignored);
            step();
            platform::processPendingEvents();
        }
        step();
    }
    // A finger dragged from `from` to `to` over `steps` frames, painted as it goes.
    void drag(ui::Point from, ui::Point to, int steps) {
        graph_.pointerDown(from);
        for (int i = 1; i <= steps; ++i) {
            step();
            const double t = double(i) / steps;
            graph_.pointerMove({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
            Stretch ignored;
            paintFrame(ignored);
        }
        graph_.pointerUp(to);
    }

    ui::Graph& graph() { return graph_; }

private:
    bool due() const {
        const auto timer = graph_.nextTimerDue();
        return requested_ || graph_.animating() || graph_.needsUpdate() || (timer && *timer <= now_ + 1e-9);
    }
    void step() {
        now_ += frameSeconds;
        graph_.setManualTime(now_);
    }
    void paintFrame(Stretch& s) {
        requested_ = false;
#ifndef TALVO_BENCH_BASELINE
        graph_.impl().recording = true;
        graph_.impl().repainted.clear();
        graph_.impl().evaluated.clear();
#endif
        const auto t0 = Clock::now();
        graph_.update();
        const auto t1 = Clock::now();
        ui::renderInto(graph_, image_, scale_);
        const double took = bench::ms(Clock::now() - t0);
        double area = 0;
#ifndef TALVO_BENCH_BASELINE
        const ui::Size size = graph_.size();
        for (const ui::Rect& r : graph_.impl().repainted) area += r.width * r.height / (size.width * size.height);
        graph_.impl().recording = false;
#endif
        ++s.frames;
        s.ms += took;
        s.updateMs += bench::ms(t1 - t0);
        s.area += area;
        s.frameMs.push_back(took);
        s.frameArea.push_back(area);
    }

    ui::Graph& graph_;
    QImage& image_;
    double scale_;
    double now_ = 100;
    bool requested_ = true;
};

// What the pieces of a stream cost, each piece all the frames it causes. Several rounds of one
// case are pooled, so that the median and the p95 come from all their pieces together.
struct PieceSamples {
    std::vector<double> pieces;   // ms per piece
    std::vector<double> updates;  // of which evaluate and layout
    std::vector<double> frames;   // ms per frame painted
    std::vector<double> areas;    // share of the window painted again per piece, in percent
    std::uint64_t bodies = 0;     // body evaluations, all pieces together

    void add(const PieceSamples& o) {
        pieces.insert(pieces.end(), o.pieces.begin(), o.pieces.end());
        updates.insert(updates.end(), o.updates.begin(), o.updates.end());
        frames.insert(frames.end(), o.frames.begin(), o.frames.end());
        areas.insert(areas.end(), o.areas.begin(), o.areas.end());
        bodies += o.bodies;
    }
    double perPiece(double total) const { return pieces.empty() ? 0 : total / double(pieces.size()); }
};

inline double mean(const std::vector<double>& v) {
    double sum = 0;
    for (double x : v) sum += x;
    return v.empty() ? 0 : sum / double(v.size());
}

// Lets the pieces not yet delivered go one at a time, each followed by `stepsPerPiece` frame
// steps of the window. Empty when a piece did not arrive.
inline std::optional<PieceSamples> streamRest(BenchConversation& conversation, FramePacer& pacer, int stepsPerPiece) {
    PieceSamples out;
    const auto bodies = pacer.graph().stats().bodyEvaluations;
    while (!conversation.finished()) {
        if (!conversation.deliver()) return std::nullopt;
        const auto s = pacer.run(stepsPerPiece);
        out.pieces.push_back(s.ms);
        out.updates.push_back(s.updateMs);
        out.areas.push_back(100 * s.area);
        out.frames.insert(out.frames.end(), s.frameMs.begin(), s.frameMs.end());
    }
    out.bodies = pacer.graph().stats().bodyEvaluations - bodies;
    return out;
}

}  // namespace talvo::bench
