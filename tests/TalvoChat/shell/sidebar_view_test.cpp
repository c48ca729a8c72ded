// The sidebar through the harness: the rendered list (pinned block, date groups on a
// manual clock in a given zone, search, empty state), chips, the workspace card, the
// row menu with its rename and delete alerts, the footer and the haptics rule;
// snapshots in both languages and appearances in build/snapshots/shell/.
#include "TalvoChat/shell/sidebar_view.h"

#include "tests/TalvoChat/shell/shell_fixture.h"

#include <filesystem>

namespace talvo::shell_test {
namespace {

using namespace talvo::ui;
using Haptic = tp::Haptic;

// Opens the sidebar alone in a harness and adds the readings the tests share: the position of
// texts, and colours taken from drawn pixels where no text tells the state.
struct SidebarTest : ShellTest {
    // The default height of 1100 leaves room for several groups at once, as rows are only made
    // when they come into view. Each call replaces the harness and destroys the one before, so a
    // reference from an earlier call must not be used after it.
    Harness& openSidebar(bool arabic = false, bool dark = false, double height = 1100) {
        return open(View(SidebarView{tabBinding()}), options(arabic, dark, {330, height}));
    }
    Found row(const std::string& title) { return harness->findText(title); }
    // Just in from the leading edge of the workspace symbol's circle, clear of the symbol.
    QColor iconColour() {
        const Found icon = harness->findIdentifier("sidebar.workspace.icon");
        EXPECT_TRUE(icon);
        // Four points in from the left edge, which is the leading one in the left-to-right layout
        // the callers use.
        return pixelAt({icon.frame.x + 4, icon.frame.midY()});
    }
    QColor dotColour() {
        const Found dot = harness->findIdentifier("sidebar.workspace.dot");
        EXPECT_TRUE(dot);
        return pixelAt(dot.center());
    }
    // The texts of the list from top to bottom, among those asked about, that are shown.
    std::vector<std::string> shownInOrder(const std::vector<std::string>& texts) {
        std::vector<std::pair<double, std::string>> found;
        for (const auto& t : texts)
            if (Found f = harness->findText(t)) found.emplace_back(f.frame.y, t);
        // Pairs sort by their vertical position first; the text only decides between two at the
        // same height.
        std::sort(found.begin(), found.end());
        std::vector<std::string> out;
        for (auto& [y, t] : found) out.push_back(t);
        return out;
    }
    // Long-presses the row and checks that the topmost presentation is its context menu. The fatal
    // checks need a function that returns nothing, and a failure in one ends this helper, not the
    // test that called it.
    void openRowMenu(const std::string& title) {
        harness->longPress(row(title).center());
        ASSERT_FALSE(harness->presentations().empty());
        ASSERT_EQ(harness->presentations().back().kind, "contextMenu");
    }
};

using V = std::vector<std::string>;

TEST_F(SidebarTest, PinnedBlockThenDateGroupsJudgedByTheClockInTheZone) {
    // The clock is replaced before any conversation is added, since nowUnix() reads it and the
    // ages below are counted from it.
    setClock(at(riyadh(2026, 3, 10, 0, 1)));  // one minute after midnight in Riyadh
    addConversation("Pinned plan", riyadh(2026, 3, 10, 0, 0), true);
    addConversation("Just after midnight", riyadh(2026, 3, 10, 0, 0));
    addConversation("Late last night", riyadh(2026, 3, 9, 23, 59));
    addConversation("Two days back", riyadh(2026, 3, 8, 12, 0));
    addConversation("Almost a week", nowUnix() - (6 * 24 + 23) * 3600.0);
    addConversation("Exactly a week", nowUnix() - 7 * 24 * 3600.0);
    addConversation("Never sent", nowUnix(), false, "");
    // An empty reply still leaves the question in place, so the messages are cleared to get a
    // conversation that was never used. back() is the one just added, as addConversation appends.
    chat->conversations.mutate([](auto& list) { list.back().messages.clear(); });
    Harness& h = openSidebar();

    // The same texts are asked for and expected, so a missing heading or row shortens the result
    // and a misplaced one changes its order.
    EXPECT_EQ(shownInOrder({"Pinned", "Pinned plan", "Today", "Just after midnight", "Yesterday", "Late last night",
                            "Previous 7 days", "Two days back", "Almost a week", "Older", "Exactly a week"}),
              (V{"Pinned", "Pinned plan", "Today", "Just after midnight", "Yesterday", "Late last night", "Previous 7 days",
                 "Two days back", "Almost a week", "Older", "Exactly a week"}));
    EXPECT_FALSE(h.findText("Never sent"));
    EXPECT_FALSE(h.findText("No chats yet"));
    // The pinned row carries the trailing mark; grouped rows do not.
    const Found mark = h.findIdentifier("sidebar.row.pinMark");
    ASSERT_TRUE(mark);
    // Only one mark is looked up, and its height ties it to the pinned row; two points allow for
    // rounding in the layout.
    EXPECT_NEAR(mark.frame.midY(), row("Pinned plan").frame.midY(), 2);

    // In another zone the same instants fall on other days: midnight in Riyadh is still
    // the evening before in UTC.
    timeZone = "UTC";
    // The zone is read when the view is hosted, so a change of timeZone takes effect only on
    // opening again. The first harness is gone after this, which is why the rest goes through the
    // member.
    openSidebar();
    // Now is 21:01 UTC on the 9th. 23:59 in Riyadh was 20:59 UTC the same day, so that row joins
    // Today, and noon on the 8th becomes Yesterday.
    EXPECT_EQ(shownInOrder({"Today", "Just after midnight", "Late last night", "Yesterday", "Two days back"}),
              (V{"Today", "Just after midnight", "Late last night", "Yesterday", "Two days back"}));

    // The titles follow the language at once.
    settings->language = AppLanguage::arabic;
    harness->update();
    // Only the setting changed, and the harness was not opened again, so the headings must come
    // from the language setting as it stands at each update.
    EXPECT_EQ(shownInOrder({"مثبتة", "اليوم", "أمس", "آخر ٧ أيام", "أقدم"}), (V{"مثبتة", "اليوم", "أمس", "آخر ٧ أيام", "أقدم"}));
    EXPECT_FALSE(harness->findText("Yesterday"));
}

TEST_F(SidebarTest, EmptyStateOnlyWithoutAnyListedConversation) {
    addConversation("Draft", nowUnix(), false, "");
    // Without messages the draft is not listed, so the sidebar counts as empty although the store
    // holds a conversation.
    chat->conversations.mutate([](auto& list) { list.back().messages.clear(); });
    Harness& h = openSidebar();
    EXPECT_TRUE(h.findText("No chats yet"));
    EXPECT_TRUE(h.findText("Start with a question from the home screen."));
    EXPECT_FALSE(h.findText("Draft"));
    EXPECT_FALSE(h.findText("Today"));

    // Only pinned conversations: their block and nothing after it.
    addConversation("Kept", nowUnix() - 60, true);
    // The harness stays the same; an update is enough for the view to pick up the change in the
    // store.
    h.update();
    EXPECT_TRUE(h.findText("Pinned"));
    EXPECT_TRUE(h.findText("Kept"));
    EXPECT_FALSE(h.findText("No chats yet"));
    // The pinned chat is a minute old and would belong to Today by its date, so a heading here
    // would mean it was counted twice.
    EXPECT_FALSE(h.findText("Today"));

    settings->language = AppLanguage::arabic;
    chat->conversations = std::vector<Conversation>{};
    h.update();
    EXPECT_TRUE(h.findText("لا توجد محادثات بعد"));
    EXPECT_TRUE(h.findText("ابدأ بسؤال من الصفحة الرئيسية."));
}

TEST_F(SidebarTest, SearchShowsResultsInPlaceAndTheClearButtonKeepsFocus) {
    addConversation("Trip to Rome", nowUnix() - 60, false, "Pack light");
    addConversation("Recipes", nowUnix() - 120, true, "Use fresh basil");
    addConversation("Budget", nowUnix() - 3 * 86400.0, false, "Spend less");
    Harness& h = openSidebar();
    // retype() sends its keys to whichever field has the focus, so the search field must have it
    // first.
    ASSERT_TRUE(h.focus(h.findField("Search chats")));
    EXPECT_FALSE(h.findLabel("Clear search"));

    struct Case {
        const char* typed;
        V shown;
        bool results;
    } cases[] = {
        {"ROME", {"Trip to Rome"}, true},
        {"basil", {"Recipes"}, true},           // the latest reply, pinned kept in place
        {"e", {"Trip to Rome", "Recipes", "Budget"}, true},
        {"zzz", {}, false},
    };
    for (const auto& c : cases) {
        // Selects the old query and types over it, so the cases need no clearing between them.
        retype(c.typed);
        EXPECT_EQ(shownInOrder({"Trip to Rome", "Recipes", "Budget"}), c.shown) << c.typed;
        EXPECT_EQ(bool(h.findText("Results")), c.results) << c.typed;
        EXPECT_EQ(bool(h.findText("No results")), !c.results) << c.typed;
        // While a query is active, the Pinned and date headings give way to a single list of
        // results, even when a pinned chat is among them.
        EXPECT_FALSE(h.findText("Pinned")) << c.typed;
        EXPECT_FALSE(h.findText("Today")) << c.typed;
    }
    // A pinned conversation found by a search carries the pin mark.
    retype("basil");
    EXPECT_TRUE(h.findIdentifier("sidebar.row.pinMark"));

    // Spaces alone are no search, yet the clear button shows.
    retype("   ");
    // Whether the list is filtered goes by the query without its spaces, but the clear button goes
    // by the text in the field, so the two differ here.
    EXPECT_TRUE(h.findText("Pinned"));
    EXPECT_TRUE(h.findText("Today"));
    ASSERT_TRUE(h.findLabel("Clear search"));
    h.tap(h.findLabel("Clear search"));
    ASSERT_TRUE(h.fieldInfo(h.findField("Search chats")));
    EXPECT_EQ(h.fieldInfo(h.findField("Search chats"))->text, "");
    EXPECT_FALSE(h.findLabel("Clear search"));
    // The tap landed on the button, yet the search field must still have the focus, so that typing
    // can go on at once.
    auto focused = h.focusedField();
    ASSERT_TRUE(focused);
    EXPECT_EQ(focused->placeholder, "Search chats");
    EXPECT_TRUE(focused->autocorrectionDisabled);

    // Closing the sidebar keeps the query.
    retype("rome");
    chat->showSidebar = false;
    h.update();
    // With "rome" still in force the pinned Recipes stays hidden; had the query been dropped, it
    // would show again.
    EXPECT_FALSE(h.findText("Recipes"));
}

TEST_F(SidebarTest, ChipsSelectTheirTabAndCloseTheSidebar) {
    Harness& h = openSidebar();
    for (AppTab tab : {AppTab::chat, AppTab::studio, AppTab::explore, AppTab::create, AppTab::projects, AppTab::account})
        EXPECT_TRUE(h.findIdentifier("sidebar.chip." + std::string(rawValue(tab)))) << rawValue(tab);
    // The workspace is a tab too, but it is reached through its card and has no chip.
    EXPECT_FALSE(h.findIdentifier("sidebar.chip.workspace"));

    // The sidebar is hosted by itself, so it stays on screen whatever this flag says. The test
    // sets the flag to see the tap clear it.
    chat->showSidebar = true;
    h.tap(h.findIdentifier("sidebar.chip.studio"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    EXPECT_FALSE(chat->showSidebar.peek());
    EXPECT_EQ(countHaptics(Haptic::selection), 1);

    // The chip of the shown tab still plays and closes; the tab stays.
    chat->showSidebar = true;
    h.tap(h.findIdentifier("sidebar.chip.studio"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::studio);
    EXPECT_FALSE(chat->showSidebar.peek());
    // The counts run on from the first tap, as the record is only emptied in the set-up.
    EXPECT_EQ(countHaptics(Haptic::selection), 2);
    EXPECT_EQ(countHaptics(Haptic::impactLight), 0);

    settings->language = AppLanguage::arabic;
    h.update();
    for (const char* title : {"محادثة", "الاستوديو", "استكشف", "أنشئ", "مشاريعي", "حسابي"})
        EXPECT_TRUE(h.findText(title)) << title;
}

TEST_F(SidebarTest, TheHighlightedChipFollowsTheTab) {
    Harness& h = openSidebar();
    // Inside the chip's capsule, just in from its leading end.
    auto highlighted = [&](AppTab tab) {
        const Found chip = h.findIdentifier("sidebar.chip." + std::string(rawValue(tab)));
        EXPECT_TRUE(chip) << rawValue(tab);
        // Six points in from the left end at mid-height lies on the capsule's fill and away from
        // its label.
        const QColor c = pixelAt({chip.frame.x + 6, chip.frame.midY()});
        // Strong blue with little red is the accent fill. White or a light grey has as much red as
        // blue and fails the second half.
        return c.blue() > 200 && c.red() < 150;
    };
    auto highlightedTabs = [&] {
        std::vector<AppTab> out;
        for (AppTab tab : {AppTab::chat, AppTab::studio, AppTab::explore, AppTab::create})
            if (highlighted(tab)) out.push_back(tab);
        return out;
    };
    // A newly made app starts on the chat tab.
    EXPECT_EQ(highlightedTabs(), std::vector<AppTab>{AppTab::chat});
    navigation->tab = AppTab::explore;
    h.update();
    EXPECT_EQ(highlightedTabs(), std::vector<AppTab>{AppTab::explore});
    // No chip stands for this tab, so the highlight must leave the old chip without moving to
    // another.
    navigation->tab = AppTab::workspace;
    h.update();
    EXPECT_EQ(highlightedTabs(), std::vector<AppTab>{});
}

TEST_F(SidebarTest, WorkspaceCardWithoutAPairedComputer) {
    Harness& h = openSidebar();
    EXPECT_TRUE(h.findText("Workspace"));
    EXPECT_TRUE(h.findText("Connect your computer"));
    // The accent gradient behind the symbol and a faint grey dot.
    const QColor icon = iconColour();
    EXPECT_GT(icon.blue(), 200);
    EXPECT_LT(icon.green(), 180);
    const QColor dot = dotColour();
    // Red and blue nearly equal means a grey; the orange and green of the other states are far
    // from that.
    EXPECT_LT(std::abs(dot.red() - dot.blue()), 12);
    EXPECT_GT(dot.red(), 180);  // a light grey on white
    chat->showSidebar = true;
    h.tap(h.findIdentifier("sidebar.workspace"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::workspace);
    EXPECT_FALSE(chat->showSidebar.peek());
    // The card plays the light impact, where a chip plays the selection haptic.
    EXPECT_EQ(countHaptics(Haptic::impactLight), 1);

    settings->language = AppLanguage::arabic;
    h.update();
    EXPECT_TRUE(h.findText("مساحة العمل"));
    EXPECT_TRUE(h.findText("اربط كمبيوترك"));
}

TEST_F(SidebarTest, WorkspaceCardShowsThePairedComputer) {
    ComputerConnection connection;
    connection.baseURL = "http://192.168.1.20:8787";
    connection.name = "Studio desk";
    connection.mode = ComputerConnectionMode::local;
    // The connection and the token together make the computer paired. It is not connected yet, as
    // no status has come in and it is not online.
    computer->connection = std::optional<ComputerConnection>(connection);
    computer->token = std::string("pairing-token");
    Harness& h = openSidebar();
    // Both states are checked first, so that a wrong colour below points at the card and not at
    // the store.
    ASSERT_TRUE(computer->isPaired());
    ASSERT_FALSE(computer->isConnected());
    EXPECT_TRUE(h.findText("Studio desk"));
    EXPECT_FALSE(h.findText("Connect your computer"));
    QColor dot = dotColour();
    EXPECT_GT(dot.red(), 200);  // orange
    EXPECT_LT(dot.blue(), 100);
    EXPECT_GT(iconColour().blue(), 200);  // still the accent

    ComputerStatus status;
    status.ok = true;
    status.hostname = "studio-desk.local";
    // With a status and the online flag the computer counts as connected, and the card shows the
    // host name from the status in place of the name from the connection.
    computer->status = std::optional<ComputerStatus>(status);
    computer->isOnline = true;
    h.update();
    ASSERT_TRUE(computer->isConnected());
    EXPECT_TRUE(h.findText("studio-desk.local"));
    dot = dotColour();
    EXPECT_GT(dot.green(), 150);  // green
    EXPECT_LT(dot.red(), 120);
    const QColor icon = iconColour();  // the green gradient
    EXPECT_GT(icon.green(), 150);
    // The accent gradient passed 200 in blue at this same point, so staying below it shows that
    // the gradient has really changed.
    EXPECT_LT(icon.blue(), 200);
}

TEST_F(SidebarTest, RowTapOpensTheConversationAndMarksItActive) {
    const UUID id = addConversation("Notes", nowUnix() - 60);
    // Starts away from the chat tab, so that the switch made by the tap can be seen.
    navigation->tab = AppTab::explore;
    chat->showSidebar = true;
    Harness& h = openSidebar();
    // Adding a conversation to the store does not open it, so no row is marked before the tap.
    EXPECT_FALSE(h.findIdentifier("sidebar.row.activeMarker"));
    h.tap(row("Notes"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::chat);
    EXPECT_EQ(chat->activeConversationID.peek(), std::optional<UUID>(id));
    EXPECT_FALSE(chat->showSidebar.peek());
    EXPECT_EQ(countHaptics(Haptic::selection), 1);
    const Found marker = h.findIdentifier("sidebar.row.activeMarker");
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker.frame.midY(), row("Notes").frame.midY(), 1);
    // The marker sits to the left of the title, on the leading side in English.
    EXPECT_LT(marker.frame.x, row("Notes").frame.x);

    // The active row again: the tab switches back to chat, nothing else changes.
    chat->draft = std::string("typed text");
    navigation->tab = AppTab::studio;
    chat->showSidebar = true;
    h.tap(row("Notes"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::chat);
    EXPECT_EQ(chat->draft.peek(), "typed text");
    EXPECT_FALSE(chat->showSidebar.peek());
}

TEST_F(SidebarTest, ALongListMakesItsRowsAsTheyComeIntoViewWithTheirGroupsAndTaps) {
    std::vector<Conversation> list;
    for (int i = 0; i < 3000; ++i) {
        // One chat for each hour back from 11:59, with number 5 pinned. The last is 2999 hours
        // old, about 125 days, and so at the far end of Older.
        addConversation("Chat " + std::to_string(i), nowUnix() - 60 - i * 3600.0, i == 5);
        list.push_back(chat->conversations.peek().back());
    }
    Harness& h = openSidebar();
    EXPECT_EQ(shownInOrder({"Pinned", "Chat 5", "Today", "Chat 0", "Chat 1"}), (V{"Pinned", "Chat 5", "Today", "Chat 0", "Chat 1"}));
    EXPECT_FALSE(h.findText("Chat 2999"));  // far below: not made

    // Scrolls 4000 points at a time until the last row is made. The limit of 40 steps ends the
    // loop when it never appears, and the check after it then fails.
    for (int i = 0; i < 40 && !h.findText("Chat 2999"); ++i) h.scroll({165, 700}, 0, 4000);
    ASSERT_TRUE(h.findText("Chat 2999"));
    // The row must lie inside the visible height of 1100, or the tap on its centre would miss it.
    EXPECT_GT(row("Chat 2999").frame.y, 0);
    EXPECT_LT(row("Chat 2999").frame.maxY(), 1100);
    h.tap(row("Chat 2999"));
    // A row made late, during scrolling, must open its own conversation and not that of a row made
    // earlier.
    EXPECT_EQ(chat->activeConversationID.peek(), std::optional<UUID>(list.back().id));
    EXPECT_TRUE(h.findIdentifier("sidebar.row.activeMarker"));
}

TEST_F(SidebarTest, RenameFromTheRowMenuIgnoresABlankNameAndMovesTheChatToToday) {
    // Real time, since the store stamps a rename with it, in a zone where it is midday.
    setClock(system_clock::now());
    // At 20:15 UTC, for example, this gives Etc/GMT+8, where it is 12:15. A chat from a minute ago
    // is then on the same date, and midnight is hours away.
    timeZone = zoneAtNoon(clock->wallTime());
    addConversation("Recent", nowUnix() - 60);
    addConversation("Old title", nowUnix() - 30 * 86400.0);
    Harness& h = openSidebar();
    EXPECT_EQ(shownInOrder({"Today", "Recent", "Older", "Old title"}), (V{"Today", "Recent", "Older", "Old title"}));

    openRowMenu("Old title");
    EXPECT_TRUE(h.findPresentedText("Rename"));
    EXPECT_TRUE(h.findPresentedText("Pin"));
    EXPECT_FALSE(h.findPresentedText("Unpin"));
    EXPECT_TRUE(h.findPresentedText("Delete"));
    // True means that the alert closed, not that the name changed. Save with a blank name closes
    // it, and the next line checks that the old title is still stored.
    ASSERT_TRUE(renameInAlert("Old title", "   ", "Save"));
    ASSERT_TRUE(stored("Old title"));

    // Cancel leaves it too.
    openRowMenu("Old title");
    ASSERT_TRUE(renameInAlert("Old title", "Something else", "Cancel"));
    EXPECT_TRUE(stored("Old title"));

    // The field starts from the title each time, and a real name moves the chat to the top of Today.
    openRowMenu("Old title");
    // renameInAlert finds the field by the text it shows, so this also proves that "Something
    // else" from the cancelled attempt was not kept.
    ASSERT_TRUE(renameInAlert("Old title", "Fresh name", "Save"));
    EXPECT_FALSE(stored("Old title"));
    ASSERT_TRUE(stored("Fresh name"));
    // The renamed chat was the only one in Older, so that heading goes as well. Its new stamp is
    // later than that of Recent, which puts it first in Today.
    EXPECT_EQ(shownInOrder({"Today", "Recent", "Older", "Fresh name"}), (V{"Today", "Fresh name", "Recent"}));
    // Neither of these two haptics plays for the long press, the menu or the alert.
    EXPECT_EQ(countHaptics(Haptic::impactLight) + countHaptics(Haptic::selection), 0);
}

TEST_F(SidebarTest, PinUnpinAndDeleteFromTheRowMenu) {
    // Exactly 48 hours before noon on the 10th, so it starts in the seven-day group.
    const UUID id = addConversation("Ideas", nowUnix() - 2 * 86400.0);
    addConversation("Other", nowUnix() - 60);
    // The chat is made active so that deleting it also has to clear the active conversation.
    chat->activeConversationID = std::optional<UUID>(id);
    Harness& h = openSidebar();

    openRowMenu("Ideas");
    ASSERT_TRUE(h.tapMenuItem("Pin"));
    h.advance(0.5);
    ASSERT_TRUE(stored("Ideas"));
    EXPECT_TRUE(stored("Ideas")->isPinned);
    // The pinned chat is moved, not copied: it was alone in its date group, so that heading
    // disappears.
    EXPECT_EQ(shownInOrder({"Pinned", "Ideas", "Today", "Other", "Previous 7 days"}), (V{"Pinned", "Ideas", "Today", "Other"}));

    openRowMenu("Ideas");
    EXPECT_FALSE(h.findPresentedText("Pin"));
    EXPECT_TRUE(h.findSymbol("pin.slash"));
    ASSERT_TRUE(h.tapMenuItem("Unpin"));
    h.advance(0.5);
    // Neither pinning nor unpinning counts as a change, so the chat returns to the seven-day group
    // and not to Today.
    EXPECT_FALSE(stored("Ideas")->isPinned);
    // Back in the group of its last change.
    EXPECT_EQ(shownInOrder({"Pinned", "Today", "Other", "Previous 7 days", "Ideas"}),
              (V{"Today", "Other", "Previous 7 days", "Ideas"}));

    openRowMenu("Ideas");
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.advance(0.5);
    // A single presentation shows that the menu has closed and only the alert is left. Choosing
    // Delete in the menu deletes nothing by itself.
    ASSERT_EQ(h.presentations().size(), 1u);
    EXPECT_EQ(h.presentations()[0].title, "Delete this chat?");
    EXPECT_TRUE(h.findPresentedText("This cannot be undone."));
    ASSERT_TRUE(h.tapMenuItem("Cancel"));
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_TRUE(stored("Ideas"));

    openRowMenu("Ideas");
    h.tapMenuItem("Delete");
    h.advance(0.5);
    // Same label, other control: the first tap chose the menu's item and this one presses the
    // alert's button. The half second between them lets the alert take the menu's place.
    ASSERT_TRUE(h.tapMenuItem("Delete"));
    h.advance(0.5);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_FALSE(stored("Ideas"));
    EXPECT_FALSE(chat->activeConversationID.peek().has_value());
    EXPECT_FALSE(h.findText("Ideas"));
    EXPECT_FALSE(h.findIdentifier("sidebar.row.activeMarker"));
    EXPECT_EQ(countHaptics(Haptic::impactLight) + countHaptics(Haptic::selection), 0);
}

TEST_F(SidebarTest, FooterButtonsAndStatusFollowTheSession) {
    // A key, a linked device and a session each count towards being able to chat, so the key and
    // the link are cleared to begin with neither.
    settings->apiKey = std::string();
    settings->deviceLinked = false;
    ASSERT_FALSE(settings->canChat());
    Harness& h = openSidebar();
    EXPECT_FALSE(h.findLabel("Account"));
    EXPECT_TRUE(h.findLabel("Settings"));
    EXPECT_TRUE(h.findText("Link your account"));
    EXPECT_TRUE(h.findText("v1.1"));
    EXPECT_FALSE(h.findIdentifier("sidebar.plan"));

    signIn("sara@example.com");
    h.update();
    ASSERT_TRUE(h.findLabel("Account"));
    // The key is still empty and the device not linked, so the session alone makes the status
    // ready.
    EXPECT_TRUE(h.findText("Talvo is ready"));
    const Found plan = h.findIdentifier("sidebar.plan");
    ASSERT_TRUE(plan);
    EXPECT_TRUE(h.findText(account->planName()));

    chat->showSidebar = true;
    h.tap(h.findLabel("Account"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::account);
    EXPECT_FALSE(chat->showSidebar.peek());

    chat->showSidebar = true;
    h.tap(h.findLabel("Settings"));
    // The button only raises the request; the sheet that answers it is not part of the hosted
    // view.
    EXPECT_TRUE(chat->settingsRequested.peek());
    EXPECT_FALSE(chat->showSidebar.peek());

    const UUID id = addConversation("Open one", nowUnix() - 60);
    chat->activeConversationID = std::optional<UUID>(id);
    chat->showSidebar = true;
    h.tap(h.findIdentifier("sidebar.newChat"));
    EXPECT_EQ(navigation->tab.peek(), AppTab::chat);
    // New chat leaves no conversation active, and the stored one stays in the list.
    EXPECT_FALSE(chat->activeConversationID.peek().has_value());
    EXPECT_FALSE(chat->showSidebar.peek());
    // One each for Account, Settings and New chat.
    EXPECT_EQ(countHaptics(Haptic::impactLight), 3);

    // A usable key alone makes it ready too; signing out hides the account button again.
    account->token = std::nullopt;
    settings->apiKey = std::string("sk-key");
    h.update();
    EXPECT_TRUE(h.findText("Talvo is ready"));
    EXPECT_FALSE(h.findLabel("Account"));

    settings->language = AppLanguage::arabic;
    settings->apiKey = std::string();
    h.update();
    EXPECT_TRUE(h.findText("اربط حسابك"));
    EXPECT_TRUE(h.findLabel("الإعدادات"));
    EXPECT_TRUE(h.findText("محادثة"));
}

TEST_F(SidebarTest, NoTapPlaysAHapticWithHapticsOff) {
    for (bool enabled : {true, false}) {
        // The second pass has to start from an empty record, or the seven haptics of the first
        // would still be counted.
        tp::clearRecordedHaptics();
        settings->hapticsEnabled = enabled;
        chat->conversations = std::vector<Conversation>{};
        addConversation("Row", nowUnix() - 60);
        // The Account button only shows while signed in, and one of the taps needs it.
        signIn();
        Harness& h = openSidebar();
        h.tap(h.findLabel("Close"));
        h.tap(h.findIdentifier("sidebar.chip.explore"));
        h.tap(h.findIdentifier("sidebar.workspace"));
        h.tap(row("Row"));
        h.tap(h.findLabel("Account"));
        h.tap(h.findLabel("Settings"));
        h.tap(h.findIdentifier("sidebar.newChat"));
        // The five light impacts are Close, the workspace card, Account, Settings and New chat;
        // the two selections are the chip and the row. The total of seven in the last check rules
        // out haptics of other kinds.
        EXPECT_EQ(countHaptics(Haptic::impactLight), enabled ? 5 : 0) << enabled;
        EXPECT_EQ(countHaptics(Haptic::selection), enabled ? 2 : 0) << enabled;
        EXPECT_EQ(tp::recordedHaptics().size(), enabled ? 7u : 0u) << enabled;
    }
}

TEST_F(SidebarTest, Snapshots) {
    // The fixture's clock stands at noon on 10 March 2026 in Riyadh, so the pictures show the same
    // groups on each run. The ages below fill all of them: pinned, two today, and one each for
    // yesterday, the past week and older.
    const double now = nowUnix();
    addConversation("Launch checklist", now - 40 * 60, true);
    addConversation("Trip to Rome", now - 2 * 3600);
    const UUID active = addConversation("Quarterly budget review", now - 5 * 3600);
    addConversation("Reading list", now - 26 * 3600);
    addConversation("خطة المشروع", now - 4 * 86400.0);
    addConversation("Old recipes", now - 40 * 86400.0);
    chat->activeConversationID = std::optional<UUID>(active);
    signIn("sara@example.com");
    settings->apiKey = std::string("sk-key");
    ComputerConnection connection;
    connection.baseURL = "http://192.168.1.20:8787";
    connection.name = "Studio desk";
    connection.mode = ComputerConnectionMode::local;
    computer->connection = std::optional<ComputerConnection>(connection);
    computer->token = std::string("pairing-token");
    ComputerStatus status;
    status.ok = true;
    status.hostname = "studio-desk.local";
    computer->status = std::optional<ComputerStatus>(status);
    computer->isOnline = true;
    // This local hides the fixture's temporary folder of the same name, so the pictures go to the
    // snapshot folder and not to the one the conversations are stored in.
    const auto dir = test::snapshotDir("shell");
    for (bool arabic : {false, true})
        for (bool dark : {false, true}) {
            // The setting chooses the language of the app's texts and the harness options choose
            // the variant it is drawn in, so both have to change together.
            settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
            Harness& h = openSidebar(arabic, dark, 852);
            const std::string name = "sidebar-seeded-" + HarnessOptions::variantName(arabic, dark) + ".png";
            EXPECT_TRUE(h.snapshot((dir / name).string())) << name;
        }
    // Clears the chats, the session, the key and the computer, so that the last pictures show the
    // empty state and the unlinked footer and card.
    chat->conversations = std::vector<Conversation>{};
    account->token = std::nullopt;
    settings->apiKey = std::string();
    computer->connection = std::nullopt;
    computer->status = std::nullopt;
    for (bool arabic : {false, true}) {
        settings->language = arabic ? AppLanguage::arabic : AppLanguage::english;
        Harness& h = openSidebar(arabic, false, 852);
        EXPECT_TRUE(h.snapshot((dir / ("sidebar-empty-" + HarnessOptions::variantName(arabic, false) + ".png")).string()));
    }
}

}  // namespace
}  // namespace talvo::shell_test
