// What a streamed piece costs us beside a browser client: replies of 1, 10 and 100 KB, each
// followed by 40 pieces of 20 characters, in our message view (evaluated, laid out and painted,
// as stream_cost_bench measures it) and in headless Chromium, which renders the whole reply
// with markdown-it on every piece, puts the HTML in place and lays the page out, as a web
// client that re-renders its last message does. The browser's paint is not in its figure (it
// paints on its own compositor's time), so the ratio is, if anything, in the browser's favour.
//
// Chromium and markdown-it are not what ./test needs: bench/chat_screens/browser_peer installs
// them for this benchmark alone and gives their places in TALVO_BROWSER (the browser program)
// and TALVO_MARKDOWN_IT (markdown-it's browser build, the UMD script). Without them the
// benchmark says so and measures nothing.
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench/chat_screens/message_view_stream.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using talvo::bench::percentile;

const std::size_t replyKB[] = {1, 10, 100};
// As stream_cost_bench: each case afresh this many times, its figures over all their pieces.
constexpr int rounds = 5;

std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The page the browser loads: markdown-it, the replies and their pieces (the same as ours), and
// a script that streams each reply `rounds` times and writes each piece's time into the page.
std::string peerPage(const std::string& markdownIt) {
    nlohmann::json cases = nlohmann::json::array();
    for (std::size_t kb : replyKB) {
        const std::string start = talvo::bench::sampleReply(kb * 1024);
        const std::string more =
            talvo::bench::sampleReply(start.size() + talvo::bench::messageViewPieces * 20 + 64).substr(start.size());
        nlohmann::json pieces = nlohmann::json::array();
        std::size_t from = 0;
        for (int i = 0; i < talvo::bench::messageViewPieces; ++i) {
            const std::size_t end = talvo::bench::pieceEnd(more, from);
            pieces.push_back(more.substr(from, end - from));
            from = end;
        }
        cases.push_back({{"kb", kb}, {"start", start}, {"pieces", pieces}});
    }
    // "</" inside a script would end it early.
    std::string data = cases.dump();
    for (std::size_t at = 0; (at = data.find("</", at)) != std::string::npos; at += 3) data.replace(at, 2, "<\\/");
    return "<!doctype html><html><head><meta charset=\"utf-8\"><script>" + markdownIt +
           "</script></head><body style=\"width:361px;font:15px sans-serif\"><pre id=\"out\"></pre><script>\n"
           "const cases = " + data + ";\n"
           "const rounds = " + std::to_string(rounds) + ";\n"
           R"(const md = window.markdownit();
const lines = [];
for (const c of cases) {
  const times = [];
  for (let r = 0; r < rounds; ++r) {
    const view = document.createElement('div');
    document.body.appendChild(view);
    let text = c.start;
    view.innerHTML = md.render(text);
    void view.offsetHeight;
    for (const piece of c.pieces) {
      const t0 = performance.now();
      text += piece;
      view.innerHTML = md.render(text);
      void view.offsetHeight;
      times.push(performance.now() - t0);
    }
    view.remove();
  }
  lines.push('peer ' + c.kb + ' ' + times.join(' '));
}
document.getElementById('out').textContent = lines.join('\n');
</script></body></html>
)";
}

// The browser's piece times per reply length (in replyKB's order), from the page it dumps.
std::optional<std::vector<std::vector<double>>> peerTimes(const std::string& browser, const fs::path& page,
                                                          const fs::path& profile) {
    const fs::path dump = profile / "dom.html";
    std::vector<std::string> args = {browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                                      "--user-data-dir=" + profile.string(), "--dump-dom", "file://" + page.string()};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, dump.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, browser.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    const auto dom = readFile(dump);
    if (!dom) return std::nullopt;
    // The figures are the text of the page's first element, before the script that wrote them.
    const std::string open = "<pre id=\"out\">";
    const auto from = dom->find(open);
    if (from == std::string::npos) return std::nullopt;
    const auto to = dom->find("</pre>", from);
    std::vector<std::vector<double>> out;
    std::istringstream lines(dom->substr(from + open.size(), to == std::string::npos ? std::string::npos : to - from - open.size()));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("peer ", 0) != 0) continue;
        std::istringstream fields(line.substr(5));
        std::size_t kb = 0;
        fields >> kb;
        std::vector<double> times;
        for (double t; fields >> t;) times.push_back(t);
        out.push_back(std::move(times));
    }
    if (out.size() != std::size(replyKB)) return std::nullopt;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const char* browser = std::getenv("TALVO_BROWSER");
    const char* markdownItPath = std::getenv("TALVO_MARKDOWN_IT");
    if (!browser || !*browser || !markdownItPath || !*markdownItPath) {
        std::puts("bench browser_peer: not measured (bench/chat_screens/browser_peer installs the browser and runs it)");
        return 0;
    }
    const auto markdownIt = readFile(markdownItPath);
    if (!markdownIt) {
        std::printf("bench browser_peer: markdown-it was not found at %s\n", markdownItPath);
        return 1;
    }
    talvo::bench::BenchProcess process(argc, argv);
    const fs::path folder = fs::temp_directory_path() / ("talvo-browser-peer-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path page = folder / "peer.html";
    std::ofstream(page, std::ios::binary) << peerPage(*markdownIt);
    const auto theirs = peerTimes(browser, page, folder);
    if (!theirs) {
        // The page and what the browser made of it stay, to look at.
        std::printf("bench browser_peer: the browser did not report its figures (see %s)\n", folder.c_str());
        return 1;
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    talvo::bench::messageViewAlone(1);  // fonts and caches warm, as the browser's first case warms its own
    for (std::size_t k = 0; k < std::size(replyKB); ++k) {
        talvo::bench::PieceSamples ours;
        for (int i = 0; i < rounds; ++i) ours.add(talvo::bench::messageViewAlone(replyKB[k]));
        const double our = percentile(ours.pieces, 0.5), their = percentile((*theirs)[k], 0.5);
        std::printf("bench browser_peer_%zukb_piece: %.3f ms\n", replyKB[k], their);
        std::printf("bench browser_peer_%zukb_piece_p95: %.3f ms\n", replyKB[k], percentile((*theirs)[k], 0.95));
        std::printf("bench browser_peer_ours_%zukb_piece: %.3f ms\n", replyKB[k], our);
        std::printf("ratio browser_peer_%zukb_piece: %.3f\n", replyKB[k], their > 0 ? our / their : -1);
    }
    return 0;
}
