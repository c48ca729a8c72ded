#include "platform/store/private_files.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace talvo::platform;
namespace fs = std::filesystem;

namespace {

// A process id that belongs to no running process: a child that has already ended.
pid_t endedProcessID() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    return child;
}

// A file with the given modification time, relative to now.
void plant(const fs::path& path, std::chrono::seconds age, const std::string& bytes = "old copy") {
    talvo::test::writeFile(path, bytes);
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= static_cast<time_t>(age.count());
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::string temporaryOf(const std::string& name, pid_t pid, unsigned counter = 3) {
    return "." + name + ".tmp-" + std::to_string(pid) + "-" + std::to_string(counter) + "-0123456789abcdef";
}

}  // namespace

TEST(PrivateFiles, WriteReadAndRemove) {
    talvo::test::TempDir dir;
    const fs::path folder = dir.path() / "a" / "b";
    ASSERT_TRUE(writePrivateFile(folder, "file.json", "{\"k\":1}"));
    EXPECT_EQ(readPrivateFile(folder, "file.json"), "{\"k\":1}");
    struct stat st {};
    ASSERT_EQ(stat((folder / "file.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
    EXPECT_TRUE(removePrivateFile(folder, "file.json"));
    EXPECT_EQ(readPrivateFile(folder, "file.json"), std::nullopt);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 0);
}

// A FIFO would block the reader until some writer appears (the conversation file is
// read at launch); a folder or a socket is not a file either.
TEST(PrivateFiles, ANonRegularFileReadsAsNothingWithoutWaiting) {
    talvo::test::TempDir dir;
    const fs::path folder = dir.path() / "store";
    ASSERT_TRUE(ensurePrivateFolder(folder));
    ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0);
    fs::create_directory(folder / "folder");
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (folder / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    socketPath.copy(address.sun_path, socketPath.size());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    for (const char* name : {"fifo", "folder", "socket"}) {
        std::promise<std::optional<std::string>> result;
        auto read = result.get_future();
        std::thread reader([&] { result.set_value(readPrivateFile(folder, name)); });
        const bool inTime = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (!inTime) {
            // Lets a reader stuck on the FIFO go, so the test can end.
            const int writer = ::open((folder / name).c_str(), O_WRONLY);
            if (writer >= 0) ::close(writer);
        }
        reader.join();
        EXPECT_TRUE(inTime) << name;
        EXPECT_EQ(read.get(), std::nullopt) << name;
    }
    ::close(sock);
}

// An interrupted save leaves its temporary file behind; the next write to the folder, or
// the next removal from it, clears what earlier saves left, and nothing else.
TEST(PrivateFiles, StaleTemporariesGoWhenTheFolderIsNextWritten) {
    talvo::test::TempDir dir;
    const fs::path folder = dir.path() / "store";
    ASSERT_TRUE(ensurePrivateFolder(folder));
    const pid_t ended = endedProcessID();
    const std::string staleConversations = temporaryOf("conversations.json", ended);
    const std::string staleSecret = temporaryOf("app.talvo.chat.talvo.api-key.secret", ended, 0);
    const std::string ownEarlier = temporaryOf("defaults.json", ::getpid(), 99999);
    const std::string runningElsewhere = temporaryOf("conversations.json", ::getppid());
    const std::string fromTheFuture = temporaryOf("other.json", ended, 4);
    plant(folder / staleConversations, std::chrono::hours(48));
    plant(folder / staleSecret, std::chrono::seconds(5));
    plant(folder / ownEarlier, std::chrono::seconds(5));
    plant(folder / runningElsewhere, std::chrono::seconds(5));
    plant(folder / fromTheFuture, std::chrono::seconds(-3600));
    // Names near the pattern, and things that are not files, are never ours to remove.
    const std::vector<std::string> kept = {
        "notes.txt", ".notes.tmp", ".x.tmp-12-3-0123456789abcde", ".x.tmp-12-3-0123456789abcdefg",
        ".x.tmp-a-3-0123456789abcdef", ".tmp-12-3-0123456789abcdef", "x.tmp-12-3-0123456789abcdef",
        runningElsewhere, fromTheFuture};
    for (const std::string& name : kept)
        if (!fs::exists(folder / name)) plant(folder / name, std::chrono::hours(48));
    const std::string linked = temporaryOf("link", ended, 5);
    fs::create_symlink(folder / "notes.txt", folder / linked);
    const std::string folderLike = temporaryOf("dir", ended, 6);
    fs::create_directory(folder / folderLike);

    ASSERT_TRUE(writePrivateFile(folder, "conversations.json", "[]"));
    EXPECT_FALSE(fs::exists(folder / staleConversations));
    EXPECT_FALSE(fs::exists(folder / staleSecret));
    EXPECT_FALSE(fs::exists(folder / ownEarlier));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
    EXPECT_TRUE(fs::is_symlink(folder / linked));
    EXPECT_TRUE(fs::is_directory(folder / folderLike));
    EXPECT_EQ(readPrivateFile(folder, "conversations.json"), "[]");

    // Removing a file (a deleted secret) clears them too.
    plant(folder / staleSecret, std::chrono::seconds(5), "sk-secret");
    ASSERT_TRUE(writePrivateFile(folder, "app.talvo.chat.talvo.api-key.secret", "sk-new"));
    plant(folder / staleSecret, std::chrono::seconds(5), "sk-secret");
    EXPECT_TRUE(removePrivateFile(folder, "app.talvo.chat.talvo.api-key.secret"));
    EXPECT_FALSE(fs::exists(folder / staleSecret));
    EXPECT_FALSE(fs::exists(folder / "app.talvo.chat.talvo.api-key.secret"));
    for (const std::string& name : kept) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Both readers give the file's bytes, whatever its size; the bytes read whole also have
// zero bytes readable past their end. A symlinked file is not followed by either.
TEST(PrivateFiles, BothReadersGiveTheWholeFile) {
    talvo::test::TempDir dir;
    const fs::path folder = dir.path() / "store";
    ASSERT_TRUE(ensurePrivateFolder(folder));
    std::string large(3 * 1024 * 1024 + 17, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4093) large[i] = static_cast<char>('a' + i % 26);
    for (const std::string& content : {std::string(), std::string("{\"k\":1}"), large}) {
        ASSERT_TRUE(writePrivateFile(folder, "file.json", content));
        EXPECT_EQ(readPrivateFile(folder, "file.json"), content);
        const auto bytes = readPrivateFileBytes(folder, "file.json");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), content.size());
        EXPECT_TRUE(bytes->view() == content);
        ASSERT_NE(bytes->data(), nullptr);
        EXPECT_EQ(std::string(bytes->data() + bytes->size(), FileBytes::spareBytes), std::string(FileBytes::spareBytes, '\0'));
    }
    fs::create_symlink(folder / "file.json", folder / "link.json");
    EXPECT_EQ(readPrivateFile(folder, "link.json"), std::nullopt);
    EXPECT_FALSE(readPrivateFileBytes(folder, "link.json"));
    EXPECT_FALSE(readPrivateFileBytes(folder, "missing.json"));
}
