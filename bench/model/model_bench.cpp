// Decoding a large gallery page and project list into records, against simdjson's
// DOM parse of the same bytes (the floor any decoder pays; target: under 1.5 x) and
// nlohmann's parse. Each of the three runs in processes of its own, taking turns round by
// round, so that none runs on a heap another left. The allocator is left as the app leaves
// it; the same figures with freed memory kept for the next allocation (which the app never
// does) follow as *_kept_memory.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "bench/support/bench_support.h"

#include "TalvoChat/model/decode.h"
#include "TalvoChat/model/explore_records.h"
#include "TalvoChat/model/project_records.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string exploreAnswer(std::size_t targetBytes) {
    nlohmann::json items = nlohmann::json::array();
    std::size_t bytes = 0;  // of the items written out, with their commas
    for (std::size_t i = 0;; ++i) {
        const auto n = std::to_string(i);
        items.push_back({
            {"id", "ex_" + n},
            {"title", "Project number " + n},
            {"summary", "A small published project used to measure decoding speed, entry " + n},
            {"handle", "creator" + std::to_string(i % 97)},
            {"slug", "project-" + n},
            {"displayName", "Creator " + std::to_string(i % 97)},
            {"category", i % 3 == 0 ? "apps" : i % 3 == 1 ? "sites" : "libraries"},
            {"meta", "Updated this week"},
            {"likes", i * 7 % 1000},
            {"comments", i % 50},
            {"downloads", i * 13},
            {"isNew", i % 5 == 0},
            {"tone", i % 8},
            {"coverUrl", "https://cdn.talvo.example/covers/" + n + ".png"},
            {"path", "/p/creator/project-" + n},
            {"url", "https://talvo.example/p/creator/project-" + n},
            {"publishedAt", "2026-11-20T10:00:00Z"},
            {"updatedAt", "2026-12-14T09:00:00Z"},
        });
        bytes += items.back().dump().size() + 1;
        if (i % 256 == 0 && bytes >= targetBytes) break;
    }
    nlohmann::json answer = {{"ok", true},       {"category", "all"}, {"sort", "latest"},
                             {"total", items.size()}, {"limit", items.size()}, {"offset", 0},
                             {"counts", {{"all", items.size()}, {"apps", 1}, {"sites", 2}, {"libraries", 3}}},
                             {"items", std::move(items)}};
    return answer.dump();
}

std::string projectAnswer(std::size_t targetBytes) {
    nlohmann::json projects = nlohmann::json::array();
    std::size_t bytes = 0;
    for (std::size_t i = 0;; ++i) {
        const auto n = std::to_string(i);
        projects.push_back({
            {"id", "prj_" + n},
            {"slug", "project-" + n},
            {"title", "Project " + n},
            {"summary", "One-line summary of project " + n},
            {"description", "A longer description of the project, as its owner wrote it, number " + n},
            {"status", i % 2 ? "published" : "hidden"},
            {"visibility", "public"},
            {"kind", "app"},
            {"downloadCount", i * 3},
            {"publishedAt", "2026-11-20T10:00:00Z"},
            {"updatedAt", "2026-12-14T09:00:00Z"},
            {"workspaceStatus", "ready"},
            {"projectType", "web"},
            {"repoFullName", "owner/project-" + n},
            {"repoPrivate", i % 3 == 0},
            {"releaseKind", "site"},
            {"chatThreadId", "th_" + n},
        });
        bytes += projects.back().dump().size() + 1;
        if (i % 256 == 0 && bytes >= targetBytes) break;
    }
    nlohmann::json answer = {{"ok", true},
                             {"handle", "owner"},
                             {"limits", {{"maxProjects", 100000}, {"maxTotalBytes", 5000000000LL}}},
                             {"usage", {{"projectCount", projects.size()}, {"totalBytes", 4000000000LL}}},
                             {"projects", std::move(projects)}};
    return answer.dump();
}

volatile std::size_t sink = 0;

// --only N: runs body N alone (0 records, 1 simdjson, 2 nlohmann) this many times, for
// profilers and instruction counts.
int onlyBody = -1;
int onlyRounds = 1;

template <class Record, class Count>
void compare(const char* name, const std::string& text, Count count, bool kept = false) {
    simdjson::dom::parser parser;
    // What a body made is freed outside the clock: decoding ends with the value made.
    std::optional<Record> records;
    nlohmann::json tree;
    const std::vector<std::function<void()>> bodies = {
        [&] {
            records = talvo::decode<Record>(text);
            sink = sink + count(*records);
        },
        [&] {
            simdjson::dom::element root;
            if (parser.parse(text).get(root) == simdjson::SUCCESS) sink = sink + 1;
        },
        [&] {
            tree = nlohmann::json::parse(text);
            sink = sink + tree.size();
        },
    };
    const std::vector<std::function<void()>> untimed = {[&] { records.reset(); }, {}, [&] { tree = nullptr; }};
    if (onlyBody >= 0) {
        for (int i = 0; i < onlyRounds; ++i) {
            bodies[std::size_t(onlyBody) % bodies.size()]();
            if (untimed[std::size_t(onlyBody) % bodies.size()]) untimed[std::size_t(onlyBody) % bodies.size()]();
        }
        return;
    }
    const auto t = talvo::bench::ownProcessMediansMs(7, 5, bodies, untimed);
    if (kept) {
        std::printf("bench %s_decode_records_kept_memory: %.2f ms\n", name, t[0]);
        std::printf("bench %s_simdjson_dom_parse_kept_memory: %.2f ms\n", name, t[1]);
        std::printf("ratio %s_decode_vs_simdjson_parse_kept_memory: %.3f\n", name, t[0] / t[1]);
        return;
    }
    const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
    std::printf("bench %s_bytes: %.2f MB\n", name, mb);
    std::printf("bench %s_decode_records: %.2f ms\n", name, t[0]);
    std::printf("bench %s_simdjson_dom_parse: %.2f ms\n", name, t[1]);
    std::printf("bench %s_nlohmann_parse: %.2f ms\n", name, t[2]);
    std::printf("bench %s_decode_throughput: %.1f MB/s\n", name, mb / (t[0] / 1000.0));
    std::printf("ratio %s_decode_vs_simdjson_parse: %.3f\n", name, t[0] / t[1]);
    std::printf("ratio %s_decode_vs_nlohmann_parse: %.3f\n", name, t[0] / t[2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--only") {
        onlyBody = std::atoi(argv[2]);
        onlyRounds = argc >= 4 ? std::atoi(argv[3]) : 1;
    }
    const std::size_t size = 5 * 1024 * 1024;
    const std::string explore = exploreAnswer(size), projects = projectAnswer(size);
    // The app's figures first; then, with freed memory kept, the figures the benchmark printed before.
    for (const bool kept : {false, true}) {
        if (kept) talvo::bench::keepFreedMemory();
        compare<talvo::ExploreEnvelope>("explore_listing", explore, [](const talvo::ExploreEnvelope& e) { return e.items->size(); }, kept);
        compare<talvo::ProjectListEnvelope>("project_listing", projects,
                                            [](const talvo::ProjectListEnvelope& e) { return e.projects->size(); }, kept);
        if (onlyBody >= 0) break;
    }
    return 0;
}
