// The faces text is set in: Arabic lines as tall as Latin ones, emoji in colour, inline code
// boxes that sit on their line.
#include <gtest/gtest.h>

#include <QColor>
#include <QFontMetricsF>
#include <QImage>
#include <QTextLine>

#include "platform/ui/detail/text.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

HarnessOptions plain(LayoutDirection d) {
    HarnessOptions o;
    o.size = {300, 600};
    o.safeArea = {};
    o.direction = d;
    return o;
}

double textHeight(const std::string& text, const Font& font, int lines, LayoutDirection d) {
    Harness h(VStack(HAlign::leading, 0, {Text(text).font(font).lineLimit(lines).accessibilityLabel("t")})
                  .frame({.width = 240, .alignment = Alignment::topLeading}),
              plain(d));
    return h.findLabel("t").frame.height;
}

}  // namespace

// Arabic set in faces made for reading text reserves room for stacked marks and comes out
// about 1.5 times as tall a line as Latin: wrapped Arabic looked double-spaced.
TEST(TextFonts, AnArabicLineIsAboutAsTallAsALatinLineOfTheSameSize) {
    std::string latin, arabic;
    for (int i = 0; i < 12; ++i) {
        latin += "words that wrap ";
        arabic += "كلمات تلتف هنا ";
    }
    const struct {
        Font font;
        int lines;  // the texts wrap to more lines than this, so both show exactly this many
    } cases[] = {{Font::system(12), 1}, {Font::system(16.5), 3}, {Font::system(15, Weight::semibold), 2},
                 {Font::system(26, Weight::bold), 1}, {Font::system(15, Weight::regular, Design::monospaced), 2}};
    for (const auto& c : cases) {
        const double l = textHeight(latin, c.font, c.lines, LayoutDirection::leftToRight);
        const double a = textHeight(arabic, c.font, c.lines, LayoutDirection::rightToLeft);
        const double mixed = textHeight("Talvo تالفو", c.font, 1, LayoutDirection::rightToLeft);
        ASSERT_GT(l, 0);
        EXPECT_LT(a / l, 1.08) << c.font.size << " pt, " << c.lines << " lines: " << a << " against " << l;
        EXPECT_GT(a / l, 0.92) << c.font.size << " pt, " << c.lines << " lines: " << a << " against " << l;
        EXPECT_LT(mixed, l / c.lines * 1.08) << c.font.size << " pt, one line of both scripts";
    }
}

// Each emoji comes from the colour emoji font, also those that a system font has as a black
// outline (the check mark, the heart) and sequences (a skin tone, a flag).
TEST(TextFonts, EmojiDrawInColour) {
    talvo::test::TempDir dir;
    const char* emoji[] = {"😀", "✅", "❤️", "👍🏽", "🇸🇦"};
    int n = 0;
    for (const char* e : emoji) {
        for (const auto d : {LayoutDirection::leftToRight, LayoutDirection::rightToLeft}) {
            HarnessOptions o = plain(d);
            o.size = {60, 60};
            Harness h(Text(std::string(e)).font(Font::system(30)).frame(60, 60).background(Color::white), o);
            const auto file = (dir.path() / ("emoji" + std::to_string(n++) + ".png")).string();
            ASSERT_TRUE(h.snapshot(file));
            const QImage img = QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
            int coloured = 0;
            for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x) {
                    const QColor c = img.pixelColor(x, y);
                    if (c.hsvSaturation() > 90 && c.value() > 60) ++coloured;
                }
            // A 30 pt emoji covers some 3000 pixels at scale 2; an outline has no coloured one.
            EXPECT_GT(coloured, 400) << e;
        }
    }
}

// An inline code box spans its own font around the baseline, inside its line, also where
// the line is set taller by a larger word beside it.
TEST(TextFonts, AnInlineCodeBoxSitsOnItsLineAndIsNoTallerThanIt) {
    const Font code = Font::system(15, Weight::regular, Design::monospaced);
    const QFontMetricsF codeMetrics(detail::qfont(code));
    const struct {
        const char* before;
        const char* code;
        std::optional<Font> larger;  // a font for the text before the code
        LayoutDirection direction;
    } cases[] = {
        {"Run ", "talvo init", std::nullopt, LayoutDirection::leftToRight},
        {"هذا نص عربي مع ", "كود", std::nullopt, LayoutDirection::rightToLeft},
        {"شغّل ", "talvo init", std::nullopt, LayoutDirection::rightToLeft},
        {"Big ", "key", Font::system(34, Weight::bold), LayoutDirection::leftToRight},
        {"كبير ", "key", Font::system(34, Weight::bold), LayoutDirection::rightToLeft},
    };
    for (const auto& c : cases) {
        std::vector<TextRun> runs(3);
        runs[0].text = c.before;
        runs[0].font = c.larger;
        runs[1].text = c.code;
        runs[1].font = code;
        runs[1].background = Color::grayColor;
        runs[2].text = " .";
        const detail::TextStyle style{.font = Font::system(16.5), .direction = c.direction};
        const auto block = detail::layoutText(runs, style, 320.0, std::nullopt);
        ASSERT_EQ(block->lines, 1) << c.code;
        ASSERT_FALSE(block->backgrounds.empty()) << c.code;
        const QTextLine line = block->layout->lineAt(0);
        const double baseline = line.y() + line.ascent();
        for (const auto& [box, colour] : block->backgrounds) {
            EXPECT_GE(box.top(), line.y() - 0.01) << c.code;
            EXPECT_LE(box.bottom(), line.y() + line.height() + 0.01) << c.code;
            EXPECT_NEAR(box.top(), baseline - codeMetrics.ascent(), 0.5) << c.code;
            EXPECT_NEAR(box.bottom(), baseline + codeMetrics.descent(), 0.5) << c.code;
            if (c.larger) {
                EXPECT_LT(box.height(), line.height() * 0.7) << c.code;
            }
        }
    }
}
