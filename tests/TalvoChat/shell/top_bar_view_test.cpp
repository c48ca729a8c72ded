// The top bar through the harness: the section menu, the actions of each section
// (the gallery refresh signal among them), the chat options with their alerts and the
// hairline; snapshots in both languages and appearances in build/snapshots/shell/.
#include "TalvoChat/shell/top_bar_view.h"

#include "TalvoChat/shell/tab_symbols.h"
#include "platform/store/notifications.h"
#include "tests/TalvoChat/shell/shell_fixture.h"

namespace talvo::shell_test {
namespace {

using namespace talvo::ui;
using Haptic = tp::Haptic;
using V = std::vector<std::string>;

struct TopBarTest : ShellTest {
    // The Spacer takes the height left over, so the bar stays at the top of a 393 point wide
    // screen whatever height is asked for. The two flags go to the harness options; tests that
    // want Arabic texts also set settings->language themselves.
    Harness& openBar(bool arabic = false, bool dark = false, double height = 852) {
        View screen = VStack(HAlign::center, 0, {View(TopBarView{tabBinding()}), Spacer()});
        return open(screen, options(arabic, dark, {393, height}));
    }
    // Writes to the chat store only. A harness that is already open needs update() before the bar
    // shows the new chat; called before openBar, no update is needed.
    UUID openChat(std::string title = "Weekend plans", bool pinned = false) {
        const UUID id = addConversation(std::move(title), nowUnix() - 60, pinned);
        chat->activeConversationID = std::optional<UUID>(id);
        return id;
    }
    // Counts whole-text matches over everything on screen, the bar included, not just the items of
    // the open menu. The name of the current tab would therefore count once more for the bar's own
    // title.
    int countPresented(const std::string& text) {
        int n = 0;
        for (const Found& f : harness->allTexts()) n += f.text == text;
        return n;
    }
    // Void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
    // calling test goes on. The button is found by its identifier, so this works in either
    // language.
    void openSectionMenu() {
        harness->tap(harness->findIdentifier("topbar.section"));
        ASSERT_FALSE(harness->presentations().empty());
        ASSERT_EQ(harness->presentations().back().kind, "menu");
    }
    // The button is found by its English label, so the language must still be English, and a chat
    // must be open or the bar has no such button.
    void openChatOptions() {
        harness->tap(harness->findLabel("Chat options"));
        ASSERT_FALSE(harness->presentations().empty());
        ASSERT_EQ(harness->presentations().back().kind, "menu");
    }
    // Whether the bar's bottom edge differs from the background just above it.
    bool hairlineDrawn() {
        // The bar is 58 points high below the safe area. With a top inset of 50 its bottom is at
        // 108, and the pixel at y 107.75 is compared with the one at y 105. Both are read at x
        // 150, so only the height differs between them.
        const double bottom = harness->options().safeArea.top + 58;
        return pixelAt({150, bottom - 0.25}) != pixelAt({150, bottom - 3});
    }
};

TEST_F(TopBarTest, SectionMenuListsTheSevenTabsAndTheAccountWhileSignedIn) {
    Harness& h = openBar();
    EXPECT_TRUE(h.findText("Chat"));
    EXPECT_TRUE(h.findLabel("App section"));
    openSectionMenu();
    const V titles{"Chat", "Studio", "Explore", "Create", "Projects", "Account", "Workspace"};
    // Starting below zero lets a first item at y 0 pass. Each later item must lie strictly lower
    // than the one before, which checks the order and that no two tabs share a row.
    double lastY = -1;
    for (const auto& t : titles) {
        const Found item = h.findPresentedText(t);
        ASSERT_TRUE(item) << t;
        EXPECT_GT(item.frame.y, lastY) << t;
        lastY = item.frame.y;
    }
    // The current tab's item has the check in place of its symbol.
    const Found check = h.findSymbol("checkmark");
    ASSERT_TRUE(check);
    EXPECT_NEAR(check.frame.midY(), h.findPresentedText("Chat").frame.midY(), 2);
    EXPECT_TRUE(h.findSymbol("sparkles"));
    EXPECT_TRUE(h.findSymbol("hammer"));
    EXPECT_EQ(countPresented("Account"), 1);  // the tab only
    ASSERT_TRUE(h.tapMenuItem("Studio"));
    h.advance(0.5);
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    EXPECT_EQ(countHaptics(Haptic::selection), 1);
    EXPECT_TRUE(h.findText("Studio"));

    // Choosing the shown tab again changes nothing and plays nothing.
    openSectionMenu();
    // The check has to move with the selection: it now sits level with Studio, within 2 points,
    // not with Chat as before.
    EXPECT_NEAR(h.findSymbol("checkmark").frame.midY(), h.findPresentedText("Studio").frame.midY(), 2);
    h.tapMenuItem("Studio");
    h.advance(0.5);
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    // The count covers the whole test, so a total that is still 1 shows that the second choice
    // added nothing.
    EXPECT_EQ(countHaptics(Haptic::selection), 1);

    // Signed in without an e-mail: one more item, below the tabs.
    signIn();
    h.update();
    openSectionMenu();
    // Without an e-mail the account item falls back to the word Account. The text then appears
    // twice, once for the tab and once for the item; with an e-mail the address takes the item's
    // place.
    EXPECT_EQ(countPresented("Account"), 2);
    h.dismissTop();
    signIn("sara@example.com");
    h.update();
    openSectionMenu();
    const Found email = h.findPresentedText("sara@example.com");
    ASSERT_TRUE(email);
    EXPECT_GT(email.frame.y, h.findPresentedText("Workspace").frame.y);
    ASSERT_TRUE(h.tapMenuItem("sara@example.com"));
    h.advance(0.5);
    // The e-mail item is a second way to the Account tab, not a separate screen.
    EXPECT_EQ(navigation->tab.peek(), AppTab::account);

    settings->language = AppLanguage::arabic;
    h.update();
    openSectionMenu();
    for (const char* t : {"محادثة", "الاستوديو", "استكشف", "أنشئ", "مشاريعي", "حسابي", "مساحة العمل"})
        EXPECT_TRUE(h.findPresentedText(t)) << t;
}

TEST_F(TopBarTest, EachSectionHasItsOwnAction) {
    int posts = 0;
    std::map<std::string, std::string> lastInfo;
    // The callback writes to posts and lastInfo by reference. Both are declared before the token,
    // so they are destroyed after it.
    auto token = tp::NotificationCenter::defaultCenter().addObserver(std::string(refreshSectionNotification),
                                                                     [&](const tp::Notification& n) {
                                                                         ++posts;
                                                                         lastInfo = n.userInfo;
                                                                     });
    Harness& h = openBar();
    const V labels{"New chat", "Chat options", "Refresh", "Settings", "Connect computer", "Refresh computer"};
    // Collects the labels in the order of the list above, so the expected lists below must keep
    // that order too. An empty result means that none of the six buttons is shown.
    auto shownLabels = [&] {
        V out;
        for (const auto& l : labels)
            if (h.findLabel(l)) out.push_back(l);
        return out;
    };
    // The table holds for a fresh fixture: with no open chat the chat tab offers no buttons, and
    // with no paired computer the workspace tab offers to connect one.
    struct Case {
        AppTab tab;
        V shown;
    } cases[] = {
        {AppTab::chat, {}},          {AppTab::studio, {}},          {AppTab::create, {}},
        {AppTab::projects, {}},      {AppTab::explore, {"Refresh"}}, {AppTab::account, {"Settings"}},
        {AppTab::workspace, {"Connect computer"}},
    };
    for (const auto& c : cases) {
        navigation->tab = c.tab;
        h.update();
        EXPECT_EQ(shownLabels(), c.shown) << rawValue(c.tab);
        // The trailing slot keeps its width with or without a button.
        EXPECT_GE(h.findIdentifier("topbar.actions").frame.width, 42) << rawValue(c.tab);
    }

    navigation->tab = AppTab::explore;
    h.update();
    h.tap(h.findLabel("Refresh"));
    EXPECT_EQ(posts, 1);
    // The whole map is compared, so the section's raw value must be the only entry; an added key
    // would fail here as well.
    EXPECT_EQ(lastInfo, (std::map<std::string, std::string>{{std::string(refreshSectionTabKey), "explore"}}));
    h.tap(h.findLabel("Refresh"));
    // Each tap posts its own signal; two taps in a row are not merged into one.
    EXPECT_EQ(posts, 2);

    navigation->tab = AppTab::account;
    h.update();
    h.tap(h.findLabel("Settings"));
    EXPECT_TRUE(chat->settingsRequested.peek());

    navigation->tab = AppTab::workspace;
    h.update();
    h.tap(h.findLabel("Connect computer"));
    EXPECT_TRUE(computer->showPairingSheet.peek());
    // Two taps on Refresh, one on Settings and one on Connect computer make four. The post count
    // stays at 2 because the last two buttons do not send the refresh signal.
    EXPECT_EQ(countHaptics(Haptic::impactLight), 4);
    EXPECT_EQ(posts, 2);

    // Off: the same taps, no haptics.
    settings->hapticsEnabled = false;
    // The four haptics from above are still recorded, so without this the check for an empty
    // record would fail even with haptics off.
    tp::clearRecordedHaptics();
    h.tap(h.findLabel("Connect computer"));
    h.tap(h.findLabel("Menu"));
    EXPECT_TRUE(tp::recordedHaptics().empty());
}

TEST_F(TopBarTest, APairedComputerIsRefreshedLoudly) {
    ComputerConnection connection;
    connection.baseURL = "http://127.0.0.1:1";  // nothing listens there
    connection.name = "Desk";
    connection.mode = ComputerConnectionMode::local;
    // Connection and token are both set before the bar opens, so its first layout already sees a
    // paired computer.
    computer->connection = std::optional<ComputerConnection>(connection);
    computer->token = std::string("pairing-token");
    navigation->tab = AppTab::workspace;
    Harness& h = openBar();
    EXPECT_FALSE(h.findLabel("Connect computer"));
    ASSERT_TRUE(h.findLabel("Refresh computer"));
    h.tap(h.findLabel("Refresh computer"));
    // The flag is raised within the tap itself, so it can be read before the event loop runs.
    EXPECT_TRUE(computer->isRefreshing.peek());
    // A second tap while it runs starts a task the store turns away.
    h.tap(h.findLabel("Refresh computer"));
    // The refresh ends on the event loop, so the loop has to be run until the flag drops; the
    // error may be read only after that.
    EXPECT_TRUE(tp::spinUntil([&] { return !computer->isRefreshing.peek(); }));
    // Not quiet: the failure is reported.
    EXPECT_TRUE(computer->lastError.peek().has_value());
    EXPECT_FALSE(computer->showPairingSheet.peek());
    // Both taps are felt, even the one that was turned away: the haptic belongs to the button and
    // does not depend on whether a refresh starts.
    EXPECT_EQ(countHaptics(Haptic::impactLight), 2);

    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_TRUE(h.findLabel("تحديث الكمبيوتر"));
    // A connection alone does not count as paired. With the token emptied and the connection left
    // in place, the button goes back to offering the pairing.
    computer->token = std::string();
    h.update();
    EXPECT_TRUE(h.findLabel("ربط الكمبيوتر"));
}

TEST_F(TopBarTest, MenuButtonTogglesTheSidebarAndMirrorsInArabic) {
    Harness& h = openBar();
    const Found menu = h.findLabel("Menu");
    ASSERT_TRUE(menu);
    // 196 is about half of the 393 point width (196.5), so this tells the left half from the
    // right.
    EXPECT_LT(menu.frame.midX(), 196);
    h.tap(menu);
    EXPECT_TRUE(chat->showSidebar.peek());
    h.tap(menu);
    EXPECT_FALSE(chat->showSidebar.peek());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 2);

    settings->language = AppLanguage::arabic;
    navigation->tab = AppTab::explore;
    // The language change covers the texts; the bar is opened again with the Arabic option for the
    // mirrored layout. The menu button then sits in the right half and Refresh, at the trailing
    // end, in the left.
    Harness& ar = openBar(true);
    const Found arabicMenu = ar.findLabel("القائمة");
    ASSERT_TRUE(arabicMenu);
    EXPECT_GT(arabicMenu.frame.midX(), 196);
    EXPECT_LT(ar.findLabel("تحديث").frame.midX(), 196);
    EXPECT_TRUE(ar.findLabel("قسم التطبيق"));
    EXPECT_TRUE(ar.findText("استكشف"));
}

TEST_F(TopBarTest, ChatOptionsRenamePinAndDeleteTheOpenChat) {
    Harness& h = openBar();
    EXPECT_FALSE(h.findLabel("Chat options"));
    const UUID id = openChat("Weekend plans");
    h.update();
    ASSERT_TRUE(h.findLabel("New chat"));
    ASSERT_TRUE(h.findLabel("Chat options"));

    // Rename: a blank name keeps the title, a real one replaces it.
    openChatOptions();
    EXPECT_TRUE(h.findPresentedText("Rename"));
    EXPECT_TRUE(h.findPresentedText("Pin"));
    EXPECT_TRUE(h.findPresentedText("Delete"));
    // Three spaces count as blank: saving them is accepted by the alert but does not reach the
    // title.
    ASSERT_TRUE(renameInAlert("Weekend plans", "   ", "Save"));
    EXPECT_EQ(chat->activeConversation()->title, "Weekend plans");

    openChatOptions();
    // The first argument is still the old title because the blank save above left it in place.
    ASSERT_TRUE(renameInAlert("Weekend plans", "Trip to the coast", "Save"));
    EXPECT_EQ(chat->activeConversation()->title, "Trip to the coast");

    // Pin, then the same item reads Unpin.
    openChatOptions();
    ASSERT_TRUE(h.tapMenuItem("Pin"));
    h.advance(0.5);
    EXPECT_TRUE(chat->activeConversation()->isPinned);
    openChatOptions();
    EXPECT_FALSE(h.findPresentedText("Pin"));
    EXPECT_TRUE(h.findSymbol("pin.slash"));
    ASSERT_TRUE(h.tapMenuItem("Unpin"));
    h.advance(0.5);
    EXPECT_FALSE(chat->activeConversation()->isPinned);
    // Neither count can be negative, so a sum of 0 means that renaming and pinning played no
    // haptic of either kind.
    EXPECT_EQ(countHaptics(Haptic::impactLight) + countHaptics(Haptic::selection), 0);

    // Delete asks first; cancel keeps the chat.
    openChatOptions();
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.advance(0.5);
    // Exactly one presentation is left: the menu has closed and the alert has taken its place, so
    // the texts checked next belong to the alert.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].title, "Delete this chat?");
    EXPECT_TRUE(h.findPresentedText("This cannot be undone."));
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.5);
    ASSERT_TRUE(chat->activeConversation());
    openChatOptions();
    // This Delete is the menu item, while the next one is the alert's button with the same text.
    // The half second in between lets the alert replace the menu, so the second tap confirms.
    h.tapMenuItem("Delete");
    h.advance(0.5);
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    // Deleting must also clear the active id, not just remove the chat from the list; the bar goes
    // by the open chat when it decides whether to show its two buttons.
    EXPECT_FALSE(chat->activeConversationID.peek().has_value());
    for (const auto& c : chat->conversations.peek()) EXPECT_NE(c.id, id);
    // Back on the chat home: no options.
    EXPECT_FALSE(h.findLabel("Chat options"));
    EXPECT_FALSE(h.findLabel("New chat"));
}

TEST_F(TopBarTest, NewChatLeavesTheOpenConversation) {
    openChat();
    // The sidebar starts closed, so it is opened here first; otherwise the check below would pass
    // even if New chat left it alone.
    chat->showSidebar = true;
    Harness& h = openBar();
    h.tap(h.findLabel("New chat"));
    EXPECT_FALSE(chat->activeConversationID.peek().has_value());
    EXPECT_FALSE(chat->showSidebar.peek());
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);
    EXPECT_FALSE(h.findLabel("Chat options"));
}

TEST_F(TopBarTest, HairlineIsHiddenOnlyOnTheChatHome) {
    Harness& h = openBar(false, false, 200);
    EXPECT_FALSE(hairlineDrawn());  // chat home
    // A created conversation without messages is still the home.
    Conversation empty;
    empty.id = UUID::random();
    empty.title = "Empty";
    // Added to the list directly instead of through openChat, because the chat made there counts
    // as one with content and would bring the line out.
    chat->conversations.mutate([&](auto& list) { list.push_back(empty); });
    chat->activeConversationID = std::optional<UUID>(empty.id);
    h.update();
    EXPECT_FALSE(hairlineDrawn());
    openChat();
    h.update();
    EXPECT_TRUE(hairlineDrawn());
    // With the chat closed first, the line on Studio can come only from the tab: the same state on
    // the chat tab had none.
    chat->activeConversationID = std::nullopt;
    navigation->tab = AppTab::studio;
    h.update();
    EXPECT_TRUE(hairlineDrawn());
}

// Writes three pictures for each of the four variants, twelve in all. Language, appearance and
// height are given when the harness is opened, so every variant opens it anew.
TEST_F(TopBarTest, Snapshots) {
    openChat("Quarterly budget review");
    const auto out = test::snapshotDir("shell");
    for (bool arabic : {false, true})
        for (bool dark : {false, true}) {
            settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
            const std::string suffix = HarnessOptions::variantName(arabic, dark) + ".png";
            // The previous variant ended on Explore, so the tab is set back before the chat
            // picture is taken.
            navigation->tab = AppTab::chat;
            Harness& h = openBar(arabic, dark, 140);
            EXPECT_TRUE(h.snapshot((out / ("topbar-chat-" + suffix)).string()));
            navigation->tab = AppTab::explore;
            h.update();
            EXPECT_TRUE(h.snapshot((out / ("topbar-explore-" + suffix)).string()));
            signIn("sara@example.com");
            // The open menu needs more room than the bar alone, hence 520 points instead of 140.
            // The tab is still Explore, so the check in this picture is on that item.
            Harness& menu = openBar(arabic, dark, 520);
            menu.tap(menu.findIdentifier("topbar.section"));
            menu.advance(0.5);
            EXPECT_TRUE(menu.snapshot((out / ("topbar-menu-" + suffix)).string()));
            // Signs out again, so that the next variant's chat and Explore pictures are taken in
            // the same signed-out state as those of the first.
            account->token = std::nullopt;
        }
}

}  // namespace
}  // namespace talvo::shell_test
