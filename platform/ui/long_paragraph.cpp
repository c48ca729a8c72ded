#include "platform/ui/detail/long_paragraph.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <tuple>

#include "platform/ui/detail/draw.h"

namespace talvo::ui::detail {
namespace {

// Past this many pieces laid out, those far from the screen let their layouts go.
constexpr std::size_t kMostLaidPieces = 16;
// How much of what follows a piece its layout takes in at most (a word longer than a line
// breaks anywhere).
constexpr int kMostFollowing = 256;
// How many lines before a piece whose piece before is not laid out are laid out to find where
// its first line starts, at first and at most.
constexpr int kSettlingLines = 8;
constexpr int kMostSettlingLines = 128;
// Where the lines before a piece never join those of the paragraph (words of one width), how
// many pieces before it are laid out in order to settle its start.
constexpr std::size_t kMostPiecesInOrder = 16;

}  // namespace

std::size_t& longParagraphBytes() {
    // Whole, a paragraph this long (UTF-8 bytes) takes about a frame's budget to lay out on a
    // busy machine.
    static std::size_t bytes = 32768;
    return bytes;
}

bool LongParagraph::applies(const std::vector<TextRun>& runs, const TextStyle& s) {
    if (s.lineLimit > 0 || s.minimumScaleFactor < 1 || s.textCase != TextCase::none) return false;
    std::size_t bytes = 0;
    for (const TextRun& r : runs)
        if ((bytes += r.text.size()) >= longParagraphBytes()) return true;
    return false;
}

LongParagraph::LongParagraph(std::shared_ptr<const std::vector<TextRun>> runs, const TextStyle& s)
    : runs_(std::move(runs)), style_(s) {
    // Decoded into one buffer: a reply of megabytes has hundreds of thousands of runs, and a
    // string made of each run cost more than decoding them.
    std::size_t bytes = 0;
    for (const TextRun& r : *runs_) bytes += r.text.size();
    text_.resize(qsizetype(bytes));  // UTF-16 takes no more units than UTF-8 takes bytes
    QStringDecoder decoder(QStringDecoder::Utf8);
    QChar* const begin = text_.data();
    QChar* end = begin;
    runStarts_.reserve(runs_->size() + 1);
    for (const TextRun& r : *runs_) {
        runStarts_.push_back(int(end - begin));
        end = decoder.appendToBuffer(end, QByteArrayView(r.text.data(), qsizetype(r.text.size())));
    }
    runStarts_.push_back(int(end - begin));
    text_.truncate(qsizetype(end - begin));
    text_.replace(QChar('\n'), QChar::LineSeparator);
    pieceStyle_ = style_;
    pieceStyle_.textDirection = paragraphDirection(text_, s.direction);
    metrics_ = lineMetrics(style_);
    cutFrom(0);
    settleTops();
}

// Cuts the text after the first `kept` pieces afresh.
void LongParagraph::cutFrom(std::size_t kept) {
    pieces_.resize(kept);
    const int n = int(text_.size());
    int from = kept > 0 ? pieces_.back().start + pieces_.back().length : 0;
    while (n - from > kPieceMaximum) {
        const int cut = freshCut(text_, from);
        if (cut >= n) break;
        pieces_.push_back({.start = from, .length = cut - from});
        from = cut;
    }
    if (from < n || pieces_.empty()) pieces_.push_back({.start = from, .length = n - from});
    pieces_.front().startSettled = true;
}

void LongParagraph::keepFrom(LongParagraph& old) {
    if (!(old.style_ == style_) || old.pieces_.empty()) return;
    // The runs that did not change, and so the characters before the first one that did; a
    // piece is kept where the text after it that its joint was settled by is among them.
    const std::vector<TextRun>& before = *old.runs_;
    std::size_t run = 0;
    while (run < before.size() && run < runs_->size() && before[run] == (*runs_)[run]) ++run;
    const int same = runStarts_[run];
    std::size_t kept = 0;
    while (kept < old.pieces_.size() && old.pieces_[kept].start + old.pieces_[kept].length + kPieceMinimum <= same) ++kept;
    if (kept == 0) return;
    width_ = old.width_;
    pieces_.assign(old.pieces_.begin(), old.pieces_.begin() + std::ptrdiff_t(kept));
    if (old.anchor_ && *old.anchor_ < kept) {
        anchor_ = old.anchor_;
        anchorTop_ = old.anchorTop_;
    }
    cutFrom(kept);
    settleTops();
}

// The runs of characters [from, to), each cut to its part of them.
std::vector<TextRun> LongParagraph::runsOf(int from, int to) const {
    std::vector<TextRun> out;
    std::size_t i = std::size_t(std::upper_bound(runStarts_.begin(), runStarts_.end(), from) - runStarts_.begin());
    i = i > 0 ? i - 1 : 0;
    const QStringView all(text_);
    for (; i < runs_->size() && runStarts_[i] < to; ++i) {
        const int a = std::max(from, runStarts_[i]), z = std::min(to, runStarts_[i + 1]);
        if (a >= z) continue;
        const TextRun& r = (*runs_)[i];
        const QByteArray utf8 = all.mid(a, z - a).toUtf8();
        out.push_back({.text = std::string(utf8.constData(), std::size_t(utf8.size())),
                       .font = r.font,
                       .color = r.color,
                       .background = r.background,
                       .link = r.link,
                       .underline = r.underline,
                       .strikethrough = r.strikethrough});
    }
    return out;
}

std::shared_ptr<const TextBlock> LongParagraph::layOutStretch(int from, int to) const {
    const int n = int(text_.size());
    if (to >= n) return layoutTextUncached(runsOf(from, n), pieceStyle_, width_, std::nullopt);
    // With the word after it and its spaces: where that word goes decides where the stretch's
    // last line breaks, as in the whole paragraph.
    int next = to;
    while (next < n && next - to < kMostFollowing && !text_[next].isSpace()) ++next;
    while (next < n && next - to < kMostFollowing && text_[next].isSpace()) ++next;
    while (next < n && !cutsBefore(text_, next)) ++next;
    TextStyle s = pieceStyle_;
    s.linesEndAt = to - from;
    return layoutTextUncached(runsOf(from, std::max(next, to + 1)), s, width_, std::nullopt);
}

// Lays out piece k and ends it where a line of it breaks, the next piece taking the rest: the
// joint as the paragraph laid out whole has it, where this piece's start is. A piece whose
// piece before is not laid out starts where the lines from a little before it say.
void LongParagraph::layOut(std::size_t k) {
    if (!pieces_[k].startSettled) settleStart(k);
    Piece& piece = pieces_[k];
    piece.block = layOutStretch(piece.start, piece.start + piece.length);
    if (k + 1 < pieces_.size()) {
        const int cut = piece.start + piece.length;
        const int at = settledCut(*piece.block, piece.start, cut, int(text_.size()), jointLook(width_, metrics_.charWidth),
                                  [this](int from, int to) { return layOutStretch(from, to); });
        if (at != cut) {
            piece.length = at - piece.start;
            piece.block = layOutStretch(piece.start, at);
            Piece& next = pieces_[k + 1];
            next.length += cut - at;
            next.start = at;
            next.block.reset();
            next.measured = false;
        }
        pieces_[k + 1].startSettled = true;
    }
    piece.height = piece.block->lines == 0 ? metrics_.height : piece.block->size.height;
    piece.measured = true;
}

// Moves the start of piece k, the piece before it not laid out, to where a line of the
// paragraph laid out whole starts. Lines laid out from a start some lines before it break as
// the whole's do once they meet them, which in most text they soon do, but not in all (words of
// one width keep any two starts apart to the end); so lines from a start are taken only where
// lines from every place within their first line, where the whole's lines pass, join them
// (linesJoinFrom). Where they do not within some lines, the pieces before are laid out in order
// from the nearest whose start is settled, if it is near; if not, the nearest lines tried are
// taken, and the joint is settled again when the piece before is laid out.
void LongParagraph::settleStart(std::size_t k) {
    const int cut = pieces_[k].start;
    std::size_t settled = k - 1;
    while (!pieces_[settled].startSettled) --settled;
    const int settledStart = pieces_[settled].start;
    const int look = jointLook(width_, metrics_.charWidth);
    const auto layOutFrom = [this](int a, int z) { return layOutStretch(a, z); };
    std::shared_ptr<const TextBlock> first;  // from the nearest start tried
    int firstFrom = cut;
    for (int lines = kSettlingLines; lines <= kMostSettlingLines; lines *= 2) {
        // From the start of a word some lines back, as a line would start.
        int from = std::max(settledStart, cut - lines * look / 2);
        while (from > settledStart && from < cut && !(text_[from - 1].isSpace() && !text_[from].isSpace())) ++from;
        while (from > settledStart && from < cut && !cutsBefore(text_, from)) ++from;
        if (from >= cut) continue;
        const auto laid = layOutStretch(from, cut);
        if (!first) std::tie(first, firstFrom) = std::pair(laid, from);
        if (from != settledStart && !linesJoinFrom(*laid, from, cut)) continue;
        moveStart(k, settledCut(*laid, from, cut, int(text_.size()), look, layOutFrom));
        return;
    }
    if (k - settled <= kMostPiecesInOrder) {
        // In order from the settled piece: each piece laid out settles the next one's start.
        // The layouts made only for that go again.
        for (std::size_t i = settled; i < k; ++i) {
            const bool hadLayout = pieces_[i].block != nullptr;
            if (!hadLayout || i + 1 == k) layOut(i);
            if (!hadLayout) pieces_[i].block.reset();
        }
        return;
    }
    // Too far to lay out in order now: the nearest lines tried are taken, and laying out the
    // piece before in order settles the joint again.
    moveStart(k, first ? settledCut(*first, firstFrom, cut, int(text_.size()), look, layOutFrom) : cut);
}

// Whether the lines laid out from `from` to `cut` (`laid`), whatever place within their first
// line the paragraph's own lines pass through, are the paragraph's own from some line on.
//
// Lines laid out from a later start never end before those from an earlier one, line for line,
// so the lines from each place s within the first line, counted from s, have their line j start
// between the laid lines' j and j + 1; and the paragraph's own lines pass through one such place,
// as each of its lines ends no earlier than the laid line it starts in. Where the lines from every
// place start their line j where the laid lines' j or j + 1 starts, those from the paragraph's
// place do too, and are the laid lines from there on. Lines from the places where lines may break
// show it: at the first place they start there, at the second line's start they start at j + 1;
// halving the places between a place that starts at j and one at j + 1 finds two next to each
// other, unless lines from one of them start elsewhere.
bool LongParagraph::linesJoinFrom(const TextBlock& laid, int from, int cut) const {
    if (laid.lines < 3) return false;
    const int j = laid.lines - 2;
    const int second = from + laid.layout->lineAt(1).textStart();
    const int atJ = from + laid.layout->lineAt(j).textStart(), atNext = from + laid.layout->lineAt(j + 1).textStart();
    // The places within the first line where a line may start.
    std::vector<int> places{from};
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, QStringView(text_).mid(from, second - from).toString());
    for (qsizetype at = breaks.toNextBoundary(); at > 0 && from + int(at) < second; at = breaks.toNextBoundary())
        places.push_back(from + int(at));
    places.push_back(second);
    std::size_t early = 0, late = places.size() - 1;  // lines from these start line j at atJ, at atNext
    while (late - early > 1) {
        const std::size_t middle = (early + late) / 2;
        const auto lines = layOutStretch(places[middle], cut);
        if (lines->lines <= j) return false;
        const int at = places[middle] + lines->layout->lineAt(j).textStart();
        if (at == atJ) early = middle;
        else if (at == atNext) late = middle;
        else return false;
    }
    return true;
}

// Piece k starts at `at` from now on, the piece before it ending there.
void LongParagraph::moveStart(std::size_t k, int at) {
    Piece& before = pieces_[k - 1];
    Piece& piece = pieces_[k];
    if (at != piece.start && at > before.start) {
        before.length = at - before.start;
        before.measured = false;
        piece.length += piece.start - at;
        piece.start = at;
        piece.block.reset();
        piece.measured = false;
    }
    piece.startSettled = true;
}

// A new width lays every piece out anew; the cuts stay, to be settled again at the width.
void LongParagraph::setWidth(double width) {
    if (width == width_) return;
    width_ = width;
    bool dropped = false;
    for (Piece& p : pieces_) {
        dropped = dropped || p.block;
        p.block.reset();
        p.measured = false;
        p.startSettled = &p == &pieces_.front();
    }
    anchor_.reset();
    settleTops();
    // Cached layers know text by the address of its layout, which a new layout may take.
    if (dropped) clearPaintCache();
}

double LongParagraph::estimatedHeight(int length, double width) const {
    if (heightPerCharacter_ > 0 && width == width_) return std::max(metrics_.height, length * heightPerCharacter_);
    const double perLine = std::max(1.0, std::floor(width / std::max(1.0, metrics_.charWidth)));
    const double lines = std::max(1.0, std::ceil(length / perLine));
    return lines * (metrics_.height + style_.lineSpacing) - style_.lineSpacing;
}

// The pieces' tops and the paragraph's height, from what the pieces measured where they were
// laid out and, for the others, from the height per character of those that were.
void LongParagraph::settleTops() {
    double measuredHeight = 0, measuredCharacters = 0;
    for (const Piece& p : pieces_)
        if (p.measured) {
            measuredHeight += p.height + style_.lineSpacing;
            measuredCharacters += p.length;
        }
    heightPerCharacter_ = measuredCharacters > 0 ? measuredHeight / measuredCharacters : 0;
    double top = 0;
    for (Piece& p : pieces_) {
        p.top = top;
        if (!p.measured) p.height = estimatedHeight(p.length, width_);
        top += p.height + style_.lineSpacing;
    }
    height_ = top - style_.lineSpacing;
}

std::size_t LongParagraph::pieceAtY(double y) const {
    const auto it = std::upper_bound(pieces_.begin(), pieces_.end(), y, [](double v, const Piece& p) { return v < p.top; });
    return it == pieces_.begin() ? 0 : std::size_t(it - pieces_.begin()) - 1;
}

Size LongParagraph::measure(std::optional<double> width) {
    if (!width) {
        const double lines = 1 + double(text_.count(QChar::LineSeparator));
        return {double(text_.size()) * metrics_.charWidth, lines * (metrics_.height + style_.lineSpacing) - style_.lineSpacing};
    }
    if (width_ < 0) setWidth(*width);
    if (*width == width_) return {width_, height_};
    return {*width, estimatedHeight(int(text_.size()), *width)};
}

LongParagraph::Placed LongParagraph::place(double width, double shownFrom, double shownTo, double margin) {
    shift_ = 0;
    setWidth(width);
    const double heightBefore = height_;
    const double from = shownFrom - margin, to = shownTo + margin;
    Placed out;
    for (std::size_t k = pieceAtY(from); k < pieces_.size() && pieces_[k].top < to; ++k) {
        if (pieces_[k].block) continue;
        layOut(k);
        settleTops();
        out.laid = true;
    }
    // What moved the piece the screen started in is owed to the scroll view, which moves the
    // paragraph back by as much: the screen then starts that much further down in it.
    if (anchor_ && *anchor_ < pieces_.size()) shift_ = pieces_[*anchor_].top - anchorTop_;
    anchor_.reset();
    if (shownTo > 0 && shownFrom < height_) {
        anchor_ = pieceAtY(std::max(0.0, shownFrom + shift_));
        anchorTop_ = pieces_[*anchor_].top;
    }
    const double reach = 2 * (to - from);
    letGoBeyond(from - reach, to + reach);
    out.resized = height_ != heightBefore;
    return out;
}

void LongParagraph::letGoBeyond(double from, double to) {
    std::size_t laid = 0;
    for (const Piece& p : pieces_) laid += p.block ? 1 : 0;
    if (laid <= kMostLaidPieces) return;
    bool dropped = false;
    for (Piece& p : pieces_)
        if (p.block && (p.top + p.height < from || p.top > to)) {
            p.block.reset();
            dropped = true;
        }
    // As in setWidth: a layout let go leaves its address to the next one made.
    if (dropped) clearPaintCache();
}

double LongParagraph::firstBaseline() const {
    const Piece& first = pieces_.front();
    return first.block ? first.block->firstBaseline : metrics_.ascent;
}

double LongParagraph::lastBaseline() const {
    const Piece& last = pieces_.back();
    return last.block ? last.top + last.block->lastBaseline : height_ - (metrics_.height - metrics_.ascent);
}

// Where a piece's lines stand across the paragraph: each piece aligns its lines in its own
// width, the paragraph in its whole width.
double LongParagraph::pieceX(const Piece& p) const {
    const bool rtl = style_.direction == LayoutDirection::rightToLeft;
    double share = 0;
    switch (style_.alignment) {
    case TextAlignment::leading: share = rtl ? 1 : 0; break;
    case TextAlignment::center: share = 0.5; break;
    case TextAlignment::trailing: share = rtl ? 0 : 1; break;
    }
    return p.block ? share * std::max(0.0, width_ - p.block->size.width) : 0;
}

void LongParagraph::draw(DrawList& d, QPointF origin, const QColor& color) const {
    for (const Piece& p : pieces_) {
        if (!p.block) continue;
        const QPointF at(origin.x() + pieceX(p), origin.y() + p.top);
        if (d.visible(Rect{origin.x(), at.y(), width_, p.height})) d.text(p.block, at, color);
    }
}

std::shared_ptr<const ShownText> LongParagraph::shown() const {
    auto out = std::make_shared<ShownText>();
    out->text = text_;
    out->size = {std::max(0.0, width_), height_};
    out->parts.reserve(pieces_.size());
    for (const Piece& p : pieces_) out->parts.push_back({p.block, p.start, p.length, QPointF(pieceX(p), p.top), p.height});
    return out;
}

const std::string* LongParagraph::linkAt(QPointF at) const {
    const Piece& p = pieces_[pieceAtY(at.y())];
    if (!p.block) return nullptr;
    const QPointF local = at - QPointF(pieceX(p), p.top);
    for (const auto& link : p.block->links)
        if (link.rect.contains(local)) return &link.url;
    return nullptr;
}

}  // namespace talvo::ui::detail
