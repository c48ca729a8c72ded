// One running instance per profile: later starts hand their links to it over the
// private local socket, and only whole messages of links of the app's scheme get through.
#include "platform/app/single_instance.h"

#include "platform/async/testing.h"
#include "platform/store/folders.h"
#include "tests/support/test_support.h"

#include <QLocalSocket>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tp = talvo::platform;

namespace {

struct SingleInstanceTest : ::testing::Test {
    talvo::test::TempDir dir;
    std::filesystem::path socket = dir.path() / "instance.socket";
    std::vector<std::string> received;
    int activations = 0;

    std::unique_ptr<tp::SingleInstance> running() {
        auto instance = std::make_unique<tp::SingleInstance>(socket);
        EXPECT_TRUE(instance->listen([this](const std::string& link) { received.push_back(link); },
                                     [this] { ++activations; }));
        return instance;
    }
    // Sends raw bytes as a forwarding start would, then hangs up.
    void sendRaw(const std::string& bytes) {
        QLocalSocket peer;
        peer.connectToServer(QString::fromStdString(socket.string()));
        ASSERT_TRUE(peer.waitForConnected(1000));
        peer.write(bytes.data(), static_cast<qint64>(bytes.size()));
        peer.waitForBytesWritten(1000);
        peer.disconnectFromServer();
    }
};

TEST_F(SingleInstanceTest, ALaterStartForwardsItsLinksToTheRunningOne) {
    tp::SingleInstance lone(socket);
    EXPECT_FALSE(lone.forward({"talvo://computer?code=1"}));  // nobody runs yet

    auto first = running();
    tp::SingleInstance second(socket);
    ASSERT_TRUE(second.forward({"talvo://computer?code=ABC", "https://elsewhere.example", "talvo://pair?url=u&token=t"}));
    ASSERT_TRUE(tp::spinUntil([&] { return activations == 1; }));
    EXPECT_EQ(received, (std::vector<std::string>{"talvo://computer?code=ABC", "talvo://pair?url=u&token=t"}));

    // A start with no app link finds the running one but leaves it as it is.
    ASSERT_TRUE(tp::SingleInstance(socket).forward({"https://elsewhere.example"}));
    ASSERT_TRUE(tp::SingleInstance(socket).forward({}));
    ASSERT_TRUE(tp::SingleInstance(socket).forward({"talvo://computer?code=D"}));
    ASSERT_TRUE(tp::spinUntil([&] { return received.size() == 3; }));
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(200));  // what else came is handled too
    EXPECT_EQ(activations, 2);
}

// Only a whole message of app links, as a forwarding start writes it, brings the
// window forward; anything else on the socket is ignored whole.
TEST_F(SingleInstanceTest, OnlyWholeMessagesOfAppLinksGetThrough) {
    auto first = running();
    std::string flood;
    while (flood.size() <= tp::SingleInstance::maxMessageBytes) flood += "talvo://computer?code=" + std::to_string(flood.size()) + "\n";
    const std::string junk[] = {
        "",
        "hello",
        std::string("\0\x01\xff\n", 4),
        "\n",
        "rm -rf /\n",
        "file:///etc/passwd\n",
        "talvo://computer?code=1\nrm -rf /\n",  // a link among junk
        "talvo://computer?code=2\r\n",
        "talvo://computer?code=3\n\n",
        "talvo://computer?code=4",  // cut short before its line break
        "talvo://computer?code=5\ntalvo://comp",
        flood,  // more than a few links
    };
    for (const std::string& bytes : junk) sendRaw(bytes);
    sendRaw("talvo://computer?code=6\ntalvo://pair?url=u&token=t\n");
    ASSERT_TRUE(tp::spinUntil([&] { return activations > 0; }));
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(activations, 1);
    EXPECT_EQ(received, (std::vector<std::string>{"talvo://computer?code=6", "talvo://pair?url=u&token=t"}));
}

// A start whose links arrive as the running one quits: the links are dropped, and
// nothing is called on what the app has already taken down.
TEST_F(SingleInstanceTest, LinksStillOnTheWireWhenItQuitsReachNobody) {
    auto first = running();
    QLocalSocket peer;
    peer.connectToServer(QString::fromStdString(socket.string()));
    ASSERT_TRUE(peer.waitForConnected(1000));
    const std::string link = "talvo://computer?code=ABC\n";
    peer.write(link.data(), static_cast<qint64>(link.size()));
    ASSERT_TRUE(peer.waitForBytesWritten(1000));
    // The running one takes the connection and reads the link; the peer has not hung up.
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    first.reset();
    EXPECT_EQ(activations, 0);
    EXPECT_TRUE(received.empty());
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedButALiveInstanceIsKept) {
    // What a crashed instance leaves: a socket file nobody listens on.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(socket));

    auto first = running();
    struct stat info {};
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 077, 0u) << "the socket must be this user's only";

    tp::SingleInstance rival(socket);
    EXPECT_FALSE(rival.listen([](const std::string&) {}, [] {}));
    ASSERT_TRUE(tp::SingleInstance(socket).forward({"talvo://computer?code=9"}));
    ASSERT_TRUE(tp::spinUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), "talvo://computer?code=9");
}

TEST_F(SingleInstanceTest, TheProfileSocketLivesInAPrivateRuntimeFolder) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restore = saved ? saved : "";
    auto runtime = dir.path() / "runtime";
    std::filesystem::create_directory(runtime);

    ::chmod(runtime.c_str(), 0755);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    EXPECT_FALSE(tp::SingleInstance::defaultSocketPath().has_value()) << "others may enter the folder";

    ::chmod(runtime.c_str(), 0700);
    const auto path = tp::SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), runtime);
    // Another profile (configuration folder) gets another socket.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string configBefore = config ? config : "";
    ::setenv("XDG_CONFIG_HOME", (dir.path() / "other-profile").c_str(), 1);
    EXPECT_NE(tp::SingleInstance::defaultSocketPath(), path);
    ::setenv("XDG_CONFIG_HOME", configBefore.c_str(), 1);

    if (saved) ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
}

// Without a runtime folder the socket goes to a private folder of our own, so a later
// start still finds the running one; a folder of that name open to others is refused.
TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheSocketLivesInAFolderOfOurOwn) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string restoreRuntime = saved ? saved : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::string restoreTmp = tmp ? tmp : "";
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", dir.path().c_str(), 1);

    const auto folder = dir.path() / ("talvochat-" + std::to_string(::getuid()));
    const auto path = tp::SingleInstance::defaultSocketPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->parent_path(), folder);
    struct stat info {};
    ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 077, 0u);
    EXPECT_EQ(tp::SingleInstance::defaultSocketPath(), path) << "the same folder is used again";

    // The whole hand-over works there.
    socket = *path;
    auto first = running();
    ASSERT_TRUE(tp::SingleInstance(*path).forward({"talvo://computer?code=7"}));
    ASSERT_TRUE(tp::spinUntil([&] { return !received.empty(); }));
    first.reset();

    ::chmod(folder.c_str(), 0770);
    EXPECT_FALSE(tp::SingleInstance::defaultSocketPath().has_value());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(dir.path() / "decoy");
    ::chmod((dir.path() / "decoy").c_str(), 0700);
    std::filesystem::create_directory_symlink(dir.path() / "decoy", folder);
    EXPECT_FALSE(tp::SingleInstance::defaultSocketPath().has_value()) << "a symlink in its place is refused";

    if (saved) ::setenv("XDG_RUNTIME_DIR", restoreRuntime.c_str(), 1);
    if (tmp) ::setenv("TMPDIR", restoreTmp.c_str(), 1);
    else ::unsetenv("TMPDIR");
}

}  // namespace
