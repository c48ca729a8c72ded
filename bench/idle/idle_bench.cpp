// Screens at rest, as a window shows them at 393 x 852 points, scale 3: the processor time
// (in percent of one core) and the frames a second that changed what the screen shows.
// Targets: under 0.5 % of a core where nothing moves, under 1 % where the brand orb drifts.
//
// First the welcome screen's parts on the graph's own clock, 30 seconds of it: with the orb
// drifting, the same with Reduce Motion (the orb stands still), and without the orb.
// Then every tab of the app, signed in on the stand-in service, each after it has loaded and
// settled, for 12 seconds of real time with frames as the window host asks for them and the
// main loop running between (its timers, the network): the orb's swing is 6 seconds each
// way, so the window holds one whole swing, and a timer that keeps firing shows in the
// updates a second. idle_tab_*_updates counts the graph's updates (frames asked for, whether
// or not they changed anything): counts do not depend on the machine's load, the processor
// share does, nor does idle_*_repainted (the area painted again a second, in percent of the
// window: 100 is a whole window a second).
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/brand.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "bench/support/window_frames.h"
#include "platform/async/testing.h"
#include "platform/net/http.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "tools/service-standin/standin.h"

namespace {

using namespace talvo;
using namespace talvo::ui;
namespace tp = talvo::platform;

constexpr double scale = 3;
constexpr double seconds = 30;
constexpr double tabSeconds = 12;

// The welcome screen's parts around its orb: glows, a title, a paragraph and a button.
View welcome(bool orb) {
    std::vector<View> column{Spacer(28)};
    if (orb) column.push_back(View(TalvoOrb{96, true}).padding(Edge::bottom, 22));
    column.push_back(Text("Welcome to Talvo").font(Font::system(31, Weight::bold, Design::rounded)));
    column.push_back(Text("Sign in, then chat with Talvo or reach your computer's files from your phone.")
                         .font(Font::system(14.5))
                         .foregroundStyle(Color::secondary)
                         .multilineTextAlignment(TextAlignment::center)
                         .padding(Edges::horizontal, 12));
    column.push_back(Text("Continue").padding(14).background(Capsule().fill(Theme::accent)));
    column.push_back(Spacer());
    const View glow = Fill(RadialGradient{Gradient({Theme::accent.opacity(0.13), Color::clear}), UnitPoint::top, 10, 420});
    return ZStack(Alignment::center, {Fill(Theme::background), glow,
                                      ScrollView(Axes::vertical, VStack(HAlign::center, 0, std::move(column)).padding(22))});
}

void measure(const std::string& name, View screen, bool reduceMotion) {
    Environment env;
    env.reduceMotion = reduceMotion;
    Graph graph(std::move(screen), env, {393, 852});
    talvo::bench::WindowFrames window(graph, scale);
    window.rest(1);  // the orb's swing has started
    const auto rest = window.rest(seconds);
    std::printf("bench idle_%s_core: %.2f %%\n", name.c_str(), rest.coreShare);
    std::printf("bench idle_%s_frames: %.1f per s\n", name.c_str(), rest.framesPerSecond);
    std::printf("bench idle_%s_repainted: %.1f %% of the window per s\n", name.c_str(), 100 * rest.paintedPerSecond);
}

// A window's frames on the real clock, asked for as the window host asks: at once for a
// change, 16 ms apart while something animates, or when an animation's next step shows; the
// main loop sleeps in between.
class RealTimeWindow {
public:
    explicit RealTimeWindow(Graph& graph)
        : graph_(graph),
          image_(int(graph.size().width * scale), int(graph.size().height * scale), QImage::Format_ARGB32_Premultiplied) {
        graph_.setManualTime(-1);
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [this] { frame(); });
        timer_.setTimerType(Qt::PreciseTimer);
        graph_.setFrameRequest([this] {
            const int wait = graph_.animating() ? 16 : 0;
            if (!timer_.isActive() || timer_.remainingTime() > wait) timer_.start(wait);
        });
        frame();
    }
    ~RealTimeWindow() { graph_.setFrameRequest({}); }

    // Runs the main loop for `s` seconds of real time.
    void run(double s) {
        QEventLoop loop;
        QTimer::singleShot(int(s * 1000), &loop, &QEventLoop::quit);
        loop.exec();
    }

    struct Rest {
        double coreShare = 0, framesPerSecond = 0, updatesPerSecond = 0, paintedPerSecond = 0;
    };
    Rest rest(double s) {
        const double cpu0 = talvo::bench::processCpuMs();
        const int shown0 = shown_, updates0 = updates_;
        const double painted0 = painted_;
        const auto t0 = std::chrono::steady_clock::now();
        run(s);
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        return {(talvo::bench::processCpuMs() - cpu0) / (wall * 1000) * 100, (shown_ - shown0) / wall, (updates_ - updates0) / wall,
                (painted_ - painted0) / wall};
    }

private:
    void frame() {
        ++updates_;
        const std::vector<Rect> changed = renderChanges(graph_, image_, scale);
        if (!changed.empty()) ++shown_;
        for (const Rect& r : changed) painted_ += r.width * r.height / (graph_.size().width * graph_.size().height);
        if (graph_.animating()) timer_.start(graph_.animationFrameWaitMs());
        if (auto due = graph_.nextTimerDue()) {
            const double wait = std::max(0.0, *due - graph_.nowSeconds());
            QTimer::singleShot(int(wait * 1000) + 1, [this] { frame(); });
        }
    }

    Graph& graph_;
    QImage image_;
    QTimer timer_;
    int shown_ = 0, updates_ = 0;
    double painted_ = 0;
};

// Every tab of the app, signed in on the stand-in, each measured at rest once it settled.
int measureTabs() {
    standin::ServiceStandin server;
    if (server.start() == 0) return 1;
    auto defaults = tp::Defaults::inMemory();
    tp::Defaults::setStandardForTesting(defaults.get());
    tp::ScriptedKeychain keychain;
    tp::setSystemKeychainForTesting(&keychain);
    tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
    defaults->set("talvo.webBaseURL", server.baseURL());
    defaults->set("talvo.baseURL", server.baseURL() + "/v1");
    defaults->set("talvo.language", std::string("english"));
    defaults->set("talvo.completedSetup", true);
    tp::Scene::shared().phase = tp::ScenePhase::active;
    {
        TalvoChatApp::Dependencies deps;
        deps.wireDeviceIdentity = [&keychain] {
            DeviceAuth::Dependencies identity;
            identity.transport = makeNetDeviceTransport(std::nullopt);
            identity.keyStorage = std::make_shared<tp::KeychainDeviceKeyStorage>(keychain);
            identity.openBrowser = [](const std::string&) {};
            identity.deviceName = "Bench phone";
            identity.appVersion = "1.1";
            DeviceAuth::configureShared(std::move(identity));
            DeviceAuth::shared().unlink();
        };
        TalvoChatApp app(std::move(deps));
        {
            auto adopting = app.account.adoptSession(standin::ServiceStandin::memberToken, standin::ServiceStandin::memberEmail);
            if (!tp::spinUntil([&] { return adopting.done(); }, std::chrono::seconds(10))) return 1;
        }
        Graph graph(app.rootContent(), Environment{}, {393, 852});
        RealTimeWindow window(graph);
        for (const AppTab tab : allCases<AppTab>()) {
            app.navigation.tab = tab;
            // Loaded and settled: the requests answered, the tab's entrance animations over.
            window.run(0.5);
            tp::spinUntil([] { return tp::openHttpTransfers() == 0; }, std::chrono::seconds(10));
            window.run(1.5);
            const auto rest = window.rest(tabSeconds);
            const std::string name(rawValue(tab));
            std::printf("bench idle_tab_%s_core: %.2f %%\n", name.c_str(), rest.coreShare);
            std::printf("bench idle_tab_%s_frames: %.1f per s\n", name.c_str(), rest.framesPerSecond);
            std::printf("bench idle_tab_%s_updates: %.1f per s\n", name.c_str(), rest.updatesPerSecond);
            std::printf("bench idle_tab_%s_repainted: %.1f %% of the window per s\n", name.c_str(), 100 * rest.paintedPerSecond);
        }
    }
    tp::processPendingEvents();
    DeviceAuth::shared().unlink();
    server.stop();
    tp::setPreferredLanguagesForTesting(std::nullopt);
    tp::setSystemKeychainForTesting(nullptr);
    tp::Defaults::setStandardForTesting(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const auto home = std::filesystem::temp_directory_path() / "talvo-idle-bench";
    std::filesystem::create_directories(home);
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    QGuiApplication app(argc, argv);
    registerBrandAssets();
    measure("welcome_orb", welcome(true), false);
    measure("welcome_orb_reduce_motion", welcome(true), true);
    measure("still_screen", welcome(false), false);
    const int status = measureTabs();
    std::filesystem::remove_all(home);
    return status;
}
