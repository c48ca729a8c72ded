/*
 * Gives workspace tests a running loopback companion over a temporary project folder, and stores
 * wired to test substitutes for the system's services. SetUp writes the project, starts the
 * companion, installs the substitutes and then builds the stores; TearDown releases the stores
 * before it withdraws the substitutes. A test calls pair() to connect the store, takes the
 * project's entry from workspace(), and wraps its view in around() so that the view finds the
 * stores in its environment. settle() drives the event loop until asynchronous results arrive.
 */
#pragma once
// A computer for the workspace screens: the companion stand-in over a small project folder
// on loopback, and the holders the screens find in their environment.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/system/preferred_languages.h"
#include "platform/ui/testing/harness.h"
#include "platform/system/scene.h"
#include "tests/support/test_support.h"
#include "tools/companion-standin/companion.h"

namespace talvo::workspace_test {

namespace fs = std::filesystem;
namespace tp = talvo::platform;

inline constexpr const char* pairingToken = "tc_pair_workspace";

// Runs the event loop (and the harness) until `done` holds or about four seconds pass.
inline bool settle(const std::function<bool()>& done, ui::Harness* h = nullptr, int rounds = 4000) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
        if (h) h->update();
        // Checked after the events are handled, so at least one pass runs even when the condition
        // already holds. A condition that is never true turns the call into a fixed wait of
        // `rounds` passes.
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class WorkspaceFixture : public ::testing::Test {
protected:
    test::TempDir dir;
    // The companion's root holds the one workspace the screens show.
    fs::path computerRoot = dir.path() / "computer";
    // Members initialize in declaration order, so dir, computerRoot and root must stay in this
    // sequence.
    fs::path root = computerRoot / "demo-app";
    std::string hostname = "work-box";
    std::unique_ptr<companion::CompanionStandin> computer;
    std::unique_ptr<tp::Defaults> defaults = tp::Defaults::inMemory();
    tp::ScriptedKeychain keychain;
    std::shared_ptr<AppSettings> settings;
    std::unique_ptr<AccountStore> account;
    std::shared_ptr<ComputerStore> store;
    tp::ManualClock clock;
    int dismissals = 0;

    void SetUp() override {
        tp::setCurrentClock(&clock);
        fs::create_directories(root / "src" / "lib");
        fs::create_directories(root / ".git");
        test::writeFile(root / ".git" / "HEAD", "ref: refs/heads/main\n");
        test::writeFile(root / "README.md", "# Demo\n\nA small project.\n");
        test::writeFile(root / "package.json",
                        R"({"name":"demo","scripts":{"test":"node test.js","build":"tsc -p .","it's":"echo quoted"}})");
        test::writeFile(root / "src" / "index.ts", "export const answer = 42;\n");
        test::writeFile(root / "src" / "lib" / "util.ts", "export {};\n");
        companion::CompanionOptions o;
        // The companion gets the parent folder, not the project itself, so demo-app is an entry
        // under its root.
        o.root = computerRoot;
        o.token = pairingToken;
        o.hostname = hostname;
        computer = std::make_unique<companion::CompanionStandin>(o);
        // A failure here leaves SetUp before the stores exist. TearDown still runs then, and
        // resetting the null pointers does nothing.
        ASSERT_NE(computer->start(), 0);
        tp::Defaults::setStandardForTesting(defaults.get());
        tp::setSystemKeychainForTesting(&keychain);
        tp::setPreferredLanguagesForTesting(std::vector<std::string>{"en-US"});
        // Built only after the defaults, keychain and languages are replaced, so that the settings
        // and stores meet the substitutes from their first use.
        settings = std::make_shared<AppSettings>();
        settings->language = AppLanguage::english;
        account = std::make_unique<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), nullptr);
        store = std::make_shared<ComputerStore>(*settings, *account);
        tp::clearRecordedHaptics();
    }
    void TearDown() override {
        tp::processPendingEvents();
        // The store goes first because it was built from the account and the settings; the
        // substitutes go last, as the fixture's own members back them.
        store.reset();
        account.reset();
        settings.reset();
        computer->stop();
        tp::setPreferredLanguagesForTesting(std::nullopt);
        tp::setSystemKeychainForTesting(nullptr);
        tp::Defaults::setStandardForTesting(nullptr);
        tp::setCurrentClock(nullptr);
    }

    // Forgets the haptics and requests that connecting caused, so a test counts only what it
    // triggers afterwards.
    void pair() {
        ASSERT_TRUE(tp::runUntilDone(store->connect(computer->baseURL(), pairingToken), std::chrono::seconds(10)));
        tp::clearRecordedHaptics();
        computer->clearRequests();
    }
    void setLanguage(bool arabic) { settings->language = arabic ? AppLanguage::arabic : AppLanguage::english; }
    // Call after pair(): the list must already hold the project.
    RemoteWorkspace workspace() const {
        EXPECT_FALSE(store->workspaces.peek().empty());
        return store->workspaces.peek().front();
    }
    // Dismissing the view only raises the dismissals counter. The scene is a shared object that
    // nobody here owns, so its pointer is built with an empty owner and never deletes it.
    ui::View around(ui::View v) {
        return v
            .transformEnvironment([this](ui::Environment& env) {
                env.dismiss = ui::EnvironmentAction([this] { ++dismissals; });
            })
            .environmentObject(std::shared_ptr<tp::Scene>(std::shared_ptr<void>(), &tp::Scene::shared()))
            .environmentObject(settings)
            .environmentObject(store);
    }
    // The requests the companion received whose path ends with the suffix.
    std::size_t requestsTo(const std::string& suffix) const {
        // A path shorter than the suffix is skipped before the subtraction, which would otherwise
        // wrap around. With "/list", a path "/a/list" is compared from position 2.
        std::size_t n = 0;
        for (const auto& r : computer->requests())
            if (r.path.size() >= suffix.size() && r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0)
                ++n;
        return n;
    }
};

}  // namespace talvo::workspace_test
