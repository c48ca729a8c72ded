#include <QPainterPath>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "platform/ui/detail/draw_parts.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui::detail {

// Whether Qt clips to this path as to a rectangle of device pixels (a path of one axis-aligned
// rectangle under a transform without rotation): other clips are shapes, whose bounds take
// part in how the drawings inside them are painted.
bool clipsAsRectangle(const QPainterPath& p, const QTransform& t) {
    if (t.type() > QTransform::TxScale || p.elementCount() != 5) return false;
    const QPainterPath::Element e[5] = {p.elementAt(0), p.elementAt(1), p.elementAt(2), p.elementAt(3), p.elementAt(4)};
    if (!e[0].isMoveTo() || !e[1].isLineTo() || !e[2].isLineTo() || !e[3].isLineTo() || !e[4].isLineTo()) return false;
    if (e[4].x != e[0].x || e[4].y != e[0].y) return false;
    return (e[0].x == e[1].x && e[1].y == e[2].y && e[2].x == e[3].x && e[3].y == e[0].y) ||
           (e[0].y == e[1].y && e[1].x == e[2].x && e[2].y == e[3].y && e[3].x == e[0].x);
}
// Whether a path is, under `t`, a rectangle holding all of `r` (device pixels). The rectangle is
// read from its corners, not from the path's bounds, which Qt caches in the path's shared data
// unguarded: bands of a frame painted side by side ask this of the same paths.
bool rectangleHolding(const QPainterPath& p, const QTransform& t, const QRectF& r) {
    if (!clipsAsRectangle(p, t)) return false;
    const QPainterPath::Element a = p.elementAt(0), c = p.elementAt(2);
    return t.mapRect(QRectF(QPointF(a.x, a.y), QPointF(c.x, c.y)).normalized()).contains(r);
}
// Where a stroke may reach around its path, in the path's coordinates: joins reach out by up
// to the miter limit times half the width, caps by half.
QRectF strokeBounds(const DrawOp& o) {
    const double w = std::max(o.pen.widthF(), 1.0) * std::max(2.0, o.pen.miterLimit()) + 1;
    return o.path.controlPointRect().adjusted(-w, -w, w, w);
}
// What a layer covers under `t`, in device pixels: the content's bounds grown by its effect.
QRectF layerBounds(const DrawOp& o, const QTransform& t, double scale) {
    const double grow = (o.shadowRadius + o.blurRadius) * 1.5 + 2;
    QRectF b = t.mapRect(o.rect.adjusted(-grow, -grow, grow, grow));
    b.translate(std::min(0.0, o.shadowOffset.x() * scale), std::min(0.0, o.shadowOffset.y() * scale));
    b.setWidth(b.width() + std::abs(o.shadowOffset.x() * scale));
    b.setHeight(b.height() + std::abs(o.shadowOffset.y() * scale));
    return b;
}
bool hasEffect(const DrawOp& o) { return o.shadowColor.alpha() > 0 || o.blurRadius > 0; }
// The device pixels whose content a layer's shadow or blur takes into `shown`: its blur's three
// box passes reach one and a half radii, the shadow's smaller mask a few pixels more, and the
// shadow's offset brings content from that far.
QRect effectReach(const DrawOp& o, double scale, QRect shown) {
    const double offset = std::max(std::abs(o.shadowOffset.x()), std::abs(o.shadowOffset.y()));
    const int grow = int(std::ceil(((o.shadowRadius + o.blurRadius) * 1.5 + 2 + offset) * scale)) + 24;
    return shown.adjusted(-grow, -grow, grow, grow);
}
// The device rectangle paint() gives a layer's picture; empty when it is too large for an
// image, and the layer is drawn directly.
QRect layerDevice(const DrawOp& o, const QTransform& t, double scale) {
    const QRect dev = layerBounds(o, t, scale).toAlignedRect().intersected(QRect(QPoint(-4096, -4096), QSize(16384, 16384)));
    if (dev.width() <= 0 || dev.height() <= 0 || dev.width() * double(dev.height()) > 4e7) return QRect();
    return dev;
}

// The last drawing of the list that is an opaque colour over all of `clip` (device pixels),
// nothing shaping it (a screen's background, that of a screen laid over another): nothing
// drawn before it shows there, nor does clearing the clip first. nullopt when there is none. A
// layer before it that an animation moves may change pixels beyond the area painted (its
// moving shadow, DrawList's changedBeyond), so past one the drawing must cover all of
// `target` (device pixels) as well.
std::optional<std::size_t> lastCover(const DrawList& list, double scale, QRect clip, QRect target) {
    using Kind = DrawOp::Kind;
    struct State {
        QTransform t;
        double opacity = 1;
        bool shaped = false;  // a clip in effect that leaves part of `clip` out
    };
    State now{QTransform::fromScale(scale, scale)};
    std::vector<State> saved;
    int depth = 0;  // inside layers, which paint with painters of their own
    bool animatedBefore = false;
    std::optional<std::size_t> cover;
    const QRectF area(clip), all(target);
    for (std::size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& o = list.ops[i];
        if (o.kind == Kind::beginLayer) {
            animatedBefore = animatedBefore || o.animated;
            ++depth;
            continue;
        }
        if (o.kind == Kind::endLayer) {
            depth = std::max(0, depth - 1);
            continue;
        }
        if (depth > 0) continue;
        switch (o.kind) {
        case Kind::save: saved.push_back(now); break;
        case Kind::restore:
            if (!saved.empty()) { now = saved.back(); saved.pop_back(); }
            break;
        case Kind::transform: now.t = o.transform * now.t; break;
        case Kind::opacity: now.opacity *= o.value; break;
        case Kind::clip:
            if (!rectangleHolding(o.path, now.t, area)) now.shaped = true;
            break;
        case Kind::fill:
            if (!now.shaped && now.opacity >= 1 && o.brush.style() == Qt::SolidPattern && o.brush.color().alpha() == 255 &&
                rectangleHolding(o.path, now.t, area) && (!animatedBefore || rectangleHolding(o.path, now.t, all)))
                cover = i;
            break;
        default: break;
        }
    }
    return cover;
}

Rect mapped(const QTransform& t, const Rect& r) {
    if (t.isIdentity()) return r;
    const QRectF m = t.mapRect(QRectF(r.x, r.y, r.width, r.height));
    return {m.x(), m.y(), m.width(), m.height()};
}

namespace {
// The rows a text may touch, as a rectangle across them: the drawn lines' boxes, grown by the
// tallest of them (marks and tall glyphs reach beyond a line's box, never by a whole line).
QRectF textRowsBox(const DrawOp& o) {
    const TextBlock& b = *o.text;
    double y0 = 0, y1 = b.size.height, tallest = 0;
    for (int k = 0; k < b.lines && k < b.layout->lineCount(); ++k) {
        const QTextLine line = b.layout->lineAt(k);
        y0 = std::min(y0, line.y());
        y1 = std::max(y1, line.y() + line.height());
        tallest = std::max(tallest, line.height());
    }
    for (const auto& [r, c] : b.backgrounds) {
        y0 = std::min(y0, r.top());
        y1 = std::max(y1, r.bottom());
    }
    const double m = tallest + 2;
    return QRectF(o.rect.x() - 1e4, o.rect.y() + y0 - m, 2e4, y1 - y0 + 2 * m);
}
}  // namespace

DrawRows measureRows(const DrawList& list, double scale) {
    using Kind = DrawOp::Kind;
    DrawRows rows;
    const std::size_t n = list.ops.size();
    constexpr std::int32_t everywhere0 = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t everywhere1 = std::numeric_limits<std::int32_t>::max();
    rows.top.assign(n, everywhere0);
    rows.bottom.assign(n, everywhere1);
    // The painter's transform, as paint() composes it (layers restore theirs at their end).
    QTransform t = QTransform::fromScale(scale, scale);
    std::vector<QTransform> saved, atLayer;
    // The rows of the shaped clips in effect, as one span (empty: none), saved with the transform.
    std::pair<std::int32_t, std::int32_t> shaped{0, 0};
    std::vector<std::pair<std::int32_t, std::int32_t>> savedShaped;
    // A drawing under a shaped clip, or one that is not of one colour, keeps its rows (and its
    // clips') in one band.
    auto keepWholeIf = [&](std::size_t i, bool oneColour) {
        const bool clipped = shaped.second > shaped.first;
        if (oneColour && !clipped) return;
        std::int32_t top = rows.top[i], bottom = rows.bottom[i];
        if (clipped) top = std::min(top, shaped.first), bottom = std::max(bottom, shaped.second);
        rows.keepWhole.emplace_back(top, bottom);
    };
    // Rows of a rectangle in the current coordinates, one device pixel to spare on each side
    // (antialiased edges).
    auto setRows = [&](std::size_t i, const QRectF& r) {
        const QRectF d = t.mapRect(r);
        if (!std::isfinite(d.top()) || !std::isfinite(d.bottom()) || std::abs(d.top()) > 1e8 || std::abs(d.bottom()) > 1e8) return;
        rows.top[i] = std::int32_t(std::floor(d.top())) - 2;
        rows.bottom[i] = std::int32_t(std::ceil(d.bottom())) + 2;
    };
    int depth = 0;  // layers open
    for (std::size_t i = 0; i < n; ++i) {
        const DrawOp& o = list.ops[i];
        switch (o.kind) {
        case Kind::save:
            saved.push_back(t);
            savedShaped.push_back(shaped);
            break;
        case Kind::restore:
            if (!saved.empty()) { t = saved.back(); saved.pop_back(); }
            if (!savedShaped.empty()) { shaped = savedShaped.back(); savedShaped.pop_back(); }
            break;
        case Kind::transform:
            o.transform.type();
            t = o.transform * t;
            break;
        case Kind::clip:
            if (depth == 0 && !clipsAsRectangle(o.path, t)) {
                setRows(i, o.path.controlPointRect());
                const std::int32_t top = rows.top[i], bottom = rows.bottom[i];
                rows.top[i] = everywhere0;  // a clip is never skipped
                rows.bottom[i] = everywhere1;
                if (shaped.second > shaped.first) shaped = {std::min(shaped.first, top), std::max(shaped.second, bottom)};
                else shaped = {top, bottom};
            }
            break;
        case Kind::fill:
            if (depth == 0) {
                setRows(i, o.path.controlPointRect());
                keepWholeIf(i, solid(o.brush));
            }
            break;
        case Kind::stroke: {
            o.pen.dashPattern();
            if (depth == 0) {
                setRows(i, strokeBounds(o));
                keepWholeIf(i, solid(o.pen.brush()));
            }
            break;
        }
        case Kind::text:
            if (depth == 0) {
                setRows(i, textRowsBox(o));
                keepWholeIf(i, true);
            }
            break;
        case Kind::image:
            if (depth == 0) {
                setRows(i, o.rect);
                keepWholeIf(i, false);
            }
            break;
        case Kind::backdrop:
            if (depth == 0) rows.splittable = false;
            break;
        case Kind::beginLayer: {
            if (depth == 0) {
                // The device rectangle paint() gives the layer's picture; one painted
                // directly (too large for a picture) has no rows.
                if (const QRect dev = layerDevice(o, t, scale); !dev.isEmpty()) {
                    rows.top[i] = dev.top() - 2;
                    rows.bottom[i] = dev.bottom() + 3;
                }
            }
            atLayer.push_back(t);
            ++depth;
            break;
        }
        case Kind::endLayer:
            if (!atLayer.empty()) { t = atLayer.back(); atLayer.pop_back(); }
            depth = std::max(0, depth - 1);
            break;
        default: break;
        }
    }
    return rows;
}

namespace {

// Where a drawing may touch, in device pixels (a pixel to spare for antialiased edges), as
// measureRows reckons it.
QRectF drawingBounds(const DrawOp& o, const QTransform& t, double scale) {
    using Kind = DrawOp::Kind;
    switch (o.kind) {
    case Kind::fill: return t.mapRect(o.path.controlPointRect());
    case Kind::stroke: return t.mapRect(strokeBounds(o));
    case Kind::backdrop: {
        // It blurs what lies around it, and what it shows moves with what is beneath.
        const double g = o.value * 2 + 2;
        return t.mapRect(o.path.controlPointRect().adjusted(-g, -g, g, g));
    }
    case Kind::text: {
        const TextBlock& b = *o.text;
        double tallest = 0;
        for (int k = 0; k < b.lines && k < b.layout->lineCount(); ++k) tallest = std::max(tallest, b.layout->lineAt(k).height());
        QRectF r(o.rect.topLeft(), QSizeF(b.size.width, b.size.height));
        for (const auto& [bg, c] : b.backgrounds) r = r.united(bg.translated(o.rect.topLeft()));
        const double m = tallest + 2;
        return t.mapRect(r.adjusted(-m, -m, m, m));
    }
    case Kind::image: return t.mapRect(o.rect);
    case Kind::beginLayer: {
        if (o.rect.isNull()) return QRectF(-1e9, -1e9, 2e9, 2e9);  // bounds not known: everywhere
        return layerBounds(o, t, scale);
    }
    default: return QRectF();
    }
}

// Where a drawing puts ink, in device pixels: as drawingBounds, but a text only its lines'
// boxes with room for marks above and below and for glyphs that overhang their advance.
QRectF inkBounds(const DrawOp& o, const QTransform& t, double scale) {
    if (o.kind != DrawOp::Kind::text) return drawingBounds(o, t, scale);
    const TextBlock& b = *o.text;
    double tallest = 0;
    for (int k = 0; k < b.lines && k < b.layout->lineCount(); ++k) tallest = std::max(tallest, b.layout->lineAt(k).height());
    QRectF r(o.rect.topLeft(), QSizeF(b.size.width, b.size.height));
    for (const auto& [bg, c] : b.backgrounds) r = r.united(bg.translated(o.rect.topLeft()).adjusted(-2, 0, 2, 0));
    return t.mapRect(r.adjusted(-4, -tallest - 2, 4, tallest + 2));
}

// Where a text's lines and glyphs put ink, in device pixels: the lines' boxes and the bounds
// of the glyphs' own outlines (marks and tall glyphs beyond the boxes), antialiasing aside.
QRectF textInk(const DrawOp& o, const QTransform& t) {
    const TextBlock& b = *o.text;
    QRectF r;
    for (const auto& [bg, c] : b.backgrounds) r |= bg.adjusted(-2, 0, 2, 0);
    for (int k = 0; k < b.lines && k < b.layout->lineCount(); ++k) {
        const QTextLine line = b.layout->lineAt(k);
        r |= line.naturalTextRect();
        readGlyphRuns(line, [&](const QList<QGlyphRun>& runs) {
            for (const QGlyphRun& run : runs) r |= run.boundingRect();
        });
    }
    return t.mapRect(r.translated(o.rect.topLeft())).adjusted(-2, -2, 2, 2);
}

// Whether a stroke's outline runs wholly around `r` (device pixels), touching none of it: a
// card's border around a scroll view in it.
bool strokeAround(const DrawOp& o, const QTransform& t, const QRectF& r) {
    if (o.kind != DrawOp::Kind::stroke || t.type() > QTransform::TxScale) return false;
    const double width = std::max(o.pen.widthF(), 1.0) * std::max(2.0, o.pen.miterLimit()) / 2;
    const double grow = std::max(width * std::max(std::abs(t.m11()), std::abs(t.m22())), width) + 2;
    return t.map(o.path).contains(r.adjusted(-grow, -grow, grow, grow));
}

// The spans along a move (device rows for a vertical one, columns for a horizontal one) in
// which a path under `t` does not stay the same line after line: those of the segments of its
// outline that do not run along the move (a card's sides do; its corners, top and bottom do not).
void bentSpans(const QPainterPath& path, const QTransform& t, bool vertical, double grow,
               std::vector<std::pair<double, double>>& out) {
    auto along = [vertical](QPointF q) { return vertical ? q.y() : q.x(); };
    auto across = [vertical](QPointF q) { return vertical ? q.x() : q.y(); };
    const int n = path.elementCount();
    QPointF last;
    for (int k = 0; k < n; ++k) {
        const QPainterPath::Element el = path.elementAt(k);
        const QPointF first = t.map(QPointF(el.x, el.y));
        if (el.isMoveTo()) {
            last = first;
            continue;
        }
        // One segment: a line, or a curve with its two control points.
        double lo = along(last), hi = lo;
        bool straight = true;
        auto take = [&](QPointF q) {
            lo = std::min(lo, along(q));
            hi = std::max(hi, along(q));
            if (std::abs(across(q) - across(last)) > 1e-6) straight = false;
        };
        take(first);
        QPointF end = first;
        while (el.isCurveTo() && k + 1 < n && path.elementAt(k + 1).type == QPainterPath::CurveToDataElement) {
            ++k;
            end = t.map(QPointF(path.elementAt(k).x, path.elementAt(k).y));
            take(end);
        }
        last = end;
        if (!straight) out.emplace_back(lo - grow, hi + grow);
    }
}

// Where the shadow of the layer opened at `begin` (under `t`) may show differently under the
// device pixels `reach` once the content drawn in it moved along one axis: the parts of
// `reach` (as rectangles across it) near what draws into the layer and does not stay the same
// along the move. A fill of the layer under all of `reach` that lets through so little that
// what is drawn on it adds less than a level to the shadow seen through it (text moving over
// a card's surface) hides what lies on it; a fill's or a stroke's sides that run along the
// move (a card's) take no part.
std::vector<QRect> shadowChanges(const DrawList& list, std::size_t begin, QTransform t, QRect reach, bool vertical, double scale) {
    using Kind = DrawOp::Kind;
    const DrawOp& layer = list.ops[begin];
    const QRect near = effectReach(layer, scale, reach);
    const double grow = vertical ? reach.top() - near.top() : reach.left() - near.left();
    const int shadowAlpha = layer.shadowColor.alpha();
    struct State {
        QTransform t;
        QRectF clip{-1e9, -1e9, 2e9, 2e9};  // what the layer's own clips leave, bounded
        double opacity = 1;
    };
    // Each drawing of the layer itself (a layer in it counts as one), with the state it is drawn in.
    auto eachDrawing = [&](auto&& visit) {
        State s{t};
        std::vector<State> saved;
        int nested = 0;
        for (std::size_t i = begin + 1; i < list.ops.size(); ++i) {
            const DrawOp& o = list.ops[i];
            if (nested > 0) {
                if (o.kind == Kind::beginLayer) ++nested;
                else if (o.kind == Kind::endLayer) --nested;
                continue;
            }
            switch (o.kind) {
            case Kind::save: saved.push_back(s); continue;
            case Kind::restore: if (!saved.empty()) { s = saved.back(); saved.pop_back(); } continue;
            case Kind::transform: s.t = o.transform * s.t; continue;
            case Kind::clip: s.clip = s.clip.intersected(s.t.mapRect(o.path.controlPointRect())); continue;
            case Kind::opacity: s.opacity *= o.value; continue;
            case Kind::endLayer: return;  // the layer's own end
            case Kind::fill: case Kind::stroke: case Kind::text: case Kind::image: case Kind::backdrop: case Kind::beginLayer: break;
            default: continue;
            }
            if (o.kind == Kind::beginLayer) nested = 1;
            visit(o, s);
        }
    };
    std::optional<QPainterPath> surface;  // device pixels
    eachDrawing([&](const DrawOp& o, const State& s) {
        if (surface || o.kind != Kind::fill || o.brush.style() != Qt::SolidPattern || s.t.type() > QTransform::TxScale) return;
        const QPainterPath device = s.t.map(o.path);
        const int clear = 255 - int(std::lround(o.brush.color().alpha() * s.opacity));
        if (s.clip.contains(QRectF(reach)) && device.contains(QRectF(reach).adjusted(-1, -1, 1, 1)) &&
            clear * clear * shadowAlpha < 255 * 255)
            surface = device;
    });
    std::vector<std::pair<double, double>> spans;
    eachDrawing([&](const DrawOp& o, const State& s) {
        const QRectF b = drawingBounds(o, s.t, scale).intersected(s.clip);
        if (!b.intersects(QRectF(near)) || (surface && surface->contains(inkBounds(o, s.t, scale).intersected(s.clip)))) return;
        const bool shape = ((o.kind == Kind::fill && solid(o.brush)) || (o.kind == Kind::stroke && solid(o.pen.brush()))) &&
                           s.clip.contains(QRectF(near));
        if (!shape) {
            spans.emplace_back((vertical ? b.top() : b.left()) - grow, (vertical ? b.bottom() : b.right()) + grow);
            return;
        }
        const double reachOfStroke =
            o.kind == Kind::stroke ? std::max(o.pen.widthF(), 1.0) * std::max(2.0, o.pen.miterLimit()) * scale + 2 : 1;
        bentSpans(o.path, s.t, vertical, grow + reachOfStroke, spans);
    });
    // As disjoint spans: each is painted again twice, where it is and where its pixels go.
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<double, double>> disjoint;
    for (const auto& span : spans) {
        if (!disjoint.empty() && span.first <= disjoint.back().second) disjoint.back().second = std::max(disjoint.back().second, span.second);
        else disjoint.push_back(span);
    }
    std::vector<QRect> out;
    for (const auto& [lo, hi] : disjoint) {
        const int a = int(std::floor(lo)), z = int(std::ceil(hi));
        const QRect r = vertical ? QRect(reach.left(), a, reach.width(), z - a) : QRect(a, reach.top(), z - a, reach.height());
        if (const QRect in = r.intersected(reach); !in.isEmpty()) out.push_back(in);
    }
    return out;
}

}  // namespace

MoveCheck checkMove(const DrawList& list, double scale, QPoint shift) {
    using Kind = DrawOp::Kind;
    MoveCheck out;
    if (list.probeAt > list.ops.size() || list.probeEnd > list.ops.size()) return out;
    struct State {
        QTransform t;
        QRectF clip;
        bool shaped = false;
        double opacity = 1;
    };
    const State start{QTransform::fromScale(scale, scale), QRectF(-1e9, -1e9, 2e9, 2e9), false, 1};
    // The clips in effect where the content is drawn, and the layers around it.
    State s = start;
    std::vector<State> saved;
    std::vector<std::size_t> around;
    for (std::size_t i = 0; i < list.probeAt; ++i) {
        const DrawOp& o = list.ops[i];
        switch (o.kind) {
        case Kind::save: saved.push_back(s); break;
        case Kind::restore: if (!saved.empty()) { s = saved.back(); saved.pop_back(); } break;
        case Kind::transform: s.t = o.transform * s.t; break;
        case Kind::clip:
            if (clipsAsRectangle(o.path, s.t)) s.clip = s.clip.intersected(s.t.mapRect(o.path.controlPointRect()));
            else s.shaped = true;
            break;
        case Kind::beginLayer: around.push_back(i); break;
        case Kind::endLayer: if (!around.empty()) around.pop_back(); break;
        default: break;
        }
    }
    if (s.shaped || s.t != start.t || s.clip.isEmpty()) return out;
    // A layer around the content is composed over what lies beneath as it was: its pixels move
    // with the content's, unless it blurs them, fades them as a whole, or casts a shadow that
    // a move along both axes would have to show the same in both.
    for (std::size_t i : around) {
        const DrawOp& o = list.ops[i];
        if (o.blurRadius > 0 || o.groupOpacity < 1) return out;
        if (o.shadowColor.alpha() > 0 && shift.x() != 0 && shift.y() != 0) return out;
    }
    const QRectF c = s.clip;
    out.inside = QRect(QPoint(int(std::ceil(c.left())), int(std::ceil(c.top()))),
                       QPoint(int(std::floor(c.right())) - 1, int(std::floor(c.bottom())) - 1));
    out.reach = c.toAlignedRect();
    if (out.inside.isEmpty()) return out;
    // What lies beneath and over the content there.
    const QRectF reach(out.reach);
    std::vector<QRect> beneath;  // what lies beneath the content there, on the frame's own background
    s = start;
    saved.clear();
    int depth = 0;
    for (std::size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& o = list.ops[i];
        if (depth > 0) {
            // A layer counts as one drawing.
            if (o.kind == Kind::beginLayer) ++depth;
            else if (o.kind == Kind::endLayer) --depth;
            continue;
        }
        switch (o.kind) {
        case Kind::save: saved.push_back(s); continue;
        case Kind::restore: if (!saved.empty()) { s = saved.back(); saved.pop_back(); } continue;
        case Kind::transform: s.t = o.transform * s.t; continue;
        case Kind::clip:
            // A shaped clip is bounded by the rectangle around it.
            s.clip = s.clip.intersected(s.t.mapRect(o.path.controlPointRect()));
            if (!clipsAsRectangle(o.path, s.t)) s.shaped = true;
            continue;
        case Kind::opacity: s.opacity *= o.value; continue;
        case Kind::fill: case Kind::stroke: case Kind::text: case Kind::image: case Kind::backdrop: case Kind::beginLayer: break;
        default: continue;
        }
        if (i >= list.probeOwnAt && i < list.probeOwnEnd) continue;  // marks itself (ScrollNode::place)
        if (o.kind == Kind::beginLayer && std::find(around.begin(), around.end(), i) != around.end()) {
            // A layer around the content: what it draws is looked at one by one; its shadow lies
            // beneath all of it.
            if (o.shadowColor.alpha() > 0)
                for (const QRect& r : shadowChanges(list, i, s.t, out.reach, shift.x() == 0, scale)) beneath.push_back(r);
            continue;
        }
        if (o.kind == Kind::beginLayer) depth = 1;
        if (o.kind == Kind::backdrop) out.materials = true;
        const QRectF exact = drawingBounds(o, s.t, scale).intersected(s.clip), b = exact.adjusted(-1, -1, 1, 1);
        if (!b.intersects(reach) || strokeAround(o, s.t, reach)) continue;
        if (i >= list.probeAt && i < list.probeEnd) {
            // The content's own drawings. A layer is drawn in its own pixels, which move with it.
            if (o.kind == Kind::backdrop) return out;
            const bool placed = repaintedWhenMoved(o) || (o.kind != Kind::beginLayer && s.t.type() > QTransform::TxScale);
            if (placed) out.redraw.push_back(b.toAlignedRect().intersected(out.reach));
            continue;
        }
        if (i < list.probeAt) {
            // Beneath: a fill of one colour over all of it keeps it of one colour. Any other
            // drawing there stays where it is while the content's pixels move over it, as one
            // over the content does. What touches only the edge pixels is painted with them.
            const QRectF ink = o.kind == Kind::text ? textInk(o, s.t).intersected(s.clip) : exact;
            if (!ink.intersects(QRectF(out.inside))) continue;
            const bool covers = o.kind == Kind::fill && o.brush.style() == Qt::SolidPattern && !s.shaped &&
                                s.t.type() <= QTransform::TxScale && s.clip.contains(reach) &&
                                (rectangleHolding(o.path, s.t, reach) || s.t.map(o.path).contains(reach.adjusted(-1, -1, 1, 1)));
            if (covers && o.brush.color().alpha() == 255 && s.opacity >= 1) beneath.clear();
            else if (!covers) beneath.push_back(b.toAlignedRect().intersected(out.reach));
        } else {
            out.over.push_back(b.toAlignedRect().intersected(out.reach));
        }
    }
    // Painting twice what lies beneath most of it costs more than painting it once.
    double area = 0;
    for (const QRect& r : beneath) area += double(r.width()) * r.height();
    out.movable = area < 0.5 * double(out.inside.width()) * out.inside.height();
    out.over.insert(out.over.end(), beneath.begin(), beneath.end());
    return out;
}

}  // namespace talvo::ui::detail
