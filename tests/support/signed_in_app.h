#pragma once
// The whole app on the service stand-in, signed in as the demo member on one tab, and the
// moves every screen suite makes: tap by identifier or text, pick from a menu, scroll a
// view on screen, wait until the answers on their way have arrived, read what the stand-in
// received. Each area sets its snapshot folder and how it waits and taps in SetUp.
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "platform/net/http.h"
#include "tests/TalvoChat/shell/root_fixture.h"
#include "tests/support/standin_answers.h"

#include <cstddef>
#include <optional>
#include <string>

namespace talvo::test {

// How SignedInAppFixture::launchOn starts the app.
struct AppLaunch {
    bool arabic = false;
    bool signedIn = true;
    std::string token = standin::ServiceStandin::memberToken;
    std::string email = standin::ServiceStandin::memberEmail;
};

struct SignedInAppFixture : shell_test::RootFixture {
    // How long the clock moves on once the transfers have ended, for what they started to
    // show; none where the area leaves the clock alone.
    double idleAdvance = 0;
    // Settle the events the answers queued before the clock moves on.
    bool settleBeforeAdvance = false;
    // Taps scroll the view on screen first, as a user would.
    bool scrollBeforeTap = true;

    void TearDown() override {
        // The tasks a tap started run on after the screen; let them end before the app goes.
        if (harness) waitIdle();
        RootFixture::TearDown();
    }

    // Launches the app, signs in (unless told not to) and selects the tab.
    ui::Harness& launchOn(AppTab tab, const AppLaunch& how = {}) {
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

    // Lets every answer on its way arrive.
    void waitIdle() {
        waitFor([] { return platform::openHttpTransfers() == 0; });
        if (idleAdvance > 0) {
            if (settleBeforeAdvance) settle();
            harness->advance(idleAdvance);
        }
        settle();
    }

    void tapId(const std::string& identifier) {
        const ui::Found f = harness->findIdentifier(identifier);
        ASSERT_TRUE(f) << identifier;
        tap(f);
    }
    void tapText(const std::string& text) {
        const ui::Found f = harness->findText(text);
        ASSERT_TRUE(f) << text;
        tap(f);
    }
    // Opens a menu by its identifier and picks an entry.
    void menu(const std::string& identifier, const std::string& entry) {
        tapId(identifier);
        settle();
        ASSERT_TRUE(harness->tapMenuItem(entry)) << entry;
        harness->advance(0.6);
        settle();
    }
    // Scrolls the page until the view is fully on screen.
    void scrollTo(const std::string& identifier) {
        for (int i = 0; i < 12; ++i) {
            const ui::Found f = harness->findIdentifier(identifier);
            if (f && f.frame.y > 100 && f.frame.maxY() < 780) return;
            const double dy = f && f.frame.y <= 100 ? -200 : 200;
            harness->scroll({196, 420}, 0, dy);
            harness->update();
        }
    }
    bool shows(const std::string& text) { return bool(harness->findText(text)); }

    std::size_t countOf(const std::string& method, const std::string& path) const {
        return server.requestCount(method, path);
    }
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server.lastRequest(method, path);
    }
    static standin::ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.",
                                           const std::string& code = "server_error") {
        return answer({{"error", code}, {"message", message}}, status);
    }

private:
    void tap(const ui::Found& f) {
        harness->tap(scrollBeforeTap ? harness->scrollIntoView(f) : f);
        harness->update();
    }
};

}  // namespace talvo::test
