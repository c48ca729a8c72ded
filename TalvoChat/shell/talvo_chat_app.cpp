#include "TalvoChat/shell/talvo_chat_app.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/chat/conversation_store.h"
#include "TalvoChat/chat/talvo_api.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/create/create_store.h"
#include "TalvoChat/explore/explore_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/app_account_service.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/identity/net_device_transport.h"
#include "TalvoChat/projects/projects_store.h"
#include "TalvoChat/service/foundation_hooks.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "TalvoChat/shell/root_view.h"
#include "TalvoChat/studio/studio_store.h"
#include "platform/app/process_support.h"
#include "platform/async/task.h"
#include "platform/store/folders.h"
#include "platform/system/device.h"
#include "platform/system/open_url.h"
#include "platform/system/scene.h"
#include "talvo_build_config.h"

namespace talvo {

namespace {

// Runs the wiring, then fills in the process's own objects where none were given.
TalvoChatApp::Dependencies wired(TalvoChatApp::Dependencies deps) {
    if (deps.wireDeviceIdentity) deps.wireDeviceIdentity();
    if (!deps.deviceIdentity) deps.deviceIdentity = &DeviceAuth::shared();
    if (!deps.service) deps.service = &TalvoAppAPI::shared();
    if (!deps.scene) deps.scene = &platform::Scene::shared();
    return deps;
}

std::unique_ptr<TalvoAPI> makeChatClient(const TalvoChatApp::Dependencies& deps) {
    if (deps.chatClient) return deps.chatClient();
    if (deps.deviceIdentity == &DeviceAuth::shared()) return std::make_unique<TalvoAPI>();
    DeviceAuth* device = deps.deviceIdentity;
    return std::make_unique<TalvoAPI>([device](platform::HttpRequest& request) { device->sign(request); });
}

ConversationStore conversationStore(const TalvoChatApp::Dependencies& deps) {
    return deps.conversationsFile ? ConversationStore(*deps.conversationsFile) : ConversationStore();
}

// The settings hand their web base URL to the shared service client from the start, before
// the account store reads the stored one for it.
std::shared_ptr<AppSettings> makeSettings(TalvoAppAPI& service) {
    auto settings = std::make_shared<AppSettings>();
    handWebBaseURL(*settings, service);
    return settings;
}

// What the app shows: the root view in the app's environment, with the launch task.
struct AppRootContent {
    const TalvoChatApp* app;
    ui::View body(ui::Context&) const {
        AccountStore* account = &app->account;
        // Reading the language and appearance here rebuilds this content when they change.
        return withAppPresentation(app->withHolders(ui::View(RootView{})), app->settings)
            .task([account] { return account->restoreSession(); });
    }
    bool operator==(const AppRootContent&) const = default;
};


}  // namespace

void TalvoChatAppDependencies::wireNetworkDeviceIdentity() {
    DeviceAuth::Dependencies deps;
    deps.transport = makeNetDeviceTransport(platform::applicationSupportDirectory() / "TalvoChat" / "web-session.cookies");
    // configureShared replaces every dependency, the key's storage included.
    deps.keyStorage = std::make_shared<AppDeviceKeyStorage>();
    deps.openBrowser = [](const std::string& url) { platform::openURL(url); };
    deps.deviceName = platform::deviceName();
    deps.appVersion = TALVO_APP_VERSION;
    DeviceAuth::configureShared(std::move(deps));
}

TalvoChatApp::TalvoChatApp() : TalvoChatApp(Dependencies{}) {}

TalvoChatApp::TalvoChatApp(Dependencies dependencies)
    : deps_(wired(std::move(dependencies))),
      settings_(makeSettings(*deps_.service)),
      account_(std::make_shared<AccountStore>(makeAppAccountService(*deps_.service), deps_.deviceIdentity)),
      // The marks time each step of construction for the start-up report.
      chat_((platform::markStartupPhase("settings and secrets"),
             std::make_shared<ChatStore>(*settings_, makeChatClient(deps_), conversationStore(deps_)))),
      computer_((platform::markStartupPhase("conversations"), std::make_shared<ComputerStore>(*settings_, *account_))),
      navigation_(std::make_shared<AppNavigation>(AppTab::chat)),
      // The model id is copied once: later changes of the setting do not reach the studio.
      studio_(std::make_shared<StudioStore>(*account_, *deps_.service, settings_->modelID.peek())),
      explore_(std::make_shared<ExploreStore>(*account_, *deps_.service)),
      create_(std::make_shared<CreateStore>(*account_, *deps_.service)),
      projects_(std::make_shared<ProjectsStore>(*account_, *deps_.service)),
      images_(std::make_shared<ServiceImageSource>(serviceImageSource(*deps_.service))),
      settings(*settings_),
      chat(*chat_),
      computer(*computer_),
      account(*account_),
      navigation(*navigation_),
      studio(*studio_),
      explore(*explore_),
      create(*create_),
      projects(*projects_) {
    platform::markStartupPhase("other holders");
}

TalvoChatApp::~TalvoChatApp() = default;

ui::View TalvoChatApp::withHolders(ui::View content) const {
    // The scene, the device identity and the service client are given: borrowed, not owned.
    std::shared_ptr<platform::Scene> scene(std::shared_ptr<void>(), deps_.scene);
    std::shared_ptr<DeviceAuth> device(std::shared_ptr<void>(), deps_.deviceIdentity);
    std::shared_ptr<TalvoAppAPI> service(std::shared_ptr<void>(), deps_.service);
    return content.environmentObject(std::move(scene))
        .environmentObject(std::move(device))
        .environmentObject(std::move(service))
        .environmentObject(images_)
        .environmentObject(settings_)
        .environmentObject(chat_)
        .environmentObject(computer_)
        .environmentObject(account_)
        .environmentObject(navigation_)
        .environmentObject(studio_)
        .environmentObject(explore_)
        .environmentObject(create_)
        .environmentObject(projects_);
}

ui::View TalvoChatApp::rootContent() { return ui::View(AppRootContent{this}); }

}  // namespace talvo
