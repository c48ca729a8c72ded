// Resident memory around one streamed reply of 100 KB: a store of 1,000 conversations, the
// open one holding 200 messages with markdown, and the reply to one more question streamed
// from the stand-in service in pieces of 100 characters, frames painted at the window's pace
// (bench_conversation.h) at 393 x 852 points and scale 3. Printed: the resident memory
// before the question, right after the reply ended, and once it settled (half a second of
// frames and the main loop at rest); target: settled at most 20 MB above before. The figures
// are the process's resident set (VmRSS), and the growth is over the first reply of a fresh
// process, which is where it was seen.
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/chat_screens/bench_conversation.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/graph.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

constexpr double scale = 3;
constexpr std::size_t replyBytes = 100 * 1024;
constexpr int pieceCharacters = 100;
constexpr int conversationsInStore = 1000;

using bench::residentMB;

Conversation storedConversation(int i) {
    Conversation c;
    c.id = UUID::random();
    c.title = "Conversation " + std::to_string(i);
    c.createdAt = c.updatedAt = Date::fromUnixTime(1'750'000'000 + i);
    c.modelID = "talvo-sorvik";
    c.messages.push_back(bench::benchMessage(ChatMessage::Role::user, "What changed in build " + std::to_string(i) + "?"));
    c.messages.push_back(bench::benchMessage(ChatMessage::Role::assistant, bench::sampleReply(700)));
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    auto defaults = tp::Defaults::inMemory();
    tp::Defaults::setStandardForTesting(defaults.get());
    tp::ScriptedKeychain keychain;
    tp::setSystemKeychainForTesting(&keychain);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-reply-memory-bench";
    std::filesystem::create_directories(folder);

    standin::ServiceStandin server;
    if (server.start() == 0) return 1;

    bench::BenchSettings settings(server.baseURL());
    ChatStore chat(settings.settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
                   ConversationStore(folder / "conversations.json"));
    std::vector<Conversation> stored;
    for (int i = 0; i < conversationsInStore - 1; ++i) stored.push_back(storedConversation(i));
    Conversation open;
    open.id = UUID::random();
    open.title = "Benchmark";
    open.createdAt = open.updatedAt = Date::fromUnixTime(1'760'000'000);
    open.modelID = "talvo-sorvik";
    for (int i = 0; i < 100; ++i) {
        open.messages.push_back(bench::benchMessage(ChatMessage::Role::user, "Question " + std::to_string(i) + ": how does it work?"));
        open.messages.push_back(bench::benchMessage(ChatMessage::Role::assistant, bench::sampleReply(600 + 37 * (i % 9))));
    }
    stored.insert(stored.begin(), open);
    chat.conversations = std::move(stored);
    chat.activeConversationID = open.id;

    const std::vector<std::string> pieces = bench::piecesOf(bench::sampleReply(replyBytes), pieceCharacters);
    auto gate = std::make_shared<standin::ChunkGate>();
    standin::ScriptedAnswer answer;
    answer.contentType = "text/event-stream";
    for (const std::string& p : pieces) answer.chunks.push_back(bench::replyEvent(p));
    answer.chunks.push_back("data: [DONE]\n\n");
    answer.gate = gate;
    server.script("POST", "/v1/chat/completions", std::move(answer));

    Graph graph(bench::conversationScreen(settings.settings, chat), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    bench::FramePacer pacer(graph, image, scale);
    pacer.run(2);
    pacer.settle();
    const double before = residentMB();

    chat.send("And one more, in detail please.", {});
    pacer.run(2);
    std::size_t length = 0;
    for (const std::string& p : pieces) {
        length += p.size();
        gate->release();
        const bool arrived = tp::spinUntil([&] { return chat.conversations.peek()[0].messages.back().text.size() >= length; },
                                           std::chrono::seconds(10));
        if (!arrived) {
            std::fprintf(stderr, "reply_memory: a piece did not arrive\n");
            return 1;
        }
        pacer.run(2);
    }
    gate->release();  // the stream's end
    if (!tp::spinUntil([&] { return !chat.isStreaming.peek(); }, std::chrono::seconds(10))) {
        std::fprintf(stderr, "reply_memory: the reply did not end\n");
        return 1;
    }
    pacer.run(2);
    const double after = residentMB();
    // Half a second at rest: frames while anything asks for them, the main loop between.
    for (int i = 0; i < 60; ++i) {
        pacer.run(1);
        tp::processPendingEvents();
    }
    const double settled = residentMB();

    std::printf("bench reply_memory_before: %.1f MB\n", before);
    std::printf("bench reply_memory_after_reply: %.1f MB\n", after);
    std::printf("bench reply_memory_settled: %.1f MB\n", settled);
    std::printf("bench reply_memory_growth: %.1f MB (target 20)\n", settled - before);

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    std::filesystem::remove_all(folder);
    return 0;
}
