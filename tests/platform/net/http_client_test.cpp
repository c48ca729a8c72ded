#include "platform/net/http.h"

#include "tests/platform/net/net_test_support.h"
#include "tests/support/test_support.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <map>

using namespace talvo::platform;
using talvo::standin::ScriptedAnswer;
using talvo::standin::ServiceStandin;
using talvo::test::spinFor;
using talvo::test::spinUntil;
using namespace std::chrono_literals;

namespace {

// The servers start once for the whole suite, so the tests share them and depend on SetUp to clear
// what an earlier one left.
class HttpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new ServiceStandin;
        // The second server exists so that a redirect can lead to another origin: both listen at
        // the same time, each at its own base URL.
        other = new ServiceStandin;
        ASSERT_GT(server->start(), 0);
        ASSERT_GT(other->start(), 0);
    }
    static void TearDownTestSuite() {
        delete server;
        delete other;
    }
    void SetUp() override {
        server->reset();
        other->reset();
    }

    // The flag tells a finished transfer from one that never called back, since the other members
    // look like an empty answer until then.
    struct Result {
        bool done = false;
        HttpResponse response;
        std::optional<HttpError> error;
    };

    // Turns the asynchronous call into a blocking one. The handle lives until the spin is over;
    // dropping it earlier would cancel the transfer, and the callback would never set the flag. If
    // the wait runs out, the test is marked as failed and the result comes back with done still
    // false.
    Result fetch(HttpClient& client, HttpRequest request) {
        Result r;
        auto transfer = client.fetch(std::move(request), [&](HttpResponse response, std::optional<HttpError> error) {
            r.done = true;
            r.response = std::move(response);
            r.error = std::move(error);
        });
        EXPECT_TRUE(spinUntil([&] { return r.done; }));
        return r;
    }

    // The head is optional because a transfer can fail before any head has arrived.
    struct LinesResult {
        bool done = false;
        std::optional<HttpResponseHead> head;
        std::vector<std::string> lines;
        std::optional<HttpError> error;
    };

    // The caller must keep the returned handle for as long as it wants lines, and the result must
    // outlive it, because the callbacks hold a reference to it. Each line comes as a view and is
    // copied into the vector to last beyond the callback.
    std::unique_ptr<HttpTransfer> streamLines(HttpClient& client, HttpRequest request, LinesResult& r) {
        return client.startLines(std::move(request),
                                 {[&](const HttpResponseHead& h) { r.head = h; },
                                  [&](std::string_view line) { r.lines.emplace_back(line); },
                                  [&](std::optional<HttpError> e) {
                                      r.done = true;
                                      r.error = std::move(e);
                                  }});
    }

    static HttpRequest get(const std::string& url) {
        HttpRequest r;
        r.url = url;
        return r;
    }

    // A GET whose connection closes mid-answer. The transport may send the request again
    // on a new connection (up to twice) when it saw nothing of the answer, so each of those
    // tries is cut as well.
    static void scriptCut(const std::string& path, const ScriptedAnswer& cut) {
        // Answers scripted for the same path are used up one per request, so the first try and its
        // two repeats each need one.
        for (int attempt = 0; attempt < 3; ++attempt) server->script("GET", path, cut);
    }

    static inline ServiceStandin* server = nullptr;
    static inline ServiceStandin* other = nullptr;
};

// Builds an answer with its body in one piece; tests that need chunks, delays or a dropped
// connection set those members afterwards.
ScriptedAnswer answer(int status, std::string body, talvo::standin::Headers headers = {}) {
    ScriptedAnswer a;
    a.status = status;
    a.body = std::move(body);
    a.headers = std::move(headers);
    return a;
}

// A self-signed certificate for 127.0.0.1 and its key, made fresh for the run.
struct TestCertificate {
    QSslCertificate certificate;
    QSslKey key;
};

// Builds the certificate with OpenSSL, signs it with its own key and hands both to Qt as PEM text.
// The Qt objects are parsed from that text, so they do not depend on the OpenSSL ones freed at the
// end.
TestCertificate makeLoopbackCertificate() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // X.509 counts its versions from zero, so 2 means version 3, the one that may carry the
    // extensions added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from an hour ago to an hour ahead, in seconds, so a small difference between clocks
    // does not matter.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    // The length of -1 lets OpenSSL measure the string itself; the last two arguments append the
    // entry as a new one.
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // Issuer and subject are the same name, as a self-signed certificate needs.
    X509_set_issuer_name(x, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The certificate stands as both issuer and subject here, too, for extensions that are worked
    // out from either.
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    // The address goes into the alternative names because that is where a client looks for an IP
    // address. The CA mark lets the certificate serve as its own root.
    for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                     std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        // OpenSSL adds a copy, so the extension made here still has to be freed.
        X509_add_ext(x, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signing comes after every other field is set, since the signature covers them all.
    X509_sign(x, key, EVP_sha256());
    // Lets the given writer fill a memory buffer and returns its contents. The data pointer
    // belongs to the BIO, so the bytes are copied out before it is freed.
    auto pem = [](auto write) {
        BIO* bio = BIO_new(BIO_s_mem());
        write(bio);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        QByteArray out(data, static_cast<qsizetype>(size));
        BIO_free(bio);
        return out;
    };
    // The key is written without a cipher, so no passphrase is needed to read it back, and the Ec
    // argument has to match the kind of key made above.
    TestCertificate out{QSslCertificate(pem([&](BIO* b) { PEM_write_bio_X509(b, x); })),
                        QSslKey(pem([&](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); }),
                                QSsl::Ec)};
    X509_free(x);
    EVP_PKEY_free(key);
    return out;
}

// An https server on 127.0.0.1 that answers every request with one redirect; a client
// trusts it through its certificate (certificatePEM).
class TlsRedirector {
public:
    // Makes a new certificate for each server and keeps its PEM text for the client. The TLS
    // settings and the signal connection are in place before listening starts, so the first
    // connection already finds both.
    TlsRedirector(int status, std::string location) : status_(status), location_(std::move(location)) {
        const TestCertificate made = makeLoopbackCertificate();
        certificate_ = made.certificate.toPem().toStdString();
        QSslConfiguration serving = QSslConfiguration::defaultConfiguration();
        serving.setLocalCertificate(made.certificate);
        serving.setPrivateKey(made.key);
        server_.setSslConfiguration(serving);
        // Takes connections until the queue gives null. Each socket is the context of its own
        // readyRead connection, so that connection ends with the socket.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
        });
        // Port 0 lets the system pick a free one, which baseURL() then reads back.
        server_.listen(QHostAddress::LocalHost, 0);
    }
    std::string baseURL() const { return "https://127.0.0.1:" + std::to_string(server_.serverPort()); }
    const std::string& certificatePEM() const { return certificate_; }
    // Every request as it arrived: the head and the body.
    const std::vector<std::string>& requests() const { return requests_; }

private:
    // A request may arrive in several pieces, so the bytes gather per socket and nothing is
    // answered until head and body are whole. A test can therefore count on each recorded entry
    // being a complete request.
    void read(QTcpSocket* socket) {
        QByteArray& got = pending_[socket];
        got += socket->readAll();
        const qsizetype headEnd = got.indexOf("\r\n\r\n");
        // Without the blank line the head is not complete; the next readyRead goes on from here.
        if (headEnd < 0) return;
        qsizetype length = 0;
        // Splitting at the line feed leaves a carriage return at the end of each line, which
        // trimmed() removes before the number is read. The 15 is the length of "content-length:";
        // without such a header the body counts as empty.
        for (const QByteArray& line : got.left(headEnd).split('\n'))
            if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
        // The 4 is the blank line itself: a head of 100 bytes with a body of 7 is whole at 111
        // bytes.
        if (got.size() < headEnd + 4 + length) return;
        requests_.push_back(got.toStdString());
        const std::string answer = "HTTP/1.1 " + std::to_string(status_) + " Moved\r\nLocation: " + location_ +
                                   "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(answer.data(), static_cast<qint64>(answer.size()));
        // Qt closes the socket only after the bytes still waiting to be written have gone out, so
        // the answer is not cut off.
        socket->disconnectFromHost();
        // This ends the life of the reference taken at the top, so it has to be the last use of
        // the entry.
        pending_.erase(socket);
    }

    std::string certificate_;
    int status_;
    std::string location_;
    QSslServer server_;
    // Holds bytes only while a request is incomplete; the entry goes once it has been answered.
    std::map<QTcpSocket*, QByteArray> pending_;
    std::vector<std::string> requests_;
};

}  // namespace

TEST_F(HttpClientTest, WholeBodyWithStatusHeadersAndRequestHeaders) {
    HttpClient client({.defaultHeaders = {{"User-Agent", "TalvoChat/1.1 (iOS)"}, {"X-Talvo-Client", "ios"}}});
    server->script("POST", "/things", answer(201, R"({"ok":true})", {{"X-Extra", "1"}}));
    HttpRequest request = get(server->baseURL() + "/things");
    request.method = "POST";
    request.body = R"({"a":1})";
    // The second header has the name of a client default in other letter case. It must replace the
    // default "ios" and not be sent beside it.
    request.headers = {{"Content-Type", "application/json"}, {"x-talvo-client", "override"}};
    const Result r = fetch(client, request);
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.response.head.status, 201);
    EXPECT_EQ(r.response.body, R"({"ok":true})");
    // The server sent "X-Extra"; the lookup finds it whatever the case.
    EXPECT_EQ(r.response.head.header("x-extra"), "1");
    const auto seen = server->lastRequest();
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->method, "POST");
    EXPECT_EQ(seen->body, R"({"a":1})");
    EXPECT_EQ(seen->header("User-Agent"), "TalvoChat/1.1 (iOS)");
    EXPECT_EQ(seen->header("X-Talvo-Client"), "override");
    EXPECT_EQ(seen->header("Content-Type"), "application/json");
}

TEST_F(HttpClientTest, ARequestWithoutBodyCarriesNoContentType) {
    HttpClient client;
    // POST is the telling case: it may carry a body, yet without one it must not announce a type.
    for (const char* method : {"GET", "POST", "DELETE"}) {
        server->script(method, "/empty", answer(200, "{}"));
        HttpRequest request = get(server->baseURL() + "/empty");
        request.method = method;
        const Result r = fetch(client, request);
        ASSERT_FALSE(r.error) << method;
        EXPECT_EQ(server->lastRequest()->method, method);
        // The lookup gives an optional, so this checks that the header is absent and not merely
        // empty.
        EXPECT_FALSE(server->lastRequest()->header("Content-Type")) << method;
        EXPECT_EQ(server->lastRequest()->body, "");
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersNotErrors) {
    HttpClient client;
    server->script("GET", "/missing", answer(404, R"({"error":"not_found"})"));
    const Result r = fetch(client, get(server->baseURL() + "/missing"));
    // The error is kept for transfers that brought no usable answer; a 404 arrives as an ordinary
    // response with its body.
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.response.head.status, 404);
    EXPECT_EQ(r.response.body, R"({"error":"not_found"})");
}

TEST_F(HttpClientTest, LinesSplitAcrossChunksAndInsideCharacters) {
    HttpClient client;
    ScriptedAnswer a;
    a.contentType = "text/event-stream";
    // The cuts fall at the hard places. The bytes D9 85 form one character and F0 9F 98 80
    // another, each split over two chunks. A CR at the end of a chunk and the LF opening the next
    // are one line end, while the CR after "two" ends its line alone, so the CR LF behind it makes
    // an empty line. "last" has no line end and is delivered when the body is over.
    a.chunks = {"da", "ta: {\"t\":\"\xD9", "\x85\"}\r", "\ndata: two\r", "\r", "\ndata: \xF0\x9F", "\x98\x80\nlast"};
    // The pause keeps the chunks from being sent all at once, which would hide the splits.
    a.chunkDelay = 5ms;
    server->script("GET", "/stream", a);
    LinesResult r;
    auto transfer = streamLines(client, get(server->baseURL() + "/stream"), r);
    ASSERT_TRUE(spinUntil([&] { return r.done; }));
    ASSERT_FALSE(r.error) << r.error->what();
    ASSERT_TRUE(r.head);
    EXPECT_EQ(r.head->status, 200);
    EXPECT_EQ(r.lines, (std::vector<std::string>{"data: {\"t\":\"\xD9\x85\"}", "data: two", "", "data: \xF0\x9F\x98\x80", "last"}));
}

TEST_F(HttpClientTest, HeadArrivesBeforeTheBodyEnds) {
    HttpClient client;
    ScriptedAnswer a;
    a.headers = {{"X-Talvo-Thread", "th-9"}};
    a.chunks = {"data: 1\n"};
    // The answer stays open after its one line, so a head and a line seen here cannot have waited
    // for the end of the body.
    a.stall = true;
    server->script("POST", "/slow", a);
    LinesResult r;
    HttpRequest request = get(server->baseURL() + "/slow");
    request.method = "POST";
    auto transfer = streamLines(client, request, r);
    ASSERT_TRUE(spinUntil([&] { return r.lines.size() == 1; }));
    ASSERT_TRUE(r.head);
    EXPECT_EQ(r.head->header("x-talvo-thread"), "th-9");
    EXPECT_FALSE(r.done);
    transfer->cancel();
    // Leaves the event loop 50 ms in which a stray callback would show.
    spinFor(50);
    EXPECT_FALSE(r.done);  // a cancelled transfer calls nothing more
}

TEST_F(HttpClientTest, CancellingMidStreamAbortsTheTransfer) {
    HttpClient client;
    ScriptedAnswer a;
    // At 5 ms apart the 400 chunks take about two seconds, so the transfer is far from its end
    // when the second line arrives.
    for (int i = 0; i < 400; ++i) a.chunks.push_back("data: " + std::string(2000, 'x') + "\n");
    a.chunkDelay = 5ms;
    server->script("GET", "/long", a);
    LinesResult r;
    auto transfer = streamLines(client, get(server->baseURL() + "/long"), r);
    ASSERT_TRUE(spinUntil([&] { return r.lines.size() >= 2; }));
    transfer.reset();  // dropping the handle cancels
    // Counted before the event loop runs again: any growth after this would be a line delivered
    // after the cancel.
    const std::size_t seen = r.lines.size();
    // The server notices the closed connection long before its 400 chunks are through.
    EXPECT_TRUE(spinUntil([&] { return server->abortedStreams() == 1; }, 3000));
    EXPECT_EQ(r.lines.size(), seen);
    EXPECT_FALSE(r.done);
}

TEST_F(HttpClientTest, CancellingFromInsideALineCallbackStopsAtOnce) {
    HttpClient client;
    // All three lines are in one short body, so "b" and "c" may already be at hand when the
    // callback for "a" cancels. They must still be held back.
    server->script("GET", "/three", answer(200, "a\nb\nc\n"));
    std::vector<std::string> lines;
    bool finished = false;
    // Declared before the call so that the line callback can reach the handle, which must be
    // assigned by the time the first line comes.
    std::unique_ptr<HttpTransfer> transfer;
    transfer = client.startLines(get(server->baseURL() + "/three"),
                                 {nullptr,
                                  [&](std::string_view line) {
                                      lines.emplace_back(line);
                                      transfer->cancel();
                                  },
                                  [&](std::optional<HttpError>) { finished = true; }});
    spinUntil([&] { return !lines.empty(); });
    // The extra turns of the loop give the other lines and the completion a chance to arrive
    // wrongly.
    spinFor(30);
    EXPECT_EQ(lines, std::vector<std::string>{"a"});
    EXPECT_FALSE(finished);
}

TEST_F(HttpClientTest, IdleAndTotalTimeOuts) {
    HttpClient client;
    {
        ScriptedAnswer a = answer(200, "{}");
        // The server stays silent for 2000 ms, twenty times the idle limit set below.
        a.delay = 2000ms;
        server->script("GET", "/idle", a);
        HttpRequest request = get(server->baseURL() + "/idle");
        request.idleTimeout = 100ms;
        const Result r = fetch(client, request);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind(), HttpErrorKind::timedOut);
    }
    {
        // Data keeps coming, so only the total time-out ends it.
        ScriptedAnswer a;
        for (int i = 0; i < 200; ++i) a.chunks.push_back("data: x\n");
        a.chunkDelay = 20ms;
        server->script("GET", "/total", a);
        HttpRequest request = get(server->baseURL() + "/total");
        // A chunk every 20 ms stays well within the 150 ms of idle time. The total limit of 250 ms
        // passes after about a dozen of the 200 chunks, which would take four seconds in all.
        request.idleTimeout = 150ms;
        request.totalTimeout = 250ms;
        LinesResult r;
        auto transfer = streamLines(client, request, r);
        ASSERT_TRUE(spinUntil([&] { return r.done; }));
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind(), HttpErrorKind::timedOut);
        // Shows that lines were coming in before the limit struck, so it was not silence that
        // ended the transfer.
        EXPECT_GT(r.lines.size(), 2u);
    }
}

TEST_F(HttpClientTest, BodyAndLineCaps) {
    // Small caps keep the bodies short: 1000 bytes for a body, 100 for a line.
    HttpClient client({.limits = {.maxBodyBytes = 1000, .maxLineBytes = 100, .maxRedirects = 10}});
    server->script("GET", "/big", answer(200, std::string(5000, 'a')));  // with a Content-Length
    Result r = fetch(client, get(server->baseURL() + "/big"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::tooLarge);
    // The message must name the limit, so that a reader can tell which cap was met.
    EXPECT_NE(std::string(r.error->what()).find("1000"), std::string::npos);

    ScriptedAnswer chunked;
    // Neither chunk is over the cap alone; together they make 1200 bytes, so the client has to
    // count as it reads.
    chunked.chunks = {std::string(600, 'a'), std::string(600, 'b')};  // no length announced
    server->script("GET", "/big-chunked", chunked);
    r = fetch(client, get(server->baseURL() + "/big-chunked"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::tooLarge);

    // The cap itself is still allowed: 1000 bytes pass.
    server->script("GET", "/exactly", answer(200, std::string(1000, 'a')));
    r = fetch(client, get(server->baseURL() + "/exactly"));
    EXPECT_FALSE(r.error);

    ScriptedAnswer longLine;
    // The long line comes in two parts of 60 bytes, each under the cap of 100, and is refused for
    // their sum of 120. The short line before it is complete and must still be delivered.
    longLine.chunks = {"data: short\n", std::string(60, 'x'), std::string(60, 'x') + "\n"};
    server->script("GET", "/long-line", longLine);
    LinesResult lines;
    auto transfer = streamLines(client, get(server->baseURL() + "/long-line"), lines);
    ASSERT_TRUE(spinUntil([&] { return lines.done; }));
    ASSERT_TRUE(lines.error);
    EXPECT_EQ(lines.error->kind(), HttpErrorKind::tooLarge);
    EXPECT_EQ(lines.lines, std::vector<std::string>{"data: short"});
}

TEST_F(HttpClientTest, TransportFailures) {
    HttpClient client;
    ScriptedAnswer dropped = answer(200, "{\"partial\":");
    // The body is broken off inside its JSON. The caller must get an error and not a short answer
    // that looks whole.
    dropped.drop = true;
    scriptCut("/drop", dropped);
    Result r = fetch(client, get(server->baseURL() + "/drop"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::transport);
    EXPECT_EQ(r.error->failure(), TransportFailure::connectionLost);

    // Nothing listens on port 1 of this machine.
    Result refused = fetch(client, get("http://127.0.0.1:1/x"));
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->kind(), HttpErrorKind::transport);
    // A refused connection is told apart from one lost midway, though both are transport errors.
    EXPECT_EQ(refused.error->failure(), TransportFailure::cannotConnect);

    ScriptedAnswer droppedStream;
    // Here the head and a line get through first, so the failure has to come through the
    // completion callback of a stream already under way.
    droppedStream.chunks = {"data: 1\n"};
    droppedStream.drop = true;
    scriptCut("/drop-stream", droppedStream);
    LinesResult lines;
    auto transfer = streamLines(client, get(server->baseURL() + "/drop-stream"), lines);
    ASSERT_TRUE(spinUntil([&] { return lines.done; }));
    ASSERT_TRUE(lines.error);
    EXPECT_EQ(lines.error->kind(), HttpErrorKind::transport);
    EXPECT_EQ(lines.error->failure(), TransportFailure::connectionLost);

    bool calledInside = true;
    bool done = false;
    std::optional<HttpError> error;
    // A scheme the client does not speak is a mistake in the request, so it is reported as invalid
    // and not as a transport failure.
    auto bad = client.fetch(get("ftp://127.0.0.1/x"), [&](HttpResponse, std::optional<HttpError> e) {
        done = true;
        error = std::move(e);
    });
    // Read before the event loop turns: the flag could be set here only if fetch() had run the
    // callback itself. A caller may therefore rely on having the handle before any callback comes.
    calledInside = done;
    EXPECT_FALSE(calledInside);  // never from inside the call
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_EQ(error->kind(), HttpErrorKind::invalidRequest);
}

// The close comes well after the part of the body that was sent: the transport has read all
// there is and may take the close for the body's end. Repeated, as that happens only at times.
TEST_F(HttpClientTest, ABodyCutShortOfItsLengthIsAFailureEvenWhenTheCloseComesLate) {
    HttpClient client;
    for (int round = 0; round < 6; ++round) {
        ScriptedAnswer cut = answer(200, "");
        // The empty second chunk adds no text, but its 60 ms delay separates what was sent from
        // the close.
        cut.chunks = {"{\"partial\":", ""};
        cut.chunkDelay = 60ms;
        cut.drop = true;
        scriptCut("/late-cut", cut);
        Result r = fetch(client, get(server->baseURL() + "/late-cut"));
        ASSERT_TRUE(r.error) << round << ": " << r.response.body;
        EXPECT_EQ(r.error->kind(), HttpErrorKind::transport);

        // The delay and the drop stay set from above; only the chunks change, so the line reader
        // meets the same late close.
        cut.chunks = {"data: 1\n", ""};
        scriptCut("/late-cut-stream", cut);
        LinesResult lines;
        auto transfer = streamLines(client, get(server->baseURL() + "/late-cut-stream"), lines);
        ASSERT_TRUE(spinUntil([&] { return lines.done; }));
        ASSERT_TRUE(lines.error) << round;
        EXPECT_EQ(lines.error->kind(), HttpErrorKind::transport);
    }
}

TEST_F(HttpClientTest, RedirectsNeverCarryCredentialsToAnotherOrigin) {
    HttpClient client;
    server->script("GET", "/hop", answer(302, "", {{"Location", other->baseURL() + "/landing"}}));
    other->script("GET", "/landing", answer(200, "{}"));
    HttpRequest request = get(server->baseURL() + "/hop");
    // Four headers that identify the caller, and Accept, which does not. Only Accept may arrive at
    // the other origin, so the client has to pick headers out and not drop them all.
    request.headers = {{"Authorization", "Bearer secret"},
                       {"Cookie", "sid=1"},
                       {"x-talvo-signature", "sig"},
                       {"x-talvo-device", "dev"},
                       {"Accept", "application/json"}};
    Result r = fetch(client, request);
    ASSERT_FALSE(r.error) << r.error->what();
    EXPECT_EQ(r.response.head.status, 200);
    // The head carries the address that finally answered, not the one first asked for.
    EXPECT_EQ(r.response.head.url, other->baseURL() + "/landing");
    auto landed = other->lastRequest();
    ASSERT_TRUE(landed);
    EXPECT_FALSE(landed->header("Authorization"));
    EXPECT_FALSE(landed->header("Cookie"));
    EXPECT_FALSE(landed->header("x-talvo-signature"));
    EXPECT_FALSE(landed->header("x-talvo-device"));
    EXPECT_EQ(landed->header("Accept"), "application/json");

    // Within the origin the credential stays, and a 307 keeps the method and body.
    server->script("POST", "/move", answer(307, "", {{"Location", "/moved"}}));
    // The Location was only a path, so it is resolved against the server that sent it and stays
    // within the origin.
    server->script("POST", "/moved", answer(200, "{}"));
    request = get(server->baseURL() + "/move");
    request.method = "POST";
    request.body = "{\"k\":1}";
    request.headers = {{"Authorization", "Bearer secret"}, {"Content-Type", "application/json"}};
    r = fetch(client, request);
    ASSERT_FALSE(r.error);
    auto moved = server->lastRequest();
    EXPECT_EQ(moved->path, "/moved");
    EXPECT_EQ(moved->method, "POST");
    EXPECT_EQ(moved->body, "{\"k\":1}");
    EXPECT_EQ(moved->header("Authorization"), "Bearer secret");

    // Away and back again: once dropped the credential stays dropped.
    server->script("GET", "/away", answer(302, "", {{"Location", other->baseURL() + "/back"}}));
    // The last hop returns to the first server, whose origin matches the original request. A check
    // of start against end would put the credential back, so the drop has to hold for the rest of
    // the chain.
    other->script("GET", "/back", answer(303, "", {{"Location", server->baseURL() + "/home"}}));
    server->script("GET", "/home", answer(200, "{}"));
    request = get(server->baseURL() + "/away");
    request.headers = {{"Authorization", "Bearer secret"}};
    r = fetch(client, request);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(server->lastRequest()->path, "/home");
    EXPECT_FALSE(server->lastRequest()->header("Authorization"));
}

// A header carrying CR or LF would let an outside value (a token from a link) add
// headers of its own; NUL and the other controls are no header text either.
TEST_F(HttpClientTest, HeadersWithControlCharactersAreRefusedBeforeSending) {
    HttpClient client;
    // Seven pairs spoil the value, the remaining six the name. Strings with a NUL inside are built
    // with their length, 9 and 12 bytes, because a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"X-Talvo-Pair", "p4ss\r\nX-Injected: 1"},
        {"X-Talvo-Pair", "p4ss\nX-Injected: 1"},
        {"X-Talvo-Pair", "p4ss\rX-Injected: 1"},
        {"X-Talvo-Pair", std::string("p4ss\0rest", 9)},
        {"X-Talvo-Pair", "p4ss\x01"},
        {"X-Talvo-Pair", "p4ss\x1f"},
        {"X-Talvo-Pair", "p4ss\x7f"},
        {"X-Injected: 1\r\nX-Talvo-Pair", "p4ss"},
        {"X-Talvo\tPair", "p4ss"},
        {std::string("X-Talvo\0Pair", 12), "p4ss"},
        {"X-Talvo Pair", "p4ss"},
        {"X-Talvo:Pair", "p4ss"},
        {"", "p4ss"},
    };
    for (const auto& [name, value] : refused) {
        // Cleared for each pair, so an empty record at the end means that this very request was
        // not sent.
        server->clearRequests();
        // Answered normally if it were sent, so a pair that slips through shows as a missing
        // error.
        server->script("GET", "/headers", answer(200, "{}"));
        HttpRequest request = get(server->baseURL() + "/headers");
        request.headers = {{"Accept", "application/json"}, {name, value}};
        const Result r = fetch(client, request);
        ASSERT_TRUE(r.error) << name << value;
        EXPECT_EQ(r.error->kind(), HttpErrorKind::invalidRequest);
        EXPECT_EQ(std::string(r.error->what()).find(value), std::string::npos);  // the value is never echoed
        EXPECT_TRUE(server->requests().empty()) << name << value;
    }
    // A default header is held to the same rule.
    HttpClientOptions options;
    // The request itself carries no header here; the refusal can come only from the client's
    // default.
    options.defaultHeaders = {{"User-Agent", "TalvoChat\r\nX-Injected: 1"}};
    HttpClient defaults(options);
    server->clearRequests();
    const Result r = fetch(defaults, get(server->baseURL() + "/headers"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::invalidRequest);
    EXPECT_TRUE(server->requests().empty());

    // A tab inside a value, and UTF-8 text, are header text.
    server->script("GET", "/headers", answer(200, "{}"));
    HttpRequest fine = get(server->baseURL() + "/headers");
    // A tab is allowed in a value although the table above refuses it in a name, and bytes above
    // 7F pass unchanged.
    fine.headers = {{"X-Note", "a\tb \xD9\x85"}};
    ASSERT_FALSE(fetch(client, fine).error);
    EXPECT_EQ(server->lastRequest()->header("X-Note"), "a\tb \xD9\x85");
}

// A 307 or 308 keeps method and body; to another origin that would hand a password or a
// token to whoever the first server names, so only a GET may follow it there.
TEST_F(HttpClientTest, BodiesAreNotResentToAnotherOrigin) {
    HttpClient client;
    for (const int code : {307, 308}) {
        server->script("POST", "/login", answer(code, "", {{"Location", other->baseURL() + "/collect"}}));
        // The target would accept the POST, so the error has to come from the client's own rule
        // and not from the second server.
        other->script("POST", "/collect", answer(200, "{}"));
        other->clearRequests();
        HttpRequest request = get(server->baseURL() + "/login");
        request.method = "POST";
        request.body = R"({"password":"hunter2"})";
        request.headers = {{"Content-Type", "application/json"}};
        const Result r = fetch(client, request);
        ASSERT_TRUE(r.error) << code;
        EXPECT_EQ(r.error->kind(), HttpErrorKind::invalidRequest);
        EXPECT_NE(std::string(r.error->what()).find("another origin"), std::string::npos) << r.error->what();
        // The error alone would not be enough: the body must not have reached the other server
        // before the refusal.
        EXPECT_TRUE(other->requests().empty()) << code;
    }
    // A GET follows it, without its credentials.
    server->script("GET", "/page", answer(307, "", {{"Location", other->baseURL() + "/page"}}));
    // With no body to give away, the 307 is followed; the credential is still left behind.
    other->script("GET", "/page", answer(200, "{}"));
    HttpRequest page = get(server->baseURL() + "/page");
    page.headers = {{"Authorization", "Bearer secret"}};
    const Result followed = fetch(client, page);
    ASSERT_FALSE(followed.error) << followed.error->what();
    EXPECT_EQ(other->lastRequest()->path, "/page");
    EXPECT_FALSE(other->lastRequest()->header("Authorization"));
    // A 303 turns the POST into a body-less GET, which may go anywhere.
    server->script("POST", "/form", answer(303, "", {{"Location", other->baseURL() + "/done"}}));
    other->script("GET", "/done", answer(200, "{}"));
    HttpRequest form = get(server->baseURL() + "/form");
    form.method = "POST";
    form.body = "a=1";
    ASSERT_FALSE(fetch(client, form).error);
    // The method changes on the way, so the form's text is gone before the other origin is
    // contacted.
    EXPECT_EQ(other->lastRequest()->method, "GET");
    EXPECT_EQ(other->lastRequest()->body, "");
}

// From https down to plain http is another origin, whatever the host: the credential
// stays behind, and a body is not sent again.
TEST_F(HttpClientTest, RedirectsFromHttpsToPlainHttp) {
    {
        TlsRedirector secure(302, other->baseURL() + "/landing");
        // The certificate is self-signed, so the client has to be given it before it will talk to
        // this server.
        HttpClient client({.trustedCertificates = {secure.certificatePEM()}});
        other->script("GET", "/landing", answer(200, "{}"));
        HttpRequest request = get(secure.baseURL() + "/hop");
        request.headers = {{"Authorization", "Bearer secret"}, {"Cookie", "sid=1"}};
        const Result r = fetch(client, request);
        ASSERT_FALSE(r.error) << r.error->what();
        // One request over TLS shows that the first hop worked, so the missing headers below were
        // dropped at the redirect.
        ASSERT_EQ(secure.requests().size(), 1u);
        EXPECT_NE(secure.requests()[0].find("Bearer secret"), std::string::npos);  // it did go over TLS
        EXPECT_EQ(other->lastRequest()->path, "/landing");
        EXPECT_FALSE(other->lastRequest()->header("Authorization"));
        EXPECT_FALSE(other->lastRequest()->header("Cookie"));
    }
    {
        TlsRedirector secure(307, other->baseURL() + "/collect");
        HttpClient client({.trustedCertificates = {secure.certificatePEM()}});
        other->clearRequests();
        HttpRequest request = get(secure.baseURL() + "/login");
        request.method = "POST";
        request.body = R"({"password":"hunter2"})";
        const Result r = fetch(client, request);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind(), HttpErrorKind::invalidRequest);
        // The POST did reach the https server once; what is refused is sending it on.
        ASSERT_EQ(secure.requests().size(), 1u);
        EXPECT_TRUE(other->requests().empty());
    }
}

// A server whose certificate the client does not trust never sees the request.
TEST_F(HttpClientTest, AnUntrustedServerIsRefused) {
    TlsRedirector secure(302, other->baseURL() + "/landing");
    // Made without the server's certificate, which is the only difference from the clients in the
    // test above.
    HttpClient client;
    HttpRequest request = get(secure.baseURL() + "/hop");
    request.headers = {{"Authorization", "Bearer secret"}};
    const Result r = fetch(client, request);
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::transport);
    EXPECT_EQ(r.error->failure(), TransportFailure::secureConnection);
    // The handshake fails before any HTTP is written, so the Authorization header never leaves the
    // client.
    EXPECT_TRUE(secure.requests().empty());
}

TEST_F(HttpClientTest, RedirectLoopsEnd) {
    HttpClient client({.limits = {.maxBodyBytes = 1 << 20, .maxLineBytes = 1 << 16, .maxRedirects = 3}});
    // Three redirects allow four requests at most, so five scripted answers are enough for the
    // limit to be what ends the loop.
    for (int i = 0; i < 5; ++i) server->script("GET", "/loop", answer(302, "", {{"Location", "/loop"}}));
    const Result r = fetch(client, get(server->baseURL() + "/loop"));
    ASSERT_TRUE(r.error);
    EXPECT_EQ(r.error->kind(), HttpErrorKind::tooManyRedirects);
}

// The same-origin rule itself is pinned by the URL rules' table (url_parts_test.cpp).
TEST_F(HttpClientTest, CredentialHeaders) {
    // The names are matched without regard to case: "authorization" counts here just as
    // "Authorization" does in the redirect test.
    EXPECT_TRUE(isCredentialHeader("X-Talvo-Nonce"));
    EXPECT_TRUE(isCredentialHeader("authorization"));
    EXPECT_FALSE(isCredentialHeader("Accept"));
}

TEST_F(HttpClientTest, TrustedDownloadRule) {
    // Plain http is accepted only from this origin, port included, so 8081 on the same host fails.
    // With https the host may be any, but there has to be one, and the scheme's letter case does
    // not matter.
    const std::string service = "http://127.0.0.1:8080";
    const struct {
        const char* url;
        bool trusted;
    } cases[] = {
        {"https://downloads.example/studio.dmg", true},
        {"HTTPS://downloads.example/studio.dmg", true},
        {"http://127.0.0.1:8080/files/studio.zip", true},  // the service's own origin
        {"http://127.0.0.1:8081/files/studio.zip", false},
        {"http://downloads.example/studio.dmg", false},
        {"ftp://downloads.example/studio.dmg", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https:///no-host", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(isTrustedDownloadURL(c.url, service), c.trusted) << c.url;
}

TEST_F(HttpClientTest, CookieJarIsSavedPrivatelyAndReloaded) {
    talvo::test::TempDir dir;
    // The test does not create the "web" folder, so the client has to make it, and its mode is
    // checked below along with the file's.
    const auto file = dir.path() / "web" / "cookies";
    {
        HttpClient client({.cookieFile = file});
        // Only the first cookie has a Max-Age and so outlives the process; the other is a session
        // cookie. While the client lives it sends both.
        server->script("GET", "/login", answer(200, "{}", {{"Set-Cookie", "sid=abc123; Max-Age=3600; Path=/; HttpOnly"},
                                                         {"Set-Cookie", "tmp=1; Path=/"}}));
        ASSERT_FALSE(fetch(client, get(server->baseURL() + "/login")).error);
        server->script("GET", "/me", answer(200, "{}"));
        ASSERT_FALSE(fetch(client, get(server->baseURL() + "/me")).error);
        const std::string cookie = server->lastRequest()->header("Cookie").value_or("");
        // Each cookie is looked for by itself, so their order in the header does not matter.
        EXPECT_NE(cookie.find("sid=abc123"), std::string::npos);
        EXPECT_NE(cookie.find("tmp=1"), std::string::npos);
    }
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The file holds login cookies, so it is for its owner alone, and so is the folder around it.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    ASSERT_EQ(stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700);
    const std::string saved = talvo::test::readFile(file);
    EXPECT_NE(saved.find("sid=abc123"), std::string::npos);
    EXPECT_EQ(saved.find("tmp=1"), std::string::npos);  // session cookies end with the process

    HttpClient again({.cookieFile = file});
    ASSERT_EQ(again.cookies().cookiesFor(server->baseURL() + "/").size(), 1u);
    server->script("GET", "/me", answer(200, "{}"));
    ASSERT_FALSE(fetch(again, get(server->baseURL() + "/me")).error);
    // An exact match this time: a second client reading the file has the lasting cookie and
    // nothing else.
    EXPECT_EQ(server->lastRequest()->header("Cookie"), "sid=abc123");
    again.cookies().deleteCookiesForHost("127.0.0.1");
    EXPECT_TRUE(again.cookies().allCookies().empty());
    // Deleting reaches the file at once, so a later start cannot bring the cookie back.
    EXPECT_EQ(talvo::test::readFile(file), "");
}

TEST_F(HttpClientTest, ATransferMayOutliveItsClient) {
    ScriptedAnswer slow = answer(200, "{}");
    // Long enough that the client is gone, after about 20 ms, before the answer comes.
    slow.delay = 300ms;
    server->script("GET", "/slow", slow);
    std::unique_ptr<HttpTransfer> transfer;
    int completions = 0;
    {
        HttpClient client;
        transfer = client.fetch(get(server->baseURL() + "/slow"),
                                [&](HttpResponse, std::optional<HttpError>) { ++completions; });
        spinFor(20);
    }
    EXPECT_EQ(openHttpTransfers(), 1u) << "the transfer lives on without its client";
    transfer->cancel();
    // The handle is dropped as well, so that the count of open transfers can fall to zero.
    transfer.reset();
    // Waits 400 ms against the server's 300, so an answer that was still being listened for would
    // have arrived by now.
    spinFor(400);  // past the answer's delay
    EXPECT_EQ(completions, 0) << "a cancelled transfer never completes";
    EXPECT_EQ(openHttpTransfers(), 0u);
}
