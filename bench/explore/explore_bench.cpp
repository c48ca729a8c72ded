// Scrolling the explore gallery with 1,000 cards whose covers come from the stand-in over
// loopback: the cost of one frame (update, layout and paint at 393 x 852 points, scale 3)
// per scroll step of 120 points, beside the same gallery without covers, so the ratio shows
// what the pictures add to a frame. Pictures arrive and are decoded between the frames; a
// frame that had to decode them itself would show in the figures with covers. Then the
// gallery with covers at 100, 1,000 and 10,000 cards for the table of list screens: its first
// frame (median of 3 fresh screens, as the table measures it) and its scroll steps, each step
// checked to have moved what is shown.
#include <QGuiApplication>
#include <QImage>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/explore/explore_root_view.h"
#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/media_components.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_service.h"
#include "bench/support/bench_support.h"
#include "bench/support/list_screen.h"
#include "bench/support/list_table.h"
#include "bench/support/window_frames.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::borrowed;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
namespace tp = talvo::platform;

constexpr int defaultCards = 1000;
constexpr int steps = 150;
constexpr double stepPoints = 120;
constexpr double scale = 3;

std::vector<ExploreItem> gallery(bool covers, int cardCount) {
    std::vector<ExploreItem> items;
    const char* kinds[] = {"apps", "sites", "libraries"};
    for (int i = 0; i < cardCount; ++i) {
        ExploreItem item;
        item.id = "exp-" + std::to_string(i);
        item.title = i % 2 ? "Project number " + std::to_string(i) : "مشروع رقم " + std::to_string(i);
        item.summary = "A small site with a booking form and a gallery.";
        item.handle = "nora";
        item.slug = "p-" + std::to_string(i);
        item.displayName = "Nora K";
        item.category = kinds[i % 3];
        item.likes = i * 13;
        item.downloads = i * 7;
        item.isNew = i % 9 == 0;
        // Every card its own picture, as in a real gallery.
        if (covers) item.coverUrl = "/uploads/cover-" + std::to_string(i) + ".png";
        items.push_back(item);
    }
    return items;
}

struct Figures {
    double median = 0, p95 = 0, worst = 0;
    double updateMedian = 0, paintMedian = 0;  // the event and layout, and the painting
    double firstFrame = 0;
    bool moved = false;
};

// Scrolls the gallery down step by step; only the frame after each step is timed.
Figures scrollFrames(AppSettings& settings, AccountStore& account, ExploreStore& store, ServiceImageSource& images,
                     bool covers, int cardCount = defaultCards) {
    store.items = gallery(covers, cardCount);
    store.total = cardCount;
    const View screen = View(ExploreRootView{})
                            .environmentObject(borrowed(images))
                            .environmentObject(borrowed(settings))
                            .environmentObject(borrowed(account))
                            .environmentObject(borrowed(store));
    HarnessOptions options;
    options.scale = scale;
    // As the table measures every list's first frame: fresh screens painted into one window's
    // image, whose memory is the window's, not the screen's.
    const double firstFrame = talvo::bench::listFirstFrameMs({.screen = [&] { return screen; }});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    Harness harness(screen, options);
    renderInto(harness.graph(), image, scale);
    const auto settle = [&] {
        tp::spinUntil([&] {
            harness.update();
            return tp::openHttpTransfers() == 0;
        }, std::chrono::seconds(5));
        tp::processPendingEvents();
        harness.update();
    };
    settle();
    renderInto(harness.graph(), image, scale);
    talvo::bench::ScrollSteps moved(image);
    double dy = stepPoints;  // down to an end, then back
    std::vector<double> frames, updates, paints;
    for (int i = 0; i < steps; ++i) {
        if (!moved.lastMoved()) dy = -dy;
        const auto t0 = Clock::now();
        harness.scroll({196, 500}, 0, dy);  // the wheel event, the new offset and its layout
        harness.update();
        const auto t1 = Clock::now();
        renderInto(harness.graph(), image, scale);
        const auto t2 = Clock::now();
        frames.push_back(ms(t2 - t0));
        updates.push_back(ms(t1 - t0));
        paints.push_back(ms(t2 - t1));
        moved.after(image);
        settle();  // the pictures of the cards that came into view arrive, off the clock
    }
    const std::string name = std::string("explore_scroll_") + (covers ? "" : "no_covers_") + std::to_string(cardCount);
    return {percentile(frames, 0.5), percentile(frames, 0.95), percentile(frames, 1.0), percentile(updates, 0.5),
            percentile(paints, 0.5), firstFrame, moved.report(name.c_str())};
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    talvo::bench::BenchService service;
    if (!service.start(*process.defaults)) return 1;
    TalvoAppAPI& api = service.api;
    AccountStore& account = *service.account;
    ServiceImageSource images = serviceImageSource(api);
    AppSettings settings;
    settings.language = AppLanguage::english;
    ExploreStore store(account, api);

    const Figures plain = scrollFrames(settings, account, store, images, false);
    const Figures pictured = scrollFrames(settings, account, store, images, true);
    std::printf("bench explore_scroll_frame_no_covers_median: %.2f ms\n", plain.median);
    std::printf("bench explore_scroll_frame_median: %.2f ms\n", pictured.median);
    std::printf("bench explore_scroll_frame_p95: %.2f ms\n", pictured.p95);
    std::printf("bench explore_scroll_frame_worst: %.2f ms\n", pictured.worst);
    std::printf("bench explore_scroll_update_median: %.2f ms\n", pictured.updateMedian);
    std::printf("bench explore_scroll_paint_median: %.2f ms\n", pictured.paintMedian);
    std::printf("ratio explore_scroll_covers_vs_none: %.2f\n", pictured.median / plain.median);

    std::vector<talvo::bench::ListFigures> table;
    bool moved = plain.moved && pictured.moved;
    for (int cards : talvo::bench::listSizes()) {
        const Figures f = cards == defaultCards ? pictured : scrollFrames(settings, account, store, images, true, cards);
        moved = moved && f.moved;
        table.push_back({cards, f.firstFrame, f.median, f.p95});
    }
    talvo::bench::printListTable("explore", table);

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    return moved ? 0 : 1;
}
