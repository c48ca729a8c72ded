/*
 * Builds the billing screen from two sources: the account store, which holds the credits, earlier
 * requests and top-ups in flight, and a shared form, which holds the promo text, its last answer,
 * the busy marks and a status line. The screen's task calls loadBilling, and the cards draw what
 * the store holds. A button press goes through a static method that does its checks and marking
 * first, then detaches a coroutine that awaits the store and writes the outcome to the form. The
 * coroutines share ownership of the form but hold the store by plain pointer, so the store must
 * outlive them.
 */
#include "TalvoChat/account/billing_view.h"

#include "TalvoChat/account/account_support.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/components.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/foundation/text_utils.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/ui/bidi.h"
#include "platform/async/task.h"

#include <algorithm>

namespace talvo {

using namespace ui;
using platform::Task;

namespace {

using Form = BillingView::Form;

// The strings, the opener and the language are taken by value, so the coroutine keeps its own
// copies across the co_await, when the screen that started it may be gone. A present address goes
// to the opener; without one the form gets a message, which is the call's own error or, failing
// that, the general text.
Task<void> runCheckout(std::shared_ptr<Form> form, AccountStore* session, std::string plan, std::string promo,
                       OpenURLAction openURL, ResolvedLanguage lang) {
    const CheckoutStart started = co_await session->startPlanCheckout(std::move(plan), std::move(promo));
    if (started.url) {
        // A text that is no address is dropped; the opener refuses anything but a web page.
        openURL(*started.url);
    } else {
        // This call's own failure, never a text an earlier action left in the store.
        form->message.set(started.error.value_or(tr(lang, "Couldn't start checkout.", "تعذّر بدء الاشتراك.")));
    }
    // Both branches reach this line, so a failed start also takes the loading mark off the plan's
    // button.
    form->busyPlan.set(std::nullopt);
}

// Expects applyPromo to have set promoBusy already. A refusal is stored just like an acceptance;
// promoCard tells them apart by the answer's valid value.
Task<void> runPromo(std::shared_ptr<Form> form, AccountStore* session, std::string code) {
    auto result = co_await session->validatePromo(std::move(code), "plans");
    // Stored before the busy mark is cleared, so Apply is not enabled again until the new answer
    // is in place.
    form->promoResult.set(std::move(result));
    form->promoBusy.set(false);
}

// Sets no busy mark on the form: the tile is disabled by the store's topUpsInFlight instead. The
// language is the one in use when the tile was pressed, since the text is translated here and
// stored as plain text.
Task<void> runTopUp(std::shared_ptr<Form> form, AccountStore* session, std::string package, ResolvedLanguage lang) {
    const bool sent = co_await session->requestTopUp(std::move(package));
    if (sent)
        form->message.set(tr(lang, "Top-up request sent. The team will follow up.", "أُرسل طلب الشحن. سيتواصل الفريق معك."));
    else
        form->message.set(session->actionError.peek());
}

// The two percentages are separate values of the plan; neither is worked out from the other, so
// they add up to a hundred only if the plan's data does.
View usageLine(const Plan& plan, ResolvedLanguage lang) {
    return Text(percentText(plan.usagePercent) + " " + tr(lang, "used", "مستخدم") + " · " +
                percentText(plan.remainingPercent) + " " + tr(lang, "remaining", "متبقٍ"))
        .font(Font::system(10.5))
        .foregroundStyle(Hierarchy::secondary);
}

}  // namespace

// Takes out every dollar sign that usdText wrote and puts exactly one in front, so the result does
// not depend on where the formatter places it. A formatted "$15" becomes "15" and then "$15"
// again, and a bare dash becomes "$—".
std::string BillingView::priceText(std::optional<double> priceUsd) {
    std::string amount = usdText(priceUsd);
    std::erase(amount, '$');
    return "$" + amount;
}

// Marks the plan busy, picks the promo code and starts runCheckout. The plan is needed only during
// this call, because its id is copied into the coroutine's parameters.
void BillingView::checkout(const std::shared_ptr<Form>& form, AccountStore* session, const Plan& plan,
                           const OpenURLAction& openURL, ResolvedLanguage lang) {
    // Set before the coroutine starts, so the plan's button can show its loading state while the
    // request is under way; runCheckout clears it.
    form->busyPlan.set(plan.id);
    // The code of the last answer, valid or not; the field's present text is not used.
    const auto& result = form->promoResult.peek();
    // No answer yet, or an answer that carries no code, gives an empty string.
    std::string promo = result && result->code ? *result->code : std::string();
    runCheckout(form, session, plan.id, std::move(promo), openURL, lang).detach();
}

// Text made only of blanks is turned away before promoBusy is set. With the order reversed, the
// early return would leave Apply disabled, since only runPromo clears the mark.
void BillingView::applyPromo(const std::shared_ptr<Form>& form, AccountStore* session) {
    if (trimmed(form->promo.peek()).empty()) return;
    form->promoBusy.set(true);
    // Sent as typed.
    runPromo(form, session, form->promo.peek()).detach();
}

// The tile is disabled under the same condition, but the check is repeated here for a press that
// arrives before the screen is drawn again.
void BillingView::requestTopUp(const std::shared_ptr<Form>& form, AccountStore* session, const TopUp& topUp,
                               ResolvedLanguage lang) {
    // One request per package at a time; the store refuses a second one meanwhile.
    if (session->topUpsInFlight.peek().count(topUp.id)) return;
    // Only the package id goes along; the names and the price text of the tile are for display.
    runTopUp(form, session, topUp.id, lang).detach();
}

// Puts the page together from top to bottom and attaches the load. The promo card and the top-up
// tiles are there from the start; the current plan, the monthly plans and the earlier requests
// appear only once the store has them.
View BillingView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    const std::shared_ptr<Form> form = s.form;
    const auto& credits = session.credits();

    std::vector<View> content{View(TalvoPageTitle{tr(lang, "Billing & top-ups", "الفواتير والشحن"),
                                                  tr(lang, "Your plan, credit top-ups and promo codes.",
                                                     "خطتك، رصيد الكريدت، وأكواد الخصم."),
                                                  "creditcard", std::nullopt})};
    // Three independent fields feed these banners, so more than one can show at once: the first
    // two belong to the store and the third to this screen's form.
    if (const auto& error = session.actionError()) content.push_back(View(TalvoErrorBanner{*error, {}}));
    if (const auto& notice = session.actionNotice()) content.push_back(View(TalvoNoticeBanner{*notice, Theme::success}));
    if (const auto& message = form->message()) content.push_back(View(TalvoNoticeBanner{*message, Theme::warning}));
    // This check is what allows currentPlanCard to dereference both credits and planInfo without
    // testing them.
    if (credits && credits->planInfo) content.push_back(currentPlanCard(c));
    content.push_back(promoCard(c, form));
    if (credits && credits->plans && !credits->plans->empty()) {
        content.push_back(View(TalvoSectionHeader{.title = tr(lang, "Monthly plans", "خطط شهرية")}));
        // Rows are keyed by the plan's own id instead of their position, so a reload that reorders
        // the plans does not change which key a plan has.
        for (const Plan& plan : *credits->plans) content.push_back(planCard(c, form, plan).id(Id(plan.id)));
    }
    content.push_back(View(TalvoSectionHeader{.title = tr(lang, "Credit top-ups", "شحن كريدت")}));
    content.push_back(topUpRow(c, form));
    const auto& requests = session.billingRequests();
    if (!requests.empty()) {
        content.push_back(View(TalvoSectionHeader{.title = tr(lang, "Past requests", "طلبات سابقة")}));
        for (const BillingRequest& request : requests) content.push_back(requestRow(request).id(Id(request.id)));
    }
    return accountPage({.navigationTitle = tr(lang, "Billing", "الفواتير")}, std::move(content))
        .task([store] { return store->loadBilling(); });
}

// Must be called only when the store has credits with a planInfo, as body makes sure; both are
// dereferenced here unchecked.
View BillingView::currentPlanCard(Context& c) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    const Plan& plan = *session.credits()->planInfo;
    // Nothing but a value equal to true counts as active; otherwise the tag reads Inactive in the
    // warning colour.
    const bool active = plan.active == true;
    return View(TalvoCard{16, VStack(HAlign::leading, 8, {
                                  HStack(VAlign::center, {
                                      VStack(HAlign::leading, 2, {
                                          Text(tr(lang, "Current plan", "الخطة الحالية"))
                                              .font(Font::system(10.5, Weight::semibold))
                                              .foregroundStyle(Hierarchy::secondary),
                                          Text(session.planName()).font(Font::system(20, Weight::bold, Design::rounded)),
                                      }),
                                      Spacer(),
                                      View(TalvoTag{active ? tr(lang, "Active", "فعّالة") : tr(lang, "Inactive", "منتهية"),
                                                    std::nullopt, active ? Theme::success : Theme::warning}),
                                  }),
                                  View(TalvoProgressBar{session.planUsageFraction(), Theme::accent}),
                                  usageLine(plan, lang),
                              })});
}

// Draws the code field, the Apply button and, after a check, its answer. The answer belongs to the
// last finished check, not to text typed since.
View BillingView::promoCard(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    const View field = codeField({.placeholder = "TALVO20", .text = Binding<std::string>::of(form->promo), .fontSize = 13,
                                  .inset = 10, .height = 38, .cornerRadius = 10})
                           .accessibilityIdentifier("billing.promo");
    std::vector<View> rows{
        View(TalvoSectionHeader{.title = tr(lang, "Promo code", "كود خصم")}),
        HStack(VAlign::center, 8, {
            field,
            View(TalvoSecondaryButton{tr(lang, "Apply", "تطبيق"), "tag", std::nullopt,
                                      [form, store] { applyPromo(form, store); }})
                .fixedSize()
                .disabled(form->promoBusy())
                .accessibilityIdentifier("billing.apply"),
        }),
    };
    if (const auto& result = form->promoResult()) {
        // The service's message wins over the built-in text in both cases; the valid value decides
        // only the kind of banner and which fallback is used.
        if (result->valid == true)
            rows.push_back(View(TalvoNoticeBanner{result->message.value_or(tr(lang, "Code is valid.", "الكود صالح.")),
                                                  Theme::success}));
        else
            rows.push_back(View(TalvoErrorBanner{result->message.value_or(tr(lang, "Code is invalid.", "الكود غير صالح.")), {}}));
    }
    return View(TalvoCard{16, VStack(HAlign::leading, 8, std::move(rows))});
}

// Draws one plan with its price, features and subscribe button. A plan without a name is titled
// with its id, and one without a feature list simply has no feature rows.
View BillingView::planCard(Context& c, const std::shared_ptr<Form>& form, const Plan& plan) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore* store = &c.env<AccountStore>();
    // Copied out of the environment because the button's action uses it after this context's
    // evaluation has ended.
    const OpenURLAction openURL = c.environment().openURL;
    std::vector<View> rows{HStack(VAlign::center, {
        VStack(HAlign::leading, 2, {
            Text(outsideText(plan.name.value_or(plan.id))).font(Font::system(15, Weight::bold, Design::rounded)),
            Text(plan.tagline.value_or("")).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
        }),
        Spacer(),
        VStack(HAlign::trailing, 1, {
            Text(priceText(plan.priceUsd)).font(Font::system(17, Weight::bold, Design::rounded)),
            Text(tr(lang, "monthly", "شهريًا")).font(Font::system(9)).foregroundStyle(Hierarchy::tertiary),
        }),
    })};
    if (plan.features) {
        for (const std::string& feature : *plan.features)
            rows.push_back(HStack(VAlign::center, 5, {
                               Image(Symbol{"checkmark"}).font(Font::system(8, Weight::bold)).foregroundStyle(Theme::success),
                               Text(feature).font(Font::system(10.5)).foregroundStyle(Hierarchy::secondary),
                           })
                               .id(Id(feature)));
    }
    // The action needs its own copy: the parameter refers to an element of the store's list, which
    // a later load may replace while the button is still on screen.
    const Plan chosen = plan;
    rows.push_back(View(TalvoPrimaryButton{.title = plan.highlighted == true ? tr(lang, "Choose recommended", "اختيار الموصى به")
                                                                     : tr(lang, "Subscribe", "اشتراك"),
                                           .icon = "creditcard", .loading = form->busyPlan() == plan.id,
                                           .action = [form, store, chosen, openURL, lang] { checkout(form, store, chosen, openURL, lang); }})
                       .accessibilityIdentifier("billing.plan." + plan.id));
    return View(TalvoCard{16, VStack(HAlign::leading, 8, std::move(rows))});
}

// Draws one tile for each entry of the fixed topups table, whatever the store has loaded.
View BillingView::topUpRow(Context& c, const std::shared_ptr<Form>& form) const {
    const ResolvedLanguage lang = resolved(c.env<AppSettings>().language());
    AccountStore& session = c.env<AccountStore>();
    AccountStore* store = &session;
    std::vector<View> tiles;
    for (std::size_t i = 0; i < topups.size(); ++i) {
        const TopUp& topUp = topups[i];
        const View label = Theme::surfaceWithHairline(VStack(HAlign::center, 3, {
                               Text(lang == ResolvedLanguage::arabic ? topUp.arabic : topUp.english)
                                   .font(Font::system(12, Weight::semibold)),
                               Text(topUp.price).font(Font::system(9.5)).foregroundStyle(Hierarchy::secondary),
                           })
                               .frame({.maxWidth = Infinity})
                               .padding(Edges::vertical, 10), continuousRect(13));
        // The action may capture topUp by reference because it refers to an entry of a static
        // constexpr array, which lives as long as the program. An entry of a loaded list would
        // have to be copied, as planCard does.
        tiles.push_back(Button(label, [form, store, &topUp, lang] { requestTopUp(form, store, topUp, lang); })
                            .buttonStyle(ButtonStyle::plain())
                            // A request in flight for this package cannot be sent again.
                            .disabled(session.topUpsInFlight().count(topUp.id) > 0)
                            .accessibilityIdentifier(std::string("billing.topup.") + topUp.id)
                            .id(Id(int(i))));
    }
    return HStack(VAlign::center, 8, std::move(tiles));
}

// The title falls back from the package name to the package id and then to the request's own id,
// so a row has some title even when the first two are absent.
View BillingView::requestRow(const BillingRequest& request) const {
    // A missing status is shown as "pending". Only the exact word "approved" gets the success
    // colour, so "pending" and an unknown word such as "rejected" both get the warning colour.
    const std::string status = request.status.value_or("pending");
    return HStack(VAlign::center, {
               VStack(HAlign::leading, 1, {
                   Text(request.packageName.value_or(request.packageId.value_or(request.id))).font(Font::system(11.5, Weight::medium)),
                   Text(relativeDateText(request.createdAt)).font(Font::system(9.5)).foregroundStyle(Hierarchy::tertiary),
               }),
               Spacer(),
               // The status is the service's own word, shown as sent.
               View(TalvoTag{status, std::nullopt, status == "approved" ? Theme::success : Theme::warning}),
           })
        .padding(10)
        .background(continuousRect(12).fill(Theme::surface));
}

}  // namespace talvo
