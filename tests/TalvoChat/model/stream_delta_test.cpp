// The one reader of a model answer's first choice and of a stream chunk's text delta, which
// the chat, the project agent and the studio read their pieces through.
#include "TalvoChat/model/stream_delta.h"

#include "TalvoChat/model/decode.h"

#include <gtest/gtest.h>

#include <optional>

namespace talvo {
namespace {

// deltaText() gives a pointer, null when there is no such text. The text is copied into the result
// because `value` ends with this function. The chunk must be a JSON object, since object() is
// dereferenced.
std::optional<std::string> delta(const char* chunk, std::string_view member = "content") {
    const JSONValue value = decode<JSONValue>(chunk);
    const std::string* text = deltaText(*value.object(), member);
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

TEST(StreamDelta, ReadsTheFirstChoicesDeltaWhenEveryStepIsOfItsKind) {
    // A step of the wrong kind gives no text instead of an error. The choices array is judged as a
    // whole: a 5 after a good first choice spoils it, and a 5 in front isn't skipped to reach the
    // next choice. With two good choices, the first one's "a" is read.
    const struct {
        const char* chunk;
        std::optional<std::string> content;
    } cases[] = {
        {R"({"choices":[{"index":0,"delta":{"content":"Hel"}}]})", "Hel"},
        {R"({"choices":[{"delta":{"content":"مرحبا"}}]})", "مرحبا"},
        {R"({"choices":[{"delta":{"content":""}}]})", ""},  // an empty piece is still the delta's
        {R"({"choices":[{"delta":{"content":"a"}},{"delta":{"content":"b"}}]})", "a"},
        {R"({"choices":[{"delta":{"content":null}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"content":7}}]})", std::nullopt},
        {R"({"choices":[{"delta":{"role":"assistant"}}]})", std::nullopt},
        {R"({"choices":[{"delta":"content"}]})", std::nullopt},
        {R"({"choices":[{"message":{"content":"whole"}}]})", std::nullopt},
        {R"({"choices":[]})", std::nullopt},
        {R"({"choices":{"delta":{"content":"x"}}})", std::nullopt},
        {R"({"choices":[{"delta":{"content":"x"}},5]})", std::nullopt},
        {R"({"choices":[5,{"delta":{"content":"x"}}]})", std::nullopt},
        {R"({"delta":{"content":"x"}})", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(delta(c.chunk), c.content) << c.chunk;
}

TEST(StreamDelta, OtherMembersOfTheDeltaAndTheFirstChoice) {
    const char* chunk = R"({"choices":[{"delta":{"content":"a","reasoning_content":"why"},"text":"t"}]})";
    EXPECT_EQ(delta(chunk, "reasoning_content"), "why");
    EXPECT_EQ(delta(chunk, "missing"), std::nullopt);
    const JSONValue value = decode<JSONValue>(chunk);
    // The steps deltaText() covers can also be taken singly. "text" sits on the choice itself,
    // beside delta, so it is read from there.
    const JSONValue::Object* choice = firstChoice(*value.object());
    ASSERT_TRUE(choice);
    EXPECT_EQ(*textMember(*choice, "text"), "t");
    EXPECT_TRUE(streamDelta(*value.object()));
}

}  // namespace
}  // namespace talvo
