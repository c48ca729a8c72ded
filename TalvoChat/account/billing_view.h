#pragma once
// The billing screen: the current plan and its usage, the monthly plans with their checkout
// pages, a promo code check, credit top-up requests and the earlier requests.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "TalvoChat/foundation/language.h"
#include "TalvoChat/model/billing_records.h"
#include "platform/async/observation.h"
#include "platform/ui/view.h"

namespace talvo {

class AccountStore;
struct Plan;

class BillingView {
public:
    // A credit package: its id, Arabic and English names, and price text.
    struct TopUp {
        const char* id;
        const char* arabic;
        const char* english;
        const char* price;
    };
    static constexpr std::array<TopUp, 3> topups{{
        {"starter", "بداية", "Starter", "$5 · 50K"},
        {"builder", "بنّاء", "Builder", "$15 · 150K"},
        {"studio", "استوديو", "Studio", "$50 · 500K"},
    }};

    // Shared with the checkout, promo and top-up tasks, which finish even when the screen has gone.
    struct Form : platform::Observable {
        platform::Field<std::string> promo;
        platform::Field<std::optional<PromoValidation>> promoResult{std::nullopt, platform::NotifyPolicy::always};
        platform::Field<bool> promoBusy{false};
        // The screen's own status line; it keeps the language it was set in.
        platform::Field<std::optional<std::string>> message;
        platform::Field<std::optional<std::string>> busyPlan;
    };
    struct State {
        std::shared_ptr<Form> form = std::make_shared<Form>();
    };

    ui::View body(ui::Context& c, State& s) const;

    static void checkout(const std::shared_ptr<Form>& form, AccountStore* session, const Plan& plan,
                         const ui::OpenURLAction& openURL, ResolvedLanguage language);
    static void applyPromo(const std::shared_ptr<Form>& form, AccountStore* session);
    static void requestTopUp(const std::shared_ptr<Form>& form, AccountStore* session, const TopUp& topUp,
                             ResolvedLanguage language);
    // "$15", "$9.99", "$—".
    static std::string priceText(std::optional<double> priceUsd);

private:
    ui::View currentPlanCard(ui::Context& c) const;
    ui::View promoCard(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View planCard(ui::Context& c, const std::shared_ptr<Form>& form, const Plan& plan) const;
    ui::View topUpRow(ui::Context& c, const std::shared_ptr<Form>& form) const;
    ui::View requestRow(const BillingRequest& request) const;
};

}  // namespace talvo
