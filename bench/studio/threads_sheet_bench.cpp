// The studio threads sheet with 100, 1,000 and 10,000 threads at 393 x 852 points, scale 3:
// the first frame of the sheet (evaluated, laid out and painted), a key typed into its search
// field and the frame after it, and one scroll step of the list, each step checked to have
// moved what is shown. The target of a key and a step is one 120 Hz frame (8.3 ms).
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/studio/studio_store.h"
#include "TalvoChat/studio/studio_threads_sheet.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "bench/support/list_table.h"
#include "bench/support/window_frames.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::borrowed;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;

constexpr double scale = 3;
constexpr int backspace = 0x01000003;  // Qt::Key_Backspace

std::vector<StudioThreadSummary> threads(int count) {
    std::vector<StudioThreadSummary> list;
    list.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        StudioThreadSummary t;
        t.id = "th-" + std::to_string(i);
        if (i % 50 != 49) t.title = i % 3 ? "Landing page ideas " + std::to_string(i) : "أفكار الصفحة " + std::to_string(i);
        t.updatedAt = "2026-0" + std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10) + "T10:00:00Z";
        list.push_back(std::move(t));
    }
    return list;
}

struct Setup {
    AppSettings& settings;
    AccountStore& account;
    StudioStore& store;
    View screen() const {
        return View(StudioThreadsSheet{})
            .environmentObject(borrowed(settings))
            .environmentObject(borrowed(account))
            .environmentObject(borrowed(store));
    }
};

HarnessOptions options() {
    HarnessOptions o;
    o.scale = scale;
    return o;
}

double frameMs(Harness& h, QImage& image) {
    const auto t0 = Clock::now();
    h.update();
    renderInto(h.graph(), image, scale);
    return ms(Clock::now() - t0);
}

// The sheet's first frame; median of fresh sheets.
double firstFrameMs(const Setup& s, int rounds) {
    std::vector<double> times;
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < rounds; ++round) {
        const auto t0 = Clock::now();
        Harness h(s.screen(), options());
        renderInto(h.graph(), image, scale);
        times.push_back(ms(Clock::now() - t0));
    }
    return percentile(times, 0.5);
}

// Keys typed into the search field, then taken back, each with the frame that shows its list.
std::vector<double> searchKeysMs(const Setup& s) {
    Harness h(s.screen(), options());
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(h.graph(), image, scale);
    h.focus(h.findField("Search"));
    frameMs(h, image);
    const std::string query = "page 12";
    std::vector<double> times;
    for (char ch : query) {
        const auto t0 = Clock::now();
        h.type(std::string(1, ch));
        frameMs(h, image);
        times.push_back(ms(Clock::now() - t0));
    }
    for (std::size_t i = 0; i < query.size(); ++i) {
        const auto t0 = Clock::now();
        h.key(backspace);
        frameMs(h, image);
        times.push_back(ms(Clock::now() - t0));
    }
    return times;
}

// Scroll steps down to an end and back, each with its frame.
std::vector<double> scrollStepsMs(const Setup& s, bool* moved, const std::string& name) {
    Harness h(s.screen(), options());
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(h.graph(), image, scale);
    talvo::bench::ScrollSteps steps(image);
    std::vector<double> times;
    double dy = 40;
    for (int step = 0; step < 80; ++step) {
        if (!steps.lastMoved()) dy = -dy;
        const auto t0 = Clock::now();
        h.scroll({196, 500}, 0, dy);
        frameMs(h, image);
        times.push_back(ms(Clock::now() - t0));
        steps.after(image);
    }
    *moved = steps.report(name.c_str());
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    TalvoAppAPI api;
    AppSettings settings;
    settings.language = AppLanguage::english;
    // Signed out: the sheet's load of the list asks nothing of the service and leaves it as set.
    AccountStore account(makeAppAccountService(api), nullptr);
    StudioStore store(account, api, "talvo-sorvik");
    const Setup setup{settings, account, store};

    std::vector<talvo::bench::ListFigures> table;
    bool moved = true;
    for (int count : talvo::bench::listSizes()) {
        store.threads = threads(count);
        talvo::bench::ListFigures f{count};
        f.firstFrameMs = firstFrameMs(setup, 3);
        const std::vector<double> keys = searchKeysMs(setup);
        bool stepsMoved = false;
        const std::vector<double> steps = scrollStepsMs(setup, &stepsMoved, "threads_scroll_" + std::to_string(count));
        moved = moved && stepsMoved;
        f.stepMedianMs = percentile(steps, 0.5);
        f.stepP95Ms = percentile(steps, 0.95);
        std::printf("bench threads_search_key_%d_median: %.2f ms\n", count, percentile(keys, 0.5));
        std::printf("bench threads_search_key_%d_p95: %.2f ms\n", count, percentile(keys, 0.95));
        std::printf("ratio threads_search_key_%d_p95_vs_120hz_frame: %.2f\n", count,
                    percentile(keys, 0.95) / talvo::bench::frameAt120Hz);
        std::fflush(stdout);
        table.push_back(f);
    }
    talvo::bench::printListTable("studio_threads", table);
    return moved ? 0 : 1;
}
