// Selectable text. A mouse drag, a press that is held, or a drag that no scroll view or drag
// gesture around the text wants, selects by character (Shift+click extends); a double click selects a word and a triple click a
// line, and dragging on from either extends by that unit. Word bounds come from the Unicode
// word breaks and positions from the shaped layout, so right-to-left and mixed lines select
// what the finger passes over. Handles move either end; the Copy menu and Ctrl+C put the
// text on the clipboard; a tap anywhere else clears the selection.
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "platform/system/pasteboard.h"
#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/selection.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/text_input.h"

namespace talvo::ui {
namespace detail {

enum class SelectUnit : std::uint8_t { character, word, line };

struct TextSelectionState {
    // The selection: the Text element, the text its positions index, and its two ends
    // (the anchor stays, the cursor moves).
    Element* text = nullptr;
    std::weak_ptr<int> life;
    QString content;
    int anchor = 0, cursor = 0;
    SelectUnit unit = SelectUnit::character;
    int unitStart = 0, unitEnd = 0;  // the word or line first selected, for extending by units
    bool menu = false;

    // The touch in progress: what it went down on and what the selection does with it.
    enum class Touch : std::uint8_t { none, candidate, selecting, startHandle, endHandle, menu };
    Touch touch = Touch::none;
    Element* candidate = nullptr;
    std::weak_ptr<int> candidateLife;
    double downTime = 0;
    Point down;

    // Clicks in a row on one spot of one text: 2 is a word, 3 a line.
    int clicks = 0;
    double lastDownTime = -1;
    Point lastDown;
    const Element* lastText = nullptr;

    // Where the chrome was drawn last (root points), to repaint it when it moves.
    std::optional<Rect> chromeDrawn;
};

namespace {

// A press held this long before it moves selects instead of scrolling.
constexpr double kHoldSeconds = 0.3;
// Clicks closer than this in time and space count as one double or triple click.
constexpr double kMultiClickSeconds = 0.45;
constexpr double kMultiClickDistance = 8;
// The knob of a handle and how far from it a press still takes it: sized for a mouse pointer,
// so that a click just beside a selection starts a new one rather than taking a handle.
constexpr double kKnobRadius = 4;
constexpr double kHandleReach = 8;
// The Copy menu, at the size of a desktop menu item: text size, padding, gap to the selection.
constexpr double kMenuFont = 14;
constexpr double kMenuPadH = 11, kMenuPadV = 6, kMenuGap = 6, kMenuRadius = 7;

TextSelectionState& stateOf(Graph::Impl& g) {
    if (!g.selection) g.selection = std::make_shared<TextSelectionState>();
    return *g.selection;
}

bool alive(const Element* e, const std::weak_ptr<int>& life) { return e && !life.expired() && !e->disposed; }

// Whether an element lies in the topmost presentation (or the screen, with none on top).
bool inTopScope(Graph::Impl& g, const Element& e) {
    const Element* scope = g.root ? focusScope(g) : nullptr;
    for (const Element* a = &e; a; a = a->parent)
        if (a == scope) return true;
    return !scope;
}

// A root point in the coordinates of the text's layout, and back. Frames already hold where
// a view is drawn after offsets and scrolling; the ancestors' scales, rotations and mirrors
// are undone on the way in.
QPointF toLayout(const Element& e, Point p) {
    const Point local = toLocal(e, p).value_or(p);
    return {local.x - e.frame.x, local.y - e.frame.y};
}
Point toRoot(const Element& e, QPointF p) {
    settle(e);
    return {p.x() + e.frame.x, p.y() + e.frame.y};
}

std::shared_ptr<const ShownText> shownOf(const Element* e) {
    auto t = e ? shownTextOf(*e) : nullptr;
    return t && !t->parts.empty() ? t : nullptr;
}

// The part of a text that shows position `pos`: a position where two parts meet is the start
// of the later one, or, `atEnd`, the end of the earlier one.
const TextPart& partAt(const ShownText& t, int pos, bool atEnd = false) {
    const auto it = std::partition_point(t.parts.begin(), t.parts.end(),
                                         [&](const TextPart& p) { return atEnd ? p.start < pos : p.start <= pos; });
    return it == t.parts.begin() ? t.parts.front() : *(it - 1);
}

// The part of a text at a height of it (the nearest one above or below the text).
const TextPart& partAtY(const ShownText& t, double y) {
    const auto it = std::partition_point(t.parts.begin(), t.parts.end(), [&](const TextPart& p) { return p.origin.y() <= y; });
    return it == t.parts.begin() ? t.parts.front() : *(it - 1);
}

bool laidOut(const TextPart& p) { return p.block && linesOf(*p.block) > 0; }

// The line a layout point is on (the nearest one above or below the text).
int lineIndexAt(const TextBlock& b, double y) {
    const int n = linesOf(b);
    for (int i = 0; i < n; ++i) {
        const LineBox box = lineBoxOf(b, i);
        if (y < box.top + box.height()) return i;
    }
    return n - 1;
}

// The cursor position nearest a point of the text; above the text is its start, below its end.
int positionAt(const ShownText& t, QPointF p, bool onCharacter = false) {
    const int size = int(t.text.size());
    const TextPart& part = partAtY(t, p.y());
    if (!laidOut(part) && t.parts.size() == 1) return 0;
    if (p.y() < 0 && !onCharacter) return 0;
    if (p.y() >= t.size.height && !onCharacter) return size;
    if (!laidOut(part)) return part.start;
    const QPointF local = p - part.origin;
    const QTextLine line = part.block->layout->lineAt(lineIndexAt(*part.block, local.y()));
    const int pos = line.xToCursor(local.x(), onCharacter ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters);
    return std::clamp(part.start + pos, 0, size);
}

bool isSpaceOrBreak(QChar c) { return c.isSpace() || c == QChar::LineSeparator || c == QChar::ParagraphSeparator; }

// The word (or the run of spaces or the mark) at a character, by the Unicode word breaks.
std::pair<int, int> wordAt(const QString& s, int pos) {
    const int size = int(s.size());
    if (size == 0) return {0, 0};
    pos = std::clamp(pos, 0, size - 1);
    QTextBoundaryFinder f(QTextBoundaryFinder::Word, s);
    f.setPosition(pos);
    int a = pos;
    if (!f.isAtBoundary()) a = int(f.toPreviousBoundary());
    f.setPosition(pos);
    int b = int(f.toNextBoundary());
    if (a < 0) a = 0;
    if (b < 0 || b <= a) b = std::min(size, a + 1);
    return {a, b};
}

// The visual line at a character, without its trailing spaces and break.
std::pair<int, int> lineAt(const TextBlock& b, int pos) {
    const QTextLayout& layout = *b.layout;
    const QString s = layout.text();
    const int n = linesOf(b);
    for (int i = 0; i < n; ++i) {
        const QTextLine line = layout.lineAt(i);
        const int start = line.textStart(), end = start + line.textLength();
        if (pos < end || i == n - 1) {
            int e = end;
            while (e > start && isSpaceOrBreak(s[e - 1])) --e;
            return {start, e};
        }
    }
    return {0, int(s.size())};
}

// The word or line at a character, in the part that shows it.
std::pair<int, int> unitAt(const ShownText& t, int pos, SelectUnit u) {
    const TextPart& part = partAt(t, pos);
    if (u == SelectUnit::character || !part.block) return {pos, pos};
    const auto [a, z] = u == SelectUnit::word ? wordAt(part.block->layout->text(), pos - part.start) : lineAt(*part.block, pos - part.start);
    return {part.start + a, part.start + z};
}

// The rectangles (layout coordinates) covering characters [a, b): one per glyph run on each
// line, so a range in a line that mixes directions shows in its visual pieces.
std::vector<QRectF> rangeRects(const TextBlock& block, int a, int b) {
    std::vector<QRectF> out;
    const QTextLayout& layout = *block.layout;
    for (int i = 0; i < linesOf(block); ++i) {
        const QTextLine line = layout.lineAt(i);
        const LineBox box = lineBoxOf(block, i);
        const int from = std::max(a, line.textStart());
        const int to = std::min(b, line.textStart() + line.textLength());
        if (from >= to) continue;
        for (const auto& [x, w] : rangeSpans(line, from, to)) out.emplace_back(x, box.top, w, box.height());
    }
    return out;
}

// The same over the parts of a text laid out (the text's coordinates).
std::vector<QRectF> rangeRects(const ShownText& t, int a, int b) {
    std::vector<QRectF> out;
    for (const TextPart& part : t.parts) {
        if (!part.block || !part.block->layout || part.start >= b) continue;
        if (part.start + part.length <= a) continue;
        for (const QRectF& r : rangeRects(*part.block, a - part.start, std::min(b, part.start + part.length) - part.start))
            out.push_back(r.translated(part.origin));
    }
    return out;
}

// Where the cursor at a position stands: the top of its line's box and the box's height (the
// text's coordinates). `atEnd`: a position where a line breaks is at the end of the line before.
struct CursorSpot {
    QPointF top;
    double height = 0;
};
CursorSpot cursorSpot(const ShownText& t, int pos, bool atEnd) {
    const TextPart& part = partAt(t, pos, atEnd);
    if (!laidOut(part)) return {part.origin, 0};
    const QTextLayout& layout = *part.block->layout;
    const int at = pos - part.start;
    QTextLine line = layout.lineAt(linesOf(*part.block) - 1);
    for (int i = 0; i < linesOf(*part.block); ++i) {
        const QTextLine l = layout.lineAt(i);
        const int end = l.textStart() + l.textLength();
        if (atEnd ? at <= end : at < end) {
            line = l;
            break;
        }
    }
    const LineBox box = lineBoxOf(*part.block, line.lineNumber());
    return {part.origin + QPointF(line.cursorToX(at), box.top), box.height()};
}

// The text a selection holds as the user would paste it: what is shown, so control
// characters other than tab and line feed (a terminal's escapes and bells, which draw
// nothing) stay behind.
QString plainText(const QString& content, int a, int b) {
    QString s = content.mid(a, b - a);
    s.replace(QChar::LineSeparator, QChar('\n'));
    s.replace(QChar::ParagraphSeparator, QChar('\n'));
    s.removeIf([](QChar c) { return (c.unicode() < 0x20 && c != u'\t' && c != u'\n') || c.unicode() == 0x7F; });
    return s;
}

struct Ends {
    int start = 0, end = 0;
    bool empty() const { return start >= end; }
};

// The selection when it is still valid: its element is alive and shows the text the positions
// index (or a longer text beginning with it, as a streamed reply grows).
const ShownText* validBlock(TextSelectionState& s, std::shared_ptr<const ShownText>& keep) {
    if (!alive(s.text, s.life)) return nullptr;
    keep = shownOf(s.text);
    if (!keep) return nullptr;
    const QString& now = keep->text;
    // (The same text mostly shares its characters: a long one is not compared whole.)
    const bool same = now.constData() == s.content.constData() && now.size() == s.content.size();
    if (!same && now != s.content) {
        if (!now.startsWith(s.content)) return nullptr;
        s.content = now;
    }
    return keep.get();
}

Ends endsOf(const TextSelectionState& s) { return {std::min(s.anchor, s.cursor), std::max(s.anchor, s.cursor)}; }

// Asks for the text and the chrome to be painted again.
void repaint(Graph::Impl& g, Element* e) {
    TextSelectionState& s = stateOf(g);
    if (s.chromeDrawn) g.addDamage(*s.chromeDrawn);
    if (e && !e->disposed) {
        settle(*e);
        g.addDamage(e->frame);
        for (Element* a = e; a; a = a->parent) ++a->version;
    }
    g.self->requestFrame();
}

void clear(Graph::Impl& g) {
    TextSelectionState& s = stateOf(g);
    if (!s.text) return;
    Element* old = alive(s.text, s.life) ? s.text : nullptr;
    s.text = nullptr;
    s.life.reset();
    s.menu = false;
    s.anchor = s.cursor = 0;
    repaint(g, old);
}

void begin(Graph::Impl& g, Element* e, const ShownText& b, int anchor, int cursor, SelectUnit unit) {
    TextSelectionState& s = stateOf(g);
    Element* old = s.text != e && alive(s.text, s.life) ? s.text : nullptr;
    s.text = e;
    s.life = e->life;
    s.content = b.text;
    s.anchor = anchor;
    s.cursor = cursor;
    s.unit = unit;
    s.unitStart = std::min(anchor, cursor);
    s.unitEnd = std::max(anchor, cursor);
    s.menu = false;
    if (old) repaint(g, old);
    repaint(g, e);
}

// Moves the selection's moving end to a root point, by the unit the selection was made in.
void extendTo(Graph::Impl& g, Point p) {
    TextSelectionState& s = stateOf(g);
    std::shared_ptr<const ShownText> keep;
    const ShownText* b = validBlock(s, keep);
    if (!b) return;
    const QPointF local = toLayout(*s.text, p);
    if (s.unit == SelectUnit::character) {
        s.cursor = positionAt(*b, local);
    } else {
        const int size = int(s.content.size());
        int at = positionAt(*b, local, true);
        if (local.y() < 0) at = 0;
        if (local.y() >= b->size.height) at = std::max(0, size - 1);
        const auto [a, z] = unitAt(*b, at, s.unit);
        if (a < s.unitStart) {
            s.anchor = s.unitEnd;
            s.cursor = a;
        } else {
            s.anchor = s.unitStart;
            s.cursor = std::max(z, s.unitEnd);
        }
    }
    repaint(g, s.text);
}

// ---- the chrome: handles and the Copy menu ----

struct Chrome {
    bool visible = false;
    QPointF startTop, endBottom;   // root points: where the handles' bars begin and end
    double startHeight = 0, endHeight = 0;
    Rect startKnob, endKnob;       // root points
    Rect menu;                     // root points (empty when the menu is hidden)
    std::shared_ptr<const TextBlock> menuText;
    QColor tint;
    Rect bounds;                   // everything the chrome draws
};

std::string copyTitle(const Environment& env) { return env.language.rfind("ar", 0) == 0 ? "\u0646\u0633\u062e" : "Copy"; }

// The visible area of the scroll views around the text (root points); handles outside it hide.
std::optional<Rect> visibleArea(const Element& e) {
    std::optional<Rect> area;
    settle(e);
    for (const Element* a = e.parent; a; a = a->parent) {
        if (!a->node || a->node->gesture() != Node::Gesture::scroll) continue;
        const Rect f = a->frame;
        if (!area) {
            area = f;
        } else {
            const double x0 = std::max(area->x, f.x), y0 = std::max(area->y, f.y);
            area = Rect{x0, y0, std::max(0.0, std::min(area->maxX(), f.maxX()) - x0),
                        std::max(0.0, std::min(area->maxY(), f.maxY()) - y0)};
        }
    }
    return area;
}

Chrome chromeFor(Graph::Impl& g) {
    Chrome c;
    TextSelectionState& s = stateOf(g);
    std::shared_ptr<const ShownText> keep;
    const ShownText* b = validBlock(s, keep);
    if (!b) return c;
    const Ends ends = endsOf(s);
    if (ends.empty()) return c;
    const Element& e = *s.text;
    const CursorSpot first = cursorSpot(*b, ends.start, false), last = cursorSpot(*b, ends.end, true);
    const Point a = toRoot(e, first.top);
    const Point z = toRoot(e, last.top + QPointF(0, last.height));
    c.startTop = QPointF(a.x, a.y);
    c.startHeight = first.height;
    c.endBottom = QPointF(z.x, z.y);
    c.endHeight = last.height;
    c.startKnob = {a.x - kKnobRadius, a.y - 2 * kKnobRadius, 2 * kKnobRadius, 2 * kKnobRadius};
    c.endKnob = {z.x - kKnobRadius, z.y, 2 * kKnobRadius, 2 * kKnobRadius};
    c.tint = qcolor(e.env->tint, e.env->colorScheme);

    // Handles and menu show while the selected text is in view, and never over a presentation
    // that came on top of it (a menu's backdrop): there they would also take its clicks.
    if (!inTopScope(g, e)) return c;
    const std::optional<Rect> area = visibleArea(e);
    const Rect textRect{toRoot(e, {0, 0}).x, toRoot(e, {0, 0}).y, e.frame.width, e.frame.height};
    if (area && !area->intersects(textRect.insetBy(0, -1))) return c;
    c.visible = true;
    c.bounds = {std::min(c.startKnob.x, c.endKnob.x) - 2, c.startKnob.y - 2,
                std::abs(c.endKnob.maxX() - c.startKnob.x) + 4 + 2 * kKnobRadius,
                c.endKnob.maxY() - c.startKnob.y + 4};
    if (c.bounds.width < 0) c.bounds.width = -c.bounds.width;
    const double minX = std::min(c.startKnob.x, c.endKnob.x) - 2, maxX = std::max(c.startKnob.maxX(), c.endKnob.maxX()) + 2;
    c.bounds = {minX, c.startKnob.y - 2, maxX - minX, c.endKnob.maxY() + 2 - (c.startKnob.y - 2)};

    if (s.menu && s.touch != TextSelectionState::Touch::selecting) {
        TextStyle style;
        style.font = Font::system(kMenuFont, Weight::medium);
        style.direction = e.env->layoutDirection;
        style.scheme = e.env->colorScheme;
        c.menuText = layoutText({TextRun{copyTitle(*e.env)}}, style, std::nullopt, std::nullopt);
        const double w = c.menuText->size.width + 2 * kMenuPadH, h = c.menuText->size.height + 2 * kMenuPadV;
        // Over the selection, or under it where there is no room above; inside the screen.
        double top = 1e300, bottom = -1e300, left = 1e300, right = -1e300;
        for (const QRectF& r : rangeRects(*b, ends.start, ends.end)) {
            const Point p = toRoot(e, r.topLeft());
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y + r.height());
            left = std::min(left, p.x);
            right = std::max(right, p.x + r.width());
        }
        if (top > bottom) { top = a.y; bottom = z.y; left = std::min(a.x, z.x); right = std::max(a.x, z.x); }
        const Size screen = g.size;
        const double safeTop = g.env.safeAreaInsets.top;
        double y = top - kMenuGap - 2 * kKnobRadius - h;
        if (y < safeTop + 4) y = bottom + kMenuGap + 2 * kKnobRadius;
        y = std::clamp(y, 4.0, std::max(4.0, screen.height - h - 4));
        const double x = std::clamp((left + right) / 2 - w / 2, 8.0, std::max(8.0, screen.width - w - 8));
        c.menu = {x, y, w, h};
        const double x0 = std::min(c.bounds.x, x), y0 = std::min(c.bounds.y, y);
        c.bounds = {x0, y0, std::max(c.bounds.maxX(), x + w) - x0, std::max(c.bounds.maxY(), y + h) - y0};
    }
    return c;
}

bool near(const Rect& knob, Point p) {
    return std::hypot(p.x - knob.midX(), p.y - knob.midY()) <= kHandleReach;
}

bool copyNow(Graph::Impl& g) {
    TextSelectionState& s = stateOf(g);
    std::shared_ptr<const ShownText> keep;
    if (!validBlock(s, keep)) return false;
    const Ends ends = endsOf(s);
    if (ends.empty()) return false;
    platform::setPasteboardString(plainText(s.content, ends.start, ends.end).toStdString());
    playHaptic("light");
    return true;
}

// Whether a touch path holds a control that a press on the text belongs to. A presentation's
// card takes taps around its content only to keep them from the screen below (it owns its
// frame), and under a mouse a tap gesture keeps its click while a drag selects.
bool insideControl(const Graph::Impl& g, const Element* text) {
    for (const Element* e : g.touch.path) {
        if (!e || e == text) continue;
        const auto k = e->node->gesture();
        if (k == Node::Gesture::button || k == Node::Gesture::focus) return true;
        if (k == Node::Gesture::tap && !e->node->simultaneous() && !e->node->hitsOwnFrame() && !g.touch.mouse) return true;
    }
    return false;
}

}  // namespace

// ---- the router's hooks ----

bool textSelectable(const Element& e) {
    return e.env && e.env->textSelection == TextSelection::enabled && textLaidOut(e);
}

bool selectionPointerDown(Graph::Impl& g, Element* hit, Point p) {
    TextSelectionState& s = stateOf(g);
    s.touch = TextSelectionState::Touch::none;
    s.candidate = nullptr;
    const double now = g.self->nowSeconds();
    const bool selectableHit = hit && textSelectable(*hit) && !insideControl(g, hit);
    const bool again = selectableHit && s.lastText == hit && now - s.lastDownTime <= kMultiClickSeconds &&
                       std::hypot(p.x - s.lastDown.x, p.y - s.lastDown.y) <= kMultiClickDistance;
    // A click of a double or triple click goes to the text even next to a handle.
    if (s.text && !again) {
        const Chrome c = chromeFor(g);
        if (!c.visible && !alive(s.text, s.life)) clear(g);
        if (c.visible) {
            TextSelectionState::Touch t = TextSelectionState::Touch::none;
            if (c.menu.width > 0 && c.menu.contains(p)) t = TextSelectionState::Touch::menu;
            else if (near(c.endKnob, p)) t = TextSelectionState::Touch::endHandle;
            else if (near(c.startKnob, p)) t = TextSelectionState::Touch::startHandle;
            if (t != TextSelectionState::Touch::none) {
                s.touch = t;
                if (t != TextSelectionState::Touch::menu) {
                    // The other end stays; the handle's end follows the finger by character.
                    const Ends ends = endsOf(s);
                    s.anchor = t == TextSelectionState::Touch::endHandle ? ends.start : ends.end;
                    s.cursor = t == TextSelectionState::Touch::endHandle ? ends.end : ends.start;
                    s.unit = SelectUnit::character;
                    s.menu = false;
                    repaint(g, s.text);
                }
                return true;
            }
        }
    }
    // Shift+click moves the selection's moving end to the click, by the unit it was made in.
    if (selectableHit && g.touch.mouse && (g.touch.modifiers & KeyModifier::shift) && s.text == hit && alive(s.text, s.life)) {
        s.touch = TextSelectionState::Touch::selecting;
        s.clicks = 0;
        s.lastText = nullptr;
        if (s.unit == SelectUnit::character) {
            const Ends ends = endsOf(s);
            const auto b = shownOf(hit);
            const int at = b ? positionAt(*b, toLayout(*hit, p)) : s.cursor;
            // The end farther from the click stays.
            s.anchor = std::abs(at - ends.start) > std::abs(at - ends.end) ? ends.start : ends.end;
        }
        s.menu = false;
        extendTo(g, p);
        return false;
    }
    if (!selectableHit) {
        s.clicks = 0;
        s.lastText = nullptr;
        return false;
    }
    s.clicks = again ? std::min(3, s.clicks + 1) : 1;
    s.lastDownTime = now;
    s.lastDown = p;
    s.lastText = hit;
    s.candidate = hit;
    s.candidateLife = hit->life;
    s.downTime = now;
    s.down = p;
    s.touch = TextSelectionState::Touch::candidate;
    if (s.clicks >= 2) {
        // A double click takes the word under it, a triple click the line.
        auto b = shownOf(hit);
        const SelectUnit unit = s.clicks == 2 ? SelectUnit::word : SelectUnit::line;
        const auto [a, z] = unitAt(*b, positionAt(*b, toLayout(*hit, p), true), unit);
        begin(g, hit, *b, a, z, unit);
        s.touch = TextSelectionState::Touch::selecting;
    }
    return false;
}

bool selectionPointerMove(Graph::Impl& g, Point p, Size translation, bool firstMove) {
    TextSelectionState& s = stateOf(g);
    using T = TextSelectionState::Touch;
    switch (s.touch) {
    case T::none:
    case T::menu: return s.touch == T::menu;
    case T::startHandle:
    case T::endHandle:
    case T::selecting: extendTo(g, p); return true;
    case T::candidate: break;
    }
    if (!firstMove) return false;
    if (!alive(s.candidate, s.candidateLife)) {
        s.touch = T::none;
        return false;
    }
    // A held press selects; otherwise the drag goes to a scroll view or drag around the text
    // that wants it, and selects only where none does.
    // A mouse drag selects at once (the wheel and drags beside the text scroll).
    bool take = g.touch.mouse || g.self->nowSeconds() - s.downTime >= kHoldSeconds;
    if (!take) {
        take = true;
        for (Element* e : g.touch.path) {
            if (!e || e == s.candidate) continue;
            const auto k = e->node->gesture();
            if ((k == Node::Gesture::drag || k == Node::Gesture::scroll) && e->node->dragAccepts(*e, translation)) {
                take = false;
                break;
            }
        }
    }
    if (!take) {
        s.touch = T::none;
        return false;
    }
    auto b = shownOf(s.candidate);
    if (!b) {
        s.touch = T::none;
        return false;
    }
    const int at = positionAt(*b, toLayout(*s.candidate, s.down));
    begin(g, s.candidate, *b, at, at, SelectUnit::character);
    s.touch = T::selecting;
    extendTo(g, p);
    return true;
}

bool selectionPointerUp(Graph::Impl& g, Point p, bool moved) {
    TextSelectionState& s = stateOf(g);
    using T = TextSelectionState::Touch;
    const T t = s.touch;
    s.touch = T::none;
    switch (t) {
    case T::menu: {
        const Chrome c = chromeFor(g);
        if (c.menu.width > 0 && c.menu.insetBy(-6, -6).contains(p)) {
            copyNow(g);
            s.menu = false;
            repaint(g, s.text);
        }
        return true;
    }
    case T::startHandle:
    case T::endHandle:
    case T::selecting: {
        std::shared_ptr<const ShownText> keep;
        if (!validBlock(s, keep) || endsOf(s).empty()) {
            clear(g);
        } else {
            s.menu = true;
            repaint(g, s.text);
        }
        return true;
    }
    case T::candidate:
    case T::none: break;
    }
    // A tap (on other text too) clears the selection; drags elsewhere (scrolling) keep it.
    if (!moved && s.text) clear(g);
    return false;
}

bool selectionKey(Graph::Impl& g, int key, int modifiers) {
    TextSelectionState& s = stateOf(g);
    if (!s.text) return false;
    const bool command = modifiers & (KeyModifier::control | KeyModifier::meta);
    if (key == Key::c && command) return copyNow(g);
    // Escape and select-all act on a selection the keyboard reaches: one in the topmost
    // presentation (or the screen, with none). A click anywhere clears a selection, so one that
    // stands is what the user last pointed at, even while a field keeps the keys.
    std::shared_ptr<const ShownText> keep;
    const ShownText* b = validBlock(s, keep);
    if (!b || !inTopScope(g, *s.text)) return false;
    if (key == Key::escape && modifiers == KeyModifier::none && !endsOf(s).empty()) {
        clear(g);
        return true;
    }
    if (key == Key::a && command && !(modifiers & (KeyModifier::shift | KeyModifier::alt))) {
        begin(g, s.text, *b, 0, int(b->text.size()), SelectUnit::character);
        s.menu = true;
        return true;
    }
    return false;
}

// ---- drawing ----

void drawSelectionHighlight(const Element& e, DrawList& d) {
    Graph::Impl& g = graphOf(e);
    if (!g.selection || g.selection->text != &e) return;
    TextSelectionState& s = *g.selection;
    std::shared_ptr<const ShownText> keep;
    const ShownText* b = validBlock(s, keep);
    if (!b) return;
    const Ends ends = endsOf(s);
    if (ends.empty()) return;
    QColor c = qcolor(e.env->tint, e.env->colorScheme);
    c.setAlphaF(e.env->colorScheme == ColorScheme::dark ? 0.42f : 0.26f);
    QPainterPath path;
    for (const QRectF& r : rangeRects(*b, ends.start, ends.end)) path.addRect(r.translated(e.frame.x, e.frame.y));
    path.setFillRule(Qt::WindingFill);
    d.fill(path.simplified(), QBrush(c));
}

void drawSelectionChrome(const Element& root, DrawList& d) {
    Graph::Impl& g = graphOf(root);
    if (!g.selection) return;
    TextSelectionState& s = *g.selection;
    if (!s.text) {
        s.chromeDrawn.reset();
        return;
    }
    const Chrome c = chromeFor(g);
    if (!c.visible) {
        s.chromeDrawn.reset();
        return;
    }
    s.chromeDrawn = c.bounds;
    const QPen bar(c.tint, 2);
    QPainterPath startBar, endBar;
    startBar.moveTo(c.startTop);
    startBar.lineTo(c.startTop + QPointF(0, c.startHeight));
    endBar.moveTo(c.endBottom - QPointF(0, c.endHeight));
    endBar.lineTo(c.endBottom);
    d.stroke(startBar, bar);
    d.stroke(endBar, bar);
    QPainterPath knobs;
    knobs.addEllipse(QRectF(c.startKnob.x, c.startKnob.y, c.startKnob.width, c.startKnob.height));
    knobs.addEllipse(QRectF(c.endKnob.x, c.endKnob.y, c.endKnob.width, c.endKnob.height));
    d.fill(knobs, QBrush(c.tint));
    if (c.menu.width > 0 && c.menuText) {
        const bool dark = s.text->env->colorScheme == ColorScheme::dark;
        QPainterPath box;
        box.addRoundedRect(QRectF(c.menu.x, c.menu.y, c.menu.width, c.menu.height), kMenuRadius, kMenuRadius);
        d.fill(box, QBrush(dark ? QColor(72, 72, 76) : QColor(36, 36, 38)));
        d.text(c.menuText, QPointF(c.menu.x + kMenuPadH, c.menu.y + kMenuPadV), QColor(255, 255, 255));
    }
}

// ---- the harness ----

SelectionInfo selectionInfo(Graph& graph) {
    SelectionInfo info;
    Graph::Impl& g = graph.impl();
    if (!g.selection) return info;
    TextSelectionState& s = *g.selection;
    std::shared_ptr<const ShownText> keep;
    if (!validBlock(s, keep)) return info;
    const Ends ends = endsOf(s);
    if (ends.empty()) return info;
    info.active = true;
    info.text = plainText(s.content, ends.start, ends.end).toStdString();
    info.start = ends.start;
    info.end = ends.end;
    info.element = s.text;
    const Chrome c = chromeFor(g);
    info.chromeShown = c.visible;
    info.menuShown = c.menu.width > 0;
    info.menuTitle = info.menuShown ? copyTitle(*s.text->env) : "";
    info.menuFrame = c.menu;
    info.startHandle = c.startKnob;
    info.endHandle = c.endKnob;
    return info;
}

bool copySelection(Graph& graph) { return copyNow(graph.impl()); }

bool selectionWithin(const Graph::Impl& g, const Element& e) {
    if (!g.selection) return false;
    const TextSelectionState& s = *g.selection;
    auto inside = [&e](const Element* k) {
        for (; k; k = k->parent)
            if (k == &e) return true;
        return false;
    };
    return (alive(s.text, s.life) && inside(s.text)) || (alive(s.candidate, s.candidateLife) && inside(s.candidate));
}

}  // namespace detail

View View::textSelection(TextSelection s) const {
    return transformEnvironment([s](Environment& e) { e.textSelection = s; });
}

}  // namespace talvo::ui
