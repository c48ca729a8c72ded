#pragma once
// The account tab in the whole app on the service stand-in: signed in as the demo member
// (or the administrator), the tab selected, and the screens reached by their tiles.
#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/net/http.h"
#include "platform/system/pasteboard.h"
#include "tests/TalvoChat/shell/root_fixture.h"

#include <nlohmann/json.hpp>

#include <string>

namespace talvo::account_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

struct AccountTest : shell_test::RootFixture {
    void SetUp() override {
        RootFixture::SetUp();
        snapshotArea = "account";
    }
    void TearDown() override {
        // The tasks a tap started run on after the screen; let them end before the app goes.
        if (harness) waitIdle();
        RootFixture::TearDown();
    }

    // Launches the app signed in, on the account tab, with the account's records loaded.
    ui::Harness& openAccount(const std::string& token = ServiceStandin::memberToken,
                             const std::string& email = ServiceStandin::memberEmail, bool arabic = false) {
        launch(shell_test::rootOptions(arabic));
        if (arabic) app->settings.language = AppLanguage::arabic;
        auto adopting = app->account.adoptSession(token, email);
        EXPECT_TRUE(waitFor([&] { return adopting.done(); }));
        app->navigation.tab = AppTab::account;
        settle();
        return *harness;
    }

    // Taps a dashboard tile and waits for the screen's first load.
    void openTile(const std::string& tile) {
        scrollTo("account.tile." + tile);
        tapId("account.tile." + tile);
        harness->advance(0.5);
        settle();
        waitIdle();
    }

    // Signed in, the screen behind a tile, checked by its navigation title.
    void openScreen(const std::string& tile, const std::string& title) {
        openAccount();
        openTile(tile);
        ASSERT_EQ(harness->navigationTitles().back(), title);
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

    void tapId(const std::string& identifier) {
        const ui::Found f = harness->findIdentifier(identifier);
        ASSERT_TRUE(f) << identifier;
        harness->tap(harness->scrollIntoView(f));  // as a user: scrolled to it first
        harness->update();
    }
    void tapText(const std::string& text) {
        const ui::Found f = harness->findText(text);
        ASSERT_TRUE(f) << text;
        harness->tap(harness->scrollIntoView(f));  // as a user: scrolled to it first
        harness->update();
    }
    bool shows(const std::string& text) { return bool(harness->findText(text)); }
    bool showsContaining(const std::string& part) { return bool(harness->findTextContaining(part)); }

    // Lets every answer on its way arrive.
    void waitIdle() {
        waitFor([] { return tp::openHttpTransfers() == 0; });
        settle();
    }

    std::optional<standin::RecordedRequest> last(const std::string& path) const {
        std::optional<standin::RecordedRequest> found;
        for (const auto& r : server.requests())
            if (r.path == path) found = r;
        return found;
    }
    std::optional<standin::RecordedRequest> lastPost(const std::string& path) const {
        std::optional<standin::RecordedRequest> found;
        for (const auto& r : server.requests())
            if (r.path == path && r.method == "POST") found = r;
        return found;
    }
    static json body(const standin::RecordedRequest& r) { return json::parse(r.body); }

    // An answer that takes a while, so a second tap lands while the first is on its way.
    static ScriptedAnswer slow(const json& value, int ms = 300) {
        ScriptedAnswer a = answer(value);
        a.delay = std::chrono::milliseconds(ms);
        return a;
    }
};

}  // namespace talvo::account_test
