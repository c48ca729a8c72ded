/*
 * Tests TalvoAPI from address rules up to live streaming. The first groups call its static
 * functions directly: building endpoint addresses, preparing requests, composing the chat body and
 * mapping model entries. The loopback group then runs a whole client against a scripted local
 * server, with an in-memory key and settings store, and looks at both what the client returns and
 * what the server received. The last two tests replace that server with one that sends without
 * end, to check the size cap, the pacing by the consumer, memory use and prompt closing of the
 * connection.
 */
#include "TalvoChat/chat/talvo_api.h"

#include "TalvoChat/chat/talvo_api_error.h"
#include "TalvoChat/foundation/device_link.h"
#include "TalvoChat/identity/device_auth.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/store/defaults.h"
#include "tests/TalvoChat/chat/chat_test_support.h"
#include "tests/platform/net/flood_server.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using nlohmann::json;

ChatConfiguration config(std::string base, std::string key = "sk-test") {
    ChatConfiguration c;
    c.apiKey = std::move(key);
    c.baseURL = std::move(base);
    c.modelID = "talvo-sorvik";
    c.temperature = 0.7;
    return c;
}

// Each image holds the same three bytes, chosen to be short enough for its base64 form to be
// written out in full in the body test.
ChatMessage message(ChatMessage::Role role, std::string text, int images = 0) {
    ChatMessage m;
    m.id = UUID::random();
    m.role = role;
    m.text = std::move(text);
    for (int i = 0; i < images; ++i) m.images.push_back({UUID::random(), {0x01, 0x02, 0xff}, "image/jpeg", 1, 1});
    return m;
}

TEST(TalvoAPIAddress, EndpointRule) {
    struct Case {
        std::string base, path;
        std::optional<std::string> url;
    };
    // The rows show the steps of the rule. Surrounding spaces and trailing slashes go first, then
    // a known endpoint at the end of the path is cut off, but only in lower case, so
    // /v1/CHAT/COMPLETIONS stays. For talvo.example hosts, in either case, /v1 is added when there
    // is no path; /api is kept as it is, and other.example gets nothing added. A missing scheme, a
    // scheme other than http or https, or a missing host gives no address.
    const std::vector<Case> cases = {
        {"https://x.example/v1/chat/completions/", "/models", "https://x.example/v1/models"},
        {"https://x.example/v1/chat/completions/", "/chat/completions", "https://x.example/v1/chat/completions"},
        {"  https://x.example/v1/models//  ", "/models", "https://x.example/v1/models"},
        {"https://x.example/v1/CHAT/COMPLETIONS", "/models", "https://x.example/v1/CHAT/COMPLETIONS/models"},
        {"https://API.TALVO.example/", "/models", "https://API.TALVO.example/v1/models"},
        {"https://talvo.example", "/models", "https://talvo.example/v1/models"},
        {"https://other.example", "/models", "https://other.example/models"},
        {"https://talvo.example/api", "/models", "https://talvo.example/api/models"},
        {"http://127.0.0.1:8080/v1", "/models", "http://127.0.0.1:8080/v1/models"},
        {"api.talvo.example/v1", "/models", std::nullopt},
        {"ftp://talvo.example/v1", "/models", std::nullopt},
        {"", "/models", std::nullopt},
        {"   \n", "/models", std::nullopt},
        {"https://", "/models", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TalvoAPI::endpointURL(c.base, c.path), c.url) << c.base;
}

TEST(TalvoAPIAddress, PreparationRefusesWithoutCredentialsOrSafeTransport) {
    // Returns the kind of refusal, or nullopt when the request was prepared. An exception of
    // another type is not caught and fails the test.
    auto kindOf = [](const ChatConfiguration& c) {
        try {
            TalvoAPI::prepareRequest(c, true);
        } catch (const TalvoAPIError& e) {
            return std::optional(e.kind());
        }
        return std::optional<TalvoAPIError::Kind>();
    };
    // The key is trimmed before the check, so spaces and line breaks alone count as no key.
    EXPECT_EQ(kindOf(config("https://a.example/v1", " \n ")), TalvoAPIError::Kind::missingAPIKey);
    EXPECT_EQ(kindOf(config("not a url")), TalvoAPIError::Kind::invalidBaseURL);
    // The key would travel in the clear to another machine.
    EXPECT_EQ(kindOf(config("http://a.example/v1")), TalvoAPIError::Kind::invalidBaseURL);
    // Plain http is accepted only when the host is this machine, because the key then does not
    // leave it.
    EXPECT_EQ(kindOf(config("http://localhost:9/v1")), std::nullopt);
    // This machine is a parsed address: names that merely start like one go to DNS.
    for (const char* host : {"127.300.0.1", "127.999.999.999", "127.", "127.0.0.1.", "localhost.", "127.0.0.1.evil.example"})
        EXPECT_EQ(kindOf(config(std::string("http://") + host + "/v1")), TalvoAPIError::Kind::invalidBaseURL) << host;
    // The whole 127 block, the IPv6 loopback address and its IPv4-mapped form count as this
    // machine, not just 127.0.0.1.
    for (const char* host : {"127.0.0.2:9", "[::1]:9", "[::ffff:127.0.0.1]"})
        EXPECT_EQ(kindOf(config(std::string("http://") + host + "/v1")), std::nullopt) << host;

    // A linked device may have a blank key. The header then carries the key untrimmed, which is
    // why "Bearer " is followed by two more spaces; for linked devices the signing step later
    // drops this header.
    auto linked = config("https://a.example/v1", "  ");
    linked.deviceLinked = true;
    const auto request = TalvoAPI::prepareRequest(linked, false);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(tp::findHeader(request.headers, "Authorization"), "Bearer   ");
    EXPECT_EQ(tp::findHeader(request.headers, "Accept"), "application/json");
}

TEST(TalvoAPIBody, SystemTextImagesAndOptions) {
    auto c = config("https://a.example/v1");
    c.customInstructions = "  Be brief.  ";
    c.replyLanguage = ReplyLanguage::english;
    std::vector<ChatMessage> messages = {
        message(ChatMessage::Role::user, "", 1),            // images, outside the last two
        message(ChatMessage::Role::assistant, "  ok  "),
        message(ChatMessage::Role::user, "see", 2),
        message(ChatMessage::Role::assistant, "   "),       // empty: skipped
        message(ChatMessage::Role::user, "", 1),
    };
    const json body = json::parse(TalvoAPI::makeChatBody(messages, c));
    EXPECT_EQ(body["model"], "talvo-sorvik");
    EXPECT_EQ(body["stream"], true);
    EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.7);
    EXPECT_FALSE(body.contains("reasoning_effort"));
    const json& list = body["messages"];
    // Five messages go in and five come out, but they are not the same five: a system message is
    // added in front and the blank assistant message is left out.
    ASSERT_EQ(list.size(), 5u);
    // The instructions are trimmed and joined to the language rule by an empty line, in one system
    // message.
    EXPECT_EQ(list[0], json({{"role", "system"},
                             {"content", "Be brief.\n\nAlways reply in clear, natural English, regardless of the "
                                         "language of the user's message or attached files."}}));
    // The oldest user message loses its image but keeps its place with an empty text. The image of
    // "see" survives even though a blank assistant message follows it, so skipped messages do not
    // use up one of the last two places.
    EXPECT_EQ(list[1], json({{"role", "user"}, {"content", ""}}));
    EXPECT_EQ(list[2], json({{"role", "assistant"}, {"content", "ok"}}));
    ASSERT_TRUE(list[3]["content"].is_array());
    ASSERT_EQ(list[3]["content"].size(), 3u);
    EXPECT_EQ(list[3]["content"][0], json({{"type", "text"}, {"text", "see"}}));
    // The bytes 01 02 ff split into the six-bit values 0, 16, 11 and 63, which base64 writes as
    // AQL/.
    EXPECT_EQ(list[3]["content"][1]["image_url"]["url"], "data:image/jpeg;base64,AQL/");
    ASSERT_EQ(list[4]["content"].size(), 1u);  // no text part for an empty text
    EXPECT_EQ(list[4]["content"][0]["type"], "image_url");

    c.thinkHarder = true;
    c.customInstructions = "";
    c.replyLanguage = ReplyLanguage::auto_;
    // With no messages and no instructions the system message is still sent, and holds only the
    // language rule. The reasoning_effort field appears only now that thinkHarder is set.
    const json again = json::parse(TalvoAPI::makeChatBody({}, c));
    EXPECT_EQ(again["reasoning_effort"], "high");
    EXPECT_EQ(again["messages"][0]["content"],
              "Reply in the same language the user writes in. If the message mixes languages, mirror the dominant one.");
}

TEST(TalvoAPIModels, MappingOfEntries) {
    // Only the id is given, so the rest is derived. It is trimmed, the English name is the part
    // after "talvo-" with a capital letter, and the Arabic name falls back to the id itself.
    const auto custom = TalvoAPI::catalogModel({"  talvo-nova  ", {}, {}, {}, {}});
    ASSERT_TRUE(custom);
    EXPECT_EQ(custom->id, "talvo-nova");
    EXPECT_EQ(custom->englishName, "Nova");
    EXPECT_EQ(custom->arabicName, "talvo-nova");
    EXPECT_EQ(custom->taglineEn, "A model from the Talvo family.");
    EXPECT_EQ(custom->taglineAr, "نموذج من عائلة تالفو.");
    EXPECT_EQ(custom->speed, TalvoModel::Speed::balanced);
    // Only membership in the palette is checked, so the way an id is mapped to a colour can change
    // without touching this test.
    EXPECT_NE(std::find(customModelPalette.begin(), customModelPalette.end(), custom->colorHex),
              customModelPalette.end());
    EXPECT_TRUE(custom->isCustom);

    // Speed is guessed from words in the id and, ignoring case, in the description. The display
    // name is not consulted: "Flash" as a name still gives balanced.
    EXPECT_EQ(TalvoAPI::catalogModel({"x-fast", {}, {}, {}, {}})->speed, TalvoModel::Speed::flash);
    EXPECT_EQ(TalvoAPI::catalogModel({"x", {}, {}, "Very DEEP thinking", {}})->speed, TalvoModel::Speed::deep);
    EXPECT_EQ(TalvoAPI::catalogModel({"x", "Flash", {}, {}, {}})->speed, TalvoModel::Speed::balanced);
    EXPECT_FALSE(TalvoAPI::catalogModel({"   ", "n", {}, {}, {}}));
    EXPECT_FALSE(TalvoAPI::catalogModel({}));

    // A name in Arabic script fills only the Arabic name, and the English one is still derived
    // from the id.
    const auto arabic = TalvoAPI::catalogModel({"talvo-qamar", "قمر", {}, {}, {}});
    EXPECT_EQ(arabic->arabicName, "قمر");
    EXPECT_EQ(arabic->englishName, "Qamar");

    const TalvoModel& builtIn = TalvoModel::builtIns().front();
    // For a built-in id the server's description replaces the English tagline alone. Arabic
    // tagline, speed and colour stay as built in, and the model is not marked custom.
    const auto known = TalvoAPI::catalogModel({builtIn.id, {}, {}, "Fresh words", {}});
    EXPECT_EQ(known->taglineEn, "Fresh words");
    EXPECT_EQ(known->taglineAr, builtIn.taglineAr);
    EXPECT_EQ(known->speed, builtIn.speed);
    EXPECT_EQ(known->colorHex, builtIn.colorHex);
    EXPECT_FALSE(known->isCustom);
}

TEST(TalvoAPIModels, DecodingIsStrictAboutTypes) {
    // Missing data, unknown fields and null values are tolerated. A field of the wrong type, or a
    // body that is not JSON, throws and so rejects the whole list.
    EXPECT_TRUE(TalvoAPI::decodeModels(R"({"object":"list"})").empty());
    const auto list = TalvoAPI::decodeModels(R"({"data":[{"id":"a","app_ready":true,"extra":1},{"name":null}]})");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].appReady, true);
    EXPECT_FALSE(list[1].id);
    EXPECT_ANY_THROW(TalvoAPI::decodeModels(R"({"data":[{"id":7}]})"));
    EXPECT_ANY_THROW(TalvoAPI::decodeModels("<html>"));
}

// ---- Over loopback against the stand-in ----

standin::ScriptedAnswer answer(int status, std::string body, std::string contentType = "application/json") {
    return test::plainAnswer(status, std::move(body), std::move(contentType));
}

using test::MemoryKeyStorage;

struct TalvoAPILoopback : ::testing::Test {
    standin::ServiceStandin server;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    std::shared_ptr<MemoryKeyStorage> keys = std::make_shared<MemoryKeyStorage>();
    std::unique_ptr<DeviceAuth> auth;
    std::unique_ptr<TalvoAPI> api;
    std::string base;

    // The in-memory settings replace the standard ones before the client is built, so the device
    // id written by link is what signing finds, and the machine's real settings stay untouched.
    // The signer passed to the client calls through auth on every request.
    void SetUp() override {
        tp::Defaults::setStandardForTesting(defaults.get());
        ASSERT_NE(server.start(), 0);
        base = server.baseURL() + "/v1";
        DeviceAuth::Dependencies deps;
        deps.keyStorage = keys;
        auth = std::make_unique<DeviceAuth>(std::move(deps));
        api = std::make_unique<TalvoAPI>([this](tp::HttpRequest& r) { auth->sign(r); });
    }
    // The client goes before auth because its signer calls into auth. The standard settings are
    // restored last, before the in-memory store is destroyed with the fixture.
    void TearDown() override {
        api.reset();
        auth.reset();
        server.stop();
        tp::Defaults::setStandardForTesting(nullptr);
    }
    // Signing needs both halves: the private key in the key store and the device id in the
    // settings.
    void link() {
        ASSERT_TRUE(tp::DeviceKey::create(*keys, tp::DeviceKey::Kind::software));
        defaults->set(deviceIDDefaultsKey, std::string("dev-9"));
    }
    // The chunks are kept as separate pieces, so a test can place a chunk boundary in the middle
    // of a line.
    void scriptStream(std::vector<std::string> chunks) {
        standin::ScriptedAnswer answer;
        answer.contentType = "text/event-stream";
        answer.chunks = std::move(chunks);
        server.script("POST", "/v1/chat/completions", std::move(answer));
    }
    struct Outcome {
        std::vector<std::string> pieces;
        std::exception_ptr error;
    };
    // Reads the stream to its end and keeps the pieces that came before an error next to the
    // error, so a test can check both. The stream is passed by pointer and must live until the
    // task is done, which chat ensures by waiting for it.
    static tp::Task<Outcome> drain(ChatStream* stream) {
        Outcome out;
        try {
            while (auto piece = co_await stream->next()) out.pieces.push_back(*piece);
        } catch (...) {
            out.error = std::current_exception();
        }
        co_return out;
    }
    Outcome chat(const ChatConfiguration& c) {
        auto stream = api->streamChat({message(ChatMessage::Role::user, "Hi")}, c);
        return tp::runUntilDone(drain(&stream));
    }
    // Returns nullopt both for no error and for an error of another type, so comparing the result
    // with a particular TalvoAPIError fails in either case.
    static std::optional<TalvoAPIError> apiError(std::exception_ptr error) {
        if (!error) return std::nullopt;
        try {
            std::rethrow_exception(error);
        } catch (const TalvoAPIError& e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }
};

TEST_F(TalvoAPILoopback, ModelsRequestShapeAndMergedCatalog) {
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"talvo-nova"},{"id":"  "}]})"));
    const auto models = tp::runUntilDone(api->models(config(base)));
    // The entry with the blank id is dropped and talvo-nova is added to the built-in models, which
    // are listed although the server did not name them.
    EXPECT_EQ(models.size(), TalvoModel::builtIns().size() + 1);
    const auto request = server.lastRequest();
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->path, "/v1/models");
    EXPECT_EQ(request->header("Authorization"), "Bearer sk-test");
    EXPECT_EQ(request->header("Accept"), "application/json");
    EXPECT_EQ(request->header("X-Talvo-Client"), "ios");
    EXPECT_EQ(request->header("User-Agent"), "TalvoChat/1.0 (iOS)");

    // An empty list is reported as an error and not answered with the built-in models alone.
    server.script("GET", "/v1/models", answer(200, R"({"data":[]})"));
    try {
        tp::runUntilDone(api->models(config(base)));
        FAIL();
    } catch (const TalvoAPIError& e) {
        EXPECT_EQ(e, TalvoAPIError::malformedResponse("The models list was empty."));
    }
}

TEST_F(TalvoAPILoopback, ConnectionTestCountsBuiltInsAndExplainsFailures) {
    server.script("GET", "/v1/models", answer(200, R"({"data":[{"id":"talvo-nova"}]})"));
    const auto ok = tp::runUntilDone(api->testConnection(config(base), true));
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.modelCount, static_cast<std::int64_t>(TalvoModel::builtIns().size() + 1));

    server.script("GET", "/v1/models", answer(404, R"({"error":{"message":"nope"}})"));
    const auto missing = tp::runUntilDone(api->testConnection(config(base), false));
    EXPECT_FALSE(missing.ok);
    // The second argument selects the language: false gives the Arabic text. It equals the text
    // for a bare 404, so the server's "nope" does not appear in it.
    EXPECT_EQ(missing.failure, TalvoAPIError::http(404).arabicText());
}

TEST_F(TalvoAPILoopback, StreamsDeltasAcrossChunksUntilDone) {
    // The first chunk ends in the middle of the word "data", so the parser has to keep an
    // unfinished line until the next chunk. Comment and event lines, a CRLF ending and a null
    // content must give no piece and no error. The marker [DONE] is recognised despite the spaces
    // around it, and what follows it is ignored.
    scriptStream({"data: {\"choices\":[{\"delta\":{\"content\":\"Hel\"}}]}\n\n: comment\nevent: x\nda",
                  "ta: {\"choices\":[{\"delta\":{\"content\":\"lo\"}}]}\r\n",
                  "data: {\"choices\":[{\"delta\":{\"content\":null}}]}\n",
                  "data:   [DONE]  \n",
                  "data: {\"choices\":[{\"delta\":{\"content\":\"never\"}}]}\n"});
    const auto out = chat(config(base));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.pieces, (std::vector<std::string>{"Hel", "lo"}));

    const auto request = server.lastRequest();
    EXPECT_EQ(request->path, "/v1/chat/completions");
    EXPECT_EQ(request->header("Accept"), "text/event-stream");
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    EXPECT_EQ(request->header("X-Talvo-Client-Version"), "1.0");
    // Index 1, because the system message always takes index 0.
    EXPECT_EQ(json::parse(request->body)["messages"][1], json({{"role", "user"}, {"content", "Hi"}}));
}

TEST_F(TalvoAPILoopback, ErrorsEndTheStream) {
    // An error object mid-stream keeps what came before it.
    scriptStream({"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n",
                  "data: {\"error\":{\"message\":\"overloaded\"}}\n"});
    auto out = chat(config(base));
    EXPECT_EQ(out.pieces, std::vector<std::string>{"A"});
    // The status is 200 because the HTTP answer itself had succeeded; only the message comes from
    // the error object in the stream.
    EXPECT_EQ(apiError(out.error), TalvoAPIError::http(200, "overloaded"));

    // The body of a failed answer need not be JSON: plain text is trimmed and used as the message.
    server.script("POST", "/v1/chat/completions", answer(418, "  teapot  ", "text/plain"));
    out = chat(config(base));
    EXPECT_EQ(apiError(out.error), TalvoAPIError::http(418, "teapot"));

    // A whole completion body gives one piece; one without text is unreadable.
    server.script("POST", "/v1/chat/completions", answer(200, R"({"choices":[{"message":{"content":"Whole"}}]})"));
    out = chat(config(base));
    EXPECT_FALSE(out.error);
    EXPECT_EQ(out.pieces, std::vector<std::string>{"Whole"});
    server.script("POST", "/v1/chat/completions", answer(200, R"({"choices":[]})"));
    out = chat(config(base));
    EXPECT_EQ(apiError(out.error), TalvoAPIError::malformedResponse("Missing choices[0].message.content."));

    // Nothing is sent without credentials.
    server.clearRequests();
    out = chat(config(base, ""));
    EXPECT_EQ(apiError(out.error), TalvoAPIError::missingAPIKey());
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TalvoAPILoopback, LinkedDeviceSignsInPlaceOfTheKey) {
    link();
    scriptStream({"data: [DONE]\n"});
    // The configuration still carries a key, so the missing Authorization header below shows that
    // signing removes it and not that there was none to send.
    auto c = config(base);
    c.deviceLinked = true;
    EXPECT_FALSE(chat(c).error);
    const auto request = server.lastRequest();
    EXPECT_FALSE(request->header("Authorization"));
    EXPECT_EQ(request->header("x-talvo-device"), "dev-9");
    for (const char* name : {"x-talvo-timestamp", "x-talvo-nonce", "x-talvo-signature"})
        EXPECT_TRUE(request->header(name)) << name;

    // Linked but the key is gone: the signing error, nothing sent.
    keys->secret.reset();
    server.clearRequests();
    const auto out = chat(c);
    ASSERT_TRUE(out.error);
    EXPECT_THROW(std::rethrow_exception(out.error), DeviceAuthError);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(TalvoAPILoopback, CancellingTheStreamAbortsTheTransfer) {
    standin::ScriptedAnswer answer;
    answer.contentType = "text/event-stream";
    answer.chunks = {"data: {\"choices\":[{\"delta\":{\"content\":\"A\"}}]}\n"};
    // The answer stays open after its single chunk, so without the cancel the second read would
    // have nothing to return.
    answer.stall = true;
    server.script("POST", "/v1/chat/completions", std::move(answer));
    auto stream = api->streamChat({message(ChatMessage::Role::user, "Hi")}, config(base));
    EXPECT_EQ(tp::runUntilDone(stream.next()), "A");
    stream.cancel();
    // After a cancel the stream ends like a finished one, with nullopt and no exception.
    EXPECT_EQ(tp::runUntilDone(stream.next()), std::nullopt);
}

// A completion that never ends, as fast as loopback goes: the stream reads only as fast as
// its consumer takes, ends at the answer's cap with a text that says so, and a cancel
// closes the connection.
std::string endlessPiece(std::size_t size) {
    // The text around the content takes 46 bytes, the two line breaks included, so a piece of 100
    // characters is 146 bytes on the wire.
    return "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(size, 'x') + "\"}}]}\n\n";
}

TEST_F(TalvoAPILoopback, AnEndlessAnswerEndsAtItsCap) {
    test::FloodServer flood({.contentType = "text/event-stream", .unit = endlessPiece(1000)});
    // Memory used by earlier tests must not count towards the limit checked at the end.
    test::resetPeakResident();
    auto stream = api->streamChat({message(ChatMessage::Role::user, "Hi")}, config(flood.baseURL() + "/v1"));
    // Joins the pieces instead of keeping them apart as drain does, since only the total length
    // matters here.
    auto collect = [](ChatStream* s, std::string& text) -> tp::Task<std::exception_ptr> {
        try {
            while (auto piece = co_await s->next()) text += *piece;
        } catch (...) {
            co_return std::current_exception();
        }
        co_return nullptr;
    };
    std::string text;
    const std::exception_ptr error = tp::runUntilDone(collect(&stream, text), std::chrono::seconds(60));
    const auto ended = test::FloodServer::Clock::now();
    EXPECT_EQ(apiError(error), TalvoAPIError::tooLarge());
    EXPECT_LE(text.size(), TalvoAPI::maxAnswerBytes);
    // Pieces are 1000 bytes long, so the text may stop short of the cap by a piece, but not by
    // two. Everything that fitted under the cap has been delivered before the error.
    EXPECT_GT(text.size(), TalvoAPI::maxAnswerBytes - 2000);
    ASSERT_TRUE(tp::spinUntil([&] { return flood.closedAt().has_value(); }, std::chrono::seconds(3)));
    // Reaching the cap has to close the connection as well; otherwise the server would go on
    // sending to a stream that has already failed.
    EXPECT_LT(*flood.closedAt() - ended, std::chrono::seconds(1));
    EXPECT_LT(test::peakResidentMB(), 100.0);
}

TEST_F(TalvoAPILoopback, AnAnswerIsReadOnlyAsFastAsItsConsumerTakes) {
    test::FloodServer flood({.contentType = "text/event-stream", .unit = endlessPiece(100)});
    test::resetPeakResident();
    auto stream = api->streamChat({message(ChatMessage::Role::user, "Hi")}, config(flood.baseURL() + "/v1"));
    // A consumer that waits a millisecond every sixteen pieces, the run loop going on meanwhile.
    auto slowly = [](ChatStream* s, std::size_t& taken) -> tp::Task<void> {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Counting starts at 1, so the pauses come after pieces 16, 32 and so on. The loop ends by
        // the clock because the answer itself never does.
        for (int pieces = 1; std::chrono::steady_clock::now() < until; ++pieces) {
            auto piece = co_await s->next();
            if (!piece) break;
            taken += piece->size();
            if (pieces % 16 == 0) co_await tp::sleep(tp::Duration{1});
        }
    };
    std::size_t taken = 0;
    tp::runUntilDone(slowly(&stream, taken), std::chrono::seconds(15));
    // At 100 bytes a piece this means more than a thousand pieces, so the limits below are checked
    // on a stream that really moved.
    EXPECT_GT(taken, std::size_t(100'000));
    // Each piece came in 146 bytes; beyond what was taken lie the stream's queue,
    // the transfer's window and the sockets' buffers.
    EXPECT_LT(flood.bytesSent(), taken / 100 * 146 + (40u << 20));
    EXPECT_LT(test::peakResidentMB(), 100.0);
    const auto cancelled = test::FloodServer::Clock::now();
    // No read is waiting at this point, so the cancel itself must close the connection, without a
    // further call to next.
    stream.cancel();
    ASSERT_TRUE(tp::spinUntil([&] { return flood.closedAt().has_value(); }, std::chrono::seconds(3)));
    EXPECT_LT(*flood.closedAt() - cancelled, std::chrono::seconds(1));
}

}  // namespace
}  // namespace talvo
