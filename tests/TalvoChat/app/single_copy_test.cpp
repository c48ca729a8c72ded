// The real executable on a profile: a later start hands its link to the running copy
// even without a runtime folder, and never runs beside it.
#include "platform/app/profile_lock.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

struct SingleCopyTest : ::testing::Test {
    talvo::test::TempDir dir;
    std::vector<pid_t> started;

    pid_t start(std::vector<std::string> args = {}) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (std::FILE* out = std::fopen((dir.path() / "app.err").c_str(), "w")) ::dup2(fileno(out), 2);
            ::setenv("XDG_CONFIG_HOME", (dir.path() / "config").c_str(), 1);
            ::setenv("XDG_DATA_HOME", (dir.path() / "data").c_str(), 1);
            ::setenv("TMPDIR", dir.path().c_str(), 1);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            // Never the user's own keyring: secrets go to the profile's fallback files.
            ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir.path() / "no-bus").string()).c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
            std::vector<char*> argv{const_cast<char*>(TALVO_APP_PROGRAM)};
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(TALVO_APP_PROGRAM, argv.data());
            ::_exit(127);
        }
        started.push_back(child);
        return child;
    }
    // The exit status, or -1 when it still runs after `patience`.
    static int waitFor(pid_t child, std::chrono::milliseconds patience) {
        const auto until = std::chrono::steady_clock::now() + patience;
        int status = 0;
        while (std::chrono::steady_clock::now() < until) {
            if (::waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    std::filesystem::path socketFolder() const { return dir.path() / ("talvochat-" + std::to_string(::getuid())); }
    bool listening() const {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(socketFolder(), ec))
            if (entry.is_socket()) return true;
        return false;
    }
    void TearDown() override {
        for (pid_t p : started)
            if (::kill(p, SIGKILL) == 0) ::waitpid(p, nullptr, 0);
    }
};

TEST_F(SingleCopyTest, ALaterStartHandsItsLinkOverWithoutARuntimeFolder) {
    const pid_t first = start();
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!listening() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(listening()) << "the first copy listens in its own private folder";

    const pid_t second = start({"talvo://computer?code=ABC123"});
    EXPECT_EQ(waitFor(second, 20s), 0) << "the second start forwards and ends";
    EXPECT_EQ(waitFor(first, 0ms), -1) << "the first one runs on";
    ::kill(first, SIGTERM);
    EXPECT_EQ(waitFor(first, 20s), 0);
}

TEST_F(SingleCopyTest, AStartThatFindsTheProfileHeldAndNobodyListeningStops) {
    // What a copy holding the profile looks like to a start that cannot reach its socket.
    talvo::platform::ProfileLock holder({dir.path() / "config" / "TalvoChat", dir.path() / "data" / "TalvoChat"});
    ASSERT_TRUE(holder.held());
    const pid_t second = start({"talvo://computer?code=ABC123"});
    EXPECT_EQ(waitFor(second, 30s), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data" / "TalvoChat" / "conversations.json"));
}

// A data folder that cannot be written stops the start with a window that says so (here on
// the offscreen display), never with "already running": that copy would lose all it did.
TEST_F(SingleCopyTest, AStartOnADataFolderThatCannotBeWrittenSaysSo) {
    const auto data = dir.path() / "data" / "TalvoChat";
    std::filesystem::create_directories(data);
    talvo::test::PrivateDisk disk(data, 64 * 1024);
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    disk.makeReadOnly();
    const pid_t app = start();
    std::string said;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (said.find("can't be written") == std::string::npos && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
        said = talvo::test::readFile(dir.path() / "app.err");
    }
    EXPECT_NE(said.find(data.string() + "\u2069, and that folder can't be written: it is on a read-only disk"), std::string::npos) << said;
    EXPECT_EQ(said.find("already running"), std::string::npos) << said;
    EXPECT_EQ(waitFor(app, 500ms), -1) << "the window stays until the user quits";
    ::kill(app, SIGTERM);
    EXPECT_EQ(waitFor(app, 20s), 1);
}

}  // namespace
