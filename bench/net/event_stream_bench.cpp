// 50 MB of chat-sized "data:" events, cut into network-sized chunks, through the line
// splitter and the event decoding that streamPost uses; against decoding the same JSON
// objects straight from memory.
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/net/line_splitter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Adds events until their length on the wire reaches totalBytes, passing it by less than one
// event. The 8 added to each size counts the "data: " before an object and the two newlines after
// it, which main puts in.
std::vector<std::string> events(std::size_t totalBytes) {
    // A fixed seed gives the same texts in each run, so figures from different runs compare like
    // with like.
    std::mt19937 random(7);
    const std::string words[] = {"the", "build", "passed", "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "with", "three",
                                 "changes", "to", "layout", "and", "colour", "\xF0\x9F\x98\x80"};
    std::vector<std::string> out;
    std::size_t size = 0;
    int n = 0;
    while (size < totalBytes) {
        std::string text;
        const int count = 3 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) text += words[random() % std::size(words)] + " ";
        std::string e = "{\"type\":\"delta\",\"index\":" + std::to_string(n++) + ",\"text\":\"" + text +
                        "\",\"threadId\":\"th-1\",\"done\":false}";
        size += e.size() + 8;
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace

int main() {
    const auto objects = events(50u << 20);
    std::string wire;
    for (const auto& e : objects) wire += "data: " + e + "\n\n";
    // Chunks the size a TLS record or socket read gives, cut anywhere.
    std::vector<std::string_view> chunks;
    std::mt19937 random(11);
    for (std::size_t at = 0; at < wire.size();) {
        // From 1,024 to 16,023 bytes, or what is left at the end. Cuts can fall inside a line or a
        // multi-byte character, so the splitter has to join pieces.
        const std::size_t n = std::min<std::size_t>(wire.size() - at, 1024 + random() % 15000);
        // The chunks are views into wire, which must not change or move from here on.
        chunks.emplace_back(wire.data() + at, n);
        at += n;
    }

    // The fastest of three rounds is kept, as interruptions only ever add time.
    double best = 1e9, bestBase = 1e9;
    std::size_t sink = 0;
    for (int round = 0; round < 3; ++round) {
        auto start = Clock::now();
        talvo::platform::LineSplitter splitter(4u << 20);
        std::size_t count = 0;
        talvo::JSONValue event;
        for (std::string_view chunk : chunks)
            splitter.feed(chunk, [&](std::string_view line) {
                if (talvo::readEventLine(line, event) == talvo::EventLine::event) ++count;
            });
        splitter.finish([&](std::string_view) {});
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
        // The counts are added outside the timed part; using them in the exit code keeps the
        // decoding from being optimised away.
        sink += count;

        start = Clock::now();
        count = 0;
        for (const auto& e : objects) {
            talvo::JSONValue value = talvo::decode<talvo::JSONValue>(e);
            if (value.object()) ++count;
        }
        bestBase = std::min(bestBase, std::chrono::duration<double>(Clock::now() - start).count());
        sink += count;
    }
    // Both rates divide by the wire size, framing included, so they differ only by time. A ratio
    // of 1.2 means the stream path took 20% longer.
    const double mb = static_cast<double>(wire.size()) / (1 << 20);
    std::printf("bench event_stream_decode: %.1f MB/s\n", mb / best);
    std::printf("bench json_decode_from_memory: %.1f MB/s\n", mb / bestBase);
    std::printf("ratio event_stream_decode: %.3f\n", best / bestBase);
    return sink == 0 ? 1 : 0;
}
