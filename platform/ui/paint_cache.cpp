#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/ui/detail/draw_parts.h"

namespace talvo::ui::detail {

namespace {
std::size_t imageBytes(const QImage& i) { return std::size_t(i.sizeInBytes()); }
// The cache of layers and pictures holds at most this much; the least recently used go first.
constexpr std::size_t maxLayerCacheBytes = 40u << 20;
constexpr std::size_t maxLayerCacheEntries = 600;
constexpr std::size_t maxKeptShadows = 12;
}  // namespace

QImage LayerImagePool::take(QSize size) {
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

void LayerImagePool::give(QImage image) {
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

void LayerImagePool::clear() {
    const std::lock_guard lock(mutex_);
    free_.clear();
    bytes_ = 0;
}

// A window's shadows are kept with the mask each was made from (before its blur): a shadow whose
// mask changed by less than what can show through the layer's content is taken again. So the
// shadow of a card whose content scrolls is not made again on each step: its shape stays, and
// the text that moves over its translucent surface changes the mask where the surface hides
// nearly all of the shadow. A snapshot makes every shadow anew.

PaintCache& paintCache() {
    static PaintCache cache;
    return cache;
}

void PaintCache::beginPaint() {
    const std::lock_guard lock(mutex_);
    ++generation_;
}

// A picture the cache lets go (replaced, or the least recently used) leaves its memory to the
// next layer of its size: a long list scrolled makes a picture of each row coming into view.
void PaintCache::storeLayer(std::uint64_t key, QImage image, QPoint origin) {
    std::vector<QImage> dropped;
    {
        const std::lock_guard lock(mutex_);
        auto& cache = layers_;
        if (auto it = cache.find(key); it != cache.end()) {
            layerBytes_ -= imageBytes(it->second.image);
            dropped.push_back(std::move(it->second.image));
            cache.erase(it);
        }
        const std::size_t bytes = imageBytes(image);
        while (bytes <= maxLayerCacheBytes / 2 && !cache.empty() &&
               (layerBytes_ + bytes > maxLayerCacheBytes || cache.size() >= maxLayerCacheEntries)) {
            auto oldest = std::min_element(cache.begin(), cache.end(),
                                           [](const auto& a, const auto& b) { return a.second.used < b.second.used; });
            layerBytes_ -= imageBytes(oldest->second.image);
            dropped.push_back(std::move(oldest->second.image));
            cache.erase(oldest);
        }
        if (bytes <= maxLayerCacheBytes / 2) {
            layerBytes_ += bytes;
            cache[key] = {std::move(image), origin, generation_};
        }
    }
    for (QImage& image : dropped) images_.give(std::move(image));
}

// The kept picture of `key`, made at the size of `dev`, now shown at `dev`; null when there is none.
QImage PaintCache::keptLayer(std::uint64_t key, QRect dev) {
    if (!key) return {};
    const std::lock_guard lock(mutex_);
    auto it = layers_.find(key);
    if (it == layers_.end() || it->second.image.size() != dev.size()) return {};
    it->second.used = generation_;
    ++reuses_;
    it->second.origin = dev.topLeft();
    return it->second.image;
}


// Lets the least recently used kept shadows go until one more, `key`'s, fits (the cache's lock held).
void PaintCache::makeRoomForShadow(std::uint64_t key) {
    auto& kept = shadows_;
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
bool PaintCache::keptShadowInto(std::uint64_t key, const QImage& mask, const QImage& content, double maskRadius, QPointF offset, int alpha,
                    QImage& into, QRect part) {
    QImage was;
    std::uint64_t made = 0;
    {
        const std::lock_guard lock(mutex_);
        auto it = shadows_.find(key);
        if (it == shadows_.end()) return false;
        if (it->second.mask.size() != mask.size() || it->second.tinted.size() != into.size()) return false;
        was = it->second.mask;  // shared, not copied
        made = it->second.made;
    }
    if (!shadowStandsFor(was, mask, content, maskRadius, offset, alpha)) return false;
    const std::lock_guard lock(mutex_);
    auto it = shadows_.find(key);
    if (it == shadows_.end() || it->second.made != made) return false;
    const QImage& tinted = it->second.tinted;
    if (part.isNull()) {
        std::memcpy(into.bits(), tinted.constBits(), std::size_t(into.sizeInBytes()));
    } else {
        copyPart(tinted, into, part);
    }
    it->second.used = generation_;
    return true;
}

void PaintCache::keepShadow(std::uint64_t key, const QImage& mask, const QImage& tinted) {
    const std::lock_guard lock(mutex_);
    makeRoomForShadow(key);
    shadows_[key] = {mask, tinted.copy(), generation_, ++shadowsMade_};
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
QImage PaintCache::keptMovingShadow(std::uint64_t key, const QImage& blurred, const DrawOp& b, double scale, QSize size, QRect& changed) {
    const std::lock_guard lock(mutex_);
    auto& all = shadows_;
    auto it = all.find(key);
    if (it == all.end() || it->second.mask.size() != blurred.size() || it->second.tinted.size() != size) {
        if (it == all.end()) makeRoomForShadow(key);
        KeptShadow made{blurred, images_.take(size), generation_, ++shadowsMade_};
        tintShadow(made.tinted, made.mask, b, scale);
        changed = QRect(QPoint(0, 0), size);
        it = all.insert_or_assign(key, std::move(made)).first;
        return it->second.tinted;
    }
    KeptShadow& kept = it->second;
    kept.used = generation_;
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

std::size_t PaintCache::bytes() {
    const std::lock_guard lock(mutex_);
    return layerBytes_;
}
std::uint64_t PaintCache::reuses() {
    const std::lock_guard lock(mutex_);
    return reuses_;
}
std::uint64_t PaintCache::shadowsMade() {
    const std::lock_guard lock(mutex_);
    return shadowsMade_;
}
void PaintCache::clear() {
    const std::lock_guard lock(mutex_);
    layers_.clear();
    shadows_.clear();
    layerBytes_ = 0;
    images_.clear();  // it holds the memory of pictures let go, too
}

std::size_t paintCacheBytes() { return paintCache().bytes(); }
std::uint64_t paintCacheReuses() { return paintCache().reuses(); }
std::uint64_t shadowsMade() { return paintCache().shadowsMade(); }
void clearPaintCache() { paintCache().clear(); }

}  // namespace talvo::ui::detail
