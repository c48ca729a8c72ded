// A large frame is painted in horizontal bands at once: whatever the number of bands, the
// pixels must be those of the same frame painted in one piece, also where text, borders,
// gradients, shadows, blurs, images and clips cross the edges between bands.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/graph.h"
#include "platform/ui/render.h"
#include "platform/ui/view.h"

using namespace talvo;
using namespace talvo::ui;

namespace {

// Every pixel gets its own colour: red grows with x (0 to 190), green with y (0 to 189), and alpha
// runs from 160 to 223, so the picture is translucent all over. An image drawn one row or column
// off therefore changes the pixels, as it might not with a flat colour.
std::string pngOfAGradient() {
    QImage img(96, 64, QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) img.setPixel(x, y, qRgba(x * 2, y * 3, 255 - x, 160 + y));
    // The buffer writes straight into bytes, which is declared first so that it outlives the
    // buffer pointing at it.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
    // The copy goes by length, so zero bytes inside the PNG survive.
    return bytes.toStdString();
}

const std::string latin =
    "Painting a frame in bands must not move a single pixel: every line of this paragraph wraps "
    "across the width of the screen, and some of its lines fall on the rows where one band ends "
    "and the next begins.";
const std::string arabic =
    "\u064A\u062C\u0628 \u0623\u0644\u0627 \u064A\u062A\u062D\u0631\u0643 \u0623\u064A \u0628\u0643\u0633\u0644 "
    "\u0639\u0646\u062F \u0631\u0633\u0645 \u0627\u0644\u0625\u0637\u0627\u0631 \u0641\u064A \u0634\u0631\u0627\u0626\u062D\u060C "
    "\u0648\u0647\u0630\u0627 \u0627\u0644\u0646\u0635 \u064A\u0645\u062A\u062F \u0639\u0644\u0649 \u0623\u0633\u0637\u0631 "
    "\u0643\u062B\u064A\u0631\u0629 \u0628\u062A\u0634\u0643\u064A\u0644 \u0627\u0644\u062D\u0631\u0648\u0641.";

// The view has no state and its tree depends only on png, so repeated renders of one graph
// describe the same content. Both images share the one string through the pointer.
struct BandScreen {
    std::shared_ptr<const std::string> png;
    // The gradient spans the whole card, so a band that holds only part of it must still take its
    // colours from the full shape. The dynamic colours give the light and the dark look different
    // pixels.
    View card() const {
        return VStack(HAlign::leading, 8, {
                          Text("A card with a gradient, a border and a shadow").font(Font::system(20, Weight::bold)),
                          Text(latin).font(Font::system(15)),
                          Text(arabic).font(Font::system(15)),
                      })
            .padding(18)
            .background(RoundedRectangle(22, RoundedCornerStyle::continuous)
                            .fill(LinearGradient{Gradient(std::vector<Color>{Color::dynamic(Color::hex("#FDF6E3"), Color::hex("#3A2F1B")),
                                                                              Color::dynamic(Color::hex("#C9E4FF"), Color::hex("#10243D"))}),
                                                 UnitPoint::topLeading, UnitPoint::bottomTrailing})
                            .shadow(Color::black.opacity(0.25), 10, 0, 4))
            .overlay(RoundedRectangle(22, RoundedCornerStyle::continuous).strokeBorder(Color::hex("#5B8CFF"), 1.5));
    }
    // Rectangles whose edges fall inside device rows.
    static View stripes() {
        std::vector<View> stripes;
        // Scaled by the 3 that the test passes to renderToImage, 9.37 becomes 28.11 rows, so each
        // further edge lands 0.11 of a row deeper than the one before. Two neighbours then share a
        // blended row, and the alternating colours make a wrong blend visible.
        for (int i = 0; i < 12; ++i)
            stripes.push_back(Rectangle().fill(i % 2 ? Color::hex("#E4E9F2") : Color::hex("#C8D3E6")).frame({.height = 9.37}));
        return VStack(HAlign::leading, 0, std::move(stripes));
    }
    // Runs of other fonts, colours and backgrounds, line after line.
    static std::vector<TextRun> runs() {
        // Twelve rounds of six runs make 72 runs of one paragraph. No run holds a line break, so
        // lines break only by wrapping and the styles change at different places along them.
        std::vector<TextRun> out;
        for (int i = 0; i < 12; ++i) {
            out.push_back({.text = "plain words " + std::to_string(i) + " "});
            out.push_back({.text = "bold ", .font = Font::system(16, Weight::bold)});
            out.push_back({.text = "coloured ", .color = Color::hex("#D9480F")});
            out.push_back({.text = "code()", .font = Font::system(15, Weight::regular, Design::monospaced), .background = Color::hex("#DDE3EA")});
            out.push_back({.text = " a link ", .link = "https://example.com"});
            out.push_back({.text = "\u0639\u0631\u0628\u064A ", .strikethrough = true});
        }
        return out;
    }
    // Enough drawings of its own that a frame is painted on a pool thread, as the window's are.
    View dots() const {
        // Sixteen circles of 14 with 15 gaps of 6 take 314 points, which fits the 361 left of a
        // 393 wide screen after the padding of 16 on both sides.
        std::vector<View> dots;
        for (int i = 0; i < 16; ++i) dots.push_back(Circle().fill(i % 2 ? Color::hex("#5B8CFF") : Color::hex("#FF7A59")).frame(14, 14));
        return HStack(VAlign::center, 6, std::move(dots));
    }
    // In the image row, 230 high, the second image is 160 high and centred, so it would cover 35
    // to 195; the offset of 120 moves it to 155 to 315. It thus shares the span from 155 to 230
    // with the first image and reaches 85 below the row, over what follows.
    View body(Context&) const {
        return VStack(HAlign::leading, 12, {
                          Text(latin).font(Font::system(17)),
                          Text(arabic).font(Font::system(17)),
                          card(),
                          HStack(VAlign::center, 12, {
                                     Image(ImageBytes{png}, {.resizable = true, .contentMode = ContentMode::fill})
                                         .frame(170, 230)
                                         .clipShape(RoundedRectangle(28, RoundedCornerStyle::continuous)),
                                     Circle()
                                         .fill(RadialGradient{Gradient(std::vector<Color>{Color::hex("#FF7A59"), Color::hex("#5B8CFF")}),
                                                              UnitPoint::center, 4, 90})
                                         .frame(150, 150)
                                         .blur(3),
                                     // Rows that overlap the first image's in part.
                                     Image(ImageBytes{png}, {.resizable = true, .contentMode = ContentMode::fill})
                                         .frame(40, 160)
                                         .offset(0, 120),
                                 }),
                          dots(),
                          stripes(),
                          Text(runs()),
                          Text(latin + " " + latin)
                              .font(Font::system(16, Weight::medium))
                              .padding(14)
                              .background(Color::dynamic(Color::hex("#E8F0FF"), Color::hex("#1C2233")))
                              .clipShape(RoundedRectangle(18, RoundedCornerStyle::continuous)),
                      })
            .padding(16)
            .frame({.maxWidth = Infinity, .maxHeight = Infinity, .alignment = Alignment::top});
    }
};

// Counts exact mismatches: one channel off by one level makes a pixel differ. Both images must
// hold 32 bits per pixel, since the rows are read as QRgb.
long long differingPixels(const QImage& a, const QImage& b) {
    // A size mismatch gives -1, which no count can be, so the comparison with 0 fails instead of
    // reading past the smaller image.
    if (a.size() != b.size()) return -1;
    long long n = 0;
    for (int y = 0; y < a.height(); ++y) {
        // Rows are fetched one by one because a scan line may be padded beyond its pixels.
        const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) n += ra[x] != rb[x];
    }
    return n;
}

}  // namespace

TEST(BandPainting, AFramePaintedInBandsEqualsItPaintedInOnePiece) {
    const auto png = std::make_shared<const std::string>(pngOfAGradient());
    struct Look {
        const char* name;
        LayoutDirection direction;
        ColorScheme scheme;
    };
    // The two looks change direction and colour scheme together, so mirrored layout and the second
    // colour of each dynamic pair are covered in two passes.
    for (const Look look : {Look{"left-to-right, light", LayoutDirection::leftToRight, ColorScheme::light},
                            Look{"right-to-left, dark", LayoutDirection::rightToLeft, ColorScheme::dark}}) {
        Environment env;
        env.layoutDirection = look.direction;
        env.colorScheme = look.scheme;
        Graph g(View(BandScreen{png}), env, {393, 852});
        // The reference comes from the same graph as the banded images, so only the band count
        // differs between the renders compared.
        const QImage whole = renderToImage(g, 3, {.bands = 1});
        // The 852 points at 3 pixels each make 2556 rows, which 2 and 3 divide evenly and 7 does
        // not.
        for (int bands : {2, 3, 7}) {
            SCOPED_TRACE(std::string(look.name) + ", bands: " + std::to_string(bands));
            // A failed expectation does not stop the loop, so the remaining band counts still
            // report, each with its trace.
            EXPECT_EQ(differingPixels(renderToImage(g, 3, {.bands = bands}), whole), 0);
        }
    }
}
