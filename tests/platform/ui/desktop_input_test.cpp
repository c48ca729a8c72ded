// The mouse and keyboard of a desktop window: a drag over selectable text selects at once in
// every presentation and scroll view, Shift+click extends; the secondary button and the Menu key
// open the long press's menu at the pointer (a row's swipe actions where it has none); Return in
// multi-line fields; Escape and Alt+Left go back; arrows move through menus and dialogs; the
// wheel goes to the scroller that can take it, and moves strips that scroll only sideways
// where nothing around them scrolls up and down.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "platform/async/observation.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/keyboard.h"
#include "platform/ui/list.h"
#include "platform/ui/menu.h"
#include "platform/ui/navigation.h"
#include "platform/ui/presentation.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/text_input.h"

using namespace talvo::ui;
namespace tp = talvo::platform;

namespace {

HarnessOptions options(bool rtl) {
    HarnessOptions o = HarnessOptions::variant(rtl, false);
    o.safeArea = {};
    return o;
}

const std::string kReply = "Selectable reply text for copying";

View reply() { return Text(kReply).font(Font::system(18)).textSelection(TextSelection::enabled).padding(20); }

// Where a presentation puts the reply: on the screen in a scroll view, in a sheet inside a scroll
// view of both axes (as a JSON document shows), a cover or a popover (each of which takes taps
// around its content).
struct Presenting {
    tp::Field<bool> sheet{false}, cover{false}, popover{false};
    View view() {
        std::vector<View> filler;
        for (int i = 0; i < 30; ++i) filler.push_back(Text("Filler line " + std::to_string(i)).padding(6));
        return ScrollView(VStack(HAlign::leading, 0, {reply(), VStack(HAlign::leading, 0, std::move(filler))}))
            .sheet(Binding<bool>::of(sheet), [] { return ScrollView(Axes::both, reply()); })
            .fullScreenCover(Binding<bool>::of(cover), [] { return reply(); })
            .overlay(Text("Anchor").popover(Binding<bool>::of(popover), [] { return reply(); }), Alignment::bottom);
    }
};

// From 10% to 70% of the reply's width along its first line, from its leading edge.
std::pair<Point, Point> acrossReply(const Found& t, bool rtl) {
    const double y = t.frame.y + 10;
    auto at = [&](double f) { return Point{rtl ? t.frame.maxX() - t.frame.width * f : t.frame.x + t.frame.width * f, y}; };
    return {at(0.1), at(0.7)};
}

}  // namespace

TEST(DesktopInput, AMouseDragOverTextSelectsAtOnceInEveryPresentationAndCopies) {
    struct Case {
        const char* where;
        tp::Field<bool> Presenting::*flag;  // null: on the screen itself
    };
    const Case cases[] = {{"screen", nullptr}, {"sheet", &Presenting::sheet}, {"cover", &Presenting::cover}, {"popover", &Presenting::popover}};
    for (const bool rtl : {false, true}) {
        for (const Case& c : cases) {
            Presenting p;
            Harness h(p.view(), options(rtl));
            if (c.flag) (p.*c.flag) = true;
            h.advance(0.8);
            const Found t = c.flag ? h.findPresentedText(kReply) : h.findText(kReply);
            ASSERT_TRUE(t) << c.where;
            const auto [from, to] = acrossReply(t, rtl);
            h.mouseDrag(from, to);
            const std::string picked = h.selectedText();
            // About the middle half of the line.
            EXPECT_GE(picked.size(), 12u) << c.where << " rtl " << rtl << ": " << picked;
            EXPECT_NE(kReply.find(picked), std::string::npos) << c.where;
            // Nothing scrolled or moved under the drag.
            EXPECT_EQ((c.flag ? h.findPresentedText(kReply) : h.findText(kReply)).frame.y, t.frame.y) << c.where;
            h.keyChord(Key::c, KeyModifier::control);
            EXPECT_EQ(h.clipboardText(), picked) << c.where;
        }
    }
}

TEST(DesktopInput, InAScrollViewTheWheelAndADragBesideTheTextStillScrollAndShiftClickExtends) {
    Presenting p;
    Harness h(p.view(), options(false));
    const Found t = h.findText(kReply);
    const auto [from, to] = acrossReply(t, false);
    h.mouseDrag(from, {from.x + 40, from.y});
    const std::string first = h.selectedText();
    ASSERT_FALSE(first.empty());
    // Shift+click further along moves the selection's end there; the start stays.
    h.click(to, KeyModifier::shift);
    const std::string extended = h.selectedText();
    EXPECT_GT(extended.size(), first.size());
    EXPECT_EQ(extended.substr(0, first.size()), first);

    // A drag on empty space scrolls (a filler row is plain text), and so does the wheel.
    const Found filler = h.findText("Filler line 10");
    h.mouseDrag({filler.frame.maxX() + 60, filler.frame.midY()}, {filler.frame.maxX() + 60, filler.frame.midY() - 200});
    h.advance(1);
    const double afterDrag = h.findText("Filler line 10").frame.y;
    EXPECT_LT(afterDrag, filler.frame.y - 100);
    h.wheel({200, 400}, 0, -80);
    h.advance(1);
    EXPECT_GT(h.findText("Filler line 10").frame.y, afterDrag + 40);
}

namespace {

// A chat-like list: one row with a menu, rows with swipe actions.
struct Rows {
    std::vector<std::string>* log;
    View body(Context&) const {
        auto* l = log;
        std::vector<View> rows;
        rows.push_back(Text("Menu row").contextMenu({MenuItem::button("Rename", [l] { l->push_back("rename"); }),
                                                     MenuItem::button("Remove", [l] { l->push_back("remove"); }, "", ButtonRole::destructive)}));
        rows.push_back(Text("Swipe row")
                           .swipeActions(Edge::trailing, true,
                                         {SwipeAction{"Delete", "trash", ButtonRole::destructive, std::nullopt, [l] { l->push_back("delete"); }},
                                          SwipeAction{"Pin", "pin", ButtonRole::none, Color::orange, [l] { l->push_back("pin"); }}})
                           .swipeActions(Edge::leading, false, {SwipeAction{"Rename", "pencil", ButtonRole::none, Color::blue, [l] { l->push_back("rename swipe"); }}}));
        rows.push_back(Text("Plain row"));
        return List(rows);
    }
};

// The menu rows' titles, top to bottom.
std::vector<std::string> menuTitles(Harness& h, const std::vector<std::string>& candidates) {
    std::vector<std::pair<double, std::string>> found;
    for (const auto& c : candidates)
        if (const Found f = h.findPresentedText(c)) found.push_back({f.frame.y, c});
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& [y, t] : found) out.push_back(t);
    return out;
}

}  // namespace

TEST(DesktopInput, TheSecondaryButtonOpensTheMenuAtThePointerAndSwipeActionsBecomeOne) {
    for (const bool rtl : {false, true}) {
        std::vector<std::string> log;
        Harness h(View(Rows{&log}), options(rtl));
        const Found row = h.findText("Menu row");
        const Point at{row.frame.midX(), row.frame.midY()};
        ASSERT_TRUE(h.secondaryClick(at));
        ASSERT_EQ(h.presentations().size(), 1u);
        EXPECT_EQ(h.presentations()[0].kind, "contextMenu");
        // The menu opens under the row it lifts, its leading edge at the pointer.
        const Found rename = h.findPresentedText("Rename");
        ASSERT_TRUE(rename);
        EXPECT_GT(rename.frame.y, h.findText("Menu row").frame.maxY()) << rtl;
        EXPECT_NEAR(rename.frame.y, at.y + 8, 60) << rtl;
        if (!rtl) EXPECT_NEAR(rename.frame.x, at.x + 16, 4);
        else EXPECT_NEAR(rename.frame.maxX(), at.x - 16, 4);
        ASSERT_TRUE(h.tapMenuItem("Rename"));
        EXPECT_EQ(log, std::vector<std::string>{"rename"});

        // Swipe actions, leading ones first, each side in its order; the destructive one runs.
        ASSERT_TRUE(h.secondaryClick(h.findText("Swipe row").center()));
        EXPECT_EQ(menuTitles(h, {"Rename", "Delete", "Pin"}), (std::vector<std::string>{"Rename", "Delete", "Pin"}));
        ASSERT_TRUE(h.tapMenuItem("Delete"));
        h.advance(0.5);
        EXPECT_EQ(log.back(), "delete");
        EXPECT_TRUE(h.presentations().empty());

        // A row with neither opens nothing.
        EXPECT_FALSE(h.secondaryClick(h.findText("Plain row").center()));
        EXPECT_TRUE(h.presentations().empty());

        // The Menu key opens the menu where the mouse rests.
        h.graph().hover(h.findText("Menu row").center());
        h.key(Key::menu);
        h.advance(0.5);
        ASSERT_EQ(h.presentations().size(), 1u);
        EXPECT_EQ(h.presentations()[0].kind, "contextMenu");
    }
}

TEST(DesktopInput, UpAndDownMoveThroughAMenuOrDialogAndReturnChooses) {
    std::vector<std::string> log;
    tp::Field<bool> dialog{false};
    auto* l = &log;
    View v = VStack(HAlign::center, 20, {
                 Text("Menu row").contextMenu({MenuItem::button("One", [l] { l->push_back("one"); }),
                                               MenuItem::button("Two", [l] { l->push_back("two"); }),
                                               MenuItem::button("Three", [l] { l->push_back("three"); })}),
             }).confirmationDialog("Choose", Binding<bool>::of(dialog), DialogVisibility::visible,
                                   {{"Keep", ButtonRole::none, [l] { l->push_back("keep"); }},
                                    {"Drop", ButtonRole::destructive, [l] { l->push_back("drop"); }}});
    Harness h(v, options(false));
    ASSERT_TRUE(h.secondaryClick(h.findText("Menu row").center()));
    h.key(Key::down);
    h.key(Key::down);
    h.key(Key::up);
    h.key(Key::down);
    h.key(Key::return_, "\r");
    h.advance(0.5);
    EXPECT_EQ(log, std::vector<std::string>{"two"});
    EXPECT_TRUE(h.presentations().empty());

    dialog = true;
    h.advance(0.6);
    h.key(Key::down);
    h.key(Key::down);
    h.key(Key::return_, "\r");
    h.advance(0.5);
    EXPECT_EQ(log.back(), "drop");
}

TEST(DesktopInput, ReturnInAMultiLineFieldAddsALineUnlessItHasASubmitAction) {
    struct Case {
        const char* name;
        Axis axis;
        bool submitAction;
        int modifiers;
        const char* text;  // after "ab" and the key
        int submits;
    };
    const Case cases[] = {
        {"multi-line, no submit action", Axis::vertical, false, KeyModifier::none, "ab\n", 0},
        {"multi-line with one", Axis::vertical, true, KeyModifier::none, "ab", 1},
        {"multi-line with one, Shift", Axis::vertical, true, KeyModifier::shift, "ab\n", 0},
        {"single line with one", Axis::horizontal, true, KeyModifier::none, "ab", 1},
    };
    for (const Case& c : cases) {
        tp::Field<std::string> text{""};
        int submits = 0;
        View field = TextField("Message", Binding<std::string>::of(text), c.axis);
        if (c.submitAction) field = field.onSubmit([&submits] { ++submits; });
        Harness h(field.padding(20), options(false));
        ASSERT_TRUE(h.focus(h.findField("Message"))) << c.name;
        h.type("ab");
        h.graph().key(Key::return_, "\r", c.modifiers);
        h.update();
        EXPECT_EQ(text.peek(), c.text) << c.name;
        EXPECT_EQ(submits, c.submits) << c.name;
        // Where a line was added, typing goes on in the field.
        if (!c.submits) {
            EXPECT_TRUE(h.focusedField()) << c.name;
        }
    }
}

namespace {
// A command line whose screen binds the field's focus and reads the command (as a terminal does).
struct Console {
    tp::Field<std::string>* command;
    std::vector<std::string>* ran;
    FocusState<bool> focus;
    View body(Context&) const {
        auto* cmd = command;
        auto* r = ran;
        const bool ready = !command->get().empty();
        return VStack(HAlign::leading, 8, {
            TextField("Command", Binding<std::string>::of(*command)).focused(focus).onSubmit([cmd, r] {
                r->push_back(cmd->peek());
                *cmd = std::string();
            }),
            Text(ready ? "ready" : "empty"),
        }).padding(20);
    }
};
}  // namespace

TEST(DesktopInput, SubmittingKeepsFocusInAFieldWhoseFocusTheScreenBinds) {
    tp::Field<std::string> command{""};
    std::vector<std::string> ran;
    Console console{&command, &ran, {}};
    Harness h(View(console), options(false));
    ASSERT_TRUE(h.focus(h.findField("Command")));
    h.type("ls");
    h.submit();
    h.type("pwd");
    h.submit();
    EXPECT_EQ(ran, (std::vector<std::string>{"ls", "pwd"}));
    EXPECT_TRUE(console.focus.get());
}

namespace {
struct Pushed {
    tp::Field<bool> sheet{false};
    View view() {
        return NavigationStack(
            VStack(HAlign::center, 10, {
                NavigationLink(Text("Open detail"), std::function<View()>([this] {
                    return VStack(HAlign::center, 10, {Text("Detail body"), TextField("Note", Binding<std::string>::constant(""))})
                        .navigationTitle("Detail")
                        .sheet(Binding<bool>::of(sheet), [] { return Text("Sheet body"); });
                })),
            }).navigationTitle("Home"));
    }
};
}  // namespace

TEST(DesktopInput, EscapeClosesThePresentationThenGoesBackAsAltLeftDoes) {
    Pushed p;
    Harness h(p.view(), options(false));
    auto open = [&] {
        h.tap(h.findText("Open detail"));
        h.advance(1);
        ASSERT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", "Detail"}));
    };
    open();
    p.sheet = true;
    h.advance(1);
    h.key(Key::escape);
    h.advance(1);
    EXPECT_TRUE(h.presentations().empty());
    EXPECT_EQ(h.navigationTitles().size(), 2u);  // the sheet went, the screen stays
    h.key(Key::escape);
    h.advance(1);
    EXPECT_EQ(h.navigationTitles(), std::vector<std::string>{"Home"});

    open();
    h.keyChord(Key::left, KeyModifier::alt);
    h.advance(1);
    EXPECT_EQ(h.navigationTitles(), std::vector<std::string>{"Home"});
    // In a text field Alt+Left moves the cursor instead.
    open();
    ASSERT_TRUE(h.focus(h.findField("Note")));
    h.keyChord(Key::left, KeyModifier::alt);
    h.advance(1);
    EXPECT_EQ(h.navigationTitles().size(), 2u);
}

// A pushed screen's text running up to the window's edge, where the back swipe waits: a
// mouse drag from its first letters selects and goes nowhere (the swipe itself: navigation_test).
TEST(DesktopInput, AMouseDragFromTextAtAPushedScreensEdgeSelectsInsteadOfGoingBack) {
    for (const bool rtl : {false, true}) {
        View detail = VStack(HAlign::leading, 0, {
                          Text(kReply).font(Font::system(18)).textSelection(TextSelection::enabled).padding(Edges::horizontal, 6),
                          Spacer(),
                      })
                          .frame({.maxWidth = Infinity, .alignment = Alignment::leading})
                          .navigationTitle("Detail");
        Harness h(NavigationStack(NavigationLink(Text("Open detail"), std::function<View()>([detail] { return detail; }))
                                      .navigationTitle("Home")),
                  options(rtl));
        h.tap(h.findText("Open detail"));
        h.advance(1);
        const Found t = h.findText(kReply);
        ASSERT_TRUE(t);
        const double y = t.frame.y + 10;
        const Point from{rtl ? t.frame.maxX() - 3 : t.frame.x + 3, y};
        const Point to{rtl ? t.frame.maxX() - 200 : t.frame.x + 200, y};
        h.mouseDrag(from, to);
        h.advance(1);
        EXPECT_EQ(h.navigationTitles(), (std::vector<std::string>{"Home", "Detail"})) << "rtl " << rtl;
        EXPECT_GE(h.selectedText().size(), 8u) << "rtl " << rtl << ": " << h.selectedText();
    }
}

// A strip of chips and a box of lines that scroll inside a page of lines, or a strip on its own.
View wheelPage(int pageLines, bool withBox) {
    std::vector<View> chips;
    for (int i = 0; i < 20; ++i) chips.push_back(Text("Chip " + std::to_string(i)).padding(10));
    std::vector<View> boxLines, lines;
    for (int i = 0; i < 20; ++i) boxLines.push_back(Text("Box line " + std::to_string(i)).padding(6));
    for (int i = 0; i < pageLines; ++i) lines.push_back(Text("Line " + std::to_string(i)).padding(6));
    std::vector<View> page{ScrollView(Axes::horizontal, HStack(VAlign::center, 4, std::move(chips))).frame({.height = 50})};
    if (withBox) {
        page.push_back(ScrollView(VStack(HAlign::leading, 0, std::move(boxLines))).frame({.height = 120}).accessibilityLabel("box"));
        page.push_back(ScrollView(Text("Fits").padding(6)).frame({.height = 60}));
    }
    page.push_back(VStack(HAlign::leading, 0, std::move(lines)));
    return ScrollView(VStack(HAlign::leading, 0, std::move(page)));
}

TEST(DesktopInput, TheWheelGoesToTheScrollerThatCanTakeItAndTheRestGoesOutward) {
    for (const bool rtl : {false, true}) {
        SCOPED_TRACE(rtl ? "right to left" : "left to right");
        const double toEnd = rtl ? 1 : -1;  // how a chip moves as the strip goes toward its reading end
        {
            // On its own (the page fits) a strip takes a vertical turn sideways.
            Harness h(wheelPage(3, false), options(rtl));
            const Found chip = h.findText("Chip 0");
            h.wheel(chip.center(), 0, 60);
            EXPECT_NEAR(h.findText("Chip 0").frame.x - chip.frame.x, 60 * toEnd, 1);
        }
        Harness h(wheelPage(40, true), options(rtl));
        const Found chip = h.findText("Chip 0");
        const double line = h.findText("Line 5").frame.y, box = h.findText("Box line 0").frame.y;
        auto pageMoved = [&] { return line - h.findText("Line 5").frame.y; };
        // Inside a page that scrolls, the strip hands a vertical turn to the page...
        h.wheel(chip.center(), 0, 20);
        EXPECT_NEAR(pageMoved(), 20, 0.5);
        EXPECT_EQ(h.findText("Chip 0").frame.x, chip.frame.x);
        // ...and a turn upward past the page's top moves nothing.
        h.wheel(h.findText("Chip 0").center(), 0, -200);
        EXPECT_NEAR(pageMoved(), 0, 0.5);
        // Shift and a sideways turn still move the strip.
        h.wheel(h.findText("Chip 0").center(), 0, 30, KeyModifier::shift);
        EXPECT_NEAR(h.findText("Chip 0").frame.x - chip.frame.x, 30 * toEnd, 1);
        h.wheel(h.findText("Chip 3").center(), rtl ? -20 : 20, 0);
        EXPECT_NEAR(h.findText("Chip 0").frame.x - chip.frame.x, 50 * toEnd, 1);
        EXPECT_NEAR(pageMoved(), 0, 0.5);
        // Shift turns a wheel over the page sideways: the page does not scroll down.
        h.wheel(h.findText("Line 5").center(), 0, 60, KeyModifier::shift);
        EXPECT_NEAR(pageMoved(), 0, 0.5);
        // A box that scrolls the same way takes the turn, and at its end hands the rest on.
        const Found boxLine = h.findText("Box line 2");
        h.wheel(boxLine.center(), 0, 40);
        EXPECT_NEAR(box - h.findText("Box line 0").frame.y, 40, 0.5);
        EXPECT_NEAR(pageMoved(), 0, 0.5);
        const double boxEnd = h.findText("Box line 19").frame.maxY() + 6 - h.findLabel("box").frame.maxY();  // what the box has left
        h.wheel(boxLine.center(), 0, boxEnd + 25);
        EXPECT_NEAR(pageMoved(), 25, 0.5);
        // Content that fits takes none of it.
        h.wheel(h.findText("Fits").center(), 0, 30);
        EXPECT_NEAR(pageMoved(), 55, 0.5);
    }
}

TEST(DesktopInput, TheBackSwipesStripTakesNoWheel) {
    for (const bool rtl : {false, true}) {
        std::vector<View> lines;
        for (int i = 0; i < 60; ++i) lines.push_back(Text("Line " + std::to_string(i)).padding(6));
        const View detail = ScrollView(VStack(HAlign::leading, 0, std::move(lines))).navigationTitle("Detail");
        auto pushed = [&] {
            auto h = std::make_unique<Harness>(
                NavigationStack(NavigationLink(Text("Open detail"), std::function<View()>([detail] { return detail; }))
                                    .navigationTitle("Home")),
                options(rtl));
            h->tap(h->findText("Open detail"));
            h->advance(1);
            return h;
        };
        // A turn over the strip at the leading edge moves the screen as one in its middle does.
        auto edge = pushed(), middle = pushed();
        const double line = edge->findText("Line 10").frame.y;
        edge->wheel({rtl ? 393 - 6.0 : 6.0, 400}, 0, 80);
        middle->wheel({196, 400}, 0, 80);
        EXPECT_GT(line - edge->findText("Line 10").frame.y, 40) << "rtl " << rtl;
        EXPECT_EQ(edge->findText("Line 10").frame.y, middle->findText("Line 10").frame.y) << "rtl " << rtl;
    }
}

TEST(DesktopInput, DroppedFilesGoToTheViewUnderThePointerElseTheScreensAndNeverUnderASheet) {
    std::vector<std::string> onTile, onScreen;
    tp::Field<bool> sheet{false};
    auto root = [&](bool withScreen) {
        View tile = Text("Drop tile").padding(30).onDropFiles([&](std::vector<std::string> p) { onTile = std::move(p); });
        View screen = VStack(HAlign::center, 40, {tile, Text("Elsewhere"), Spacer()}).frame({.maxWidth = Infinity});
        if (withScreen)
            screen = screen.onDropFiles([&](std::vector<std::string> p) { onScreen = std::move(p); }, DropArea::screen);
        return screen.sheet(Binding<bool>::of(sheet), [] { return Text("Sheet"); });
    };
    Harness h(root(true), options(false));
    EXPECT_TRUE(h.dropFiles(h.findText("Drop tile").center(), {"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(onTile, (std::vector<std::string>{"/tmp/a.png", "/tmp/b.png"})) << "in the order dragged";
    EXPECT_TRUE(onScreen.empty()) << "the innermost view takes them";
    EXPECT_TRUE(h.graph().takesFilesAt(h.findText("Elsewhere").center()));
    EXPECT_TRUE(h.dropFiles(h.findText("Elsewhere").center(), {"/tmp/c.png"}));
    EXPECT_EQ(onScreen, (std::vector<std::string>{"/tmp/c.png"}));

    // A sheet over the screen takes no files, and nothing under it does.
    sheet = true;
    h.advance(1);
    onScreen.clear();
    EXPECT_FALSE(h.graph().takesFilesAt({196, 600}));
    EXPECT_FALSE(h.dropFiles({196, 600}, {"/tmp/d.png"}));
    EXPECT_TRUE(onScreen.empty());

    // Without a screen-wide view a drop beside the tile finds nobody.
    Harness plainScreen(root(false), options(false));
    EXPECT_FALSE(plainScreen.dropFiles(plainScreen.findText("Elsewhere").center(), {"/tmp/e.png"}));
}

TEST(DesktopInput, PasteHandsAPictureOnTheClipboardToTheFieldsImageActionAndTextStillWins) {
    tp::Field<std::string> text{std::string()};
    std::vector<std::string> pasted;
    Harness h(TextField("Message", Binding<std::string>::of(text))
                  .onPasteImage([&](std::string image) { pasted.push_back(std::move(image)); })
                  .padding(20),
              options(false));
    ASSERT_TRUE(h.focus(h.findField("Message")));
    tp::setPasteboardImage("\x89PNG pretend bytes", "image/png");
    h.keyChord(Key::v, KeyModifier::control);
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(pasted[0], "\x89PNG pretend bytes") << "the bytes as the clipboard offered them";
    EXPECT_EQ(text.peek(), "");

    h.paste("words");
    EXPECT_EQ(text.peek(), "words");
    EXPECT_EQ(pasted.size(), 1u) << "text on the clipboard is pasted as text";
}
