// Cold start of the app to its first painted frame, with 1,000 stored conversations,
// measured from the moment the process is started. Each run is a new TalvoChat process
// on the offscreen platform with a profile folder of its own; the app reports the
// first frame itself (TALVO_FIRST_FRAME_REPORT), with the time each step of start-up
// took, and ends. Target: under 200 ms. The files are in the page cache after the
// first run, which is not measured.
//
// TALVO_COLD_START_BASELINE_APP: another build of the app, started in turns with this
// one, to compare the two in one run.
#include "TalvoChat/chat/conversation_store.h"
#include "platform/store/defaults.h"
#include "bench/support/bench_support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kConversations = 1000;
constexpr int kRuns = 11;
constexpr double kTargetMs = 200;

struct Start {
    double firstFrame = -1;
    double cpuMs = -1;
    double pageFaults = -1;
    std::vector<std::pair<std::string, double>> phases;  // each phase's end, in start-up order
};

std::vector<talvo::Conversation> storedConversations() {
    const std::string questions[] = {
        "How do I merge two dictionaries in Python and keep the values of the second one?",
        "Write a short note to my landlord about the broken heater.",
        "\u0645\u0627 \u0627\u0644\u0641\u0631\u0642 \u0628\u064a\u0646 \u0627\u0644\u0637\u0642\u0633 \u0648\u0627\u0644\u0645\u0646\u0627\u062e\u061f",
        "Plan a three-day trip to Lisbon on a small budget.",
    };
    const std::string reply = talvo::bench::sampleReply(1800);
    std::vector<talvo::Conversation> out;
    double t = 760000000;
    for (int c = 0; c < kConversations; ++c) {
        talvo::Conversation conv;
        conv.id = talvo::UUID::random();
        const std::string& first = questions[c % 4];
        conv.title = first.substr(0, 40) + " " + std::to_string(c);
        conv.createdAt = {t};
        conv.modelID = c % 3 ? "talvo-large" : "talvo-fast";
        conv.isPinned = c % 97 == 0;
        const int messages = 2 + (c % 7) * 2;  // 2 to 14
        for (int m = 0; m < messages; ++m) {
            talvo::ChatMessage msg;
            msg.id = talvo::UUID::random();
            msg.role = m % 2 ? talvo::ChatMessage::Role::assistant : talvo::ChatMessage::Role::user;
            msg.text = m % 2 ? reply.substr(0, 300 + (c * 37 + m * 101) % 1500) : questions[(c + m) % 4];
            msg.createdAt = {t += 11.5};
            if (m % 2) msg.modelID = conv.modelID;
            conv.messages.push_back(std::move(msg));
        }
        conv.updatedAt = {t};
        t += 3600;
        out.push_back(std::move(conv));
    }
    return out;
}

double monotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// One start of the app: what it reports, or a negative first frame.
Start startOnce(const fs::path& profile, const char* program) {
    auto replaced = [](const std::string& entry) {
        for (const char* name : {"QT_QPA_PLATFORM=", "XDG_CONFIG_HOME=", "XDG_DATA_HOME=", "XDG_CACHE_HOME=",
                                 "DBUS_SESSION_BUS_ADDRESS=", "TALVO_FIRST_FRAME_REPORT="})
            if (entry.rfind(name, 0) == 0) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!replaced(*e)) env.emplace_back(*e);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    env.push_back("XDG_CONFIG_HOME=" + (profile / "config").string());
    env.push_back("XDG_DATA_HOME=" + (profile / "data").string());
    env.push_back("XDG_CACHE_HOME=" + (profile / "cache").string());
    // No session bus: the keychain answers at once, as on a desktop where it is unlocked.
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (profile / "no-bus").string());

    int out[2];
    if (pipe(out) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    env.push_back("TALVO_FIRST_FRAME_REPORT=" + std::to_string(static_cast<long long>(monotonicNanoseconds())));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return {};
    }
    // The app ends right after its report.
    std::string text;
    pollfd wait{out[0], POLLIN, 0};
    char buf[4096];
    while (poll(&wait, 1, 20000) > 0) {
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    kill(child, SIGKILL);  // in case it did not end by itself
    waitpid(child, nullptr, 0);
    Start start;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        const std::size_t end = std::min(text.find('\n', lineStart), text.size());
        const std::string line = text.substr(lineStart, end - lineStart);
        lineStart = end + 1;
        double ms = 0;
        if (std::sscanf(line.c_str(), "first-frame-ms %lf", &ms) == 1) start.firstFrame = ms;
        if (std::sscanf(line.c_str(), "startup-cpu-ms %lf", &ms) == 1) start.cpuMs = ms;
        if (std::sscanf(line.c_str(), "startup-page-faults %lf", &ms) == 1) start.pageFaults = ms;
        const std::string tag = "startup-phase ";
        if (line.rfind(tag, 0) == 0) {
            const auto space = line.rfind(' ');
            if (space > tag.size()) start.phases.emplace_back(line.substr(tag.size(), space - tag.size()), std::atof(line.c_str() + space + 1));
        }
    }
    return start;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

std::string figureName(std::string phase) {
    for (char& c : phase) c = c == ' ' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return phase;
}

// Each phase's own length (from the end of the one before), run by run.
struct Phases {
    std::vector<std::string> order;
    std::vector<std::vector<double>> times;
    std::vector<double> cpu, faults;

    void add(const Start& start) {
        cpu.push_back(start.cpuMs);
        faults.push_back(start.pageFaults);
        double previous = 0;
        for (std::size_t k = 0; k < start.phases.size(); ++k) {
            if (order.size() <= k) {
                order.push_back(start.phases[k].first);
                times.emplace_back();
            }
            times[k].push_back(start.phases[k].second - previous);
            previous = start.phases[k].second;
        }
    }
    void print(const char* prefix) const {
        for (std::size_t k = 0; k < order.size(); ++k)
            std::printf("bench %sphase_%s: %.1f ms\n", prefix, figureName(order[k]).c_str(), median(times[k]));
        // Builds that do not report them show -1.
        std::printf("bench %scpu: %.1f ms\n", prefix, median(cpu));
        std::printf("bench %spage_faults: %.0f count\n", prefix, median(faults));
    }
};

}  // namespace

// --profile DIR: prepare the profile in DIR and keep it (to look at one start closely).
int main(int argc, char** argv) {
    const bool keep = argc == 3 && std::strcmp(argv[1], "--profile") == 0;
    const fs::path profile = keep ? fs::path(argv[2]) : fs::temp_directory_path() / ("talvo-cold-start-" + std::to_string(getpid()));
    for (const char* sub : {"config", "data", "cache"}) fs::create_directories(profile / sub);
    fs::permissions(profile, fs::perms::owner_all);

    talvo::ConversationStore store(profile / "data" / "TalvoChat" / "conversations.json");
    if (!store.save(storedConversations())) {
        std::puts("bench cold_start: could not write the conversation file");
        return 1;
    }
    // A returning user: setup done, so the first frame is the chat screen.
    talvo::platform::Defaults::fileBacked(profile / "config" / "TalvoChat" / "defaults.json")->set("talvo.completedSetup", true);
    const auto fileBytes = fs::file_size(store.fileURL());

    const char* given = std::getenv("TALVO_COLD_START_APP");
    const char* program = given && *given ? given : TALVO_APP_PROGRAM;
    const char* baseline = std::getenv("TALVO_COLD_START_BASELINE_APP");
    if (baseline && !*baseline) baseline = nullptr;

    // One start of each to warm the page cache and the font cache.
    if (startOnce(profile, program).firstFrame < 0 || (baseline && startOnce(profile, baseline).firstFrame < 0)) {
        std::puts("bench cold_start: the app did not report a first frame");
        fs::remove_all(profile);
        return 1;
    }
    std::vector<double> runs, baselineRuns;
    Phases phases, baselinePhases;
    Start noBaseline;
    noBaseline.firstFrame = 0;
    for (int i = 0; i < kRuns; ++i) {
        const Start start = startOnce(profile, program);
        const Start other = baseline ? startOnce(profile, baseline) : noBaseline;
        if (start.firstFrame < 0 || other.firstFrame < 0) {
            std::puts("bench cold_start: the app did not report a first frame");
            fs::remove_all(profile);
            return 1;
        }
        runs.push_back(start.firstFrame);
        phases.add(start);
        if (baseline) {
            baselineRuns.push_back(other.firstFrame);
            baselinePhases.add(other);
        }
    }
    if (!keep) fs::remove_all(profile);
    const double ours = median(runs);
    std::printf("bench cold_start_conversations: %d count\n", kConversations);
    std::printf("bench cold_start_file: %.1f MB\n", double(fileBytes) / 1e6);
    std::printf("bench cold_start_first_frame: %.1f ms\n", ours);
    std::printf("bench cold_start_first_frame_fastest: %.1f ms\n", *std::min_element(runs.begin(), runs.end()));
    std::printf("bench cold_start_first_frame_slowest: %.1f ms\n", *std::max_element(runs.begin(), runs.end()));
    phases.print("cold_start_");
    std::printf("ratio cold_start_vs_target: %.2f\n", ours / kTargetMs);
    if (baseline) {
        std::printf("bench cold_start_baseline_first_frame: %.1f ms\n", median(baselineRuns));
        baselinePhases.print("cold_start_baseline_");
        std::printf("ratio cold_start_vs_baseline: %.2f\n", ours / median(baselineRuns));
        std::printf("ratio cold_start_cpu_vs_baseline: %.2f\n", median(phases.cpu) / median(baselinePhases.cpu));
        std::printf("ratio cold_start_page_faults_vs_baseline: %.2f\n",
                    median(phases.faults) / median(baselinePhases.faults));
    }
    return ours < kTargetMs ? 0 : 1;
}
