#pragma once
// A long paragraph laid out in pieces, so that no layout takes the whole of it at once: where
// a piece is cut, how the joint of two pieces is settled so that no line ends early where they
// meet, and what a font's lines measure for the estimated height of a piece not laid out yet.
// The text field's paragraphs (text_input_layout.cpp) and long read-only text
// (long_paragraph.cpp) are both laid out so.
#include <QStringView>
#include <functional>
#include <memory>

#include "platform/ui/detail/text.h"

namespace talvo::ui::detail {

// A paragraph longer than kPieceMaximum is laid out in pieces. A new cut is made after a space
// where there is one; an edit keeps every cut away from it, so a piece grows up to
// kPieceGrowth before it is cut again.
constexpr int kPieceMinimum = 512;
constexpr int kPieceMaximum = 4096;
constexpr int kPieceGrowth = 2 * kPieceMaximum;

// Whether a piece may start at character i (not inside a surrogate pair, not before a mark).
bool cutsBefore(QStringView t, int i);
// A cut for a piece from `from`: after the last space in reach, else at the longest piece.
int freshCut(QStringView t, int from);

// Lays out characters [from, to) of the paragraph at the pieces' width and style.
using StretchLayout = std::function<std::shared_ptr<const TextBlock>(int from, int to)>;

// Where the piece from `start` (laid out as `block`, ending at `cut`) must end so that the
// next one starts a line: `cut` itself where a line of the paragraph starts there, else the
// start of the line that holds it, as the stretch from the piece's last line to `look`
// characters past the cut lays out. `cut` where that line would start the piece itself
// (a piece of a single line: there is no break to move to). `length`: the paragraph's.
int settledCut(const TextBlock& block, int start, int cut, int length, int look, const StretchLayout& layOut);
// How many characters past a cut its line is laid out for: about two lines at `width`.
int jointLook(double width, double charWidth);

// What a style's lines measure, for the heights of what is not laid out yet: a line's height
// and first baseline, and the average advance of a character.
struct LineMetrics {
    double height = 0;
    double ascent = 0;
    double charWidth = 0;
};
LineMetrics lineMetrics(const TextStyle& s);

}  // namespace talvo::ui::detail
