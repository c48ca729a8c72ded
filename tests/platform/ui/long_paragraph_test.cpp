// A paragraph far longer than the screen (a reply of megabytes on one line) is laid out in
// pieces as it comes near the screen: no frame lays out more than about a screenful, however
// long the paragraph, and what it shows, selects and opens is what the paragraph laid out whole
// shows, selects and opens, in both directions.
#include <gtest/gtest.h>

#include <QImage>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/async/observation.h"
#include "platform/ui/detail/long_paragraph.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/render.h"
#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/paint_checks.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

// About `bytes` of prose with a link or inline code every ~58 characters, in English or Arabic.
std::vector<TextRun> decoratedParagraph(std::size_t bytes, bool arabic) {
    const std::string words = arabic ? "\u0643\u0644\u0645\u0627\u062A \u0645\u0646 \u062C\u0648\u0627\u0628 \u0637\u0648\u064A\u0644 \u064A\u0645\u062A\u062F \u0639\u0644\u0649 \u0623\u0633\u0637\u0631 "
                                     : "plain words of a long answer that wraps across lines ";
    std::vector<TextRun> runs;
    std::size_t size = 0;
    for (int i = 0; size < bytes; ++i) {
        runs.push_back({.text = words});
        if (i % 2) runs.push_back({.text = "link " + std::to_string(i), .link = "https://talvo.example/" + std::to_string(i)});
        else runs.push_back({.text = "code()", .background = Color::hex("#E8E8EE")});
        runs.push_back({.text = " "});
        size += words.size() + runs[runs.size() - 2].text.size() + 1;
    }
    return runs;
}

OpenURLAction recordingInto(std::vector<std::string>& opened) {
    return {std::make_shared<const std::function<bool(const std::string&)>>([&opened](const std::string& url) {
        opened.push_back(url);
        return true;
    })};
}

struct Reply : platform::Observable {
    platform::Field<std::size_t> runs{0};  // how many of the paragraph's runs have come
};

struct Screen {
    std::vector<TextRun> runs;
    Reply* streamed = nullptr;  // shows only the runs that have come
    bool fromTheEnd = false;
    OpenURLAction open{};
    View body(Context&) const {
        View text = Text(streamed ? std::vector<TextRun>(runs.begin(), runs.begin() + std::ptrdiff_t(streamed->runs())) : runs)
                        .font(Font::system(15));
        View v = ScrollView(VStack(HAlign::leading, 12, {Text("The question").font(Font::system(17, Weight::semibold)), text})
                                .padding(16))
                     .textSelection(TextSelection::enabled);
        if (fromTheEnd) v = v.defaultScrollAnchor(UnitPoint::bottom);
        if (!open.handler) return v;
        return v.transformEnvironment([open = open](Environment& e) { e.openURL = open; });
    }
};

// A piece's block is not as wide as the whole's, so where lines are aligned by their ends
// (right to left, or centred) a block's width rounded up to 1/100 point and Qt's 1/64-point
// steps for a line's place set them a little off where the whole's stand: an edge's pixels
// change their coverage by a few levels, where a line out of place changes them by 255.
constexpr double kEndAlignedDrift = 0.01 + 1.0 / 64;
bool nearly(const Rect& a, const Rect& b) {
    return std::abs(a.x - b.x) <= kEndAlignedDrift && std::abs(a.y - b.y) <= kEndAlignedDrift &&
           std::abs(a.width - b.width) <= kEndAlignedDrift && std::abs(a.height - b.height) <= kEndAlignedDrift;
}
int mostDifference(bool alignedByEnds, double scale) { return alignedByEnds ? int(std::ceil(255 * kEndAlignedDrift * scale)) : 0; }

// While it lives, paragraphs are laid out whole, as one of ordinary length is.
struct LaidOutWhole {
    std::size_t was = std::exchange(ui::detail::longParagraphBytes(), std::numeric_limits<std::size_t>::max());
    ~LaidOutWhole() { ui::detail::longParagraphBytes() = was; }
};

// Takes a step in both harnesses, the second one's paragraphs laid out whole.
template <class F>
void inBoth(Harness& pieces, Harness& whole, F&& step) {
    step(pieces);
    LaidOutWhole laidWhole;
    step(whole);
}

QImage paintedWhole(Harness& whole, double scale) {
    LaidOutWhole laidWhole;
    return renderToImage(whole.graph(), scale);
}

std::unique_ptr<Harness> harnessLaidOutWhole(View root, HarnessOptions o) {
    LaidOutWhole laidWhole;
    return std::make_unique<Harness>(std::move(root), std::move(o));
}

std::uint64_t laidOutSince(std::uint64_t& mark) {
    const std::uint64_t now = ui::detail::charactersLaidOut();
    return now - std::exchange(mark, now);
}

}  // namespace

// Opened at its top or at its end, and scrolled a long way down and back, no frame lays out
// more than a few screenfuls of a 1 MB paragraph (laid out whole, its first frame lays out all
// of it).
TEST(LongParagraph, NoFrameLaysOutMoreThanTheScreenNeedsOfAParagraphFarLongerThanIt) {
    constexpr std::uint64_t mostPerFrame = 60'000;
    const std::vector<TextRun> runs = decoratedParagraph(1'000'000, false);
    for (const bool fromTheEnd : {false, true}) {
        SCOPED_TRACE(fromTheEnd ? "opened at its end" : "opened at its top");
        std::uint64_t mark = ui::detail::charactersLaidOut();
        Harness h(View(Screen{.runs = runs, .fromTheEnd = fromTheEnd}), HarnessOptions::variant(false, false));
        std::uint64_t most = laidOutSince(mark);
        EXPECT_LT(most, mostPerFrame) << "the first frame";
        const Point middle{196, 426};
        for (const double dy : {-700.0, 700.0}) {
            for (int i = 0; i < 15; ++i) {
                h.wheel(middle, 0, fromTheEnd ? -dy : dy);
                most = std::max(most, laidOutSince(mark));
                for (int frame = 0; frame < 20; ++frame) {
                    h.advance(1.0 / 60);
                    most = std::max(most, laidOutSince(mark));
                }
            }
        }
        EXPECT_LT(most, mostPerFrame);
    }
}

// Scrolled down from its top, screen by screen, the paragraph in pieces shows what it shows
// laid out whole, and what the kept image shows is what a fresh paint shows; a drag across the
// joints of pieces selects and copies what it selects whole, a double click takes the same
// word, and a tap on a link far down opens that link.
TEST(LongParagraph, InPiecesItShowsSelectsAndOpensWhatItDoesWhole) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic, right to left" : "English");
        const std::vector<TextRun> runs = decoratedParagraph(150'000, arabic);
        const HarnessOptions options = HarnessOptions::variant(arabic, false, {393, 2400});
        std::vector<std::string> openedInPieces, openedWhole;
        Harness pieces(View(Screen{.runs = runs, .open = recordingInto(openedInPieces)}), options);
        const auto whole = harnessLaidOutWhole(View(Screen{.runs = runs, .open = recordingInto(openedWhole)}), options);
        constexpr double scale = 2;
        QImage kept(int(393 * scale), int(2400 * scale), QImage::Format_ARGB32_Premultiplied);
        renderInto(pieces.graph(), kept, scale);
        for (int screen = 0; screen < 6; ++screen) {
            SCOPED_TRACE("screen " + std::to_string(screen));
            inBoth(pieces, *whole, [](Harness& h) {
                h.wheel({196, 1200}, 0, 1900);
                h.advance(2);  // the scroll indicator fades
            });
            renderInto(pieces.graph(), kept, scale);
            const QImage shown = renderToImage(pieces.graph(), scale);
            ASSERT_EQ(test::largestDifference(kept, shown), 0);
        }
        // Down the screen's height (about 6,000 characters), so across a joint of pieces (4 KB a piece).
        inBoth(pieces, *whole, [&](Harness& h) { h.mouseDrag({arabic ? 350.0 : 40.0, 100}, {arabic ? 40.0 : 350.0, 2300}); });
        detail::SelectionInfo a, b;
        inBoth(pieces, *whole, [&](Harness& h) { (&h == &pieces ? a : b) = h.selection(); });
        EXPECT_GT(a.text.size(), 4500u);
        EXPECT_EQ(a.text, b.text);
        EXPECT_EQ(a.start, b.start);
        EXPECT_EQ(a.end, b.end);
        EXPECT_TRUE(nearly(a.startHandle, b.startHandle));
        EXPECT_TRUE(nearly(a.endHandle, b.endHandle));
        EXPECT_LE(test::largestDifference(renderToImage(pieces.graph(), scale), paintedWhole(*whole, scale)), mostDifference(arabic, scale));
        for (const double y : {700.0, 1500.0, 2200.0}) {
            inBoth(pieces, *whole, [&](Harness& h) {
                h.doubleClick({196, y});
                (&h == &pieces ? a : b) = h.selection();
            });
            EXPECT_EQ(a.text, b.text) << "at " << y;
            EXPECT_FALSE(a.text.empty()) << "at " << y;
        }
        // Taps over the screen, on every line: the links hit are the same.
        for (double y = 60; y < 2380; y += 18)
            for (double x = 30; x < 380; x += 45) inBoth(pieces, *whole, [&](Harness& h) { h.tap({x, y}); });
        EXPECT_GT(openedInPieces.size(), 5u);
        EXPECT_EQ(openedInPieces, openedWhole);
    }
}

// A reply that streams in, following its end, past the length where it is cut in pieces and on
// to many pieces: each step shows what a fresh paint shows, and while every piece is laid out,
// what the reply opened then and laid out whole shows; later its end, where the whole's is.
TEST(LongParagraph, AStreamedReplyGrowsPastOnePieceShowingWhatItShowsWhole) {
    for (const bool arabic : {false, true}) {
        SCOPED_TRACE(arabic ? "Arabic, right to left" : "English");
        const std::vector<TextRun> runs = decoratedParagraph(90'000, arabic);
        const HarnessOptions options = HarnessOptions::variant(arabic, false);
        Reply reply;
        Harness h(View(Screen{.runs = runs, .streamed = &reply, .fromTheEnd = true}), options);
        constexpr double scale = 2;
        QImage kept(int(393 * scale), int(852 * scale), QImage::Format_ARGB32_Premultiplied);
        for (std::size_t n = 0; n <= runs.size(); n += std::max<std::size_t>(1, runs.size() / 25)) {
            SCOPED_TRACE(std::to_string(n) + " runs");
            reply.runs = n;
            h.advance(2);  // the scroll indicator fades
            renderInto(h.graph(), kept, scale);
            const QImage shown = renderToImage(h.graph(), scale);
            ASSERT_EQ(test::largestDifference(kept, shown), 0);
            // As the reply opened now, laid out whole, shows it.
            Reply all;
            all.runs = n;
            const auto whole = harnessLaidOutWhole(View(Screen{.runs = runs, .streamed = &all, .fromTheEnd = true}), options);
            const auto onWhole = [&](auto&& step) {
                LaidOutWhole laidWhole;
                return step(*whole);
            };
            // Painted at the scale first: a scroll view puts its content on whole pixels.
            onWhole([&](Harness& w) {
                QImage first(kept.size(), kept.format());
                renderInto(w.graph(), first, scale);
                w.advance(2);
            });
            const auto top = [](Harness& w) { return w.findText("The question").frame.y; };
            if (std::abs(top(h) - onWhole(top)) < 0.01) {
                EXPECT_LE(test::largestDifference(shown, onWhole([&](Harness& w) { return renderToImage(w.graph(), scale); })),
                          mostDifference(arabic, scale));
                continue;
            }
            // Far above the screen, pieces not laid out stand at estimated heights: the end
            // shows, where the whole's does.
            const auto end = [&](Harness& w) {
                return w.findTextContaining(arabic ? "\u0643\u0644\u0645\u0627\u062A" : "plain words").frame.maxY();
            };
            EXPECT_NEAR(end(h), onWhole(end), 1.0);
        }
    }
}

namespace {

// Where each line of a layout starts in the paragraph, `from` being where the layout starts.
std::vector<int> lineStarts(const ui::detail::TextBlock& b, int from) {
    std::vector<int> out;
    for (int i = 0; i < ui::detail::linesOf(b); ++i) out.push_back(from + b.layout->lineAt(i).textStart());
    return out;
}

// About `bytes` of words of letters and lengths that follow no pattern, in English or Arabic,
// with a link or inline code every few words.
std::vector<TextRun> variedParagraph(std::size_t bytes, bool arabic) {
    std::uint32_t seed = 12345;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    const auto word = [&] {
        QString w;
        for (std::uint32_t i = 0, n = 1 + next(10); i < n; ++i) w += QChar(arabic ? 0x0628 + next(0x063A - 0x0628) : 'a' + next(26));  // Arabic: beh to ghain
        return w.toStdString();
    };
    std::vector<TextRun> runs;
    for (std::size_t size = 0; size < bytes;) {
        std::string plain;
        for (std::uint32_t i = 0, n = 3 + next(9); i < n; ++i) plain += word() + " ";
        runs.push_back({.text = plain});
        if (next(2)) runs.push_back({.text = word(), .link = "https://talvo.example/"});
        else runs.push_back({.text = word() + "()", .background = Color::hex("#E8E8EE")});
        runs.push_back({.text = " "});
        size += plain.size() + runs[runs.size() - 2].text.size() + 1;
    }
    return runs;
}

// Words of one width, so that lines laid out from two starts keep apart to the end.
std::vector<TextRun> evenWords(std::size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += "abcd ";
    return {TextRun{.text = text}};
}

}  // namespace

// Opened at its end and scrolled up to its top, the pieces shown start their lines where the
// paragraph laid out whole does, and no joint moves on the way: in prose, whose lines laid out
// from two starts soon join, and in words of one width, whose lines never do.
TEST(LongParagraph, PiecesLaidOutFromTheEndBreakTheirLinesAsTheWholeDoes) {
    struct Case {
        const char* name;
        std::vector<TextRun> runs;
        LayoutDirection direction;
    };
    const Case cases[] = {
        {"English", variedParagraph(200'000, false), LayoutDirection::leftToRight},
        {"Arabic", variedParagraph(120'000, true), LayoutDirection::rightToLeft},
        {"words of one width", evenWords(50'000), LayoutDirection::leftToRight},
    };
    constexpr double width = 361, screen = 852;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::detail::TextStyle style;
        style.font = Font::system(15);
        style.direction = c.direction;
        const auto whole = ui::detail::layoutTextUncached(c.runs, style, width, std::nullopt);
        const std::vector<int> wholeStarts = lineStarts(*whole, 0);
        const auto isWholeStart = [&](int at) { return std::binary_search(wholeStarts.begin(), wholeStarts.end(), at); };

        ui::detail::LongParagraph paragraph(std::make_shared<const std::vector<TextRun>>(c.runs), style);
        const double height = paragraph.measure(width).height;
        // From the end up to the top, a screen at a time, as a reply opened at its end and
        // scrolled back.
        std::vector<std::pair<int, int>> joints;  // each laid piece's start and length, as first laid
        for (double to = height; to > 0; to -= screen) {
            paragraph.place(width, std::max(0.0, to - screen), to, screen);
            const auto shown = paragraph.shown();
            for (const auto& part : shown->parts) {
                if (!part.block) continue;
                for (const int at : lineStarts(*part.block, part.start))
                    ASSERT_TRUE(isWholeStart(at)) << "a line at " << at << " of a piece from " << part.start;
                if (std::none_of(joints.begin(), joints.end(), [&](auto j) { return j.first == part.start; }))
                    joints.push_back({part.start, part.length});
            }
        }
        const auto shown = paragraph.shown();
        for (const auto& part : shown->parts)
            if (part.block) {
                const auto kept = std::find_if(joints.begin(), joints.end(), [&](auto j) { return j.first == part.start; });
                ASSERT_NE(kept, joints.end()) << "a piece moved to " << part.start;
                EXPECT_EQ(kept->second, part.length) << "the piece from " << part.start;
            }
    }
}
