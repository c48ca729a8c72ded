// The accessibility tree the window publishes: roles and states from the element kinds and
// the controls, hidden subtrees dropped (for the harness's finders too), grouped views single,
// and pressing through the tree going the way Return goes.
#include <gtest/gtest.h>

#include "platform/ui/accessibility.h"
#include "platform/ui/controls_input.h"
#include "platform/ui/link.h"
#include "platform/ui/progress.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"

namespace talvo::ui {
namespace {

const AccessibleNode* named(const AccessibleNode& tree, const std::string& name) {
    return tree.find([&](const AccessibleNode& n) { return n.name == name; });
}
std::size_t countNamed(const AccessibleNode& n, const std::string& name) {
    std::size_t c = n.name == name;
    for (const auto& k : n.children) c += countNamed(k, name);
    return c;
}

struct Model {
    platform::Field<bool> on{true};
    int segment = 1;
    int presses = 0;
    std::string text = "draft";
};

View screen(Model& m) {
    return VStack({
        Toggle("Haptics", Binding<bool>::of(m.on)),
        Picker<int>("Size", Binding<int>::to(m.segment), {{0, "Small", ""}, {1, "Large", ""}}).pickerStyle(PickerStyle::segmented),
        Button("Send", [&m] { ++m.presses; }),
        Button(Image(Symbol{"xmark"}), [] {}).accessibilityLabel("Close"),
        Link("Terms", "https://talvo.example/terms"),
        ProgressView(0.4),
        TextField("Message", Binding<std::string>::to(m.text)),
        SecureField("Password", Binding<std::string>::to(m.text)),
        // Decorations and what a Part hides leave nothing behind, whatever they hold.
        VStack({Text("Decoration"), Button("Hidden button", [] {})}).accessibilityHidden(),
        Text("Faded").opacity(0),
        // One element each: children ignored under a label, or their names joined.
        HStack({Image(Symbol{"sparkles"}), Text("talvo"), Text("تالفو")})
            .accessibilityElement(AccessibilityChildBehavior::ignore)
            .accessibilityLabel("talvo"),
        HStack({Text("Sent at"), Text("10:04")}).accessibilityElement(AccessibilityChildBehavior::combine),
        Text("Title").accessibilityAddTraits(AccessibilityTrait::isHeader),
    });
}

TEST(AccessibilityTree, RolesStatesAndWhatIsLeftOut) {
    Model m;
    Harness h(screen(m));
    const AccessibleNode tree = h.accessibilityTree();
    struct Row {
        std::string name;
        AccessibleRole role;
        std::string value;
    };
    for (const Row& r : std::vector<Row>{{"Haptics", AccessibleRole::checkBox, ""},
                                         {"Small", AccessibleRole::button, ""},
                                         {"Large", AccessibleRole::button, ""},
                                         {"Send", AccessibleRole::button, ""},
                                         {"Close", AccessibleRole::button, ""},
                                         {"Terms", AccessibleRole::link, "https://talvo.example/terms"},
                                         {"", AccessibleRole::progressBar, "40%"},
                                         {"Message", AccessibleRole::textField, "draft"},
                                         {"Password", AccessibleRole::passwordField, "•••••"},
                                         {"talvo", AccessibleRole::staticText, ""},
                                         {"Sent at 10:04", AccessibleRole::staticText, ""},
                                         {"Title", AccessibleRole::heading, ""}}) {
        const AccessibleNode* n =
            tree.find([&](const AccessibleNode& k) { return k.name == r.name && k.role == r.role; });
        ASSERT_TRUE(n) << r.name << " as " << accessibleRoleName(r.role);
        EXPECT_EQ(n->value, r.value) << r.name;
    }
    // Checks and selections are states, not value strings.
    EXPECT_TRUE(named(tree, "Haptics")->states.checkable && named(tree, "Haptics")->states.checked);
    EXPECT_TRUE(named(tree, "Large")->states.selected);
    EXPECT_FALSE(named(tree, "Small")->states.selected);
    EXPECT_TRUE(named(tree, "Send")->states.focusable);
    for (const char* gone : {"Decoration", "Hidden button", "Faded", "تالفو", "Sent at", "10:04"})
        EXPECT_EQ(countNamed(tree, gone), 0u) << gone;
    EXPECT_EQ(countNamed(tree, "talvo"), 1u);
    // The harness finds nothing the tree leaves out.
    EXPECT_FALSE(h.findText("Decoration"));
    EXPECT_FALSE(h.findText("Hidden button"));
}

TEST(AccessibilityTree, ActionsGoTheWayOfTheKeyboard) {
    Model m;
    Harness h(screen(m));
    ASSERT_TRUE(accessiblePress(h.graph(), *named(h.accessibilityTree(), "Send")));
    h.update();
    EXPECT_EQ(m.presses, 1);
    ASSERT_TRUE(accessiblePress(h.graph(), *named(h.accessibilityTree(), "Haptics")));
    h.update();
    EXPECT_FALSE(m.on.peek());
    EXPECT_FALSE(named(h.accessibilityTree(), "Haptics")->states.checked);
    // Focus moved through the tree is keyboard focus: Return then presses what it focused.
    ASSERT_TRUE(accessibleFocus(h.graph(), *named(h.accessibilityTree(), "Send")));
    h.update();
    EXPECT_TRUE(named(h.accessibilityTree(), "Send")->states.focused);
    h.key(Key::return_, "\r");
    EXPECT_EQ(m.presses, 2);
    // A node whose view went cannot act.
    const AccessibleNode send = *named(h.accessibilityTree(), "Send");
    h.graph().setRoot(Text("Gone"));
    h.update();
    EXPECT_FALSE(accessiblePress(h.graph(), send));
}

// Tab reaches the rows of a long list scrolled out of view and scrolls each in; the page keys
// move the scroll view under focus, and Home and End reach its ends.
TEST(KeyboardReach, TabScrollsEveryControlIntoViewAndPageKeysScroll) {
    std::vector<View> rows;
    for (int i = 0; i < 30; ++i) rows.push_back(Button("Row " + std::to_string(i), [] {}).frame({.height = 60}));
    Harness h(ScrollView(VStack(HAlign::center, 0, std::move(rows))));
    const double top = h.findText("Row 0").frame.y;
    for (int i = 0; i < 30; ++i) {
        h.keyChord(Key::tab);
        h.update();
        const AccessibleNode tree = h.accessibilityTree();
        const AccessibleNode* f = tree.find([](const AccessibleNode& n) { return n.states.focused; });
        ASSERT_TRUE(f) << i;
        EXPECT_EQ(f->name, "Row " + std::to_string(i));
        EXPECT_TRUE(f->frame.y >= 59 && f->frame.maxY() <= 852 - 34) << f->name << " at " << f->frame.y;
    }
    h.keyChord(Key::home);
    h.update();
    EXPECT_NEAR(h.findText("Row 0").frame.y, top, 1);
    h.keyChord(Key::pageDown);
    h.update();
    const double afterPage = h.findText("Row 0").frame.y;
    EXPECT_LT(afterPage, top - 500);
    h.keyChord(Key::pageUp);
    h.update();
    EXPECT_NEAR(h.findText("Row 0").frame.y, top, 1);
    h.keyChord(Key::end);
    h.update();
    EXPECT_LE(h.findText("Row 29").frame.maxY(), 852 - 34 + 1);
}

}  // namespace
}  // namespace talvo::ui
