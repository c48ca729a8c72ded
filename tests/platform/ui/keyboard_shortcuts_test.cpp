// The window's shortcuts: a key presses the button a screen gave it (or focuses the field) only
// where the keyboard reaches it, and says so to assistive technology; Up and Down walk a list
// marked for them; Escape and Ctrl+A act on a text selection first.
#include <gtest/gtest.h>

#include <string>

#include "platform/async/observation.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/screen.h"
#include "platform/ui/testing/harness.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

HarnessOptions plain() {
    HarnessOptions o;
    o.safeArea = {};
    return o;
}

// A form with the shortcuts the app's screens use, and a sheet with a Save of its own.
struct ShortcutForm {
    tp::Field<std::string> search{""}, code{""}, note{""};
    tp::Field<bool> sheet{false};
    std::string log;

    View view() {
        ShortcutForm* f = this;
        const bool sixDigits = code().size() == 6;
        return VStack(HAlign::center, 8, {
                          TextField("Search", Binding<std::string>::of(search)).keyboardShortcut(KeyboardShortcut::find),
                          TextField("Code", Binding<std::string>::of(code)),
                          TextField("Note", Binding<std::string>::of(note), Axis::vertical),
                          Button(Text("Save"), [f] { f->log += "save;"; }).keyboardShortcut(KeyboardShortcut::save),
                          Button(Text("New"), [f] { f->log += "new;"; }).keyboardShortcut(KeyboardShortcut::newItem),
                          Button(Text("Verify"), [f] { f->log += "verify:" + f->code.peek() + ";"; })
                              .disabled(!sixDigits)
                              .keyboardShortcut(KeyboardShortcut::defaultAction),
                      })
            .sheet(Binding<bool>::of(sheet), [f] {
                return VStack(HAlign::center, 8, {
                    Text("Sheet"),
                    Button(Text("Sheet save"), [f] { f->log += "sheet save;"; }).keyboardShortcut(KeyboardShortcut::save),
                });
            });
    }
};

struct ShortcutFormScreen {
    struct State {};
    ShortcutForm* form;
    View body(Context&, State&) const { return form->view(); }
};

}  // namespace

TEST(KeyboardShortcuts, EachKeyActsOnTheControlItWasGivenAndOnlyThere) {
    struct Case {
        const char* name;
        const char* focusField;  // "" for none
        const char* typed;
        int key, modifiers;
        bool sheet;
        const char* log;
        const char* focusedAfter;  // the field's placeholder, "" when none is focused
    };
    const Case cases[] = {
        {"Ctrl+S presses Save", "", "", 'S', KeyModifier::control, false, "save;", ""},
        {"Ctrl+S from inside a field", "Note", "x", 'S', KeyModifier::control, false, "save;", "Note"},
        {"Ctrl+Shift+S is no shortcut", "", "", 'S', KeyModifier::control | KeyModifier::shift, false, "", ""},
        {"Ctrl+N presses New", "", "", 'N', KeyModifier::control, false, "new;", ""},
        {"Ctrl+F focuses the search field", "Code", "", 'F', KeyModifier::control, false, "", "Search"},
        // (A single-line field that submits nothing lets go of the keys on Return, as before.)
        {"Return with five digits does nothing", "Code", "12345", Key::return_, 0, false, "", ""},
        {"Return with six digits verifies", "Code", "123456", Key::return_, 0, false, "verify:123456;", "Code"},
        {"Enter as Return", "Code", "123456", Key::enter, 0, false, "verify:123456;", "Code"},
        // A multi-line field keeps its Return for a new line.
        {"Return in an editor adds a line", "Note", "a", Key::return_, 0, false, "", "Note"},
        // The sheet covers the form: its own Save answers, the form's keys go nowhere.
        {"Ctrl+S under a sheet", "", "", 'S', KeyModifier::control, true, "sheet save;", ""},
        {"Ctrl+N under a sheet", "", "", 'N', KeyModifier::control, true, "", ""},
    };
    for (const Case& c : cases) {
        ShortcutForm f;
        Harness h(View(ShortcutFormScreen{&f}), plain());
        if (*c.focusField) {
            ASSERT_TRUE(h.focus(h.findField(c.focusField))) << c.name;
            h.type(c.typed);
        }
        if (c.sheet) {
            f.sheet = true;
            h.advance(0.6);
        }
        h.keyChord(c.key, c.modifiers);
        h.advance(0.1);
        EXPECT_EQ(f.log, c.log) << c.name;
        const auto focused = h.focusedField();
        EXPECT_EQ(focused ? focused->placeholder : std::string(), c.focusedAfter) << c.name;
    }
}

TEST(KeyboardShortcuts, TheKeyIsPartOfTheControlsAccessibleNode) {
    ShortcutForm f;
    Harness h(f.view(), plain());
    const AccessibleNode tree = h.accessibilityTree();
    auto shortcutOf = [&](const std::string& name) {
        const AccessibleNode* n = tree.find([&](const AccessibleNode& k) { return k.name == name; });
        return n ? n->shortcut : std::string("(missing)");
    };
    EXPECT_EQ(shortcutOf("Save"), "Ctrl+S");
    EXPECT_EQ(shortcutOf("New"), "Ctrl+N");
    EXPECT_EQ(shortcutOf("Verify"), "Return");
    EXPECT_EQ(shortcutOf("Search"), "Ctrl+F");
    EXPECT_EQ(shortcutOf("Code"), "");
    // The table reads both ways.
    for (const auto s : {KeyboardShortcut::save, KeyboardShortcut::newItem, KeyboardShortcut::preferences,
                         KeyboardShortcut::find, KeyboardShortcut::defaultAction})
        EXPECT_EQ(shortcutFor(shortcutKey(s).key, shortcutKey(s).modifiers), s) << shortcutKey(s).text;
}

TEST(KeyboardShortcuts, UpAndDownWalkAMarkedListAndReturnChooses) {
    std::string chosen;
    std::string* out = &chosen;
    std::vector<View> rows;
    for (const char* name : {"One", "Two", "Three"})
        rows.push_back(Button(Text(name), [out, name] { *out = name; }));
    Harness h(VStack(HAlign::center, 8, {Button(Text("Close"), [out] { *out = "close"; }),
                                         arrowKeyList(VStack(HAlign::leading, 4, std::move(rows)))}),
              plain());
    h.key(Key::down);
    h.key(Key::down);
    h.key(Key::down);
    h.key(Key::down);  // stops at the last row
    h.key(Key::up);
    h.key(Key::return_, "\r");
    h.advance(0.1);
    EXPECT_EQ(chosen, "Two");
    h.key(Key::up);
    h.key(Key::up);  // stops at the first, never reaching Close outside the list
    h.key(Key::return_, "\r");
    h.advance(0.1);
    EXPECT_EQ(chosen, "One");
}

TEST(KeyboardShortcuts, EscapeClearsASelectionBeforeItClosesAnything) {
    tp::Field<bool> sheet{true};
    tp::Field<std::string> text{"hello world"};
    Harness h(Text("Below").sheet(Binding<bool>::of(sheet),
                                  [&] {
                                      return VStack(HAlign::center, 8, {
                                          Text("alpha beta gamma").font(Font::system(20)).textSelection(TextSelection::enabled),
                                          TextField("Field", Binding<std::string>::of(text)),
                                      });
                                  }),
              plain());
    h.advance(0.6);
    const Found t = h.findText("alpha beta gamma");
    ASSERT_TRUE(t);
    h.doubleClick({t.frame.x + 4, t.frame.midY()});
    ASSERT_EQ(h.selection().text, "alpha");
    // Ctrl+A takes all of that text, though the sheet's field has the keys.
    h.keyChord(Key::a, KeyModifier::control);
    EXPECT_EQ(h.selection().text, "alpha beta gamma");
    h.key(Key::escape);
    h.advance(0.6);
    EXPECT_FALSE(h.selection().active);
    ASSERT_EQ(h.presentations().size(), 1u);
    // A field's own selection goes first too.
    ASSERT_TRUE(h.focus(h.findField("hello world")));
    h.keyChord(Key::a, KeyModifier::control);
    ASSERT_EQ(h.focusedField()->selectionEnd - h.focusedField()->selectionStart, 11u);
    h.key(Key::escape);
    h.advance(0.6);
    EXPECT_EQ(h.focusedField()->selectionStart, h.focusedField()->selectionEnd);
    ASSERT_EQ(h.presentations().size(), 1u);
    h.key(Key::escape);
    h.advance(0.6);
    EXPECT_TRUE(h.presentations().empty());
}
