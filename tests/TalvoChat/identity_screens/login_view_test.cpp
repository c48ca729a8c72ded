// The sign-in gate and the sign-in screen through the harness, against the stand-in.
#include "TalvoChat/identity_screens/login_view.h"
#include "TalvoChat/model/client_records.h"
#include "tests/TalvoChat/identity_screens/screens_fixture.h"

#include <nlohmann/json.hpp>

namespace talvo::testing {
namespace {

using namespace ui;
using Mode = LoginView::Mode;

// canSubmit() depends on nothing but the state and the code-sent flag, so the rules are checked on
// plain values with no screen or service.
TEST(LoginViewRules, CanSubmitByModeAndInput) {
    // The address is trimmed and needs both an @ and a dotted domain, even once the code is sent:
    // "demo@" fails with a full code. The password is not trimmed, so one blank is enough. The
    // code is trimmed and needs four characters, which may be letters: " 123 " leaves three and
    // fails, "abcd" passes. Three Arabic-Indic digits take six bytes in UTF-8, so counting bytes
    // would wrongly let them through.
    const struct {
        Mode mode;
        bool codeSent;
        const char* email;
        const char* password;
        const char* code;
        bool allowed;
    } cases[] = {
        {Mode::password, false, "demo@talvo.example", "secret", "", true},
        {Mode::password, false, "  demo@talvo.example \n", "secret", "", true},
        {Mode::password, false, "demo@talvo.example", " ", "", true},  // blanks are a password
        {Mode::password, false, "demo@talvo.example", "", "", false},
        {Mode::password, false, "demo@talvo", "secret", "", false},
        {Mode::password, false, "demo.talvo.example", "secret", "", false},
        {Mode::emailCode, false, "demo@talvo.example", "", "", true},
        {Mode::emailCode, false, "demotalvo", "", "", false},
        {Mode::emailCode, true, "demo@talvo.example", "", " 123 ", false},
        {Mode::emailCode, true, "demo@talvo.example", "", "1234", true},
        {Mode::emailCode, true, "demo@talvo.example", "", "abcd", true},
        {Mode::emailCode, true, "demo@talvo.example", "", "١٢٣", false},  // three characters, however many bytes
        {Mode::emailCode, true, "demo@talvo.example", "", "١٢٣٤", true},
        {Mode::emailCode, true, "demo@", "", "123456", false},
    };
    // The code-sent flag is passed beside the state because in the app it lives in the account
    // store, not in the view.
    for (const auto& c : cases) {
        LoginView::State s;
        s.mode = c.mode;
        s.email = c.email;
        s.password = c.password;
        s.code = c.code;
        EXPECT_EQ(LoginView::canSubmit(s, c.codeSent), c.allowed)
            << LoginView::rawValue(c.mode) << " '" << c.email << "' '" << c.password << "' '" << c.code << "'";
    }
}

// The wrapped text stands for the signed-in content, so finding it means that the gate has opened.
struct LoginTest : ScreensFixture {
    View gate() { return View(AccountGate{Text("Account dashboard")}); }
};

// One screen goes through a refused and then an accepted sign-in, so it also shows that a failure
// leaves the form usable.
TEST_F(LoginTest, PasswordSignInWrongThenRight) {
    show(gate());
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_FALSE(shows("Account dashboard"));
    EXPECT_FALSE(harness->findText("We sent a 6-digit code to your inbox."));
    snapshots("login-password");

    const auto email = harness->fieldInfo(harness->findIdentifier("login.email"));
    ASSERT_TRUE(email.has_value());
    EXPECT_EQ(email->keyboardType, KeyboardType::emailAddress);
    EXPECT_EQ(email->autocapitalization, TextInputAutocapitalization::never);

    // This text stays in the field for the successful sign-in further down, so outer blanks and
    // capitals must not get in the way.
    typeInto("login.email", " Demo@Talvo.example ");
    typeInto("login.password", "wrong");
    // typeInto() leaves the focus in the password field. Its traits are read now because the tap
    // on the button takes the focus away.
    const auto password = harness->focusedField();
    ASSERT_TRUE(password.has_value());
    EXPECT_EQ(password->kind, TextFieldInfo::Kind::secure);
    EXPECT_EQ(password->submitLabel, SubmitLabel::go);
    tapId("login.primary");
    // The button hid the keyboard.
    EXPECT_FALSE(harness->focusedField().has_value());
    // The answer comes over loopback, so the test polls for the error; checking right after the
    // tap could come before the reply.
    ASSERT_TRUE(waitFor([&] { return store->loginError.peek().has_value(); }));
    EXPECT_TRUE(shows(*store->loginError.peek()));
    EXPECT_FALSE(store->token.peek().has_value());
    snapshots("login-error");

    // The eye shows the password in clear.
    tapId("login.eye");
    // The identifier stays the same while the field changes from secure to plain, so later lookups
    // by identifier keep working.
    EXPECT_EQ(harness->fieldInfo(harness->findIdentifier("login.password"))->kind, TextFieldInfo::Kind::field);

    // The return key signs in; the gate then shows what it wraps.
    typeInto("login.password", "");
    // Typing an empty string above merely focused the field. Control-A selects the old "wrong", so
    // the next text replaces it instead of being added to its end.
    harness->keyChord(Key::a, KeyModifier::control);
    harness->type(ServiceStandin::memberPassword);
    harness->submit();
    ASSERT_TRUE(waitFor([&] { return shows("Account dashboard"); }));
    EXPECT_TRUE(store->token.peek().has_value());
    EXPECT_FALSE(harness->findText("Sign in to Talvo"));
}

TEST_F(LoginTest, ReturnKeyDoesNothingWithoutAValidAddress) {
    show(gate());
    typeInto("login.email", "demo@talvo");
    typeInto("login.password", ServiceStandin::memberPassword);
    harness->submit();
    tp::spinUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(count("/api/auth/login"), 0u);
}

// Follows one form through sending, a wrong code, a resend, a switch of mode and the final
// sign-in. The steps build on each other, so their order matters.
TEST_F(LoginTest, EmailCodeSignInWithResendAndUsePassword) {
    show(gate());
    tapText("Email code");
    EXPECT_TRUE(shows("Send code"));
    // The code field must be missing until a code has been sent; the same identifier is looked up
    // again after the send.
    EXPECT_FALSE(harness->findIdentifier("login.code"));
    typeInto("login.email", ServiceStandin::memberEmail);
    tapId("login.primary");
    ASSERT_TRUE(waitFor([&] { return store->emailCodeSent.peek(); }));
    EXPECT_TRUE(shows("Verify and sign in"));
    EXPECT_TRUE(shows("We sent a 6-digit code to your inbox."));
    EXPECT_TRUE(shows("Resend code"));
    const auto code = harness->fieldInfo(harness->findIdentifier("login.code"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->keyboardType, KeyboardType::numberPad);
    snapshots("login-code-sent");

    // A wrong code keeps the code step, with the service's message.
    typeInto("login.code", "000000");
    tapId("login.primary");
    ASSERT_TRUE(waitFor([&] { return store->loginError.peek().has_value(); }));
    EXPECT_TRUE(shows(*store->loginError.peek()));
    EXPECT_TRUE(shows("Verify and sign in"));
    EXPECT_FALSE(store->token.peek().has_value());

    // Resend asks again and keeps the typed code.
    tapText("Resend code");
    // The flag was already true before the tap, so waiting on it alone could end too early. The
    // count of 2, one first send plus one resend, shows that the new request arrived.
    ASSERT_TRUE(waitFor([&] { return count("/api/auth/email/start") == 2 && store->emailCodeSent.peek(); }));
    EXPECT_EQ(fieldText("login.code"), "000000");

    // "Use password" empties the code; the code step comes back with the segment.
    tapText("Use password");
    EXPECT_TRUE(shows("Sign in"));
    // The store still knows that a code was sent, so returning to this mode opens the code step
    // directly, without another request.
    tapText("Email code");
    EXPECT_EQ(fieldText("login.code"), "");
    EXPECT_TRUE(shows("We sent a 6-digit code to your inbox."));

    // Arabic-Indic digits sign in too.
    typeInto("login.code", "١٢٣٤٥٦");
    tapId("login.primary");
    ASSERT_TRUE(waitFor([&] { return shows("Account dashboard"); }));
    EXPECT_TRUE(store->token.peek().has_value());
}

// Return in the code field verifies as the button does.
TEST_F(LoginTest, ReturnInTheCodeFieldVerifies) {
    show(gate());
    tapText("Email code");
    typeInto("login.email", ServiceStandin::memberEmail);
    tapId("login.primary");
    ASSERT_TRUE(waitFor([&] { return store->emailCodeSent.peek(); }));
    typeInto("login.code", "123456");
    // Sends a real key press with its carriage return, where the password tests call submit(), so
    // the path from the key event to the verification is covered too.
    harness->key(ui::Key::return_, "\r");
    ASSERT_TRUE(waitFor([&] { return store->token.peek().has_value(); }));
}

// Logins are applied straight to the store, so the gate is tested on the token alone, with no
// sign-in request.
TEST_F(LoginTest, GateFollowsTheToken) {
    LoginResult result;
    result.token = ServiceStandin::memberToken;
    result.email = ServiceStandin::memberEmail;
    store->applyLogin(result);
    show(gate());
    EXPECT_TRUE(shows("Account dashboard"));
    EXPECT_FALSE(harness->findText("Sign in to Talvo"));

    // Cleared: the sign-in screen, fresh, in password mode.
    store->clearSession();
    harness->update();
    EXPECT_TRUE(shows("Sign in to Talvo"));
    EXPECT_TRUE(shows("Sign in"));
    typeInto("login.email", "typed@talvo.example");
    tapText("Email code");

    // While signed in the gate does not show the form, so its typed address and chosen mode must
    // be gone when it returns. State kept by mistake would show up as the old address or as "Send
    // code".
    store->applyLogin(result);
    harness->update();
    EXPECT_TRUE(shows("Account dashboard"));
    store->clearSession();
    harness->update();
    EXPECT_EQ(fieldText("login.email"), "");
    EXPECT_TRUE(shows("Sign in"));
    EXPECT_FALSE(shows("Send code"));
}

// The callback reacts to a change from no token to a token. The same token applied again after a
// clear counts as new, while one present at first display and the clearing itself do not.
TEST_F(LoginTest, SignedInWatchCallsOnlyOnANewToken) {
    int calls = 0;
    LoginResult result;
    result.token = ServiceStandin::memberToken;
    store->applyLogin(result);
    show(View(LoginView{true, [&] { ++calls; }}));
    EXPECT_EQ(calls, 0);  // present at first display
    store->clearSession();
    harness->update();
    EXPECT_EQ(calls, 0);
    store->applyLogin(result);
    harness->update();
    EXPECT_EQ(calls, 1);
}

TEST_F(LoginTest, LinkedNoteFollowsTheDevice) {
    show(gate());
    EXPECT_FALSE(harness->findTextContaining("Your device is linked for chat."));
    // linkDevice() refreshes the harness itself, so the note can be looked up at once. The direct
    // unlink() below needs its own update().
    linkDevice();
    EXPECT_TRUE(harness->findTextContaining("Your device is linked for chat."));
    snapshots("login-linked");
    device().unlink();
    harness->update();
    EXPECT_FALSE(harness->findTextContaining("Your device is linked for chat."));
}

}  // namespace
}  // namespace talvo::testing
