// Text fields, secure fields and the editor driven through the harness: typing, selection,
// clipboard, undo, composition, focus state, submit, keyboard dismissal and bad input.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QFontMetricsF>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QWindow>
#include <functional>
#include <optional>

#include "platform/ui/detail/text.h"
#include "platform/ui/detail/text_input_node.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"
#include "platform/ui/window_host.h"
#include "tests/support/paint_checks.h"

using namespace talvo::ui;

namespace {

// A form of two fields bound to view state, with a submit counter.
struct Form {
    std::string* name;
    std::string* password;
    int* submits;
    View body(Context&) const {
        return VStack(HAlign::leading, 12, {
            TextField("Name", Binding<std::string>::to(*name)).accessibilityIdentifier("name"),
            SecureField("Password", Binding<std::string>::to(*password)).accessibilityIdentifier("password"),
        }).padding(20).onSubmit([s = submits] { ++*s; });
    }
};

}  // namespace

TEST(TextInput, TypingFillsTheBindingAndHidesThePlaceholder) {
    std::string name, password;
    int submits = 0;
    Harness h(View(Form{&name, &password, &submits}));
    auto info = h.fieldInfo(h.findField("Name"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->placeholderShown);
    EXPECT_FALSE(info->focused);
    EXPECT_TRUE(h.findText("Name"));

    ASSERT_TRUE(h.focus(h.findField("Name")));
    h.type("ada lovelace");
    EXPECT_EQ(name, "ada lovelace");  // keys go in as typed
    info = h.fieldInfo(h.findIdentifier("name"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->focused);
    EXPECT_FALSE(info->placeholderShown);
    EXPECT_FALSE(h.findText("Name"));
    EXPECT_EQ(info->cursor, 12u);

    h.submit();
    EXPECT_EQ(submits, 1);
    EXPECT_FALSE(h.focusedField());
}

TEST(TextInput, SecureFieldMasksAndNeverCopiesOut) {
    std::string name, password;
    int submits = 0;
    Harness h(View(Form{&name, &password, &submits}));
    ASSERT_TRUE(h.focus(h.findField("Password")));
    h.type("hunter2");
    EXPECT_EQ(password, "hunter2");  // no capitalisation in a secure field
    auto info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->displayed, "•••••••");
    QGuiApplication::clipboard()->setText("before");
    h.keyChord(Key::a, KeyModifier::control);
    h.keyChord(Key::c, KeyModifier::control);
    h.keyChord(Key::x, KeyModifier::control);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "before");
    EXPECT_EQ(password, "hunter2");
}

namespace {

// A password field with its eye, as the sign-in screen has it: one field, secure or not.
struct PasswordWithEye {
    talvo::platform::Field<bool>* shown;
    std::string* password;
    View body(Context&) const {
        const Binding<std::string> text = Binding<std::string>::to(*password);
        return (shown->get() ? TextField("Password", text) : SecureField("Password", text)).frame({.width = 240}).padding(20);
    }
};

}  // namespace

// Pressing the eye shows or hides the password at once, not at the next key: the window paints
// what a fresh window in the new state paints.
TEST(TextInput, APasswordShowsWhatItsEyeSaysAtOnce) {
    for (const bool focused : {false, true}) {
        SCOPED_TRACE(focused ? "focused" : "not focused");
        std::string password = "hunter2";
        talvo::platform::Field<bool> shown(false);
        const double scale = 2;
        const auto open = [&](talvo::platform::Field<bool>& eye, std::string& text) {
            auto g = std::make_unique<Graph>(View(PasswordWithEye{&eye, &text}), Environment{}, Size{280, 80});
            g->setManualTime(100);
            renderToImage(*g, scale);
            if (focused) {
                g->pointerDown({60, 40});
                g->pointerUp({60, 40});
                g->key(Key::end, "");
            }
            return g;
        };
        auto g = open(shown, password);
        QImage image(280 * 2, 80 * 2, QImage::Format_ARGB32_Premultiplied);
        renderInto(*g, image, scale);
        for (const bool show : {true, false, true}) {
            shown.set(show);
            talvo::test::paintedArea(*g, image, scale);
            talvo::platform::Field<bool> eye(show);
            std::string same = password;
            auto fresh = open(eye, same);
            EXPECT_EQ(talvo::test::largestDifference(image, renderToImage(*fresh, scale)), 0) << (show ? "shown" : "hidden");
        }
    }
}

namespace {

struct Single {
    std::string* text;
    Axis axis = Axis::horizontal;
    std::function<View(View)> decorate = [](View v) { return v; };
    View body(Context&) const {
        return decorate(TextField("Message", Binding<std::string>::to(*text), axis))
            .frame({.width = 240})
            .padding(20);
    }
};

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Capitalisation is a hint for an on-screen keyboard: typed keys and pastes go in as they are,
// while the input method is told the field's mode.
TEST(TextInput, CapitalisationIsAHintAndNeverChangesTypedKeys) {
    const TextInputAutocapitalization modes[] = {TextInputAutocapitalization::never, TextInputAutocapitalization::words,
                                                 TextInputAutocapitalization::sentences,
                                                 TextInputAutocapitalization::characters};
    for (const auto mode : modes) {
        std::string text;
        Harness h(View(Single{&text, Axis::horizontal, [mode](View v) { return v.textInputAutocapitalization(mode); }}));
        ASSERT_TRUE(h.focus(h.findField("Message")));
        h.type("greet them. ok");
        h.key(0, " ");
        h.key(0, "x");
        EXPECT_EQ(text, "greet them. ok x") << int(mode);
        h.paste(" pasted. text");
        EXPECT_EQ(text, "greet them. ok x pasted. text") << int(mode);
        EXPECT_EQ(h.focusedField()->autocapitalization, mode);
        const int hints = h.graph().inputMethodQuery().hints;
        EXPECT_EQ((hints & Qt::ImhNoAutoUppercase) != 0, mode == TextInputAutocapitalization::never) << int(mode);
        EXPECT_EQ((hints & Qt::ImhPreferUppercase) != 0, mode == TextInputAutocapitalization::characters) << int(mode);
    }
}

TEST(TextInput, KeyboardHintsAreRecordedOnTheField) {
    std::string text;
    Harness h(View(Single{&text, Axis::horizontal, [](View v) {
        return v.keyboardType(KeyboardType::emailAddress)
            .textContentType(TextContentType::emailAddress)
            .autocorrectionDisabled()
            .submitLabel(SubmitLabel::next);
    }}));
    auto info = h.fieldInfo(h.findField("Message"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->keyboardType, KeyboardType::emailAddress);
    EXPECT_EQ(info->textContentType, TextContentType::emailAddress);
    EXPECT_TRUE(info->autocorrectionDisabled);
    EXPECT_EQ(info->submitLabel, SubmitLabel::next);
    // The input method hears the same hints.
    ASSERT_TRUE(h.focus(h.findField("Message")));
    const InputMethodQuery q = h.graph().inputMethodQuery();
    EXPECT_TRUE(q.enabled);
    EXPECT_NE(q.hints & 0x200000, 0);  // email characters only
    EXPECT_EQ(q.enterKey, 6);         // next
}

TEST(TextInput, SelectionByKeysAndMouse) {
    std::string text = "hello brave world";
    Harness h(View(Single{&text}));
    ASSERT_TRUE(h.focus(h.findField("hello brave world")));
    h.keyChord(Key::end);
    for (int i = 0; i < 5; ++i) h.keyChord(Key::left, KeyModifier::shift);
    auto info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->selectedText, "world");
    EXPECT_EQ(info->selectionStart, 12u);
    EXPECT_EQ(info->selectionEnd, 17u);
    // Without shift the selection collapses to its left end.
    h.keyChord(Key::left);
    EXPECT_EQ(h.focusedField()->cursor, 12u);
    EXPECT_EQ(h.focusedField()->selectedText, "");
    h.keyChord(Key::home, KeyModifier::shift);
    EXPECT_EQ(h.focusedField()->selectedText, "hello brave ");
    h.keyChord(Key::a, KeyModifier::control);
    EXPECT_EQ(h.focusedField()->selectedText, "hello brave world");
    // Typing replaces the selection.
    h.type("x");
    EXPECT_EQ(text, "x");

}

TEST(TextInput, SelectionByMouse) {
    // Double-click selects a word; press-drag selects a range.
    std::string text = "alpha beta gamma";
    Harness h(View(Single{&text}));
    const Found field = h.findField("alpha beta gamma");
    const Point mid{field.frame.x + 60, field.frame.midY()};
    h.tap(mid);
    h.tap(mid);
    auto info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->selectedText, "beta");
    h.drag({field.frame.x + 1, field.frame.midY()}, {field.frame.x + 40, field.frame.midY()});
    info = h.focusedField();
    EXPECT_EQ(info->selectionStart, 0u);
    EXPECT_GE(info->selectionEnd, 4u);
    EXPECT_LE(info->selectionEnd, 6u);
}

TEST(TextInput, ClipboardUndoAndRedo) {
    std::string text;
    Harness h(View(Single{&text, Axis::horizontal, [](View v) { return v.textInputAutocapitalization(TextInputAutocapitalization::never); }}));
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.type("copy me");
    h.keyChord(Key::a, KeyModifier::control);
    h.keyChord(Key::c, KeyModifier::control);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "copy me");
    h.keyChord(Key::x, KeyModifier::control);
    EXPECT_EQ(text, "");
    h.keyChord(Key::v, KeyModifier::control);
    h.keyChord(Key::v, KeyModifier::control);
    EXPECT_EQ(text, "copy mecopy me");
    h.keyChord(Key::z, KeyModifier::control);
    EXPECT_EQ(text, "copy me");
    h.keyChord(Key::z, KeyModifier::control | KeyModifier::shift);
    EXPECT_EQ(text, "copy mecopy me");
    h.keyChord(Key::backspace);
    EXPECT_EQ(text, "copy mecopy m");
}

TEST(TextInput, PastedTextIsCappedAndFlattenedInASingleLineField) {
    std::string text;
    Harness h(View(Single{&text}));
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.paste("one\ntwo\r\nthree");
    EXPECT_EQ(text, "one two three");
    h.keyChord(Key::a, KeyModifier::control);
    // Megabytes: the field keeps the cap and drops the rest, and stays usable.
    h.paste(repeat("abcdefghij", 200000));
    EXPECT_EQ(text.size(), kSingleLineCharacterLimit);
    h.type("z");
    EXPECT_EQ(text.size(), kSingleLineCharacterLimit);
    h.keyChord(Key::backspace);
    h.type("z");
    EXPECT_EQ(text.size(), kSingleLineCharacterLimit);
    EXPECT_EQ(text.back(), 'z');
    // The cap counts characters, not bytes.
    h.keyChord(Key::a, KeyModifier::control);
    h.paste(repeat("م", kSingleLineCharacterLimit + 5));
    EXPECT_EQ(QString::fromStdString(text).size(), qsizetype(kSingleLineCharacterLimit));
}

TEST(TextInput, ReturnSubmitsAndShiftReturnBreaksAVerticalField) {
    std::string text;
    int submits = 0;
    Harness h(View(Single{&text, Axis::vertical, [&submits](View v) {
        return v.lineLimit(1, 5).textInputAutocapitalization(TextInputAutocapitalization::never).onSubmit([&submits] { ++submits; });
    }}));
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.type("a");
    h.keyChord(Key::return_, KeyModifier::shift);
    h.type("b");
    EXPECT_EQ(text, "a\nb");
    EXPECT_EQ(submits, 0);
    h.submit();
    EXPECT_EQ(submits, 1);
    EXPECT_EQ(text, "a\nb");
    EXPECT_FALSE(h.focusedField());
}

TEST(TextInput, VerticalFieldGrowsToItsLineLimitThenScrolls) {
    std::string text;
    Harness h(View(Single{&text, Axis::vertical, [](View v) { return v.lineLimit(1, 3); }}));
    const double one = h.findField("Message").frame.height;
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.type("line");
    for (int i = 0; i < 5; ++i) {
        h.keyChord(Key::return_, KeyModifier::shift);
        h.type("line");
    }
    auto info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->lines, 6);
    EXPECT_EQ(info->visibleLines, 3);
    EXPECT_NEAR(h.findField(text).frame.height, one * 3, 1);
    EXPECT_GT(info->scrollOffset.y, 0);  // scrolled to keep the caret in view
    const Rect field = h.findField(text).frame;
    EXPECT_LE(info->caretRect.maxY(), field.maxY() + 0.5);
}

TEST(TextInput, CompositionIsShownThenCommitted) {
    std::string text;
    Harness h(View(Single{&text}));
    ASSERT_TRUE(h.focus(h.findField("Message")));
    h.compose("ni");
    auto info = h.focusedField();
    EXPECT_EQ(info->preedit, "ni");
    EXPECT_EQ(text, "");
    EXPECT_FALSE(info->placeholderShown);
    h.compose("你");
    h.commitComposition("你好");
    info = h.focusedField();
    EXPECT_EQ(info->preedit, "");
    EXPECT_EQ(text, "你好");
    EXPECT_EQ(info->cursor, 2u);
}

TEST(TextInput, RightToLeftTextMovesVisuallyAndForcedDirectionHolds) {
    std::string arabic = "مرحبا";
    HarnessOptions rtl;
    rtl.direction = LayoutDirection::rightToLeft;
    rtl.language = "ar";
    Harness h(View(Single{&arabic}), rtl);
    ASSERT_TRUE(h.focus(h.findField(arabic)));
    auto info = h.focusedField();
    EXPECT_TRUE(info->rightToLeft);
    h.keyChord(Key::end);
    EXPECT_EQ(h.focusedField()->cursor, 5u);
    const double endX = h.focusedField()->caretRect.x;
    // In right-to-left text the right arrow moves towards the start.
    h.keyChord(Key::right);
    EXPECT_EQ(h.focusedField()->cursor, 4u);
    EXPECT_GT(h.focusedField()->caretRect.x, endX);
    // The text's end sits at the left, its start at the field's right edge.
    h.keyChord(Key::home);
    const Rect field = h.findField(arabic).frame;
    EXPECT_NEAR(h.focusedField()->caretRect.maxX(), field.maxX(), 3);

    // An English address in the same screen, forced left to right, starts at the left.
    std::string url = "https://talvo.example";
    Harness f(View(Single{&url, Axis::horizontal, [](View v) { return v.environment(LayoutDirection::leftToRight); }}), rtl);
    ASSERT_TRUE(f.focus(f.findField(url)));
    f.keyChord(Key::home);
    info = f.focusedField();
    EXPECT_FALSE(info->rightToLeft);
    EXPECT_NEAR(info->caretRect.x, f.findField(url).frame.x, 3);
    // Arabic typed into the forced field still lays out left to right.
    f.keyChord(Key::a, KeyModifier::control);
    f.type("مرحبا");
    EXPECT_FALSE(f.focusedField()->rightToLeft);
}

// On a right-to-left screen inside a window that starts left to right (as the app's Arabic
// screens are), English text keeps its own direction: its full stop ends it at the right. Only
// a field marked to keep its direction (file text) lays out in it whatever it holds.
TEST(TextInput, EachParagraphTakesItsOwnDirectionUnlessTheFieldIsMarkedToKeepIt) {
    struct Case {
        const char* title;
        std::string text;
        bool marked;
        bool endsRight;  // the caret after the last character sits right of the caret before the first
    };
    const Case cases[] = {
        {"English on a right-to-left screen", "Builds small apps.", false, true},
        {"Arabic on a right-to-left screen", "مرحبا بالعالم.", false, false},
        {"Arabic in a field marked left to right", "مرحبا بالعالم.", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::string text = c.text;
        const bool marked = c.marked;
        Harness h(View(Single{&text, Axis::horizontal, [marked](View v) {
                                  if (marked) v = directionFixedInput(v).environment(LayoutDirection::leftToRight);
                                  return v.environment(LayoutDirection::rightToLeft);
                              }}));
        ASSERT_TRUE(h.focus(h.findField(text)));
        h.keyChord(Key::home);
        const double start = h.focusedField()->caretRect.x;
        h.keyChord(Key::end);
        const double end = h.focusedField()->caretRect.x;
        EXPECT_EQ(end > start, c.endsRight) << "start " << start << ", end " << end;
    }
}

namespace {

enum class Which { email, password };

struct FocusForm {
    struct State {
        FocusState<Which> focus;
        std::string email, password;
        int evaluations = 0;
        std::optional<Which> seen;
    };
    State** out;
    View body(Context&, State& s) const {
        *out = &s;
        ++s.evaluations;
        s.seen = s.focus.get();
        return VStack({
            TextField("Email", Binding<std::string>::to(s.email)).focused(s.focus, Which::email)
                .onSubmit([f = s.focus] { f.set(Which::password); }),
            SecureField("Password", Binding<std::string>::to(s.password)).focused(s.focus, Which::password),
        }).padding(20);
    }
};

}  // namespace

TEST(TextInput, FocusStateFollowsAndDrivesFocus) {
    FocusForm::State* s = nullptr;
    Harness h(View(FocusForm{&s}));
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->seen);
    // Set from code: the field is focused on the next update and the body saw it.
    s->focus.set(Which::email);
    h.update();
    ASSERT_TRUE(h.focusedField());
    EXPECT_EQ(h.focusedField()->placeholder, "Email");
    EXPECT_EQ(s->seen, Which::email);
    // Submit moves on to the password through the state.
    h.submit();
    ASSERT_TRUE(h.focusedField());
    EXPECT_EQ(h.focusedField()->placeholder, "Password");
    EXPECT_EQ(s->seen, Which::password);
    // Tapping a field updates the state.
    ASSERT_TRUE(h.focus(h.findField("Email")));
    EXPECT_EQ(s->focus.get(), Which::email);
    // Clearing it resigns.
    s->focus.set(std::nullopt);
    h.update();
    EXPECT_FALSE(h.focusedField());
    // The app-wide resign clears the state too.
    ASSERT_TRUE(h.focus(h.findField("Password")));
    EXPECT_EQ(s->focus.get(), Which::password);
    resignFocus();
    h.update();
    EXPECT_FALSE(h.focusedField());
    EXPECT_FALSE(s->focus.get());
    EXPECT_FALSE(s->seen);
}

TEST(TextInput, BoolFocusStateAndRemovedFields) {
    struct Screen {
        struct State {
            FocusState<bool> focus;
            bool show = true;
            std::string text;
        };
        State** out;
        View body(Context&, State& s) const {
            *out = &s;
            return VStack({s.show ? TextField("Note", Binding<std::string>::to(s.text)).focused(s.focus) : View(),
                           Button("Hide", [&s] { s.show = false; })});
        }
    };
    Screen::State* s = nullptr;
    Harness h(View(Screen{&s}));
    s->focus.set(true);
    h.update();
    ASSERT_TRUE(h.focusedField());
    h.tap(h.findText("Hide"));
    EXPECT_FALSE(h.focusedField());
    EXPECT_FALSE(s->focus.get());
}

TEST(TextInput, ScrollViewsDismissTheKeyboardWhenDragged) {
    for (auto mode : {ScrollDismissesKeyboardMode::immediately, ScrollDismissesKeyboardMode::interactively,
                      ScrollDismissesKeyboardMode::never}) {
        std::string text;
        std::vector<View> rows;
        rows.push_back(TextField("Search", Binding<std::string>::to(text)));
        for (int i = 0; i < 40; ++i) rows.push_back(Text("Row " + std::to_string(i)).frame({.height = 44}));
        Harness h(ScrollView(VStack(std::move(rows))).scrollDismissesKeyboard(mode));
        ASSERT_TRUE(h.focus(h.findField("Search")));
        // Dragging up (reading on) keeps the keyboard unless dismissal is immediate.
        h.drag({200, 600}, {200, 400});
        EXPECT_EQ(bool(h.focusedField()), mode != ScrollDismissesKeyboardMode::immediately) << int(mode);
        h.drag({200, 400}, {200, 600});
        EXPECT_EQ(bool(h.focusedField()), mode == ScrollDismissesKeyboardMode::never) << int(mode);
    }
}

TEST(TextInput, CaretBlinksOnTheClockUnlessMotionIsReduced) {
    for (bool reduce : {false, true}) {
        std::string text;
        HarnessOptions o;
        o.reduceMotion = reduce;
        Harness h(View(Single{&text}), o);
        ASSERT_TRUE(h.focus(h.findField("Message")));
        EXPECT_TRUE(h.focusedField()->caretVisible);
        h.advance(0.6);
        EXPECT_EQ(h.focusedField()->caretVisible, reduce);
        h.advance(0.5);
        EXPECT_TRUE(h.focusedField()->caretVisible);
        // Typing shows it at once.
        h.advance(0.5);
        h.type("a");
        EXPECT_TRUE(h.focusedField()->caretVisible);
        EXPECT_EQ(h.graph().nextTimerDue().has_value(), !reduce);
    }
}

TEST(TextInput, EditorInsertsNewlinesScrollsAndHidesItsBackground) {
    std::string code;
    for (int i = 0; i < 60; ++i) code += "let x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    Harness h(TextEditor(Binding<std::string>::to(code))
                  .font(Font::system(13, Weight::regular, Design::monospaced))
                  .scrollContentBackground(Visibility::hidden)
                  .frame(300, 200)
                  .accessibilityIdentifier("editor"));
    auto info = h.fieldInfo(h.findIdentifier("editor"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, TextFieldInfo::Kind::editor);
    EXPECT_TRUE(info->backgroundHidden);
    EXPECT_EQ(info->lines, 61);
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    h.keyChord(Key::end, KeyModifier::control);
    h.type("done");
    h.submit();  // Return in an editor is a newline
    EXPECT_EQ(code.substr(code.size() - 5), "done\n");
    info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_GT(info->scrollOffset.y, 0);
    // Wheel scrolling moves the content without moving the caret.
    const std::size_t cursor = info->cursor;
    h.scroll(h.findIdentifier("editor").center(), 0, -200);
    EXPECT_LT(h.focusedField()->scrollOffset.y, info->scrollOffset.y);
    EXPECT_EQ(h.focusedField()->cursor, cursor);
    // Up and down move by lines.
    h.keyChord(Key::up);
    h.keyChord(Key::up);
    EXPECT_EQ(h.focusedField()->cursor, cursor - 5 - 13);  // the start of "let x59 = 59" 
}

TEST(TextInput, TheWindowForwardsKeysWithModifiersAndTheInputMethod) {
    std::string text = "old text";
    WindowHost host(TextField("Message", Binding<std::string>::to(text))
                        .padding(20)
                        .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top}));
    Graph& g = host.graph();
    g.update();
    g.pointerDown({100, 32});
    g.pointerUp({100, 32});
    g.update();
    QWindow* w = host.window();

    QInputMethodQueryEvent q(Qt::ImEnabled | Qt::ImSurroundingText | Qt::ImHints | Qt::ImEnterKeyType);
    QCoreApplication::sendEvent(w, &q);
    EXPECT_TRUE(q.value(Qt::ImEnabled).toBool());
    EXPECT_EQ(q.value(Qt::ImSurroundingText).toString(), QStringLiteral("old text"));
    EXPECT_EQ(q.value(Qt::ImEnterKeyType).toInt(), int(Qt::EnterKeyReturn));

    QKeyEvent all(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(w, &all);
    QKeyEvent typed(QEvent::KeyPress, Qt::Key_N, Qt::NoModifier, QStringLiteral("n"));
    QCoreApplication::sendEvent(w, &typed);
    g.update();
    EXPECT_EQ(text, "n");  // a physical key is never capitalised

    QInputMethodEvent compose(QStringLiteral("ka"), {});
    QCoreApplication::sendEvent(w, &compose);
    g.update();
    EXPECT_EQ(text, "n");
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("か"));
    QCoreApplication::sendEvent(w, &commit);
    g.update();
    EXPECT_EQ(text, "nか");

    resignFocus();
    QInputMethodQueryEvent after(Qt::ImEnabled);
    QCoreApplication::sendEvent(w, &after);
    EXPECT_FALSE(after.value(Qt::ImEnabled).toBool());
}

TEST(TextInput, AFieldTakesTheTapFromTheRowAroundItUnlessDisabled) {
    std::string a, b;
    int rowTaps = 0;
    Harness h(VStack({
        HStack({Text("To:"), TextField("Recipient", Binding<std::string>::to(a))}).onTapGesture([&rowTaps] { ++rowTaps; }),
        TextField("Locked", Binding<std::string>::to(b)).disabled(),
    }).padding(20));
    ASSERT_TRUE(h.focus(h.findField("Recipient")));
    EXPECT_EQ(rowTaps, 0);
    h.tap(h.findText("To:"));
    EXPECT_EQ(rowTaps, 1);
    EXPECT_TRUE(h.focusedField());  // a tap elsewhere leaves focus where it is
    EXPECT_FALSE(h.focus(h.findField("Locked")));
    EXPECT_EQ(h.focusedField()->placeholder, "Recipient");
}

TEST(TextInput, FocusedOnAContainerGivesEachFieldItsOwnLink) {
    std::string a, b, c;
    FocusState<bool> any;
    FocusState<int> which;
    struct Fields {
        std::string *a, *b, *c;
        FocusState<bool> any;
        FocusState<int> which;
        View body(Context&) const {
            return VStack({
                VStack({
                    TextField("First", Binding<std::string>::to(*a)),
                    TextField("Second", Binding<std::string>::to(*b)),
                }).focused(which, 1),
                VStack({
                    TextField("Third", Binding<std::string>::to(*c)),
                    TextField("Fourth", Binding<std::string>::to(*c)),
                }).focused(any),
            });
        }
    };
    Harness h(View(Fields{&a, &b, &c, any, which}));
    auto focusedPlaceholder = [&] {
        h.advance(0.2);
        const auto f = h.focusedField();
        return f ? f->placeholder : std::string();
    };
    // Asked for, a container's first field takes focus and keeps it.
    which.set(1);
    EXPECT_EQ(focusedPlaceholder(), "First");
    EXPECT_EQ(focusedPlaceholder(), "First");
    // Moving to the other field of the container keeps the state.
    ASSERT_TRUE(h.focus(h.findField("Second")));
    EXPECT_EQ(focusedPlaceholder(), "Second");
    EXPECT_EQ(which.get(), 1);
    // The same with a flag.
    any.set(true);
    EXPECT_EQ(focusedPlaceholder(), "Third");
    EXPECT_FALSE(which.get());
    ASSERT_TRUE(h.focus(h.findField("Fourth")));
    EXPECT_EQ(focusedPlaceholder(), "Fourth");
    EXPECT_TRUE(any.get());
    // Letting go resigns whichever of them has focus.
    any.set(false);
    EXPECT_EQ(focusedPlaceholder(), "");
    which.set(1);
    EXPECT_EQ(focusedPlaceholder(), "First");
    EXPECT_FALSE(any.get());
}

namespace {

View largeEditor(std::string& text) {
    return TextEditor(Binding<std::string>::to(text))
        .font(Font::system(13, Weight::regular, Design::monospaced))
        .frame(300, 200)
        .accessibilityIdentifier("editor");
}

// An editor on a screen's field, whose body reads it as a screen would.
struct FieldEditor {
    talvo::platform::Field<std::string>* field;
    View body(Context&) const {
        (void)field->get();
        return TextEditor(Binding<std::string>::of(*field))
            .font(Font::system(13, Weight::regular, Design::monospaced))
            .frame(300, 200)
            .accessibilityIdentifier("editor");
    }
};

}  // namespace

TEST(TextInput, ALongDocumentLaysOutOnlyWhatItShowsAndMovesAsAShortOne) {
    std::string code;
    for (int i = 0; i < 6000; ++i) code += "line " + std::to_string(1000 + i) + " text\n";
    talvo::ui::detail::clearTextCache();
    Harness h(largeEditor(code));
    EXPECT_LT(talvo::ui::detail::textCacheSize(), 300u);  // not one layout per line
    auto info = h.fieldInfo(h.findIdentifier("editor"));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->lines, 6001);
    const Rect frame = h.findIdentifier("editor").frame;

    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    h.keyChord(Key::end, KeyModifier::control);
    h.type("done");
    EXPECT_EQ(code.substr(code.size() - 19), "line 6999 text\ndone");
    info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_GT(info->scrollOffset.y, 0);
    EXPECT_GE(info->caretRect.y, frame.y);
    EXPECT_LE(info->caretRect.maxY(), frame.maxY());
    // Up keeps the column; a tap where the caret stands leaves it there.
    h.keyChord(Key::up);
    const std::size_t lineStart = code.size() - 4 - 15;
    EXPECT_EQ(h.focusedField()->cursor, lineStart + 4);
    const Rect caret = h.focusedField()->caretRect;
    h.tap(Point{caret.x + 1, caret.y + caret.height / 2});
    EXPECT_EQ(h.focusedField()->cursor, lineStart + 4);
    // Back to the top, and a page down moves by what the editor shows.
    h.keyChord(Key::home, KeyModifier::control);
    EXPECT_EQ(h.focusedField()->scrollOffset.y, 0);
    h.keyChord(Key::pageDown);
    const std::size_t line = h.focusedField()->cursor / 15;
    EXPECT_GE(line, 8u);
    EXPECT_LE(line, 14u);
}

TEST(TextInput, ALongDocumentKeepsItsBoundTextThroughEveryKindOfEdit) {
    std::string initial;
    for (int i = 0; i < 2500; ++i) initial += "سطر " + std::to_string(i) + " نص 😀 line é\n";
    talvo::platform::Field<std::string> field(initial);
    const std::string& text = field.peek();
    Harness h(View(FieldEditor{&field}));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    const auto same = [&](const char* step) {
        auto info = h.focusedField();
        ASSERT_TRUE(info) << step;
        EXPECT_EQ(info->text, info->displayed) << step;
        EXPECT_EQ(info->text, text) << step;
    };
    h.keyChord(Key::home, KeyModifier::control);
    h.keyChord(Key::down);
    h.keyChord(Key::end);
    h.type("x😀ب");
    same("typed");
    EXPECT_EQ(text.substr(0, text.find('\n', text.find('\n') + 1)), "سطر 0 نص 😀 line é\nسطر 1 نص 😀 line éx😀ب");
    h.keyChord(Key::return_);
    h.keyChord(Key::backspace);
    h.keyChord(Key::backspace);
    same("return and backspace");
    h.keyChord(Key::up, KeyModifier::shift);
    h.keyChord(Key::backspace);
    same("a selection across lines deleted");
    QGuiApplication::clipboard()->setText(QStringLiteral("a\nب\n😀"));
    h.keyChord(Key::v, KeyModifier::control);
    same("pasted");
    const std::string pasted = text;
    h.keyChord(Key::z, KeyModifier::control);
    same("undone");
    h.keyChord(Key::y, KeyModifier::control);
    same("redone");
    EXPECT_EQ(text, pasted);
    h.keyChord(Key::delete_);
    h.keyChord(Key::end, KeyModifier::control);
    h.keyChord(Key::backspace);
    h.type("\t✓");
    same("at the end");
    // The screen replaces the text; edits after that still land in the bound value.
    field.set(std::string(70000, 'a') + "\nب");
    h.graph().update();
    h.keyChord(Key::end, KeyModifier::control);
    h.type("z");
    same("after the screen set it");
    EXPECT_EQ(text.substr(text.size() - 4), "\nبz");
}

TEST(TextInput, ALongDocumentOfWrappedParagraphsFindsWhatATapOrAPageShows) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        for (int w = 0; w < 40; ++w) text += (w % 3 == 0 ? "كلمة " : "word ");
        text += std::to_string(i) + "\n";
    }
    Harness h(largeEditor(text));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    const Rect frame = h.findIdentifier("editor").frame;
    for (int page = 0; page < 5; ++page) {
        h.keyChord(Key::pageDown);
        const auto info = h.focusedField();
        ASSERT_TRUE(info);
        EXPECT_GE(info->caretRect.y, frame.y - 0.5) << page;
        EXPECT_LE(info->caretRect.maxY(), frame.maxY() + 0.5) << page;
    }
    // Far down, by the wheel: a tap puts the caret on the line under the finger.
    h.scroll(Point{frame.x + frame.width / 2, frame.y + frame.height / 2}, 0, 20000);
    const Point at{frame.x + 60, frame.y + 100};
    h.tap(at);
    const Rect caret = h.focusedField()->caretRect;
    EXPECT_LE(caret.y, at.y);
    EXPECT_GE(caret.maxY(), at.y);
    EXPECT_GT(h.focusedField()->cursor, 10000u);
}

namespace {

// One line of `words` repeated to at least `length` characters.
std::string longLine(const std::vector<std::string>& words, std::size_t length) {
    std::string s;
    for (std::size_t i = 0; s.size() < length; ++i) s += words[i % words.size()] + " ";
    return s;
}

// Presses a key `times` times; each press must move the cursor by `step` characters (or by
// one more where a right-to-left line wraps: its end and the next line's start show as one).
void pressMoving(Harness& h, int key, int times, int step, int modifiers = KeyModifier::none, bool wrapSkips = false) {
    for (int i = 0; i < times; ++i) {
        const long before = long(h.focusedField()->cursor);
        h.keyChord(key, modifiers);
        const long moved = long(h.focusedField()->cursor) - before;
        if (wrapSkips && moved == 2 * step) continue;
        ASSERT_EQ(moved, step) << "press " << i << " from " << before;
    }
}

}  // namespace

TEST(TextInput, ALongLineMovesSelectsAndCopiesAcrossItsPieces) {
    std::string text = longLine({"alpha", "beta,", "gamma", "delta.", "epsilon"}, 20000);
    const std::string original = text;
    Harness h(largeEditor(text));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    h.keyChord(Key::home, KeyModifier::control);
    pressMoving(h, Key::right, 4300, 1);  // past the first cut, one character a press
    pressMoving(h, Key::left, 400, -1);
    // Down goes one line at a time, through the cuts.
    double y = h.focusedField()->caretRect.y + h.focusedField()->scrollOffset.y;
    std::size_t at = h.focusedField()->cursor;
    for (int i = 0; i < 120; ++i) {
        h.keyChord(Key::down);
        const auto info = h.focusedField();
        const double now = info->caretRect.y + info->scrollOffset.y;
        EXPECT_NEAR(now - y, info->caretRect.height, 1.0) << "line " << i;
        EXPECT_GT(info->cursor, at);
        EXPECT_LT(info->cursor, at + 60);
        y = now;
        at = info->cursor;
    }
    // A selection across a cut copies exactly what it covers.
    h.keyChord(Key::home, KeyModifier::control);
    pressMoving(h, Key::right, 4000, 1);
    pressMoving(h, Key::right, 300, 1, KeyModifier::shift);
    auto info = h.focusedField();
    EXPECT_EQ(info->selectionStart, 4000u);
    EXPECT_EQ(info->selectedText, original.substr(4000, 300));
    h.keyChord(Key::c, KeyModifier::control);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), original.substr(4000, 300));
    // Typing over it, and far beyond it, lands where the caret is.
    h.type("X");
    EXPECT_EQ(text, original.substr(0, 4000) + "X" + original.substr(4300));
    h.keyChord(Key::end, KeyModifier::control);
    h.type("Z");
    EXPECT_EQ(text.substr(text.size() - 2), " Z");
    h.keyChord(Key::z, KeyModifier::control);  // the key typed at the end undoes alone
    EXPECT_EQ(text, original.substr(0, 4000) + "X" + original.substr(4300));
}

TEST(TextInput, ALongArabicLineMovesInItsOwnDirectionAcrossItsPieces) {
    std::string text = longLine({"مرحبا", "بالعالم", "هذا", "سطر", "طويل", "جدا"}, 24000);
    Harness h(largeEditor(text));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    h.keyChord(Key::home, KeyModifier::control);
    auto info = h.focusedField();
    EXPECT_TRUE(info->rightToLeft);
    // In a right-to-left line the left arrow goes forward, through the cut.
    pressMoving(h, Key::left, 4400, 1, KeyModifier::none, true);
    pressMoving(h, Key::right, 300, -1, KeyModifier::none, true);
    // Each line of the paragraph starts at the same right edge, before and after the cut.
    h.keyChord(Key::home, KeyModifier::control);
    const double edge = h.focusedField()->caretRect.maxX();
    EXPECT_GT(edge, h.findIdentifier("editor").frame.maxX() - 20);
    for (int i = 0; i < 120; ++i) {
        h.keyChord(Key::down);
        h.keyChord(Key::home);
        EXPECT_NEAR(h.focusedField()->caretRect.maxX(), edge, 1.0) << "line " << i;
    }
    h.type("ب");
    EXPECT_EQ(text.find("ب", 0) != std::string::npos, true);
    EXPECT_EQ(h.focusedField()->text, text);
}

// The end of a one-line file of a megabyte is in reach: Ctrl+End shows the caret, the wheel
// scrolls to the last characters (a tap at the bottom lands on the last one), and what is typed
// there shows.
TEST(TextInput, TheEndOfALongLineIsInReach) {
    std::string text = longLine({"alpha", "beta,", "gamma", "delta.", "epsilon", "x", "function(a, b)"}, 1 << 20);
    const std::size_t length = text.size();
    Harness h(largeEditor(text));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    const Rect frame = h.findIdentifier("editor").frame;
    const auto inView = [&](const char* step) {
        const auto info = h.focusedField();
        EXPECT_GE(info->caretRect.y, frame.y) << step;
        EXPECT_LE(info->caretRect.maxY(), frame.maxY()) << step;
    };
    h.keyChord(Key::end, KeyModifier::control);
    inView("Ctrl+End");
    h.keyChord(Key::home, KeyModifier::control);
    for (int i = 0; i < 3; ++i) h.scroll(Point{frame.midX(), frame.midY()}, 0, 1e7);
    h.tap(Point{frame.maxX() - 8, frame.maxY() - 8});
    EXPECT_EQ(h.focusedField()->cursor, length) << "the last line is out of reach";
    inView("tapped at the bottom");
    h.type("Z");
    EXPECT_EQ(text.size(), length + 1);
    inView("typed at the end");
}

namespace {

// Where each line starts when `text` is laid out whole in the editor's font at its width.
std::vector<std::size_t> lineStartsOfWhole(const std::string& text, double width) {
    talvo::ui::detail::TextStyle style;
    style.font = Font::system(13, Weight::regular, Design::monospaced);
    TextRun run;
    run.text = text;
    const auto block = talvo::ui::detail::layoutTextUncached({run}, style, width, std::nullopt);
    std::vector<std::size_t> starts;
    for (int i = 0; i < block->lines; ++i) starts.push_back(std::size_t(block->layout->lineAt(i).textStart()));
    return starts;
}

}  // namespace

// A long line is laid out in pieces, and where two meet the line goes on as it would in one
// layout: every line starts where it would start in the whole text laid out at once, also after
// edits next to a joint. In a short document and in a long one (each piece when it is shown).
TEST(TextInput, APieceJointNeverBreaksALine) {
    for (const std::size_t length : {std::size_t(20000), std::size_t(1) << 20}) {
        SCOPED_TRACE(length);
        std::string text = longLine({"alpha", "beta,", "gamma", "delta.", "epsilon", "x", "function(a, b)", "ok"}, length);
        Harness h(largeEditor(text));
        ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
        // Walks the first lines (three pieces or more) from the top; gives the line at the first joint.
        const auto walk = [&](const char* step) {
            const std::vector<std::size_t> whole = lineStartsOfWhole(text.substr(0, 12800), 290);
            h.keyChord(Key::home, KeyModifier::control);
            std::size_t joint = 0;
            for (std::size_t line = 0; line + 1 < whole.size(); ++line) {
                EXPECT_EQ(h.focusedField()->cursor, whole[line]) << step << ", line " << line;
                if (h.focusedField()->cursor != whole[line]) break;
                if (!joint && whole[line] >= 4000) joint = line;
                h.keyChord(Key::down);
                h.keyChord(Key::home);
            }
            return joint;
        };
        const std::size_t joint = walk("as opened");
        // Words typed at the end of the line before the joint, then taken away again.
        const auto toJoint = [&] {
            h.keyChord(Key::home, KeyModifier::control);
            for (std::size_t i = 0; i + 1 < joint; ++i) h.keyChord(Key::down);
            h.keyChord(Key::end);
        };
        toJoint();
        h.type(" more words here");
        walk("words typed before the joint");
        toJoint();
        for (int i = 0; i < 24; ++i) h.keyChord(Key::backspace);
        walk("characters deleted before the joint");
    }
}

// Return and a paste inside a long paragraph of a short document (under 64 K characters, where
// every line is laid out) lay out what a letter typed there does: the pieces the editor shows,
// not the whole paragraph the edit makes after the caret.
TEST(TextInput, ReturnAndPasteInALongParagraphLayOutWhatALetterDoes) {
    std::string code;
    for (int i = 0; i < 40; ++i) code += "v" + std::to_string(i) + " = f(" + std::to_string(i) + ");\n";
    std::string text = code + longLine({"alpha", "beta,", "gamma", "delta.", "epsilon"}, 56000) + "\n" + code;
    Harness h(largeEditor(text));
    ASSERT_TRUE(h.focus(h.findIdentifier("editor")));
    // Onto the paragraph's third line: nearly all of it follows the caret.
    h.keyChord(Key::home, KeyModifier::control);
    for (int i = 0; i < 42; ++i) h.keyChord(Key::down);
    const std::string original = text;
    const auto laidOutBy = [&](const std::function<void()>& edit) {
        const std::uint64_t before = talvo::ui::detail::input::textLaidOut();
        edit();
        const std::uint64_t laid = talvo::ui::detail::input::textLaidOut() - before;
        h.keyChord(Key::z, KeyModifier::control);
        EXPECT_EQ(text, original);
        return laid;
    };
    const std::uint64_t letter = laidOutBy([&] { h.type("x"); });
    const std::uint64_t ret = laidOutBy([&] { h.key(Key::return_, "\r"); });
    const std::uint64_t paste = laidOutBy([&] { h.paste("a pasted line\nand a second one "); });
    // A piece is about 4 K characters; the editor shows some 600.
    EXPECT_LE(letter, 12000u);
    EXPECT_LE(ret, letter + 1000) << "Return";
    EXPECT_LE(paste, letter + 1000) << "paste";
}

// An editor as tall as its text (in a scroll view) knows the height of every line of a long
// paragraph before it shows it: its frame holds the last line.
TEST(TextInput, AnEditorAsTallAsItsTextHoldsAllOfALongParagraph) {
    std::string text = longLine({"alpha", "beta,", "gamma", "delta.", "epsilon", "x", "function(a, b)", "ok"}, 20000);
    Harness h(ScrollView(TextEditor(Binding<std::string>::to(text))
                             .font(Font::system(13, Weight::regular, Design::monospaced))
                             .frame({.width = 300})
                             .accessibilityIdentifier("editor")));
    const Rect frame = h.findIdentifier("editor").frame;
    h.tap(Point{frame.midX(), frame.y + 20});  // the editor reaches far below the window
    ASSERT_TRUE(h.focusedField());
    EXPECT_EQ(h.focusedField()->lines, int(lineStartsOfWhole(text, 290).size()));
    h.keyChord(Key::end, KeyModifier::control);
    EXPECT_EQ(h.findIdentifier("editor").frame.height, frame.height);
    EXPECT_LE(h.focusedField()->caretRect.maxY(), h.findIdentifier("editor").frame.maxY());
}

namespace {

// The editor of a file screen: a title above an editor that takes the rest of the window. The
// text is the screen's own state, so that the screen is evaluated again after each key.
struct FileScreen {
    std::string initial;
    struct State {
        std::optional<std::string> text;
    };
    View body(Context&, State& s) const {
        if (!s.text) s.text = initial;
        return VStack(HAlign::leading, 8, {
            Text("file.txt").font(Font::headline()),
            TextEditor(Binding<std::string>::to(*s.text))
                .font(Font::system(13, Weight::regular, Design::monospaced))
                .accessibilityIdentifier("editor"),
        }).padding(16);
    }
};

// What an input method sends: a composition shown, or text committed.
InputMethodEvent fromInputMethod(std::string preedit, std::string commit = {}) {
    InputMethodEvent e;
    e.preedit = std::move(preedit);
    e.commit = std::move(commit);
    return e;
}

}  // namespace

TEST(TextInput, AnEditPaintsAgainOnlyTheRowsItChangesAndShowsWhatAFreshPaintShows) {
    // Code, a wrapped paragraph and an Arabic line, in a short file and in one long enough to
    // be laid out only where it is shown.
    std::string lines;
    for (int i = 0; i < 40; ++i) lines += "    int value" + std::to_string(i) + " = compute(" + std::to_string(i) + ");\n";
    lines += std::string("a paragraph of words that wraps ").append(120, 'w').append(" across lines of the editor\n");
    lines += "سطر عربي مع نص\n";
    for (const int repeats : {1, 300}) {
        SCOPED_TRACE("repeats " + std::to_string(repeats));
        std::string text;
        for (int r = 0; r < repeats; ++r) text += lines;
        const double scale = 3;
        Graph g(View(FileScreen{text}), Environment{}, {393, 852});
        g.setManualTime(100);
        QImage image(393 * 3, 852 * 3, QImage::Format_ARGB32_Premultiplied);
        renderInto(g, image, scale);
        g.pointerDown({200, 70});
        g.pointerUp({200, 70});
        g.key(Key::home, "", KeyModifier::control);
        g.key(Key::down, "");
        talvo::test::paintedArea(g, image, scale);
        const double row = 393 * 20.0;  // a line of the editor across the window, and a little
        struct Step {
            const char* what;
            std::function<void()> act;
            double mostRows;
        };
        const Step steps[] = {
            {"a key", [&] { g.key(0, "x"); }, 1},
            {"backspace", [&] { g.key(Key::backspace, ""); }, 1},
            {"a caret move", [&] { g.key(Key::right, ""); }, 1},
            {"a selection", [&] { g.key(Key::right, "", KeyModifier::shift); }, 1},
            {"typing over it", [&] { g.key(0, "y"); }, 1},
            {"down into the paragraph", [&] { for (int i = 0; i < 40; ++i) g.key(Key::down, ""); }, 2},
            {"a key in it (its lines from there on wrap again)", [&] { g.key(0, "z"); }, 4},
            {"a key in the Arabic line", [&] { g.key(Key::down, ""); g.key(Key::down, ""); g.key(Key::down, ""); g.key(0, "ب"); }, 2},
            {"undo", [&] { g.key(Key::z, "", KeyModifier::control); }, 2},
            {"a composition", [&] { g.inputMethod(fromInputMethod("ع")); }, 2},
            {"its commit", [&] { g.inputMethod(fromInputMethod("", "ع")); }, 2},
        };
        for (const Step& step : steps) {
            step.act();
            const double painted = talvo::test::paintedArea(g, image, scale);
            EXPECT_GT(painted, 0) << step.what;
            EXPECT_LE(painted, step.mostRows * row) << step.what;
            EXPECT_EQ(talvo::test::largestDifference(image, renderToImage(g, scale)), 0) << step.what;
        }
        // A line break moves the lines below it, and no others.
        g.key(Key::home, "", KeyModifier::control);
        talvo::test::paintedArea(g, image, scale);
        g.key(Key::down, "");
        talvo::test::paintedArea(g, image, scale);
        g.key(Key::return_, "\r");
        const Rect editor{16, 0, 361, 852};
        EXPECT_LE(talvo::test::paintedArea(g, image, scale), editor.width * 852);
        EXPECT_EQ(talvo::test::largestDifference(image, renderToImage(g, scale)), 0);
    }
}


namespace {

// The pixel columns of `frame` that the selection's tint reaches, painted at `scale`, as runs
// from left to right (first and last column of each).
std::vector<std::pair<int, int>> tintedColumns(Harness& h, const Rect& frame, double scale) {
    QImage image(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
    renderInto(h.graph(), image, scale);
    std::vector<std::pair<int, int>> runs;
    for (int x = int(frame.x * scale); x < int(frame.maxX() * scale); ++x) {
        bool tinted = false;
        // (The whole height: a glyph's stem covers the middle of its column.)
        for (int y = int(frame.y * scale); y < int(frame.maxY() * scale) && !tinted; ++y) {
            const QColor c = image.pixelColor(x, y);
            tinted = c.blue() - c.red() > 40;
        }
        if (!tinted) continue;
        if (!runs.empty() && runs.back().second >= x - 2) runs.back().second = x;
        else runs.emplace_back(x, x);
    }
    return runs;
}

}  // namespace

TEST(TextInput, ASelectionAcrossAChangeOfDirectionPaintsWhatItHolds) {
    // From the line's left edge seven steps right: "hello " and, of the Arabic word (drawn right
    // to left), its leftmost letter, which is its last; logically the selection holds everything
    // but that letter, which stands between the two pieces it shows in.
    std::string text = "hello \u0645\u0631\u062D\u0628\u0627";
    Harness h(View(Single{&text}), HarnessOptions::variant(false, false));
    const Found field = h.findField(text);
    ASSERT_TRUE(h.focus(field));
    h.key(Key::home);
    for (int i = 0; i < 7; ++i) h.keyChord(Key::right, KeyModifier::shift);
    const auto info = h.focusedField();
    ASSERT_TRUE(info);
    ASSERT_EQ(info->selectionEnd - info->selectionStart, 10u) << info->selectedText;
    constexpr double scale = 2;
    const std::vector<std::pair<int, int>> runs = tintedColumns(h, field.frame, scale);
    std::string seen;
    for (const auto& [a, z] : runs) seen += std::to_string(a) + "-" + std::to_string(z) + " ";
    ASSERT_EQ(runs.size(), 2u) << "the selection paints as one rectangle across the change of direction: " << seen;
    // The gap between them is the one letter left out, not a space's width.
    EXPECT_GT(runs[1].first - runs[0].second, int(3 * scale));
}

TEST(TextInput, ASelectionAcrossAChangeOfDirectionPaintsOnlyTheGlyphsItHolds) {
    // An Arabic sentence with two English words, which lay out left to right inside it:
    // "نص two و one كلمة" as it reads from the left. Selected from the "e" of "one" to the
    // "t" of "two": both letters are drawn in the English font, with "wo" and "on" (not
    // selected) between them, and the spaces round "و" (selected) between those.
    std::string text = "\u0643\u0644\u0645\u0629 one \u0648 two \u0646\u0635";
    const Font font = Font::system(17);
    Harness h(View(Single{&text, Axis::horizontal, [font](View v) { return v.font(font); }}),
              HarnessOptions::variant(true, false));
    const Found field = h.findField(text);
    ASSERT_TRUE(h.focus(field));
    h.key(Key::home);
    // The arrows move across the line as it is drawn: to just before the "e", then on over
    // "on", the spaces and "و" to just after the "t".
    for (int i = 0; i < 20 && h.focusedField()->cursor != 7; ++i) h.key(Key::left);
    ASSERT_EQ(h.focusedField()->cursor, 7u);
    for (int i = 0; i < 20 && !(h.focusedField()->selectionStart == 7 && h.focusedField()->selectionEnd == 12); ++i)
        h.keyChord(Key::left, KeyModifier::shift);
    const auto info = h.focusedField();
    ASSERT_EQ(info->selectionStart, 7u);
    ASSERT_EQ(info->selectionEnd, 12u) << info->selectedText;

    constexpr double scale = 2;
    // The runs in points, from the left edge of the first pixel to the right edge of the last.
    std::vector<std::pair<double, double>> runs;
    for (const auto& [a, z] : tintedColumns(h, field.frame, scale)) runs.emplace_back(a / scale, (z + 1) / scale);
    std::string seen;
    for (const auto& [a, z] : runs) seen += std::to_string(a) + "-" + std::to_string(z) + " ";
    ASSERT_EQ(runs.size(), 3u) << "the selection paints over what it does not hold: " << seen;
    // Each piece as wide as the glyphs it holds, each gap as wide as the glyphs left out.
    const QFontMetricsF m(talvo::ui::detail::qfont(font));
    const double tolerance = 1.5;
    EXPECT_NEAR(runs[0].second - runs[0].first, m.horizontalAdvance("t"), tolerance) << seen;
    EXPECT_NEAR(runs[1].first - runs[0].second, m.horizontalAdvance("wo"), tolerance) << seen;
    EXPECT_NEAR(runs[2].first - runs[1].second, m.horizontalAdvance("on"), tolerance) << seen;
    EXPECT_NEAR(runs[2].second - runs[2].first, m.horizontalAdvance("e"), tolerance) << seen;
}
