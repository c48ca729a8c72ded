/*
 * Draws a reply's markdown as a column of block views. MarkdownMessageView::body gets the blocks
 * either from the incremental parser in its state or, for a long settled reply, from a worker, and
 * turns each block into a row whose layout depends on the block's kind. Prose and table cells go
 * through inlineMarkdown to become styled runs, while code blocks show their text literally. The
 * state carries work from one evaluation to the next: rows are reused by index, and a worker's
 * result is announced by bumping a field that the body reads. Links in the whole column go through
 * a filter placed in the environment.
 */
#include "TalvoChat/foundation/markdown_view.h"
#include "TalvoChat/foundation/text_utils.h"

#include <chrono>
#include <variant>

#include <unicode/numberformatter.h>

#include "TalvoChat/foundation/component_support.h"
#include "TalvoChat/foundation/icu_support.h"
#include "TalvoChat/foundation/markdown_inline.h"
#include "TalvoChat/foundation/theme.h"
#include "platform/async/task.h"
#include "platform/system/haptics.h"
#include "platform/system/open_url.h"
#include "platform/system/pasteboard.h"

namespace talvo {

using namespace ui;

const Font& markdownBodyFont() {
    static const Font font = Font::system(16.5);
    return font;
}

const Font& markdownCodeFont() {
    static const Font font = Font::system(15, Weight::regular, Design::monospaced);
    return font;
}

// The views in each run point into `runs`, which is destroyed on return, so nothing handed back
// may still refer to that memory.
std::vector<TextRun> inlineMarkdown(std::string_view text) {
    std::vector<TextRun> out;
    const InlineRuns runs = parseInlineMarkdown(text);
    out.reserve(runs.size());
    for (const InlineRun& run : runs) {
        TextRun r;
        r.text = run.text;
        switch (inlineFace(run)) {
        case InlineFace::code:
            r.font = markdownCodeFont();
            r.background = Theme::surface;
            break;
        // The size repeats the 16.5 of markdownBodyFont, so that strong words match the text
        // around them; change both together.
        case InlineFace::strong: r.font = Font::system(16.5, Weight::semibold); break;
        case InlineFace::italic: r.font = markdownBodyFont().italic(); break;
        // No font is set here, which leaves the run to the font put on the whole text, such as a
        // heading's bold or a table header's semibold.
        case InlineFace::body: break;
        }
        r.strikethrough = run.strikethrough;
        if (run.link) {
            r.color = Theme::accent;
            r.link = *run.link;
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Wraps the outer action in one that asks it only after both checks pass. An "ftp:" target, for
// instance, returns false and `outer` is not called. The wrapper holds its own `outer`, so it does
// not depend on the environment it was read from.
OpenURLAction replyLinkOpener(OpenURLAction outer) {
    OpenURLAction filtered;
    filtered.handler = std::make_shared<const std::function<bool(const std::string&)>>(
        [outer = std::move(outer)](const std::string& url) {
            if (!isAllowedLinkTarget(url) || !platform::isOpenableURL(url)) return false;
            return outer(url);
        });
    return filtered;
}

namespace {

constexpr double blockSpacing = 14;
// From this length a settled reply is parsed, its inline styles too, on a worker thread: a
// reply of megabytes takes many frames' time to parse. Its first part shows until then.
constexpr std::size_t kParsedAsideBytes = 256 * 1024;
// Bounds what asideBlockViews parses itself, before the worker's result is there.
constexpr std::size_t kFirstPartBytes = 16 * 1024;
// A paragraph of a reply parsed aside this long has its styled text made there too.
constexpr std::size_t kStyledAsideBytes = 16 * 1024;

// The opener is set on the column as a whole, so links in paragraphs, lists, quotes and tables all
// meet the same filter.
View blockColumn(const std::vector<View>& views, const OpenURLAction& filtered) {
    return leadingFullWidth(LazyVStack(HAlign::leading, blockSpacing, views, {.measuresEveryRow = true}))
        .transformEnvironment([filtered](Environment& env) { env.openURL = filtered; });
}

View blockRow(const MarkdownBlock& block) { return View(MarkdownBlockView{block}).id(Id(block.id)); }

}  // namespace

// What the worker made of a long reply: its blocks, and the text views of its long paragraphs.
struct MarkdownAside {
    // Shared with the worker's job, which keeps the text alive while it parses. It is also what a
    // later evaluation compares with the shown text to tell whether this parse still applies.
    std::shared_ptr<const std::string> text;
    // Set after `blocks` and `styled` are filled; until then both are empty and must not be read
    // as the result.
    bool parsed = false;
    std::vector<MarkdownBlock> blocks;
    // Has the length of `blocks` and is read with the same index; an empty entry means that the
    // row is made from the block itself.
    std::vector<std::optional<View>> styled;  // per block: the paragraph's Text, made there
    // Before that it holds the rows of the text's first part, which are cleared when the full ones
    // are built.
    std::vector<View> views;                  // the rows, made once parsed
};

namespace {

struct ParsedReply {
    std::vector<MarkdownBlock> blocks;
    std::vector<std::optional<View>> styled;
};

// On the worker: plain values only (the blocks keep their own texts, the views their runs).
ParsedReply parseReply(const std::string& text) {
    ParsedReply out;
    out.blocks = parseMarkdownBlocks(text);
    out.styled.resize(out.blocks.size());
    // Only paragraphs qualify, and only from 16,384 bytes on: one of 20,000 bytes is styled here,
    // while one of 2,000, or a quote of any length, leaves its entry empty and is styled when its
    // row is drawn.
    for (std::size_t i = 0; i < out.blocks.size(); ++i)
        if (const auto* p = std::get_if<MarkdownBlock::Paragraph>(&out.blocks[i].kind); p && p->text.size() >= kStyledAsideBytes)
            out.styled[i] = Text(inlineMarkdown(p->text));
    return out;
}

// The job captures only the text, so the worker touches neither the state nor the aside; the
// results are moved in after the wait. `aside` is held by its own pointer, so a result cannot land
// in an aside that has since replaced it. `s` is a plain pointer and must outlive the task, which
// is why the task is kept in that same state.
platform::Task<void> parseAside(MarkdownMessageView::State* s, std::shared_ptr<MarkdownAside> aside) {
    auto work = [text = aside->text] { return parseReply(*text); };
    ParsedReply parsed = co_await platform::runInBackground(std::move(work));
    aside->blocks = std::move(parsed.blocks);
    aside->styled = std::move(parsed.styled);
    aside->parsed = true;
    // Bumped last, because the change has the body evaluated again and by then the blocks and the
    // flag must be in place. A counter gives each finished parse a new value, which setting a flag
    // to true twice would not.
    s->asideParsed = s->asideParsed.peek() + 1;
}

// The start of a text up to about `bytes`, ending where a line does if one ends in its second
// half, and never inside a character.
std::string_view firstPart(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    // With `bytes` at 16,384, a last line break at 12,000 cuts the text there. One at 5,000 lies
    // before the half, 8,192, so the cut goes to 16,384 and then steps back over UTF-8
    // continuation bytes to the start of a character. The early return above guarantees that
    // text[end] exists.
    std::size_t end = text.rfind('\n', bytes);
    if (end == std::string_view::npos || end < bytes / 2) end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Declared ahead because asideBlockViews needs it before its definition further down.
View styledBlock(View text, const Font& font, double lineSpacing);

}  // namespace

// The limit is inclusive: a settled reply of 262,144 bytes goes to the worker, one byte less does
// not. A streaming reply stays with the incremental parser at any length.
bool MarkdownMessageView::parsedAside(std::size_t length, bool streaming) { return !streaming && length >= kParsedAsideBytes; }

// The rows of a reply parsed aside: those of its first part until the worker is done.
std::vector<View>& MarkdownMessageView::asideBlockViews(State& s) const {
    s.asideParsed();  // evaluated again once parsed
    const std::string_view text = shownText();
    // Comparing the pointers first spares a comparison of megabytes when the text is the same
    // object. If the pointers differ, or there is no shared text, the contents decide, so an equal
    // text in another string does not start a second parse.
    if (!s.aside || (s.aside->text != sharedText && *s.aside->text != text)) {
        s.aside = std::make_shared<MarkdownAside>();
        // Without a shared string the text is copied, since the worker needs one that lasts beyond
        // this call. It must be set before parseAside starts, which reads it first.
        s.aside->text = sharedText ? sharedText : std::make_shared<const std::string>(text);
        s.asideParse = std::make_shared<platform::Task<void>>(parseAside(&s, s.aside));
        for (const MarkdownBlock& block : parseMarkdownBlocks(firstPart(text, kFirstPartBytes)))
            s.aside->views.push_back(blockRow(block));
    } else if (s.aside->parsed && s.asideParse) {
        // Dropping the task also marks the result as taken: the condition above holds once per
        // parse, and later evaluations return the rows already built.
        s.asideParse.reset();
        s.aside->views.clear();
        // A ready paragraph gets the same font and line spacing as the Paragraph case of
        // MarkdownBlockView::body, so both routes look alike; change them together.
        for (std::size_t i = 0; i < s.aside->blocks.size(); ++i)
            s.aside->views.push_back(s.aside->styled[i] ? styledBlock(*s.aside->styled[i], markdownBodyFont(), 5).id(Id(s.aside->blocks[i].id))
                                                        : blockRow(s.aside->blocks[i]));
    }
    return s.aside->views;
}

View MarkdownMessageView::body(Context& c, State& s) const {
    // The filter is made once per outer action, so that the subtree's environment stays
    // equal from one streamed piece to the next.
    const OpenURLAction& outer = c.environment().openURL;
    // The handler test covers the first evaluation, when a default `s.outer` could equal `outer`
    // although no filter has been made yet.
    if (!s.filtered.handler || !(s.outer == outer)) {
        s.outer = outer;
        s.filtered = replyLinkOpener(outer);
    }
    // A reply that streamed here goes on with its stream's parse, which takes the settled text
    // from its last block on.
    if (parsedAside(shownText().size(), isStreaming) && (s.aside || s.parser.blocks().empty()))
        return blockColumn(asideBlockViews(s), s.filtered);
    // From here on the incremental parser owns the reply. Dropping the aside makes the condition
    // above go by the parser's blocks again, so a streamed reply that settles at a great length
    // stays on this route.
    s.aside.reset();
    s.asideParse.reset();
    const auto& blocks = s.parser.update(shownText(), isStreaming ? markdownStreamingCursor : std::string_view());
    // Cuts rows left over from a longer text: with 5 shown and 3 blocks now, two go. `shownBlocks`
    // and `blockViews` must keep equal lengths, as one index serves both.
    s.shownBlocks.resize(std::min(s.shownBlocks.size(), blocks.size()));
    s.blockViews.resize(s.shownBlocks.size());
    // Blocks before reparsedFrom() keep their rows without a comparison. With 10 rows shown, a
    // reparse from 9 and 11 blocks now, block 9 is compared and replaced if it differs, and block
    // 10 is appended. Appending lands on index i only because the loop goes in order and starts no
    // later than the end of the shown rows.
    for (std::size_t i = s.parser.reparsedFrom(); i < blocks.size(); ++i) {
        // An equal block keeps its existing view, so reparsing the tail of a stream does not
        // rebuild rows that came out the same.
        if (i < s.shownBlocks.size() && s.shownBlocks[i] == blocks[i]) continue;
        View view = blockRow(blocks[i]);
        if (i < s.shownBlocks.size()) {
            s.shownBlocks[i] = blocks[i];
            s.blockViews[i] = std::move(view);
        } else {
            s.shownBlocks.push_back(blocks[i]);
            s.blockViews.push_back(std::move(view));
        }
    }
    return blockColumn(s.blockViews, s.filtered);
}

namespace {

using MB = MarkdownBlock;

// A block's styled text, wrapping in the width offered, never truncated.
View styledBlock(View text, const Font& font, double lineSpacing) {
    return leadingFullWidth(std::move(text).font(font).lineSpacing(lineSpacing).fixedSize(false, true));
}

// A block text: inline-rendered, as styledBlock sets it.
View blockText(std::string_view text, const Font& font, double lineSpacing) {
    return styledBlock(Text(inlineMarkdown(text)), font, lineSpacing);
}

// Levels from 4 on share 17, which is still a little above the body's 16.5.
double headingSize(int level) {
    switch (level) {
    case 1: return 23;
    case 2: return 20.5;
    case 3: return 18.5;
    default: return 17;
    }
}

// Any language starting with "ar", such as "ar-EG", is formatted as ar_SA, and all others as
// en_US, so the numerals follow the language of the interface and not that of the reply. ICU calls
// pass a failed status along, so one check at the end covers both steps, and a failure gives plain
// decimal digits.
std::string localizedInteger(std::int64_t n, const std::string& language) {
    const icu::Locale locale(language.rfind("ar", 0) == 0 ? "ar_SA" : "en_US");
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(locale).formatInt(n, status);
    const icu::UnicodeString text = formatted.toString(status);
    if (U_FAILURE(status)) return std::to_string(n);
    return icu_support::toUTF8(text);
}

// Aligning on the first baseline keeps the marker beside the first line when the item wraps.
View listRow(View marker, std::string_view item) {
    return HStack(VAlign::firstTextBaseline, 10, {std::move(marker), blockText(item, markdownBodyFont(), 4)});
}

View bulletList(const MarkdownTexts& items) {
    std::vector<View> rows;
    // The dot has no text baseline of its own, so the offset raises it by 2 points from where the
    // alignment puts it.
    for (const auto& item : items)
        rows.push_back(listRow(Circle().fill(Hierarchy::secondary).frame(4.5, 4.5).offset(0, -2), item));
    return VStack(HAlign::leading, 8, std::move(rows));
}

View numberedList(const MarkdownTexts& items, const std::string& language) {
    std::vector<View> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // Numbers come from the position in the list, so three items always show 1, 2 and 3. The
        // minimum width with trailing alignment lines up the full stops of markers up to 17 points
        // wide; a wider marker pushes its own text along.
        const View marker = Text(localizedInteger(std::int64_t(i) + 1, language) + ".")
                                .font(Font::system(14.5, Weight::medium, Design::rounded))
                                .foregroundStyle(Hierarchy::secondary)
                                .frame({.minWidth = 17, .alignment = Alignment::trailing});
        rows.push_back(listRow(marker, items[i]));
    }
    return VStack(HAlign::leading, 9, std::move(rows));
}

// The code and table views keep copies of their texts.
std::vector<std::string> strings(const MarkdownTexts& texts) { return {texts.begin(), texts.end()}; }

// Rows may differ in length here; MarkdownTableView evens them out when it draws.
std::vector<std::vector<std::string>> strings(const MarkdownList<MarkdownTexts>& rows) {
    std::vector<std::vector<std::string>> out;
    out.reserve(rows.size());
    for (const MarkdownTexts& row : rows) out.push_back(strings(row));
    return out;
}

View quote(std::string_view text) {
    // The bar stands at the leading edge of the text, as tall as it.
    const View bar = RoundedRectangle(2, RoundedCornerStyle::continuous)
                         .fill(Theme::accent.opacity(0.65))
                         .frame({.width = 3, .maxHeight = Infinity});
    const View body = leadingFullWidth(Text(inlineMarkdown(text))
                                           .font(markdownBodyFont())
                                           .foregroundStyle(Hierarchy::secondary)
                                           .lineSpacing(4)
                                           .fixedSize(false, true));
    // The order matters: the leading padding makes room for the bar, 3 points wide with a 12 point
    // gap, before the background is drawn into it. The vertical padding comes last, so the bar
    // does not reach into it.
    return body.padding(Edge::leading, 3 + 12).background(bar, Alignment::leading).padding(Edges::vertical, 2);
}

}  // namespace

View MarkdownBlockView::body(Context& c) const {
    return std::visit(
        [&](const auto& k) -> View {
            using K = std::decay_t<decltype(k)>;
            // The branches must be `if constexpr`, since each kind has different members and only
            // the matching branch may be compiled for it.
            if constexpr (std::is_same_v<K, MB::Paragraph>) {
                return blockText(k.text, markdownBodyFont(), 5);
            } else if constexpr (std::is_same_v<K, MB::Heading>) {
                return blockText(k.text, Font::system(headingSize(k.level), Weight::bold), 3)
                    .padding(Edge::top, k.level <= 2 ? 6 : 2);
            } else if constexpr (std::is_same_v<K, MB::Bullet>) {
                return bulletList(k.items);
            } else if constexpr (std::is_same_v<K, MB::Numbered>) {
                return numberedList(k.items, c.language());
            } else if constexpr (std::is_same_v<K, MB::Quote>) {
                return quote(k.text);
            } else if constexpr (std::is_same_v<K, MB::Code>) {
                return View(CodeBlockView{k.language ? std::optional<std::string>(*k.language) : std::nullopt,
                                          std::string(k.code)});
            } else if constexpr (std::is_same_v<K, MB::Table>) {
                return View(MarkdownTableView{strings(k.headers), strings(k.rows)});
            } else {
                // Every kind not named above is drawn as a line, so a new block kind needs a
                // branch of its own before this one.
                return Divider().opacity(0.5).padding(Edges::vertical, 2);
            }
        },
        block.kind);
}

// ---- code blocks ----

std::string CodeBlockView::label(const std::optional<std::string>& language) {
    // A missing and an empty language both show "code"; "Swift" shows as "swift".
    if (!language || language->empty()) return "code";
    return lowercased(*language);
}

namespace {

// Clears the flag after the wait, also when the wait was cancelled.
platform::Task<void> resetCopied(platform::Field<bool>* copied) {
    try {
        co_await platform::sleep(std::chrono::milliseconds(1600));
    } catch (const platform::Cancelled&) {
    }
    copied->set(false);
}

}  // namespace

void CodeBlockView::copyCode(State& s) const {
    platform::setPasteboardString(code);
    platform::impactHaptic(platform::ImpactStyle::light);
    withAnimation(Animation::easeOut(0.15), [&] { s.copied = true; });
    // Finished waits are removed at the next copy, which keeps the list to those still running and
    // the new one. A wait has to stay in the list until it is done, since the list is what holds
    // its task.
    std::erase_if(s.resets, [](const auto& t) { return t->done(); });
    s.resets.push_back(std::make_shared<platform::Task<void>>(resetCopied(&s.copied)));
}

View CodeBlockView::body(Context& c, State& s) const {
    const ResolvedLanguage lang = componentLanguage(c);
    const bool copied = s.copied();
    const ShapeStyle ink = copied ? ShapeStyle(Theme::accent) : ShapeStyle(Hierarchy::secondary);
    const View copyLabel = HStack(VAlign::center, 4, {
                                      Image(Symbol{copied ? "checkmark" : "doc.on.doc"}),
                                      Text(copied ? tr(lang, "Copied", "تم النسخ") : tr(lang, "Copy", "نسخ")),
                                  })
                               .font(Font::system(11.5, Weight::medium))
                               .foregroundStyle(ink)
                               // The reset runs outside any event, so the label animates by itself.
                               .animation(copied ? Animation::easeOut(0.15) : Animation::easeIn(0.2), copied);
    // The button's action runs after this call has returned, so it takes a copy of the view, with
    // the code to be copied, instead of `this`. The state is captured by pointer and must outlive
    // the button.
    const CodeBlockView self = *this;
    State* state = &s;
    const View header = HStack(VAlign::center, 8, {
                                   Image(Symbol{"chevron.left.forwardslash.chevron.right"})
                                       .font(Font::system(10, Weight::semibold))
                                       .foregroundStyle(Hierarchy::secondary),
                                   Text(label(language))
                                       .font(Font::system(11.5, Weight::medium, Design::monospaced))
                                       .foregroundStyle(Hierarchy::secondary),
                                   Spacer(),
                                   Button(copyLabel, [self, state] { self.copyCode(*state); })
                                       .buttonStyle(ButtonStyle::plain())
                                       .accessibilityIdentifier("code.copy"),
                               })
                            .padding(Edges::horizontal, 14)
                            .frame({.height = 36})
                            .background(Theme::surface.opacity(0.65));
    // Scrolling sideways lets long lines keep their own breaks instead of being wrapped to the
    // column.
    const View codeText = ScrollView(Axes::horizontal,
                                     Text(code)
                                         .font(Font::system(13.5, Weight::regular, Design::monospaced))
                                         .lineSpacing(4)
                                         .padding(14))
                              .scrollIndicators(Visibility::hidden);
    const Shape shape = roundedBox(14);
    const View content = VStack(HAlign::leading, 0, {header, Divider().opacity(0.5), codeText});
    // Code reads left to right in any language, so the direction is fixed for the whole box,
    // header included, even where the copy label is in Arabic.
    return Theme::surfaceWithHairline(content, shape, {.fill = Theme::insetSurface})
        .environment(LayoutDirection::leftToRight);
}

// ---- tables ----

View MarkdownTableView::body(Context&) const {
    // A cell is sized on one line (the table scrolls sideways and offers no width), so a cell
    // past 220 points is cut short on that line rather than wrapping out of its row.
    auto cell = [](const std::string& text, const Font& font, double vertical) {
        return Text(inlineMarkdown(text))
            .font(font)
            .lineLimit(1)
            .frame({.minWidth = 118, .maxWidth = 220, .alignment = Alignment::leading})
            .padding(Edges::horizontal, 12)
            .padding(Edges::vertical, vertical);
    };
    std::vector<View> lines;
    std::vector<View> headerCells;
    for (const auto& h : headers) headerCells.push_back(cell(h, Font::system(14, Weight::semibold), 10));
    lines.push_back(HStack(VAlign::center, 0, std::move(headerCells)).background(Theme::surface.opacity(0.7)));
    lines.push_back(Divider().opacity(0.5));
    // A named empty string lets the conditional below yield a reference in both cases; a temporary
    // there would make it copy each cell's text.
    static const std::string empty;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::vector<View> cells;
        // The header sets the number of columns. With three headers, a row of two cells gets an
        // empty third, and a row of five shows its first three.
        for (std::size_t col = 0; col < headers.size(); ++col)
            cells.push_back(cell(col < rows[r].size() ? rows[r][col] : empty, Font::system(14), 9));
        View row = HStack(VAlign::center, 0, std::move(cells));
        // Counting from zero, odd rows are shaded, that is the second, the fourth and so on.
        if (r % 2 == 1) row = row.background(Theme::surface.opacity(0.35));
        lines.push_back(row);
        // Lines stand between rows only: three rows get two, besides the one under the header.
        if (r + 1 < rows.size()) lines.push_back(Divider().opacity(0.4));
    }
    const Shape shape = roundedBox(12);
    const View content = ScrollView(Axes::horizontal, VStack(HAlign::leading, 0, std::move(lines)))
        .scrollIndicators(Visibility::hidden);
    // The header and the shaded rows have square backgrounds, so the clip is what keeps them
    // inside the rounded corners.
    return Theme::surfaceWithHairline(content, shape, {.fill = Theme::insetSurface})
        .clipShape(shape);
}

}  // namespace talvo
