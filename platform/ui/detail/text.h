#pragma once
// Text layout on QTextLayout: wrapping, limits, truncation, scaling, baselines; cached.
#include <QFont>
#include <QGlyphRun>
#include <QTextLayout>
#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/ui/view.h"

class QPainter;

namespace talvo::ui::detail {

struct TextStyle {
    Font font;
    double lineSpacing = 0;
    double tracking = 0;
    TextAlignment alignment = TextAlignment::leading;
    LayoutDirection direction = LayoutDirection::leftToRight;
    TruncationMode truncation = TruncationMode::tail;
    int lineLimit = 0;  // 0: none
    int minLines = 0;   // lines reserved (lineLimit(n, reservesSpace))
    double minimumScaleFactor = 1;
    TextCase textCase = TextCase::none;
    ColorScheme scheme = ColorScheme::light;
    // A paragraph reads in the direction of its first letter; false: in `direction`, for a
    // piece of a longer paragraph whose direction was found from the whole.
    bool directionFromText = true;
    // A piece of a long paragraph reads in the whole's direction (found from its first letter)
    // while its lines are aligned by `direction`, as the whole's are.
    std::optional<LayoutDirection> textDirection{};
    // A piece of a longer paragraph is laid out with the word that follows it, so that its last
    // line breaks as the paragraph's does (its spaces hang, instead of ending the text): lines
    // stop at this character (-1: the text's end).
    int linesEndAt = -1;
    bool operator==(const TextStyle&) const = default;
};

// Where a laid line stands in its block: its top, and its height above and below the
// baseline. The layout's own lines are as tall as their fonts' boxes and overlap these.
struct LineBox {
    double top = 0, ascent = 0, descent = 0;
    double height() const { return ascent + descent; }
};

struct TextBlock {
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;  // lines drawn
    std::vector<LineBox> lineBoxes;  // one per line drawn
    Size size;
    double firstBaseline = 0, lastBaseline = 0;
    bool truncated = false;
    double scale = 1;
    // How far down the lines after the first reached as they were fitted to a height: a height
    // limit of at least this, less half a point, lays them out the same.
    double fittedReach = -std::numeric_limits<double>::infinity();
    struct Link {
        QRectF rect;
        std::string url;
    };
    std::vector<Link> links;
    std::vector<std::pair<QRectF, QColor>> backgrounds;  // code runs
};

// A Text's lines as selection and taps reach them: one block for an ordinary paragraph; for a
// long one (long_paragraph.h) each of its pieces, laid out or not, where it starts in the text
// and stands in the view.
struct TextPart {
    std::shared_ptr<const TextBlock> block;  // none: not laid out (far from the screen)
    int start = 0, length = 0;
    QPointF origin;
    double height = 0;
};
struct ShownText {
    QString text;  // what positions index
    std::vector<TextPart> parts;  // in text order
    Size size;
};

// How many lines a block shows (its layout may hold one more, not drawn).
inline int linesOf(const TextBlock& b) { return b.layout ? std::min(b.lines, b.layout->lineCount()) : 0; }

// The box of a block's line i: where it stands in the block (a line that is not drawn keeps
// the layout's own rectangle).
inline LineBox lineBoxOf(const TextBlock& b, int i) {
    if (i >= 0 && std::size_t(i) < b.lineBoxes.size()) return b.lineBoxes[std::size_t(i)];
    const QTextLine line = b.layout->lineAt(i);
    return {line.y(), line.ascent(), line.descent()};
}

// Shaped text's glyphs are read only through these, under one lock: a layout's glyph runs come
// from the font engines it keeps, whose caches Qt fills as they are read, without a lock, and
// the bands of a frame are painted at once. `read` gets the glyph runs of a line (of its
// characters [from, from + length), or all of them), while the lock is held.
void readGlyphRuns(const QTextLine& line, const std::function<void(const QList<QGlyphRun>&)>& read);
void readGlyphRuns(const QTextLine& line, int from, int length, const std::function<void(const QList<QGlyphRun>&)>& read);
// Where the glyphs of characters [from, from + length) of a line lie across it (x and width,
// layout coordinates, left to right), one span per visual piece: a range in a line that mixes
// directions stands in several.
std::vector<std::pair<double, double>> glyphRunSpans(const QTextLine& line, int from, int length);
// The same for a selection or a highlight of characters [from, to): the glyphs' pieces, or,
// where they draw nothing (spaces, a break), the span between their cursor positions.
std::vector<std::pair<double, double>> rangeSpans(const QTextLine& line, int from, int to);
// Draws a line's glyphs at `at`, under the same lock.
void drawLine(QPainter& p, const QTextLine& line, QPointF at);
// How many (run, line) pairs placing links and code backgrounds looked at (since the start):
// the work of a decorated paragraph's layout.
std::uint64_t decorationSteps();
// How many characters were laid out (since the start), stretches laid out to settle a joint
// of pieces too.
std::uint64_t charactersLaidOut();

// The direction a paragraph reads in: that of its first letter; without letters, `layout`.
LayoutDirection paragraphDirection(const QString& text, LayoutDirection layout);

void ensureFonts();
QFont qfont(const Font& f, double scale = 1);
// The Qt font of a look at a scale, with its ascent and descent.
struct MadeFont {
    QFont font;
    double ascent = 0, descent = 0;
};
const MadeFont& madeFont(const Font& f, double scale = 1);
// The icon font for system symbols at a point size.
QFont symbolFont(double size);
std::shared_ptr<const TextBlock> layoutText(const std::vector<TextRun>& runs, const TextStyle& style,
                                            std::optional<double> width, std::optional<double> height);
// The same, neither looked up nor kept in the cache: for a layout its caller keeps itself.
std::shared_ptr<const TextBlock> layoutTextUncached(const std::vector<TextRun>& runs, const TextStyle& style,
                                                    std::optional<double> width, std::optional<double> height);
// Layouts are kept per (runs, style, width, height); the style holds the font, the
// direction and the colour scheme. The cache is emptied when the appearance, the language
// or the scale changes (layouts of the old ones are not asked for again soon) and when it
// passes its bounds.
std::size_t textCacheSize();
std::size_t textCacheBytes();  // an estimate of the memory the cached layouts hold
void clearTextCache();
// Drops the layouts nothing but the cache holds (none of them is on screen); how many.
std::size_t trimTextCache();

// The part of block `b` (its own coordinates) that may be drawn otherwise than block `a`,
// drawn at the same place, shows: from the first line that differs, or whose glyphs may
// (the characters up to the next letter after it differ) to the end of the taller of the
// two, across both widths; none when they draw alike. The whole of both when unsure.
std::optional<Rect> changedLines(const TextBlock& a, const TextBlock& b);

}  // namespace talvo::ui::detail
