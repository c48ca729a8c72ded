// Selectable text driven through the harness: words, lines and dragged ranges in left-to-right,
// right-to-left and mixed text; handles, the Copy menu and Ctrl+C; what clears a selection;
// and that selection leaves scroll views, buttons and plain text alone.
#include <gtest/gtest.h>

#include "platform/ui/menu.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

namespace {

HarnessOptions options(bool rtl) { return HarnessOptions::variant(rtl, false); }

View selectable(const std::string& text) {
    return Text(text).font(Font::system(20)).textSelection(TextSelection::enabled).padding(40);
}

// A point inside the text at a fraction of its width, measured from its leading edge.
Point along(const Found& f, double fraction, bool rtl) {
    const double x = rtl ? f.frame.maxX() - f.frame.width * fraction : f.frame.x + f.frame.width * fraction;
    return {x, f.frame.midY()};
}

}  // namespace

TEST(TextSelection, DoubleClickTakesTheWordUnderThePointerInEveryDirection) {
    struct Case {
        const char* text;
        bool rtl;
        double at;  // from the leading edge
        const char* word;
    };
    const Case cases[] = {
        {"alpha beta gamma", false, 0.05, "alpha"},
        {"alpha beta gamma", false, 0.95, "gamma"},
        {"مرحبا بكم جميعا", true, 0.05, "مرحبا"},
        {"مرحبا بكم جميعا", true, 0.95, "جميعا"},
        // Mixed: an Arabic word inside an English sentence and the reverse.
        {"go مرحبا up", false, 0.5, "مرحبا"},
        {"هنا hello هناك", true, 0.45, "hello"},
    };
    for (const Case& c : cases) {
        Harness h(selectable(c.text), options(c.rtl));
        const Found t = h.findText(c.text);
        ASSERT_TRUE(t) << c.text;
        const Point p = along(t, c.at, c.rtl);
        h.doubleClick(p);
        const auto s = h.selection();
        EXPECT_EQ(s.text, c.word) << c.text << " at " << c.at;
        EXPECT_TRUE(s.menuShown) << c.text;
        // The handles stand at the word's visual ends, around the point clicked.
        const double lo = std::min(s.startHandle.midX(), s.endHandle.midX());
        const double hi = std::max(s.startHandle.midX(), s.endHandle.midX());
        EXPECT_LE(lo, p.x + 1) << c.text;
        EXPECT_GE(hi, p.x - 1) << c.text;
    }
}

TEST(TextSelection, TripleClickTakesTheLineAndAHeldDragSelectsFromTheLeadingEdge) {
    for (const bool rtl : {false, true}) {
        const std::string first = rtl ? "السطر الأول هنا" : "the first line";
        const std::string second = rtl ? "والسطر الثاني" : "and the second";
        Harness h(selectable(first + "\n" + second), options(rtl));
        const Found t = h.findText(first + "\n" + second);
        ASSERT_TRUE(t);
        const Point onSecond{t.frame.midX(), t.frame.y + t.frame.height * 0.75};
        h.tripleClick(onSecond);
        EXPECT_EQ(h.selectedText(), second) << rtl;

        // A held drag from the leading edge of the first line: a logical prefix of the text,
        // whichever way the line runs; past the text's end it takes everything.
        const Point lead{rtl ? t.frame.maxX() - 1 : t.frame.x + 1, t.frame.y + t.frame.height * 0.25};
        const Point mid = along(t, 0.5, rtl);
        h.tap({5, 800});  // away from the line's handles
        h.selectDrag(lead, {mid.x, lead.y});
        const std::string part = h.selectedText();
        EXPECT_FALSE(part.empty()) << rtl;
        EXPECT_EQ(first.rfind(part, 0), 0u) << rtl << " selected: " << part;
        EXPECT_LT(part.size(), first.size()) << rtl;
        h.tap({5, 800});  // a fresh drag, not one on the start handle of the part just taken
        h.selectDrag(lead, {t.frame.midX(), t.frame.maxY() + 30});
        EXPECT_EQ(h.selectedText(), first + "\n" + second) << rtl;
    }
}

TEST(TextSelection, CopyMenuAndControlCPutTheSelectionOnTheClipboardInBothLanguages) {
    for (const bool rtl : {false, true}) {
        const std::string text = rtl ? "رمز الربط 4F7Q" : "link code 4F7Q";
        Harness h(selectable(text), options(rtl));
        const Found t = h.findText(text);
        h.doubleClick(along(t, 0.97, rtl));
        auto s = h.selection();
        ASSERT_EQ(s.text, "4F7Q");
        EXPECT_EQ(s.menuTitle, rtl ? "نسخ" : "Copy");
        h.keyChord(Key::c, KeyModifier::control);
        EXPECT_EQ(h.clipboardText(), "4F7Q");

        h.tripleClick(along(t, 0.5, rtl));
        ASSERT_TRUE(h.tapCopy());
        EXPECT_EQ(h.clipboardText(), text);
        // The menu goes once it was used; the selection stays until a tap elsewhere.
        s = h.selection();
        EXPECT_TRUE(s.active);
        EXPECT_FALSE(s.menuShown);
        h.tap({5, 800});
        EXPECT_FALSE(h.selection().active);
        h.keyChord(Key::c, KeyModifier::control);
        EXPECT_EQ(h.clipboardText(), text);
    }
}

TEST(TextSelection, TheEndHandleExtendsTheSelectionByCharacter) {
    Harness h(selectable("one two three"));
    const Found t = h.findText("one two three");
    h.doubleClick(along(t, 0.05, false));
    auto s = h.selection();
    ASSERT_EQ(s.text, "one");
    h.drag({s.endHandle.midX(), s.endHandle.midY()}, {t.frame.maxX() + 20, s.endHandle.midY()});
    EXPECT_EQ(h.selectedText(), "one two three");
    // Past the start with the start handle: it stops at the text's first character.
    s = h.selection();
    h.drag({s.startHandle.midX(), s.startHandle.midY()}, {t.frame.midX(), s.startHandle.midY()});
    s = h.selection();
    EXPECT_TRUE(s.active);
    EXPECT_EQ(std::string("one two three").substr(std::size_t(s.start)), s.text);
}

TEST(TextSelection, ScrollViewsButtonsAndPlainTextKeepTheirGestures) {
    int taps = 0;
    std::vector<View> rows;
    for (int i = 0; i < 40; ++i) rows.push_back(Text("row number " + std::to_string(i)).font(Font::system(20)));
    rows.insert(rows.begin(), Button(Text("press me"), [&taps] { ++taps; }));
    rows.insert(rows.begin(), Text("plain words here").textSelection(TextSelection::disabled));
    Harness h(ScrollView(VStack(HAlign::leading, 12, rows)).textSelection(TextSelection::enabled));

    // A quick vertical drag on selectable text scrolls and selects nothing.
    const Found row = h.findText("row number 3");
    h.drag(row.center(), {row.center().x, row.center().y - 200});
    EXPECT_FALSE(h.selection().active);
    EXPECT_LT(h.findText("row number 3").frame.y, row.frame.y - 100);

    // Held first, the same drag selects and the list stays put.
    const Found moved = h.findText("row number 12");
    h.selectDrag({moved.frame.x + 1, moved.center().y}, {moved.frame.maxX() + 10, moved.center().y});
    EXPECT_EQ(h.selectedText(), "row number 12");
    EXPECT_NEAR(h.findText("row number 12").frame.y, moved.frame.y, 0.5);
    // Scrolling keeps it.
    h.scroll(moved.center(), 0, 40);
    EXPECT_TRUE(h.selection().active);

    h.scroll({200, 400}, 0, -2000);
    // The button's label takes no selection: a press on it is the button's.
    const Found button = h.findText("press me");
    h.doubleClick(button.center());
    EXPECT_EQ(taps, 2);
    EXPECT_FALSE(h.selection().active);
    // Text that opts out stays plain.
    const Found plain = h.findText("plain words here");
    h.doubleClick(plain.center());
    EXPECT_FALSE(h.selection().active);
}

TEST(TextSelection, SnapshotsShowTheHighlightHandlesAndMenu) {
    const auto dir = talvo::test::snapshotDir("ui");
    for (const bool rtl : {false, true})
        for (const bool dark : {false, true}) {
            const std::string text = rtl ? "نص يمكن تحديده ونسخه من الرد" : "Text that can be selected and copied";
            Harness h(VStack({Spacer(), selectable(text), Spacer()}), HarnessOptions::variant(rtl, dark));
            h.doubleClick(along(h.findText(text), 0.5, rtl));
            ASSERT_TRUE(h.selection().menuShown);
            const std::string file = "selectable-text-" + HarnessOptions::variantName(rtl, dark) + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}

// A terminal's output holds escapes and bells that draw nothing: a copy holds what is shown,
// tabs kept, no other control character.
TEST(TextSelection, ACopyHoldsWhatIsShownWithoutControlCharacters) {
    const std::string output = "\x1b[31mred\x1b[0m\tdone\x07\x7f end\x01";
    Harness h(selectable(output), options(false));
    const Found t = h.findText(output);
    ASSERT_TRUE(t);
    h.tripleClick(along(t, 0.5, false));
    ASSERT_TRUE(h.tapCopy());
    EXPECT_EQ(h.clipboardText(), "[31mred[0m\tdone end");
}

TEST(TextSelection, TheChromeStaysUnderAMenuOpenedAboveIt) {
    bool chosen = false;
    // The menu of the line above opens below it, over the selected text's handle.
    Harness h(VStack(HAlign::leading, 0, {Text("Menu line").contextMenu({MenuItem::button("Other", [&] { chosen = true; }),
                                                                         MenuItem::button("Another", [&] { chosen = true; })}),
                                          selectable("alpha beta gamma"), Spacer()}),
              options(false));
    const Found t = h.findText("alpha beta gamma");
    ASSERT_TRUE(t);
    h.doubleClick(along(t, 0.05, false));
    auto s = h.selection();
    ASSERT_EQ(s.text, "alpha");
    ASSERT_TRUE(s.chromeShown);
    const Rect handle = s.endHandle;
    const Found line = h.findText("Menu line");
    ASSERT_TRUE(h.secondaryClick({line.frame.x + 2, line.frame.midY()}));
    h.advance(0.6);
    ASSERT_EQ(h.presentations().size(), 1u);
    ASSERT_TRUE(h.presentations()[0].frame.intersects(handle));
    ASSERT_EQ(h.selection().text, "alpha");
    // Under the menu the handles neither show nor take a press: the menu's item where the
    // handle stands takes it.
    EXPECT_FALSE(h.selection().chromeShown);
    h.tap({handle.midX(), handle.midY()});
    h.advance(0.6);
    EXPECT_TRUE(chosen) << "the press went to a handle under the menu";
    EXPECT_TRUE(h.presentations().empty());
}
