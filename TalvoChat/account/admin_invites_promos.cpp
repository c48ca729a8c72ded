// The console's invites tab (invite an address, withdraw an invitation) and promos tab
// (create a percentage code, delete one).
#include "TalvoChat/account/admin_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/service/request_failure.h"
#include "TalvoChat/service/talvo_app_api.h"
#include "platform/async/settle.h"
#include "platform/ui/bidi.h"
#include "platform/ui/text_input.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace talvo {

using namespace ui;
using platform::Task;
using Running = AdminView::Running;

namespace {

// Runs one request; a failure's text goes to the banner. True when it went through.
template <class Call>
Task<bool> succeeded(AdminView::Shared c, Call call) {
    // The closure sits in this coroutine's frame and so lives until the request ends. What it
    // captures by reference belongs to the caller, which stays suspended at its own co_await
    // meanwhile. Detaching this task instead of awaiting it could leave those references dangling.
    const auto done = co_await platform::settle(call());
    // Success leaves an older banner text alone; the load that callers run next clears it.
    if (!done) showFailure(c->error, done.failure);
    co_return static_cast<bool>(done);
}

// The whole text, with an optional leading "+", as read by `from_chars`.
template <class T>
std::optional<T> readWhole(const std::string& text, std::chars_format format = std::chars_format::general) {
    // from_chars does not accept a leading plus, so one is taken off first and "+20" reads as 20.
    std::string_view digits = text;
    const bool plus = !digits.empty() && digits.front() == '+';
    if (plus) digits.remove_prefix(1);
    // With the plus gone, "+-5" would read as -5, so a minus after a plus is refused here,
    // together with "++5", a lone "+" and empty text. A plain "-5" still passes.
    if (digits.empty() || digits.front() == '+' || (plus && digits.front() == '-')) return std::nullopt;
    T value{};
    std::from_chars_result read;
    if constexpr (std::is_floating_point_v<T>) read = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
    else read = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // from_chars reports success even when it stops early, so the end pointer has to be checked
    // too. "12.5" read as an integer gives 12, stops at the dot and is refused, and a leading
    // space is refused as well. A number too large for T is caught through the error code.
    if (read.ec != std::errc() || read.ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// The padding is applied before the background, so the fill reaches 10 beyond the content on every
// side.
View rowContainer(View content) { return content.padding(10).background(continuousRect(12).fill(Theme::surface)); }

}  // namespace

// Empty text stands for the 20 that promoForm shows as its placeholder, so the two must change
// together. "12.5" gives 12.5 and "1e2" gives 100, while "20%" gives nothing and createPromo then
// shows its message.
std::optional<double> AdminView::discountValue(const std::string& text) {
    if (text.empty()) return 20;
    const auto value = readWhole<double>(text);
    // A value with no JSON form (inf, nan) is as unreadable as letters.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

// Empty text stands for 100, again the placeholder in promoForm. "100.0" is refused, because the
// integer reading stops at the dot.
std::optional<std::int64_t> AdminView::maximumUses(const std::string& text) {
    if (text.empty()) return 100;
    return readWhole<std::int64_t>(text);
}

// A percent code worth 12.5, used 3 times out of 100, becomes "12.500000% · 3/100". An absent
// value or use count is written as 0.
std::string AdminView::promoTerms(const Promo& promo) {
    char value[64];
    // %lf writes six decimals and the full integer part, which for a huge double runs to hundreds
    // of digits; snprintf cuts that to the buffer and still ends the string.
    std::snprintf(value, sizeof value, "%lf", promo.discountValue.value_or(0));
    std::string terms = value;
    // Whatever is not "percent" is shown as an amount of money.
    terms += promo.discountType == "percent" ? "%" : "$";
    terms += " · " + std::to_string(static_cast<long long>(promo.usedCount.value_or(0))) + "/";
    // A code without a maximum shows the infinity sign, which is different from a maximum of 0.
    terms += promo.maxUses ? std::to_string(*promo.maxUses) : "∞";
    return terms;
}

// Sends the invitation, then empties the form and reloads, in that order and only after success.
// Both Running objects, this one and the one load makes, exist at once during the reload, so
// Running has to allow for nesting.
Task<void> AdminView::sendInvite(Shared c, AccountStore* session) {
    const Running submitting{c};
    // As typed: the service judges the address and the name.
    const std::string email = c->inviteEmail.peek(), name = c->inviteName.peek();
    // Capturing by reference works because email, name and c are in this coroutine's frame, which
    // is suspended until the request is over.
    const bool sent = co_await succeeded(c, [&]() -> Task<void> {
        co_await c->service.createInvite(email, name);
    });
    // After a failure both fields keep their text for another try, and the banner stays, because
    // the load that would clear it is not reached.
    if (!sent) co_return;
    c->inviteEmail.set("");
    c->inviteName.set("");
    // load fetches the tab that is selected by now, so if the user has moved on in the meantime it
    // is that tab which is refreshed, not the invites.
    co_await load(c, session);
}

// The invitation is taken by value, since the detached task can outlive the row whose button
// started it. The service is asked by email, not by the row's id.
Task<void> AdminView::removeInvite(Shared c, AccountStore* session, Invite invite) {
    // A row that shows only the account's address cannot be withdrawn by it.
    if (!invite.email) co_return;
    const std::string email = *invite.email;
    if (co_await succeeded(c, [&]() -> Task<void> { co_await c->service.deleteInvite(email); }))
        co_await load(c, session);
}

// Both numbers are read before anything is sent. If both are unreadable the discount message is
// the one shown, because it is tested first.
Task<void> AdminView::createPromo(Shared c, AccountStore* session) {
    const Running submitting{c};
    const auto value = discountValue(c->promoValue.peek());
    const auto maximum = maximumUses(c->promoMax.peek());
    // A static task has no view context to take the language from, so it comes from the stored
    // defaults.
    const ResolvedLanguage lang = resolvedLanguageFromDefaults();
    // Numbers that do not read are refused here rather than replaced by defaults.
    if (!value) {
        c->error.set(tr(lang, "The discount must be a number, such as 20 or 12.5.", "الخصم يجب أن يكون رقمًا، مثل 20 أو 12.5."));
        co_return;
    }
    if (!maximum) {
        c->error.set(tr(lang, "The maximum uses must be a whole number.", "الحد الأقصى يجب أن يكون عددًا صحيحًا."));
        co_return;
    }
    // The form supplies the code, the value and the maximum; the other entries are the same for
    // each code made here. The discount type is always "percent", which is why the form labels the
    // value field with "%".
    JSONObject body{
        {"code", JSONValue(c->promoCode.peek())},
        {"discountType", JSONValue("percent")},
        {"discountValue", JSONValue(*value)},
        {"maxUses", JSONValue(*maximum)},
        {"perEmail", JSONValue(1)},
        {"appliesTo", JSONValue("all")},
        {"active", JSONValue(true)},
    };
    // The service's answer is discarded; the new code appears in the list through the load below.
    const bool created = co_await succeeded(c, [&]() -> Task<void> {
        co_await c->service.requestJSON("/admin/promos", "POST", {}, body);
    });
    if (!created) co_return;
    // Only the code is emptied. The value and the maximum stay, so several codes with the same
    // terms can be made in a row.
    c->promoCode.set("");
    co_await load(c, session);
}

// Works like removeInvite, but by the code's id, which needs no check for absence. After a failure
// the list is not reloaded and the banner tells why.
Task<void> AdminView::removePromo(Shared c, AccountStore* session, Promo promo) {
    const std::string id = promo.id;
    if (co_await succeeded(c, [&]() -> Task<void> { co_await c->service.deletePromo(id); }))
        co_await load(c, session);
}

// The form comes first whether or not there are invitations, so the empty state can point to it as
// being above.
View AdminView::invitesTab(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> rows{inviteForm(c, console)};
    const auto& invites = console->invites();
    if (invites.empty()) {
        rows.push_back(View(TalvoEmptyState{"envelope", tr(lang, "No invites", "لا دعوات"),
                                            tr(lang, "Add the first invite above.", "أضف أول دعوة من الأعلى."), std::nullopt, {}}));
    } else {
        // Keying the row by the invitation's id ties its identity to the invitation and not to its
        // position, which shifts when one is withdrawn.
        for (const Invite& invite : invites) rows.push_back(inviteRow(c, console, invite).id(Id(invite.id())));
    }
    return VStack(HAlign::leading, 9, std::move(rows));
}

View AdminView::inviteForm(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    // The handler keeps a bare pointer, so the store must outlive the tasks started with it. The
    // console is held through its shared pointer, which the task carries along.
    AccountStore* store = &c.env<AccountStore>();
    // An "@" anywhere is enough to enable the button; it is only a hint against sending too early,
    // as the judgement is left to the service.
    const bool hasAt = console->inviteEmail().find('@') != std::string::npos;
    return View(TalvoCard{
        16, VStack(HAlign::leading, 8, {
                View(TalvoSectionHeader{.title = tr(lang, "New invite", "دعوة جديدة")}),
                View(TalvoField{.label = tr(lang, "Email", "البريد"), .text = Binding<std::string>::of(console->inviteEmail),
                                .placeholder = "name@example.com", .keyboard = KeyboardType::emailAddress,
                                .autocapitalization = TextInputAutocapitalization::never, .ltr = true})
                    .accessibilityIdentifier("admin.inviteEmail"),
                View(TalvoField{.label = tr(lang, "Name", "الاسم"), .text = Binding<std::string>::of(console->inviteName),
                                .placeholder = tr(lang, "Optional", "اختياري"), .ltr = lang != ResolvedLanguage::arabic})
                    .accessibilityIdentifier("admin.inviteName"),
                View(TalvoPrimaryButton{.title = tr(lang, "Send invite", "إرسال الدعوة"), .icon = "paperplane", .loading = console->isLoading(), .enabled = hasAt,
                                        .action = [console, store] { sendInvite(console, store).detach(); }})
                    .accessibilityIdentifier("admin.sendInvite"),
            })});
}

// The address falls back to the account's own when the invitation has none. Such a row still shows
// its button, but removeInvite returns without a request for it.
View AdminView::inviteRow(Context& c, const Shared& console, const Invite& invite) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    return rowContainer(HStack({
        VStack(HAlign::leading, 1, {
            Text(outsideText(invite.email.value_or(invite.accountEmail.value_or("")))).font(Font::system(11.5, Weight::regular, Design::monospaced)),
            Text(invite.note.value_or("") + " · " + invite.status.value_or(""))
                .font(Font::system(9.5))
                .foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(),
        Button(Image(Symbol{"xmark.circle"}).foregroundStyle(Theme::danger),
               [console, store, invite] { removeInvite(console, store, invite).detach(); }, ButtonRole::destructive)
            .buttonStyle(ButtonStyle::plain())
            .accessibilityLabel(tr(lang, "Withdraw", "سحب الدعوة"))
            .accessibilityIdentifier("admin.removeInvite." + invite.id()),
    }));
}

// Has the same shape as invitesTab: form, then either the empty state or one keyed row for each
// code.
View AdminView::promosTab(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    std::vector<View> rows{promoForm(c, console)};
    const auto& promos = console->promos();
    if (promos.empty()) {
        rows.push_back(View(TalvoEmptyState{"tag", tr(lang, "No promo codes", "لا أكواد"),
                                            tr(lang, "Create a code above.", "أنشئ كودًا من الأعلى."), std::nullopt, {}}));
    } else {
        for (const Promo& promo : promos) rows.push_back(promoRow(c, console, promo).id(Id(promo.id)));
    }
    return VStack(HAlign::leading, 9, std::move(rows));
}

// The placeholders "20" and "100" are also what createPromo uses when those fields are left empty,
// so only the code is required to enable the button. The code is sent as typed, without automatic
// capitals.
View AdminView::promoForm(Context& c, const Shared& console) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    using Caps = TextInputAutocapitalization;
    return View(TalvoCard{
        16, VStack(HAlign::leading, 8, {
                View(TalvoSectionHeader{.title = tr(lang, "New promo", "كود جديد")}),
                HStack(VAlign::center, 7, {
                    View(TalvoField{.label = tr(lang, "Code", "الكود"), .text = Binding<std::string>::of(console->promoCode),
                                    .placeholder = "TALVO20", .autocapitalization = Caps::never, .ltr = true})
                        .accessibilityIdentifier("admin.promoCode"),
                    View(TalvoField{.label = "%", .text = Binding<std::string>::of(console->promoValue), .placeholder = "20",
                                    .keyboard = KeyboardType::numberPad, .autocapitalization = Caps::sentences, .ltr = true})
                        .accessibilityIdentifier("admin.promoValue"),
                    View(TalvoField{.label = tr(lang, "Max", "حد"), .text = Binding<std::string>::of(console->promoMax),
                                    .placeholder = "100", .keyboard = KeyboardType::numberPad,
                                    .autocapitalization = Caps::sentences, .ltr = true})
                        .accessibilityIdentifier("admin.promoMax"),
                }),
                View(TalvoPrimaryButton{.title = tr(lang, "Create", "إنشاء"), .icon = "tag", .loading = console->isLoading(), .enabled = !console->promoCode().empty(),
                                        .action = [console, store] { createPromo(console, store).detach(); }})
                    .accessibilityIdentifier("admin.createPromo"),
            })});
}

View AdminView::promoRow(Context& c, const Shared& console, const Promo& promo) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Only an explicit true counts as active; otherwise the row carries the Off tag.
    const bool active = promo.active == true;
    return rowContainer(HStack({
        VStack(HAlign::leading, 1, {
            Text(promo.code.value_or("")).font(Font::system(12, Weight::semibold, Design::monospaced)),
            Text(promoTerms(promo)).font(Font::system(9.5)).foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(),
        View(TalvoTag{active ? tr(lang, "Active", "نشط") : tr(lang, "Off", "متوقف"), std::nullopt,
                      active ? Theme::success : Color::secondary}),
        Button(Image(Symbol{"trash"}).font(Font::system(11)).foregroundStyle(Theme::danger),
               [console, store, promo] { removePromo(console, store, promo).detach(); }, ButtonRole::destructive)
            .buttonStyle(ButtonStyle::plain())
            .accessibilityLabel(tr(lang, "Delete", "حذف"))
            .accessibilityIdentifier("admin.removePromo." + promo.id),
    }));
}

}  // namespace talvo
