// The keyboard: keys go to the focused field of the topmost presentation, a presentation takes
// focus and gives it back, Tab moves it with a ring, Return and Escape act on what is on top.
#include <gtest/gtest.h>

#include <QImage>
#include <string>

#include "platform/async/observation.h"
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
