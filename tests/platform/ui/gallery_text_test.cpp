// Gallery scenes of the text inputs, in English left-to-right and Arabic right-to-left, light
// and dark, to build/snapshots/ui/<name>-<en|ar>-<light|dark>.png.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

// Builds gallery scenes of text inputs and renders each one in four variants: English and Arabic,
// each light and dark. A scene pairs a function that fills shared strings and builds a page of
// captioned cards bound to them with a function that then drives the harness by focus, keys and
// typing, so the snapshot shows a caret, a selection or a composition. The order is fixed:
// strings, view, harness, preparation, picture. A second test takes one scene from the same list
// and measures where the caret and a placeholder land when the layout direction changes.
std::string tr(bool ar, const std::string& en, const std::string& arabic) { return ar ? arabic : en; }

// Slightly off the page colour in both schemes, so a card stands out from the page: light grey on
// white, dark grey on near black.
const Color surface = Color::dynamic(Color::hex("#F2F2F5"), Color::hex("#19191D"));
const Color background = Color::dynamic(Color::hex("#FFFFFF"), Color::hex("#050507"));
const Color hairline = Color::dynamic(Color::black.opacity(0.1), Color::white.opacity(0.12));

// The strings a scene's fields are bound to; they outlive the harness.
struct Texts {
    // A scene sets the strings it wants filled and leaves the others empty; a field bound to an
    // empty string shows its placeholder.
    std::string a, b, c;
};

// The order of the modifiers matters: padding goes inside the stretched frame, and the fill and
// outline come after it, so they cover the full card width and not just the content. Both use the
// same corner radius of 14, which keeps the hairline on the edge of the fill.
View card(std::string caption, View content) {
    return VStack(HAlign::leading, 8, {
        Text(std::move(caption)).font(Font::system(12, Weight::semibold)).foregroundStyle(Color::secondary),
        content.padding(Edges::horizontal, 14).padding(Edges::vertical, 11)
            .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
            .background(surface, RoundedRectangle(14, RoundedCornerStyle::continuous))
            .overlay(RoundedRectangle(14, RoundedCornerStyle::continuous).stroke(hairline, 0.8)),
    });
}

// Fills the whole screen with the cards held at the top, so short scenes don't float in the
// middle. The background alone reaches past the safe area.
View page(std::vector<View> cards) {
    return VStack(HAlign::leading, 22, std::move(cards))
        .padding(20)
        .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top})
        .background(Fill(background).ignoresSafeArea());
}

struct Scene {
    std::string name;
    // Runs before the harness exists. It may write starting text into the strings and binds fields
    // to them by address, so the caller must keep them in place while the view is in use.
    std::function<View(bool ar, Texts&)> make;
    // Does nothing by default, so a scene that needs no input can leave it out. Without the
    // default, calling the empty function would throw std::bad_function_call.
    std::function<void(Harness&, bool ar)> prepare = [](Harness&, bool) {};
};

std::vector<Scene> scenes() {
    return {
        {"text-placeholder",
         [](bool ar, Texts& t) {
             return page({
                 card(tr(ar, "Empty field", "حقل فارغ"),
                      TextField(tr(ar, "Message Talvo", "راسل تالفو"), Binding<std::string>::to(t.a))),
                 card(tr(ar, "Search", "البحث"),
                      HStack(VAlign::center, 8, {
                          Image(Symbol{"magnifyingglass"}).foregroundStyle(Color::secondary),
                          TextField(tr(ar, "Search chats", "ابحث في المحادثات"), Binding<std::string>::to(t.b)),
                      })),
             });
         }},
        {"text-focused",
         [](bool ar, Texts& t) {
             t.a = tr(ar, "Plan a weekend in Petra", "خطط لعطلة في البتراء");
             return page({
                 card(tr(ar, "Focused, caret at the end", "مُركَّز، المؤشر في النهاية"),
                      TextField("", Binding<std::string>::to(t.a)).accessibilityIdentifier("caret")),
                 card(tr(ar, "Not focused", "غير مُركَّز"),
                      TextField(tr(ar, "Subject", "الموضوع"), Binding<std::string>::to(t.b))),
             });
         },
         [](Harness& h, bool) {
             // The field has an empty placeholder, so it is looked up by its identifier.
             h.focus(h.findIdentifier("caret"));
             h.keyChord(Key::end);
         }},
        {"text-selection",
         [](bool ar, Texts& t) {
             t.a = tr(ar, "Select this word", "حدد هذه الكلمة");
             return page({
                 card(tr(ar, "Selection by keys", "تحديد بلوحة المفاتيح"),
                      TextField("", Binding<std::string>::to(t.a)).accessibilityIdentifier("selection")),
             });
         },
         [](Harness& h, bool ar) {
             h.focus(h.findIdentifier("selection"));
             // Puts the caret at a known place first; the word selected next is then the last one,
             // "word" in the English text.
             h.keyChord(Key::end);
             // Back by one word: to the left in English, to the right in Arabic.
             h.keyChord(ar ? Key::right : Key::left, KeyModifier::control | KeyModifier::shift);
         }},
        {"text-composition",
         [](bool ar, Texts& t) {
             // The trailing space keeps the composed letters apart from the word before them.
             t.a = tr(ar, "Say ", "قل ");
             return page({
                 card(tr(ar, "Input method composing, underlined", "إدخال قيد التركيب، مسطّر"),
                      TextField("", Binding<std::string>::to(t.a)).accessibilityIdentifier("ime")),
             });
         },
         [](Harness& h, bool) {
             h.focus(h.findIdentifier("ime"));
             h.keyChord(Key::end);
             // Nothing commits the composition afterwards, so the picture is taken while it is
             // still in progress.
             h.compose("nihao");
         }},
        {"text-secure",
         [](bool ar, Texts& t) {
             t.a = "correct horse";
             return page({
                 card(tr(ar, "Password", "كلمة المرور"),
                      SecureField(tr(ar, "Password", "كلمة المرور"), Binding<std::string>::to(t.a))
                          .textContentType(TextContentType::password)
                          .accessibilityIdentifier("password")),
                 card(tr(ar, "New password", "كلمة مرور جديدة"),
                      SecureField(tr(ar, "At least 8 characters", "٨ أحرف على الأقل"), Binding<std::string>::to(t.b))),
             });
         },
         [](Harness& h, bool) { h.focus(h.findIdentifier("password")); }},
        {"text-vertical",
         [](bool ar, Texts& t) {
             return page({
                 card(tr(ar, "Grows to 3 lines of 5", "يتمدد إلى ٣ أسطر من ٥"),
                      TextField(tr(ar, "Ask anything", "اسأل أي شيء"), Binding<std::string>::to(t.a), Axis::vertical)
                          .lineLimit(1, 5)
                          .accessibilityIdentifier("composer")),
             });
         },
         [](Harness& h, bool ar) {
             h.focus(h.findIdentifier("composer"));
             // Starts from an empty string: three typed pieces with two breaks between them make
             // three lines, below the limit of 5, as long as no piece wraps.
             h.type(tr(ar, "write a short poem about the sea,", "اكتب قصيدة قصيرة عن البحر،"));
             h.keyChord(Key::return_, KeyModifier::shift);
             h.type(tr(ar, "the wind and the sand", "والريح والرمال"));
             h.keyChord(Key::return_, KeyModifier::shift);
             h.type(tr(ar, "in four lines", "في أربعة أسطر"));
         }},
        {"text-editor",
         [](bool ar, Texts& t) {
             t.a = "fn main() {\n    let greeting = \"مرحبا\";\n    for i in 0..3 {\n        println!(\"{greeting} {i}\");\n    }\n}\n";
             return page({
                 card(tr(ar, "Code, monospaced, no background", "برنامج، بخط ثابت العرض، بلا خلفية"),
                      TextEditor(Binding<std::string>::to(t.a))
                          .font(Font::system(13, Weight::regular, Design::monospaced))
                          .scrollContentBackground(Visibility::hidden)
                          .environment(LayoutDirection::leftToRight)
                          .frame({.height = 150})
                          .accessibilityIdentifier("code")),
                 card(tr(ar, "Notes, default background", "ملاحظات، الخلفية الافتراضية"),
                      TextEditor(Binding<std::string>::to(t.b)).frame({.height = 90})),
             });
         },
         [](Harness& h, bool) {
             h.focus(h.findIdentifier("code"));
             // Goes to the start of the text, down one line, then to that line's end. The caret
             // lands on the second line, where an Arabic word sits inside left-to-right code.
             h.keyChord(Key::home, KeyModifier::control);
             h.keyChord(Key::down);
             h.keyChord(Key::end);
         }},
        {"text-arabic",
         [](bool ar, Texts& t) {
             // The texts are the same in both languages; only captions and layout direction
             // change, so each mix of scripts is seen in both directions.
             t.a = "مرحبا بالعالم";
             t.b = "افتح الملف main.cpp ثم شغّل npm test";
             t.c = "Open مرحبا then run it";
             (void)ar;
             return page({
                 card("العربية", TextField("", Binding<std::string>::to(t.a))),
                 card(tr(ar, "Arabic with English", "عربي مع إنجليزي"),
                      TextField("", Binding<std::string>::to(t.b)).accessibilityIdentifier("mixed")),
                 card(tr(ar, "English with Arabic", "إنجليزي مع عربي"), TextField("", Binding<std::string>::to(t.c))),
             });
         },
         [](Harness& h, bool) {
             h.focus(h.findIdentifier("mixed"));
             // The text begins in Arabic and ends with "npm test", so its end falls after an
             // English run inside an Arabic sentence.
             h.keyChord(Key::end);
         }},
        {"text-forced-ltr",
         [](bool ar, Texts& t) {
             t.a = "https://talvo.example/share/42";
             // The direction is overridden on the first two fields only, not on their cards, so
             // the captions still follow the screen. The third field has no override and serves as
             // the comparison.
             return page({
                 card(tr(ar, "Address, always left to right", "العنوان، من اليسار إلى اليمين دائماً"),
                      TextField("https://", Binding<std::string>::to(t.a))
                          .keyboardType(KeyboardType::URL)
                          .environment(LayoutDirection::leftToRight)
                          .accessibilityIdentifier("url")),
                 card(tr(ar, "Empty address", "عنوان فارغ"),
                      TextField("https://", Binding<std::string>::to(t.b)).environment(LayoutDirection::leftToRight)),
                 card(tr(ar, "Follows the screen", "يتبع الشاشة"),
                      TextField(tr(ar, "Name", "الاسم"), Binding<std::string>::to(t.c))),
             });
         },
         [](Harness& h, bool) {
             h.focus(h.findIdentifier("url"));
             h.keyChord(Key::end);
         }},
    };
}

HarnessOptions optionsFor(bool arabic, bool dark) { return HarnessOptions::variant(arabic, dark); }

}  // namespace

TEST(GalleryText, RendersEverySceneInBothLanguagesAndSchemes) {
    const auto dir = talvo::test::snapshotDir("ui");
    for (const auto& s : scenes())
        for (bool ar : {false, true})
            for (bool dark : {false, true}) {
                // Made anew for each variant, so text typed in one doesn't carry into the next,
                // and declared before the harness so that it is destroyed after it.
                Texts texts;
                Harness h(s.make(ar, texts), optionsFor(ar, dark));
                s.prepare(h, ar);
                const std::string file = s.name + "-" + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
                // An expectation, not an assertion: one failed picture is reported by its file
                // name and the remaining variants still run.
                EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
            }
}

TEST(GalleryText, FieldsMirrorWithTheLayoutUnlessForced) {
    for (bool ar : {false, true}) {
        Texts texts;
        // Index 8 is "text-forced-ltr", counting from 0, so adding, removing or moving a scene
        // ahead of it means changing this number. The scene's own preparation is not run; the test
        // places the caret itself.
        Harness h(scenes()[8].make(ar, texts), optionsFor(ar, false));
        const Found url = h.findIdentifier("url");
        ASSERT_TRUE(h.focus(url));
        // The field holds an address, so Home must move the caret to its first character. Were the
        // field mirrored in Arabic, the caret would be near the right edge.
        h.keyChord(Key::home);
        auto info = h.focusedField();
        // Stops the test before the empty result could be dereferenced below.
        ASSERT_TRUE(info);
        // The forced field starts at the left in both languages.
        EXPECT_NEAR(info->caretRect.x, h.fieldInfo(url) ? url.frame.x : 0, 4) << ar;
        // The one that follows the screen puts its placeholder at the leading side.
        const Found name = h.findText(ar ? "الاسم" : "Name");
        ASSERT_TRUE(name);
        // The third string stays empty, so the placeholder is on screen to be measured. Its edge
        // is compared with the field's own within 1 unit: right edges in Arabic, left edges in
        // English.
        const Found field = h.findField(ar ? "الاسم" : "Name");
        if (ar) EXPECT_NEAR(name.frame.maxX(), field.frame.maxX(), 1);
        else EXPECT_NEAR(name.frame.x, field.frame.x, 1);
    }
}
