// Opening a sheet over a heavy screen (a scroll view of 200 rows) at 393 x 852 points, scale 3:
// the frame that presents it (evaluate, lay out, paint) must fit one 120 Hz frame (8.3 ms).
// Prints `bench <name>: <value> <unit>` lines.
#include <QGuiApplication>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/graph.h"
#include "platform/ui/presentation.h"
#include "platform/ui/render.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

// Times a sheet opening, sliding and closing over a long scroll view, without a window. One Model
// flag drives it all: main sets it, Screen binds its sheet to it, and each renderInto paints the
// result into the same image. Time in the graph is manual and moves only when the loops advance
// it, so animation frames fall at the same instants on any machine, while the steady clock
// measures what each one costs.
struct Model : tp::Observable {
    tp::Field<bool> sheet;
};

struct Row {
    int index;
    // The body reads nothing but index, so equal rows describe the same view.
    bool operator==(const Row&) const = default;
    View body(Context&) const {
        const bool even = index % 2 == 0;
        return HStack(VAlign::center, 12, {
            Image(Symbol{even ? "bubble.left" : "doc.text"}).font(Font::system(15, Weight::semibold))
                .foregroundStyle(Color::white).frame(34, 34).background(Circle().fill(Color::hex("#5B8CFF"))),
            VStack(HAlign::leading, 3, {
                Text(even ? "Conversation about the trip plan " + std::to_string(index) : "ملخص التقرير الأسبوعي رقم " + std::to_string(index))
                    .font(Font::system(15, Weight::semibold)).lineLimit(1),
                Text("The last message of this conversation, cut to two lines when it runs long enough to wrap.")
                    .font(Font::system(12.5)).foregroundStyle(Color::secondary).lineLimit(2),
            }),
            Spacer(4),
        })
            .padding(14)
            .background(RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Color::hex("#F2F2F5"))
                            .shadow(Color::black.opacity(0.1), 8, 0, 3))
            .padding(Edges::horizontal, 16);
    }
};

struct Screen {
    Model* model;
    // Compares the pointer, not the flag behind it: a Screen stays equal when the sheet opens, so
    // that change has to arrive through the observed field.
    bool operator==(const Screen&) const = default;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 200; ++i) rows.push_back(View(Row{i}).id(i));
        return ScrollView(VStack(HAlign::center, 10, std::move(rows)))
            .sheet(Binding<bool>::of(model->sheet), [] {
                return VStack(HAlign::leading, 12, {
                    Text("Choose a model").font(Font::system(20, Weight::bold)),
                    Text("Talvo Swift answers quickly; Talvo Deep thinks longer.").foregroundStyle(Color::secondary),
                    Button("Done", [] {}),
                }).padding(20).presentationDetents({PresentationDetent::medium, PresentationDetent::large});
            });
    }
};

double ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main(int argc, char** argv) {
    // Must come before QGuiApplication, which picks its platform plugin when constructed; a value
    // already set is kept.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    using clock = std::chrono::steady_clock;
    const double scale = 3;

    // Declared before the graph, so it is destroyed after it: Screen holds only a raw pointer to
    // it.
    Model model;
    Graph g(View(Screen{&model}));
    double t = 1000;
    g.setManualTime(t);
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    // Two paints outside the clock keep the cost of the first frames out of the sums.
    renderInto(g, image, scale);
    renderInto(g, image, scale);

    const int rounds = 40;
    double openMs = 0, animMs = 0, closeMs = 0;
    int animFrames = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = clock::now();
        // Setting the flag is inside the timed span, so work it triggers at once counts along with
        // the paint. The manual time has not moved yet.
        model.sheet = true;
        renderInto(g, image, scale);
        openMs += ms(clock::now() - t0);
        // The slide up: one frame every 1/60 s until it settles.
        for (int f = 0; f < 30; ++f) {
            // 30 frames of 1/60 s give the slide 0.5 s; over 40 rounds that makes 1,200 timed
            // frames.
            t += 1.0 / 60;
            g.setManualTime(t);
            t0 = clock::now();
            renderInto(g, image, scale);
            animMs += ms(clock::now() - t0);
            ++animFrames;
        }
        t0 = clock::now();
        model.sheet = false;
        renderInto(g, image, scale);
        closeMs += ms(clock::now() - t0);
        // The closing frames are painted but not timed; they give the sheet the same 0.5 s to
        // leave before the next round opens it.
        for (int f = 0; f < 30; ++f) {
            t += 1.0 / 60;
            g.setManualTime(t);
            renderInto(g, image, scale);
        }
    }
    // These are means, not medians, so one slow frame in 40 still shifts the figure.
    std::printf("bench presentation_open_sheet_frame: %.3f ms\n", openMs / rounds);
    std::printf("bench presentation_sheet_animation_frame: %.3f ms\n", animMs / animFrames);
    std::printf("bench presentation_close_sheet_frame: %.3f ms\n", closeMs / rounds);
    // A constant, 1000 / 120, printed to be read beside the measured figures.
    std::printf("bench presentation_open_sheet_budget_120hz: 8.333 ms\n");
    return 0;
}
