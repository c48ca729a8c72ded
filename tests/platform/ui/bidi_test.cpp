// Runs of one direction inside sentences of either direction, as the text layer lays them
// out: the run keeps its own order, and what surrounds it stays where the sentence puts it.
#include <gtest/gtest.h>

#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/bidi.h"
#include "platform/ui/detail/text.h"

using namespace talvo::ui;

namespace {

// The characters of a one-line text in the order they stand on screen, left to right,
// without the invisible controls.
std::string shownLeftToRight(const std::string& text, LayoutDirection direction) {
    detail::TextStyle style;
    style.direction = direction;
    const auto block = detail::layoutText({TextRun{text}}, style, 2000, std::nullopt);
    const QString s = block->layout->text();
    struct Placed {
        double x;
        int index;
    };
    std::vector<Placed> placed;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].category() == QChar::Other_Format) continue;
        const QList<QGlyphRun> runs = block->layout->glyphRuns(i, 1);
        double x = 1e9;
        for (const QGlyphRun& r : runs)
            for (const QPointF& p : r.positions()) x = std::min(x, p.x());
        if (x < 1e9) placed.push_back({x, i});
    }
    // Characters of one glyph (a ligature) keep their order among themselves.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.x < b.x; });
    QString out;
    for (const Placed& p : placed) out += s[p.index];
    return out.toStdString();
}

}  // namespace

TEST(Bidi, ALeftToRightRunKeepsItsOrderInsideASentenceOfEitherDirection) {
    struct Case {
        const char* what;
        std::string sentence;
        LayoutDirection direction;
        std::string shownRun;  // what must read in one piece, left to right
    };
    const auto rtl = LayoutDirection::rightToLeft, ltr = LayoutDirection::leftToRight;
    const Case cases[] = {
        {"handle in Arabic", "منشور · " + leftToRightRun("@sara/my-site"), rtl, "@sara/my-site"},
        {"command in Arabic", "على الكمبيوتر شغّل: " + leftToRightRun("node server.mjs --cloud https://talvo.example --root ~/Projects") +
                                  " ثم أدخل الرمز.",
         rtl, "node server.mjs --cloud https://talvo.example --root ~/Projects"},
        {"e-mail in Arabic", "أرسلنا الرمز إلى " + leftToRightRun("sara.k+1@mail.example") + ".", rtl, "sara.k+1@mail.example"},
        {"numbered file in Arabic", "سيُحذف " + leftToRightRun("docs/report (2).txt"), rtl, "docs/report (2).txt"},
        {"address in English", "Pair with " + leftToRightRun("192.168.1.20:4317"), ltr, "Pair with 192.168.1.20:4317"},
        {"English time in Arabic", "آخر تحديث " + isolatedRun("3 min. ago"), rtl, "3 min. ago"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(shownLeftToRight(c.sentence, c.direction).find(c.shownRun), std::string::npos)
            << shownLeftToRight(c.sentence, c.direction);
    }
}

TEST(Bidi, DirectionControlsFromOutsideShowAsMarksAndReorderNothingAroundThem) {
    struct Case {
        const char* what;
        std::string before, outside, after;
        LayoutDirection direction;
        std::string shown;  // the whole line as it reads on screen, left to right
    };
    const auto rtl = LayoutDirection::rightToLeft, ltr = LayoutDirection::leftToRight;
    const Case cases[] = {
        {"override in a file name", "Opened ", "evil\u202Eexe.txt", " just now", ltr, "Opened evil<U+202E>exe.txt just now"},
        {"embedding left open", "Saved ", "\u202Bnotes", " (2 KB)", ltr, "Saved <U+202B>notes (2 KB)"},
        {"isolate left open", "Output: ", "\u2067abc", " done", ltr, "Output: <U+2067>abc done"},
        {"pop without a push", "Log: ", "a\u202Cb\u2069c", " end", ltr, "Log: a<U+202C>b<U+2069>c end"},
        // A right-to-left mark inside the name reaches nothing outside it.
        {"mark in a name", "Deleted ", "a\u200F", " 3 items", ltr, "Deleted a 3 items"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(shownLeftToRight(c.before + outsideText(c.outside) + c.after, c.direction), c.shown);
    }
    // In an Arabic sentence the name reads as itself, marks included, and the sentence's words stay around it.
    const std::string arabic = shownLeftToRight("فُتح " + outsideText("evil\u202Eexe.txt") + " الآن", rtl);
    EXPECT_NE(arabic.find("evil<U+202E>exe.txt"), std::string::npos) << arabic;
    EXPECT_EQ(directionControlsShown("\u202Dx\u2066"), "<U+202D>x<U+2066>");
    EXPECT_EQ(directionControlsShown("plain \u0639\u0631\u0628\u064A"), "plain \u0639\u0631\u0628\u064A");
}
