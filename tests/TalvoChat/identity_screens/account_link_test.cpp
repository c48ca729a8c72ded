// The account link screen through the harness, against the stand-in: the e-mail road from the
// address to the linked card, the browser road on the manual clock, the failures, and what
// leaving the screen stops.
#include "TalvoChat/identity_screens/account_link_view.h"
#include "TalvoChat/foundation/theme.h"
#include "tests/TalvoChat/identity_screens/screens_fixture.h"

#include <nlohmann/json.hpp>

namespace talvo::testing {
namespace {

using namespace ui;

struct AccountLinkTest : ScreensFixture {
    int completed = 0;

    View linkScreen() {
        return ScrollView(Axes::vertical, View(AccountLinkView{[this] { ++completed; }}).padding(Edges::horizontal, 18).padding(Edge::top, 8))
            .background(Fill(Theme::background).ignoresSafeArea());
    }
    void sendCodeTo(const std::string& typed) {
        typeInto("link.email", typed);
        tapId("link.send");
    }
};

TEST(AccountLinkCode, KeepsDecimalDigitsOfAnyScriptAsAsciiAndAtMostSix) {
    const struct {
        const char* typed;
        const char* kept;
    } cases[] = {
        {"123456", "123456"},
        {" 12 34-56 ", "123456"},
        {"a1b2c3d4e5f6g7", "123456"},
        {"12345678", "123456"},
        {"١٢٣٤٥٦", "123456"},    // Arabic-Indic
        {"۹۸۷۶۵۴", "987654"},    // Eastern Arabic-Indic
        {"١2۳4٥6", "123456"},    // mixed scripts
        {"½²³Ⅻ", ""},            // numbers that are not decimal digits
        {"code", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(AccountLinkView::Model::filteredCode(c.typed), c.kept) << c.typed;
}

TEST(AccountLinkMail, RequestAccessIsAMailLinkWithTheSubject) {
    const std::string url = accessRequestMailURL();
    EXPECT_EQ(url.rfind("mailto:", 0), 0u);
    EXPECT_NE(url.find("?subject=Talvo%20access"), std::string::npos);
    EXPECT_TRUE(platform::isOpenableURL(url));
}

TEST_F(AccountLinkTest, EmailCodeLinksTheDeviceAndOpensTheSession) {
    show(linkScreen());
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_TRUE(shows("Link from the Talvo page"));
    snapshots("link-email");

    // A blank address cannot be sent; the return key reports it.
    typeInto("link.email", "   ");
    tapId("link.send");
    EXPECT_EQ(count("/api/auth/email/start"), 0u);
    harness->submit();
    EXPECT_TRUE(shows("Enter a valid email address."));
    EXPECT_EQ(count("/api/auth/email/start"), 0u);

    // Trimmed and lower-cased before it is sent and shown.
    typeInto("link.email", " Demo@Talvo.Example ");
    tapId("link.send");
    ASSERT_TRUE(waitFor([&] { return shows("Enter the sign-in code"); }));
    const auto start = nlohmann::json::parse(last("/api/auth/email/start")->body);
    EXPECT_EQ(start["email"], "demo@talvo.example");
    EXPECT_TRUE(harness->findTextContaining("we sent a 6-digit code to demo@talvo.example."));
    EXPECT_FALSE(harness->findIdentifier("link.error"));
    EXPECT_TRUE(shows("Resend in 60s"));
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    const auto focused = harness->focusedField();
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->placeholder, "000000");
    EXPECT_EQ(focused->keyboardType, KeyboardType::numberPad);
    EXPECT_EQ(focused->textContentType, TextContentType::oneTimeCode);
    EXPECT_FALSE(focused->rightToLeft);

    // The countdown runs on the clock, one step a second.
    harness->advance(3);
    EXPECT_TRUE(shows("Resend in 57s"));
    snapshots("link-code");

    // An Arabic keyboard's digits, with stray characters, make the code the service reads.
    harness->type("١٢٣x٤٥ ٦7");
    EXPECT_EQ(fieldText("link.code"), "123456");
    snapshots("link-code-typed");

    tapId("link.verify");
    ASSERT_TRUE(waitFor([&] { return device().linked.peek(); }));
    ASSERT_TRUE(waitFor([&] { return store->account.peek().has_value(); }));
    const auto verify = nlohmann::json::parse(last("/api/auth/email/verify")->body);
    EXPECT_EQ(verify["code"], "123456");
    EXPECT_TRUE(store->token.peek().has_value());
    EXPECT_TRUE(shows("This device is linked"));
    EXPECT_TRUE(shows(ServiceStandin::memberEmail));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 2u);
    EXPECT_TRUE(settings->deviceLinked.peek());
    snapshots("link-linked");
    // The linked e-mail can be selected and copied.
    harness->tripleClick(harness->findText(ServiceStandin::memberEmail).center());
    EXPECT_EQ(harness->selectedText(), ServiceStandin::memberEmail);
    ASSERT_TRUE(harness->tapCopy());
    EXPECT_EQ(harness->clipboardText(), ServiceStandin::memberEmail);

    // The linked card's button completes again on demand; the countdown has stopped.
    tapId("link.continue");
    EXPECT_EQ(completed, 2);
}

TEST_F(AccountLinkTest, WrongCodeEmptiesTheFieldAndResendRestartsTheCountdown) {
    show(linkScreen());
    sendCodeTo(ServiceStandin::memberEmail);
    ASSERT_TRUE(waitFor([&] { return shows("Enter the sign-in code"); }));

    // Five digits: nothing to verify yet.
    harness->type("00000");
    tapId("link.verify");
    EXPECT_EQ(count("/api/auth/email/verify"), 0u);

    harness->type("0");
    tapId("link.verify");
    ASSERT_TRUE(waitFor([&] { return bool(harness->findIdentifier("link.error")); }));
    EXPECT_TRUE(shows(AccountAuthError(AccountAuthError::Kind::invalidCode).message(ResolvedLanguage::english)));
    EXPECT_EQ(fieldText("link.code"), "");
    ASSERT_TRUE(harness->focusedField().has_value());
    EXPECT_EQ(harness->focusedField()->placeholder, "000000");
    EXPECT_TRUE(shows("Enter the sign-in code"));
    EXPECT_EQ(haptics(tp::Haptic::notificationWarning), 1u);
    EXPECT_FALSE(device().linked.peek());
    EXPECT_FALSE(store->token.peek().has_value());
    snapshots("link-code-wrong");

    // Resend waits for the countdown, then sends again, empties the code and counts from 60.
    harness->type("12");
    const std::size_t sent = count("/api/auth/email/start");
    tapId("link.resend");
    EXPECT_EQ(count("/api/auth/email/start"), sent);
    harness->advance(60);
    EXPECT_TRUE(shows("Resend code"));
    tapId("link.resend");
    ASSERT_TRUE(waitFor([&] { return shows("Resend in 60s"); }));
    EXPECT_EQ(count("/api/auth/email/start"), sent + 1);
    EXPECT_EQ(fieldText("link.code"), "");
    EXPECT_FALSE(harness->findIdentifier("link.error"));

    harness->type(ServiceStandin::emailCode);
    tapId("link.verify");
    ASSERT_TRUE(waitFor([&] { return shows("This device is linked"); }));
    EXPECT_EQ(completed, 1);
}

// Return in the code field presses Verify, once six digits are in (the button's own rule).
TEST_F(AccountLinkTest, ReturnInTheCodeFieldVerifiesOnceSixDigitsAreIn) {
    show(linkScreen());
    sendCodeTo(ServiceStandin::memberEmail);
    ASSERT_TRUE(waitFor([&] { return shows("Enter the sign-in code"); }));
    harness->type("12345");
    harness->key(Key::return_, "\r");
    harness->advance(0.5);
    EXPECT_EQ(count("/api/auth/email/verify"), 0u);
    harness->type("6");
    harness->key(Key::return_, "\r");
    ASSERT_TRUE(waitFor([&] { return count("/api/auth/email/verify") == 1; }));
    EXPECT_EQ(nlohmann::json::parse(last("/api/auth/email/verify")->body)["code"], "123456");
    // The device identity's request is not the test client's: it is let end before the
    // holders go, or its answer would reach an account store that is gone.
    EXPECT_TRUE(waitFor([&] { return shows("This device is linked"); }));
    EXPECT_EQ(completed, 1);
}

TEST_F(AccountLinkTest, SendFailuresStayOnTheEmailStep) {
    show(linkScreen());
    // "." before "@" passes the screen's check; the service does not know the address.
    sendCodeTo("first.last@nowhere");
    ASSERT_TRUE(waitFor([&] { return bool(harness->findIdentifier("link.error")); }));
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_EQ(fieldText("link.email"), "first.last@nowhere");
    EXPECT_EQ(haptics(tp::Haptic::notificationWarning), 1u);
    snapshots("link-email-error");

    // "@" without "." never reaches the service.
    const std::size_t sent = count("/api/auth/email/start");
    typeInto("link.email", "");
    harness->keyChord(Key::a, KeyModifier::control);
    harness->type("someone@nowhere");
    tapId("link.send");
    EXPECT_EQ(count("/api/auth/email/start"), sent);
    EXPECT_TRUE(shows("Enter a valid email address."));
}

TEST_F(AccountLinkTest, BrowserRoadWaitsForTheApprovalOnTheClock) {
    show(linkScreen());
    tapId("link.browser");
    ASSERT_TRUE(waitFor([&] { return shows("Finish linking in the browser"); }));
    const std::string userCode = device().pendingCode.peek().value_or("");
    ASSERT_FALSE(userCode.empty());
    EXPECT_TRUE(shows(userCode));
    ASSERT_EQ(browser.size(), 1u);
    EXPECT_NE(browser[0].find("/login?next="), std::string::npos);
    snapshots("link-waiting");

    // Polls every three seconds while the request is pending.
    ASSERT_TRUE(advanceUntil([&] { return count("/api/devices/poll") == 1; }, 3));
    ASSERT_TRUE(advanceUntil([&] { return count("/api/devices/poll") == 2; }, 3));
    EXPECT_FALSE(device().linked.peek());

    tapId("link.openPage");
    EXPECT_EQ(browser.size(), 2u);

    // Back to the e-mail step: the wait goes on, and an approval still completes the screen.
    tapId("link.useEmail");
    EXPECT_TRUE(shows("Sign in to Talvo"));
    ASSERT_TRUE(standin.deviceLinks().approve(userCode, ServiceStandin::memberEmail));
    ASSERT_TRUE(advanceUntil([&] { return shows("This device is linked"); }, 4));
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    // No session on this road: only the device is linked.
    EXPECT_FALSE(store->token.peek().has_value());
}

TEST_F(AccountLinkTest, DeniedApprovalReturnsToTheEmailStepWithTheMessage) {
    show(linkScreen());
    tapId("link.browser");
    ASSERT_TRUE(waitFor([&] { return shows("Finish linking in the browser"); }));
    ASSERT_TRUE(standin.deviceLinks().deny(device().pendingCode.peek().value_or("")));
    ASSERT_TRUE(advanceUntil([&] { return shows("Sign in to Talvo"); }, 4));
    EXPECT_TRUE(shows("تم رفض طلب ربط الجهاز."));
    EXPECT_EQ(completed, 0);
    snapshots("link-denied");
}

TEST_F(AccountLinkTest, AlreadyLinkedShowsTheCardWithoutCompleting) {
    linkDevice();
    show(linkScreen());
    EXPECT_TRUE(shows("This device is linked"));
    EXPECT_TRUE(shows(ServiceStandin::memberEmail));
    EXPECT_EQ(completed, 0);
    EXPECT_FALSE(harness->findText("Sign in to Talvo"));

    // Unlinked elsewhere: the step card comes back; linked again: completes.
    device().unlink();
    harness->update();
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_EQ(completed, 0);

    // An embedded screen without a completion action has no "Continue".
    harness = std::make_unique<Harness>(withHolders(View(AccountLinkView{})));
    linkDevice();
    EXPECT_TRUE(shows("This device is linked"));
    EXPECT_TRUE(shows("Your device is ready.") || shows(ServiceStandin::memberEmail));
    EXPECT_FALSE(harness->findIdentifier("link.continue"));
}

// A session failure after the code was accepted sends the user to the browser, unless the
// screen has gone by then: a late answer opens nothing and starts no wait.
TEST_F(AccountLinkTest, SessionFailureOpensTheBrowserOnlyWhileTheScreenIsShown) {
    for (bool leaveFirst : {false, true}) {
        SCOPED_TRACE(leaveFirst ? "screen left" : "screen shown");
        standin.reset();
        device().unlink();
        browser.clear();
        tp::clearRecordedHaptics();
        auto shown = std::make_shared<platform::Field<bool>>(true);
        struct Host {
            std::shared_ptr<platform::Field<bool>> shown;
            View screen;
            View body(Context&) const { return (*shown)() ? screen : View(Text("Elsewhere")); }
        };
        show(View(Host{shown, linkScreen()}));
        sendCodeTo(ServiceStandin::memberEmail);
        ASSERT_TRUE(waitFor([&] { return shows("Enter the sign-in code"); }));
        standin::ScriptedAnswer refused;
        refused.status = 401;
        refused.body = R"({"error":"unauthorized"})";
        standin.script("POST", "/api/devices/approve", refused);
        harness->type(ServiceStandin::emailCode);
        tapId("link.verify");
        if (leaveFirst) {
            shown->set(false);
            harness->update();
            EXPECT_TRUE(shows("Elsewhere"));
        }
        ASSERT_TRUE(waitFor([&] { return count("/api/devices/approve") == 1; }));
        tp::spinUntil([] { return false; }, std::chrono::milliseconds(100));
        harness->update();
        const std::size_t polls = count("/api/devices/poll");
        harness->advance(7);
        tp::spinUntil([] { return false; }, std::chrono::milliseconds(50));
        if (leaveFirst) {
            EXPECT_TRUE(browser.empty());
            EXPECT_EQ(count("/api/devices/poll"), polls);
            EXPECT_EQ(haptics(tp::Haptic::notificationWarning), 0u);
            EXPECT_TRUE(shows("Elsewhere"));
        } else {
            EXPECT_TRUE(shows("Finish linking in the browser"));
            EXPECT_EQ(browser.size(), 1u);
            EXPECT_GT(count("/api/devices/poll"), polls);
            EXPECT_EQ(haptics(tp::Haptic::notificationWarning), 1u);
            EXPECT_TRUE(harness->findIdentifier("link.error"));
        }
        harness.reset();
    }
}

TEST_F(AccountLinkTest, LeavingTheScreenStopsTheApprovalWait) {
    auto shown = std::make_shared<platform::Field<bool>>(true);
    struct Host {
        std::shared_ptr<platform::Field<bool>> shown;
        View screen;
        View body(Context&) const { return (*shown)() ? screen : View(Text("Elsewhere")); }
    };
    show(View(Host{shown, linkScreen()}));
    tapId("link.browser");
    ASSERT_TRUE(waitFor([&] { return shows("Finish linking in the browser"); }));
    ASSERT_TRUE(advanceUntil([&] { return count("/api/devices/poll") == 1; }, 3));
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(50));  // the answer is in

    shown->set(false);
    harness->update();
    harness->advance(30);
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(count("/api/devices/poll"), 1u);

    // Shown again: a fresh screen, at the e-mail step with empty fields.
    shown->set(true);
    harness->update();
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_EQ(fieldText("link.email"), "");
}

TEST_F(AccountLinkTest, RequestAccessOpensTheMailLink) {
    show(linkScreen());
    tapId("link.requestAccess");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], accessRequestMailURL());
}

}  // namespace
}  // namespace talvo::testing
