#pragma once
// The whole app on the service stand-in: the app entry with its nine holders, in-memory
// user defaults and keychain, the manual clock, and a harness showing the root content.
// Tests using it link talvo_test_app.
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/async/clock.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/system/haptics.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/app_holders.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace talvo::shell_test {

namespace tp = talvo::platform;
using standin::ServiceStandin;

inline ui::HarnessOptions rootOptions(bool arabic = false, bool dark = false) {
    return ui::HarnessOptions::variant(arabic, dark);
}

struct RootFixture : ::testing::Test {
    test::AppHolders holders;
    ServiceStandin& server = holders.server;
    std::unique_ptr<tp::Defaults>& defaults = holders.defaults;
    tp::ScriptedKeychain& keychain = holders.keychain;
    tp::ManualClock clock;
    std::vector<std::string> opened;
    std::unique_ptr<TalvoChatApp>& app = holders.app;
    std::unique_ptr<ui::Harness> harness;

    void SetUp() override;
    void TearDown() override;

    // Starts the app and shows its root content: the app's own wiring of the device
    // identity and the process's service client, as in the app.
    ui::Harness& launch(ui::HarnessOptions options = rootOptions());
    // Ends this run of the app (as a quit would) and starts it again.
    ui::Harness& relaunch(ui::HarnessOptions options = rootOptions());

    void settle();
    // Lets loopback answers arrive (the clock stays put) until cond holds.
    bool waitFor(const std::function<bool()>& cond);

    std::size_t count(const std::string& path) const;
    static std::size_t haptics(tp::Haptic kind);
    bool covered();
    std::size_t sheets();

    // Where snapshots() writes: build/snapshots/<snapshotArea>/.
    std::string snapshotArea = "shell";

    // The screen as it stands in English and Arabic, light and dark, to build/snapshots/<snapshotArea>/.
    void snapshots(const std::string& name);

    // A conversation with one exchange, made active directly.
    void openConversation(const std::string& title = "Trip plan");
};

}  // namespace talvo::shell_test
