#include "platform/ui/detail/draw.h"

#include <QLinearGradient>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ui/detail/draw_parts.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui::detail {

QColor qcolor(const Color& c, ColorScheme s) {
    const RGBA v = c.resolve(s);
    return QColor::fromRgbF(std::clamp(v.r, 0.f, 1.f), std::clamp(v.g, 0.f, 1.f), std::clamp(v.b, 0.f, 1.f),
                            std::clamp(v.a, 0.f, 1.f));
}

namespace {
QGradientStops stopsFor(const Gradient& g, ColorScheme s) {
    QGradientStops out;
    for (const auto& st : g.stops) out.push_back({std::clamp(st.location, 0.0, 1.0), qcolor(st.color, s)});
    return out;
}
QPointF unitIn(UnitPoint u, const Rect& r, LayoutDirection d) {
    const double x = d == LayoutDirection::rightToLeft ? 1 - u.x : u.x;
    return {r.x + x * r.width, r.y + u.y * r.height};
}
Color hierarchyColor(Hierarchy h) {
    switch (h) {
    case Hierarchy::primary: return Color::primary;
    case Hierarchy::secondary: return Color::secondary;
    case Hierarchy::tertiary: return Color::tertiary;
    case Hierarchy::quaternary: return Color::quaternary;
    }
    return Color::primary;
}
double hierarchyOpacity(Hierarchy h) {
    switch (h) {
    case Hierarchy::primary: return 1;
    case Hierarchy::secondary: return 0.6;
    case Hierarchy::tertiary: return 0.3;
    case Hierarchy::quaternary: return 0.18;
    }
    return 1;
}
}  // namespace

QBrush brushFor(const ShapeStyle& s, const Environment& env, const Rect& r) {
    const ColorScheme cs = env.colorScheme;
    return std::visit(
        [&](const auto& v) -> QBrush {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Color>) {
                return QBrush(qcolor(v, cs));
            } else if constexpr (std::is_same_v<T, LinearGradient>) {
                QLinearGradient g(unitIn(v.startPoint, r, env.layoutDirection), unitIn(v.endPoint, r, env.layoutDirection));
                g.setStops(stopsFor(v.gradient, cs));
                return QBrush(g);
            } else if constexpr (std::is_same_v<T, RadialGradient>) {
                QRadialGradient g(unitIn(v.center, r, env.layoutDirection), std::max(0.01, v.endRadius));
                QGradientStops st = stopsFor(v.gradient, cs);
                const double f = v.endRadius > 0 ? v.startRadius / v.endRadius : 0;
                for (auto& p : st) p.first = f + p.first * (1 - f);
                g.setStops(st);
                return QBrush(g);
            } else {
                // A level of the current foreground: the label colours for the default,
                // otherwise the foreground itself at falling opacity.
                const ShapeStyle& fg = env.foreground;
                if (std::holds_alternative<Hierarchy>(fg.value()))
                    return QBrush(qcolor(hierarchyColor(v), cs));
                QBrush b = brushFor(fg, env, r);
                if (v == Hierarchy::primary) return b;
                if (b.gradient() == nullptr) {
                    QColor c = b.color();
                    c.setAlphaF(c.alphaF() * hierarchyOpacity(v));
                    return QBrush(c);
                }
                return brushFor(fg.opacity(hierarchyOpacity(v)), env, r);
            }
        },
        s.value());
}

QColor resolveForeground(const Environment& env, const ShapeStyle* over) {
    const ShapeStyle& s = over ? *over : env.foreground;
    QBrush b = brushFor(s, env, Rect{0, 0, 1, 1});
    if (b.gradient() && !b.gradient()->stops().isEmpty()) return b.gradient()->stops().first().second;
    QColor c = b.color();
    if (!env.enabled) c.setAlphaF(c.alphaF() * 0.45);
    return c;
}

QPainterPath qpath(const PathData& p) {
    QPainterPath q;
    std::size_t i = 0;
    for (auto op : p.ops) {
        switch (op) {
        case PathData::Op::move: q.moveTo(p.pts[i], p.pts[i + 1]); i += 2; break;
        case PathData::Op::line: q.lineTo(p.pts[i], p.pts[i + 1]); i += 2; break;
        case PathData::Op::quad: q.quadTo(p.pts[i], p.pts[i + 1], p.pts[i + 2], p.pts[i + 3]); i += 4; break;
        case PathData::Op::cubic:
            q.cubicTo(p.pts[i], p.pts[i + 1], p.pts[i + 2], p.pts[i + 3], p.pts[i + 4], p.pts[i + 5]);
            i += 6;
            break;
        case PathData::Op::close: q.closeSubpath(); break;
        }
    }
    return q;
}

void DrawList::text(std::shared_ptr<const TextBlock> t, QPointF origin, const QColor& color) {
    DrawOp o{DrawOp::Kind::text};
    o.text = std::move(t);
    o.rect = QRectF(origin, QSizeF(0, 0));
    o.pen = QPen(color);
    ops.push_back(std::move(o));
}

bool solid(const QBrush& b) { return b.style() == Qt::SolidPattern || b.style() == Qt::NoBrush; }

bool repaintedWhenMoved(const DrawOp& o) {
    return o.kind == DrawOp::Kind::image || (o.kind == DrawOp::Kind::fill && !solid(o.brush)) ||
           (o.kind == DrawOp::Kind::stroke && !solid(o.pen.brush()));
}

namespace {
// The transform and the clip in effect at each operation of a list, as painting follows its
// saves, restores, transforms and clips.
struct FollowedTransform {
    QTransform t;
    std::vector<QTransform> saved{};
    // What the clips set since the start leave (in the list's coordinates; none: no clip).
    std::optional<QRectF> clip{};
    std::vector<std::optional<QRectF>> savedClips{};
    // Whether `op` is one of those, now followed.
    bool follow(const DrawOp& op) {
        switch (op.kind) {
        case DrawOp::Kind::save:
            saved.push_back(t);
            savedClips.push_back(clip);
            return true;
        case DrawOp::Kind::restore:
            if (!saved.empty()) { t = saved.back(); saved.pop_back(); }
            // A restore of a save from before the start undoes what was clipped since.
            clip = savedClips.empty() ? std::nullopt : savedClips.back();
            if (!savedClips.empty()) savedClips.pop_back();
            return true;
        case DrawOp::Kind::transform: t = op.transform * t; return true;
        case DrawOp::Kind::clip: {
            const QRectF c = t.mapRect(op.path.boundingRect());
            clip = clip ? *clip & c : c;
            return true;
        }
        default: return false;
        }
    }
    // What of `r` (in the list's coordinates) the clip lets show.
    QRectF clipped(const QRectF& r) const { return clip ? r & *clip : r; }
    // How much it stretches a length at most, for what grows around a point.
    double stretch() const { return std::max(std::hypot(t.m11(), t.m12()), std::hypot(t.m21(), t.m22())); }
};
// Where a layer opened by `op` may draw, in its coordinates: its bounds grown by its shadow's
// and blur's reach, and moved by its shadow's offset.
QRectF layerReach(const DrawOp& op) {
    const double grow = (op.shadowRadius + op.blurRadius) * 1.5 + 2;
    const QRectF r = op.rect.adjusted(-grow, -grow, grow, grow);
    return r | r.translated(op.shadowOffset);
}
}  // namespace

QRectF DrawList::inkBounds(const QTransform& around) const {
    return drawnBounds(std::size_t(-1), nullptr, nullptr, true, std::size_t(-1), around);
}

double DrawList::farthestInk(QPointF from) const {
    double farthest = 0;
    FollowedTransform f;
    auto point = [&](QPointF p, double grow) { farthest = std::max(farthest, std::hypot(p.x() - from.x(), p.y() - from.y()) + grow); };
    auto corners = [&](const QRectF& r) {
        for (const QPointF& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()}) point(f.t.map(c), 0);
    };
    int nested = 0;  // what a layer draws lies within its bounds, counted at its start
    for (const DrawOp& op : ops) {
        if (nested > 0) {
            if (op.kind == DrawOp::Kind::beginLayer) ++nested;
            else if (op.kind == DrawOp::Kind::endLayer) --nested;
            continue;
        }
        if (f.follow(op)) continue;
        switch (op.kind) {
        case DrawOp::Kind::fill:
        case DrawOp::Kind::stroke:
        case DrawOp::Kind::backdrop: {
            // A pixel of antialiasing around the edge; a stroke's half width beyond its path.
            const double grow = ((op.kind == DrawOp::Kind::stroke ? op.pen.widthF() / 2 : 0) + 1) * f.stretch();
            for (int k = 0; k < op.path.elementCount(); ++k) {
                const QPainterPath::Element el = op.path.elementAt(k);
                point(f.t.map(QPointF(el.x, el.y)), grow);
            }
            break;
        }
        case DrawOp::Kind::text:
            corners(QRectF(op.rect.topLeft(), QSizeF(op.text->size.width, op.text->size.height)).adjusted(-4, -2, 4, 2));
            break;
        case DrawOp::Kind::image: corners(op.rect); break;
        case DrawOp::Kind::beginLayer:
            corners(layerReach(op));
            nested = 1;
            break;
        default: break;
        }
    }
    return farthest;
}

QRectF DrawList::drawnBounds(std::size_t start, int* drawingsOut, bool* nestedOut, bool turnedPaths, std::size_t end,
                             const QTransform& around, double* placedOut) const {
    int drawings = 0;
    bool nested = false;
    double placed = 0;
    QRectF bounds;
    FollowedTransform f{around};
    // Only what the clips in effect let show: the rows a lazy list keeps out of its scroll view's
    // sight, or the far columns of a wide grid, draw nothing.
    auto add = [&](const QRectF& r) { bounds |= f.clipped(f.t.mapRect(r)); };
    // A path turned: its own bounds, grown by `grow` (around the path, before the transform).
    auto addPath = [&](const QPainterPath& path, double grow) {
        if (!turnedPaths || f.t.type() <= QTransform::TxScale) return add(path.boundingRect().adjusted(-grow, -grow, grow, grow));
        const double stretched = grow * f.stretch();
        bounds |= f.clipped(f.t.map(path).boundingRect().adjusted(-stretched, -stretched, stretched, stretched));
    };
    for (std::size_t i = start + 1; i < std::min(end, ops.size()); ++i) {
        const DrawOp& op = ops[i];
        if (f.follow(op)) continue;
        if (placedOut && repaintedWhenMoved(op)) {
            const QRectF r = f.t.mapRect(op.kind == DrawOp::Kind::image ? op.rect : op.path.boundingRect());
            placed += r.width() * r.height();
        }
        switch (op.kind) {
        case DrawOp::Kind::fill: ++drawings; addPath(op.path, 0); break;
        case DrawOp::Kind::stroke: ++drawings; addPath(op.path, op.pen.widthF() + 1); break;
        case DrawOp::Kind::text:
            ++drawings;
            add(QRectF(op.rect.topLeft(), QSizeF(op.text->size.width, op.text->size.height)).adjusted(-4, -2, 4, 2));
            break;
        case DrawOp::Kind::image: ++drawings; add(op.rect); break;
        case DrawOp::Kind::backdrop: ++drawings; add(op.path.boundingRect()); break;
        case DrawOp::Kind::beginLayer:
            nested = true;
            add(layerReach(op));
            break;
        default: break;
        }
    }
    if (drawingsOut) *drawingsOut = drawings;
    if (nestedOut) *nestedOut = nested;
    if (placedOut) *placedOut = placed;
    return bounds;
}

void DrawList::keepPlacedDrawingsAsPictures(std::size_t start, double largest) {
    using Kind = DrawOp::Kind;
    // One that animates is painted again at every step anyway, and its picture not kept.
    auto small = [largest](const DrawOp& o) {
        const QRectF b = o.kind == Kind::image ? o.rect : o.path.controlPointRect();
        return !o.animated && b.width() * b.height() <= largest;
    };
    std::size_t first = ops.size();
    int depth = 0;
    for (std::size_t i = start; i < ops.size(); ++i) {
        const DrawOp& o = ops[i];
        if (o.kind == Kind::beginLayer) ++depth;
        else if (o.kind == Kind::endLayer) --depth;
        else if (depth == 0 && repaintedWhenMoved(o) && small(o)) {
            first = i;
            break;
        }
    }
    if (first == ops.size()) return;
    std::vector<DrawOp> drawn(std::make_move_iterator(ops.begin() + std::ptrdiff_t(first)), std::make_move_iterator(ops.end()));
    ops.erase(ops.begin() + std::ptrdiff_t(first), ops.end());
    depth = 0;
    for (DrawOp& o : drawn) {
        if (o.kind == Kind::beginLayer) ++depth;
        else if (o.kind == Kind::endLayer) --depth;
        const bool placed = depth == 0 && repaintedWhenMoved(o) && small(o);
        if (placed) beginPicture();
        ops.push_back(std::move(o));
        if (placed) endLayer();
    }
}

bool DrawList::paintedAgainWhenMoved(std::size_t start, std::size_t end) const {
    for (std::size_t i = start + 1; i < std::min(end, ops.size()); ++i)
        if (repaintedWhenMoved(ops[i])) return true;
    return false;
}

bool DrawList::worthAPicture(std::size_t start, std::size_t end) const {
    // A picture pays only where it saves painting: a few plain drawings are painted directly.
    // An image or a gradient is painted again wherever it moves (see checkMove), while a
    // picture's pixels move with it: a picture holding one pays as soon as it scrolls.
    int drawings = 0;
    bool nested = false;
    drawnBounds(start, &drawings, &nested, false, end);
    return drawings >= 24 || nested || paintedAgainWhenMoved(start, end);
}

namespace {
// A hash of what the operations after the layer opened at `start` (and before `end`) draw,
// relative to its bounds, with its effects: the key its picture is kept by.
// On a pixel grid (see DrawList::pixelGrid), the key holds the bounds' phase on it.
std::uint64_t contentKey(const std::vector<DrawOp>& ops, std::size_t start, std::size_t end, double pixelGrid) {
    const DrawOp& b = ops[start];
        std::uint64_t h = 1469598103934665603ull;
        auto mix = [&](double v) {
            std::uint64_t bits;
            std::memcpy(&bits, &v, sizeof bits);
            h = (h ^ bits) * 1099511628211ull;
        };
        const QPointF o = b.rect.topLeft();
        if (pixelGrid > 0) {
            // Quantized: moved by whole steps of the grid, a place keeps its phase to a rounding.
            auto phase = [pixelGrid](double v) {
                const double q = std::round((v - std::floor(v / pixelGrid) * pixelGrid) * 1024);
                return q >= std::round(pixelGrid * 1024) ? 0.0 : q;
            };
            mix(phase(o.x())); mix(phase(o.y()));
        }
        mix(b.rect.width()); mix(b.rect.height());
        mix(b.shadowRadius); mix(b.blurRadius); mix(b.shadowOffset.x()); mix(b.shadowOffset.y());
        mix(double(b.shadowColor.rgba()));
        for (std::size_t i = start + 1; i < std::min(end, ops.size()); ++i) {
            const DrawOp& op = ops[i];
            mix(double(int(op.kind)));
            switch (op.kind) {
            case DrawOp::Kind::fill:
            case DrawOp::Kind::clip:
            case DrawOp::Kind::stroke: {
                const QRectF r = op.path.boundingRect().translated(-o);
                mix(r.x()); mix(r.y()); mix(r.width()); mix(r.height()); mix(op.path.elementCount());
                for (int k = 0; k < op.path.elementCount(); k += 3) {
                    const auto el = op.path.elementAt(k);
                    mix(el.x - o.x()); mix(el.y - o.y());
                }
                if (op.kind == DrawOp::Kind::fill) {
                    mix(double(op.brush.color().rgba()));
                    mix(double(op.brush.style()));
                    if (const QGradient* g = op.brush.gradient())
                        for (const auto& st : g->stops()) { mix(st.first); mix(double(st.second.rgba())); }
                } else if (op.kind == DrawOp::Kind::stroke) {
                    mix(op.pen.widthF());
                    mix(double(op.pen.color().rgba()));
                }
                break;
            }
            case DrawOp::Kind::text:
                mix(double(reinterpret_cast<std::uintptr_t>(op.text.get())));
                mix(op.rect.x() - o.x()); mix(op.rect.y() - o.y());
                mix(double(op.pen.color().rgba()));
                break;
            case DrawOp::Kind::image:
                mix(double(op.image.cacheKey()));
                mix(op.rect.x() - o.x()); mix(op.rect.y() - o.y()); mix(op.rect.width()); mix(op.rect.height());
                break;
            case DrawOp::Kind::transform:
                mix(op.transform.m11()); mix(op.transform.m12()); mix(op.transform.m21()); mix(op.transform.m22());
                mix(op.transform.dx() - o.x()); mix(op.transform.dy() - o.y());
                break;
            case DrawOp::Kind::opacity: mix(op.value); break;
            default: break;
            }
        }
    return h ? h : 1;
}
}  // namespace

void DrawList::endOpacity() { endGroup(false); }
void DrawList::endPicture() { endGroup(true); }

void DrawList::endGroup(bool picture) {
    if (layerStarts_.empty()) return;
    const std::size_t start = layerStarts_.back();
    // What the group draws, and where (its own transforms included).
    int drawings = 0;
    bool nested = false;
    double placed = 0;  // the area of the images and gradients among the drawings
    const QRectF bounds = drawnBounds(start, &drawings, &nested, false, std::size_t(-1), QTransform(), &placed);
    DrawOp& b = ops[start];
    if (picture) {
        // A picture pays only where it saves painting: a few drawings are painted directly. An
        // image or a gradient among them is painted again wherever it moves (see checkMove),
        // while a picture's pixels move with it, so it pays as soon as it scrolls. Where they
        // are a third of the view or more (a gallery's card and its cover) the view's picture
        // costs little more memory than theirs; else (a row's icon) each is kept as a picture
        // of its own.
        if (drawings < 24 && !nested && placed < bounds.width() * bounds.height() / 3) {
            b = DrawOp{DrawOp::Kind::opacity};
            b.value = 1;
            layerStarts_.pop_back();
            if (placed > 0) keepPlacedDrawingsAsPictures(start + 1);
            return;
        }
        b.rect = bounds;
        return endLayer();
    }
    if (drawings <= 1 && !nested) {
        // One drawing cannot overlap itself: plain painter opacity gives the same picture.
        const double v = b.groupOpacity;
        b = DrawOp{DrawOp::Kind::opacity};
        b.value = v;
        layerStarts_.pop_back();
        return;
    }
    b.rect = bounds;
    endLayer();
}

void DrawList::endLayer() {
    if (!layerStarts_.empty()) {
        const std::size_t start = layerStarts_.back();
        layerStarts_.pop_back();
        DrawOp& b = ops[start];
        // A shadow or blur covers all its content draws, which may lie outside the frame it
        // was given (an offset child, a stroke): cut at the frame, a blur shows a hard edge.
        if (b.groupOpacity == 1) b.rect |= drawnBounds(start, nullptr, nullptr);
        b.animated = std::any_of(ops.begin() + std::ptrdiff_t(start) + 1, ops.end(), [](const DrawOp& op) { return op.animated; });
        if (b.animated) b.cacheKey = 0;
        if (b.cacheKey) b.cacheKey = contentKey(ops, start, ops.size(), pixelGrid);
        // (A scroll view's probe marks places in the list, which the pictures would move.)
        if (b.animated && retained && !probe) keepStillParts(start);
    }
    ops.push_back({DrawOp::Kind::endLayer});
}

void DrawList::keepStillParts(std::size_t start) {
    using Kind = DrawOp::Kind;
    // The layer's items, one after another: a drawing, a nested layer, or a group from a save
    // to its restore. A change of the painter's state between them (a transform, a clip, an
    // opacity) ends a run of still items, and after an opacity none is kept: a picture is
    // composed at that opacity as a whole, its drawings one by one are not.
    auto itemEnd = [&](std::size_t i) {
        const Kind open = ops[i].kind, close = open == Kind::save ? Kind::restore : Kind::endLayer;
        if (open != Kind::save && open != Kind::beginLayer) return i + 1;
        int depth = 0;
        for (std::size_t j = i; j < ops.size(); ++j) {
            if (ops[j].kind == open) ++depth;
            else if (ops[j].kind == close && --depth == 0) return j + 1;
        }
        return ops.size();
    };
    auto isItem = [](Kind k) {
        return k == Kind::save || k == Kind::beginLayer || k == Kind::fill || k == Kind::stroke || k == Kind::text || k == Kind::image;
    };
    std::vector<DrawOp> out(ops.begin(), ops.begin() + std::ptrdiff_t(start) + 1);
    out.reserve(ops.size() + 8);
    auto copy = [&](std::size_t from, std::size_t to) {
        out.insert(out.end(), ops.begin() + std::ptrdiff_t(from), ops.begin() + std::ptrdiff_t(to));
    };
    // A run of still items [from, to), kept as a picture of its own where that pays.
    auto run = [&](std::size_t from, std::size_t to) {
        if (from >= to) return;
        if (!worthAPicture(from - 1, to)) return copy(from, to);
        DrawOp picture{Kind::beginLayer};
        picture.shadowColor = QColor(0, 0, 0, 0);
        picture.rect = drawnBounds(from - 1, nullptr, nullptr, false, to);
        out.push_back(picture);
        const std::size_t at = out.size() - 1;
        copy(from, to);
        out.push_back({Kind::endLayer});
        out[at].cacheKey = contentKey(out, at, out.size() - 1, pixelGrid);
    };
    std::size_t still = start + 1;  // where the run of still items began
    bool faded = false;
    for (std::size_t i = start + 1; i < ops.size();) {
        const std::size_t end = itemEnd(i);
        const bool moves = std::any_of(ops.begin() + std::ptrdiff_t(i), ops.begin() + std::ptrdiff_t(end),
                                       [](const DrawOp& op) { return op.animated; });
        if (ops[i].kind == Kind::opacity) faded = true;
        if (moves || !isItem(ops[i].kind) || faded) {
            run(still, i);
            copy(i, end);
            still = end;
        }
        i = end;
    }
    run(still, ops.size());
    ops = std::move(out);
}

}  // namespace talvo::ui::detail
