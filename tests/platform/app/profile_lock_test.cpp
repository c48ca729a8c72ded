// Only one process at a time holds a profile; the hold ends with the process.
#include "platform/app/profile_lock.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tp = talvo::platform;

namespace {

TEST(ProfileLock, OneHolderAtATimeForEveryFolderOfTheProfile) {
    talvo::test::TempDir dir;
    const auto config = dir.path() / "config" / "TalvoChat", data = dir.path() / "data" / "TalvoChat";
    {
        tp::ProfileLock first({config, data});
        ASSERT_TRUE(first.held());
        struct stat info {};
        ASSERT_EQ(::stat(config.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 077, 0u) << "a missing folder is made private";
        EXPECT_FALSE(tp::ProfileLock({config, data}).held());
        // Sharing either folder is enough to be kept out: both would write its files.
        EXPECT_FALSE(tp::ProfileLock({dir.path() / "other", data}).held());
        EXPECT_FALSE(tp::ProfileLock({config}).held());
        // A refused start holds nothing afterwards: the other folder stays free.
        EXPECT_TRUE(tp::ProfileLock({dir.path() / "other"}).held());
    }
    EXPECT_TRUE(tp::ProfileLock({config, data}).held()) << "released with its holder";
}

TEST(ProfileLock, AnotherProcessIsKeptOutUntilItsHolderEnds) {
    talvo::test::TempDir dir;
    const auto folder = dir.path() / "profile";
    int ready[2], finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        tp::ProfileLock held({folder});
        char c = held.held() ? 'y' : 'n';
        (void)!::write(ready[1], &c, 1);
        (void)!::read(finish[0], &c, 1);  // holds until told to end, then ends without cleaning up
        ::_exit(0);
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE(tp::ProfileLock({folder}).held());
    (void)!::write(finish[1], "x", 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(tp::ProfileLock({folder}).held());
    for (int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
}

TEST(ProfileLock, ALockFileThatIsASymlinkIsRefused) {
    talvo::test::TempDir dir;
    const auto folder = dir.path() / "profile";
    std::filesystem::create_directory(folder);
    ::chmod(folder.c_str(), 0700);
    talvo::test::writeFile(dir.path() / "elsewhere", "");
    std::filesystem::create_symlink(dir.path() / "elsewhere", folder / "instance.lock");
    EXPECT_FALSE(tp::ProfileLock({folder}).held());
}

// A folder that cannot be written is told apart from a profile held by another copy: the app
// says which folder and why instead of "already running".
TEST(ProfileLock, AFolderThatCannotBeWrittenIsNamedWithItsError) {
    talvo::test::TempDir dir;
    const auto config = dir.path() / "config", data = dir.path() / "data";
    std::filesystem::create_directories(data);
    {
        tp::ProfileLock first({config, data});
        ASSERT_TRUE(first.held());
        tp::ProfileLock second({config, data});
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.heldElsewhere());
    }
    talvo::test::PrivateDisk disk(data, 64 * 1024);
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    disk.makeReadOnly();
    tp::ProfileLock lock({config, data});
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.heldElsewhere());
    EXPECT_EQ(lock.unusableFolder(), data);
    EXPECT_EQ(lock.folderError(), std::errc::read_only_file_system);
    EXPECT_TRUE(tp::ProfileLock({config}).held()) << "the folder before it was let go";
}

}  // namespace
