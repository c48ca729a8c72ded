#include "platform/ui/render.h"

#include <QSemaphore>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <utility>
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

// A large frame is painted in horizontal bands of whole device rows at once, each band on a
// thread of the pool (so Qt's own slicing stays off in each). Every band paints the whole list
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

// One frame's bands, handed to pool threads at once: each task takes bands until none is
// left, and whoever finishes last (a task, or this thread if every task ended before it had
// handed them all out) lets this thread go on, so it wakes once a frame. The same task is
// started on each thread: nothing is allocated per frame.
class BandJob final : public QRunnable {
public:
    BandJob(const detail::DrawList& list, const detail::DrawRows& rows, QImage& image, double scale, QRect device,
            QColor background, const std::vector<int>& edges)
        : list_(list), rows_(rows), image_(image), bits_(image.bits()), scale_(scale), device_(device),
          background_(background), edges_(edges), bands_(int(edges.size()) - 1) {
        setAutoDelete(false);
    }
    // Paints the bands on pool threads while this thread waits; false when no pool thread was
    // free, and nothing was painted.
    bool paint() {
        int started = 0;
        while (started < bands_) {
            running_.fetch_add(1);
            if (!QThreadPool::globalInstance()->tryStart(this)) {
                running_.fetch_sub(1);
                break;
            }
            ++started;
        }
        if (running_.fetch_sub(1) != 1) done_.acquire();
        return started > 0;
    }
    void run() override {
        for (int b; (b = next_.fetch_add(1)) < bands_;) {
            const int top = edges_[std::size_t(b)], bottom = edges_[std::size_t(b) + 1];
            QImage view(bits_, image_.width(), image_.height(), image_.bytesPerLine(), image_.format());
            view.setDevicePixelRatio(image_.devicePixelRatio());
            detail::paint(list_, view, scale_, QRect(device_.left(), top, device_.width(), bottom - top), background_, &rows_);
        }
        if (running_.fetch_sub(1) == 1) done_.release();
    }

private:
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
    std::atomic<int> running_{1};  // tasks started and not finished, and this thread
    QSemaphore done_;
};

void renderFrame(Graph& g, QImage& image, double scale, bool retained, RenderOptions options = {}) {
    g.update();
    auto& m = g.impl();
    if (m.paintScale != scale) {
        // Text laid out for another scale is not shown again soon.
        if (m.paintScale > 0) detail::clearTextCache();
        m.paintScale = scale;
        m.fullDamage = true;
    }
    const Rect all{0, 0, g.size().width, g.size().height};
    // Only what changed is painted again when the same image is painted frame after frame; a
    // view that animates marks where it was and is shown at each step (markAnimatedAreas).
    Rect area = all;
    const bool partial = !m.fullDamage && m.lastImage == static_cast<const void*>(&image);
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
    const bool own = drawingsOutsideKeptPictures(list) >= drawingsForPoolThread;
    if (const int bands = own || options.bands > 0 ? bandsFor(device.height(), options) : 1; bands > 1) {
        const detail::DrawRows rows = detail::measureRows(list, scale);
        const QRect painted = device.intersected(image.rect());
        if (const auto edges = bandEdges(painted, bands, rows);
            rows.splittable && edges.size() > 2 && BandJob(list, rows, image, scale, painted, bg, edges).paint())
            return;
    }
    if (area == all) image.fill(bg);
    auto paint = [&] { detail::paint(list, image, scale, area == all ? QRect() : device, bg); };
    if (own) paintOnPoolThread(paint);
    else paint();
}

}  // namespace

void renderInto(Graph& g, QImage& image, double scale) { renderFrame(g, image, scale, true); }

QImage renderToImage(Graph& g, double scale, RenderOptions options) {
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
    renderFrame(g, image, scale, false, options);
    m.damage = keptDamage;
    m.fullDamage = keptFull;
    m.lastImage = keptImage;
    return image;
}

bool writePng(Graph& g, const std::string& path, double scale) {
    return renderToImage(g, scale).save(QString::fromStdString(path), "PNG");
}

}  // namespace talvo::ui
