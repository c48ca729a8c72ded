#pragma once
// What every real-window journey shares: a virtual X display of its own, the service stand-in,
// a fresh profile, the app started in them; real mouse and key events (xdotool), screenshots
// (xwd) and the clipboard (xclip) read back. Places on screen are those of the phone-sized
// 393 x 852 window.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <poll.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/test_support.h"

namespace talvo::window {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


inline std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

inline bool onPath(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Polls until `done` holds; generous, since the machine may be busy.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(100ms);
    }
    return done();
}

inline std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The display number a display server writes to `fd` once it listens (-displayfd), or -1 when
// it writes none within `limit` (it did not start).
inline int readDisplayNumber(int fd, std::chrono::milliseconds limit) {
    std::string text;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (text.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, int(left)) <= 0) return -1;
        char buffer[16];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return -1;
        text.append(buffer, std::size_t(n));
    }
    try {
        return std::stoi(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// A child process started with extra environment, output to a file; ended when dropped.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, const fs::path& out) {
        pid_ = fork();
        if (pid_ == 0) {
            for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::FILE* f = std::fopen(out.c_str(), "w");
            if (f) {
                dup2(fileno(f), 1);
                dup2(fileno(f), 2);
            }
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    pid_t pid() const { return pid_; }
    bool running() {
        if (pid_ <= 0) return false;
        if (waitpid(pid_, &status_, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    // How the process ended, once `running` has seen it go.
    std::string ending() const {
        if (pid_ > 0) return "still running";
        if (WIFSIGNALED(status_)) return "killed by signal " + std::to_string(WTERMSIG(status_));
        return "exited with " + std::to_string(WEXITSTATUS(status_));
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) { pid_ = -1; return; }
            std::this_thread::sleep_for(100ms);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int status_ = 0;
};

// An xwd screenshot of the root window as an image (24 or 32 bits a pixel, either byte order).
inline QImage readXwd(const std::string& bytes) {
    auto u32 = [&](std::size_t at) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
        return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
    };
    if (bytes.size() < 100) return {};
    const std::uint32_t header = u32(0), width = u32(16), height = u32(20), byteOrder = u32(28), bpp = u32(44),
                        stride = u32(48), colours = u32(76);
    const std::size_t data = header + std::size_t(colours) * 12, step = bpp / 8;
    if ((step != 3 && step != 4) || bytes.size() < data + std::size_t(stride) * height) return {};
    QImage img(int(width), int(height), QImage::Format_RGB32);
    const auto* base = reinterpret_cast<const unsigned char*>(bytes.data()) + data;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            const unsigned char* p = base + std::size_t(y) * stride + std::size_t(x) * step;
            const bool lsb = byteOrder == 0;
            const int r = lsb ? p[2] : p[step - 3], g = lsb ? p[1] : p[step - 2], b = lsb ? p[0] : p[step - 1];
            img.setPixel(int(x), int(y), qRgb(r, g, b));
        }
    return img;
}

// The same picture in a region, but for a few pixels (text drawn at a slightly other fraction
// of a point after a scroll view settles again).
inline bool sameRegion(const QImage& a, const QImage& b, QRect r) {
    if (a.isNull() || b.isNull() || a.size() != b.size()) return false;
    long off = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) > 60) ++off;
        }
    return off * 200 < long(r.width()) * r.height();
}

class WindowSession : public ::testing::Test {
protected:
    talvo::test::TempDir dir;
    int display = 0;
    std::unique_ptr<Child> xvfb, standin, app;
    fs::path profile;
    std::string port;
    // The virtual screen and what the app's environment adds (set before SetUp: in a constructor).
    std::string screen = "480x900x24";
    std::map<std::string, std::string> appEnv;
    // A command the app is started through (it ends by running the app's path given last).
    std::vector<std::string> appWrapper;

    std::string env() const { return "DISPLAY=:" + std::to_string(display) + " "; }
    int sh(const std::string& cmd) const { return std::system((env() + cmd + " >/dev/null 2>&1").c_str()); }

    bool displayAnswers() const { return sh("xdotool getdisplaygeometry") == 0; }

    // A display of its own: Xvfb takes a number nobody holds and writes it down once it
    // listens. Looking for a free number here instead would race with the journeys starting
    // beside this one, and two journeys could drive one display. A server that has written its
    // number but does not answer (it went away under a loaded machine) is replaced by a new one.
    // It never resets when its last client leaves (-noreset): an app started or started again
    // during a reset could not connect.
    void startDisplay() {
        xvfb.reset();
        for (int attempt = 0; attempt < 3 && !xvfb; ++attempt) {
            int ready[2];
            if (pipe(ready) != 0) return;
            auto x = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen",
                                                                      "0", screen, "-nolisten", "tcp", "-noreset"},
                                             std::map<std::string, std::string>{},
                                             dir.path() / ("xvfb-" + std::to_string(attempt) + ".log"));
            close(ready[1]);
            display = readDisplayNumber(ready[0], 20s);
            close(ready[0]);
            if (display >= 0 && x->running() && waitFor([&] { return displayAnswers(); }, 10s)) xvfb = std::move(x);
        }
    }

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "xclip"})
            if (!onPath(tool)) GTEST_SKIP() << "no display server here: " << tool << " is missing (scripts/setup installs it)";
        startDisplay();
        if (!xvfb) GTEST_SKIP() << "no display server here: Xvfb did not start";

        const fs::path build = talvo::test::buildDir();
        // The projects' databases are files of the journey's own, as in the demo.
        standin = std::make_unique<Child>(std::vector<std::string>{(build / "tools/service-standin/service-standin").string(), "0",
                                                                   "--data", (dir.path() / "service-data").string()},
                                          std::map<std::string, std::string>{}, dir.path() / "standin.out");
        ASSERT_TRUE(waitFor([&] { return readAll(dir.path() / "standin.out").find("listening 127.0.0.1:") != std::string::npos; }));
        const std::string line = readAll(dir.path() / "standin.out");
        const auto at = line.find("listening 127.0.0.1:") + std::string("listening 127.0.0.1:").size();
        port = line.substr(at, line.find_first_not_of("0123456789", at) - at);

        profile = dir.path() / "profile";
        for (const char* sub : {"config", "data", "cache", "run", "home"}) fs::create_directories(profile / sub);
        fs::permissions(profile / "run", fs::perms::owner_all, fs::perm_options::replace);
        const std::string tool = (build / "tools/talvo-profile/talvo-profile").string();
        const std::string cfg = "XDG_CONFIG_HOME=" + quoted((profile / "config").string()) + " " + quoted(tool) + " set ";
        ASSERT_EQ(std::system((cfg + "talvo.baseURL http://127.0.0.1:" + port + "/api").c_str()), 0);
        ASSERT_EQ(std::system((cfg + "talvo.webBaseURL http://127.0.0.1:" + port).c_str()), 0);
    }

    void TearDown() override {
        // A failed journey leaves the screen, the app's output and how it ended in
        // build/snapshots/window for a look.
        if (HasFailure() && xvfb) {
            const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(info->test_suite_name()) + "." + info->name();
            const fs::path out = talvo::test::snapshotDir("window");
            shot().save(QString::fromStdString((out / (name + "-failed.png")).string()));
            appRunning();
            std::ofstream log(out / (name + "-app.log"));
            log << "app: " << (app ? app->ending() : std::string("not started")) << "\n"
                << readAll(dir.path() / "app.log");
            for (int attempt = 0; attempt < 3; ++attempt)
                if (const fs::path x = dir.path() / ("xvfb-" + std::to_string(attempt) + ".log"); fs::exists(x))
                    log << "\nXvfb (" << attempt + 1 << "):\n" << readAll(x);
        }
        app.reset();
        standin.reset();
        xvfb.reset();
    }

    void launch() {
        const fs::path build = talvo::test::buildDir();
        std::map<std::string, std::string> vars = appEnv;
        vars.insert({
                                          {"DISPLAY", ":" + std::to_string(display)},
                                          {"XDG_CONFIG_HOME", (profile / "config").string()},
                                          {"XDG_DATA_HOME", (profile / "data").string()},
                                          {"XDG_CACHE_HOME", (profile / "cache").string()},
                                          {"XDG_RUNTIME_DIR", (profile / "run").string()},
                                          {"HOME", (profile / "home").string()},
                                          // No session bus: secrets go to the profile's protected files.
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (profile / "no-bus").string()},
                                          {"QT_QPA_PLATFORM", "xcb"}});
        std::vector<std::string> argv = appWrapper;
        argv.push_back((build / "TalvoChat/app/TalvoChat").string());
        const auto windowShown = [&] {
            app = std::make_unique<Child>(argv, vars, dir.path() / "app.log");
            return waitFor([&] { return sh("xdotool search --name '^TalvoChat$'") == 0 || !app->running(); }, 60s) &&
                   app->running();
        };
        bool shown = windowShown();
        // The app could not reach the display: once more, on a new display if this one no
        // longer answers.
        if (!shown && !app->running() && readAll(dir.path() / "app.log").find("could not connect to display") != std::string::npos) {
            const std::string first = readAll(dir.path() / "app.log");
            if (!waitFor([&] { return displayAnswers(); }, 5s)) {
                startDisplay();
                ASSERT_TRUE(xvfb) << "the display went away and no new one started; the app said: " << first;
                vars["DISPLAY"] = ":" + std::to_string(display);
            }
            shown = windowShown();
        }
        ASSERT_TRUE(shown) << "app: " << app->ending() << "\n" << readAll(dir.path() / "app.log");
        // Drawn: the window is no longer the display's black.
        ASSERT_TRUE(waitFor([&] { return shot().pixel(196, 400) != qRgb(0, 0, 0); }, 30s));
    }
    void quit() {
        app.reset();
        waitFor([&] { return sh("xdotool search --name '^TalvoChat$'") != 0; }, 10s);
    }

    QImage shot() const {
        const fs::path f = dir.path() / "shot.xwd";
        std::system((env() + "xwd -root -silent > " + quoted(f.string()) + " 2>/dev/null").c_str());
        return readXwd(readAll(f));
    }
    void click(int x, int y) const { sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"); }
    void rightClick(int x, int y) const { sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 3"); }
    // Presses the primary button at one point, moves to another in small steps and lets go.
    void mouseDrag(int x1, int y1, int x2, int y2) const {
        sh("xdotool mousemove " + std::to_string(x1) + " " + std::to_string(y1) + " mousedown 1");
        for (int i = 1; i <= 10; ++i)
            sh("xdotool mousemove " + std::to_string(x1 + (x2 - x1) * i / 10) + " " + std::to_string(y1 + (y2 - y1) * i / 10));
        sh("xdotool mouseup 1");
    }
    // The clipboard's text, as another program on the display reads it.
    std::string clipboard() const {
        const fs::path f = dir.path() / "clipboard.txt";
        std::system((env() + "timeout 5 xclip -o -selection clipboard > " + quoted(f.string()) + " 2>/dev/null").c_str());
        return readAll(f);
    }
    // A text value in the profile's user defaults, before the app starts.
    void setDefault(const std::string& key, const std::string& value) const {
        const std::string tool = (talvo::test::buildDir() / "tools/talvo-profile/talvo-profile").string();
        ASSERT_EQ(std::system(("XDG_CONFIG_HOME=" + quoted((profile / "config").string()) + " " + quoted(tool) + " set " +
                               quoted(key) + " " + quoted(value)).c_str()),
                  0);
    }
    // Signs in with the demo code (the e-mail field, Return, the code, the verify button) and
    // waits for the cover to go.
    void signIn(const std::string& email = "demo@talvo.example") const {
        const QImage before = shot();
        click(197, 434);
        typeText(email);
        key("Return");
        ASSERT_TRUE(changed(before, QRect(22, 330, 350, 90)));  // the card asks for the code
        typeText("123456");
        const QImage code = shot();
        click(197, 504);
        const auto tokenStored = [&] { return fs::exists(profile / "data/TalvoSecrets/app.talvo.chat.talvo.session.token.secret"); };
        // On a busy machine the first digits can come before the code field takes the keys:
        // then the code is short and nothing signs in. The whole code is typed again over
        // what the field holds, while the card still shows the step as it was (no request
        // under way, no answer).
        bool signedIn = waitFor(tokenStored, 15s);
        for (int again = 0; again < 2 && !signedIn && sameRegion(shot(), code, QRect(22, 330, 350, 200)); ++again) {
            key("ctrl+a");
            typeText("123456");
            click(197, 504);
            signedIn = waitFor(tokenStored, 15s);
        }
        if (!signedIn) signedIn = waitFor(tokenStored, 25s);
        if (!signedIn) code.save(QString::fromStdString((talvo::test::snapshotDir("window") / "sign-in-code.png").string()));
        ASSERT_TRUE(signedIn) << "not signed in (build/snapshots/window/sign-in-code.png shows the code step)";
        // The cover goes: the chat's composer shows at the foot of the window and holds still. On
        // a busy machine that can take longer than any fixed wait.
        ASSERT_TRUE(changed(code, QRect(14, 760, 366, 84), 40s)) << "the sign-in cover stayed";
        std::this_thread::sleep_for(300ms);
    }
    // Waits until the region stops changing and returns the picture.
    QImage settled(QRect r) const {
        QImage last;
        waitFor([&] {
            const QImage now = shot();
            const bool still = !last.isNull() && sameRegion(now, last, r);
            last = now;
            return still;
        });
        return last;
    }
    bool appRunning() { return app && app->running(); }
    // Nanoseconds each thread of the app has spent on a processor or waiting in line for one.
    std::map<std::string, long long> appThreadDemand() const {
        std::map<std::string, long long> demand;
        if (!app) return demand;
        std::error_code ec;
        for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(app->pid()) / "task", ec)) {
            std::ifstream in(task.path() / "schedstat");
            long long running = 0, waiting = 0;
            if (in >> running >> waiting) demand[task.path().filename().string()] = running + waiting;
        }
        return demand;
    }
    // Waits until the app has worked through what it was given: for a whole second no thread of
    // it was running or waiting to run for more than half of it. A thread with work queued never
    // sleeps, however little of a processor it gets, while a picture that holds still says
    // nothing on a busy machine: the app may just be waiting for a processor between two changes.
    bool appAtRest(std::chrono::milliseconds limit = 60s) const {
        auto before = appThreadDemand();
        return waitFor([&] {
            std::this_thread::sleep_for(1s);
            const auto now = appThreadDemand();
            long long busiest = 0;
            for (const auto& [thread, ns] : now) {
                const auto was = before.find(thread);
                busiest = std::max(busiest, ns - (was == before.end() ? 0 : was->second));
            }
            before = now;
            return busiest < 500'000'000;
        }, limit);
    }
    void typeText(const std::string& t) const { sh("xdotool type --delay 40 " + quoted(t)); }
    void key(const std::string& k) const { sh("xdotool key " + k); }
    void wheel(int x, int y, int clicks) const {
        sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
        for (int i = 0; i < std::abs(clicks); ++i) sh(std::string("xdotool click ") + (clicks > 0 ? "5" : "4"));
    }
    // Waits for the region to change from `before` and to hold still (an animation settled).
    bool changed(const QImage& before, QRect r, std::chrono::milliseconds limit = 20s) const {
        QImage last;
        int still = 0;
        return waitFor([&] {
            std::this_thread::sleep_for(150ms);
            const QImage now = shot();
            still = !last.isNull() && sameRegion(now, last, r) ? still + 1 : 0;
            last = now;
            return still >= 2 && !sameRegion(now, before, r);
        }, limit);
    }
    // Opens the sidebar from the top bar and waits for it to stand still.
    bool openSidebar() const {
        const QImage before = shot();
        click(37, 29);
        return changed(before, QRect(0, 0, 320, 400));
    }
    // Waits for the region to show what the reference showed; on a timeout both pictures stay
    // in build/snapshots/window for a look.
    bool showsAgain(const QImage& reference, QRect r, const std::string& step, std::chrono::milliseconds limit = 20s) const {
        if (waitFor([&] { return sameRegion(shot(), reference, r); }, limit)) return true;
        const fs::path out = talvo::test::snapshotDir("window");
        reference.save(QString::fromStdString((out / (step + "-expected.png")).string()));
        shot().save(QString::fromStdString((out / (step + "-actual.png")).string()));
        return false;
    }
    std::string conversations() const { return readAll(profile / "data/TalvoChat/conversations.json"); }
    std::string defaults() const { return readAll(profile / "config/TalvoChat/defaults.json"); }
    bool languageIs(const std::string& value) const {
        const std::string d = defaults();
        const auto at = d.find("\"talvo.language\"");
        return at != std::string::npos && d.find("\"" + value + "\"", at) < d.find('}', at);
    }
};

// A journey run in either language: points measured from the leading edge mirror in Arabic,
// screenshots carry the language in their names, the top bar's section menu is one call, and
// what another program puts on the clipboard and the service stand-in's state (read back over
// loopback with its fixed demo sessions) are at hand.
class JourneySession : public WindowSession {
protected:
    bool arabic = false;
    int lead(int x) const { return arabic ? 393 - x : x; }
    std::string lang() const { return arabic ? "-ar" : "-en"; }
    void save(const QImage& img, const std::string& name) const {
        img.save(QString::fromStdString((talvo::test::snapshotDir("window") / (name + lang() + ".png")).string()));
    }
    void tripleClick(int x, int y) const {
        sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " click --repeat 3 --delay 80 1");
    }
    void setClipboard(const std::string& text) const {
        // xclip stays behind to serve the selection; it goes with the display.
        std::system(("printf %s " + quoted(text) + " | " + env() + "xclip -selection clipboard >/dev/null 2>&1").c_str());
    }
    std::string standinGet(const std::string& path, bool admin = false) const {
        const fs::path out = dir.path() / "standin-get.json";
        std::system(("curl -s -m 5 -H 'Authorization: Bearer " + std::string(admin ? "demo-admin-token" : "demo-member-token") +
                     "' " + quoted("http://127.0.0.1:" + port + "/api" + path) + " > " + quoted(out.string()) + " 2>/dev/null").c_str());
        return readAll(out);
    }
    // A fresh profile in the journey's language, signed in.
    void start() {
        if (arabic) setDefault("talvo.language", "arabic");
        launch();
        if (!HasFatalFailure()) signIn();
    }
    // Types two lines into the field at (x, y), with Return between them, and lets the field settle.
    void typeTwoLines(int x, int y, const std::string& first, const std::string& second) const {
        click(x, y);
        typeText(first);
        key("Return");
        typeText(second);
        std::this_thread::sleep_for(800ms);
    }
    // Asks the chat's composer for the stand-in's greeting; true once its streamed reply is stored.
    bool greeted() const {
        click(197, 777);
        typeText("greet me");
        key("Return");
        return waitFor([&] { return conversations().find("Hello from the local stand-in") != std::string::npos; }, 60s);
    }
    enum class Section { chat, studio, explore, create, projects, account, workspace };
    // Picks a section from the top bar's menu (its rows stand at the same height in both languages).
    bool openSection(Section s) const {
        // A click that lands while a screen is still sliding in can be lost: one more is tried.
        const QRect menuArea(120, 60, 270, 300);
        const QImage before = shot();
        click(196, 29);
        if (!changed(before, menuArea, 8s)) {
            click(196, 29);
            if (!changed(before, menuArea)) return false;
        }
        const QImage menu = shot();
        click(250, 77 + int(44.3 * int(s)));
        return changed(menu, QRect(0, 60, 393, 680));
    }
    // Waits for the clipboard to hold something other than `before` and returns it.
    std::string copiedSince(const std::string& before, std::chrono::milliseconds limit = 10s) const {
        std::string now;
        waitFor([&] { now = clipboard(); return !now.empty() && now != before; }, limit);
        return now;
    }
    // The context menu shown in `img` (light appearance): its card, the stretch lighter than the
    // dimmed screen around it, and the middles of its rows' titles, top to bottom. Found on the
    // screen rather than at an offset from the click, since the menu opens clear of the view it
    // lifts, wherever that leaves room.
    struct ShownMenu {
        QRect card;
        std::vector<QPoint> items;
    };
    static ShownMenu shownMenu(const QImage& img) {
        ShownMenu m;
        if (img.isNull()) return m;
        const int width = std::min(img.width(), 393), height = std::min(img.height(), 852);
        auto surface = [](QRgb p) {
            const int g = qGray(p);
            return g >= 234 && g <= 250 && std::abs(qRed(p) - qBlue(p)) < 8;
        };
        int top = -1, bottom = -1, left = width, right = 0;
        for (int y = 0; y < height; ++y) {
            int n = 0, first = -1, last = -1;
            for (int x = 0; x < width; ++x)
                if (surface(img.pixel(x, y))) {
                    ++n;
                    if (first < 0) first = x;
                    last = x;
                }
            // Rows of the card are mostly its surface; its thick separator is a short break.
            if (n < 120) {
                if (top >= 0 && y - bottom > 12) break;
                continue;
            }
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        if (top < 0) return m;
        m.card = QRect(QPoint(left, top), QPoint(right, bottom));
        auto ink = [&](int y) {
            int d = 0;
            for (int x = left; x <= right; ++x)
                if (qGray(img.pixel(x, y)) < 140) ++d;
            return d >= 3;
        };
        // A title's line of ink, with the gaps inside a line of Arabic (its dots) bridged.
        for (int y = top; y <= bottom; ++y) {
            if (!ink(y)) continue;
            const int from = y;
            int end = y;
            for (int gap = 0; y <= bottom && gap < 6; ++y) {
                if (ink(y)) {
                    end = y;
                    gap = 0;
                } else {
                    ++gap;
                }
            }
            m.items.emplace_back((left + right) / 2, (from + end) / 2);
        }
        return m;
    }
    // Pixels of a region far from any grey: a picture or a coloured swatch, not text on a plain ground.
    static int colourful(const QImage& img, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QRgb p = img.pixel(x, y);
                if (std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 60) ++n;
            }
        return n;
    }
};

}  // namespace talvo::window
