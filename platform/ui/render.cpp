#include "platform/ui/render.h"

#include <malloc.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/paint_threads.h"
#include "platform/ui/detail/text.h"

namespace talvo::ui {

namespace {

// Qt's raster engine slices large fills unless it runs on a thread of its global pool, and the
// hand-offs cost more than they save (about half of a full frame here): so a frame is painted
// on one of the view layer's painting threads, which Qt takes for its pool's (see
// paint_threads.cpp), handed over once while this thread waits. Nothing runs beside the
// painting: only the thread changes, so the pixels are the same.
// Composing kept pictures (a scroll step over lazy rows) is a few large image blends, which
// Qt's slicing does speed up: such a frame is painted here. A frame with this many drawings of
// its own goes to a painting thread.
constexpr std::size_t drawingsForPaintThread = 16;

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

// A large frame is painted in horizontal bands of whole device rows at once, each band on a
// painting thread (so Qt's own slicing stays off in each). Every band paints the whole list
// clipped to its rows, skipping what lies wholly outside them (detail::measureRows). The
// bands give the pixels one painter gives:
// - each band paints through a QImage of its own (Qt allows one painter per image) over the
//   same pixels, with the same transform one painter would use, so every drawing lands on the
//   same device coordinates, and the band's clip only decides which rows it writes;
// - a layer (shadow, blur, group opacity) is made whole in every band that shows it;
// - no band edge goes through an image or a gradient, nor through a drawing under a shaped
//   clip: where Qt starts to paint those takes part in how it rounds them (DrawRows::keepWhole);
// - a frame with a material (a blur of what is painted around it) is painted in one piece.
constexpr int rowsPerBand = 320;  // fewer rows a band do not pay for the band's own costs
// Text is drawn by one band at a time (see draw.cpp), and it is about half of a frame: beyond
// four bands the others mostly wait for it.
constexpr int maxBands = 4;

int bandsFor(int rows, RenderOptions options) {
    if (options.bands > 0) return std::min(options.bands, rows);
    return std::clamp(std::min(QThread::idealThreadCount(), rows / rowsPerBand), 1, maxBands);
}

// Where the bands of `device` begin, as even as the drawings allow (none cuts rows that must
// stay whole), and where the last ends.
std::vector<int> bandEdges(QRect device, int bands, const detail::DrawRows& rows) {
    // The rows to keep whole, as disjoint spans.
    auto spans = rows.keepWhole;
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<std::int32_t, std::int32_t>> whole;
    for (const auto& s : spans) {
        if (!whole.empty() && s.first < whole.back().second) whole.back().second = std::max(whole.back().second, s.second);
        else whole.push_back(s);
    }
    std::vector<int> edges{device.top()};
    for (int b = 1; b < bands; ++b) {
        int edge = device.top() + device.height() * b / bands;
        // Rows cut at `edge` go wholly to the band below or above, whichever is nearer.
        for (const auto& [top, bottom] : whole) {
            if (top >= edge) break;
            if (bottom > edge) edge = edge - top <= bottom - edge ? top : bottom;
        }
        if (edge > edges.back() && edge < device.top() + device.height()) edges.push_back(edge);
    }
    edges.push_back(device.top() + device.height());
    return edges;
}

// One frame's bands, handed to the painting threads at once: each takes bands until none is
// left.
class BandJob {
public:
    BandJob(const detail::DrawList& list, const detail::DrawRows& rows, QImage& image, double scale, QRect device,
            QColor background, const std::vector<int>& edges)
        : list_(list), rows_(rows), image_(image), bits_(image.bits()), scale_(scale), device_(device),
          background_(background), edges_(edges), bands_(int(edges.size()) - 1) {}
    // Paints the bands while this thread waits.
    void paint() {
        detail::runOnPaintThreads(bands_, [this] { paintBands(); });
    }

    std::vector<QRect> changedBeyond;  // see detail::paint, from every band

private:
    void paintBands() {
        for (int b; (b = next_.fetch_add(1)) < bands_;) {
            const int top = edges_[std::size_t(b)], bottom = edges_[std::size_t(b) + 1];
            QImage view(bits_, image_.width(), image_.height(), image_.bytesPerLine(), image_.format());
            view.setDevicePixelRatio(image_.devicePixelRatio());
            std::vector<QRect> beyond;
            detail::paint(list_, view, scale_, QRect(device_.left(), top, device_.width(), bottom - top), background_, &rows_, &beyond);
            if (!beyond.empty()) {
                const std::lock_guard lock(beyondMutex_);
                changedBeyond.insert(changedBeyond.end(), beyond.begin(), beyond.end());
            }
        }
    }

    std::mutex beyondMutex_;
    const detail::DrawList& list_;
    const detail::DrawRows& rows_;
    const QImage& image_;
    uchar* const bits_;
    const double scale_;
    const QRect device_;
    const QColor background_;
    const std::vector<int>& edges_;
    const int bands_;
    std::atomic<int> next_{0};
};

// The memory of the operations of recorded frames, taken again by the next recordings: a
// frame records hundreds, and a list growing one at a time copies them all at each growth
// (Qt's paths and brushes move only by copying). On the thread that records the frames.
class RecordingBuffers {
public:
    std::vector<detail::DrawOp> take() {
        if (spare_.empty()) return {};
        std::vector<detail::DrawOp> ops = std::move(spare_.back());
        spare_.pop_back();
        return ops;
    }
    void give(std::vector<detail::DrawOp>& ops) {
        ops.clear();
        if (ops.capacity() <= maxKeptOperations && spare_.size() < maxKeptBuffers) spare_.push_back(std::move(ops));
    }
    void clear() { spare_.clear(); }

private:
    // A window's frame records a few hundred; a long conversation's more, which are not kept.
    static constexpr std::size_t maxKeptOperations = 2048;
    static constexpr std::size_t maxKeptBuffers = 2;  // a frame's move check and its painting
    std::vector<std::vector<detail::DrawOp>> spare_;
};
RecordingBuffers& recordingBuffers() {
    thread_local RecordingBuffers buffers;
    return buffers;
}

// A frame's recording, whose operations' memory goes back to the buffers when it is done.
struct RecordedFrame {
    detail::DrawList list;
    RecordedFrame() = default;
    RecordedFrame(const RecordedFrame&) = delete;
    RecordedFrame& operator=(const RecordedFrame&) = delete;
    ~RecordedFrame() { recordingBuffers().give(list.ops); }
};

// The frame's drawings that can be seen in `clip` (root points); `probe`: the scroll view
// whose content's drawings are to be told apart (checkMove).
void recordFrame(RecordedFrame& frame, Graph& g, bool retained, const Rect& clip, const detail::Element* probe = nullptr) {
    detail::DrawList& list = frame.list;
    list.ops = recordingBuffers().take();
    list.scheme = g.environment().colorScheme;
    list.retained = retained;
    list.largestPicture = 2 * g.size().width * g.size().height;
    list.pixelGrid = g.impl().pixelGrid;
    list.startClip(clip);
    list.probe = probe;
    if (detail::Element* root = g.rootElement()) detail::drawElement(*root, list);
}

// Paints `area` (root points; `whole`: the whole frame) of the frame afresh; adds to
// `changedBeyond` what detail::paint does.
void paintArea(Graph& g, QImage& image, double scale, bool retained, RenderOptions options, const Rect& area, bool whole,
               std::vector<QRect>* changedBeyond = nullptr) {
    auto& m = g.impl();
    if (m.recording) m.repainted.push_back(area);
    RecordedFrame frame;
    recordFrame(frame, g, retained, area);
    const detail::DrawList& list = frame.list;
    const QColor bg = g.environment().colorScheme == ColorScheme::dark ? QColor(0, 0, 0) : QColor(255, 255, 255);
    const QRect device(int(std::floor(area.x * scale)), int(std::floor(area.y * scale)), int(std::ceil(area.width * scale)),
                       int(std::ceil(area.height * scale)));
    // A small area (a view that animates, a strip a scroll shows) is painted on a painting thread
    // too: Qt's slices of its layers' conversions and scalings would each wake a thread.
    const bool small = area.width * area.height < 0.25 * g.size().width * g.size().height;
    const bool own = small || drawingsOutsideKeptPictures(list) >= drawingsForPaintThread;
    if (const int bands = own || options.bands > 0 ? bandsFor(device.height(), options) : 1; bands > 1) {
        const detail::DrawRows rows = detail::measureRows(list, scale);
        const QRect painted = device.intersected(image.rect());
        if (const auto edges = bandEdges(painted, bands, rows); rows.splittable && edges.size() > 2) {
            BandJob job(list, rows, image, scale, painted, bg, edges);
            job.paint();
            if (changedBeyond) changedBeyond->insert(changedBeyond->end(), job.changedBeyond.begin(), job.changedBeyond.end());
            return;
        }
    }
    if (whole) image.fill(bg);
    auto paint = [&] { detail::paint(list, image, scale, whole ? QRect() : device, bg, nullptr, changedBeyond); };
    if (own) detail::runOnPaintThreads(1, paint);
    else paint();
}

// ---- content that moved ----

// Moves the pixels of `inside` by (dx, dy) inside it; those whose source lies outside stay as
// they were, and so do the rows `skipped` (device rows [top, bottom), sorted: they are painted
// again anyway). On one thread: the move runs at memory speed, which a second thread does not
// raise here (each of two bands takes about as long as the whole on one).
void movePixels(QImage& image, QRect inside, int dx, int dy, const std::vector<std::pair<int, int>>& skipped) {
    const QRect dest = inside.intersected(inside.translated(dx, dy));
    if (dest.isEmpty()) return;
    uchar* const bits = image.bits();
    const qsizetype line = image.bytesPerLine();
    const std::size_t bytes = std::size_t(dest.width()) * 4;
    // The runs of rows to move, between those skipped.
    std::vector<std::pair<int, int>> runs;
    int y = dest.top();
    for (const auto& [top, bottom] : skipped) {
        if (bottom <= y) continue;
        if (top > dest.bottom()) break;
        if (top > y) runs.emplace_back(y, top);
        y = std::max(y, bottom);
    }
    if (y <= dest.bottom()) runs.emplace_back(y, dest.bottom() + 1);
    // Rows are taken before they are written over: from the top when the content moves up (a
    // row takes one below it), else from the bottom; a row left as it was is read as before.
    if (dy > 0) std::reverse(runs.begin(), runs.end());
    for (const auto& [top, bottom] : runs) {
        uchar* const to = bits + top * line + dest.left() * 4;
        const uchar* const from = bits + (top - dy) * line + (dest.left() - dx) * 4;
        if (qsizetype(bytes) == line) {
            // Whole rows of the image lie one after another: one block (memmove orders it).
            std::memmove(to, from, bytes * std::size_t(bottom - top));
        } else if (dy <= 0) {
            for (int k = 0; k < bottom - top; ++k) std::memmove(to + k * line, from + k * line, bytes);
        } else {
            for (int k = bottom - top - 1; k >= 0; --k) std::memmove(to + k * line, from + k * line, bytes);
        }
    }
}

// The parts of `a` outside `b`, as up to four rectangles.
void subtract(QRect a, QRect b, std::vector<QRect>& out) {
    b = b.intersected(a);
    if (b.isEmpty()) {
        if (!a.isEmpty()) out.push_back(a);
        return;
    }
    if (b.top() > a.top()) out.emplace_back(a.left(), a.top(), a.width(), b.top() - a.top());
    if (b.bottom() < a.bottom()) out.emplace_back(a.left(), b.bottom() + 1, a.width(), a.bottom() - b.bottom());
    if (b.left() > a.left()) out.emplace_back(a.left(), b.top(), b.left() - a.left(), b.height());
    if (b.right() < a.right()) out.emplace_back(b.right() + 1, b.top(), a.right() - b.right(), b.height());
}

// The content of scroll views that only moved since the last paint: its kept pixels are to be
// moved where that can be done exactly (whole device pixels, one colour beneath, nothing
// shaping it), and what the move does not give (the part newly shown, the edges, what lies
// over the content) goes to `repaint` (device pixels). Where it cannot, the scroll view is
// marked. The moves are made once it is known which rows are painted again anyway.
struct PixelMove {
    QRect inside;
    int dx = 0, dy = 0;
    bool materials = false;  // see detail::MoveCheck
};
std::vector<PixelMove> planPixelMoves(Graph& g, QImage& image, double scale, bool retained, std::vector<QRect>& repaint) {
    auto& m = g.impl();
    std::vector<PixelMove> planned;
    detail::Element* root = g.rootElement();
    for (const auto& mv : m.moves) {
        if (mv.life.expired() || mv.scroll->disposed || !root) continue;  // gone: its frame was marked
        const double fx = mv.shift.x * scale, fy = mv.shift.y * scale;
        const int dx = int(std::lround(fx)), dy = int(std::lround(fy));
        // Moved there and back: the pixels are where they were, and what changed marked itself.
        if (dx == 0 && dy == 0 && std::abs(fx) < 1e-4 && std::abs(fy) < 1e-4) continue;
        bool moved = std::abs(fx - dx) < 1e-4 && std::abs(fy - dy) < 1e-4 && image.depth() == 32;
        detail::MoveCheck check;
        if (moved) {
            RecordedFrame frame;
            recordFrame(frame, g, retained, mv.clip, mv.scroll);
            check = detail::checkMove(frame.list, scale, QPoint(dx, dy));
            check.inside = check.inside.intersected(image.rect());
            check.reach = check.reach.intersected(image.rect());
            moved = check.movable && !check.inside.isEmpty();
        }
        if (!moved) {
            m.addDamage(mv.clip);
            continue;
        }
        planned.push_back({check.inside, dx, dy, check.materials});
        subtract(check.inside, check.inside.translated(dx, dy), repaint);  // newly shown
        subtract(check.reach, check.inside, repaint);                      // edge pixels partly covered
        repaint.insert(repaint.end(), check.redraw.begin(), check.redraw.end());
        for (const QRect& o : check.over) {
            // What lies over the content stays; its pixels moved with the content's.
            repaint.push_back(o);
            repaint.push_back(o.translated(dx, dy).intersected(check.reach));
        }
    }
    return planned;
}

// A rectangle of root points grown to whole points and cut to `all`; empty when nothing is left.
std::optional<Rect> wholePoints(const Rect& r, const Rect& all) {
    const double x0 = std::max(0.0, std::floor(r.x)), y0 = std::max(0.0, std::floor(r.y));
    const Rect out{x0, y0, std::min(all.width, std::ceil(r.maxX())) - x0, std::min(all.height, std::ceil(r.maxY())) - y0};
    if (out.width <= 0 || out.height <= 0) return std::nullopt;
    return out;
}

// Areas near each other are painted as one: each area painted has a cost of its own.
constexpr std::size_t maxAreas = 6;
void mergeAreas(std::vector<Rect>& areas) {
    while (areas.size() >= 2) {
        const detail::WastedPair pair = detail::leastWastefulPair(areas);
        // About a line of text across a phone's width costs less painted twice than apart.
        if (pair.waste > 4000 && areas.size() <= maxAreas) return;
        detail::mergePair(areas, pair);
    }
}

// The finest grid of points that is whole device pixels at `scale` and a binary fraction of a
// point (1/2 at 2, 1 at 3, 2 at 1.5), so that content moved by it lands on the same fractions
// of a pixel, exactly; 0 when there is none of at most 4 points.
double pixelGridFor(double scale) {
    auto wholePixels = [scale](double grid) {
        const double px = grid * scale;
        return px >= 1 - 1e-9 && std::abs(px - std::round(px)) < 1e-9;
    };
    for (double grid = 1.0 / 64; grid < 1; grid *= 2)
        if (wholePixels(grid)) return grid;
    for (double grid = 1; grid <= 4; ++grid)
        if (wholePixels(grid)) return grid;
    return 0;
}

std::vector<Rect> renderFrame(Graph& g, QImage& image, double scale, bool retained, RenderOptions options = {}) {
    auto& m = g.impl();
    // A window lays its scroll views' content out on its own pixels.
    if (retained && m.layoutScale != scale) {
        m.layoutScale = scale;
        m.pixelGrid = pixelGridFor(scale);
        g.invalidateAll();
    }
    g.update();
    if (m.paintScale != scale) {
        // Text laid out for another scale is not shown again soon.
        if (m.paintScale > 0) detail::clearTextCache();
        m.paintScale = scale;
        m.fullDamage = true;
    }
    const Rect all{0, 0, g.size().width, g.size().height};
    // Only what changed is painted again when the same image is painted frame after frame; a
    // view that animates marks where it was and is shown at each step (markAnimatedAreas).
    const bool partial = !m.fullDamage && m.lastImage == static_cast<const void*>(&image) &&
                         image.width() == int(std::ceil(all.width * scale)) &&
                         image.height() == int(std::ceil(all.height * scale));
    std::vector<Rect> areas, changed;
    if (partial) {
        std::vector<QRect> repaint;
        const std::vector<PixelMove> planned = planPixelMoves(g, image, scale, retained, repaint);
        for (const Rect& d : m.damage)
            if (auto a = wholePoints(d, all)) areas.push_back(*a);
        for (const QRect& r : repaint)
            if (!r.isEmpty())
                if (auto a = wholePoints({r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale}, all))
                    areas.push_back(*a);
        // Whole rows only: where Qt's rasterizer cuts an antialiased shape into runs depends on
        // the width it is clipped to, so a shape painted again in part of its width may come out
        // a rounding apart from the same shape painted whole.
        for (Rect& a : areas) a.x = 0, a.width = all.width;
        // A view that only turns or fades is painted again at its own columns: what lies
        // beside it in its rows stays as it is. (Where other damage reaches it, the two merge.)
        // A gradient beneath it may then come out a level apart where its span begins.
        for (const Rect& d : m.drawnDamage)
            if (auto a = wholePoints(d, all)) areas.push_back(*a);
        mergeAreas(areas);
        if (!planned.empty()) {
            // The rows painted again across the window need not be moved first, unless a
            // material blurs what is painted around it (rows painted later are read moved, as
            // they mostly stay). An area painted at its own columns leaves the rest of its rows
            // to the move.
            std::vector<std::pair<int, int>> painted;
            const bool materials = std::any_of(planned.begin(), planned.end(), [](const PixelMove& p) { return p.materials; });
            if (!materials)
                for (const Rect& a : areas)
                    if (a.x <= 0 && a.maxX() >= all.width)
                        painted.emplace_back(int(std::floor(a.y * scale)), int(std::ceil(a.maxY() * scale)));
            std::sort(painted.begin(), painted.end());
            for (const PixelMove& p : planned) movePixels(image, p.inside, p.dx, p.dy, painted);
        }
        for (const PixelMove& p : planned) changed.push_back({p.inside.x() / scale, p.inside.y() / scale, p.inside.width() / scale, p.inside.height() / scale});
    } else {
        areas.push_back(all);
    }
    m.moves.clear();
    m.damage.clear();
    m.drawnDamage.clear();
    m.fullDamage = false;
    m.lastImage = &image;
    std::vector<QRect> beyond;
    for (const Rect& area : areas) paintArea(g, image, scale, retained, options, area, !partial, partial ? &beyond : nullptr);
    changed.insert(changed.end(), areas.begin(), areas.end());
    // A kept shadow around moving content that changed beyond the areas painted (see
    // detail::paint) is painted again where it changed, once: it now shows that kept shadow.
    std::vector<Rect> again;
    for (const QRect& r : beyond)
        if (auto a = wholePoints({r.x() / scale, r.y() / scale, r.width() / scale, r.height() / scale}, all)) again.push_back(*a);
    mergeAreas(again);
    for (const Rect& area : again) paintArea(g, image, scale, retained, options, area, false);
    changed.insert(changed.end(), again.begin(), again.end());
    return changed;
}

}  // namespace

void renderInto(Graph& g, QImage& image, double scale) { renderFrame(g, image, scale, true); }
std::vector<Rect> renderChanges(Graph& g, QImage& image, double scale) { return renderFrame(g, image, scale, true); }

QImage renderToImage(Graph& g, double scale, RenderOptions options) {
    g.update();
    // A fresh image leaves what a kept one still has to paint for the next frame alone.
    auto& m = g.impl();
    const auto keptDamage = m.damage;
    const auto keptDrawnDamage = m.drawnDamage;
    const bool keptFull = m.fullDamage;
    const void* keptImage = m.lastImage;
    auto keptMoves = m.moves;
    m.fullDamage = true;
    QImage image(int(std::ceil(g.size().width * scale)), int(std::ceil(g.size().height * scale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(1);
    // A snapshot paints everything afresh, from no kept picture.
    renderFrame(g, image, scale, false, options);
    m.damage = keptDamage;
    m.drawnDamage = keptDrawnDamage;
    m.fullDamage = keptFull;
    m.lastImage = keptImage;
    m.moves = std::move(keptMoves);
    return image;
}

void releaseUnusedMemory() {
    detail::trimTextCache();
    detail::clearPaintCache();
    recordingBuffers().clear();
    // Freed memory stays with the allocator (its arenas, the painting threads' too) until
    // it is asked to give the free pages back.
    ::malloc_trim(0);
}

bool writePng(Graph& g, const std::string& path, double scale) {
    return renderToImage(g, scale).save(QString::fromStdString(path), "PNG");
}

}  // namespace talvo::ui
