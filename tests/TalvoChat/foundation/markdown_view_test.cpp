// The markdown message view: blocks, the streaming cursor, code blocks with their copy button
// on the manual clock, tables, inline runs and which links a reply may open; with snapshots in
// both languages and both appearances in build/snapshots/foundation/.
#include <gtest/gtest.h>

#include <memory>

#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/clock.h"
#include "platform/async/observation.h"
#include "platform/async/testing.h"
#include "platform/system/haptics.h"
#include "platform/system/pasteboard.h"
#include "platform/ui/detail/core.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/testing/recording.h"
#include "tests/support/test_support.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

HarnessOptions optionsFor(bool arabic, bool dark = false, Size size = {393, 852}) { return HarnessOptions::variant(arabic, dark, size); }

// A reply whose text and streaming flag a test changes, as the chat store does.
struct Reply {
    platform::Field<std::string> text;
    platform::Field<bool> streaming{false};
};

struct ReplyScene {
    Reply* reply;
    View body(Context&) const {
        return View(MarkdownMessageView{reply->text(), reply->streaming()}).padding(16);
    }
};

std::vector<std::string> texts(Harness& h) {
    std::vector<std::string> out;
    for (const auto& f : h.allTexts()) out.push_back(f.text);
    return out;
}

// The texts laid out where they are drawn: those in rows that a lazy stack keeps out of sight
// keep the frames they had.
std::vector<Found> placedTexts(Harness& h) {
    std::vector<Found> out;
    for (const Found& f : h.allTexts()) {
        bool parked = false;
        for (const ui::detail::Element* e = f.element; e && !parked; e = e->parent) parked = e->frame.x < -1e6;
        if (!parked) out.push_back(f);
    }
    return out;
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// Installs a manual clock for the test's lifetime, and an empty record of haptics.
class ManualTime {
public:
    ManualTime() {
        platform::setCurrentClock(&clock);
        platform::clearRecordedHaptics();
    }
    ~ManualTime() { platform::setCurrentClock(nullptr); }
    platform::ManualClock clock;
};

const char* const sampleReply =
    "# Getting started\n"
    "Install the **command line** tool, then run `talvo init` in *your* project. See "
    "[the guide](https://example.com/guide).\n\n"
    "## Steps\n"
    "1. Create a key\n2. Save it in `~/.talvo`\n3. Run the check\n\n"
    "- fast\n- private\n\n"
    "> Keys never leave the device.\n\n"
    "```swift\nlet client = Talvo(key: key)\nclient.start()\n```\n\n"
    "| Plan | Price | Limit |\n|---|---|---|\n| Free | $0 | 20 |\n| Pro | $20 | 1000 |\n| Team | $50 |\n\n"
    "---\n\n"
    "\u0647\u0630\u0627 \u0646\u0635 **\u0639\u0631\u0628\u064A** \u0645\u0639 `\u0643\u0648\u062F`.";

}  // namespace

TEST(MarkdownView, InlineRunsTakeTheirFacesAndLinksTheAccent) {
    const auto runs = inlineMarkdown("**strong** *em* ***both*** `code` [link](https://example.com) ~~gone~~");
    auto find = [&](const std::string& text) -> const TextRun* {
        for (const auto& r : runs)
            if (r.text == text) return &r;
        return nullptr;
    };
    ASSERT_TRUE(find("strong") && find("em") && find("both") && find("code") && find("link"));
    EXPECT_EQ(find("strong")->font, Font::system(16.5, Weight::semibold));
    EXPECT_EQ(find("em")->font, markdownBodyFont().italic());
    EXPECT_EQ(find("both")->font, Font::system(16.5, Weight::semibold));  // strong wins, not italic
    EXPECT_EQ(find("code")->font, markdownCodeFont());
    EXPECT_EQ(find("code")->background, Theme::surface);
    EXPECT_EQ(find("link")->color, Theme::accent);
    EXPECT_EQ(find("link")->link, "https://example.com");
    EXPECT_FALSE(find("link")->font);
    EXPECT_EQ(markdownCodeFont(), Font::system(15, Weight::regular, Design::monospaced));
    EXPECT_EQ(markdownBodyFont(), Font::system(16.5));
    // Unclosed syntax stays literal.
    const auto literal = inlineMarkdown("a *b `c");
    ASSERT_EQ(literal.size(), 1u);
    EXPECT_EQ(literal[0].text, "a *b `c");
}

TEST(MarkdownView, TheCursorLandsWhereTheTextEnds) {
    struct Case {
        std::string text;
        bool streaming;
        std::vector<std::string> expected;  // texts that must be drawn
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        {"", true, {"▍"}, {}},
        {"Hello", true, {"Hello ▍"}, {}},
        {"Hello", false, {"Hello"}, {"Hello ▍"}},
        {"```sh\necho hi", true, {"echo hi ▍", "sh"}, {}},
        {"```sh", true, {"sh ▍"}, {}},                         // the cursor joins the fence's label
        {"```sh\necho hi\n```", true, {"echo hi"}, {"▍"}},   // a closing fence swallows it
        {"- one\n- two\n", true, {"one", "two", "▍"}, {}},      // on a line of its own below the list
    };
    for (const auto& c : cases) {
        Reply reply;
        reply.text = c.text;
        reply.streaming = c.streaming;
        Harness h(View(ReplyScene{&reply}), optionsFor(false));
        const auto shown = texts(h);
        for (const auto& e : c.expected) EXPECT_TRUE(contains(shown, e)) << c.text << " -> " << e;
        for (const auto& a : c.absent) EXPECT_FALSE(h.findTextContaining(a)) << c.text << " !-> " << a;
    }
    Reply empty;
    Harness h(View(ReplyScene{&empty}), optionsFor(false));
    EXPECT_TRUE(h.allTexts().empty());
}

TEST(MarkdownView, ListsNumberFromOneInTheInterfaceLocale) {
    Reply reply;
    reply.text = "5. five\n6. six\n7. seven";
    Harness en(View(ReplyScene{&reply}), optionsFor(false));
    for (const char* marker : {"1.", "2.", "3."}) EXPECT_TRUE(en.findText(marker)) << marker;
    EXPECT_FALSE(en.findText("5."));
    // The markers share a trailing edge, at least 17 points wide.
    EXPECT_NEAR(en.findText("1.").frame.maxX(), en.findText("3.").frame.maxX(), 0.5);
    EXPECT_LT(en.findText("1.").frame.maxX(), en.findText("five").frame.x);
    Harness ar(View(ReplyScene{&reply}), optionsFor(true));
    EXPECT_TRUE(ar.findText("\u0661."));
    EXPECT_TRUE(ar.findText("\u0663."));
    // Right to left: the marker stands right of its item.
    EXPECT_GT(ar.findText("\u0661.").frame.x, ar.findText("five").frame.maxX());
}

TEST(MarkdownView, TablesShowOneCellPerHeader) {
    Reply reply;
    reply.text = "| A | B | C |\n|---|---|---|\n| 1 | 2 |\n| x | y | z | extra |";
    Harness h(View(ReplyScene{&reply}), optionsFor(false));
    for (const char* t : {"A", "B", "C", "1", "2", "x", "y", "z"}) EXPECT_TRUE(h.findText(t)) << t;
    EXPECT_FALSE(h.findText("extra"));
    // The short row is filled with an empty cell, as wide as the others.
    int empties = 0;
    for (const auto& f : h.allTexts())
        if (f.text.empty()) ++empties;
    EXPECT_EQ(empties, 1);
    EXPECT_NEAR(h.findText("A").frame.x, h.findText("1").frame.x, 0.5);
    EXPECT_GE(h.findText("C").frame.x - h.findText("B").frame.x, 118 + 24 - 0.5);

    // A cell too long for its column stays on one line inside its row; the columns line up.
    Reply wide;
    wide.text = "| A | B |\n|---|---|\n| " + std::string(40, 'w') + " " + std::string(40, 'v') + " | y |\n| z | q |";
    Harness t(View(ReplyScene{&wide}), optionsFor(false));
    const Found longCell = t.findTextContaining("www"), y = t.findText("y"), z = t.findText("z"), q = t.findText("q");
    ASSERT_TRUE(longCell && y && z && q);
    EXPECT_NEAR(longCell.frame.height, y.frame.height, 0.5);
    EXPECT_LE(longCell.frame.width, 220);
    EXPECT_GE(z.frame.y, longCell.frame.maxY() + 9 + 9 - 0.5);
    EXPECT_NEAR(y.frame.x, q.frame.x, 0.5);
    EXPECT_NEAR(t.findText("B").frame.x, q.frame.x, 0.5);
}

TEST(MarkdownView, CodeBlockLabelsAndTheirDirection) {
    EXPECT_EQ(CodeBlockView::label(std::nullopt), "code");
    EXPECT_EQ(CodeBlockView::label(""), "code");
    EXPECT_EQ(CodeBlockView::label("JSON"), "json");
    EXPECT_EQ(CodeBlockView::label("C++"), "c++");
    for (bool arabic : {false, true}) {
        Reply reply;
        reply.text = "```\nprint(1)\n```";
        Harness h(View(ReplyScene{&reply}), optionsFor(arabic));
        const Found copy = h.findIdentifier("code.copy");
        const Found label = h.findText("code");
        ASSERT_TRUE(copy && label);
        // Left to right in both languages: the label at the left, the button at the right end.
        EXPECT_LT(label.frame.x, copy.frame.x) << arabic;
        EXPECT_NEAR(copy.frame.maxX(), 393 - 16 - 14, 1.0) << arabic;
        EXPECT_TRUE(h.findText(arabic ? "نسخ" : "Copy"));
    }
}

TEST(MarkdownView, CopyPutsTheCodeOnThePasteboardAndShowsCopiedForATime) {
    ManualTime time;
    Reply reply;
    reply.text = "```py\nprint(1)";
    reply.streaming = true;
    Harness h(View(ReplyScene{&reply}), optionsFor(true));
    h.tap(h.findIdentifier("code.copy"));
    // Streaming: the cursor is part of the code, and is copied too.
    EXPECT_EQ(platform::pasteboardString(), "print(1) \u258D");
    EXPECT_EQ(platform::recordedHaptics(), std::vector<platform::Haptic>{platform::Haptic::impactLight});
    EXPECT_TRUE(h.findText("تم النسخ"));
    EXPECT_TRUE(h.findSymbol("checkmark"));

    // The code grows while streaming: same block, the state stays.
    reply.text = "```py\nprint(1)\nprint(2)";
    h.advance(1.0);
    EXPECT_TRUE(h.findText("تم النسخ"));
    // A second copy does not extend the first one's time.
    h.tap(h.findIdentifier("code.copy"));
    EXPECT_EQ(platform::recordedHaptics().size(), 2u);
    h.advance(0.55);
    EXPECT_TRUE(h.findText("تم النسخ"));
    h.advance(0.1);
    EXPECT_TRUE(h.findText("نسخ"));
    EXPECT_TRUE(h.findSymbol("doc.on.doc"));
    h.advance(1.0);
    EXPECT_TRUE(h.findText("نسخ"));
}

TEST(MarkdownView, ABlockThatChangesKindStartsWithFreshState) {
    ManualTime time;
    Reply reply;
    reply.text = "```\nx";
    Harness h(View(ReplyScene{&reply}), optionsFor(false));
    h.tap(h.findIdentifier("code.copy"));
    EXPECT_TRUE(h.findText("Copied"));
    reply.text = "plain";
    h.update();
    reply.text = "```\nx";
    h.update();
    EXPECT_TRUE(h.findText("Copy"));
}

TEST(MarkdownView, AStreamedPieceEvaluatesOnlyTheBlockItChanges) {
    Reply reply;
    reply.streaming = true;
    std::string text;
    for (int i = 0; i < 30; ++i) text += "Paragraph number " + std::to_string(i) + " of the reply.\n\n";
    text += "```cpp\nint x = 1;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\nThe last";
    reply.text = text;
    Harness h(View(ReplyScene{&reply}), optionsFor(false));
    const Found first = h.findText("Paragraph number 0 of the reply.");
    const Found code = h.findText("int x = 1;");
    ASSERT_TRUE(first && code);

    recording::start(h);
    reply.text = text + " paragraph grows";
    h.update();
    EXPECT_EQ(recording::evaluatedCount(h, "talvo::MarkdownBlockView"), 1u) << "only the block the piece changed";
    EXPECT_EQ(recording::rowsRebuilt(h), 1u);
    EXPECT_EQ(recording::evaluatedCount(h, "talvo::CodeBlockView"), 0u);
    EXPECT_EQ(recording::evaluatedCount(h, "talvo::MarkdownTableView"), 0u);
    EXPECT_TRUE(h.findTextContaining("The last paragraph grows"));
    // Earlier blocks keep their views (and with them their text layouts).
    EXPECT_EQ(h.findText("Paragraph number 0 of the reply.").element, first.element);
    EXPECT_EQ(h.findText("int x = 1;").element, code.element);

    // A piece that starts a new block evaluates that one, and the one it ended once more.
    recording::start(h);
    reply.text = text + " paragraph grows\n\n- a bullet";
    h.update();
    EXPECT_LE(recording::evaluatedCount(h, "talvo::MarkdownBlockView"), 2u);
    EXPECT_EQ(recording::rowsRebuilt(h), 2u) << "the block it ended and the one it started";
    EXPECT_TRUE(h.findTextContaining("a bullet"));
    EXPECT_EQ(h.findText("Paragraph number 0 of the reply.").element, first.element);

    // A text changed before its end (a retry) shows the new text in full.
    reply.text = "Another answer\n\n- with a list";
    h.update();
    EXPECT_TRUE(h.findTextContaining("Another answer"));
    EXPECT_FALSE(h.findTextContaining("Paragraph number 0"));
}

// A piece at the end of a long reply walks little more layout than one at the end of a
// short one: the blocks before it are rows of a lazy stack that are neither evaluated nor laid
// out again, where one stack of all blocks would visit each of them several times a piece.
// The blocks stand as they would in one stack, down to the growing last one.
TEST(MarkdownView, APieceLaysOutAboutTheSameAtAnyReplyLength) {
    struct Streamed {
        Reply reply;
        std::unique_ptr<Harness> h;
        std::uint64_t visitsPerPiece = 0;
    };
    auto stream = [](int paragraphs) {
        auto s = std::make_unique<Streamed>();
        std::string text;
        for (int i = 0; i < paragraphs; ++i) text += "Paragraph " + std::to_string(i) + " says a little more.\n\n";
        text += "The last";
        s->reply.streaming = true;
        s->reply.text = text;
        s->h = std::make_unique<Harness>(ScrollView(View(ReplyScene{&s->reply})), optionsFor(false));
        recording::start(*s->h);
        for (int piece = 0; piece < 4; ++piece) {
            text += " word";
            s->reply.text = text;
            s->h->update();
        }
        s->visitsPerPiece = recording::layoutVisits(*s->h) / 4;
        return s;
    };
    const auto shortReply = stream(64);
    const auto longReply = stream(1408);
    EXPECT_LT(longReply->visitsPerPiece, 1408u / 3) << shortReply->visitsPerPiece << " at 64 blocks";
    EXPECT_LT(longReply->visitsPerPiece, 8 * shortReply->visitsPerPiece);

    Harness& h = *longReply->h;
    const auto y = [&](int i) { return h.findText("Paragraph " + std::to_string(i) + " says a little more.").frame.y; };
    const double step = y(1) - y(0);
    EXPECT_GT(step, 14);
    EXPECT_NEAR(y(32) - y(31), step, 1e-6);
    h.scroll({8, 400}, 0, 1e7);
    EXPECT_NEAR(y(1407) - y(1380), 27 * step, 1e-6);
    const Found last = h.findTextContaining("The last word word word word");
    ASSERT_TRUE(last);
    EXPECT_NEAR(last.frame.y - y(1407), step, 1e-6);
}

// A long reply streamed piece by piece into a view that follows its end, so that everything
// above the growing block moves on every piece: each text laid out then sits where a fresh
// layout of the same text puts it, in both directions. (Views moved whole add up their moves,
// so they may differ from a fresh layout in the last bits of a coordinate, never more.)
TEST(MarkdownView, AfterManyPiecesEveryBlockSitsWhereAFreshLayoutPutsIt) {
    std::string full;
    while (full.size() < 12000) full += std::string(sampleReply) + "\n\nMore text after the section.\n\n";
    for (bool arabic : {false, true}) {
        Reply reply;
        reply.streaming = true;
        const std::size_t start = 9000;
        reply.text = full.substr(0, start);
        auto scene = [&] { return ScrollView(View(ReplyScene{&reply})).defaultScrollAnchor(UnitPoint::bottom); };
        Harness streamed(scene(), optionsFor(arabic));
        std::size_t end = start;
        for (int piece = 0; piece < 150 && end < full.size(); ++piece) {
            end = std::min(full.size(), end + 17);
            while (end < full.size() && (static_cast<unsigned char>(full[end]) & 0xC0) == 0x80) ++end;
            reply.text = full.substr(0, end);
            streamed.update();
        }
        Harness fresh(scene(), optionsFor(arabic));
        const auto got = placedTexts(streamed);
        const auto want = placedTexts(fresh);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_GT(got.size(), 30u);
        for (std::size_t i = 0; i < got.size(); ++i) {
            ASSERT_EQ(got[i].text, want[i].text) << i;
            const Rect a = got[i].frame, b = want[i].frame;
            EXPECT_TRUE(std::abs(a.x - b.x) < 1e-9 && std::abs(a.y - b.y) < 1e-9 && a.width == b.width &&
                        a.height == b.height)
                << (arabic ? "ar " : "en ") << i << " " << got[i].text << ": " << a.x << "," << a.y << " " << a.width
                << "x" << a.height << " against " << b.x << "," << b.y << " " << b.width << "x" << b.height;
        }
    }
}

// Text in a group above the growing one moves whole with every piece: a word clicked there is
// the word under the pointer, and a selection made there stays on its text, its handles moving
// with it, while more pieces push everything up.
TEST(MarkdownView, ASelectionAboveTheGrowingGroupFollowsItsText) {
    Reply reply;
    reply.streaming = true;
    std::string text;
    for (int i = 0; i < 40; ++i) text += "Paragraph " + std::to_string(i) + " holds words to select.\n\n";
    text += "The last";
    reply.text = text;
    Harness h(ScrollView(View(ReplyScene{&reply}).textSelection(TextSelection::enabled))
                  .defaultScrollAnchor(UnitPoint::bottom),
              optionsFor(false));
    auto grow = [&](int pieces) {
        for (int i = 0; i < pieces; ++i) {
            text += " and a few more words";
            reply.text = text;
            h.update();
        }
    };
    grow(12);
    const std::string early = "Paragraph 28 holds words to select.";  // in the first group of 32 blocks
    const Found before = h.findText(early);
    ASSERT_TRUE(before);
    ASSERT_GT(before.frame.y, 60);
    ASSERT_LT(before.frame.maxY(), 800);
    h.doubleClick({before.frame.x + 4, before.frame.midY()});
    ASSERT_EQ(h.selectedText(), "Paragraph");
    EXPECT_EQ(h.selection().element, before.element);
    const Rect handle = h.selection().startHandle;

    grow(12);
    const Found after = h.findText(early);
    ASSERT_TRUE(after);
    const double dy = after.frame.y - before.frame.y;
    EXPECT_LT(dy, -40) << "the reply's growth moved the early text up";
    EXPECT_EQ(h.selectedText(), "Paragraph");
    EXPECT_NEAR(h.selection().startHandle.y - handle.y, dy, 1e-6);
    EXPECT_NEAR(h.selection().startHandle.x, handle.x, 1e-6);
    // A word clicked where the moved text is drawn now.
    h.doubleClick({after.frame.x + 4, after.frame.midY()});
    EXPECT_EQ(h.selectedText(), "Paragraph");
    EXPECT_EQ(h.selection().element, after.element);
}

// A reply many screens long holds views only near what is shown, wherever it is scrolled to,
// and what comes back into view works as before (a code block's copy button).
TEST(MarkdownView, ALongReplyKeepsViewsOnlyNearWhatIsShown) {
    ManualTime time;
    std::string text;
    for (int i = 0; i < 120; ++i)
        text += "## Part " + std::to_string(i) + "\nSome **text** of part " + std::to_string(i) + ".\n\n```\ncode " +
                std::to_string(i) + "\n```\n\n";
    Reply reply;
    reply.text = text;
    Harness h(ScrollView(View(ReplyScene{&reply})).defaultScrollAnchor(UnitPoint::bottom).accessibilityLabel("scroll"),
              optionsFor(false));
    const Rect port = h.findLabel("scroll").frame;
    ASSERT_TRUE(h.findText("Part 119"));
    // Five texts a part (heading, paragraph, code, its label and copy button): 600 in all.
    EXPECT_LT(h.allTexts().size(), 200u);
    // Wheeled up a screen at a time, in the padding beside the blocks (a code block scrolls sideways).
    for (int step = 0; step < 60; ++step) h.scroll({port.x + 8, port.midY()}, 0, -800);
    const Found first = h.findText("Part 0");
    ASSERT_TRUE(first);
    EXPECT_NEAR(first.frame.y, port.y + 16 + 6, 1) << "at the top, under the padding and the heading's";
    EXPECT_LT(h.allTexts().size(), 200u);
    h.tap(h.findIdentifier("code.copy"));
    EXPECT_EQ(platform::pasteboardString(), "code 0");
}

// A reply streamed into a view that follows its end paints again only around its growing end,
// whether the piece moves what is above it (the kept pixels move along) or not: the blocks above,
// rows of a lazy stack placed again from the row kept in place, stand where they stood.
TEST(MarkdownView, AStreamedPieceRepaintsOnlyAroundTheGrowingEnd) {
    Reply reply;
    reply.streaming = true;
    std::string text;
    for (int i = 0; i < 80; ++i) text += "Paragraph " + std::to_string(i) + " says a little more about this.\n\n";
    text += "The last";
    reply.text = text;
    Harness h(ScrollView(View(ReplyScene{&reply})).defaultScrollAnchor(UnitPoint::bottom), optionsFor(false));
    recording::paint(h);
    const std::vector<std::pair<const char*, std::string>> pieces = {
        {"a piece within the last line", " word"},
        {"a piece that wraps the last block onto a second line", " and more words than fit on one line of it"},
        {"a piece that starts a block", "\n\nA new one"},
        {"a piece within the new block's line, which moves nothing", " grows"},
        {"one more such piece", " again"},
    };
    const Size screen = h.options().size;
    for (const auto& [what, adds] : pieces) {
        SCOPED_TRACE(what);
        text += adds;
        reply.text = text;
        recording::start(h);
        recording::paint(h);
        const Found above = h.findText("Paragraph 78 says a little more about this.");
        ASSERT_TRUE(above);
        double area = 0;
        for (const Rect& r : recording::repaintedRegions(h)) {
            EXPECT_GE(r.y, above.frame.maxY()) << "painted again from " << r.y;
            area += r.width * r.height;
        }
        EXPECT_LT(area, 0.25 * screen.width * screen.height);
    }
}

// A code block scrolled out of sight far enough to be let go comes back as the user left it:
// scrolled sideways as far, its "Copied" label shown for the rest of its time, and "Copy" again
// once that time ran out while the block was away.
TEST(MarkdownView, ABlockLetGoComesBackWithItsViewState) {
    ManualTime time;
    Reply reply;
    std::string text = "```\nlet wide = \"" + std::string(80, 'x') + "\";\n```\n\n";
    for (int i = 0; i < 160; ++i) text += "Paragraph " + std::to_string(i) + " says a little more about this.\n\n";
    reply.text = text;
    Harness h(ScrollView(View(ReplyScene{&reply})).accessibilityLabel("scroll"), optionsFor(false));
    const Rect port = h.findLabel("scroll").frame;
    const Found code = h.findTextContaining("let wide");
    ASSERT_TRUE(code);
    h.scroll({port.midX(), code.frame.midY()}, 150, 0);
    const double scrolledTo = h.findTextContaining("let wide").frame.x;
    ASSERT_LT(scrolledTo, code.frame.x - 100) << "the code scrolls sideways";
    // Down to the end and back, a screen at a time, in the padding beside the blocks.
    auto awayAndBack = [&] {
        for (int step = 0; step < 20; ++step) h.scroll({port.x + 8, port.midY()}, 0, 800);
        EXPECT_FALSE(h.findTextContaining("let wide")) << "the block was let go";
        for (int step = 0; step < 20; ++step) h.scroll({port.x + 8, port.midY()}, 0, -800);
    };
    h.tap(h.findIdentifier("code.copy"));
    ASSERT_TRUE(h.findText("Copied"));
    h.advance(0.5);
    awayAndBack();
    ASSERT_TRUE(h.findTextContaining("let wide"));
    EXPECT_NEAR(h.findTextContaining("let wide").frame.x, scrolledTo, 0.5);
    EXPECT_TRUE(h.findText("Copied"));
    h.advance(1.2);
    EXPECT_TRUE(h.findText("Copy"));

    h.tap(h.findIdentifier("code.copy"));
    for (int step = 0; step < 20; ++step) h.scroll({port.x + 8, port.midY()}, 0, 800);
    h.advance(2);
    for (int step = 0; step < 20; ++step) h.scroll({port.x + 8, port.midY()}, 0, -800);
    EXPECT_TRUE(h.findText("Copy")) << "the label's time ran out while the block was away";
    EXPECT_NEAR(h.findTextContaining("let wide").frame.x, scrolledTo, 0.5);
}

TEST(MarkdownView, LinksOpenOnlyAsHttpHttpsOrMailto) {
    // The app's own handler would take anything, "talvo:" links included.
    std::vector<std::string> opened;
    Environment env;
    env.openURL.handler = std::make_shared<const std::function<bool(const std::string&)>>([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    const OpenURLAction filtered = replyLinkOpener(env.openURL);
    for (const char* refused : {"talvo://settings", "TALVO:open", "javascript:alert(1)", "file:///etc/passwd", "data:text/html,x",
                                "https://", "ftp://example.com"})
        EXPECT_FALSE(filtered(refused)) << refused;
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(filtered("https://example.com/a"));
    EXPECT_TRUE(filtered("mailto:team@example.com"));
    EXPECT_EQ(opened.size(), 2u);
    opened.clear();

    // Tapped in a reply: each paragraph starts with its link.
    Reply reply;
    reply.text = "[web](https://example.com/x) page\n\n[app](talvo://settings) link\n\n[mail](mailto:a@example.com) me\n\n"
                 "[js](javascript:alert(1)) no";
    Harness h(View(ReplyScene{&reply}).transformEnvironment([&](Environment& e) { e.openURL = env.openURL; }),
              optionsFor(false));
    for (const char* start : {"web page", "app link", "mail me", "js no"}) {
        const Found f = h.findText(start);
        ASSERT_TRUE(f) << start;
        h.tap({f.frame.x + 6, f.frame.midY()});
    }
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/x", "mailto:a@example.com"}));
    // A tap beside a link opens nothing.
    const Found web = h.findText("web page");
    h.tap({web.frame.x + web.frame.width - 4, web.frame.midY()});
    EXPECT_EQ(opened.size(), 2u);
}

TEST(MarkdownView, ALinkInMixedDirectionTextIsTappedWhereItIsDrawn) {
    std::vector<std::string> opened;
    Environment env;
    env.openURL.handler = std::make_shared<const std::function<bool(const std::string&)>>([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Arabic words in an English reply, the link on the last of them, right before Latin text.
    Reply reply;
    reply.text = "Read \u0647\u0630\u0627 \u0627\u0644\u0646\u0635 [\u0643\u0648\u062F](https://example.com/k). then go";
    Harness h(View(ReplyScene{&reply}).transformEnvironment([&](Environment& e) { e.openURL = env.openURL; }),
              optionsFor(false));
    const Found text = h.findTextContaining("Read");
    ASSERT_TRUE(text);
    // Sweep across the line: only the link word's own band opens.
    double first = -1, last = -1;
    for (double x = text.frame.x + 1; x < text.frame.maxX() - 1; x += 2) {
        const std::size_t before = opened.size();
        h.tap({x, text.frame.midY()});
        if (opened.size() > before) {
            if (first < 0) first = x;
            last = x;
        }
    }
    ASSERT_GT(first, 0);
    EXPECT_LT(last - first, 40);
    EXPECT_GT(last - first, 10);
    for (const auto& url : opened) EXPECT_EQ(url, "https://example.com/k");
}

TEST(MarkdownView, SnapshotsInBothLanguagesAndAppearances) {
    const auto dir = talvo::test::snapshotDir("foundation");
    for (bool ar : {false, true})
        for (bool dark : {false, true}) {
            Reply reply;
            reply.text = sampleReply;
            reply.streaming = true;
            Harness h(View(ReplyScene{&reply})
                          .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top})
                          .background(Fill(Theme::background).ignoresSafeArea()),
                      optionsFor(ar, dark, {393, 1400}));
            const std::string file = std::string("markdown-") + (ar ? "ar" : "en") + "-" + (dark ? "dark" : "light") + ".png";
            EXPECT_TRUE(h.snapshot((dir / file).string())) << file;
        }
}

// A settled reply far longer than a frame can parse is parsed on a worker thread: the first
// frame shows its first part (the heading and the paragraph's start), later frames the whole,
// the paragraph styled as a shorter one is; a reply that streams, and one that streamed, is
// parsed where it shows.
TEST(MarkdownView, AVeryLongSettledReplyShowsItsFirstPartUntilParsedOnAWorker) {
    std::string text = "# The answer\n\n";
    while (text.size() < 400'000) text += "words of a long answer with `code` and [a link](https://talvo.example) ";
    text += "**the last words**";
    ASSERT_TRUE(MarkdownMessageView::parsedAside(text.size(), false));
    ASSERT_FALSE(MarkdownMessageView::parsedAside(text.size(), true));
    Reply reply;
    reply.text = text;
    Harness h(View(ReplyScene{&reply}), optionsFor(false));
    EXPECT_TRUE(h.findText("The answer"));
    const Found first = h.findTextContaining("words of a long answer");
    ASSERT_TRUE(first);
    EXPECT_LT(first.text.size(), 20'000u);
    EXPECT_FALSE(h.findTextContaining("the last words"));

    ASSERT_TRUE(platform::spinUntil([&] { return bool(h.findTextContaining("the last words")); }, std::chrono::seconds(20)));
    const Found whole = h.findTextContaining("the last words");
    EXPECT_GT(whole.text.size(), 200'000u);
    EXPECT_EQ(whole.text.find('`'), std::string::npos) << "inline markdown is styled, not shown";
    EXPECT_TRUE(h.findText("The answer"));

    // One that streamed to that length and ends is parsed where it shows, as it streamed: its
    // end stays on screen.
    Reply streamed;
    streamed.streaming = true;
    streamed.text = text;
    Harness s(View(ReplyScene{&streamed}), optionsFor(false));
    ASSERT_TRUE(s.findTextContaining("the last words"));
    streamed.streaming = false;
    EXPECT_TRUE(s.findTextContaining("the last words"));
}
