// The palette, the hex reader and the shared decorative views, with snapshots in both languages
// and both appearances in build/snapshots/foundation/.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <utility>
#include <vector>

#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/language.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/foundation/typing_indicator.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/paint_checks.h"
#include "tests/support/test_support.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

HarnessOptions optionsFor(bool arabic, bool dark, Size size = {393, 852}) { return HarnessOptions::variant(arabic, dark, size); }

// Turns channels of 0 to 255 into fractions, dividing in double before narrowing to float. The
// results are compared with ==, so the rounding counts: 0x5B is 91, and 91 / 255 is about 0.3569.
RGBA rgba255(int r, int g, int b, int a = 255) { return RGBA{float(r / 255.0), float(g / 255.0), float(b / 255.0), float(a / 255.0)}; }

// Calls make once for each of the four variants, so every harness gets a view of its own. The
// names follow the variant, as in theme-en-light.png.
void snapshotAll(const std::string& name, const std::function<View()>& make, Size size = {393, 852}) {
    const auto dir = talvo::test::snapshotDir("foundation");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            Harness h(make(), optionsFor(ar, dark, size));
            h.advance(0.3);
            const std::string file = name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}

// A sampler of the palette and the shared decorative views on one screen, meant for the snapshots.
struct ThemeScene {
    View body(Context& c) const {
        // The language comes from the context, so the words follow the harness variant. Anything
        // other than "ar" gives the English ones.
        const auto lang = c.language() == "ar" ? ResolvedLanguage::arabic : ResolvedLanguage::english;
        const std::vector<Color> swatches = {Theme::accent, Theme::accentViolet, Theme::cyan, Theme::teal, Theme::violet,
                                             Theme::sky, Theme::orange, Theme::danger, Theme::success, Theme::warning};
        // Built anew on each run of the body, which is why the list can be moved into its row
        // below.
        std::vector<View> chips;
        for (const Color& s : swatches) chips.push_back(Circle().fill(s).frame(22, 22));
        const std::vector<Color> surfaces = {Theme::background, Theme::insetSurface, Theme::surface,
                                             Theme::raisedSurface, Theme::elevatedSurface, Theme::bubbleSurface};
        std::vector<View> tiles;
        for (const Color& s : surfaces)
            tiles.push_back(RoundedRectangle(8, RoundedCornerStyle::continuous).fill(s).frame(40, 40)
                                .overlay(RoundedRectangle(8, RoundedCornerStyle::continuous).stroke(Theme::hairline, 0.8)));
        const View card = talvoCardStyle(
            HStack(VAlign::center, 12, {
                View(ToolIcon{.symbol = "sparkles", .tint = Theme::violet, .size = 36}),
                VStack(HAlign::leading, 3, {
                    Text(tr(lang, "Brainstorm ideas", "أفكار جديدة")).font(Font::system(15, Weight::semibold)),
                    Text(tr(lang, "Start from a blank page", "ابدأ من صفحة فارغة")).font(Font::system(12.5))
                        .foregroundStyle(Hierarchy::secondary),
                }),
                Spacer(4),
                View(GlassCircle{"chevron.forward", 34, Color::primary, [] {}}),
            }).padding(14), 20);
        // Later children are drawn over earlier ones, so the aurora lies under the column. The
        // background fill is attached outside the stack and lies beneath both.
        return ZStack(Alignment::top, {
            View(TalvoAurora{}).ignoresSafeArea(),
            VStack(HAlign::leading, 18, {
                HStack(VAlign::center, 12, {View(TalvoWordmark{false}), Spacer(), View(TalvoMark{40})}),
                View(TalvoWordmark{true}),
                card,
                HStack(VAlign::center, 6, std::move(chips)),
                HStack(VAlign::center, 8, std::move(tiles)),
                RoundedRectangle(16, RoundedCornerStyle::continuous).fill(Theme::accentGradient()).frame({.height = 44})
                    .overlay(Text(tr(lang, "Continue", "متابعة")).font(Font::system(15, Weight::semibold))
                                 .foregroundStyle(Color::white)),
                HStack(VAlign::center, 10, {
                    View(ToolIcon{.symbol = "doc.text", .tint = Theme::sky}),
                    View(ToolIcon{.symbol = "camera.fill", .tint = Theme::orange}),
                    View(ToolIcon{.symbol = "checkmark", .tint = Theme::success}),
                    View(TypingIndicator{}),
                }),
                HStack(VAlign::center, 0, {Spacer(), View(TalvoOrb{120, true}), Spacer()}).padding(Edges::top, 30),
            }).padding(Edges::horizontal, 20).padding(Edges::top, 20),
        }).background(Fill(Theme::background).ignoresSafeArea());
    }
};

}  // namespace

// White space at the ends and every # are dropped, then the remaining characters are counted: six
// mean RGB, eight mean RGB with alpha, and the other counts tried here give grey. The digits are
// then scanned as one hexadecimal number. "12345G" counts six but scans as 0x12345, which splits
// into 01, 23 and 45. "0x5B8C" also counts six and scans as 0x5B8C, giving 00, 5B and 8C.
TEST(Theme, HexTextsFollowTheCountAndScanRules) {
    struct Case { std::string text; RGBA expected; };
    const RGBA accent = rgba255(0x5B, 0x8C, 0xFF);
    // The result for a text whose count does not fit. It differs from a text that counts six but
    // has no digits, which scans as zero and gives black.
    const RGBA grey{0.5f, 0.5f, 0.5f, 1};
    const std::vector<Case> cases = {
        {"#5B8CFF", accent},
        {"  #5B8CFF \n", accent},
        {"#5b8cff", accent},
        {"5B8CFF", accent},
        {"#5B#8C#FF", accent},                        // only the remaining characters count
        {"#FFF", grey},                               // three digits are not expanded
        {"", grey},
        {"  \n", grey},
        {"#5B8CFF80", rgba255(0x5B, 0x8C, 0xFF, 0x80)},  // alpha last
        {"zzzzzz", rgba255(0, 0, 0)},                 // count 6, nothing scanned
        {"12345G", rgba255(0x01, 0x23, 0x45)},        // the scan stops at the first non-digit
        {"0x5B8C", rgba255(0x00, 0x5B, 0x8C)},        // the prefix is read, but counts
        {"#5B8CFF0", grey},
    };
    for (const auto& c : cases) {
        const Color color = colorFromHex(c.text);
        EXPECT_EQ(color.resolve(ColorScheme::light), c.expected) << '"' << c.text << '"';
        // A colour read from text is the same in light and dark, unlike the surfaces.
        EXPECT_FALSE(color.isDynamic()) << c.text;
    }
    EXPECT_EQ(Theme::accent, colorFromHex("#5B8CFF"));
}

TEST(Theme, SurfacesResolveByAppearanceAndHairlinesFollowThePrimaryColour) {
    EXPECT_EQ(Theme::surface.resolve(ColorScheme::dark), rgba255(25, 25, 29));
    EXPECT_EQ(Theme::surface.resolve(ColorScheme::light), rgba255(242, 242, 245));
    EXPECT_EQ(Theme::background.resolve(ColorScheme::dark), rgba255(5, 5, 7));
    EXPECT_EQ(Theme::bubbleSurface.resolve(ColorScheme::light), rgba255(233, 233, 238));
    // The hairline is 8 percent of black in light and of white in dark. The extra parentheses keep
    // the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(Theme::hairline.resolve(ColorScheme::light), (RGBA{0, 0, 0, 0.08f}));
    EXPECT_EQ(Theme::hairline.resolve(ColorScheme::dark), (RGBA{1, 1, 1, 0.08f}));
    // Compared with a tolerance because 0.05 has no exact float form and the expected value is a
    // double.
    EXPECT_NEAR(Theme::faintHairline.resolve(ColorScheme::dark).a, 0.05, 1e-6);
    const auto& g = Theme::accentGradient();
    // Asserted first, since both stops are indexed below.
    ASSERT_EQ(g.gradient.stops.size(), 2u);
    EXPECT_EQ(g.gradient.stops[0].color, Theme::accent);
    EXPECT_EQ(g.gradient.stops[1].color, Theme::accentViolet);
    EXPECT_EQ(g.startPoint, UnitPoint::topLeading);
    EXPECT_EQ(g.endPoint, UnitPoint::bottomTrailing);
}

// The tap lands 12 points right of and 12 below the centre, about 17 away from it. That is within
// the radius of 20 but clear of the middle, so the whole disc must react and not just its symbol.
TEST(Theme, GlassCircleRunsItsActionOnATapAnywhereInTheCircle) {
    int taps = 0;
    Harness h(View(GlassCircle{"xmark", 40, Color::primary, [&] { ++taps; }}).accessibilityIdentifier("glass"),
              optionsFor(false, false, {200, 200}));
    const Found f = h.findIdentifier("glass");
    ASSERT_TRUE(f);
    EXPECT_NEAR(f.frame.width, 40, 0.5);
    EXPECT_NEAR(f.frame.height, 40, 0.5);
    h.tap({f.frame.midX() + 12, f.frame.midY() + 12});
    EXPECT_EQ(taps, 1);
}

// The flag selects the compact wordmark, which leaves out the Arabic name and sets the Latin one
// smaller. The full one shows both.
TEST(Theme, BrandMarksHaveTheirSizesAndOneAccessibleLabel) {
    Harness full(View(TalvoWordmark{false}), optionsFor(false, false, {300, 100}));
    EXPECT_TRUE(full.findText("تالفو"));
    EXPECT_TRUE(full.findLabel("talvo"));
    Harness compact(View(TalvoWordmark{true}), optionsFor(false, false, {300, 100}));
    EXPECT_FALSE(compact.findText("تالفو"));
    EXPECT_TRUE(compact.findText("talvo"));
    EXPECT_LT(compact.findText("talvo").frame.height, full.findText("talvo").frame.height);

    // The line does not simply shrink with the orb: 200 gives 1.8, which is 0.009 of the size,
    // while the same share of 60 would be 0.54 and yet 60 gives 1.
    EXPECT_EQ(TalvoOrb::ringLineWidth(60), 1);
    EXPECT_NEAR(TalvoOrb::ringLineWidth(200), 1.8, 1e-9);
    // The two ends of the swing lie 12 degrees apart.
    EXPECT_EQ(TalvoOrb::ringAngle(false), -25);
    EXPECT_EQ(TalvoOrb::ringAngle(true), -13);
    // Of the three combinations tried, only the first flag on with the second off lets the orb
    // swing.
    EXPECT_FALSE(TalvoOrb::swings(true, true));
    EXPECT_FALSE(TalvoOrb::swings(false, false));
    EXPECT_TRUE(TalvoOrb::swings(true, false));
}

// The orb drifting on the aurora between two words in its rows, over a card: each step that
// shows is painted around the orb alone, not across the window's width, the words beside it
// are left as they are, and the kept image shows what a fresh paint shows.
struct DriftingOrbScene {
    View body(Context&) const {
        // The spacers keep the orb between the two words, so a repaint across the whole row would
        // touch both of them.
        const View orbRow = HStack(VAlign::center, 0, {
                                Text("Left").font(Font::system(15, Weight::semibold)).padding(Edges::leading, 14),
                                Spacer(),
                                View(TalvoOrb{96, true}),
                                Spacer(),
                                Text("Right").font(Font::system(15, Weight::semibold)).padding(Edges::trailing, 14),
                            });
        return ZStack(Alignment::top, {
            View(TalvoAurora{}).ignoresSafeArea(),
            VStack(HAlign::center, 0, {
                Spacer(60),
                talvoCardStyle(orbRow.padding(Edges::vertical, 30), 20).padding(Edges::horizontal, 16),
                Text("How can I help today?").font(Font::system(26, Weight::bold, Design::rounded)).padding(Edges::top, 14),
                Spacer(),
            }),
        });
    }
};

// One image is kept and painted over frame after frame, as a window would be. A region wrongly
// left out of a repaint therefore stays visible as old pixels when the image is compared with a
// fresh render.
TEST(Theme, ADriftingOrbRepaintsOnlyAroundItselfAndShowsWhatAFreshPaintShows) {
    for (const auto& [dark, scale] : std::vector<std::pair<bool, double>>{{false, 3}, {true, 2}}) {
        SCOPED_TRACE(dark ? "dark, scale 2" : "light, scale 3");
        Environment env;
        env.colorScheme = dark ? ColorScheme::dark : ColorScheme::light;
        Graph graph(View(DriftingOrbScene{}), env, {393, 852});
        // The clock is set by hand, so the motion depends on the frame number and not on how fast
        // the test runs. It moves on by 1/60 s a frame, and 150 frames cover 2.5 s.
        graph.setManualTime(100);
        QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        // The first paint covers the whole window, so it happens before any recording. Counted as
        // a step, it would break the width rule.
        renderInto(graph, image, scale);
        int shown = 0;
        for (int i = 1; i <= 150; ++i) {
            graph.setManualTime(100 + i / 60.0);
            auto& m = graph.impl();
            // Recording is on only around this one render and the list is cleared first, so the
            // rectangles belong to the current frame alone.
            m.recording = true;
            m.repainted.clear();
            renderInto(graph, image, scale);
            m.recording = false;
            // A step too small to show paints nothing. It is neither checked nor counted.
            if (m.repainted.empty()) continue;
            ++shown;
            // The orb's ring, shadow and their reach: far from either word.
            for (const Rect& r : m.repainted) EXPECT_LT(r.width, 300) << "frame " << i;
            // A gradient beneath is stepped along each span painted, so a span begun at the orb's
            // columns rather than the window's edge may land a level apart; the orb's and the
            // card's shadows are kept while they change by less than a level: never more than two.
            if (shown % 5 == 1) {
                // Only the 1st, 6th, 11th and so on of the shown steps are compared, as each
                // comparison needs a full render. Errors that build up in the kept image are still
                // caught, because it is never painted afresh in between.
                ASSERT_LE(talvo::test::largestDifference(image, renderToImage(graph, scale)), 2) << "frame " << i;
            }
        }
        // Guards against an empty success: with no repaints at all, none of the checks in the loop
        // would run. More than ten shown steps also mean at least three comparisons.
        EXPECT_GT(shown, 10);
    }
}

// With reduce motion on, the state is left at rest. The same state is then started with it off, so
// the first call must not block a later start.
TEST(Theme, TypingIndicatorWavesUnlessReduceMotionIsOn) {
    TypingIndicator::State s;
    TypingIndicator::startAnimating(true, s);
    EXPECT_FALSE(s.animate);
    TypingIndicator::startAnimating(false, s);
    EXPECT_TRUE(s.animate);
    // The look of a dot at rest, smaller and fainter, which is also what remains when the wave
    // never starts.
    EXPECT_EQ(TypingIndicator::dotScale(false), 0.55);
    EXPECT_EQ(TypingIndicator::dotOpacity(false), 0.35);
    // The dots share one animation and differ only in their delay of 0, 0.14 and 0.28 s, which
    // makes the wave. A count of -1 repeats without end. The third dot reaches its peak at 0.28 +
    // 0.55 = 0.83 s and is back at rest at 1.38 s.
    for (int k = 0; k < 3; ++k) {
        const Animation a = TypingIndicator::dotAnimation(k);
        EXPECT_NEAR(a.delaySeconds, k * 0.14, 1e-9);
        EXPECT_EQ(a.repeatCount, -1);
        EXPECT_TRUE(a.autoreverses);
        // Grows for 0.55 s, shrinks for 0.55 s: a full cycle of 1.1 s.
        EXPECT_NEAR(a.value(a.delaySeconds + 0.55), 1, 1e-6);
        EXPECT_NEAR(a.value(a.delaySeconds + 1.1), 0, 1e-6);
    }
    // Reduce motion must not change the layout. The width is 3 × 6.5 + 2 × 5 + 12 = 41.5 either
    // way: it counts the dots at full size, though at rest they are drawn at 0.55 of it.
    for (bool reduce : {false, true}) {
        HarnessOptions o = optionsFor(false, false, {200, 100});
        o.reduceMotion = reduce;
        Harness h(View(TypingIndicator{}), o);
        const Found pill = h.findLabel("…");
        ASSERT_TRUE(pill);
        // Three 6.5 pt dots, 5 pt apart, padded 6 and 4.
        EXPECT_NEAR(pill.frame.width, 3 * 6.5 + 2 * 5 + 12, 0.5);
        // One dot of 6.5 and 4 of padding above and below make 14.5.
        EXPECT_NEAR(pill.frame.height, 6.5 + 8, 0.5);
    }
}

TEST(Theme, SnapshotsInBothLanguagesAndAppearances) {
    snapshotAll("theme", [] { return View(ThemeScene{}); });
    // The indicator is only 41.5 by 14.5 points, so it is drawn four times larger. At 166 by 58 it
    // still fits this smaller window.
    snapshotAll("typing-indicator", [] { return View(TypingIndicator{}).scaleEffect(4); }, {200, 120});
}
