// The data tab's SQL console with an answer of 100, 1,000 and 10,000 rows of 12 columns:
// decoding the answer plus the first frame of the tab showing it (evaluated, laid out and
// painted at 393 x 852 points, scale 3), and one scroll step of the tab afterwards (the
// target is one 120 Hz frame, 8.3 ms), each step checked to have moved what is shown.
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
#include "bench/support/list_table.h"
#include "bench/support/window_frames.h"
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

// Three full turns of the c % 4 switch in sqlAnswer, so each of its four kinds of cell fills three
// columns.
constexpr int columns = 12;
// Pixels per point: the 393 x 852 screen is painted into an image of 1179 x 2556.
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
                // Differs from row to row: row 2, column 5 gives 67.
                case 1: row.push_back(r * 31 + c); break;
                // Column 2 is null in every row, while columns 6 and 10 hold halves, such as 1.5
                // in row 3.
                case 2: row.push_back(c == 2 ? json(nullptr) : json(r * 0.5)); break;
                // The outer braces become an object because each entry is a pair starting with a
                // string; {"a", "b"} has plain strings as entries and becomes an array.
                default: row.push_back({{"id", r}, {"name", "مستند"}, {"tags", {"a", "b"}}}); break;
            }
        }
        list.push_back(std::move(row));
    }
    return json({{"ok", true}, {"columns", names}, {"rows", list}, {"rowCount", rows}, {"tookMs", 12}}).dump();
}

// Holds references only, so the settings and stores in main must outlive it and each graph built
// from screen().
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
    // One image serves all rounds, so allocating its 12 MB is not in the times.
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    for (int round = 0; round < 5; ++round) {
        // Lets go of the previous round's answer before the clock starts; otherwise freeing up to
        // 10,000 rows would be timed with the next decode.
        s.store.sqlResult = nullptr;
        const auto t0 = Clock::now();
        s.store.sqlResult = std::make_shared<const SqlEnvelope>(decode<SqlEnvelope>(body));
        // A new graph each round makes every frame a first one. It is destroyed after the time is
        // taken, so tearing it down is not counted.
        Graph graph(s.screen(), Environment{}, {393, 852});
        renderInto(graph, image, scale);
        times.push_back(ms(Clock::now() - t0));
    }
    return percentile(times, 0.5);
}

// One scroll step of the tab: the offset moves, the frame is laid out and painted.
double scrollStepMs(const Setup& s, const std::string& body, double* worst, bool* moved, const char* name) {
    // Decoded before any timing, unlike in decodeAndFirstFrameMs: only scrolling is measured here.
    s.store.sqlResult = std::make_shared<const SqlEnvelope>(decode<SqlEnvelope>(body));
    Graph graph(s.screen(), Environment{}, {393, 852});
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    // The first frame is painted before steps receives the image, so the first step is compared
    // with a real screen.
    renderInto(graph, image, scale);
    talvo::bench::ScrollSteps steps(image);
    std::vector<double> times;
    double dy = -40;  // down to an end, then back
    for (int step = 0; step < 120; ++step) {
        // A step that moved nothing means an end was reached, so the direction turns. Without
        // this, the remaining steps would time a screen standing still.
        if (!steps.lastMoved()) dy = -dy;
        const auto t0 = Clock::now();
        graph.scroll({196, 600}, 0, dy);
        graph.update();
        renderInto(graph, image, scale);
        times.push_back(ms(Clock::now() - t0));
        // Called after the time is taken, so checking the image does not add to the step.
        steps.after(image);
    }
    *moved = steps.report(name);
    *worst = percentile(times, 0.95);
    // The median is returned, while worst receives the 95th percentile rather than the slowest
    // step, so a few outliers among the 120 do not set it.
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

    // Built once, for the size, for the decode on its own and for the 10,000-row round below.
    const std::string large = sqlAnswer(10000);
    std::printf("bench sql_answer_bytes_10000x12: %zu bytes\n", large.size());
    // Decoding alone, to be set against the 10,000-row first-frame figure, which includes the same
    // decode.
    const double decodeOnly = ms(talvo::bench::medianOf(5, [&] { (void)decode<SqlEnvelope>(large); }));
    std::printf("bench sql_decode_10000x12: %.1f ms\n", decodeOnly);
    std::vector<talvo::bench::ListFigures> table;
    bool moved = true;
    for (int rows : talvo::bench::listSizes()) {
        const std::string body = rows == 10000 ? large : sqlAnswer(rows);
        const std::string name = "sql_" + std::to_string(rows) + "x12";
        talvo::bench::ListFigures f{rows};
        f.firstFrameMs = decodeAndFirstFrameMs(setup, body);
        bool stepsMoved = false;
        // The median is the return value; the 95th percentile and the movement check come back
        // through the pointers. The temporary name lives until the call is over, so its c_str()
        // stays valid.
        f.stepMedianMs = scrollStepMs(setup, body, &f.stepP95Ms, &stepsMoved, ("sql_scroll_" + std::to_string(rows) + "x12").c_str());
        // Once one size fails to move, the result stays false for the whole run.
        moved = moved && stepsMoved;
        // substr(4) drops "sql_", so "sql_100x12" prints as "100x12".
        std::printf("bench sql_decode_and_first_frame_%s: %.1f ms\n", name.substr(4).c_str(), f.firstFrameMs);
        std::printf("bench sql_scroll_step_%s: %.2f ms\n", name.substr(4).c_str(), f.stepMedianMs);
        std::printf("bench sql_scroll_step_%s_p95: %.2f ms\n", name.substr(4).c_str(), f.stepP95Ms);
        table.push_back(f);
    }
    talvo::bench::printListTable("sql_rows", table);

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    // Fails only when scrolling did not move the screen. The times are printed but do not affect
    // the exit code.
    return moved ? 0 : 1;
}
