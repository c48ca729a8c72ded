/*
 * Exercises the computer companion's client, from the request it builds to the error text a user
 * reads. Request building and error texts are checked through tables and single calls without a
 * server. Tests of real calls start a server on loopback, script its status answers and run the
 * client's task to its end, where a failure appears as a CompanionError or as cancellation. The
 * final test floods the client with data and checks the size cap through the error, the memory
 * used and the moment the connection closes.
 */
#include "TalvoChat/computer/companion_client.h"
#include "platform/async/testing.h"
#include "tests/platform/net/flood_server.h"
#include "tools/service-standin/standin.h"
#include "tests/support/url_rule_cases.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

namespace tp = talvo::platform;
using Kind = CompanionError::Kind;

// Returns a copy of the error for the caller to compare. If nothing is thrown, the test is marked
// failed and a placeholder comes back so that the caller can carry on; an exception of another
// type passes through.
CompanionError caught(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const CompanionError& e) {
        return e;
    }
    ADD_FAILURE() << "no CompanionError";
    return CompanionError::notConnected();
}

// Sets only the path and the timeout. The method stays at its default, which the first test sees
// as GET.
ComputerAPI::RequestOptions statusOptions() {
    ComputerAPI::RequestOptions options;
    options.path = "/v1/status";
    options.timeout = ComputerAPI::statusTimeout;
    return options;
}

TEST(CompanionRequests, NormaliseTheBaseAndAppendThePath) {
    // Surrounding white space and trailing slashes go, while the scheme's case and an existing
    // path stay. The second case, for example, loses two blanks, a newline and three slashes
    // before /v1/status is appended, and the proxy address keeps its /api/computers/c1/proxy
    // prefix.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://192.168.1.20:4317", "http://192.168.1.20:4317/v1/status"},
        {"  http://192.168.1.20:4317///\n", "http://192.168.1.20:4317/v1/status"},
        {"HTTP://127.0.0.1:4317", "HTTP://127.0.0.1:4317/v1/status"},
        {"https://talvo.example/api/computers/c1/proxy/", "https://talvo.example/api/computers/c1/proxy/v1/status"},
        {"http://10.1.2.3:4317", "http://10.1.2.3:4317/v1/status"},
        {"http://[fd12:3456::1]:4317", "http://[fd12:3456::1]:4317/v1/status"},
    };
    for (const auto& [base, url] : cases) EXPECT_EQ(ComputerAPI::makeRequest(base, "tok", statusOptions()).url, url) << base;

    // An empty token still produces the header, with nothing after "Bearer ". Without a body there
    // is no Content-Type.
    const auto request = ComputerAPI::makeRequest("http://127.0.0.1:4317", "", statusOptions());
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(tp::findHeader(request.headers, "Authorization"), "Bearer ");
    EXPECT_EQ(tp::findHeader(request.headers, "Accept"), "application/json");
    EXPECT_FALSE(tp::findHeader(request.headers, "Content-Type"));
    EXPECT_EQ(request.idleTimeout, std::chrono::seconds(20));
    EXPECT_EQ(request.totalTimeout, std::chrono::seconds(240));

    ComputerAPI::RequestOptions withBody;
    withBody.path = "/v1/workspaces/w1/files";
    withBody.method = "POST";
    // The value contains characters that have a meaning in a query. Slash, space, ampersand and
    // equals sign become %2F, %20, %26 and %3D; left as it was, "&c=d.txt" would read as a second
    // parameter.
    withBody.query = {{"path", "src/a b&c=d.txt"}};
    withBody.jsonBody = R"({"path":"x"})";
    const auto posted = ComputerAPI::makeRequest("http://127.0.0.1:4317/", "t", withBody);
    EXPECT_EQ(posted.url, "http://127.0.0.1:4317/v1/workspaces/w1/files?path=src%2Fa%20b%26c%3Dd.txt");
    EXPECT_EQ(tp::findHeader(posted.headers, "Content-Type"), "application/json");
    EXPECT_EQ(posted.body, R"({"path":"x"})");
}

TEST(CompanionRequests, WorkspacePathsFollowTheURLTable) {
    // An entry with a segment gives the encoded form expected in the path; an entry without one is
    // a value that must be refused.
    for (const auto& c : talvo::test::pathSegmentCases) {
        if (c.segment) {
            EXPECT_EQ(ComputerAPI::workspacePath(c.value, "/files"), "/v1/workspaces/" + std::string(*c.segment) + "/files");
        } else {
            EXPECT_THROW(ComputerAPI::workspacePath(c.value, "/files"), CompanionError) << c.value;
        }
    }
}

TEST(CompanionRequests, RefuseBadBasesBeforeAnyTraffic) {
    // These are empty or blank, have no http or https scheme, lack a host, or have a space in the
    // host name.
    for (const char* base : {"", "   \n", "ftp://192.168.1.20:4317", "192.168.1.20:4317", "localhost:4317",
                             "http://", "http://host name:4317", "javascript:alert(1)", "file:///etc"})
        EXPECT_EQ(caught([&] { ComputerAPI::makeRequest(base, "t", statusOptions()); }).kind(), Kind::invalidURL) << base;
    // The token would cross the internet unencrypted: refused with its own text.
    for (const char* base : {"http://companion.example.com:4317", "http://8.8.8.8:4317", "http://172.32.0.1:4317",
                             "http://100.128.0.1:4317", "http://127.0.0.1.:4317", "http://[2001:db8::1]:4317"})
        EXPECT_EQ(caught([&] { ComputerAPI::makeRequest(base, "t", statusOptions()); }).kind(), Kind::insecureURL) << base;
    for (const char* base : {"https://companion.example.com:4317", "http://localhost:4317", "http://172.16.0.9:4317",
                             "http://100.64.1.2:4317", "http://[fe80::1]:4317", "http://[::1]:4317"})
        EXPECT_NO_THROW(ComputerAPI::makeRequest(base, "t", statusOptions())) << base;
    EXPECT_EQ(CompanionError::insecureURL().message(ResolvedLanguage::english),
              "This address would send the pairing token unencrypted over the internet. Use https, or an http address on "
              "your local or private network (LAN or Tailscale).");
}

TEST(CompanionErrors, ReadTheEnvelopeOrTheBodyText) {
    auto e = CompanionError::fromAnswer(409, R"({"error":{"code":"folder_not_empty","message":"not empty"}})");
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.code(), "folder_not_empty");
    EXPECT_EQ(e.serverMessage(), "not empty");

    // A body that is not JSON becomes the message, trimmed and cut to 300 characters. "Traceback:
    // " takes 11 of them, which leaves 289 for the x's.
    const std::string trace = "  Traceback: " + std::string(400, 'x') + "\n";
    e = CompanionError::fromAnswer(500, trace);
    EXPECT_EQ(e.serverMessage(), "Traceback: " + std::string(289, 'x'));
    EXPECT_FALSE(e.code());

    // Arabic letters with marks count as one character each.
    std::string arabic;
    // Each round adds a letter and its mark, two code points in four bytes. Keeping 300 whole
    // pairs proves the unit: a limit of 300 code points would keep 150 pairs, and one of 300 bytes
    // would keep 75.
    for (int i = 0; i < 301; ++i) arabic += "بِ";
    EXPECT_EQ(CompanionError::fromAnswer(400, arabic).serverMessage()->size(), std::string("بِ").size() * 300);

    // Here "error" is a string and not an object, so the body does not count as the envelope and
    // is shown whole.
    e = CompanionError::fromAnswer(400, R"({"error":"bad input"})");
    EXPECT_EQ(e.serverMessage(), R"({"error":"bad input"})");
    // Blank text and bytes that are not UTF-8 give no message at all. An envelope without a
    // message gives none either; its raw JSON is not used in its place.
    EXPECT_FALSE(CompanionError::fromAnswer(400, " \n").serverMessage());
    EXPECT_FALSE(CompanionError::fromAnswer(400, "\xff\xfe").serverMessage());
    EXPECT_FALSE(CompanionError::fromAnswer(404, R"({"error":{}})").serverMessage());
}

TEST(CompanionErrors, UserTextsInBothLanguages) {
    const auto en = ResolvedLanguage::english;
    // The arguments after the status are the server's message and its code. A 409 reads
    // differently with the folder_not_empty code, and a 501 distinguishes an empty message from an
    // absent one. The 502 shows the server's own words, while the 500 hides them behind a general
    // text.
    const std::vector<std::pair<CompanionError, std::string>> cases = {
        {CompanionError::http(401), "The pairing token is invalid. Copy the token shown in the computer's terminal."},
        {CompanionError::http(403, "x"), "The computer is running in read-only mode."},
        {CompanionError::http(404), "The path or workspace was not found on the computer."},
        {CompanionError::http(409, std::nullopt, "folder_not_empty"), "The folder is not empty. Delete its contents first."},
        {CompanionError::http(409), "An item with that name already exists."},
        {CompanionError::http(413), "The file or content is larger than the allowed limit."},
        {CompanionError::http(415), "This is a binary file and cannot be shown as text."},
        {CompanionError::http(501, ""), "The computer needs an extra permission: "},
        {CompanionError::http(501, "Full Disk Access"), "The computer needs an extra permission: Full Disk Access"},
        {CompanionError::http(501), "The computer does not support this action or needs a permission."},
        {CompanionError::http(502, "Computer is offline"), "Computer is offline"},
        {CompanionError::http(504, ""), "Couldn't reach the computer. Make sure it is online."},
        {CompanionError::http(500, "stack"), "The computer companion hit an error. Try again."},
        {CompanionError::http(400, "bad input"), "The request failed (400): bad input"},
        {CompanionError::http(429), "The request failed (429)."},
        {CompanionError::transport("Connection refused"), "Couldn't reach the computer. Connection refused"},
        {CompanionError::transport(""), "Couldn't reach the computer. Make sure it is online and the companion is running."},
        {CompanionError::decoding("No HTTP response."),
         "The computer companion returned an unreadable response. No HTTP response."},
        {CompanionError::invalidURL(), "Invalid computer URL. Use an address like http://192.168.1.20:4317"},
        {CompanionError::notConnected(), "No computer is connected yet."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.message(en), text);

    const auto ar = ResolvedLanguage::arabic;
    EXPECT_EQ(CompanionError::http(401).message(ar), "رمز الاقتران غير صالح. انسخ الرمز الظاهر في طرفية الكمبيوتر.");
    // A status without a text of its own falls back to the general sentence, with the number and
    // the server's message in it.
    EXPECT_EQ(CompanionError::http(422, "x").message(ar), "تعذّر تنفيذ الطلب (422): x");
    EXPECT_EQ(CompanionError::notConnected().message(ar), "لم يتم ربط أي كمبيوتر بعد.");
    // The transport's English text stays out of an Arabic sentence.
    EXPECT_EQ(CompanionError::transport("Connection refused", tp::TransportFailure::cannotConnect).message(ar),
              "تعذّر الوصول إلى الكمبيوتر. تعذّر الاتصال بالخادم: رفض الاتصال أو لا طريق إليه.");
    // No failure kind is given, so there is nothing to translate and the general hint takes the
    // place of the English detail.
    EXPECT_EQ(CompanionError::transport("Some other failure").message(ar),
              "تعذّر الوصول إلى الكمبيوتر. تأكد أنه متصل ومؤشر تالفو يعمل.");
}

// Runs the client against a scripted server on loopback. The client is held by pointer so that
// TearDown can destroy it before stopping the server; `api` refers to the same object, must be
// declared after it and is dangling once it is reset.
struct CompanionClientTest : ::testing::Test {
    standin::ServiceStandin companion;
    std::unique_ptr<ComputerAPI> client = std::make_unique<ComputerAPI>();
    ComputerAPI& api = *client;
    // A port of 0 means that the server did not start.
    void SetUp() override { ASSERT_NE(companion.start(), 0); }
    void TearDown() override {
        tp::processPendingEvents();
        client.reset();  // closes its kept-alive connections before the server waits for them
        companion.stop();
    }
    static standin::ScriptedAnswer answer(int status, std::string body) {
        standin::ScriptedAnswer a;
        a.status = status;
        a.body = std::move(body);
        return a;
    }
    // Runs the task to its end and hands back whatever it threw, of any type, so cancellation can
    // be examined too. Success gives a null pointer, which must not be rethrown; the callers here
    // therefore pass tasks that are expected to fail.
    std::exception_ptr failureOf(tp::Task<ComputerStatus> task) {
        try {
            tp::runUntilDone(task);
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }
};

TEST_F(CompanionClientTest, StatusSendsTheHeadersAndDecodesTheAnswer) {
    companion.script("GET", "/v1/status", answer(200, R"({"ok":false,"hostname":"h","platform":"linux","osName":"Debian 12",
        "arch":"x64","uptimeSeconds":5,"cpuCount":2,"cpuLoad":1,"memoryTotal":3,"memoryFree":1,"memoryUsed":2,
        "addresses":[],"readOnly":true,"roots":[],"now":"2026-12-15T09:00:00Z"})"));
    // A companion that calls itself unhealthy has not answered the status: a failure.
    try {
        // The trailing slash on the base also checks, on the wire, that the path does not end up
        // with a double slash.
        tp::runUntilDone(api.status(companion.baseURL() + "/", "pair-token"));
        ADD_FAILURE() << "\"ok\": false was taken as a success";
    } catch (const CompanionError& e) {
        EXPECT_EQ(e.kind(), Kind::http);
        EXPECT_EQ(e.message(ResolvedLanguage::english), "The request failed (200).");
    }
    // The request was recorded although the call ended in an error.
    const auto sent = companion.lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->path, "/v1/status");
    EXPECT_EQ(sent->header("Authorization"), "Bearer pair-token");
    EXPECT_EQ(sent->header("Accept"), "application/json");
    EXPECT_EQ(sent->header("User-Agent"), "TalvoChat/1.0 (iOS)");
}

TEST_F(CompanionClientTest, FailuresBecomeTheirKinds) {
    // The two answers are used in the order they are queued: the first call gets the empty 200,
    // which cannot be decoded, and the second gets the 502. The calls below must keep that order.
    companion.script("GET", "/v1/status", answer(200, ""));
    companion.script("GET", "/v1/status", answer(502, R"({"error":{"message":"Computer is offline"}})"));
    // The status call itself stands inside the try, so an error is caught whether it is thrown
    // while the task is made or while it runs.
    auto error = [&](std::string base) {
        try {
            std::rethrow_exception(failureOf(api.status(std::move(base), "t")));
        } catch (const CompanionError& e) {
            return e;
        }
    };
    EXPECT_EQ(error(companion.baseURL()).kind(), Kind::decoding);
    const auto relayed = error(companion.baseURL());
    EXPECT_EQ(relayed.status(), 502);
    EXPECT_EQ(relayed.message(ResolvedLanguage::english), "Computer is offline");

    // A port that was just free and is closed again: the connection is refused.
    standin::ServiceStandin closed;
    const int port = closed.start();
    closed.stop();
    const auto refused = error("http://127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(refused.kind(), Kind::transport);
    EXPECT_FALSE(refused.detail().empty());
    EXPECT_EQ(error("ftp://127.0.0.1").kind(), Kind::invalidURL);
}

TEST_F(CompanionClientTest, CancellingTheAwaitingTaskEndsInCancelled) {
    // The head goes out, the body waits for a gate that never opens.
    standin::ScriptedAnswer slow = answer(200, "");
    slow.chunks = {"{}"};
    slow.gate = std::make_shared<standin::ChunkGate>();
    companion.script("GET", "/v1/status", slow);
    auto task = api.status(companion.baseURL(), "t");
    // Waits until the request has arrived, so that the cancel interrupts a call in progress and
    // not one that has yet to start.
    ASSERT_TRUE(tp::spinUntil([&] { return companion.lastRequest().has_value(); }));
    task.cancel();
    // Cancellation keeps its own type and is not turned into a CompanionError.
    EXPECT_THROW(std::rethrow_exception(failureOf(std::move(task))), tp::Cancelled);
}

// A 1 GB file, announced or not: the read stops at the cap, holds no more than that, says
// what happened in either language, and leaves the connection closed.
TEST(CompanionFiles, AFileLargerThanTheCapIsRefusedAndSaysSo) {
    // With no length the client learns the size only by reading; with one, 2^30 bytes are
    // announced at the start.
    const std::vector<std::optional<std::uint64_t>> lengths = {std::nullopt, 1ull << 30};
    for (const auto& length : lengths) {
        // The prefix begins a plausible file answer and leaves its content string open, so the
        // client has to keep reading for the rest.
        test::FloodServer companion({.contentType = "application/json",
                                     .unit = "0123456789abcdef",
                                     .prefix = R"({"ok":true,"path":"big.txt","content":")",
                                     .length = length});
        ComputerAPI api;
        // Reset on each pass, so that the peak measured below belongs to this read.
        test::resetPeakResident();
        try {
            tp::runUntilDone(api.readFile(companion.baseURL(), "t", "w1", "big.txt"), std::chrono::seconds(30));
            ADD_FAILURE() << "a 1 GB file was read";
        } catch (const CompanionError& e) {
            const auto ended = test::FloodServer::Clock::now();
            EXPECT_EQ(e.kind(), Kind::tooLarge);
            EXPECT_EQ(e.message(ResolvedLanguage::english), "The file is larger than 64 MB.");
            EXPECT_EQ(e.message(ResolvedLanguage::arabic), "الملف أكبر من 64 ميغابايت.");
            // The server notices the close on its own side, perhaps a little after the client has
            // the error, so it is given time. What counts is that the close came less than a
            // second after the error.
            ASSERT_TRUE(tp::spinUntil([&] { return companion.closedAt().has_value(); }, std::chrono::seconds(3)));
            EXPECT_LT(*companion.closedAt() - ended, std::chrono::seconds(1));
        }
        // Leaves room for one buffer at the 64 MB cap and the rest of the process. Two such
        // buffers, 128 MB, would already be over the limit.
        EXPECT_LT(test::peakResidentMB(), 100.0);
    }
}

}  // namespace
}  // namespace talvo
