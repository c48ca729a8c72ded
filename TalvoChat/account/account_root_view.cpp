/*
 * Builds the account tab in layers: a gate on the outside, a navigation stack inside it, and the
 * dashboard as the stack's first page. A dashboard link carries an AccountScreen value, which the
 * stack passes to accountScreen to get the view to push. The pushed screens are built without
 * arguments, except a creator's profile, which takes the handle from its route.
 */
#include "TalvoChat/account/account_root_view.h"

#include "TalvoChat/account/account_dashboard_view.h"
#include "TalvoChat/account/account_support.h"
#include "TalvoChat/account/admin_view.h"
#include "TalvoChat/account/billing_view.h"
#include "TalvoChat/account/devices_view.h"
#include "TalvoChat/account/following_view.h"
#include "TalvoChat/account/github_view.h"
#include "TalvoChat/account/mcp_connections_view.h"
#include "TalvoChat/account/profile_editor_view.h"
#include "TalvoChat/account/releases_list_view.h"
#include "TalvoChat/create/employees_view.h"
#include "TalvoChat/explore/public_profile_view.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity_screens/login_view.h"
#include "platform/ui/navigation.h"

namespace talvo {

using namespace ui;

namespace {

// Where a screen that another section builds will stand; until then it shows its title.
struct PendingScreen {
    std::string english;
    std::string arabic;
    std::string icon;
    View body(Context& c) const {
        const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
        const std::string title = tr(lang, english, arabic);
        return accountPage({.navigationTitle = title},
                           {View(TalvoPageTitle{title, std::nullopt, icon, std::nullopt})});
    }
    bool operator==(const PendingScreen&) const = default;
};

}  // namespace

// The switch has no default, so a compiler that checks enum switches can point out a newly added
// case with no screen.
View accountScreen(AccountScreen screen) {
    switch (screen) {
        case AccountScreen::devices: return View(DevicesView{});
        case AccountScreen::releases: return View(ReleasesListView{});
        case AccountScreen::following: return View(FollowingView{});
        case AccountScreen::profile: return View(ProfileEditorView{});
        case AccountScreen::billing: return View(BillingView{});
        case AccountScreen::github: return View(GitHubView{});
        case AccountScreen::connections: return View(MCPConnectionsView{});
        case AccountScreen::admin: return View(AdminView{});
        case AccountScreen::employees: return View(EmployeesView{});
    }
    // Reached only by a value outside the listed cases; it keeps the function from ending without
    // a return.
    return EmptyView();
}

View creatorProfile(const CreatorProfileRoute& route) { return View(PublicProfileView{route.handle}); }

View AccountRootView::body(Context&) const {
    // The destination is registered on the dashboard, inside the stack, and by type: each link
    // carrying an AccountScreen goes through this one function.
    const View stack = NavigationStack(View(AccountDashboardView{})
                                           .navigationDestination<AccountScreen>(accountScreen))
                           .tint(Theme::accent);
    // The gate wraps the whole stack, so it covers the pushed screens as well as the dashboard.
    return View(AccountGate{stack});
}

}  // namespace talvo
