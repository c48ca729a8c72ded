/*
 * Draws the devices screen: linking a new device by its code, and the list of linked devices with
 * their revoke buttons. The account store holds the devices and the pending approval, while the
 * screen's state holds the typed code, its busy mark and the flag of the confirmation dialog.
 * Linking runs in order: checkCode starts a lookup, the store's pending approval makes
 * approvalBlock appear, and its buttons call decide. The detached coroutines hold the store by
 * plain pointer, so it must outlive them.
 */
#include "TalvoChat/account/devices_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/bidi.h"
#include "platform/async/clock.h"
#include "platform/async/task.h"
#include "platform/ui/presentation.h"

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Lookup = DevicesView::Lookup;

// Returns no outcome: linkCard finds a request by reading the store's pendingApproval. The shared
// pointer keeps the lookup state alive until the busy mark is cleared, even when the screen has
// gone.
Task<void> runLookup(std::shared_ptr<Lookup> lookup, AccountStore* session) {
    co_await session->lookupApproval(lookup->code.peek());
    lookup->busy.set(false);
}

// Only "approve" is checked again here. "deny" goes to the store even when the request has
// expired, since turning down a lapsed request needs no open window.
Task<void> decide(AccountStore* session, std::string decision) {
    // The request may have run out since the screen was drawn.
    const auto& pending = session->pendingApproval.peek();
    // An approval that fails this test ends without a request. The pending reference is used only
    // up to here, before the co_await, because the store may replace the value while the decision
    // is under way.
    if (decision == "approve" &&
        (!pending || !DevicesView::canApprove(*pending, platform::currentClock().wallTime())))
        co_return;
    co_await session->decideApproval(std::move(decision));
}

// The device is taken by value, so the coroutine keeps its own record even if the list it came
// from is reloaded meanwhile.
Task<void> revoke(AccountStore* session, AccountDevice device) { co_await session->revokeDevice(std::move(device)); }
Task<void> revokeAll(AccountStore* session) { co_await session->revokeAllDevices(); }

// Two raw values joined by " · "; an absent one counts as empty.
std::string joined(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    // The separator stays even when a side is absent: "ios" with no second value gives "ios · ".
    return a.value_or("") + " · " + b.value_or("");
}

}  // namespace

// The busy mark is set before the coroutine starts, so the Check button can show its loading state
// during the lookup; runLookup clears it.
void DevicesView::checkCode(const std::shared_ptr<Lookup>& lookup, AccountStore* session) {
    lookup->busy.set(true);
    runLookup(lookup, session).detach();
}

// Tells whether a request is still open at the given time. It is used twice, to enable the Approve
// button and again in decide just before sending, so both follow one rule. Taking the time as a
// parameter keeps the clock out of the rule.
bool DevicesView::canApprove(const DeviceApproval& approval, std::chrono::system_clock::time_point now) {
    // A missing status counts as pending, which matches the tag that approvalBlock shows for it.
    if (approval.status && *approval.status != "pending") return false;
    // A request without an expiry does not lapse.
    if (!approval.expiresAt) return true;
    // An expiry that cannot be read cannot be shown to lie ahead.
    const auto expires = parseServerDate(approval.expiresAt);
    // The comparison is strict: with an expiry of 12:00:00, a request can be approved at 11:59:59
    // but no longer at 12:00:00.
    return expires && *expires > now;
}

// Only the exact text "ios" gives the phone; another platform, or none, gives the laptop.
std::string DevicesView::platformSymbol(const AccountDevice& device) {
    return device.platform == "ios" ? "iphone" : "laptopcomputer";
}

// Puts the two cards under the banners and attaches the load, the pull to refresh and the dialog
// for revoking everything. The dialog is bound to the screen's state, so devicesCard can open it
// by setting showRevokeAll.
View DevicesView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;

    std::vector<View> content{View(TalvoPageTitle{
        tr(lang, "Devices", "الأجهزة"),
        tr(lang, "Devices signed into your account, and approving a new one by code.",
           "الأجهزة الموقّعة على حسابك، وربط جهاز جديد برمز."),
        "iphone", std::nullopt})};
    if (const auto& error = session.actionError()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& notice = session.actionNotice()) content.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    content.push_back(linkCard(c, s));
    content.push_back(devicesCard(c, s));

    // The first load and the refresh call the same store method, so both bring the list up to date
    // in the same way.
    return accountPage({.navigationTitle = tr(lang, "Devices", "الأجهزة")}, std::move(content))
        .refreshable([store] { return store->loadDevices(); })
        .task([store] { return store->loadDevices(); })
        .confirmationDialog(tr(lang, "Revoke all devices?", "إبطال كل الأجهزة؟"), Binding<bool>::to(s.showRevokeAll),
                            DialogVisibility::visible,
                            {
                                AlertAction{tr(lang, "Revoke all", "إبطال الكل"), ButtonRole::destructive,
                                            [store] { revokeAll(store).detach(); }},
                                AlertAction{tr(lang, "Cancel", "إلغاء"), ButtonRole::cancel, [] {}},
                            });
}

// Draws the code entry and, while the store has a pending approval, the block for deciding on it.
// The block follows the store and not the text field, so editing the code does not remove it.
View DevicesView::linkCard(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const std::shared_ptr<Lookup> lookup = s.lookup;

    // The return key triggers nothing: the code is checked with the button.
    const View entry = codeField({.placeholder = "ABC123", .text = Binding<std::string>::of(lookup->code)})
                           .accessibilityIdentifier("devices.code");
    std::vector<View> rows{
        View(TalvoSectionHeader{.title = tr(lang, "Link a device", "ربط جهاز"),
                                .subtitle = tr(lang, "Enter the code shown on the new device.", "أدخل الرمز المعروض على الجهاز الجديد.")}),
        HStack(VAlign::center, 8, {
            entry,
            View(TalvoPrimaryButton{.title = tr(lang, "Check", "فحص"), .icon = "magnifyingglass", .loading = lookup->busy(),
                                    .action = [lookup, store] { checkCode(lookup, store); }})
                .fixedSize()
                .accessibilityIdentifier("devices.check"),
        }),
    };
    if (const auto& approval = session.pendingApproval()) rows.push_back(approvalBlock(c, *approval));
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

// Shows who is asking and offers the two decisions. The fallback name is used only when the device
// or its name is absent; an empty name is shown as it is.
View DevicesView::approvalBlock(Context& c, const DeviceApproval& approval) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const auto& device = approval.device;
    const std::string name = device && device->name ? *device->name : tr(lang, "Device", "جهاز");
    // One decision at a time; approving only while the request is open.
    const bool deciding = session.isDecidingApproval();
    // Worked out when the block is drawn, and nothing here redraws it at the moment of expiry. The
    // button can therefore still look enabled afterwards, which is why decide tests again.
    const bool approvable = !deciding && canApprove(approval, platform::currentClock().wallTime());

    std::vector<View> rows{
        HStack(VAlign::center, {
            Text(name).font(Font::system(13.5, Weight::semibold)),
            View(TalvoTag{approval.status.value_or("pending"), std::nullopt, Theme::warning}),
        }),
        Text(joined(device ? device->platform : std::nullopt, device ? device->appVersion : std::nullopt))
            .font(Font::system(10.5))
            .foregroundStyle(Hierarchy::secondary),
    };
    // Shown whenever an expiry is present, even one that canApprove cannot read and so refuses.
    if (approval.expiresAt)
        rows.push_back(Text(tr(lang, "Expires", "ينتهي") + " " + relativeDateText(approval.expiresAt))
                           .font(Font::system(10))
                           .foregroundStyle(Hierarchy::tertiary));
    // A decision under way disables both buttons, but a lapsed request disables only Approve, so
    // it can still be denied.
    rows.push_back(HStack(VAlign::center, 8, {
        View(TalvoPrimaryButton{.title = tr(lang, "Approve", "قبول"), .icon = "checkmark", .enabled = approvable,
                                .action = [store] { decide(store, "approve").detach(); }})
            .accessibilityIdentifier("devices.approve"),
        View(TalvoSecondaryButton{tr(lang, "Deny", "رفض"), "xmark", ButtonRole::destructive,
                                  [store] { decide(store, "deny").detach(); }})
            .disabled(deciding)
            .accessibilityIdentifier("devices.deny"),
    }));
    return VStack(HAlign::leading, 6, std::move(rows))
        .padding(10)
        .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
        .background(continuousRect(12).fill(Theme::insetSurface));
}

// Lists the linked devices with their number as the subtitle. The button for revoking all of them
// follows in both cases, also under the empty text.
View DevicesView::devicesCard(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    const auto& devices = session.devices();
    // The button's action writes through this pointer later, so the state must outlive the view
    // built here.
    State* state = &s;

    std::vector<View> rows{View(TalvoSectionHeader{.title = tr(lang, "Linked devices", "الأجهزة المرتبطة"),
                                                   .subtitle = std::to_string(devices.size())})};
    if (devices.empty()) {
        rows.push_back(Text(tr(lang, "No registered devices.", "لا أجهزة مسجّلة."))
                           .font(Font::system(11.5))
                           .foregroundStyle(Hierarchy::secondary));
    } else {
        for (const AccountDevice& device : devices) rows.push_back(deviceRow(c, device).id(Id(device.id)));
    }
    // Sends nothing by itself: it only opens the dialog in body, whose destructive choice starts
    // revokeAll.
    rows.push_back(View(TalvoSecondaryButton{tr(lang, "Revoke all devices", "إبطال كل الأجهزة"), "xmark.shield",
                                             ButtonRole::destructive, [state] { state->showRevokeAll = true; }})
                       .accessibilityIdentifier("devices.revokeAll"));
    return View(TalvoCard{16, VStack(HAlign::leading, 9, std::move(rows))});
}

// Draws one device, titled with its name or, when that is absent, its id. The key id takes up room
// only when the record has one.
View DevicesView::deviceRow(Context& c, const AccountDevice& device) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    std::vector<View> row{
        Image(Symbol{platformSymbol(device)}).font(Font::system(14)).foregroundStyle(Theme::accent).frame({.width = 26}),
        VStack(HAlign::leading, 2, {
            Text(outsideText(device.name.value_or(device.id))).font(Font::system(12.5, Weight::semibold)),
            Text(joined(device.platform, device.status)).font(Font::system(10)).foregroundStyle(Hierarchy::secondary),
            Text(tr(lang, "Last seen", "آخر ظهور") + " " + relativeDateText(device.lastSeenAt))
                .font(Font::system(9))
                .foregroundStyle(Hierarchy::tertiary),
        }),
        Spacer(),
    };
    if (device.keyId)
        row.push_back(Text(*device.keyId)
                          .font(Font::system(8.5, Weight::regular, Design::monospaced))
                          .foregroundStyle(Hierarchy::tertiary));
    // The action holds a copy of the device because the parameter refers to the store's list,
    // which a reload may replace. The button shows only a symbol, so the label gives it a name for
    // assistive technology.
    row.push_back(Button(Image(Symbol{"xmark.circle"}).font(Font::system(13)).foregroundStyle(Theme::danger),
                         [store, device] { revoke(store, device).detach(); }, ButtonRole::destructive)
                      .buttonStyle(ButtonStyle::plain())
                      .accessibilityLabel(tr(lang, "Revoke", "إبطال"))
                      .accessibilityIdentifier("devices.revoke." + device.id));
    return HStack(VAlign::center, 9, std::move(row));
}

}  // namespace talvo
