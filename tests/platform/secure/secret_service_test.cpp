// The Secret Service keychain against a real keyring daemon. Each real run
// happens in a fresh copy of this test program on a private session bus started
// by dbus-run-session, with HOME and the XDG folders in a temporary folder, so
// the developer's own keyring is never reached; the daemon is ended by the test
// and the bus by dbus-run-session when the copy exits.
#include "platform/secure/keychain.h"

#include "tests/support/test_support.h"

// GLib before Qt: Qt's keyword macros clash with GLib's member names.
#include <gio/gio.h>

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <thread>

namespace tp = talvo::platform;
using tp::KeychainStatus;

namespace {

// Tells the two roles of a test apart. When it is unset the test is the outer process and starts a
// copy of itself; when set, the test is the copy, and the value is the temporary folder both
// processes share.
constexpr char kChildVariable[] = "TALVO_KEYCHAIN_TEST_CHILD";
constexpr char kService[] = "app.talvo.chat.test";

// An empty variable counts as unset, so a copy always gets a usable folder name and an outer run
// gets nullopt.
std::optional<std::filesystem::path> childFolder() {
    if (const char* dir = std::getenv(kChildVariable); dir && *dir) return std::filesystem::path(dir);
    return std::nullopt;
}

// A skipped test also exits with code 0, so the exit code cannot tell the outer process about it.
// The file carries the fact and the reason across.
void markSkipped(const std::filesystem::path& dir, const std::string& reason) {
    std::ofstream(dir / "skipped") << reason;
}

// Runs the named test again in a new process under dbus-run-session; skips the
// calling test when the tools are missing or the copy reports it could not
// start a keyring.
void runOnPrivateBus(const std::string& testName,
                     const std::function<QStringList(const std::filesystem::path&)>& busArguments = {}) {
    // The skip and assert macros return from this function only. Callers therefore write "return
    // runOnPrivateBus(...)", which ends the outer test before it reaches the part meant for the
    // copy.
    const QString dbusRunSession = QStandardPaths::findExecutable("dbus-run-session");
    if (dbusRunSession.isEmpty()) GTEST_SKIP() << "dbus-run-session is not installed";

    // Holds the copy's home, runtime folder and skip note, so it must outlive the child process
    // and the reading of that note.
    talvo::test::TempDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kChildVariable, QString::fromStdString(dir.path().string()));
    // The copy must take its bus address from dbus-run-session and not inherit the one of the
    // surrounding desktop session.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    child.setProcessEnvironment(env);
    // Standard error joins standard output, so one readAll gives the whole log for the failure
    // messages below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The callback runs before the process starts, so it can write files, such as a bus
    // configuration, that its returned options refer to.
    QStringList arguments = busArguments ? busArguments(dir.path()) : QStringList();
    // Options before "--" belong to dbus-run-session; what follows is the command it runs, here
    // this same program limited to one test.
    arguments << "--" << QCoreApplication::applicationFilePath()
              << QString::fromStdString("--gtest_filter=" + testName);
    child.start(dbusRunSession, arguments);
    child.closeWriteChannel();
    ASSERT_TRUE(child.waitForStarted(10000));
    // The two-minute limit has to stay above the waits inside the copy, such as up to ten seconds
    // for the daemon to start and ten more for its bus name.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished(5000);
        FAIL() << "the test copy did not finish";
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    ASSERT_EQ(child.exitCode(), 0) << output;
    // Comes before the check of the passed line, because a copy that skipped its test reports no
    // passed test and would fail there.
    if (std::filesystem::exists(dir.path() / "skipped"))
        GTEST_SKIP() << talvo::test::readFile(dir.path() / "skipped");
    // A filter that matches nothing also exits with code 0. Asking for exactly one passed test
    // catches a testName that no longer agrees with its TEST after a rename.
    ASSERT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

// Asks the bus itself whether the name is taken. Unlike a call to the service, this does not make
// the bus start one.
bool nameHasOwner(GDBusConnection* bus, const char* name) {
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    // An error or the two-second time-out leaves no reply and counts as not owned, so a polling
    // caller simply tries again.
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    // The reply belongs to the caller and is released here; the argument tuple needs no release,
    // since the call takes over its floating reference.
    g_variant_unref(reply);
    return owned;
}

// The keyring daemon this copy started; ended when the test ends, however it ends.
class KeyringDaemon {
public:
    // Asks politely first and kills after five seconds. It also covers a daemon that was never
    // started, because the state is then NotRunning. Being a destructor, it runs on the early
    // returns of failed assertions too.
    ~KeyringDaemon() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    // Empty on success, else why no keyring could be started.
    std::string start(const std::filesystem::path& dir) {
        const QString program = QStandardPaths::findExecutable("gnome-keyring-daemon");
        if (program.isEmpty()) return "gnome-keyring-daemon is not installed";
        const auto home = dir / "home";
        // The XDG rules want the runtime folder to be open to its owner alone, hence the mode 0700
        // set below.
        const auto runtime = dir / "run";
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        // The variables are set in this process, not just for the daemon, so code running in the
        // test sees the same folders. That is harmless to other tests because the copy runs only
        // this one.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

        // Must follow the setenv calls, since it takes a snapshot of the environment as it is now.
        process_.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // In the foreground the daemon stays a direct child, which lets the destructor end it.
        // With --unlock it reads the keyring password from standard input.
        process_.start(program, {"--foreground", "--unlock", "--components=secrets"});
        if (!process_.waitForStarted(10000)) return "gnome-keyring-daemon did not start";
        // The password of the throw-away login keyring it creates in HOME.
        process_.write("talvo-test-keyring");
        process_.waitForBytesWritten(5000);  // no event loop runs here to flush it
        // The end of input marks the end of the password; without it the daemon would go on
        // waiting for more.
        process_.closeWriteChannel();

        // This is GLib's shared session connection, so the unref further down gives back only the
        // reference taken here.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return "no session bus";
        bool ready = false;
        // Waiting for an outside process: polled, bounded to ten seconds.
        for (int i = 0; i < 200 && !ready && process_.state() == QProcess::Running; ++i) {
            ready = nameHasOwner(bus, "org.freedesktop.secrets");
            if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        g_object_unref(bus);
        return ready ? std::string() : "the keyring daemon did not take the Secret Service name";
    }

private:
    QProcess process_;
};

TEST(SecretService, RealDaemonAddReadUpdateRemove) {
    const auto dir = childFolder();
    // The name given here must match the TEST above, as it becomes the filter for the copy.
    if (!dir) return runOnPrivateBus("SecretService.RealDaemonAddReadUpdateRemove");

    KeyringDaemon daemon;
    // The reason is written to the folder as well as to the skip message, since the outer process
    // decides from the file.
    if (const std::string reason = daemon.start(*dir); !reason.empty()) {
        markSkipped(*dir, reason);
        GTEST_SKIP() << reason;
    }
    auto keychain = tp::makeSecretServiceKeychain(std::chrono::seconds(10));
    const std::string account = "talvo.api-key";

    EXPECT_EQ(keychain->read(kService, account).status, KeychainStatus::itemNotFound);
    // Update does not create an item; a missing one is reported, so callers can go on to add it.
    EXPECT_EQ(keychain->update(kService, account, "x"), KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->remove(kService, account), KeychainStatus::itemNotFound);

    ASSERT_EQ(keychain->add(kService, account, "first"), KeychainStatus::success);
    EXPECT_EQ(keychain->add(kService, account, "again"), KeychainStatus::failure);  // duplicate
    // Reading after the refused second add shows that the first value was not overwritten.
    auto read = keychain->read(kService, account);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "first");

    // The length is given because a plain literal would end at the NUL: six letters, the NUL and
    // two bytes that are not valid UTF-8 make 9.
    const std::string bytes("second\0\xff\xfe", 9);
    EXPECT_EQ(keychain->update(kService, account, bytes), KeychainStatus::success);
    EXPECT_EQ(keychain->read(kService, account).data, bytes);
    // An empty secret is still an item. Reading it gives success with empty data, not
    // itemNotFound.
    EXPECT_EQ(keychain->update(kService, account, ""), KeychainStatus::success);
    read = keychain->read(kService, account);
    EXPECT_EQ(read.status, KeychainStatus::success);
    EXPECT_EQ(read.data, "");

    // Items are told apart by both attributes.
    EXPECT_EQ(keychain->read(kService, "talvo.session.token").status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->read("app.talvo.other", account).status, KeychainStatus::itemNotFound);
    ASSERT_EQ(keychain->add(kService, "talvo.session.token", "token"), KeychainStatus::success);

    // Removal must hit only the item with both matching attributes, so the token stored under the
    // same service is read once more afterwards.
    EXPECT_EQ(keychain->remove(kService, account), KeychainStatus::success);
    EXPECT_EQ(keychain->read(kService, account).status, KeychainStatus::itemNotFound);
    EXPECT_EQ(keychain->read(kService, "talvo.session.token").data, "token");
}

TEST(SecretService, BusWithoutSecretServiceFails) {
    const auto dir = childFolder();
    if (!dir) {
        // A bus that can activate nothing, like a desktop-less session.
        return runOnPrivateBus("SecretService.BusWithoutSecretServiceFails",
                               [](const std::filesystem::path& folder) {
                                   // The configuration names no service folder, so the bus has
                                   // nothing it could start when the Secret Service is asked for.
                                   // Its socket also lies in the temporary folder.
                                   talvo::test::writeFile(
                                       folder / "bus.conf",
                                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                       "<busconfig><type>session</type><listen>unix:dir=" +
                                           folder.string() +
                                           "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                           "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                           "<allow own=\"*\"/></policy></busconfig>\n");
                                   return QStringList{QString::fromStdString("--config-file=" +
                                                                             (folder / "bus.conf").string())};
                               });
    }
    auto keychain = tp::makeSecretServiceKeychain(std::chrono::seconds(5));
    // A missing service must give failure and not itemNotFound, which would wrongly tell the
    // caller that the keychain was asked and holds no such item.
    EXPECT_EQ(keychain->read(kService, "a").status, KeychainStatus::failure);
    EXPECT_EQ(keychain->update(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->add(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->remove(kService, "a"), KeychainStatus::failure);
}

// Drops every call addressed to it, like a service that hangs.
GDBusMessage* dropIncomingCalls(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer) {
    // Only incoming method calls are dropped. Replies must pass, or the RequestName call made on
    // this same connection would never get its answer.
    if (incoming && g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_CALL) {
        // A filter owns the message it is given, so one that is dropped has to be released here;
        // returning null tells GDBus to stop handling it.
        g_object_unref(message);
        return nullptr;
    }
    return message;
}

TEST(SecretService, ServiceThatNeverAnswersTimesOut) {
    const auto dir = childFolder();
    if (!dir) return runOnPrivateBus("SecretService.ServiceThatNeverAnswersTimesOut");

    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_TRUE(address);
    GDBusConnection* silent = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    ASSERT_TRUE(silent);
    // The filter goes in before the name is requested, so there is no moment in which the service
    // owns the name and answers.
    g_dbus_connection_add_filter(silent, dropIncomingCalls, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(silent, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "RequestName",
                                                  g_variant_new("(su)", "org.freedesktop.secrets", 4u),
                                                  G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    ASSERT_TRUE(reply);
    guint32 result = 0;
    g_variant_get(reply, "(u)", &result);
    g_variant_unref(reply);
    // Anything else would mean that another process holds the name, and the calls below would then
    // reach that one instead of the silent connection.
    ASSERT_EQ(result, 1u);  // primary owner

    // Without the time-out each call would wait for the bus's own 25 s limit.
    const auto started = std::chrono::steady_clock::now();
    auto keychain = tp::makeSecretServiceKeychain(std::chrono::milliseconds(300));
    EXPECT_EQ(keychain->read(kService, "a").status, KeychainStatus::failure);
    EXPECT_EQ(keychain->update(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->add(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->remove(kService, "a"), KeychainStatus::failure);
    // Four calls at 300 ms each come to roughly 1.2 s. The limit of 15 s leaves room for slow
    // machines, yet even a single call that waited the bus's 25 s would exceed it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    g_object_unref(silent);
}

TEST(SecretService, NoSessionBusFails) {
    // No private bus is needed, so this runs directly in the outer process. The address stays set
    // there afterwards, which does not disturb the copies, because runOnPrivateBus removes it from
    // their environment.
    talvo::test::TempDir dir;
    // Nothing listens there; the developer's own bus is never asked.
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
    auto keychain = tp::makeSecretServiceKeychain(std::chrono::seconds(2));
    EXPECT_EQ(keychain->read(kService, "a").status, KeychainStatus::failure);
    EXPECT_EQ(keychain->update(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->add(kService, "a", "secret"), KeychainStatus::failure);
    EXPECT_EQ(keychain->remove(kService, "a"), KeychainStatus::failure);
}

TEST(Keychain, SystemKeychainCanBeReplacedForTests) {
    tp::ScriptedKeychain scripted;
    tp::setSystemKeychainForTesting(&scripted);
    // Addresses are compared because the replacement must be the very object, not a copy of it.
    EXPECT_EQ(&tp::systemKeychain(), &scripted);
    EXPECT_EQ(tp::systemKeychain().add("s", "a", "v"), KeychainStatus::success);
    EXPECT_EQ(scripted.item("s", "a"), "v");
    // The scripted keychain lives on this test's stack, so the global has to let go of it before
    // the test ends.
    tp::setSystemKeychainForTesting(nullptr);
    EXPECT_NE(&tp::systemKeychain(), &scripted);
}

TEST(Keychain, ScriptedKeychainAnswersAsScripted) {
    tp::ScriptedKeychain k;
    using Op = tp::ScriptedKeychain::Operation;
    EXPECT_EQ(k.update("s", "a", "v"), KeychainStatus::itemNotFound);
    EXPECT_EQ(k.add("s", "a", "v"), KeychainStatus::success);
    // A second add is refused just as with the real daemon, so tests built on this double meet the
    // same rule.
    EXPECT_EQ(k.add("s", "a", "w"), KeychainStatus::failure);
    k.script(Op::read, KeychainStatus::failure);
    EXPECT_EQ(k.read("s", "a").status, KeychainStatus::failure);
    // Nullopt lifts the scripted answer, and the stored value is there again: a scripted failure
    // does not touch the items.
    k.script(Op::read, std::nullopt);
    EXPECT_EQ(k.read("s", "a").data, "v");
    k.script(Op::remove, KeychainStatus::failure);
    EXPECT_EQ(k.remove("s", "a"), KeychainStatus::failure);
    // The refused removal left the item in place.
    EXPECT_EQ(k.itemCount(), 1u);
    // Calls with a scripted answer are counted too: one failed read and one that succeeded.
    EXPECT_EQ(k.calls(Op::read), 2);
}

}  // namespace
