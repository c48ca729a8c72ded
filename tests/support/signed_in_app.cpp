#include "tests/support/signed_in_app.h"

#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/net/http.h"
#include "tests/support/standin_answers.h"

namespace talvo::test {

void SignedInAppFixture::TearDown() {
    // The tasks a tap started run on after the screen; let them end before the app goes.
    if (harness) waitIdle();
    RootFixture::TearDown();
}

// Language and session are in place before the tab is chosen. The sign-in is waited for, so the
// tab is selected with the adoption done; a sign-in that does not end in time fails the test but
// the launch still goes on.
ui::Harness& SignedInAppFixture::launchOn(AppTab tab, const AppLaunch& how) {
    launch(shell_test::rootOptions(how.arabic));
    if (how.arabic) app->settings.language = AppLanguage::arabic;
    if (how.signedIn) {
        auto adopting = app->account.adoptSession(how.token, how.email);
        EXPECT_TRUE(waitFor([&] { return adopting.done(); }));
    }
    app->navigation.tab = tab;
    settle();
    return *harness;
}

void SignedInAppFixture::waitIdle() {
    // A finished request's task goes on in a later turn of the loop and may start another, so
    // idle is no transfer open once the loop has been run after the last one ended.
    for (int round = 0; round < 20; ++round) {
        // The result is not looked at here: the check after settle() decides, and after 20 rounds
        // the wait ends even with transfers open.
        waitFor([] { return platform::openHttpTransfers() == 0; });
        settle();
        if (platform::openHttpTransfers() == 0) break;
    }
    if (idleAdvance > 0) {
        if (settleBeforeAdvance) settle();
        harness->advance(idleAdvance);
    }
    settle();
}

void SignedInAppFixture::tapId(const std::string& identifier) {
    const ui::Found f = harness->findIdentifier(identifier);
    // ASSERT leaves only this helper, so the calling test carries on after the recorded failure.
    ASSERT_TRUE(f) << identifier;
    tap(f);
}

void SignedInAppFixture::tapText(const std::string& text) {
    const ui::Found f = harness->findText(text);
    ASSERT_TRUE(f) << text;
    tap(f);
}

void SignedInAppFixture::menu(const std::string& identifier, const std::string& entry) {
    tapId(identifier);
    // The opened menu has to be settled before its entry can be picked.
    settle();
    ASSERT_TRUE(harness->tapMenuItem(entry)) << entry;
    harness->advance(0.6);
    settle();
}

// Moves in steps of 200 until the view lies between 100 and 780. A top edge at 50 gives -200, one
// at 900 gives 200, and a view not found yet also gives 200. After twelve steps it returns without
// a failure.
void SignedInAppFixture::scrollTo(const std::string& identifier) {
    for (int i = 0; i < 12; ++i) {
        const ui::Found f = harness->findIdentifier(identifier);
        if (f && f.frame.y > 100 && f.frame.maxY() < 780) return;
        const double dy = f && f.frame.y <= 100 ? -200 : 200;
        harness->scroll({196, 420}, 0, dy);
        harness->update();
    }
}

bool SignedInAppFixture::shows(const std::string& text) { return bool(harness->findText(text)); }

std::size_t SignedInAppFixture::countOf(const std::string& method, const std::string& path) const {
    return server.requestCount(method, path);
}

std::optional<standin::RecordedRequest> SignedInAppFixture::last(const std::string& method,
                                                                 const std::string& path) const {
    return server.lastRequest(method, path);
}

standin::ScriptedAnswer SignedInAppFixture::failing(int status, const std::string& message, const std::string& code) {
    return answer({{"error", code}, {"message", message}}, status);
}

void SignedInAppFixture::tap(const ui::Found& f) {
    // Scrolling can move the view, so the tap goes to what scrollIntoView returns, not to the
    // place first found.
    harness->tap(scrollBeforeTap ? harness->scrollIntoView(f) : f);
    harness->update();
}

}  // namespace talvo::test
