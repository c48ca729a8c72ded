// A paragraph with a link or inline code every few words is laid out in time linear in its
// length: the work of placing its decorations, per character, stays the same as it grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/detail/text.h"
#include "tests/support/decorated_paragraph.h"

using namespace talvo::ui;
using namespace talvo::ui::detail;
using talvo::test::decoratedParagraph;

TEST(TextLayoutScaling, DecoratedRunsArePlacedInWorkLinearInTheParagraph) {
    TextStyle style;
    style.font = Font::system(15);
    std::vector<double> perCharacter;
    for (std::size_t kb : {10, 20, 40, 80}) {
        const auto runs = decoratedParagraph(kb * 1000);
        const std::uint64_t before = decorationSteps();
        const auto block = layoutTextUncached(runs, style, 320.0, std::nullopt);
        ASSERT_GT(block->lines, 10);
        ASSERT_FALSE(block->links.empty());
        ASSERT_FALSE(block->backgrounds.empty());
        perCharacter.push_back(double(decorationSteps() - before) / double(kb * 1000));
    }
    // Quadratic work would grow eightfold from 10 to 80 KB.
    for (std::size_t i = 1; i < perCharacter.size(); ++i)
        EXPECT_LT(perCharacter[i] / perCharacter[0], 1.25) << "at " << (10 << i) << " KB";
}
