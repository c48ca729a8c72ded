// Loading and saving a large conversation file (2,000 conversations, 100,000 messages,
// about 50 MB) through the conversation store, beside a bare JSON parse and dump of the
// same bytes. Target: the store's load and save each within 1.5 x of the bare work.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <sstream>
#include <string>
#include <vector>

#include "TalvoChat/chat/conversation_store.h"
#include "bench/support/bench_support.h"

namespace {

using talvo::bench::Clock;
using talvo::bench::medianOf;
using talvo::bench::ms;



std::vector<talvo::Conversation> corpus() {
    const std::string user = "How do I merge two dictionaries in Python and keep the values of the second one? "
                             "\u0643\u064a\u0641 \u0623\u062f\u0645\u062c \u0642\u0627\u0645\u0648\u0633\u064a\u0646\u061f";
    const std::string reply =
        "You can use the `|` operator:\n\n```python\nmerged = a | b\n```\n\nOr `{**a, **b}` on older versions. "
        "Values of **b** win when a key is in both. \u0627\u0644\u0642\u064a\u0645 \u0645\u0646 b \u062a\u063a\u0644\u0628.\n";
    std::vector<talvo::Conversation> out;
    double t = 700000000;
    for (int c = 0; c < 2000; ++c) {
        talvo::Conversation conv;
        conv.id = talvo::UUID::random();
        conv.title = "Merging dictionaries " + std::to_string(c);
        conv.createdAt = {t};
        conv.modelID = "talvo-large";
        conv.isPinned = c % 50 == 0;
        for (int m = 0; m < 50; ++m) {
            talvo::ChatMessage msg;
            msg.id = talvo::UUID::random();
            msg.role = m % 2 ? talvo::ChatMessage::Role::assistant : talvo::ChatMessage::Role::user;
            msg.text = m % 2 ? reply + reply : user;
            msg.createdAt = {t += 7.5};
            if (m % 2) msg.modelID = "talvo-large";
            conv.messages.push_back(std::move(msg));
        }
        conv.updatedAt = {t};
        out.push_back(std::move(conv));
    }
    return out;
}

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("talvo-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "conversations.json";
    talvo::ConversationStore store(file);
    const auto conversations = corpus();
    if (!store.save(conversations)) {
        std::puts("bench conversation_file: could not save");
        return 1;
    }
    const std::string bytes = readAll(file);
    std::size_t messages = 0, sink = 0;

    const auto load = medianOf(5, [&] {
        auto loaded = store.load();
        sink += loaded.size();
        messages = 0;
        for (const auto& c : loaded) messages += c.messages.size();
    });
    const auto save = medianOf(5, [&] { sink += store.save(conversations); });
    // The bare work on the same bytes: parse, and dump then write the file the same way.
    const auto parse = medianOf(5, [&] { sink += nlohmann::json::parse(bytes).size(); });
    const nlohmann::json doc = nlohmann::json::parse(bytes);
    const auto dump = medianOf(5, [&] {
        const std::string out = doc.dump();
        std::ofstream f(dir / "bare.json", std::ios::binary | std::ios::trunc);
        f.write(out.data(), std::streamsize(out.size()));
        f.flush();
        sink += out.size();
    });

    std::printf("bench conversation_file_size: %.1f MB\n", double(bytes.size()) / (1024 * 1024));
    std::printf("bench conversation_file_messages: %zu count\n", messages);
    std::printf("bench conversation_file_load: %.1f ms\n", ms(load));
    std::printf("bench conversation_file_save: %.1f ms\n", ms(save));
    std::printf("bench conversation_file_bare_parse: %.1f ms\n", ms(parse));
    std::printf("bench conversation_file_bare_dump_and_write: %.1f ms\n", ms(dump));
    std::printf("bench conversation_file_load_vs_parse: %.2f x\n", ms(load) / ms(parse));
    std::printf("bench conversation_file_save_vs_dump: %.2f x\n", ms(save) / ms(dump));
    std::filesystem::remove_all(dir);
    return sink == 0 ? 1 : 0;
}
