#include "platform/ui/detail/paragraph_pieces.h"

#include <QTextLine>
#include <algorithm>
#include <string>

namespace talvo::ui::detail {

bool cutsBefore(QStringView t, int i) {
    const QChar c = t[i];
    return !c.isLowSurrogate() && !c.isMark();
}

int freshCut(QStringView t, int from) {
    for (int i = from + kPieceMaximum; i > from + kPieceMinimum; --i)
        if (t[i - 1].isSpace() && !t[i].isSpace() && cutsBefore(t, i)) return i;
    int cut = from + kPieceMaximum;
    while (cut < int(t.size()) && !cutsBefore(t, cut)) ++cut;
    return cut;
}

namespace {

// Where a line breaks in a paragraph at or just before `cut`, when a line starts at `from`
// (`pieceStart` <= `from` < `cut`, `pieceStart` being where the piece reaching the cut starts):
// `cut` itself where a line starts there, else the start of the line that holds it. Lays out
// only that stretch of the paragraph, with at least `look` characters after the cut so that the
// line holding the cut is laid out whole.
int lineBreakNear(int n, int pieceStart, int from, int cut, int look, const StretchLayout& layOut) {
    for (;;) {
        const int to = std::min(n, cut + look);
        const auto w = layOut(from, to);
        const QTextLayout& l = *w->layout;
        for (int i = 0; i < w->lines; ++i) {
            const QTextLine line = l.lineAt(i);
            const int a = from + line.textStart(), z = a + line.textLength();
            if (a == cut) return cut;
            if (z <= cut) continue;
            // The line that holds the cut; laid out whole unless the stretch ends in it.
            if (i + 1 < w->lines || to == n) return a > pieceStart ? a : cut;
            break;
        }
        if (to == n || look > 8 * kPieceMaximum) return cut;
        look *= 2;
    }
}

}  // namespace

int settledCut(const TextBlock& block, int start, int cut, int length, int look, const StretchLayout& layOut) {
    const int lastLine = block.lines > 0 ? block.layout->lineAt(block.lines - 1).textStart() : 0;
    return lineBreakNear(length, start, start + lastLine, cut, look, layOut);
}

int jointLook(double width, double charWidth) { return 16 + int(2 * width / std::max(1.0, charWidth)); }

LineMetrics lineMetrics(const TextStyle& s) {
    // An empty line is as tall as a laid-out line of the font.
    const auto probe = layoutText({TextRun{.text = "Xg"}}, s, std::nullopt, std::nullopt);
    static const std::string sample = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
    const double sampleWidth = layoutText({TextRun{.text = sample}}, s, std::nullopt, std::nullopt)->size.width;
    return {probe->size.height, probe->firstBaseline, sampleWidth / double(sample.size())};
}

}  // namespace talvo::ui::detail
