#pragma once
// What the parts of the painter share: the display list (draw.cpp), blur and shadow masks
// (blur.cpp), the caches of layers and shadows (paint_cache.cpp), where drawings reach and what
// a paint or a move touches (damage.cpp), and the painter itself (painter.cpp).
#include <QImage>
#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ui/detail/draw.h"

namespace talvo::ui::detail {

// ---- draw.cpp ----

bool solid(const QBrush& b);
// Where Qt starts to paint an image or a gradient takes part in how it rounds them: moved
// pixels of one may differ from painting it at its new place, so a scroll paints it again.
bool repaintedWhenMoved(const DrawOp& o);

// ---- blur.cpp ----

// The radius of each of a blur's three box passes.
int boxRadius(double radius);
// Whether a mask `f` times smaller than its layer is made of the means of its whole squares
// where the layer's sides are whole squares (shadowMask).
bool maskOfSquares(int f);

// ---- damage.cpp ----

// Whether Qt clips to this path as to a rectangle of device pixels (a path of one axis-aligned
// rectangle under a transform without rotation): other clips are shapes, whose bounds take
// part in how the drawings inside them are painted.
bool clipsAsRectangle(const QPainterPath& p, const QTransform& t);
// Whether a path is, under `t`, a rectangle holding all of `r` (device pixels).
bool rectangleHolding(const QPainterPath& p, const QTransform& t, const QRectF& r);
// Where a stroke may reach around its path, in the path's coordinates.
QRectF strokeBounds(const DrawOp& o);
// What a layer covers under `t`, in device pixels: the content's bounds grown by its effect.
QRectF layerBounds(const DrawOp& o, const QTransform& t, double scale);
bool hasEffect(const DrawOp& o);
// The device pixels whose content a layer's shadow or blur takes into `shown`.
QRect effectReach(const DrawOp& o, double scale, QRect shown);
// The device rectangle paint() gives a layer's picture; empty when it is too large for an
// image, and the layer is drawn directly.
QRect layerDevice(const DrawOp& o, const QTransform& t, double scale);
// The last drawing of the list that is an opaque colour over all of `clip` (device pixels),
// nothing shaping it: nothing drawn before it shows there (see damage.cpp).
std::optional<std::size_t> lastCover(const DrawList& list, double scale, QRect clip, QRect target);

// ---- paint_cache.cpp ----

// Copies the pixels of `part` from one image into another of the same size and format.
void copyPart(const QImage& from, QImage& into, QRect part);
// The shadow of a layer drawn from its blurred mask (at the mask's resolution): the mask
// scaled up over the layer, moved by the offset, in the shadow's colour.
void tintShadow(QImage& shadow, const QImage& blurred, const DrawOp& b, double scale);

// Images of layers are taken again from frame to frame: a fresh image of a card's size costs
// the system's page faults for every page of it, each frame. Only images nothing else holds
// come back (the cache of layers keeps its own).
class LayerImagePool {
public:
    QImage take(QSize size);
    void give(QImage image);
    void clear();

private:
    // Enough for the layers of a frame painted in bands at once.
    static constexpr std::size_t maxBytes = 64u << 20;
    static constexpr std::size_t maxImages = 16;
    std::mutex mutex_;
    std::vector<QImage> free_;  // oldest first
    std::size_t bytes_ = 0;
};

// The pictures of layers kept from paint to paint by what they draw, and a window's shadows
// kept with the masks they were made from; the bands of one frame use them at once.
class PaintCache {
public:
    // A paint begins: what it takes from the cache counts as used from now on.
    void beginPaint();
    // Keeps a layer's picture (content with its shadow, device pixels) by its key.
    void storeLayer(std::uint64_t key, QImage image, QPoint origin);
    // The kept picture of `key`, made at the size of `dev`, now shown at `dev`; null when there is none.
    QImage keptLayer(std::uint64_t key, QRect dev);
    // Copies the kept shadow of `key` into `into` when one made from `mask` would show within a
    // level of it under `content`; only the pixels of `part`, unless it is null.
    bool keptShadowInto(std::uint64_t key, const QImage& mask, const QImage& content, double maskRadius, QPointF offset,
                        int alpha, QImage& into, QRect part);
    void keepShadow(std::uint64_t key, const QImage& mask, const QImage& tinted);
    // The kept shadow of a window's layer around content an animation moves (see paint_cache.cpp).
    QImage keptMovingShadow(std::uint64_t key, const QImage& blurred, const DrawOp& b, double scale, QSize size, QRect& changed);
    QImage takeImage(QSize size) { return images_.take(size); }
    void giveImage(QImage image) { images_.give(std::move(image)); }

    std::size_t bytes();
    std::uint64_t reuses();
    std::uint64_t shadowsMade();
    void clear();

private:
    struct KeptLayer {
        QImage image;  // content with its shadow, in device pixels
        QPoint origin;
        std::uint64_t used = 0;
    };
    // A window's shadow, kept with the mask it was made from (before its blur).
    struct KeptShadow {
        QImage mask;    // Alpha8, at the mask's resolution
        QImage tinted;  // the shadow alone, in device pixels
        std::uint64_t used = 0;
        std::uint64_t made = 0;  // which making of the kept shadow this is
    };
    void makeRoomForShadow(std::uint64_t key);

    // Pictures the cache lets go leave their memory to the layers made next.
    LayerImagePool images_;
    // Guards what follows: the bands of one frame are painted at once.
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, KeptLayer> layers_;
    std::unordered_map<std::uint64_t, KeptShadow> shadows_;
    std::uint64_t generation_ = 0;  // paints begun
    std::size_t layerBytes_ = 0;
    std::uint64_t reuses_ = 0;
    std::uint64_t shadowsMade_ = 0;
};
PaintCache& paintCache();

}  // namespace talvo::ui::detail
