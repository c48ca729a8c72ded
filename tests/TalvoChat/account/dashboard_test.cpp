// The account tab: the sign-in gate, the dashboard's cards, its shortcuts, the release
// card and the sign-out, in the whole app on the stand-in.
#include "TalvoChat/account/account_dashboard_view.h"
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/identity_screens/login_view.h"
#include "tests/TalvoChat/account/account_fixture.h"

namespace talvo::account_test {
namespace {

using ui::Found;

// Goes to the gate by three routes, the tab itself, the top bar's menu and the settings sheet, and
// then signs in through it. Between routes the tab is set back to chat, so each check proves that
// its own route made the switch.
TEST_F(AccountTest, SignedOutTheTabAndTheSettingsEntryShowTheSignInGate) {
    launch();
    app->navigation.tab = AppTab::account;
    settle();
    EXPECT_TRUE(shows("Sign in to Talvo"));
    snapshots("signed-out");

    // The top bar's section menu leads there too.
    app->navigation.tab = AppTab::chat;
    settle();
    tapId("topbar.section");
    ASSERT_TRUE(harness->tapMenuItem("Account"));
    harness->advance(0.6);
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::account);
    EXPECT_TRUE(shows("Sign in to Talvo"));

    // The settings' entry leads to the same place.
    app->navigation.tab = AppTab::chat;
    app->chat.settingsRequested = true;
    harness->advance(0.6);
    // The chat home has a card of the same title under the sheet: the sheet's own row.
    const Found row = harness->findPresentedText("Sign in to Talvo");
    // Stops here if the sheet has no such row, since the tap below needs it.
    ASSERT_TRUE(row);
    harness->tap(row);
    harness->advance(0.8);
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::account);

    // Signing in through the gate swaps it for the dashboard.
    ASSERT_TRUE(harness->focus(harness->findField("name@example.com")));
    harness->type(ServiceStandin::memberEmail);
    ASSERT_TRUE(harness->focus(harness->findField("Password")));
    harness->type(ServiceStandin::memberPassword);
    tapText("Sign in");
    // Signing in has to travel to the service and back, so the test waits for the greeting. Only
    // the part from the Arabic comma on is matched, because the words before it change with the
    // hour.
    ASSERT_TRUE(waitFor([&] { return showsContaining("، Dana"); }));
    EXPECT_TRUE(shows("Your plan"));
}

TEST_F(AccountTest, DashboardShowsTheAccountPlanAndCounts) {
    openAccount();
    ASSERT_TRUE(showsContaining("، Dana"));
    EXPECT_TRUE(shows(ServiceStandin::memberEmail));
    EXPECT_TRUE(shows("Member"));
    EXPECT_TRUE(shows("@demo"));
    EXPECT_TRUE(shows("Pro"));
    EXPECT_TRUE(shows("Active"));
    EXPECT_TRUE(shows("Used 42%"));  // 42.5 is cut toward zero
    EXPECT_TRUE(shows("Remaining 57%"));
    EXPECT_TRUE(shows("1280"));
    EXPECT_TRUE(shows("For api.talvo.example/v1 only."));
    // The audit card belongs to observers, and the demo member is not one.
    EXPECT_FALSE(shows("Admin audit (observer)"));
    snapshots("dashboard");
}

TEST_F(AccountTest, GreetingFollowsTheHour) {
    using V = AccountDashboardView;
    // The hours stand on both sides of each change: 11 and 12 for the afternoon, 16 and 17 for the
    // evening, with 0 and 23 as the ends of the day.
    const struct {
        int hour;
        const char* english;
    } cases[] = {{0, "Good morning"}, {11, "Good morning"}, {12, "Good afternoon"},
                 {16, "Good afternoon"}, {17, "Good evening"}, {23, "Good evening"}};
    for (const auto& c : cases) EXPECT_EQ(V::greeting(c.hour, ResolvedLanguage::english), c.english) << c.hour;
    // Arabic uses one greeting for both afternoon and evening, so 13 and 20 give the same text.
    EXPECT_EQ(V::greeting(13, ResolvedLanguage::arabic), V::greeting(20, ResolvedLanguage::arabic));
    EXPECT_EQ(V::greeting(9, ResolvedLanguage::arabic), "صباح الخير");

    // The name: the first name when the account has one, even an empty one; else the display name.
    openAccount();
    EXPECT_EQ(V::greetingLine(app->account, 9, ResolvedLanguage::english), "Good morning، Dana");
    app->account.account.mutate([](auto& a) { a->firstName = std::string(); });
    // An empty first name still counts as a name, so nothing follows the comma and no other name
    // is tried.
    EXPECT_EQ(V::greetingLine(app->account, 9, ResolvedLanguage::english), "Good morning، ");
    app->account.account.mutate([](auto& a) { a->firstName.reset(); });
    EXPECT_EQ(V::greetingLine(app->account, 9, ResolvedLanguage::english), "Good morning، Demo");  // the preferred name
}

TEST_F(AccountTest, RoleBadgeTextFollowsTheRoleAndItsTintTheAdminFlag) {
    openAccount();
    // Each row sets a role and a flag that do not agree, to show that the two are read apart.
    // "Admin" with a capital is not the role "admin" and reads as Member, and the flag alone does
    // not change the text.
    const struct {
        const char* role;
        bool adminFlag;
        const char* text;
    } cases[] = {
        {"admin", false, "Admin"}, {"observer", true, "Observer"}, {"Admin", false, "Member"}, {"member", true, "Member"},
    };
    for (const auto& c : cases) {
        app->account.account.mutate([&](auto& a) {
            a->role = c.role;
            a->flags = AccountFlags{};
            a->flags->admin = c.adminFlag;
        });
        const auto badge = AccountDashboardView::roleBadge(app->account, ResolvedLanguage::english);
        EXPECT_EQ(badge.text, c.text) << c.role;
        EXPECT_EQ(badge.admin, c.adminFlag) << c.role;
    }
    // With no account loaded the badge falls back to the member text, here in Arabic.
    app->account.account = std::nullopt;
    EXPECT_EQ(AccountDashboardView::roleBadge(app->account, ResolvedLanguage::arabic).text, "عضو");
}

TEST_F(AccountTest, RevealingCopyingAndHidingTheKey) {
    openAccount();
    scrollTo("account.tile.projects");
    tapText("Reveal key");
    // The key is not there at once: it is fetched when asked for, so the test waits for its field.
    ASSERT_TRUE(waitFor([&] { return bool(harness->findIdentifier("account.key")); }));
    EXPECT_TRUE(shows("tk-demo-0000-1111"));

    // Empties the record first, so that the single success haptic counted below belongs to this
    // copy.
    tp::clearRecordedHaptics();
    harness->tap(harness->findLabel("Copy key"));
    harness->update();
    EXPECT_EQ(tp::pasteboardString(), "tk-demo-0000-1111");
    EXPECT_EQ(haptics(tp::Haptic::notificationSuccess), 1u);
    EXPECT_TRUE(harness->findSymbol("checkmark"));
    // A second copy a second later does not keep the mark beyond 1.4 s after the first.
    harness->advance(1.0);
    harness->tap(harness->findLabel("Copy key"));
    // The clock now stands 1.5 s after the first copy and 0.5 s after the second. The mark is
    // gone, so the second tap did not start a new 1.4 s, which would have kept it until 2.4 s.
    harness->advance(0.5);
    EXPECT_FALSE(harness->findSymbol("checkmark"));

    harness->tap(harness->findLabel("Hide key"));
    harness->update();
    // Hiding drops the key from the store and not only from the screen, which is why the next
    // reveal has to ask the service again.
    EXPECT_FALSE(app->account.apiKey.peek());
    EXPECT_TRUE(shows("Reveal key"));
    const auto keyLoads = count("/api/account/key");
    tapText("Reveal key");
    ASSERT_TRUE(waitFor([&] { return shows("tk-demo-0000-1111"); }));
    EXPECT_EQ(count("/api/account/key"), keyLoads + 1);  // fetched again
}

TEST_F(AccountTest, KeyReadsLeftToRightInArabic) {
    openAccount(ServiceStandin::memberToken, ServiceStandin::memberEmail, true);
    scrollTo("account.tile.projects");
    tapText("إظهار المفتاح");
    ASSERT_TRUE(waitFor([&] { return bool(harness->findIdentifier("account.key")); }));
    const Found key = harness->findIdentifier("account.key");
    const Found copy = harness->findLabel("نسخ المفتاح");
    // Compares left edges: in a mirrored row the key would stand to the right of its buttons and
    // have the larger x.
    EXPECT_LT(key.frame.x, copy.frame.x);  // the key first, the buttons after it, as in English
    snapshots("dashboard-key");
}

TEST_F(AccountTest, OneSessionRenewalAtATime) {
    openAccount();
    // The slow answer holds the first renewal open while the other tries are made. It carries the
    // administrator's token and not the member's, so that adopting it can be told from keeping the
    // old session.
    server.script("POST", "/api/auth/refresh",
                  slow(json{{"ok", true}, {"token", "demo-admin-token"}, {"email", ServiceStandin::adminEmail}}));
    const auto before = count("/api/auth/refresh");
    tapId("account.refresh");
    tapId("account.refresh");
    harness->tap(harness->findIdentifier("account.menu"));
    harness->update();
    // The result is not checked, because whether the menu offers the item during a renewal does
    // not matter here. The number of requests decides.
    harness->tapMenuItem("Refresh session");
    waitIdle();
    // Measured from a count taken after the launch, so a renewal made while starting would not
    // disturb it: two taps and the menu add one request.
    EXPECT_EQ(count("/api/auth/refresh"), before + 1);
    EXPECT_EQ(app->account.token.peek(), ServiceStandin::adminToken);  // the renewed session was adopted
    EXPECT_FALSE(app->account.isRenewing.peek());
}

TEST_F(AccountTest, TheSettingsItemAsksTheShellForItsSheet) {
    openAccount();
    harness->tap(harness->findIdentifier("account.menu"));
    harness->update();
    ASSERT_TRUE(harness->tapMenuItem("Settings"));
    harness->advance(0.6);
    EXPECT_EQ(sheets(), 1u);
}

TEST_F(AccountTest, SignOutAsksFirstFromTheMenuAndTheFooter) {
    openAccount();
    harness->tap(harness->findIdentifier("account.menu"));
    harness->update();
    ASSERT_TRUE(harness->tapMenuItem("Sign out"));
    harness->advance(0.4);
    // Makes sure a question is up before back() reads its title.
    ASSERT_FALSE(harness->presentations().empty());
    EXPECT_EQ(harness->presentations().back().title, "Sign out?");
    ASSERT_TRUE(harness->tapMenuItem("Cancel"));
    harness->advance(0.4);
    // Cancelling keeps the session; only the confirmed sign-out further down clears the token.
    EXPECT_TRUE(app->account.token.peek());

    scrollTo("account.signOut");
    tapId("account.signOut");
    harness->advance(0.4);
    // The button in the question has the same title as the entry that opened it, so this tap is
    // the confirmation.
    ASSERT_TRUE(harness->tapMenuItem("Sign out"));
    harness->advance(0.4);
    waitIdle();
    EXPECT_FALSE(app->account.token.peek());
    EXPECT_TRUE(shows("Sign in to Talvo"));
    // Counted over the whole test, so the cancelled question sent nothing and the confirmed one
    // sent a single request.
    EXPECT_EQ(count("/api/auth/session"), 1u);
}

TEST_F(AccountTest, ShortcutsSwitchTabsAndPushScreens) {
    openAccount();
    for (const char* tile : {"projects", "studio", "create", "explore", "team", "devices", "releases", "following",
                             "github", "connections", "profile", "billing", "workspace"}) {
        // Each tile is scrolled to before it is looked up, since the list of shortcuts is long.
        scrollTo(std::string("account.tile.") + tile);
        EXPECT_TRUE(harness->findIdentifier(std::string("account.tile.") + tile)) << tile;
    }
    // The member gets all the other tiles but no way to the admin console.
    EXPECT_FALSE(harness->findIdentifier("account.tile.admin"));

    // Clears what was recorded earlier, so that one selection haptic stands for the one tile
    // tapped below.
    tp::clearRecordedHaptics();
    scrollTo("account.tile.projects");
    tapId("account.tile.projects");
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::projects);
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);

    // Signed in, the top bar's account entry is the e-mail, and it leads back to the dashboard.
    tapId("topbar.section");
    ASSERT_TRUE(harness->tapMenuItem(ServiceStandin::memberEmail));
    harness->advance(0.6);
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::account);
    // Either mark will do: the dashboard was left scrolled down to the tiles, where the plan card
    // may be out of view.
    EXPECT_TRUE(shows("Your plan") || bool(harness->findIdentifier("account.tile.projects")));
    openTile("github");
    EXPECT_EQ(harness->navigationTitles().back(), "GitHub");  // its place, until the screen comes
    ASSERT_TRUE(harness->tapBack());
    harness->advance(0.5);
    // One title left means the pushed screen is gone and only the dashboard remains.
    EXPECT_EQ(harness->navigationTitles().size(), 1u);
}

TEST_F(AccountTest, AdministratorsGetTheAdminTile) {
    openAccount(ServiceStandin::adminToken, ServiceStandin::adminEmail);
    scrollTo("account.tile.admin");
    ASSERT_TRUE(harness->findIdentifier("account.tile.admin"));
    const Found workspace = harness->findIdentifier("account.tile.workspace");
    const Found admin = harness->findIdentifier("account.tile.admin");
    // Adding x and y lets Admin stand either to the right of Workspace in the same row or below it
    // in the same column.
    EXPECT_GT(admin.frame.y + admin.frame.x, workspace.frame.y + workspace.frame.x);  // after Workspace
    EXPECT_TRUE(shows("Admin"));
}

TEST_F(AccountTest, ReleaseCardOffersEachPlatformAndOpensOnlyTrustedAddresses) {
    openAccount();
    scrollTo("account.allReleases");
    EXPECT_TRUE(shows("v1.4.0"));
    EXPECT_TRUE(shows("Faster builds."));
    EXPECT_TRUE(shows("Windows"));
    EXPECT_TRUE(shows("Mac"));
    EXPECT_TRUE(shows("Linux"));

    tapId("account.release.windows");  // a path under the web base URL
    tapId("account.release.mac");      // an https address, unchanged
    // Stops here unless both taps opened something, because the next lines read the list by index.
    ASSERT_EQ(opened.size(), 2u);
    // The release gives only a path for Windows, and the app puts the base address in front of it.
    EXPECT_EQ(opened[0], server.baseURL() + "/downloads/TalvoStudio-1.4.0.exe");
    EXPECT_EQ(opened[1], "https://downloads.talvo.example/TalvoStudio-1.4.0.dmg");

    // A plain-http address elsewhere is never opened.
    app->account.release.mutate([](auto& r) { (*r->platforms)["linux"]->url = "http://mirror.example/studio.AppImage"; });
    // Redraws after the change in the store, so the tap below meets the new address.
    harness->update();
    tapId("account.release.linux");
    // Still the two addresses from before: the tap on Linux added none.
    EXPECT_EQ(opened.size(), 2u);

    tapId("account.allReleases");
    harness->advance(0.5);
    EXPECT_EQ(harness->navigationTitles().back(), "Releases");
}

TEST_F(AccountTest, PlatformChipsFollowTheFixedOrderAndNeedAnAddress) {
    ReleaseInfo release;
    EXPECT_TRUE(AccountDashboardView::platformChips(release).empty());
    ReleaseAsset withURL;
    // An address that is present but empty still counts as one, so Linux keeps its chip.
    withURL.url = "";
    release.platforms = std::map<std::string, std::optional<ReleaseAsset>>{
        {"linux", withURL}, {"mac", std::nullopt}, {"windows", ReleaseAsset{}}, {"solaris", withURL}};
    // Three of the four entries drop out: mac has no asset, windows has an asset without an
    // address, and solaris is not a platform the card knows even though it has one.
    EXPECT_EQ(AccountDashboardView::platformChips(release), std::vector<std::string>{"linux"});
}

TEST_F(AccountTest, ObserversSeeAtMostTenAuditEntries) {
    json account = {{"email", ServiceStandin::memberEmail}, {"firstName", "Omar"}, {"role", "observer"},
                    {"memberSince", "2025-03-01T09:00:00Z"}, {"emailLocked", true}};
    // Twelve entries, numbered 0 to 11, are two more than the card shows, so action-9 is the last
    // one visible and action-10 the first one cut. The list needs no setting up: push_back turns
    // the missing key into an array.
    for (int i = 0; i < 12; ++i)
        account["observerAudit"].push_back({{"id", "a" + std::to_string(i)}, {"action", "action-" + std::to_string(i)},
                                            {"target", "user" + std::to_string(i) + "@talvo.example"}});
    server.script("GET", "/api/account", answer(json{{"ok", true}, {"account", account}}));
    // Launched after the script, because the launch is what loads the account.
    openAccount();
    scrollTo("account.signOut");
    EXPECT_TRUE(shows("Admin audit (observer)"));
    EXPECT_TRUE(shows("action-9"));
    EXPECT_FALSE(shows("action-10"));
    EXPECT_TRUE(shows("Observer"));
    EXPECT_TRUE(shows("Email locked"));
    // Only the words before the date are matched, so the test does not depend on how the date is
    // written.
    EXPECT_TRUE(showsContaining("Member since "));
    snapshots("dashboard-observer");
}

TEST_F(AccountTest, PullToRefreshReloadsTheRecordsWithoutRenewing) {
    openAccount();
    // Both counts are taken after the launch, which makes requests of its own; only what the pull
    // adds is compared.
    const auto accounts = count("/api/account"), renewals = count("/api/auth/refresh");
    harness->pullToRefresh(harness->findText("Your plan"));
    waitIdle();
    EXPECT_EQ(count("/api/account"), accounts + 1);
    // Pulling reloads the records with the session as it is; a renewal is left to the refresh
    // button and its menu item.
    EXPECT_EQ(count("/api/auth/refresh"), renewals);
}

}  // namespace
}  // namespace talvo::account_test
