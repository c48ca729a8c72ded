// Frame cost of the view layer: a scroll view of 200 mixed rows at 393 x 852 points, scale 3.
// Prints `bench <name>: <value> <unit>` lines.
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "bench/support/bench_support.h"
#include "platform/ui/view.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

// Each row's count is a field of its own, so a write to one count leaves the other 199 fields
// alone. The incremental rounds in main depend on this to change a single row.
struct Model : tp::Observable {
    std::vector<std::unique_ptr<tp::Field<int>>> counts;
};

// Equality covers only the model pointer and the index, so a Row rebuilt for the same position
// compares equal even after its count has changed. The new count reaches the screen through the
// field read in body, not through a changed Row.
struct Row {
    Model* model;
    int index;
    bool operator==(const Row&) const = default;
    View body(Context&) const {
        // The index is not checked here; Screen creates rows only for 0 up to counts.size() - 1.
        const int n = (*model->counts[index])();
        // Row 0 has an English title over an Arabic message and row 1 the reverse, so
        // left-to-right and right-to-left text are both shaped in every row.
        const bool even = index % 2 == 0;
        return HStack(VAlign::center, 12, {
            Image(Symbol{even ? "bubble.left" : "doc.text"}).font(Font::system(15, Weight::semibold))
                .foregroundStyle(Color::white).frame(34, 34)
                .background(Circle().fill(LinearGradient{Gradient({Color::hex("#5B8CFF"), Color::hex("#7C5CFF")}),
                                                         UnitPoint::topLeading, UnitPoint::bottomTrailing})),
            VStack(HAlign::leading, 3, {
                Text(even ? "Conversation about the trip plan " + std::to_string(index) : "ملخص التقرير الأسبوعي رقم " + std::to_string(index))
                    .font(Font::system(15, Weight::semibold)).lineLimit(1),
                Text(even ? "مرحبا، هذه رسالة قصيرة للتجربة" : "The last message of this conversation, cut to two lines when it runs long enough to wrap.")
                    .font(Font::system(12.5)).foregroundStyle(Color::secondary).lineLimit(2),
            }),
            Spacer(4),
            Text(std::to_string(n)).font(Font::system(12, Weight::bold).monospacedDigit())
                .padding(Edges::horizontal, 8).frame({.height = 22})
                .background(Color::hex("#5B8CFF").opacity(0.15), Capsule()),
        })
            .padding(14)
            .background(RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#19191D")))
                            .shadow(Color::black.opacity(0.1), 8, 0, 3))
            .padding(Edges::horizontal, 16);
    }
};

struct Screen {
    Model* model;
    bool operator==(const Screen&) const = default;
    View body(Context&) const {
        std::vector<View> rows;
        // The index serves as the row's id, which holds because the model's list does not grow or
        // shrink once the graph exists.
        for (int i = 0; i < int(model->counts.size()); ++i) rows.push_back(View(Row{model, i}).id(i));
        return ScrollView(VStack(HAlign::center, 10, std::move(rows)));
    }
};

using talvo::bench::ms;

}  // namespace

int main(int argc, char** argv) {
    // QGuiApplication picks its platform plugin when constructed, so the default has to be in the
    // environment before that. A value set by the caller is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    using clock = std::chrono::steady_clock;
    const double scale = 3;

    // Declared before the graph, and so destroyed after it: the views hold plain pointers to this
    // model.
    Model model;
    for (int i = 0; i < 200; ++i) model.counts.push_back(std::make_unique<tp::Field<int>>(i));
    Graph g(View(Screen{&model}));
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);

    auto t0 = clock::now();
    renderInto(g, image, scale);
    std::printf("bench ui_first_frame: %.2f ms\n", ms(clock::now() - t0));
    renderInto(g, image, scale);  // warm caches

    // One row's field changes: evaluate, lay out and paint one frame.
    const int rounds = 200;
    // Taken after the first two frames, so their evaluations stay out of the average.
    const auto evalBefore = g.stats().bodyEvaluations;
    t0 = clock::now();
    double layoutMs = 0;
    // The writes cycle through the first six rows, and each stores a value the field did not hold:
    // row 0 goes from 0 to 1000, then 1006, then 1012.
    for (int r = 0; r < rounds; ++r) {
        *model.counts[r % 6] = 1000 + r;
        // This clock times the update alone. The same update also lies within the span from t0, so
        // the layout figure is a part of the frame figure and not to be added to it.
        const auto t1 = clock::now();
        g.update();
        layoutMs += ms(clock::now() - t1);
        renderInto(g, image, scale);
    }
    const double incremental = ms(clock::now() - t0) / rounds;
    std::printf("bench ui_incremental_evaluate_and_layout: %.3f ms\n", layoutMs / rounds);
    // The conversion to double comes before the division, so 300 evaluations in 200 rounds give
    // 1.5 rather than 1.
    const double evals = double(g.stats().bodyEvaluations - evalBefore) / rounds;
    std::printf("bench ui_incremental_frame: %.3f ms\n", incremental);
    std::printf("bench ui_incremental_body_evaluations: %.1f count\n", evals);

    // Everything laid out again (no body evaluated, text layouts cached).
    const auto evalFull = g.stats().bodyEvaluations;
    t0 = clock::now();
    const int fullRounds = 30;
    double fullLayoutMs = 0;
    for (int r = 0; r < fullRounds; ++r) {
        g.invalidateAll();
        // Started after invalidateAll, whose own cost therefore shows only in the whole-frame
        // figure.
        const auto t1 = clock::now();
        g.update();
        fullLayoutMs += ms(clock::now() - t1);
        renderInto(g, image, scale);
    }
    std::printf("bench ui_full_relayout_layout_only: %.3f ms\n", fullLayoutMs / fullRounds);
    std::printf("bench ui_full_relayout_frame: %.3f ms\n", ms(clock::now() - t0) / fullRounds);
    std::printf("bench ui_full_relayout_body_evaluations: %.1f count\n",
                double(g.stats().bodyEvaluations - evalFull) / fullRounds);

    // A fresh graph: every body evaluated and every row laid out.
    t0 = clock::now();
    // Building and destroying each graph falls within the timed span. The evaluation count is that
    // of the last graph alone, not an average.
    for (int r = 0; r < 5; ++r) {
        Graph fresh(View(Screen{&model}));
        renderInto(fresh, image, scale);
        if (r == 4) std::printf("bench ui_full_rebuild_body_evaluations: %llu count\n",
                                (unsigned long long)fresh.stats().bodyEvaluations);
    }
    std::printf("bench ui_full_rebuild_frame: %.3f ms\n", ms(clock::now() - t0) / 5);
    return 0;
}
