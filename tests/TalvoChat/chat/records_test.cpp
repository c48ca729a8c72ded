/*
 * These tests pin down the small value types behind a chat: identifiers, dates, titles, preview
 * text, record equality and the readiness rule of the configuration. Each test builds its own
 * values and shares no state with the others, so they can run in any order. The preview and
 * equality tests get their records from the message() helper, while the title tests call
 * makeConversationTitle directly with text, an image flag and a language.
 */
#include "TalvoChat/chat/chat_configuration.h"
#include "TalvoChat/chat/chat_records.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace talvo {
namespace {

TEST(UUIDTest, RandomIdsAreVersionFourUpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string text = UUID::random().uuidString();
        // The third group must start with 4, the version, and the fourth with 8, 9, A or B, the
        // variant bits.
        EXPECT_TRUE(std::regex_match(text, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
            << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(UUIDTest, ParsesTheCanonicalFormInEitherCaseOnly) {
    const auto upper = UUID::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF");
    const auto lower = UUID::parse("6f9619ff-8b86-4011-b42d-00c04fc964ff");
    // An assertion, not an expectation, because the lines below dereference both results.
    ASSERT_TRUE(upper && lower);
    EXPECT_EQ(*upper, *lower);
    EXPECT_EQ(lower->uuidString(), "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    // The misplaced hyphen and the leading space both keep the total at 36 characters, so a length
    // check alone would not reject them.
    for (const char* bad : {"", "6F9619FF8B864011B42D00C04FC964FF", "{6F9619FF-8B86-4011-B42D-00C04FC964FF}",
                            "6F9619FF-8B86-4011-B42D-00C04FC964F", "6F9619FF-8B86-4011-B42D-00C04FC964FFF",
                            "6F9619FG-8B86-4011-B42D-00C04FC964FF", "6F9619F-F8B86-4011-B42D-00C04FC964FF",
                            " F9619FF-8B86-4011-B42D-00C04FC964FF"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
}

TEST(DateTest, CountsSecondsFromTheStartOf2001) {
    EXPECT_EQ(Date::fromUnixTime(978307200.0).timeIntervalSinceReferenceDate, 0.0);
    EXPECT_EQ(Date::fromUnixTime(978393600.5).timeIntervalSinceReferenceDate, 86400.5);  // 2001-01-02 00:00:00.5
    EXPECT_EQ(Date{-978307200.0}.unixTime(), 0.0);

    // The quarter second is exact in binary, which lets the round trip be compared with ==; the
    // current time below has an arbitrary fraction and needs a tolerance.
    const Date date{787000001.25};
    EXPECT_EQ(Date::fromTimePoint(date.timePoint()), date);
    const auto now = std::chrono::system_clock::now();
    EXPECT_NEAR(Date::fromTimePoint(now).unixTime(), std::chrono::duration<double>(now.time_since_epoch()).count(), 1e-3);
}

TEST(MakeTitleTest, FollowsTheTitleRule) {
    const std::string fortySix(46, 'a');
    const std::string cutWithSpace = std::string(45, 'b') + " " + "cdef";  // cut at 46 ends in a space
    // CR and LF each become one space, so "a\r\nb" gives two, while inner runs stay as they are.
    // Trimming also covers U+00A0 and U+3000. The image flag picks the fallback title when the
    // trimmed text is empty.
    struct Case {
        std::string text;
        bool images;
        ResolvedLanguage language;
        std::string title;
    } cases[] = {
        {"  hello\nworld  ", false, ResolvedLanguage::english, "hello world"},
        {"a\r\nb", false, ResolvedLanguage::english, "a  b"},
        {"keep   inner   runs", false, ResolvedLanguage::english, "keep   inner   runs"},
        {fortySix, false, ResolvedLanguage::english, fortySix},
        {fortySix + "z", false, ResolvedLanguage::english, fortySix + "\u2026"},
        {cutWithSpace, false, ResolvedLanguage::english, std::string(45, 'b') + "\u2026"},
        {"", false, ResolvedLanguage::english, "New chat"},
        {" \n ", false, ResolvedLanguage::arabic, "محادثة جديدة"},
        {"   ", true, ResolvedLanguage::english, "New image"},
        {"", true, ResolvedLanguage::arabic, "صورة جديدة"},
        {"\u00A0text\u3000", false, ResolvedLanguage::english, "text"},
    };
    for (const Case& c : cases) EXPECT_EQ(makeConversationTitle(c.text, c.images, c.language), c.title) << c.text;
}

TEST(MakeTitleTest, CountsCharactersAsTheReaderSeesThem) {
    // 47 family emoji (each several scalars) and 47 Arabic letters with a mark each.
    std::string family;
    std::string marked;
    for (int i = 0; i < 47; ++i) {
        // One family is five scalars and 18 bytes but counts as one character, so a limit applied
        // to bytes or scalars would cut far too early.
        family += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
        marked += "\u0628\u064E";
    }
    std::string familyCut;
    std::string markedCut;
    for (int i = 0; i < 46; ++i) {
        familyCut += "\U0001F468\u200D\U0001F469\u200D\U0001F467";
        markedCut += "\u0628\u064E";
    }
    EXPECT_EQ(makeConversationTitle(family, false, ResolvedLanguage::english), familyCut + "\u2026");
    EXPECT_EQ(makeConversationTitle(marked, false, ResolvedLanguage::arabic), markedCut + "\u2026");
    // 46 marked letters are 92 scalars, yet they fit the limit and get no ellipsis.
    const std::string fortySixMarked = markedCut;
    EXPECT_EQ(makeConversationTitle(fortySixMarked, false, ResolvedLanguage::arabic), fortySixMarked);
}

// Every call draws a new random id, so a test that needs equal messages copies one instead of
// calling this twice.
ChatMessage message(ChatMessage::Role role, std::string text, std::optional<std::string> error = std::nullopt) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    m.error = std::move(error);
    return m;
}

TEST(PreviewTextTest, PrefersTheNewestReplyWithText) {
    using Role = ChatMessage::Role;
    Conversation c;
    EXPECT_EQ(c.previewText(), "");

    // The failed reply has no text and is passed over; the older answer still wins over the newer
    // question.
    c.messages = {message(Role::user, "first question"), message(Role::assistant, "first answer"),
                  message(Role::user, "second question"), message(Role::assistant, "", "failed")};
    EXPECT_EQ(c.previewText(), "first answer");

    c.messages = {message(Role::user, "only question"), message(Role::assistant, "", "failed"),
                  message(Role::user, "")};
    EXPECT_EQ(c.previewText(), "") << "the newest user message counts whatever its text";
    c.messages.pop_back();
    EXPECT_EQ(c.previewText(), "only question");
}

TEST(RecordsTest, EqualityComparesEveryFieldAndTheEmptyReplyRule) {
    using Role = ChatMessage::Role;
    ChatMessage a = message(Role::assistant, "");
    EXPECT_TRUE(a.isEmptyReply());
    ChatMessage b = a;
    EXPECT_EQ(a, b);
    b.modelID = "talvo-sorvik";
    EXPECT_NE(a, b);
    b = a;
    // An assistant message with no text is an empty reply just while its error is absent; even an
    // empty error string ends that.
    b.error = "";
    EXPECT_NE(a, b) << "an empty error is not an absent one";
    EXPECT_FALSE(b.isEmptyReply());
    EXPECT_FALSE(message(Role::user, "").isEmptyReply());

    ImageAttachment x{UUID::random(), {1, 2, 3}, "image/jpeg", 2, 1};
    ImageAttachment y = x;
    EXPECT_EQ(x.data.shared(), y.data.shared()) << "a copy shares the bytes";
    EXPECT_EQ(std::hash<ImageAttachment>{}(x), std::hash<ImageAttachment>{}(y));
    EXPECT_EQ(x, (ImageAttachment{x.id, {1, 2, 3}, "image/jpeg", 2, 1})) << "equal bytes in another buffer";
    // This gives y a buffer of its own; x keeps the old bytes, so the two differ.
    y.data = ImageData({1, 2, 4});
    EXPECT_NE(x, y);
    EXPECT_EQ(rawValue(Role::assistant), "assistant");
    EXPECT_FALSE(roleFromRawValue("system"));
    EXPECT_FALSE(roleFromRawValue("User"));
}

TEST(ChatConfigurationTest, ReadyWithAKeyOrALinkedDevice) {
    ChatConfiguration configuration;
    // A key made up of whitespace, the no-break space included, counts as no key.
    configuration.apiKey = " \t\n\u00A0";
    EXPECT_FALSE(configuration.isReady());
    configuration.deviceLinked = true;
    EXPECT_TRUE(configuration.isReady());
    // Unlinking again makes the last check depend on the key alone.
    configuration.deviceLinked = false;
    configuration.apiKey = "sk-1";
    EXPECT_TRUE(configuration.isReady());
}

}  // namespace
}  // namespace talvo
