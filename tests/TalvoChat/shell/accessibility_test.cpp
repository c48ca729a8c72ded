// What assistive technology perceives of the app's screens (the accessibility tree the window
// publishes on the desktop's accessibility bus): the roles and names of the controls in both
// languages, decorations left out and the one-element views single.
#include "TalvoChat/chat/chat_store.h"
#include "TalvoChat/foundation/app_settings.h"
#include "tests/support/signed_in_app.h"

#include <set>
#include <sstream>

namespace talvo::shell_test {
namespace {

using ui::AccessibleNode;
using ui::AccessibleRole;

// Renders a subtree for failure messages, one node per line, indented two spaces per level, so a
// child of the root's child starts after four. The value is printed only when there is one.
std::string describe(const AccessibleNode& n, int depth = 0) {
    std::ostringstream out;
    out << std::string(std::size_t(depth) * 2, ' ') << ui::accessibleRoleName(n.role) << " \"" << n.name << "\"";
    if (!n.value.empty()) out << " = " << n.value;
    out << "\n";
    for (const auto& k : n.children) out << describe(k, depth + 1);
    return out.str();
}

// Counts the node itself and its whole subtree by exact name, whatever the role. The comparison
// yields 0 or 1 as the starting count.
std::size_t countNamed(const AccessibleNode& n, const std::string& name) {
    std::size_t c = n.name == name;
    for (const auto& k : n.children) c += countNamed(k, name);
    return c;
}

// The places open() can bring the app to. The last six are tabs of their own; the first five all
// start from the chat tab.
enum class Screen { chatHome, sidebar, conversation, modelPicker, settings, studio, explore, create, projects, account, workspace };

// One node a screen must expose, matched on role and exact name. An empty value means the value is
// not compared, so such a row also accepts a node that has one.
struct Expected {
    AccessibleRole role;
    std::string english, arabic;
    // The value it is read with, where it has one.
    std::string englishValue{}, arabicValue{};
};

// A screen with its expectations. Unlike present, the absent and single names have no language
// pair: the same strings are checked in the English and the Arabic run.
struct Case {
    Screen screen;
    const char* title;
    std::vector<Expected> present;
    // Names no node may carry (decorations the screen hides, what it covers) and names that stand once.
    std::vector<std::string> absent{}, single{};
};

// Built on the first call and shared afterwards. Message texts of the conversation stand the same
// in both columns because content is not translated, while the controls around it are. A new
// screen needs a row here and, unless the chat tab already shows it, a way to it in open().
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {Screen::chatHome, "chat home: top bar and composer",
         {{AccessibleRole::button, "Menu", "القائمة"},
          {AccessibleRole::menuButton, "App section", "قسم التطبيق"},
          {AccessibleRole::staticText, "How can I help today?", "كيف أساعدك اليوم؟"},
          {AccessibleRole::textField, "Ask Talvo…", "اسأل تالفو…"},
          {AccessibleRole::button, "Attach or tools", "إرفاق أو أدوات"},
          {AccessibleRole::button, "Think harder", "تفكير أعمق", "Off", "متوقف"},
          {AccessibleRole::button, "Dictate", "الإدخال الصوتي"},
          {AccessibleRole::button, "Current model", "النموذج الحالي"},
          {AccessibleRole::button, "Send", "إرسال"}}},
        {Screen::sidebar, "sidebar",
         {{AccessibleRole::staticText, "talvo", "talvo"},
          {AccessibleRole::button, "Close", "إغلاق"},
          {AccessibleRole::textField, "Search chats", "ابحث في المحادثات"},
          {AccessibleRole::button, "Account", "حسابي"},
          {AccessibleRole::button, "Settings", "الإعدادات"}},
         {"تالفو", "Menu"}, {"talvo"}},
        {Screen::conversation, "conversation: message rows",
         {{AccessibleRole::menuButton, "Chat options", "خيارات المحادثة"},
          {AccessibleRole::button, "New chat", "محادثة جديدة"},
          {AccessibleRole::staticText, "Where should we go in spring?", "Where should we go in spring?"},
          {AccessibleRole::staticText, "Somewhere with blossoms and mild evenings.", "Somewhere with blossoms and mild evenings."},
          {AccessibleRole::button, "Copy response", "نسخ الرد"},
          {AccessibleRole::button, "Retry", "إعادة المحاولة"},
          {AccessibleRole::button, "Share", "مشاركة"}}},
        {Screen::modelPicker, "model picker",
         {{AccessibleRole::dialog, "Choose a model", "اختر النموذج"},
          {AccessibleRole::button, "Refresh models", "تحديث النماذج"},
          {AccessibleRole::button, "Close", "إغلاق"}}},
        {Screen::settings, "settings",
         {{AccessibleRole::dialog, "Settings", "الإعدادات"},
          {AccessibleRole::menuButton, "Appearance", "المظهر", "System", "النظام"},
          {AccessibleRole::menuButton, "Reply language", "لغة الردود", "Auto (match my message)", "تلقائي (بلغة رسالتك)"},
          {AccessibleRole::checkBox, "Haptics", "الاهتزاز"}}},
        {Screen::studio, "studio tab", {{AccessibleRole::button, "New chat", "محادثة جديدة"}}},
        {Screen::explore, "explore tab", {{AccessibleRole::textField, "Search projects", "ابحث في المشاريع"}}},
        {Screen::create, "create tab", {{AccessibleRole::button, "Menu", "القائمة"}}},
        {Screen::projects, "projects tab", {{AccessibleRole::button, "New project", "مشروع جديد"}}},
        {Screen::account, "account tab", {{AccessibleRole::button, "Menu", "القائمة"}}},
        {Screen::workspace, "workspace tab", {{AccessibleRole::button, "Menu", "القائمة"}}},
    };
    return all;
}

struct AccessibilityTreeTest : test::SignedInAppFixture {
    // Launches the app in the given language, brings it to the screen and returns the tree as a
    // snapshot. Later changes do not show in that copy; read the tree again after them. Before
    // another call the tests drop the harness and the app.
    AccessibleNode open(Screen s, bool arabic) {
        const std::map<Screen, AppTab> tabs = {{Screen::studio, AppTab::studio},     {Screen::explore, AppTab::explore},
                                               {Screen::create, AppTab::create},     {Screen::projects, AppTab::projects},
                                               {Screen::account, AppTab::account},   {Screen::workspace, AppTab::workspace}};
        // A screen missing from the map falls back to the chat tab, and the switch below opens it
        // from there.
        launchOn(tabs.count(s) ? tabs.at(s) : AppTab::chat, {.arabic = arabic});
        // Sets English outright, so the expected names do not depend on the language a plain
        // launch ends up with.
        if (!arabic) app->settings.language = AppLanguage::english;
        waitIdle();
        switch (s) {
        case Screen::sidebar: app->chat.showSidebar = true; break;
        case Screen::conversation: openConversation(); break;
        // Opened as a user would, by tapping the chip found under its label in the current
        // language. A missing chip is recorded and not tapped, so the run goes on to the tree
        // checks.
        case Screen::modelPicker: {
            const ui::Found chip = harness->findLabel(arabic ? "النموذج الحالي" : "Current model");
            EXPECT_TRUE(chip);
            if (chip) harness->tap(chip);
            break;
        }
        case Screen::settings: app->chat.settingsRequested = true; break;
        // Chat home and the tabs already show after the launch.
        default: break;
        }
        // Moves the harness clock on so that an opening sidebar or dialog has come to rest before
        // the tree is read.
        harness->advance(1);
        settle();
        return harness->accessibilityTree();
    }
};

// Eleven screens in two languages make 22 launches. The checks on names are not fatal, so one run
// reports every missing name, each with the tree it was missing from.
TEST_F(AccessibilityTreeTest, EveryScreenNamesItsControlsInBothLanguages) {
    for (const Case& c : cases())
        for (const bool arabic : {false, true}) {
            SCOPED_TRACE(std::string(c.title) + (arabic ? " (Arabic)" : " (English)"));
            const AccessibleNode tree = open(c.screen, arabic);
            for (const Expected& e : c.present) {
                const std::string& name = arabic ? e.arabic : e.english;
                const std::string& value = arabic ? e.arabicValue : e.englishValue;
                // One matching node is enough; duplicates matter only for names listed in single.
                // The "Think harder" button, for example, must read "Off" in English and "متوقف"
                // in Arabic, while "Send" is matched on role and name alone.
                EXPECT_TRUE(tree.find([&](const AccessibleNode& n) {
                    return n.role == e.role && n.name == name && (value.empty() || n.value == value);
                })) << ui::accessibleRoleName(e.role) << " \"" << name << "\" = " << value << " missing from\n" << describe(tree);
            }
            for (const std::string& name : c.absent) EXPECT_EQ(countNamed(tree, name), 0u) << name << " shows in\n" << describe(tree);
            for (const std::string& name : c.single) EXPECT_EQ(countNamed(tree, name), 1u) << name << " in\n" << describe(tree);
            // The harness shows views built over the app's holders, so it goes first; the next
            // round launches both anew.
            harness.reset();
            app.reset();
        }
}

// Tells which nodes Tab is expected to stop at: the interactive roles, and only while enabled. A
// disabled button is left out, so the test does not demand that focus reach it. An interactive
// role added to the app's screens needs a case here to be covered.
bool isControl(const AccessibleNode& n) {
    switch (n.role) {
    case AccessibleRole::button:
    case AccessibleRole::link:
    case AccessibleRole::menuButton:
    case AccessibleRole::checkBox:
    case AccessibleRole::textField:
    case AccessibleRole::passwordField: return n.states.enabled;
    default: return false;
    }
}
// Role and name together identify a control across snapshots, for example a button and a menu
// button of the same name. Controls that share both fold into one key.
std::string key(const AccessibleNode& n) { return std::string(ui::accessibleRoleName(n.role)) + " \"" + n.name + "\""; }
// Gathers the keys of a subtree into a set, so repeated keys count once. It also descends into the
// children of a control.
void controlsIn(const AccessibleNode& n, std::set<std::string>& out) {
    if (isControl(n)) out.insert(key(n));
    for (const auto& k : n.children) controlsIn(k, out);
}

// Tab and Shift+Tab reach every enabled control of the sidebar and of Settings, those scrolled
// out of view too, each on screen once focused; Ctrl+Tab leaves every editor with its text as
// it was; and opening Settings gives no field out of view the keys.
TEST_F(AccessibilityTreeTest, TabReachesEveryControlAndNoEditorTrapsIt) {
    for (const Screen s : {Screen::sidebar, Screen::settings})
        for (const bool arabic : {false, true}) {
            SCOPED_TRACE(std::string(s == Screen::sidebar ? "sidebar" : "settings") + (arabic ? " (Arabic)" : " (English)"));
            AccessibleNode tree = open(s, arabic);
            // Gives the instructions editor known text, so that a tab character typed into it
            // would show. The tree was read before this change, hence the update and the second
            // read.
            app->settings.customInstructions = "Answer briefly.";
            harness->update();
            tree = harness->accessibilityTree();
            // With Settings open only the dialog's controls are expected; for the sidebar the
            // whole tree counts. The pointer leads into tree, so tree must not be assigned again
            // while scope is in use.
            const AccessibleNode* scope = s == Screen::settings ? tree.find([](const AccessibleNode& n) {
                return n.role == AccessibleRole::dialog;
            }) : &tree;
            ASSERT_TRUE(scope);
            std::set<std::string> controls, reached;
            controlsIn(*scope, controls);
            // Both directions add to the same set; the backward walk starts from wherever the
            // forward one left the focus.
            for (const bool back : {false, true}) {
                // Two presses more than there are distinct keys, so the walk runs past the last
                // control: 5 keys give 7 presses each way. Focus must be somewhere after each
                // press, also at the ends.
                for (std::size_t i = 0; i < controls.size() + 2; ++i) {
                    harness->keyChord(ui::Key::tab, back ? ui::KeyModifier::shift : ui::KeyModifier::none);
                    // Time for the scrolling that brings the focused control into view, before its
                    // frame is measured.
                    harness->advance(0.3);
                    const AccessibleNode now = harness->accessibilityTree();
                    // Points into now, which therefore has to live to the end of the step.
                    const AccessibleNode* f = now.find([](const AccessibleNode& n) { return n.states.focused; });
                    ASSERT_TRUE(f) << "Tab left nothing focused";
                    reached.insert(key(*f));
                    // The whole frame has to lie inside the 393 by 852 window, not just its
                    // origin: y 800 with height 60 ends at 860 and fails.
                    EXPECT_TRUE(f->frame.y >= 0 && f->frame.maxY() <= 852 && f->frame.x >= 0 && f->frame.maxX() <= 393)
                        << key(*f) << " focused out of view, at " << f->frame.x << "," << f->frame.y << " " << f->frame.width << "x" << f->frame.height;
                    if (f->role == AccessibleRole::textField) {
                        // Copied before the key press, to compare with the field's value after
                        // focus has left.
                        const std::string text = f->value;
                        harness->keyChord(ui::Key::tab, ui::KeyModifier::control);
                        harness->update();
                        const AccessibleNode after = harness->accessibilityTree();
                        // Found by element, since the focus has moved on and names may repeat.
                        const AccessibleNode* was = after.find([&](const AccessibleNode& n) { return n.element == f->element; });
                        ASSERT_TRUE(was);
                        EXPECT_FALSE(was->states.focused) << key(*f) << " kept focus through Ctrl+Tab";
                        EXPECT_EQ(was->value, text) << key(*f);
                        // Steps back to the field, so the outer walk goes on from where it stood.
                        harness->keyChord(ui::Key::tab, ui::KeyModifier::shift | ui::KeyModifier::control);
                        harness->update();
                    }
                }
            }
            for (const std::string& c : controls) EXPECT_TRUE(reached.count(c)) << c << " never reached by Tab";
            // Checks the stored setting itself after all key presses, beyond the values the fields
            // showed on the way.
            EXPECT_EQ(app->settings.customInstructions.peek(), "Answer briefly.");
            harness.reset();
            app.reset();
        }
}

// Keys never reach a field the open sidebar covers: typing and Return leave the dimmed
// composer's draft alone and send nothing.
TEST_F(AccessibilityTreeTest, KeysNeverReachTheComposerUnderTheSidebar) {
    launchOn(AppTab::chat);
    waitIdle();
    // Typing before the sidebar opens shows that keys do reach the composer when nothing covers
    // it, so the unchanged draft later means something.
    ASSERT_TRUE(harness->focus(harness->findField("Ask Talvo…")));
    harness->type("draft");
    // Opened through the store while the composer still has focus, which is the case where keys
    // could go on reaching it.
    app->chat.showSidebar = true;
    harness->advance(1);
    harness->type(" more");
    harness->submit();
    harness->advance(1);
    EXPECT_EQ(app->chat.draft.peek(), "draft");
    // The draft is not empty, so a Return that reached the composer would have had something to
    // send.
    EXPECT_EQ(countOf("POST", "/api/chat/completions"), 0u);
    EXPECT_TRUE(app->chat.showSidebar.peek());
}

}  // namespace
}  // namespace talvo::shell_test
