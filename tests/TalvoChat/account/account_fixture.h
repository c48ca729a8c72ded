#pragma once
// The account tab in the whole app on the service stand-in: signed in as the demo member
// (or the administrator), the tab selected, and the screens reached by their tiles.
#include "TalvoChat/account/account_root_view.h"
#include "TalvoChat/foundation/theme.h"
#include "TalvoChat/identity/account_store.h"
#include "platform/system/pasteboard.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

#include <string>

namespace talvo::account_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

struct AccountTest : test::SignedInAppFixture {
    void SetUp() override {
        SignedInAppFixture::SetUp();
        snapshotArea = "account";
    }

    // Launches the app signed in, on the account tab, with the account's records loaded.
    ui::Harness& openAccount(const std::string& token = ServiceStandin::memberToken,
                             const std::string& email = ServiceStandin::memberEmail, bool arabic = false) {
        return launchOn(AppTab::account, {.arabic = arabic, .token = token, .email = email});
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

    bool showsContaining(const std::string& part) { return bool(harness->findTextContaining(part)); }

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
