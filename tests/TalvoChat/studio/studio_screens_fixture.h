#pragma once
// The whole app on the stand-in, signed in, on the studio tab; helpers that reach the
// studio's controls and read what the stand-in received.
#include "TalvoChat/studio/studio_store.h"
#include "platform/net/http.h"
#include "tests/TalvoChat/shell/root_fixture.h"

#include <nlohmann/json.hpp>

namespace talvo::studio_screens_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;

struct StudioScreensFixture : shell_test::RootFixture {
    void SetUp() override {
        RootFixture::SetUp();
        snapshotArea = "studio";
    }
    void TearDown() override {
        if (harness) waitIdle();
        RootFixture::TearDown();
    }
    ui::Harness& openStudio(bool arabic = false) {
        launch(shell_test::rootOptions(arabic));
        if (arabic) app->settings.language = AppLanguage::arabic;
        auto adopting = app->account.adoptSession(ServiceStandin::memberToken, ServiceStandin::memberEmail);
        EXPECT_TRUE(waitFor([&] { return adopting.done(); }));
        app->navigation.tab = AppTab::studio;
        settle();
        waitIdle();
        return *harness;
    }
    StudioStore& studio() { return app->studio; }
    void waitIdle() {
        waitFor([] { return tp::openHttpTransfers() == 0; });
        settle();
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
    void menu(const std::string& identifier, const std::string& entry) {
        tapId(identifier);
        settle();
        ASSERT_TRUE(harness->tapMenuItem(entry)) << entry;
        harness->advance(0.6);
        settle();
    }
    bool shows(const std::string& text) { return bool(harness->findText(text)); }
    std::size_t countOf(const std::string& method, const std::string& path) const {
        return server.requestCount(method, path);
    }
    std::optional<standin::RecordedRequest> last(const std::string& method, const std::string& path) const {
        return server.lastRequest(method, path);
    }
    std::size_t presented(const std::string& kind) {
        std::size_t n = 0;
        for (const auto& p : harness->presentations()) n += p.kind == kind;
        return n;
    }
};

}  // namespace talvo::studio_screens_test
