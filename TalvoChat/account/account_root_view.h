#pragma once
// The account tab: the sign-in gate around the dashboard's navigation stack, and the
// screens that stack can push.
#include <string>

#include "platform/ui/view.h"

namespace talvo {

// The screens the dashboard pushes, by value; the stack builds each from its case.
enum class AccountScreen { employees, devices, releases, following, github, connections, profile, billing, admin };

// A followed creator's public profile, pushed from the following screen.
struct CreatorProfileRoute {
    std::string handle;
    bool operator==(const CreatorProfileRoute&) const = default;
};

// The screen a case stands for, constructed without arguments.
ui::View accountScreen(AccountScreen screen);
ui::View creatorProfile(const CreatorProfileRoute& route);

struct AccountRootView {
    ui::View body(ui::Context& c) const;
    bool operator==(const AccountRootView&) const = default;
};

}  // namespace talvo
