// Event streams, raw uploads and image fetches.
#include "TalvoChat/service/talvo_app_api.h"

#include "platform/store/notifications.h"
#include "tests/TalvoChat/service/service_test_support.h"
#include "tests/platform/net/flood_server.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <unistd.h>

#include <fstream>

using namespace talvo;
using talvo::standin::ScriptedAnswer;
using talvo::standin::ServiceStandin;
using talvo::test::bodyOf;
using namespace std::chrono_literals;

namespace {

class AppAPIStreams : public talvo::test::ServiceTest {
protected:
    // Reads the whole stream: its events, and the error it ended with.
    struct Read {
        std::vector<JSONValue> events;
        // Set for a failure of either kind, so a test that expects none needs to check only this.
        std::optional<std::string> error;
        // Set only when the stream ended with the API's own error, whose status and code tests
        // compare.
        std::optional<AppAPIError> apiError;
    };
    // Takes a bare pointer, so the caller must keep the stream alive until the task is done; the
    // tests do so by waiting for it in the same statement.
    static platform::Task<Read> readAll(AppEventStream* stream) {
        Read read;
        // An empty result from next() is the normal end. Events read before an exception stay in
        // the result, so a test can see both.
        try {
            while (auto event = co_await stream->next()) read.events.push_back(std::move(*event));
        } catch (const AppAPIError& e) {
            read.apiError = e;
            read.error = e.what();
        } catch (const std::exception& e) {
            read.error = e.what();
        }
        co_return read;
    }
    // Gives an empty string for a missing key and for a value that is not a string, so a
    // comparison fails plainly without a null pointer being followed.
    static std::string text(const JSONValue& event, const char* key) {
        const JSONValue* v = event.member(key);
        return v && v->string() ? *v->string() : std::string();
    }
};

// The observer holds this object's address, so a counter must stay where it was created and not be
// copied or moved; the test uses it as a plain local.
struct ExpiryCounter {
    int count = 0;
    platform::ObserverToken token = platform::NotificationCenter::defaultCenter().addObserver(
        TalvoAppAPI::sessionExpiredNotification, [this](const platform::Notification&) { ++count; });
};

// Each string is one chunk, which lets a test choose the exact byte at which a line or character
// is split.
ScriptedAnswer eventStream(std::vector<std::string> chunks, std::string type = "text/event-stream") {
    ScriptedAnswer a;
    a.contentType = std::move(type);
    a.chunks = std::move(chunks);
    a.chunkDelay = 3ms;
    return a;
}

}  // namespace

TEST_F(AppAPIStreams, StudioTurnFromTheStandIn) {
    std::optional<std::string> thread;
    JSONObject body{{"model", "talvo-pro"}, {"content", "A logo"}, {"stream", true}};
    // The callback writes to a local by reference, so that local has to outlive the stream. The
    // path is given without /api; the recorded request below shows it added.
    auto stream = api->streamPost("/studio/chat", "POST", body, 1800s,
                                  [&](const platform::HttpResponseHead& h) { thread = h.header("X-Talvo-Thread"); });
    const Read read = platform::runUntilDone(readAll(stream.get()));
    // The text after << is evaluated only when the assertion fails, so the empty optional is not
    // read on success.
    ASSERT_FALSE(read.error) << *read.error;
    ASSERT_TRUE(thread);
    // A start, at least one event between, and a done.
    ASSERT_GE(read.events.size(), 3u);
    EXPECT_EQ(text(read.events.front(), "type"), "start");
    EXPECT_EQ(text(read.events.front(), "threadId"), *thread);
    EXPECT_EQ(text(read.events.back(), "type"), "done");
    const auto sent = *standin->lastRequest();
    EXPECT_EQ(sent.path, "/api/studio/chat");
    // The client asks for JSON even though the answer may come as an event stream.
    EXPECT_EQ(sent.header("Accept"), "application/json");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
    EXPECT_EQ(bodyOf(sent)["content"], "A logo");
}

TEST_F(AppAPIStreams, EventsSplitAcrossChunksAndWhatIsSkipped) {
    // The field name "data" is cut after "da", and the character D9 85 between its two bytes, so
    // lines must be joined as bytes before they are decoded. The event, id and comment lines, the
    // empty data line, the array, the number and the broken JSON yield nothing. Lines end in LF,
    // CR LF or a lone CR, and the last one has no line end at all yet still counts.
    standin->script("POST", "/api/projects/p1/agent",
                    eventStream({"event: delta\nid: 1\n: comment\n\nda", "ta:   {\"n\":1}  \r\ndata:\r\n",
                                 "data: [1,2]\ndata: 42\ndata: not json\ndata: {\"t\":\"\xD9", "\x85\"}\r", "\rdata:{\"n\":3}"}));
    auto stream = api->streamPost("/projects/p1/agent", "POST", JSONObject{{"content", "hi"}}, 1800s);
    const Read read = platform::runUntilDone(readAll(stream.get()));
    ASSERT_FALSE(read.error) << *read.error;
    // Neighbouring data lines are separate events here; they are not joined into one.
    ASSERT_EQ(read.events.size(), 3u);
    EXPECT_EQ(read.events[0].member("n")->intValue(), 1);
    EXPECT_EQ(text(read.events[1], "t"), "\xD9\x85");
    EXPECT_EQ(read.events[2].member("n")->intValue(), 3);
}

TEST_F(AppAPIStreams, DoneEndsTheStreamEvenWhenTheConnectionStaysOpen) {
    ScriptedAnswer a = eventStream({"data: {\"n\":1}\n\n", "data: [DONE]\n\n", "data: {\"n\":2}\n"});
    // The connection is held open after the last chunk, so a reader that waited for it to close
    // would run into the 2000ms limit below.
    a.stall = true;
    a.chunkDelay = 0ms;
    standin->script("POST", "/api/studio/chat", a);
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{{"content", "x"}}, 1800s);
    const Read read = platform::runUntilDone(readAll(stream.get()), 2000ms);
    EXPECT_FALSE(read.error);
    // The chunk with n = 2 comes after [DONE] and must not be delivered.
    ASSERT_EQ(read.events.size(), 1u);
}

TEST_F(AppAPIStreams, AnEventStreamTypeInCapitalsWithACharset) {
    // The media type has to match without regard to case, and with its charset parameter ignored.
    standin->script("POST", "/api/studio/chat", eventStream({"data: {\"n\":1}\n"}, "Text/Event-Stream; charset=utf-8"));
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    EXPECT_EQ(platform::runUntilDone(readAll(stream.get())).events.size(), 1u);
}

TEST_F(AppAPIStreams, APlainJSONAnswerIsOneEvent) {
    ScriptedAnswer a;
    a.body = R"({"reply":"ok"})";
    standin->script("POST", "/api/studio/chat", a);
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    Read read = platform::runUntilDone(readAll(stream.get()));
    ASSERT_EQ(read.events.size(), 1u);
    EXPECT_EQ(text(read.events[0], "reply"), "ok");

    // Valid JSON that is not an object gives no event and no error, just as an array inside an
    // event stream is skipped.
    a.body = "[1,2]";
    standin->script("POST", "/api/studio/chat", a);
    stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    read = platform::runUntilDone(readAll(stream.get()));
    EXPECT_TRUE(read.events.empty());
    EXPECT_FALSE(read.error);
}

TEST_F(AppAPIStreams, AFailedAnswerEndsTheStreamWithItsError) {
    ExpiryCounter expired;
    ScriptedAnswer unauthorized;
    unauthorized.status = 401;
    unauthorized.body = R"({"error":"unauthorized"})";
    standin->script("POST", "/api/studio/chat", unauthorized);
    int observed = 0;
    // The head callback runs for a refused answer too, so it sees the 401 before the stream
    // reports its error.
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s,
                                  [&](const platform::HttpResponseHead& h) { observed = h.status; });
    Read read = platform::runUntilDone(readAll(stream.get()));
    ASSERT_TRUE(read.apiError);
    EXPECT_EQ(read.apiError->status, 401);
    EXPECT_EQ(read.apiError->code, "unauthorized");
    EXPECT_EQ(observed, 401);
    // One refused request posts exactly one expiry notification.
    EXPECT_EQ(expired.count, 1);

    // A large error page is not read to its end; markup gives no message.
    ScriptedAnswer page;
    page.status = 500;
    page.contentType = "application/octet-stream";  // sent as it is, not compressed
    page.chunks.push_back("<html>");
    // 400 chunks of 16,391 bytes make about 6.5 MB, sent over most of a second, so the client has
    // time to stop long before the end.
    for (int i = 0; i < 400; ++i) page.chunks.push_back("<p>" + std::string(16 * 1024, 'x') + "</p>");
    page.chunkDelay = 2ms;
    standin->script("POST", "/api/studio/chat", page);
    stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    read = platform::runUntilDone(readAll(stream.get()));
    ASSERT_TRUE(read.apiError);
    EXPECT_EQ(read.apiError->status, 500);
    EXPECT_FALSE(read.apiError->message);
    // With no message from the service, the text falls back to the general one.
    EXPECT_EQ(read.apiError->localizedMessage(ResolvedLanguage::english), "The request couldn't be completed.");
    EXPECT_TRUE(platform::spinUntil([&] { return standin->abortedStreams() == 1; }, 3000ms));
    // Still 1 from the 401 above: a 500 does not count as an expired session.
    EXPECT_EQ(expired.count, 1);
}

TEST_F(AppAPIStreams, CancellingTheReaderEndsTheStreamQuietlyAndAbortsTheTransfer) {
    ScriptedAnswer a;
    a.contentType = "text/event-stream";
    // At 5ms a chunk the answer lasts about two seconds, so plenty is left to send when the reader
    // is cancelled.
    for (int i = 0; i < 400; ++i) a.chunks.push_back("data: {\"i\":" + std::to_string(i) + ",\"pad\":\"" + std::string(2000, 'x') + "\"}\n");
    a.chunkDelay = 5ms;
    standin->script("POST", "/api/projects/p1/agent", a);
    auto stream = api->streamPost("/projects/p1/agent", "POST", JSONObject{{"content", "go"}}, 1800s);
    int seen = 0;
    // The stream and the counter are parameters and not captures. Parameters are copied into the
    // coroutine's frame, while captures would go with the temporary lambda at the end of this
    // statement.
    auto reader = [](AppEventStream* s, int* count) -> platform::Task<void> {
        while (auto e = co_await s->next()) ++*count;
    }(stream.get(), &seen);
    // Two events must have arrived first, so that the cancel hits a transfer under way and not one
    // still connecting.
    ASSERT_TRUE(platform::spinUntil([&] { return seen >= 2; }));
    reader.cancel();
    EXPECT_TRUE(platform::spinUntil([&] { return reader.done(); }));
    EXPECT_TRUE(platform::spinUntil([&] { return standin->abortedStreams() == 1; }, 3000ms));
    // The stream itself has ended without an error.
    const Read rest = platform::runUntilDone(readAll(stream.get()));
    EXPECT_FALSE(rest.error);
    EXPECT_TRUE(rest.events.empty());
}

// A service writing events flat out to a reader that stops, then reads slowly: the stream
// pauses instead of reading ahead, the events come once the reader takes them again, and
// a cancel closes the connection. Many small events and fewer large ones each meet a
// bound of their own.
TEST_F(AppAPIStreams, AnEndlessStreamIsReadOnlyAsFastAsItsReaderTakes) {
    // A small line is 52 bytes and a large one 4,045, so a megabyte is some 20,000 small events
    // but only about 260 large ones. A bound on bytes alone or on the number of events alone would
    // not show up in both passes.
    const std::string small = "data: {\"choices\":[{\"delta\":{\"content\":\"a piece\"}}]}\n";
    const std::string large = "data: {\"choices\":[{\"delta\":{\"content\":\"" + std::string(4000, 'x') + "\"}}]}\n";
    for (const std::string& line : {small, large}) {
        talvo::test::FloodServer service({.contentType = "text/event-stream", .unit = line});
        api->setBaseURL(service.baseURL());
        // Reset in each pass, so the peak checked below does not include the one before.
        talvo::test::resetPeakResident();
        auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
        // The condition is never true, so this keeps the event loop turning for two seconds while
        // next() is not called.
        platform::spinUntil([] { return false; }, 2s);  // nobody reads
        const std::uint64_t sent = service.bytesSent();
        EXPECT_GT(sent, 0u);
        // 48 << 20 is 48 MiB, a ceiling for what may be buffered along the way and not an exact
        // figure.
        EXPECT_LT(sent, std::uint64_t(48u << 20));  // the queue, the transfer's window, the sockets

        auto readFor = [](AppEventStream* s, std::chrono::milliseconds time) -> platform::Task<std::size_t> {
            std::size_t count = 0;
            const auto until = std::chrono::steady_clock::now() + time;
            while (std::chrono::steady_clock::now() < until) {
                if (!co_await s->next()) break;
                // A short pause after every 256 events keeps the reader slower than the service.
                if (++count % 256 == 0) co_await platform::sleep(platform::Duration{1});
            }
            co_return count;
        };
        const std::size_t read = platform::runUntilDone(readFor(stream.get(), 3s), 10s);
        // More bytes were taken than had been sent by the end of the pause, so the service must
        // have sent more since; emptying the buffers alone could not reach this.
        EXPECT_GT(read * line.size(), sent);  // it went on after the pause
        EXPECT_LT(talvo::test::peakResidentMB(), 100.0);

        const auto cancelled = talvo::test::FloodServer::Clock::now();
        stream->cancel();
        // Asserted and not just expected, because the next line reads the closing time.
        ASSERT_TRUE(platform::spinUntil([&] { return service.closedAt().has_value(); }, 3s));
        EXPECT_LT(*service.closedAt() - cancelled, 1s);
        const Read rest = platform::runUntilDone(readAll(stream.get()));
        EXPECT_FALSE(rest.error);
    }
}

// An event longer than the line cap ends the stream with what happened, in either language.
TEST_F(AppAPIStreams, AnEventPastTheLineCapEndsTheStream) {
    // After the prefix comes an endless run of "x" without a line end, so the event can never be
    // completed and only the cap can stop it.
    talvo::test::FloodServer service({.contentType = "text/event-stream", .unit = "x", .prefix = "data: "});
    api->setBaseURL(service.baseURL());
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    const Read read = platform::runUntilDone(readAll(stream.get()), 10s);
    ASSERT_TRUE(read.apiError);
    EXPECT_EQ(read.apiError->code, "too_large");
    EXPECT_EQ(read.apiError->localizedMessage(ResolvedLanguage::english), "The answer was too large to show.");
    EXPECT_EQ(read.apiError->localizedMessage(ResolvedLanguage::arabic), "الرد أكبر من أن يُعرض.");
}

TEST_F(AppAPIStreams, RequestErrorsEndTheStreamBeforeAnythingIsSent) {
    // Plain http is refused for this host, while the local servers of the other tests are reached
    // over it.
    api->setBaseURL("http://talvo.example");
    auto stream = api->streamPost("/studio/chat", "POST", JSONObject{}, 1800s);
    // streamPost still returns a stream; the refusal surfaces at the first read, where callers
    // already handle errors.
    const Read read = platform::runUntilDone(readAll(stream.get()));
    ASSERT_TRUE(read.apiError);
    EXPECT_EQ(read.apiError->code, "insecure_url");
    EXPECT_TRUE(standin->requests().empty());
}

// The stand-in's server decodes header values, so the upload's headers are checked on
// the wire with a bare listener.
class RawListener {
public:
    // Listens on a port the system picks and answers one request. The handlers capture this, so
    // the listener must not move.
    RawListener() {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                // A request may arrive in several pieces, so the bytes are gathered and the checks
                // below repeated on every read.
                received_ += socket->readAll().toStdString();
                const auto end = received_.find("\r\n\r\n");
                if (end == std::string::npos || answered_) return;
                const auto lengthAt = received_.find("Content-Length: ");
                // 16 is the length of "Content-Length: ", and stoul stops at the CR after the
                // digits. Without the header the body counts as empty.
                const std::size_t length = lengthAt == std::string::npos ? 0 : std::stoul(received_.substr(lengthAt + 16));
                // The 4 covers the blank line that ends the head. Answering sooner could cut off
                // an upload whose body is still on its way.
                if (received_.size() < end + 4 + length) return;
                answered_ = true;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 11\r\n\r\n{\"ok\":true}");
            });
        });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()); }
    const std::string& received() const { return received_; }

private:
    QTcpServer server_;
    std::string received_;
    bool answered_ = false;
};

TEST_F(AppAPIStreams, UploadsSendRawBytesWithEncodedNames) {
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    const std::string bytes("\x00\x01png\xFF", 6);
    const auto result = run(api->uploadProjectAsset("proj-1", bytes, "My cover \xD9\x85.png", "cover"));
    ASSERT_TRUE(result.asset);
    EXPECT_EQ(result.asset->id.substr(0, 6), "asset-");
    const auto r = *standin->lastRequest();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/api/projects/proj-1/assets");
    EXPECT_EQ(r.body, bytes);
    EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(r.header("Accept"), "application/json");
    EXPECT_EQ(r.header("Content-Length"), "6");
    EXPECT_EQ(r.header("x-talvo-asset-role"), "cover");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + ServiceStandin::memberToken);

    RawListener listener;
    api->setBaseURL(listener.url());
    // The characters of a URL query stay, "&" among them; "#" and "%" do not.
    run(api->uploadProjectAsset("proj-1", "", "My cover \xD9\x85 a&b=c+d%#(1);x.png", "cover"));
    // Spaces become %20, the Arabic letter %D9%85, "%" %25 and "#" %23; "&", "=", "+", ";" and the
    // parentheses stay.
    EXPECT_NE(listener.received().find("\r\nx-talvo-filename: My%20cover%20%D9%85%20a&b=c+d%25%23(1);x.png\r\n"),
              std::string::npos)
        << listener.received();
    // An empty upload still states its length.
    EXPECT_NE(listener.received().find("\r\nContent-Length: 0\r\n"), std::string::npos);
    api->setBaseURL(standin->baseURL());

    // Clears the earlier uploads, so the empty list checked below speaks only for the two refused
    // names.
    standin->clearRequests();
    // Control characters in a name are refused and not encoded; a line break sent as it is would
    // end the header and start another.
    EXPECT_EQ(failure(api->uploadProjectAsset("proj-1", "x", "evil\r\nX-Injected: 1", "cover")).code, "invalid_header");
    EXPECT_EQ(failure(api->uploadProjectAsset("proj-1", "x", "tab\there", "cover")).code, "invalid_header");
    EXPECT_TRUE(standin->requests().empty());

    // An answer that is no asset envelope still counts as success.
    ScriptedAnswer list;
    list.body = "[1,2]";
    standin->script("POST", "/api/projects/proj-1/assets", list);
    const auto fallback = run(api->uploadProjectAsset("proj-1", "x", "x.bin", "download"));
    EXPECT_EQ(fallback.ok, true);
    EXPECT_FALSE(fallback.asset);
}

TEST_F(AppAPIStreams, ImagesFromDataAddressesAndTheTokenOnlyToTheOrigin) {
    // The eight Base64 characters decode to five bytes on the client, with no request made.
    EXPECT_EQ(run(api->fetchImageData("data:image/png;base64,aGVsbG8=")), "hello");
    EXPECT_TRUE(standin->requests().empty());
    // Not Base64: refused, and never sent anywhere.
    EXPECT_EQ(failure(api->fetchImageData("data:image/png;base64,hello world")).code, "invalid_url");
    EXPECT_EQ(failure(api->fetchImageData("data:nocomma")).code, "invalid_url");
    EXPECT_TRUE(standin->requests().empty());

    const std::string png = run(api->fetchImageData("/uploads/demo.png"));
    // A PNG starts with the byte 0x89, so the letters are compared from the second byte on.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto r = *standin->lastRequest();
    EXPECT_EQ(r.header("Accept"), "image/*");
    EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + ServiceStandin::memberToken);

    // The same path on another origin (another port here) goes without the token.
    standin::ServiceStandin content;
    ASSERT_GT(content.start(), 0);
    run(api->fetchImageData(content.baseURL() + "/uploads/demo.png"));
    EXPECT_FALSE(content.lastRequest()->header("Authorization"));
    // ... and so does the same host under another name.
    const std::string byName = "http://localhost:" + std::to_string(standin->port()) + "/uploads/demo.png";
    run(api->fetchImageData(byName));
    EXPECT_FALSE(standin->lastRequest()->header("Authorization"));

    EXPECT_EQ(failure(api->fetchImageData("/uploads/missing.png")).status, 404);
}
