#pragma once
// A reply streamed into the message view alone: after each piece the screen is evaluated, laid
// out and painted at 393 x 852 points and scale 3, as one frame would be; it follows its end by
// its bottom anchor. What one piece costs at the end of a reply of a given length.
#include <QImage>

#include <cstddef>
#include <string>

#include "TalvoChat/foundation/markdown_view.h"
#include "bench/chat_screens/bench_conversation.h"
#include "bench/support/bench_support.h"
#include "platform/async/observation.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"

namespace talvo::bench {

inline constexpr double messageViewScale = 3;
inline constexpr int messageViewPieces = 40;

// Streams `messageViewPieces` pieces after `start`; `apply` puts a text in place. Each piece is one frame.
template <class Apply>
PieceSamples streamPieces(ui::Graph& g, QImage& image, const std::string& start, Apply&& apply) {
    const std::string more = sampleReply(start.size() + messageViewPieces * 20 + 64).substr(start.size());
    PieceSamples out;
    const auto bodies = g.stats().bodyEvaluations;
    std::size_t end = 0;
    for (int i = 0; i < messageViewPieces; ++i) {
        end = pieceEnd(more, end);
        const std::string text = start + more.substr(0, end);
        const auto t0 = Clock::now();
        apply(text);
        g.update();
        const auto t1 = Clock::now();
        ui::renderInto(g, image, messageViewScale);
        out.pieces.push_back(ms(Clock::now() - t0));
        out.updates.push_back(ms(t1 - t0));
    }
    out.frames = out.pieces;
    out.bodies = g.stats().bodyEvaluations - bodies;
    return out;
}

// The message view alone.

struct Streamed {
    platform::Field<std::string> text;
};

struct ReplyScreen {
    Streamed* reply;
    ui::View body(ui::Context&) const {
        return ui::ScrollView(ui::View(MarkdownMessageView{reply->text(), true}).padding(16)).defaultScrollAnchor(ui::UnitPoint::bottom);
    }
};

inline PieceSamples messageViewAlone(std::size_t kb) {
    Streamed s;
    const std::string start = sampleReply(kb * 1024);
    s.text = start;
    ui::Graph g(ui::View(ReplyScreen{&s}), ui::Environment{}, {393, 852});
    QImage image(int(393 * messageViewScale), int(852 * messageViewScale), QImage::Format_ARGB32_Premultiplied);
    ui::renderInto(g, image, messageViewScale);
    return streamPieces(g, image, start, [&](const std::string& t) { s.text = t; });
}

}  // namespace talvo::bench
