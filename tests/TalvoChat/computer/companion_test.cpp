// The computer link against the companion stand-in over loopback: pairing directly and
// through the service stand-in's relay, then every file and command operation.
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/preferred_languages.h"
#include "tests/support/test_support.h"
#include "tools/companion-standin/companion.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace talvo {
namespace {

namespace tp = talvo::platform;
namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono;

// The companion is started with this token and requests to it must carry it, whether they come
// directly or through the relay.
constexpr const char* pairingToken = "tc_pair_loopback";

// The root is the folder that contains the workspaces, not a workspace itself. The fixture passes
// the parent of `root`, which makes "project" the workspace.
companion::CompanionOptions companionOptions(const fs::path& root) {
    companion::CompanionOptions o;
    o.root = root;
    o.token = pairingToken;
    o.hostname = "loop-box";
    return o;
}

// Holds both servers, the replacements for process-wide services, and the client objects built on
// them. The store is made from the settings and the account, so those two come first and are
// destroyed after it.
struct CompanionLinkTest : ::testing::Test {
    test::TempDir folder;
    fs::path root = folder.path() / "computer" / "project";
    // Lies beside the companion's root and not below it, so anything read or changed here has left
    // the permitted area.
    fs::path outside = folder.path() / "outside";
    std::unique_ptr<companion::CompanionStandin> computer;
    standin::ServiceStandin service;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<AccountStore> account;
    std::unique_ptr<ComputerStore> store;

    void SetUp() override {
        fs::create_directories(root / "src" / "lib");
        fs::create_directories(outside);
        test::writeFile(root / "README.md", "# Demo\n");
        test::writeFile(root / "src" / "main.cpp", "int main() {}\n");
        test::writeFile(root / "src" / "lib" / "util.h", "#pragma once\n");
        // The length is given because the text contains zero bytes, at which a plain literal would
        // be cut: one byte, the letters PNG and two zeros make 6.
        test::writeFile(root / "logo.bin", std::string("\x89PNG\0\0", 6));
        test::writeFile(outside / "secret.txt", "outside the workspace\n");
        // Two of the links lead out of the workspace and must be refused. The third points to a
        // file inside it and must work.
        fs::create_directory_symlink(outside, root / "escape");
        fs::create_symlink(outside / "secret.txt", root / "secret-link.txt");
        fs::create_symlink(root / "README.md", root / "readme-link.md");
        computer = std::make_unique<companion::CompanionStandin>(companionOptions(root.parent_path()));
        ASSERT_NE(computer->start(), 0);
        ASSERT_NE(service.start(), 0);
        // AppSettings is built without arguments, so the replacement defaults, keychain and
        // languages are installed first. TearDown removes them after the objects are gone.
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        settings = std::make_unique<AppSettings>();
        settings->language = AppLanguage::english;
        settings->webBaseURL = service.baseURL();
        // This API object is shared by the whole process, so each test points it at its own
        // service, and TearDown clears the token to keep it from the next test.
        TalvoAppAPI::shared().setBaseURL(service.baseURL() + "/api");
        account = std::make_unique<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
        store = std::make_unique<ComputerStore>(*settings, *account);
    }
    void TearDown() override {
        // Queued work runs while the store, account and settings still exist.
        tp::processPendingEvents();
        store.reset();
        account.reset();
        settings.reset();
        service.stop();
        computer->stop();
        TalvoAppAPI::shared().setToken(std::nullopt);
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
    }

    // Sets the session directly, without a sign-in request. The account and its API object each
    // hold a token, so both are set.
    void signIn(const std::string& token) {
        account->token = token;
        account->api().setToken(token);
    }
    // Takes the address and token from the companion's own pairing link, so the link format is
    // tested as well. An ASSERT that fails here leaves only this helper; the test that called it
    // goes on.
    void pairDirectly() {
        const auto link = ComputerPairingPayload::fromString(computer->pairingLink());
        ASSERT_TRUE(link);
        ASSERT_TRUE(tp::runUntilDone(store->connect(link->baseURL, link->token))) << store->lastError.peek().value_or("");
    }
    void pairThroughRelay() {
        // Makes the computer known to the service and returns the code that a user would type. The
        // service is given the pairing token here; the phone is not.
        const std::string code = service.registerComputer(computer->baseURL(), pairingToken, "loop-box");
        signIn(standin::ServiceStandin::memberToken);
        // Typed in small letters with the hyphen, as a user would.
        std::string typed = code;
        for (char& c : typed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        ASSERT_TRUE(tp::runUntilDone(store->pairThroughCloud(typed))) << store->lastError.peek().value_or("");
        ASSERT_TRUE(store->isRelayMode());
    }
    // The user's text of what a task threw.
    template <class T>
    std::string failureText(tp::Task<T> task) {
        try {
            tp::runUntilDone(task);
        } catch (...) {
            // Translated by the store, so tests compare the words a user would read and not an
            // error type.
            return store->errorMessage(std::current_exception());
        }
        // Matches none of the expected texts, so a call that wrongly succeeds fails the
        // comparison.
        return "no failure";
    }
    // Looks at the latest request that reached the companion, so call it directly after the
    // operation in question. It is empty when there was no request or the request had no body.
    std::optional<json> lastCompanionBody() const {
        const auto log = computer->requests();
        if (log.empty() || log.back().body.empty()) return std::nullopt;
        return json::parse(log.back().body);
    }
};

// Every operation with its answers and refusals; run once directly and once relayed.
void exerciseEveryOperation(CompanionLinkTest& t) {
    // The steps build on each other: the file written below is renamed into "docs" and later
    // deleted with it, so their order matters. The expected texts are the same for both links,
    // which means that the relay has to pass the companion's refusals through unchanged.
    ComputerStore& s = *t.store;
    ASSERT_EQ(s.workspaces.peek().size(), 1u);
    const std::string ws = s.workspaces.peek()[0].id;
    EXPECT_EQ(s.selectedWorkspaceID.peek(), ws);
    // The companion reports the resolved path, and the temporary folder may itself lie behind a
    // link, so the expected path is resolved too.
    EXPECT_EQ(s.workspaces.peek()[0].path, fs::canonical(t.root).string());

    // Listing: folders first, paths inside the workspace, extensions without the dot.
    const RemoteDirectory top = tp::runUntilDone(s.listDirectory(ws, ""));
    std::vector<std::string> names;
    for (const auto& e : top.entries) names.push_back(e.name);
    // The link "escape" points to a folder and is sorted among the folders. Within a group,
    // capitals come before small letters, so README.md precedes logo.bin. Links that lead outside
    // are listed, but opening them is refused below.
    EXPECT_EQ(names, (std::vector<std::string>{"escape", "src", "README.md", "logo.bin", "readme-link.md", "secret-link.txt"}));
    EXPECT_TRUE(top.entries[1].isDirectory);
    EXPECT_EQ(top.entries[1].path, "src");
    const RemoteDirectory src = tp::runUntilDone(s.listDirectory(ws, "src"));
    ASSERT_EQ(src.entries.size(), 2u);
    EXPECT_EQ(src.entries[1].path, "src/main.cpp");
    EXPECT_EQ(src.entries[1].fileExtension, "cpp");

    // Reading, and what may not be read.
    const RemoteFile readme = tp::runUntilDone(s.readFile(ws, "README.md"));
    EXPECT_EQ(readme.content, "# Demo\n");
    EXPECT_EQ(readme.language, "markdown");
    EXPECT_EQ(tp::runUntilDone(s.readFile(ws, "readme-link.md")).content, "# Demo\n");  // a link that stays inside
    EXPECT_EQ(t.failureText(s.readFile(ws, "logo.bin")), "This is a binary file and cannot be shown as text.");
    EXPECT_EQ(t.failureText(s.readFile(ws, "missing.txt")), "The path or workspace was not found on the computer.");
    // The read-only sentence is the client's text for status 403, which also answers a path that
    // leaves the workspace; the companion is still writable here. The two paths with ".." point to
    // computer/outside, where nothing exists, so getting this text and not "not found" shows that
    // they are refused for leaving, not for being missing.
    for (const char* escape : {"../outside/secret.txt", "/etc/passwd", "src/../../outside/secret.txt", "escape/secret.txt",
                               "secret-link.txt"})
        EXPECT_EQ(t.failureText(s.readFile(ws, escape)), "The computer is running in read-only mode.") << escape;
    EXPECT_EQ(t.failureText(s.listDirectory(ws, "escape")), "The computer is running in read-only mode.");
    EXPECT_EQ(t.failureText(s.listDirectory("other", "")), "The path or workspace was not found on the computer.");

    // Writing: the body carries createOnly only when asked.
    EXPECT_EQ(t.failureText(s.writeFile(ws, "notes/../notes.txt", "x", false)), "The computer is running in read-only mode.");
    // The size counts bytes, not letters: "héllo" has five letters, but é takes two bytes in
    // UTF-8, which makes 6.
    EXPECT_EQ(tp::runUntilDone(s.writeFile(ws, "new file ü.txt", "héllo", false)).size, 6);
    // The whole object is compared, so a createOnly that was sent as false would fail here.
    EXPECT_EQ(*t.lastCompanionBody(), json({{"path", "new file ü.txt"}, {"content", "héllo"}}));
    EXPECT_EQ(test::readFile(t.root / "new file ü.txt"), "héllo");
    EXPECT_EQ(t.failureText(s.writeFile(ws, "README.md", "replaced", true)), "An item with that name already exists.");
    // The companion logs the request even though it refuses it, so the flag can still be checked.
    // The next line shows that the old content survived.
    EXPECT_EQ(*t.lastCompanionBody(), json({{"path", "README.md"}, {"content", "replaced"}, {"createOnly", true}}));
    EXPECT_EQ(test::readFile(t.root / "README.md"), "# Demo\n");
    EXPECT_EQ(t.failureText(s.writeFile(ws, "escape/planted.txt", "x", false)), "The computer is running in read-only mode.");
    EXPECT_EQ(t.failureText(s.writeFile(ws, "secret-link.txt", "x", false)), "The computer is running in read-only mode.");
    // The error text alone would not prove that nothing happened, so the folder outside is
    // examined on disk.
    EXPECT_FALSE(fs::exists(t.outside / "planted.txt"));
    EXPECT_EQ(test::readFile(t.outside / "secret.txt"), "outside the workspace\n");

    // Folders, rename and delete.
    tp::runUntilDone(s.createFolder(ws, "docs"));
    EXPECT_TRUE(fs::is_directory(t.root / "docs"));
    EXPECT_EQ(t.failureText(s.createFolder(ws, "docs")), "An item with that name already exists.");
    // Missing parent folders are not created along the way: "a/b" does not exist, so the call
    // fails.
    EXPECT_EQ(t.failureText(s.createFolder(ws, "a/b/c")), "The path or workspace was not found on the computer.");
    tp::runUntilDone(s.renameItem(ws, "new file ü.txt", "docs/moved.txt"));
    EXPECT_TRUE(fs::exists(t.root / "docs" / "moved.txt"));
    // Renaming onto an existing item is refused and does not overwrite it.
    EXPECT_EQ(t.failureText(s.renameItem(ws, "docs/moved.txt", "README.md")), "An item with that name already exists.");
    EXPECT_EQ(t.failureText(s.renameItem(ws, "README.md", "../outside/stolen.md")), "The computer is running in read-only mode.");
    // The folder still holds moved.txt, so a delete that is not recursive must fail; the recursive
    // one below removes both.
    EXPECT_EQ(t.failureText(s.deleteItem(ws, "docs", false)), "The folder is not empty. Delete its contents first.");
    EXPECT_EQ(t.computer->requests().back().query, "path=docs&recursive=0");
    tp::runUntilDone(s.deleteItem(ws, "docs", true));
    EXPECT_FALSE(fs::exists(t.root / "docs"));
    EXPECT_EQ(t.failureText(s.deleteItem(ws, "docs", true)), "The path or workspace was not found on the computer.");
    EXPECT_EQ(t.failureText(s.deleteItem(ws, "escape/secret.txt", true)), "The computer is running in read-only mode.");
    EXPECT_TRUE(fs::exists(t.outside / "secret.txt"));

    // Commands run in the workspace; the time limit is clamped before it is sent.
    const RemoteCommandResult run = tp::runUntilDone(s.runCommand(ws, "pwd; echo oops >&2; exit 3", 10'000));
    // Printing the workspace's path proves where the command ran. The non-zero exit comes back as
    // part of the result and is not thrown as a failure.
    EXPECT_EQ(run.stdout_, fs::canonical(t.root).string() + "\n");
    EXPECT_EQ(run.stderr_, "oops\n");
    EXPECT_EQ(run.exitCode, 3);
    EXPECT_FALSE(run.timedOut);
    // Output past the companion's cap is cut, and the cut says so and how much went.
    const RemoteCommandResult big = tp::runUntilDone(s.runCommand(ws, "head -c 1100000 /dev/zero | tr '\\0' x", 10'000));
    // The cap is 2^20 = 1,048,576 bytes, so 1,100,000 - 1,048,576 = 51,424 bytes are reported as
    // missing. The notice comes on top of the cap, which is why the total below is the cap plus
    // the notice.
    const std::string notice = "\n[output cut at 1 MiB: " + std::to_string(1'100'000 - (1 << 20)) + " more bytes not shown]\n";
    ASSERT_GE(big.stdout_.size(), notice.size());
    EXPECT_EQ(big.stdout_.substr(big.stdout_.size() - notice.size()), notice);
    EXPECT_EQ(big.stdout_.size(), std::size_t(1 << 20) + notice.size());
    const RemoteCommandResult slow = tp::runUntilDone(s.runCommand(ws, "sleep 5", 200));
    // Running out of time is a result too, not an error. A duration below 4 seconds shows that the
    // 5-second sleep was cut short.
    EXPECT_TRUE(slow.timedOut);
    EXPECT_LT(slow.durationMs, 4000);
    // The command ends at once; the step is there for the limit in the request body, where
    // 9,000,000 ms must arrive as 220,000.
    tp::runUntilDone(s.runCommand(ws, "true", 9'000'000));
    EXPECT_EQ((*t.lastCompanionBody())["timeoutMs"], 220'000);

    // Read-only mode refuses every change and says so.
    t.computer->setReadOnly(true);
    EXPECT_EQ(t.failureText(s.writeFile(ws, "x.txt", "x", false)), "The computer is running in read-only mode.");
    EXPECT_EQ(t.failureText(s.runCommand(ws, "touch y", 1000)), "The computer is running in read-only mode.");
    EXPECT_EQ(tp::runUntilDone(s.readFile(ws, "README.md")).readOnly, true);
    EXPECT_FALSE(fs::exists(t.root / "x.txt"));
    EXPECT_FALSE(fs::exists(t.root / "y"));
    t.computer->setReadOnly(false);
}

TEST_F(CompanionLinkTest, DirectPairingByLinkThenEveryOperation) {
    pairDirectly();
    EXPECT_EQ(store->computerName(), "loop-box");
    EXPECT_EQ(store->token.peek(), pairingToken);
    EXPECT_TRUE(store->isConnected());
    exerciseEveryOperation(*this);
    // Covers the whole log, including the requests made while pairing.
    for (const auto& r : computer->requests()) EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + pairingToken);
}

TEST_F(CompanionLinkTest, RelayedPairingByCodeThenEveryOperation) {
    pairThroughRelay();
    EXPECT_EQ(store->connection.peek()->name, "loop-box");
    EXPECT_TRUE(store->isConnected());
    // The relayed link leaves the phone without a pairing token. The checks below confirm this on
    // the wire, where each leg carries its own credential.
    EXPECT_EQ(store->token.peek(), "");
    exerciseEveryOperation(*this);
    // The phone sent only the account's session; the relay used the pairing token.
    for (const auto& r : service.requests())
        EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + standin::ServiceStandin::memberToken) << r.path;
    for (const auto& r : computer->requests()) EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + pairingToken);
}

// The one-minute load average of this machine, as the kernel reports it.
double loadAverage() {
    // If the file cannot be opened, the read leaves `load` at -1.
    std::ifstream file("/proc/loadavg");
    double load = -1;
    file >> load;
    return load;
}

// Every folder in the companion's root is a workspace, by name; hidden folders, files and links
// in the root are none, and each workspace's paths stay in its own folder.
TEST_F(CompanionLinkTest, EveryWorkspaceUnderTheRootIsListed) {
    const fs::path computerRoot = root.parent_path();
    // The space in the name also tests that a workspace id is encoded properly in the request
    // path.
    fs::create_directories(computerRoot / "another app" / "lib");
    test::writeFile(computerRoot / "another app" / "lib" / "a.txt", "another\n");
    fs::create_directories(computerRoot / ".cache");
    test::writeFile(computerRoot / "notes.txt", "not a workspace\n");
    // The link is a direct child of the root and leads to a folder, but it must not become a
    // workspace.
    fs::create_directory_symlink(outside, computerRoot / "linked");
    pairDirectly();
    std::vector<std::string> ids, names;
    for (const auto& w : store->workspaces.peek()) {
        ids.push_back(w.id);
        names.push_back(w.name);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"another app", "project"}));
    EXPECT_EQ(names, ids);
    EXPECT_EQ(store->workspaces.peek()[0].path, fs::canonical(computerRoot / "another app").string());
    EXPECT_EQ(tp::runUntilDone(store->readFile("another app", "lib/a.txt")).content, "another\n");
    const RemoteDirectory top = tp::runUntilDone(store->listDirectory("another app", ""));
    ASSERT_EQ(top.entries.size(), 1u);
    EXPECT_EQ(top.entries[0].name, "lib");
    // The file exists and lies below the companion's root, but it belongs to the other workspace,
    // so it is refused all the same.
    EXPECT_EQ(failureText(store->readFile("another app", "../project/README.md")), "The computer is running in read-only mode.");
    // The last name is a real folder one level too deep: only direct children of the root count as
    // workspaces.
    for (const char* none : {"linked", ".cache", "notes.txt", "another app/lib"})
        EXPECT_EQ(failureText(store->listDirectory(none, "")), "The path or workspace was not found on the computer.") << none;
}

// What the status and a command report reaches the client in the form it reads: the load
// as a count of busy cores (the tile divides it by the core count), and command output
// that is not UTF-8 kept, with its broken bytes shown as U+FFFD.
TEST_F(CompanionLinkTest, TheStatusLoadAndCommandOutputAreInTheClientsTerms) {
    pairDirectly();
    // The load can change between two readings, so it is taken before and after the refresh, and
    // the reported value has to lie between them. The slack of 0.01 matches the two decimals the
    // kernel prints.
    const double before = loadAverage();
    tp::runUntilDone(store->refresh(false));
    const double after = loadAverage();
    ASSERT_TRUE(store->status.peek());
    const ComputerStatus status = *store->status.peek();
    EXPECT_GE(status.cpuLoad, std::min(before, after) - 0.01);
    EXPECT_LE(status.cpuLoad, std::max(before, after) + 0.01);

    const std::string ws = store->workspaces.peek().at(0).id;
    // In the first string \303\251 is a valid é, \377 can never occur in UTF-8 and gives one mark,
    // and \342\202 is the start of a three-byte character that breaks off, which gives one mark
    // for both bytes. In the second, \355\240\200 encodes a surrogate and gives three marks, and
    // \300\257 is an overlong slash and gives two.
    const RemoteCommandResult run = tp::runUntilDone(
        store->runCommand(ws, R"(printf 'caf\303\251 \377!\342\202'; printf '\355\240\200 \300\257' >&2)", 10'000));
    EXPECT_EQ(run.stdout_, "café \xEF\xBF\xBD!\xEF\xBF\xBD");
    // A surrogate and an overlong form are broken bytes too, one mark for each.
    EXPECT_EQ(run.stderr_, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(CompanionLinkTest, AWrongPairingTokenIsRefusedWithoutSigningAnyoneOut) {
    // Signed in first, so that there is a session to lose. A 401 from the companion concerns the
    // pairing token and must leave the account alone.
    signIn(standin::ServiceStandin::memberToken);
    EXPECT_FALSE(tp::runUntilDone(store->connect(computer->baseURL(), "tc_pair_wrong")));
    EXPECT_EQ(store->lastError.peek(), "The pairing token is invalid. Copy the token shown in the computer's terminal.");
    EXPECT_FALSE(store->connection.peek());
    EXPECT_EQ(account->token.peek(), standin::ServiceStandin::memberToken);

    // A companion that goes away after pairing: reachable no more, still paired.
    pairDirectly();
    computer->stop();
    tp::runUntilDone(store->refresh(false));
    EXPECT_TRUE(store->isPaired());
    EXPECT_FALSE(store->isConnected());
    // Only the beginning is compared, because the rest depends on how the connection failed.
    EXPECT_TRUE(store->lastError.peek()->starts_with("Couldn't reach the computer. ")) << *store->lastError.peek();
    EXPECT_EQ(account->token.peek(), standin::ServiceStandin::memberToken);
}

TEST_F(CompanionLinkTest, ARelayed401SignsTheAccountOut) {
    pairThroughRelay();
    const std::string ws = store->workspaces.peek().at(0).id;
    // The session ends on the service; the relay now answers 401.
    signIn("expired-session");
    // On a direct link a 401 reads as a wrong pairing token. Through the relay it concerns the
    // account, so the text differs and the session is dropped.
    EXPECT_EQ(failureText(store->listDirectory(ws, "")), "Your session expired. Sign in again and retry.");
    EXPECT_FALSE(account->token.peek());
    EXPECT_TRUE(store->connection.peek());  // kept for the next sign-in
    // The connection is still stored, but without a session the relay cannot be used, so the store
    // reports that no computer is connected.
    EXPECT_EQ(failureText(store->listDirectory(ws, "")), "No computer is connected yet.");
}

TEST_F(CompanionLinkTest, RelayPairingRefusesAnUnknownCodeAndAnOfflineComputerAnswers502) {
    signIn(standin::ServiceStandin::memberToken);
    EXPECT_FALSE(tp::runUntilDone(store->pairThroughCloud("ZZZZ-ZZZZ")));
    EXPECT_EQ(store->lastError.peek(), "No computer is waiting with this code.");
    // Pairing again on the same store shows that the failed attempt left nothing behind that
    // blocks a correct code.
    pairThroughRelay();
    computer->stop();
    tp::runUntilDone(store->refresh(false));
    // The service is still running and answers for the missing computer, so the text differs from
    // that of a direct link that cannot be reached.
    EXPECT_EQ(store->lastError.peek(), "The computer is offline.");
    EXPECT_FALSE(store->isConnected());
}

TEST_F(CompanionLinkTest, AStatusAnsweredAfterADisconnectIsDropped) {
    pairDirectly();
    // The delay holds the answer back long enough for the disconnect to come first.
    computer->setDelay("/v1/status", milliseconds(300));
    // Started but not awaited yet; the answer is collected after the disconnect.
    auto refreshing = store->refresh(false);
    // Waits until the companion has the request, so the disconnect happens while an answer is on
    // its way. Pairing has already logged requests, so the log is not empty here.
    ASSERT_TRUE(tp::spinUntil([&] { return computer->requests().back().path == "/v1/status"; }));
    store->disconnect();
    tp::runUntilDone(refreshing);
    EXPECT_FALSE(store->status.peek());
    EXPECT_FALSE(store->lastError.peek());
    // The late answer must not bring the saved connection back either, besides leaving no status
    // and no error.
    EXPECT_FALSE(defaults->has(ComputerStore::connectionKey));
}

}  // namespace
}  // namespace talvo
