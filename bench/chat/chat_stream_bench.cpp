// A reply of 2,000 pieces streamed from the stand-in service over loopback, once read by
// the chat client alone and once end to end through the chat store (placeholder, appends,
// saves). The difference in the main thread's processor time is the store's own work for
// the whole stream (the wall time also holds the transfer's pacing); target under 50 ms.
#include <QGuiApplication>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_store.h"
#include "bench/support/bench_support.h"
#include "bench/support/chat_bench_world.h"
#include "platform/async/task.h"
#include "platform/async/testing.h"
#include "tools/service-standin/standin.h"

namespace {

namespace tp = talvo::platform;
using talvo::bench::threadMs;
using talvo::bench::Clock;
using talvo::bench::ms;
constexpr int pieces = 2000;


// Builds the reply as server-sent events, where a blank line ends an event. Every 40th piece
// closes a paragraph, so 2,000 pieces hold 50 paragraph ends and 1,950 words.
talvo::standin::ScriptedAnswer answer() {
    talvo::standin::ScriptedAnswer a;
    a.contentType = "text/event-stream";
    for (int i = 0; i < pieces; ++i) {
        const std::string text = (i % 40 == 39) ? "a line ends here.\n\n" : "word" + std::to_string(i % 10) + " ";
        // Dumping as JSON escapes the newlines inside the text; raw ones would end the event
        // early.
        a.chunks.push_back("data: " + nlohmann::json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump() + "\n\n");
    }
    a.chunks.push_back("data: [DONE]\n\n");
    return a;
}

// Counts the pieces that are not empty and drops their text, so the cost is that of the client
// alone. The API object is taken by reference and must outlive the task.
tp::Task<std::size_t> readAlone(talvo::TalvoAPI& api, talvo::ChatConfiguration config) {
    talvo::ChatMessage m;
    m.id = talvo::UUID::random();
    m.text = "Hello";
    std::vector<talvo::ChatMessage> messages{m};
    talvo::ChatStream stream = api.streamChat(std::move(messages), std::move(config));
    std::size_t count = 0;
    while (auto piece = co_await stream.next()) count += !piece->empty();
    co_return count;
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this comes first; no display
    // is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto home = std::filesystem::temp_directory_path() / ("talvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(home);
    // Both directories are redirected before the world and the stores exist, so paths resolved
    // through these variables stay inside this process's temporary directory.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    QGuiApplication app(argc, argv);

    auto world = std::make_unique<talvo::bench::ChatBenchWorld>();
    if (!world->started) return 1;
    talvo::standin::ServiceStandin& server = world->server;
    talvo::AppSettings& settings = *world->settings;

    // Best of five for each way, so a busy machine disturbs the difference less.
    std::vector<double> alone, through, aloneCpu, throughCpu;
    for (int round = 0; round < 5; ++round) {
        server.script("POST", "/v1/chat/completions", answer());
        talvo::TalvoAPI api([](tp::HttpRequest&) {});
        talvo::ChatConfiguration config;
        config.apiKey = talvo::bench::ChatBenchWorld::apiKey;
        config.baseURL = server.baseURL() + "/v1";
        config.modelID = "talvo-sorvik";
        auto start = Clock::now();
        double cpu = threadMs();
        // Runs the task to its end on this thread, whose processor time is being measured, for at
        // most 60 seconds.
        const std::size_t count = tp::runUntilDone(readAlone(api, config), std::chrono::seconds(60));
        alone.push_back(ms(Clock::now() - start));
        aloneCpu.push_back(threadMs() - cpu);
        // A wrong count is printed but does not stop the run, so look for this line before using
        // the times.
        if (count != pieces) std::printf("bench chat_stream_pieces_read: %zu count\n", count);

        server.script("POST", "/v1/chat/completions", answer());
        auto store = std::make_unique<talvo::ChatStore>(settings, std::make_unique<talvo::TalvoAPI>([](tp::HttpRequest&) {}),
                                                        talvo::ConversationStore());
        // The clocks start after the store is built, which keeps its construction out of the
        // result.
        start = Clock::now();
        cpu = threadMs();
        store->send("Hello", {});
        // send returns before the reply is complete, so the event loop is turned until the store
        // stops streaming.
        tp::spinUntil([&] { return !store->isStreaming.peek(); }, std::chrono::seconds(60));
        through.push_back(ms(Clock::now() - start));
        throughCpu.push_back(threadMs() - cpu);
        const auto* conv = store->activeConversation();
        if (!conv || conv->messages.back().text.empty()) std::puts("bench chat_stream_store: the reply did not arrive");
    }
    // After sorting, the front of each list is its fastest round.
    for (auto* v : {&alone, &through, &aloneCpu, &throughCpu}) std::sort(v->begin(), v->end());
    std::printf("bench chat_stream_pieces: %d count\n", pieces);
    std::printf("bench chat_stream_client_alone: %.1f ms\n", alone.front());
    std::printf("bench chat_stream_through_store: %.1f ms\n", through.front());
    std::printf("bench chat_stream_main_thread_client_alone: %.1f ms\n", aloneCpu.front());
    std::printf("bench chat_stream_main_thread_through_store: %.1f ms\n", throughCpu.front());
    // The two minimums may come from different rounds, so noise can make the difference negative;
    // it is then shown as 0. With 62 ms through the store and 30 ms alone, the store's work is 32
    // ms.
    std::printf("bench chat_stream_store_work: %.1f ms\n", std::max(0.0, throughCpu.front() - aloneCpu.front()));
    // The server and settings go before their directory is removed; the references taken from the
    // world must not be used after this.
    world.reset();
    std::filesystem::remove_all(home);
    return 0;
}
