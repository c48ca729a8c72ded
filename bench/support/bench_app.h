#pragma once
// The whole app in a real window host on the offscreen platform, signed in on the service
// stand-in and able to chat, for the benchmarks of what a user of the shell feels: frames the
// window host paints on its own timers, input sent to its window as the window system sends
// it. The process's user defaults and keychain are in memory; the home folders are a fresh
// folder of the benchmark's.
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>
#include <QWheelEvent>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "bench/support/bench_support.h"
#include "bench/support/window_frames.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "platform/system/scene.h"
#include "platform/ui/window_host.h"
#include "tools/service-standin/standin.h"

namespace talvo::bench {

// Runs the main loop for `seconds` of real time.
inline void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the main loop until `done` holds or `seconds` passed; false when it never held. The
// loop sleeps as the app's does, woken every 5 ms to ask.
template <class F>
bool runUntil(F&& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done() || Clock::now() > end) loop.quit();
    });
    check.start(5);
    if (!done()) loop.exec();
    return done();
}

// As runUntil, but turning the main loop without sleeping, to see at once when `done` holds
// (it keeps the main thread busy meanwhile).
template <class F>
bool spinUntil(F&& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!done()) {
        if (Clock::now() > end) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

// A conversation of `messages` messages, a question and a markdown reply in turns, updated
// `hoursAgo` ago.
inline Conversation storedConversation(int i, int messages, double hoursAgo, std::size_t replyBytes = 700) {
    const double now = double(std::chrono::duration_cast<std::chrono::seconds>(
                                  std::chrono::system_clock::now().time_since_epoch()).count());
    Conversation c;
    c.id = UUID::random();
    c.title = i % 2 ? "Trip plans for the spring " + std::to_string(i) : "خطة الرحلة في الربيع " + std::to_string(i);
    c.createdAt = c.updatedAt = Date::fromUnixTime(now - hoursAgo * 3600);
    c.modelID = "talvo-sorvik";
    c.isPinned = i % 40 == 7;
    for (int m = 0; m < messages; ++m) {
        ChatMessage msg;
        msg.id = UUID::random();
        msg.role = m % 2 ? ChatMessage::Role::assistant : ChatMessage::Role::user;
        msg.text = m % 2 ? sampleReply(replyBytes + std::size_t(37 * (m % 9))) : "Question " + std::to_string(m) + ": how does it work?";
        msg.createdAt = c.createdAt;
        c.messages.push_back(std::move(msg));
    }
    return c;
}

// Notes the window's frame count as each key reaches the window, before the window handles it:
// every frame after that count shows what the key did.
class KeyArrival : public QObject {
public:
    explicit KeyArrival(std::function<std::uint64_t()> frames) : frames_(std::move(frames)) {}
    std::uint64_t framesBefore = 0;

protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) framesBefore = frames_();
        return false;
    }

private:
    std::function<std::uint64_t()> frames_;
};

class BenchApp {
public:
    // Starts the stand-in, the app and its window (393 x 852 points), signed in and with a key
    // to chat with. `ok` tells whether it all came up.
    explicit BenchApp(const std::filesystem::path& home) : home_(home) {
        std::filesystem::create_directories(home);
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString((home / "data").string()));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
        if (server.start() == 0) return;
        defaults = platform::Defaults::inMemory();
        platform::Defaults::setStandardForTesting(defaults.get());
        platform::setSystemKeychainForTesting(&keychain);
        platform::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        defaults->set("talvo.webBaseURL", server.baseURL());
        defaults->set("talvo.baseURL", server.baseURL() + "/v1");
        defaults->set("talvo.language", std::string("english"));
        defaults->set("talvo.completedSetup", true);
        platform::Scene::shared().phase = platform::ScenePhase::active;
        TalvoChatApp::Dependencies deps;
        deps.wireDeviceIdentity = [this] {
            DeviceAuth::Dependencies identity;
            identity.transport = makeNetDeviceTransport(std::nullopt);
            identity.keyStorage = std::make_shared<platform::KeychainDeviceKeyStorage>(keychain);
            identity.openBrowser = [](const std::string&) {};
            identity.deviceName = "Bench phone";
            identity.appVersion = "1.1";
            DeviceAuth::configureShared(std::move(identity));
            DeviceAuth::shared().unlink();
        };
        app = std::make_unique<TalvoChatApp>(std::move(deps));
        {
            auto adopting = app->account.adoptSession(standin::ServiceStandin::memberToken, standin::ServiceStandin::memberEmail);
            if (!platform::spinUntil([&] { return adopting.done(); }, std::chrono::seconds(10))) return;
        }
        app->settings.apiKey = std::string("sk-bench");
        app->settings.baseURL = server.baseURL() + "/v1";
        host = std::make_unique<ui::WindowHost>(app->rootContent(), ui::Environment{}, ui::Size{393, 852});
        host->show();
        keyArrival = std::make_unique<KeyArrival>([this] { return frames(); });
        host->window()->installEventFilter(keyArrival.get());
        ok = true;
    }
    ~BenchApp() {
        if (app) app->chat.stopStreaming();
        if (host) host->window()->removeEventFilter(keyArrival.get());
        host.reset();
        app.reset();
        platform::processPendingEvents();
        DeviceAuth::shared().unlink();
        server.stop();
        platform::setPreferredLanguagesForTesting(std::nullopt);
        platform::setSystemKeychainForTesting(nullptr);
        platform::Defaults::setStandardForTesting(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
    BenchApp(const BenchApp&) = delete;
    BenchApp& operator=(const BenchApp&) = delete;

    ui::Graph& graph() { return host->graph(); }
    std::uint64_t frames() { return graph().stats().frames; }

    // Clicks (press and release of the primary button) at a point of the window, as the window
    // system sends it.
    void click(ui::Point at) {
        post(new QMouseEvent(QEvent::MouseButtonPress, QPointF(at.x, at.y), QPointF(at.x, at.y), Qt::LeftButton, Qt::LeftButton,
                             Qt::NoModifier));
        post(new QMouseEvent(QEvent::MouseButtonRelease, QPointF(at.x, at.y), QPointF(at.x, at.y), Qt::LeftButton, Qt::NoButton,
                             Qt::NoModifier));
    }
    // A wheel turn of `notches` notches (down for a positive count) at a point.
    void wheel(ui::Point at, double notches) {
        const QPoint angle(0, int(std::lround(-notches * 120)));
        post(new QWheelEvent(QPointF(at.x, at.y), QPointF(at.x, at.y), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false));
    }
    void key(int key, const QString& text) {
        post(new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
        post(new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
    }
    // Clicks up the window's bottom until a text field has focus (the composer); false when
    // none took it.
    bool focusComposer() {
        for (double y = 840; y > 600; y -= 8) {
            click({150, y});
            runFor(0.05);
            if (graph().inputMethodQuery().enabled) return true;
        }
        return false;
    }

    standin::ServiceStandin server;
    std::unique_ptr<platform::Defaults> defaults;
    platform::ScriptedKeychain keychain;
    std::unique_ptr<TalvoChatApp> app;
    std::unique_ptr<ui::WindowHost> host;
    std::unique_ptr<KeyArrival> keyArrival;
    bool ok = false;

private:
    void post(QEvent* e) { QCoreApplication::postEvent(host->window(), e); }
    std::filesystem::path home_;
};

}  // namespace talvo::bench
