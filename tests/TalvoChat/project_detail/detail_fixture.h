#pragma once
// The whole app on the stand-in, signed in, on the projects tab; helpers that open a
// project's page and pick one of its tabs.
#include "TalvoChat/projects/projects_store.h"
#include "platform/net/http.h"
#include "tests/TalvoChat/shell/root_fixture.h"

#include <nlohmann/json.hpp>

namespace talvo::detail_test {

using namespace std::chrono_literals;

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;

struct DetailFixture : shell_test::RootFixture {
    void SetUp() override {
        RootFixture::SetUp();
        snapshotArea = "project_detail";
    }
    void TearDown() override {
        if (harness) waitIdle();
        RootFixture::TearDown();
    }
    ui::Harness& openTab(bool arabic = false) {
        launch(shell_test::rootOptions(arabic));
        if (arabic) app->settings.language = AppLanguage::arabic;
        auto adopting = app->account.adoptSession(ServiceStandin::memberToken, ServiceStandin::memberEmail);
        EXPECT_TRUE(waitFor([&] { return adopting.done(); }));
        app->navigation.tab = AppTab::projects;
        settle();
        waitIdle();
        return *harness;
    }
    // Opens a seeded project's page from its row and waits for every resource.
    void openProject(const std::string& id = "proj-1", bool arabic = false) {
        openTab(arabic);
        tapId("projects.row." + id);
        harness->advance(0.6);
        waitIdle();
    }
    // Picks a tab by its title in the segmented control.
    void pickTab(const std::string& title) {
        const ui::Found f = harness->findText(title);
        ASSERT_TRUE(f) << title;
        harness->tap(f);
        harness->update();
        waitIdle();
    }
    void waitIdle() {
        waitFor([] { return tp::openHttpTransfers() == 0; });
        settle();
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
    // Opens the page's toolbar menu and picks an entry.
    void menu(const std::string& entry) {
        tapId("projectDetail.menu");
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
    static ScriptedAnswer failing(int status = 500, const std::string& message = "Boom.") {
        return answer({{"error", "server_error"}, {"message", message}}, status);
    }
    ProjectsStore& store() { return app->projects; }
};

}  // namespace talvo::detail_test
