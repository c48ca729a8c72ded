// The keyboard: keys go to the focused field of the topmost presentation, a presentation takes
// focus and gives it back, Tab moves it with a ring, Return and Escape act on what is on top.
// The window's shortcuts press the button a screen gave them (or focus the field) only where
// the keyboard reaches it, and say so to assistive technology; Up and Down walk a list marked
// for them; Escape and Ctrl+A act on a text selection first.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "platform/async/observation.h"
#include "platform/ui/accessibility.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/screen.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

HarnessOptions plain() {
    HarnessOptions o;
    o.safeArea = {};
    return o;
}

// A message field below, and the presentations the tests open over it.
struct Screen {
    tp::Field<std::string> message{""}, name{""}, note{""};
    tp::Field<bool> alert{false}, sheet{false}, fixedSheet{false}, cover{false}, popover{false}, dialog{false};
    std::string log;
    bool exitCommands = false;

    View view() {
        Screen* s = this;
        auto sheetBody = [s] {
            return VStack(HAlign::center, 8, {Text("Sheet"), Button(Text("Sheet button"), [s] { s->log += "sheet;"; })});
        };
        View v = VStack(HAlign::center, 8, {
                     TextField("Message", Binding<std::string>::of(message)).onSubmit([s] { s->log += "submit:" + s->message.peek() + ";"; }),
                     Button(Text("First"), [s] { s->log += "first;"; }),
                     Button(Text("Second"), [s] { s->log += "second;"; }),
                     Text("Anchor").popover(Binding<bool>::of(popover), [] { return Text("Popover body"); }),
                 })
                     .alert("Rename", Binding<bool>::of(alert),
                            {{"Cancel", ButtonRole::cancel, [s] { s->log += "cancel;"; }},
                             {"Delete", ButtonRole::destructive, [s] { s->log += "delete;"; }},
                             {"Save", ButtonRole::none, [s] { s->log += "save:" + s->name.peek() + ";"; }}},
                            "", {{"Name", Binding<std::string>::of(name)}, {"Note", Binding<std::string>::of(note)}})
                     .sheet(Binding<bool>::of(sheet), sheetBody)
                     .sheet(Binding<bool>::of(fixedSheet), [sheetBody] { return sheetBody().interactiveDismissDisabled(); })
                     .fullScreenCover(Binding<bool>::of(cover), [] { return Text("Cover"); })
                     .confirmationDialog("Choose", Binding<bool>::of(dialog), DialogVisibility::visible,
                                         {{"Go on", ButtonRole::none, [s] { s->log += "go;"; }}});
        if (exitCommands) v = onExitCommand(v, [s] { s->log += "exit;"; });
        return v;
    }
};

}  // namespace

TEST(KeyboardFocus, AnAlertTakesTheKeysAndReturnAndEscapeAnswerIt) {
    Screen s;
    Harness h(s.view(), plain());
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.type("hi");
    s.alert = true;
    h.advance(0.5);
    // The alert's first field has the keys; the field below keeps what it had.
    h.type("Bob");
    EXPECT_EQ(s.name.peek(), "Bob");
    EXPECT_EQ(s.message.peek(), "hi");
    // Tab moves on to the second field, then to the buttons.
    h.key(Key::tab, "\t");
    h.type("n");
    EXPECT_EQ(s.note.peek(), "n");
    h.key(Key::return_, "\r");
    h.advance(0.5);
    EXPECT_EQ(s.log, "save:Bob;");  // the plain action is the default, never the destructive one
    EXPECT_TRUE(h.presentations().empty());
    // Focus is back where it was.
    h.type("!");
    EXPECT_EQ(s.message.peek(), "hi!");

    s.alert = true;
    h.advance(0.5);
    h.key(Key::escape);
    h.advance(0.5);
    EXPECT_EQ(s.log, "save:Bob;cancel;");
    EXPECT_TRUE(h.presentations().empty());
}

TEST(KeyboardFocus, EscapeDismissesTheTopmostPresentationThatMayGo) {
    struct Case {
        const char* name;
        tp::Field<bool> Screen::*flag;
        bool goes;
    };
    const Case cases[] = {
        {"sheet", &Screen::sheet, true},
        {"sheet that forbids dismissal", &Screen::fixedSheet, false},
        {"cover", &Screen::cover, true},
        {"popover", &Screen::popover, true},
        {"confirmation dialog", &Screen::dialog, true},
    };
    for (const auto& c : cases) {
        Screen s;
        s.exitCommands = true;
        Harness h(s.view(), plain());
        ASSERT_TRUE(h.focus(h.findField("Message")));
        (s.*c.flag) = true;
        h.advance(0.6);
        ASSERT_EQ(h.presentations().size(), 1u) << c.name;
        // Nothing typed reaches the field under the presentation.
        h.type("x");
        EXPECT_EQ(s.message.peek(), "") << c.name;
        h.key(Key::escape);
        h.advance(0.6);
        EXPECT_EQ(h.presentations().empty(), c.goes) << c.name;
        EXPECT_EQ(s.log, "") << c.name;  // the exit command waits for nothing to be on top
        if (!c.goes) continue;
        h.type("y");
        EXPECT_EQ(s.message.peek(), "y") << c.name;
        // With nothing presented, Escape is the screen's exit command.
        h.key(Key::escape);
        EXPECT_EQ(s.log, "exit;") << c.name;
    }
}

TEST(KeyboardFocus, TabCyclesFieldsAndButtonsWithARingAndSpaceOrReturnPressesAButton) {
    Screen s;
    Harness h(s.view(), plain());
    const QImage before = renderToImage(h.graph(), 1);
    h.key(Key::tab, "\t");  // the field
    h.type("a");
    EXPECT_EQ(s.message.peek(), "a");
    h.key(Key::tab, "\t");  // First
    h.key(0, " ");
    EXPECT_EQ(s.log, "first;");
    EXPECT_EQ(s.message.peek(), "a");
    // The ring shows around the focused button.
    const QImage ring = renderToImage(h.graph(), 1);
    const Rect first = h.findText("First").frame;
    bool ringSeen = false;
    for (int x = int(first.x) - 30; x < int(first.maxX()) + 30 && !ringSeen; ++x)
        for (int y = int(first.y) - 8; y < int(first.y) - 1; ++y)
            if (ring.pixelColor(x, y) != before.pixelColor(x, y)) ringSeen = true;
    EXPECT_TRUE(ringSeen);
    h.key(Key::tab, "\t");  // Second
    h.key(Key::return_, "\r");
    EXPECT_EQ(s.log, "first;second;");
    h.keyChord(Key::tab, KeyModifier::shift);  // back to First
    h.keyChord(Key::tab, KeyModifier::shift);  // back to the field
    h.type("b");
    EXPECT_EQ(s.message.peek(), "ab");
    h.keyChord(Key::tab, KeyModifier::shift);  // wraps to the last button
    h.key(0, " ");
    EXPECT_EQ(s.log, "first;second;second;");
    // A click ends keyboard focus on a button: Return then does nothing.
    h.tap(Point{380, 840});
    h.key(Key::return_, "\r");
    EXPECT_EQ(s.log, "first;second;second;");
    // Return in the field submits it.
    ASSERT_TRUE(h.focus(h.findField("ab")));
    h.key(Key::return_, "\r");
    EXPECT_EQ(s.log, "first;second;second;submit:ab;");
}

namespace {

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
