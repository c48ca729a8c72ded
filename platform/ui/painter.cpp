#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/detail/draw_parts.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui::detail {

namespace {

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
    readGlyphRuns(line, [&](const QList<QGlyphRun>& runs) {
        for (const QGlyphRun& run : runs) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype g = 0; g < glyphs.size() && g < positions.size(); ++g)
                ink |= font.boundingRect(glyphs[g]).translated(positions[g]);
        }
    });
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
        if (shown && !lineInks(line, formatted, base, at, *shown)) continue;
        drawLine(p, line, at + shift);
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
// Whether `part` of `whole` is under half of it.
bool lesserPart(QRect part, QRect whole) {
    return 2 * std::int64_t(part.width()) * part.height() < std::int64_t(whole.width()) * whole.height();
}

}  // namespace

namespace {
// Operations that set the painter's state for the drawings after them rather than draw.
bool changesState(DrawOp::Kind k) {
    using Kind = DrawOp::Kind;
    return k == Kind::save || k == Kind::restore || k == Kind::transform || k == Kind::opacity || k == Kind::clip;
}

// One paint of a list onto its target: the painters of the target and of the layers open.
class ListPainter {
public:
    ListPainter(const DrawList& list, QImage& target, double scale, QRect clip, const DrawRows* rows,
                std::vector<QRect>* changedBeyond)
        : list_(list), target_(target), scale_(scale), clip_(clip), rows_(rows), changedBeyond_(changedBeyond),
          beside_(rows != nullptr), rowsFrom_(clip.isNull() ? 0 : clip.top()),
          rowsTo_(clip.isNull() ? target.height() : clip.bottom() + 1) {
        pt_.scale = scale;
    }

    void paint(QColor background) {
        beginTarget(background);
        int outsideDepth = 0;  // inside a layer wholly outside the rows painted
        for (std::size_t i = 0; i < list_.ops.size(); ++i) {
            const DrawOp& o = list_.ops[i];
            if (outsideDepth > 0) {
                if (o.kind == DrawOp::Kind::beginLayer) ++outsideDepth;
                else if (o.kind == DrawOp::Kind::endLayer) --outsideDepth;
                continue;
            }
            if (pt_.skipDepth > 0) {
                // Content of a layer taken from the cache is not painted again.
                if (o.kind == DrawOp::Kind::beginLayer) ++pt_.skipDepth;
                else if (o.kind == DrawOp::Kind::endLayer && --pt_.skipDepth == 0) composeKeptLayer();
                continue;
            }
            if (outside(i) || (i < hiddenBefore_ && !changesState(o.kind))) {
                if (o.kind == DrawOp::Kind::beginLayer) outsideDepth = 1;
                continue;
            }
            if (o.kind == DrawOp::Kind::beginLayer) {
                if (!beginLayer(o)) outsideDepth = 1;
            } else if (o.kind == DrawOp::Kind::endLayer) {
                endLayer();
            } else {
                draw(o);
            }
        }
        while (pt_.painters.size() > 1) pt_.painters.pop_back();
        pt_.painters.back()->end();
    }

private:
    bool outside(std::size_t i) const { return rows_ && (rows_->bottom[i] <= rowsFrom_ || rows_->top[i] >= rowsTo_); }

    // The target's painter; with a clip, only the clip is cleared, unless a drawing covers it.
    void beginTarget(QColor background) {
        auto root = std::make_unique<QPainter>(&target_);
        root->setRenderHint(QPainter::Antialiasing);
        root->setRenderHint(QPainter::TextAntialiasing);
        root->setRenderHint(QPainter::SmoothPixmapTransform);
        if (!clip_.isNull()) {
            root->setClipRect(clip_);
            const auto cover = lastCover(list_, scale_, clip_, target_.rect());
            hiddenBefore_ = cover.value_or(0);
            if (!cover) {
                root->setCompositionMode(QPainter::CompositionMode_Source);
                root->fillRect(clip_, background);
                root->setCompositionMode(QPainter::CompositionMode_SourceOver);
            }
        }
        root->scale(scale_, scale_);
        pt_.painters.push_back(std::move(root));
    }

    // A drawing, or a change of the painter's state.
    void draw(const DrawOp& o) {
        QPainter& p = pt_.p();
        switch (o.kind) {
        case DrawOp::Kind::save: p.save(); break;
        case DrawOp::Kind::restore: p.restore(); break;
        case DrawOp::Kind::transform: p.setTransform(o.transform, true); break;
        case DrawOp::Kind::mirror: break;
        case DrawOp::Kind::opacity: p.setOpacity(p.opacity() * o.value); break;
        case DrawOp::Kind::clip: p.setClipPath(beside_ ? ownPath(o.path) : o.path, Qt::IntersectClip); break;
        case DrawOp::Kind::fill:
        case DrawOp::Kind::stroke: {
            std::optional<QPainterPath> part;
            // Not in a band beside others: the path's bounds are cached in its shared data,
            // unguarded (ownPath), and the bands' rows already leave out what lies outside them.
            if (!clip_.isNull() && pt_.layers.empty() && !beside_ && !pathForArea(o, p.transform(), clip_, part)) break;
            const QPainterPath& path = part ? *part : o.path;
            if (o.kind == DrawOp::Kind::fill) p.fillPath(beside_ ? ownPath(path) : path, o.brush);
            else p.strokePath(beside_ ? ownPath(path) : path, o.pen);
            if (pt_.movingShadows) pt_.inks(o.kind == DrawOp::Kind::fill ? o.path.controlPointRect() : strokeBounds(o));
            break;
        }
        case DrawOp::Kind::text:
            // Lines outside the area painted are not drawn (a long paragraph under a small damage).
            drawText(p, o, !clip_.isNull() && pt_.layers.empty() ? std::optional(clip_) : std::nullopt);
            pt_.inks(std::nullopt);
            break;
        case DrawOp::Kind::image:
            p.drawImage(o.rect, o.image);
            if (pt_.movingShadows) pt_.inks(o.rect);
            break;
        case DrawOp::Kind::backdrop:
            paintBackdrop(p, o, pt_.images.empty() ? &target_ : nullptr, scale_);
            pt_.inks(std::nullopt);
            break;
        case DrawOp::Kind::beginLayer:
        case DrawOp::Kind::endLayer: break;
        }
    }

    // The end of a layer taken from the cache: its picture, composed where it lies.
    void composeKeptLayer() {
        const auto& L = pt_.layers.back();
        pt_.p().save();
        pt_.p().resetTransform();
        pt_.p().setTransform(QTransform());
        pt_.p().setOpacity(pt_.p().opacity() * L.op->groupOpacity);
        pt_.p().drawImage(L.device.topLeft(), L.kept);
        pt_.p().restore();
        const QRect composed = L.device;
        pt_.layers.pop_back();
        pt_.inks(std::optional(composed));
    }

    // Opens a layer: its picture taken from the cache, or an image of its own to paint its
    // content into, or (too large for an image) the painter's own state. False when the layer
    // shows nowhere this paint paints.
    bool beginLayer(const DrawOp& o) {
        QPainter& p = pt_.p();
        QRect dev = layerDevice(o, p.transform(), scale_);
        const bool movingShadow = list_.retained && !dev.isEmpty() && movingShadowLayer(o);
        if (movingShadow) dev = onShadowGrid(dev);
        std::uint64_t key = keptLayerKey(o, dev, scale_);
        QImage kept = paintCache().keptLayer(key, dev);
        QPoint cropped;  // where the part made lies in the whole layer
        if (kept.isNull() && list_.retained && pt_.images.empty() && !dev.isEmpty() && hasEffect(o) && !movingShadow) {
            // A window's shadow or blur is made only where this paint may show it, when that
            // is the lesser part of it (a card far taller than the rows painted again); a
            // snapshot makes it whole. Otherwise it is made whole and kept, so that later
            // changes inside it (whatever rows they paint) compose that picture, and a layer
            // already kept whole is shown as it is. The part made is grown to a grid of the
            // layer, so that the strips a scroll paints again, of a few heights, make parts
            // of a few sizes, whose shadows are kept (keptShadowInto).
            const QRect shown = dev.intersected(onGrid(effectReach(o, scale_, clip_.isNull() ? target_.rect() : clip_), 64, dev.topLeft()));
            if (shown.isEmpty()) return false;
            if (lesserPart(shown, dev)) {
                cropped = shown.topLeft() - dev.topLeft();
                dev = inWholeSquares(shown, shadowMaskFactor(o, scale_));
                key = keptLayerKey(o, dev, scale_, cropped);
                kept = paintCache().keptLayer(key, dev);
            }
        }
        if (dev.isEmpty()) {
            // Too large for an image: drawn directly (a group's opacity then applies per drawing).
            pt_.layers.push_back({QRect(), &o, 0, true});
            p.save();
            p.setOpacity(p.opacity() * o.groupOpacity);
            return true;
        }
        if (!kept.isNull()) {
            pt_.layers.push_back({dev, &o, key, true, std::move(kept)});
            pt_.skipDepth = 1;
            return true;
        }
        auto img = std::make_unique<QImage>(paintCache().takeImage(dev.size()));
        img->fill(Qt::transparent);
        auto lp = std::make_unique<QPainter>(img.get());
        lp->setRenderHints(p.renderHints());
        lp->setTransform(p.transform() * QTransform::fromTranslate(-dev.x(), -dev.y()));
        pt_.layers.push_back({dev, &o, key, false, QImage(), list_.retained && pt_.images.empty(), cropped, movingShadow});
        // Its mask is made from what is inked: not in a band beside others, which would
        // read paths' cached bounds (ownPath).
        if (movingShadow && !beside_) ++pt_.movingShadows;
        else pt_.layers.back().inkKnown = false;
        pt_.origins.push_back((pt_.origins.empty() ? QPoint() : pt_.origins.back()) + dev.topLeft());
        pt_.images.push_back(img.get());
        pt_.ownedImages.push_back(std::move(img));
        pt_.painters.push_back(std::move(lp));
        return true;
    }

    // Closes the layer open: its content, blurred and over its shadow, composed where it lies.
    void endLayer() {
        if (pt_.layers.empty()) return;
        auto L = pt_.layers.back();
        pt_.layers.pop_back();
        if (L.skipped) {
            pt_.p().restore();
            return;
        }
        if (L.movingShadow && !beside_) --pt_.movingShadows;
        pt_.painters.pop_back();
        QImage content = std::move(*pt_.ownedImages.back());
        pt_.ownedImages.pop_back();
        pt_.images.pop_back();
        pt_.origins.pop_back();
        // Where the layer lies in the target's pixels.
        const QRect placed = L.device.translated(pt_.origins.empty() ? QPoint() : pt_.origins.back());
        const DrawOp& b = *L.op;
        if (b.blurRadius > 0) blurImage(content, b.blurRadius * scale_);
        // The layer's pixels this paint shows, and whether only they were made.
        const QRect composed = clip_.translated(-L.device.topLeft()).intersected(QRect(QPoint(0, 0), content.size()));
        bool partOnly = false;
        QImage shadow = b.shadowColor.alpha() > 0 ? composeShadow(L, content, placed, composed, partOnly) : QImage();
        if (list_.retained && changedBeyond_) {
            // A shadow or blur around moving content made again, other than a window's kept
            // moving shadow, may change all of its window layer.
            const bool remade = b.animated && hasEffect(b) && !L.movingShadow;
            if (remade && !pt_.layers.empty()) pt_.layers.front().effectInside = true;
            if (L.window && (L.effectInside || remade)) changedBeyond_->push_back(L.device);
        }
        const QImage& result = shadow.isNull() ? content : shadow;
        QPainter& dst = pt_.p();
        dst.save();
        dst.setTransform(QTransform());
        dst.setOpacity(dst.opacity() * b.groupOpacity);
        dst.drawImage(L.device.topLeft(), result);
        dst.restore();
        pt_.inks(std::optional(L.device));
        // A picture made in part is not kept: another paint may show the rest.
        if (L.key && !partOnly) paintCache().storeLayer(L.key, result, L.device.topLeft());
        paintCache().giveImage(std::move(content));
        paintCache().giveImage(std::move(shadow));
    }

    // The layer's content over its shadow: the content's alpha, blurred and tinted. A soft
    // shadow loses nothing when blurred at a fraction of the resolution, so large radii are
    // blurred on a smaller mask and scaled back up. `partOnly`: only the pixels of `composed`
    // (the layer's pixels this paint shows) were made.
    QImage composeShadow(const Painter::Layer& L, const QImage& content, QRect placed, QRect composed, bool& partOnly) {
        const DrawOp& b = *L.op;
        const double radiusPx = b.shadowRadius * scale_;
        const int f = shadowMaskFactor(b, scale_);
        QImage mask = shadowMask(content, f, L.inkKnown ? std::optional(L.inked.translated(-placed.topLeft())) : std::nullopt);
        // The shadow of what an animation moves is not the same again next frame.
        const std::uint64_t shadowKey = L.window && !b.animated ? keptShadowKey(b, L, scale_) : 0;
        // A window's paint of part of it shows only that part of the layer: a kept
        // shadow is laid under the content there alone.
        const QRect shownPart = L.window && !clip_.isNull() && !composed.isEmpty() ? composed : QRect();
        QImage shadow;
        if (L.movingShadow) {
            blurAlpha(mask, radiusPx / f);
            QRect moved;
            shadow = paintCache().keptMovingShadow(keptMovingShadowKey(b, target_, placed, scale_), mask, b, scale_, content.size(), moved);
            if (!moved.isEmpty() && changedBeyond_) changedBeyond_->push_back(moved.translated(placed.topLeft()));
        } else if (shadow = paintCache().takeImage(content.size()); !shadowKey ||
                   !paintCache().keptShadowInto(shadowKey, mask, content, radiusPx / f, b.shadowOffset * scale_,
                                                b.shadowColor.alpha(), shadow, shownPart)) {
            const QImage unblurred = shadowKey ? mask : QImage();
            blurAlpha(mask, radiusPx / f);
            tintShadow(shadow, mask, b, scale_);
            if (shadowKey) paintCache().keepShadow(shadowKey, unblurred, shadow);
        } else {
            partOnly = !shownPart.isNull();
        }
        const bool inPart = L.movingShadow && L.window && !clip_.isNull();
        if (inPart) {
            // The kept shadow stays as it is: the content is laid over a copy of the part
            // this paint shows, in an image from the pool rather than a fresh copy of all.
            QImage part = paintCache().takeImage(content.size());
            copyPart(shadow, part, composed);
            shadow = std::move(part);
        }
        {
            QPainter sp(&shadow);
            sp.setRenderHint(QPainter::SmoothPixmapTransform);
            if (inPart || partOnly) sp.setClipRect(composed);
            sp.drawImage(0, 0, content);
        }
        return shadow;
    }

    const DrawList& list_;
    QImage& target_;
    const double scale_;
    const QRect clip_;
    const DrawRows* const rows_;
    std::vector<QRect>* const changedBeyond_;
    // With rows, other painters may run beside this one on the same list.
    const bool beside_;
    const std::int32_t rowsFrom_, rowsTo_;
    std::size_t hiddenBefore_ = 0;  // the drawings before this one do not show in the clip
    Painter pt_;
};
}  // namespace

void paint(const DrawList& list, QImage& target, double scale, QRect clip, QColor background, const DrawRows* rows,
           std::vector<QRect>* changedBeyond) {
    paintCache().beginPaint();
    ListPainter(list, target, scale, clip, rows, changedBeyond).paint(background);
}

}  // namespace talvo::ui::detail
