// The console's review tab (reported and moderated projects) and users tab (one scope of
// accounts, each with its role, status and early-access actions).
#include "TalvoChat/account/admin_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/ui/bidi.h"
#include "platform/ui/menu.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// Posts one action; on success the current tab is loaded again, on failure the text is shown.
Task<void> postAction(AdminView::Shared c, AccountStore* session, std::string path, JSONObject body) {
    // The path and the body are moved into the request, so neither may be used after this line. A
    // failure is returned as a value, which lets the code below choose between reloading and
    // showing it.
    const auto done = co_await platform::settle(c->service.requestJSON(std::move(path), "POST", {}, std::move(body)));
    // The reload is what brings the changed state to the screen; nothing is altered locally. It
    // also clears an earlier banner text, while a failure leaves the lists as they were.
    if (done) co_await AdminView::load(c, session);
    else showFailure(c->error, done.failure);
}

// One chip of the users tab. The value goes to the service as the scope of the user list and also
// ends the chip's accessibility identifier, while the two labels are only for display.
struct Scope {
    const char* english;
    const char* arabic;
    const char* symbol;
    const char* value;
};
// Observers are a plural scope; their role is "observer".
constexpr Scope scopes[] = {
    {"Members", "أعضاء", "person", "member"},
    {"Staff", "طاقم", "person.badge.key", "staff"},
    {"Observers", "مراقبون", "eye", "observers"},
};

// The email is what tells the service which account is meant. Callers add further entries to the
// result where an action needs them, such as the role for "setRole".
JSONObject userBody(const std::string& action, const AdminUser& user) {
    return JSONObject{{"action", JSONValue(action)}, {"email", JSONValue(user.email)}};
}

}  // namespace

// Reports and projects share this address. The body tells them apart: reportCard puts in a
// "reportId" and projectCard a "projectId".
Task<void> AdminView::postProjectAction(Shared c, AccountStore* session, JSONValue::Object body) {
    co_await postAction(std::move(c), session, "/admin/projects", std::move(body));
}

// Takes each action of the users tab, from suspending to deleting; the "action" entry in the body
// decides what happens.
Task<void> AdminView::runUserAction(Shared c, AccountStore* session, JSONValue::Object body) {
    co_await postAction(std::move(c), session, "/admin/users", std::move(body));
}

// The scope has to be stored before the load starts, because fetch reads it from the console when
// it makes the request. If an answer for the previous scope is still on its way, the new load's
// ticket makes fetch drop it, so it cannot overwrite the new list.
void AdminView::selectUserScope(const Shared& c, AccountStore* session, const std::string& scope) {
    c->userScope.set(scope);
    load(c, session).detach();
}

// The reports section, header included, is left out when there are no reports. The projects header
// stays even for an empty list and then shows "0".
View AdminView::reviewTab(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    const auto& reports = console->reports();
    const auto& projects = console->projects();
    std::vector<View> rows;
    if (!reports.empty()) {
        rows.push_back(View(TalvoSectionHeader{.title = tr(lang, "Reports", "الإبلاغات"), .subtitle = std::to_string(reports.size())}));
        for (const ProjectReport& report : reports) rows.push_back(reportCard(c, console, report).id(Id(report.id)));
    }
    rows.push_back(View(TalvoSectionHeader{.title = tr(lang, "Projects", "المشاريع"), .subtitle = std::to_string(projects.size())}));
    for (const AdminProject& project : projects) rows.push_back(projectCard(c, console, project).id(Id(project.id)));
    return VStack(HAlign::leading, 9, std::move(rows));
}

// Shows one report with its two decisions. Neither button changes the card itself; it is updated
// or goes away with the reload that follows a successful post.
View AdminView::reportCard(Context& c, const Shared& console, const ProjectReport& report) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Calling decide makes a button handler for one action. The handler copies the report's id,
    // because the report passed in is only a reference and the tap comes long after this function
    // has returned. The action is kept as a bare pointer, which holds because callers pass string
    // literals; a temporary string's characters would be gone by then.
    const auto decide = [console, store, id = report.id](const char* action) {
        return [console, store, id, action] {
            postProjectAction(console, store, JSONObject{{"action", JSONValue(std::string(action))}, {"reportId", JSONValue(id)}})
                .detach();
        };
    };
    // A report without a reason is titled with the plain word "report".
    std::vector<View> rows{HStack({
        Text(report.reason.value_or("report")).font(Font::system(12.5, Weight::semibold)),
        Spacer(),
        Text(relativeDateText(report.createdAt)).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
    })};
    // An absent note and an empty one are treated alike, so no blank line is left in the card.
    if (report.note && !report.note->empty())
        rows.push_back(Text(*report.note).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary));
    rows.push_back(Text(report.projectId.value_or(""))
                       .font(Font::system(9, Weight::regular, Design::monospaced))
                       .foregroundStyle(Hierarchy::tertiary));
    rows.push_back(HStack(VAlign::center, 7, {
        View(TalvoSecondaryButton{tr(lang, "Resolve", "حل"), "checkmark", std::nullopt, decide("resolve")})
            .accessibilityIdentifier("admin.resolve." + report.id),
        View(TalvoSecondaryButton{tr(lang, "Dismiss", "تجاهل"), "xmark", ButtonRole::destructive, decide("dismiss")})
            .accessibilityIdentifier("admin.dismiss." + report.id),
    }));
    return View(TalvoCard{16, VStack(HAlign::leading, 5, std::move(rows))});
}

// Shows one project with its moderation actions. All three buttons are present whatever the
// status, so it is for the service to accept or refuse an action that does not fit.
View AdminView::projectCard(Context& c, const Shared& console, const AdminProject& project) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Follows the same pattern as decide in reportCard: the id is copied into the handler and the
    // action must be a string literal.
    const auto act = [console, store, id = project.id](const char* action) {
        return [console, store, id, action] {
            postProjectAction(console, store, JSONObject{{"action", JSONValue(std::string(action))}, {"projectId", JSONValue(id)}})
                .detach();
        };
    };
    // A project without a status is treated as a draft. Only "published" gets the success colour,
    // so a hidden project or an unfamiliar status is drawn as a warning.
    const std::string status = project.status.value_or("draft");
    // The title falls back to the project's id, so the card is never without a name to tell it by.
    // The button labelled Delete sends "purge", and its identifier follows the action and not the
    // label.
    return View(TalvoCard{
        16, VStack(HAlign::leading, 6, {
                HStack({
                    Text(outsideText(project.title.value_or(project.id))).font(Font::system(13, Weight::semibold)),
                    View(TalvoTag{status, std::nullopt, status == "published" ? Theme::success : Theme::warning}),
                    Spacer(),
                    Text(std::to_string(project.downloadCount.value_or(0)) + " ↓")
                        .font(Font::system(9.5))
                        .foregroundStyle(Hierarchy::tertiary),
                }),
                Text("@" + project.slug.value_or("") + " · " + relativeDateText(project.updatedAt))
                    .font(Font::system(9.5))
                    .foregroundStyle(Hierarchy::secondary),
                HStack(VAlign::center, 7, {
                    View(TalvoSecondaryButton{tr(lang, "Hide", "إخفاء"), "eye.slash", std::nullopt, act("hide")})
                        .accessibilityIdentifier("admin.hide." + project.id),
                    View(TalvoSecondaryButton{tr(lang, "Restore", "استعادة"), "arrow.uturn.backward", std::nullopt, act("restore")})
                        .accessibilityIdentifier("admin.restore." + project.id),
                    View(TalvoSecondaryButton{tr(lang, "Delete", "حذف"), "trash", ButtonRole::destructive, act("purge")})
                        .accessibilityIdentifier("admin.purge." + project.id),
                }),
            })});
}

// The chips come before the list and do not depend on it, so an empty scope can still be left for
// another one.
View AdminView::usersTab(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> rows{userScopeChips(c, console)};
    const auto& users = console->users();
    if (users.empty()) {
        rows.push_back(View(TalvoEmptyState{"person.2", tr(lang, "No users", "لا أعضاء"),
                                            tr(lang, "Nobody matches this scope.", "لا أحد يطابق هذا النطاق."), std::nullopt, {}}));
    } else {
        // Rows are keyed by email, the same value the actions send, so the list relies on each
        // email appearing once.
        for (const AdminUser& user : users) rows.push_back(userRow(c, console, user).id(Id(user.email)));
    }
    return VStack(HAlign::leading, 9, std::move(rows));
}

// Makes the chips from the scopes table, so a new scope needs only a new entry there, with a value
// the service understands.
View AdminView::userScopeChips(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    std::vector<View> chips;
    for (const Scope& scope : scopes) {
        // The handler keeps its own copy of the value, which is also compared with the console's
        // scope to mark the selected chip.
        const std::string value = scope.value;
        chips.push_back(View(TalvoChip{tr(lang, scope.english, scope.arabic), std::string(scope.symbol),
                                       console->userScope() == value, Theme::accent,
                                       [console, store, value] { selectUserScope(console, store, value); }})
                            .accessibilityIdentifier("admin.scope." + value));
    }
    // The spacer takes up the remaining width and holds the chips at the leading edge.
    chips.push_back(Spacer());
    return HStack(VAlign::center, 7, std::move(chips));
}

// Stacks a headline of name and tags, the email, a line of facts and the actions. The headline and
// the facts are built as lists first because some of their entries are optional.
View AdminView::userRow(Context& c, const Shared& console, const AdminUser& user) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // An absent status reads as "active". Only "suspended" is drawn in the danger colour, and
    // userActions tests for the same word.
    const std::string status = user.status.value_or("active");
    std::vector<View> headline{
        Text(outsideText(user.displayName())).font(Font::system(13, Weight::semibold)).lineLimit(1),
        View(TalvoTag{status, std::nullopt, status == "suspended" ? Theme::danger : Theme::success}),
        View(TalvoTag{user.role.value_or("member"), std::nullopt, Theme::accent}),
    };
    // The tag is added before the spacer so that it stands with the other tags and not at the far
    // edge.
    if (user.earlyAccess == true) headline.push_back(View(TalvoTag{tr(lang, "Early", "تجريبي"), std::nullopt, Theme::violet}));
    headline.push_back(Spacer());

    std::vector<View> facts;
    // An account without a username gets no entry at all, so there is no lone "@" on the line.
    if (user.username) facts.push_back(Text("@" + *user.username));
    // The cast drops a fraction, so the line shows whole credits; an absent balance is shown as "0
    // cr".
    facts.push_back(Text(std::to_string(static_cast<long long>(user.credits.value_or(0))) + " cr"));
    facts.push_back(Text(mediumDateText(user.createdAt)));
    facts.push_back(Spacer());

    return View(TalvoCard{16, VStack(HAlign::leading, 6, {
                                  HStack(VAlign::center, 6, std::move(headline)),
                                  Text(outsideText(user.email))
                                      .font(Font::system(10, Weight::regular, Design::monospaced))
                                      .foregroundStyle(Hierarchy::secondary)
                                      .lineLimit(1),
                                  HStack(VAlign::center, 8, std::move(facts))
                                      .font(Font::system(9.5))
                                      .foregroundStyle(Hierarchy::tertiary),
                                  userActions(c, console, user),
                              })});
}

// Offers one button that either suspends or restores, depending on the status the row was built
// with, and the menu with the rarer actions beside it.
View AdminView::userActions(Context& c, const Shared& console, const AdminUser& user) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    const bool suspended = user.status == "suspended";
    // The action is fixed here together with the label chosen below, so a tap sends what the
    // button said even if the account has changed on the service since. An absent status counts as
    // not suspended and offers "suspend".
    const JSONObject body = userBody(suspended ? "restore" : "suspend", user);
    const auto send = [console, store, body] { runUserAction(console, store, body).detach(); };
    const View toggle = suspended
                            ? View(TalvoSecondaryButton{tr(lang, "Restore", "استعادة"), "arrow.uturn.backward", std::nullopt, send})
                            : View(TalvoSecondaryButton{tr(lang, "Suspend", "إيقاف"), "pause", ButtonRole::destructive, send});
    // The identifier stays "admin.suspend." plus the email in both states, so it does not show
    // which action the button will send.
    return HStack(VAlign::center, 7, {
        toggle.accessibilityIdentifier("admin.suspend." + user.email),
        userMenu(c, console, user),
    });
}

// Builds the request bodies when the row is drawn, not when an item is tapped. The menu therefore
// reflects the account as last loaded, and the reload after each action brings it up to date.
View AdminView::userMenu(Context& c, const Shared& console, const AdminUser& user) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Wraps a finished body in a handler. The handler hands on a copy with each tap, so the same
    // item can be used again, for example after a failure.
    const auto sending = [console, store](JSONObject body) {
        return [console, store, body] { runUserAction(console, store, body).detach(); };
    };
    // Capturing by reference is fine here, as the helper is called only while this function runs.
    // What it returns comes from sending and owns its copies, so it no longer depends on the user
    // reference.
    const auto role = [&](const char* value) {
        JSONObject body = userBody("setRole", user);
        body["role"] = JSONValue(std::string(value));
        return sending(std::move(body));
    };
    const bool early = user.earlyAccess == true;
    JSONObject earlyBody = userBody("setEarlyAccess", user);
    // The body asks for the opposite of the present state: an account with early access sends
    // false, one without it or with the flag absent sends true. The item's label is chosen from
    // the same variable, so the two agree.
    earlyBody["enabled"] = JSONValue(!early);
    return Menu(Text(tr(lang, "More", "المزيد")).font(Font::system(11, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
                {
                    MenuItem::button(tr(lang, "Make admin", "ترقية لمشرف"), role("admin")),
                    MenuItem::button(tr(lang, "Make observer", "تعيين مراقب"), role("observer")),
                    MenuItem::button(tr(lang, "Make member", "عضو عادي"), role("member")),
                    MenuItem::divider(),
                    MenuItem::button(early ? tr(lang, "Disable early access", "إلغاء الوصول المبكر")
                                           : tr(lang, "Enable early access", "تفعيل الوصول المبكر"),
                                     sending(std::move(earlyBody))),
                    MenuItem::divider(),
                    MenuItem::button(tr(lang, "Delete account", "حذف الحساب"), sending(userBody("delete", user)), "trash",
                                     ButtonRole::destructive),
                })
        .accessibilityIdentifier("admin.more." + user.email);
}

}  // namespace talvo
