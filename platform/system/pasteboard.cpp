/*
 * Reads and writes the system clipboard through Qt, as text or as encoded image bytes. Both
 * readers start from clipboardContent and answer none when there is no clipboard or nothing
 * fitting on it; both writers do nothing without a clipboard.
 */
#include "platform/system/pasteboard.h"

#include <QBuffer>
#include <QByteArray>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>

namespace talvo::platform {

namespace {

const QMimeData* clipboardContent() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // The clipboard owns the returned data: read it at once and do not delete it.
    return clipboard ? clipboard->mimeData(QClipboard::Clipboard) : nullptr;
}

}  // namespace

std::optional<std::string> pasteboardString() {
    const QMimeData* mime = clipboardContent();
    if (!mime || !mime->hasText()) return std::nullopt;
    return mime->text().toStdString();
}

void setPasteboardString(const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

std::optional<std::string> pasteboardImage() {
    const QMimeData* mime = clipboardContent();
    if (!mime) return std::nullopt;
    // The bytes as offered keep what a re-encoding would lose (a JPEG's orientation, a
    // PNG's transparency); PNG first, as the format every program offers.
    QStringList formats = mime->formats();
    // Stable, so the other formats keep the order they were offered in: jpeg, png, bmp becomes
    // png, jpeg, bmp.
    std::stable_partition(formats.begin(), formats.end(), [](const QString& f) { return f == QLatin1String("image/png"); });
    for (const QString& format : formats) {
        if (!format.startsWith(QLatin1String("image/"))) continue;
        const QByteArray data = mime->data(format);
        // A format can be listed and still deliver no bytes; the next one is then tried.
        if (!data.isEmpty()) return data.toStdString();
    }
    // Reached when no image format gave bytes; the picture is then encoded here from its pixels.
    if (!mime->hasImage()) return std::nullopt;
    const QImage image = qvariant_cast<QImage>(mime->imageData());
    if (image.isNull()) return std::nullopt;
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (!image.save(&out, "PNG")) return std::nullopt;
    return png.toStdString();
}

void setPasteboardImage(const std::string& bytes, const std::string& mimeType) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    auto* mime = new QMimeData;
    mime->setData(QString::fromStdString(mimeType), QByteArray::fromStdString(bytes));
    // The clipboard takes ownership of mime, so it is not deleted here.
    clipboard->setMimeData(mime, QClipboard::Clipboard);
}

}  // namespace talvo::platform
