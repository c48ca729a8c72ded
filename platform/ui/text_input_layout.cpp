// The paragraphs of a text field or editor: laid out one per line of its store, a long one in
// pieces so that an edit lays out again only the piece it falls in, a long document only where
// it is shown; the field's size and place from them, and the coordinates of caret and taps.
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "platform/ui/detail/paragraph_pieces.h"
#include "platform/ui/detail/text_input_node.h"

namespace talvo::ui::detail::input {
namespace {

// Bytes of paragraph text laid out so far (textLaidOut).
std::uint64_t g_textLaidOut = 0;

const std::vector<TextRun>& counted(const std::vector<TextRun>& runs) {
    for (const TextRun& r : runs) g_textLaidOut += r.text.size();
    return runs;
}

// A layout of paragraph text the field keeps itself, not looked up in the text cache.
std::shared_ptr<const TextBlock> layOutPiece(const std::vector<TextRun>& runs, const TextStyle& s, std::optional<double> width) {
    return layoutTextUncached(counted(runs), s, width, std::nullopt);
}

// Where the pieces of a paragraph start (at 0 only, for one of ordinary length), keeping the
// cuts of its previous layout that an edit did not touch; with each, the old piece that started
// there (or -1).
struct PieceStart {
    int start;
    int old;
};
std::vector<PieceStart> pieceStarts(QStringView t, const std::vector<Piece>& old) {
    std::vector<PieceStart> starts{{0, old.empty() ? -1 : 0}};
    const int n = int(t.size());
    if (n <= kPieceMaximum) return starts;
    // How much of the old text is the same at the start and at the end.
    const int oldLen = old.empty() ? 0 : old.back().start + old.back().length;
    int prefix = 0, suffix = 0;
    for (const Piece& p : old) {
        const QStringView now = t.mid(std::min(p.start, n), std::min(p.length, std::max(0, n - p.start)));
        if (now == QStringView(p.text)) { prefix = p.start + p.length; continue; }
        int i = 0;
        while (i < now.size() && i < p.text.size() && now[i] == p.text[i]) ++i;
        prefix = p.start + i;
        break;
    }
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        const int from = n - (oldLen - it->start);
        if (from >= 0 && t.mid(from, it->length) == QStringView(it->text)) { suffix = oldLen - it->start; continue; }
        int i = 0;
        while (i < it->text.size() && from + it->length - 1 - i >= 0 &&
               t[from + it->length - 1 - i] == it->text[it->text.size() - 1 - i])
            ++i;
        suffix = oldLen - it->start - it->length + i;
        break;
    }
    prefix = std::min(prefix, std::min(n, oldLen));
    suffix = std::min(suffix, std::min(n, oldLen) - prefix);
    std::vector<PieceStart> kept;
    for (std::size_t k = 1; k < old.size(); ++k) {
        const int s = old[k].start;
        if (s <= prefix) kept.push_back({s, int(k)});
        else if (s >= oldLen - suffix) kept.push_back({s + n - oldLen, int(k)});
    }
    std::size_t next = 0;
    int from = 0;
    while (from < n) {
        while (next < kept.size() && kept[next].start < from + kPieceMinimum) ++next;
        PieceStart cut{-1, -1};
        if (next < kept.size() && kept[next].start <= from + kPieceGrowth && kept[next].start < n) cut = kept[next];
        else if (n - from <= kPieceMaximum) break;
        else cut.start = freshCut(t, from);
        if (cut.start >= n) break;
        starts.push_back(cut);
        from = cut.start;
    }
    return starts;
}

// Where the last line of a laid-out piece starts, in the piece.
int lastLineStart(const TextBlock& b) { return b.lines > 0 ? b.layout->lineAt(b.lines - 1).textStart() : 0; }

// Whether every character of `t` reads left to right or takes its direction from the letters
// before it in a left-to-right paragraph (digits, spaces, punctuation, marks).
bool leftToRightOnly(QStringView t) {
    for (const QChar c : t) {
        if (c.unicode() < 0x0590) continue;
        if (c.isSurrogate()) return false;
        switch (c.direction()) {
        case QChar::DirL: case QChar::DirWS: case QChar::DirON: case QChar::DirNSM: case QChar::DirBN:
        case QChar::DirES: case QChar::DirET: case QChar::DirCS: case QChar::DirEN: case QChar::DirS: break;
        default: return false;
        }
    }
    return true;
}

// A piece just laid out (held nowhere else) without its last line, as a layout of its text
// without that line's would be: each line breaks where the text from its start says, so the
// lines before the last are the same and the layout is kept, the last line no longer drawn.
// Only where that holds to the pixel: a left-to-right paragraph of left-to-right text (in a
// right-to-left one the lines stand by the widest, and the spaces that end a line take their
// direction from what follows them). False where the piece is to be laid out again.
bool dropLastLine(std::shared_ptr<const TextBlock>& block, QStringView text, double width) {
    if (block.use_count() != 1 || block->lines < 2 || block->truncated || !block->links.empty() ||
        !block->backgrounds.empty() || block->layout->textOption().textDirection() != Qt::LeftToRight ||
        !leftToRightOnly(text))
        return false;
    const int lines = block->lines - 1;
    // The new last line ends the text: its width, as a layout measures a last line, holds
    // the spaces it ends with (they are not drawn) where they fit in the line. Spaces that
    // reach the line's end may or may not fit: laid out again.
    double widest = 0;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = block->layout->lineAt(i);
        double w = line.naturalTextWidth();
        if (i + 1 == lines) {
            const double withSpaces = line.cursorToX(line.textStart() + line.textLength()) - line.x();
            if (withSpaces >= line.width()) return false;
            w = std::max(w, withSpaces);
        }
        widest = std::max(widest, w);
    }
    // The block was made here and is shared with no one yet.
    auto& b = const_cast<TextBlock&>(*block);
    const LineBox& last = b.lineBoxes[std::size_t(lines - 1)];
    b.lines = lines;
    b.size = {std::min(std::max(0.0, width), std::ceil(widest * 100) / 100), std::ceil((last.top + last.height()) * 100) / 100};
    b.lastBaseline = last.top + last.ascent;
    b.lineBoxes.resize(std::size_t(lines));
    return true;
}

// A document this long lays out only the blocks in view (and the caret's); the others keep
// an estimate until they are shown. In a shorter one every block is laid out, but a long
// paragraph's pieces only where they are shown, as in a long document.
constexpr int kLazyLayoutCharacters = 65536;

}  // namespace

std::uint64_t textLaidOut() { return g_textLaidOut; }

TextStyle InputNode::style(const Element& e) const {
    TextStyle s;
    const Environment& env = *e.env;
    s.font = env.font;
    s.lineSpacing = env.lineSpacing;
    s.tracking = env.tracking;
    s.direction = env.layoutDirection;
    s.scheme = env.colorScheme;
    return s;
}

bool InputNode::forcedDirection(const Element& e) const {
    return e.env->layoutDirection != e.graph->environment().layoutDirection || e.env->find<FixedDirectionEntry>();
}

EdgeInsets InputNode::insets() const {
    if (fieldKind == FieldKind::editor) return {8, 5, 8, 5};
    return {};
}

QString InputNode::displayed(const QString& s) const {
    if (fieldKind != FieldKind::secure) return s;
    return QString(s.size(), QChar(0x2022));
}

// The laid-out paragraph of a block (with the composition when the cursor is in it).
const ParaData& InputNode::para(const Element& e, InputExtra& x, int b, double width, bool* composed) const {
    const bool withPreedit = !x.preedit.isEmpty() && x.store.cursorLine() == b;
    if (composed) *composed = withPreedit;
    auto* d = static_cast<ParaData*>(x.store.lineData(b));
    if (!d) {
        auto made = std::make_unique<ParaData>();
        d = made.get();
        x.store.setLineData(b, std::move(made));
    }
    if (!withPreedit && d->revision == x.store.lineRevision(b) && d->generation == x.generation) return *d;
    QString t = displayed(x.store.lineText(b));
    TextStyle s = style(e);
    const bool forced = forcedDirection(e);
    const bool rtl = forced ? envRtl(e) : (t.isEmpty() && !withPreedit ? envRtl(e) : (withPreedit ? t + x.preedit : t).isRightToLeft());
    s.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    const std::optional<double> w = wraps() && width > 0 ? std::optional<double>(width) : std::nullopt;
    const int caret = withPreedit ? x.store.positionInLine() : -1;
    // The runs of a piece: its text, with the composition where the caret is.
    const auto runsOf = [&](QStringView piece, int at) {
        std::vector<TextRun> runs;
        if (at >= 0) {
            runs.push_back(textRun(piece.left(at).toString().toStdString()));
            TextRun pre = textRun(x.preedit.toStdString());
            pre.underline = true;
            runs.push_back(pre);
            runs.push_back(textRun(piece.mid(at).toString().toStdString()));
        } else {
            runs.push_back(textRun(piece.toString().toStdString()));
        }
        return runs;
    };
    std::vector<Piece> old;
    if (d->generation == x.generation && d->rtl == rtl) old = std::move(d->pieces);
    const std::vector<PieceStart> starts = w ? pieceStarts(t, old) : std::vector<PieceStart>{{0, -1}};
    d->pieces.clear();
    d->pieces.resize(starts.size());
    // A field marked to keep its direction (file text) says so to the layout, which would take
    // the text's first letter. Any other field, also one whose screen's direction differs from
    // the window's, lays out each paragraph in the direction of its own first letter.
    if (e.env->find<FixedDirectionEntry>()) s.directionFromText = false;
    if (starts.size() == 1) {
        Piece& only = d->pieces[0];
        only.length = int(t.size());
        only.block = layoutText(counted(runsOf(t, caret)), s, w, std::nullopt);
    } else {
        // Each piece reads in the paragraph's direction, whatever its own first letter.
        s.directionFromText = false;
        const QStringView all(t);
        int start = 0;
        for (std::size_t k = 0; k < starts.size(); ++k) {
            Piece& piece = d->pieces[k];
            piece.start = start;
            const bool last = k + 1 == starts.size();
            piece.length = (last ? int(t.size()) : starts[k + 1].start) - piece.start;
            const QStringView shown = all.mid(piece.start, piece.length);
            piece.composed = caret >= piece.start && (caret < piece.start + piece.length || last);
            // A piece whose text is as it was keeps its layout (or its estimate). In an editor,
            // a new piece is laid out when it is shown.
            Piece* same = starts[k].old >= 0 && piece.start == starts[k].start ? &old[std::size_t(starts[k].old)] : nullptr;
            if (same && (piece.composed || same->composed || same->text != shown)) same = nullptr;
            piece.text = same ? std::move(same->text) : shown.toString();
            if (same) piece.block = same->block;
            else if (piece.composed || !lazyPieces(width))
                piece.block = layOutPiece(runsOf(shown, piece.composed ? caret - piece.start : -1), s, w);
            if (last) break;
            // The next piece starts where this one's last line breaks: its own text, and what
            // follows the cut, decide that, so a kept joint is looked at again when either changed.
            start = starts[k + 1].start;
            const Piece* next = starts[k + 1].old >= 0 ? &old[std::size_t(starts[k + 1].old)] : nullptr;
            const bool nextSame = next && !next->composed && QStringView(next->text) == all.mid(start, int(next->text.size()));
            if (piece.block && !piece.composed && (!same || !nextSame)) start = joinNext(x, *d, int(k), t, s);
        }
    }
    d->rtl = rtl;
    settlePieces(x, *d, s.lineSpacing);
    // A composing paragraph is laid out again each time and never kept as the cached one.
    d->revision = withPreedit ? 0 : x.store.lineRevision(b);
    d->generation = x.generation;
    x.laidOut(b, d->height, std::max(1, d->lines));
    return *d;
}

// The places of a paragraph's pieces, from their layouts or, where they have none yet, from
// their lengths.
void InputNode::settlePieces(const InputExtra& x, ParaData& d, double spacing) {
    double top = 0;
    d.width = 0;
    d.lines = 0;
    for (Piece& piece : d.pieces) {
        piece.top = top;
        if (piece.block) {
            piece.height = piece.block->lines == 0 ? x.lineH : piece.block->size.height;
            d.width = std::max(d.width, piece.block->size.width);
            d.lines += piece.block->lines;
        } else {
            piece.height = x.estimatedHeight(piece.length, x.layoutWidth);
            d.lines += std::max(1, int(std::lround(piece.height / std::max(1.0, x.lineH))));
        }
        top += piece.height + (&piece == &d.pieces.back() ? 0 : spacing);
    }
    d.height = top;
}

// Piece k of a paragraph, laid out if it was not yet; the pieces and blocks after it move
// by what its layout differs from its estimate.
const Piece& InputNode::laidPiece(const Element& e, InputExtra& x, int b, const ParaData& pd, int k) const {
    auto& d = const_cast<ParaData&>(pd);
    k = std::clamp(k, 0, int(d.pieces.size()) - 1);
    Piece& piece = d.pieces[std::size_t(k)];
    if (piece.block) return piece;
    TextStyle s = style(e);
    s.direction = d.rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
    s.directionFromText = false;
    piece.block = layOutPiece({textRun(piece.text.toStdString())}, s, x.layoutWidth);
    if (!d.lastPiece(k) && !d.pieces[std::size_t(k) + 1].composed) joinNext(x, d, k, displayed(x.store.lineText(b)), s);
    settlePieces(x, d, s.lineSpacing);
    x.laidOut(b, d.height, std::max(1, d.lines));
    return piece;
}

// The piece that shows position `at` of paragraph b, laid out: laying it out may move its joint
// back and give the position to the next piece.
int InputNode::laidPieceAt(const Element& e, InputExtra& x, int b, const ParaData& d, int at) const {
    for (int k = d.pieceAt(at);;) {
        laidPiece(e, x, b, d, k);
        const int now = d.pieceAt(at);
        if (now == k) return k;
        k = now;
    }
}

// Makes the joint after laid-out piece k fall where a line of it breaks, so that no line ends
// early where two pieces meet: where the line holding the cut goes on past it, the cut moves
// back to that line's start, piece k goes without it (its layout kept, the line no longer drawn,
// where that shows the same; else laid out again) and piece k+1 takes it (and loses its
// layout). Gives where piece k+1 starts.
int InputNode::joinNext(const InputExtra& x, ParaData& d, int k, QStringView t, const TextStyle& s) const {
    Piece& piece = d.pieces[std::size_t(k)];
    Piece& next = d.pieces[std::size_t(k) + 1];
    const int cut = piece.start + piece.length;
    const double width = x.layoutWidth;
    const int at = settledCut(*piece.block, piece.start, cut, int(t.size()), jointLook(width, x.charWidth), [&](int from, int to) {
        return layOutPiece({textRun(t.mid(from, to - from).toString().toStdString())}, s, width);
    });
    if (at == cut) return cut;
    const bool wholeLastLine = at == piece.start + lastLineStart(*piece.block);
    piece.length = at - piece.start;
    piece.text = t.mid(piece.start, piece.length).toString();
    if (!wholeLastLine || !dropLastLine(piece.block, piece.text, width))
        piece.block = layOutPiece({textRun(piece.text.toStdString())}, s, width);
    next.length += cut - at;
    next.start = at;
    next.text = t.mid(at, next.length).toString();
    next.block.reset();
    return at;
}

// Whether only the blocks in view are laid out.
bool InputNode::lazyLayout(const InputExtra& x, double width) const {
    return lazyPieces(width) && x.store.size() >= kLazyLayoutCharacters;
}

// Whether a long paragraph's pieces are laid out only where they are shown: an edit that
// makes a paragraph anew (Return, a paste) then costs what the pieces in view cost.
bool InputNode::lazyPieces(double width) const { return fieldKind == FieldKind::editor && width > 0; }

// Lays out the blocks (and pieces) the text area shows at its scroll offset; one laid out for
// the first time may be taller or shorter than its estimate, which moves those below it.
void InputNode::layOutInView(const Element& e, InputExtra& x) const {
    if (!lazyPieces(x.layoutWidth) || x.paraY.empty()) return;
    const Rect area = textArea(e);
    x.refreshTops();
    auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), x.scroll.y);
    const int n = std::max(0, int(it - x.paraY.begin()) - 1);
    double y = x.paraY[std::size_t(n)];
    const double bottom = x.scroll.y + area.height;
    for (int b = n; b < x.store.lineCount() && y <= bottom; ++b) {
        const ParaData& d = para(e, x, b, x.layoutWidth);
        for (int k = d.pieceAtY(x.scroll.y - y); k < int(d.pieces.size()) && y + d.pieces[std::size_t(k)].top <= bottom; ++k)
            laidPiece(e, x, b, d, k);
        y += d.height;
    }
    x.refreshTops();
}

// Lays out every piece of every paragraph, for an editor whose height is its text's.
void InputNode::layOutAll(const Element& e, InputExtra& x) const {
    for (int b = 0; b < x.store.lineCount(); ++b) {
        const ParaData& d = para(e, x, b, x.layoutWidth);
        for (int k = 0; k < int(d.pieces.size()); ++k) laidPiece(e, x, b, d, k);
    }
    x.refreshTops();
}

// Lays out every paragraph for a text width; cheap when nothing changed.
void InputNode::geometry(const Element& e, InputExtra& x, double width) const {
    TextStyle s = style(e);
    std::string key;
    key.append(reinterpret_cast<const char*>(&s.font.size), sizeof s.font.size);
    key += char(s.font.weight);
    key += char(s.font.design);
    key += char(s.font.isItalic);
    key.append(reinterpret_cast<const char*>(&s.lineSpacing), sizeof(double));
    key.append(reinterpret_cast<const char*>(&s.tracking), sizeof(double));
    key += char(s.direction);
    key += char(forcedDirection(e));
    key += char(s.scheme);
    key += char(fieldKind);  // a secure field shows bullets: its eye makes it another kind
    if (wraps()) key.append(reinterpret_cast<const char*>(&width), sizeof width);
    if (key != x.styleKey) {
        x.styleKey = key;
        ++x.generation;
        x.geometryValid = false;
        const LineMetrics line = lineMetrics(s);
        x.lineH = line.height;
        x.ascent = line.ascent;
        x.charWidth = line.charWidth;
        x.layoutWidth = width;
        x.forgetLayouts();
    }
    if (x.geometryValid && x.layoutWidth == width) return;
    x.layoutWidth = width;
    if (lazyLayout(x, width)) {
        x.refreshTops();
        x.contentW = width;
        x.geometryValid = true;
        return;
    }
    x.paraY.clear();
    x.paraY.reserve(std::size_t(x.store.lineCount()));
    double y = 0, w = 0;
    for (int b = 0; b < x.store.lineCount(); ++b) {
        const ParaData& d = para(e, x, b, width);
        x.laidOut(b, d.height, std::max(1, d.lines));
        x.paraY.push_back(y);
        y += d.height;
        w = std::max(w, d.width);
    }
    x.topsValid = x.paraY.size() == x.blocks.size() ? x.paraY.size() : 0;
    // An empty field that grows with its lines shows its placeholder, which may need more
    // room than an empty line: Arabic letters reach further below the line than Latin ones.
    if (!singleLine() && !placeholder.empty() && x.store.empty() && x.preedit.isEmpty())
        y = std::max(y, layoutText({textRun(placeholder)}, s, width > 0 ? std::optional<double>(width) : std::nullopt,
                                   std::nullopt)
                            ->size.height);
    x.contentH = std::max(y, x.lineH);
    x.contentW = w;
    x.geometryValid = true;
}

// The layout for the frame the field has (before its first placement: unwrapped).
void InputNode::ensureGeometry(const Element& e, InputExtra& x) const {
    geometry(e, x, singleLine() ? 0 : textArea(e).width);
}

int InputNode::visualLines(const Element& e, InputExtra& x) const {
    int n = 0;
    if (lazyLayout(x, x.layoutWidth)) {
        for (const auto& g : x.blocks) n += g.lines;
        return n;
    }
    for (int b = 0; b < x.store.lineCount(); ++b) n += std::max(1, para(e, x, b, x.layoutWidth).lines);
    return n;
}

std::pair<int, int> InputNode::lineLimits(const Element& e) const {
    const Environment& env = *e.env;
    int mn = env.lineLimitReserves ? env.lineLimitMin : 0;
    int mx = env.lineLimitMax;
    mn = std::max(1, mn);
    if (mx > 0) mx = std::max(mx, mn);
    return {mn, mx};
}

double InputNode::textWidthFor(double frameWidth) const {
    const EdgeInsets in = insets();
    return std::max(1.0, frameWidth - in.leading - in.trailing);
}

Size InputNode::measure(Element& e, Proposal p, LayoutCtx&) const {
    auto& x = e.ext<InputExtra>();
    const EdgeInsets in = insets();
    const bool finiteW = p.width && std::isfinite(*p.width);
    if (fieldKind == FieldKind::editor) {
        // Greedy: what is offered; the content's size only where nothing is.
        const double w = p.width ? *p.width : 200;
        if (p.height) return {w, *p.height};
        // A long document is not laid out again at every width a container tries: its
        // lines estimate its height until it is placed.
        const double tw = textWidthFor(std::isfinite(w) ? w : 200);
        if (x.store.lineCount() > 200 && !(x.geometryValid && x.layoutWidth == tw)) {
            const double lh = layoutText({textRun("Xg")}, style(e), std::nullopt, std::nullopt)->size.height;
            return {w, x.store.lineCount() * lh + in.top + in.bottom};
        }
        geometry(e, x, tw);
        // As tall as its text: the height of every line is known before it is shown.
        if (!lazyLayout(x, tw)) layOutAll(e, x);
        return {w, x.contentH + in.top + in.bottom};
    }
    if (singleLine()) {
        geometry(e, x, 0);
        double natural = x.contentW + kCaretWidth;
        if (x.store.empty() && !placeholder.empty()) {
            TextStyle s = style(e);
            natural = std::max(natural, layoutText({textRun(placeholder)}, s, std::nullopt, std::nullopt)->size.width);
        }
        return {finiteW ? *p.width : std::ceil(natural), x.lineH};
    }
    // A vertical field: as wide as offered, as tall as its lines within the limits. Offered
    // no bound it takes one, as an editor does, so that a row gives it what its other parts
    // leave (asked for its ideal width, it is as wide as its text).
    double w = finiteW ? *p.width : 0;
    if (!finiteW) {
        geometry(e, x, 1e6);
        w = std::ceil(x.contentW + kCaretWidth);
        if (p.width) return {Infinity, visibleHeight(e, x)};
    }
    geometry(e, x, textWidthFor(w));
    return {w, visibleHeight(e, x)};
}

double InputNode::visibleHeight(const Element& e, InputExtra& x) const {
    auto [mn, mx] = lineLimits(e);
    const int lines = visualLines(e, x);
    double h = x.contentH;
    if (mx > 0 && lines > mx) h = mx * x.lineH;
    return std::max(h, mn * x.lineH);
}

Rect InputNode::textArea(const Element& e) const {
    const EdgeInsets in = insets();
    settle(e);
    const Rect& f = e.frame;
    return {f.x + in.leading, f.y + in.top, std::max(0.0, f.width - in.leading - in.trailing),
            std::max(0.0, f.height - in.top - in.bottom)};
}

void InputNode::place(Element& e, Rect r, LayoutCtx& l) const {
    e.frame = r;
    auto& x = e.ext<InputExtra>();
    const Rect area = textArea(e);
    geometry(e, x, singleLine() ? 0 : area.width);
    clampScroll(e, x);
    if (x.keepCaretVisible && x.focused) revealCaret(e, x);
    if (x.revealEnd) x.scroll.y = x.contentH;  // clamped below to the last line's foot
    x.keepCaretVisible = false;
    x.revealEnd = false;
    layOutInView(e, x);
    clampScroll(e, x);
    markChanges(e, x);
    if (Element* k = e.kid(0)) {
        Size s = detail::measure(*k, {area.width, singleLine() ? std::optional<double>() : std::optional<double>(area.height)}, l);
        s.width = std::min(s.width, area.width);
        const double y = singleLine() ? area.y + (area.height - s.height) / 2 : area.y;
        detail::place(*k, {envRtl(e) ? area.maxX() - s.width : area.x, y, s.width, s.height}, l);
    }
}

std::optional<double> InputNode::baseline(Element& e, Size s, bool, LayoutCtx&) const {
    auto& x = e.ext<InputExtra>();
    geometry(e, x, singleLine() ? 0 : textWidthFor(s.width));
    const double top = singleLine() ? (s.height - x.lineH) / 2 : insets().top;
    return top + x.ascent;
}

// ---- coordinates ----

// The x of a paragraph's block inside the text area (leading-aligned by the layout direction).
double InputNode::pieceX(const Element& e, const Piece& piece, double areaW) const {
    return envRtl(e) ? areaW - piece.block->size.width : 0;
}

// Root-coordinate origin of piece k of a block's layout.
QPointF InputNode::pieceOrigin(const Element& e, InputExtra& x, int b, int k) const {
    const Rect area = textArea(e);
    const ParaData& d = para(e, x, b, x.layoutWidth);
    const Piece& piece = laidPiece(e, x, b, d, k);
    double ox = area.x + pieceX(e, piece, area.width);
    double oy = area.y;
    if (singleLine()) {
        ox += x.scroll.x;
        oy += (area.height - x.lineH) / 2;
        if (piece.block->lines > 0) oy += (x.lineH - piece.block->size.height) / 2;
    } else {
        x.refreshTops();
        oy += (b < int(x.paraY.size()) ? x.paraY[std::size_t(b)] : 0) - x.scroll.y + piece.top;
    }
    return {ox, oy};
}

// The caret rectangle (root points) for a document position.
Rect InputNode::caretAt(const Element& e, InputExtra& x, int pos) const {
    const int b = x.store.lineOf(pos);
    bool composed = false;
    const ParaData& d = para(e, x, b, x.layoutWidth, &composed);
    const int k = laidPieceAt(e, x, b, d, pos - x.store.lineStart(b));
    // Before the piece is taken: a composing paragraph is laid out again on each look.
    const QPointF o = pieceOrigin(e, x, b, k);
    const Piece& piece = d.pieces[std::size_t(k)];
    int at = pos - x.store.lineStart(b) - piece.start;
    const int caret = x.store.positionInLine();
    if (composed && d.pieceAt(caret) == k)
        at += x.preeditCursor < 0 ? int(x.preedit.size()) : std::min(int(x.preedit.size()), x.preeditCursor);
    if (piece.block->lines == 0) {
        const Rect a = textArea(e);
        return {envRtl(e) ? a.maxX() - kCaretWidth : a.x, o.y(), kCaretWidth, x.lineH};
    }
    const QTextLayout& l = *piece.block->layout;
    QTextLine line = l.lineForTextPosition(at);
    if (!line.isValid() || line.lineNumber() >= piece.block->lines) line = l.lineAt(piece.block->lines - 1);
    const double cx = line.cursorToX(at);
    const LineBox& box = piece.block->lineBoxes[std::size_t(line.lineNumber())];
    return {o.x() + cx - kCaretWidth / 2, o.y() + box.top, kCaretWidth, box.height()};
}

// The document position nearest a point (root points).
int InputNode::positionAt(const Element& e, InputExtra& x, Point p) const {
    int b = 0;
    double cy = 0;
    if (!singleLine()) {
        x.refreshTops();
        cy = p.y - textArea(e).y + x.scroll.y;
        auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), cy);
        const int n = std::max(0, int(it - x.paraY.begin()) - 1);
        b = std::min(n, x.store.lineCount() - 1);
    }
    const ParaData& d = para(e, x, b, x.layoutWidth);
    x.refreshTops();
    int k = singleLine() ? 0 : d.pieceAtY(cy - x.paraY[std::size_t(b)]);
    // Laying a piece out moves the pieces below it by what it differs from its estimate.
    for (int was = -1; k != was;) {
        laidPiece(e, x, b, d, k);
        was = std::exchange(k, singleLine() ? 0 : d.pieceAtY(cy - x.paraY[std::size_t(b)]));
    }
    // Before the piece is taken: a composing paragraph is laid out again on each look.
    const QPointF o = pieceOrigin(e, x, b, k);
    const Piece& piece = d.pieces[std::size_t(k)];
    const int start = x.store.lineStart(b);
    if (piece.block->lines == 0) return start;
    const QTextLayout& l = *piece.block->layout;
    QTextLine line = l.lineAt(0);
    for (int i = 0; i < piece.block->lines; ++i) {
        QTextLine li = l.lineAt(i);
        if (p.y - o.y() >= piece.block->lineBoxes[std::size_t(i)].top) line = li;
    }
    int at = line.xToCursor(p.x - o.x());
    // The end of a piece that is not the last is the start of the next one, shown a line below.
    at = std::clamp(at, 0, d.lastPiece(k) ? x.store.lineLength(b) - piece.start : piece.length - 1);
    return start + piece.start + at;
}

void InputNode::clampScroll(const Element& e, InputExtra& x) const {
    const Rect area = textArea(e);
    if (singleLine()) {
        const Piece& piece = para(e, x, 0, x.layoutWidth).pieces.front();
        const double w = piece.block->size.width + kCaretWidth;
        if (w <= area.width) {
            x.scroll.x = 0;
        } else {
            const double px = pieceX(e, piece, area.width);
            x.scroll.x = std::clamp(x.scroll.x, area.width - px - w, -px + (envRtl(e) ? kCaretWidth : 0));
        }
        x.scroll.y = 0;
        return;
    }
    x.scroll.x = 0;
    x.scroll.y = std::clamp(x.scroll.y, 0.0, std::max(0.0, x.contentH - area.height));
}

void InputNode::revealCaret(const Element& e, InputExtra& x) const {
    const Rect area = textArea(e);
    for (int pass = 0; pass < 2; ++pass) {
        const Rect c = caretAt(e, x, x.store.position());
        if (singleLine()) {
            if (c.x < area.x) x.scroll.x += area.x - c.x;
            else if (c.maxX() > area.maxX()) x.scroll.x -= c.maxX() - area.maxX();
        } else {
            if (c.y < area.y) x.scroll.y -= area.y - c.y;
            else if (c.maxY() > area.maxY()) x.scroll.y += c.maxY() - area.maxY();
        }
        clampScroll(e, x);
    }
}

}  // namespace talvo::ui::detail::input
