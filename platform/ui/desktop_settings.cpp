/*
 * Works out whether the desktop wants dark or light and whether it wants less motion, and reports
 * when that answer changes. The constructor reads the portal with blocking calls, so current() has
 * its answer once construction ends, and then starts listening. Later a portal signal leads
 * through a timer to asynchronous reads, while a change to a watched GTK file goes straight to
 * resolve. Both routes end in resolve, which reads the GTK files afresh, lets stored portal
 * answers override them and calls the callback only when the result differs.
 */
#include "platform/ui/desktop_settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QStandardPaths>
#include <QTimer>
#include <sstream>

namespace talvo::ui {

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalSettings = "org.freedesktop.portal.Settings";
// A portal that does not answer within this is taken as absent (the start waits for it).
constexpr int kPortalTimeoutMs = 700;

std::string trimmed(const std::string& s) {
    const auto a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    // The length counts both ends: in " a b\r" the first kept index is 1 and the last 3, so 3
    // characters remain.
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::optional<bool> boolean(std::string v) {
    // The cast matters because tolower is undefined for a negative char, which a non-ASCII byte
    // can be.
    for (auto& c : v) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (v == "1" || v == "true" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "no") return false;
    return std::nullopt;
}

// The portal's answer: ReadOne gives the value, the older Read a variant holding it.
QVariant unwrapped(QVariant v) {
    while (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) v = v.value<QDBusVariant>().variant();
    // An invalid variant passes through unchanged, and take reads it as no answer.
    return v;
}

}  // namespace

GtkAppearance gtkAppearanceFrom(const std::string& ini) {
    GtkAppearance out;
    std::istringstream in(ini);
    std::string line;
    bool inSettings = false;
    while (std::getline(in, line)) {
        line = trimmed(line);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            // The match is exact, and any other header switches key reading off until [Settings]
            // comes again.
            inSettings = line == "[Settings]";
            continue;
        }
        const auto eq = line.find('=');
        if (!inSettings || eq == std::string::npos) continue;
        const std::string key = trimmed(line.substr(0, eq)), value = trimmed(line.substr(eq + 1));
        if (key == "gtk-application-prefer-dark-theme") {
            // Assigns even if a theme name has already set the scheme, so within one file this key
            // wins in either order. A value that boolean cannot read leaves the scheme as it was.
            if (auto b = boolean(value)) out.colorScheme = *b ? ColorScheme::dark : ColorScheme::light;
        } else if (key == "gtk-theme-name" && !out.colorScheme) {
            const auto dark = value.rfind("-dark");
            // Only a suffix counts: in "Adwaita-dark" the match is at 7 and 7 + 5 is the length,
            // 12. Another name leaves the scheme unset rather than light.
            if (dark != std::string::npos && dark + 5 == value.size()) out.colorScheme = ColorScheme::dark;
        } else if (key == "gtk-enable-animations") {
            // The key says whether animations run, so the value is inverted: "0" gives
            // reduceMotion true.
            if (auto b = boolean(value)) out.reduceMotion = !*b;
        }
    }
    return out;
}

struct DesktopSettings::Impl {
    std::function<void(const DesktopAppearance&)> changed;
    DesktopAppearance now;
    // What the portal said (unset: it said nothing, or there is none).
    std::optional<ColorScheme> portalScheme;
    // Already inverted from the portal's enable-animations.
    std::optional<bool> portalReduceMotion;
    QTimer settingChanged;  // the portal's SettingChanged signal starts it: read again
    QFileSystemWatcher gtkFiles;
    // Owns the watchers of calls still under way; each is erased after its reply has been handled.
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> pending;

    static QStringList gtkPaths() {
        const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        return {config + QStringLiteral("/gtk-4.0/settings.ini"), config + QStringLiteral("/gtk-3.0/settings.ini")};
    }
    static GtkAppearance gtk() {
        GtkAppearance g;
        // The first file to give a field wins, field by field. If 4.0 says only dark and 3.0 says
        // light with animations off, the result is dark with reduced motion.
        for (const QString& p : gtkPaths()) {
            QFile f(p);
            if (!f.open(QIODevice::ReadOnly)) continue;
            const GtkAppearance here = gtkAppearanceFrom(f.readAll().toStdString());
            if (!g.colorScheme) g.colorScheme = here.colorScheme;
            if (!g.reduceMotion) g.reduceMotion = here.reduceMotion;
        }
        // GTK_THEME=Name:dark picks the dark variant of a theme.
        const QString theme = qEnvironmentVariable("GTK_THEME");
        if (!g.colorScheme && theme.endsWith(QStringLiteral(":dark"))) g.colorScheme = ColorScheme::dark;
        return g;
    }

    // Portal first, then GTK, then light with motion.
    void resolve() {
        const GtkAppearance g = gtk();
        DesktopAppearance next;
        next.colorScheme = portalScheme.value_or(g.colorScheme.value_or(ColorScheme::light));
        next.reduceMotion = portalReduceMotion.value_or(g.reduceMotion.value_or(false));
        // Repeated signals and file events that alter nothing stop here, without a callback.
        if (next == now) return;
        // Stored before the callback runs, so current() called from inside it gives the new value.
        now = next;
        if (changed) changed(now);
    }

    static QDBusMessage readOne(const char* space, const char* key) {
        QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("ReadOne"));
        m << QString::fromLatin1(space) << QString::fromLatin1(key);
        return m;
    }
    static QDBusMessage readOld(const QDBusMessage& one) {
        QDBusMessage m = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("Read"));
        // Read takes the same namespace and key, so the arguments carry over.
        m.setArguments(one.arguments());
        return m;
    }
    void take(const char* key, const QVariant& value) {
        const QVariant v = unwrapped(value);
        if (std::string(key) == "color-scheme") {
            // 1: prefers dark, 2: prefers light, 0: no preference (the GTK settings may say).
            bool ok = false;
            const uint scheme = v.toUInt(&ok);
            // A failed call arrives as an invalid variant, for which ok is false; it clears an
            // earlier answer just as 0 does, and GTK decides again.
            portalScheme = !ok || scheme == 0 ? std::nullopt
                                              : std::optional<ColorScheme>(scheme == 1 ? ColorScheme::dark : ColorScheme::light);
        } else if (v.isValid()) {
            portalReduceMotion = !v.toBool();
        } else {
            portalReduceMotion.reset();
        }
    }

    // Reads both settings from the portal; blocking at start (what the first frame shows),
    // answered later on a change.
    // A session bus that is there already: without one, asking for it would have the bus
    // library launch one (dbus-launch under X), which a desktop without a bus does not want.
    static bool sessionBusRuns() {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        return !runtime.isEmpty() && QFile::exists(runtime + QStringLiteral("/bus"));
    }

    void readPortal(bool wait) {
        // With no bus the GTK files still have to be read, so resolve runs on this way out too.
        if (!sessionBusRuns()) return resolve();
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) return resolve();
        const std::pair<const char*, const char*> keys[] = {{"org.freedesktop.appearance", "color-scheme"},
                                                            {"org.gnome.desktop.interface", "enable-animations"}};
        for (const auto& [space, key] : keys) {
            const QDBusMessage one = readOne(space, key);
            if (wait) {
                // A silent portal holds the start up for 700 ms per key, 1400 ms for both, since a
                // timeout is not the error that leads to the second call.
                QDBusMessage r = bus.call(one, QDBus::Block, kPortalTimeoutMs);
                if (r.type() == QDBusMessage::ErrorMessage && r.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
                    r = bus.call(readOld(one), QDBus::Block, kPortalTimeoutMs);
                take(key, r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().first() : QVariant());
                continue;
            }
            auto w = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(one, kPortalTimeoutMs));
            QDBusPendingCallWatcher* raw = w.get();
            // The lambda outlives the local array, but key points to a string literal, which stays
            // valid.
            QObject::connect(raw, &QDBusPendingCallWatcher::finished, [this, raw, key = key] {
                const QDBusMessage r = raw->reply();
                take(key, r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().first() : QVariant());
                // Each reply resolves by itself, so a change to both settings can reach the
                // callback in two steps.
                resolve();
                // Erasing destroys the watcher, which is still emitting finished here, so that
                // waits for the event loop.
                QTimer::singleShot(0, [this, raw] {
                    std::erase_if(pending, [raw](const auto& p) { return p.get() == raw; });
                });
            });
            pending.push_back(std::move(w));
        }
        // After blocking reads this merges both answers at once; after asynchronous ones it runs
        // before any reply, with the earlier portal values.
        resolve();
    }

    void listen() {
        settingChanged.setSingleShot(true);
        // Starting a running timer restarts it, so signals that arrive together lead to one read.
        settingChanged.setInterval(0);
        QObject::connect(&settingChanged, &QTimer::timeout, [this] { readPortal(false); });
        // Any change starts the timer (its start slot takes none of the signal's arguments).
        if (sessionBusRuns()) {
            QDBusConnection bus = QDBusConnection::sessionBus();
            if (bus.isConnected())
                bus.connect(kPortalService, kPortalPath, kPortalSettings, QStringLiteral("SettingChanged"), &settingChanged,
                            SLOT(start()));
        }
        for (const QString& p : gtkPaths())
            if (QFile::exists(p)) gtkFiles.addPath(p);
        QObject::connect(&gtkFiles, &QFileSystemWatcher::fileChanged, [this](const QString& p) {
            // The watcher drops a path whose file was removed or replaced, so it is added again to
            // hear the next write.
            if (QFile::exists(p) && !gtkFiles.files().contains(p)) gtkFiles.addPath(p);  // written by a rename
            resolve();
        });
    }
};

DesktopSettings::DesktopSettings(std::function<void(const DesktopAppearance&)> changed) : impl_(std::make_unique<Impl>()) {
    // Runs while the callback is still empty, so the first values are not reported as a change;
    // callers get them from current().
    impl_->readPortal(true);
    impl_->changed = std::move(changed);
    impl_->listen();
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
DesktopSettings::~DesktopSettings() = default;

// The reference follows later changes, so a caller that wants to compare old with new must keep a
// copy.
const DesktopAppearance& DesktopSettings::current() const { return impl_->now; }

}  // namespace talvo::ui
