// The first-run cover: shown until "Later" or a completed link, stored at once, never
// swiped away.
#include "tests/TalvoChat/shell/root_fixture.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/shell/onboarding_view.h"
#include "TalvoChat/shell/root_view.h"
#include "platform/system/scene.h"

namespace talvo::shell_test {
namespace {

struct OnboardingTest : RootFixture {
    void SetUp() override {
        RootFixture::SetUp();
        // The base SetUp stores this flag as true so that other tests start uncovered. Removing it
        // afterwards, and before launch(), is what makes the run a first launch.
        defaults->remove("talvo.completedSetup");
    }
    // A failed ASSERT returns from this helper only, so the calling test still runs its next
    // lines, though it is marked as failed.
    void typeInto(const std::string& identifier, const std::string& text) {
        const auto found = harness->findIdentifier(identifier);
        ASSERT_TRUE(found) << identifier;
        ASSERT_TRUE(harness->focus(found)) << identifier;
        harness->type(text);
    }
    void tapId(const std::string& identifier) {
        const auto found = harness->findIdentifier(identifier);
        ASSERT_TRUE(found) << identifier;
        harness->tap(found);
    }
};

TEST_F(OnboardingTest, TheFirstLaunchIsCoveredUntilLater) {
    launch();
    ASSERT_TRUE(covered());
    EXPECT_TRUE(harness->findText("Welcome to Talvo"));
    EXPECT_TRUE(harness->findText("You can change the account or unlink later in Settings."));
    EXPECT_FALSE(harness->dismissTop());  // no swiping it away
    EXPECT_TRUE(covered());
    EXPECT_FALSE(app->settings.hasCompletedSetup.peek());

    tapId("onboarding.later");
    harness->advance(1);
    EXPECT_FALSE(covered());
    EXPECT_TRUE(app->settings.hasCompletedSetup.peek());
    // The setting in memory and the stored value are checked apart, because only the stored one
    // can carry over to the next run.
    EXPECT_TRUE(defaults->boolean("talvo.completedSetup"));
    EXPECT_TRUE(tp::recordedHaptics().empty());

    // The new app gets the same defaults, so the missing cover here shows that the stored flag was
    // read back.
    relaunch();
    EXPECT_FALSE(covered());
    EXPECT_TRUE(harness->findText("How can I help today?"));
}

TEST_F(OnboardingTest, FinishStoresTheFlagBeforeClosing) {
    launch();
    bool storedWhenClosed = false;
    int closes = 0;
    // Calling finish directly with a substitute close action lets the test read the store at the
    // very moment of closing. If the flag were stored after the action ran, storedWhenClosed would
    // stay false.
    OnboardingView::finish(app->settings, ui::EnvironmentAction([&] {
        ++closes;
        storedWhenClosed = defaults->boolean("talvo.completedSetup");
    }));
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(storedWhenClosed);
    // The substitute action dismisses nothing, so the cover has to go because the flag changed.
    harness->advance(1);
    EXPECT_FALSE(covered());
}

TEST_F(OnboardingTest, LinkingTheDeviceEndsIt) {
    // This replaces the "/v1" address from SetUp and has to come before launch().
    defaults->set("talvo.baseURL", server.baseURL() + "/api");  // where the device links live
    launch();
    typeInto("link.email", ServiceStandin::memberEmail);
    tapId("link.send");
    // The code field appears only after the server has answered, so the test waits for it instead
    // of advancing the clock.
    ASSERT_TRUE(waitFor([&] { return bool(harness->findIdentifier("link.code")); }));
    typeInto("link.code", ServiceStandin::emailCode);
    tapId("link.verify");
    ASSERT_TRUE(waitFor([&] { return DeviceAuth::shared().linked.peek(); }));
    harness->advance(1);
    EXPECT_TRUE(app->settings.hasCompletedSetup.peek());
    EXPECT_TRUE(defaults->boolean("talvo.completedSetup"));
    EXPECT_FALSE(covered());
    EXPECT_GE(haptics(tp::Haptic::notificationSuccess), 1u);
    // The e-mail road also opened a session; its records arrive before the app goes away.
    EXPECT_TRUE(waitFor([&] { return app->account.account.peek().has_value(); }));
}

TEST_F(OnboardingTest, ShowsBothLanguages) {
    launch();
    snapshots("onboarding-welcome");
    // snapshots() puts back the language it found, so Arabic has to be chosen again here.
    app->settings.language = AppLanguage::arabic;
    harness->advance(1);
    EXPECT_TRUE(harness->findText("أهلًا بك في تالفو"));
    EXPECT_TRUE(harness->findText("لاحقًا"));
    EXPECT_TRUE(harness->findText("ادخل بحسابك، وتكلم مع تالفو أو وصل لملفات كمبيوترك من هاتفك."));
}

}  // namespace
}  // namespace talvo::shell_test
