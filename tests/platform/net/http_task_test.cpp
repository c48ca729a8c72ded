/*
 * Runs the HTTP client's coroutine calls against a scripted local server. Each test scripts an
 * answer for a method and path, builds the matching request with get(), then drives the task with
 * runUntilDone or spinUntil. Together they cover a complete answer, a dropped connection,
 * cancellation in mid-transfer and piecewise reading.
 */
#include "platform/net/http_task.h"

#include "platform/async/testing.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

using namespace talvo::platform;
using talvo::standin::ScriptedAnswer;
using talvo::standin::ServiceStandin;
using namespace std::chrono_literals;

namespace {

// A fatal failure in SetUp keeps the test body from running without a server. The client is
// declared after the server, so it is destroyed first.
class HttpTaskTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_GT(server.start(), 0); }
    HttpRequest get(const std::string& path) {
        HttpRequest r;
        r.url = server.baseURL() + path;
        return r;
    }
    ServiceStandin server;
    HttpClient client;
};

}  // namespace

TEST_F(HttpTaskTest, SendGivesTheWholeAnswer) {
    ScriptedAnswer a;
    a.status = 418;
    a.body = "teapot";
    server.script("GET", "/tea", a);
    const HttpResponse r = runUntilDone(send(client, get("/tea")));
    EXPECT_EQ(r.head.status, 418);
    EXPECT_EQ(r.body, "teapot");

    ScriptedAnswer dropped;
    dropped.body = "partial";
    dropped.drop = true;
    // The transport may send the request again when it saw nothing of the answer: each try is cut.
    for (int attempt = 0; attempt < 3; ++attempt) server.script("GET", "/drop", dropped);
    EXPECT_THROW(runUntilDone(send(client, get("/drop"))), HttpError);
}

TEST_F(HttpTaskTest, CancellingTheTaskAbortsTheTransfer) {
    ScriptedAnswer slow;
    // 400 chunks 5 ms apart take about two seconds, so the cancel below lands in mid-transfer.
    for (int i = 0; i < 400; ++i) slow.chunks.push_back(std::string(4000, 'x'));
    slow.chunkDelay = 5ms;
    server.script("GET", "/slow", slow);
    auto task = send(client, get("/slow"));
    ASSERT_TRUE(spinUntil([&] { return server.lastRequest().has_value(); }));
    // The predicate is never true, so this just keeps things running for 30 ms; the result is
    // ignored on purpose.
    spinUntil([] { return false; }, 30ms);
    task.cancel();
    ASSERT_TRUE(spinUntil([&] { return task.done(); }));
    EXPECT_THROW(task.result(), Cancelled);
    EXPECT_TRUE(spinUntil([&] { return server.abortedStreams() == 1; }, 3000ms));
}

TEST_F(HttpTaskTest, AByteStreamIsReadAsItArrives) {
    ScriptedAnswer a;
    a.headers = {{"X-Kind", "stream"}};
    a.chunks = {"one ", "two ", "three"};
    a.chunkDelay = 5ms;
    server.script("GET", "/pieces", a);
    HttpByteStream stream(client, get("/pieces"));
    // The stream is passed as a parameter because the coroutine frame keeps parameters, while
    // captures would die with the temporary lambda.
    auto read = [](HttpByteStream* s) -> Task<std::string> {
        const HttpResponseHead head = co_await s->head();
        std::string all = head.header("X-Kind").value_or("") + ":";
        while (auto piece = co_await s->next()) all += *piece;
        co_return all;
    }(&stream);
    EXPECT_EQ(runUntilDone(read), "stream:one two three");
}
