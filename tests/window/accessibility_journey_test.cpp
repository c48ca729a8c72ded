// The app as a screen reader meets it, on a private session bus with its own accessibility
// bus (at-spi2-core's launcher): the top bar's "Menu" is a push button in both languages, the
// sidebar's Settings pressed through its action opens a dialog named "Settings", Tab moves
// focus and the bus hears it, a streamed reply is heard changing, and a project file's Save
// gives its key (Ctrl+S), which saves the file. The same bus carries a stand-in of the
// desktop's Settings portal that prefers dark and no animations: under the "System"
// appearance the app is dark, and the orb stands still.
#include <atspi/atspi.h>

#include "tests/window/window_support.h"

using namespace talvo::window;

namespace {

// A reference to an accessible object, let go when dropped.
struct Ref {
    AtspiAccessible* p = nullptr;
    Ref() = default;
    explicit Ref(AtspiAccessible* a) : p(a) {}
    Ref(const Ref& o) : p(o.p ? static_cast<AtspiAccessible*>(g_object_ref(o.p)) : nullptr) {}
    Ref& operator=(Ref o) {
        std::swap(p, o.p);
        return *this;
    }
    ~Ref() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

std::string owned(gchar* s) {
    std::string out = s ? s : "";
    g_free(s);
    return out;
}
std::string nameOf(AtspiAccessible* a) { return owned(atspi_accessible_get_name(a, nullptr)); }
std::string roleOf(AtspiAccessible* a) { return owned(atspi_accessible_get_role_name(a, nullptr)); }

// What the bus said since the listener was made: event type and the source's name.
struct Heard {
    std::vector<std::pair<std::string, std::string>> events;
};

void onEvent(AtspiEvent* event, void* data) {
    auto* heard = static_cast<Heard*>(data);
    heard->events.emplace_back(event->type ? event->type : "", event->source ? nameOf(event->source) : "");
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

// How the session bus starts the accessibility bus (at-spi2-core).
const fs::path a11yService = "/usr/share/dbus-1/services/org.a11y.Bus.service";

class AccessibilityJourney : public JourneySession {
protected:
    std::unique_ptr<Child> bus, portal;
    std::string busAddress;
    Heard heard;
    AtspiEventListener* listener = nullptr;

    void SetUp() override {
        JourneySession::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!onPath("dbus-daemon") || !fs::exists(a11yService))
            GTEST_SKIP() << "no accessibility bus here: dbus-daemon or at-spi2-core is missing (scripts/setup installs them)";
        // A session bus of the journey's own that starts only the accessibility bus when the app
        // (or this test) first asks for it: no keyring, so secrets stay in the profile's files.
        const fs::path socket = dir.path() / "session-bus", services = dir.path() / "bus-services";
        fs::create_directories(services);
        fs::copy_file(a11yService, services / "org.a11y.Bus.service");
        busAddress = "unix:path=" + socket.string();
        std::ofstream(dir.path() / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>" << busAddress << "</listen>"
            << "<servicedir>" << services.string() << "</servicedir>"
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        bus = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--config-file=" + (dir.path() / "bus.conf").string()},
            std::map<std::string, std::string>{{"DISPLAY", ":" + std::to_string(display)}}, dir.path() / "bus.log");
        ASSERT_TRUE(waitFor([&] { return fs::exists(socket); }, 10s)) << readAll(dir.path() / "bus.log");
        portal = std::make_unique<Child>(
            std::vector<std::string>{(talvo::test::buildDir() / "tools/settings-standin/settings-standin").string(), "--color-scheme",
                                     "1", "--enable-animations", "false"},
            std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", busAddress}}, dir.path() / "portal.log");
        ASSERT_TRUE(waitFor([&] { return readAll(dir.path() / "portal.log").find("ready") != std::string::npos; }, 10s))
            << readAll(dir.path() / "portal.log");
        setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        appEnv["DBUS_SESSION_BUS_ADDRESS"] = busAddress;
        appEnv["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1";
        appEnv["NO_AT_BRIDGE"] = "0";
        ASSERT_EQ(atspi_init(), 0);
        listener = atspi_event_listener_new(onEvent, &heard, nullptr);
        for (const char* type : {"object:state-changed:focused", "focus:", "object:property-change:accessible-name",
                                 "object:text-changed"})
            atspi_event_listener_register(listener, type, nullptr);
    }
    void TearDown() override {
        if (listener) {
            atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
            g_object_unref(listener);
        }
        JourneySession::TearDown();
        atspi_exit();
        portal.reset();
        bus.reset();
    }

    // Lets the bus's messages in for a while.
    static void pump(std::chrono::milliseconds d = 100ms) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (std::chrono::steady_clock::now() < end) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            std::this_thread::sleep_for(10ms);
        }
    }
    bool hear(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
        return waitFor([&] {
            pump(50ms);
            return done();
        }, limit);
    }

    Ref application() const {
        Ref desktop(atspi_get_desktop(0));
        const int n = atspi_accessible_get_child_count(desktop.p, nullptr);
        for (int i = 0; i < n; ++i) {
            Ref app(atspi_accessible_get_child_at_index(desktop.p, i, nullptr));
            if (app && nameOf(app.p) == "TalvoChat") return app;
        }
        return {};
    }
    // The first object under `from` (depth first) with this role and name.
    static Ref find(const Ref& from, const std::string& role, const std::string& name, int depth = 0) {
        if (!from || depth > 60) return {};
        if (roleOf(from.p) == role && nameOf(from.p) == name) return from;
        const int n = atspi_accessible_get_child_count(from.p, nullptr);
        for (int i = 0; i < n; ++i) {
            Ref kid(atspi_accessible_get_child_at_index(from.p, i, nullptr));
            if (Ref found = find(kid, role, name, depth + 1)) return found;
        }
        return {};
    }
    Ref waitForNode(const std::string& role, const std::string& name) {
        Ref found;
        hear([&] {
            if (Ref app = application()) atspi_accessible_clear_cache(app.p);
            return bool(found = find(application(), role, name));
        }, 30s);
        return found;
    }
    static bool press(const Ref& node) {
        AtspiAction* action = atspi_accessible_get_action_iface(node.p);
        if (!action) return false;
        const bool done = atspi_action_get_n_actions(action, nullptr) > 0 && atspi_action_do_action(action, 0, nullptr);
        g_object_unref(action);
        return done;
    }
    std::size_t count(const std::string& typePrefix) const {
        return std::count_if(heard.events.begin(), heard.events.end(),
                             [&](const auto& e) { return e.first.rfind(typePrefix, 0) == 0; });
    }

    void journey() {
        start();
        if (HasFatalFailure()) return;

        // The desktop prefers dark: the chat's background is dark under "System".
        const QRgb ground = shot().pixel(196, 640);
        EXPECT_LT(qGray(ground), 80) << "the window is not dark under a dark desktop";
        // The desktop wants no animations: the orb heading the screen stands still (to the pixel:
        // it swings slowly, a few pixels a second).
        const QRect orb(140, 110, 115, 110);
        const QImage still = settled(orb).copy(orb);
        std::this_thread::sleep_for(1500ms);
        EXPECT_TRUE(shot().copy(orb) == still) << "the orb moves on a desktop without animations";

        const std::string menu = arabic ? "القائمة" : "Menu";
        const Ref menuButton = waitForNode("push button", menu);
        ASSERT_TRUE(menuButton) << "no push button named " << menu << " on the bus";

        // The sidebar opened through the menu button's action, then Settings pressed the same way.
        ASSERT_TRUE(press(menuButton));
        const std::string settings = arabic ? "الإعدادات" : "Settings";
        const Ref settingsButton = waitForNode("push button", settings);
        ASSERT_TRUE(settingsButton) << "the sidebar's Settings is not on the bus";
        ASSERT_TRUE(press(settingsButton));
        ASSERT_TRUE(waitForNode("dialog", settings)) << "no dialog named " << settings;
        settled(QRect(0, 0, 393, 852));  // the sheet has risen

        // Tab moves focus inside the dialog, and the bus hears of it.
        heard.events.clear();
        key("Tab");
        ASSERT_TRUE(hear([&] { return count("object:state-changed:focused") + count("focus:") > 0; }))
            << "Tab moved focus without an event";
        key("Escape");
        std::this_thread::sleep_for(800ms);

        // A reply streams in: the bus hears its text change.
        heard.events.clear();
        ASSERT_TRUE(greeted());
        ASSERT_TRUE(hear([&] { return count("object:property-change:accessible-name") + count("object:text-changed") > 0; }))
            << "the streamed reply was never heard";

        saveKeyOnTheBus();
    }

    // A project file's Save, once an edit brings it, tells the bus its key, as the press
    // action's key binding and in its description; the key then saves the file, read back
    // from the stand-in.
    void saveKeyOnTheBus() {
        const QRect page(0, 60, 393, 780);
        ASSERT_TRUE(openSection(Section::projects));
        const QImage projects = settled(page);
        click(196, 451);  // Recipe box, the second project
        ASSERT_TRUE(changed(projects, page)) << "the project did not open";
        click(lead(198), 178);  // its files tab
        std::this_thread::sleep_for(1000ms);
        const QImage files = settled(page);
        click(lead(130), 281);  // README.md, its one file
        ASSERT_TRUE(changed(files, page)) << "the file did not open";
        const QImage opened = settled(page);
        click(196, 400);
        key("ctrl+End");
        typeText(" kept");
        ASSERT_TRUE(changed(opened, QRect(0, 0, 393, 60), 10s)) << "no Save button after the edit";

        const Ref saveButton = waitForNode("push button", arabic ? "حفظ" : "Save");
        ASSERT_TRUE(saveButton) << "no Save button on the bus";
        AtspiAction* action = atspi_accessible_get_action_iface(saveButton.p);
        ASSERT_TRUE(action);
        // Each action as "name=key binding".
        std::vector<std::string> actions;
        for (int i = 0, n = atspi_action_get_n_actions(action, nullptr); i < n; ++i)
            actions.push_back(owned(atspi_action_get_action_name(action, i, nullptr)) + "=" +
                              owned(atspi_action_get_key_binding(action, i, nullptr)));
        g_object_unref(action);
        EXPECT_NE(std::find(actions.begin(), actions.end(), "Press=Ctrl+S"), actions.end())
            << "the press action's key is not Ctrl+S: " << testing::PrintToString(actions);
        EXPECT_NE(owned(atspi_accessible_get_description(saveButton.p, nullptr)).find("Ctrl+S"), std::string::npos);

        key("ctrl+s");
        const auto stored = [&] { return standinGet("/projects/proj-2/workspace/file?path=README.md"); };
        EXPECT_TRUE(waitFor([&] { return stored().find(R"("content":"# Recipes kept")") != std::string::npos; }))
            << "Ctrl+S saved nothing: " << stored();
    }
};

TEST_F(AccessibilityJourney, English) { journey(); }
TEST_F(AccessibilityJourney, Arabic) {
    arabic = true;
    journey();
}

}  // namespace
