#pragma once
// Text layout on QTextLayout: wrapping, limits, truncation, scaling, baselines; cached.
#include <QFont>
#include <QTextLayout>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"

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
    struct Link {
        QRectF rect;
        std::string url;
    };
    std::vector<Link> links;
    std::vector<std::pair<QRectF, QColor>> backgrounds;  // code runs
};

// The box of a block's line i: where it stands in the block (a line that is not drawn keeps
// the layout's own rectangle).
inline LineBox lineBoxOf(const TextBlock& b, int i) {
    if (i >= 0 && std::size_t(i) < b.lineBoxes.size()) return b.lineBoxes[std::size_t(i)];
    const QTextLine line = b.layout->lineAt(i);
    return {line.y(), line.ascent(), line.descent()};
}

void ensureFonts();
QFont qfont(const Font& f, double scale = 1);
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
