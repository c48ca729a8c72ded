#pragma once
// The display list: what a frame draws, recorded from the element tree and painted with QPainter.
#include <QBrush>
#include <QImage>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/detail/core.h"

namespace talvo::ui::detail {

struct TextBlock;

struct DrawOp {
    enum class Kind : std::uint8_t { save, restore, transform, opacity, clip, fill, stroke, text, image,
                                     beginLayer, endLayer, mirror, backdrop };
    Kind kind{};
    QPainterPath path{};
    QBrush brush{};
    QPen pen{};
    QTransform transform{};
    double value = 1;                       // opacity, blur radius
    std::shared_ptr<const TextBlock> text{};  // text
    QImage image{};
    QRectF rect{};                            // text origin/box, image target, layer bounds
    // Layers: shadow colour and offset, blur radius.
    QColor shadowColor{};
    QPointF shadowOffset{};
    double shadowRadius = 0;
    double blurRadius = 0;
    std::uint64_t cacheKey = 0;             // layers: a key identifying unchanged content
    double groupOpacity = 1;                // layers: the opacity the whole layer is composited at
    // Transforms: moved by a running animation; layers: holding such a transform, so that what
    // they draw changes from frame to frame.
    bool animated = false;
};

class DrawList {
public:
    std::vector<DrawOp> ops;
    ColorScheme scheme = ColorScheme::light;
    // Painting into an image kept from frame to frame (a window, not a snapshot): views that
    // keep pictures are drawn as cached layers (see drawElement).
    bool retained = false;
    double largestPicture = 0;  // the largest area (square points) drawn as one picture
    // The grid scrolled content moves on (root points; 0: none), on which a picture is kept
    // at its place's phase: the same drawings a fraction of a device pixel apart differ.
    double pixelGrid = 0;
    // Recording what lies around a scroll view's content and what the content draws
    // (render.cpp): the content's operations of that element are [probeAt, probeEnd).
    const Element* probe = nullptr;
    std::size_t probeAt = std::size_t(-1), probeEnd = std::size_t(-1);
    // The scroll view's own drawings over its content (its indicator), [probeOwnAt,
    // probeOwnEnd): they mark where they were and are themselves when the content moves.
    std::size_t probeOwnAt = std::size_t(-1), probeOwnEnd = std::size_t(-1);

    void save() { ops.push_back({DrawOp::Kind::save}); clips_.push_back(clips_.empty() ? std::optional<Rect>() : clips_.back()); }
    void restore() { ops.push_back({DrawOp::Kind::restore}); if (!clips_.empty()) clips_.pop_back(); }
    void transform(const QTransform& t) {
        DrawOp o{DrawOp::Kind::transform};
        o.transform = t;
        ops.push_back(std::move(o));
        ++transformed_;
    }
    // A transform a running animation moves (a turning ring's).
    void animatedTransform(const QTransform& t) {
        transform(t);
        ops.back().animated = true;
    }
    void untransform() { --transformed_; }
    void opacity(double v) { DrawOp o{DrawOp::Kind::opacity}; o.value = v; ops.push_back(std::move(o)); }
    void clip(const QPainterPath& p, const Rect& bounds) {
        DrawOp o{DrawOp::Kind::clip};
        o.path = p;
        ops.push_back(std::move(o));
        if (!clips_.empty() && transformed_ == 0) {
            Rect c = bounds;
            if (clips_.back()) {
                const Rect& b = *clips_.back();
                double x0 = std::max(c.x, b.x), y0 = std::max(c.y, b.y);
                double x1 = std::min(c.maxX(), b.maxX()), y1 = std::min(c.maxY(), b.maxY());
                c = {x0, y0, std::max(0.0, x1 - x0), std::max(0.0, y1 - y0)};
            }
            clips_.back() = c;
        }
    }
    void fill(const QPainterPath& p, const QBrush& b) {
        DrawOp o{DrawOp::Kind::fill};
        o.path = p;
        o.brush = b;
        ops.push_back(std::move(o));
    }
    void stroke(const QPainterPath& p, const QPen& pen) {
        DrawOp o{DrawOp::Kind::stroke};
        o.path = p;
        o.pen = pen;
        ops.push_back(std::move(o));
    }
    void text(std::shared_ptr<const TextBlock> t, QPointF origin, const QColor& color);
    void image(const QImage& img, const QRectF& target) {
        DrawOp o{DrawOp::Kind::image};
        o.image = img;
        o.rect = target;
        ops.push_back(std::move(o));
    }
    // A material: what is already painted under the path, blurred by `radius` and covered
    // with `tint`. Where nothing lies behind to blur (inside a layer of its own) the path
    // is filled with `fallback`, which should be opaque.
    void backdrop(const QPainterPath& p, double radius, const QColor& tint, const QColor& fallback) {
        DrawOp o{DrawOp::Kind::backdrop};
        o.path = p;
        o.value = radius;
        o.brush = QBrush(tint);
        o.shadowColor = fallback;
        ops.push_back(std::move(o));
    }
    // Everything drawn between begin and end is composited with a shadow and/or blur.
    void beginLayer(const QRectF& bounds, QColor shadow, QPointF offset, double shadowRadius, double blur,
                    std::uint64_t key) {
        DrawOp o{DrawOp::Kind::beginLayer};
        o.rect = bounds;
        o.shadowColor = shadow;
        o.shadowOffset = offset;
        o.shadowRadius = shadowRadius;
        o.blurRadius = blur;
        o.cacheKey = key;
        layerStarts_.push_back(ops.size());
        ops.push_back(std::move(o));
    }
    // Everything drawn until endOpacity is composited as one image at `value`, so overlapping
    // parts do not show through each other. Call between save() and restore().
    void beginOpacity(double value) {
        DrawOp o{DrawOp::Kind::beginLayer};
        o.groupOpacity = value;
        o.shadowColor = QColor(0, 0, 0, 0);
        o.cacheKey = 1;
        layerStarts_.push_back(ops.size());
        ops.push_back(std::move(o));
    }
    void endOpacity();
    // A picture: a layer without effects around what is drawn until endPicture, bounded by
    // what it draws, whose image the painter keeps by content (see drawElement). Call
    // between save() and restore().
    void beginPicture() {
        DrawOp o{DrawOp::Kind::beginLayer};
        o.shadowColor = QColor(0, 0, 0, 0);
        o.cacheKey = 1;
        layerStarts_.push_back(ops.size());
        ops.push_back(std::move(o));
    }
    void endPicture();
    // Ends a layer; a cacheable layer's key becomes a hash of what it draws (relative to its
    // bounds), so an unchanged shadow is reused even when the views around it changed. A layer
    // holding an animated transform is not kept: its picture is not shown again.
    void endLayer();

    // Puts each drawing from `start` on, outside any layer there, that a scroll paints again
    // (a row's gradient icon) and covers at most `largest` square points into a picture of its
    // own, whose pixels then move with the content's.
    void keepPlacedDrawingsAsPictures(std::size_t start, double largest = Infinity);

    // Whether a rectangle in root coordinates can be seen (false only when surely clipped away).
    bool visible(const Rect& r) const {
        if (transformed_ > 0 || clips_.empty() || !clips_.back()) return true;
        return r.intersects(*clips_.back());
    }
    // Whether a rectangle in root coordinates lies wholly inside what can be seen (true when
    // that is not known).
    bool showsWhole(const Rect& r) const {
        if (transformed_ > 0 || clips_.empty() || !clips_.back()) return true;
        const Rect& c = *clips_.back();
        return r.x >= c.x && r.y >= c.y && r.maxX() <= c.maxX() && r.maxY() <= c.maxY();
    }
    void startClip(Rect r) { clips_.assign(1, r); }
    // Where the whole list puts ink, in its own coordinates, drawn under `around`: its
    // drawings' bounds as they are turned (a turned ellipse's own bounds, not those of its
    // turned frame) and its layers' shadows and blurs.
    QRectF inkBounds(const QTransform& around = QTransform()) const;
    // How far from `from` the whole list puts ink, at most: the farthest point of its paths
    // (their control points, which a curve stays within), with a stroke's half width, and of
    // its texts', images' and layers' bounds, their shadows and blurs included.
    double farthestInk(QPointF from) const;
    bool untransformed() const { return transformed_ == 0; }

private:
    void endGroup(bool picture);
    // Whether a drawing after `start` (and before `end`) is one a scroll paints again rather
    // than moving its pixels.
    bool paintedAgainWhenMoved(std::size_t start, std::size_t end = std::size_t(-1)) const;
    // Whether the operations after `start` (and before `end`) are worth a picture of their own.
    bool worthAPicture(std::size_t start, std::size_t end = std::size_t(-1)) const;
    // Where the operations after `start` (and before `end`) draw, in the coordinates of
    // `start` (their own transforms applied); counts the drawings and says whether a layer is
    // nested among them.
    // With `placed`, also how much area the drawings cover that a scroll paints again rather
    // than moving their pixels (images and gradients).
    QRectF drawnBounds(std::size_t start, int* drawings, bool* nested, bool turnedPaths = false,
                       std::size_t end = std::size_t(-1), const QTransform& around = QTransform(),
                       double* placed = nullptr) const;
    // Groups the runs of what does not move in the layer opened at `start`, whose content an
    // animation moves, into pictures: kept from frame to frame, only what moves is painted again.
    void keepStillParts(std::size_t start);

    std::vector<std::optional<Rect>> clips_;
    std::vector<std::size_t> layerStarts_;
    int transformed_ = 0;
};

// Records the element tree.
void drawElement(const Element& e, DrawList& d);
// Records a subtree as a kept picture while painting is retained (the screen beneath a sheet).
void drawPicture(const Element& e, DrawList& d);
void drawKids(const Element& e, DrawList& d);
// The device rows each operation of a list may touch (conservatively), so that a painter
// limited to some rows skips what lies wholly outside them. Only drawings and layers outside
// any layer have rows; every other operation counts as touching all rows.
struct DrawRows {
    std::vector<std::int32_t> top, bottom;  // per operation, [top, bottom)
    // False when a drawing reads what is already painted around it (a material's blur), so
    // that rows painted apart would see different pixels.
    bool splittable = true;
    // Rows [top, bottom) that must stay in one band. Where a drawing starts to be painted
    // takes part in how Qt rounds it in two cases: the colours of an image or a gradient are
    // computed along each run of pixels handled at once, and where a fill's runs break
    // depends on the rows painted before it; and under a shaped clip, the clip's bounds (which
    // a band's edge cuts) set where the rasterizer starts. So such a drawing, with the shaped
    // clips around it, is painted from its own first row, in one band.
    std::vector<std::pair<std::int32_t, std::int32_t>> keepWhole;
};
// A rectangle drawn under `t`: the bounds of what it covers.
Rect mapped(const QTransform& t, const Rect& r);

// Measures where the operations draw at a device pixel ratio. Also settles the values Qt
// computes lazily on first use (a transform's type, a pen's dashes), so that painters on
// several threads afterwards only read the list.
DrawRows measureRows(const DrawList& list, double scale);

// What lies under, in and over a scroll view's content where it shows, from a list recorded
// with DrawList::probe set, at a device pixel ratio: whether the kept pixels of the content
// may be moved by whole pixels there instead of painted again (what lies beneath is of one
// colour all over the shown part, no transform, shaped clip or layer around the content takes
// part in how it is drawn, and nothing in it reads the pixels around it), the part in which
// they may, the drawings over the content, which stay where they are, and the drawings of the
// content whose pixels depend on where they are drawn (Qt computes a gradient's colours and
// an image's samples from device coordinates, so moved they may differ by a rounding), which
// are painted again where they are now.
struct MoveCheck {
    bool movable = false;
    QRect inside;               // the device pixels wholly inside every clip around the content
    QRect reach;                // the device pixels the content may touch, edges partly covered too
    std::vector<QRect> over;    // where drawings over the content touch `reach`
    std::vector<QRect> redraw;  // where drawings of the content to paint again touch `reach`
    bool materials = false;     // a drawing around the content blurs what is painted near it
};
MoveCheck checkMove(const DrawList& probed, double scale, QPoint shift = QPoint());

// Paints a display list at a device pixel ratio onto an image of the root's size.
// With a clip (device pixels), only that part is cleared to `background` and painted.
// With rows (from measureRows), the drawings wholly outside the clip's rows are skipped;
// several such calls may then run at once, on distinct images over distinct rows of the
// same pixels. A retained list adds to `changedBeyond` where a shadow or blur around moving
// content changed, which may reach beyond the clip (device pixels): the window paints that
// again (the areas painted for a turning part hold only its ink).
void paint(const DrawList& list, QImage& target, double scale, QRect clip = QRect(), QColor background = QColor(),
           const DrawRows* rows = nullptr, std::vector<QRect>* changedBeyond = nullptr);

// Style to brush for a rectangle (gradients span it), resolved for the element's environment.
QBrush brushFor(const ShapeStyle& s, const Environment& env, const Rect& r);
QColor qcolor(const Color& c, ColorScheme s);
QColor resolveForeground(const Environment& env, const ShapeStyle* over = nullptr);
QPainterPath qpath(const PathData& p);

// The memory the painter's cached layers and pictures hold, and how often one was composed
// from the cache instead of painted (since the start).
std::size_t paintCacheBytes();
std::uint64_t paintCacheReuses();
// How many of a window's shadows were made anew rather than kept from an earlier frame.
std::uint64_t shadowsMade();
// How many lines of text the painters drew (since the start): what a repaint costs in text.
std::uint64_t textLinesDrawn();
// Empties that cache (text layouts it refers to are being dropped).
void clearPaintCache();

// Blurs an ARGB32-premultiplied image in place (three box passes, close to a Gaussian).
void blurImage(QImage& img, double radius);
// Blurs an 8-bit alpha mask in place.
void blurAlpha(QImage& img, double radius);
// The alpha of an ARGB32-premultiplied layer scaled down `f` times (1 / f of its size), as a
// shadow's mask: what a smooth scaling of the whole gives. `inked` (pixels of `content`) holds
// every pixel that is not transparent, when known. Where `f` divides the image's sides by a
// power of two, each pixel of the mask is made of its own square of the content alone, so
// only the squares over `inked` are scaled.
QImage shadowMask(const QImage& content, int f, std::optional<QRect> inked = std::nullopt);

}  // namespace talvo::ui::detail
