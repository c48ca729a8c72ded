// The most the process holds while it loads a conversation file of 1,000 conversations
// in which one conversation has a member this version does not know, holding 60 MB of
// "[],"; and the same file without it. Each in a child process of its own, so that each
// peak is its own.
#include "TalvoChat/chat/conversation_store.h"
#include "bench/support/peak_memory.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace talvo;

std::string fileText() {
    std::vector<Conversation> list;
    for (int i = 0; i < 1000; ++i) {
        Conversation c;
        c.id = UUID::random();
        c.title = "Conversation " + std::to_string(i);
        c.updatedAt.timeIntervalSinceReferenceDate = 1000.0 + i;
        for (int m = 0; m < 4; ++m) {
            ChatMessage message;
            message.id = UUID::random();
            message.role = m % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
            message.text = std::string(1200, char('a' + m)) + std::to_string(i);
            c.messages.push_back(std::move(message));
        }
        list.push_back(std::move(c));
    }
    return *encodeConversations(list);
}

void measure(const char* name, const fs::path& file, const std::string& text) {
    bench::inChildProcess([&] {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        const double written = bench::peakResidentMB();
        ConversationStore store(file);
        const std::size_t count = store.load().size();
        std::printf("bench conversation file %s: peak resident %.1f MB, %.1f MB before the load (%zu conversations read)\n",
                    name, bench::peakResidentMB(), written, count);
    });
}

}  // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / ("conversation-memory-bench-" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string text = fileText();
    measure("of 1,000 conversations", folder / "plain.json", text);
    text.insert(text.find("{\"createdAt\":", text.size() / 2) + 1, "\"aLater\":" + bench::emptyArrays(60u << 20) + ",");
    measure("with a 60 MB member of a later version", folder / "later.json", text);
    fs::remove_all(folder);
    return 0;
}
