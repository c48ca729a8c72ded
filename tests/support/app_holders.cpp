#include "tests/support/app_holders.h"

#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/testing.h"
#include "platform/secure/device_key.h"
#include "platform/ui/testing/harness.h"

#include <filesystem>

namespace talvo::test {

namespace {

// Copies the environment it is built in through a shared pointer, so the value outlives the view
// and its harness.
struct EnvironmentProbe {
    std::shared_ptr<ui::Environment> seen;
    ui::View body(ui::Context& c) const {
        *seen = c.environment();
        return ui::View();
    }
};

}  // namespace

AppHolders::AppHolders() = default;
AppHolders::~AppHolders() = default;

bool AppHolders::start() {
    // A port of 0 means failure, and it returns before any global is replaced.
    if (server.start() == 0) return false;
    platform::Defaults::setStandardForTesting(defaults.get());
    platform::setSystemKeychainForTesting(&keychain);
    std::filesystem::remove_all(ConversationStore::defaultFileURL().parent_path());
    service = std::make_unique<TalvoAppAPI>();
    return true;
}

TalvoChatApp& AppHolders::make() { return make(testDependencies()); }

// A service already set in deps is kept. A second call builds the new app before destroying the
// old one, and references returned earlier then dangle.
TalvoChatApp& AppHolders::make(TalvoChatApp::Dependencies deps) {
    if (!deps.service) deps.service = service.get();
    app = std::make_unique<TalvoChatApp>(std::move(deps));
    return *app;
}

std::unique_ptr<TalvoAPI> AppHolders::unsignedChatClient() {
    // The signer leaves each request untouched, so nothing is added to identify the device.
    return std::make_unique<TalvoAPI>(TalvoAPI::Signer([](platform::HttpRequest&) {}));
}

TalvoChatApp::Dependencies AppHolders::testDependencies() {
    TalvoChatApp::Dependencies deps;
    deps.wireDeviceIdentity = [this] { wireTestDeviceIdentity(); };
    return deps;
}

void AppHolders::wireTestDeviceIdentity() {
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

ui::View AppHolders::withHolders(ui::View content) const { return app->withHolders(std::move(content)); }

ui::Environment AppHolders::environment() const {
    auto seen = std::make_shared<ui::Environment>();
    ui::Harness probe(withHolders(ui::View(EnvironmentProbe{seen})));
    probe.update();
    return *seen;
}

void AppHolders::stop() {
    // The app goes first because it holds a plain pointer to the service.
    app.reset();
    // The test's own client goes with the holders, before queued events run: a request a
    // screen left running ends with it instead of answering a holder that is gone.
    service.reset();
    platform::processPendingEvents();
    DeviceAuth::shared().unlink();
    // Static, so it outlives this object, as the shared identity does. Reconfiguring also replaces
    // the browser callback, which captures this.
    static platform::ScriptedKeychain idleKeychain;
    DeviceAuth::Dependencies idle;
    idle.keyStorage = std::make_shared<platform::KeychainDeviceKeyStorage>(idleKeychain);
    DeviceAuth::configureShared(std::move(idle));
    server.stop();
    platform::setSystemKeychainForTesting(nullptr);
    platform::Defaults::setStandardForTesting(nullptr);
}

}  // namespace talvo::test
