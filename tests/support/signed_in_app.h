#pragma once
// The whole app on the service stand-in, signed in as the demo member on one tab, and the
// moves every screen suite makes: tap by identifier or text, pick from a menu, scroll a
// view on screen, wait until the answers on their way have arrived, read what the stand-in
// received. Each area sets its snapshot folder and how it waits and taps in SetUp.
// Tests using it link talvo_test_app.
#include "TalvoChat/foundation/app_navigation.h"
#include "tests/TalvoChat/shell/root_fixture.h"
#include "tools/service-standin/standin.h"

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

    void TearDown() override;

    // Launches the app, signs in (unless told not to) and selects the tab.
    ui::Harness& launchOn(AppTab tab, const AppLaunch& how = {});

    // Lets every answer on its way arrive.
    void waitIdle();

    void tapId(const std::string& identifier);
    void tapText(const std::string& text);
    // Opens a menu by its identifier and picks an entry.
    void menu(const std::string& identifier, const std::string& entry);
    // Scrolls the page until the view is fully on screen.
    void scrollTo(const std::string& identifier);
    bool shows(const std::string& text);

    std::size_t countOf(const std::string& method, const std::string& path) const;
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const;
    static standin::ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.",
                                           const std::string& code = "server_error");

private:
    void tap(const ui::Found& f);
};

}  // namespace talvo::test
