// Loading and saving a large conversation file (2,000 conversations, 100,000 messages)
// through the conversation store, beside simdjson's DOM parse of the same bytes (target:
// load under 2 x; the load is also given with every list of messages built) and
// nlohmann's parse, and beside a bare dump and write of the same document (save), all
// taking turns round by round.
#include <nlohmann/json.hpp>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

int main(int argc, char** argv) {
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
    const simdjson::padded_string padded(bytes);
    const nlohmann::json doc = nlohmann::json::parse(bytes);
    simdjson::dom::parser parser;
    std::size_t messages = 0, sink = 0;
    std::vector<talvo::Conversation> loaded;

    const std::vector<std::function<void()>> bodies = {
        [&] {
            loaded = store.load();
            sink += loaded.size();
            messages = 0;
            for (const auto& c : loaded) messages += c.messages.size();
        },
        [&] {
            simdjson::dom::element root;
            if (parser.parse(padded).get(root) == simdjson::SUCCESS) sink += 1;
        },
        [&] { sink += nlohmann::json::parse(bytes).size(); },
        [&] { sink += store.save(conversations); },
        // The bare work of a save: dump the same document and write the file the same way.
        [&] {
            const std::string out = doc.dump();
            std::ofstream f(dir / "bare.json", std::ios::binary | std::ios::trunc);
            f.write(out.data(), std::streamsize(out.size()));
            f.flush();
            sink += out.size();
        },
        // A load leaves each conversation's messages in the file's bytes until first used;
        // this is a load with every list used, as a search or the first save uses them.
        [&] {
            loaded = store.load();
            for (const auto& c : loaded)
                for (const auto& m : c.messages) sink += m.text.size();
        },
    };
    // --only N [rounds]: body N alone, for profilers and instruction counts.
    if (argc >= 3 && std::string(argv[1]) == "--only") {
        for (int i = argc >= 4 ? std::atoi(argv[3]) : 1; i > 0; --i) {
            bodies[std::size_t(std::atoi(argv[2])) % bodies.size()]();
            loaded.clear();
        }
        std::filesystem::remove_all(dir);
        return 0;
    }
    for (const auto& body : bodies) body();  // warm up
    loaded.clear();
    // Freeing what a load made is not loading; the app keeps it.
    const auto t = talvo::bench::interleavedMediansMs(9, bodies, {[&] { loaded.clear(); }});

    std::printf("bench conversation_file_size: %.1f MB\n", double(bytes.size()) / (1024 * 1024));
    std::printf("bench conversation_file_messages: %zu count\n", messages);
    std::printf("bench conversation_file_load: %.1f ms\n", t[0]);
    std::printf("bench conversation_file_load_and_build: %.1f ms\n", t[5]);
    std::printf("bench conversation_file_simdjson_dom_parse: %.1f ms\n", t[1]);
    std::printf("bench conversation_file_nlohmann_parse: %.1f ms\n", t[2]);
    std::printf("bench conversation_file_save: %.1f ms\n", t[3]);
    std::printf("bench conversation_file_bare_dump_and_write: %.1f ms\n", t[4]);
    std::printf("ratio conversation_file_load_vs_simdjson_parse: %.2f\n", t[0] / t[1]);
    std::printf("ratio conversation_file_load_and_build_vs_simdjson_parse: %.2f\n", t[5] / t[1]);
    std::printf("ratio conversation_file_load_vs_nlohmann_parse: %.2f\n", t[0] / t[2]);
    std::printf("ratio conversation_file_save_vs_dump: %.2f\n", t[3] / t[4]);
    std::filesystem::remove_all(dir);
    return sink == 0 ? 1 : 0;
}
