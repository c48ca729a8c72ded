#pragma once
// The app's holder set as the app entry makes it, for tests that show a screen with the
// holders around it: the stand-in service, in-memory user defaults and keychain, a service
// client of the test's own, and withHolders(view) putting every holder in a view's
// environment exactly as the app does. Tests using it link talvo_test_app.
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "tools/service-standin/standin.h"

#include <memory>
#include <string>
#include <vector>

namespace talvo::test {

class AppHolders {
public:
    standin::ServiceStandin server;
    std::unique_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    platform::ScriptedKeychain keychain;
    // The service client the holders use unless make() is given another.
    std::unique_ptr<TalvoAppAPI> service;
    std::unique_ptr<TalvoChatApp> app;
    // Pages the device identity opened in the browser (with the wiring of wireTestDeviceIdentity).
    std::vector<std::string> browser;

    AppHolders();
    ~AppHolders();
    AppHolders(const AppHolders&) = delete;
    AppHolders& operator=(const AppHolders&) = delete;

    // Starts the stand-in, puts the in-memory user defaults and keychain in place of the
    // process's, and empties the conversations' folder. False when the stand-in did not start.
    bool start();

    // Makes the holders as the app entry does. Unless `deps` says otherwise they use this
    // set's service client, and the shared device identity is wired by wireTestDeviceIdentity.
    TalvoChatApp& make();
    TalvoChatApp& make(TalvoChatApp::Dependencies deps);

    // A chat client whose requests go out unsigned: the key in the settings is what they carry.
    static std::unique_ptr<TalvoAPI> unsignedChatClient();

    // What make() uses by default: everything the app's own, but the device identity wired
    // for a test (below) instead of the app's network wiring.
    TalvoChatApp::Dependencies testDependencies();

    // The shared device identity on the real transport without a cookie file, its key in this
    // set's keychain, the pages it opens recorded in `browser`; unlinked.
    void wireTestDeviceIdentity();

    // `content` with the holders in its environment, as the app shows its root view.
    ui::View withHolders(ui::View content) const;

    // The environment a view shown withHolders sees, for calling an operation that reads
    // its holders from there (as a screen's actions do) without a screen.
    ui::Environment environment() const;

    // Drops the holders, leaves the shared device identity unlinked on an idle keychain,
    // stops the stand-in and gives the process its own defaults and keychain back.
    void stop();
};

}  // namespace talvo::test
