/*
 * Checks that an encoded image turns into a JPEG whose longer side stays within a limit, and that
 * input which is no image gives an empty result. Images are painted in memory with Qt, encoded to
 * bytes and passed to downscaledJPEG. The returned bytes are then decoded again, so size and
 * colour are judged on the real output and not only on the reported numbers. JPEG is lossy, so
 * colours are compared with a tolerance.
 */
#include "TalvoChat/foundation/image_downscaler.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>

namespace talvo {
namespace {

// Saves through an in-memory buffer. A failed save is recorded but does not stop the test, and the
// caller then gets whatever bytes were written.
std::string encoded(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format, quality));
    return bytes.toStdString();
}

// The format is named explicitly, so output in another format fails here even if Qt could read it.
QImage decoded(const DownscaledJPEG& jpeg) {
    QImage image;
    EXPECT_TRUE(image.loadFromData(jpeg.data.data(), static_cast<int>(jpeg.data.size()), "JPEG"));
    return image;
}

QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// The tolerance applies to each channel separately: with 24, a white of 255 may come back as 231
// but not as 230.
bool near(QColor actual, QColor expected, int tolerance = 24) {
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// One input size and limit with the exact size expected after scaling.
struct SizeCase {
    int width, height;
    double maxDimension;
    int expectedWidth, expectedHeight;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of SizeCase.
void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.width << "x" << c.height << " at most " << c.maxDimension;
}

class DownscaledJPEGSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(DownscaledJPEGSizes, BoundsTheLongerSideWithoutEnlarging) {
    const SizeCase& c = GetParam();
    // A JPEG is decoded straight at the target size, other formats are scaled after decoding.
    for (const char* format : {"JPEG", "PNG"}) {
        // The 4000x3000 case has 12,000,000 pixels and runs as JPEG only; the largest other case
        // has 480,000 and runs in both formats.
        if (std::string_view(format) == "PNG" && c.width * c.height > 1'000'000) continue;  // slow to make
        const auto result =
            downscaledJPEG(encoded(solid(c.width, c.height, Qt::darkCyan), format), c.maxDimension, 0.78);
        // The lines below dereference the result, so an empty one has to end the test here.
        ASSERT_TRUE(result) << format;
        EXPECT_EQ(result->width, c.expectedWidth) << format;
        EXPECT_EQ(result->height, c.expectedHeight) << format;
        // The reported size is the JPEG's own.
        const QImage jpeg = decoded(*result);
        EXPECT_EQ(jpeg.width(), c.expectedWidth) << format;
        EXPECT_EQ(jpeg.height(), c.expectedHeight) << format;
        EXPECT_TRUE(near(jpeg.pixelColor(0, 0), Qt::darkCyan)) << format;
    }
}

// The limit divided by the longer side gives the scale, which is capped at 1: 300x400 at most 140
// is 0.35, hence 105x140.
INSTANTIATE_TEST_SUITE_P(Sizes, DownscaledJPEGSizes,
                         testing::Values(SizeCase{4000, 3000, 1600, 1600, 1200},  // shrunk
                                         SizeCase{800, 600, 1600, 800, 600},      // re-encoded, not enlarged
                                         SizeCase{1, 5000, 1600, 1, 1600},        // 0.32 raised to 1
                                         SizeCase{1000, 333, 500, 500, 166},      // 166.5 truncated
                                         SizeCase{300, 400, 140, 105, 140}),
                         [](const testing::TestParamInfo<SizeCase>& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // differ within the suite. The first case becomes 4000x3000_to_1600.
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) +
                                    "_to_" + std::to_string(static_cast<int>(info.param.maxDimension));
                         });

TEST(DownscaledJPEG, TransparentAreasBecomeAnOpaqueBackground) {
    QImage image(1600, 800, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is encoded.
        QPainter painter(&image);
        painter.fillRect(QRect(600, 200, 400, 400), Qt::black);
    }
    const auto result = downscaledJPEG(encoded(image, "PNG"), 400, 0.8);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 400);
    EXPECT_EQ(result->height, 200);
    const QImage jpeg = decoded(*result);
    EXPECT_FALSE(jpeg.hasAlphaChannel());
    // At a scale of 0.25 the black square covers x 150 to 249 and y 50 to 149. Point (10, 10)
    // therefore lies in the formerly transparent part and (200, 100) in the middle of the square.
    EXPECT_TRUE(near(jpeg.pixelColor(10, 10), Qt::white));
    EXPECT_TRUE(near(jpeg.pixelColor(200, 100), Qt::black));
}

// A JPEG whose pixels are stored sideways with an EXIF orientation of 6 (turn 90°
// clockwise to show), as phone cameras write them.
std::string sidewaysJPEG() {
    QImage stored(40, 20, QImage::Format_RGB32);
    stored.fill(Qt::blue);
    {
        QPainter painter(&stored);
        painter.fillRect(QRect(0, 0, 20, 20), Qt::red);  // left half
    }
    const std::string jpeg = encoded(stored, "JPEG", 95);
    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112) = 6.
    const unsigned char app1[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0x00, 0x00,                     // marker, length 34
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                               // TIFF header
        0x00, 0x01,                                                                  // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06, 0x00, 0x00,     // SHORT 6
        0x00, 0x00, 0x00, 0x00,                                                      // no next IFD
    };
    // The segment goes right after the two-byte start marker, ahead of the encoder's own segments.
    // Its length of 34 counts the two length bytes but not the marker, so the array holds 36
    // bytes.
    return jpeg.substr(0, 2) + std::string(reinterpret_cast<const char*>(app1), sizeof app1) + jpeg.substr(2);
}

TEST(DownscaledJPEG, AppliesTheStoredOrientation) {
    // The limit is far above 40, so nothing is scaled and the swap from 40x20 to 20x40 comes from
    // the orientation alone.
    const auto result = downscaledJPEG(sidewaysJPEG(), 1600, 0.9);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 20);
    EXPECT_EQ(result->height, 40);
    const QImage jpeg = decoded(*result);
    EXPECT_TRUE(near(jpeg.pixelColor(10, 8), Qt::red, 60));    // the stored left half is now on top
    EXPECT_TRUE(near(jpeg.pixelColor(10, 32), Qt::blue, 60));
}

// The upright picture is 20x40, so a limit of 10 scales by 0.25 to 5x10. Red then fills rows 0 to
// 4 and blue rows 5 to 9; the samples in rows 1 and 8 keep away from the blurred edge, with a
// wider tolerance for so small a picture.
TEST(DownscaledJPEG, OrientationCountsForTheLongerSide) {
    const auto result = downscaledJPEG(sidewaysJPEG(), 10, 0.9);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->width, 5);
    EXPECT_EQ(result->height, 10);
    const QImage jpeg = decoded(*result);
    EXPECT_TRUE(near(jpeg.pixelColor(2, 1), Qt::red, 80));
    EXPECT_TRUE(near(jpeg.pixelColor(2, 8), Qt::blue, 80));
}

// Noise compresses badly, so the size of the output depends strongly on the quality. The fixed
// seed gives the same pixels on each run.
TEST(DownscaledJPEG, QualityReachesTheEncoder) {
    QImage noise(300, 300, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < noise.height(); ++y) {
        // The mask sets the top byte to 0xFF, as Format_RGB32 expects; the random bits fill red,
        // green and blue.
        for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, random() | 0xFF000000u);
    }
    const std::string png = encoded(noise, "PNG");
    const auto low = downscaledJPEG(png, 1600, 0.2);
    const auto high = downscaledJPEG(png, 1600, 0.95);
    ASSERT_TRUE(low && high);
    // If the quality were ignored, both outputs would have the same size and this would fail.
    EXPECT_LT(low->data.size() * 2, high->data.size());
}

TEST(DownscaledJPEG, BytesThatAreNoImageGiveNothing) {
    EXPECT_FALSE(downscaledJPEG(std::string_view(), 1600, 0.8));
    EXPECT_FALSE(downscaledJPEG(std::string("definitely not an image, just some text bytes"), 1600, 0.8));
    const std::string png = encoded(solid(64, 64, Qt::red), "PNG");
    // Twenty bytes hold the 8-byte signature, the 8-byte chunk header and the width, but not the
    // height.
    EXPECT_FALSE(downscaledJPEG(png.substr(0, 20), 1600, 0.8));  // cut off inside the header
    const std::vector<std::uint8_t> garbage(512, 0xAB);
    EXPECT_FALSE(downscaledJPEG(garbage, 1600, 0.8));
}

}  // namespace
}  // namespace talvo
