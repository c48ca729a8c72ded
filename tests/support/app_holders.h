#pragma once
// The app's holder set as the app entry makes it, for tests that show a screen with the
// holders around it: the stand-in service, in-memory user defaults and keychain, a service
// client of the test's own, and withHolders(view) putting every holder in a view's
// environment exactly as the app does. Tests using it link talvo_shell and service_standin.
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/shell/talvo_chat_app.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"
#include "platform/store/defaults.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/standin_answers.h"
#include "tools/service-standin/standin.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace talvo::test {

class AppHolders {
    struct EnvironmentProbe {
        std::shared_ptr<ui::Environment> seen;
        ui::View body(ui::Context& c) const {
            *seen = c.environment();
            return ui::View();
        }
    };

public:
    standin::ServiceStandin server;
    std::unique_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    platform::ScriptedKeychain keychain;
    // The service client the holders use unless make() is given another.
    std::unique_ptr<TalvoAppAPI> service;
    std::unique_ptr<TalvoChatApp> app;
    // Pages the device identity opened in the browser (with the wiring of wireTestDeviceIdentity).
    std::vector<std::string> browser;

    AppHolders() = default;
    AppHolders(const AppHolders&) = delete;
    AppHolders& operator=(const AppHolders&) = delete;

    // Starts the stand-in, puts the in-memory user defaults and keychain in place of the
    // process's, and empties the conversations' folder. False when the stand-in did not start.
    bool start() {
        if (server.start() == 0) return false;
        platform::Defaults::setStandardForTesting(defaults.get());
        platform::setSystemKeychainForTesting(&keychain);
        std::filesystem::remove_all(ConversationStore::defaultFileURL().parent_path());
        service = std::make_unique<TalvoAppAPI>();
        return true;
    }

    // Makes the holders as the app entry does. Unless `deps` says otherwise they use this
    // set's service client, and the shared device identity is wired by wireTestDeviceIdentity.
    TalvoChatApp& make() { return make(testDependencies()); }
    TalvoChatApp& make(TalvoChatApp::Dependencies deps) {
        if (!deps.service) deps.service = service.get();
        app = std::make_unique<TalvoChatApp>(std::move(deps));
        return *app;
    }

    // A chat client whose requests go out unsigned: the key in the settings is what they carry.
    static std::unique_ptr<TalvoAPI> unsignedChatClient() {
        return std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {}));
    }

    // What make() uses by default: everything the app's own, but the device identity wired
    // for a test (below) instead of the app's network wiring.
    TalvoChatApp::Dependencies testDependencies() {
        TalvoChatApp::Dependencies deps;
        deps.wireDeviceIdentity = [this] { wireTestDeviceIdentity(); };
        return deps;
    }

    // The shared device identity on the real transport without a cookie file, its key in this
    // set's keychain, the pages it opens recorded in `browser`; unlinked.
    void wireTestDeviceIdentity() {
        DeviceAuth::Dependencies deps;
        deps.transport = makeNetDeviceTransport(std::nullopt);
        deps.keyStorage = std::make_shared<platform::KeychainDeviceKeyStorage>(keychain);
        deps.openBrowser = [this](const std::string& url) { browser.push_back(url); };
        deps.deviceName = "Test phone";
        deps.appVersion = "1.1";
        DeviceAuth::configureShared(std::move(deps));
        // The shared identity outlives each test: start every one unlinked.
        DeviceAuth::shared().unlink();
    }

    // `content` with the holders in its environment, as the app shows its root view.
    ui::View withHolders(ui::View content) const { return app->withHolders(std::move(content)); }

    // The environment a view shown withHolders sees, for calling an operation that reads
    // its holders from there (as a screen's actions do) without a screen.
    ui::Environment environment() const {
        auto seen = std::make_shared<ui::Environment>();
        ui::Harness probe(withHolders(ui::View(EnvironmentProbe{seen})));
        probe.update();
        return *seen;
    }

    // Drops the holders, leaves the shared device identity unlinked on an idle keychain,
    // stops the stand-in and gives the process its own defaults and keychain back.
    void stop() {
        app.reset();
        // The test's own client goes with the holders, before queued events run: a request a
        // screen left running ends with it instead of answering a holder that is gone.
        service.reset();
        platform::processPendingEvents();
        DeviceAuth::shared().unlink();
        static platform::ScriptedKeychain idleKeychain;
        DeviceAuth::Dependencies idle;
        idle.keyStorage = std::make_shared<platform::KeychainDeviceKeyStorage>(idleKeychain);
        DeviceAuth::configureShared(std::move(idle));
        server.stop();
        platform::setSystemKeychainForTesting(nullptr);
        platform::Defaults::setStandardForTesting(nullptr);
    }
};

}  // namespace talvo::test
