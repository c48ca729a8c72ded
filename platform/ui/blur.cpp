#include <QImage>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/ui/detail/draw_parts.h"

namespace talvo::ui::detail {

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

bool maskOfSquares(int f) { return f == 4 || f == 8; }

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

}  // namespace talvo::ui::detail
