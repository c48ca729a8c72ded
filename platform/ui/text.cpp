#include "platform/ui/detail/text.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QGuiApplication>
#include <QScreen>
#include <QTextLine>
#include <atomic>
#include <initializer_list>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/ui/detail/draw.h"

namespace talvo::ui::detail {
namespace {

// Arabic is set in the UI faces of Noto Sans Arabic: they share Noto Sans's ascent and
// descent, so an Arabic line takes the height of a Latin one of the same size (the plain
// faces reserve room for stacked marks and set a line at about 1.5 times that height).
// Emoji come from the colour emoji font, ahead of any system font with outline emoji.
const char* const kFontFiles[] = {
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Italic.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-BoldItalic.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabicUI-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabicUI-Bold.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMono-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansMono-Bold.ttf",
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
};

// Fonts are sized in points of the layer (one point is one pixel at scale 1); Qt sizes
// QFont in typographic points of the font device, so convert once.
double pointFactor() {
    static const double f = [] {
        double dpi = 96;
        if (auto* s = QGuiApplication::primaryScreen()) dpi = s->logicalDotsPerInchY();
        return 72.0 / dpi;
    }();
    return f;
}

QFont::Weight qweight(Weight w) {
    switch (w) {
    case Weight::ultraLight: return QFont::ExtraLight;
    case Weight::thin: return QFont::Thin;
    case Weight::light: return QFont::Light;
    case Weight::regular: return QFont::Normal;
    case Weight::medium: return QFont::Medium;
    case Weight::semibold: return QFont::DemiBold;
    case Weight::bold: return QFont::Bold;
    case Weight::heavy: return QFont::ExtraBold;
    case Weight::black: return QFont::Black;
    }
    return QFont::Normal;
}

QString applyCase(QString s, TextCase c) {
    if (c == TextCase::uppercase) return s.toUpper();
    if (c == TextCase::lowercase) return s.toLower();
    return s;
}

struct Cache {
    std::unordered_map<std::string, std::shared_ptr<const TextBlock>> map;
    std::size_t bytes = 0;
};
// Bounds of the layout cache: entries and estimated memory.
constexpr std::size_t maxCachedLayouts = 20000;
constexpr std::size_t maxCachedLayoutBytes = 48u << 20;
// What one cached layout holds besides its key: the layout's glyphs, positions and
// attributes per character, and the block itself.
std::size_t layoutBytes(const std::string& key, const TextBlock& b) {
    const std::size_t chars = b.layout ? std::size_t(b.layout->text().size()) : 0;
    return key.size() + chars * 48 + std::size_t(b.lines) * 96 + 512;
}
Cache& cache() {
    static Cache c;
    return c;
}

void appendKey(std::string& k, double v) {
    k.append(reinterpret_cast<const char*>(&v), sizeof v);
}

// The key of a layout at a width, without a height limit (to which layoutText adds one).
std::string cacheKey(const std::vector<TextRun>& runs, const TextStyle& s, std::optional<double> w) {
    std::string k;
    k.reserve(64);
    for (const auto& r : runs) {
        k += r.text;
        k += '\x1f';
        if (r.font) { appendKey(k, r.font->size); k += char(r.font->weight); k += char(r.font->design); k += char(r.font->isItalic); }
        if (r.color) { auto c = r.color->resolve(s.scheme); appendKey(k, c.r + c.g * 2 + c.b * 4 + c.a * 8); }
        if (r.background) k += 'B';
        if (!r.link.empty()) k += r.link;
        k += char(r.underline) ;
        k += '\x1e';
    }
    appendKey(k, s.font.size);
    k += char(s.font.weight); k += char(s.font.design); k += char(s.font.isItalic); k += char(s.font.monospacedDigits);
    appendKey(k, s.lineSpacing);
    appendKey(k, s.tracking);
    k += char(s.alignment); k += char(s.direction); k += char(s.truncation); k += char(s.textCase); k += char(s.scheme);
    if (!s.directionFromText) k += 'D';
    if (s.textDirection) k += char('a' + int(*s.textDirection));
    appendKey(k, s.linesEndAt);
    appendKey(k, s.lineLimit);
    appendKey(k, s.minLines);
    appendKey(k, s.minimumScaleFactor);
    // Widths that lay out alike share a key: none and unbounded ones, and 0 and below.
    appendKey(k, w && std::isfinite(*w) ? std::max(0.0, *w) : -1.0);
    return k;
}

struct Laid {
    std::unique_ptr<QTextLayout> layout;
    int lines = 0;
    bool overflow = false;  // more lines than allowed, or a line wider than the width
    double maxWidth = 0;
    // How far down the lines after the first that were checked against the height reach: a
    // height limit that lets the furthest through leaves every line where it is.
    double reach = -Infinity;
};

QList<QTextLayout::FormatRange> formatsFor(const std::vector<TextRun>& runs, const TextStyle& s, double scale,
                                           const QString& full, int limit) {
    QList<QTextLayout::FormatRange> out;
    int pos = 0;
    for (const auto& r : runs) {
        const int len = QString::fromStdString(r.text).size();
        QTextCharFormat f;
        bool any = false;
        if (r.font) { f.setFont(qfont(*r.font, scale)); any = true; }
        if (r.color) { f.setForeground(qcolor(*r.color, s.scheme)); any = true; }
        if (r.underline || !r.link.empty()) { f.setFontUnderline(true); any = true; }
        if (r.strikethrough) { f.setFontStrikeOut(true); any = true; }
        if (s.tracking != 0) { f.setFontLetterSpacingType(QFont::AbsoluteSpacing); f.setFontLetterSpacing(s.tracking * scale); any = true; }
        if (any && pos < limit) {
            QTextLayout::FormatRange fr;
            fr.start = pos;
            fr.length = std::min(len, limit - pos);
            fr.format = f;
            out.push_back(fr);
        }
        pos += len;
    }
    (void)full;
    return out;
}

Qt::LayoutDirection qtDirection(LayoutDirection d) {
    return d == LayoutDirection::rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
}

std::atomic<std::uint64_t> g_charactersLaidOut{0};

// Interface text is set on lines 1.2 times its size, 0.95 of it above the baseline and 0.25
// below: the lines the screens' figures are laid out for. The font's own box (1.069 above,
// 0.293 below) keeps room for stacked marks that interface text does not use, and would
// make every line and every row around it some 13 % taller. Glyphs are not clipped to the
// line, so a rare mark that reaches beyond it still shows.
constexpr double kLineAscent = 0.95, kLineDescent = 0.25;

// A line's box: the ascent and descent of the fonts in it, in the proportion of the
// interface line to the base font's own, so that a larger run still makes its line taller.
// The base size is the one asked for, not the whole pixel size the font is loaded at.
struct LineBoxRule {
    double ascentFactor = 1, descentFactor = 1;
    double ascent = 0, descent = 0;  // of a line in the base font alone

    LineBoxRule(const TextStyle& s, double scale) {
        const MadeFont& fm = madeFont(s.font, scale);
        const double size = std::max(0.5, s.font.size * scale);
        ascent = kLineAscent * size;
        descent = kLineDescent * size;
        if (fm.ascent > 0) ascentFactor = ascent / fm.ascent;
        if (fm.descent > 0) descentFactor = descent / fm.descent;
    }
    LineBox box(const QTextLine& line) const { return {0, line.ascent() * ascentFactor, line.descent() * descentFactor}; }
};

// Places a line's glyphs so that its baseline sits at the box's ascent below `top`.
void placeLine(QTextLine& line, double x, double top, const LineBox& box) {
    line.setPosition(QPointF(x, top + box.ascent - line.ascent()));
}

Laid lay(const QString& text, const QList<QTextLayout::FormatRange>& formats, const QFont& font,
         const TextStyle& s, double width, int maxLines, double scale, double maxHeight = Infinity) {
    Laid r;
    r.layout = std::make_unique<QTextLayout>(text, font);
    g_charactersLaidOut.fetch_add(std::uint64_t(text.size()), std::memory_order_relaxed);
    QTextOption opt;
    opt.setTextDirection(s.textDirection ? qtDirection(*s.textDirection)
                         : !s.directionFromText ? qtDirection(s.direction)
                                                : qtDirection(paragraphDirection(text, s.direction)));
    opt.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    opt.setUseDesignMetrics(true);
    r.layout->setTextOption(opt);
    r.layout->setFormats(formats);
    r.layout->setCacheEnabled(true);
    r.layout->beginLayout();
    double y = 0;
    const double spacing = s.lineSpacing * scale;
    const LineBoxRule rule(s, scale);
    while (true) {
        QTextLine line = r.layout->createLine();
        if (!line.isValid()) break;
        // What follows a piece only shapes where the piece's last line breaks.
        if (s.linesEndAt >= 0 && line.textStart() >= s.linesEndAt) {
            line.setNumColumns(0);
            line.setPosition(QPointF(0, -100000));
            break;
        }
        // Lines beyond the limit, or that would not fit in the height (the first always shows).
        const bool limitReached = maxLines > 0 && r.lines == maxLines;
        double bottom = -Infinity;
        if (!limitReached && r.lines > 0) {
            bottom = y + rule.box(line).height();
            r.reach = std::max(r.reach, bottom);
        }
        if (limitReached || bottom > maxHeight + 0.5) {
            r.overflow = true;
            line.setNumColumns(0);
            line.setPosition(QPointF(0, -100000));
            break;
        }
        line.setLineWidth(width);
        if (s.linesEndAt >= 0 && line.textStart() + line.textLength() > s.linesEndAt)
            line.setNumColumns(s.linesEndAt - line.textStart(), width);
        const LineBox box = rule.box(line);
        placeLine(line, 0, y, box);
        y += box.height() + spacing;
        r.maxWidth = std::max(r.maxWidth, line.naturalTextWidth());
        ++r.lines;
    }
    r.layout->endLayout();
    if (r.maxWidth > width + 0.5) r.overflow = true;
    return r;
}

// A run's background (inline code) spans the run's own font around the line's baseline,
// never more than the line: in a line set taller by another font it sits on the text like
// the words around it instead of filling the whole line.
QRectF runBox(const QRectF& piece, const QTextLine& line, const LineBox& box, const TextRun& run, const TextStyle& s,
              double scale) {
    const MadeFont& fm = madeFont(run.font ? *run.font : s.font, scale);
    const double baseline = line.y() + line.ascent();
    const double top = std::max(box.top, baseline - fm.ascent);
    const double bottom = std::min(box.top + box.height(), baseline + fm.descent);
    return QRectF(piece.x(), top, piece.width(), std::max(0.0, bottom - top));
}

// Glyphs are read by one thread at a time (readGlyphRuns). The lock is held while one line is
// drawn (microseconds), so a waiter spins before it sleeps: waking a sleeping thread costs
// more than the wait.
class TextLock {
public:
    static constexpr int maxSpins = 4000;  // about the time of a few lines
    void lock() {
        int spins = 0;
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) {
                if (++spins > maxSpins) held_.wait(true, std::memory_order_relaxed);
#if defined(__x86_64__) || defined(__i386__)
                else __builtin_ia32_pause();
#endif
            }
        }
    }
    void unlock() {
        held_.store(false, std::memory_order_release);
        held_.notify_one();
    }

private:
    std::atomic<bool> held_{false};
};
TextLock g_textLock;
std::atomic<std::uint64_t> g_textLinesDrawn{0};
std::atomic<std::uint64_t> g_decorationSteps{0};

}  // namespace

void readGlyphRuns(const QTextLine& line, const std::function<void(const QList<QGlyphRun>&)>& read) {
    const std::lock_guard lock(g_textLock);
    read(line.glyphRuns());
}

void readGlyphRuns(const QTextLine& line, int from, int length, const std::function<void(const QList<QGlyphRun>&)>& read) {
    const std::lock_guard lock(g_textLock);
    read(line.glyphRuns(from, length));
}

std::vector<std::pair<double, double>> glyphRunSpans(const QTextLine& line, int from, int length) {
    // Glyph by glyph, then joined where they touch: a font's glyphs on both sides of a piece
    // of the other direction (the English words around an Arabic one) are two pieces, with
    // what lies between them left out.
    std::vector<std::pair<double, double>> boxes;  // x1, x2
    readGlyphRuns(line, from, length, [&](const QList<QGlyphRun>& runs) {
        for (const QGlyphRun& g : runs) {
            const QList<QPointF> at = g.positions();
            const QList<QPointF> advances = g.rawFont().advancesForGlyphIndexes(g.glyphIndexes());
            for (qsizetype k = 0; k < at.size() && k < advances.size(); ++k)
                if (advances[k].x() > 0) boxes.emplace_back(at[k].x(), at[k].x() + advances[k].x());
        }
    });
    std::sort(boxes.begin(), boxes.end());
    // Neighbours meet at their advances, give or take kerning and rounding.
    constexpr double touching = 0.5;
    std::vector<std::pair<double, double>> out;
    for (const auto& [a, z] : boxes) {
        if (!out.empty() && a <= out.back().second + touching) out.back().second = std::max(out.back().second, z);
        else out.emplace_back(a, z);
    }
    for (auto& [x, end] : out) end -= x;  // x and width
    return out;
}

std::vector<std::pair<double, double>> rangeSpans(const QTextLine& line, int from, int to) {
    std::vector<std::pair<double, double>> out = glyphRunSpans(line, from, to - from);
    if (out.empty()) {
        double x1 = line.cursorToX(from), x2 = line.cursorToX(to);
        if (x1 > x2) std::swap(x1, x2);
        if (x2 > x1) out.emplace_back(x1, x2 - x1);
    }
    return out;
}

void drawLine(QPainter& p, const QTextLine& line, QPointF at) {
    const std::lock_guard lock(g_textLock);
    line.draw(&p, at);
    g_textLinesDrawn.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t decorationSteps() { return g_decorationSteps.load(std::memory_order_relaxed); }

std::uint64_t charactersLaidOut() { return g_charactersLaidOut.load(std::memory_order_relaxed); }

// A paragraph reads in the direction of its first letter (an English sentence in an Arabic
// screen keeps its full stop at its end); one without letters takes the layout's direction.
LayoutDirection paragraphDirection(const QString& text, LayoutDirection layout) {
    // Code point by code point, stopping at the first letter: a long text is not converted whole.
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text[i].unicode();
        if (QChar::isHighSurrogate(u) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            u = QChar::surrogateToUcs4(text[i].unicode(), text[i + 1].unicode());
            ++i;
        }
        switch (QChar::direction(u)) {
        case QChar::DirL: return LayoutDirection::leftToRight;
        case QChar::DirR:
        case QChar::DirAL: return LayoutDirection::rightToLeft;
        default: break;
        }
    }
    return layout;
}

std::uint64_t textLinesDrawn() { return g_textLinesDrawn.load(std::memory_order_relaxed); }

// Whether the font database lists every face the layer names, in every style it takes: the
// packages install the files where fontconfig looks, and adding them again would only read each
// one once more (the colour emoji font's ten megabytes among them) to learn what it knows.
bool databaseHasFaces() {
    const struct {
        const char* family;
        std::initializer_list<const char*> styles;
    } faces[] = {
        {"Noto Sans", {"Regular", "Bold", "Italic", "Bold Italic"}},
        {"Noto Sans Arabic", {"Regular", "Bold"}},
        {"Noto Sans Arabic UI", {"Regular", "Bold"}},
        {"Noto Sans Mono", {"Regular", "Bold"}},
        {"Material Icons", {"Regular"}},
        {"Noto Color Emoji", {"Regular"}},
    };
    for (const auto& face : faces) {
        const QStringList styles = QFontDatabase::styles(QString::fromUtf8(face.family));
        for (const char* style : face.styles)
            if (!styles.contains(QString::fromUtf8(style))) return false;
    }
    return true;
}

void ensureFonts() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (databaseHasFaces()) return;
        for (const char* f : kFontFiles) QFontDatabase::addApplicationFont(QString::fromUtf8(f));
    });
}

const MadeFont& madeFont(const Font& f, double scale) {
    ensureFonts();
    const bool mono = f.design == Design::monospaced;
    const double points = std::max(0.5, f.size * scale) * pointFactor();
    const QFont::Weight weight = qweight(f.weight);
    // Made once per look: a font made anew looks its faces up in the font database again, at
    // each layout. Text is laid out on one thread, as the layout cache is kept.
    static std::map<std::tuple<double, int, bool, bool>, MadeFont> made;
    static std::mutex lock;
    const std::lock_guard held(lock);
    auto [it, added] = made.try_emplace({points, int(weight), f.isItalic, mono});
    if (!added) return it->second;
    QFont& q = it->second.font;
    QStringList fam;
    if (mono) fam << "Noto Sans Mono";
    // The plain Arabic faces stay as a fallback should the UI ones be missing.
    fam << "Noto Sans" << "Noto Sans Arabic UI" << "Noto Sans Arabic" << "Noto Color Emoji";
    q.setFamilies(fam);
    q.setPointSizeF(points);
    q.setWeight(weight);
    q.setItalic(f.isItalic);
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(true);
    const QFontMetricsF fm(q);
    it->second.ascent = fm.ascent();
    it->second.descent = fm.descent();
    return it->second;
}

QFont qfont(const Font& f, double scale) { return madeFont(f, scale).font; }

QFont symbolFont(double size) {
    ensureFonts();
    QFont q(QStringLiteral("Material Icons"));
    q.setPointSizeF(std::max(0.5, size) * pointFactor());
    q.setHintingPreference(QFont::PreferNoHinting);
    return q;
}

std::size_t textCacheSize() { return cache().map.size(); }
std::size_t textCacheBytes() { return cache().bytes; }
void clearTextCache() {
    cache().map.clear();
    cache().bytes = 0;
    // Cached layers know text by the address of its layout, which a new layout may take.
    clearPaintCache();
}

std::size_t trimTextCache() {
    auto& c = cache();
    std::size_t dropped = 0;
    for (auto it = c.map.begin(); it != c.map.end();) {
        if (it->second.use_count() == 1) {
            c.bytes -= std::min(c.bytes, layoutBytes(it->first, *it->second));
            it = c.map.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    // As in clearTextCache: a layout freed here leaves its address to the next one made.
    if (dropped > 0) clearPaintCache();
    return dropped;
}

namespace {

// The rectangles of a block's links and code backgrounds, run by run. Runs and lines are both
// in text order, so one walk along the lines serves every run: a long paragraph with a link
// every few words costs its runs and its lines once each.
void placeDecorations(TextBlock& block, const QTextLayout& layout, int lines, const std::vector<TextRun>& runs,
                      const TextStyle& s, double scale, int shown) {
    int pos = 0;
    int first = 0;  // the first line that ends after the start of the run
    for (const auto& r : runs) {
        const int len = int(QString::fromStdString(r.text).size());
        if ((r.background || !r.link.empty()) && len > 0 && pos < shown) {
            for (; first < lines; ++first) {
                const QTextLine line = layout.lineAt(first);
                if (line.textStart() + line.textLength() > pos) break;
                g_decorationSteps.fetch_add(1, std::memory_order_relaxed);
            }
            for (int i = first; i < lines; ++i) {
                const QTextLine line = layout.lineAt(i);
                if (line.textStart() >= pos + len) break;
                g_decorationSteps.fetch_add(1, std::memory_order_relaxed);
                const LineBox& box = block.lineBoxes[std::size_t(i)];
                const int a = std::max(pos, line.textStart());
                const int b = std::min(pos + len, line.textStart() + line.textLength());
                if (a >= b) continue;
                // In a line that mixes directions a run may stand in several visual pieces:
                // one rectangle per visual piece, from its glyphs' positions and advances.
                std::vector<QRectF> rects;
                for (const auto& [x, w] : glyphRunSpans(line, a, b - a)) rects.emplace_back(x, box.top, w, box.height());
                if (rects.empty()) {
                    double x1 = line.cursorToX(a), x2 = line.cursorToX(b);
                    if (x1 > x2) std::swap(x1, x2);
                    rects.emplace_back(line.position().x() + x1, box.top, x2 - x1, box.height());
                }
                for (const QRectF& rr : rects) {
                    if (r.background)
                        block.backgrounds.push_back({runBox(rr, line, box, r, s, scale), qcolor(*r.background, s.scheme)});
                    if (!r.link.empty()) block.links.push_back({rr, r.link});
                }
            }
        }
        pos += len;
    }
}

std::shared_ptr<const TextBlock> cached(const std::string& key) {
    auto& c = cache();
    const auto it = c.map.find(key);
    return it == c.map.end() ? nullptr : it->second;
}

void keep(std::string key, const std::shared_ptr<const TextBlock>& block) {
    auto& c = cache();
    if (c.map.size() > maxCachedLayouts || c.bytes > maxCachedLayoutBytes) clearTextCache();
    c.bytes += layoutBytes(key, *block);
    c.map.emplace(std::move(key), block);
}
}  // namespace

std::shared_ptr<const TextBlock> layoutText(const std::vector<TextRun>& runs, const TextStyle& s,
                                            std::optional<double> width, std::optional<double> height) {
    const std::string key = cacheKey(runs, s, width);
    std::string unlimitedKey = key;
    appendKey(unlimitedKey, -1.0);
    if (height && !std::isfinite(*height)) height.reset();
    // Stacks offer a text the height it measured, none, nothing and unbounded ones by turns: a
    // height its lines fit in lays them out as no height does, so each of those takes the one
    // layout, and a layout that a height cut nothing of is the one without a height.
    const auto fits = [&height](const TextBlock& b) { return !height || !(b.fittedReach > *height + 0.5); };
    if (auto unlimited = cached(unlimitedKey); unlimited && fits(*unlimited)) return unlimited;
    std::string heightKey = key;
    if (height) {
        appendKey(heightKey, *height);
        if (auto limited = cached(heightKey)) return limited;
    }
    std::shared_ptr<const TextBlock> out = layoutTextUncached(runs, s, width, height);
    keep(fits(*out) ? std::move(unlimitedKey) : std::move(heightKey), out);
    return out;
}

std::shared_ptr<const TextBlock> layoutTextUncached(const std::vector<TextRun>& runs, const TextStyle& s,
                                                    std::optional<double> width, std::optional<double> height) {
    QString full;
    for (const auto& r : runs) full += QString::fromStdString(r.text);
    full = applyCase(full, s.textCase);
    full.replace(QChar('\n'), QChar::LineSeparator);

    const double w = (width && std::isfinite(*width)) ? std::max(0.0, *width) : 1e7;
    auto block = std::make_shared<TextBlock>();
    double scale = 1;
    Laid laid;
    QString shown = full;
    for (;;) {
        const QFont font = qfont(s.font, scale);
        const int maxLines = s.lineLimit;
        const double maxH = height && std::isfinite(*height) ? *height : Infinity;
        laid = lay(full, formatsFor(runs, s, scale, full, full.size()), font, s, w, maxLines, scale, maxH);
        block->fittedReach = std::max(block->fittedReach, laid.reach);
        if (!laid.overflow || scale <= s.minimumScaleFactor + 1e-6) {
            if (laid.overflow) {
                // Truncate: keep the lines that fit, elide what starts at the last one.
                const int last = std::max(0, laid.lines - 1);
                const int start = laid.layout->lineAt(last).textStart();
                QFontMetricsF fm(font);
                Qt::TextElideMode mode = s.truncation == TruncationMode::middle ? Qt::ElideMiddle
                                         : s.truncation == TruncationMode::head ? Qt::ElideLeft
                                                                                : Qt::ElideRight;
                QString rest = full.mid(start);
                rest.replace(QChar::LineSeparator, QChar(' '));
                if (s.truncation == TruncationMode::middle && last == 0) rest = full;
                const QString elided = fm.elidedText(rest, mode, w);
                shown = (s.truncation == TruncationMode::middle && last == 0) ? elided : full.left(start) + elided;
                laid = lay(shown, formatsFor(runs, s, scale, shown, start), font, s, w, laid.lines, scale);
                block->truncated = true;
            }
            break;
        }
        scale = std::max(s.minimumScaleFactor, scale - 0.025);
    }
    block->scale = scale;
    block->lines = laid.lines;
    // Place the lines inside the block by the alignment (leading is right in right-to-left).
    const double blockW = std::min(w, std::ceil(laid.maxWidth * 100) / 100);
    const bool rtl = s.direction == LayoutDirection::rightToLeft;
    double y = 0;
    double lastH = 0;
    const LineBoxRule rule(s, scale);
    for (int i = 0; i < laid.lines; ++i) {
        QTextLine line = laid.layout->lineAt(i);
        const double nw = line.naturalTextWidth();
        double x = 0;
        switch (s.alignment) {
        case TextAlignment::leading: x = rtl ? blockW - nw : 0; break;
        case TextAlignment::center: x = (blockW - nw) / 2; break;
        case TextAlignment::trailing: x = rtl ? 0 : blockW - nw; break;
        }
        LineBox box = rule.box(line);
        box.top = y;
        placeLine(line, x, y, box);
        block->lineBoxes.push_back(box);
        if (i == 0) block->firstBaseline = y + box.ascent;
        block->lastBaseline = y + box.ascent;
        lastH = box.height();
        y += box.height() + (i + 1 < laid.lines ? s.lineSpacing : 0);
    }
    if (laid.lines == 0) {
        lastH = rule.ascent + rule.descent;
        y = full.isEmpty() ? 0 : lastH;
        block->firstBaseline = block->lastBaseline = rule.ascent;
    }
    if (s.minLines > laid.lines && laid.lines > 0) {
        const double lh = lastH + s.lineSpacing;
        y += lh * (s.minLines - laid.lines);
    }
    block->size = {blockW, std::ceil(y * 100) / 100};
    placeDecorations(*block, *laid.layout, laid.lines, runs, s, scale, int(shown.size()));
    block->layout = std::move(laid.layout);
    return block;
}

namespace {

// How far two texts are the same, stopping short of any explicit direction mark (an
// isolate's direction may depend on what follows it, however far).
int samePrefix(const QString& a, const QString& b) {
    const int n = int(std::min(a.size(), b.size()));
    int i = 0;
    while (i < n && a[i] == b[i]) {
        const char16_t u = a[i].unicode();
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069)) break;
        ++i;
    }
    return i;
}

// How far two layouts' formats are the same, character by character.
int sameFormats(const QList<QTextLayout::FormatRange>& a, const QList<QTextLayout::FormatRange>& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto &x = a[i], &y = b[i];
        if (x.start != y.start || !(x.format == y.format)) return std::min(x.start, y.start);
        if (x.length != y.length) return x.start + std::min(x.length, y.length);
    }
    if (a.size() != b.size()) return (a.size() > n ? a[n] : b[n]).start;
    return std::numeric_limits<int>::max();
}

bool isLetter(QChar c) {
    const QChar::Direction d = c.direction();
    return d == QChar::DirL || d == QChar::DirR || d == QChar::DirAL;
}

}  // namespace

std::optional<Rect> changedLines(const TextBlock& a, const TextBlock& b) {
    const Rect whole{0, 0, std::max(a.size.width, b.size.width), std::max(a.size.height, b.size.height)};
    if (&a == &b) return std::nullopt;
    if (!a.layout || !b.layout || a.truncated || b.truncated || a.scale != b.scale || !(a.layout->font() == b.layout->font()) ||
        a.layout->textOption().textDirection() != b.layout->textOption().textDirection())
        return whole;
    const QString ta = a.layout->text(), tb = b.layout->text();
    const int alike = std::min(samePrefix(ta, tb), sameFormats(a.layout->formats(), b.layout->formats()));
    // Lines drawn alike: the same characters at the same place, and the same after them up to
    // and with the next letter (a letter's shape and a neutral's direction depend on what follows).
    int same = 0;
    for (const int n = std::min(a.lines, b.lines); same < n; ++same) {
        const QTextLine la = a.layout->lineAt(same), lb = b.layout->lineAt(same);
        if (la.textStart() != lb.textStart() || la.textLength() != lb.textLength() || la.position() != lb.position() ||
            la.naturalTextWidth() != lb.naturalTextWidth() || la.ascent() != lb.ascent() || la.descent() != lb.descent())
            break;
        const LineBox ba = lineBoxOf(a, same), bb = lineBoxOf(b, same);
        if (ba.top != bb.top || ba.ascent != bb.ascent || ba.descent != bb.descent) break;
        int through = la.textStart() + la.textLength();
        while (through < alike && !isLetter(ta[through])) ++through;
        if (through >= alike) break;
    }
    if (same == 0) return whole;
    const LineBox last = lineBoxOf(a, same - 1);
    const double top = last.top + last.height();
    // Code backgrounds above that line are drawn alike too.
    auto above = [top](const TextBlock& t) {
        std::vector<std::pair<QRectF, QRgb>> out;
        for (const auto& [r, c] : t.backgrounds)
            if (r.top() < top) out.emplace_back(r, c.rgba());
        return out;
    };
    if (above(a) != above(b)) return whole;
    if (same == a.lines && same == b.lines && a.size.width == b.size.width && a.size.height == b.size.height &&
        a.backgrounds.size() == b.backgrounds.size())
        return std::nullopt;
    return Rect{0, top, whole.width, std::max(1.0, whole.height - top)};
}

}  // namespace talvo::ui::detail
