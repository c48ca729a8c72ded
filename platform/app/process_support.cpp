/*
 * Turns termination signals into an orderly quit of the Qt event loop, and measures the time from
 * process start to the first painted window. A signal handler writes a byte into a socket pair,
 * and a notifier on the other end quits the application from the event loop. When
 * TALVO_FIRST_FRAME_REPORT is set, marked phases are collected until an event filter sees the
 * window exposed, lets it paint, prints the figures and ends the process.
 */
#include "platform/app/process_support.h"

#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QWindow>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace talvo::platform {
namespace {

int signalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write is one of them. The socket does not
// block, and a byte lost to a full buffer does no harm, as those already waiting wake the
// notifier.
void onTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

double nanosecondsNow(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The process's start in clock ticks since boot: field 22 of /proc/self/stat, counted
// after the command name (which may hold spaces and parentheses).
std::optional<double> kernelStartMilliseconds() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    // Skips the parenthesis and the space after it, so the first field read is number 3. With 100
    // ticks a second, a start of 250 ticks gives 2500 ms.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int index = 3; index <= 22 && fields >> field; ++index)
        if (index == 22) {
            const long ticks = ::sysconf(_SC_CLK_TCK);
            if (ticks <= 0) return std::nullopt;
            return std::stod(field) * 1000.0 / double(ticks);
        }
    return std::nullopt;
}

bool reportingStartup() {
    static const bool asked = std::getenv("TALVO_FIRST_FRAME_REPORT") != nullptr;
    return asked;
}

std::vector<std::pair<const char*, double>>& startupPhases() {
    static std::vector<std::pair<const char*, double>> phases;
    return phases;
}

class FirstFrame final : public QObject {
public:
    FirstFrame(QWindow* window, std::function<void()> layout)
        : QObject(window), window_(window), layout_(std::move(layout)) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Expose events also come when a window gets hidden, so wait for one that leaves it
        // exposed.
        if (watched != window_ || event->type() != QEvent::Expose || !window_->isExposed()) return false;
        // Must come before the event is sent again below, or this filter would catch it and
        // recurse.
        window_->removeEventFilter(this);
        if (layout_) {
            layout_();
            markStartupPhase("first layout");
        }
        // The window paints on this event; report once it has.
        QCoreApplication::sendEvent(window_, event);
        const double painted = millisecondsSinceProcessStart();
        std::printf("first-frame-ms %.1f\n", painted);
        for (const auto& [phase, at] : startupPhases()) std::printf("startup-phase %s %.2f\n", phase, at);
        std::printf("startup-phase paint %.2f\n", painted);
        // What a loaded machine changes least: the processor time and the pages
        // touched anew, which wall-clock figures hide under the waiting.
        rusage usage {};
        if (::getrusage(RUSAGE_SELF, &usage) == 0) {
            const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
            std::printf("startup-cpu-ms %.1f\n", ms(usage.ru_utime) + ms(usage.ru_stime));
            std::printf("startup-page-faults %ld\n", usage.ru_minflt + usage.ru_majflt);
        }
        std::fflush(stdout);
        // Skips destructors and stdio's own flushing, hence the flush just before.
        std::_Exit(0);
    }

private:
    QWindow* window_;
    std::function<void()> layout_;
};

}  // namespace

void quitOnTerminationSignals() {
    // A second call finds the pair in place and changes nothing.
    if (signalPipe[0] >= 0) return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char bytes[16];
        // Reads until empty; leftover bytes would fire the notifier again.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
        }
        QCoreApplication::quit();
    });
    // Handlers go in last, once the descriptor they write to exists.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

double millisecondsSinceProcessStart() {
    if (const char* given = std::getenv("TALVO_FIRST_FRAME_REPORT")) {
        const std::string_view text(given);
        long long start = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), start);
        // A whole number above 1 is a start time in monotonic nanoseconds: 5000000000 read at
        // 5250000000 gives 250 ms. Other values, such as "1", only switch the report on, and the
        // kernel's start time is used.
        if (error == std::errc() && end == text.data() + text.size() && start > 1)
            return (nanosecondsNow(CLOCK_MONOTONIC) - double(start)) / 1e6;
    }
    // The kernel counts from boot with suspended time included, which the monotonic clock leaves
    // out.
    if (const auto started = kernelStartMilliseconds()) return nanosecondsNow(CLOCK_BOOTTIME) / 1e6 - *started;
    return 0;
}

void markStartupPhase(const char* phase) {
    if (reportingStartup()) startupPhases().emplace_back(phase, millisecondsSinceProcessStart());
}

void reportFirstFrameIfAsked(QWindow* window, std::function<void()> layout) {
    if (!reportingStartup() || !window) return;
    // The filter is the window's child, so it is deleted with it if no frame ever comes.
    window->installEventFilter(new FirstFrame(window, std::move(layout)));
}

}  // namespace talvo::platform
