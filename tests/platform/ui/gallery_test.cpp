// The gallery: scenes that use every part of the layer, rendered in English left-to-right and
// Arabic right-to-left, light and dark, to build/snapshots/ui/<name>-<en|ar>-<light|dark>.png.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cmath>
#include <functional>

#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

// Falls back to English for any language other than "ar". Keeping it in the unnamed namespace lets
// each gallery file have its own copy without a clash at link time.
std::string tr(const Context& c, const std::string& en, const std::string& ar) { return c.language() == "ar" ? ar : en; }

const Color surface = Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#19191D"));
const Color background = Color::dynamic(Color::hex("#FFFFFF"), Color::hex("#050507"));
// Black at 8 percent on light and white at 8 percent on dark, so the thin outline stays faint but
// visible against either surface.
const Color hairline = Color::dynamic(Color::black.opacity(0.08), Color::white.opacity(0.08));
const Color accent = Color::hex("#5B8CFF");
const Color violet = Color::hex("#7C5CFF");
// Constants in one file are initialised from top to bottom, so accent and violet must stay above
// this line. The gradient runs between leading and trailing corners instead of fixed left and
// right ones.
const LinearGradient accentGradient{Gradient({accent, violet}), UnitPoint::topLeading, UnitPoint::bottomTrailing};

// Everything is derived from size: with size 30 and scale 0.5 the glyph is 15 and the corner
// radius 9. The fill and the outline use the same radius, so they must change together or the
// stroke leaves the edge.
View toolIcon(const std::string& symbol, Color tint, double size, double scale) {
    return Image(Symbol{symbol})
        .font(Font::system(size * scale, Weight::medium))
        .foregroundStyle(tint)
        .frame(size, size)
        .background(RoundedRectangle(size * 0.3, RoundedCornerStyle::continuous)
                        .fill(LinearGradient{Gradient({tint.opacity(0.2), tint.opacity(0.08)}), UnitPoint::topLeading,
                                             UnitPoint::bottomTrailing}))
        .overlay(RoundedRectangle(size * 0.3, RoundedCornerStyle::continuous).stroke(tint.opacity(0.18), 0.8));
}

// A full home screen in which stacks, grid, scroll views, gradients and shadows meet in one
// picture. The mirror test measures it as well, through the "card" identifier, the "card-icon"
// label and the Arabic title of the card.
struct HomeScene {
    View body(Context& c) const {
        // The icon's label is a fixed English key and not a translated text, so the mirror test
        // can find it in both languages. The closing chevron is a "forward" symbol, which flips in
        // right-to-left and so keeps pointing towards the trailing side.
        auto card = HStack(VAlign::center, 13, {
            Image(Symbol{"person.crop.circle.badge.plus"})
                .font(Font::system(16, Weight::semibold)).foregroundStyle(Color::white)
                .frame(36, 36).background(Circle().fill(accentGradient)).accessibilityLabel("card-icon"),
            VStack(HAlign::leading, 3, {
                Text(tr(c, "Create an account", "أنشئ حساباً")).font(Font::system(15, Weight::semibold)),
                Text(tr(c, "Save your chats and pick up on any device.", "احفظ محادثاتك وتابع على أي جهاز."))
                    .font(Font::system(12.5)).foregroundStyle(Color::secondary).lineLimit(2),
            }),
            Spacer(4),
            Image(Symbol{"chevron.forward"}).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::tertiary),
        }).padding(14).background(surface, RoundedRectangle(18, RoundedCornerStyle::continuous));

        // The height is fixed at 33 and only the width follows the text, so the capsule keeps its
        // shape in both languages. Background and outline use the same capsule, which makes the
        // hairline follow the edge of the fill.
        auto chip = HStack(VAlign::center, 7, {
            Circle().fill(Color::hex("#2FBF8F")).frame(7, 7),
            Text(tr(c, "Talvo Swift", "تالفو السريع")).font(Font::system(13, Weight::semibold)),
            Text("·").foregroundStyle(Color::tertiary),
            Text(tr(c, "Fast", "سريع")).font(Font::system(12, Weight::medium)).foregroundStyle(Color::secondary),
            Image(Symbol{"chevron.down"}).font(Font::system(9, Weight::bold)).foregroundStyle(Color::secondary),
        }).padding(Edges::horizontal, 13).frame({.height = 33})
          .background(surface, Capsule(RoundedCornerStyle::continuous))
          .overlay(Capsule(RoundedCornerStyle::continuous).stroke(hairline, 0.8));

        // Holds both translations untouched; tr picks one later, when the cell is built.
        struct S { const char* icon; Color tint; const char* en; const char* ar; };
        const std::vector<S> suggestions = {
            {"sparkles", Color::hex("#9B7CFF"), "Brainstorm ideas", "أفكار جديدة"},
            {"doc.text", Color::hex("#38BDF8"), "Summarize a document", "لخّص مستنداً"},
            {"chevron.left.forwardslash.chevron.right", Color::hex("#2FBF8F"), "Write some code", "اكتب برنامجاً"},
            {"camera.fill", Color::hex("#F5A45C"), "Ask about a photo", "اسأل عن صورة"},
        };
        // The English title is the key of each cell even in Arabic, so ids do not depend on the
        // language. It has to be unique among the suggestions.
        auto grid = LazyVGrid({GridItem::flexible(), GridItem::flexible()}, 10, {ForEach(suggestions, [](const S& s) { return std::string(s.en); }, [&](const S& s) {
            // The unlimited width makes each card fill its flexible column, so the two columns
            // line up however short the titles are.
            return VStack(HAlign::leading, 10, {
                HStack(VAlign::top, 0, {toolIcon(s.icon, s.tint, 30, 0.5), Spacer(2),
                    Image(Symbol{"arrow.up.forward"}).font(Font::system(9, Weight::bold)).foregroundStyle(s.tint.opacity(0.6))
                        .frame(21, 21).background(Circle().fill(s.tint.opacity(0.1)))}),
                Text(tr(c, s.en, s.ar)).font(Font::system(13.5, Weight::semibold)).lineLimit(2),
            }).padding(12).frame({.maxWidth = Infinity, .alignment = Alignment::leading})
              .background(surface, RoundedRectangle(16, RoundedCornerStyle::continuous))
              .shadow(Color::black.opacity(0.08), 8, 0, 3);
        })});

        std::vector<std::string> recents = {tr(c, "Trip plan for Petra", "خطة رحلة إلى البتراء"), tr(c, "Weekly report", "تقرير أسبوعي"),
                                            tr(c, "Bug in login", "خطأ في تسجيل الدخول")};
        std::vector<View> chips;
        // Only the first chat gets the pin; the others show a bubble. The index decides this, so
        // reordering recents moves the pin to another chat.
        for (std::size_t i = 0; i < recents.size(); ++i)
            chips.push_back(HStack(VAlign::center, 7, {
                Image(Symbol{i == 0 ? "pin.fill" : "bubble.left"}).font(Font::system(10.5, Weight::medium)).foregroundStyle(accent),
                Text(recents[i]).font(Font::system(12.5, Weight::medium)).lineLimit(1),
            }).padding(Edges::horizontal, 12).frame({.height = 34})
              .background(surface.opacity(0.85), Capsule(RoundedCornerStyle::continuous)));

        // The stack has a spacing of 0, and each part brings its own padding, which allows uneven
        // gaps. The column is capped at 620 before the side padding of 20 is added, so it stays
        // readable on wide screens. The chips scroll sideways in a scroll view of their own, so a
        // long row does not widen the page.
        return ScrollView(VStack(HAlign::center, 0, {
            Spacer(6),
            Circle().fill(RadialGradient{Gradient({accent, violet.opacity(0.2)}), UnitPoint::center, 0, 35})
                .frame(70, 70).shadow(accent.opacity(0.5), 18, 0, 6).padding(Edge::bottom, 14),
            Text(tr(c, "How can I help today?", "كيف أساعدك اليوم؟"))
                .font(Font::system(26, Weight::bold, Design::rounded)).lineLimit(1).minimumScaleFactor(0.8)
                .padding(Edges::horizontal, 24).accessibilityIdentifier("headline"),
            chip.padding(Edge::top, 11),
            card.padding(Edge::top, 16).padding(Edges::horizontal, 2).accessibilityIdentifier("card"),
            grid.padding(Edge::top, 18),
            VStack(HAlign::leading, 8, {
                Text(tr(c, "Recent", "الأخيرة")).font(Font::system(13, Weight::semibold)).foregroundStyle(Color::secondary)
                    .textCase(TextCase::uppercase).tracking(0.6),
                ScrollView(Axes::horizontal, HStack(VAlign::center, 8, std::move(chips))).scrollIndicators(Visibility::hidden),
            }).padding(Edge::top, 22).frame({.maxWidth = Infinity, .alignment = Alignment::leading}),
            Divider().padding(Edges::vertical, 16),
            Text(tr(c, "Talvo can make mistakes. Check important info.", "قد يخطئ تالفو. تحقّق من المعلومات المهمة."))
                .font(Font::system(11)).foregroundStyle(Color::tertiary).multilineTextAlignment(TextAlignment::center),
        }).frame({.maxWidth = 620}).padding(Edges::horizontal, 20))
            .scrollIndicators(Visibility::hidden)
            .background(Fill(background).ignoresSafeArea());
    }
};

// Shows one text feature after another, each under a small label that names the setting in use, so
// that a wrong picture points straight to the feature behind it.
struct TextScene {
    View body(Context& c) const {
        // One paragraph serves the wrapped, two-line, middle-truncated and centred samples. It
        // must stay long enough to overflow two lines in both languages, or the truncation samples
        // would show no truncation.
        const std::string para = tr(c,
            "The view layer lays out text with QTextLayout, wraps it at word boundaries and keeps the layouts in a cache keyed by text, font and width.",
            "تضع طبقة العرض النص باستخدام تخطيط النصوص، وتلفّه عند حدود الكلمات، وتحفظ التخطيطات في ذاكرة مؤقتة بحسب النص والخط والعرض.");
        // Labels stay untranslated because they name settings in the code, such as lineLimit(2).
        auto label = [](const char* s) { return Text(s).font(Font::system(10, Weight::semibold, Design::monospaced)).foregroundStyle(Color::tertiary); };
        // In the attributed sample each run leaves out the fields it does not need: the link run
        // passes nullopt for font and background but sets colour and address. In the last sample
        // the environment is applied outside the frame, so the leading alignment inside it means
        // left in Arabic too, as a file path needs.
        return ScrollView(VStack(HAlign::leading, 10, {
            label("wrap"), Text(para).font(Font::body()),
            label("lineLimit(2) tail"), Text(para).lineLimit(2),
            label("lineLimit(1) middle"), Text(para).lineLimit(1).truncationMode(TruncationMode::middle),
            label("minimumScaleFactor(0.5)"), Text(tr(c, "A rather long single line title", "عنوان طويل نوعاً ما في سطر واحد")).font(Font::system(28, Weight::bold)).lineLimit(1).minimumScaleFactor(0.5),
            label("center, lineSpacing 6"), Text(para).multilineTextAlignment(TextAlignment::center).lineSpacing(6).font(Font::system(14)),
            label("fonts"),
            HStack(VAlign::firstTextBaseline, 10, {
                Text("Rounded").font(Font::system(20, Weight::bold, Design::rounded)),
                Text("Mono 42").font(Font::system(14, Weight::regular, Design::monospaced)),
                Text(tr(c, "Italic", "مائل")).font(Font::system(16).italic()),
                Text("caps").textCase(TextCase::uppercase).tracking(2).font(Font::system(12, Weight::heavy)),
            }),
            label("attributed runs"),
            Text(std::vector<TextRun>{
                {tr(c, "Run ", "شغّل ")},
                {"npm test", Font::system(14, Weight::regular, Design::monospaced), Color::hex("#E5484D"), Color::gray(0.5, 0.18)},
                {tr(c, " then read ", " ثم اقرأ ")},
                {tr(c, "the guide", "الدليل"), std::nullopt, accent, std::nullopt, "https://talvo.example/guide"},
                {tr(c, " — bold part.", " — جزء عريض."), Font::system(17, Weight::bold)},
            }),
            label("mixed scripts"),
            Text(tr(c, "Arabic inside English: مرحبا بالعالم, then back.", "الإنجليزية داخل العربية: Hello world ثم نعود.")),
            label("forced left-to-right"),
            Text("/Users/me/project/src/main.cpp").font(Font::system(13, Weight::regular, Design::monospaced))
                .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                .environment(LayoutDirection::leftToRight).padding(8).background(surface, RoundedRectangle(8)),
        }).padding(20));
    }
};

// A grid of labelled cells, three to a row, one for each shape, fill or effect. Most captions are
// fixed English names, while the words drawn inside the last row's cells are translated to show
// the direction.
struct ShapesScene {
    View body(Context& c) const {
        // The path is computed from the rectangle it is given, so the triangle scales with its
        // frame. In a cell of 96 by 70 at the origin the corners are (48, 0), (96, 70) and (0,
        // 70).
        auto tri = CustomShape([](Rect r) {
            PathData p;
            p.moveTo({r.midX(), r.y});
            p.lineTo({r.maxX(), r.maxY()});
            p.lineTo({r.x, r.maxY()});
            // Closes the outline back to the top point, so that a stroke would draw the third side
            // as well.
            p.close();
            return p;
        });
        auto caption = [](const char* s) { return Text(s).font(Font::system(10)).foregroundStyle(Color::secondary); };
        // Gives every sample the same 96 by 70 box, so captions line up across a row. A sample
        // with its own smaller frame keeps it inside the box: a 40 by 40 square scaled by 1.5
        // covers 60 by 60 and still fits, and one turned by 30 degrees spans about 55.
        auto cell = [&](View v, const char* s) { return VStack(HAlign::center, 6, {v.frame(96, 70), caption(s)}); };
        // Each row aligns its cells at the top. The outer frame fills the screen with topLeading
        // alignment, so the grid starts in the upper corner on the leading side instead of
        // floating in the middle.
        return VStack(HAlign::leading, 18, {
            Text(tr(c, "Shapes and effects", "الأشكال والمؤثرات")).font(Font::title2().bold()),
            HStack(VAlign::top, 12, {
                cell(RoundedRectangle(30).fill(accent), "circular 30"),
                cell(RoundedRectangle(30, RoundedCornerStyle::continuous).fill(accent), "continuous 30"),
                cell(UnevenRoundedRectangle({.topLeading = 28, .bottomLeading = 4, .bottomTrailing = 28, .topTrailing = 4},
                                            RoundedCornerStyle::continuous).fill(violet), "uneven"),
            }),
            HStack(VAlign::top, 12, {
                cell(Capsule().fill(Color::hex("#2FBF8F")), "capsule"),
                cell(Circle().fill(Color::hex("#F5A45C")), "circle"),
                cell(Ellipse().stroke(Color::hex("#E5484D"), StrokeStyle{.lineWidth = 3, .dash = {6, 4}}), "dashed ellipse"),
            }),
            HStack(VAlign::top, 12, {
                cell(tri.fill(LinearGradient{Gradient({Color::hex("#38BDF8"), violet}), UnitPoint::top, UnitPoint::bottom}), "custom path"),
                cell(Rectangle().fill(RadialGradient{Gradient({Color::yellow, Color::orange.opacity(0)}), UnitPoint::center, 0, 48}), "radial"),
                cell(RoundedRectangle(14, RoundedCornerStyle::continuous).strokeBorder(accentGradient, 4), "stroke border"),
            }),
            HStack(VAlign::top, 12, {
                cell(RoundedRectangle(16, RoundedCornerStyle::continuous).fill(surface).shadow(Color::black.opacity(0.35), 10, 0, 6), "shadow"),
                cell(Text("Blur").font(Font::system(28, Weight::bold)).foregroundStyle(accent).blur(3), "blur"),
                cell(ZStack({Rectangle().fill(Color::red).opacity(0.3), Text("0.3").font(Font::headline())}), "opacity"),
            }),
            HStack(VAlign::top, 12, {
                cell(Rectangle().fill(violet).frame(40, 40).rotationEffect(30), "rotation 30"),
                cell(Rectangle().fill(accent).frame(40, 40).scaleEffect(1.5), "scale 1.5"),
                cell(Rectangle().fill(Color::hex("#2FBF8F")).frame(40, 40).offset(20, 10).accessibilityLabel("offset-box"), "offset 20,10"),
            }),
            HStack(VAlign::top, 12, {
                cell(Fill(accentGradient).clipShape(Circle()), "clip circle"),
                cell(HStack(VAlign::center, 4, {Image(Symbol{"chevron.backward"}), Text(tr(c, "Back", "رجوع"))}).foregroundStyle(accent), "direction"),
                cell(Text(tr(c, "Top", "أعلى")).frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading})
                         .background(surface).overlay(Circle().fill(Color::red).frame(10, 10), Alignment::bottomTrailing), "overlay"),
            }),
        }).padding(20).frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading});
    }
};

// A contact sheet of the symbol set. The context has no name because nothing here is translated;
// direction can still change the picture, as some symbols flip.
struct SymbolsScene {
    View body(Context&) const {
        // Taken from the library and not from a list kept here, so a symbol added there appears in
        // the picture without a change to this scene.
        const auto names = symbolNames();
        // The adaptive columns have a minimum of 28, the same as the width of a tile, so the grid
        // fits as many as the width allows. The symbol's name serves as the key of its tile.
        return VStack(HAlign::leading, 8, {
            Text("Symbols").font(Font::headline()),
            LazyVGrid({GridItem::adaptive(28)}, 5, {ForEach(names, [](const std::string& n) { return n; }, [](const std::string& n) {
                // Every glyph gets the same font size and tile, so one that is too large or off
                // centre stands out from its neighbours.
                return Image(Symbol{n}).font(Font::system(15)).frame(28, 28)
                    .background(surface, RoundedRectangle(7, RoundedCornerStyle::continuous));
            })}),
        }).padding(12).frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::topLeading});
    }
};

struct Scene {
    std::string name;
    // Called once for each language and scheme, so every picture starts from a new view. These
    // scenes need no gesture, hence no preparing step beside it.
    std::function<View()> make;
};

// The name becomes the start of the file name, so it has to be unique here and must not match a
// name from the other galleries, which share the output directory.
std::vector<Scene> scenes() {
    return {
        {"home", [] { return View(HomeScene{}); }},
        {"text", [] { return View(TextScene{}); }},
        {"shapes", [] { return View(ShapesScene{}); }},
        {"symbols", [] { return View(SymbolsScene{}); }},
    };
}

HarnessOptions optionsFor(bool arabic, bool dark) { return HarnessOptions::variant(arabic, dark); }

}  // namespace

// Four scenes in two languages and two schemes give 16 pictures, from home-en-light.png to
// symbols-ar-dark.png.
TEST(Gallery, RendersEverySceneInBothLanguagesAndSchemes) {
    const auto dir = talvo::test::snapshotDir("ui");
    for (const auto& s : scenes())
        for (bool ar : {false, true})
            for (bool dark : {false, true}) {
                // A new harness each time, because language, direction and scheme are fixed
                // through its options when it is made.
                Harness h(s.make(), optionsFor(ar, dark));
                const std::string file = s.name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                // The file name is printed on failure to tell which variant broke, and the loop
                // goes on with the rest. A misspelt symbol in a scene shows up here too, since a
                // snapshot that draws the placeholder throws.
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
}

// Measures the frames of one scene in both directions instead of comparing images, so the result
// does not depend on how glyphs are drawn.
TEST(Gallery, ArabicMirrorsTheHomeScreen) {
    Harness en(View(HomeScene{}), optionsFor(false, false));
    Harness ar(View(HomeScene{}), optionsFor(true, false));
    // The card's leading icon sits at the left in English and at the right in Arabic.
    const Rect cardEn = en.findIdentifier("card").frame, cardAr = ar.findIdentifier("card").frame;
    // The icon is found by its label and the card by its identifier; neither is translated, so the
    // same keys work in both harnesses.
    const Rect iconEn = en.findLabel("card-icon").frame, iconAr = ar.findLabel("card-icon").frame;
    // First only the side is checked, against the middle of the card. The card's horizontal
    // padding is the same on both sides, so it does not shift that middle.
    EXPECT_LT(iconEn.midX(), cardEn.midX());
    EXPECT_GT(iconAr.midX(), cardAr.midX());
    // Then the exact mirror on a 393 wide screen. The paddings of 20, 2 and 14 put the English
    // icon at x 36, so the Arabic one should end at 357, within half a point.
    EXPECT_NEAR(iconAr.maxX(), 393 - iconEn.x, 0.5);
    // Arabic text is laid out and ends at the trailing side of its leading-aligned stack.
    auto title = ar.findText("أنشئ حساباً");
    // Stops here if the title is missing, because the checks below read its frame.
    ASSERT_TRUE(title);
    // Rules out a text that was found but laid out with next to no width.
    EXPECT_GT(title.frame.width, 20);
    // Even the left edge of the title lies beyond the card's middle, so the whole text is in the
    // right half and not merely reaching into it.
    EXPECT_GT(title.frame.x, cardAr.midX());
}

// Covers the symbol table by itself: which names flip, what an unknown name returns, and how the
// harness treats the placeholder.
TEST(Gallery, DirectionalSymbolsFlipAndUnknownNamesDrawTheFallback) {
    EXPECT_TRUE(symbolFlipsInRightToLeft("chevron.forward"));
    EXPECT_TRUE(symbolFlipsInRightToLeft("arrow.up.forward"));
    EXPECT_TRUE(symbolFlipsInRightToLeft("chevron.backward"));
    // This name contains both "left" and "right" but is a symmetric code sign, so it must not
    // flip. Symbols named after a fixed direction, such as "arrow.up", stay as they are too.
    EXPECT_FALSE(symbolFlipsInRightToLeft("chevron.left.forwardslash.chevron.right"));
    EXPECT_FALSE(symbolFlipsInRightToLeft("arrow.up"));
    // Zero is the answer for a name that is not in the table, so callers can tell it from a real
    // code point.
    EXPECT_EQ(symbolCodepoint("no.such.symbol"), 0u);
    Harness h(Image(Symbol{"no.such.symbol"}).font(Font::system(40)), optionsFor(false, false));
    // At font size 40 the placeholder must still take up real width, so an unknown name leaves a
    // visible mark in the layout instead of collapsing to nothing.
    EXPECT_GT(h.findSymbol("no.such.symbol").frame.width, 20);
    // The placeholder is drawn, and a snapshot that shows it fails.
    EXPECT_THROW(h.snapshot((talvo::test::snapshotDir("ui") / "fallback-symbol.png").string()), std::logic_error);
}
