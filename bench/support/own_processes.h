#pragma once
// Runs each case of a benchmark in a process of its own: the benchmark's program started
// again with the case's arguments, the cases taking turns round by round (so that the load
// of the machine falls on all alike and no case inherits what another left in the process:
// its heap, its caches, its fonts). A case prints its figures as `figure NAME VALUE` lines;
// the result is each figure's median over the rounds.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.h"

extern char** environ;

namespace talvo::bench {

struct OwnProcessCase {
    std::string name;
    std::vector<std::string> args;
};

// What one run of `program` with `args` printed on its standard output; empty when it failed.
inline std::string runProgram(const char* program, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    if (spawned == 0) {
        char buf[4096];
        for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    int status = 1;
    if (spawned == 0) ::waitpid(child, &status, 0);
    return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? text : std::string();
}

// Each case's figures, medians over `rounds` rounds; empty when a run failed.
inline std::vector<std::map<std::string, double>> runInOwnProcesses(const char* program, const std::vector<OwnProcessCase>& cases,
                                                                     int rounds) {
    std::vector<std::map<std::string, std::vector<double>>> samples(cases.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t k = 0; k < cases.size(); ++k) {
            const std::size_t c = (k + std::size_t(round)) % cases.size();
            const std::string text = runProgram(program, cases[c].args);
            if (text.empty()) {
                std::fprintf(stderr, "case %s failed\n", cases[c].name.c_str());
                return {};
            }
            std::size_t start = 0;
            while (start < text.size()) {
                std::size_t end = text.find('\n', start);
                if (end == std::string::npos) end = text.size();
                char name[128];
                double value = 0;
                if (std::sscanf(text.substr(start, end - start).c_str(), "figure %127s %lf", name, &value) == 2)
                    samples[c][name].push_back(value);
                start = end + 1;
            }
        }
    }
    std::vector<std::map<std::string, double>> medians(cases.size());
    for (std::size_t c = 0; c < cases.size(); ++c)
        for (auto& [name, values] : samples[c]) medians[c][name] = percentile(values, 0.5);
    if (std::getenv("TALVO_BENCH_SAMPLES"))
        for (std::size_t c = 0; c < cases.size(); ++c)
            for (auto& [name, values] : samples[c]) {
                std::fprintf(stderr, "samples %s %s:", cases[c].name.c_str(), name.c_str());
                for (double v : values) std::fprintf(stderr, " %.3f", v);
                std::fprintf(stderr, "\n");
            }
    return medians;
}

}  // namespace talvo::bench
