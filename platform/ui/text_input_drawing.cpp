// Drawing a text field or editor: its pieces of text with the selection behind them and the
// caret over them; what an edit paints again; the caret's blink.
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/text_input_node.h"

namespace talvo::ui::detail::input {
namespace {

const Color kEditorBackground = Color::dynamic(Color::white, Color::black);

}  // namespace

bool InputNode::caretShown(const Element& e, const InputExtra& x) const {
    if (!x.focused || !e.env->enabled || x.store.hasSelection()) return false;
    if (e.env->reduceMotion) return true;
    const double t = e.graph->nowSeconds() - x.blinkStart;
    return t < 0 || std::fmod(t, 1.0) < 0.5;
}

// Each piece of text the text area shows, in order, with the selection drawn behind it
// (`selected`: whether the selection reaches the piece): f(piece, origin, selected, rects).
template <class F>
void InputNode::forEachShownPiece(Element& e, InputExtra& x, F&& f) const {
    const Rect area = textArea(e);
    const int selA = x.store.selectionStart(), selB = x.store.selectionEnd();
    int b = 0;
    if (!singleLine()) x.refreshTops();
    if (!singleLine() && !x.paraY.empty()) {
        // Start at the first paragraph in view.
        auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), x.scroll.y);
        const int n = std::max(0, int(it - x.paraY.begin()) - 1);
        b = std::min(n, x.store.lineCount() - 1);
    }
    std::vector<QRectF> sel;
    for (; b < x.store.lineCount(); ++b) {
        const ParaData& pd = para(e, x, b, x.layoutWidth);
        // Where the paragraph's text starts, from the heights known (its pieces are laid out
        // only where they are shown).
        x.refreshTops();
        const double top = singleLine() ? area.y : area.y + x.paraY[std::size_t(b)] - x.scroll.y;
        if (top > area.maxY() + 1 && !singleLine()) break;
        if (top + pd.height < area.y - 1) continue;
        const int be = x.store.lineStart(b) + x.store.lineLength(b);
        const int first = singleLine() ? 0 : pd.pieceAtY(area.y - 1 - top);
        for (int k = first; k < int(pd.pieces.size()); ++k) {
            if (top + pd.pieces[std::size_t(k)].top > area.maxY() + 1 && !singleLine()) break;
            // Before the piece is taken: a composing paragraph is laid out again on each look.
            const QPointF o = pieceOrigin(e, x, b, k);
            const Piece& piece = laidPiece(e, x, b, pd, k);
            // The selection, line by line.
            const int bs = x.store.lineStart(b) + piece.start;
            const int pe = pd.lastPiece(k) ? be : bs + piece.length;
            const bool last = pd.lastPiece(k);
            const bool selected = selA != selB && selA <= pe && selB >= bs && x.focused;
            sel.clear();
            if (selected) {
                const QTextLayout& l = *piece.block->layout;
                for (int i = 0; i < piece.block->lines; ++i) {
                    QTextLine line = l.lineAt(i);
                    const int ls = line.textStart(), le = line.textStart() + line.textLength();
                    const int a = std::max(selA - bs, ls), z = std::min(selB - bs, le);
                    const bool breakSelected = last && selB > be && i == piece.block->lines - 1;
                    if (a > z || (a == z && !breakSelected)) continue;
                    const LineBox& box = piece.block->lineBoxes[std::size_t(i)];
                    // One rectangle per visual piece: a range across a change of direction
                    // stands in several.
                    for (const auto& [x1, w] : rangeSpans(line, a, z))
                        sel.emplace_back(o.x() + x1, o.y() + box.top, std::max(2.0, w), box.height());
                    if (breakSelected)  // the paragraph break, after the line's end
                        sel.emplace_back(o.x() + line.cursorToX(le), o.y() + box.top, 4, box.height());
                }
                if (piece.block->lines == 0 && selB > be) sel.emplace_back(o.x(), o.y(), 4, x.lineH);
            }
            f(piece, o, selected, sel);
        }
    }
}

void InputNode::draw(const Element& e, DrawList& d) const {
    auto* xp = e.extIf<InputExtra>();
    if (!xp) return drawKids(e, d);
    auto& x = *xp;
    auto& me = const_cast<Element&>(e);
    const Rect& f = e.frame;
    if (fieldKind == FieldKind::editor && !traits(e).backgroundHidden) {
        QPainterPath bg;
        bg.addRect(QRectF(f.x, f.y, f.width, f.height));
        d.fill(bg, QBrush(qcolor(kEditorBackground, e.env->colorScheme)));
    }
    QPainterPath clip;
    clip.addRect(QRectF(f.x, f.y, f.width, f.height));
    d.save();
    d.clip(clip, f);
    QColor fg = resolveForeground(*e.env);
    if (!e.env->enabled) fg.setAlphaF(fg.alphaF() * 0.5);
    const QColor tint = qcolor(e.env->tint, e.env->colorScheme);
    QColor selectionColor = tint;
    selectionColor.setAlphaF(0.25);
    forEachShownPiece(me, x, [&](const Piece& piece, QPointF o, bool selected, const std::vector<QRectF>& rects) {
        // Selection behind the text.
        if (selected) {
            QPainterPath sel;
            for (const QRectF& r : rects) sel.addRect(r);
            d.fill(sel, QBrush(selectionColor));
        }
        if (piece.block->lines > 0) d.text(piece.block, o, fg);
    });
    drawKids(e, d);
    if (caretShown(e, x)) {
        const Rect c = caretAt(me, x, x.store.position());
        QPainterPath p;
        p.addRoundedRect(QRectF(c.x, c.y, c.width, c.height), 1, 1);
        d.fill(p, QBrush(tint));
    }
    d.restore();
}

// Marks what the field will show otherwise than it did when it was last placed: a piece of
// text changed, moved or selected otherwise, and the caret where it was and where it is. A
// field scrolled, resized or laid out in another style is marked whole; one that only moved
// was marked (or had its pixels moved) by the graph. Places are kept from the frame's origin.
void InputNode::markChanges(Element& e, InputExtra& x) const {
    auto& g = graphOf(e);
    const Rect& f = e.frame;
    const QPointF from(f.x, f.y);
    InputExtra::Shown now;
    now.valid = true;
    now.size = {f.width, f.height};
    now.scroll = x.scroll;
    now.generation = x.generation;
    const Rect c = caretAt(e, x, x.store.position());
    now.caret = {c.x - f.x, c.y - f.y, c.width, c.height};
    forEachShownPiece(e, x, [&](const Piece& piece, QPointF o, bool selected, const std::vector<QRectF>& rects) {
        InputExtra::ShownPiece shown{piece.block, o - from, selected, rects};
        for (QRectF& r : shown.selection) r.translate(-from);
        now.pieces.push_back(std::move(shown));
    });
    InputExtra::Shown was = std::exchange(x.shown, std::move(now));
    const InputExtra::Shown& is = x.shown;
    if (!was.valid) return;  // the field's first placing marks all of it
    if (!(was.size == is.size) || !(was.scroll == is.scroll) || was.generation != is.generation) {
        g.addDamage(f);
        return;
    }
    // Whole rows of the field, with a point to spare for glyphs reaching out of their lines;
    // nothing it draws reaches past its frame, which clips it.
    const auto rows = [&](double top, double height) {
        const double y0 = std::max(0.0, top - 1), y1 = std::min(f.height, top + height + 1);
        if (y1 > y0) g.markDamaged({f.x, f.y + y0, f.width, y1 - y0});
    };
    const auto rowsOf = [&](const InputExtra::ShownPiece& p) { rows(p.origin.y(), p.block->size.height); };
    std::vector<bool> kept(was.pieces.size(), false);
    for (const auto& p : is.pieces) {
        std::size_t same = was.pieces.size(), edited = same;  // edited: the same place, other text
        for (std::size_t i = 0; i < was.pieces.size() && same == was.pieces.size(); ++i) {
            const auto& o = was.pieces[i];
            if (kept[i] || o.origin != p.origin || o.selected != p.selected || o.selection != p.selection) continue;
            if (o.block == p.block) same = i;
            else if (edited == was.pieces.size()) edited = i;
        }
        if (same < was.pieces.size()) {
            kept[same] = true;
        } else if (edited < was.pieces.size()) {
            kept[edited] = true;
            if (auto part = changedLines(*was.pieces[edited].block, *p.block)) rows(p.origin.y() + part->y, part->height);
        } else {
            rowsOf(p);
        }
    }
    for (std::size_t i = 0; i < was.pieces.size(); ++i)
        if (!kept[i]) rowsOf(was.pieces[i]);
    if (x.focused || was.caret != is.caret) {
        rows(was.caret.y, was.caret.height);
        rows(is.caret.y, is.caret.height);
    }
}

void InputNode::scheduleBlink(Element& e, InputExtra& x) const {
    auto& g = graphOf(e);
    if (x.blinkTimer) g.cancelTimer(x.blinkTimer);
    x.blinkTimer = 0;
    if (!x.focused || e.env->reduceMotion) return;
    const double t = e.graph->nowSeconds() - x.blinkStart;
    const double next = (std::floor(std::max(0.0, t) / 0.5) + 1) * 0.5 - t;
    std::weak_ptr<int> alive = e.life;
    Element* self = &e;
    x.blinkTimer = g.schedule(next, [alive, self] {
        if (alive.expired() || self->disposed) return;
        auto* n = inputNodeOf(*self);
        auto* xx = self->extIf<InputExtra>();
        if (!n || !xx) return;
        xx->blinkTimer = 0;
        // Only the caret is painted again.
        graphOf(*self).addDamage(n->caretAt(*self, *xx, xx->store.position()));
        self->graph->requestFrame();
        n->scheduleBlink(*self, *xx);
    });
}

}  // namespace talvo::ui::detail::input
