#pragma once
// The app entry: creates the nine state holders once, in a fixed order, keeps them for the
// life of the process, and builds the root content with all of them in the environment.
#include <memory>

#include "platform/ui/view.h"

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

class TalvoChatApp {
    // Owners first, in the order the holders are made: members are built in declaration
    // order, and each holder may use only those made before it.
    bool deviceIdentityWired_;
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
    // Wires the shared device identity to the network, then creates the holders. Main
    // thread, after the application object exists.
    TalvoChatApp();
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
    // `content` with the nine holders, and where service pictures come from, in its environment.
    ui::View withHolders(ui::View content) const;
};

}  // namespace talvo
