// Resident memory of a long conversation scrolled from its end to its start and back: 1,000
// messages (a question and a markdown reply of 0.6 to 1 KB in turns), the conversation view
// at 393 x 852 points and scale 3, frames painted at the window's pace (bench_conversation.h),
// a finger dragging it 700 points a step until a step moves nothing. Printed: the resident memory once the
// screen has opened, after the scroll to the start, after the scroll back to the end and once
// it settled (a second left alone), the growth over the open screen, and the scroll step's median and p95. Target:
// settled within 60 MB of the open screen. The figures are the process's resident set (VmRSS).
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/chat_screens/bench_conversation.h"
#include "bench/support/window_frames.h"
#include "bench/support/bench_process.h"
#include "platform/async/testing.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

constexpr double scale = 3;
constexpr int messages = 1000;

}  // namespace

int main(int argc, char** argv) {
    bench::BenchProcess process(argc, argv);
    const auto folder = std::filesystem::temp_directory_path() / "talvo-long-scroll-memory-bench";
    std::filesystem::create_directories(folder);

    bench::BenchSettings settings("http://127.0.0.1:9");
    ChatStore chat(settings.settings, std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {})),
                   ConversationStore(folder / "conversations.json"));
    Conversation open;
    open.id = UUID::random();
    open.title = "Benchmark";
    open.createdAt = open.updatedAt = Date::fromUnixTime(1'760'000'000);
    open.modelID = "talvo-sorvik";
    for (int i = 0; i < messages / 2; ++i) {
        open.messages.push_back(bench::benchMessage(ChatMessage::Role::user, "Question " + std::to_string(i) + ": how does it work?"));
        open.messages.push_back(bench::benchMessage(ChatMessage::Role::assistant, bench::sampleReply(600 + 47 * (i % 9))));
    }
    chat.conversations = std::vector<Conversation>{open};
    chat.activeConversationID = open.id;
    const double empty = bench::residentMB();

    Graph graph(bench::conversationScreen(settings.settings, chat), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    bench::FramePacer pacer(graph, image, scale);
    const auto t0 = bench::Clock::now();
    pacer.run(2);
    pacer.settle();
    const double openMs = bench::ms(bench::Clock::now() - t0);
    const double opened = bench::residentMB();

    std::vector<double> steps;
    bench::ScrollSteps moved(image);
    auto scrollAll = [&](double dy) {
        for (int i = 0; i < 20000; ++i) {
            const auto s0 = bench::Clock::now();
            if (dy < 0) pacer.drag({200, 80}, {200, 80 - dy}, 6);
            else pacer.drag({200, 80 + dy}, {200, 80}, 6);
            pacer.run(2);
            steps.push_back(bench::ms(bench::Clock::now() - s0));
            moved.after(image);
            if (!moved.lastMoved()) break;
            tp::processPendingEvents();
        }
        pacer.settle();
    };
    scrollAll(-700);
    const double atStart = bench::residentMB();
    scrollAll(700);
    const double atEnd = bench::residentMB();
    // A second of the window left alone: frames as they come and the main loop's timers, which
    // run on the clock the app runs on.
    for (const auto rest = bench::Clock::now() + std::chrono::seconds(1); bench::Clock::now() < rest;) {
        pacer.run(1);
        tp::processPendingEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
    const double settled = bench::residentMB();

    std::printf("bench long_scroll_messages: %d count\n", messages);
    std::printf("bench long_scroll_open_ms: %.1f ms\n", openMs);
    std::printf("bench long_scroll_memory_before_open: %.1f MB\n", empty);
    std::printf("bench long_scroll_memory_open: %.1f MB\n", opened);
    std::printf("bench long_scroll_memory_at_start: %.1f MB\n", atStart);
    std::printf("bench long_scroll_memory_back_at_end: %.1f MB\n", atEnd);
    std::printf("bench long_scroll_memory_settled: %.1f MB\n", settled);
    std::printf("bench long_scroll_memory_growth: %.1f MB (target 60)\n", settled - opened);
    std::printf("bench long_scroll_memory_open_screen_cost: %.1f MB\n", opened - empty);
    std::printf("bench long_scroll_step: %.2f ms\n", bench::percentile(steps, 0.5));
    std::printf("bench long_scroll_step_p95: %.2f ms\n", bench::percentile(steps, 0.95));
    const bool ok = moved.report("long_scroll");

    std::filesystem::remove_all(folder);
    return ok ? 0 : 1;
}
