// A stand-in for the desktop's Settings portal on the session bus, for tests: it answers the
// appearance and motion settings it was started with, and a line "color-scheme N" or
// "enable-animations true|false" on its input changes one and signals the change.
//   settings-standin [--color-scheme N] [--enable-animations true|false]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// Answers D-Bus calls and standard input from one event loop, with a single Values object as the
// shared state. Start-up options and input lines both go through apply, which writes that state;
// method calls and change signals both read it back through valueOf. The object and service name
// are registered before the loop starts, and "ready" is printed after that.
constexpr const char* kPath = "/org/freedesktop/portal/desktop";
constexpr const char* kInterface = "org.freedesktop.portal.Settings";

struct Values {
    // Stays unsigned so that the reply carries the D-Bus type u; an int here would go out as i.
    uint colorScheme = 0;
    bool animations = true;
};

// An unknown pair gives an invalid QVariant, which handleMessage turns into the NotFound error.
// Both the namespace and the key must match.
QVariant valueOf(const Values& v, const QString& space, const QString& key) {
    if (space == QStringLiteral("org.freedesktop.appearance") && key == QStringLiteral("color-scheme")) return v.colorScheme;
    if (space == QStringLiteral("org.gnome.desktop.interface") && key == QStringLiteral("enable-animations")) return v.animations;
    return {};
}

class Portal final : public QDBusVirtualObject {
public:
    Values values;
    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.freedesktop.portal.Settings\">"
            "<method name=\"Read\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
            "<method name=\"ReadOne\"><arg type=\"s\" direction=\"in\"/><arg type=\"s\" direction=\"in\"/><arg type=\"v\" direction=\"out\"/></method>"
            "<signal name=\"SettingChanged\"><arg type=\"s\"/><arg type=\"s\"/><arg type=\"v\"/></signal>"
            "<property name=\"version\" type=\"u\" access=\"read\"/></interface>");
    }
    // Returning false leaves the message unhandled, so Qt answers the caller with its own error;
    // true means a reply was already sent from here.
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() != QLatin1String(kInterface) || m.arguments().size() != 2) return false;
        const QVariant v = valueOf(values, m.arguments()[0].toString(), m.arguments()[1].toString());
        if (!v.isValid()) {
            bus.send(m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such setting")));
            return true;
        }
        // ReadOne answers the value; the older Read wraps it in one more variant.
        QVariant answer = QVariant::fromValue(QDBusVariant(v));
        // With color-scheme 1, ReadOne sends a variant holding 1, while Read sends a variant
        // holding a variant holding 1.
        if (m.member() == QStringLiteral("Read")) answer = QVariant::fromValue(QDBusVariant(answer));
        else if (m.member() != QStringLiteral("ReadOne")) return false;
        bus.send(m.createReply(answer));
        return true;
    }
    // Reads the value from the current state, so apply must have run first or the signal would
    // carry the old one.
    void changed(const QString& space, const QString& key) {
        QDBusMessage s = QDBusMessage::createSignal(QLatin1String(kPath), QLatin1String(kInterface), QStringLiteral("SettingChanged"));
        s << space << key << QVariant::fromValue(QDBusVariant(valueOf(values, space, key)));
        QDBusConnection::sessionBus().send(s);
    }
};

bool apply(Values& v, const std::string& key, const std::string& value) {
    if (key == "color-scheme") {
        // Digits only, so a sign, a space or an empty value is refused before stoul sees it.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos) return false;
        v.colorScheme = uint(std::stoul(value));
    } else if (key == "enable-animations") v.animations = value == "true";
    else return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Portal portal;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        // The option without its two dashes is the same key the input lines use: "--color-scheme
        // 1" becomes apply with "color-scheme" and "1".
        if (flag.rfind("--", 0) != 0 || !apply(portal.values, flag.substr(2), argv[i + 1])) {
            std::fprintf(stderr, "settings-standin: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object goes first, so a client that sees the name appear can already reach the path.
    // Registering the name fails when another process holds it.
    if (!bus.registerVirtualObject(QLatin1String(kPath), &portal) ||
        !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "settings-standin: cannot serve on the session bus\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            // At end of input the descriptor stays readable and would wake the loop forever; calls
            // are still answered with the last values.
            input.setEnabled(false);
            return;
        }
        pending.append(buffer, std::size_t(n));
        // One read may hold several lines or end inside one. "color-sch" waits in pending until
        // "eme 1" and its newline arrive.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const std::string line = pending.substr(0, end);
            // Removed before any continue below, otherwise a skipped line would be found again
            // without end.
            pending.erase(0, end + 1);
            const auto space = line.find(' ');
            if (space == std::string::npos) continue;
            const std::string key = line.substr(0, space), value = line.substr(space + 1);
            if (!apply(portal.values, key, value)) continue;
            // apply accepts just two keys, so whatever is not color-scheme is enable-animations. A
            // new key needs its namespace here and a branch in valueOf.
            portal.changed(QString::fromLatin1(key == "color-scheme" ? "org.freedesktop.appearance" : "org.gnome.desktop.interface"),
                           QString::fromStdString(key));
            std::printf("changed %s\n", key.c_str());
            std::fflush(stdout);
        }
    });
    std::printf("ready\n");
    // Piped output is buffered in blocks, so without the flush a waiting test would not see the
    // line.
    std::fflush(stdout);
    return app.exec();
}
