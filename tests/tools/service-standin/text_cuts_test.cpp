// The stand-in cuts titles and streamed pieces by characters: a cut through a UTF-8
// sequence makes the JSON answer that carries it fail.
#include "tools/service-standin/route_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvo::standin {
namespace {

TEST(StandinTextCuts, NeverSplitACharacter) {
    const std::string arabic = "صمم بوسترًا";     // two bytes a letter, a combining mark
    const std::string mixed = "a😀b€c";            // one, four, one, three and one bytes
    EXPECT_EQ(leadingCharacters(arabic, 3), "صمم");
    EXPECT_EQ(leadingCharacters(mixed, 2), "a😀");
    EXPECT_EQ(leadingCharacters(mixed, 40), mixed);
    EXPECT_EQ(leadingCharacters("", 5), "");
    EXPECT_EQ(characterPieces(mixed, 2), (std::vector<std::string>{"a😀", "b€", "c"}));
    for (const std::string& text : {arabic, mixed}) {
        std::string joined;
        for (const std::string& piece : characterPieces(text, 1)) {
            EXPECT_NO_THROW((void)nlohmann::json(piece).dump()) << piece;
            joined += piece;
        }
        EXPECT_EQ(joined, text);
    }
}

}  // namespace
}  // namespace talvo::standin
