#pragma once
// The whole app on the stand-in, signed in, for the create tab and the employee screens.
#include "TalvoChat/create/create_store.h"
#include "tests/support/signed_in_app.h"
#include "tests/support/standin_answers.h"

#include <nlohmann/json.hpp>

#include <cstdlib>

namespace talvo::create_test {

namespace tp = talvo::platform;
using nlohmann::json;
using standin::ScriptedAnswer;
using standin::ServiceStandin;
using test::answer;

struct CreateScreenFixture : test::SignedInAppFixture {
    void SetUp() override {
        setenv("TALVO_STANDIN_GENERATION_MS", "150", 1);
        SignedInAppFixture::SetUp();
        snapshotArea = "create";
        idleAdvance = 0.6;
        scrollBeforeTap = false;
    }
    // Launched and signed in, on the given tab.
    ui::Harness& signedIn(AppTab tab = AppTab::create) {
        launchOn(tab);
        waitIdle();
        return *harness;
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
};

}  // namespace talvo::create_test
