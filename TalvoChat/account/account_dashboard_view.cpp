// The dashboard's frame, header, plan card and API key card; the sections below them are
// in account_dashboard_sections.cpp.
#include "TalvoChat/account/account_dashboard_view.h"

#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/account/account_support.h"
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/clock.h"
#include "platform/async/task.h"
#include "platform/net/url_parts.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "talvo_build_config.h"

#include <ctime>

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

// How long the copy icon shows its check mark.
constexpr platform::Duration copiedKeyShown{1400};

// Run when the dashboard appears. It fetches only if no account is held yet, so coming back to the
// dashboard does not load again. Pulling to refresh calls refresh directly and skips this test.
Task<void> loadWhenNoAccount(AccountStore* session) {
    if (!session->account.peek()) co_await session->refresh();
}

// These three wrap a store call in a Task<void>, so that a button's plain handler can start it and
// detach it. Nobody waits for the result, so the screen learns of the outcome through the store.
Task<void> renew(AccountStore* session) { co_await session->renewSession(); }
Task<void> signOut(AccountStore* session) { co_await session->signOut(); }
Task<void> loadKey(AccountStore* session) { co_await session->loadAPIKey(); }

// Takes the shared pointer by value, so the coroutine keeps the field alive for the whole wait
// even if the dashboard's state is gone by then.
Task<void> clearCopiedLater(std::shared_ptr<platform::Field<bool>> copied) {
    try {
        // Cancellation is caught and ignored so that the line after the block still runs;
        // otherwise a cancelled wait would leave the check mark showing.
        co_await platform::sleep(copiedKeyShown);
    } catch (const platform::Cancelled&) {
    }
    copied->set(false);
}

// The host the API key is good for, from the app's built-in chat address.
std::string apiKeyHost() {
    // Only the host is kept, without scheme or path, because apiKeyCard appends "/v1" itself. An
    // address that cannot be parsed gives an empty string.
    const auto parts = platform::parseURL(TALVO_DEFAULT_API_BASE_URL);
    return parts ? parts->host : std::string();
}

}  // namespace

// The bounds are exclusive: 11 is still morning, 12 to 16 are afternoon, and 17 onward is evening.
// The hours after midnight count as morning. Arabic uses the same words for afternoon and evening.
std::string AccountDashboardView::greeting(int hour, ResolvedLanguage lang) {
    if (hour < 12) return tr(lang, "Good morning", "صباح الخير");
    if (hour < 17) return tr(lang, "Good afternoon", "مساء الخير");
    return tr(lang, "Good evening", "مساء الخير");
}

// Reads the time from the platform's current clock instead of asking the system clock directly, so
// the greeting follows whatever clock is installed there.
int AccountDashboardView::currentHour() {
    const std::time_t now = std::chrono::system_clock::to_time_t(platform::currentClock().wallTime());
    std::tm local{};
    // localtime_r fills the caller's own struct, whereas localtime would use a shared buffer that
    // another thread could overwrite.
    localtime_r(&now, &local);
    return local.tm_hour;
}

// The hour is passed in, not read here, so the text depends only on the arguments. At hour 9 in
// English it gives "Good morning، " and then the name.
std::string AccountDashboardView::greetingLine(const AccountStore& session, int hour, ResolvedLanguage lang) {
    const auto& account = session.account();
    // The display name stands in both when there is no account and when the account has no first
    // name.
    const std::string name = account && account->firstName ? *account->firstName : session.displayName();
    // The Arabic comma in both languages.
    return greeting(hour, lang) + "، " + name;
}

// Works out the text and the admin flag separately, from two sources, so they can differ: an
// account that isAdmin() accepts but whose role is not "admin" gets the observer or member text in
// the admin colour.
AccountDashboardView::RoleBadge AccountDashboardView::roleBadge(const AccountStore& session, ResolvedLanguage lang) {
    const auto& account = session.account();
    RoleBadge badge;
    // The colour follows the admin flag, not the role text.
    badge.admin = session.isAdmin();
    // The order sets the precedence: an admin role wins over observer, and whatever is left is a
    // member, including the case of no account.
    if (account && account->role == "admin") badge.text = tr(lang, "Admin", "مشرف");
    else if (session.isObserver()) badge.text = tr(lang, "Observer", "مراقب");
    else badge.text = tr(lang, "Member", "عضو");
    return badge;
}

// Static and given the shared field instead of the whole state, so the copy button's handler need
// not hold the view's state.
void AccountDashboardView::copyKey(const std::string& key, const std::shared_ptr<platform::Field<bool>>& copiedKey) {
    platform::setPasteboardString(key);
    platform::notificationHaptic(platform::NotificationFeedback::success);
    // The field is set before the reset task starts, so the reset cannot come first and leave the
    // mark on.
    copiedKey->set(true);
    // Earlier resets stay: the first one clears the mark 1.4 s after the first copy.
    clearCopiedLater(copiedKey).detach();
}

// Assembles the page and holds what the sections share: the loading, the pull to refresh and the
// sign-out dialog. The sections receive the context and look up the stores themselves.
View AccountDashboardView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    // The task, refresh and dialog handlers outlive this call, so they capture the store's
    // address. The store has to live longer than the view.
    AccountStore* store = &session;

    // The order in this list is the order on screen. The audit card and the footer follow
    // separately because the first of them is optional.
    std::vector<View> sections{header(c, s), planCard(c), apiKeyCard(c, s), shortcutGrid(c), releaseCard(c)};
    // The test must stay in front of the call, since observerAuditCard dereferences the account
    // and its audit list without checking.
    if (showsObserverAudit(session)) sections.push_back(observerAuditCard(c));
    sections.push_back(footer(c, s));

    // The dialog is bound to showSignOut, which the header's menu and the footer's button both
    // raise through requestSignOut. Signing out starts only from its destructive action, so either
    // way in needs a confirmation. The pull to refresh returns the store's own task, while the
    // appearance task goes through loadWhenNoAccount.
    return ScrollView(Axes::vertical, VStack(HAlign::leading, 14, std::move(sections))
                                          .padding(Edges::horizontal, 18)
                                          .padding(Edges::top, 10)
                                          .padding(Edges::bottom, 34)
                                          .frame({.maxWidth = Infinity, .alignment = Alignment::leading}))
        .scrollIndicators(Visibility::hidden)
        .background(Fill(Theme::background).ignoresSafeArea())
        .toolbar(Visibility::hidden)
        .refreshable([store] { return store->refresh(); })
        .task([store] { return loadWhenNoAccount(store); })
        .confirmationDialog(tr(lang, "Sign out?", "تسجيل الخروج؟"), Binding<bool>::to(s.showSignOut),
                            DialogVisibility::visible,
                            {
                                AlertAction{tr(lang, "Sign out", "خروج"), ButtonRole::destructive,
                                            [store] { signOut(store).detach(); }},
                                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [] {}},
                            });
}

// Works with or without an account: the parts that need one are tested singly, and the names come
// from the store.
View AccountDashboardView::header(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    // Needed only for the Settings item, which opens nothing here but sets settingsRequested on
    // the chat store.
    ChatStore* chat = &c.env<ChatStore>();
    AccountStore* store = &session;
    // The menu's sign-out handler runs later, so it keeps the state's address.
    State* state = &s;
    const auto& account = session.account();

    std::vector<View> badges;
    const RoleBadge role = roleBadge(session, lang);
    // The tags keep their own size: beside the handle's text they would be squeezed to "…".
    badges.push_back(View(TalvoTag{role.text, "person.badge.key", role.admin ? Theme::warning : Theme::accent}).fixedSize());
    // The flag is optional, and comparing it with true leaves the tag out both when it is false
    // and when it is unset.
    if (account && account->earlyAccess == true)
        badges.push_back(View(TalvoTag{tr(lang, "Early", "تجريبي"), "flask", Theme::violet}).fixedSize());
    // The handle comes without its sign, so "@" is added here. Without a username the row ends at
    // the tags.
    if (const auto handle = session.username())
        badges.push_back(Text("@" + *handle).font(Font::system(10)).foregroundStyle(Hierarchy::tertiary));

    const View menuLabel = Theme::surfaceWithHairline(Image(Symbol{"ellipsis"})
                               .font(Font::system(15, Weight::semibold))
                               .foregroundStyle(Hierarchy::primary)
                               .frame(38, 38), Circle());
    // Refresh session is disabled while a renewal is running, which keeps a second tap from
    // starting another. Sign out only asks for the dialog that body attaches.
    const View menu = Menu(menuLabel,
                           {
                               MenuItem::button(tr(lang, "Settings", "الإعدادات"),
                                                [chat] { chat->settingsRequested = true; }, "gearshape"),
                               MenuItem::button(tr(lang, "Refresh session", "تجديد الجلسة"),
                                                [store] { renew(store).detach(); }, "arrow.clockwise")
                                   .disabledIf(session.isRenewing()),
                               MenuItem::divider(),
                               MenuItem::button(tr(lang, "Sign out", "خروج"), [state] { requestSignOut(*state); },
                                                "rectangle.portrait.and.arrow.right", ButtonRole::destructive),
                           })
                          .accessibilityLabel(tr(lang, "Account actions", "إجراءات الحساب"))
                          .accessibilityIdentifier("account.menu");

    std::optional<std::string> avatar;
    // The account's picture address goes through the API object to become absolute. With no
    // account the avatar is built from the display name and an empty address.
    if (account) avatar = c.env<TalvoAppAPI>().absoluteURL(account->avatarUrl);
    return HStack(VAlign::center, 12, {
        View(TalvoAvatar{session.displayName(), avatar, 52}),
        VStack(HAlign::leading, 3, {
            Text(greetingLine(session, currentHour(), lang))
                .font(Font::system(20, Weight::bold, Design::rounded))
                .lineLimit(1)
                .minimumScaleFactor(0.75),
            session.email() ? Text(*session.email())
                                  .font(Font::system(10.5, Weight::regular, Design::monospaced))
                                  .foregroundStyle(Hierarchy::secondary)
                                  .lineLimit(1)
                            : EmptyView(),
            HStack(VAlign::center, 5, std::move(badges)),
        }),
        Spacer(2),
        menu,
    });
}

// Grows with what the store knows: the plan name, the three counts and the buttons are there in
// each case, while the status tag and the usage rows need credits data.
View AccountDashboardView::planCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    const auto& credits = session.credits();

    std::vector<View> planHeader{
        VStack(HAlign::leading, 2, {
            Text(tr(lang, "Your plan", "خطتك")).font(Font::system(10.5, Weight::semibold)).foregroundStyle(Hierarchy::secondary),
            Text(session.planName()).font(Font::system(21, Weight::bold, Design::rounded)),
        }),
        Spacer(),
    };
    // Without a status there is no tag at all, instead of a guess at one.
    if (credits && credits->status) {
        // The match is exact and case-sensitive, so "Active" would count as another status and be
        // shown in the warning colour.
        const bool active = *credits->status == "active";
        // Any other status is the service's own word, shown as sent.
        planHeader.push_back(View(TalvoTag{active ? tr(lang, "Active", "فعّالة") : *credits->status, "circle.fill",
                                           active ? Theme::success : Theme::warning}));
    }

    std::vector<View> rows{HStack(VAlign::top, std::move(planHeader))};
    // The bar, the percentages and the renewal date stand or fall together with the plan's
    // details.
    if (credits && credits->planInfo) {
        const Plan& plan = *credits->planInfo;
        // The bar takes its fraction from the store, while the two texts below it print the plan's
        // own percentages. Neither text is worked out from the other, so they need not add up to
        // 100.
        rows.push_back(View(TalvoProgressBar{session.planUsageFraction(), Theme::accent}));
        rows.push_back(HStack(VAlign::center, {
                           Text(tr(lang, "Used", "استُخدم") + " " + percentText(plan.usagePercent)),
                           Spacer(),
                           Text(tr(lang, "Remaining", "متبقٍ") + " " + percentText(plan.remainingPercent)),
                       })
                           .font(Font::system(10.5, Weight::medium))
                           .foregroundStyle(Hierarchy::secondary));
        // A plan without a renewal date simply lacks this row.
        if (plan.renewsAt)
            rows.push_back(Text(tr(lang, "Renews", "يتجدد") + " " + mediumDateText(plan.renewsAt))
                               .font(Font::system(10))
                               .foregroundStyle(Hierarchy::tertiary));
    }

    // Three levels may be missing: the credits, their 30-day usage and the request count inside
    // it. Each of them falls back to 0, so the tile shows "0" and the row keeps its three tiles.
    const std::int64_t requests = credits && credits->usage30d ? credits->usage30d->requests.value_or(0) : 0;
    rows.push_back(HStack(VAlign::center, 8, {
        View(TalvoStatTile{std::to_string(requests), tr(lang, "requests", "طلبات"), "bolt", Theme::accent}),
        View(TalvoStatTile{std::to_string(session.following().size()), tr(lang, "following", "أتابع"), "person.2",
                           Theme::violet}),
        View(TalvoStatTile{std::to_string(session.devices().size()), tr(lang, "devices", "جهاز"), "iphone",
                           Theme::violet}),
    }));

    // Held as a pointer for the refresh button, whose handler runs after this method returns.
    AccountStore* store = &session;
    // Only the label; the link around it is added in the last row. Its height of 34 matches the
    // refresh label's so the two line up.
    const View upgrade = Text(tr(lang, "Upgrade or top up", "ترقية أو شحن"))
                             .font(Font::system(12, Weight::semibold))
                             .foregroundStyle(Color::white)
                             .padding(Edges::horizontal, 13)
                             .frame({.height = 34})
                             .background(continuousCapsule().fill(Theme::accentGradient()));
    // Also only a label. The button that wraps it renews the session, exactly as the header's menu
    // item does, which is more than the plain refresh that a pull starts.
    const View refresh = Theme::surfaceWithHairline(HStack(VAlign::center, 5, {
                             Image(Symbol{"arrow.clockwise"}),
                             Text(tr(lang, "Refresh", "تحديث")),
                         })
                             .font(Font::system(11.5, Weight::semibold))
                             .foregroundStyle(Hierarchy::secondary)
                             .padding(Edges::horizontal, 11)
                             .frame({.height = 34}), continuousCapsule());
    // Upgrade pushes the same billing screen as the Billing tile. Refresh is disabled under the
    // same isRenewing() test as the menu item, so both entries to a renewal are blocked together.
    rows.push_back(HStack(VAlign::center, 8, {
        NavigationLink(upgrade, AnyValue(AccountScreen::billing))
            .buttonStyle(ButtonStyle::plain())
            .accessibilityIdentifier("account.upgrade"),
        Button(refresh, [store] { renew(store).detach(); })
            .buttonStyle(ButtonStyle::plain())
            .disabled(session.isRenewing())
            .accessibilityIdentifier("account.refresh"),
        Spacer(),
    }));
    return View(TalvoCard{16, VStack(HAlign::leading, 11, std::move(rows))});
}

// Switches between two forms: the key with its copy and hide buttons, or a single reveal button.
// The key is fetched on request only, not when the card is built.
View AccountDashboardView::apiKeyCard(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    State* state = &s;
    const std::string host = apiKeyHost();

    const View cardHeader = HStack(VAlign::center, {
        VStack(HAlign::leading, 1, {
            Text(tr(lang, "API key", "مفتاح API")).font(Font::system(13, Weight::semibold)),
            Text(tr(lang, "For " + host + "/v1 only.", "لبوابة " + host + "/v1 فقط."))
                .font(Font::system(10))
                .foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(),
        Image(Symbol{"key.fill"}).font(Font::system(14)).foregroundStyle(Theme::accent),
    });

    // Read while the card is built, and empty until the store has loaded a key.
    const auto& key = session.apiKey();
    View keyArea;
    // Both conditions are needed. Right after a tap on reveal, showKey is already true but the key
    // may still be loading, and the reveal button stays until it arrives. A key in the store is
    // not shown either unless the user has asked for it.
    if (s.showKey && key) {
        // A copy for the copy button's handler, which must not refer to the store's value: hiding
        // the key may change that while the handler still exists.
        const std::string shown = *key;
        // Copies the shared pointer, not the flag, so the icon here, copyKey and the delayed reset
        // all work on one field.
        const auto copied = s.copiedKey;
        keyArea = HStack(VAlign::center, 7, {
                      Text(shown)
                          .font(Font::system(10.5, Weight::regular, Design::monospaced))
                          .lineLimit(1)
                          .minimumScaleFactor(0.6)
                          .textSelection(TextSelection::enabled)
                          .accessibilityIdentifier("account.key"),
                      Spacer(),
                      Button(Image(Symbol{copied->get() ? "checkmark" : "doc.on.doc"})
                                 .font(Font::system(12))
                                 .foregroundStyle(Theme::accent),
                             [shown, copied] { copyKey(shown, copied); })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityLabel(tr(lang, "Copy key", "نسخ المفتاح")),
                      Button(Image(Symbol{"eye.slash"}).font(Font::system(12)).foregroundStyle(Hierarchy::secondary),
                             [state, store] {
                                 // Clearing the flag brings the reveal button back at once,
                                 // whatever the store does next.
                                 state->showKey = false;
                                 // The store is told as well, so hiding is not just a matter of
                                 // this view's flag.
                                 store->hideAPIKey();
                             })
                          .buttonStyle(ButtonStyle::plain())
                          .accessibilityLabel(tr(lang, "Hide key", "إخفاء المفتاح")),
                  })
                      .padding(9)
                      .background(continuousRect(10).fill(Theme::insetSurface))
                      // A key reads left to right in either language.
                      .environment(LayoutDirection::leftToRight);
    } else {
        keyArea = View(TalvoSecondaryButton{tr(lang, "Reveal key", "إظهار المفتاح"), "eye", std::nullopt,
                                            [state, store] {
                                                // Set first, because the load runs detached and
                                                // finishes later; the card can then show the key as
                                                // soon as the store has it.
                                                state->showKey = true;
                                                // Started on each tap, so tapping again while the
                                                // button is still there asks the store once more.
                                                loadKey(store).detach();
                                            }});
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 9, {cardHeader, keyArea})});
}

}  // namespace talvo
