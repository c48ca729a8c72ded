// Cached text layouts: a height limit the lines fit in takes the layout made without one, and
// any other gives what a fresh layout at that height gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/detail/text.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"

using namespace talvo::ui;
using namespace talvo::ui::detail;

namespace {

void expectLaidOutAlike(const TextBlock& a, const TextBlock& b, const std::string& what) {
    EXPECT_EQ(a.lines, b.lines) << what;
    EXPECT_EQ(a.size.width, b.size.width) << what;
    EXPECT_EQ(a.size.height, b.size.height) << what;
    EXPECT_EQ(a.truncated, b.truncated) << what;
    EXPECT_EQ(a.scale, b.scale) << what;
    EXPECT_EQ(a.firstBaseline, b.firstBaseline) << what;
    EXPECT_EQ(a.lastBaseline, b.lastBaseline) << what;
    ASSERT_TRUE(a.layout && b.layout) << what;
    EXPECT_EQ(a.layout->text(), b.layout->text()) << what;
    for (int i = 0; i < a.lines && i < b.lines; ++i) {
        EXPECT_EQ(a.layout->lineAt(i).textLength(), b.layout->lineAt(i).textLength()) << what << ", line " << i;
        EXPECT_EQ(a.layout->lineAt(i).position(), b.layout->lineAt(i).position()) << what << ", line " << i;
    }
}

}  // namespace

TEST(TextCache, AHeightLimitLaysOutAsAFreshLayoutAndSharesTheUnlimitedOneWhereTheLinesFit) {
    std::string wraps;
    for (int i = 0; i < 8; ++i) wraps += "words that wrap ";
    TextStyle plain;
    plain.font = Font::system(15);
    TextStyle twoLines = plain;
    twoLines.lineLimit = 2;
    TextStyle shrinks = plain;  // a long line shrinks to fit before it is cut
    shrinks.lineLimit = 1;
    shrinks.minimumScaleFactor = 0.5;
    TextStyle spaced = plain;
    spaced.lineSpacing = 6;
    const struct {
        std::string name, text;
        TextStyle style;
        double width;
    } cases[] = {
        {"one line", "Project number 7", plain, 200},
        {"wrapped", wraps, plain, 120},
        {"two lines at most", wraps, twoLines, 120},
        {"shrunk", wraps, shrinks, 200},
        {"spaced lines", wraps, spaced, 160},
        {"Arabic wrapped", "مشروع رقم سبعة لموقع صغير فيه نموذج حجز ومعرض صور", plain, 90},
    };
    for (const auto& c : cases) {
        const std::vector<TextRun> runs{TextRun{.text = c.text}};
        const auto unlimited = layoutText(runs, c.style, c.width, std::nullopt);
        const double tall = unlimited->size.height;
        ASSERT_GT(tall, 0) << c.name;
        const std::optional<double> heights[] = {std::numeric_limits<double>::infinity(), tall * 3, tall, tall - 0.4,
                                                 tall - 1, tall / 2, 0};
        for (const auto& h : heights) {
            const std::string what = c.name + " at height " + std::to_string(*h);
            const auto cached = layoutText(runs, c.style, c.width, h);
            expectLaidOutAlike(*cached, *layoutTextUncached(runs, c.style, c.width, h), what);
            const bool sameAsUnlimited = cached->lines == unlimited->lines && cached->size.height == unlimited->size.height;
            if (sameAsUnlimited) {
                EXPECT_EQ(cached.get(), unlimited.get()) << what << ": laid out again";
            }
        }
        // Lines that fit are laid out once for every height they fit in.
        const std::uint64_t before = charactersLaidOut();
        for (const double h : {tall, tall * 3, tall + 0.25}) layoutText(runs, c.style, c.width, h);
        EXPECT_EQ(charactersLaidOut(), before) << c.name;
    }
}

// A height asked for first is laid out as it asks: a long paragraph cut to a few lines is not
// laid out whole besides, and a height that cut nothing serves no height at all.
TEST(TextCache, AHeightAskedForFirstLaysTheTextOutOnce) {
    TextStyle s;
    s.font = Font::system(15);
    std::string paragraph;
    for (int i = 0; i < 200; ++i) paragraph += "words that wrap ";
    const std::vector<TextRun> longRuns{TextRun{.text = paragraph}};
    std::uint64_t before = charactersLaidOut();
    const auto cut = layoutText(longRuns, s, 120.0, 40.0);
    EXPECT_TRUE(cut->truncated);
    // The paragraph, and the lines kept with their ellipsis: less than twice the paragraph.
    EXPECT_LT(charactersLaidOut() - before, 2 * paragraph.size());

    const std::vector<TextRun> shortRuns{TextRun{.text = "Asked for at a height first"}};
    before = charactersLaidOut();
    const auto tall = layoutText(shortRuns, s, 200.0, 60.0);
    EXPECT_EQ(layoutText(shortRuns, s, 200.0, std::nullopt).get(), tall.get());
    EXPECT_EQ(layoutText(shortRuns, s, 200.0, 30.0).get(), tall.get());
    EXPECT_EQ(charactersLaidOut() - before, std::string("Asked for at a height first").size());
}

// No width and an unbounded one lay out alike, and so do nothing and less.
TEST(TextCache, WidthsThatLayOutAlikeShareALayout) {
    TextStyle s;
    s.font = Font::system(13);
    const std::vector<TextRun> runs{TextRun{.text = "Updated 3 days ago"}};
    EXPECT_EQ(layoutText(runs, s, std::nullopt, std::nullopt).get(),
              layoutText(runs, s, std::numeric_limits<double>::infinity(), std::nullopt).get());
    EXPECT_EQ(layoutText(runs, s, 0.0, std::nullopt).get(), layoutText(runs, s, -3.0, std::nullopt).get());
    EXPECT_NE(layoutText(runs, s, 0.0, std::nullopt).get(), layoutText(runs, s, 40.0, std::nullopt).get());
}

// A row of texts in stacks is offered heights by turns (none, nothing, unbounded, what it
// measured); its texts are laid out at the widths they are offered, not again for each height.
TEST(TextCache, ARowOfStackedTextsLaysEachTextOutOnlyForTheWidthsItIsOffered) {
    const std::vector<std::string> texts{"A project title", "A small site with a booking form and a gallery.",
                                         "3 days ago", "ready"};
    std::size_t characters = 0;
    for (const auto& t : texts) characters += QString::fromStdString(t).size();
    HarnessOptions o;
    o.size = {393, 852};
    const std::uint64_t before = charactersLaidOut();
    Harness h(VStack({HStack(VAlign::center, 12, {
                          Image(Symbol{"hammer"}),
                          VStack(HAlign::leading, 4, {
                              HStack(VAlign::center, 6, {Text(texts[0]).lineLimit(1), Text(texts[3]).padding(4)}),
                              Text(texts[1]).font(Font::system(11.5)).lineLimit(1),
                              HStack(VAlign::center, 10, {Text(texts[2])}).font(Font::system(9.5)),
                          }),
                          Spacer(2),
                      })
                          .padding(12)}),
              o);
    ASSERT_TRUE(h.findText(texts[1]));
    // Each text is measured at no width, at an unbounded one and at its share or two, a line
    // cut short laid out once more: about five layouts of each, where each height offered
    // laid it out again (seventeen).
    EXPECT_LE(double(charactersLaidOut() - before) / double(characters), 7.0);
}
