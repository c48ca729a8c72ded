#include "TalvoChat/foundation/image_downscaler.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace talvo {

namespace {

struct Target {
    int width = 0;
    int height = 0;
};

// The longer side bounded by maxDimension, never enlarged, each side at least 1; the
// fractions are dropped only at the end.
std::optional<Target> targetSize(double w, double h, double maxDimension) {
    const double longer = std::max(w, h);
    if (!(longer > 0)) return std::nullopt;
    double scale = std::min(maxDimension / longer, 1.0);
    if (std::isnan(scale)) scale = 1.0;
    return Target{static_cast<int>(std::max(w * scale, 1.0)), static_cast<int>(std::max(h * scale, 1.0))};
}

}  // namespace

std::optional<DownscaledJPEG> downscaledJPEG(std::string_view bytes, double maxDimension, double quality) {
    if (bytes.empty()) return std::nullopt;
    QByteArray raw = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer input(&raw);
    input.open(QIODevice::ReadOnly);
    QImageReader reader(&input);
    // Camera photos carry their orientation as metadata; sizes are taken upright.
    reader.setAutoTransform(true);

    // When the header tells the size, the decoder produces the target size itself (a
    // JPEG is then decoded at a reduced scale, so a large photo never exists in full).
    std::optional<Target> target;
    const QSize stored = reader.size();
    if (stored.isValid() && !stored.isEmpty()) {
        const bool sideways = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = sideways ? stored.transposed() : stored;
        target = targetSize(upright.width(), upright.height(), maxDimension);
        if (target && QSize(target->width, target->height) != upright) {
            const QSize scaledSize(target->width, target->height);
            reader.setScaledSize(sideways ? scaledSize.transposed() : scaledSize);
        }
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    if (!target) target = targetSize(image.width(), image.height(), maxDimension);
    if (!target) return std::nullopt;
    const int width = target->width;
    const int height = target->height;
    if (image.width() != width || image.height() != height) {
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    // Drawn once on an opaque canvas; transparent areas come out white.
    QImage canvas;
    if (image.hasAlphaChannel()) {
        canvas = QImage(width, height, QImage::Format_RGB32);
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        painter.drawImage(0, 0, image);
    } else {
        canvas = image.convertToFormat(QImage::Format_RGB32);
    }
    if (canvas.isNull()) return std::nullopt;

    QByteArray encoded;
    QBuffer output(&encoded);
    output.open(QIODevice::WriteOnly);
    QImageWriter writer(&output, "jpeg");
    writer.setQuality(std::isnan(quality) ? -1 : static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(canvas) || encoded.isEmpty()) return std::nullopt;

    DownscaledJPEG result;
    result.data.assign(reinterpret_cast<const std::uint8_t*>(encoded.constData()),
                       reinterpret_cast<const std::uint8_t*>(encoded.constData()) + encoded.size());
    result.width = width;
    result.height = height;
    return result;
}

std::optional<DownscaledJPEG> downscaledJPEG(const std::vector<std::uint8_t>& image, double maxDimension,
                                             double quality) {
    return downscaledJPEG(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), maxDimension,
                          quality);
}

}  // namespace talvo
