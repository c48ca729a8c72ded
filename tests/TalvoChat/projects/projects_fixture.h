#pragma once
// The projects store on the real service client, signed in to the service stand-in
// over loopback.
#include "TalvoChat/projects/projects_store.h"
#include "tests/support/signed_in_service.h"

#include <memory>
#include <string>

namespace talvo::projects_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;
using namespace std::chrono_literals;

class ProjectsFixture : public test::SignedInServiceFixture {
protected:
    void SetUp() override {
        SignedInServiceFixture::SetUp();
        store = std::make_unique<ProjectsStore>(*account, *api);
    }
    void TearDown() override {
        store.reset();
        SignedInServiceFixture::TearDown();
    }

    ProjectSummary summary(const std::string& id) {
        ProjectSummary p;
        p.id = id;
        return p;
    }
    // Opens a seeded project and waits for every resource and the workspace.
    void open(const std::string& id) { run(store->loadDetail(summary(id))); }

    std::unique_ptr<ProjectsStore> store;
};

}  // namespace talvo::projects_test
