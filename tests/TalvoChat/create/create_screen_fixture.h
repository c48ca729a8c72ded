#pragma once
// The whole app on the stand-in, signed in, for the create tab and the employee screens.
#include "TalvoChat/create/create_store.h"
#include "platform/net/http.h"
#include "tests/TalvoChat/shell/root_fixture.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace talvo::create_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

struct CreateScreenFixture : shell_test::RootFixture {
    void SetUp() override {
        setenv("TALVO_STANDIN_GENERATION_MS", "150", 1);
        RootFixture::SetUp();
        snapshotArea = "create";
    }
    void TearDown() override {
        if (harness) waitIdle();
        RootFixture::TearDown();
    }
    // Launched and signed in, on the given tab.
    ui::Harness& signedIn(AppTab tab = AppTab::create) {
        launch(shell_test::rootOptions());
        auto adopting = app->account.adoptSession(ServiceStandin::memberToken, ServiceStandin::memberEmail);
        EXPECT_TRUE(waitFor([&] { return adopting.done(); }));
        app->navigation.tab = tab;
        settle();
        waitIdle();
        return *harness;
    }
    void waitIdle() {
        waitFor([] { return tp::openHttpTransfers() == 0; });
        harness->advance(0.6);
        settle();
    }
    void tapId(const std::string& identifier) {
        const ui::Found f = harness->findIdentifier(identifier);
        ASSERT_TRUE(f) << identifier;
        harness->tap(f);
        harness->update();
    }
    void tapText(const std::string& text) {
        const ui::Found f = harness->findText(text);
        ASSERT_TRUE(f) << text;
        harness->tap(f);
        harness->update();
    }
    void typeInto(const std::string& identifier, const std::string& text) {
        const ui::Found f = harness->findIdentifier(identifier);
        ASSERT_TRUE(f) << identifier;
        ASSERT_TRUE(harness->focus(f)) << identifier;
        harness->type(text);
        harness->update();
    }
    // Opens a menu (or a context menu with a long press) and picks an entry.
    void pick(const std::string& identifier, const std::string& entry, bool longPress = false) {
        const ui::Found f = harness->findIdentifier(identifier);
        ASSERT_TRUE(f) << identifier;
        if (longPress)
            harness->longPress(f.center());
        else
            harness->tap(f);
        harness->advance(0.4);
        settle();
        ASSERT_TRUE(harness->tapMenuItem(entry)) << entry;
        harness->advance(0.4);
        settle();
    }
    bool shows(const std::string& text) { return bool(harness->findText(text)); }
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
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server.lastRequest(method, path);
    }
    std::size_t countOf(const std::string& method, const std::string& path) const {
        return server.requestCount(method, path);
    }
    static ScriptedAnswer failing(int status, const std::string& message, const std::string& code = "server_error") {
        return answer({{"error", code}, {"message", message}}, status);
    }
};

}  // namespace talvo::create_test
