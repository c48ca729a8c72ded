#pragma once
// The account dashboard: the signed-in user's greeting, role, plan, credits and API key,
// the shortcuts to the other tabs and to every account screen, the desktop studio release,
// the observer's audit and the sign-out. Everything shown is read from the account store.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct ReleaseInfo;

class AccountDashboardView {
public:
    struct State {
        bool showKey = false;
        bool showSignOut = false;
        // Shared with the task that clears it 1.4 s after a copy.
        std::shared_ptr<platform::Field<bool>> copiedKey = std::make_shared<platform::Field<bool>>(false);
    };

    ui::View body(ui::Context& c, State& s) const;

    // The greeting for an hour of the day (0 to 23).
    static std::string greeting(int hour, ResolvedLanguage language);
    // The hour of the current date in the device's time zone.
    static int currentHour();
    // The whole greeting line: the greeting, "، " and the first name (or the display name).
    static std::string greetingLine(const AccountStore& session, int hour, ResolvedLanguage language);
    struct RoleBadge {
        std::string text;
        bool admin = false;  // tinted Theme.warning, else Theme.accent
    };
    static RoleBadge roleBadge(const AccountStore& session, ResolvedLanguage language);
    // The platform keys that get a download chip, in the fixed order windows, mac, linux.
    static std::vector<std::string> platformChips(const ReleaseInfo& release);
    // Puts the key on the pasteboard, plays a success haptic and shows the check mark for 1.4 s.
    static void copyKey(const std::string& key, const std::shared_ptr<platform::Field<bool>>& copiedKey);
    static void requestSignOut(State& s) { s.showSignOut = true; }
    // Shown only to an observer whose account carries audit entries.
    static bool showsObserverAudit(const AccountStore& session);

private:
    // The upper half (account_dashboard_view.cpp).
    ui::View header(ui::Context& c, State& s) const;
    ui::View planCard(ui::Context& c) const;
    ui::View apiKeyCard(ui::Context& c, State& s) const;
    // The lower half (account_dashboard_sections.cpp).
    ui::View shortcutGrid(ui::Context& c) const;
    ui::View releaseCard(ui::Context& c) const;
    ui::View platformChip(ui::Context& c, const std::string& key) const;
    ui::View observerAuditCard(ui::Context& c) const;
    ui::View footer(ui::Context& c, State& s) const;
    ui::View accountFacts(ui::Context& c) const;
};

}  // namespace talvo
