/*
 * Tests how conversations are turned into JSON and back, and how ConversationStore keeps that JSON
 * in one private file. The file format tests mainly call encodeConversations and
 * decodeConversations on strings; the store tests write real files in a temporary folder and look
 * at what load and save leave on disk. Two rules run through both: one bad value refuses the whole
 * file, and a refused file is kept aside instead of being overwritten. The later tests cover large
 * files read in pieces and messages that stay in the file's form until first use, comparing both
 * with plain decoding.
 */
#include "TalvoChat/chat/conversation_store.h"

#include "platform/store/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace talvo {
namespace {

namespace fs = std::filesystem;
using Role = ChatMessage::Role;

// Trailing line breaks are cut off because the encoder writes none, and the round trip compares
// every byte.
std::string fixture() {
    std::string text = test::readFile(test::sourceDir() / "tests/fixtures/chat/conversations.json");
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    EXPECT_FALSE(text.empty()) << "fixture missing";
    return text;
}

unsigned modeOf(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

std::vector<fs::path> folderEntries(const fs::path& folder) {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::directory_iterator(folder)) entries.push_back(entry.path().filename());
    // directory_iterator gives no fixed order. Once sorted, "conversations.json" comes before a
    // longer name that begins with it, which the corrupt file test relies on.
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Each call draws a new random id, so a test that compares messages has to keep the object it
// made. The time counts seconds from the reference date and may be negative.
ChatMessage message(Role role, std::string text, double at = 0) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    m.createdAt = Date{at};
    return m;
}

Conversation conversation(std::string title, double updatedAt, std::vector<ChatMessage> messages) {
    Conversation c;
    c.id = UUID::random();
    c.title = std::move(title);
    c.createdAt = Date{updatedAt - 10};
    c.updatedAt = Date{updatedAt};
    c.messages = std::move(messages);
    c.modelID = "talvo-sorvik";
    return c;
}

TEST(ConversationFileTest, FixtureDecodesToItsValuesAndEncodesBackByteForByte) {
    const std::string bytes = fixture();
    const auto decoded = decodeConversations(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2u);

    const Conversation& first = (*decoded)[0];
    EXPECT_EQ(first.id.uuidString(), "6F9619FF-8B86-4011-B42D-00C04FC964FF");
    EXPECT_EQ(first.title, "صف هذه الصورة");
    EXPECT_EQ(first.createdAt.timeIntervalSinceReferenceDate, 787000000.5);
    // 978307200 is the number of seconds from the Unix epoch to the reference date the file counts
    // from, so this checks that conversion.
    EXPECT_EQ(first.updatedAt.unixTime(), 787000002.75 + 978307200.0);
    EXPECT_TRUE(first.isPinned);
    ASSERT_EQ(first.messages.size(), 2u);
    const ChatMessage& question = first.messages[0];
    EXPECT_EQ(question.role, Role::user);
    ASSERT_EQ(question.images.size(), 1u);
    const ImageAttachment& image = question.images[0];
    EXPECT_EQ(image.data, (std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00,
                                                     0x01, 0xFF, 0xD9}));
    EXPECT_EQ(image.mimeType, "image/jpeg");
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_EQ(question.modelID, "talvo-sorvik");
    EXPECT_EQ(first.messages[1].error, "Talvo's server is busy. Please retry shortly.");

    const ChatMessage& hello = (*decoded)[1].messages[0];
    EXPECT_EQ(hello.text, "Hello\nthere");
    EXPECT_FALSE(hello.error);
    EXPECT_FALSE(hello.modelID);

    // Byte equality pins down the key order, number spelling and escaping, which a comparison of
    // decoded values would miss.
    EXPECT_EQ(encodeConversations(*decoded), bytes);
}

// The ids, dates and optionals in this text are spelt differently from what the encoder writes.
// Reading accepts them, and writing brings them back to one form: ids in capitals, null optionals
// and unknown keys gone.
TEST(ConversationFileTest, ReadsLowerCaseIdsIntegerDatesNullOptionalsAndUnknownKeys) {
    const auto decoded = decodeConversations(
        R"([{"id":"6f9619ff-8b86-4011-b42d-00c04fc964ff","title":"t","createdAt":0,"updatedAt":-5,)"
        R"("modelID":"m","isPinned":false,"future":{"x":1},"messages":[{"id":"1b4e28ba-2fa1-41d2-883f-0016d3cca427",)"
        R"("role":"user","text":"x","images":[],"createdAt":12,"error":null,"modelID":null,"extra":7}]}])");
    ASSERT_TRUE(decoded);
    const Conversation& c = (*decoded)[0];
    EXPECT_EQ(c.updatedAt.timeIntervalSinceReferenceDate, -5.0);
    EXPECT_EQ(c.messages[0].createdAt.timeIntervalSinceReferenceDate, 12.0);
    EXPECT_FALSE(c.messages[0].error);
    EXPECT_FALSE(c.messages[0].modelID);

    const std::string written = *encodeConversations(*decoded);
    EXPECT_NE(written.find("\"6F9619FF-8B86-4011-B42D-00C04FC964FF\""), std::string::npos) << written;
    EXPECT_NE(written.find("\"1B4E28BA-2FA1-41D2-883F-0016D3CCA427\""), std::string::npos) << written;
    EXPECT_EQ(written.find("error"), std::string::npos) << "absent optionals are left out";
    EXPECT_EQ(written.find("future"), std::string::npos);
    EXPECT_EQ(written.find('\n'), std::string::npos) << "written compact";
}

TEST(ConversationFileTest, OneBadValueAnywhereMakesTheWholeFileUndecodable) {
    const std::string good = fixture();
    ASSERT_TRUE(decodeConversations(good));
    // Changes the first match in a fresh copy, so each case built with it has a single fault. The
    // check inside catches a fixture that no longer contains the text to change.
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Among the faults are a required key left out, an id one digit short, base64 without its
    // padding or with a blank inside, a fraction where an integer belongs and null for a list.
    // Cutting off the last byte removes the closing bracket of the whole list.
    const std::string cases[] = {
        replaced(R"("role":"assistant")", R"("role":"system")"),
        replaced(R"("isPinned":true,)", ""),
        replaced(R"("isPinned":true)", R"("isPinned":"true")"),
        replaced("6F9619FF-8B86-4011-B42D-00C04FC964FF", "6F9619FF-8B86-4011-B42D-00C04FC964F"),
        replaced("/9j/4AAQSkZJRgAB/9k=", "/9j/4AAQSkZJRgAB/9k"),
        replaced("/9j/4AAQSkZJRgAB/9k=", "/9j/4AAQ SkZJRgAB/9k="),
        replaced(R"("width":640)", R"("width":640.5)"),
        replaced(R"("width":640)", R"("width":"640")"),
        replaced(R"("createdAt":787000000.5)", R"("createdAt":"787000000.5")"),
        replaced(R"("title":"Hello there")", R"("title":null)"),
        replaced(R"("images":[])", R"("images":null)"),
        replaced(R"("error":"Talvo's server is busy. Please retry shortly.")", R"("error":5)"),
        "{}",
        "[1]",
        good.substr(0, good.size() - 1),
        "",
    };
    for (const std::string& text : cases) EXPECT_FALSE(decodeConversations(text)) << text;
    EXPECT_TRUE(decodeConversations(replaced(R"("width":640)", R"("width":640.0)"))) << "an integral number is an integer";
}

TEST(ConversationFileTest, TheWholeFileIsReadNestingIsBoundedAndIntegersStayInRange) {
    const std::string good = fixture();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    // The length 8 is one NUL and seven letters; without it the string would end at the NUL and
    // nothing would be added.
    EXPECT_FALSE(decodeConversations(good + std::string("\0garbage", 8)));
    EXPECT_FALSE(decodeConversations(good + std::string(1, '\0')));
    // Deep nesting inside a key the reader does not know: the strict decoder's limit.
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The arrays sit inside the list and a conversation, so two levels are already open. 100 more
    // are accepted and 513 are refused. A million must be refused as well, not followed down until
    // the stack runs out.
    EXPECT_TRUE(decodeConversations(replaced(R"("isPinned":true)", R"("isPinned":true,"later":)" + nested(100))));
    EXPECT_FALSE(decodeConversations(replaced(R"("isPinned":true)", R"("isPinned":true,"later":)" + nested(513))));
    EXPECT_FALSE(decodeConversations(replaced(R"("isPinned":true)", R"("isPinned":true,"later":)" + nested(1000000))));
    // These lie outside the signed 64-bit range. As a double, -9223372036854775809 rounds to
    // exactly the lowest value allowed, so the range has to be checked before such a conversion
    // loses the difference. The lowest value itself is accepted below.
    for (const char* width : {"-9223372036854775809", "-9223372036854776000", "9223372036854775808", "1e19"})
        EXPECT_FALSE(decodeConversations(replaced(R"("width":640)", std::string(R"("width":)") + width))) << width;
    EXPECT_TRUE(decodeConversations(replaced(R"("width":640)", R"("width":-9223372036854775808)")));
}

TEST(ConversationFileTest, EveryEscapeAndSpellingOfTheFileReadsAsJsonSaysAndAsNlohmannReadsIt) {
    const std::string good = fixture();
    const auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        return text.replace(text.find(from), from.size(), to);
    };
    const std::string escapes = R"(q\" b\\ s\/ \b\f\n\r\t \u00e9 \u0645 \ud83d\ude00 nul\u0000end)";
    // files[1] is picked by its position further down, so new rows belong after it.
    const std::vector<std::string> files = {
        good,
        replaced(R"("title":"Hello there")", R"("title":")" + escapes + "\""),
        replaced(R"("title":"Hello there")", R"("t\u0069tle":"Hello there")"),  // an escaped key
        replaced(R"("isPinned":true)", R"("isPinned":true,"isPinned":false)"),   // the last one counts
        replaced(R"("width":640)", R"("width":640.0)"),
        replaced(R"("createdAt":787000000.5)", R"("createdAt":787000000)"),
        " \n\t" + good + " \r\n",
        "\xEF\xBB\xBF" + good,
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const auto decoded = decodeConversations(file);
        ASSERT_TRUE(decoded);
        // The same values as nlohmann reads from the same text, key by key.
        const nlohmann::json expected = nlohmann::json::parse(file);
        ASSERT_EQ(decoded->size(), expected.size());
        for (std::size_t i = 0; i < decoded->size(); ++i) {
            const Conversation& c = (*decoded)[i];
            EXPECT_EQ(c.title, expected[i]["title"].get<std::string>());
            EXPECT_EQ(c.isPinned, expected[i]["isPinned"].get<bool>());
            EXPECT_EQ(c.createdAt.timeIntervalSinceReferenceDate, expected[i]["createdAt"].get<double>());
            for (std::size_t m = 0; m < c.messages.size(); ++m) {
                EXPECT_EQ(c.messages[m].text, expected[i]["messages"][m]["text"].get<std::string>());
                for (std::size_t k = 0; k < c.messages[m].images.size(); ++k)
                    EXPECT_EQ(c.messages[m].images[k].width, expected[i]["messages"][m]["images"][k]["width"].get<double>());
            }
        }
    }
    // The NUL is appended as a char because a literal holding it would end there when turned into
    // a std::string.
    EXPECT_EQ((*decodeConversations(files[1]))[1].title,
              std::string("q\" b\\ s/ \b\f\n\r\t \u00e9 \u0645 \U0001F600 nul") + '\0' + "end");
    // In turn: a high surrogate alone, a low one alone, a high one followed by an ordinary
    // character, an escape JSON does not have, and a letter that is not a hex digit.
    for (const char* bad : {R"(\ud83d)", R"(\ude00)", R"(\ud83d\u0041)", R"(\x41)", R"(\u12G4)"})
        EXPECT_FALSE(decodeConversations(replaced(R"("title":"Hello there")", R"("title":")" + std::string(bad) + "\"")))
            << bad;
}

TEST(ConversationFileTest, TextsAreWrittenAsAJsonDocumentOfTheSameValuesWouldBe) {
    // Quotes, escapes, control characters, both scripts, and bytes that are not UTF-8.
    const std::vector<std::string> texts = {
        "plain", "quote \" and \\ slash /", "tab\tline\nfeed\r\b\f", std::string("nul\0and\x01\x1f\x7f", 13),
        "\u0645\u0631\u062d\u0628\u0627 \U0001F600", "bad \xff byte", "cut \xe2\x82", "\xc0\xaf overlong",
        "\xed\xa0\x80 surrogate",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        Conversation c;
        c.id = *UUID::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");
        c.title = text;
        c.createdAt = Date{0.1};
        c.updatedAt = Date{7e20};
        c.modelID = "m";
        ChatMessage m = message(Role::assistant, text, -12.5);
        m.error = text;
        c.messages.push_back(m);
        // nlohmann keeps object keys sorted, so the order written here does not matter, and
        // equality shows that the encoder writes its keys in alphabetical order. Tests further
        // down build on this: createdAt opens a conversation or a message, updatedAt ends a
        // conversation and text ends a message.
        const nlohmann::json expected = nlohmann::json::array({{
            {"id", c.id.uuidString()}, {"title", text}, {"createdAt", 0.1}, {"updatedAt", 7e20}, {"modelID", "m"},
            {"isPinned", false},
            {"messages", nlohmann::json::array({{{"id", m.id.uuidString()}, {"role", "assistant"}, {"text", text},
                                                  {"images", nlohmann::json::array()}, {"createdAt", -12.5},
                                                  {"error", text}}})},
        }});
        // Compact, with non-ASCII letters left as they are. The replace handler puts U+FFFD where
        // bytes are not UTF-8; the default handler would throw.
        EXPECT_EQ(encodeConversations({c}), expected.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
}

TEST(ConversationFileTest, NonFiniteDateFailsTheEncodingInsteadOfWritingNull) {
    Conversation c = conversation("t", 1, {message(Role::user, "x")});
    // JSON has no NaN, and nlohmann would write null in its place. The encoder gives no text at
    // all, and that empty optional differs from the "[]" it returns for an empty list.
    c.updatedAt = Date{std::numeric_limits<double>::quiet_NaN()};
    EXPECT_FALSE(encodeConversations({c}));
    EXPECT_EQ(encodeConversations({}), "[]");
}

TEST(ConversationFileTest, LoadingAndSavingDropEmptyRepliesAndEmptyConversations) {
    const Conversation onlyEmptyReply = conversation("gone", 30, {message(Role::assistant, "")});
    const Conversation userAndEmptyReply =
        conversation("kept", 10, {message(Role::user, "question"), message(Role::assistant, "")});
    const Conversation noMessages = conversation("nothing", 40, {});
    // Both ties have updatedAt 20, so their order after loading can come from the list alone.
    const Conversation olderTie = conversation("tie-a", 20, {message(Role::user, "a")});
    const Conversation newerTie = conversation("tie-b", 20, {message(Role::user, "b")});

    // "gone" loses its one empty reply and then, having no messages, goes as well; "nothing" had
    // none from the start. Saving gives kept, tie-a, tie-b, and loading sorts them by updatedAt:
    // 20, 20, 10.
    const std::vector<Conversation> memory{onlyEmptyReply, userAndEmptyReply, noMessages, olderTie, newerTie};
    const auto saved = conversationsForSaving(memory);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[0].title, "kept");
    EXPECT_EQ(saved[0].messages.size(), 1u);
    EXPECT_EQ(saved[1].title, "tie-a") << "saving keeps list order";

    const auto loaded = conversationsAfterLoading(memory);
    std::vector<std::string> titles;
    for (const auto& c : loaded) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"tie-a", "tie-b", "kept"})) << "newest first, ties in file order";
    EXPECT_EQ(loaded[2].messages.size(), 1u);
}

// A large file is read a stretch of conversations at a time. The result is the whole
// file's; a bad value in any stretch still spoils all of it; a message key that looks
// like the end of a conversation changes nothing.
TEST(ConversationFileTest, ALargeFileReadsAsAWhole) {
    // The text holds what looks like the end of one conversation and the start of the next. In the
    // file its quotes are escaped, so a search for real boundaries must not stop there.
    const std::string text = std::string(1500, 'a') + " \"quoted\" \\ ,\"updatedAt\":5},{\"createdAt\":1} \n\u0645\u0631\u062d\u0628\u0627 ";
    std::vector<Conversation> list;
    for (int i = 0; i < 1500; ++i) {
        list.push_back(conversation("title " + std::to_string(i), 1000.5 + i,
                                    {message(Role::user, text + std::to_string(i), i), message(Role::assistant, text, i + 0.5)}));
        list.back().messages[1].modelID = "talvo-quill";
    }
    const std::string file = *encodeConversations(list);
    // Makes sure the file is large enough to be read in stretches: the letters alone come to 2 x
    // 1500 x 1500 = 4,500,000 bytes, above 4 MiB, which is 4,194,304.
    ASSERT_GT(file.size(), 4u << 20);
    EXPECT_EQ(decodeConversations(file), list);

    // Puts the bad role once in the middle and once near the end, so that a fault found late also
    // refuses what was already read.
    for (const std::size_t from : {file.size() / 2, file.size() - 4000}) {
        std::string bad = file;
        const std::size_t at = bad.find("\"role\":\"user\"", from);
        ASSERT_NE(at, std::string::npos);
        EXPECT_FALSE(decodeConversations(bad.replace(at, 13, "\"role\":\"system\""))) << from;
    }
    std::string laterKey = file;
    // A message ends with its text, so a quote before the brace marks the gap between two
    // messages; a conversation ends in a number. The key added there makes the end of a message
    // look like the end of a conversation.
    const std::size_t between = laterKey.find("\"},{\"createdAt\":", (1u << 20) + 10);
    ASSERT_NE(between, std::string::npos);
    EXPECT_EQ(decodeConversations(laterKey.insert(between + 1, ",\"updatedAt\":5")), list);

    // A later version's keys are stepped over wherever they stand and however large they
    // are: 3 MB of arrays in one conversation, and a key after the last one this version
    // writes, which hides where its conversation ends from the reader in stretches.
    std::string junk = "[";
    while (junk.size() < (3u << 20)) junk += "[[],{\"a\":null}],";
    junk += "[]]";
    std::string later = file;
    later.insert(later.find("{\"createdAt\":", 1u << 20) + 1, "\"aLater\":" + junk + ",");
    // 2 MiB lies inside the 3 MiB of junk that was put in just after 1 MiB, so the match is the
    // first conversation end behind the junk. Quotes within texts are escaped and cannot match.
    const std::size_t last = later.find(",\"updatedAt\":", 2u << 20);
    ASSERT_NE(last, std::string::npos);
    later.insert(later.find('}', last), ",\"zLater\":{\"b\":[1,\"}\"]}");
    EXPECT_EQ(decodeConversations(later), list);

    test::TempDir temp;
    ConversationStore store(temp.path() / "conversations.json");
    ASSERT_TRUE(store.save(list));
    EXPECT_EQ(store.load(), conversationsAfterLoading(list));
    test::writeFile(temp.path() / "conversations.json", later);
    EXPECT_EQ(store.load(), conversationsAfterLoading(list));
}

class ConversationStoreTest : public ::testing::Test {
protected:
    test::TempDir temp;
    // Two levels below the temporary folder and not created here, so the store's constructor has
    // to make both.
    fs::path folder() const { return temp.path() / "support" / "TalvoChat"; }
    fs::path file() const { return folder() / "conversations.json"; }
};

TEST_F(ConversationStoreTest, StandardLocationIsAPrivateFolderInApplicationSupport) {
    ConversationStore store;
    EXPECT_EQ(store.fileURL(), platform::applicationSupportDirectory() / "TalvoChat" / "conversations.json");
    EXPECT_TRUE(fs::is_directory(store.fileURL().parent_path()));
    EXPECT_EQ(modeOf(store.fileURL().parent_path()), 0700u);
}

TEST_F(ConversationStoreTest, MissingFileLoadsEmptyAndWritesNothingUntilTheFirstSave) {
    ConversationStore store(file());
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(folder().parent_path()), 0700u) << "missing levels are made private too";
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(fs::exists(file()));

    const mode_t previous = ::umask(0);  // the file must be private whatever the umask
    EXPECT_TRUE(store.save({}));
    ::umask(previous);
    EXPECT_EQ(test::readFile(file()), "[]");
    EXPECT_EQ(modeOf(file()), 0600u);
}

TEST_F(ConversationStoreTest, SavedConversationsReadBackNewestFirst) {
    ConversationStore store(file());
    Conversation older = conversation("older", 100.25, {message(Role::user, "hi", 90), message(Role::assistant, "hello", 91)});
    older.isPinned = true;
    older.messages[1].modelID = "talvo-quill";
    Conversation newer = conversation("newer", 200.5, {message(Role::user, "pic", 190)});
    // Bytes such as 0, 254 and 255 cannot stand in a JSON string as they are, so this checks that
    // picture data survives its base64 form.
    newer.messages[0].images.push_back({UUID::random(), {0, 1, 2, 254, 255}, "image/png", 3, 4});
    newer.messages.push_back(message(Role::assistant, "", 191));
    // A reply without text is otherwise dropped; the error is what keeps this one.
    newer.messages.back().error = "failed";

    ASSERT_TRUE(store.save({older, newer}));
    ConversationStore again(file());
    EXPECT_EQ(again.load(), (std::vector<Conversation>{newer, older}));
    EXPECT_EQ(folderEntries(folder()), std::vector<fs::path>{"conversations.json"}) << "no temporary file left";
}

// An empty file is not counted as corrupt, although decodeConversations refuses the same empty
// text: one entry remains after the save, with no copy set aside.
TEST_F(ConversationStoreTest, EmptyFileLoadsEmptyAndIsSimplyReplaced) {
    test::writeFile(file(), "");
    ConversationStore store(file());
    EXPECT_TRUE(store.load().empty());
    ASSERT_TRUE(store.save({conversation("new", 5, {message(Role::user, "x")})}));
    EXPECT_EQ(folderEntries(folder()), std::vector<fs::path>{"conversations.json"});
}

TEST_F(ConversationStoreTest, CorruptFileIsKeptAsideAtLoadInsteadOfBeingLost) {
    const std::string corrupt = fixture().substr(0, 200);  // a file cut short
    test::writeFile(file(), corrupt);
    ConversationStore store(file());
    EXPECT_TRUE(store.load().empty());
    // load has already moved the file; this call hands over the new path and forgets it, so a
    // second call gives nothing.
    const auto aside = store.takeSetAsideFile();
    ASSERT_TRUE(aside.has_value());
    EXPECT_FALSE(store.takeSetAsideFile()) << "told once";
    EXPECT_EQ(test::readFile(*aside), corrupt);

    const Conversation fresh = conversation("fresh", 5, {message(Role::user, "x")});
    ASSERT_TRUE(store.save({fresh}));
    ASSERT_TRUE(store.save({fresh}));

    const auto entries = folderEntries(folder());
    ASSERT_EQ(entries.size(), 2u) << "one copy kept aside, once";
    EXPECT_EQ(entries[0], "conversations.json");
    EXPECT_EQ(folder() / entries[1], *aside);
    EXPECT_TRUE(entries[1].string().starts_with("conversations.json.corrupt-")) << entries[1];
    EXPECT_EQ(ConversationStore(file()).load(), std::vector<Conversation>{fresh});
}

// A folder that refuses the move at load keeps the file from being replaced: the saves write
// nothing (and say why) until the move succeeds.
TEST_F(ConversationStoreTest, ACorruptFileThatCannotBeMovedAsideIsNotReplaced) {
    const std::string corrupt = fixture().substr(0, 200);
    fs::create_directories(folder());
    test::PrivateDisk disk(folder(), 64 * 1024);
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    test::writeFile(file(), corrupt);
    // Made read-only after the corrupt file is in place and before the store opens it, so the move
    // at load fails. The save must then fail too, since replacing the file would lose the one copy
    // there is.
    disk.makeReadOnly();
    ConversationStore store(file());
    EXPECT_TRUE(store.load().empty());
    EXPECT_FALSE(store.takeSetAsideFile());
    EXPECT_FALSE(store.save({conversation("fresh", 5, {message(Role::user, "x")})}));
    EXPECT_EQ(store.saveError(), std::errc::read_only_file_system);
    EXPECT_EQ(test::readFile(file()), corrupt);
}

TEST_F(ConversationStoreTest, UndecodableValueCountsAsCorruptToo) {
    std::string text = fixture();
    // 18 is the length of the text replaced. The result is still valid JSON, so the unknown role
    // alone makes the file corrupt.
    text.replace(text.find(R"("role":"assistant")"), 18, R"("role":"system")");
    test::writeFile(file(), text);
    ConversationStore store(file());
    EXPECT_TRUE(store.load().empty());
    ASSERT_TRUE(store.save({}));
    EXPECT_EQ(folderEntries(folder()).size(), 2u);
}

// A large file is read in pieces by several threads at once: a conversation longer than
// a piece leaves pieces in which none starts; a bad value in the last piece spoils all.
TEST_F(ConversationStoreTest, ALargeFileReadInPiecesIsTheWholeFile) {
    std::vector<Conversation> list;
    for (int i = 0; i < 60; ++i)
        list.push_back(conversation("c" + std::to_string(i), 100 + i, {message(Role::user, std::string(20000, 'x') + std::to_string(i))}));
    // This conversation holds more than 5 MiB amid sixty of about 20 KB, so its text spans whole
    // pieces. Its updatedAt of 50 is the lowest, so it comes last after loading although it stands
    // thirty-first in the file.
    list.insert(list.begin() + 30, conversation("long", 50, {message(Role::user, std::string(5u << 20, 'y')),
                                                              message(Role::assistant, "\u00e9\n", 1)}));
    ConversationStore store(file());
    ASSERT_TRUE(store.save(list));
    const std::string text = test::readFile(file());
    EXPECT_EQ(decodeConversations(text), list);
    EXPECT_EQ(ConversationStore(file()).load(), conversationsAfterLoading(list));

    std::string bad = text;
    bad.replace(bad.rfind(R"("role":"user")"), 13, R"("role":"system")");
    test::writeFile(file(), bad);
    EXPECT_FALSE(decodeConversations(bad));
    EXPECT_TRUE(ConversationStore(file()).load().empty());
}

// A file as another version might have written it: a key this one does not know in a
// message, a null optional, a newline spelt as \u000a and a picture. `count` conversations
// of about `textBytes` each; a file of 2 MiB or more is read in pieces.
std::string filedConversations(int count, std::size_t textBytes) {
    std::vector<Conversation> list;
    for (int i = 0; i < count; ++i) {
        std::vector<ChatMessage> messages{message(Role::user, "question " + std::to_string(i) + "\nsecond line", i),
                                          message(Role::assistant, std::string(textBytes, 'a' + i % 26), i + 0.5)};
        messages[1].modelID = "talvo-sorvik";
        // Errors go to every third conversation and pictures to every fourth, so the optional
        // parts are present in some and absent in others.
        if (i % 3 == 0) messages[1].error = "Talvo's server is busy.";
        if (i % 4 == 0) messages[0].images.push_back({UUID::random(), std::vector<std::uint8_t>{0xFF, 0xD8, 0xFF, 0xD9}, "image/jpeg", 2, 1});
        list.push_back(conversation("c" + std::to_string(i), 100 + i, std::move(messages)));
    }
    std::string text = *encodeConversations(list);
    // The search can go on from the same place, because the replacement holds no "\n" escape of
    // its own.
    for (std::size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at)) text.replace(at, 2, "\\u000a");
    const std::string later = R"("later":[1,{"k":null}],"error":null,"role":"user")";
    // The replacement ends with the text searched for, so the loop has to step over all of it;
    // starting again at the same place would never finish.
    for (std::size_t at = text.find(R"("role":"user")"); at != std::string::npos; at = text.find(R"("role":"user")", at + later.size()))
        text.replace(at, 13, later);
    return text;
}

// Loading keeps each conversation's messages in the file's form until they are first used;
// built then, they are what reading them all at once gives, whether the file was read whole
// or in pieces, and whatever happened to the file on disk since.
TEST_F(ConversationStoreTest, MessagesBuiltOnFirstUseAreThoseReadAtOnce) {
    // The small file is a few KB and is read whole; 110 x 20000 = 2,200,000 bytes is over 2 MiB,
    // so the second one is read in pieces.
    for (const auto& [count, textBytes] : {std::pair{6, std::size_t(300)}, std::pair{110, std::size_t(20000)}}) {
        SCOPED_TRACE(count);
        const std::string text = filedConversations(count, textBytes);
        const auto atOnce = conversationsAfterLoading(*decodeConversations(text));
        ConversationStore store(file());
        test::writeFile(file(), text);
        std::vector<Conversation> loaded = store.load();
        ASSERT_EQ(loaded.size(), atOnce.size());
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_TRUE(loaded[i].messages.isHeld()) << i;
            EXPECT_EQ(loaded[i].messages.size(), atOnce[i].messages.size()) << "counted without building";
        }
        // With the file gone, messages built after this point must come from what load kept in
        // memory.
        store.deleteFile();
        const std::size_t middle = loaded.size() / 2;
        EXPECT_EQ(loaded[middle].previewText(), atOnce[middle].previewText());
        EXPECT_FALSE(loaded[middle].messages.isHeld());
        EXPECT_TRUE(loaded[middle + 1].messages.isHeld()) << "the others wait";
        const Conversation copy = loaded[0];
        EXPECT_EQ(copy, atOnce[0]) << "a copy builds its own";
        EXPECT_EQ(loaded, atOnce);
    }
}

// Held messages keep the whole file in memory: a file that is mostly something else (a
// later version's member) has its messages built at load, so that its bytes can go.
TEST_F(ConversationStoreTest, AFileMostlyOfOtherMembersHasItsMessagesBuiltAtLoad) {
    std::string text = filedConversations(6, 300);
    // The file opens with a bracket, so the search from 1 finds the first conversation. Its
    // unknown member of 64 KiB outweighs the six conversations, whose replies are 300 bytes each.
    text.insert(text.find("{\"createdAt\":", 1) + 1, "\"aLater\":\"" + std::string(64 * 1024, 'z') + "\",");
    test::writeFile(file(), text);
    const std::vector<Conversation> loaded = ConversationStore(file()).load();
    ASSERT_EQ(loaded.size(), 6u);
    for (const Conversation& c : loaded) EXPECT_FALSE(c.messages.isHeld());
    EXPECT_EQ(loaded, conversationsAfterLoading(*decodeConversations(text)));
}

// Every check the messages would have met when built still happens at load: a spoilt list
// fails the whole file, which is moved aside as before, in a file read whole or in pieces.
TEST_F(ConversationStoreTest, SpoiltMessagesFailTheLoadAsBefore) {
    // Each pair is a text to find and its replacement: an unknown role, a number for a text, an id
    // made too long, an object for the picture list, data that is not base64, and a comma before a
    // closing bracket. In the second pair the old text moves to an unknown key, so the JSON stays
    // valid and the type is the only fault.
    const std::pair<std::string, std::string> spoilers[] = {
        {R"("role":"assistant")", R"("role":"system")"},
        {R"("text":"question)", R"("text":7,"x":"question)"},
        {R"(","images":[)", R"(-0","images":[)"},
        {R"("images":[{)", R"("images":{"a":[{)"},
        {R"("mimeType":)", R"("data":"!!","mimeType":)"},
        {R"(}],"modelID")", R"(},],"modelID")"},
    };
    for (const auto& [count, textBytes] : {std::pair{6, std::size_t(300)}, std::pair{110, std::size_t(20000)}}) {
        for (const auto& [from, to] : spoilers) {
            SCOPED_TRACE(to + " in " + std::to_string(count));
            std::string text = filedConversations(count, textBytes);
            // In the last conversation that has one, after every stretch boundary.
            const auto at = text.rfind(from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, from.size(), to);
            ASSERT_FALSE(decodeConversations(text));
            test::writeFile(file(), text);
            ConversationStore store(file());
            EXPECT_TRUE(store.load().empty());
            const auto aside = store.takeSetAsideFile();
            ASSERT_TRUE(aside);
            EXPECT_EQ(test::readFile(*aside), text);
            EXPECT_FALSE(fs::exists(file()));
            fs::remove(*aside);
        }
    }
}

// A save before anything was built writes what the old way of reading would have: the
// messages read, not the bytes they came from (a key another version wrote goes, as it
// always did). A file this version wrote comes back byte for byte.
TEST_F(ConversationStoreTest, ASaveBeforeTheMessagesAreBuiltLosesNothing) {
    for (const auto& [count, textBytes] : {std::pair{6, std::size_t(300)}, std::pair{110, std::size_t(20000)}}) {
        SCOPED_TRACE(count);
        const std::string text = filedConversations(count, textBytes);
        const auto atOnce = conversationsAfterLoading(*decodeConversations(text));
        test::writeFile(file(), text);
        ConversationStore store(file());
        // The list goes straight from load to save, so nothing has built its messages before the
        // encoder needs them.
        ASSERT_TRUE(store.save(store.load()));
        const std::string saved = test::readFile(file());
        EXPECT_EQ(saved, *encodeConversations(atOnce));
        EXPECT_EQ(ConversationStore(file()).load(), atOnce);

        // Written by this version: loaded, saved untouched, the same bytes again.
        ASSERT_TRUE(store.save(store.load()));
        EXPECT_EQ(test::readFile(file()), saved);

        // A change to one list, another list never read: both saved.
        std::vector<Conversation> loaded = store.load();
        // push_back builds the second list, while the third is asserted to be still held just
        // before the save. updatedAt is unchanged, so the order after loading stays the same.
        loaded[1].messages.push_back(message(Role::user, "one more", 1e6));
        std::vector<Conversation> expected = atOnce;
        expected[1].messages.push_back(loaded[1].messages.back());
        ASSERT_TRUE(loaded[2].messages.isHeld());
        ASSERT_TRUE(store.save(loaded));
        EXPECT_EQ(ConversationStore(file()).load(), expected);
    }
}

TEST_F(ConversationStoreTest, FailedWriteLeavesThePreviousFileWholeAndNoTemporaryFile) {
    ConversationStore store(file());
    const Conversation first = conversation("first", 1, {message(Role::user, "small")});
    ASSERT_TRUE(store.save({first}));
    const std::string before = test::readFile(file());

    // A write that fails half way: the file size limit stops it after 4 KiB.
    Conversation big = conversation("big", 2, {message(Role::user, "large")});
    // The 64 KiB picture makes the file far larger than the 4096 bytes allowed below, so the write
    // starts and then fails.
    big.messages[0].images.push_back({UUID::random(), std::vector<std::uint8_t>(64 * 1024, 7), "image/jpeg", 1, 1});
    // SIGXFSZ ends the process by default when the limit is passed; ignored, it leaves the write
    // to return an error that save can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    rlimit limited = previous;
    // Lowers the soft limit and leaves the hard one alone, so the process may raise it again
    // afterwards.
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The result is kept and checked after the limit and the handler are restored, because the
    // limit applies to the whole process, including files the test runner writes.
    const bool saved = store.save({big, first});
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(test::readFile(file()), before);
    EXPECT_EQ(folderEntries(folder()), std::vector<fs::path>{"conversations.json"});
}

TEST_F(ConversationStoreTest, SaveRecreatesAMissingFolderPrivately) {
    ConversationStore store(file());
    fs::remove_all(folder());
    const Conversation c = conversation("x", 1, {message(Role::user, "x")});
    EXPECT_TRUE(store.save({c}));
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(ConversationStore(file()).load(), std::vector<Conversation>{c});
}

TEST_F(ConversationStoreTest, AnExistingFolderIsNarrowedToPrivate) {
    fs::create_directories(folder());
    fs::permissions(folder(), fs::perms(0755));
    ConversationStore store(file());
    EXPECT_EQ(modeOf(folder()), 0700u);
}

TEST_F(ConversationStoreTest, DeleteFileRemovesItAndReportsAMissingOne) {
    ConversationStore store(file());
    ASSERT_TRUE(store.save({}));
    // The first call succeeds quietly; the second finds no file and throws, so a caller can tell
    // the two cases apart.
    store.deleteFile();
    EXPECT_FALSE(fs::exists(file()));
    try {
        store.deleteFile();
        ADD_FAILURE() << "deleting a missing file must throw";
    } catch (const fs::filesystem_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace talvo
