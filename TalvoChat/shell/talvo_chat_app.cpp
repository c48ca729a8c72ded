#include "TalvoChat/shell/talvo_chat_app.h"

#include "TalvoChat/chat/chat_store.h"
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

// The shared device identity talks to the service over the network and keeps its web
// session's cookies in a private file next to the app's other data.
bool wireDeviceIdentity() {
    DeviceAuth::Dependencies deps;
    deps.transport = makeNetDeviceTransport(platform::applicationSupportDirectory() / "TalvoChat" / "web-session.cookies");
    // configureShared replaces every dependency, the key's storage included.
    deps.keyStorage = std::make_shared<AppDeviceKeyStorage>();
    deps.openBrowser = [](const std::string& url) { platform::openURL(url); };
    deps.deviceName = platform::deviceName();
    deps.appVersion = TALVO_APP_VERSION;
    DeviceAuth::configureShared(std::move(deps));
    return true;
}

// The settings hand their web base URL to the shared service client from the start, before
// the account store reads the stored one for it.
std::shared_ptr<AppSettings> makeSettings() {
    auto settings = std::make_shared<AppSettings>();
    handWebBaseURL(*settings);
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

TalvoChatApp::TalvoChatApp()
    : deviceIdentityWired_(wireDeviceIdentity()),
      settings_(makeSettings()),
      account_(std::make_shared<AccountStore>(makeAppAccountService(TalvoAppAPI::shared()), &DeviceAuth::shared())),
      // The marks time each step of construction for the start-up report.
      chat_((platform::markStartupPhase("settings and secrets"), std::make_shared<ChatStore>(*settings_))),
      computer_((platform::markStartupPhase("conversations"), std::make_shared<ComputerStore>(*settings_, *account_))),
      navigation_(std::make_shared<AppNavigation>(AppTab::chat)),
      // The model id is copied once: later changes of the setting do not reach the studio.
      studio_(std::make_shared<StudioStore>(*account_, settings_->modelID.peek())),
      explore_(std::make_shared<ExploreStore>(*account_)),
      create_(std::make_shared<CreateStore>(*account_)),
      projects_(std::make_shared<ProjectsStore>(*account_)),
      images_(std::make_shared<ServiceImageSource>(serviceImageSource())),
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
    // The scene is the platform's own, shared by the whole process: borrowed, not owned.
    std::shared_ptr<platform::Scene> scene(std::shared_ptr<void>(), &platform::Scene::shared());
    return content.environmentObject(std::move(scene))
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
