#pragma once
// The whole app on the stand-in, signed in, on the projects tab; helpers that open a
// project's page and pick one of its tabs.
#include "TalvoChat/projects/projects_store.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

namespace talvo::detail_test {

using namespace std::chrono_literals;

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;

struct DetailFixture : test::SignedInAppFixture {
    void SetUp() override {
        SignedInAppFixture::SetUp();
        snapshotArea = "project_detail";
    }
    ui::Harness& openTab(bool arabic = false) {
        launchOn(AppTab::projects, {.arabic = arabic});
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
    // Opens the page's toolbar menu and picks an entry.
    using SignedInAppFixture::menu;
    void menu(const std::string& entry) { menu("projectDetail.menu", entry); }
    ProjectsStore& store() { return app->projects; }
};

}  // namespace talvo::detail_test
