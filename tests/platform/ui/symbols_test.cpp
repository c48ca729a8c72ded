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
