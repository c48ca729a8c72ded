/*
 * Drives a real ChatStore against a scripted local server and checks what it shows in memory, what
 * it sends and what it leaves in the conversation file. A typical test queues an answer, calls
 * send or retry, spins the event loop until the reply settles, then reads the store's observables,
 * the last request body and the decoded file. Answers can be held behind a gate and let through
 * chunk by chunk, which makes the states in the middle of a stream observable. Saves run behind
 * the caller, so the file is read after waitForSaves. The context window is tested apart, as a
 * static function without a server.
 */
#include "TalvoChat/chat/chat_store.h"

#include "TalvoChat/chat/talvo_api_error.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/identity/device_auth.h"
#include "platform/async/clock.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "tests/support/test_support.h"
#include "tests/TalvoChat/chat/chat_test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace talvo {
namespace {

namespace fs = std::filesystem;
namespace tp = talvo::platform;
using nlohmann::json;
using Role = ChatMessage::Role;

// Serves as the API key of the fixture's settings and as the needle that error texts and the
// conversation file are searched for, so it has to be a string that could not turn up in them by
// chance.
constexpr const char* secretKey = "sk-live-7f3c9a21d4e8b6";
constexpr const char* chatPath = "/v1/chat/completions";

using test::done;
using test::piece;
using test::streamAnswer;

using test::plainAnswer;

// The default bytes are picked up again in a request check: 01 02 ff splits into the six-bit
// groups 0, 16, 11 and 63, which is "AQL/" in base64. Changing them here breaks that expectation.
ImageAttachment image(std::vector<std::uint8_t> bytes = {0x01, 0x02, 0xff}) {
    return {UUID::random(), std::move(bytes), "image/jpeg", 4, 3};
}

// Gives the message a fresh random id, so two messages with equal text still differ. `images` is a
// count of identical small pictures, enough for the context window tests, where the number of
// pictures matters.
ChatMessage message(Role role, std::string text, int images = 0) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    for (int i = 0; i < images; ++i) m.images.push_back(image());
    return m;
}

// `updatedAt` also becomes the creation time. Tests pass small numbers such as 30, 20 and 10 to
// fix the order in which conversations are listed, newest first.
Conversation conversation(std::string title, double updatedAt, std::vector<ChatMessage> messages) {
    Conversation c;
    c.id = UUID::random();
    c.title = std::move(title);
    c.createdAt = Date{updatedAt};
    c.updatedAt = Date{updatedAt};
    c.messages = std::move(messages);
    c.modelID = "talvo-sorvik";
    return c;
}

using test::MemoryKeyStorage;

// ChatWorld supplies the surroundings (settings, server, clock, defaults, device keys) and the
// fixture adds one store on top. `store` can be replaced in the middle of a test to play a
// restart, while the world and the file stay the same.
struct ChatStoreTest : ::testing::Test, test::ChatWorld {
    std::unique_ptr<ChatStore> store;
    fs::path file = ConversationStore::defaultFileURL();

    // The world comes first because makeStore dereferences `settings` and builds the API from it.
    void SetUp() override {
        startWorld(secretKey);
        store = makeStore();
    }
    // The store goes before the world it was built on. Its end waits for the last save, so that
    // save still finds its surroundings in place.
    void TearDown() override {
        store.reset();
        stopWorld();
    }

    // A new store on the same file, once the current one's saves are on disk.
    std::unique_ptr<ChatStore> makeStore() {
        // A store reads the file when it is built, so a save still under way in the old one would
        // be missed. The old store lives on until the caller assigns the result, so for a moment
        // both exist.
        if (store) store->waitForSaves();
        return std::make_unique<ChatStore>(*settings, makeAPI(), ConversationStore());
    }
    // The gate of the latest paced answer.
    std::shared_ptr<standin::ChunkGate> gate;
    // Each call makes a new gate and points `gate` at it; an earlier answer keeps its own through
    // the shared pointer but can no longer be released from here. The closing `done` is a chunk
    // too: an answer of one piece and `done` needs release(2) to finish.
    standin::ScriptedAnswer pacedAnswer(std::vector<std::string> chunks) {
        gate = std::make_shared<standin::ChunkGate>();
        standin::ScriptedAnswer a = streamAnswer(std::move(chunks));
        a.gate = gate;
        return a;
    }
    // The key and the device id are stored before refreshDeviceLinked, so the refresh finds both.
    // The ASSERT leaves just this helper when it fails; the calling test would run on.
    void linkDevice() {
        ASSERT_TRUE(tp::DeviceKey::create(*keys, tp::DeviceKey::Kind::software));
        defaults->set(deviceIDDefaultsKey, std::string("dev-42"));
        settings->refreshDeviceLinked();
    }

    // Returns at once when nothing streams, which is also the case after a send that was refused.
    // A timeout is recorded as a failure but ends this helper and not the test.
    void waitUntilSettled() { ASSERT_TRUE(tp::spinUntil([&] { return !store->isStreaming.peek(); })); }
    // Needs an active conversation with at least one message, as neither is checked. The reference
    // points into the store's list, so copy an id or text out of it before a call that adds or
    // removes messages.
    const ChatMessage& reply() const { return store->activeConversation()->messages.back(); }
    // Compares the whole text, not a prefix. If two pieces arrived between two looks, the text in
    // between would never be seen, so wait for an intermediate text only with a gated answer.
    bool waitForReply(const std::string& text) {
        return tp::spinUntil([&] { return store->activeConversation() && reply().text == text; });
    }
    // What the conversation file holds now.
    std::vector<Conversation> onDisk() const {
        // Waiting first makes the result the newest saved list. No file gives an empty list
        // without a failure, as before the first save or after a delete; a file that does not
        // decode gives an empty list and a failed expectation.
        store->waitForSaves();
        if (!fs::exists(file)) return {};
        auto decoded = decodeConversations(test::readFile(file));
        EXPECT_TRUE(decoded) << "undecodable file";
        return decoded.value_or(std::vector<Conversation>{});
    }
    json lastChatBody() const {
        // Goes through the log from the newest request back and skips other paths, so a model list
        // request in between does no harm. Without a chat request the result is a null JSON value.
        for (const auto& requests = server.requests(); const auto& r : std::vector(requests.rbegin(), requests.rend()))
            if (r.path == chatPath) return json::parse(r.body);
        return {};
    }
    // Sends text and waits for the reply to settle.
    void turn(const std::string& text, standin::ScriptedAnswer answer) {
        // The answer has to be queued before the send, or the request could reach the server with
        // nothing scripted. If the send is refused, the answer is not consumed and stays behind
        // for a later request.
        server.script("POST", chatPath, std::move(answer));
        store->send(text, {});
        waitUntilSettled();
    }
};

// ---- Sending and streaming ----

TEST_F(ChatStoreTest, SendStreamsTheReplyPieceByPieceAndSavesAtStartAndEnd) {
    // Four chunks wait behind the gate, and the test lets them through as one, one and two.
    // Between the steps it can compare the growing reply in memory with the file, which must not
    // change.
    server.script("POST", chatPath, pacedAnswer({piece("Hel"), piece("lo"), piece(" world"), done}));
    store->draft = std::string("  Hi there \n");
    store->send(store->draft.peek(), {});

    // Nothing has spun the event loop since the send, so what follows is set up inside send
    // itself: the new conversation, the trimmed user message, the empty placeholder and the
    // cleared draft.
    ASSERT_TRUE(store->isStreaming.peek());
    EXPECT_EQ(store->draft.peek(), "");
    ASSERT_EQ(store->conversations.peek().size(), 1u);
    const Conversation& active = *store->activeConversation();
    EXPECT_EQ(active.title, "Hi there");
    EXPECT_EQ(active.modelID, "talvo-sorvik");
    ASSERT_EQ(active.messages.size(), 2u);
    EXPECT_EQ(active.messages[0].role, Role::user);
    EXPECT_EQ(active.messages[0].text, "Hi there");
    EXPECT_EQ(active.messages[0].modelID, "talvo-sorvik");
    EXPECT_TRUE(active.messages[1].isEmptyReply());
    ASSERT_TRUE(store->currentResponse.peek());
    EXPECT_EQ(store->currentResponse.peek()->messageID, active.messages[1].id);
    EXPECT_TRUE(store->streamTask.peek());
    // Saved at the start, without the empty reply.
    auto saved = onDisk();
    ASSERT_EQ(saved.size(), 1u);
    ASSERT_EQ(saved[0].messages.size(), 1u);
    EXPECT_EQ(saved[0].messages[0].text, "Hi there");

    gate->release();
    ASSERT_TRUE(waitForReply("Hel"));
    EXPECT_TRUE(store->isStreaming.peek());
    gate->release();
    ASSERT_TRUE(waitForReply("Hello"));
    EXPECT_TRUE(store->isStreaming.peek());
    EXPECT_EQ(onDisk()[0].messages.size(), 1u) << "never saved per piece";

    gate->release(2);
    waitUntilSettled();
    EXPECT_EQ(reply().text, "Hello world");
    EXPECT_FALSE(reply().error);
    EXPECT_FALSE(store->lastError.peek());
    EXPECT_FALSE(store->currentResponse.peek());
    EXPECT_FALSE(store->streamTask.peek());
    // Three pieces carried text; the closing `done` chunk is not counted.
    EXPECT_EQ(store->chunkCounter.peek(), 3);
    saved = onDisk();
    ASSERT_EQ(saved[0].messages.size(), 2u);
    EXPECT_EQ(saved[0].messages[1].text, "Hello world");

    // The placeholder is not part of the request.
    const json body = lastChatBody();
    // The two messages are the system message at index 0 and the user's at index 1. The request
    // was built while the empty placeholder was already in the conversation, so it had to be left
    // out.
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][1], json({{"role", "user"}, {"content", "Hi there"}}));
    EXPECT_EQ(server.lastRequest()->header("Authorization"), std::string("Bearer ") + secretKey);
}

TEST_F(ChatStoreTest, ScrollMovesOnEveryFifthPiece) {
    struct Case {
        int pieces;
        std::int64_t scrolls;  // send + every fifth piece + the end
    };
    // With 11 pieces the revision moves at the send, at pieces 5 and 10 and at the end, which
    // makes 4. With 4 pieces no fifth one comes, so the send and the end leave 2.
    for (const Case c : {Case{4, 2}, Case{5, 3}, Case{11, 4}}) {
        std::vector<std::string> chunks;
        for (int i = 0; i < c.pieces; ++i) chunks.push_back(piece("x"));
        chunks.push_back(done);
        store->newConversation();
        // Read after newConversation, so the difference covers the turn alone.
        const std::int64_t before = store->scrollRevision.peek();
        turn("count", streamAnswer(chunks));
        EXPECT_EQ(store->scrollRevision.peek() - before, c.scrolls) << c.pieces;
        // The counter equals the pieces of this turn although earlier cases ran on the same store,
        // so it starts again with each turn. The scroll steps are therefore counted from the
        // turn's own first piece.
        EXPECT_EQ(store->chunkCounter.peek(), c.pieces);
    }
}

TEST_F(ChatStoreTest, SendIgnoresBlankTextAndRunningTurns) {
    store->draft = std::string("   ");
    // The refusal comes before the draft is touched: the argument is blank, and the draft of three
    // spaces stays exactly as typed.
    store->send(" \n\t ", {});
    EXPECT_TRUE(store->conversations.peek().empty());
    EXPECT_EQ(store->draft.peek(), "   ");
    EXPECT_FALSE(store->isStreaming.peek());

    server.script("POST", chatPath, pacedAnswer({piece("a"), done}));
    store->send("first", {});
    store->draft = std::string("second");
    // A send during a running turn must leave the draft alone, or the user would lose text that
    // was never sent. The message count stays at two, the first question and its placeholder.
    store->send("second", {});
    EXPECT_EQ(store->activeConversation()->messages.size(), 2u);
    EXPECT_EQ(store->draft.peek(), "second");
    gate->release(2);
    waitUntilSettled();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(ChatStoreTest, ImagesWithoutTextMakeAnImageTitledChatAndTravelAsDataURLs) {
    // This send is refused, so its scripted answer is still queued. The next one has the same
    // content, so it makes no difference which of the two the server gives.
    turn("", streamAnswer({piece("A cat."), done}));
    EXPECT_TRUE(store->conversations.peek().empty()) << "no images, no text: nothing";

    server.script("POST", chatPath, streamAnswer({piece("A cat."), done}));
    // Blank text is accepted once there is a picture. It is trimmed to an empty string, and the
    // title falls back to "New image" because no text is left to make one from.
    store->send("  ", {image()});
    waitUntilSettled();
    const Conversation& active = *store->activeConversation();
    EXPECT_EQ(active.title, "New image");
    EXPECT_EQ(active.messages[0].text, "");
    EXPECT_EQ(active.messages[0].images.size(), 1u);
    const json content = lastChatBody()["messages"][1]["content"];
    ASSERT_TRUE(content.is_array());
    // One part, the picture: the empty text adds no text part of its own.
    ASSERT_EQ(content.size(), 1u);
    EXPECT_EQ(content[0]["image_url"]["url"], "data:image/jpeg;base64,AQL/");
    // The picture is kept in the file with its message.
    EXPECT_EQ(onDisk()[0].messages[0].images, active.messages[0].images);
}

TEST_F(ChatStoreTest, WithoutKeyOrLinkedDeviceNothingIsSentAndTheLinkSheetIsAsked) {
    // A key made of spaces counts as no key. The refusal leaves the conversation list, the draft
    // and the server untouched, so the user can link the device and send the same text again.
    settings->apiKey = std::string("   ");
    store->draft = std::string("hello");
    store->send("hello", {});
    EXPECT_EQ(store->lastError.peek(), "Link your device to your Talvo account to start chatting.");
    EXPECT_TRUE(store->authRequested.peek());
    EXPECT_TRUE(store->conversations.peek().empty());
    EXPECT_EQ(store->draft.peek(), "hello");
    EXPECT_TRUE(server.requests().empty());

    // The text is made in the language set at the time of the send, so the same refusal now
    // replaces `lastError` with the Arabic one.
    settings->language = AppLanguage::arabic;
    store->send("hello", {});
    EXPECT_EQ(store->lastError.peek(), "اربط جهازك بحساب تالفو لتبدأ المحادثة.");
}

TEST_F(ChatStoreTest, LinkedDeviceSignsInPlaceOfTheKeyAndASigningFailureIsShown) {
    // With the key empty, the linked device is what allows the chat. The request then carries the
    // device id and a signature and no Authorization header.
    settings->apiKey = std::string();
    linkDevice();
    turn("Hi", streamAnswer({piece("Signed."), done}));
    EXPECT_EQ(reply().text, "Signed.");
    const auto request = server.lastRequest();
    EXPECT_FALSE(request->header("Authorization"));
    EXPECT_EQ(request->header("x-talvo-device"), "dev-42");
    EXPECT_TRUE(request->header("x-talvo-signature"));

    // The settings still count the device as linked, so the send goes ahead and fails at signing.
    // That is why the error lands on a reply here, unlike the refusal without any link, which
    // creates no conversation.
    keys->secret.reset();  // the device key is gone
    // Clears the request of the first turn, so an empty log at the end proves that the failed
    // signing sent nothing.
    server.clearRequests();
    turn("Again", streamAnswer({piece("never"), done}));
    EXPECT_EQ(reply().text, "");
    EXPECT_EQ(reply().error, DeviceAuthError::keyUnavailable().message(ResolvedLanguage::english));
    EXPECT_EQ(store->lastError.peek(), reply().error);
    EXPECT_TRUE(server.requests().empty());
}

// ---- How a turn ends ----

TEST_F(ChatStoreTest, EveryWayATurnFailsShowsItsTextAndSaves) {
    struct Case {
        const char* name;
        standin::ScriptedAnswer answer;
        AppLanguage language;
        std::string text;                  // what the reply keeps
        std::optional<std::string> error;  // on the reply
        // False where the turn succeeded and also where the answer held no piece: that error
        // stands on the reply alone, and `lastError` stays empty.
        bool mirroredInLastError;
    };
    // Sends one piece and then cuts the connection without `done`. The reply must keep "cut" and
    // gain an error, so text and error can stand side by side on one message.
    standin::ScriptedAnswer dropped = streamAnswer({piece("cut")});
    dropped.drop = true;
    const std::vector<Case> cases = {
        {"error chunk after three pieces",
         streamAnswer({piece("A"), piece("B"), piece("C"), "data: {\"error\":{\"message\":\"overloaded\"}}\n\n"}),
         AppLanguage::english, "ABC", "Talvo could not complete the request: overloaded", true},
        {"401", plainAnswer(401, R"({"error":{"message":"bad signature"}})"), AppLanguage::english, "",
         "This device is not linked or its session expired. Link it in Settings.", true},
        {"403 in Arabic", plainAnswer(403, ""), AppLanguage::arabic, "",
         "الجهاز غير مرتبط أو انتهت صلاحيته. اربط الجهاز من الإعدادات.", true},
        {"402 in Arabic", plainAnswer(402, ""), AppLanguage::arabic, "",
         "رصيد تالفو غير كافٍ. اشحن حسابك من لوحة التحكم ثم أعد المحاولة.", true},
        {"404", plainAnswer(404, "nope", "text/plain"), AppLanguage::english, "",
         "The model or endpoint was not found. Check the API URL and model.", true},
        {"429", plainAnswer(429, ""), AppLanguage::english, "", "Too many requests right now. Wait a moment and retry.", true},
        {"503", plainAnswer(503, "<html>down</html>", "text/html"), AppLanguage::english, "",
         "Talvo's server is busy. Please retry shortly.", true},
        {"418 with a plain body", plainAnswer(418, "  short and stout  ", "text/plain"), AppLanguage::english, "",
         "Talvo could not complete the request (418): short and stout", true},
        {"418 empty in Arabic", plainAnswer(418, ""), AppLanguage::arabic, "", "تعذّر إكمال الطلب من تالفو (418).", true},
        {"whole body without text", plainAnswer(200, R"({"choices":[]})"), AppLanguage::english, "",
         "Talvo returned an unreadable response. Missing choices[0].message.content.", true},
        {"dropped connection", dropped, AppLanguage::english, "cut",
         "Couldn't reach Talvo. Check your connection and retry.", true},
        {"dropped connection in Arabic", dropped, AppLanguage::arabic, "cut",
         "تعذّر الاتصال بتالفو. تحقق من الشبكة ثم أعد المحاولة.", true},
        {"no piece at all", streamAnswer({": keep-alive\n\n", done}), AppLanguage::english, "",
         "Talvo returned no text. Try again.", false},
        {"no piece at all in Arabic", streamAnswer({done}), AppLanguage::arabic, "",
         "لم يصل أي نص من تالفو. جرّب إعادة المحاولة.", false},
        {"only spaces is text", streamAnswer({piece("   "), done}), AppLanguage::english, "   ", std::nullopt, false},
        {"whole body with text", plainAnswer(200, R"({"choices":[{"message":{"content":"Whole."}}]})"),
         AppLanguage::english, "Whole.", std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the turn, as the error text is stored on the reply in the language that
        // applies when it fails.
        settings->language = c.language;
        // Starts each case in a conversation of its own, so reply() and the saved copy belong to
        // this case and not to the one before.
        store->newConversation();
        turn("Question", c.answer);
        EXPECT_EQ(reply().text, c.text);
        EXPECT_EQ(reply().error, c.error);
        EXPECT_EQ(store->lastError.peek(), c.mirroredInLastError ? c.error : std::nullopt);
        EXPECT_FALSE(store->currentResponse.peek());
        // Settled turns are saved, error included.
        const auto saved = onDisk();
        // The file also holds the conversations of the earlier cases, so this one is found by its
        // id and not by its place.
        const auto it = std::find_if(saved.begin(), saved.end(),
                                     [&](const Conversation& s) { return s.id == store->activeConversation()->id; });
        ASSERT_NE(it, saved.end());
        // A reply with neither text nor error is left out of the file, so the last saved message
        // would then be the user's and the comparison would not apply.
        if (c.error || !c.text.empty()) {
            EXPECT_EQ(it->messages.back(), reply());
        }
    }
}

TEST_F(ChatStoreTest, NoKeyReachesAnErrorTextOrTheFile) {
    // A service that echoes the credential back in its error message.
    const std::string echoed = std::string("invalid key ") + secretKey + " for this model";
    // First path: the key comes back in the body of a failed response. The message is kept with
    // the key masked, so the rest of the service's explanation still reaches the user.
    turn("Hi", plainAnswer(400, json{{"error", {{"message", echoed}}}}.dump()));
    ASSERT_TRUE(reply().error);
    EXPECT_EQ(*reply().error, "Talvo could not complete the request (400): invalid key ••• for this model");
    EXPECT_EQ(store->lastError.peek(), reply().error);
    // Second path: the same error inside a stream that began with success. Putting "data: " in
    // front turns the JSON into an event line.
    turn("Hi again", streamAnswer({json{{"error", {{"message", echoed}}}}.dump().insert(0, "data: ") + "\n"}));
    EXPECT_EQ(reply().error->find(secretKey), std::string::npos);
    EXPECT_EQ(test::readFile(file).find(secretKey), std::string::npos);

    // Third path: a plain text body on the model list request, whose error goes to
    // `modelRefreshError` instead of a reply.
    server.script("GET", "/v1/models", plainAnswer(422, echoed, "text/plain"));
    tp::runUntilDone(store->refreshModels());
    ASSERT_TRUE(store->modelRefreshError.peek());
    EXPECT_EQ(store->modelRefreshError.peek()->find(secretKey), std::string::npos);
}

TEST_F(ChatStoreTest, StopKeepsWhatArrivedAndAnEmptyReplyDisappears) {
    // Before any piece: the placeholder goes, the user message stays.
    server.script("POST", chatPath, pacedAnswer({piece("late"), done}));
    store->send("First", {});
    // The server holds the request, so its scripted answer is used up.
    ASSERT_TRUE(tp::spinUntil([&] { return server.requests().size() == 1; }));
    const std::int64_t before = store->scrollRevision.peek();
    // The state is checked right after the call, without spinning the event loop, so stopping
    // takes effect at once. It moves the scroll revision by one, even though the placeholder is
    // removed.
    store->stopStreaming();
    EXPECT_FALSE(store->isStreaming.peek());
    EXPECT_FALSE(store->streamTask.peek());
    EXPECT_FALSE(store->currentResponse.peek());
    EXPECT_EQ(store->scrollRevision.peek(), before + 1);
    ASSERT_EQ(store->activeConversation()->messages.size(), 1u);
    EXPECT_EQ(store->activeConversation()->messages[0].text, "First");
    gate->release(2);  // the old answer, if it still came, would have nowhere to go

    // After some pieces: they stay, without an error, in memory and in the file.
    server.script("POST", chatPath, pacedAnswer({piece("Part"), piece("ial"), piece(" never"), done}));
    store->send("Second", {});
    gate->release(2);
    ASSERT_TRUE(waitForReply("Partial"));
    store->stopStreaming();
    EXPECT_EQ(reply().text, "Partial");
    EXPECT_FALSE(reply().error);
    EXPECT_FALSE(store->lastError.peek());
    // Lets the remaining chunks go after the stop, and the next line handles pending events, so a
    // piece that still got through would show up in the text before it is compared.
    gate->release(2);
    tp::processPendingEvents();
    EXPECT_EQ(reply().text, "Partial");
    const auto saved = onDisk();
    ASSERT_EQ(saved.size(), 1u);
    // The three are "First", "Second" and "Partial"; the placeholder of the first turn left no
    // trace.
    ASSERT_EQ(saved[0].messages.size(), 3u);
    EXPECT_EQ(saved[0].messages[2].text, "Partial");
    EXPECT_FALSE(saved[0].messages[2].error);

    store->stopStreaming();  // nothing streams: nothing happens
    EXPECT_EQ(store->activeConversation()->messages.size(), 3u);
}

TEST_F(ChatStoreTest, SavingWhileAReplyStreamsKeepsWhatArrivedSoFar) {
    // What the shell does when the app leaves the foreground.
    server.script("POST", chatPath, pacedAnswer({piece("So far"), piece(" and more"), done}));
    store->send("Tell me", {});
    gate->release();
    ASSERT_TRUE(waitForReply("So far"));
    // An explicit save takes in the unfinished reply. Pieces on their own cause no save, so
    // without this call the file would hold just the question until the turn ended.
    store->save();
    EXPECT_EQ(onDisk()[0].messages.back().text, "So far");
    gate->release(2);
    waitUntilSettled();
    EXPECT_EQ(onDisk()[0].messages.back().text, "So far and more");
}

TEST_F(ChatStoreTest, RetryAsksAgainFromTheFailedReply) {
    turn("Question", plainAnswer(500, ""));
    // Both ids are copied, as the retry replaces the failed reply and a reference to it would not
    // outlast that.
    const UUID failed = reply().id;
    const UUID user = store->activeConversation()->messages[0].id;
    ASSERT_TRUE(reply().error);

    store->retry(user);  // a user message: nothing
    EXPECT_EQ(reply().id, failed);

    settings->modelID = std::string("talvo-other");
    server.script("POST", chatPath, pacedAnswer({piece("Answer"), done}));
    // Leaves the conversation first, so the retry has to find it through the id of the message and
    // make it active again.
    store->newConversation();
    store->retry(failed);
    EXPECT_EQ(store->activeConversationID.peek(), store->conversations.peek()[0].id);
    EXPECT_TRUE(store->isStreaming.peek());
    EXPECT_FALSE(store->lastError.peek());
    ASSERT_EQ(store->activeConversation()->messages.size(), 2u);
    // The failed reply is replaced by a new message with its own id and the model now set, so the
    // list stays at two messages instead of growing.
    EXPECT_NE(reply().id, failed);
    EXPECT_EQ(reply().modelID, "talvo-other");
    EXPECT_EQ(store->activeConversation()->modelID, "talvo-sorvik") << "the conversation's model stays";
    store->retry(reply().id);  // while streaming: nothing
    gate->release(2);
    waitUntilSettled();
    EXPECT_EQ(reply().text, "Answer");
    EXPECT_EQ(onDisk()[0].messages.back().text, "Answer");

    // A turn ending in an error after some text: the partial reply never goes out again.
    turn("Next", streamAnswer({piece("half an answ"), "data: {\"error\":{}}\n\n"}));
    turn("Last", streamAnswer({piece("ok"), done}));
    const json messages = lastChatBody()["messages"];
    ASSERT_EQ(messages.size(), 5u);  // system, Question, Answer, Next, Last
    EXPECT_EQ(messages[3]["content"], "Next");
    EXPECT_EQ(messages[4]["content"], "Last");

    // Not allowed to chat: only the link sheet is asked for.
    settings->apiKey = std::string(" ");
    // The refusal must come before anything is dropped: the reply "ok" is still there afterwards.
    // A refused send sets `lastError`, a refused retry does not.
    store->retry(reply().id);
    EXPECT_TRUE(store->authRequested.peek());
    EXPECT_FALSE(store->lastError.peek());
    EXPECT_EQ(reply().text, "ok");
    settings->apiKey = std::string(secretKey);

    // Regenerating an earlier reply drops it and everything after it.
    const UUID answer = store->activeConversation()->messages[1].id;
    server.script("POST", chatPath, streamAnswer({piece("Again"), done}));
    store->retry(answer);
    waitUntilSettled();
    ASSERT_EQ(store->activeConversation()->messages.size(), 2u);
    EXPECT_EQ(store->activeConversation()->messages[0].text, "Question");
    EXPECT_EQ(reply().text, "Again");
    EXPECT_EQ(lastChatBody()["messages"].size(), 2u);
    EXPECT_EQ(onDisk()[0].messages.size(), 2u);
}

// ---- Context window ----

TEST(ChatStoreContextWindow, LimitsByCountCharactersAndImages) {
    // Cuts each text to eight bytes, so messages of 30,000 characters can be compared by a short
    // prefix. Eight bytes are also exactly one of the emoji used below, so the cut does not split
    // one.
    auto texts = [](const std::vector<ChatMessage>& window) {
        std::vector<std::string> out;
        for (const auto& m : window) out.push_back(m.text.substr(0, 8));
        return out;
    };
    struct Case {
        const char* name;
        std::vector<ChatMessage> messages;
        std::vector<std::string> sent;
    };
    std::vector<ChatMessage> fifty;
    for (int i = 0; i < 50; ++i) fifty.push_back(message(i % 2 ? Role::assistant : Role::user, "m" + std::to_string(i)));
    std::vector<std::string> newestForty;
    for (int i = 10; i < 50; ++i) newestForty.push_back("m" + std::to_string(i));

    // Has text as well as an error, so it shows that the error alone is enough to keep a reply out
    // of the window.
    ChatMessage failed = message(Role::assistant, "partial");
    failed.error = "boom";
    // Together with the 47,996 characters that follow it, this comes to 4 + 12,000 + 47,996 =
    // 60,000, exactly the limit, so the message before it no longer fits.
    ChatMessage twoImages = message(Role::user, "pics", 2);  // 4 + 12,000
    // Emoji with a skin tone: one character of eight bytes each.
    std::string thumbs;
    // The string has 240,000 bytes and 60,000 code points but 30,000 visible characters. Counted
    // by bytes or code points it would not fit beside the 30,000 letters of its case; counted as a
    // reader sees it, the sum is exactly 60,000.
    for (int i = 0; i < 30000; ++i) thumbs += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";

    // The walk goes from the newest message back and ends at the first one that does not fit. With
    // 30,000 taken, a message of 30,001 makes 60,001 and stops it, so "short" is not sent although
    // it would fit. This keeps the window a run without gaps, apart from skipped messages.
    const std::vector<Case> cases = {
        {"fifty short messages send the newest forty", fifty, newestForty},
        {"exactly the limit is allowed",
         {message(Role::user, std::string(30000, 'a')), message(Role::assistant, std::string(30000, 'b'))},
         {"aaaaaaaa", "bbbbbbbb"}},
        {"one over the limit stops the walk, even before shorter ones",
         {message(Role::user, "short"), message(Role::user, std::string(30001, 'a')),
          message(Role::assistant, std::string(30000, 'b'))},
         {"bbbbbbbb"}},
        {"a newest message over the limit sends nothing", {message(Role::user, "old"), message(Role::user, std::string(60001, 'x'))}, {}},
        {"images cost six thousand each",
         {message(Role::user, "older"), twoImages, message(Role::assistant, std::string(47996, 'c'))},
         {"pics", "cccccccc"}},
        {"characters are what a reader sees", {message(Role::user, thumbs), message(Role::user, std::string(30000, 'z'))},
         {thumbs.substr(0, 8), "zzzzzzzz"}},
        {"failed, blank and excluded messages are skipped without cost",
         {message(Role::user, "q"), failed, message(Role::assistant, "  \n "), message(Role::user, "  ask  ")},
         {"q", "  ask  "}},
    };
    const UUID excluded = UUID::random();
    for (const Case& c : cases) {
        Conversation conv = conversation("t", 0, c.messages);
        ChatMessage placeholder = message(Role::assistant, "");
        placeholder.id = excluded;
        // Stands last, where the placeholder of a running reply is, so each case also checks that
        // the walk passes over it and starts with the message before.
        conv.messages.push_back(placeholder);
        EXPECT_EQ(texts(ChatStore::contextWindow(conv, excluded, 40, 60000)), c.sent) << c.name;
    }
    // The excluded reply is skipped even when it holds text.
    Conversation conv = conversation("t", 0, {message(Role::user, "a"), message(Role::assistant, "streaming")});
    EXPECT_EQ(texts(ChatStore::contextWindow(conv, conv.messages[1].id, 40, 60000)), std::vector<std::string>{"a"});
}

TEST_F(ChatStoreTest, ALongConversationSendsItsNewestFortyMessages) {
    std::vector<ChatMessage> history;
    for (int i = 0; i < 49; ++i) history.push_back(message(i % 2 ? Role::assistant : Role::user, "m" + std::to_string(i)));
    // Written directly to the file and then loaded by a new store, which gives a long history
    // without running 49 turns.
    ASSERT_TRUE(ConversationStore().save({conversation("Long", 100, history)}));
    store = makeStore();
    store->selectConversation(store->conversations.peek()[0].id);
    turn("m49", streamAnswer({piece("ok"), done}));
    const json messages = lastChatBody()["messages"];
    // The history m0 to m48 plus the new m49 makes 50 messages. The newest forty are m10 to m49,
    // and the system message in front, which does not count toward the forty, makes 41.
    ASSERT_EQ(messages.size(), 41u);
    EXPECT_EQ(messages[1]["content"], "m10");
    EXPECT_EQ(messages[40]["content"], "m49");
}

// ---- Conversations ----

TEST_F(ChatStoreTest, ConversationsSurviveAReloadNewestFirst) {
    turn("First chat", streamAnswer({piece("One"), done}));
    // The clock stands still unless it is moved, so without this step both chats would carry the
    // same time and their order would not be settled.
    clock.advance(std::chrono::seconds(5));
    store->newConversation();
    turn("Second chat", streamAnswer({piece("Two"), done}));
    // A copy, because the store it comes from is about to be replaced. The comparison after the
    // reload covers the whole list, not just titles.
    const auto before = store->conversations.peek();

    store = makeStore();
    EXPECT_EQ(store->conversations.peek(), before);
    EXPECT_FALSE(store->activeConversationID.peek());
    const auto ordered = store->orderedConversations();
    ASSERT_EQ(ordered.size(), 2u);
    EXPECT_EQ(ordered[0]->title, "Second chat");
    EXPECT_EQ(ordered[0]->messages[1].text, "Two");
    EXPECT_EQ(ordered[0]->updatedAt, Date::fromTimePoint(clock.wallTime()));
}

// A save that writes nothing (a full disk, a read-only one) is told, and stays told until a
// save writes: the new conversation is kept in memory and reaches the file with that save.
TEST_F(ChatStoreTest, ASaveThatWritesNothingIsToldUntilOneWrites) {
    // Puts a small disk of its own under the conversation folder, so filling it or making it
    // read-only affects nothing else. Where such a disk cannot be set up, the test is skipped.
    test::PrivateDisk disk(file.parent_path(), 256 * 1024);
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    disk.fill();
    turn("Keep this chat", streamAnswer({piece("Kept"), done}));
    store->waitForSaves();
    EXPECT_EQ(store->saveProblem.peek(), ChatStore::SaveProblem::diskFull);
    EXPECT_TRUE(onDisk().empty());

    disk.unfill();
    const UUID id = store->activeConversation()->id;
    // Any change that saves would do here. Each save writes the whole list, so this one also
    // brings the chat to disk that the full disk had refused.
    store->togglePin(id);
    store->waitForSaves();
    EXPECT_EQ(store->saveProblem.peek(), std::nullopt);
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0].messages[0].text, "Keep this chat");

    disk.makeReadOnly();
    store->renameConversation(id, "Renamed");
    // Told on the main thread, through its event loop, once the save has failed.
    ASSERT_TRUE(tp::spinUntil([&] { return store->saveProblem.peek().has_value(); }));
    EXPECT_EQ(store->saveProblem.peek(), ChatStore::SaveProblem::folderNotWritable);
    EXPECT_EQ(onDisk()[0].title, "Keep this chat") << "the previous file stays whole";

    const std::string folder = file.parent_path().string();
    struct Case {
        ChatStore::SaveProblem problem;
        ResolvedLanguage language;
        std::string says;
    };
    // The texts are matched by a part that has to be there. For a folder that cannot be written,
    // the English case looks for the path itself, so the message must name the folder.
    for (const Case& c : {Case{ChatStore::SaveProblem::diskFull, ResolvedLanguage::english, "the disk is full"},
                          Case{ChatStore::SaveProblem::diskFull, ResolvedLanguage::arabic, "القرص ممتلئ"},
                          Case{ChatStore::SaveProblem::folderNotWritable, ResolvedLanguage::english, folder},
                          Case{ChatStore::SaveProblem::folderNotWritable, ResolvedLanguage::arabic, "لا يمكن الكتابة في المجلد"},
                          Case{ChatStore::SaveProblem::other, ResolvedLanguage::arabic, "تعذّر حفظ محادثاتك"}})
        EXPECT_NE(ChatStore::saveProblemText(c.problem, folder, c.language).find(c.says), std::string::npos) << c.says;
}

// A file that cannot be read is moved aside at start and named once: the next start, on the
// fresh file, says nothing.
TEST_F(ChatStoreTest, AnUnreadableFileIsSetAsideAtStartAndNamedOnce) {
    test::writeFile(file, "[{\"id\": \"cut short");
    store = makeStore();
    ASSERT_TRUE(store->setAsideFile.peek().has_value());
    // Copied out, as the store that holds the path is replaced further down.
    const fs::path aside = *store->setAsideFile.peek();
    EXPECT_EQ(aside.parent_path(), file.parent_path());
    EXPECT_TRUE(aside.filename().string().starts_with("conversations.json.corrupt-")) << aside;
    EXPECT_EQ(test::readFile(aside), "[{\"id\": \"cut short");
    // The file was moved and not copied, so its name is free for the next save and the damaged
    // content survives under the other name.
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(ChatStore::setAsideText(aside.string(), ResolvedLanguage::english).find(aside.string()), std::string::npos);
    EXPECT_NE(ChatStore::setAsideText(aside.string(), ResolvedLanguage::arabic).find(aside.string()), std::string::npos);

    turn("Fresh", streamAnswer({piece("Yes"), done}));
    store = makeStore();
    EXPECT_FALSE(store->setAsideFile.peek().has_value());
    EXPECT_EQ(store->conversations.peek().size(), 1u);
}

TEST_F(ChatStoreTest, SelectAndNewMoveBetweenConversations) {
    ASSERT_TRUE(ConversationStore().save(
        {conversation("A", 20, {message(Role::user, "a")}), conversation("B", 10, {message(Role::user, "b")})}));
    store = makeStore();
    // The loaded list keeps the order of the file, so index 0 is A and index 1 is B. The ids are
    // copied because later steps put a new conversation in front.
    const UUID a = store->conversations.peek()[0].id, b = store->conversations.peek()[1].id;

    store->selectConversation(a);
    store->draft = std::string("typing");
    store->lastError = std::string("old");
    store->showSidebar = true;
    const std::int64_t scroll = store->scrollRevision.peek();
    store->selectConversation(a);  // already active: only the sidebar closes
    EXPECT_FALSE(store->showSidebar.peek());
    EXPECT_EQ(store->draft.peek(), "typing");
    EXPECT_EQ(store->scrollRevision.peek(), scroll);

    store->showSidebar = true;
    store->selectConversation(b);
    EXPECT_EQ(store->activeConversation()->title, "B");
    EXPECT_EQ(store->draft.peek(), "");
    EXPECT_FALSE(store->lastError.peek());
    EXPECT_FALSE(store->showSidebar.peek());
    EXPECT_EQ(store->scrollRevision.peek(), scroll + 1);

    const UUID unknown = UUID::random();
    // An id that is not in the list is accepted as the active one, so code that uses
    // activeConversation() has to expect null even when an id is set.
    store->selectConversation(unknown);
    EXPECT_EQ(store->activeConversationID.peek(), unknown);
    EXPECT_EQ(store->activeConversation(), nullptr);

    // A send with an id whose conversation is gone starts a new one at the front.
    turn("Fresh", streamAnswer({piece("new"), done}));
    EXPECT_EQ(store->conversations.peek().size(), 3u);
    EXPECT_EQ(store->conversations.peek()[0].title, "Fresh");
    EXPECT_EQ(store->activeConversationID.peek(), store->conversations.peek()[0].id);

    // Selecting another conversation stops a running reply first.
    server.script("POST", chatPath, pacedAnswer({piece("x"), done}));
    store->send("more", {});
    const std::int64_t atSend = store->scrollRevision.peek();
    store->selectConversation(a);
    EXPECT_FALSE(store->isStreaming.peek());
    EXPECT_EQ(store->scrollRevision.peek(), atSend + 2);  // the stop and the select
    // The conversation still has "Fresh", its reply "new" and the question "more". The send had
    // made four with its placeholder, which the stop removed.
    EXPECT_EQ(store->conversations.peek()[0].messages.size(), 3u) << "the empty reply went";

    // Pending saves are finished before the file is removed. Otherwise a late one could bring it
    // back and look like a save made by newConversation.
    store->waitForSaves();
    fs::remove(file);
    int notified = 0;
    // The first call changes the active id to none and notifies; the second assigns none again, so
    // the count stays at one.
    auto token = store->activeConversationID.observe([&] { ++notified; });
    store->newConversation();
    store->newConversation();
    EXPECT_EQ(notified, 1) << "an equal assignment is silent";
    EXPECT_FALSE(store->activeConversationID.peek());
    EXPECT_EQ(store->conversations.peek().size(), 3u);
    store->waitForSaves();
    EXPECT_FALSE(fs::exists(file)) << "new saves nothing";
}

// Saves are written behind the screen: many in a row end with the newest list on disk, a
// list still held as loaded is written as read without being built on screen, the store's
// end waits for the save asked for last, and deleting every chat is not undone by a save
// still writing.
TEST_F(ChatStoreTest, SavesEndWithTheNewestListAndNoneIsLostAtTheEnd) {
    ASSERT_TRUE(ConversationStore().save({conversation("A", 30, {message(Role::user, "a"), message(Role::assistant, "b")}),
                                          conversation("B", 20, {message(Role::user, "c")})}));
    store = makeStore();
    const UUID a = store->conversations.peek()[0].id, b = store->conversations.peek()[1].id;
    // Checked before anything reads these messages, since the test is about the list staying in
    // its loaded form through all the saves that follow.
    ASSERT_TRUE(store->conversations.peek()[1].messages.isHeld());

    for (int i = 0; i < 30; ++i) store->renameConversation(a, "Title " + std::to_string(i));
    const auto saved = onDisk();
    ASSERT_EQ(saved.size(), 2u);
    EXPECT_EQ(saved[0].title, "Title 29");
    ASSERT_EQ(saved[1].messages.size(), 1u);
    EXPECT_EQ(saved[1].messages[0].text, "c");
    EXPECT_TRUE(store->conversations.peek()[1].messages.isHeld()) << "saving built a list on screen";
    EXPECT_EQ(store->saveProblem.peek(), std::nullopt);

    // There is no wait between the rename and the reset on purpose: the destructor alone has to
    // get this save to disk. The file is then read directly, because onDisk() needs a store.
    store->renameConversation(b, "Last words");
    store.reset();
    const auto atEnd = decodeConversations(test::readFile(file));
    ASSERT_TRUE(atEnd && atEnd->size() == 2u);
    EXPECT_EQ((*atEnd)[1].title, "Last words");

    store = makeStore();
    // Asks for a save and deletes right after it, so the save may still be writing. Had it
    // finished after the deletion, the file would be back.
    store->togglePin(a);
    store->deleteAllConversations();
    store->waitForSaves();
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(ChatStoreTest, DeleteRenameAndPinPersist) {
    // Renaming stamps the conversation with the clock's time, which has to be later than the 10,
    // 20 and 30 saved below for C to move to the top.
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(ConversationStore().save({conversation("A", 30, {message(Role::user, "a")}),
                                          conversation("B", 20, {message(Role::user, "b")}),
                                          conversation("C", 10, {message(Role::user, "c")})}));
    store = makeStore();
    const UUID a = store->conversations.peek()[0].id, c = store->conversations.peek()[2].id;

    store->renameConversation(c, "  Renamed\n ");
    EXPECT_EQ(store->orderedConversations()[0]->title, "Renamed") << "renaming moves it to the top";
    store->togglePin(a);
    EXPECT_EQ(store->orderedConversations()[1]->id, a) << "pinning does not move it";
    ASSERT_EQ(store->pinnedConversations().size(), 1u);
    EXPECT_EQ(store->pinnedConversations()[0]->id, a);

    // With the earlier saves done and the file removed, a file that exists later can only come
    // from a call made after this point.
    store->waitForSaves();
    fs::remove(file);
    store->renameConversation(a, " \n ");
    store->renameConversation(UUID::random(), "Nobody");
    store->togglePin(UUID::random());
    store->waitForSaves();
    EXPECT_FALSE(fs::exists(file)) << "nothing changed, nothing saved";
    EXPECT_EQ(store->conversations.peek()[0].title, "A");

    // Unlike a rename or a pin with an unknown id, this one saves. The whole list is written,
    // which also restores the file removed above for the reload at the end.
    store->deleteConversation(UUID::random());
    store->waitForSaves();
    EXPECT_TRUE(fs::exists(file)) << "an unknown id still saves";

    // Deleting the active conversation while it streams stops the reply and goes home.
    store->selectConversation(a);
    server.script("POST", chatPath, pacedAnswer({piece("x"), done}));
    store->send("more", {});
    // The active conversation is streaming when it goes, so the reply has to be stopped first; a
    // later piece would have no message to be added to.
    store->deleteConversation(a);
    EXPECT_FALSE(store->isStreaming.peek());
    EXPECT_FALSE(store->activeConversationID.peek());

    store = makeStore();
    const auto reloaded = store->orderedConversations();
    ASSERT_EQ(reloaded.size(), 2u);
    EXPECT_EQ(reloaded[0]->title, "Renamed");
    EXPECT_EQ(reloaded[1]->title, "B");
    EXPECT_TRUE(store->pinnedConversations().empty());
}

TEST_F(ChatStoreTest, EmptyConversationsAreListedNowhereAndDeleteAllStartsAfresh) {
    server.script("POST", chatPath, pacedAnswer({piece("x"), done}));
    store->send("pending", {});
    // A conversation without messages is in no list and is not written.
    store->conversations.mutate([](std::vector<Conversation>& list) { list.push_back(conversation("Empty", 99, {})); });
    EXPECT_EQ(store->orderedConversations().size(), 1u);

    // The settings screen's delete-all: stop, empty the list, forget the active one, remove the file.
    store->stopStreaming();
    // The list in memory has two conversations, and the one without messages is left out of the
    // file. This read also waits for the save made by the stop, which could otherwise write the
    // file again after the deletion below.
    ASSERT_EQ(onDisk().size(), 1u);
    EXPECT_EQ(onDisk()[0].title, "pending");
    store->conversations = std::vector<Conversation>{};
    store->activeConversationID = std::nullopt;
    store->store.deleteFile();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(makeStore()->conversations.peek().empty());
    // The file is already gone, and deleting it again throws instead of passing silently, so a
    // caller has to make sure it exists or handle the exception.
    EXPECT_THROW(store->store.deleteFile(), fs::filesystem_error);
}

// ---- Model list ----

TEST_F(ChatStoreTest, RefreshModelsUpdatesTheCatalogOnceAtATime) {
    standin::ScriptedAnswer models = plainAnswer(200, R"({"data":[{"id":"talvo-nova"},{"id":"talvo-sorvik"}]})");
    // Keeps the first refresh under way while the second is asked for. That one finishes at once
    // without a request, which the single entry in the server's log confirms.
    models.delay = std::chrono::milliseconds(50);
    server.script("GET", "/v1/models", models);
    auto first = store->refreshModels();
    EXPECT_TRUE(store->isRefreshingModels.peek());
    auto second = store->refreshModels();
    EXPECT_TRUE(second.done());
    tp::runUntilDone(first);
    EXPECT_FALSE(store->isRefreshingModels.peek());
    // The server names two models and one is listed as discovered: "talvo-sorvik", the model that
    // chats in this fixture start with, is not repeated.
    ASSERT_EQ(settings->discoveredModels.peek().size(), 1u);
    EXPECT_EQ(settings->discoveredModels.peek()[0].id, "talvo-nova");
    EXPECT_EQ(server.requests().size(), 1u);

    settings->language = AppLanguage::arabic;
    server.script("GET", "/v1/models", plainAnswer(429, ""));
    tp::runUntilDone(store->refreshModels());
    EXPECT_EQ(store->modelRefreshError.peek(), "طلبات كثيرة جدًا الآن. انتظر لحظات ثم أعد المحاولة.");
    EXPECT_FALSE(store->isRefreshingModels.peek());

    // A refresh whose caller goes away ends too, so the next one can run.
    standin::ScriptedAnswer slow = plainAnswer(200, R"({"data":[{"id":"talvo-x"}]})");
    slow.delay = std::chrono::milliseconds(200);
    server.script("GET", "/v1/models", slow);
    {
        // The refresh starts with the call and not when it is awaited, and it clears the error
        // left by the 429. Leaving the block destroys the task in mid-request, and that has to
        // reset `isRefreshingModels`, or later refreshes would be turned away as duplicates.
        auto abandoned = store->refreshModels();
        EXPECT_TRUE(store->isRefreshingModels.peek());
        EXPECT_FALSE(store->modelRefreshError.peek());
    }
    EXPECT_FALSE(store->isRefreshingModels.peek());

    // No device is linked in this test either, so nothing allows a request. The refresh ends
    // quietly, without an error text.
    settings->apiKey = std::string();
    server.clearRequests();
    tp::runUntilDone(store->refreshModels());
    EXPECT_FALSE(store->isRefreshingModels.peek());
    EXPECT_FALSE(store->modelRefreshError.peek());
    // Without a key nothing is sent. The abandoned refresh's request, sent with the key, may
    // still reach the server after its log was cleared: only that one may be there.
    for (const auto& request : server.requests())
        EXPECT_TRUE(request.header("Authorization")) << "a refresh without a key sent " << request.path;
}

}  // namespace
}  // namespace talvo
