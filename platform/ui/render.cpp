#include "platform/ui/render.h"

#include <QSemaphore>
#include <QThreadPool>

#include <cmath>
#include <vector>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui {

namespace {

// Qt's raster engine hands the spans of each large fill, stroke and run of glyphs out to the
// global thread pool in slices and waits for them, unless it already runs on a thread of that
// pool. A frame holds hundreds of such hand-offs, and each wakes a thread and waits for it,
// which costs more than the slices save (about half of a full frame here). So a frame is
// painted on one pool thread, handed over once while this thread waits; when no pool thread
// is free at once, it is painted here. Nothing runs beside the painting: only the thread
// changes, so the pixels are the same.
// Composing kept pictures (a scroll step over lazy rows) is a few large image blends, which
// Qt's slicing does speed up: such a frame is painted here. A frame with this many drawings of
// its own goes to a pool thread.
constexpr std::size_t drawingsForPoolThread = 16;

std::size_t drawingsOutsideKeptPictures(const detail::DrawList& list) {
    using Kind = detail::DrawOp::Kind;
    std::size_t drawings = 0;
    std::vector<bool> keyed;  // per open layer: whether it may be composed from a kept picture
    int insideKept = 0;
    for (const auto& o : list.ops) {
        switch (o.kind) {
        case Kind::beginLayer:
            keyed.push_back(o.cacheKey != 0);
            if (o.cacheKey) ++insideKept;
            break;
        case Kind::endLayer:
            if (keyed.empty()) break;
            if (keyed.back()) --insideKept;
            keyed.pop_back();
            break;
        case Kind::fill:
        case Kind::stroke:
        case Kind::text:
            if (insideKept == 0) ++drawings;
            break;
        default: break;
        }
    }
    return drawings;
}

template <class F>
void paintOnPoolThread(F&& paint) {
    QSemaphore done;
    const bool started = QThreadPool::globalInstance()->tryStart([&] {
        paint();
        done.release();
    });
    if (started) done.acquire();
    else paint();
}

void renderFrame(Graph& g, QImage& image, double scale, bool retained) {
    g.update();
    auto& m = g.impl();
    if (m.paintScale != scale) {
        // Text laid out for another scale is not shown again soon.
        if (m.paintScale > 0) detail::clearTextCache();
        m.paintScale = scale;
        m.fullDamage = true;
    }
    const Rect all{0, 0, g.size().width, g.size().height};
    // Only what changed is painted again when the same image is painted frame after frame.
    Rect area = all;
    const bool partial = !m.fullDamage && m.lastImage == static_cast<const void*>(&image) && !g.animating();
    if (partial) {
        if (!m.damage) return;
        area = *m.damage;
        const double x0 = std::max(0.0, std::floor(area.x)), y0 = std::max(0.0, std::floor(area.y));
        area = {x0, y0, std::min(all.width, std::ceil(area.maxX())) - x0, std::min(all.height, std::ceil(area.maxY())) - y0};
        if (area.width <= 0 || area.height <= 0) {
            m.damage.reset();
            return;
        }
    }
    m.damage.reset();
    m.fullDamage = false;
    m.lastImage = &image;
    if (m.recording) m.repainted.push_back(area);
    detail::DrawList list;
    list.scheme = g.environment().colorScheme;
    list.retained = retained;
    list.largestPicture = 2 * g.size().width * g.size().height;
    list.startClip(area);
    if (detail::Element* root = g.rootElement()) detail::drawElement(*root, list);
    const QColor bg = g.environment().colorScheme == ColorScheme::dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
    const QRect device(int(std::floor(area.x * scale)), int(std::floor(area.y * scale)), int(std::ceil(area.width * scale)),
                       int(std::ceil(area.height * scale)));
    if (area == all) image.fill(bg);
    auto paint = [&] { detail::paint(list, image, scale, area == all ? QRect() : device, bg); };
    if (drawingsOutsideKeptPictures(list) >= drawingsForPoolThread) paintOnPoolThread(paint);
    else paint();
}

}  // namespace

void renderInto(Graph& g, QImage& image, double scale) { renderFrame(g, image, scale, true); }

QImage renderToImage(Graph& g, double scale) {
    g.update();
    // A fresh image leaves what a kept one still has to paint for the next frame alone.
    auto& m = g.impl();
    const auto keptDamage = m.damage;
    const bool keptFull = m.fullDamage;
    const void* keptImage = m.lastImage;
    m.fullDamage = true;
    QImage image(int(std::ceil(g.size().width * scale)), int(std::ceil(g.size().height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // A snapshot paints everything afresh, from no kept picture.
    renderFrame(g, image, scale, false);
    m.damage = keptDamage;
    m.fullDamage = keptFull;
    m.lastImage = keptImage;
    return image;
}

bool writePng(Graph& g, const std::string& path, double scale) {
    return renderToImage(g, scale).save(QString::fromStdString(path), "PNG");
}

}  // namespace talvo::ui
