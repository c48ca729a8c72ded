// The studio turn and the follow loop on the main thread.
// A turn of 2,000 text pieces with 20 file events streamed from the stand-in over
// loopback, read once by the client alone and once through the store: the difference in
// the main thread's processor time is the store's own work, given per piece. Then the
// store's cost per piece over the first and the last tenth of one long turn, which should
// be the same (a piece costs the same whatever came before it). Then the follow loop's
// main-thread cost per poll of a thread with 40 messages.
#include <QGuiApplication>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_store.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_service.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using talvo::bench::Clock;
using talvo::bench::percentile;
using talvo::bench::us;
namespace tp = talvo::platform;
using nlohmann::json;

constexpr int pieces = 2000;
constexpr int fileEvents = 20;
constexpr int followPolls = 200;

double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000 + double(t.tv_nsec) / 1e6;
}

std::string pieceEvent(int i) {
    const std::string text = (i % 40 == 39) ? "a line ends here.\n\n" : "word" + std::to_string(i % 10) + " ";
    return json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump();
}
std::string fileEvent(int i) {
    const std::string path = "src/file-" + std::to_string(i) + ".html";
    return json{{"type", "tool.call"}, {"summary", "Wrote " + path}, {"file", {{"path", path}}}}.dump();
}

// The turn's events in order: a file event after every hundredth piece.
std::vector<std::string> turnEvents() {
    std::vector<std::string> events;
    for (int i = 0; i < pieces; ++i) {
        events.push_back(pieceEvent(i));
        if ((i + 1) % (pieces / fileEvents) == 0) events.push_back(fileEvent((i + 1) / (pieces / fileEvents)));
    }
    return events;
}

standin::ScriptedAnswer turnReply() {
    standin::ScriptedAnswer a;
    a.contentType = "text/event-stream";
    a.headers = {{"X-Talvo-Thread", "th-1"}};
    for (const std::string& e : turnEvents()) a.chunks.push_back("data: " + e + "\n\n");
    return a;
}

tp::Task<void> fetchAlone(TalvoAppAPI& api, int times) {
    for (int i = 0; i < times; ++i) (void)co_await api.getStudioThread("th-1");
}

tp::Task<int> readAlone(TalvoAppAPI& api) {
    JSONObject body{{"content", JSONValue("hi")}};
    auto stream = api.streamPost("/studio/chat", "POST", std::move(body), std::chrono::seconds(60));
    int count = 0;
    while (auto event = co_await stream->next()) ++count;
    co_return count;
}

json pollAnswer(int messages, int step) {
    json list = json::array();
    for (int i = 0; i < messages; ++i)
        list.push_back({{"id", "m" + std::to_string(i)}, {"role", i % 2 ? "assistant" : "user"},
                        {"content", std::string(400, 'x')}});
    return {{"thread", {{"id", "th-1"}, {"title", "Landing page ideas"},
                        {"task", {{"task_id", "t"}, {"status", "running"}, {"current_step", "Step " + std::to_string(step)}}}}},
            {"messages", list}};
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    talvo::bench::BenchService service;
    if (!service.start(*process.defaults)) return 1;
    service.signIn();
    standin::ServiceStandin& server = service.server;
    TalvoAppAPI& api = service.api;
    AccountStore& account = *service.account;
    StudioStore store(account, api, "talvo-sorvik");
    tp::runUntilDone(store.selectThread([] {
        StudioThreadSummary s;
        s.id = "th-1";
        return s;
    }()), std::chrono::seconds(10));

    // The turn, read alone and through the store (after one read to warm the connection).
    server.script("POST", "/api/studio/chat", turnReply());
    tp::runUntilDone(readAlone(api), std::chrono::seconds(30));
    server.script("POST", "/api/studio/chat", turnReply());
    const double alone0 = threadMs();
    const int read = tp::runUntilDone(readAlone(api), std::chrono::seconds(30));
    const double alone = threadMs() - alone0;
    server.script("POST", "/api/studio/chat", turnReply());
    const double store0 = threadMs();
    store.sendText("Write a long answer");
    tp::spinUntil([&] { return !store.isSending.peek(); }, std::chrono::seconds(30));
    const double through = threadMs() - store0;
    tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, std::chrono::seconds(5));
    std::printf("bench studio_turn_events: %d count\n", read);
    std::printf("bench studio_turn_client_alone: %.1f ms\n", alone);
    std::printf("bench studio_turn_through_store: %.1f ms\n", through);
    std::printf("bench studio_turn_store_per_piece: %.2f us\n", (through - alone) * 1000 / pieces);

    // The store's own cost per piece, early and late in one long turn.
    StudioChatMessage placeholder;
    placeholder.id = "ph";
    placeholder.role = "assistant";
    placeholder.status = StudioChatMessage::Status::streaming();
    store.messages.mutate([&](std::vector<StudioChatMessage>& list) { list.push_back(placeholder); });
    std::vector<JSONValue> events;
    for (const std::string& e : turnEvents()) events.push_back(decode<JSONValue>(e));
    std::vector<double> perPiece;
    for (const JSONValue& e : events) {
        const auto t0 = Clock::now();
        store.handleEvent(e, "ph");
        perPiece.push_back(us(Clock::now() - t0));
    }
    const std::vector<double> first(perPiece.begin(), perPiece.begin() + long(perPiece.size() / 10));
    const std::vector<double> last(perPiece.end() - long(perPiece.size() / 10), perPiece.end());
    std::printf("bench studio_piece_first_tenth_median: %.3f us\n", percentile(first, 0.5));
    std::printf("bench studio_piece_last_tenth_median: %.3f us\n", percentile(last, 0.5));
    std::printf("ratio studio_piece_last_vs_first: %.2f\n", percentile(last, 0.5) / percentile(first, 0.5));

    // The follow loop: polls of a running build, each answer with 40 messages; the main
    // thread's time per poll, network reading included, beside the client fetching the
    // same answers by itself.
    store.stopStreaming();
    for (int i = 0; i < followPolls; ++i) {
        standin::ScriptedAnswer a;
        a.body = pollAnswer(40, i).dump();
        server.script("GET", "/api/studio/threads/th-1", std::move(a));
    }
    const double fetch0 = threadMs();
    tp::runUntilDone(fetchAlone(api, followPolls), std::chrono::seconds(60));
    const double fetchMs = threadMs() - fetch0;
    store.followOptions.interval = std::chrono::milliseconds(0);
    store.followOptions.pollLimit = followPolls;
    for (int i = 0; i < followPolls + 2; ++i) {
        standin::ScriptedAnswer a;
        a.body = pollAnswer(40, i).dump();
        server.script("GET", "/api/studio/threads/th-1", std::move(a));
    }
    server.clearRequests();
    const double follow0 = threadMs();
    store.startFollowing();
    tp::spinUntil([&] { return !store.isFollowingRun.peek(); }, std::chrono::seconds(60));
    const double followMs = threadMs() - follow0;
    std::size_t polled = 0;
    for (const auto& r : server.requests()) polled += r.method == "GET" && r.path == "/api/studio/threads/th-1";
    std::printf("bench studio_follow_polls: %zu count\n", polled);
    const double perPoll = followMs * 1000 / double(polled ? polled : 1);
    const double perFetch = fetchMs * 1000 / followPolls;
    std::printf("bench studio_follow_per_poll: %.1f us\n", perPoll);
    std::printf("bench studio_fetch_alone_per_poll: %.1f us\n", perFetch);
    std::printf("ratio studio_follow_poll_vs_fetch_alone: %.2f\n", perPoll / perFetch);

    tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, std::chrono::seconds(5));
    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    return 0;
}
