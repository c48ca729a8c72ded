// A long reply streamed into the message view in 20-character pieces: after each piece the
// view is evaluated, laid out and painted at the phone's size and scale, as a frame would be.
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "TalvoChat/foundation/markdown_view.h"
#include "platform/async/observation.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "bench/support/bench_support.h"

namespace {

using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
using namespace talvo;
using namespace talvo::ui;

const auto reply = talvo::bench::sampleReply;

struct Streamed {
    platform::Field<std::string> text;
    platform::Field<bool> streaming{true};
};

// Holds a plain pointer, so the Streamed must outlive the graph that shows this view; stream()
// declares it first for that reason.
struct Conversation {
    Streamed* reply;
    View body(Context&) const {
        return ScrollView(View(MarkdownMessageView{reply->text(), reply->streaming()}).padding(16))
            .defaultScrollAnchor(UnitPoint::bottom);
    }
};


struct Run {
    std::vector<double> frames;  // ms per piece
    double total = 0;
};

Run stream(const std::string& text) {
    Streamed s;
    Graph g(View(Conversation{&s}), Environment{}, {393, 852});
    // The image is in pixels and the graph in points: 393 x 852 at scale 2 is 786 x 1704. The
    // scale given to renderInto must match.
    QImage image(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    // Paints the empty message before the clock starts, which keeps the first-time setup out of
    // the frames.
    renderInto(g, image, 2);
    Run run;
    std::size_t end = 0;
    const auto start = Clock::now();
    while (end < text.size()) {
        end = talvo::bench::pieceEnd(text, end);
        const auto t0 = Clock::now();
        s.text = text.substr(0, end);
        renderInto(g, image, 2);
        run.frames.push_back(ms(Clock::now() - t0));
    }
    // This closing render counts towards the total but not as a frame.
    s.streaming = false;
    renderInto(g, image, 2);
    run.total = ms(Clock::now() - start);
    return run;
}


}  // namespace

int main(int argc, char** argv) {
    // Must come before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string text = reply(8 * 1024);
    stream(text.substr(0, 2048));  // warm up fonts and caches
    const Run run = stream(text);
    // The latest frames show the longest text, so their median against the overall one tells how
    // the cost grows with length. Of 410 pieces it takes the last 41; fewer than ten would leave
    // none.
    const std::size_t tail = run.frames.size() / 10;
    const std::vector<double> last(run.frames.end() - long(tail), run.frames.end());
    std::printf("bench markdown_view_stream_pieces: %zu count\n", run.frames.size());
    std::printf("bench markdown_view_stream_total: %.1f ms\n", run.total);
    std::printf("bench markdown_view_frame_median: %.2f ms\n", percentile(run.frames, 0.5));
    std::printf("bench markdown_view_frame_p95: %.2f ms\n", percentile(run.frames, 0.95));
    std::printf("bench markdown_view_frame_last_tenth_median: %.2f ms\n", percentile(last, 0.5));
    return 0;
}
