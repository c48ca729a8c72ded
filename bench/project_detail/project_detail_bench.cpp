// The data tab's SQL console with an answer of 10,000 rows of 12 columns: decoding the
// answer plus the first frame of the tab showing it (evaluated, laid out and painted at
// 393 x 852 points, scale 3), and one scroll step of the tab afterwards (the target is one
// 120 Hz frame, 8.3 ms). The same with 100 rows beside it shows what the length costs.
#include <QGuiApplication>
#include <QImage>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/project_detail/project_tabs.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_support.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::borrowed;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
namespace tp = talvo::platform;
using nlohmann::json;

constexpr int columns = 12;
constexpr double scale = 3;

std::string sqlAnswer(int rows) {
    json names = json::array();
    for (int c = 0; c < columns; ++c) names.push_back("column_" + std::to_string(c));
    json list = json::array();
    for (int r = 0; r < rows; ++r) {
        json row = json::array();
        for (int c = 0; c < columns; ++c) {
            switch (c % 4) {
                case 0: row.push_back("row " + std::to_string(r) + " text " + std::to_string(c)); break;
                case 1: row.push_back(r * 31 + c); break;
                case 2: row.push_back(c == 2 ? json(nullptr) : json(r * 0.5)); break;
                default: row.push_back({{"id", r}, {"name", "مستند"}, {"tags", {"a", "b"}}}); break;
            }
        }
        list.push_back(std::move(row));
    }
    return json({{"ok", true}, {"columns", names}, {"rows", list}, {"rowCount", rows}, {"tookMs", 12}}).dump();
}

struct Setup {
    AppSettings& settings;
    AccountStore& account;
    ProjectsStore& store;
    View screen() const {
        return View(ProjectDataTab{})
            .environmentObject(borrowed(settings))
            .environmentObject(borrowed(account))
            .environmentObject(borrowed(store));
    }
};

// Decoding the answer and the first frame of the tab with it; median of fresh screens.
double decodeAndFirstFrameMs(const Setup& s, const std::string& body) {
    std::vector<double> times;
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < 5; ++round) {
        s.store.sqlResult = nullptr;
        const auto t0 = Clock::now();
        s.store.sqlResult = std::make_shared<const SqlEnvelope>(decode<SqlEnvelope>(body));
        Graph graph(s.screen(), Environment{}, {393, 852});
        renderInto(graph, image, scale);
        times.push_back(ms(Clock::now() - t0));
    }
    return percentile(times, 0.5);
}

// One scroll step of the tab: the offset moves, the frame is laid out and painted.
double scrollStepMs(const Setup& s, const std::string& body, double* worst) {
    s.store.sqlResult = std::make_shared<const SqlEnvelope>(decode<SqlEnvelope>(body));
    Graph graph(s.screen(), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(graph, image, scale);
    std::vector<double> times;
    for (int step = 0; step < 120; ++step) {
        const auto t0 = Clock::now();
        graph.scroll({196, 600}, 0, step < 60 ? -40 : 40);
        graph.update();
        renderInto(graph, image, scale);
        times.push_back(ms(Clock::now() - t0));
    }
    *worst = percentile(times, 0.95);
    return percentile(times, 0.5);
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);

    TalvoAppAPI api;
    AppSettings settings;
    settings.language = AppLanguage::english;
    AccountStore account(makeAppAccountService(api), nullptr);
    ProjectsStore store(account, api);
    DataSummaryEnvelope summary;
    summary.collections = std::vector<DataCollection>{};
    store.dataSummary = summary;
    const Setup setup{settings, account, store};

    const std::string large = sqlAnswer(10000);
    const std::string small = sqlAnswer(100);
    std::printf("bench sql_answer_bytes_10000x12: %zu bytes\n", large.size());
    const double decodeOnly = ms(talvo::bench::medianOf(5, [&] { (void)decode<SqlEnvelope>(large); }));
    std::printf("bench sql_decode_10000x12: %.1f ms\n", decodeOnly);
    const double smallFirst = decodeAndFirstFrameMs(setup, small);
    const double largeFirst = decodeAndFirstFrameMs(setup, large);
    std::printf("bench sql_decode_and_first_frame_100x12: %.1f ms\n", smallFirst);
    std::printf("bench sql_decode_and_first_frame_10000x12: %.1f ms\n", largeFirst);
    double worstSmall = 0, worstLarge = 0;
    const double smallStep = scrollStepMs(setup, small, &worstSmall);
    const double largeStep = scrollStepMs(setup, large, &worstLarge);
    std::printf("bench sql_scroll_step_100x12: %.2f ms\n", smallStep);
    std::printf("bench sql_scroll_step_10000x12: %.2f ms\n", largeStep);
    std::printf("bench sql_scroll_step_10000x12_p95: %.2f ms\n", worstLarge);
    std::printf("ratio sql_scroll_step_vs_120hz_frame: %.2f\n", largeStep / 8.3);

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    return 0;
}
