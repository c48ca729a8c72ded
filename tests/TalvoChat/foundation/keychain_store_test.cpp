/*
 * Checks a store that keeps a secret in the system keychain and turns to a private file when the
 * keychain refuses. The fixture replaces the keychain with an in-memory one whose operations can
 * be scripted to fail, and moves the data folder into a temporary directory. Saving tries an
 * update, then an add, then the file; reading prefers a usable file to the keychain; deleting
 * clears both. The later tests cover the file side: names, permissions, symlinks and ownership.
 */
#include "TalvoChat/foundation/keychain_store.h"

#include "platform/secure/keychain.h"
#include "platform/store/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using talvo::KeychainStore;
using talvo::platform::KeychainStatus;
using talvo::platform::ScriptedKeychain;
using Op = ScriptedKeychain::Operation;

namespace {

// Uses lstat, so a symlink reports its own mode and not its target's. The mask drops the file type
// and keeps the permission, set-id and sticky bits.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// Each test gets its own Application Support folder and an in-memory keychain.
class KeychainStoreTest : public ::testing::Test {
protected:
    // Both redirections have to be in place before a test touches the store, or it would reach the
    // user's real folder and keychain.
    void SetUp() override {
        setenv("XDG_DATA_HOME", (home_.path() / "data").c_str(), 1);
        talvo::platform::setSystemKeychainForTesting(&keychain);
    }
    // The installed pointer refers to a member of the fixture, so it is withdrawn before the
    // fixture is destroyed.
    void TearDown() override { talvo::platform::setSystemKeychainForTesting(nullptr); }

    // Only computes the path; neither the folder nor the file need exist.
    std::filesystem::path fileOf(const KeychainStore& store) const {
        return KeychainStore::fallbackFolder() / store.fallbackFileName();
    }

    talvo::test::TempDir home_;
    ScriptedKeychain keychain;
    // The store is const, so what it remembers lies in the keychain and the folder, not in the
    // object.
    const KeychainStore store{"app.talvo.chat", "talvo.api-key"};
};

TEST_F(KeychainStoreTest, SaveAndReadThroughTheKeychain) {
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_TRUE(store.save("sk-first"));
    EXPECT_EQ(keychain.item("app.talvo.chat", "talvo.api-key"), "sk-first");
    EXPECT_EQ(store.read(), "sk-first");
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));

    // A second save updates the same item in place.
    EXPECT_TRUE(store.save("مفتاح"));
    EXPECT_EQ(keychain.itemCount(), 1u);
    // Still one add after two saves: the second one went through update.
    EXPECT_EQ(keychain.calls(Op::add), 1);
    EXPECT_EQ(store.read(), "مفتاح");

    // The empty text is a present value.
    EXPECT_TRUE(store.save(""));
    // Compared as an optional, so a stored empty text is told apart from nullopt, which means
    // nothing is stored.
    EXPECT_EQ(store.read(), std::optional<std::string>(""));
}

TEST_F(KeychainStoreTest, RefusedKeychainFallsBackToAPrivateFile) {
    // The keychain is empty, so the update finds no item and the save moves on to the add, which
    // is refused.
    keychain.script(Op::add, KeychainStatus::failure);
    EXPECT_TRUE(store.save("sk-file"));
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_EQ(talvo::test::readFile(fileOf(store)), "sk-file");  // the bytes, nothing else
    EXPECT_EQ(modeOf(KeychainStore::fallbackFolder()), 0700u);
    EXPECT_EQ(modeOf(fileOf(store)), 0600u);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(KeychainStore::fallbackFolder()), {}), 1);

    keychain.script(Op::read, KeychainStatus::failure);
    EXPECT_EQ(store.read(), "sk-file");

    // The keychain works again: the next save goes there and the file goes away.
    keychain.script(Op::read, std::nullopt);
    keychain.script(Op::add, std::nullopt);
    EXPECT_TRUE(store.save("sk-keychain"));
    // The file has to go once the keychain holds the value. Reading prefers the file, so a
    // leftover would keep returning sk-file.
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));
    EXPECT_EQ(store.read(), "sk-keychain");
}

TEST_F(KeychainStoreTest, EveryRefusalOfTheSaveEndsInTheFile) {
    // Each pair scripts the update and then the add; nullopt leaves that operation unscripted. In
    // the last pair the add itself answers itemNotFound, which counts as a refusal too.
    const std::vector<std::pair<std::optional<KeychainStatus>, std::optional<KeychainStatus>>> refusals = {
        {KeychainStatus::failure, std::nullopt},                   // update refused
        {KeychainStatus::itemNotFound, KeychainStatus::failure},   // add refused
        {KeychainStatus::itemNotFound, KeychainStatus::itemNotFound},
    };
    for (const auto& [update, add] : refusals) {
        keychain.script(Op::update, update);
        keychain.script(Op::add, add);
        EXPECT_TRUE(store.save("v"));
        EXPECT_EQ(talvo::test::readFile(fileOf(store)), "v");
        // Removes the file, so the next round has to write its own and cannot pass on this one.
        store.delete_();
    }
}

// A refused update leaves the old item in the keychain while the new value goes to the file. When
// the keychain answers again it still says old, so the file has to win until a later save succeeds
// in the keychain and removes it.
TEST_F(KeychainStoreTest, AFallbackFileWinsOverAStaleKeychainItem) {
    ASSERT_TRUE(store.save("old"));
    keychain.script(Op::update, KeychainStatus::failure);  // e.g. the keyring is locked
    ASSERT_TRUE(store.save("new"));
    EXPECT_EQ(keychain.item("app.talvo.chat", "talvo.api-key"), "old");

    keychain.script(Op::update, std::nullopt);  // the keyring answers again
    EXPECT_EQ(store.read(), "new");
    ASSERT_TRUE(store.save("newer"));
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));
    EXPECT_EQ(store.read(), "newer");
}

TEST_F(KeychainStoreTest, ReadFallsToTheFileOnlyWithAUsableValue) {
    // Keychain bytes that are not UTF-8 count as missing.
    keychain.putItem("app.talvo.chat", "talvo.api-key", "\xff\xfe");
    EXPECT_EQ(store.read(), std::nullopt);

    talvo::test::writeFile(fileOf(store), "from-file");
    ::chmod(KeychainStore::fallbackFolder().c_str(), 0700);
    // The keychain still holds the unusable bytes, so this value can only come from the file.
    EXPECT_EQ(store.read(), "from-file");

    // A file that is not UTF-8 gives nothing either; then the keychain decides.
    talvo::test::writeFile(fileOf(store), "\xc0\xaf");
    EXPECT_EQ(store.read(), std::nullopt);
    keychain.putItem("app.talvo.chat", "talvo.api-key", "from-keychain");
    // The unusable file is still there, but it does not hide a good keychain item.
    EXPECT_EQ(store.read(), "from-keychain");
    keychain.script(Op::read, KeychainStatus::failure);
    EXPECT_EQ(store.read(), std::nullopt);
}

TEST_F(KeychainStoreTest, DeleteRemovesBothAndIsSilentWhenNothingExists) {
    store.delete_();  // nothing there: no error
    // Fills both places directly, a state in which a single delete has to clear the two of them.
    keychain.putItem("app.talvo.chat", "talvo.api-key", "k");
    talvo::test::writeFile(fileOf(store), "f");
    store.delete_();
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));

    // A keychain that refuses the removal does not keep the file.
    talvo::test::writeFile(fileOf(store), "f");
    keychain.script(Op::remove, KeychainStatus::failure);
    store.delete_();
    // Removing the file does not depend on the keychain's answer; otherwise the secret would stay
    // on disk.
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));
}

// A save killed between writing its temporary copy and the rename leaves the secret in
// that copy; deleting the secret removes such copies too.
TEST_F(KeychainStoreTest, DeleteAlsoRemovesCopiesThatInterruptedSavesLeft) {
    // The child exits at once and is reaped, so its id belongs to a process that has ended. _exit
    // keeps it from running the exit handlers and flushing the buffers it inherited from the test
    // program.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ::waitpid(ended, nullptr, 0);
    keychain.script(Op::update, KeychainStatus::failure);
    // Creates the folder and the real file, so the leftover copy can be placed beside it.
    ASSERT_TRUE(store.save("sk-current"));
    // The copy's name is the file name with a leading dot and a .tmp- suffix that begins with the
    // process id, as in .app.talvo.chat.talvo.api-key.secret.tmp-4242-0-00000000deadbeef.
    const auto copy = KeychainStore::fallbackFolder() /
                      ("." + store.fallbackFileName() + ".tmp-" + std::to_string(ended) + "-0-00000000deadbeef");
    talvo::test::writeFile(copy, "sk-interrupted");
    // Sets the access and modification times back, so the copy does not look freshly written.
    const timespec earlier[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), earlier, 0), 0);

    store.delete_();
    EXPECT_FALSE(std::filesystem::exists(fileOf(store)));
    EXPECT_FALSE(std::filesystem::exists(copy));
}

// The name is the two parts joined by a dot, with .secret at the end. Slashes and colons become
// underscores while dots stay: ".." and "/../../etc" give "..." followed by "_.._.._etc", one name
// with no separator in it.
TEST_F(KeychainStoreTest, FileNameRule) {
    const std::vector<std::pair<KeychainStore, std::string>> cases = {
        {{"app.talvo.chat", "talvo.api-key"}, "app.talvo.chat.talvo.api-key.secret"},
        {{"app.talvo.chat", "talvo.session.token"}, "app.talvo.chat.talvo.session.token.secret"},
        {{"a/b", "x:y"}, "a_b.x_y.secret"},
        {{"..", "/../../etc"}, "..._.._.._etc.secret"},
    };
    for (const auto& [s, name] : cases) EXPECT_EQ(s.fallbackFileName(), name);
    EXPECT_EQ(KeychainStore::fallbackFolder(), talvo::platform::applicationSupportDirectory() / "TalvoSecrets");

    // Such names stay inside the folder.
    keychain.script(Op::update, KeychainStatus::failure);
    const KeychainStore odd{"..", "/../../etc"};
    EXPECT_TRUE(odd.save("v"));
    EXPECT_EQ(talvo::test::readFile(KeychainStore::fallbackFolder() / "..._.._.._etc.secret"), "v");
}

// The folder may exist already with wider permissions, so a save has to tighten it and not just
// set the mode when creating it.
TEST_F(KeychainStoreTest, AnExistingFolderIsNarrowedTo0700) {
    std::filesystem::create_directories(KeychainStore::fallbackFolder());
    ::chmod(KeychainStore::fallbackFolder().c_str(), 0755);
    keychain.script(Op::update, KeychainStatus::failure);
    EXPECT_TRUE(store.save("v"));
    EXPECT_EQ(modeOf(KeychainStore::fallbackFolder()), 0700u);
}

TEST_F(KeychainStoreTest, SymlinkedFolderOrFileIsRefused) {
    // With update and read both refused, the file is the only way left, and the results below show
    // how it treats links.
    keychain.script(Op::update, KeychainStatus::failure);
    keychain.script(Op::read, KeychainStatus::failure);
    talvo::test::TempDir elsewhere;
    std::filesystem::create_directories(KeychainStore::fallbackFolder().parent_path());
    // The fallback folder itself is now a link to another directory.
    std::filesystem::create_directory_symlink(elsewhere.path(), KeychainStore::fallbackFolder());

    EXPECT_FALSE(store.save("v"));
    // The refused save must not leave anything behind the link, not even a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    talvo::test::writeFile(elsewhere.path() / store.fallbackFileName(), "planted");
    EXPECT_EQ(store.read(), std::nullopt);
    store.delete_();
    // Deleting does not follow the folder link either, so the planted file survives.
    EXPECT_TRUE(std::filesystem::exists(elsewhere.path() / store.fallbackFileName()));

    // A symlink in place of the file is neither read nor written through.
    std::filesystem::remove(KeychainStore::fallbackFolder());
    // From here the folder is real and only the file's name is a link. remove took away the link
    // itself, not the directory it pointed to.
    std::filesystem::create_directory(KeychainStore::fallbackFolder());
    ::chmod(KeychainStore::fallbackFolder().c_str(), 0700);
    std::filesystem::create_symlink(elsewhere.path() / store.fallbackFileName(), fileOf(store));
    EXPECT_EQ(store.read(), std::nullopt);
    // The save succeeds by replacing the link with a regular file. The target therefore keeps its
    // content, and the path is no longer a symlink.
    EXPECT_TRUE(store.save("mine"));
    EXPECT_EQ(talvo::test::readFile(elsewhere.path() / store.fallbackFileName()), "planted");
    EXPECT_FALSE(std::filesystem::is_symlink(fileOf(store)));
    EXPECT_EQ(store.read(), "mine");
}

// Root may write to the folder whatever its mode, so the refusal has to come from the store
// comparing the owner. The mode is already 0700, which leaves the owner as the only thing wrong.
TEST_F(KeychainStoreTest, ForeignOwnedFolderIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    keychain.script(Op::update, KeychainStatus::failure);
    keychain.script(Op::read, KeychainStatus::failure);
    std::filesystem::create_directories(KeychainStore::fallbackFolder());
    ASSERT_EQ(::chmod(KeychainStore::fallbackFolder().c_str(), 0700), 0);
    talvo::test::writeFile(fileOf(store), "planted");
    ASSERT_EQ(::chown(KeychainStore::fallbackFolder().c_str(), 65534, 65534), 0);

    EXPECT_FALSE(store.save("v"));
    EXPECT_EQ(store.read(), std::nullopt);
    EXPECT_EQ(talvo::test::readFile(fileOf(store)), "planted");
}

}  // namespace
