// The workspace screens' frames at 393 x 852 points, scale 3 (evaluated, laid out and painted):
// - the file browser opening a folder of 10,000 entries from the companion stand-in on
//   loopback and scrolling through it, beside the same for 100 and 1,000 entries, so the ratio shows
//   what the folder's size costs a frame;
// - the terminal receiving 1 MB of command output in 4 KB answers, the frame after each one,
//   over the first and the last tenth, which should cost the same.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/workspace/files_browser_view.h"
#include "TalvoChat/workspace/terminal_view.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "bench/support/list_table.h"
#include "bench/support/window_frames.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "tools/companion-standin/companion.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
namespace tp = talvo::platform;
namespace fs = std::filesystem;

constexpr double scale = 3;
constexpr const char* token = "tc_pair_bench";

// The companion-standin program beside this one (its commands fork; a fork of this process
// would make every page the next frame writes a copy-on-write fault, which is no cost of
// the screen).
std::string companionProgram;

// A project folder on disk, a companion serving it, and a store connected to that companion. The
// companion runs either inside this process or as a child, never both. The store is built from
// references to settings and account, so it is declared after them and its pointer is released
// first.
struct Computer {
    fs::path root;
    std::unique_ptr<companion::CompanionStandin> companion;
    pid_t child = 0;
    std::string baseURL;
    std::shared_ptr<AppSettings> settings = std::make_shared<AppSettings>();
    std::unique_ptr<AccountStore> account;
    std::shared_ptr<ComputerStore> store;

    // The companion is given the parent of root, so the project folder is an entry inside what it
    // serves and not the top itself.
    Computer(const fs::path& folder, int files, bool ownProcess = false) : root(folder / "project") {
        fs::create_directories(root / "big");
        // Numbering from 100000 keeps every name at six digits, so order by name equals order by
        // number: 10,000 files run from file-100000.ts to file-109999.ts. browse waits for the
        // first of them by name.
        for (int i = 0; i < files; ++i) std::ofstream(root / "big" / ("file-" + std::to_string(100000 + i) + ".ts")) << i;
        if (ownProcess) {
            baseURL = startProgram();
        } else {
            companion::CompanionOptions o;
            o.root = root.parent_path();
            o.token = token;
            companion = std::make_unique<companion::CompanionStandin>(o);
            // The address is asked for only once the companion has started.
            companion->start();
            baseURL = companion->baseURL();
        }
        settings->language = AppLanguage::english;
        settings->hapticsEnabled = false;
        account = std::make_unique<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
        store = std::make_shared<ComputerStore>(*settings, *account);
        // Waits here, for up to 30 seconds, because callers take the first workspace as soon as
        // the constructor returns.
        tp::runUntilDone(store->connect(baseURL, token), std::chrono::seconds(30));
    }
    // This body runs before any member is destroyed, so the companion stops while the store still
    // exists. Waiting for the child after the signal keeps it from lingering as a zombie.
    ~Computer() {
        if (companion) companion->stop();
        // The test must be for a positive id: kill with 0 would signal this whole process group,
        // and with -1, which a failed fork leaves here, every process it may signal.
        if (child > 0) {
            ::kill(child, SIGTERM);
            ::waitpid(child, nullptr, 0);
        }
    }
    // Starts the program on a free port and reads the address from its first line.
    std::string startProgram() {
        int out[2];
        if (::pipe(out) != 0) return {};
        child = ::fork();
        // The child's standard output becomes the pipe. execl returns only on failure, and _exit
        // then ends the child without running the exit handlers or flushing the output buffers
        // copied from the parent.
        if (child == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(companionProgram.c_str(), companionProgram.c_str(), "--root", root.parent_path().c_str(), "--token", token,
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end by now, so a child that exits without printing a
        // line ends the read instead of blocking it. Reading byte by byte stops exactly at the
        // newline.
        std::string line;
        char ch = 0;
        while (::read(out[0], &ch, 1) == 1 && ch != '\n') line.push_back(ch);
        ::close(out[0]);
        const std::string prefix = "listening ";
        // The text after the prefix becomes the address; a line that starts any other way gives an
        // empty string.
        return line.rfind(prefix, 0) == 0 ? "http://" + line.substr(prefix.size()) : std::string();
    }
    View around(View v) { return v.environmentObject(settings).environmentObject(store); }
};

// Callers need not update first: work still pending in the graph is done inside the render and
// counts in the returned milliseconds.
double frame(Harness& h, QImage& image) {
    const auto start = Clock::now();
    renderInto(h.graph(), image, scale);
    return ms(Clock::now() - start);
}

struct BrowserFigures {
    double open = 0, scrollMedian = 0, scrollP95 = 0;
    bool moved = false;
};

// Opens the folder (the frame that first shows its listing), then scrolls down 300 steps.
BrowserFigures browse(const fs::path& folder, int files) {
    // Declared before the harness, so the views are gone before the companion stops.
    Computer computer(folder, files);
    RemoteWorkspace w = computer.store->workspaces.peek().front();
    Harness h(computer.around(View(FilesBrowserView{w})), HarnessOptions::variant(false, false));
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    // The listing arrives through the event loop, so each try handles events, then updates, then
    // looks for the row. After 5,000 tries, at least five seconds of sleep, it stops waiting.
    for (int i = 0; i < 5000 && !h.findIdentifier("file.row.big"); ++i) {
        QCoreApplication::processEvents();
        h.update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Painted and not counted, so the project's own listing is finished before the tap. The frame
    // after the tap is left out likewise.
    frame(h, image);
    h.tap(h.findIdentifier("file.row.big"));
    frame(h, image);
    BrowserFigures out;
    const std::string first = "file.row.big/file-100000.ts";
    // A frame is painted only when the graph has changed. Those without the first file, such as
    // one drawn before the listing arrives, are dropped; the first that contains it gives the open
    // time. If none does, open stays 0.
    for (int i = 0; i < 20000; ++i) {
        QCoreApplication::processEvents();
        if (h.graph().needsUpdate()) {
            const double t = frame(h, image);
            if (h.findIdentifier(first)) {
                out.open = t;
                break;
            }
        } else {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    std::vector<double> steps;
    const Point at{196, 500};
    talvo::bench::ScrollSteps moved(image);
    double dy = -40;  // down to the end of the listing, then back
    for (int i = 0; i < 300; ++i) {
        // A step that left the picture unchanged means an end was reached, so the direction turns.
        // The 300 steps cover 12,000 points, and a short listing would otherwise spend the rest of
        // them timing still frames.
        if (!moved.lastMoved()) dy = -dy;
        h.graph().scroll(at, 0, dy);
        steps.push_back(frame(h, image));
        // The pictures are compared after frame has returned its time, so the comparison is not
        // counted.
        moved.after(image);
    }
    out.moved = moved.report(("browser_scroll_" + std::to_string(files)).c_str());
    out.scrollMedian = percentile(steps, 0.5);
    out.scrollP95 = percentile(steps, 0.95);
    return out;
}

// 1 MB of output in 4 KB answers: 256 commands, each printing one 4 KB part, and the frame
// that shows each answer.
std::vector<double> terminalAppends(const fs::path& folder) {
    Computer computer(folder, 0, true);
    std::string line;
    // 63 letters and a newline make 64 bytes, and 64 such lines fill 4,096 exactly. The resize
    // below then adds nothing; it keeps the part at 4 KB should the line length change.
    for (int i = 0; i < 63; ++i) line += char('a' + i % 26);
    line += "\n";
    std::string part;
    while (part.size() + line.size() <= 4096) part += line;
    part.resize(4096, '.');
    for (int i = 0; i < 256; ++i) std::ofstream(computer.root / ("part-" + std::to_string(i))) << part;
    RemoteWorkspace w = computer.store->workspaces.peek().front();
    // The view is bound to this field, so it is declared before the harness and outlives it.
    tp::Field<std::optional<std::string>> preset;
    Harness h(computer.around(View(TerminalView{w, Binding<std::optional<std::string>>::of(preset)})),
              HarnessOptions::variant(false, false));
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    frame(h, image);
    std::vector<double> times;
    for (int i = 0; i < 256; ++i) {
        // The first update hands the new command to the view before it is submitted. The second
        // update and the frame paint the submitted state, so that work is not charged to the
        // answer's frame.
        preset = std::optional<std::string>("cat part-" + std::to_string(i));
        h.update();
        h.submit();
        h.update();
        frame(h, image);
        // With nothing to draw, each turn sleeps 100 microseconds, so an answer is awaited for at
        // least 20 seconds. A command that runs out of turns adds no time, and the result then has
        // fewer than 256 entries.
        for (int spin = 0; spin < 200000; ++spin) {
            QCoreApplication::processEvents();
            if (!h.graph().needsUpdate()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
                continue;
            }
            // Frames that still show the running label are painted but dropped; only the first one
            // without it is kept.
            const double t = frame(h, image);
            if (!h.findText("Running…")) {
                times.push_back(t);
                break;
            }
        }
    }
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    // Found from the executable's own location, so the working directory does not matter: from
    // build/bench/workspace it leads to build/tools/companion-standin. It must be set before
    // terminalAppends, which starts the program.
    companionProgram = (fs::canonical("/proc/self/exe").parent_path() / "../../tools/companion-standin/companion-standin").lexically_normal().string();
    // The process id keeps the folders of two simultaneous runs apart.
    const fs::path base = fs::temp_directory_path() / ("talvo-workspace-bench-" + std::to_string(::getpid()));

    const BrowserFigures small = browse(base / "small", 100);
    const BrowserFigures middle = browse(base / "middle", 1000);
    const BrowserFigures large = browse(base / "large", 10000);
    std::printf("bench browser_open_100: %.2f ms\n", small.open);
    std::printf("bench browser_open_10000: %.2f ms\n", large.open);
    std::printf("bench browser_scroll_frame_100_median: %.2f ms\n", small.scrollMedian);
    std::printf("bench browser_scroll_frame_10000_median: %.2f ms\n", large.scrollMedian);
    std::printf("bench browser_scroll_frame_10000_p95: %.2f ms\n", large.scrollP95);
    // The lower bound prevents a division by zero. Medians of 4 ms and 2 ms print 2.00, and a
    // value near 1 means folder size costs a frame nothing.
    std::printf("ratio browser_scroll_10000_vs_100: %.2f\n", large.scrollMedian / std::max(small.scrollMedian, 1e-6));
    // A 120 Hz display leaves about 8.3 ms for a frame, so a value below 1 fits.
    std::printf("ratio browser_scroll_10000_p95_vs_120hz_frame: %.2f\n", large.scrollP95 / 8.3);
    talvo::bench::printListTable("files", {{100, small.open, small.scrollMedian, small.scrollP95},
                                           {1000, middle.open, middle.scrollMedian, middle.scrollP95},
                                           {10000, large.open, large.scrollMedian, large.scrollP95}});


    const std::vector<double> t = terminalAppends(base / "terminal");
    // Rounds down: 256 times give 25, so the first 25 answers are set against the last 25.
    const std::size_t tenth = t.size() / 10;
    const std::vector<double> first(t.begin(), t.begin() + std::ptrdiff_t(tenth)), last(t.end() - std::ptrdiff_t(tenth), t.end());
    std::printf("bench terminal_append_frame_median: %.2f ms\n", percentile(t, 0.5));
    std::printf("bench terminal_append_frame_p95: %.2f ms\n", percentile(t, 0.95));
    std::printf("bench terminal_append_first_tenth_median: %.2f ms\n", percentile(first, 0.5));
    std::printf("bench terminal_append_last_tenth_median: %.2f ms\n", percentile(last, 0.5));
    std::printf("ratio terminal_append_last_vs_first_tenth: %.2f\n",
                percentile(last, 0.5) / std::max(percentile(first, 0.5), 1e-6));

    // With an error code passed in, a failed removal does not throw and the run still ends
    // normally.
    std::error_code ec;
    fs::remove_all(base, ec);
    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    // Scroll times of a picture that stood still mean nothing, so the run fails unless all three
    // listings moved.
    return small.moved && middle.moved && large.moved ? 0 : 1;
}
