// The symbol table: every name the app and the widgets write has an entry whose glyph the icon font has.
#include <gtest/gtest.h>

#include <QImage>
#include <QRawFont>
#include <filesystem>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "platform/ui/testing/harness.h"
#include "platform/ui/view.h"
#include "tests/support/test_support.h"

using namespace talvo::ui;

TEST(Symbols, EveryTableEntryHasAGlyphInTheIconFont) {
    QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"), 24.0);
    ASSERT_TRUE(font.isValid());
    for (const auto& name : symbolNames()) {
        const char32_t cp = symbolCodepoint(name);
        ASSERT_NE(cp, 0u) << name;
        EXPECT_TRUE(font.supportsCharacter(uint(cp))) << name;
    }
}

TEST(Symbols, EveryNameUsedInTheSourcesHasAnEntry) {
    // Symbol{"name"} and Image(Symbol{"name"}) anywhere in the app and the widget sources.
    const std::regex use(R"(Symbol\s*\{\s*\"([^\"]+)\")");
    std::set<std::string> missing;
    int files = 0;
    for (const char* folder : {"TalvoChat", "TalvoWidgets"}) {
        const auto root = talvo::test::sourceDir() / folder;
        if (!std::filesystem::exists(root)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            const auto ext = entry.path().extension();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            ++files;
            const std::string text = talvo::test::readFile(entry.path());
            for (auto it = std::sregex_iterator(text.begin(), text.end(), use); it != std::sregex_iterator(); ++it)
                if (symbolCodepoint((*it)[1].str()) == 0) missing.insert((*it)[1].str() + " in " + entry.path().filename().string());
        }
    }
    std::string list;
    for (const auto& m : missing) list += m + "\n";
    EXPECT_TRUE(missing.empty()) << "symbols without an entry:\n" << list;
}

TEST(Symbols, ASnapshotThatDrawsThePlaceholderFailsAndNamesTheSymbol) {
    Harness h(Image(Symbol{"no.such.symbol"}), HarnessOptions{.size = {40, 40}});
    const auto file = talvo::test::snapshotDir("symbols") / "placeholder.png";
    try {
        h.snapshot(file.string());
        ADD_FAILURE() << "the placeholder was drawn without a failure";
    } catch (const std::logic_error& e) {
        EXPECT_NE(std::string(e.what()).find("no.such.symbol"), std::string::npos) << e.what();
    }
    // The failure is reported once: the next snapshot of a known symbol passes.
    Harness known(Image(Symbol{"lightbulb"}), HarnessOptions{.size = {40, 40}});
    EXPECT_TRUE(known.snapshot(file.string()));
}

// Drawn, not only decided: in right-to-left a symbol that means a direction along the line
// shows mirrored, and any other symbol shows as it is.
TEST(Symbols, DirectionalSymbolsAreDrawnMirroredInRightToLeftAndOthersAreNot) {
    talvo::test::TempDir dir;
    auto draw = [&](const std::string& name, LayoutDirection direction) {
        HarnessOptions o;
        o.size = {40, 40};
        o.safeArea = {};
        o.direction = direction;
        Harness h(Image(Symbol{name}).font(Font::system(28)).frame(40, 40), o);
        const auto file = (dir.path() / (name + (direction == LayoutDirection::rightToLeft ? "-rtl.png" : "-ltr.png"))).string();
        EXPECT_TRUE(h.snapshot(file));
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    };
    const struct {
        const char* name;
        bool mirrors;
    } cases[] = {{"chevron.forward", true}, {"chevron.backward", true}, {"arrow.up.forward", true}, {"paperclip", false},
                 {"bolt.fill", false}};
    // Glyphs drawn through a mirroring transform may differ in a few edge pixels from the
    // mirrored picture, so the two are compared by how far apart they are.
    auto distance = [](const QImage& a, const QImage& b) {
        double sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        return sum;
    };
    for (const auto& c : cases) {
        const QImage ltr = draw(c.name, LayoutDirection::leftToRight), rtl = draw(c.name, LayoutDirection::rightToLeft);
        ASSERT_FALSE(ltr.isNull());
        const QImage mirrored = ltr.mirrored(true, false);
        const double toMirrored = distance(rtl, mirrored), toSame = distance(rtl, ltr);
        ASSERT_GT(distance(ltr, mirrored), 0) << c.name << " looks the same mirrored: no use for this check";
        if (c.mirrors) EXPECT_LT(toMirrored * 4, toSame) << c.name;
        else EXPECT_LT(toSame * 4, toMirrored) << c.name;
    }
}

// "pin.slash" reads as a crossed-out pin: the pin's own glyph with a slash across its square,
// ink in the top leading and bottom trailing corners, and not the pin drawn alone.
TEST(Symbols, PinSlashIsThePinCrossedOut) {
    talvo::test::TempDir dir;
    auto draw = [&](const std::string& name) {
        HarnessOptions o;
        o.size = {40, 40};
        o.safeArea = {};
        Harness h(Image(Symbol{name}).font(Font::system(28)).foregroundStyle(Color::black).frame(40, 40)
                      .background(Color::white), o);
        const auto file = (dir.path() / (name + ".png")).string();
        EXPECT_TRUE(h.snapshot(file));
        return QImage(QString::fromStdString(file)).convertToFormat(QImage::Format_ARGB32);
    };
    const QImage slashed = draw("pin.slash"), pin = draw("pin");
    ASSERT_FALSE(slashed.isNull());
    auto ink = [](const QImage& img, QRect r) {
        int n = 0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += qGray(img.pixel(x, y)) < 128;
        return n;
    };
    const int w = slashed.width(), h = slashed.height();
    const QRect topLeading(int(w * 0.22), int(h * 0.22), int(w * 0.1), int(h * 0.1));
    const QRect bottomTrailing(int(w * 0.68), int(h * 0.68), int(w * 0.1), int(h * 0.1));
    EXPECT_GT(ink(slashed, topLeading), 0);
    EXPECT_GT(ink(slashed, bottomTrailing), 0);
    EXPECT_GT(ink(slashed, bottomTrailing), ink(pin, bottomTrailing));
    // The pin itself is there: everything the pin inks, the slashed one inks too.
    int pinOnly = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pinOnly += qGray(pin.pixel(x, y)) < 64 && qGray(slashed.pixel(x, y)) > 192;
    EXPECT_EQ(pinOnly, 0);
}
