#pragma once
// The app entry: creates the nine state holders once, in a fixed order, keeps them for the
// life of the process, and builds the root content with all of them in the environment.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "platform/ui/view.h"

namespace talvo::platform {
class Scene;
}

namespace talvo {

class AppSettings;
class ChatStore;
class ComputerStore;
class AccountStore;
class AppNavigation;
class StudioStore;
class ExploreStore;
class CreateStore;
class ProjectsStore;
struct ServiceImageSource;
class DeviceAuth;
class TalvoAppAPI;
class TalvoAPI;

// What the app entry builds its holders on. The defaults are the process's own: the shared
// device identity wired to the network, the shared service client, the scene, a chat client
// signed by the device identity and the conversation file in the app's data folder. The
// holders read the user defaults and the keychain of the process (platform::Defaults's
// standard one, the system keychain); a test swaps those through the platform's switches.
struct TalvoChatAppDependencies {
    // Runs first, before any holder is made.
    std::function<void()> wireDeviceIdentity = wireNetworkDeviceIdentity;
    // Absent: DeviceAuth::shared(), TalvoAppAPI::shared(), platform::Scene::shared(). Borrowed:
    // each must outlive the app.
    DeviceAuth* deviceIdentity = nullptr;
    TalvoAppAPI* service = nullptr;
    platform::Scene* scene = nullptr;
    // The chat store's client; absent: one signed by the device identity.
    std::function<std::unique_ptr<TalvoAPI>()> chatClient;
    // Where the conversations are kept; absent: the app's conversation file.
    std::optional<std::filesystem::path> conversationsFile;

    // The app's wiring of the shared device identity: the network transport, the app's key
    // storage, the browser, and its web session's cookies in a private file next to the
    // app's other data.
    static void wireNetworkDeviceIdentity();
};

class TalvoChatApp {
public:
    using Dependencies = TalvoChatAppDependencies;

private:
    // Owners first, in the order the holders are made: members are built in declaration
    // order, and each holder may use only those made before it.
    Dependencies deps_;  // after wiring, every pointer set
    std::shared_ptr<AppSettings> settings_;
    std::shared_ptr<AccountStore> account_;
    std::shared_ptr<ChatStore> chat_;
    std::shared_ptr<ComputerStore> computer_;
    std::shared_ptr<AppNavigation> navigation_;
    std::shared_ptr<StudioStore> studio_;
    std::shared_ptr<ExploreStore> explore_;
    std::shared_ptr<CreateStore> create_;
    std::shared_ptr<ProjectsStore> projects_;
    // Not a holder: where the views' service pictures come from.
    std::shared_ptr<ServiceImageSource> images_;

public:
    // Wires the device identity, then creates the holders. Main thread, after the
    // application object exists.
    TalvoChatApp();
    explicit TalvoChatApp(Dependencies dependencies);
    ~TalvoChatApp();
    TalvoChatApp(const TalvoChatApp&) = delete;
    TalvoChatApp& operator=(const TalvoChatApp&) = delete;

    AppSettings& settings;
    ChatStore& chat;
    ComputerStore& computer;
    AccountStore& account;
    AppNavigation& navigation;
    StudioStore& studio;
    ExploreStore& explore;
    CreateStore& create;
    ProjectsStore& projects;

    // The root view with every holder in the environment, the locale, layout direction,
    // colour scheme and tint of the settings (rebuilt when the language or appearance
    // changes), and the launch task that restores the account session when first shown.
    ui::View rootContent();
    // `content` with the nine holders in its environment, and beside them the device
    // identity, the scene, the service client and where service pictures come from.
    ui::View withHolders(ui::View content) const;
};

}  // namespace talvo
