// A project file of 5.9 MB (a long source text) saved and opened again through the service
// client against the stand-in over loopback, as the file editor sheet does: each the median
// of a few rounds, wall time from the call to the decoded answer.
#include <QGuiApplication>

#include <cstdio>
#include <string>
#include <vector>

#include "TalvoChat/model/workspace_records.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_service.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"

namespace {

using namespace talvo;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
namespace tp = talvo::platform;

constexpr std::size_t fileBytes = 5'900'000;
constexpr int rounds = 5;

// Lines of a script, numbered so that no two are alike and the text compresses as code does.
std::string longSource() {
    std::string text;
    for (int line = 0; text.size() < fileBytes; ++line)
        text += "function step" + std::to_string(line) + "(value) { return value * " + std::to_string(line % 97) +
                " + \"label " + std::to_string(line * 7919 % 100003) + "\"; }\n";
    text.resize(fileBytes);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    talvo::bench::BenchService service;
    if (!service.start(*process.defaults)) return 1;
    service.signIn();
    TalvoAppAPI& api = service.api;
    const std::string content = longSource();

    std::vector<double> saves, opens;
    std::size_t opened = 0;
    for (int round = 0; round < rounds; ++round) {
        auto t0 = Clock::now();
        tp::runUntilDone(api.saveWorkspaceFile("proj-1", "big.js", content), std::chrono::seconds(60));
        saves.push_back(ms(Clock::now() - t0));
        t0 = Clock::now();
        const WorkspaceFileEnvelope file = tp::runUntilDone(api.getWorkspaceFile("proj-1", "big.js"), std::chrono::seconds(60));
        opens.push_back(ms(Clock::now() - t0));
        opened = file.file && file.file->content ? file.file->content->size() : 0;
    }
    if (opened != content.size()) {
        std::fprintf(stderr, "the file came back with %zu of %zu bytes\n", opened, content.size());
        return 1;
    }
    std::printf("bench project_file_bytes: %zu bytes\n", content.size());
    std::printf("bench project_file_save: %.1f ms\n", percentile(saves, 0.5));
    std::printf("bench project_file_open: %.1f ms\n", percentile(opens, 0.5));
    return 0;
}
