// Text fields, secure fields and the editor driven through the harness: typing, selection,
// clipboard, undo, composition, focus state, submit, keyboard dismissal and bad input.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "platform/ui/harness.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"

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
    EXPECT_EQ(name, "Ada lovelace");  // sentences by default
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
