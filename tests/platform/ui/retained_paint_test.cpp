// Painting into a kept image, as a window does: rows and the screen beneath a sheet are
// composed from kept pictures while they do not change, and only what changed is painted
// again. Whatever the frames before, the kept image must show what a fresh paint shows.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/graph.h"
#include "platform/ui/presentation.h"
#include "platform/ui/progress.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/recording.h"
#include "platform/ui/view.h"
#include "tests/support/paint_checks.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

struct Model : platform::Observable {
    std::vector<std::unique_ptr<platform::Field<bool>>> changed;  // per row: its text says "changed"
    platform::Field<bool> sheet{false};
    Model() {
        for (int i = 0; i < 300; ++i) changed.push_back(std::make_unique<platform::Field<bool>>(false));
    }
    void change(int row, bool on = true) { *changed[std::size_t(row)] = on; }
};

struct Row {
    Model* model;
    int index;
    bool operator==(const Row&) const = default;
    View body(Context&) const {
        const bool changed = (*model->changed[std::size_t(index)])();
        return HStack(VAlign::center, 10, {
                          Circle().fill(index % 2 ? Color::hex("#5B8CFF") : Color::hex("#FF7A59")).frame(26, 26),
                          Text((changed ? "changed " : "row ") + std::to_string(index) + (index % 3 ? "" : " \u0635\u0641 \u0639\u0631\u0628\u064A")),
                          Spacer(),
                      })
            .padding(12)
            .background(RoundedRectangle(12, RoundedCornerStyle::continuous)
                            .fill(Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#1C1C1F")))
                            .shadow(Color::black.opacity(0.15), 6, 0, 2))
            .padding(Edges::horizontal, 14);
    }
};

struct Screen {
    Model* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < int(model->changed.size()); ++i) rows.push_back(View(Row{model, i}).id(i));
        return ScrollView(LazyVStack(HAlign::leading, 8, std::move(rows)))
            .sheet(Binding<bool>::of(model->sheet), [] { return Text("The sheet").padding(40); });
    }
};

using talvo::test::largestDifference;

// A window painting `S` of `M` frame after frame, as the host does, only what changed.
template <class M, class S>
struct PaintedWindow {
    M model;
    Graph graph{View(S{&model}), Environment{}, {393, 852}};
    QImage image{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};
    // The window's clock stands still unless a test moves it: the kept image and the fresh
    // paint it is compared with must show one instant, or a scroll indicator fading between
    // the two (on a slow machine) reads as a stale picture.
    PaintedWindow() { graph.setManualTime(100); }
    void frame() { renderInto(graph, image, 2); }
    void step(double seconds) { graph.setManualTime(graph.nowSeconds() + seconds); }
    // A window of another size paints into an image of that size.
    void resize(Size s) {
        graph.setSize(s);
        image = QImage(int(s.width * 2), int(s.height * 2), QImage::Format_ARGB32_Premultiplied);
    }
    // A composed picture may differ from a direct paint by rounding in its edges' blending, never by content.
    int differenceFromFreshPaint() {
        frame();
        return largestDifference(image, renderToImage(graph, 2));
    }
};
using Window = PaintedWindow<Model, Screen>;

// Leaves room for the rounding of a layer composed over its background.
constexpr int roundingOnly = 3;

// A reply growing at the bottom of a scroll view that follows its end: everything above moves
// up on each line, as laid-out subtrees moved whole.
struct Growing : platform::Observable {
    platform::Field<int> lines{1};
    platform::Field<int> tapped{-1};
};

struct GrowingRow {
    Growing* model;
    int index;
    bool operator==(const GrowingRow&) const = default;
    View body(Context&) const {
        return HStack(VAlign::center, 8, {
                          Text("row " + std::to_string(index)),
                          Spacer(),
                          Button("tap " + std::to_string(index), [m = model, i = index] { m->tapped = i; }),
                      })
            .padding(Edges::horizontal, 16);
    }
};

struct GrowingReply {
    Growing* model;
    bool operator==(const GrowingReply&) const = default;
    View body(Context&) const {
        std::string reply;
        for (int i = 0; i < model->lines(); ++i) reply += (i ? "\n" : "") + std::string("line ") + std::to_string(i);
        return Text(reply).padding(16);
    }
};

struct GrowingScreen {
    Growing* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 40; ++i) rows.push_back(View(GrowingRow{model, i}));
        rows.push_back(View(GrowingReply{model}));
        return ScrollView(VStack(HAlign::leading, 10, std::move(rows))).defaultScrollAnchor(UnitPoint::bottom);
    }
};

TEST(RetainedPainting, ContentMovedUpByAGrowingReplyIsDrawnHitAndReportedWhereAFreshLayoutPutsIt) {
    Growing grown, fresh;
    Harness h(View(GrowingScreen{&grown}));
    QImage image(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    for (int n = 1; n <= 5; ++n) {
        grown.lines = n;
        renderInto(h.graph(), image, 2);
    }
    grown.lines = 6;
    h.update();  // laid out, not drawn yet
    fresh.lines = 6;
    Harness f(View(GrowingScreen{&fresh}));
    QImage window(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    renderInto(f.graph(), window, 2);  // a window too, laid out on the same pixels

    // Touched where a fresh layout shows it, before anything asked the grown one for a frame.
    const Found button = f.findText("tap 33");
    ASSERT_TRUE(button);
    ASSERT_GT(button.frame.y, 0);
    h.graph().pointerDown(button.center());
    h.graph().pointerUp(button.center());
    h.update();
    EXPECT_EQ(grown.tapped(), 33);

    renderInto(h.graph(), image, 2);
    EXPECT_LE(largestDifference(image, renderToImage(f.graph(), 2)), roundingOnly);
    for (const char* text : {"row 2", "row 30", "tap 39"}) {
        SCOPED_TRACE(text);
        const Rect want = f.findText(text).frame, got = h.findText(text).frame;
        EXPECT_DOUBLE_EQ(got.x, want.x);
        EXPECT_DOUBLE_EQ(got.y, want.y);
    }
}

TEST(RetainedPainting, ScrollStepsComposeKeptRowsAndShowWhatAFreshPaintShows) {
    Window w;
    w.frame();
    w.frame();  // rows unchanged for a frame become pictures
    const auto reusesBefore = detail::paintCacheReuses();
    for (int step = 0; step < 6; ++step) {
        w.graph.scroll({200, 400}, 0, step < 4 ? 37 : -51);
        ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "scroll step " << step;
    }
    EXPECT_GT(detail::paintCacheReuses(), reusesBefore) << "scrolled rows are composed from kept pictures";
}

// A row longer than the window (a long reply) is drawn directly when painted again unchanged:
// a kept picture of it would be painted whole, its unseen part too, in fresh memory.
TEST(RetainedPainting, ARowShownOnlyInPartIsNotKeptAsAPicture) {
    std::vector<View> lines;
    for (int i = 0; i < 50; ++i) lines.push_back(Text("Line " + std::to_string(i) + " of a long reply that runs past the window."));
    std::vector<View> rows;
    rows.push_back(View(Text("A short row above")).id(0));
    rows.push_back(View(VStack(HAlign::leading, 4, std::move(lines))).id(1));
    Graph g(ScrollView(LazyVStack(HAlign::leading, 8, std::move(rows))), Environment{}, {393, 852});
    QImage image(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    detail::clearPaintCache();
    renderInto(g, image, 2);
    for (int i = 0; i < 2; ++i) {
        g.impl().fullDamage = true;  // both rows unchanged, painted again
        renderInto(g, image, 2);
    }
    EXPECT_LT(detail::paintCacheBytes(), std::size_t(393 * 2 * 852 * 2 * 4) / 4) << "only the short row is kept";
    EXPECT_LE(largestDifference(image, renderToImage(g, 2)), roundingOnly);
}

TEST(RetainedPainting, ChangesOfARowTheAppearanceOrTheSizeNeverShowStalePictures) {
    Window w;
    w.frame();
    w.frame();
    w.model.change(2);  // a visible row's text
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly);
    w.frame();
    w.graph.scroll({200, 400}, 0, 30);
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly);

    Environment dark;
    dark.colorScheme = ColorScheme::dark;
    w.graph.setEnvironment(dark);
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "appearance";
    Environment arabic = dark;
    arabic.layoutDirection = LayoutDirection::rightToLeft;
    arabic.language = "ar";
    w.graph.setEnvironment(arabic);
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "direction";
    w.resize({393, 700});
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "size";
    w.model.change(3);
    w.frame();
    w.model.change(3, false);  // back to a look painted before: a picture of it may be reused, rightly
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly);
}

TEST(RetainedPainting, TheScreenBeneathASheetStaysRightWhileTheSheetMovesAndTheScreenChanges) {
    Window w;
    w.frame();
    w.model.sheet = true;
    for (int i = 0; i < 4; ++i) {
        w.graph.setManualTime(100 + i * 0.1);  // the sheet coming up
        ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "frame " << i;
    }
    w.model.change(1);  // the screen beneath changes under the sheet
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly);
    w.frame();
    ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly);
}

// A screen whose parts each follow one value: changing it rebuilds the screen's body, so every
// wrapper in it is built again; only the part whose look changed may be painted again, and
// the kept image must still show what a fresh paint shows.
struct Looks : platform::Observable {
    platform::Field<int> dark{0}, faded{0}, round{0}, shown{1}, hidden{0}, fading{0}, raised{0}, overlaid{0},
        shifted{0}, tinted{0}, scaled{0}, shadowed{0}, colored{0}, bigger{0};
};

struct LooksScreen {
    Looks* m;
    View body(Context&) const {
        const auto on = [](const platform::Field<int>& f) { return f() != 0; };
        std::vector<View> parts;
        for (int i = 0; i < 6; ++i) parts.push_back(Text("filler line " + std::to_string(i)).padding(6));
        parts.push_back(Text("a card in its own scheme")
                            .padding(12)
                            .background(Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#1C1C1F")))
                            .environment(on(m->dark) ? ColorScheme::dark : ColorScheme::light));
        parts.push_back(Rectangle().fill(Color::hex("#5B8CFF")).frame(80, 30).opacity(on(m->faded) ? 0.2 : 1));
        parts.push_back(on(m->round) ? View(Rectangle().fill(Color::hex("#FF7A59")).frame(60, 60).clipShape(Circle()))
                                     : View(Rectangle().fill(Color::hex("#FF7A59")).frame(60, 60).clipShape(Rectangle())));
        if (on(m->shown)) parts.push_back(Text("a row that comes and goes").padding(6));
        parts.push_back(Text("a row that hides").hidden(on(m->hidden)));
        if (on(m->fading)) parts.push_back(Text("a row fading in and out").transition(Transition::fade()));
        parts.push_back(ZStack({
            Rectangle().fill(Color::hex("#2E7D32")).frame(50, 50).zIndex(on(m->raised) ? 1 : 0),
            Rectangle().fill(Color::hex("#C62828")).frame(40, 40),
        }));
        const View badge = Circle().fill(Color::hex("#6A1B9A")).frame(30, 30);
        parts.push_back(on(m->overlaid) ? View(Text("under or over").padding(8).overlay(badge))
                                        : View(Text("under or over").padding(8).background(badge)));
        parts.push_back(Text("moved aside").offset(on(m->shifted) ? 40 : 0, 0));
        parts.push_back(VStack(HAlign::leading, 2, {Text("tinted text"), Text("and more of it")})
                            .foregroundStyle(on(m->tinted) ? ShapeStyle(Color::hex("#D81B60")) : ShapeStyle(Hierarchy::primary)));
        parts.push_back(Text("scaled").scaleEffect(on(m->scaled) ? 1.5 : 1));
        parts.push_back(Rectangle().fill(Color::hex("#FFFFFF")).frame(70, 24).shadow(Color::black.opacity(0.4), on(m->shadowed) ? 12 : 2));
        parts.push_back(Circle().fill(on(m->colored) ? Color::hex("#00897B") : Color::hex("#F9A825")).frame(26, 26));
        parts.push_back(Rectangle().fill(Color::hex("#455A64")).frame(on(m->bigger) ? 120 : 60, 20));
        for (int i = 0; i < 20; ++i) parts.push_back(Text("more filler " + std::to_string(i)).padding(6));
        return ScrollView(VStack(HAlign::leading, 10, std::move(parts)).padding(16));
    }
};

using LooksWindow = PaintedWindow<Looks, LooksScreen>;

TEST(RetainedPainting, EveryKindOfChangeShowsWhatAFreshPaintShowsWhenOnlyTheDamageIsPainted) {
    struct Case {
        const char* what;
        platform::Field<int> Looks::*field;
        bool animated = false;
    };
    const std::vector<Case> cases = {
        {"a subtree's colour scheme", &Looks::dark},
        {"an opacity", &Looks::faded},
        {"a clip shape", &Looks::round},
        {"a view that goes", &Looks::shown},
        {"a view hidden", &Looks::hidden},
        {"a view coming in and going under a transition", &Looks::fading, true},
        {"the order of overlapping views", &Looks::raised},
        {"a background that becomes an overlay", &Looks::overlaid},
        {"an offset", &Looks::shifted},
        {"a foreground style given to the texts below", &Looks::tinted},
        {"a scale", &Looks::scaled},
        {"a shadow", &Looks::shadowed},
        {"a fill whose frame stays", &Looks::colored},
        {"a frame", &Looks::bigger},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LooksWindow w;
        w.frame();
        w.frame();
        for (int value : {1 - (w.model.*c.field).peek(), (w.model.*c.field).peek()}) {
            if (c.animated) {
                withAnimation(Animation::linear(0.3), [&] { w.model.*c.field = value; });
                for (int i = 1; i <= 4; ++i) {
                    w.graph.setManualTime(w.graph.nowSeconds() + 0.1);
                    EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly) << "frame " << i;
                }
            } else {
                w.model.*c.field = value;
            }
            EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly) << "to " << value;
            w.frame();
        }
    }
}


// ---- content that only moves: its kept pixels are moved instead of painted again ----

// A reply of lines of text (Latin, Arabic, a link), gradient cards and fractional heights, so
// that moving it lands its drawings on every fraction of a pixel.
struct Moving : platform::Observable {
    platform::Field<int> lines{3};
};

View movingReply(const Moving& m) {
    std::vector<View> parts;
    for (int i = 0; i < m.lines(); ++i) {
        const std::string n = std::to_string(i);
        if (i % 5 == 3)
            parts.push_back(Text(std::vector<TextRun>{{.text = "see "}, {.text = "the guide", .link = "https://example.com"},
                                                      {.text = " for line " + n}}));
        else if (i % 5 == 4)
            parts.push_back(RoundedRectangle(10, RoundedCornerStyle::continuous)
                                .fill(LinearGradient{Gradient({Color::hex("#5B8CFF"), Color::hex("#FF7A59")})})
                                .frame({.height = 23.7}));
        else if (i % 3 == 2)
            parts.push_back(Text("\u0633\u0637\u0631 \u0639\u0631\u0628\u064A " + n));
        else
            parts.push_back(Text("line " + n + " of a reply that wraps over two lines in a window this narrow"));
    }
    return VStack(HAlign::leading, 7.3, std::move(parts)).padding(16.4);
}

using MovingLayout = View (*)(const Moving&);
struct MovingScreen {
    Moving* model;
    MovingLayout layout;
    View body(Context&) const { return layout(*model); }
};

View anchoredReply(const Moving& m) { return ScrollView(movingReply(m)).defaultScrollAnchor(UnitPoint::bottom); }

struct MovedCase {
    const char* what;
    MovingLayout layout;
    bool movesPixels;  // false: what lies around the content forbids it, the view is painted again
    EdgeInsets safeArea{};
};

const std::vector<MovedCase>& movedCases() {
    static const std::vector<MovedCase> cases = {
        {"a reply growing at the bottom of a scroll view anchored there", anchoredReply, true},
        {"under a header of a fractional height",
         [](const Moving& m) {
             return VStack(HAlign::center, 0, {Text("a header").padding(10.3), Divider(), anchoredReply(m)});
         },
         true},
        {"with a button over the scroll view",
         [](const Moving& m) {
             return anchoredReply(m).overlay(Circle().fill(Color::hex("#2E7D32")).frame(44, 44).padding(20), Alignment::leading);
         },
         true},
        {"on a solid background",
         [](const Moving& m) { return anchoredReply(m).background(Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#1C1C1F"))); },
         true},
        {"under the bottom safe area", anchoredReply, true, EdgeInsets{59, 0, 34, 0}},
        {"on a gradient",
         [](const Moving& m) {
             return anchoredReply(m).background(LinearGradient{Gradient({Color::hex("#FFF3E0"), Color::hex("#E3F2FD")})});
         },
         false},
        {"in a rounded clip",
         [](const Moving& m) { return anchoredReply(m).padding(12).clipShape(RoundedRectangle(24)); }, false},
    };
    return cases;
}

// The largest difference between the kept image and a fresh paint after each step, and the
// share of the window painted again for the step.
struct MovedWindow {
    Moving model;
    Graph graph;
    double scale;
    QImage image;
    MovedWindow(const MovedCase& c, Environment env, double s)
        : graph(View(MovingScreen{&model, c.layout}), [&] { env.safeAreaInsets = c.safeArea; return env; }(), {390, 560}),
          scale(s), image(int(390 * s), int(560 * s), QImage::Format_ARGB32_Premultiplied) {
        graph.setManualTime(100);
        frame();
    }
    double frame() { return talvo::test::paintedArea(graph, image, scale) / (390.0 * 560.0); }
    int differenceFromFreshPaint() { return largestDifference(image, renderToImage(graph, scale)); }
};

TEST(RetainedPainting, ContentThatMovesShowsWhatAFreshPaintShowsAndRepaintsLittleWhereItsPixelsMove) {
    Environment arabicDark;
    arabicDark.colorScheme = ColorScheme::dark;
    arabicDark.layoutDirection = LayoutDirection::rightToLeft;
    arabicDark.language = "ar";
    const std::vector<std::pair<Environment, double>> looks = {{Environment{}, 3}, {arabicDark, 2}};
    for (const MovedCase& c : movedCases()) {
        for (const auto& [env, scale] : looks) {
            SCOPED_TRACE(std::string(c.what) + (env.colorScheme == ColorScheme::dark ? ", dark, right to left" : "") +
                         ", scale " + std::to_string(int(scale)));
            MovedWindow w(c, env, scale);
            double mostPainted = 0;  // by a piece of the reply
            auto check = [&](const std::string& step, double painted, bool piece = false) {
                SCOPED_TRACE(step);
                if (piece) mostPainted = std::max(mostPainted, painted);
                // Nothing here is composed from a kept picture: the pixels are the same.
                ASSERT_EQ(w.differenceFromFreshPaint(), 0);
            };
            // Short at first (it sits at the bottom and moves up as it grows), then longer
            // than the window: the whole reply moves up on each line.
            for (int n = 4; n <= 16; ++n) {
                w.model.lines = n;
                check("grown to " + std::to_string(n) + " lines", w.frame(), n > 4);
            }
            // Wheel steps and a drag, by whole and fractional points, past the end as well.
            for (double dy : {-40.0, -25.5, -7.25, 12.5, -0.3, 60.0}) {
                w.graph.scroll({200, 300}, 0, dy);
                check("scrolled by " + std::to_string(dy), w.frame());
            }
            w.graph.pointerDown({200, 300});
            for (double y : {290.6, 271.1, 283.35}) {
                w.graph.pointerMove({200, y});
                check("dragged to " + std::to_string(y), w.frame());
            }
            w.graph.pointerUp({200, 283.35});
            check("drag ended", w.frame());
            w.graph.setManualTime(*w.graph.nextTimerDue());
            check("indicator gone", w.frame());
            if (c.movesPixels) EXPECT_LT(mostPainted, 0.5) << "moved pixels, painted what they did not give";
            else EXPECT_GT(mostPainted, 0.9) << "painted again where pixels may not move";
        }
    }
}

// Steps of the window's scroll view (a step down and back up unless told) each paint again
// only the strip they show anew (and the indicator), and the kept image stays what a fresh
// paint shows.
template <class W>
void expectScrollStepsPaintOnlyWhatTheyShow(W& w, const std::vector<double>& steps = {40, -40}) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const double dy = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " by " + std::to_string(dy));
        auto& m = w.graph.impl();
        m.recording = true;
        m.repainted.clear();
        w.graph.scroll({200, 400}, 0, dy);
        w.frame();
        double painted = 0;
        for (const Rect& r : m.repainted) painted += r.width * r.height;
        // The strip shown anew with its margin, and the indicator where it was and is.
        EXPECT_LT(painted, 393 * (std::abs(dy) + 2 * 32 + 1.0) + 2 * 852 * (10 + 2 * 32));
        EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly);
    }
}

TEST(RetainedPainting, AScrollStepRepaintsOnlyWhatItNewlyShows) {
    Window w;
    w.frame();
    w.frame();
    expectScrollStepsPaintOnlyWhatTheyShow(w);
}

// A long list under a header, rows of two heights at fractions of a point (a list of projects):
// each step down meets rows never measured, whose lengths make the lazy stack lay its rows out
// again from the row it keeps in place. Rows that stay where they stood keep their pixels.
struct LongList {};

struct LongListScreen {
    LongList* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 400; ++i)
            rows.push_back(View(Text("Project " + std::to_string(i) + (i % 2 ? "" : " \u0645\u0634\u0631\u0648\u0639"))
                                    .frame({.height = i % 2 ? 77.39 : 61.13, .maxWidth = Infinity})
                                    .background(RoundedRectangle(18).fill(Color::hex("#F2F2F5"))))
                               .id(i));
        return ScrollView(VStack(HAlign::leading, 15, {
                              Text("My projects").frame({.height = 143.75}),
                              LazyVStack(HAlign::center, 10, std::move(rows)),
                          })
                              .padding(Edges::horizontal, 18));
    }
};

TEST(RetainedPainting, StepsFarDownALongListRepaintOnlyWhatEachNewlyShows) {
    PaintedWindow<LongList, LongListScreen> w;
    w.frame();
    w.frame();
    expectScrollStepsPaintOnlyWhatTheyShow(w, std::vector<double>(30, 120));
}

// Rows each showing an image or a gradient and little else (a gallery's tiles): a scroll paints
// an image or gradient again wherever it moves, so kept pictures of the rows move instead.
struct Swatches {
    bool images = false;
    std::shared_ptr<const std::string> png;
};

struct SwatchScreen {
    Swatches* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 120; ++i) {
            const View swatch = model->images
                                    ? Image(ImageBytes{model->png}, {true, ContentMode::fill})
                                    : View(Rectangle().fill(LinearGradient{Gradient({Color::hex("#5B8CFF"), Color::hex("#FF7A59")})}));
            rows.push_back(HStack(VAlign::center, 10, {swatch.frame(150, 90).clipped(), Text("tile " + std::to_string(i)), Spacer()})
                               .padding(8)
                               .id(i));
        }
        return ScrollView(LazyVStack(HAlign::leading, 8, std::move(rows)));
    }
};

TEST(RetainedPainting, AScrollStepMovesRowsOfImagesAndGradientsRatherThanPaintingThemAgain) {
    QImage picture(60, 40, QImage::Format_ARGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, qRgb(40 + 3 * x, 90 + 2 * y, 200 - x));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    for (const bool images : {false, true}) {
        SCOPED_TRACE(images ? "images" : "gradients");
        PaintedWindow<Swatches, SwatchScreen> w;
        w.model.images = images;
        w.model.png = std::make_shared<const std::string>(encoded.constData(), std::size_t(encoded.size()));
        w.graph.setRoot(View(SwatchScreen{&w.model}));
        w.frame();
        w.frame();  // rows unchanged for a frame become pictures
        expectScrollStepsPaintOnlyWhatTheyShow(w);
    }
}

// Rows of a few drawings and a small gradient (a list of projects with their icons): the
// gradient is painted again wherever it moves, so it is kept as a picture, at its own size,
// while the row's other drawings move as pixels: scrolled far, the kept pictures hold the
// icons, not the rows. The icons are alike but stand at other fractions of a pixel, where
// one's picture would not do for another.
struct IconRowsScreen {
    LongList* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int i = 0; i < 200; ++i)
            rows.push_back(HStack(VAlign::center, 12, {
                               RoundedRectangle(11).fill(LinearGradient{Gradient({Color::hex("#5B8CFF"), Color::hex("#8E6BFF")})}).frame(44, 44),
                               Text("Project " + std::to_string(i)),
                               Spacer(),
                               Text("\u0645\u0634\u0631\u0648\u0639"),
                           })
                               .padding(12)
                               .frame({.height = 68.3})
                               .background(RoundedRectangle(18).fill(Color::hex("#F2F2F5")))
                               .id(i));
        return ScrollView(LazyVStack(HAlign::leading, 10, std::move(rows)).padding(Edges::horizontal, 18));
    }
};

TEST(RetainedPainting, RowsOfAFewDrawingsScrolledFarKeepOnlyTheirGradientsAsPictures) {
    PaintedWindow<LongList, IconRowsScreen> w;
    detail::clearPaintCache();
    w.frame();
    w.frame();
    expectScrollStepsPaintOnlyWhatTheyShow(w, std::vector<double>(20, 120));
    // Some thirty rows came into view; a picture of a whole row takes 357 x 68 points.
    const std::size_t rowPicture = std::size_t(357 * 2) * (68 * 2) * 4;
    EXPECT_LT(detail::paintCacheBytes(), 4 * rowPicture);
}

// The same rows in a list under a title: the rows cut by the list's top and bottom edges are
// drawn directly, not as pictures; their gradient icons are still kept at their own size, so
// each step paints the strip it shows and nothing across the window beside it.
struct TitledIconRowsScreen {
    LongList* model;
    View body(Context&) const {
        return VStack(HAlign::leading, 0, {
            Text("Projects").frame({.height = 59, .maxWidth = Infinity}),
            View(IconRowsScreen{model}).scrollIndicators(Visibility::hidden),
        });
    }
};

TEST(RetainedPainting, RowsCutByTheEdgesOfTheListMoveTheirGradientsWithTheirPixels) {
    PaintedWindow<LongList, TitledIconRowsScreen> w;
    w.frame();
    w.frame();
    auto& m = w.graph.impl();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        m.recording = true;
        m.repainted.clear();
        w.graph.scroll({200, 400}, 0, 120);
        w.frame();
        double rows = 0;  // points of height painted across the whole width
        for (const Rect& r : m.repainted)
            if (r.width > 300) rows += r.height;
        EXPECT_LE(rows, 122);
        EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly);
    }
}

// The same list with its scroll indicator shown, as a window shows it while the wheel turns:
// the indicator is painted away and shown again at its own columns, so a step paints across
// the window only the strip it newly shows.
struct IndicatedIconRowsScreen {
    LongList* model;
    View body(Context&) const {
        return VStack(HAlign::leading, 0, {
            Text("Projects").frame({.height = 59, .maxWidth = Infinity}),
            View(IconRowsScreen{model}),
        });
    }
};

TEST(RetainedPainting, AScrollIndicatorIsPaintedAgainAtItsOwnColumnsWhileTheListMovesBeneathIt) {
    PaintedWindow<LongList, IndicatedIconRowsScreen> w;
    w.frame();
    w.frame();
    auto& m = w.graph.impl();
    for (const double dy : {120.0, 120.0, 37.5, 120.0, -80.0, -120.0}) {
        SCOPED_TRACE("step by " + std::to_string(dy));
        m.recording = true;
        m.repainted.clear();
        w.graph.scroll({200, 400}, 0, dy);
        w.frame();
        double rows = 0;  // points of height painted across the whole width
        for (const Rect& r : m.repainted) {
            if (r.width > 300) rows += r.height;
            else EXPECT_LE(r.width, 8) << "the indicator's columns, with a point's margin";
        }
        EXPECT_LE(rows, std::abs(dy) + 2);
        EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly);
    }
}

// A scroll view asked to scroll to a row (as a conversation follows its end) moves its kept
// pixels as a scroll step does: only what comes into view, and what lies over the content,
// is painted again.
struct Jumping : platform::Observable {
    platform::Field<int> lines{2};
    std::optional<ScrollProxy> proxy;
};

struct JumpingScreen {
    Jumping* model;
    View body(Context&) const {
        return ScrollViewReader([m = model](const ScrollProxy& proxy) {
            m->proxy = proxy;
            std::vector<View> rows;
            for (int i = 0; i < 120; ++i)
                rows.push_back(View(Text("Row " + std::to_string(i) + (i % 4 ? "" : " \u0635\u0641 \u0639\u0631\u0628\u064A"))
                                        .frame({.height = i % 5 == 0 ? 61.5 : 34.0, .maxWidth = Infinity}))
                                   .id(Id(i)));
            std::vector<View> reply;
            for (int i = 0; i < m->lines(); ++i) reply.push_back(Text("Line " + std::to_string(i) + " of the reply"));
            rows.push_back(View(VStack(HAlign::leading, 4, std::move(reply))).id(Id("reply")));
            rows.push_back(View(Fill(Color::clear).frame({.height = 1, .maxWidth = Infinity})).id(Id("end")));
            return ScrollView(LazyVStack(HAlign::leading, 6, std::move(rows)).padding(16))
                .overlay(Circle().fill(Color::hex("#2E7D32")).frame(44, 44).padding(20), Alignment::bottomTrailing);
        });
    }
};

TEST(RetainedPainting, AScrollToARowMovesTheKeptPixelsAndPaintsOnlyWhatItNewlyShows) {
    Jumping model;
    Graph graph(View(JumpingScreen{&model}), Environment{}, {393, 852});
    graph.setManualTime(100);
    QImage image(393 * 3, 852 * 3, QImage::Format_ARGB32_Premultiplied);
    renderInto(graph, image, 3);
    renderInto(graph, image, 3);
    auto frame = [&] { return talvo::test::paintedArea(graph, image, 3) / (393.0 * 852.0); };
    struct Jump {
        const char* what;
        std::function<void()> ask;
        double mostPainted;  // share of the window (0: no bound, a far jump shows a new screen)
    };
    const std::vector<Jump> jumps = {
        {"down by a few rows", [&] { model.proxy->scrollTo(Id(21), UnitPoint::bottom); }, 0.4},
        {"up by a few rows", [&] { model.proxy->scrollTo(Id(3), UnitPoint::top); }, 0.4},
        {"far, to rows never built", [&] { model.proxy->scrollTo(Id("end"), UnitPoint::bottom); }, 0},
        {"to the end of a reply grown by a line", [&] {
             model.lines = model.lines() + 1;
             model.proxy->scrollTo(Id("end"), UnitPoint::bottom);
         }, 0},
        {"back up by a few rows", [&] { model.proxy->scrollTo(Id(112), UnitPoint::top); }, 0.4},
    };
    for (const Jump& j : jumps) {
        SCOPED_TRACE(j.what);
        j.ask();
        // A scroll to a row lazy rows still settle goes on for a frame or two.
        double painted = frame();
        for (int more = 0; more < 4 && graph.impl().scrollRequest; ++more) painted += frame();
        ASSERT_FALSE(graph.impl().scrollRequest);
        if (j.mostPainted > 0) {
            EXPECT_LE(painted, j.mostPainted);
        }
        ASSERT_EQ(largestDifference(image, renderToImage(graph, 3)), 0);
    }
}

// A paragraph growing piece by piece, as a streamed reply's last paragraph does: each piece
// repaints the lines from the first one it changes, and the kept image shows what a fresh
// paint shows, in either direction, with code runs, centred lines and a moving scroll view.
struct Streaming : platform::Observable {
    platform::Field<int> pieces{0};
};

struct StreamCase {
    const char* what;
    std::vector<TextRun> (*runs)(int pieces);
    bool anchoredScroll = false;
    TextAlignment alignment = TextAlignment::leading;
};

std::string piecesOf(const std::string& word, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += word + std::to_string(i) + " ";
    return out;
}

struct StreamingScreen {
    Streaming* model;
    const StreamCase* c;
    View body(Context&) const {
        View paragraph = View(Text(c->runs(model->pieces()))).multilineTextAlignment(c->alignment).padding(16);
        if (c->anchoredScroll) return ScrollView(std::move(paragraph)).defaultScrollAnchor(UnitPoint::bottom);
        return VStack(HAlign::leading, 0, {Text("Above the paragraph").padding(16), std::move(paragraph), Spacer()});
    }
};

TEST(RetainedPainting, AGrowingParagraphRepaintsOnlyTheLinesItChangesAndShowsWhatAFreshPaintShows) {
    static const std::vector<StreamCase> cases = {
        {"English", [](int n) { return std::vector<TextRun>{{.text = "The reply begins here and then " + piecesOf("word", n)}}; }},
        {"Arabic", [](int n) { return std::vector<TextRun>{{.text = "\u0647\u0630\u0627 \u0627\u0644\u0631\u062F " + piecesOf("\u0643\u0644\u0645\u0629", n)}}; }},
        // Neutrals at a line's end take their direction from what follows them.
        {"mixed directions", [](int n) {
             std::string t;
             for (int i = 0; i < n; ++i) t += (i % 3 ? "and " : "\u0643\u0644\u0645\u0629 (") + std::to_string(i) + (i % 3 ? ", " : ") - ");
             return std::vector<TextRun>{{.text = "Mixed: " + t}};
         }},
        {"a code run and a link", [](int n) {
             return std::vector<TextRun>{{.text = "Call "}, {.text = "run()", .font = Font::system(15, Weight::regular, Design::monospaced), .background = Color::hex("#E8E8EE")},
                                         {.text = " or see "}, {.text = "the guide", .link = "https://example.com"},
                                         {.text = " then " + piecesOf("step", n)}};
         }},
        {"centred", [](int n) { return std::vector<TextRun>{{.text = "Centred " + piecesOf("line", n)}}; }, false, TextAlignment::center},
        {"in a scroll view following its end", [](int n) { return std::vector<TextRun>{{.text = piecesOf("streamed", 20 + n)}}; }, true},
    };
    Environment arabicDark;
    arabicDark.colorScheme = ColorScheme::dark;
    arabicDark.layoutDirection = LayoutDirection::rightToLeft;
    arabicDark.language = "ar";
    for (const StreamCase& c : cases) {
        for (const auto& [env, scale] : std::vector<std::pair<Environment, double>>{{Environment{}, 3}, {arabicDark, 2}}) {
            SCOPED_TRACE(std::string(c.what) + (env.colorScheme == ColorScheme::dark ? ", dark, right to left" : ""));
            Streaming model;
            Graph graph(View(StreamingScreen{&model, &c}), env, {390, 700});
            graph.setManualTime(100);
            QImage image(int(390 * scale), int(700 * scale), QImage::Format_ARGB32_Premultiplied);
            renderInto(graph, image, scale);
            double mostPainted = 0;
            for (int n = 1; n <= 30; ++n) {
                model.pieces = n;
                const double painted = talvo::test::paintedArea(graph, image, scale);
                if (n > 22) mostPainted = std::max(mostPainted, painted / (390.0 * 700));
                ASSERT_EQ(largestDifference(image, renderToImage(graph, scale)), 0) << "piece " << n;
            }
            // By then the paragraph is many lines long: a piece repaints a line or two and their margin.
            EXPECT_LT(mostPainted, 0.2);
        }
    }
}

// A streamed paragraph leaves a layout in the cache for each piece it grew by; once the reply
// has ended they go back, and the window goes on showing what a fresh paint shows, the
// paragraph's kept pictures and layouts made anew as it changes again.
TEST(RetainedPainting, MemoryReleasedAfterAStreamKeepsOnlyLayoutsInUseAndChangesNothingShown) {
    static const StreamCase shadowed = {"a paragraph over a shadowed card", [](int n) {
        return std::vector<TextRun>{{.text = "The reply begins here and then " + piecesOf("word", n)}};
    }};
    struct Card {
        Streaming* model;
        View body(Context&) const {
            return VStack(HAlign::leading, 0, {View(StreamingScreen{model, &shadowed})})
                .background(RoundedRectangle(12).fill(Color::white).shadow(Color::black.opacity(0.2), 8, 0, 3))
                .padding(20);
        }
    };
    Streaming model;
    Graph graph(View(Card{&model}), Environment{}, {390, 700});
    graph.setManualTime(100);
    QImage image(390 * 2, 700 * 2, QImage::Format_ARGB32_Premultiplied);
    detail::clearTextCache();
    for (int n = 1; n <= 40; ++n) {
        model.pieces = n;
        renderInto(graph, image, 2);
    }
    const std::size_t grown = detail::textCacheSize();
    releaseUnusedMemory();
    // The paragraph keeps the few layouts it was measured with, the label its own.
    EXPECT_LT(detail::textCacheSize(), grown - 30);
    EXPECT_EQ(talvo::test::paintedArea(graph, image, 2), 0);
    for (int n = 41; n <= 45; ++n) {
        model.pieces = n;
        renderInto(graph, image, 2);
        ASSERT_EQ(largestDifference(image, renderToImage(graph, 2)), 0) << "piece " << n;
    }
}

TEST(RetainedPainting, AScrollIndicatorThatFadesIsPaintedAway) {
    Growing model;
    Graph graph{View(GrowingScreen{&model}), Environment{}, {393, 852}};
    graph.setManualTime(100);
    QImage image{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};
    renderInto(graph, image, 2);
    graph.scroll({200, 400}, 0, -120);
    renderInto(graph, image, 2);
    // Shown while the content grows, then gone a second later with nothing else changing.
    model.lines = 4;
    renderInto(graph, image, 2);
    EXPECT_LE(largestDifference(image, renderToImage(graph, 2)), roundingOnly) << "the indicator follows the content";
    ASSERT_TRUE(graph.nextTimerDue());
    graph.setManualTime(*graph.nextTimerDue());
    renderInto(graph, image, 2);
    EXPECT_LE(largestDifference(image, renderToImage(graph, 2)), roundingOnly) << "the indicator has faded";
}

TEST(RetainedPainting, APieceOfOneRowRepaintsOnlyAroundThatRow) {
    Model model;
    Harness h(View(Screen{&model}));
    recording::paint(h);
    recording::paint(h);
    recording::start(h);
    model.change(1);
    h.update();
    recording::paint(h);
    const auto regions = recording::repaintedRegions(h);
    ASSERT_EQ(regions.size(), 1u);
    const Found row = h.findTextContaining("changed 1");
    ASSERT_TRUE(row);
    EXPECT_LT(regions[0].height, 200) << "the changed row and its margin, not the screen";
    EXPECT_TRUE(regions[0].intersects(row.frame));
    EXPECT_EQ(recording::evaluatedCount(h, "(anonymous namespace)::Row"), 1u) << "only the row whose value changed";
}

}  // namespace

// Views that animate, each following one value under the animation the test sets: a frame
// painted while one of them moves paints only where it was and is shown, and must still show
// what a fresh paint shows at every step.
struct Motion : platform::Observable {
    platform::Field<int> faded{0}, shifted{0}, scaled{0}, turned{0}, shown{0}, popped{1}, spinning{0};
    Animation animation = Animation::linear(0.3);
};

struct MotionScreen {
    Motion* m;
    View body(Context&) const {
        const auto on = [](const platform::Field<int>& f) { return f() != 0; };
        // The part animates whenever its value changes.
        const auto animated = [this](View v, const platform::Field<int>& f) { return v.animation(m->animation, AnyValue(f())); };
        std::vector<View> parts;
        for (int i = 0; i < 4; ++i) parts.push_back(Text("filler line " + std::to_string(i)).padding(6));
        parts.push_back(animated(Rectangle().fill(Color::hex("#5B8CFF")).frame(80, 30).opacity(on(m->faded) ? 0.2 : 1), m->faded));
        // Moved, grown and turned well past the margin a frame's damage has for shadows.
        parts.push_back(animated(Text("moving").padding(8).background(Color::hex("#FFE082")).offset(on(m->shifted) ? 150 : 0, on(m->shifted) ? 60 : 0),
                                 m->shifted));
        parts.push_back(animated(Rectangle().fill(Color::hex("#FF7A59")).frame(140, 40).scaleEffect(on(m->scaled) ? 1.9 : 1), m->scaled));
        parts.push_back(animated(Rectangle().fill(Color::hex("#2E7D32")).frame(160, 16).rotationEffect(on(m->turned) ? 90 : 0), m->turned));
        parts.push_back(animated(VStack(HAlign::leading, 0, {on(m->shown) ? View(Text("slides in from the side").padding(8)
                                                                                 .background(Color::hex("#B39DDB"))
                                                                                 .transition(Transition::moved(Edge::trailing)))
                                                                          : View(EmptyView())}),
                                 m->shown));
        parts.push_back(animated(VStack(HAlign::leading, 0, {on(m->popped) ? View(Circle().fill(Color::hex("#6A1B9A")).frame(44, 44)
                                                                                  .shadow(Color::black.opacity(0.3), 8, 0, 3)
                                                                                  .transition(Transition::fade().combined(Transition::scaled(0.3))))
                                                                           : View(EmptyView())}),
                                 m->popped));
        if (on(m->spinning)) parts.push_back(ProgressView().controlSize(ControlSize::large));
        for (int i = 0; i < 30; ++i) parts.push_back(Text("more filler " + std::to_string(i)).padding(6));
        return ScrollView(VStack(HAlign::leading, 10, std::move(parts)).padding(16));
    }
};

using MotionWindow = PaintedWindow<Motion, MotionScreen>;

TEST(RetainedPainting, WhileAViewAnimatesEveryFrameShowsWhatAFreshPaintShows) {
    using Step = std::function<void(MotionWindow&, int)>;  // before each frame of an animation
    struct Case {
        const char* what;
        platform::Field<int> Motion::*field;
        Animation animation;
        Step between = {};
    };
    const std::vector<Case> cases = {
        {"an opacity fading", &Motion::faded, Animation::easeInOut(0.3)},
        {"an offset", &Motion::shifted, Animation::easeOut(0.3)},
        {"a scale", &Motion::scaled, Animation::spring(0.35, 0.7)},
        {"a rotation", &Motion::turned, Animation::linear(0.3)},
        {"a view moving in from the edge and out", &Motion::shown, Animation::easeInOut(0.35)},
        {"a view fading and shrinking out and in", &Motion::popped, Animation::easeOut(0.3)},
        {"a scale turned back halfway by another animation", &Motion::scaled, Animation::easeIn(0.4),
         [](MotionWindow& w, int i) {
             if (i != 3) return;
             w.model.animation = Animation::spring(0.3, 0.6);
             w.model.scaled = 1 - w.model.scaled.peek();
         }},
        {"a scroll while an offset animates", &Motion::shifted, Animation::linear(0.4),
         [](MotionWindow& w, int i) { w.graph.scroll({200, 400}, 0, i % 2 ? 23 : -9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MotionWindow w;
        w.frame();
        w.frame();
        for (int value : {1 - (w.model.*c.field).peek(), (w.model.*c.field).peek()}) {
            SCOPED_TRACE(value);
            w.model.animation = c.animation;
            w.model.*c.field = value;
            bool moved = false;
            for (int i = 1; i <= 12; ++i) {
                if (c.between) c.between(w, i);
                w.step(i % 3 ? 1.0 / 60 : 1.0 / 23);
                moved = moved || w.graph.animating();
                ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "frame " << i;
            }
            EXPECT_TRUE(moved) << "the change animated";
            w.step(1);
            EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly) << "at rest";
        }
    }
}

TEST(RetainedPainting, ASpinnerRepaintsOnlyItselfAndShowsWhatAFreshPaintShows) {
    MotionWindow w;
    w.model.spinning = 1;
    w.frame();
    w.frame();
    ASSERT_TRUE(w.graph.animating());
    auto& m = w.graph.impl();
    m.recording = true;
    for (int i = 1; i <= 10; ++i) {
        m.repainted.clear();
        w.step(1.0 / 60);
        w.frame();
        ASSERT_EQ(m.repainted.size(), 1u) << "frame " << i;
        // Repainted areas span whole rows of the window: the rows through the spinner and its margin.
        EXPECT_LT(m.repainted[0].height, 852 / 6) << "the spinner and its margin, frame " << i;
        ASSERT_LE(largestDifference(w.image, renderToImage(w.graph, 2)), roundingOnly) << "frame " << i;
    }
}

namespace {

// A card far taller than the window, its shadow under all of it, in a scroll view.
struct TallCard {
    platform::Field<int> unused{0};
};
struct TallCardScreen {
    TallCard* model;
    View body(Context&) const {
        std::vector<View> lines;
        for (int i = 0; i < 120; ++i) lines.push_back(Text("line " + std::to_string(i) + " of the card").padding(6));
        return ScrollView(VStack(HAlign::leading, 0, std::move(lines))
                              .padding(16)
                              .background(RoundedRectangle(20).fill(Color::white.opacity(0.9)))
                              .shadow(Color::black.opacity(0.3), 14, 0, 8)
                              .padding(20));
    }
};
using TallCardWindow = PaintedWindow<TallCard, TallCardScreen>;

}  // namespace

namespace {

// A card of a few lines with a shadow, shown whole; one of its lines changes.
struct LinedCard : platform::Observable {
    platform::Field<int> changedLine{-1};
};
struct LinedCardScreen {
    LinedCard* model;
    View body(Context&) const {
        const int changed = model->changedLine();
        std::vector<View> lines;
        for (int i = 0; i < 10; ++i) lines.push_back(Text((i == changed ? "changed " : "line ") + std::to_string(i)).padding(8));
        return VStack(HAlign::leading, 0, std::move(lines))
            .padding(16)
            .background(RoundedRectangle(20).fill(Color::white).shadow(Color::black.opacity(0.2), 10, 0, 4))
            .padding(20);
    }
};
using LinedCardWindow = PaintedWindow<LinedCard, LinedCardScreen>;

}  // namespace

// Once a change inside a card with a shadow has made the card's layer whole, later changes
// elsewhere in it (other rows painted) show that kept picture rather than making the layer
// again for their rows.
TEST(RetainedPainting, ChangesInsideACardWithAShadowComposeTheCardKeptWhole) {
    LinedCardWindow w;
    w.frame();
    w.model.changedLine = 0;
    w.frame();
    for (int line : {5, 9, 2}) {
        const auto reusesBefore = detail::paintCacheReuses();
        w.model.changedLine = line;
        w.frame();
        EXPECT_GT(detail::paintCacheReuses(), reusesBefore) << "line " << line << ": the card's layer was made again";
        EXPECT_LE(w.differenceFromFreshPaint(), roundingOnly) << "line " << line;
    }
}

TEST(RetainedPainting, AShadowTallerThanTheWindowIsMadeOnlyWhereItIsSeenAndShowsWhatAFreshPaintShows) {
    TallCardWindow w;
    detail::clearPaintCache();
    w.frame();
    // The card is about 4,000 points tall: its whole layer at scale 2 would hold 12 MB.
    EXPECT_LT(detail::paintCacheBytes(), std::size_t(8) << 20) << "the layer was made whole";
    for (double dy : {-40.0, -300.0, -25.5, 120.0, -2000.0, -900.0}) {
        w.graph.scroll({200, 400}, 0, dy);
        ASSERT_LE(w.differenceFromFreshPaint(), roundingOnly) << "scrolled by " << dy;
    }
}

namespace {

// A grid of rows scrolling inside a card with a shadow, as a console's result grid does: a
// surface as translucent as `fill` under the grid, a hairline border, text above and below.
struct GridCard {
    double fill = 0.9, shadow = 0.06;
};
struct GridCardScreen {
    GridCard* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int r = 0; r < 300; ++r) {
            std::vector<View> cells;
            for (int c = 0; c < 6; ++c)
                cells.push_back(Text("row " + std::to_string(r) + " cell " + std::to_string(c))
                                    .frame({.width = 110, .alignment = Alignment::leading})
                                    .padding(5));
            View line = HStack(VAlign::center, 0, std::move(cells));
            if (r % 2 == 1) line = line.background(Color::gray(0.5, 0.15));
            rows.push_back(line);
        }
        const Shape card = RoundedRectangle(20, RoundedCornerStyle::continuous);
        return VStack(HAlign::leading, 8, {
                   Text("Above the grid").frame({.height = 240, .alignment = Alignment::bottomLeading}),
                   ScrollView(Axes::both, LazyVStack(HAlign::leading, 0, std::move(rows)))
                       .scrollIndicators(Visibility::hidden)
                       .frame({.height = 360}),
                   Text("Below the grid"),
               })
            .padding(16)
            .background(card.fill(Color::white.opacity(model->fill)))
            .overlay(card.stroke(Color::gray(0.5, 0.3), 0.5))
            .shadow(Color::black.opacity(model->shadow), 14, 0, 8)
            .padding(16)
            .frame({.maxHeight = Infinity, .alignment = Alignment::top});
    }
};

}  // namespace

TEST(RetainedPainting, AScrollViewInACardWithAShadowMovesItsPixelsWhereTheShadowStaysTheSame) {
    struct Case {
        const char* what;
        double fill, shadow;
        bool moves;  // whether the surface hides what its content adds to the shadow
    };
    for (const Case& c : {Case{"a nearly opaque surface", 0.9, 0.06, true}, Case{"a see-through surface", 0.4, 0.5, false}}) {
        SCOPED_TRACE(c.what);
        GridCard model{c.fill, c.shadow};
        Graph graph{View(GridCardScreen{&model}), Environment{}, {393, 852}};
        graph.setManualTime(100);
        QImage image(393 * 3, 852 * 3, QImage::Format_ARGB32_Premultiplied);
        talvo::test::paintedArea(graph, image, 3);
        const double rowsOfTheGrid = 393.0 * 360;  // what a step painted when no pixel moved
        for (double dy : {40.0, 40.0, -40.0, 13.0, 40.0, 26.0}) {
            SCOPED_TRACE(dy);
            graph.scroll({200, 500}, 0, dy);
            const double painted = talvo::test::paintedArea(graph, image, 3);
            ASSERT_LE(largestDifference(image, renderToImage(graph, 3)), roundingOnly);
            // Whole pixels at scale 3: the strip shown anew, and the rows near the card's bottom
            // edge (where its shadow bends) where they are and where they go.
            if (c.moves) EXPECT_LT(painted, 0.6 * rowsOfTheGrid);
            else EXPECT_GE(painted, rowsOfTheGrid);
        }
    }
}

// A grid scrolled inside a card paints nothing beyond its scroll view: the rows its lazy list
// keeps out of sight, which a step moves or gives to other rows, show nothing, nor do its far
// columns. Each step shows what a fresh paint shows.
TEST(RetainedPainting, AGridScrolledInsideACardPaintsNothingOutsideItsScrollView) {
    GridCard model;
    Graph graph{View(GridCardScreen{&model}), Environment{}, {393, 852}};
    graph.setManualTime(100);
    QImage image(393 * 3, 852 * 3, QImage::Format_ARGB32_Premultiplied);
    renderInto(graph, image, 3);
    // Under the card's padding and the text above it, 360 points tall.
    const double gridTop = 16 + 16 + 240 + 8, gridBottom = gridTop + 360;
    for (double dy : {40.0, 40.0, 40.0, 40.0, 40.0, -40.0, -40.0, -40.0, -40.0, 13.0, -26.0}) {
        SCOPED_TRACE(dy);
        graph.scroll({200, 450}, 0, dy);
        for (const Rect& r : renderChanges(graph, image, 3)) {
            EXPECT_GE(r.y, gridTop - 1);
            EXPECT_LE(r.maxY(), gridBottom + 1);
        }
        ASSERT_LE(largestDifference(image, renderToImage(graph, 3)), roundingOnly);
    }
}

// A layer holds what its drawings show through the clips inside it, not what they would draw
// without them: a card around a grid wider than itself is as wide as the card.
TEST(RetainedPainting, ALayersBoundsAreWhatItsDrawingsShowThroughTheirClips) {
    const QColor shadow(0, 0, 0, 40);
    QPainterPath clip, wide, after;
    clip.addRect(0, 0, 100, 50);
    wide.addRect(-500, 10, 2000, 900);
    after.addRect(0, 60, 100, 20);
    detail::DrawList d;
    d.beginLayer(QRectF(0, 0, 100, 40), shadow, QPointF(0, 2), 8, 0, 1);
    d.save();
    d.clip(clip, {0, 0, 100, 50});
    d.fill(wide, QBrush(Qt::black));
    d.restore();
    d.fill(after, QBrush(Qt::black));  // the clip ended with its save
    d.endLayer();
    EXPECT_EQ(d.ops.front().rect, QRectF(0, 0, 100, 80));
}

namespace {

// A result grid of dark, dense cells wider than its card, scrolling inside it: what its rows
// add to the card's mask is more than a level of the bare shadow, and the rows the lazy list
// keeps beyond the card change what the card's layer draws at each step.
struct DenseGridScreen {
    GridCard* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (int r = 0; r < 400; ++r) {
            std::vector<View> cells;
            for (int c = 0; c < 12; ++c)
                cells.push_back(Text("WWW" + std::to_string(r * 12 + c) + "MMM")
                                    .font(Font::system(15, Weight::black))
                                    .frame({.width = 96, .alignment = Alignment::leading}));
            rows.push_back(HStack(VAlign::center, 0, std::move(cells)).padding(2));
        }
        const Shape card = RoundedRectangle(16, RoundedCornerStyle::continuous);
        return VStack(HAlign::leading, 8, {
                   Text("Above the grid").frame({.height = 200, .alignment = Alignment::bottomLeading}),
                   ScrollView(Axes::both, LazyVStack(HAlign::leading, 0, std::move(rows)))
                       .scrollIndicators(Visibility::hidden)
                       .frame({.height = 420}),
               })
            .padding(16)
            .background(card.fill(Color::white.opacity(model->fill)))
            .shadow(Color::black.opacity(model->shadow), 14, 0, 8)
            .padding(16)
            .frame({.maxHeight = Infinity, .alignment = Alignment::top});
    }
};

}  // namespace

// The card's shadow is kept while its content scrolls where the surface hides what the rows
// change of it, and made again where that would show: through a see-through surface, or bare.
// Each step shows what a fresh paint shows.
TEST(RetainedPainting, ACardsShadowIsKeptWhileTheGridInsideItScrollsUnlessTheChangeWouldShow) {
    struct Case {
        const char* what;
        double fill, shadow;
        bool kept;
    };
    for (const Case& c : {Case{"a nearly opaque surface", 0.9, 0.06, true}, Case{"a see-through surface", 0.3, 0.5, false},
                          Case{"no surface", 0, 0.5, false}}) {
        SCOPED_TRACE(c.what);
        GridCard model{c.fill, c.shadow};
        Graph graph{View(DenseGridScreen{&model}), Environment{}, {393, 852}};
        graph.setManualTime(100);
        QImage image(393 * 3, 852 * 3, QImage::Format_ARGB32_Premultiplied);
        // Away from the grid's top, so that every step moves it (the wheel takes nothing past an end).
        graph.scroll({200, 500}, 0, 200);
        talvo::test::paintedArea(graph, image, 3);
        // Steps of a few sizes, twice: the second time, each part painted has a shadow kept.
        std::uint64_t madeBefore = 0;
        for (int round = 0; round < 2; ++round) {
            madeBefore = detail::shadowsMade();
            for (double dy : {-40.0, -40.0, 40.0, -13.0, -40.0, -26.0, -40.0, 13.0}) {
                SCOPED_TRACE(dy);
                graph.scroll({200, 500}, 0, dy);
                talvo::test::paintedArea(graph, image, 3);
                ASSERT_LE(largestDifference(image, renderToImage(graph, 3)), roundingOnly);
            }
        }
        if (c.kept) EXPECT_EQ(detail::shadowsMade(), madeBefore);
        else EXPECT_GT(detail::shadowsMade(), madeBefore);
    }
}

namespace {

// A ring that drifts slowly for ever, as the brand's orb does, above a line of text.
struct Drift : platform::Observable {
    platform::Field<bool> turned{false};
};
struct DriftScreen {
    Drift* model;
    View body(Context&) const {
        Drift* m = model;
        return VStack(HAlign::center, 20, {
                          Ellipse()
                              .stroke(Color::hex("#5B8CFF"), 2)
                              .frame(80, 28)
                              .rotationEffect(m->turned() ? -13 : -25)
                              .shadow(Color::black.opacity(0.3), 10, 0, 4)
                              .onAppear([m] { withAnimation(Animation::easeInOut(6).repeatForever(true), [m] { m->turned = true; }); }),
                          Text("at rest"),
                      })
            .padding(40);
    }
};
using DriftWindow = PaintedWindow<Drift, DriftScreen>;

}  // namespace

TEST(RetainedPainting, ASlowRepeatingDriftPaintsOnlyStepsThatShowAndOnlyItsOwnRows) {
    for (double scale : {2.0, 3.0}) {
        SCOPED_TRACE(scale);
        DriftWindow w;
        w.image = QImage(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        for (int i = 0; i < 3; ++i) {
            w.step(1.0 / 60);
            renderInto(w.graph, w.image, scale);
        }
        ASSERT_TRUE(w.graph.animating());
        int painted = 0;
        for (int i = 0; i < 360; ++i) {
            w.step(1.0 / 60);
            const double area = talvo::test::paintedArea(w.graph, w.image, scale);
            if (area == 0) continue;
            ++painted;
            EXPECT_LT(area, 393.0 * 852 / 4) << "frame " << i;
        }
        // One swing of 12 degrees at 60 frames a second: a step shows once the ring's farthest
        // point (a corner of its frame, 42.4 points from the centre it turns about) has moved by
        // a third of a point, and at least half a device pixel.
        const double path = 12 * 3.14159265358979 / 180 * std::hypot(40.0, 14.0) * scale;
        const double shows = std::max(0.5, scale / 3);
        EXPECT_GT(painted, path / shows / 2);
        EXPECT_LE(painted, path / shows + 2);
        // A step that shows is painted as a fresh paint shows it. (A fresh paint leaves its
        // step for the window to paint: it is made after the loop.)
        int i = 0;
        for (w.step(1.0 / 60); talvo::test::paintedArea(w.graph, w.image, scale) == 0 && i < 600; w.step(1.0 / 60)) ++i;
        ASSERT_LT(i, 600) << "no step showed";
        EXPECT_LE(largestDifference(w.image, renderToImage(w.graph, scale)), roundingOnly);
    }
}

// A window that waits for the frame the drift asks for paints the same steps at the same
// instants as one that asks for a frame 60 times a second, with far fewer frames: most of those
// would paint nothing.
TEST(RetainedPainting, ASlowDriftAsksForItsNextFrameWhenItsNextStepShows) {
    std::vector<int> everyFrame, asked;
    int framesAsked = 0;
    for (bool waits : {false, true}) {
        DriftWindow w;
        for (int i = 0; i < 3; ++i) {
            w.step(1.0 / 60);
            w.frame();
        }
        ASSERT_TRUE(w.graph.animating());
        auto& shown = waits ? asked : everyFrame;
        int wait = 0;
        for (int i = 0; i < 360; ++i) {
            w.step(1.0 / 60);
            if (waits && --wait > 0) continue;
            if (waits) ++framesAsked;
            if (talvo::test::paintedArea(w.graph, w.image, 2) > 0) shown.push_back(i);
            const int ms = w.graph.animationFrameWaitMs();
            EXPECT_GE(ms, 16);
            wait = int(std::lround(ms * 60 / 1000.0));
        }
    }
    EXPECT_EQ(asked, everyFrame);
    EXPECT_GT(everyFrame.size(), 10u);
    EXPECT_LT(framesAsked, 360 / 2);
}

namespace {

// The drift beside a count that changes while the window waits for the drift's next step.
struct CountedDrift : Drift {
    platform::Field<int> count{0};
};
struct CountedDriftScreen {
    CountedDrift* model;
    View body(Context&) const { return VStack(HAlign::center, 8, {View(DriftScreen{model}), Text(std::to_string(model->count()))}); }
};

}  // namespace

// While the window waits for the drift's next step, a change asks for its own frame at once.
TEST(RetainedPainting, AChangeWhileADriftWaitsForItsStepAsksForItsFrame) {
    PaintedWindow<CountedDrift, CountedDriftScreen> w;
    int asked = 0;
    w.graph.setFrameRequest([&] { ++asked; });
    int longest = 0;
    for (int i = 0; i < 60 && longest <= 16; ++i) {
        w.step(1.0 / 60);
        w.frame();
        longest = std::max(longest, w.graph.animationFrameWaitMs());
    }
    ASSERT_GT(longest, 16) << "the drift never waited";
    const int before = asked;
    w.model.count = 1;
    EXPECT_GT(asked, before) << "the change asked for no frame";
    w.graph.setFrameRequest({});
}

namespace {

// A dot circling far from the centre it turns about, in a frame much larger than it (as the
// orb's satellite does), over a title set close beneath the frame.
struct Satellite : platform::Observable {
    platform::Field<bool> turned{false};
};
constexpr double satelliteFrame = 100, satelliteTop = 40, satelliteTitleTop = satelliteTop + satelliteFrame + 12;
struct SatelliteScreen {
    Satellite* model;
    View body(Context&) const {
        Satellite* m = model;
        return VStack(HAlign::center, 12, {
                          Circle()
                              .fill(Color::hex("#5B8CFF"))
                              .frame(6, 6)
                              .shadow(Color::black.opacity(0.3), 3, 0, 0)
                              .offset(48, 0)
                              .frame(satelliteFrame, satelliteFrame)
                              .rotationEffect(m->turned() ? -13 : -25)
                              .onAppear([m] { withAnimation(Animation::easeInOut(6).repeatForever(true), [m] { m->turned = true; }); }),
                          Text("Welcome").font(Font::system(31, Weight::bold)),
                      })
            .padding(Edge::top, satelliteTop)
            .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top});
    }
};
using SatelliteWindow = PaintedWindow<Satellite, SatelliteScreen>;

}  // namespace

// A step of a turn paints again where the turned view's drawings and their shadow reach, not
// its whole turned frame with room around it: the dot's few points, not the title beneath. And
// a step shows once the dot, not its frame's corner, has moved by half a device pixel.
TEST(RetainedPainting, ATurningDotIsPaintedAgainWhereItsInkAndShadowReach) {
    SatelliteWindow w;
    w.frame();
    auto& m = w.graph.impl();
    int steps = 0;
    for (int i = 0; i < 330; ++i) {
        w.step(1.0 / 60);
        m.recording = true;
        m.repainted.clear();
        w.frame();
        m.recording = false;
        for (const Rect& r : m.repainted) {
            // The dot (6 points and a shadow reaching 6.5 more) moves by about 3 points across in
            // its swing, from 20 to 11 points above the centre.
            EXPECT_LT(r.width * r.height, 40.0 * 40) << "frame " << i;
            EXPECT_LT(r.maxY(), satelliteTop + satelliteFrame * 0.6) << "frame " << i;
        }
        steps += m.repainted.empty() ? 0 : 1;
    }
    // Most of a swing of 12 degrees at scale 2: the dot's farthest ink, its shadow's reach
    // around it (3 + 6.5 points) 48 points out, is 58 points from the centre; its frame's
    // corner is 71.
    const double path = 12 * 3.14159265358979 / 180 * std::hypot(48 + 9.5, 9.5) * 2;
    EXPECT_GT(steps, path / 0.5 / 2);
    EXPECT_LE(steps, path / 0.5);
    // A step that shows is painted as a fresh paint shows it (which leaves its step for the
    // window to paint: it is made after the count).
    int i = 0;
    for (w.step(1.0 / 60); talvo::test::paintedArea(w.graph, w.image, 2) == 0 && i < 600; w.step(1.0 / 60)) ++i;
    EXPECT_LE(largestDifference(w.image, renderToImage(w.graph, 2)), roundingOnly);
}

namespace {

// A mark that changes colour set right above a large title of short letters: the rows painted
// again around the mark reach the title's line, whose letters begin far below its top.
struct Mark : platform::Observable {
    platform::Field<bool> lit{false};
};
struct MarkScreen {
    Mark* model;
    View body(Context&) const {
        return VStack(HAlign::center, 0, {
                          Rectangle().fill(model->lit() ? Color::hex("#FF7A59") : Color::hex("#5B8CFF")).frame(20, 10),
                          Text("sun was on").font(Font::system(100)),
                      })
            .padding(Edge::top, 40)
            .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top});
    }
};
using MarkWindow = PaintedWindow<Mark, MarkScreen>;

}  // namespace

// A line whose box reaches the area painted again while its glyphs do not is not drawn.
TEST(RetainedPainting, ALineWhoseGlyphsLieOutsideTheAreaPaintedIsNotDrawn) {
    MarkWindow w;
    w.frame();
    for (bool lit : {true, false}) {
        const auto before = detail::textLinesDrawn();
        w.model.lit = lit;
        w.frame();
        EXPECT_EQ(detail::textLinesDrawn(), before) << "lit " << lit;
        EXPECT_LE(largestDifference(w.image, renderToImage(w.graph, 2)), roundingOnly) << "lit " << lit;
    }
}

// The shadow around a drifting ring changes with every step: its picture is not kept, as
// it would not be shown again, and the pictures kept already are not pushed out for it.
TEST(RetainedPainting, TheLayerOfADriftIsNotKeptFromStepToStep) {
    DriftWindow w;
    w.frame();
    w.step(1.0 / 60);
    w.frame();
    const std::size_t kept = detail::paintCacheBytes();
    int steps = 0;
    for (int i = 0; i < 240; ++i) {
        w.step(1.0 / 60);
        if (talvo::test::paintedArea(w.graph, w.image, 2) == 0) continue;
        // A step that shows is painted as a fresh paint shows it.
        if (++steps % 4 == 0) {
            ASSERT_LE(largestDifference(w.image, renderToImage(w.graph, 2)), roundingOnly) << "frame " << i;
        }
    }
    ASSERT_GT(steps, 5);
    EXPECT_EQ(detail::paintCacheBytes(), kept);
}

namespace {

// A ring turning between a shaded disc and a rim, a shadow around all three, as the orb's.
struct Ringed : platform::Observable {
    platform::Field<bool> turned{false};
    bool faded = false;    // all of it at 90 % opacity, its shadow included
    bool blurred = false;  // all of it blurred a little, its shadow included
};
struct RingedScreen {
    Ringed* model;
    View body(Context&) const {
        Ringed* m = model;
        const Gradient shade({Color::hex("#A69CFF"), Color::hex("#3B2A86")});
        return ZStack(Alignment::center, {
                          Circle().fill(RadialGradient{shade, {0.3, 0.25}, 1, 60}),
                          Ellipse()
                              .stroke(LinearGradient{Gradient({Color::white, Color::white.opacity(0.1)}), UnitPoint::leading,
                                                     UnitPoint::trailing},
                                      1)
                              .frame(110, 38)
                              .rotationEffect(m->turned() ? -13 : -25)
                              .onAppear([m] { withAnimation(Animation::easeInOut(6).repeatForever(true), [m] { m->turned = true; }); }),
                          Circle().stroke(LinearGradient{Gradient({Color::white.opacity(0.4), Color::clear}), UnitPoint::topLeading,
                                                         UnitPoint::bottomTrailing},
                                          0.8),
                      })
            .frame(96, 96)
            .shadow(Color::hex("#6D7BFF").opacity(0.3), 20, 0, 8)
            .opacity(m->faded ? 0.9 : 1)
            .blur(m->blurred ? 1 : 0)
            .padding(60);
    }
};
using RingedWindow = PaintedWindow<Ringed, RingedScreen>;

}  // namespace

// While the ring turns, the disc beneath it and the rim over it are composed from pictures
// kept from step to step, and only the ring is drawn again.
TEST(RetainedPainting, WhatStaysStillInALayerWithATurningPartIsComposedFromKeptPictures) {
    RingedWindow w;
    w.frame();
    int steps = 0;
    for (int i = 0; i < 240; ++i) {
        w.step(1.0 / 60);
        const auto reusesBefore = detail::paintCacheReuses();
        if (talvo::test::paintedArea(w.graph, w.image, 2) == 0) continue;
        // The disc and the rim.
        EXPECT_GE(detail::paintCacheReuses() - reusesBefore, 2u) << "frame " << i;
        if (++steps % 4 == 0) {
            ASSERT_LE(largestDifference(w.image, renderToImage(w.graph, 2)), roundingOnly) << "frame " << i;
        }
    }
    EXPECT_GT(steps, 5);
}

// The wide shadow around the turning ring changes by far less than a level from step to step:
// it is kept, and a step paints again where the ring's ink is, not as far as the shadow
// reaches around it. What it shows stays within rounding of a fresh paint, at either scale.
TEST(RetainedPainting, AShadowAroundATurningRingIsKeptAndAStepPaintsOnlyTheRingsInk) {
    struct Case {
        double scale;
        bool faded;    // the shadow is kept inside the group's layer
        bool blurred;  // the blur around it is made again each step: all of it is painted again
    };
    for (const Case c : {Case{2, false, false}, Case{3, false, false}, Case{2, true, false}, Case{2, false, true}}) {
        const double scale = c.scale;
        SCOPED_TRACE(testing::Message() << "scale " << scale << (c.faded ? ", faded" : "") << (c.blurred ? ", blurred" : ""));
        RingedWindow w;
        w.model.faded = c.faded;
        w.model.blurred = c.blurred;
        w.image = QImage(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        renderInto(w.graph, w.image, scale);
        int steps = 0, wide = 0;
        for (int i = 0; i < 360; ++i) {
            w.step(1.0 / 60);
            const double painted = talvo::test::paintedArea(w.graph, w.image, scale);
            if (painted == 0) continue;
            ++steps;
            // The ring, 110 by 38 points turned by 13 to 25 degrees, where it was and is: about
            // 108 by 56 points. Its shadow reaches 38 points beyond it.
            const bool isWide = painted > 120.0 * 70;
            wide += isWide ? 1 : 0;
            if ((isWide && !c.blurred) || steps % 8 == 0) {
                ASSERT_LE(largestDifference(w.image, renderToImage(w.graph, scale)), roundingOnly) << "frame " << i;
            }
        }
        EXPECT_GT(steps, 10);
        // The few steps at which the shadow changed by a level somewhere paint that part again.
        if (c.blurred) EXPECT_EQ(wide, steps);
        else EXPECT_LE(wide, steps / 5);
    }
}

TEST(RetainedPainting, WithReduceMotionARepeatingDriftPaintsNothingAtRest) {
    Drift model;
    Environment env;
    env.reduceMotion = true;
    Graph graph(View(DriftScreen{&model}), env, {393, 852});
    graph.setManualTime(100);
    QImage image(393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied);
    renderInto(graph, image, 2);
    for (int i = 0; i < 30; ++i) {
        graph.setManualTime(100 + (i + 1) / 60.0);
        EXPECT_EQ(talvo::test::paintedArea(graph, image, 2), 0) << "frame " << i;
    }
    EXPECT_FALSE(graph.animating());
}

namespace {

// A folder listing under a new-folder alert: Create closes the alert and a spinner shows while
// the folder is made; the listing then comes back with the new row, some frames later.
struct Folders : platform::Observable {
    platform::Field<std::vector<std::string>> names{{}};
    platform::Field<bool> creating{false};
    platform::Field<std::string> newName{std::string()};
    platform::Field<int> working{0};
    Folders() {
        std::vector<std::string> n;
        for (int i = 0; i < 30; ++i) n.push_back("folder " + std::to_string(i));
        names = n;
    }
};

struct FolderRow {
    std::string name;
    bool operator==(const FolderRow&) const = default;
    View body(Context&) const {
        return HStack(VAlign::center, 10, {Image(Symbol{"folder"}), Text(name), Spacer(), Text("2 min. ago")})
            .padding(Edges::horizontal, 16)
            .padding(Edges::vertical, 11);
    }
};

struct FoldersScreen {
    Folders* model;
    View body(Context&) const {
        std::vector<View> rows;
        for (const auto& n : model->names()) rows.push_back(View(FolderRow{n}).id(Id(n)));
        std::vector<View> header{Text("Files"), Spacer()};
        if (model->working() > 0) header.push_back(ProgressView());
        Folders* m = model;
        return VStack(HAlign::leading, 0, {HStack(VAlign::center, 8, std::move(header)).padding(14),
                                           ScrollView(LazyVStack(HAlign::leading, 0, std::move(rows)))})
            .alert("New folder", Binding<bool>::of(model->creating),
                   {AlertAction{"Create", ButtonRole::none, [m] { m->working = m->working.peek() + 1; }},
                    AlertAction{"Cancel", ButtonRole::cancel, {}}},
                   "Created inside: /demo", {AlertTextField{"Name", Binding<std::string>::of(model->newName)}});
    }
};

// A window host's frames at 60 a second: one is painted only when it was asked for, while
// something animates or when a timer is due, and only the areas the frame reports changed
// are copied to what the window shows.
struct HostedFolders {
    Folders model;
    Harness h{View(FoldersScreen{&model}), HarnessOptions{.size = {393, 852}, .safeArea = {}}};
    QImage kept{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};
    QImage shown{393 * 2, 852 * 2, QImage::Format_ARGB32_Premultiplied};
    bool asked = true, animated = false, first = true;
    HostedFolders() { h.graph().setFrameRequest([this] { asked = true; }); }
    void frame(bool timerDue = false) {
        if (!asked && !animated && !timerDue) return;
        asked = false;
        const std::vector<Rect> changed = renderChanges(h.graph(), kept, 2);
        animated = h.graph().animating();
        QPainter p(&shown);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        if (first) p.drawImage(0, 0, kept);
        first = false;
        for (const Rect& r : changed) {
            const QRect px(int(std::floor(r.x)) * 2, int(std::floor(r.y)) * 2,
                           (int(std::ceil(r.maxX())) - int(std::floor(r.x))) * 2,
                           (int(std::ceil(r.maxY())) - int(std::floor(r.y))) * 2);
            p.drawImage(px, kept, px);
        }
    }
    void tick() {
        const auto due = h.graph().nextTimerDue();
        const bool timerDue = due && *due <= h.now() + 1.0 / 60 + 1e-9;
        h.advance(1.0 / 60);
        frame(timerDue);
    }
    void ticks(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
};

}  // namespace

TEST(RetainedPainting, ARowInsertedAsAnAlertClosesIsShownAtOnceInTheKeptImageAndTheWindow) {
    struct Case {
        int framesAfterCreate;  // when the listing comes back: during the alert's fade or after it
        int at;                 // where the new row lands
        bool byReturn;          // Return in the name field instead of a click on Create
    };
    const std::vector<Case> cases = {{0, 0, false}, {1, 0, true},  {3, 3, false},  {6, 0, false},
                                     {10, 4, true}, {15, 0, false}, {20, 2, false}, {40, 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("listing back " + std::to_string(c.framesAfterCreate) + " frames after Create, row " + std::to_string(c.at));
        HostedFolders w;
        w.ticks(2);
        w.model.creating = true;
        w.ticks(40);
        ASSERT_TRUE(w.h.focus(w.h.findField("Name")));
        w.h.type("docs");
        w.ticks(2);
        if (c.byReturn) w.h.key(Key::return_);
        else ASSERT_TRUE(w.h.tapMenuItem("Create"));
        ASSERT_EQ(w.model.working.peek(), 1);
        w.frame();
        w.ticks(c.framesAfterCreate);
        auto names = w.model.names.peek();
        names.insert(names.begin() + c.at, "docs");
        w.model.names = names;
        w.model.working = 0;
        // Every few frames while the alert goes and the spinner leaves, then at rest.
        for (int i = 1; i <= 40; ++i) {
            w.tick();
            if (i % 4 && i != 40) continue;
            const QImage fresh = renderToImage(w.h.graph(), 2);
            ASSERT_LE(largestDifference(w.kept, fresh), roundingOnly) << "kept image, frame " << i;
            ASSERT_LE(largestDifference(w.shown, fresh), roundingOnly) << "window, frame " << i;
        }
        EXPECT_TRUE(w.h.presentations().empty());
    }
}

namespace {

// A small text changing over what covers the whole window (a glow, a veil, a tilted band) and
// beside outlines far from it, as a screen's background and cards lie around a small change.
struct Backdrop : platform::Observable {
    platform::Field<int> count{0};
};
struct BackdropScreen {
    Backdrop* model;
    View body(Context&) const {
        const View glow = Fill(RadialGradient{Gradient({Color::hex("#5B8CFF").opacity(0.4), Color::clear}), UnitPoint::top, 10, 420});
        return ZStack(Alignment::center, {
                          Fill(Color::hex("#F4F6FB")),
                          glow,
                          Fill(Color::white.opacity(0.35)),
                          Rectangle().fill(Color::hex("#FFB020").opacity(0.3)).frame(700, 90).rotationEffect(17),
                          RoundedRectangle(24).stroke(Color::hex("#222222").opacity(0.6), 3).frame(340, 160).offset(0, -250),
                          Circle().stroke(Color::hex("#0A7"), 6).frame(60, 60).offset(120, 300),
                          Text("count " + std::to_string(model->count())).font(Font::system(15)),
                      });
    }
};
using BackdropWindow = PaintedWindow<Backdrop, BackdropScreen>;

}  // namespace

// A change in a small area paints there exactly what a fresh paint of the window shows, though
// what lies under it covers the whole window or lies well away from it.
TEST(RetainedPainting, ASmallChangeOverWhatCoversTheWindowPaintsWhatAFreshPaintShows) {
    BackdropWindow w;
    w.frame();
    for (int count = 1; count <= 4; ++count) {
        w.model.count = count;
        const double painted = talvo::test::paintedArea(w.graph, w.image, 2);
        EXPECT_GT(painted, 0) << count;
        EXPECT_LT(painted, 393.0 * 852 / 10) << count;
        EXPECT_EQ(largestDifference(w.image, renderToImage(w.graph, 2)), 0) << count;
    }
}

namespace {

// A screen laid over another (a chat over its sidebar): a page of text beneath, then the top
// screen's background, and a count on it that changes.
struct Covered : platform::Observable {
    platform::Field<int> count{0};
    double topOpacity = 1;
};
struct CoveredScreen {
    Covered* model;
    View body(Context&) const {
        std::vector<View> page;
        for (int i = 0; i < 40; ++i) page.push_back(Text("line " + std::to_string(i) + " of the screen beneath").font(Font::system(15)));
        return ZStack(Alignment::center, {
                          VStack(HAlign::leading, 2, std::move(page)).frame({.maxWidth = Infinity, .maxHeight = Infinity}),
                          Fill(Color::hex("#F4F6FB").opacity(model->topOpacity)),
                          Fill(RadialGradient{Gradient({Color::hex("#5B8CFF").opacity(0.3), Color::clear}), UnitPoint::top, 10, 420}),
                          Text("count " + std::to_string(model->count())).font(Font::system(15)),
                      });
    }
};
using CoveredWindow = PaintedWindow<Covered, CoveredScreen>;

}  // namespace

namespace {

// A screen under glows over all of it, as the app's home lies under its aurora, with a mark
// set off from its place by an offset that moves it about.
struct Glowing : platform::Observable {
    platform::Field<int> at{0};
};
struct GlowingScreen {
    Glowing* model;
    View body(Context&) const {
        auto glow = [](const char* hex, double opacity, UnitPoint centre, double radius) {
            return Fill(RadialGradient{Gradient({Color::hex(hex).opacity(opacity), Color::clear}), centre, 10, radius});
        };
        const int at = model->at();
        return ZStack(Alignment::topLeading, {
                          Fill(Color::hex("#F4F6FB")),
                          glow("#0A84FF", 0.10, {0.5, 0.08}, 560),
                          glow("#8C5AFA", 0.08, {0.85, 0.18}, 480),
                          Fill(Color::hex("#0A84FF")).frame({.width = 9, .height = 9}).offset(37.0 * (at % 9) + 11, 61.0 * (at / 9) + 7),
                      });
    }
};
using GlowingWindow = PaintedWindow<Glowing, GlowingScreen>;

}  // namespace

// A view set off from its place by an offset is painted where it shows, however far that lies
// from its place: the area painted again for it may not hold its place at all.
TEST(RetainedPainting, AViewSetOffFarFromItsPlaceIsPaintedWhereItShows) {
    GlowingWindow w;
    w.frame();
    std::vector<int> stale;
    for (int at = 1; at < 9 * 13; ++at) {
        w.model.at = at;
        w.frame();
        if (largestDifference(w.image, renderToImage(w.graph, 2)) != 0) stale.push_back(at);
    }
    EXPECT_TRUE(stale.empty()) << stale.size() << " places showed a stale picture, the first at " << stale.front();
}

// What an opaque background covers is not drawn again under a change on it; where the
// background lets it through, it is, and either way the window shows what a fresh paint shows.
TEST(RetainedPainting, WhatAnOpaqueBackgroundCoversIsNotDrawnUnderAChangeOnIt) {
    for (const double opacity : {1.0, 0.98}) {
        CoveredWindow w;
        w.model.topOpacity = opacity;
        w.frame();
        for (int count = 1; count <= 3; ++count) {
            const auto before = detail::textLinesDrawn();
            w.model.count = count;
            w.frame();
            const auto lines = detail::textLinesDrawn() - before;
            if (opacity == 1) EXPECT_EQ(lines, 1u) << count;
            else EXPECT_GT(lines, 1u) << count;
            EXPECT_EQ(largestDifference(w.image, renderToImage(w.graph, 2)), 0) << "opacity " << opacity << ", count " << count;
        }
    }
}

// A shadow's mask, made over its ink alone or over the whole layer, is the layer scaled down as
// Qt scales it, for every scale it is made at and wherever the ink lies (edges, one pixel, none).
TEST(RetainedPainting, AShadowMaskIsTheLayerScaledDownAsQtScalesItOverItsInkAloneOrAll) {
    QRandomGenerator random(7);
    for (const QSize size : {QSize(576, 544), QSize(352, 320), QSize(1024, 208), QSize(1233, 430)}) {
        for (QRect ink : {QRect(130, 97, 301, 211), QRect(0, 0, 40, 33), QRect(size.width() - 9, size.height() - 17, 9, 17),
                          QRect(200, 100, 1, 1), QRect(0, 0, size.width(), size.height()), QRect()}) {
            ink = ink.intersected(QRect(QPoint(), size));
            QImage content(size, QImage::Format_ARGB32_Premultiplied);
            content.fill(Qt::transparent);
            for (int y = ink.top(); y <= ink.bottom(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(content.scanLine(y));
                for (int x = ink.left(); x <= ink.right(); ++x) {
                    // Mostly opaque, as a card's surface is, with every level among them.
                    const int a = random.bounded(4) ? 255 : int(random.bounded(256));
                    row[x] = qRgba(int(random.bounded(a + 1)), int(random.bounded(a + 1)), int(random.bounded(a + 1)), a);
                }
            }
            for (const int f : {1, 2, 3, 4, 5, 8}) {
                const QSize small(size.width() / f, size.height() / f);
                const QImage qt = f == 1   ? content.convertToFormat(QImage::Format_Alpha8)
                                  : f == 2 ? content.convertToFormat(QImage::Format_Alpha8).scaled(small, Qt::IgnoreAspectRatio,
                                                                                                   Qt::SmoothTransformation)
                                           : content.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                                 .convertToFormat(QImage::Format_Alpha8);
                const std::string at = std::to_string(size.width()) + "x" + std::to_string(size.height()) + " ink at " +
                                       std::to_string(ink.x()) + "," + std::to_string(ink.y()) + ", 1/" + std::to_string(f);
                EXPECT_EQ(detail::shadowMask(content, f), qt) << at;
                EXPECT_EQ(detail::shadowMask(content, f, ink), qt) << at;
            }
        }
    }
}
