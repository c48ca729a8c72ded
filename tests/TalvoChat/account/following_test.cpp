// The following screen: the list, unfollowing once per row, the first load's failure and
// the profile link.
#include "TalvoChat/account/following_view.h"
#include "platform/ui/bidi.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

struct FollowingTest : AccountTest {
    void openFollowing() { openScreen("following", "Following"); }
};

TEST_F(FollowingTest, ListsCreatorsAndUnfollowsOnceAtATime) {
    openFollowing();
    EXPECT_TRUE(shows("Nora K"));
    EXPECT_TRUE(shows("@nora · 120 followers"));
    snapshots("following");

    // A second tap while the first is on its way would follow again: it sends nothing.
    server.script("POST", "/api/social/follow", slow(json{{"ok", true}, {"following", false}, {"followers", 119}}));
    tapId("following.unfollow.nora");
    tapId("following.unfollow.nora");
    waitIdle();
    EXPECT_EQ(count("/api/social/follow"), 1u);
    EXPECT_FALSE(shows("Nora K"));
    EXPECT_TRUE(shows("Not following anyone"));
    EXPECT_TRUE(app->account.unfollowing.peek().empty());
}

TEST_F(FollowingTest, AnAnswerThatStillFollowsReloadsTheList) {
    openFollowing();
    server.script("POST", "/api/social/follow", answer(json{{"ok", true}, {"following", true}}));
    const auto lists = count("/api/account/following");
    tapId("following.unfollow.nora");
    waitIdle();
    EXPECT_GT(count("/api/account/following"), lists);
}

TEST_F(FollowingTest, AFailedFirstLoadIsShownNotTakenForAnEmptyList) {
    openAccount();
    app->account.following.set({});
    server.script("GET", "/api/account/following", answer(json{{"error", "unavailable"}}, 503));
    openTile("following");
    EXPECT_FALSE(shows("Not following anyone"));
    const ui::Found warning = harness->findSymbol("exclamationmark.triangle.fill");
    ASSERT_TRUE(warning);
    snapshots("following-failed");

    // The banner's retry, at its trailing end, loads the list.
    harness->tap({harness->options().size.width - 38, warning.center().y});
    waitIdle();
    EXPECT_TRUE(shows("Nora K"));
}

TEST_F(FollowingTest, ViewOpensTheCreatorsProfileAndComingBackReloads) {
    openFollowing();
    const auto lists = count("/api/account/following");
    tapId("following.view.nora");
    harness->advance(0.5);
    EXPECT_EQ(harness->navigationTitles().size(), 3u);
    EXPECT_EQ(harness->navigationTitles().back(), ui::outsideText("@nora"));
    ASSERT_TRUE(harness->tapBack());
    harness->advance(0.5);
    waitIdle();
    EXPECT_EQ(count("/api/account/following"), lists + 1);
}

}  // namespace
}  // namespace talvo::account_test
