// Servers writing flat out, in every way a body can be read: the transfer holds no more
// than its reader takes, ends with an error that names the limit, and closes the
// connection within a second of a cancel.
#include "platform/net/http.h"
#include "platform/net/http_task.h"

#include "platform/async/testing.h"
#include "tests/platform/net/flood_server.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace talvo::platform;
using talvo::test::FloodServer;
using namespace std::chrono_literals;

namespace {

// Long enough for a transport that reads ahead of its reader to have taken gigabytes.
constexpr auto floodFor = 5s;
constexpr double residentLimitMB = 100;
// What may lie between the server and a reader that stopped: the kernel's socket buffers
// on both sides and the transfer's own window.
constexpr std::uint64_t inFlightLimit = 32u << 20;

HttpRequest get(const std::string& url) {
    HttpRequest r;
    r.url = url;
    return r;
}

// A reader slower than any loopback server: it spends this long on every piece.
void busyFor(std::chrono::microseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < until) {
    }
}

// Spins until the server saw the connection close; how long after `since` it did.
std::chrono::milliseconds closeSeenAfter(const FloodServer& server, FloodServer::Clock::time_point since) {
    spinUntil([&] { return server.closedAt().has_value(); }, 3s);
    const auto at = server.closedAt();
    if (!at) return 1h;
    return std::chrono::duration_cast<std::chrono::milliseconds>(*at - since);
}

struct Fetched {
    bool done = false;
    HttpResponse response;
    std::optional<HttpError> error;
};

}  // namespace

// The 64 MB cap holds whether the server announces its length or not, and the refused
// body is not read on.
TEST(BackPressure, AWholeBodyStopsAtItsCap) {
    const std::vector<std::optional<std::uint64_t>> lengths = {std::nullopt, 1ull << 30};
    for (const auto& length : lengths) {
        FloodServer server({.length = length});
        HttpClient client;
        talvo::test::resetPeakResident();
        Fetched r;
        auto transfer = client.fetch(get(server.baseURL()), [&](HttpResponse response, std::optional<HttpError> e) {
            r.done = true;
            r.response = std::move(response);
            r.error = std::move(e);
        });
        ASSERT_TRUE(spinUntil([&] { return r.done; }, 30s));
        const auto ended = FloodServer::Clock::now();
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->kind(), HttpErrorKind::tooLarge);
        EXPECT_EQ(std::string(r.error->what()), "The answer is larger than 67108864 bytes.");
        EXPECT_LT(closeSeenAfter(server, ended), 1s);
        EXPECT_LT(server.bytesSent(), (64u << 20) + inFlightLimit);
        EXPECT_LT(talvo::test::peakResidentMB(), residentLimitMB);
    }
}

TEST(BackPressure, AByteStreamIsReadOnlyAsFastAsItsReaderTakes) {
    FloodServer server({});
    HttpClient client;
    talvo::test::resetPeakResident();
    HttpByteStream stream(client, get(server.baseURL()));
    std::uint64_t taken = 0;
    auto read = [](HttpByteStream& s, std::uint64_t& taken) -> Task<void> {
        const HttpResponseHead head = co_await s.head();
        EXPECT_EQ(head.status, 200);
        // A reader that waits a millisecond every few pieces, letting the run loop (and so
        // the transport) go on meanwhile.
        const auto until = std::chrono::steady_clock::now() + floodFor;
        for (int pieces = 1; std::chrono::steady_clock::now() < until; ++pieces) {
            auto piece = co_await s.next();
            if (!piece) break;
            taken += piece->size();
            if (pieces % 4 == 0) co_await sleep(Duration{1});
        }
    };
    runUntilDone(read(stream, taken), floodFor + 5s);
    EXPECT_GT(taken, 1u << 20);
    EXPECT_LT(server.bytesSent() - taken, inFlightLimit);
    EXPECT_LT(talvo::test::peakResidentMB(), residentLimitMB);
    const auto cancelled = FloodServer::Clock::now();
    stream.cancel();
    EXPECT_LT(closeSeenAfter(server, cancelled), 1s);
}

// A reader of lines that is slow in its callback, then one that pauses: neither makes the
// transfer read ahead; after resume() the lines come again.
TEST(BackPressure, LinesAreReadOnlyAsFastAsTheirReaderTakes) {
    FloodServer server({.contentType = "text/event-stream", .unit = "data: {\"t\":\"a piece\"}\n\n"});
    HttpClient client;
    talvo::test::resetPeakResident();
    std::uint64_t taken = 0;
    std::uint64_t count = 0;
    bool finished = false;
    auto transfer = client.startLines(get(server.baseURL()), {nullptr,
                                                              [&](std::string_view line) {
                                                                  taken += line.size() + 1;
                                                                  if (++count % 64 == 0) busyFor(20us);
                                                              },
                                                              [&](std::optional<HttpError>) { finished = true; }});
    spinUntil([] { return false; }, floodFor);
    EXPECT_GT(taken, 1u << 20);
    EXPECT_LT(server.bytesSent() - taken, inFlightLimit);

    transfer->pause();
    processPendingEvents();
    const std::uint64_t pausedAt = taken;
    const std::uint64_t sentAtPause = server.bytesSent();
    spinUntil([] { return false; }, 500ms);
    EXPECT_LT(taken - pausedAt, 64u << 10);  // at most the piece being handed out
    EXPECT_LT(server.bytesSent() - sentAtPause, inFlightLimit);
    transfer->resume();
    EXPECT_TRUE(spinUntil([&] { return taken > pausedAt + (1u << 20); }));
    EXPECT_LT(talvo::test::peakResidentMB(), residentLimitMB);

    const auto cancelled = FloodServer::Clock::now();
    transfer->cancel();
    EXPECT_LT(closeSeenAfter(server, cancelled), 1s);
    EXPECT_FALSE(finished);
}

// One line without end meets the line cap, and the connection closes with it.
TEST(BackPressure, AnEndlessLineMeetsTheLineCap) {
    FloodServer server({.contentType = "text/event-stream", .unit = "x"});
    HttpClient client;
    talvo::test::resetPeakResident();
    std::optional<HttpError> error;
    bool finished = false;
    auto transfer = client.startLines(get(server.baseURL()), {nullptr, [](std::string_view) {},
                                                              [&](std::optional<HttpError> e) {
                                                                  finished = true;
                                                                  error = std::move(e);
                                                              }});
    ASSERT_TRUE(spinUntil([&] { return finished; }, 10s));
    const auto ended = FloodServer::Clock::now();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), HttpErrorKind::tooLarge);
    EXPECT_EQ(std::string(error->what()), "A line of the answer is longer than 4194304 bytes.");
    EXPECT_LT(closeSeenAfter(server, ended), 1s);
    EXPECT_LT(talvo::test::peakResidentMB(), residentLimitMB);
}
