// snapshot-diff BEFORE AFTER [DIFFS]: compares two folders of PNG snapshots pixel by pixel.
// Prints one line per snapshot that was added, removed or changed (with the number of
// changed pixels, the largest channel difference and the box around the changes) and a
// summary line; with DIFFS, writes for each changed snapshot an image of the changed
// pixels in red over a faded copy of the new one. Exits 1 when anything differs.
#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

// Matches the PNG files of two folders by their path relative to each root, then sorts every name
// into removed, added, changed or same. The maps built here keep names in order, so the report
// lists removals first and then the rest in a stable order. For a name found on both sides, main
// loads both images in one pixel format and checks their sizes before compare walks them, since
// compare and writeDiff index both images by the same coordinates. The counts gathered on the way
// decide the exit code.
std::map<QString, QString> pngsUnder(const QString& folder) {
    std::map<QString, QString> out;
    const QString root = QDir(folder).absolutePath();
    QDirIterator it(root, {"*.png"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(root).relativeFilePath(path)] = path;
    }
    return out;
}

struct Difference {
    long long pixels = 0;
    int largest = 0;
    QRect box;
};

// Needs two images of equal size in a 32-bit format, because it casts the scan lines to QRgb and
// takes its bounds from the first.
Difference compare(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            if (ra[x] == rb[x]) continue;
            // The largest step of the four channels, not their sum: red off by 3 and blue off by
            // 10 gives 10.
            const int delta = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                                        std::abs(qBlue(ra[x]) - qBlue(rb[x])), std::abs(qAlpha(ra[x]) - qAlpha(rb[x]))});
            ++d.pixels;
            d.largest = std::max(d.largest, delta);
            // Uniting with the initial null rectangle gives the pixel itself. Changes at 2,3 and
            // 5,4 then make the box 2,3 4x2.
            d.box = d.box.united(QRect(x, y, 1, 1));
        }
    }
    return d;
}

// Takes the new image first, the reverse of compare.
void writeDiff(const QImage& after, const QImage& before, const QString& path) {
    QImage out = after.copy();
    {
        QPainter p(&out);
        // White at 190 of 255 leaves about a quarter of the picture: an opaque black channel rises
        // from 0 to 190.
        p.fillRect(out.rect(), QColor(255, 255, 255, 190));
    }
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixel(x, y) != before.pixel(x, y)) out.setPixel(x, y, qRgb(230, 0, 0));
    // Names can contain subfolders, and save does not create them.
    QDir().mkpath(QFileInfo(path).path());
    out.save(path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: snapshot-diff BEFORE AFTER [DIFFS]\n");
        return 2;
    }
    // Must be set before the application object, which picks its platform plugin while being
    // constructed; this way no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString beforeRoot = QString::fromLocal8Bit(argv[1]), afterRoot = QString::fromLocal8Bit(argv[2]);
    const QString diffRoot = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const auto before = pngsUnder(beforeRoot), after = pngsUnder(afterRoot);
    int same = 0, changed = 0, added = 0, removed = 0;
    for (const auto& [name, path] : before)
        if (!after.count(name)) {
            std::printf("removed  %s\n", qPrintable(name));
            ++removed;
        }
    for (const auto& [name, path] : after) {
        auto it = before.find(name);
        if (it == before.end()) {
            std::printf("added    %s\n", qPrintable(name));
            ++added;
            continue;
        }
        const QImage a = QImage(it->second).convertToFormat(QImage::Format_ARGB32);
        const QImage b = QImage(path).convertToFormat(QImage::Format_ARGB32);
        // Images of different size count as changed without a pixel comparison, and get no diff
        // image.
        if (a.size() != b.size()) {
            std::printf("changed  %s: size %dx%d -> %dx%d\n", qPrintable(name), a.width(), a.height(), b.width(),
                        b.height());
            ++changed;
            continue;
        }
        const Difference d = compare(a, b);
        if (d.pixels == 0) {
            ++same;
            continue;
        }
        ++changed;
        std::printf("changed  %s: %lld px, largest channel step %d, box %d,%d %dx%d\n", qPrintable(name), d.pixels,
                    d.largest, d.box.x(), d.box.y(), d.box.width(), d.box.height());
        if (!diffRoot.isEmpty()) writeDiff(b, a, diffRoot + "/" + name);
    }
    std::printf("%d same, %d changed, %d added, %d removed\n", same, changed, added, removed);
    // 1 reports differences, while 2 is kept for wrong usage.
    return changed || added || removed ? 1 : 0;
}
