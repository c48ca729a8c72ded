// The console's frame (header, tab picker, banner, balance), its loader and the alerts tab;
// the other tabs are in admin_review_users.cpp and admin_invites_promos.cpp.
#include "platform/ui/bidi.h"
#include "TalvoChat/account/admin_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Tab = AdminView::Tab;
using Running = AdminView::Running;


// An absent list becomes an empty one, so the tab shows its empty state and the views need no
// separate case. The argument is taken by value so that its contents can be moved out.
template <class T>
std::vector<T> orEmpty(std::optional<std::vector<T>> list) {
    return list ? std::move(*list) : std::vector<T>{};
}

// Fetches one tab's lists and applies them unless a newer load of the tab was started meanwhile.
Task<void> fetch(AdminView::Shared c, Tab tab, std::uint64_t ticket) {
    // The list requests below are awaited without settle, so their failures leave this coroutine
    // and are dealt with in load. The list on screen then keeps its previous content.
    TalvoAppAPI& api = c->service;
    // Has to be asked again after each await, since another load may have started while this one
    // was suspended.
    const auto newest = [c, tab, ticket] { return c->newestLoad[tab] == ticket; };
    switch (tab) {
        case Tab::alerts: {
            auto answer = co_await api.listAdminAlerts(50);
            // Leaving here also saves the balance request, which the newer load will make for
            // itself.
            if (!newest()) co_return;
            c->alerts.set(orEmpty(std::move(answer.alerts)));
            // The balance is a side card: without it the card goes, nothing is said.
            auto balance = co_await platform::settle(api.requestJSON("/admin/balance", "GET"));
            // A cancelled request says nothing about the balance, so the card keeps what it had.
            // Another failure stores an empty value, which removes the card.
            if (newest() && !balance.cancelled()) c->balance.set(std::move(balance.value));
            break;
        }
        case Tab::review: {
            auto answer = co_await api.listAdminProjects();
            if (!newest()) co_return;
            // Both lists come from one answer and are set together with no await between them, so
            // they belong to the same moment.
            c->reports.set(orEmpty(std::move(answer.reports)));
            c->projects.set(orEmpty(std::move(answer.projects)));
            break;
        }
        case Tab::users: {
            // The scope is read when the request is made. A later change of scope goes through
            // selectUserScope, whose load takes a new ticket and so makes this answer stale.
            auto answer = co_await api.listAdminUsers(0, c->userScope.peek());
            if (newest()) c->users.set(orEmpty(std::move(answer.users)));
            break;
        }
        case Tab::invites: {
            auto answer = co_await api.listInvites();
            if (newest()) c->invites.set(orEmpty(std::move(answer.invites)));
            break;
        }
        case Tab::promos: {
            auto answer = co_await api.listPromos();
            if (newest()) c->promos.set(orEmpty(std::move(answer.promos)));
            break;
        }
    }
}

// Serves both deploy buttons: GET asks for the status and POST starts a deployment. Either answer
// replaces the JSON shown in the alerts tab, and a failure leaves the last answer there and goes
// to the banner.
Task<void> deployCall(AdminView::Shared c, std::string method) {
    std::optional<JSONObject> body;
    // A POST carries an empty JSON object, while a GET is sent with no body at all.
    if (method == "POST") body = JSONObject{};
    auto answer = co_await platform::settle(c->service.requestJSON("/admin/deploy", method, {}, std::move(body)));
    if (answer) c->deploy.set(std::move(*answer));
    else showFailure(c->error, answer.failure);
}

// The label of each tab in the picker, in order.
struct TabLabel {
    // This value is what the picker writes to the console's tab, and both body and fetch switch on
    // it.
    Tab tab;
    const char* english;
    const char* arabic;
};
// The order here is the order on screen. A tab missing from this table could not be picked, even
// though body and fetch have a case for it.
constexpr TabLabel tabLabels[] = {
    {Tab::alerts, "Alerts", "التنبيهات"}, {Tab::review, "Review", "المراجعة"}, {Tab::users, "Users", "الأعضاء"},
    {Tab::invites, "Invites", "الدعوات"}, {Tab::promos, "Promos", "الأكواد"},
};

}  // namespace

// Reloads the selected tab. The view's first task, the refresh button, a change of tab or scope
// and each successful change of data all come through here, so loads can overlap. Each takes a
// ticket from its tab's counter: if two refreshes take 5 and 6, the answer to 5 is dropped even
// when it arrives last.
Task<void> AdminView::load(Shared c, AccountStore* session) {
    // The page starts this load for other accounts too, so the test here keeps them from sending
    // requests; body only decides what is drawn.
    if (!session->isAdmin()) co_return;
    const Running running{c};
    // The old failure is cleared before the request and not after it, so the banner does not stand
    // over a load that may succeed.
    c->error.set(std::nullopt);
    const Tab tab = c->tab.peek();
    // The tab is read once and kept, because the selection can change during the await and the
    // ticket must be compared with the counter it came from. Counters are separate, so a load of
    // one tab does not make another tab's load stale.
    const std::uint64_t ticket = ++c->newestLoad[tab];
    const auto fetched = co_await platform::settle(fetch(c, tab, ticket));
    // Only the newest load of the tab speaks; an older one's failure is out of date.
    if (!fetched && c->newestLoad[tab] == ticket) showFailure(c->error, fetched.failure);
}

// Deploy calls take no ticket and do not run load, so the lists are not fetched again by them.
Task<void> AdminView::loadDeployStatus(Shared c) { co_await deployCall(std::move(c), "GET"); }
Task<void> AdminView::redeploy(Shared c) { co_await deployCall(std::move(c), "POST"); }

// The match is exact, so an absent or unfamiliar severity gets the accent colour.
Color AdminView::severityColor(const std::optional<std::string>& severity) {
    if (severity == "critical") return Theme::danger;
    if (severity == "warning") return Theme::warning;
    return Theme::accent;
}

// Serves callers that have no view context. body passes the client from the environment instead.
AdminView::Console::Console() : Console(TalvoAppAPI::shared()) {}

// Draws the page from the console, which the handlers and tasks change. An account without admin
// rights gets only the header and the lock message, with no picker or tab.
View AdminView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    // The console is made once and kept in the view's state. Making it on each build would lose
    // the lists, the selected tab and the half-typed forms.
    if (!s.console) s.console = std::make_shared<Console>(c.env<TalvoAppAPI>());
    const Shared console = s.console;

    std::vector<View> content{header(c, console)};
    if (!session.isAdmin()) {
        content.push_back(View(TalvoEmptyState{"lock", tr(lang, "Admin access required", "صلاحية إدارية مطلوبة"),
                                               tr(lang, "This page is only for Talvo admins.", "هذه الصفحة تظهر لأدمن تالفو فقط."),
                                               std::nullopt, {}}));
    } else {
        content.push_back(tabPicker(c, console));
        // The banner is common to all tabs and stands above the tab's content, so a failure from
        // an action in a row is shown here too.
        if (const auto& error = console->error()) content.push_back(View(TalvoErrorBanner{*error, {}}));
        View tabContent;
        switch (console->tab()) {
            case Tab::alerts: tabContent = alertsTab(c, console); break;
            case Tab::review: tabContent = reviewTab(c, console); break;
            case Tab::users: tabContent = usersTab(c, console); break;
            case Tab::invites: tabContent = invitesTab(c, console); break;
            case Tab::promos: tabContent = promosTab(c, console); break;
        }
        content.push_back(tabContent);
        // The balance is fetched with the alerts but drawn under whichever tab is selected, so
        // once loaded it stays in view after a change of tab.
        if (const auto& balance = console->balance()) content.push_back(balanceCard(c, *balance));
    }
    // The first load is returned to the page as a task, while the handler for a change of tab
    // returns nothing and so has to detach its load. Picking a tab only writes the selection; this
    // handler is what fetches its data.
    return accountPage({.navigationTitle = tr(lang, "Admin", "الإدارة"), .spacing = 12}, std::move(content))
        .task([console, store] { return load(console, store); })
        .onChange(console->tab(), [console, store] { load(console, store).detach(); });
}

// Refreshing goes through load, so it fetches the tab that is selected at the time of the tap and
// clears the banner first.
View AdminView::header(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    return View(TalvoPageTitle{
        tr(lang, "Admin", "الإدارة"),
        tr(lang, "System alerts, project review, invites and promo codes.", "تنبيهات النظام، مراجعة المشاريع، الدعوات والأكواد."),
        "shield.lefthalf.filled",
        View(GlassCircle{"arrow.clockwise", 40, Color::primary, [console, store] { load(console, store).detach(); }})
            .accessibilityLabel(tr(lang, "Refresh", "تحديث"))
            .accessibilityIdentifier("admin.reload")});
}

// The picker is bound straight to the console's tab, so it needs no handler of its own; the change
// is noticed in body.
View AdminView::tabPicker(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<std::tuple<Tab, std::string, std::string>> items;
    for (const TabLabel& label : tabLabels) items.emplace_back(label.tab, "", tr(lang, label.english, label.arabic));
    return View(TalvoSegmented<Tab>{std::move(items), Binding<Tab>::of(console->tab), Theme::accent})
        .accessibilityIdentifier("admin.tabs");
}

// The balance is shown as the JSON the service sent, so its fields are not interpreted here and
// may change without breaking the card.
View AdminView::balanceCard(Context& c, const JSONValue& balance) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    return View(TalvoCard{16, VStack(HAlign::leading, 6, {
                                  View(TalvoSectionHeader{.title = tr(lang, "Provider balance", "رصيد المزود")}),
                                  View(TalvoJSONView{balance, 180}),
                              })});
}

// The deploy buttons stand above the list and work without it. They need no store, as a deploy
// call is not followed by a load.
View AdminView::alertsTab(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> rows{HStack(VAlign::center, 8, {
        View(TalvoSecondaryButton{tr(lang, "Deploy status", "حالة النشر"), "arrow.clockwise", std::nullopt,
                                  [console] { loadDeployStatus(console).detach(); }})
            .accessibilityIdentifier("admin.deployStatus"),
        View(TalvoSecondaryButton{tr(lang, "Deploy", "نشر"), "arrow.up.circle", std::nullopt,
                                  [console] { redeploy(console).detach(); }})
            .accessibilityIdentifier("admin.deploy"),
        Spacer(),
    })};
    // The last deploy answer, of either kind, is shown until a newer one replaces it; before the
    // first there is nothing here.
    if (const auto& deploy = console->deploy()) rows.push_back(View(TalvoJSONView{*deploy, 160}));
    const auto& alerts = console->alerts();
    if (alerts.empty()) {
        rows.push_back(View(TalvoEmptyState{"checkmark.shield", tr(lang, "No alerts", "لا تنبيهات"),
                                            tr(lang, "The system is quiet right now.", "النظام هادئ حاليًا."), std::nullopt, {}}));
    } else {
        for (const SystemAlert& alert : alerts) rows.push_back(alertCard(alert).id(Id(alert.id)));
    }
    return VStack(HAlign::leading, 9, std::move(rows));
}

// The severity appears only as a colour, shared by the dot and the state text. An alert without a
// title is named by its kind, and without either by the word "alert"; a missing state is shown as
// "open".
View AdminView::alertCard(const SystemAlert& alert) const {
    const Color tint = severityColor(alert.severity);
    std::vector<View> rows{HStack(VAlign::center, 6, {
        Circle().fill(tint).frame(7, 7),
        Text(outsideText(alert.title.value_or(alert.kind.value_or("alert")))).font(Font::system(13, Weight::semibold)),
        Spacer(),
        Text(alert.state.value_or("open")).font(Font::system(9.5, Weight::semibold)).foregroundStyle(tint),
    })};
    if (alert.detail)
        rows.push_back(Text(*alert.detail).font(Font::system(11)).foregroundStyle(Hierarchy::secondary).lineLimit(3));
    // A missing count means the alert was seen once and gives "×1". The kind is repeated here
    // because the headline shows it only when there is no title.
    rows.push_back(HStack(VAlign::center, 8, {
                       Text("×" + std::to_string(alert.occurrences.value_or(1))),
                       Text(relativeDateText(alert.lastSeenAt)),
                       Spacer(),
                       Text(alert.kind.value_or("")),
                   })
                       .font(Font::system(9))
                       .foregroundStyle(Hierarchy::tertiary));
    return View(TalvoCard{16, VStack(HAlign::leading, 5, std::move(rows))});
}

}  // namespace talvo
