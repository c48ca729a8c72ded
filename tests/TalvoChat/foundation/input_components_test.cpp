// The search field and the labelled field: clearing, submitting, focus colours, keyboard
// hints, forced directions and heights; with snapshots in both languages and appearances.
#include <gtest/gtest.h>

#include "TalvoChat/foundation/input_components.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/testing/harness.h"
#include "tests/support/test_support.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

HarnessOptions optionsFor(bool arabic, bool dark = false) { return HarnessOptions::variant(arabic, dark); }

// A screen owning the search text in its view state, counting searches.
struct SearchScene {
    // Points at a counter in the test, which has to outlive the harness because the submit action
    // writes through it.
    int* searches;
    // When false, the field gets an empty std::function, which stands for having no search action.
    bool withSubmit = true;
    struct State {
        std::string query;
    };
    View body(Context&, State& s) const {
        // Copied to a local so that the action captures the pointer itself and not the scene's
        // this pointer.
        int* count = searches;
        std::function<void()> submit;
        if (withSubmit) submit = [count] { ++*count; };
        // The spacer takes up the rest of the height and keeps the field at the top. The test of
        // the icon relies on this padding of 20 for its position check.
        return VStack({View(TalvoSearchField{"Search projects", Binding<std::string>::to(s.query), submit}), Spacer()}).padding(20);
    }
};

// Shows one field configured by the test. The test leaves the text unbound, and body binds it to
// the view state.
struct FieldScene {
    TalvoField field;
    struct State {
        std::string text;
    };
    View body(Context&, State& s) const {
        // body is const, so the binding is set on a copy and the configured field stays as it was.
        TalvoField f = field;
        f.text = Binding<std::string>::to(s.text);
        // The identifier covers the label and the input box together; the height and label checks
        // depend on that.
        return VStack({View(f).accessibilityIdentifier("field"), Spacer()}).padding(20);
    }
};

// Builds a field without a text binding; the caller or FieldScene has to add one. The keyboard and
// capitalisation keep their defaults unless they are set afterwards.
TalvoField field(std::string label, std::string placeholder, bool ltr, Axis axis = Axis::horizontal, bool secure = false) {
    TalvoField f;
    f.label = std::move(label);
    f.placeholder = std::move(placeholder);
    f.ltr = ltr;
    f.axis = axis;
    f.secure = secure;
    return f;
}

// The form for the snapshots. Notes and password start with text to show a two-line field and a
// secure one, while the other fields start empty and show their placeholders.
struct FormScene {
    struct State {
        std::string query, email, name, notes = "First line\nSecond line", password = "secret";
    };
    View body(Context& c, State& s) const {
        const bool ar = c.language() == "ar";
        auto tr = [ar](const char* en, const char* a) { return std::string(ar ? a : en); };
        // An address is forced left to right in both languages, and its placeholder is not
        // translated.
        TalvoField email = field(tr("E-mail", "البريد الإلكتروني"), "name@example.com", true);
        email.text = Binding<std::string>::to(s.email);
        email.keyboard = KeyboardType::emailAddress;
        email.autocapitalization = TextInputAutocapitalization::never;
        TalvoField name = field(tr("Name", "الاسم"), tr("Your name", "اسمك"), false);
        name.text = Binding<std::string>::to(s.name);
        TalvoField notes = field(tr("Notes", "ملاحظات"), tr("Anything else", "أي شيء آخر"), false, Axis::vertical);
        notes.text = Binding<std::string>::to(s.notes);
        TalvoField password = field(tr("Password", "كلمة المرور"), "", true, Axis::horizontal, true);
        password.text = Binding<std::string>::to(s.password);
        return VStack(HAlign::leading, 14, {
                   View(TalvoSearchField{tr("Search", "بحث"), Binding<std::string>::to(s.query), [] {}}),
                   View(email), View(name), View(notes), View(password), Spacer(),
               })
            .padding(20)
            .background(Fill(Theme::background).ignoresSafeArea());
    }
};

}  // namespace

// Follows one search field through typing, clearing and Return. The clear control exists only
// while there is text, so its symbol is looked up after typing and is expected to be gone after
// the tap.
TEST(InputComponents, SearchFieldClearEmptiesTheTextAndSearchesOnce) {
    int searches = 0;
    Harness h(View(SearchScene{&searches}), optionsFor(false));
    EXPECT_FALSE(h.findSymbol("xmark.circle.fill"));
    ASSERT_TRUE(h.focus(h.findField("Search projects")));
    h.type("hello world");
    // Never capitalised or corrected.
    EXPECT_EQ(h.focusedField()->text, "hello world");
    EXPECT_EQ(h.focusedField()->autocapitalization, TextInputAutocapitalization::never);
    EXPECT_TRUE(h.focusedField()->autocorrectionDisabled);
    EXPECT_EQ(h.focusedField()->submitLabel, SubmitLabel::search);
    const Found clear = h.findSymbol("xmark.circle.fill");
    ASSERT_TRUE(clear);
    h.tap(clear);
    EXPECT_EQ(searches, 1);
    // The field is found again by its placeholder, so this check does not depend on whether the
    // tap kept the focus.
    EXPECT_EQ(h.fieldInfo(h.findField("Search projects"))->text, "");
    EXPECT_FALSE(h.findSymbol("xmark.circle.fill"));

    // Return searches too.
    ASSERT_TRUE(h.focus(h.findField("Search projects")));
    h.type("x");
    h.submit();
    // One search came from the clear control and one from Return.
    EXPECT_EQ(searches, 2);

    // Without a search action the clear control only empties the text.
    int none = 0;
    // The placeholder is the same literal in the Arabic interface, so the same lookup works here.
    Harness quiet(View(SearchScene{&none, false}), optionsFor(true));
    ASSERT_TRUE(quiet.focus(quiet.findField("Search projects")));
    quiet.type("a");
    quiet.tap(quiet.findSymbol("xmark.circle.fill"));
    EXPECT_EQ(quiet.fieldInfo(quiet.findField("Search projects"))->text, "");
    quiet.focus(quiet.findField("Search projects"));
    quiet.submit();
    EXPECT_EQ(none, 0);
}

TEST(InputComponents, SearchFieldIconFollowsFocus) {
    int searches = 0;
    Harness h(View(SearchScene{&searches}), optionsFor(false));
    // Looks the symbol up anew at each call, so it reads the current colour and not that of an
    // earlier element.
    auto iconStyle = [&] { return h.findSymbol("magnifyingglass").element->environment().foreground; };
    EXPECT_EQ(iconStyle(), ShapeStyle(Hierarchy::secondary));
    ASSERT_TRUE(h.focus(h.findField("Search projects")));
    h.advance(0.2);
    EXPECT_EQ(iconStyle(), ShapeStyle(Theme::accent));
    // Return searches and leaves the field focused, so the query can be changed at once.
    h.submit();
    // Time moves on before the second reading, so a delayed loss of focus would show in the
    // colour.
    h.advance(0.2);
    EXPECT_EQ(searches, 1);
    EXPECT_EQ(iconStyle(), ShapeStyle(Theme::accent));
    // The field stands in the middle of its 40-point pill, which the scene pads by 20 below
    // the top safe area.
    const Rect field = h.findField("Search projects").frame;
    // The padding of 20 plus half of the 40-point pill puts the middle 40 below the safe area:
    // with a top inset of 50 it is at 90.
    EXPECT_NEAR(field.midY(), h.options().safeArea.top + 20 + 20, 1);
    // The text input is lower than the pill around it, so its own frame must not be taken for the
    // pill's.
    EXPECT_LT(field.height, 40);
}

// The ltr flag alone decides the direction of the input, whatever the interface language or the
// letters typed. The first two cases set it against the interface; the third has both left to
// right.
TEST(InputComponents, FieldDirectionIsForcedEitherWay) {
    struct Case {
        bool arabicUI, ltr;
        std::string typed;
        bool rightToLeft;
    };
    const std::vector<Case> cases = {
        {false, false, "plain words", true},        // English interface, free text: right to left
        {true, true, "\u0645\u0631\u062D\u0628\u0627", false},  // Arabic interface, an address: left to right
        {false, true, "name@example.com", false},
    };
    for (const auto& c : cases) {
        Harness h(View(FieldScene{field("Label", "Type here", c.ltr)}), optionsFor(c.arabicUI));
        ASSERT_TRUE(h.focus(h.findField("Type here")));
        h.type(c.typed);
        // In the second case Arabic letters are typed into an ltr field, and the field still
        // reports left to right.
        EXPECT_EQ(h.focusedField()->rightToLeft, c.rightToLeft) << c.typed;
        EXPECT_TRUE(h.focusedField()->autocorrectionDisabled);
        // The label follows the interface.
        const Found label = h.findText("Label"), box = h.findIdentifier("field");
        // In Arabic the label shares the right edge of the whole field, in English the left edge.
        if (c.arabicUI) EXPECT_NEAR(label.frame.maxX(), box.frame.maxX(), 0.6);
        else EXPECT_NEAR(label.frame.x, box.frame.x, 0.6);
    }
}

// The axis sets the minimum height, 42 or 84, and the secure flag sets the kind. A vertical secure
// field shows that the two are independent: it keeps 84 and is still secure.
TEST(InputComponents, FieldHeightsAndKinds) {
    struct Case {
        Axis axis;
        bool secure;
        double minHeight;
        TextFieldInfo::Kind kind;
    };
    for (const Case c : {Case{Axis::horizontal, false, 42, TextFieldInfo::Kind::field},
                         Case{Axis::vertical, false, 84, TextFieldInfo::Kind::field},
                         Case{Axis::vertical, true, 84, TextFieldInfo::Kind::secure},
                         Case{Axis::horizontal, true, 42, TextFieldInfo::Kind::secure}}) {
        TalvoField f = field("Label", "Type here", true, c.axis, c.secure);
        // Both settings are given explicitly to show that the field passes them on to the input.
        f.keyboard = KeyboardType::URL;
        f.autocapitalization = TextInputAutocapitalization::words;
        Harness h(View(FieldScene{f}), optionsFor(false));
        const Found input = h.findField("Type here");
        ASSERT_TRUE(input);
        const auto info = h.fieldInfo(input);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->kind, c.kind);
        EXPECT_EQ(info->keyboardType, KeyboardType::URL);
        // Capitalisation is checked for the plain kind only, so this test promises nothing about
        // it for secure fields.
        if (!c.secure) {
            EXPECT_EQ(info->autocapitalization, TextInputAutocapitalization::words);
        }
        // Takes the label and the gap of 6 off the whole height. With a label 18 high, a
        // horizontal field measures 18 + 6 + 42 = 66 and leaves 42.
        const double boxHeight = h.findIdentifier("field").frame.height - h.findText("Label").frame.height - 6;
        EXPECT_NEAR(boxHeight, c.minHeight, 0.6) << int(c.axis) << c.secure;
    }
    // The vertical field grows to eight lines, then scrolls.
    Harness h(View(FieldScene{field("Label", "Type here", true, Axis::vertical)}), optionsFor(false));
    ASSERT_TRUE(h.focus(h.findField("Type here")));
    const double before = h.findIdentifier("field").frame.height;
    std::string lines;
    // Twelve line breaks go well past the limit of eight, so the count below shows the cap and not
    // the number of lines pasted.
    for (int i = 0; i < 12; ++i) lines += "line\n";
    h.paste(lines);
    const auto info = h.focusedField();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->visibleLines, 8);
    // The height is compared with the one measured before the paste, so the check needs no
    // knowledge of the line height.
    EXPECT_GT(h.findIdentifier("field").frame.height, before + 40);
}

// Writes one picture for each pairing of language and appearance, such as
// components-form-ar-dark.png. A failed snapshot is reported by file name and the remaining ones
// still run.
TEST(InputComponents, SnapshotsInBothLanguagesAndAppearances) {
    const auto dir = talvo::test::snapshotDir("foundation");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            Harness h(View(FormScene{}), optionsFor(ar, dark));
            const std::string file = std::string("components-form-") + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}
