#pragma once
// The most memory a process has held, and a text that costs a JSON reader the most for its
// size, for the benchmarks that measure the peak of one decode in a child process of its own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace talvo::bench {

// The process's peak resident memory so far, in MB.
inline double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// About `bytes` of "[]," inside one array: a value every three bytes.
inline std::string emptyArrays(std::size_t bytes) {
    std::string out = "[";
    while (out.size() + 3 < bytes) out += "[],";
    out += "[]]";
    return out;
}

// Runs `measure` in a child process, so that the peak it prints is its own.
inline void inChildProcess(const std::function<void()>& measure) {
    std::fflush(stdout);
    if (fork() == 0) {
        measure();
        std::fflush(stdout);
        _exit(0);
    }
    int status = 0;
    wait(&status);
}

}  // namespace talvo::bench
