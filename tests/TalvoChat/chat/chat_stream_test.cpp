/*
 * Feeds hand-written server answers to the chat stream decoder and compares the texts, end marks
 * and errors that come out. Bytes go through a StreamLineSplitter, which hands back whole lines,
 * and decodeStreamLine turns a line into a piece, the end mark or nothing, or throws a
 * TalvoAPIError. readStream joins the two steps for the reader tests, while the other tests call
 * the decoding and error functions directly.
 */
#include "TalvoChat/chat/chat_stream.h"

#include "talvo_build_config.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

using Kind = StreamLine::Kind;

// Reads a body the way the chat producer does: line by line as bytes arrive, stopping
// at "[DONE]"; pieces yielded before an error stay delivered.
struct StreamOutcome {
    std::vector<std::string> pieces;
    bool done = false;
    std::optional<TalvoAPIError> error;
    // Counts a line before it is decoded, so blank lines, ignored lines and the line that throws
    // are included.
    std::size_t linesRead = 0;
};

// The splitter lives across the whole loop because a line may begin in one read and end in a later
// one. Splitting, decoding and finishing share one try, so an error keeps the pieces gathered so
// far.
StreamOutcome readStream(const std::vector<std::string>& reads) {
    StreamOutcome out;
    StreamLineSplitter splitter;
    const auto take = [&](const std::string& line) {
        ++out.linesRead;
        const StreamLine decoded = decodeStreamLine(line);
        if (decoded.kind == Kind::done) out.done = true;
        if (decoded.kind == Kind::piece) out.pieces.push_back(decoded.text);
    };
    try {
        for (const std::string& bytes : reads) {
            for (const std::string& line : splitter.append(bytes)) {
                take(line);
                // Returns from inside the inner loop, since one read can hold lines after the end
                // mark that must stay undecoded.
                if (out.done) return out;
            }
        }
        // A body may stop without a line break, and its last line is then still waiting in the
        // splitter. That line can itself be a piece, the end mark or an error.
        if (auto last = splitter.finish()) take(*last);
    } catch (const TalvoAPIError& error) {
        out.error = error;
    }
    return out;
}

// Pastes content into the JSON without escaping it, so it must hold no quote, backslash or control
// character. No line break is added; the callers pick their own.
std::string delta(const std::string& content) {
    return R"(data: {"id":"c1","choices":[{"index":0,"delta":{"content":")" + content + R"("}}]})";
}

// The line must start with exactly "data:", so "Data:" and a leading space give nothing. Blanks
// around the payload are dropped, yet "[DONE] x" is no end mark. In the first choice, delta
// content comes before message content and that before text, with null passed over: null, "m" and
// "t" give "m". A stray 5 beside a good choice spoils the chunk, which is then ignored and not an
// error.
TEST(StreamLineTest, DecodesEachKindOfLine) {
    struct Case {
        std::string line;
        // A row with {} expects a default StreamLine, which carries nothing. In the last row the
        // byte C3 opens a two-byte sequence that 28 cannot continue, so the payload is not valid
        // UTF-8.
        StreamLine expected;
    } cases[] = {
        {delta("Hello"), {Kind::piece, "Hello"}},
        {R"(data:{"choices":[{"delta":{"content":" wor\u0644d"}}]})", {Kind::piece, " wor\u0644d"}},
        {"data: [DONE]", {Kind::done, {}}},
        {"data:[DONE]", {Kind::done, {}}},
        {"data:   [DONE]  \t", {Kind::done, {}}},
        {"data: [DONE] x", {}},
        {"", {}},
        {"event: message", {}},
        {": keep-alive comment", {}},
        {"Data: [DONE]", {}},
        {" data: [DONE]", {}},
        {"data:", {}},
        {"data:    ", {}},
        {"data: not json", {}},
        {R"(data: {"choices":[{"delta":{"content":"unterminated)", {}},
        {"data: [1,2]", {}},
        {"data: \"text\"", {}},
        {R"(data: {"choices":[{"delta":{"content":""}}]})", {}},
        {R"(data: {"choices":[{"delta":{"content":null}}]})", {}},
        {R"(data: {"choices":[{"delta":{"role":"assistant"}}]})", {}},
        {R"(data: {"choices":[]})", {}},
        {R"(data: {"choices":{"delta":{"content":"x"}}})", {}},
        {R"(data: {"choices":[{"delta":{"content":"x"}}, 5]})", {}},
        {R"(data: {"choices":[{"text":"plain"}]})", {Kind::piece, "plain"}},
        {R"(data: {"choices":[{"message":{"content":"whole"}}]})", {Kind::piece, "whole"}},
        {R"(data: {"choices":[{"delta":{"content":null},"message":{"content":"m"},"text":"t"}]})", {Kind::piece, "m"}},
        {R"(data: {"choices":[{"delta":{"content":"d"},"text":"t"}]})", {Kind::piece, "d"}},
        {R"(data: {"error":"just text","choices":[{"delta":{"content":"still read"}}]})", {Kind::piece, "still read"}},
        {R"(data: {"usage":{"total_tokens":12},"choices":[]})", {}},
        {"data: {\"choices\":[{\"delta\":{\"content\":\"\xC3\x28\"}}]}", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(decodeStreamLine(c.line), c.expected) << c.line;
}

// An error object outranks the choices beside it: the text "no" is dropped and the call throws.
// The HTTP answer had already succeeded by then, hence status 200, which the English text leaves
// out.
TEST(StreamLineTest, ErrorObjectInAChunkEndsTheStreamWithStatus200) {
    try {
        decodeStreamLine(R"(data: {"error":{"message":"quota exceeded","type":"x"},"choices":[{"delta":{"content":"no"}}]})");
        FAIL() << "expected an error";
    } catch (const TalvoAPIError& error) {
        EXPECT_EQ(error, TalvoAPIError::http(200, "quota exceeded"));
        EXPECT_EQ(error.englishText(), "Talvo could not complete the request: quota exceeded");
    }
    try {
        textFromChunk(R"({"error":{"code":5}})");
        FAIL() << "expected an error";
    } catch (const TalvoAPIError& error) {
        EXPECT_EQ(error, TalvoAPIError::http(200));
    }
}

TEST(StreamReaderTest, DeltasThenDoneAndNothingAfterIt) {
    const std::string body = delta("A") + "\n\n" + delta("B") + "\n\ndata: [DONE]\n\n" + delta("late") + "\n";
    const StreamOutcome out = readStream({body});
    EXPECT_EQ(out.pieces, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(out.done);
    // A, blank, B, blank and "[DONE]" make five; the blank line after the end mark and "late" are
    // left.
    EXPECT_EQ(out.linesRead, 5u) << "lines after [DONE] are never decoded";
    EXPECT_FALSE(out.error);
}

TEST(StreamReaderTest, ChunksSplitAnywhereAcrossReadsGiveTheSamePieces) {
    // Mixes "\r\n" and a lone "\r" with multi-byte letters. The cuts below therefore also fall
    // between "\r" and "\n" and inside a letter, where a careless splitter would see an extra line
    // or half a character.
    const std::string body = ": hello\r\nevent: delta\r\n" + delta("سلام") + "\r\n\r\n" + delta("!") + "\rdata: [DONE]\r\n";
    for (std::size_t cut = 0; cut <= body.size(); ++cut) {
        for (std::size_t second = cut; second <= body.size(); second += 7) {
            const StreamOutcome out =
                readStream({body.substr(0, cut), body.substr(cut, second - cut), body.substr(second)});
            ASSERT_EQ(out.pieces, (std::vector<std::string>{"سلام", "!"})) << cut << "/" << second;
            ASSERT_TRUE(out.done);
        }
    }
}

TEST(StreamReaderTest, BodyEndingWithoutDoneOrLineBreakStillDeliversItsLastLine) {
    const StreamOutcome out = readStream({delta("one") + "\n" + delta("two")});
    EXPECT_EQ(out.pieces, (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(out.done);
    EXPECT_FALSE(out.error);
}

TEST(StreamReaderTest, PiecesBeforeAnErrorChunkStayDelivered) {
    const StreamOutcome out =
        readStream({delta("partial") + "\n", R"(data: {"error":{"message":"overloaded"}})" "\n", delta("never") + "\n"});
    EXPECT_EQ(out.pieces, std::vector<std::string>{"partial"});
    ASSERT_TRUE(out.error);
    EXPECT_EQ(*out.error, TalvoAPIError::http(200, "overloaded"));
}

TEST(StreamReaderTest, OverlongLineEndsTheStreamInsteadOfGrowingWithoutBound) {
    StreamLineSplitter splitter(64);
    // The limit is inclusive and leaves out the line break: 64 bytes pass. Next, 40 bytes wait as
    // an unfinished line, and 40 more make 80, over 64, so the append throws without waiting for a
    // break.
    EXPECT_EQ(splitter.append(std::string(64, 'x') + "\n").size(), 1u);
    EXPECT_TRUE(splitter.append(std::string(40, 'y')).empty());
    EXPECT_THROW(splitter.append(std::string(40, 'y')), TalvoAPIError) << "a line that never ends is capped too";
    try {
        StreamLineSplitter small(8);
        // The 15 bytes before the break exceed 8, so a complete line is measured too, and not just
        // a pending one.
        small.append("data: 123456789\n");
        FAIL();
    } catch (const TalvoAPIError& error) {
        EXPECT_EQ(error.kind(), TalvoAPIError::Kind::tooLarge);
    }
}

// A whole answer is read from message content, then from text; a delta is not looked at. An error
// object beside the choices does not throw here, unlike in a streamed chunk. pieceFromCompletion
// is the strict form, which throws when there is no text to give.
TEST(CompletionBodyTest, ReadsTheMessageContentOrText) {
    EXPECT_EQ(textFromCompletion(R"({"choices":[{"message":{"role":"assistant","content":"Hi"}}]})"), "Hi");
    EXPECT_EQ(textFromCompletion(R"({"choices":[{"message":{"content":null},"text":"T"}]})"), "T");
    EXPECT_EQ(textFromCompletion(R"({"choices":[{"delta":{"content":"D"}}]})"), std::nullopt);
    EXPECT_EQ(textFromCompletion(R"({"error":{"message":"x"},"choices":[{"text":"ok"}]})"), "ok");
    EXPECT_EQ(textFromCompletion(R"({"choices":[]})"), std::nullopt);
    EXPECT_EQ(textFromCompletion(""), std::nullopt);
    EXPECT_EQ(pieceFromCompletion(R"({"choices":[{"message":{"content":"whole answer"}}]})"), "whole answer");
    for (const char* body : {"", R"({"choices":[{"message":{"content":""}}]})", "<html>"}) {
        try {
            pieceFromCompletion(body);
            ADD_FAILURE() << body;
        } catch (const TalvoAPIError& error) {
            EXPECT_EQ(error.englishText(), "Talvo returned an unreadable response. Missing choices[0].message.content.");
        }
    }
}

// The detail comes from error.message, then from the top-level message, then from the trimmed body
// itself, which is why an error object with only a code is quoted whole. Invalid UTF-8 leaves the
// detail empty.
TEST(ErrorBodyTest, FindsTheDetail) {
    EXPECT_EQ(errorFromBody(418, R"({"error":{"message":"I'm a teapot","type":"x"}})"), TalvoAPIError::http(418, "I'm a teapot"));
    EXPECT_EQ(errorFromBody(400, R"({"message":"outer"})"), TalvoAPIError::http(400, "outer"));
    EXPECT_EQ(errorFromBody(400, R"({"error":"text","message":"outer"})"), TalvoAPIError::http(400, "outer"));
    EXPECT_EQ(errorFromBody(400, ""), TalvoAPIError::http(400));
    EXPECT_EQ(errorFromBody(400, "  \n <h1>Bad gateway</h1>\n"), TalvoAPIError::http(400, "<h1>Bad gateway</h1>"));
    EXPECT_EQ(errorFromBody(400, R"({"error":{"code":1}})"), TalvoAPIError::http(400, R"({"error":{"code":1}})"));
    EXPECT_EQ(errorFromBody(400, "\xFF\xFE bad bytes"), TalvoAPIError::http(400, ""));

    std::string arabic;
    std::string cut;
    // Each round adds one letter and one vowel mark: two code points, four bytes. Keeping 260
    // pairs shows that the limit counts characters as a reader sees them; counting code points
    // would stop after 130 pairs, counting bytes after 65.
    for (int i = 0; i < 300; ++i) {
        arabic += "\u0628\u064E";
        if (i < 260) cut += "\u0628\u064E";
    }
    EXPECT_EQ(errorFromBody(500, arabic).detail(), cut) << "cut at 260 characters, marks kept with their letters";
}

TEST(ContentTypeTest, EventStreamIsFoundInAnyCaseWithParameters) {
    EXPECT_TRUE(isEventStream("text/event-stream"));
    EXPECT_TRUE(isEventStream("Text/Event-Stream; charset=utf-8"));
    EXPECT_FALSE(isEventStream("application/json"));
    EXPECT_FALSE(isEventStream(""));
}

// The status picks the sentence. The rows for 401, 404 and 599 have fixed texts that leave their
// detail out, while 600 falls outside the busy-server range and takes the general form with its
// number. 418 takes that form too, followed by the detail when there is one.
TEST(TalvoAPIErrorTest, TextsInBothLanguages) {
    struct Case {
        TalvoAPIError error;
        std::string english;
        std::string arabic;
    } cases[] = {
        {TalvoAPIError::http(401, "ignored"), "This device is not linked or its session expired. Link it in Settings.",
         "الجهاز غير مرتبط أو انتهت صلاحيته. اربط الجهاز من الإعدادات."},
        {TalvoAPIError::http(403), "This device is not linked or its session expired. Link it in Settings.",
         "الجهاز غير مرتبط أو انتهت صلاحيته. اربط الجهاز من الإعدادات."},
        {TalvoAPIError::http(402), "Your Talvo balance is too low. Top up your account and try again.",
         "رصيد تالفو غير كافٍ. اشحن حسابك من لوحة التحكم ثم أعد المحاولة."},
        {TalvoAPIError::http(404, "x"), "The model or endpoint was not found. Check the API URL and model.",
         "لم يتم العثور على النموذج أو المسار. تحقق من عنوان API واسم النموذج."},
        {TalvoAPIError::http(429), "Too many requests right now. Wait a moment and retry.",
         "طلبات كثيرة جدًا الآن. انتظر لحظات ثم أعد المحاولة."},
        {TalvoAPIError::http(500), "Talvo's server is busy. Please retry shortly.", "خادم تالفو مشغول الآن. أعد المحاولة بعد قليل."},
        {TalvoAPIError::http(599, "x"), "Talvo's server is busy. Please retry shortly.", "خادم تالفو مشغول الآن. أعد المحاولة بعد قليل."},
        {TalvoAPIError::http(418, "I'm a teapot"), "Talvo could not complete the request (418): I'm a teapot",
         "تعذّر إكمال الطلب (418): I'm a teapot"},
        {TalvoAPIError::http(418), "Talvo could not complete the request (418).", "تعذّر إكمال الطلب من تالفو (418)."},
        {TalvoAPIError::http(600, ""), "Talvo could not complete the request (600).", "تعذّر إكمال الطلب من تالفو (600)."},
        // An error inside a successful answer has no status worth showing.
        {TalvoAPIError::http(200, "quota exceeded"), "Talvo could not complete the request: quota exceeded",
         "تعذّر إكمال الطلب: quota exceeded"},
        {TalvoAPIError::http(200), "Talvo could not complete the request.", "تعذّر إكمال الطلب من تالفو."},
        {TalvoAPIError::tooLarge(), "The answer was too large to show.", "الرد أكبر من أن يُعرض."},
        {TalvoAPIError::malformedResponse("No HTTP response."), "Talvo returned an unreadable response. No HTTP response.",
         "وصل رد غير مفهوم من تالفو. No HTTP response."},
        {TalvoAPIError::transport(""), "Couldn't reach Talvo. Check your connection.",
         "تعذّر الاتصال بتالفو. تحقق من اتصالك بالشبكة."},
        {TalvoAPIError::transport("Timed out."), "Couldn't reach Talvo. Timed out.", "تعذّر الاتصال بتالفو. Timed out."},
        {TalvoAPIError::invalidBaseURL(), std::string("Invalid API URL. Use an address like ") + TALVO_DEFAULT_API_BASE_URL,
         std::string("عنوان API غير صالح. استخدم عنوانًا مثل ") + TALVO_DEFAULT_API_BASE_URL},
        {TalvoAPIError::missingAPIKey(), "Link this device to your Talvo account in Settings first.",
         "اربط هذا الجهاز بحساب تالفو من الإعدادات."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.englishText(), c.english);
        EXPECT_EQ(c.error.arabicText(), c.arabic);
        EXPECT_EQ(c.error.message(ResolvedLanguage::english), c.english);
        EXPECT_EQ(c.error.message(ResolvedLanguage::arabic), c.arabic);
        EXPECT_STREQ(c.error.what(), c.english.c_str()) << "the localised description is the English text";
    }
}

}  // namespace
}  // namespace talvo
