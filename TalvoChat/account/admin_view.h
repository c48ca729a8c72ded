#pragma once
// The staff console: system alerts and deploys, project review, users, invites and promo
// codes, and the provider balance. It talks to the service client directly; every list
// lives here and is fetched again after each change. Only an administrator's session gets
// past the header.
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/admin_records.h"
#include "TalvoChat/model/json_value.h"
#include "platform/async/observation.h"
#include "platform/async/task.h"
#include "platform/ui/style.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
class TalvoAppAPI;

class AdminView {
public:
    enum class Tab { alerts, review, users, invites, promos };

    // The console's state, shared with the tasks its buttons start, which finish even when
    // the screen has gone.
    struct Console : platform::Observable {
        // The console's requests go to `service`; without one, to the process's client.
        Console();
        explicit Console(TalvoAppAPI& service) : service(service) {}
        TalvoAppAPI& service;
        platform::Field<Tab> tab{Tab::alerts};
        platform::Field<std::vector<SystemAlert>> alerts{{}, platform::NotifyPolicy::always};
        platform::Field<std::vector<ProjectReport>> reports{{}, platform::NotifyPolicy::always};
        platform::Field<std::vector<AdminProject>> projects{{}, platform::NotifyPolicy::always};
        platform::Field<std::vector<Invite>> invites{{}, platform::NotifyPolicy::always};
        platform::Field<std::vector<Promo>> promos{{}, platform::NotifyPolicy::always};
        platform::Field<std::vector<AdminUser>> users{{}, platform::NotifyPolicy::always};
        platform::Field<std::string> userScope{"member"};
        platform::Field<std::optional<JSONValue>> balance, deploy;
        platform::Field<std::optional<std::string>> error;
        platform::Field<std::string> inviteEmail, inviteName, promoCode;
        platform::Field<std::string> promoValue{"20"}, promoMax{"100"};
        // Loads and form submissions under way: loading until the last of them ends.
        platform::Field<int> running{0};
        bool isLoading() const { return running.get() > 0; }
        // The newest load of each tab; an older one's answer is dropped.
        std::map<Tab, std::uint64_t> newestLoad;
    };
    struct State {
        // Made on the first evaluation, on the environment's service client.
        std::shared_ptr<Console> console;
    };

    ui::View body(ui::Context& c, State& s) const;

    using Shared = std::shared_ptr<Console>;
    // Counts one load or form submission for as long as it runs.
    struct Running {
        explicit Running(Shared c) : console(std::move(c)) { console->running.set(console->running.peek() + 1); }
        ~Running() { console->running.set(console->running.peek() - 1); }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;
        Shared console;
    };
    // Fetches the current tab's data (administrators only).
    static platform::Task<void> load(Shared console, AccountStore* session);
    static platform::Task<void> loadDeployStatus(Shared console);
    static platform::Task<void> redeploy(Shared console);
    static ui::Color severityColor(const std::optional<std::string>& severity);

    // Review and users: a POST, then the current tab again on success.
    static platform::Task<void> postProjectAction(Shared console, AccountStore* session, JSONValue::Object body);
    static platform::Task<void> runUserAction(Shared console, AccountStore* session, JSONValue::Object body);
    static void selectUserScope(const Shared& console, AccountStore* session, const std::string& scope);

    // Invites and promos.
    static platform::Task<void> sendInvite(Shared console, AccountStore* session);
    static platform::Task<void> removeInvite(Shared console, AccountStore* session, Invite invite);
    static platform::Task<void> createPromo(Shared console, AccountStore* session);
    static platform::Task<void> removePromo(Shared console, AccountStore* session, Promo promo);
    // The promo form's numbers: the discount as a decimal number (POSIX, exponent allowed),
    // the maximum uses as a whole number; an empty field takes its shown default; none when
    // the text does not read.
    static std::optional<double> discountValue(const std::string& text);
    static std::optional<std::int64_t> maximumUses(const std::string& text);
    // "20.000000% · 3/∞"
    static std::string promoTerms(const Promo& promo);

private:
    ui::View header(ui::Context& c, const Shared& console) const;
    ui::View tabPicker(ui::Context& c, const Shared& console) const;
    ui::View balanceCard(ui::Context& c, const JSONValue& balance) const;
    ui::View alertsTab(ui::Context& c, const Shared& console) const;
    ui::View alertCard(const SystemAlert& alert) const;
    ui::View reviewTab(ui::Context& c, const Shared& console) const;
    ui::View reportCard(ui::Context& c, const Shared& console, const ProjectReport& report) const;
    ui::View projectCard(ui::Context& c, const Shared& console, const AdminProject& project) const;
    ui::View usersTab(ui::Context& c, const Shared& console) const;
    ui::View userScopeChips(ui::Context& c, const Shared& console) const;
    ui::View userRow(ui::Context& c, const Shared& console, const AdminUser& user) const;
    ui::View userActions(ui::Context& c, const Shared& console, const AdminUser& user) const;
    ui::View userMenu(ui::Context& c, const Shared& console, const AdminUser& user) const;
    ui::View invitesTab(ui::Context& c, const Shared& console) const;
    ui::View inviteForm(ui::Context& c, const Shared& console) const;
    ui::View inviteRow(ui::Context& c, const Shared& console, const Invite& invite) const;
    ui::View promosTab(ui::Context& c, const Shared& console) const;
    ui::View promoForm(ui::Context& c, const Shared& console) const;
    ui::View promoRow(ui::Context& c, const Shared& console, const Promo& promo) const;
};

}  // namespace talvo
