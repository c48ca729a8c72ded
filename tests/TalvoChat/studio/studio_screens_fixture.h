#pragma once
// The whole app on the stand-in, signed in, on the studio tab; helpers that reach the
// studio's controls and read what the stand-in received.
#include "TalvoChat/studio/studio_store.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

namespace talvo::studio_screens_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;
using test::bodyOf;

struct StudioScreensFixture : test::SignedInAppFixture {
    void SetUp() override {
        SignedInAppFixture::SetUp();
        snapshotArea = "studio";
        idleAdvance = 0.6;
        settleBeforeAdvance = true;
        scrollBeforeTap = false;
    }
    ui::Harness& openStudio(bool arabic = false) {
        launchOn(AppTab::studio, {.arabic = arabic});
        waitIdle();
        return *harness;
    }
    StudioStore& studio() { return app->studio; }
    std::size_t presented(const std::string& kind) {
        std::size_t n = 0;
        for (const auto& p : harness->presentations()) n += p.kind == kind;
        return n;
    }
};

}  // namespace talvo::studio_screens_test
