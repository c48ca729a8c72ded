// What saving the conversation file costs the main thread when the user sends, with many
// conversations stored. Two parts:
// - where a save's time goes, step by step (copying the list, encoding it, writing the
//   bytes, the whole atomic save with its syncs; the syncs are what the save costs beyond
//   the encoding and the unsynced write), at 1,000 conversations (about 5 MB) and at 2,000
//   of 50 messages (about 39 MB);
// - the main thread's time of one send through the chat store (the user message and the
//   empty reply go in and the save is asked for), its processor time and its wall time,
//   with the conversations loaded from the file as the app loads them.
// Medians of 3. Run as: send_save_bench [--large]
#include <QGuiApplication>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "bench/support/bench_app.h"
#include "bench/support/bench_support.h"
#include "bench/support/chat_bench_world.h"
#include "platform/async/testing.h"

namespace {

namespace fs = std::filesystem;
namespace tp = talvo::platform;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::threadMs;
constexpr int kRounds = 3;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The bytes written to a new file and renamed over `file`, without syncing.
void writeWithoutSync(const fs::path& file, const std::string& bytes) {
    const fs::path temporary = file.string() + ".bench";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    for (std::size_t at = 0; at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0) break;
        at += std::size_t(n);
    }
    ::close(fd);
    std::rename(temporary.c_str(), file.c_str());
}

talvo::standin::ScriptedAnswer answer() {
    talvo::standin::ScriptedAnswer a;
    a.contentType = "text/event-stream";
    a.chunks.push_back("data: " + nlohmann::json{{"choices", {{{"delta", {{"content", "Fine."}}}}}}}.dump() + "\n\n");
    a.chunks.push_back("data: [DONE]\n\n");
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    const bool large = argc > 1 && std::strcmp(argv[1], "--large") == 0;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto home = fs::temp_directory_path() / ("talvo-send-save-" + std::to_string(::getpid()));
    fs::create_directories(home);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    QGuiApplication app(argc, argv);

    // 1,000 conversations of 2 to 14 messages, or 2,000 of 50.
    std::vector<talvo::Conversation> list;
    const int count = large ? 2000 : 1000;
    for (int i = 0; i < count; ++i)
        list.push_back(talvo::bench::storedConversation(i, large ? 50 : 2 + (i % 7) * 2, 1.5 * i, large ? 360 : 700));
    const char* label = large ? "large" : "1000";

    talvo::ConversationStore store;
    const fs::path file = store.fileURL();
    std::vector<double> copy, encode, write, save, copyHeld, firstSave;
    for (int round = 0; round < kRounds; ++round) {
        auto start = Clock::now();
        std::vector<talvo::Conversation> snapshot = list;
        copy.push_back(ms(Clock::now() - start));
        start = Clock::now();
        const auto bytes = talvo::encodeConversations(snapshot);
        encode.push_back(ms(Clock::now() - start));
        start = Clock::now();
        writeWithoutSync(file, *bytes);
        write.push_back(ms(Clock::now() - start));
        start = Clock::now();
        if (!store.save(list)) std::puts("bench send_save: could not save");
        save.push_back(ms(Clock::now() - start));
        // As loaded: the lists held in the file's form until first used.
        const std::vector<talvo::Conversation> loaded = store.load();
        start = Clock::now();
        std::vector<talvo::Conversation> heldSnapshot = loaded;
        copyHeld.push_back(ms(Clock::now() - start));
        start = Clock::now();
        if (!store.save(loaded)) std::puts("bench send_save: could not save");
        firstSave.push_back(ms(Clock::now() - start));
    }
    std::printf("bench send_save_%s_file: %.1f MB\n", label, double(fs::file_size(file)) / 1e6);
    std::printf("bench send_save_%s_copy_built: %.2f ms\n", label, median(copy));
    std::printf("bench send_save_%s_copy_held: %.2f ms\n", label, median(copyHeld));
    std::printf("bench send_save_%s_encode: %.1f ms\n", label, median(encode));
    std::printf("bench send_save_%s_write_unsynced: %.1f ms\n", label, median(write));
    std::printf("bench send_save_%s_save: %.1f ms\n", label, median(save));
    std::printf("bench send_save_%s_syncs: %.1f ms\n", label,
                std::max(0.0, median(save) - median(encode) - median(write)));
    std::printf("bench send_save_%s_first_save_after_load: %.1f ms\n", label, median(firstSave));

    // One send with the file's conversations loaded, as at start.
    {
        talvo::bench::ChatBenchWorld world;
        if (!world.started) return 1;
        // The first send after start, and the next one.
        std::vector<double> cpu[2], wall[2];
        for (int round = 0; round < kRounds; ++round) {
            if (!store.save(list)) std::puts("bench send_save: could not save");
            auto chat = std::make_unique<talvo::ChatStore>(
                *world.settings, std::make_unique<talvo::TalvoAPI>([](tp::HttpRequest&) {}), talvo::ConversationStore());
            for (int send = 0; send < 2; ++send) {
                world.server.script("POST", "/v1/chat/completions", answer());
                chat->newConversation();
                const auto start = Clock::now();
                const double cpu0 = threadMs();
                chat->send("Hello", {});
                cpu[send].push_back(threadMs() - cpu0);
                wall[send].push_back(ms(Clock::now() - start));
                tp::spinUntil([&] { return !chat->isStreaming.peek(); }, std::chrono::seconds(60));
            }
            chat.reset();  // the store's saves are on disk once it is gone
        }
        for (int send = 0; send < 2; ++send) {
            const char* which = send ? "next" : "first";
            std::printf("bench send_save_%s_%s_send_main_thread_cpu: %.2f ms\n", label, which, median(cpu[send]));
            std::printf("bench send_save_%s_%s_send_wall: %.2f ms\n", label, which, median(wall[send]));
        }
    }
    fs::remove_all(home);
    return 0;
}
