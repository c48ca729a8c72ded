/*
 * Checks how the app's current tab changes: choosing a new tab through select() plays one haptic
 * and runs the change inside a spring animation, while assigning the tab directly does neither.
 * The fixture records both effects, taking haptics from the platform's recorder and springs from
 * an animation runner it installs. The remaining tests cover tab titles, raw values and selection
 * without a runner.
 */
#include "TalvoChat/foundation/app_navigation.h"

#include "platform/system/haptics.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

class AppNavigationTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::clearRecordedHaptics();
        // The runner has to call change() itself, since that call is what sets the tab. It
        // captures the fixture, so TearDown must remove it before the fixture is gone.
        setAnimationRunner([this](const SpringAnimation& spring, const std::function<void()>& change) {
            springs.push_back(spring);
            change();
        });
    }
    void TearDown() override { setAnimationRunner({}); }

    std::vector<SpringAnimation> springs;
};

TEST_F(AppNavigationTest, SelectingANewTabPlaysOneSelectionHapticAndAsksForTheSpring) {
    AppNavigation navigation;
    EXPECT_EQ(navigation.tab.peek(), AppTab::chat);
    int notified = 0;
    const auto token = navigation.tab.observe([&] { ++notified; });

    // Selecting the tab already shown is a complete no-op: no haptic, no spring, no notification.
    navigation.select(AppTab::chat);
    EXPECT_TRUE(platform::recordedHaptics().empty());
    EXPECT_TRUE(springs.empty());
    EXPECT_EQ(notified, 0);

    navigation.select(AppTab::studio);
    EXPECT_EQ(navigation.tab.peek(), AppTab::studio);
    EXPECT_EQ(platform::recordedHaptics(), std::vector<platform::Haptic>{platform::Haptic::selection});
    ASSERT_EQ(springs.size(), 1u);
    EXPECT_EQ(springs[0], (SpringAnimation{0.34, 0.86, 0}));
    EXPECT_EQ(notified, 1);
}

TEST_F(AppNavigationTest, DirectAssignmentPlaysNothing) {
    AppNavigation navigation;
    navigation.tab = AppTab::projects;
    EXPECT_EQ(navigation.tab.peek(), AppTab::projects);
    EXPECT_TRUE(platform::recordedHaptics().empty());
    EXPECT_TRUE(springs.empty());
}

TEST(AppTabs, TitlesAndRawValues) {
    EXPECT_EQ(title(AppTab::projects, ResolvedLanguage::english), "Projects");
    EXPECT_EQ(title(AppTab::projects, ResolvedLanguage::arabic), "مشاريعي");
    EXPECT_EQ(title(AppTab::workspace, ResolvedLanguage::english), "Workspace");
    EXPECT_EQ(title(AppTab::workspace, ResolvedLanguage::arabic), "مساحة العمل");
    // Raw values are case-sensitive: "Chat" matches no tab.
    EXPECT_EQ(fromRawValue<AppTab>("Chat"), std::nullopt);
    EXPECT_EQ(fromRawValue<AppTab>("workspace"), AppTab::workspace);
    EXPECT_EQ(allCases<AppTab>().size(), 7u);
    EXPECT_EQ(allCases<AppTab>()[4], AppTab::projects);
}

TEST(AppTabs, WithoutARunnerTheChangeStillHappens) {
    // An empty runner means that select() applies the change directly.
    setAnimationRunner({});
    AppNavigation navigation;
    navigation.select(AppTab::account);
    EXPECT_EQ(navigation.tab.peek(), AppTab::account);
}

}  // namespace
}  // namespace talvo
