// The billing screen: the current plan, the monthly plans and their checkout, the promo
// check, top-up requests and the earlier requests.
#include "TalvoChat/account/billing_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

struct BillingTest : AccountTest {
    void openBilling() { openScreen("billing", "Billing"); }
    void typePromo(const std::string& code) {
        ASSERT_TRUE(harness->focus(harness->findIdentifier("billing.promo")));
        harness->keyChord(ui::Key::a, ui::KeyModifier::control);
        harness->key(ui::Key::backspace);
        // An empty code leaves the field cleared and types nothing.
        if (!code.empty()) harness->type(code);
    }
};

TEST_F(BillingTest, ShowsThePlanThePlansAndThePastRequests) {
    openBilling();
    EXPECT_TRUE(shows("Current plan"));
    EXPECT_TRUE(shows("Active"));
    // Each share is cut to a whole number by itself: 42.5 used shows as 42 and the remaining 57.5
    // as 57, so the two need not add up to 100.
    EXPECT_TRUE(shows("42% used · 57% remaining"));
    EXPECT_TRUE(shows("Monthly plans"));
    EXPECT_TRUE(shows("Chat every day."));
    EXPECT_TRUE(shows("$29"));
    EXPECT_TRUE(shows("Choose recommended"));
    EXPECT_TRUE(shows("Subscribe"));
    EXPECT_TRUE(shows("Starter"));
    EXPECT_TRUE(shows("$15 · 150K"));
    EXPECT_TRUE(shows("Small pack"));
    EXPECT_TRUE(shows("approved"));
    snapshots("billing");
}

TEST_F(BillingTest, MissingFieldsFallBackAndStatusesStayAsSent) {
    // Signed in before the scripts are set, so that the requests sent by opening the tile get them
    // and not those of the launch.
    openAccount();
    // A plan with neither percentage nor `active`, offered plans without names or prices.
    server.script("GET", "/api/account/credits",
                  answer(json{{"planInfo", {{"id", "trial"}, {"name", "Trial"}}},
                              {"plans", json::array({{{"id", "solo"}, {"highlighted", true}},
                                                     {{"id", "duo"}, {"highlighted", true}, {"features", json::array()}},
                                                     {{"id", "trio"}, {"name", "Trio"}, {"priceUsd", 14.5}, {"highlighted", false}}})}}));
    server.script("GET", "/api/billing/request",
                  answer(json{{"requests", json::array({{{"id", "br-9"}, {"status", "Approved"}},
                                                        {{"id", "br-8"}, {"packageId", "studio"}}})}}));
    openTile("billing");
    EXPECT_TRUE(shows("Inactive"));
    EXPECT_TRUE(shows("0% used · 0% remaining"));
    EXPECT_TRUE(shows(ui::outsideText("solo")));  // named by its id
    EXPECT_TRUE(shows(ui::outsideText("Trio")));
    EXPECT_TRUE(shows("$14.5"));
    // Two plans show the same text, so a plain search would pass with only one of them. Solo and
    // duo are both highlighted and both lack a price, which makes two of each; trio alone shows
    // $14.5 and Subscribe.
    std::size_t recommended = 0, noPrice = 0;
    for (const auto& t : harness->allTexts()) {
        recommended += t.text == "Choose recommended";
        noPrice += t.text == "$—";
    }
    EXPECT_EQ(recommended, 2u);
    EXPECT_EQ(noPrice, 2u);
    EXPECT_TRUE(shows("Subscribe"));
    EXPECT_TRUE(shows("br-9"));  // no package: the request's id
    EXPECT_TRUE(shows("Approved"));  // as sent
    EXPECT_TRUE(shows("pending"));  // no status
    EXPECT_TRUE(shows("studio"));
}

TEST_F(BillingTest, PriceText) {
    EXPECT_EQ(BillingView::priceText(15), "$15");
    EXPECT_EQ(BillingView::priceText(9.99), "$9.99");
    // Whole prices get no decimals and others are not padded, so 14.5 does not become 14.50. A
    // missing price gives a dash and not zero.
    EXPECT_EQ(BillingView::priceText(14.5), "$14.5");
    EXPECT_EQ(BillingView::priceText(std::nullopt), "$—");
}

TEST_F(BillingTest, PromoCheckAndTheCodeACheckoutSends) {
    openBilling();
    // A code made only of spaces counts as empty, so Apply sends nothing.
    typePromo("   ");
    tapId("billing.apply");
    waitIdle();
    EXPECT_EQ(count("/api/billing/promo/validate"), 0u);

    typePromo("NOPE");
    tapId("billing.apply");
    waitIdle();
    EXPECT_TRUE(shows("Unknown code."));
    tapId("billing.plan.starter");
    waitIdle();
    // The refused code still goes along with the checkout.
    EXPECT_EQ(body(*last("/api/billing/whop/plan-checkout"))["promo"], "NOPE");  // the answer's code, valid or not

    typePromo("WELCOME10");
    tapId("billing.apply");
    waitIdle();
    EXPECT_TRUE(shows("Code is valid."));
    typePromo("SOMETHINGELSE");  // editing keeps the last answer's code
    tapId("billing.plan.pro");
    waitIdle();
    // SOMETHINGELSE was typed but not applied, so the checkout carries the last code that was
    // checked.
    EXPECT_EQ(body(*last("/api/billing/whop/plan-checkout")), (json{{"plan", "pro"}, {"promo", "WELCOME10"}}));
    // Guards the next line, since back() on an empty vector is undefined.
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), "https://checkout.talvo.example/plan/pro");
}

TEST_F(BillingTest, ACheckoutErrorIsTheCallsOwn) {
    openBilling();
    // An error planted from before, so that the text found below must come from this checkout and
    // not from what the store still held.
    app->account.actionError = std::string("An older error.");
    // The answer says ok but gives nowhere to go, and the screen has to treat that as a failure.
    server.script("POST", "/api/billing/whop/plan-checkout", answer(json{{"ok", true}}));  // no address
    tapId("billing.plan.pro");
    waitIdle();
    EXPECT_TRUE(shows("Couldn't start checkout."));

    server.script("POST", "/api/billing/whop/plan-checkout",
                  answer(json{{"error", "plan_closed"}, {"message", "This plan is closed."}}, 400));
    tapId("billing.plan.pro");
    waitIdle();
    // Counted and not just searched for, because the same message is expected in two places.
    std::size_t both = 0;
    for (const auto& t : harness->allTexts()) both += t.text == "This plan is closed.";
    EXPECT_EQ(both, 2u);  // the store's banner and the screen's status line
    EXPECT_TRUE(opened.empty());
}

TEST_F(BillingTest, TopUpsAreSentOncePerPackageAndReported) {
    openBilling();
    // Scripted after the screen's first load, so the slow answer meets the post. Its 300 ms keep
    // the first request under way while the second tap lands.
    server.script("POST", "/api/billing/request", slow(json{{"ok", true}}));
    scrollTo("billing.topup.builder");
    tapId("billing.topup.builder");
    tapId("billing.topup.builder");
    waitIdle();
    EXPECT_EQ(count("/api/billing/request"), 3u);  // one request, and the two reloads around it
    std::size_t posts = 0;
    for (const auto& r : server.requests()) posts += r.method == "POST" && r.path == "/api/billing/request";
    // The count above mixes loads and posts, so the posts are counted alone: two taps on one
    // package send one.
    EXPECT_EQ(posts, 1u);
    EXPECT_EQ(body(*lastPost("/api/billing/request"))["package"], "builder");
    EXPECT_TRUE(shows("Top-up request sent. The team will follow up."));
    // The confirmation appears in both languages at once, even with the app in English.
    EXPECT_TRUE(shows("تم إرسال طلب الشحن."));
    // The package is no longer marked as being sent once the answer has come.
    EXPECT_TRUE(app->account.topUpsInFlight.peek().empty());
}

TEST_F(BillingTest, ArabicTilesAndTheLeftToRightPromoField) {
    // The token and the address are the defaults, written out only to reach the third argument,
    // which turns Arabic on.
    openAccount(ServiceStandin::memberToken, ServiceStandin::memberEmail, true);
    openTile("billing");
    EXPECT_TRUE(shows("بداية"));
    EXPECT_TRUE(shows("بنّاء"));
    EXPECT_TRUE(shows("$5 · 50K"));
    ASSERT_TRUE(harness->focus(harness->findIdentifier("billing.promo")));
    harness->type("abc");
    const auto info = harness->focusedField();
    ASSERT_TRUE(info);
    // The code field keeps its left-to-right direction although the screen around it is Arabic.
    EXPECT_FALSE(info->rightToLeft);
    EXPECT_EQ(info->text, "abc");  // typed keys go in as typed
    EXPECT_EQ(info->autocapitalization, ui::TextInputAutocapitalization::characters);
}

}  // namespace
}  // namespace talvo::account_test
