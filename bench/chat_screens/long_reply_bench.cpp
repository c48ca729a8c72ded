// Frames around one very long reply: a stored conversation whose last answer is a single
// paragraph of 10 MB (`long_reply_bench <MB>` for another size) with a link or inline code
// every ~58 characters, shown at 393 x 852 points and scale 3, frames painted at the window's
// pace (bench_conversation.h). Three stretches: the conversation opened (it shows the end of
// the reply), twelve finger drags of 600 points up through the reply and twelve back, and the
// conversation left for another and opened again (each opening waited for until what is done off
// the frames has shown). Printed per stretch: the longest frame, how
// many frames took over 100 ms, and how many frames there were; and the machine's load.
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/chat_screens/bench_conversation.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"
#include "platform/ui/graph.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using namespace talvo::ui;

constexpr double scale = 3;
constexpr double frameBudgetMs = 100;

// One paragraph of `bytes`: words, and a link or inline code every ~58 characters.
std::string decoratedReply(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 128);
    for (int i = 0; text.size() < bytes; ++i) {
        text += "plain words of a long answer that wraps across lines ";
        text += i % 2 ? "[a link](https://talvo.example/" + std::to_string(i) + ") " : std::string("`code()` ");
    }
    return text;
}

Conversation conversation(const std::string& title, std::vector<ChatMessage> messages) {
    Conversation c;
    c.id = UUID::random();
    c.title = title;
    c.createdAt = c.updatedAt = Date::fromUnixTime(1'760'000'000);
    c.modelID = "talvo-sorvik";
    c.messages = std::move(messages);
    return c;
}

std::string load() {
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The frames of a stretch, each painted by a step of its own (so that a step's evaluation and
// layout are its frame's).
struct Frames {
    std::vector<double> ms, updateMs;
    void add(const bench::FramePacer::Stretch& s) {
        ms.insert(ms.end(), s.frameMs.begin(), s.frameMs.end());
        if (s.frames > 0) updateMs.push_back(s.updateMs);
    }
    void report(const char* name) const {
        const auto it = std::max_element(ms.begin(), ms.end());
        const double longest = it == ms.end() ? 0 : *it;
        const double update = it == ms.end() ? 0 : updateMs[std::size_t(it - ms.begin())];
        const long over = std::count_if(ms.begin(), ms.end(), [](double v) { return v > frameBudgetMs; });
        std::printf("bench long_reply_%s_longest_frame: %.1f ms (evaluate and layout %.1f ms)\n", name, longest, update);
        std::printf("bench long_reply_%s_frames_over_100ms: %ld of %zu\n", name, over, ms.size());
        std::fflush(stdout);
    }
};

// Frames until nothing more is due, each one kept. With `offFrame`, what is done off the frames
// (a long reply parsed on a worker thread) is waited for that long once nothing is due, as a
// window waits for it, and the frames it brings are kept too.
void settle(bench::FramePacer& pacer, Frames& frames, int limit = 240,
            std::chrono::milliseconds offFrame = std::chrono::milliseconds(0)) {
    for (int i = 0; i < limit; ++i) {
        const auto s = pacer.run(1);
        frames.add(s);
        if (s.frames == 0) {
            const auto again = pacer.run(1);
            frames.add(again);
            if (again.frames == 0 && !platform::spinUntil([&] { return pacer.graph().needsUpdate(); }, offFrame)) return;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::BenchProcess process(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-long-reply-bench";
    std::filesystem::create_directories(folder);
    const double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
    std::printf("load at start: %s\n", load().c_str());

    standin::ServiceStandin server;
    if (server.start() == 0) return 1;
    bench::BenchSettings settings(server.baseURL());
    ChatStore chat(settings.settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
                   ConversationStore(folder / "conversations.json"));
    const Conversation longOne = conversation(
        "Long", {bench::benchMessage(ChatMessage::Role::user, "Everything, please."),
                 bench::benchMessage(ChatMessage::Role::assistant, decoratedReply(std::size_t(megabytes * 1e6)))});
    const Conversation other = conversation(
        "Other", {bench::benchMessage(ChatMessage::Role::user, "Something short?"),
                  bench::benchMessage(ChatMessage::Role::assistant, bench::sampleReply(800))});
    chat.conversations = std::vector<Conversation>{longOne, other};
    chat.activeConversationID = longOne.id;

    Graph graph(bench::conversationScreen(settings.settings, chat), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    bench::FramePacer pacer(graph, image, scale);

    constexpr std::chrono::milliseconds offFrame(3000);
    Frames opened;
    settle(pacer, opened, 240, offFrame);
    opened.report("open");

    Frames scrolled;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 12; ++i) {
            const double from = pass == 0 ? 200 : 750, to = pass == 0 ? 800 : 150;
            graph.pointerDown({200, from});
            for (int step = 1; step <= 8; ++step) {
                graph.pointerMove({200, from + (to - from) * step / 8});
                scrolled.add(pacer.run(1));
            }
            graph.pointerUp({200, to});
            settle(pacer, scrolled, 30);
        }
    scrolled.report("scroll");

    Frames reopened;
    chat.selectConversation(other.id);
    settle(pacer, reopened);
    chat.selectConversation(longOne.id);
    settle(pacer, reopened, 240, offFrame);
    reopened.report("reopen");
    std::printf("load at end: %s\n", load().c_str());
    return 0;
}
