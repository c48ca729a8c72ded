#include "platform/ui/detail/draw.h"

#include <QLinearGradient>
#include <QPainter>
#include <QGlyphRun>
#include <QRawFont>
#include <QRadialGradient>
#include <QTextLine>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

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

namespace {
bool solid(const QBrush& b) { return b.style() == Qt::SolidPattern || b.style() == Qt::NoBrush; }

// Where Qt starts to paint an image or a gradient takes part in how it rounds them: moved
// pixels of one may differ from painting it at its new place, so a scroll paints it again.
bool repaintedWhenMoved(const DrawOp& o) {
    return o.kind == DrawOp::Kind::image || (o.kind == DrawOp::Kind::fill && !solid(o.brush)) ||
           (o.kind == DrawOp::Kind::stroke && !solid(o.pen.brush()));
}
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


void DrawList::keepPlacedDrawingsAsPictures(std::size_t start) {
    std::vector<DrawOp> drawn(std::make_move_iterator(ops.begin() + std::ptrdiff_t(start) + 1),
                              std::make_move_iterator(ops.end()));
    ops.erase(ops.begin() + std::ptrdiff_t(start) + 1, ops.end());
    for (DrawOp& o : drawn) {
        const bool placed = repaintedWhenMoved(o);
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
            if (placed > 0) keepPlacedDrawingsAsPictures(start);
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

// ---- blur ----

namespace {
void boxPass(const std::uint32_t* src, std::uint32_t* dst, int w, int h, int r, bool horizontal) {
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    const int step = horizontal ? 1 : w, lineStep = horizontal ? w : 1;
    const int div = 2 * r + 1;
    for (int l = 0; l < lines; ++l) {
        const std::uint32_t* s = src + l * lineStep;
        std::uint32_t* d = dst + l * lineStep;
        int sum[4] = {0, 0, 0, 0};
        auto add = [&](int i, int sign) {
            if (i < 0 || i >= n) return;
            const std::uint32_t p = s[i * step];
            sum[0] += sign * int(p & 0xff);
            sum[1] += sign * int((p >> 8) & 0xff);
            sum[2] += sign * int((p >> 16) & 0xff);
            sum[3] += sign * int(p >> 24);
        };
        for (int i = -r; i <= r; ++i) add(i, 1);
        for (int i = 0; i < n; ++i) {
            d[i * step] = std::uint32_t(sum[0] / div) | (std::uint32_t(sum[1] / div) << 8) |
                          (std::uint32_t(sum[2] / div) << 16) | (std::uint32_t(sum[3] / div) << 24);
            add(i - r, -1);
            add(i + r + 1, 1);
        }
    }
}
}  // namespace

namespace {
// One box pass over an 8-bit channel, with a running sum.
void boxPass8(const std::uint8_t* src, std::uint8_t* dst, int n, int step, int r) {
    const int div = 2 * r + 1;
    int sum = 0;
    for (int i = -r; i <= r; ++i) sum += (i >= 0 && i < n) ? src[i * step] : 0;
    for (int i = 0; i < n; ++i) {
        dst[i * step] = std::uint8_t(sum / div);
        const int out = i - r, in = i + r + 1;
        if (out >= 0) sum -= src[out * step];
        if (in < n) sum += src[in * step];
    }
}
}  // namespace

// The box of each of three passes that approximate a Gaussian of this standard deviation (radius/2).
int boxRadius(double radius) {
    const double sigma = radius / 2;
    return std::max(1, int(std::round(std::sqrt(12 * sigma * sigma / 3 + 1) / 2)));
}

void blurAlpha(QImage& img, double radius) {
    if (radius <= 0.3 || img.isNull()) return;
    if (img.format() != QImage::Format_Alpha8) img = img.convertToFormat(QImage::Format_Alpha8);
    const int w = img.width(), h = img.height(), stride = int(img.bytesPerLine());
    const int r = boxRadius(radius);
    std::vector<std::uint8_t> tmp(std::size_t(stride) * h);
    std::uint8_t* px = img.bits();
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < h; ++y) boxPass8(px + y * stride, tmp.data() + y * stride, w, 1, r);
        for (int x = 0; x < w; ++x) boxPass8(tmp.data() + x, px + x, h, stride, r);
    }
}

void blurImage(QImage& img, double radius) {
    if (radius <= 0.3 || img.isNull()) return;
    if (img.format() != QImage::Format_ARGB32_Premultiplied) img = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = img.width(), h = img.height();
    const int r = boxRadius(radius);
    std::vector<std::uint32_t> tmp(std::size_t(w) * h);
    auto* px = reinterpret_cast<std::uint32_t*>(img.bits());
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(px, tmp.data(), w, h, r, true);
        boxPass(tmp.data(), px, w, h, r, false);
    }
}

// ---- painting ----

namespace {

struct LayerCacheEntry {
    QImage image;  // content with its shadow, in device pixels
    QPoint origin;
    std::uint64_t used = 0;
};
std::unordered_map<std::uint64_t, LayerCacheEntry>& layerCache() {
    static std::unordered_map<std::uint64_t, LayerCacheEntry> c;
    return c;
}
// Guards the cache and its counters: the bands of one frame are painted at once.
std::mutex g_layerCacheMutex;
std::uint64_t g_paintGeneration = 0;
std::size_t g_layerCacheBytes = 0;
std::uint64_t g_layerCacheReuses = 0;
// Text is drawn by one thread at a time: Qt keeps the glyphs of a font in caches of the font
// engine, which every layout of that font shares and which drawing fills in without a lock.
// It is held while one line is drawn (microseconds), so a waiter spins before it sleeps:
// waking a sleeping thread costs more than the wait.
class TextLock {
public:
    static constexpr int maxSpins = 4000;  // about the time of a few lines
    void lock() {
        int spins = 0;
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins > maxSpins) held_.wait(true, std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
                else __builtin_ia32_pause();
#endif
            }
        }
    }
    void unlock() {
        held_.store(false, std::memory_order_release);
        held_.notify_one();
    }

private:
    std::atomic<bool> held_{false};
};
TextLock g_textLock;
std::atomic<std::uint64_t> g_textLinesDrawn{0};
// The cache of layers and pictures holds at most this much; the least recently used go first.
constexpr std::size_t maxLayerCacheBytes = 40u << 20;
constexpr std::size_t maxLayerCacheEntries = 600;

std::size_t imageBytes(const QImage& i) { return std::size_t(i.sizeInBytes()); }

// Gives the memory of pictures the cache let go to the layers made next (LayerImagePool).
void recycleLayerImages(std::vector<QImage>& images);

// A picture the cache lets go (replaced, or the least recently used) leaves its memory to the
// next layer of its size: a long list scrolled makes a picture of each row coming into view.
void storeLayer(std::uint64_t key, QImage image, QPoint origin) {
    std::vector<QImage> dropped;
    {
        const std::lock_guard lock(g_layerCacheMutex);
        auto& cache = layerCache();
        if (auto it = cache.find(key); it != cache.end()) {
            g_layerCacheBytes -= imageBytes(it->second.image);
            dropped.push_back(std::move(it->second.image));
            cache.erase(it);
        }
        const std::size_t bytes = imageBytes(image);
        while (bytes <= maxLayerCacheBytes / 2 && !cache.empty() &&
               (g_layerCacheBytes + bytes > maxLayerCacheBytes || cache.size() >= maxLayerCacheEntries)) {
            auto oldest = std::min_element(cache.begin(), cache.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            g_layerCacheBytes -= imageBytes(oldest->second.image);
            dropped.push_back(std::move(oldest->second.image));
            cache.erase(oldest);
        }
        if (bytes <= maxLayerCacheBytes / 2) {
            g_layerCacheBytes += bytes;
            cache[key] = {std::move(image), origin, g_paintGeneration};
        }
    }
    recycleLayerImages(dropped);
}

// The cache's key of a layer's picture at `dev` (device pixels), or of the part of it that
// starts at `cropped` in the whole layer; 0 for a layer that is not kept.
std::uint64_t keptLayerKey(const DrawOp& o, QRect dev, double scale, QPoint cropped = {}) {
    if (!o.cacheKey || dev.isEmpty()) return 0;
    std::uint64_t key = (o.cacheKey * 1315423911u) ^ std::uint64_t(dev.width()) << 40 ^
                        std::uint64_t(dev.height()) << 20 ^ std::uint64_t(scale * 1000);
    if (!cropped.isNull())
        key ^= std::uint64_t(std::uint32_t(cropped.x())) * 0x9E3779B97F4A7C15ull ^
               std::uint64_t(std::uint32_t(cropped.y())) * 0xC2B2AE3D27D4EB4Full;
    return key;
}

// The kept picture of `key`, made at the size of `dev`, now shown at `dev`; null when there is none.
QImage keptLayer(std::uint64_t key, QRect dev) {
    if (!key) return {};
    const std::lock_guard lock(g_layerCacheMutex);
    auto it = layerCache().find(key);
    if (it == layerCache().end() || it->second.image.size() != dev.size()) return {};
    it->second.used = g_paintGeneration;
    ++g_layerCacheReuses;
    it->second.origin = dev.topLeft();
    return it->second.image;
}

// Images of layers are taken again from frame to frame: a fresh image of a card's size costs
// the system's page faults for every page of it, each frame. Only images nothing else holds
// come back (the cache of layers keeps its own).
class LayerImagePool {
public:
    QImage take(QSize size) {
        {
            const std::lock_guard lock(mutex_);
            for (auto it = free_.begin(); it != free_.end(); ++it)
                if (it->size() == size) {
                    QImage image = std::move(*it);
                    bytes_ -= imageBytes(image);
                    free_.erase(it);
                    return image;
                }
        }
        return QImage(size, QImage::Format_ARGB32_Premultiplied);
    }
    void give(QImage image) {
        if (image.isNull() || !image.isDetached() || image.format() != QImage::Format_ARGB32_Premultiplied) return;
        const std::size_t bytes = imageBytes(image);
        if (bytes > maxBytes / 2) return;
        const std::lock_guard lock(mutex_);
        while (!free_.empty() && (bytes_ + bytes > maxBytes || free_.size() >= maxImages)) {
            bytes_ -= imageBytes(free_.front());
            free_.erase(free_.begin());
        }
        bytes_ += bytes;
        free_.push_back(std::move(image));
    }
    void clear() {
        const std::lock_guard lock(mutex_);
        free_.clear();
        bytes_ = 0;
    }

private:
    // Enough for the layers of a frame painted in bands at once.
    static constexpr std::size_t maxBytes = 64u << 20;
    static constexpr std::size_t maxImages = 16;
    std::mutex mutex_;
    std::vector<QImage> free_;  // oldest first
    std::size_t bytes_ = 0;
};
LayerImagePool g_layerImages;

void recycleLayerImages(std::vector<QImage>& images) {
    for (QImage& image : images) g_layerImages.give(std::move(image));
}

// A window's shadows, kept with the mask each was made from (before its blur): a shadow whose
// mask changed by less than what can show through the layer's content is taken again. So the
// shadow of a card whose content scrolls is not made again on each step: its shape stays, and
// the text that moves over its translucent surface changes the mask where the surface hides
// nearly all of the shadow. A snapshot makes every shadow anew.
struct KeptShadow {
    QImage mask;    // Alpha8, at the mask's resolution
    QImage tinted;  // the shadow alone, in device pixels
    std::uint64_t used = 0;
    std::uint64_t made = 0;  // which making of the kept shadow this is
};
std::unordered_map<std::uint64_t, KeptShadow>& keptShadows() {
    static std::unordered_map<std::uint64_t, KeptShadow> kept;
    return kept;
}
constexpr std::size_t maxKeptShadows = 12;
std::uint64_t g_shadowsMade = 0;

// Lets the least recently used kept shadows go until one more, `key`'s, fits (the cache's lock held).
void makeRoomForShadow(std::uint64_t key) {
    auto& kept = keptShadows();
    while (kept.size() >= maxKeptShadows && !kept.count(key)) {
        auto oldest = std::min_element(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
        kept.erase(oldest);
    }
}

// Whether the shadow made from mask `was` shows within a level of one made from `mask`, once
// `content` (the layer, premultiplied) is laid over it. The shadow is the mask blurred, scaled
// up, moved by `offset` (device pixels) and tinted with `alpha`; blurring and scaling only
// average, so a shadow pixel moves by at most the blurred change of the mask around where it
// is sampled, times the alpha, and shows of that only what the content above it lets through.
bool shadowStandsFor(const QImage& was, const QImage& mask, const QImage& content, double maskRadius, QPointF offset, int alpha) {
    const int w = mask.width(), h = mask.height();
    alpha = std::max(1, alpha);
    std::vector<float> change(std::size_t(w) * h);
    int largest = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* a = mask.constScanLine(y);
        const uchar* b = was.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const int d = std::abs(int(a[x]) - int(b[x]));
            largest = std::max(largest, d);
            change[std::size_t(y) * w + x] = float(d);
        }
    }
    if (largest * alpha < 255) return true;  // no pixel can move by a level, even bare
    // The change blurred as the mask is: the same three box passes each way, without rounding.
    if (maskRadius > 0.3) {
        const int r = boxRadius(maskRadius);
        const float div = float(2 * r + 1);
        std::vector<float> line(std::size_t(std::max(w, h)));
        auto pass = [&](float* v, int n, int step) {
            float sum = 0;
            for (int i = 0; i <= std::min(r, n - 1); ++i) sum += v[i * step];
            for (int i = 0; i < n; ++i) {
                line[std::size_t(i)] = sum / div;
                if (i - r >= 0) sum -= v[(i - r) * step];
                if (i + r + 1 < n) sum += v[(i + r + 1) * step];
            }
            for (int i = 0; i < n; ++i) v[i * step] = line[std::size_t(i)];
        };
        for (int k = 0; k < 3; ++k) {
            for (int y = 0; y < h; ++y) pass(change.data() + std::size_t(y) * w, w, 1);
            for (int x = 0; x < w; ++x) pass(change.data() + x, h, w);
        }
    }
    // The cells of the mask over the content's pixels, and for each, the mask pixels its device
    // pixels sample (smooth scaling blends two neighbours; one more each side for its rounding).
    const int cw = content.width(), ch = content.height();
    const double sx = double(cw) / w, sy = double(ch) / h;
    const int left = int(std::floor((0.5 - offset.x()) / sx - 0.5)) - 1, right = int(std::floor(0.5 + (0.5 - offset.x()) / sx)) + 2;
    const int up = int(std::floor((0.5 - offset.y()) / sy - 0.5)) - 1, down = int(std::floor(0.5 + (0.5 - offset.y()) / sy)) + 2;
    auto largestNear = [&](int cx, int cy) {
        float m = 0;
        for (int y = std::max(0, cy + up); y <= std::min(h - 1, cy + down); ++y)
            for (int x = std::max(0, cx + left); x <= std::min(w - 1, cx + right); ++x) m = std::max(m, change[std::size_t(y) * w + x]);
        return m;
    };
    auto firstPixel = [](int cell, double size) { return int(std::ceil(cell * size - 1e-9)); };
    for (int cy = 0; cy < h; ++cy) {
        const int y0 = firstPixel(cy, sy), y1 = cy == h - 1 ? ch : std::min(ch, firstPixel(cy + 1, sy));
        for (int cx = 0; cx < w; ++cx) {
            const float moved = largestNear(cx, cy) + 0.5f;  // a little for the blur's own rounding
            if (moved * float(alpha) < 255) continue;
            // What the content lets through, at its most transparent pixel of the cell.
            const int x0 = firstPixel(cx, sx), x1 = cx == w - 1 ? cw : std::min(cw, firstPixel(cx + 1, sx));
            int least = 255;
            for (int y = y0; y < y1 && least > 0; ++y) {
                const auto* row = reinterpret_cast<const std::uint32_t*>(content.constScanLine(y));
                for (int x = x0; x < x1; ++x) least = std::min(least, int(row[x] >> 24));
            }
            if (moved * float(alpha) * float(255 - least) >= 255.f * 255.f) return false;
        }
    }
    return true;
}

// Copies the pixels of `part` from one image into another of the same size and format.
void copyPart(const QImage& from, QImage& into, QRect part) {
    const int bytes = from.depth() / 8;
    for (int y = part.top(); y <= part.bottom(); ++y)
        std::memcpy(into.scanLine(y) + part.left() * bytes, from.constScanLine(y) + part.left() * bytes, std::size_t(part.width()) * bytes);
}

// Copies the kept shadow of `key` into `into` when one made from `mask` would show within a
// level of it under `content` (shadowStandsFor); only the pixels of `part`, unless it is null.
bool keptShadowInto(std::uint64_t key, const QImage& mask, const QImage& content, double maskRadius, QPointF offset, int alpha,
                    QImage& into, QRect part) {
    QImage was;
    std::uint64_t made = 0;
    {
        const std::lock_guard lock(g_layerCacheMutex);
        auto it = keptShadows().find(key);
        if (it == keptShadows().end()) return false;
        if (it->second.mask.size() != mask.size() || it->second.tinted.size() != into.size()) return false;
        was = it->second.mask;  // shared, not copied
        made = it->second.made;
    }
    if (!shadowStandsFor(was, mask, content, maskRadius, offset, alpha)) return false;
    const std::lock_guard lock(g_layerCacheMutex);
    auto it = keptShadows().find(key);
    if (it == keptShadows().end() || it->second.made != made) return false;
    const QImage& tinted = it->second.tinted;
    if (part.isNull()) {
        std::memcpy(into.bits(), tinted.constBits(), std::size_t(into.sizeInBytes()));
    } else {
        copyPart(tinted, into, part);
    }
    it->second.used = g_paintGeneration;
    return true;
}

void keepShadow(std::uint64_t key, const QImage& mask, const QImage& tinted) {
    const std::lock_guard lock(g_layerCacheMutex);
    makeRoomForShadow(key);
    keptShadows()[key] = {mask, tinted.copy(), g_paintGeneration, ++g_shadowsMade};
}

// The shadow of a layer drawn from its blurred mask (at the mask's resolution): the mask
// scaled up over the layer, moved by the offset, in the shadow's colour.
void tintShadow(QImage& shadow, const QImage& blurred, const DrawOp& b, double scale) {
    shadow.fill(Qt::transparent);
    QPainter sp(&shadow);
    sp.setRenderHint(QPainter::SmoothPixmapTransform);
    sp.drawImage(QRectF(b.shadowOffset.x() * scale, b.shadowOffset.y() * scale, shadow.width(), shadow.height()), blurred);
    sp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    sp.fillRect(shadow.rect(), b.shadowColor);
}

// A shadow painted for a window around content an animation moves (the orb's, around its
// turning ring; a card's around such an orb) changes by far less than a level from frame to frame: the ring's ink adds little to a blur
// that wide. It is kept with the blurred mask it was made from. Where the mask of a frame
// differs from that by less than a level of the shadow, the kept shadow is shown; where it
// differs more, the kept mask takes the new values and the shadow is made again from it, and
// `changed` (device pixels of the layer) says where its pixels may have moved, which the
// window paints again: the areas painted for a turning part hold its ink alone
// (Graph::Impl::drawnDamage). So the shadow shown stays within a level of a fresh one.
QImage keptMovingShadow(std::uint64_t key, const QImage& blurred, const DrawOp& b, double scale, QSize size, QRect& changed) {
    const std::lock_guard lock(g_layerCacheMutex);
    auto& all = keptShadows();
    auto it = all.find(key);
    if (it == all.end() || it->second.mask.size() != blurred.size() || it->second.tinted.size() != size) {
        if (it == all.end()) makeRoomForShadow(key);
        KeptShadow made{blurred, g_layerImages.take(size), g_paintGeneration, ++g_shadowsMade};
        tintShadow(made.tinted, made.mask, b, scale);
        changed = QRect(QPoint(0, 0), size);
        it = all.insert_or_assign(key, std::move(made)).first;
        return it->second.tinted;
    }
    KeptShadow& kept = it->second;
    kept.used = g_paintGeneration;
    // The mask's pixels that would move the shadow by a level or more.
    const int alpha = std::max(1, b.shadowColor.alpha());
    int left = blurred.width(), top = blurred.height(), right = -1, bottom = -1;
    for (int y = 0; y < blurred.height(); ++y) {
        const uchar* now = blurred.constScanLine(y);
        const uchar* was = kept.mask.constScanLine(y);
        for (int x = 0; x < blurred.width(); ++x)
            if (std::abs(int(now[x]) - int(was[x])) * alpha >= 255) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    }
    if (right < 0) return kept.tinted;
    copyPart(blurred, kept.mask, QRect(QPoint(left, top), QPoint(right, bottom)));
    tintShadow(kept.tinted, kept.mask, b, scale);
    // A shadow pixel blends the mask pixels around it: a pixel more on each side.
    const double sx = double(size.width()) / blurred.width(), sy = double(size.height()) / blurred.height();
    const QPointF offset = b.shadowOffset * scale;
    changed = QRect(QPoint(int(std::floor((left - 1) * sx + offset.x())) - 1, int(std::floor((top - 1) * sy + offset.y())) - 1),
                    QPoint(int(std::ceil((right + 2) * sx + offset.x())) + 1, int(std::ceil((bottom + 2) * sy + offset.y())) + 1))
                  .intersected(QRect(QPoint(0, 0), size));
    return kept.tinted;
}

// What identifies a window's shadow around moving content: the window's image (each shows its
// own kept shadow), where the layer is in it, its size and the shadow's look.
std::uint64_t keptMovingShadowKey(const DrawOp& b, const QImage& window, QRect device, double scale) {
    std::uint64_t h = 0x6d6f76696e67ull;
    auto mix = [&](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    mix(double(reinterpret_cast<std::uintptr_t>(window.constBits())));
    mix(device.x()); mix(device.y()); mix(device.width()); mix(device.height());
    mix(b.shadowRadius); mix(b.shadowOffset.x()); mix(b.shadowOffset.y()); mix(double(b.shadowColor.rgba())); mix(scale);
    return h ? h : 1;
}

// A layer painted for a window whose shadow is kept across the frames of an animation inside
// it: a shadow alone (no blur), composed as it is.
bool movingShadowLayer(const DrawOp& o) {
    return o.animated && o.shadowColor.alpha() > 0 && o.blurRadius <= 0 && o.groupOpacity == 1;
}
// `dev` grown to a grid of `grid` device pixels laid from `origin`.
QRect onGrid(QRect dev, int grid, QPoint origin = {}) {
    auto down = [grid](int v) { return v >= 0 ? v / grid * grid : -((-v + grid - 1) / grid * grid); };
    dev.translate(-origin);
    const int left = down(dev.left()), top = down(dev.top());
    const int right = -down(-(dev.right() + 1)), bottom = -down(-(dev.bottom() + 1));
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)).translated(origin);
}
// Whether a mask `f` times smaller than its layer is made of the means of its whole squares
// where the layer's sides are whole squares (shadowMask).
bool maskOfSquares(int f) { return f == 4 || f == 8; }
// How many times smaller than its layer a shadow's mask is: a soft shadow loses nothing blurred
// at a fraction of the resolution.
int shadowMaskFactor(const DrawOp& o, double scale) { return std::clamp(int(o.shadowRadius * scale / 3), 1, 8); }
// A part made of a layer, grown past its right and bottom edges by transparent pixels to whole
// squares of its shadow's mask: a mask of whole squares is their means (shadowMask), where one of
// another size is Qt's smooth scaling, four times slower. Its left and top lie on the squares of
// the whole layer already (the grid of the parts, onGrid).
QRect inWholeSquares(QRect part, int f) { return maskOfSquares(f) ? onGrid(part, f, part.topLeft()) : part; }
// Its device pixels grown to a grid of 16, so that the layer keeps its size and the grid of
// its mask while the moving content's bounds change by a few pixels.
QRect onShadowGrid(QRect dev) { return onGrid(dev, 16); }

struct Painter {
    double scale;
    std::vector<QImage*> images;
    std::vector<QPoint> origins;  // where each image's pixels lie in the target's
    std::vector<std::unique_ptr<QPainter>> painters;
    std::vector<std::unique_ptr<QImage>> ownedImages;
    struct Layer {
        QRect device;  // in target device pixels
        const DrawOp* op;
        std::uint64_t key;
        bool skipped;
        QImage kept{};  // the picture taken from the cache
        bool window = false;  // painted straight onto a window's kept image
        QPoint cropped{};     // where the part made lies in the whole layer
        bool movingShadow = false;  // a shadow kept across an animation (keptMovingShadow)
        bool effectInside = false;  // a layer inside it made its shadow or blur again
        // What its drawings cover so far (target device pixels), while a moving shadow is
        // open (see inks); not known once it draws text or a material.
        QRect inked{};
        bool inkKnown = true;
    };
    std::vector<Layer> layers;
    int skipDepth = 0;
    int movingShadows = 0;  // moving shadows open, whose masks are made from what is inked
    // Notes that the current image's device pixels `r` (nullopt: pixels not known) are drawn.
    void inks(std::optional<QRect> r) {
        if (movingShadows == 0) return;
        const QPoint origin = origins.empty() ? QPoint() : origins.back();
        for (Layer& l : layers) {
            if (!r) l.inkKnown = false;
            else l.inked |= r->translated(origin);
        }
    }
    // The same for `r` in the current painter's coordinates (only while movingShadows > 0: it reads
    // the painter's transform).
    void inks(const QRectF& r) { inks(std::optional(p().transform().mapRect(r).toAlignedRect().adjusted(-2, -2, 2, 2))); }

    QPainter& p() { return *painters.back(); }
};

// What identifies a window's shadow from frame to frame: the size of the layer's image and the
// part of it made, and the shadow's look. Not the bounds of what the layer draws: rows of a
// lazy list inside it come and go beyond what its image holds, and whether the kept shadow
// still stands is told by the mask.
std::uint64_t keptShadowKey(const DrawOp& b, const Painter::Layer& L, double scale) {
    std::uint64_t h = 1469598103934665603ull;
    auto mix = [&](double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        h = (h ^ bits) * 1099511628211ull;
    };
    mix(L.device.width()); mix(L.device.height()); mix(L.cropped.x()); mix(L.cropped.y());
    mix(b.shadowRadius); mix(b.shadowOffset.x()); mix(b.shadowOffset.y()); mix(double(b.shadowColor.rgba())); mix(scale);
    return h ? h : 1;
}

// Whether the glyphs of `line`, drawn at `at` under `t`, put ink in `shown` (device pixels).
// A line whose box lies inside it does; one whose box only crosses its edge does when its
// glyphs' own outlines reach in: the box of a large title reaches rows painted above it, its
// letters need not. Decorations (an underline) lie outside the glyphs: a line with formats
// counts its whole box.
bool lineInks(const QTextLine& line, bool formatted, const QTransform& t, QPointF at, QRect shown) {
    const QRectF box = t.mapRect(line.naturalTextRect().translated(at));
    if (formatted || QRectF(shown).adjusted(2, 2, -2, -2).contains(box)) return true;
    // A run's own bounding rectangle is the line's ascent and descent over its width: the
    // glyphs' outlines are what ink.
    QRectF ink;
    for (const QGlyphRun& run : line.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
            ink |= font.boundingRect(glyphs[g]).translated(positions[g]);
    }
    return t.mapRect(ink.translated(at)).adjusted(-2, -2, 2, 2).intersects(QRectF(shown));
}

// With `shown` (device pixels), only the lines that may reach it are drawn.
void drawText(QPainter& p, const DrawOp& o, std::optional<QRect> shown = std::nullopt) {
    const TextBlock& t = *o.text;
    for (const auto& [r, c] : t.backgrounds) {
        QPainterPath path;
        path.addRoundedRect(r.translated(o.rect.topLeft()).adjusted(-2, 0, 2, 0), 4, 4);
        p.fillPath(path, c);
    }
    p.setPen(o.pen);
    QTextLayout& l = *t.layout;
    const QTransform base = p.transform();
    // Qt puts a line where it is drawn to 1/64 of a point, cut toward zero: text drawn at a
    // negative position would land on other fractions of a pixel than the same text moved on
    // by whole points (as scrolled content is, whose kept pixels are moved instead of painted
    // again). So it is given a position that is not negative, and moved back by whole points.
    const QPointF at = o.rect.topLeft();
    const QPointF shift(at.x() < 0 ? std::ceil(-at.x()) : 0, at.y() < 0 ? std::ceil(-at.y()) : 0);
    const bool shifted = !shift.isNull();
    if (shifted) p.translate(-shift);
    const bool formatted = !l.formats().isEmpty();
    for (int i = 0; i < t.lines && i < l.lineCount(); ++i) {
        const QTextLine line = l.lineAt(i);
        if (shown) {
            // Grown by the line's height, as measureRows grows a block.
            const double m = line.height() + 2;
            const QRectF d = base.mapRect(QRectF(at.x(), at.y() + line.y() - m, 1, line.height() + 2 * m));
            if (d.bottom() + 2 <= shown->top() || d.top() - 2 >= shown->bottom() + 1) continue;
        }
        // Where a line's glyphs ink is read under the lock too: its glyph runs come from the font
        // engines its layout keeps, unguarded, which the bands meeting inside that line ask at once.
        const std::lock_guard lock(g_textLock);
        if (shown && !lineInks(line, formatted, base, at, *shown)) continue;
        line.draw(&p, at + shift);
        g_textLinesDrawn.fetch_add(1, std::memory_order_relaxed);
    }
    if (shifted) p.setTransform(base);
}

// A path of its own for a painter that runs beside others: Qt converts a path for the
// raster engine on first use and keeps the result in the path's shared data, unguarded.
QPainterPath ownPath(const QPainterPath& path) {
    QPainterPath own = path;
    if (own.elementCount() == 0) return QPainterPath();
    const QPainterPath::Element first = own.elementAt(0);
    own.setElementPositionAt(0, first.x, first.y);  // detaches: the copy shares nothing
    return own;
}

// Blurs what the target already shows under the path, then tints it. Inside a layer
// (target null) nothing behind is known, so the opaque fallback is used.
void paintBackdrop(QPainter& p, const DrawOp& o, QImage* target, double scale) {
    if (!target || o.value <= 0) {
        p.fillPath(o.path, o.shadowColor);
        return;
    }
    const double radiusPx = o.value * scale;
    const int grow = int(std::ceil(radiusPx * 2));
    const QRect shown = p.transform().mapRect(o.path.boundingRect()).toAlignedRect();
    const QRect source = shown.adjusted(-grow, -grow, grow, grow).intersected(target->rect());
    if (source.isEmpty()) return;
    // Blurred on a smaller copy: a wide blur loses nothing at a fraction of the resolution.
    const int f = std::clamp(int(radiusPx / 4), 1, 6);
    QImage behind = target->copy(source).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (f > 1) behind = behind.scaled(std::max(1, behind.width() / f), std::max(1, behind.height() / f),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    blurImage(behind, radiusPx / f);
    p.save();
    p.setClipPath(o.path, Qt::IntersectClip);
    p.setTransform(QTransform());
    p.drawImage(QRectF(source), behind);
    p.restore();
    p.fillPath(o.path, o.brush);
}

}  // namespace

std::size_t paintCacheBytes() {
    const std::lock_guard lock(g_layerCacheMutex);
    return g_layerCacheBytes;
}
std::uint64_t paintCacheReuses() {
    const std::lock_guard lock(g_layerCacheMutex);
    return g_layerCacheReuses;
}
std::uint64_t shadowsMade() {
    const std::lock_guard lock(g_layerCacheMutex);
    return g_shadowsMade;
}
std::uint64_t textLinesDrawn() { return g_textLinesDrawn.load(std::memory_order_relaxed); }
void clearPaintCache() {
    const std::lock_guard lock(g_layerCacheMutex);
    layerCache().clear();
    keptShadows().clear();
    g_layerCacheBytes = 0;
    g_layerImages.clear();  // it holds the memory of pictures let go, too
}

namespace {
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
// What a fill or a stroke drawn straight onto the window's image needs of its path to paint
// `shown` (device pixels): nothing when its pixels lie wholly outside, and of a rectangle far
// larger than it (a screen's background, a glow over the screen) only the part over it, grown
// by a pixel that the clip takes off. Qt rasterises a path whole before it clips, so a fill of
// the whole screen costs as much for a small area painted as for all of it. Returns false when
// the drawing shows nothing there; `part` is set when a part stands for the path.
bool pathForArea(const DrawOp& o, const QTransform& t, QRect shown, std::optional<QPainterPath>& part) {
    const QRectF area = QRectF(shown).adjusted(-1, -1, 1, 1);
    const bool fill = o.kind == DrawOp::Kind::fill;
    if (!t.mapRect(fill ? o.path.controlPointRect() : strokeBounds(o)).intersects(area)) return false;
    if (!fill || !clipsAsRectangle(o.path, t)) return true;
    const QRectF rect = o.path.controlPointRect();
    const QRectF device = t.mapRect(rect);
    if (area.contains(device) || device.width() * device.height() < 4 * area.width() * area.height()) return true;
    QPainterPath within;
    within.addRect(rect.intersected(t.inverted().mapRect(area)));
    part = std::move(within);
    return true;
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
// Whether `part` of `whole` is under half of it.
bool lesserPart(QRect part, QRect whole) {
    return 2 * std::int64_t(part.width()) * part.height() < std::int64_t(whole.width()) * whole.height();
}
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
}  // namespace

namespace {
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
}  // namespace

Rect mapped(const QTransform& t, const Rect& r) {
    if (t.isIdentity()) return r;
    const QRectF m = t.mapRect(QRectF(r.x, r.y, r.width, r.height));
    return {m.x(), m.y(), m.width(), m.height()};
}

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
                // The drawn lines' boxes, grown by the tallest of them: marks and tall glyphs
                // reach beyond a line's box, never by a whole line.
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
                setRows(i, QRectF(o.rect.x() - 1e4, o.rect.y() + y0 - m, 2e4, y1 - y0 + 2 * m));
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
        for (const QGlyphRun& run : line.glyphRuns()) r |= run.boundingRect();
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

namespace {
// The mask of `squares` of the content (whole squares of F pixels), each mask pixel the mean of
// its square's alpha, rounded down: what Qt's smooth scaling by 4 or 8 gives, read from the
// alpha alone rather than scaling every channel.
template <int F>
void squareMeans(const QImage& content, QRect squares, QImage& mask) {
    const int cells = squares.width() / F;
    std::vector<std::uint32_t> sums(std::size_t(cells), 0);
    for (int cy = squares.top() / F; cy <= squares.bottom() / F; ++cy) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int y = cy * F; y < cy * F + F; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(content.constScanLine(y)) + squares.left();
            for (int c = 0; c < cells; ++c) {
                std::uint32_t sum = 0;
                for (int k = 0; k < F; ++k) sum += row[c * F + k] >> 24;
                sums[std::size_t(c)] += sum;
            }
        }
        uchar* out = mask.scanLine(cy) + squares.left() / F;
        for (int c = 0; c < cells; ++c) out[c] = uchar(sums[std::size_t(c)] / (F * F));
    }
}
}  // namespace

QImage shadowMask(const QImage& content, int f, std::optional<QRect> inked) {
    const QSize small(std::max(1, content.width() / f), std::max(1, content.height() / f));
    if (f == 1) return content.convertToFormat(QImage::Format_Alpha8);
    // Halving is the exception: Qt halves an alpha mask another way than colours.
    if (f == 2) return content.convertToFormat(QImage::Format_Alpha8).scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool bySquares = maskOfSquares(f) && content.width() % f == 0 && content.height() % f == 0;
    if (!bySquares) {
        // Scaled down from the content itself, its alpha taken after: Qt scales each channel
        // alike, so the mask is the same as one scaled from the alpha alone, without a mask (and
        // Qt's colour copy of it) of the layer's whole size.
        return content.scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_Alpha8);
    }
    QImage mask(small, QImage::Format_Alpha8);
    QRect squares = content.rect();
    if (inked) {
        mask.fill(0);
        auto down = [f](int v) { return v / f * f; };
        const QRect ink = inked->intersected(content.rect());
        if (ink.isEmpty()) return mask;
        squares = QRect(QPoint(down(ink.left()), down(ink.top())), QPoint(down(ink.right()) + f - 1, down(ink.bottom()) + f - 1));
    }
    if (f == 4) squareMeans<4>(content, squares, mask);
    else squareMeans<8>(content, squares, mask);
    return mask;
}

namespace {
// Operations that set the painter's state for the drawings after them rather than draw.
bool changesState(DrawOp::Kind k) {
    using Kind = DrawOp::Kind;
    return k == Kind::save || k == Kind::restore || k == Kind::transform || k == Kind::opacity || k == Kind::clip;
}
}  // namespace

void paint(const DrawList& list, QImage& target, double scale, QRect clip, QColor background, const DrawRows* rows,
           std::vector<QRect>* changedBeyond) {
    {
        const std::lock_guard lock(g_layerCacheMutex);
        ++g_paintGeneration;
    }
    // With rows, other painters may run beside this one on the same list.
    const bool beside = rows != nullptr;
    const std::int32_t rowsFrom = clip.isNull() ? 0 : clip.top();
    const std::int32_t rowsTo = clip.isNull() ? target.height() : clip.bottom() + 1;
    auto outside = [&](std::size_t i) {
        return rows && (rows->bottom[i] <= rowsFrom || rows->top[i] >= rowsTo);
    };
    Painter pt;
    pt.scale = scale;
    auto root = std::make_unique<QPainter>(&target);
    root->setRenderHint(QPainter::Antialiasing);
    root->setRenderHint(QPainter::TextAntialiasing);
    root->setRenderHint(QPainter::SmoothPixmapTransform);
    std::size_t hiddenBefore = 0;  // the drawings before this one do not show in the clip
    if (!clip.isNull()) {
        root->setClipRect(clip);
        const auto cover = lastCover(list, scale, clip, target.rect());
        hiddenBefore = cover.value_or(0);
        if (!cover) {
            root->setCompositionMode(QPainter::CompositionMode_Source);
            root->fillRect(clip, background);
            root->setCompositionMode(QPainter::CompositionMode_SourceOver);
        }
    }
    root->scale(scale, scale);
    pt.painters.push_back(std::move(root));
    int outsideDepth = 0;  // inside a layer wholly outside the rows painted
    for (std::size_t i = 0; i < list.ops.size(); ++i) {
        const DrawOp& o = list.ops[i];
        if (outsideDepth > 0) {
            if (o.kind == DrawOp::Kind::beginLayer) ++outsideDepth;
            else if (o.kind == DrawOp::Kind::endLayer) --outsideDepth;
            continue;
        }
        if (pt.skipDepth > 0) {
            // Content of a layer taken from the cache is not painted again.
            if (o.kind == DrawOp::Kind::beginLayer) ++pt.skipDepth;
            else if (o.kind == DrawOp::Kind::endLayer && --pt.skipDepth == 0) {
                const auto& L = pt.layers.back();
                pt.p().save();
                pt.p().resetTransform();
                pt.p().setTransform(QTransform());
                pt.p().setOpacity(pt.p().opacity() * L.op->groupOpacity);
                pt.p().drawImage(L.device.topLeft(), L.kept);
                pt.p().restore();
                const QRect composed = L.device;
                pt.layers.pop_back();
                pt.inks(std::optional(composed));
            }
            continue;
        }
        if (outside(i) || (i < hiddenBefore && !changesState(o.kind))) {
            if (o.kind == DrawOp::Kind::beginLayer) outsideDepth = 1;
            continue;
        }
        QPainter& p = pt.p();
        switch (o.kind) {
        case DrawOp::Kind::save: p.save(); break;
        case DrawOp::Kind::restore: p.restore(); break;
        case DrawOp::Kind::transform: p.setTransform(o.transform, true); break;
        case DrawOp::Kind::mirror: break;
        case DrawOp::Kind::opacity: p.setOpacity(p.opacity() * o.value); break;
        case DrawOp::Kind::clip: p.setClipPath(beside ? ownPath(o.path) : o.path, Qt::IntersectClip); break;
        case DrawOp::Kind::fill:
        case DrawOp::Kind::stroke: {
            std::optional<QPainterPath> part;
            // Not in a band beside others: the path's bounds are cached in its shared data,
            // unguarded (ownPath), and the bands' rows already leave out what lies outside them.
            if (!clip.isNull() && pt.layers.empty() && !beside && !pathForArea(o, p.transform(), clip, part)) break;
            const QPainterPath& path = part ? *part : o.path;
            if (o.kind == DrawOp::Kind::fill) p.fillPath(beside ? ownPath(path) : path, o.brush);
            else p.strokePath(beside ? ownPath(path) : path, o.pen);
            if (pt.movingShadows) pt.inks(o.kind == DrawOp::Kind::fill ? o.path.controlPointRect() : strokeBounds(o));
            break;
        }
        case DrawOp::Kind::text:
            // Lines outside the area painted are not drawn (a long paragraph under a small damage).
            drawText(p, o, !clip.isNull() && pt.layers.empty() ? std::optional(clip) : std::nullopt);
            pt.inks(std::nullopt);
            break;
        case DrawOp::Kind::image:
            p.drawImage(o.rect, o.image);
            if (pt.movingShadows) pt.inks(o.rect);
            break;
        case DrawOp::Kind::backdrop:
            paintBackdrop(p, o, pt.images.empty() ? &target : nullptr, scale);
            pt.inks(std::nullopt);
            break;
        case DrawOp::Kind::beginLayer: {
            QRect dev = layerDevice(o, p.transform(), scale);
            const bool movingShadow = list.retained && !dev.isEmpty() && movingShadowLayer(o);
            if (movingShadow) dev = onShadowGrid(dev);
            std::uint64_t key = keptLayerKey(o, dev, scale);
            QImage kept = keptLayer(key, dev);
            QPoint cropped;  // where the part made lies in the whole layer
            if (kept.isNull() && list.retained && pt.images.empty() && !dev.isEmpty() && hasEffect(o) && !movingShadow) {
                // A window's shadow or blur is made only where this paint may show it, when that
                // is the lesser part of it (a card far taller than the rows painted again); a
                // snapshot makes it whole. Otherwise it is made whole and kept, so that later
                // changes inside it (whatever rows they paint) compose that picture, and a layer
                // already kept whole is shown as it is. The part made is grown to a grid of the
                // layer, so that the strips a scroll paints again, of a few heights, make parts
                // of a few sizes, whose shadows are kept (keptShadowInto).
                const QRect shown = dev.intersected(onGrid(effectReach(o, scale, clip.isNull() ? target.rect() : clip), 64, dev.topLeft()));
                if (shown.isEmpty()) {
                    outsideDepth = 1;
                    break;
                }
                if (lesserPart(shown, dev)) {
                    cropped = shown.topLeft() - dev.topLeft();
                    dev = inWholeSquares(shown, shadowMaskFactor(o, scale));
                    key = keptLayerKey(o, dev, scale, cropped);
                    kept = keptLayer(key, dev);
                }
            }
            if (dev.isEmpty()) {
                // Too large for an image: drawn directly (a group's opacity then applies per drawing).
                pt.layers.push_back({QRect(), &o, 0, true});
                p.save();
                p.setOpacity(p.opacity() * o.groupOpacity);
                break;
            }
            if (!kept.isNull()) {
                pt.layers.push_back({dev, &o, key, true, std::move(kept)});
                pt.skipDepth = 1;
                break;
            }
            auto img = std::make_unique<QImage>(g_layerImages.take(dev.size()));
            img->fill(Qt::transparent);
            auto lp = std::make_unique<QPainter>(img.get());
            lp->setRenderHints(p.renderHints());
            lp->setTransform(p.transform() * QTransform::fromTranslate(-dev.x(), -dev.y()));
            pt.layers.push_back({dev, &o, key, false, QImage(), list.retained && pt.images.empty(), cropped, movingShadow});
            // Its mask is made from what is inked: not in a band beside others, which would
            // read paths' cached bounds (ownPath).
            if (movingShadow && !beside) ++pt.movingShadows;
            else pt.layers.back().inkKnown = false;
            pt.origins.push_back((pt.origins.empty() ? QPoint() : pt.origins.back()) + dev.topLeft());
            pt.images.push_back(img.get());
            pt.ownedImages.push_back(std::move(img));
            pt.painters.push_back(std::move(lp));
            break;
        }
        case DrawOp::Kind::endLayer: {
            if (pt.layers.empty()) break;
            auto L = pt.layers.back();
            pt.layers.pop_back();
            if (L.skipped) {
                p.restore();
                break;
            }
            if (L.movingShadow && !beside) --pt.movingShadows;
            pt.painters.pop_back();
            QImage content = std::move(*pt.ownedImages.back());
            pt.ownedImages.pop_back();
            pt.images.pop_back();
            pt.origins.pop_back();
            // Where the layer lies in the target's pixels.
            const QRect placed = L.device.translated(pt.origins.empty() ? QPoint() : pt.origins.back());
            const DrawOp& b = *L.op;
            if (b.blurRadius > 0) blurImage(content, b.blurRadius * scale);
            QImage shadow;
            // The layer's pixels this paint shows, and whether only they were made.
            const QRect composed = clip.translated(-L.device.topLeft()).intersected(QRect(QPoint(0, 0), content.size()));
            bool partOnly = false;
            if (b.shadowColor.alpha() > 0) {
                // The shadow is the content's alpha, blurred and tinted, under the content. A soft
                // shadow loses nothing when blurred at a fraction of the resolution, so large radii
                // are blurred on a smaller mask and scaled back up.
                const double radiusPx = b.shadowRadius * scale;
                const int f = shadowMaskFactor(b, scale);
                QImage mask = shadowMask(content, f, L.inkKnown ? std::optional(L.inked.translated(-placed.topLeft())) : std::nullopt);
                // The shadow of what an animation moves is not the same again next frame.
                const std::uint64_t shadowKey = L.window && !b.animated ? keptShadowKey(b, L, scale) : 0;
                // A window's paint of part of it shows only that part of the layer: a kept
                // shadow is laid under the content there alone.
                const QRect shownPart = L.window && !clip.isNull() && !composed.isEmpty() ? composed : QRect();
                if (L.movingShadow) {
                    blurAlpha(mask, radiusPx / f);
                    QRect moved;
                    shadow = keptMovingShadow(keptMovingShadowKey(b, target, placed, scale), mask, b, scale, content.size(), moved);
                    if (!moved.isEmpty() && changedBeyond) changedBeyond->push_back(moved.translated(placed.topLeft()));
                } else if (shadow = g_layerImages.take(content.size()); !shadowKey ||
                           !keptShadowInto(shadowKey, mask, content, radiusPx / f, b.shadowOffset * scale, b.shadowColor.alpha(), shadow,
                                           shownPart)) {
                    const QImage unblurred = shadowKey ? mask : QImage();
                    blurAlpha(mask, radiusPx / f);
                    tintShadow(shadow, mask, b, scale);
                    if (shadowKey) keepShadow(shadowKey, unblurred, shadow);
                } else {
                    partOnly = !shownPart.isNull();
                }
                const bool inPart = L.movingShadow && L.window && !clip.isNull();
                if (inPart) {
                    // The kept shadow stays as it is: the content is laid over a copy of the part
                    // this paint shows, in an image from the pool rather than a fresh copy of all.
                    QImage part = g_layerImages.take(content.size());
                    copyPart(shadow, part, composed);
                    shadow = std::move(part);
                }
                QPainter sp(&shadow);
                sp.setRenderHint(QPainter::SmoothPixmapTransform);
                if (inPart || partOnly) sp.setClipRect(composed);
                sp.drawImage(0, 0, content);
            }
            if (list.retained && changedBeyond) {
                // A shadow or blur around moving content made again, other than a window's kept
                // moving shadow, may change all of its window layer.
                const bool remade = b.animated && hasEffect(b) && !L.movingShadow;
                if (remade && !pt.layers.empty()) pt.layers.front().effectInside = true;
                if (L.window && (L.effectInside || remade)) changedBeyond->push_back(L.device);
            }
            {
                const QImage& result = shadow.isNull() ? content : shadow;
                QPainter& dst = pt.p();
                dst.save();
                dst.setTransform(QTransform());
                dst.setOpacity(dst.opacity() * b.groupOpacity);
                dst.drawImage(L.device.topLeft(), result);
                dst.restore();
                pt.inks(std::optional(L.device));
                // A picture made in part is not kept: another paint may show the rest.
                if (L.key && !partOnly) storeLayer(L.key, result, L.device.topLeft());
            }
            g_layerImages.give(std::move(content));
            g_layerImages.give(std::move(shadow));
            break;
        }
        }
    }
    while (pt.painters.size() > 1) pt.painters.pop_back();
    pt.painters.back()->end();
}

}  // namespace talvo::ui::detail
