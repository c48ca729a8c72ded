// The desktop's appearance and motion settings: the GTK settings files read as GTK reads them,
// and the Settings portal on a private session bus (its stand-in), which wins over the files,
// followed live; with neither, light and motion.
#include "platform/ui/desktop_settings.h"

#include "tests/support/test_support.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace talvo::ui {
namespace {

// The first test hands ini text straight to the parser, with no file or bus. The second starts
// this same program again under a private D-Bus session, and the copy takes DesktopSettings
// through three stages: no settings at all, GTK files, then a portal. The parent launches the copy
// and judges it by its exit code. The stages depend on their order, because the ini file from the
// second stays in place for the portal to override in the third.
TEST(DesktopSettings, GtkSettingsFiles) {
    struct Row {
        const char* ini;
        // An empty optional means the text leaves the matter open, which differs from light: plain
        // Adwaita gives no scheme, while prefer-dark set to false gives light.
        std::optional<ColorScheme> scheme;
        // The inverse of gtk-enable-animations: 0 gives true, true gives false, and an unreadable
        // "maybe" gives no value.
        std::optional<bool> reduceMotion;
    };
    for (const Row& r : std::vector<Row>{
             {"[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-enable-animations=0\n", ColorScheme::dark, true},
             {"[Settings]\ngtk-application-prefer-dark-theme = false\ngtk-enable-animations=true\n", ColorScheme::light, false},
             {"[Settings]\ngtk-theme-name=Adwaita-dark\n", ColorScheme::dark, std::nullopt},
             {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt, std::nullopt},
             {"[Other]\ngtk-application-prefer-dark-theme=1\n", std::nullopt, std::nullopt},
             {"# comment\n[Settings]\ngtk-enable-animations=maybe\n", std::nullopt, std::nullopt},
         }) {
        const GtkAppearance g = gtkAppearanceFrom(r.ini);
        EXPECT_EQ(g.colorScheme, r.scheme) << r.ini;
        EXPECT_EQ(g.reduceMotion, r.reduceMotion) << r.ini;
    }
}

// Marks the copy. Without it the copy would take the parent's path and launch another copy in
// turn.
constexpr char kChild[] = "TALVO_DESKTOP_SETTINGS_CHILD";

// Polls for about 5 seconds (200 rounds of 25 ms), handling Qt events in between, since process
// output arrives through them. The condition is tested once more at the end, so a change during
// the last sleep still counts.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return done();
}

// The checks themselves, run in a copy of this program on a private session bus with no
// service to start, in the configuration folder of its own that the test entry gives it.
void onPrivateBus() {
    // XDG_CONFIG_HOME must be set, as a path cannot be built from null, and must hold no GTK
    // settings yet, or the first check fails.
    const std::filesystem::path config = std::getenv("XDG_CONFIG_HOME");
    {
        const DesktopSettings none;
        EXPECT_EQ(none.current(), DesktopAppearance{}) << "no desktop: light, with motion";
    }
    std::filesystem::create_directories(config / "gtk-3.0");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next object reads it.
    std::ofstream(config / "gtk-3.0/settings.ini") << "[Settings]\ngtk-application-prefer-dark-theme=1\ngtk-enable-animations=0\n";
    {
        const DesktopSettings gtk;
        EXPECT_EQ(gtk.current(), (DesktopAppearance{ColorScheme::dark, true})) << "the GTK files when no portal answers";
    }
    QProcess portal;
    // Both values contradict the ini file (2 asks for light, and animations are on), so a light
    // result with motion can only have come from the portal.
    portal.start(QString::fromStdString((test::buildDir() / "tools/settings-standin/settings-standin").string()),
                 {"--color-scheme", "2", "--enable-animations", "true"});
    ASSERT_TRUE(portal.waitForStarted(5000));
    // A started process may not be on the bus yet; its first line of output is taken as the sign
    // that it is ready.
    ASSERT_TRUE(waitFor([&] { return portal.canReadLine(); }));
    // Declared before the object whose callback refers to it, so that it is destroyed after it.
    std::vector<DesktopAppearance> heard;
    const DesktopSettings live([&](const DesktopAppearance& a) { heard.push_back(a); });
    EXPECT_EQ(live.current(), (DesktopAppearance{ColorScheme::light, false})) << "the portal over the GTK files";
    portal.write("color-scheme 1\n");
    ASSERT_TRUE(waitFor([&] { return !heard.empty(); })) << "no change heard";
    EXPECT_EQ(heard.back(), (DesktopAppearance{ColorScheme::dark, false}));
    portal.write("enable-animations false\n");
    ASSERT_TRUE(waitFor([&] { return heard.size() >= 2; }));
    EXPECT_EQ(live.current(), (DesktopAppearance{ColorScheme::dark, true}));
    portal.kill();
    portal.waitForFinished(2000);
}

TEST(DesktopSettings, FollowsThePortalOverTheGtkFilesLive) {
    if (const char* child = std::getenv(kChild); child && *child) return onPrivateBus();
    const QString runSession = QStandardPaths::findExecutable("dbus-run-session");
    if (runSession.isEmpty()) GTEST_SKIP() << "dbus-run-session is not installed (scripts/setup installs dbus)";
    test::TempDir dir;
    std::ofstream(dir.path() / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:tmpdir=" << dir.path().string() << "</listen>"
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChild, QStringLiteral("1"));
    env.remove("GTK_THEME");
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The filter keeps the copy to this one test; the double dash ends the options of
    // dbus-run-session itself.
    child.start(runSession, {"--config-file=" + QString::fromStdString((dir.path() / "bus.conf").string()), "--",
                             QCoreApplication::applicationFilePath(), "--gtest_filter=DesktopSettings.FollowsThePortalOverTheGtkFilesLive"});
    ASSERT_TRUE(child.waitForStarted(10000));
    // The copy's own waits add up to about 22 seconds (5 to start, three of 5, 2 to finish), well
    // inside this limit.
    ASSERT_TRUE(child.waitForFinished(60000));
    const std::string output = child.readAll().toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output;
}

}  // namespace
}  // namespace talvo::ui
