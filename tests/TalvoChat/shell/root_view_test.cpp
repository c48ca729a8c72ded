// The root screen: sidebar geometry and drag, the dimming overlay, the tab content, the
// aurora, the app-wide presentations, incoming links, scene phases and the language.
#include "tests/TalvoChat/shell/root_fixture.h"

#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/computer/computer_store.h"
#include "TalvoChat/foundation/app_navigation.h"
#include "TalvoChat/foundation/app_settings.h"
#include "TalvoChat/foundation/formatting.h"
#include "TalvoChat/identity/account_store.h"
#include "TalvoChat/identity/device_auth.h"
#include "TalvoChat/shell/root_view.h"
#include "platform/system/scene.h"
#include "tests/support/test_support.h"

#include <cmath>

namespace talvo::shell_test {
namespace {

using ui::Point;

TEST(SidebarDragRules, WidthStaysBetweenItsBounds) {
    const std::pair<double, double> cases[] = {{200, 286}, {320, 286}, {332.5, 286}, {375, 322.5}, {384, 330}, {1024, 330}};
    for (auto [window, width] : cases) EXPECT_DOUBLE_EQ(SidebarDrag::sidebarWidth(window), width) << window;
}

TEST(SidebarDragRules, ReleaseDecision) {
    struct Case {
        bool wasOpen;
        double progress, speed;
        bool open;
    };
    const Case cases[] = {
        // open: stays at half or more unless flicked shut
        {true, 0.6, 0, true},      {true, 0.5, 0, true},         {true, 0.49, 0, false},
        {true, 0.9, -1201, false}, {true, 0.9, -1200, true},     {true, 0.55, 3000, true},
        // closed: past half, or a fast flick past 0.3
        {false, 0.51, 0, true},    {false, 0.5, 0, false},       {false, 0.35, 1500, true},
        {false, 0.25, 1500, false}, {false, 0.35, 1200, false},  {false, 0.9, -3000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SidebarDrag::releaseOpens(c.wasOpen, c.progress, c.speed), c.open)
            << c.wasOpen << " " << c.progress << " " << c.speed;
}

TEST(SidebarDragRules, DirectionAndEdgeZone) {
    EXPECT_FALSE(SidebarDrag::isHorizontal({30, 50}));   // 30 <= 37.5
    EXPECT_FALSE(SidebarDrag::isHorizontal({37.5, 50}));
    EXPECT_TRUE(SidebarDrag::isHorizontal({-40, 50}));
    EXPECT_TRUE(SidebarDrag::startsInEdgeZone(false, 59, 393));
    EXPECT_FALSE(SidebarDrag::startsInEdgeZone(false, 60, 393));
    EXPECT_TRUE(SidebarDrag::startsInEdgeZone(true, 334, 393));
    EXPECT_FALSE(SidebarDrag::startsInEdgeZone(true, 333, 393));
    EXPECT_FALSE(SidebarDrag::startsInEdgeZone(true, 20, 393));
    // Progress is clamped to 0...1 and mirrored for right-to-left.
    EXPECT_DOUBLE_EQ(SidebarDrag::progress(0, -50, 1, 330), 0);
    EXPECT_DOUBLE_EQ(SidebarDrag::progress(1, 50, 1, 330), 1);
    EXPECT_DOUBLE_EQ(SidebarDrag::progress(0, -165, -1, 330), 0.5);
    EXPECT_DOUBLE_EQ(SidebarDrag::releaseSpeed(500, 200, -1), -1200);
}

struct RootViewTest : RootFixture {
    static constexpr double W = 330;  // the sidebar of a 393-point window

    // How far the column has moved aside, as a fraction of the sidebar.
    double progress() {
        const auto column = harness->findIdentifier("root.column");
        EXPECT_TRUE(column);
        return std::abs(column.frame.x) / W;
    }
    double columnX() { return harness->findIdentifier("root.column").frame.x; }
    // Launches on a tab with nothing under the finger but its title.
    void launchOnStudio(bool arabic = false) {
        if (arabic) defaults->set("talvo.language", std::string("arabic"));
        launch(rootOptions(arabic));
        app->navigation.tab = AppTab::studio;
        harness->update();
    }
    void slowDrag(Point from, Point to) { harness->dragOver(from, to, 1.5, 24); harness->advance(1); }
    void flick(Point from, Point to, double speed) {
        harness->dragOver(from, to, std::abs(to.x - from.x) / speed, 8);
        harness->advance(1);
    }
    bool open() const { return app->chat.showSidebar.peek(); }
};

TEST_F(RootViewTest, AClosedSidebarOpensOnlyFromTheEdgeZone) {
    launchOnStudio();
    slowDrag({80, 400}, {300, 400});
    EXPECT_FALSE(open());
    EXPECT_DOUBLE_EQ(columnX(), 0);
    EXPECT_EQ(haptics(tp::Haptic::selection), 0u);

    // From within 60 points the column follows the finger, then settles open.
    auto& g = harness->graph();
    g.pointerDown({40, 400});
    for (double x = 60; x <= 220; x += 20) {
        harness->advance(1.0 / 60);
        g.pointerMove({x, 400});
        harness->update();
    }
    EXPECT_NEAR(columnX(), 180, 0.5);
    EXPECT_FALSE(open());
    harness->advance(0.5);
    g.pointerUp({220, 400});
    harness->advance(2);
    EXPECT_TRUE(open());
    EXPECT_NEAR(columnX(), W, 1);
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);
}

TEST_F(RootViewTest, ProgressIsTheStartPlusTheWholeMovementSoFar) {
    launchOnStudio();
    auto& g = harness->graph();
    g.pointerDown({20, 400});
    // Each event carries the whole movement since the drag began: 20, 40, 60, 80 points.
    for (double tx = 20; tx <= 80; tx += 20) {
        harness->advance(0.1);
        g.pointerMove({20 + tx, 400});
        harness->update();
        EXPECT_NEAR(progress(), tx / W, 1e-6) << tx;
    }
    harness->advance(0.5);
    g.pointerUp({100, 400});
    harness->advance(1);
    EXPECT_FALSE(open());

    // From open, the base is 1.
    app->chat.showSidebar = true;
    harness->advance(1);
    g.pointerDown({360, 400});
    for (double tx = -20; tx >= -100; tx -= 20) {
        harness->advance(0.1);
        g.pointerMove({360 + tx, 400});
        harness->update();
        EXPECT_NEAR(progress(), 1 + tx / W, 1e-6) << tx;
    }
    harness->advance(0.5);
    g.pointerUp({260, 400});
    harness->advance(1);
    EXPECT_TRUE(open());  // 0.70: stays
}

TEST_F(RootViewTest, AMostlyVerticalDragIsIgnored) {
    launchOnStudio();
    slowDrag({20, 400}, {50, 450});  // 30 right, 50 down
    EXPECT_FALSE(open());
    EXPECT_DOUBLE_EQ(columnX(), 0);
}

TEST_F(RootViewTest, ReleaseFollowsProgressAndSpeed) {
    launchOnStudio();
    flick({10, 400}, {10 + 0.25 * W, 400}, 2000);
    EXPECT_FALSE(open());
    flick({10, 400}, {10 + 0.35 * W, 400}, 2000);
    EXPECT_TRUE(open());
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);

    // Open: a slow drag to 0.6 stays open, a fast flick shut closes above half.
    slowDrag({370, 400}, {370 - 0.4 * W, 400});
    EXPECT_TRUE(open());
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);
    flick({370, 400}, {330, 400}, 2000);
    EXPECT_FALSE(open());
    EXPECT_EQ(haptics(tp::Haptic::selection), 2u);

    // Without haptics the change plays nothing.
    app->settings.hapticsEnabled = false;
    slowDrag({20, 400}, {300, 400});
    EXPECT_TRUE(open());
    EXPECT_EQ(haptics(tp::Haptic::selection), 2u);
}

TEST_F(RootViewTest, InArabicTheSidebarIsOnTheRight) {
    launchOnStudio(true);
    slowDrag({40, 400}, {300, 400});  // the left edge is not the zone
    EXPECT_FALSE(open());
    slowDrag({370, 400}, {100, 400});
    EXPECT_TRUE(open());
    harness->advance(1);
    EXPECT_NEAR(columnX(), -W, 1);  // the content moved left
    // A rightward drag closes it.
    slowDrag({30, 400}, {300, 400});
    EXPECT_FALSE(open());
}

TEST_F(RootViewTest, TheDimmedColumnClosesOnATap) {
    launchOnStudio();
    harness->tap(Point{200, 400});
    EXPECT_FALSE(open());
    app->chat.showSidebar = true;
    harness->advance(1);
    harness->tap(Point{370, 400});
    harness->advance(2);
    EXPECT_FALSE(open());
    EXPECT_NEAR(columnX(), 0, 1);
}

// The open sidebar takes its own clicks: the column's drag, moved aside with the column, no
// longer covers it. In both directions a tab chip and the gear work through the root view.
TEST_F(RootViewTest, TheOpenSidebarTakesItsClicks) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "arabic" : "english");
        launchOnStudio(arabic);
        app->chat.showSidebar = true;
        harness->advance(1);
        const auto chip = harness->findIdentifier("sidebar.chip.explore");
        ASSERT_TRUE(chip);
        harness->tap(chip);
        harness->advance(1);
        EXPECT_EQ(app->navigation.tab.peek(), AppTab::explore);
        EXPECT_FALSE(open());

        app->chat.showSidebar = true;
        harness->advance(1);
        harness->tap(harness->findLabel(arabic ? "الإعدادات" : "Settings"));
        harness->advance(1);
        EXPECT_TRUE(app->chat.settingsRequested.peek());
        app->chat.settingsRequested = false;
        harness->advance(1);
        harness.reset();
        app.reset();
    }
}

TEST_F(RootViewTest, EachTabShowsItsContent) {
    launch();
    EXPECT_TRUE(harness->findText("How can I help today?"));
    EXPECT_TRUE(harness->findField("Ask Talvo…"));
    // Signed out, the account tab is its sign-in gate.
    app->navigation.tab = AppTab::account;
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("Sign in to Talvo"));
    EXPECT_FALSE(harness->findField("Ask Talvo…"));
    app->navigation.tab = AppTab::projects;
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("My projects"));
    app->navigation.tab = AppTab::create;
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("My designs"));
    app->navigation.tab = AppTab::explore;
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("Projects built with Talvo and published to the world."));
    // The studio sits behind the account gate: signed out, it shows the sign-in card.
    app->navigation.tab = AppTab::studio;
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("Sign in to Talvo"));
    EXPECT_FALSE(harness->findField("Ask the studio…"));
    // The workspace tab's own content, not the bar's title above it nor the sidebar's row of
    // that name (its invitation to connect a computer).
    for (const auto& [tab, heading] : {std::pair{AppTab::workspace, std::string("Your computer, in your pocket")}}) {
        app->navigation.tab = tab;
        harness->advance(0.5);
        bool shown = false;
        for (const auto& t : harness->allTexts()) shown |= t.text == heading && t.frame.midY() > 200;
        EXPECT_TRUE(shown) << rawValue(tab);
        EXPECT_FALSE(harness->findField("Ask Talvo…")) << rawValue(tab);
    }
    app->navigation.tab = AppTab::chat;
    openConversation();
    harness->advance(0.5);
    EXPECT_TRUE(harness->findText("Somewhere with blossoms and mild evenings."));
    EXPECT_TRUE(harness->findId(RootView::bottomID));
    EXPECT_FALSE(harness->findText("How can I help today?"));
    EXPECT_TRUE(harness->findField("Ask Talvo…"));
}

// The chat home's column fills the room above the composer and ends with the disclaimer, on
// the first screen: on a phone (its safe areas leave the recent section out) and in a window
// as tall without them (the recent section in), in both languages, with and without chats.
TEST_F(RootViewTest, TheChatHomeShowsItsDisclaimerAboveTheComposer) {
    struct Case {
        bool arabic, chats, phone;
        bool recentShown;
    };
    const Case cases[] = {
        {false, false, true, false}, {true, false, true, false}, {false, true, true, false},
        {true, true, true, false},   {false, true, false, true}, {true, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.arabic ? "ar" : "en") + (c.chats ? " with chats" : "") + (c.phone ? " phone" : " window"));
        defaults->set("talvo.language", std::string(c.arabic ? "arabic" : "english"));
        ui::HarnessOptions options = rootOptions(c.arabic);
        if (!c.phone) options.safeArea = {};
        relaunch(options);
        if (c.chats) {
            openConversation();
            app->chat.newConversation();
            harness->advance(1);
        }
        const auto disclaimer = harness->findText(c.arabic ? "تالفو قد يخطئ. تحقق من المعلومات المهمة."
                                                           : "Talvo can make mistakes. Check important info.");
        const auto composer = harness->findIdentifier("root.composer");
        const auto greeting = harness->findText(c.arabic ? "كيف أساعدك اليوم؟" : "How can I help today?");
        ASSERT_TRUE(disclaimer && composer && greeting);
        EXPECT_LE(disclaimer.frame.maxY(), composer.frame.y + 0.5);
        EXPECT_GT(disclaimer.frame.y, greeting.frame.maxY());
        EXPECT_EQ(bool(harness->findText(c.arabic ? "تابع من حيث توقفت" : "Pick up where you left off")), c.recentShown);
    }
}

TEST_F(RootViewTest, TheAuroraShowsOnlyOnTheChatHomeAndLetsTouchesThrough) {
    launch();
    EXPECT_TRUE(harness->findIdentifier("root.aurora"));
    // The composer beneath it takes the tap.
    EXPECT_TRUE(harness->focus(harness->findField("Ask Talvo…")));

    // An empty conversation is still the home screen.
    Conversation empty;
    empty.id = UUID::random();
    app->chat.conversations.mutate([&](auto& list) { list.push_back(empty); });
    app->chat.activeConversationID = std::optional<UUID>(empty.id);
    harness->advance(0.5);
    EXPECT_TRUE(harness->findIdentifier("root.aurora"));

    openConversation();
    harness->advance(0.5);
    EXPECT_FALSE(harness->findIdentifier("root.aurora"));
    app->chat.newConversation();
    harness->advance(0.5);
    EXPECT_TRUE(harness->findIdentifier("root.aurora"));
    app->navigation.tab = AppTab::explore;
    harness->advance(0.5);
    EXPECT_FALSE(harness->findIdentifier("root.aurora"));
}

// While the sidebar is closed a change of the conversations (a streamed piece, a rename) does
// not make its rows again; it shows the change once it opens.
TEST_F(RootViewTest, AClosedSidebarIsNotRebuiltUntilItOpens) {
    launch();
    openConversation();
    for (int i = 0; i < 30; ++i) {
        Conversation c = app->chat.conversations.peek().front();
        c.id = UUID::random();
        c.title = "Older chat " + std::to_string(i);
        app->chat.conversations.mutate([&](auto& list) { list.push_back(c); });
    }
    harness->advance(0.5);
    app->chat.showSidebar = true;
    harness->advance(1);
    ASSERT_TRUE(harness->findText("Older chat 0"));
    app->chat.showSidebar = false;
    harness->advance(1);
    const auto bodies = [&] { return harness->graph().stats().bodyEvaluations; };
    const auto before = bodies();
    app->chat.conversations.mutate([](auto& list) { list.front().messages.back().text += " More words."; });
    harness->update();
    const auto closed = bodies() - before;
    app->chat.conversations.mutate([](auto& list) { list[1].title = "Renamed while closed"; });
    harness->advance(0.5);
    EXPECT_FALSE(harness->findText("Renamed while closed"));
    app->chat.showSidebar = true;
    harness->advance(1);
    EXPECT_TRUE(harness->findText("Renamed while closed"));
    const auto openBefore = bodies();
    app->chat.conversations.mutate([](auto& list) { list.front().messages.back().text += " More words."; });
    harness->update();
    EXPECT_LT(closed + 10, bodies() - openBefore) << "closed, the piece rebuilt " << closed << " views";
}

TEST_F(RootViewTest, FlagsBecomeSheetsAndDismissalsWriteThemBack) {
    launch();
    EXPECT_EQ(sheets(), 0u);

    app->chat.authRequested = true;
    harness->advance(0.6);
    ASSERT_EQ(sheets(), 1u);
    EXPECT_EQ(harness->presentations().back().detent, "large");
    EXPECT_TRUE(harness->findPresentedText("Talvo account"));
    EXPECT_TRUE(harness->dismissTop());
    EXPECT_FALSE(app->chat.authRequested.peek());

    app->computer.showPairingSheet = true;
    harness->advance(0.6);
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("Connect computer"));
    EXPECT_TRUE(harness->dismissTop());
    EXPECT_FALSE(app->computer.showPairingSheet.peek());

    app->chat.settingsRequested = true;
    harness->advance(0.6);
    ASSERT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->dismissTop());
    EXPECT_FALSE(app->chat.settingsRequested.peek());

    // The home screen's camera card opens the chat's camera over everything.
    app->chat.cameraRequested = true;
    harness->advance(0.6);
    EXPECT_FALSE(app->chat.cameraRequested.peek());
    EXPECT_TRUE(covered());
}

TEST_F(RootViewTest, LeavingTheForegroundSavesTheConversations) {
    launch();
    openConversation();
    const auto file = ConversationStore::defaultFileURL();
    app->chat.waitForSaves();
    std::filesystem::remove(file);
    auto& scene = tp::Scene::shared();

    scene.phase = tp::ScenePhase::inactive;
    app->chat.waitForSaves();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(talvo::test::readFile(file).find("Trip plan"), std::string::npos);
    std::filesystem::remove(file);
    scene.phase = tp::ScenePhase::background;
    app->chat.waitForSaves();
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);
    scene.phase = tp::ScenePhase::active;
    app->chat.waitForSaves();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(RootViewTest, TheLanguageFlipsDirectionAndTheDateLocale) {
    launch();
    EXPECT_EQ(displayLocale(), "en_US");
    app->chat.showSidebar = true;
    harness->advance(2);
    EXPECT_NEAR(columnX(), W, 1);

    app->settings.language = AppLanguage::arabic;
    harness->advance(2);
    EXPECT_EQ(displayLocale(), "ar_SA");
    EXPECT_NEAR(columnX(), -W, 1);
    app->settings.language = AppLanguage::english;
    harness->advance(1);
    EXPECT_EQ(displayLocale(), "en_US");
}

}  // namespace
}  // namespace talvo::shell_test

namespace talvo::shell_test {
namespace {

TEST_F(RootViewTest, APairingLinkOpensThePairingSheetOnTheWorkspace) {
    defaults->remove("talvo.completedSetup");
    // A link that arrives before the root is on screen waits for it.
    tp::Scene::shared().open("talvo://pair?url=http%3A%2F%2F192.168.1.20%3A4317&token=s3cret");
    launch();
    harness->advance(1);
    EXPECT_TRUE(app->settings.hasCompletedSetup.peek());
    EXPECT_TRUE(defaults->boolean("talvo.completedSetup"));
    EXPECT_FALSE(covered());
    EXPECT_EQ(app->navigation.tab.peek(), AppTab::workspace);
    ASSERT_TRUE(app->computer.pendingPairing.peek().has_value());
    EXPECT_EQ(app->computer.pendingPairing.peek()->baseURL, "http://192.168.1.20:4317");
    EXPECT_EQ(app->computer.pendingPairing.peek()->token, "s3cret");
    EXPECT_TRUE(app->computer.showPairingSheet.peek());
    EXPECT_EQ(sheets(), 1u);
    EXPECT_TRUE(harness->findPresentedText("Connect computer"));
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);  // the tab changed

    // A code link while the sheet is up replaces the pending payload.
    tp::Scene::shared().open("talvo://computer?code=ab12cd");
    harness->advance(1);
    ASSERT_TRUE(app->computer.pendingPairing.peek().has_value());
    EXPECT_EQ(app->computer.pendingPairing.peek()->cloudCode, "AB12CD");
    EXPECT_EQ(haptics(tp::Haptic::selection), 1u);  // already on the workspace
}

TEST_F(RootViewTest, OtherLinksOfTheSchemeChangeNothing) {
    launch();
    for (const char* url : {"talvo://settings?url=http://x&token=y", "talvo://computer", "talvo:pair?url=a&token=b",
                            "https://talvo.example/pair?url=a&token=b"}) {
        tp::Scene::shared().open(url);
        harness->advance(0.5);
        EXPECT_EQ(app->navigation.tab.peek(), AppTab::chat) << url;
        EXPECT_FALSE(app->computer.showPairingSheet.peek()) << url;
        EXPECT_FALSE(app->computer.pendingPairing.peek().has_value()) << url;
        EXPECT_EQ(sheets(), 0u) << url;
    }
}

// The conversation file's notices stand above the composer, in the interface language: a save
// that wrote nothing until one writes (its button saves again), a file moved aside at start
// until it is dismissed.
TEST_F(RootViewTest, TheConversationFilesNoticesStandAboveTheComposer) {
    const std::filesystem::path folder = ConversationStore::defaultFileURL().parent_path();
    std::filesystem::create_directories(folder);
    test::writeFile(folder / "conversations.json", "[{\"id\":");
    launch();
    ASSERT_TRUE(app->chat.setAsideFile.peek().has_value());
    const std::string aside = *app->chat.setAsideFile.peek();
    auto notice = harness->findTextContaining("Your saved chats couldn't be read");
    ASSERT_TRUE(notice);
    EXPECT_NE(notice.text.find(aside), std::string::npos) << notice.text;
    const auto composer = harness->findIdentifier("root.composer");
    ASSERT_TRUE(composer);
    EXPECT_LE(notice.frame.maxY(), composer.frame.minY());
    snapshots("root-notice-set-aside");
    app->settings.language = AppLanguage::arabic;
    harness->advance(1);
    EXPECT_TRUE(harness->findTextContaining("تعذّرت قراءة محادثاتك المحفوظة"));
    app->settings.language = AppLanguage::english;
    harness->advance(1);
    const auto dismiss = harness->findIdentifier("chat.setAside");
    ASSERT_TRUE(dismiss);
    harness->tap({dismiss.frame.maxX() - 20, dismiss.frame.minY() + 20});
    harness->advance(1);
    EXPECT_FALSE(app->chat.setAsideFile.peek().has_value());
    EXPECT_FALSE(harness->findIdentifier("chat.setAside"));

    test::PrivateDisk disk(folder, 256 * 1024);
    if (!disk.ready()) GTEST_SKIP() << disk.reason();
    disk.fill();
    openConversation();
    app->chat.save();
    app->chat.waitForSaves();
    harness->advance(1);
    EXPECT_TRUE(harness->findTextContaining("the disk is full"));
    snapshots("root-notice-disk-full");
    disk.unfill();
    // The banner's button sits at its trailing top corner (the conversation shows a retry of its own).
    const auto banner = harness->findIdentifier("chat.saveProblem");
    ASSERT_TRUE(banner);
    harness->tap({banner.frame.maxX() - 20, banner.frame.minY() + 20});
    app->chat.waitForSaves();
    harness->advance(1);
    EXPECT_FALSE(app->chat.saveProblem.peek().has_value());
    EXPECT_FALSE(harness->findIdentifier("chat.saveProblem"));
    EXPECT_TRUE(std::filesystem::exists(folder / "conversations.json")) << "saved by the notice's button";
}

TEST_F(RootViewTest, Snapshots) {
    launch();
    snapshots("root-chat-home");
    app->chat.showSidebar = true;
    harness->advance(1);
    snapshots("root-sidebar-open");
    app->chat.showSidebar = false;
    openConversation();
    snapshots("root-conversation");
    app->navigation.tab = AppTab::projects;
    snapshots("root-projects");
}

}  // namespace
}  // namespace talvo::shell_test
