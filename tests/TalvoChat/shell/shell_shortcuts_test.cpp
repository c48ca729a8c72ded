// The shell's keys on the whole app: Ctrl+N, Ctrl+, and Ctrl+F press the top bar's and the
// sidebar's own buttons, or focus the screen's search field, only where the keyboard reaches
// them (never under the open sidebar or a sheet); the user's own message is selectable text.
#include "tests/TalvoChat/shell/root_fixture.h"

#include "platform/ui/keyboard.h"

namespace talvo::shell_test {
namespace {

using namespace talvo::ui;

// Adds two readings of the launched app to RootFixture, so that each case can compare plain
// values: which field has the focus, and whether the chat is a new one.
struct ShellShortcutsTest : RootFixture {
    // Gives the placeholder of the focused field, or an empty string when no field has the focus,
    // so a case that expects no focus compares with "".
    std::string focusedField() {
        const auto f = harness->focusedField();
        return f ? f->placeholder : std::string();
    }
    // No active conversation and an active one without messages both count as a new chat.
    bool freshChat() {
        const Conversation* c = app->chat.activeConversation();
        return !c || c->messages.empty();
    }
};

TEST_F(ShellShortcutsTest, EachKeyPressesTheButtonTheKeyboardReaches) {
    enum class Where : std::uint8_t { chat, sidebar, account, explore, settingsSheet };
    struct Case {
        const char* name;
        Where where;
        int key;
        bool freshChat, settings;
        const char* focused;
    };
    // The columns are the place, the key, then what must hold afterwards: a fresh chat, the
    // settings request, the focused field. Under the sheet the request is true because the test
    // itself raised it, so the sign that Ctrl+N was held back there is that the chat is not fresh.
    const Case cases[] = {
        {"Ctrl+N in a conversation: the top bar's New chat", Where::chat, 'N', true, false, ""},
        {"Ctrl+N from the open sidebar: its Chat button", Where::sidebar, 'N', true, false, ""},
        {"Ctrl+N under the settings sheet", Where::settingsSheet, 'N', false, true, ""},
        {"Ctrl+, from the open sidebar: its gear", Where::sidebar, ',', false, true, ""},
        {"Ctrl+, on the account tab: the top bar's gear", Where::account, ',', false, true, ""},
        {"Ctrl+, with the sidebar closed: no gear shows", Where::chat, ',', false, false, ""},
        {"Ctrl+F in the open sidebar", Where::sidebar, 'F', false, false, "Search chats"},
        {"Ctrl+F on explore", Where::explore, 'F', false, false, "Search projects"},
        // The sidebar's field is under the column while the sidebar is closed.
        {"Ctrl+F in a conversation", Where::chat, 'F', false, false, ""},
    };
    // Each case starts an app of its own, since a key pressed in one case changes the tab, the
    // chat or the settings request that the next one reads.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        launch();
        openConversation();
        harness->update();
        if (c.where == Where::sidebar) app->chat.showSidebar = true;
        if (c.where == Where::account) app->navigation.tab = AppTab::account;
        if (c.where == Where::explore) app->navigation.tab = AppTab::explore;
        if (c.where == Where::settingsSheet) app->chat.settingsRequested = true;
        // The second before the key lets the sidebar, tab or sheet settle, so the key meets the
        // final screen and not a half-finished change.
        harness->advance(1);
        harness->keyChord(c.key, KeyModifier::control);
        harness->advance(1);
        EXPECT_EQ(freshChat(), c.freshChat);
        EXPECT_EQ(app->chat.settingsRequested.peek(), c.settings);
        EXPECT_EQ(focusedField(), c.focused);
        // The harness goes before the app because the views it hosts read the app's state.
        harness.reset();
        app.reset();
    }
}

TEST_F(ShellShortcutsTest, TheButtonsSayTheirKeys) {
    launch();
    openConversation();
    app->chat.showSidebar = true;
    harness->advance(1);
    const AccessibleNode tree = harness->accessibilityTree();
    // Looks a node up by identifier or by name, as the three controls below are known by one or
    // the other. "(missing)" keeps a control that was not found apart from one that has no
    // shortcut.
    auto keyOf = [&](const std::string& identifierOrName) {
        const AccessibleNode* n = tree.find([&](const AccessibleNode& k) {
            return k.identifier == identifierOrName || k.name == identifierOrName;
        });
        return n ? n->shortcut : std::string("(missing)");
    };
    EXPECT_EQ(keyOf("sidebar.newChat"), "Ctrl+N");
    EXPECT_EQ(keyOf("Settings"), "Ctrl+,");
    EXPECT_EQ(keyOf("Search chats"), "Ctrl+F");
}

TEST_F(ShellShortcutsTest, TheUsersOwnMessageCopiesBySelection) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "arabic" : "english");
        // The language is stored before the launch so that the app starts with it. The message
        // itself stays English in both passes.
        if (arabic) defaults->set("talvo.language", std::string("arabic"));
        launch(rootOptions(arabic));
        openConversation();
        harness->advance(1);
        const Found bubble = harness->findText("Where should we go in spring?");
        ASSERT_TRUE(bubble);
        // The triple click has to select the whole message and nothing around it, and Ctrl+C then
        // has to copy exactly that selection.
        harness->tripleClick(bubble.center());
        EXPECT_EQ(harness->selection().text, "Where should we go in spring?");
        harness->keyChord(Key::c, KeyModifier::control);
        EXPECT_EQ(harness->clipboardText(), "Where should we go in spring?");
        harness.reset();
        app.reset();
    }
}

}  // namespace
}  // namespace talvo::shell_test
