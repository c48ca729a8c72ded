// The projects tab with 2,000 projects: decoding the list answer, and the first frame of
// the screen (evaluated, laid out and painted at 393 x 852 points, scale 3) beside the
// same with 20 projects, so the ratio shows what the list's length costs the first frame.
// Then a project agent reply of 2,000 pieces streamed from the stand-in over loopback,
// read once by the client alone and once through the store: the difference in the main
// thread's processor time is the store's own work, given per piece; and the store's cost
// per piece over the first and the last tenth of a long reply, which should be the same.
#include <QGuiApplication>
#include <QImage>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/model/decode.h"
#include "TalvoChat/projects/projects_root_view.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "bench/support/bench_process.h"
#include "bench/support/bench_service.h"
#include "bench/support/bench_support.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
using talvo::bench::threadMs;
using talvo::bench::borrowed;
using talvo::bench::Clock;
using talvo::bench::ms;
using talvo::bench::percentile;
using talvo::bench::us;
namespace tp = talvo::platform;
using nlohmann::json;

constexpr int projectCount = 2000;
constexpr int pieces = 2000;

std::string listAnswer(int count) {
    json list = json::array();
    const char* statuses[] = {"published", "draft", "hidden", "removed"};
    for (int i = 0; i < count; ++i)
        list.push_back({{"id", "proj-" + std::to_string(i)},
                        {"slug", "project-" + std::to_string(i)},
                        {"title", "Project number " + std::to_string(i)},
                        {"summary", i % 3 ? "A small site with a booking form and a gallery." : "مشروع صغير بصفحة حجز ومعرض."},
                        {"status", statuses[i % 4]},
                        {"visibility", "public"},
                        {"kind", "multi"},
                        {"releaseKind", i % 2 ? "site" : "desktop"},
                        {"downloadCount", i * 7},
                        {"updatedAt", "2026-12-14T09:30:00Z"},
                        {"workspaceStatus", i % 5 ? "ready" : "empty"}});
    return json({{"ok", true}, {"handle", "demo"}, {"limits", {{"maxProjects", 5000}, {"planName", "Team"}}},
                 {"usage", {{"projectCount", count}, {"totalBytes", 123456789}}}, {"projects", list}})
        .dump();
}

// The first frame of the screen showing `count` projects, median of a few fresh screens.
double firstFrameMs(AppSettings& settings, AccountStore& account, AppNavigation& navigation, ProjectsStore& store,
                    int count) {
    store.projects = *decode<ProjectListEnvelope>(listAnswer(count)).projects;
    std::vector<double> times;
    for (int round = 0; round < 7; ++round) {
        const auto t0 = Clock::now();
        const View screen = View(ProjectsRootView{})
                                .environmentObject(borrowed(settings))
                                .environmentObject(borrowed(account))
                                .environmentObject(borrowed(navigation))
                                .environmentObject(borrowed(store));
        Graph graph(screen, Environment{}, {393, 852});
        constexpr double scale = 3;
        QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        renderInto(graph, image, scale);
        times.push_back(ms(Clock::now() - t0));
    }
    return percentile(times, 0.5);
}

standin::ScriptedAnswer agentReply() {
    standin::ScriptedAnswer a;
    a.contentType = "text/event-stream";
    for (int i = 0; i < pieces; ++i) {
        const std::string text = (i % 40 == 39) ? "a line ends here.\n\n" : "word" + std::to_string(i % 10) + " ";
        a.chunks.push_back("data: " + json{{"choices", {{{"delta", {{"content", text}}}}}}}.dump() + "\n\n");
    }
    return a;
}

tp::Task<int> readAlone(TalvoAppAPI& api) {
    JSONObject body{{"content", JSONValue("hi")}};
    auto stream = api.streamPost("/projects/proj-1/agent", "POST", std::move(body), std::chrono::seconds(60));
    int count = 0;
    while (auto event = co_await stream->next()) ++count;
    co_return count;
}

}  // namespace

int main(int argc, char** argv) {
    talvo::bench::BenchProcess process(argc, argv);
    talvo::bench::BenchService service;
    if (!service.start(*process.defaults)) return 1;
    service.signIn();
    standin::ServiceStandin& server = service.server;
    TalvoAppAPI& api = service.api;
    AccountStore& account = *service.account;
    AppSettings settings;
    settings.language = AppLanguage::english;
    AppNavigation navigation;
    ProjectsStore store(account, api);

    // The list answer.
    const std::string body = listAnswer(projectCount);
    const double decodeMs = ms(talvo::bench::medianOf(11, [&] { (void)decode<ProjectListEnvelope>(body); }));
    std::printf("bench projects_list_bytes: %zu bytes\n", body.size());
    std::printf("bench projects_list_decode_2000: %.2f ms\n", decodeMs);

    // The first frame, long list and short.
    const double shortFrame = firstFrameMs(settings, account, navigation, store, 20);
    const double longFrame = firstFrameMs(settings, account, navigation, store, projectCount);
    std::printf("bench projects_first_frame_20: %.2f ms\n", shortFrame);
    std::printf("bench projects_first_frame_2000: %.2f ms\n", longFrame);
    std::printf("ratio projects_first_frame_2000_vs_20: %.2f\n", longFrame / shortFrame);

    // The agent reply, read alone and through the store.
    tp::runUntilDone(store.loadDetail([] {
        ProjectSummary p;
        p.id = "proj-1";
        return p;
    }()), std::chrono::seconds(10));
    server.script("POST", "/api/projects/proj-1/agent", agentReply());
    const double alone0 = threadMs();
    const int read = tp::runUntilDone(readAlone(api), std::chrono::seconds(30));
    const double alone = threadMs() - alone0;
    server.script("POST", "/api/projects/proj-1/agent", agentReply());
    store.agentDraft = std::string("Write a long answer");
    const double store0 = threadMs();
    store.sendAgentMessage();
    tp::spinUntil([&] { return !store.agentSending.peek(); }, std::chrono::seconds(30));
    const double through = threadMs() - store0;
    std::printf("bench agent_reply_pieces: %d count\n", read);
    std::printf("bench agent_reply_client_alone: %.1f ms\n", alone);
    std::printf("bench agent_reply_through_store: %.1f ms\n", through);
    std::printf("bench agent_reply_store_per_piece: %.2f us\n", (through - alone) * 1000 / pieces);

    // The store's own cost per piece, early and late in one long reply.
    store.workspaceMessages.set({AgentMessage("ph", "assistant", "")});
    std::vector<JSONValue> events;
    for (int i = 0; i < pieces; ++i)
        events.push_back(decode<JSONValue>(json{{"choices", {{{"delta", {{"content", "word" + std::to_string(i % 10) + " "}}}}}}}.dump()));
    std::vector<double> perPiece;
    for (const JSONValue& e : events) {
        const auto t0 = Clock::now();
        store.applyAgentEvent(*e.object(), "ph");
        perPiece.push_back(us(Clock::now() - t0));
    }
    const std::vector<double> first(perPiece.begin(), perPiece.begin() + pieces / 10);
    const std::vector<double> last(perPiece.end() - pieces / 10, perPiece.end());
    std::printf("bench agent_piece_first_tenth_median: %.3f us\n", percentile(first, 0.5));
    std::printf("bench agent_piece_last_tenth_median: %.3f us\n", percentile(last, 0.5));
    std::printf("ratio agent_piece_last_vs_first: %.2f\n", percentile(last, 0.5) / percentile(first, 0.5));

    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    return 0;
}
