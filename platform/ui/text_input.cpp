// Text fields, secure fields and the editor: a text store per field holds the text, the cursor
// and the undo history (detail/text_store.h); paragraphs are laid out and drawn with the
// layer's own text layout (detail/text.h), cached per paragraph so that an edit lays out one
// paragraph again.
#include "platform/ui/text_input.h"
#include "platform/ui/read_only_input.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/ui/detail/draw.h"
#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/observe.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/detail/text_store.h"

namespace talvo::ui {
namespace detail {
namespace {

// ---- environment entries set by the modifiers ----

struct SubmitEntry { std::function<void()> action; };
struct SubmitLabelEntry { SubmitLabel value; };
struct KeyboardEntry { KeyboardType value; };
struct AutocapEntry { TextInputAutocapitalization value; };
struct AutocorrectEntry { bool disabled; };
struct ContentTypeEntry { TextContentType value; };
struct FocusEntry { std::shared_ptr<const FocusLink> link; };
struct DismissEntry { ScrollDismissesKeyboardMode value; };
struct BackgroundEntry { Visibility value; };
struct ReadOnlyEntry { bool on; };

template <class T>
View withEntry(const View& v, T value) {
    return v.environmentEntry(valueEnvEntry(std::move(value)));
}

using FieldKind = TextFieldInfo::Kind;

constexpr double kCaretWidth = 2;
constexpr double kDoubleTapSeconds = 0.4;
const Color kEditorBackground = Color::dynamic(Color::white, Color::black);

TextRun textRun(std::string s) {
    TextRun r;
    r.text = std::move(s);
    return r;
}

bool isParagraphBreak(QChar c) {
    return c == QChar('\n') || c == QChar('\r') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Characters (Unicode scalar values) before a UTF-16 index.
std::size_t scalarCount(const QString& s, int upTo) {
    std::size_t n = 0;
    for (int i = 0; i < upTo && i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}
std::size_t scalarCount(const QString& s) { return scalarCount(s, int(s.size())); }

// The first `limit` characters of s, never splitting a surrogate pair.
QString firstScalars(const QString& s, std::size_t limit) {
    std::size_t n = 0;
    int i = 0;
    for (; i < s.size(); ++i) {
        if (!s.at(i).isLowSurrogate()) {
            if (n == limit) break;
            ++n;
        }
    }
    return s.left(i);
}

// ---- paragraph layouts, cached on the document's blocks ----

// A paragraph longer than kPieceMaximum is laid out in pieces, each ending its last line where
// it ends, so that an edit lays out again only the piece it falls in. A new cut is made after a
// space where there is one; an edit keeps every cut away from it, so a piece grows up to
// kPieceGrowth before it is cut again.
constexpr int kPieceMinimum = 512;
constexpr int kPieceMaximum = 4096;
constexpr int kPieceGrowth = 2 * kPieceMaximum;

struct Piece {
    int start = 0;  // in the paragraph's text
    int length = 0;
    QString text;   // what it shows (without a composition), to find it unchanged after an edit
    bool composed = false;  // laid out with the composition
    std::shared_ptr<const TextBlock> block;
    double top = 0;  // in the paragraph
    double height = 0;
};

bool cutsBefore(QStringView t, int i) {
    const QChar c = t[i];
    return !c.isLowSurrogate() && !c.isMark();
}

// A cut for a piece from `from`: after the last space in reach, else at the longest piece.
int freshCut(QStringView t, int from) {
    for (int i = from + kPieceMaximum; i > from + kPieceMinimum; --i)
        if (t[i - 1].isSpace() && !t[i].isSpace() && cutsBefore(t, i)) return i;
    int cut = from + kPieceMaximum;
    while (cut < int(t.size()) && !cutsBefore(t, cut)) ++cut;
    return cut;
}

// Where the pieces of a paragraph start (at 0 only, for one of ordinary length), keeping the
// cuts of its previous layout that an edit did not touch; with each, the old piece that started
// there (or -1).
struct PieceStart {
    int start;
    int old;
};
std::vector<PieceStart> pieceStarts(QStringView t, const std::vector<Piece>& old) {
    std::vector<PieceStart> starts{{0, old.empty() ? -1 : 0}};
    const int n = int(t.size());
    if (n <= kPieceMaximum) return starts;
    // How much of the old text is the same at the start and at the end.
    const int oldLen = old.empty() ? 0 : old.back().start + old.back().length;
    int prefix = 0, suffix = 0;
    for (const Piece& p : old) {
        const QStringView now = t.mid(std::min(p.start, n), std::min(p.length, std::max(0, n - p.start)));
        if (now == QStringView(p.text)) { prefix = p.start + p.length; continue; }
        int i = 0;
        while (i < now.size() && i < p.text.size() && now[i] == p.text[i]) ++i;
        prefix = p.start + i;
        break;
    }
    for (auto it = old.rbegin(); it != old.rend(); ++it) {
        const int from = n - (oldLen - it->start);
        if (from >= 0 && t.mid(from, it->length) == QStringView(it->text)) { suffix = oldLen - it->start; continue; }
        int i = 0;
        while (i < it->text.size() && from + it->length - 1 - i >= 0 &&
               t[from + it->length - 1 - i] == it->text[it->text.size() - 1 - i])
            ++i;
        suffix = oldLen - it->start - it->length + i;
        break;
    }
    prefix = std::min(prefix, std::min(n, oldLen));
    suffix = std::min(suffix, std::min(n, oldLen) - prefix);
    std::vector<PieceStart> kept;
    for (std::size_t k = 1; k < old.size(); ++k) {
        const int s = old[k].start;
        if (s <= prefix) kept.push_back({s, int(k)});
        else if (s >= oldLen - suffix) kept.push_back({s + n - oldLen, int(k)});
    }
    std::size_t next = 0;
    int from = 0;
    while (from < n) {
        while (next < kept.size() && kept[next].start < from + kPieceMinimum) ++next;
        PieceStart cut{-1, -1};
        if (next < kept.size() && kept[next].start <= from + kPieceGrowth && kept[next].start < n) cut = kept[next];
        else if (n - from <= kPieceMaximum) break;
        else cut.start = freshCut(t, from);
        if (cut.start >= n) break;
        starts.push_back(cut);
        from = cut.start;
    }
    return starts;
}

struct ParaData final : TextStore::LineData {
    std::uint64_t revision = 0;  // of the line laid out (0: none, or laid out with a composition)
    std::uint64_t generation = 0;
    std::vector<Piece> pieces;  // one for a paragraph of ordinary length
    double height = 0;
    double width = 0;  // of the widest piece
    int lines = 0;     // of all pieces
    bool rtl = false;

    // The piece that shows position `at` of the paragraph (a cut belongs to the piece after it).
    int pieceAt(int at) const {
        int k = int(std::upper_bound(pieces.begin(), pieces.end(), at, [](int a, const Piece& p) { return a < p.start; }) -
                    pieces.begin()) - 1;
        return std::clamp(k, 0, int(pieces.size()) - 1);
    }
    // The piece at height y of the paragraph.
    int pieceAtY(double y) const {
        int k = int(std::upper_bound(pieces.begin(), pieces.end(), y, [](double v, const Piece& p) { return v < p.top; }) -
                    pieces.begin()) - 1;
        return std::clamp(k, 0, int(pieces.size()) - 1);
    }
    bool lastPiece(int k) const { return k + 1 >= int(pieces.size()); }
};

// What the editor knows of each line without laying it out: its height, exact once it was
// laid out at the current width and style, estimated from its length before.
struct BlockGeometry {
    double height = 0;
    int lines = 1;
};

// A document this long lays out only the blocks in view (and the caret's); the others keep
// an estimate until they are shown.
constexpr int kLazyLayoutCharacters = 65536;

// Characters (Unicode scalar values) of UTF-8 text.
std::size_t scalarCount(const std::string& s, std::size_t upTo = std::string::npos) {
    std::size_t n = 0;
    upTo = std::min(upTo, s.size());
    for (std::size_t i = 0; i < upTo; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return n;
}

struct InputExtra final : Extra {
    TextStore store;  // the text, the cursor and the undo history
    // Whether the bound value is the store's text, kept so by each edit (no copy of the whole
    // text per key); false after the bound value set the store to other text than its own
    // (line breaks other than \n, a single line's breaks made spaces), which `synced` then holds.
    bool mirrors = true;
    std::string synced;
    std::vector<BlockGeometry> blocks;  // one per line of the store
    std::size_t topsValid = 0;          // paraY holds the tops of blocks [0, topsValid)
    double charWidth = 0;               // the font's average advance, for estimates

    InputExtra() {
        blocks.resize(1);
        store.changed = [this](int first, int removed, int added) { linesChanged(first, removed, added); };
    }

    // The bound value the store was last in line with.
    const std::string& seen() const { return mirrors ? store.utf8() : synced; }

    double estimatedHeight(int length, double width) const {
        if (width <= 0 || charWidth <= 0) return lineH;
        const double lines = std::max(1.0, std::ceil(length * charWidth / width));
        return lines * lineH;
    }
    void estimate(BlockGeometry& g, int length) const {
        g.height = estimatedHeight(length, layoutWidth);
        g.lines = std::max(1, int(std::lround(g.height / std::max(1.0, lineH))));
    }
    void forgetLayouts() {
        for (std::size_t i = 0; i < blocks.size(); ++i) estimate(blocks[i], store.lineLength(int(i)));
        topsValid = 0;
    }

    // A key within a line changes one entry; only a change of the line count moves the rest.
    void linesChanged(int first, int removed, int added) {
        if (added > removed) blocks.insert(blocks.begin() + first, std::size_t(added - removed), BlockGeometry{});
        else if (added < removed) blocks.erase(blocks.begin() + first, blocks.begin() + first + (removed - added));
        for (int i = first; i < first + added; ++i) estimate(blocks[std::size_t(i)], store.lineLength(i));
        topsValid = std::min(topsValid, std::size_t(first));
        geometryValid = false;
    }

    // The tops of the blocks and the content height from the known heights.
    void refreshTops() {
        if (topsValid >= blocks.size() && paraY.size() == blocks.size()) return;
        paraY.resize(blocks.size());
        double y = topsValid > 0 ? paraY[topsValid - 1] + blocks[topsValid - 1].height : 0;
        for (std::size_t i = topsValid; i < blocks.size(); ++i) {
            paraY[i] = y;
            y += blocks[i].height;
        }
        topsValid = blocks.size();
        contentH = std::max(y, lineH);
    }
    // Records the laid-out height of block n; the blocks after it move.
    void laidOut(int n, double height, int lines) {
        if (n < 0 || std::size_t(n) >= blocks.size()) return;
        auto& g = blocks[std::size_t(n)];
        const bool moved = g.height != height;
        g.height = height;
        g.lines = lines;
        if (moved) topsValid = std::min(topsValid, std::size_t(n) + 1);
    }

    // What the field showed when it was last placed (markChanges).
    struct ShownPiece {
        std::shared_ptr<const TextBlock> block;  // kept, so that no other layout takes its address
        QPointF origin;
        bool selected = false;
        std::vector<QRectF> selection;
    };
    struct Shown {
        bool valid = false;  // true once placed
        Size size;
        Rect caret;
        Point scroll;
        std::uint64_t generation = 0;
        std::vector<ShownPiece> pieces;
    };
    Shown shown;

    bool loaded = false;
    bool focused = false;
    QString preedit;
    int preeditCursor = -1;
    // Layout.
    std::uint64_t generation = 1;
    std::string styleKey;
    std::vector<double> paraY;   // top of each block in content coordinates
    double contentH = 0, contentW = 0, lineH = 0, ascent = 0;
    double layoutWidth = -1;
    bool geometryValid = false;
    Point scroll;                // editor / vertical: y scrolled; single line: x shift
    bool keepCaretVisible = false;
    // Caret blink and taps.
    double blinkStart = 0;
    std::uint64_t blinkTimer = 0;
    double lastTapTime = -10;
    Point lastTapPoint;
    bool dragging = false;
    bool dragSelects = false;
    double dragStartScroll = 0;
};

struct Traits {
    TextInputAutocapitalization autocap = TextInputAutocapitalization::sentences;
    bool autocorrectionDisabled = false;
    KeyboardType keyboard = KeyboardType::automatic;
    TextContentType content = TextContentType::none;
    SubmitLabel submit = SubmitLabel::return_;
    bool backgroundHidden = false;
    bool readOnly = false;
};

struct InputNode;
const InputNode* inputNodeOf(const Element& e);

std::vector<Graph*>& focusGraphs() {
    static std::vector<Graph*> g;
    return g;
}
void addFocusGraph(Graph* g) {
    auto& v = focusGraphs();
    if (std::find(v.begin(), v.end(), g) == v.end()) v.push_back(g);
}
void removeFocusGraph(Graph* g) {
    auto& v = focusGraphs();
    v.erase(std::remove(v.begin(), v.end(), g), v.end());
}

void notifyInputMethod(Element& e) {
    auto& g = graphOf(e);
    if (g.inputMethodObserver) g.inputMethodObserver();
}

struct InputNode final : Node {
    FieldKind fieldKind = FieldKind::field;
    Axis axis = Axis::horizontal;
    std::string placeholder;
    Binding<std::string> text;
    TALVO_NODE_KIND(InputNode)

    bool singleLine() const { return fieldKind != FieldKind::editor && axis == Axis::horizontal; }
    // A field built again (the views around it evaluated after a key) draws as before unless
    // its kind or its environment changed: text set from outside marks the whole field as it
    // is taken in (sync), and an edit marks what it changes when the field is placed.
    bool drawsAsBefore(const Node& old, bool sameEnv) const override {
        const auto& o = static_cast<const InputNode&>(old);
        return sameEnv && o.fieldKind == fieldKind && o.axis == axis && o.placeholder == placeholder;
    }
    bool wraps() const { return !singleLine(); }
    Gesture gesture() const override { return Gesture::focus; }

    // ---- traits from the environment ----

    Traits traits(const Element& e) const {
        Traits t;
        if (fieldKind == FieldKind::secure) t.autocap = TextInputAutocapitalization::never;
        const Environment& env = *e.env;
        if (auto* x = env.find<AutocapEntry>()) t.autocap = x->value;
        if (auto* x = env.find<AutocorrectEntry>()) t.autocorrectionDisabled = x->disabled;
        if (auto* x = env.find<KeyboardEntry>()) t.keyboard = x->value;
        if (auto* x = env.find<ContentTypeEntry>()) t.content = x->value;
        if (auto* x = env.find<SubmitLabelEntry>()) t.submit = x->value;
        if (auto* x = env.find<BackgroundEntry>()) t.backgroundHidden = x->value == Visibility::hidden;
        if (auto* x = env.find<ReadOnlyEntry>()) t.readOnly = x->on;
        return t;
    }
    static const FocusLink* focusLink(const Element& e) {
        auto* f = e.env->find<FocusEntry>();
        return f ? f->link.get() : nullptr;
    }

    // ---- building: the bound text, the placeholder, the focus state ----

    void build(Element& e) const override {
        auto& x = e.ext<InputExtra>();
        sync(e, x);
        showPlaceholder(e, x);
        if (const FocusLink* link = focusLink(e)) {
            bool wants = false;
            Element* self = &e;
            e.observation = trackReads([&] { wants = link->wants(); }, [self] { self->markDirty(); });
            auto& g = graphOf(e);
            std::weak_ptr<int> alive = e.life;
            if (wants && g.focused != &e) {
                g.pending.push_back([alive, self] {
                    if (alive.expired() || self->disposed) return;
                    auto& gg = graphOf(*self);
                    if (auto* l = focusLink(*self); l && l->wants()) gg.setFocus(self);
                });
            } else if (!wants && g.focused == &e) {
                g.pending.push_back([alive, self] {
                    if (alive.expired() || self->disposed) return;
                    auto& gg = graphOf(*self);
                    auto* l = focusLink(*self);
                    if (gg.focused == self && l && !l->wants()) gg.setFocus(nullptr);
                });
            }
        } else {
            e.observation.reset();
        }
    }

    // The placeholder, shown while there is neither text nor a composition.
    void showPlaceholder(Element& e, const InputExtra& x) const {
        const bool empty = x.store.empty() && x.preedit.isEmpty();
        View ph = !empty || placeholder.empty()
                      ? View()
                      : Text(placeholder).foregroundStyle(Color::tertiary).lineLimit(singleLine() ? 1 : 0);
        reconcileOne(e, ph);
    }

    void sync(Element& e, InputExtra& x) const {
        std::string now = text.get();
        if (x.loaded && now == x.seen()) return;
        x.loaded = true;
        // What the store is to hold: the bound value itself, unless its line breaks (or, in a
        // single line, any break) must change.
        std::string stored;
        bool same = !singleLine() && TextStore::isStoredForm(now);
        if (singleLine()) {
            QString q = QString::fromStdString(now);
            for (QChar& c : q)
                if (isParagraphBreak(c)) c = QChar(' ');
            stored = q.toStdString();
            same = stored == now;
        } else if (!same) {
            stored = TextStore::storedForm(now);
        }
        const bool unchanged = (same ? now : stored) == x.store.utf8();
        x.mirrors = same;
        x.synced = same ? std::string() : std::move(now);
        if (unchanged) return;
        x.store.setText(same ? std::move(now) : std::move(stored));
        x.preedit.clear();
        x.geometryValid = false;
        x.keepCaretVisible = true;
        e.invalidateLayout();
    }

    void disappear(Element& e) const override {
        auto* x = e.extIf<InputExtra>();
        auto& g = graphOf(e);
        if (x && x->blinkTimer) g.cancelTimer(x->blinkTimer);
        if (g.focused == &e) {
            removeFocusGraph(e.graph);
            if (auto* f = e.env->find<FocusEntry>()) {
                auto link = f->link;
                g.pending.push_back([link] { link->lost(); });
            }
            if (g.inputMethodObserver) g.pending.push_back(g.inputMethodObserver);
        }
    }

    // ---- layout ----

    TextStyle style(const Element& e) const {
        TextStyle s;
        const Environment& env = *e.env;
        s.font = env.font;
        s.lineSpacing = env.lineSpacing;
        s.tracking = env.tracking;
        s.direction = env.layoutDirection;
        s.scheme = env.colorScheme;
        return s;
    }
    bool forcedDirection(const Element& e) const {
        return e.env->layoutDirection != e.graph->environment().layoutDirection;
    }
    bool envRtl(const Element& e) const { return e.env->layoutDirection == LayoutDirection::rightToLeft; }

    EdgeInsets insets() const {
        if (fieldKind == FieldKind::editor) return {8, 5, 8, 5};
        return {};
    }

    QString displayed(const QString& s) const {
        if (fieldKind != FieldKind::secure) return s;
        return QString(s.size(), QChar(0x2022));
    }

    // The laid-out paragraph of a block (with the composition when the cursor is in it).
    const ParaData& para(const Element& e, InputExtra& x, int b, double width, bool* composed = nullptr) const {
        const bool withPreedit = !x.preedit.isEmpty() && x.store.cursorLine() == b;
        if (composed) *composed = withPreedit;
        auto* d = static_cast<ParaData*>(x.store.lineData(b));
        if (!d) {
            auto made = std::make_unique<ParaData>();
            d = made.get();
            x.store.setLineData(b, std::move(made));
        }
        if (!withPreedit && d->revision == x.store.lineRevision(b) && d->generation == x.generation) return *d;
        QString t = displayed(x.store.lineText(b));
        TextStyle s = style(e);
        const bool rtl = forcedDirection(e) ? envRtl(e) : (t.isEmpty() && !withPreedit ? envRtl(e) : (withPreedit ? t + x.preedit : t).isRightToLeft());
        s.direction = rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
        const std::optional<double> w = wraps() && width > 0 ? std::optional<double>(width) : std::nullopt;
        const int caret = withPreedit ? x.store.positionInLine() : -1;
        // The runs of a piece: its text, with the composition where the caret is.
        const auto runsOf = [&](QStringView piece, int at) {
            std::vector<TextRun> runs;
            if (at >= 0) {
                runs.push_back(textRun(piece.left(at).toString().toStdString()));
                TextRun pre = textRun(x.preedit.toStdString());
                pre.underline = true;
                runs.push_back(pre);
                runs.push_back(textRun(piece.mid(at).toString().toStdString()));
            } else {
                runs.push_back(textRun(piece.toString().toStdString()));
            }
            return runs;
        };
        std::vector<Piece> old;
        if (d->generation == x.generation && d->rtl == rtl) old = std::move(d->pieces);
        const std::vector<PieceStart> starts = w ? pieceStarts(t, old) : std::vector<PieceStart>{{0, -1}};
        d->pieces.clear();
        d->pieces.resize(starts.size());
        if (starts.size() == 1) {
            Piece& only = d->pieces[0];
            only.length = int(t.size());
            only.block = layoutText(runsOf(t, caret), s, w, std::nullopt);
        } else {
            // Each piece reads in the paragraph's direction, whatever its own first letter.
            s.directionFromText = false;
            const QStringView all(t);
            for (std::size_t k = 0; k < starts.size(); ++k) {
                Piece& piece = d->pieces[k];
                piece.start = starts[k].start;
                piece.length = (k + 1 < starts.size() ? starts[k + 1].start : int(t.size())) - piece.start;
                const QStringView shown = all.mid(piece.start, piece.length);
                piece.composed = caret >= piece.start && (caret < piece.start + piece.length || k + 1 == starts.size());
                // A piece whose text is as it was keeps its layout (or its estimate). In a long
                // document, a new piece is laid out when it is shown.
                Piece* same = starts[k].old >= 0 ? &old[std::size_t(starts[k].old)] : nullptr;
                if (same && (piece.composed || same->composed || same->text != shown)) same = nullptr;
                piece.text = same ? std::move(same->text) : shown.toString();
                if (same) piece.block = same->block;
                else if (piece.composed || !lazyLayout(x, width))
                    piece.block = layoutTextUncached(runsOf(shown, piece.composed ? caret - piece.start : -1), s, w, std::nullopt);
            }
        }
        d->rtl = rtl;
        settlePieces(x, *d, s.lineSpacing);
        // A composing paragraph is laid out again each time and never kept as the cached one.
        d->revision = withPreedit ? 0 : x.store.lineRevision(b);
        d->generation = x.generation;
        x.laidOut(b, d->height, std::max(1, d->lines));
        return *d;
    }

    // The places of a paragraph's pieces, from their layouts or, where they have none yet, from
    // their lengths.
    static void settlePieces(const InputExtra& x, ParaData& d, double spacing) {
        double top = 0;
        d.width = 0;
        d.lines = 0;
        for (Piece& piece : d.pieces) {
            piece.top = top;
            if (piece.block) {
                piece.height = piece.block->lines == 0 ? x.lineH : piece.block->size.height;
                d.width = std::max(d.width, piece.block->size.width);
                d.lines += piece.block->lines;
            } else {
                piece.height = x.estimatedHeight(piece.length, x.layoutWidth);
                d.lines += std::max(1, int(std::lround(piece.height / std::max(1.0, x.lineH))));
            }
            top += piece.height + (&piece == &d.pieces.back() ? 0 : spacing);
        }
        d.height = top;
    }

    // Piece k of a paragraph, laid out if it was not yet; the pieces and blocks after it move
    // by what its layout differs from its estimate.
    const Piece& laidPiece(const Element& e, InputExtra& x, int b, const ParaData& pd, int k) const {
        auto& d = const_cast<ParaData&>(pd);
        k = std::clamp(k, 0, int(d.pieces.size()) - 1);
        Piece& piece = d.pieces[std::size_t(k)];
        if (piece.block) return piece;
        TextStyle s = style(e);
        s.direction = d.rtl ? LayoutDirection::rightToLeft : LayoutDirection::leftToRight;
        s.directionFromText = false;
        piece.block = layoutTextUncached({textRun(piece.text.toStdString())}, s, x.layoutWidth, std::nullopt);
        settlePieces(x, d, s.lineSpacing);
        x.laidOut(b, d.height, std::max(1, d.lines));
        return piece;
    }

    // Whether only the blocks in view are laid out.
    bool lazyLayout(const InputExtra& x, double width) const {
        return fieldKind == FieldKind::editor && width > 0 && x.store.size() >= kLazyLayoutCharacters;
    }

    // Lays out the blocks the text area shows at its scroll offset; a block laid out for the
    // first time may be taller or shorter than its estimate, which moves those below it.
    void layOutInView(const Element& e, InputExtra& x) const {
        if (!lazyLayout(x, x.layoutWidth) || x.paraY.empty()) return;
        const Rect area = textArea(e);
        x.refreshTops();
        auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), x.scroll.y);
        const int n = std::max(0, int(it - x.paraY.begin()) - 1);
        double y = x.paraY[std::size_t(n)];
        const double bottom = x.scroll.y + area.height;
        for (int b = n; b < x.store.lineCount() && y <= bottom; ++b) {
            const ParaData& d = para(e, x, b, x.layoutWidth);
            for (int k = d.pieceAtY(x.scroll.y - y); k < int(d.pieces.size()) && y + d.pieces[std::size_t(k)].top <= bottom; ++k)
                laidPiece(e, x, b, d, k);
            y += d.height;
        }
        x.refreshTops();
    }

    // Lays out every paragraph for a text width; cheap when nothing changed.
    void geometry(const Element& e, InputExtra& x, double width) const {
        TextStyle s = style(e);
        std::string key;
        key.append(reinterpret_cast<const char*>(&s.font.size), sizeof s.font.size);
        key += char(s.font.weight);
        key += char(s.font.design);
        key += char(s.font.isItalic);
        key.append(reinterpret_cast<const char*>(&s.lineSpacing), sizeof(double));
        key.append(reinterpret_cast<const char*>(&s.tracking), sizeof(double));
        key += char(s.direction);
        key += char(forcedDirection(e));
        key += char(s.scheme);
        if (wraps()) key.append(reinterpret_cast<const char*>(&width), sizeof width);
        if (key != x.styleKey) {
            x.styleKey = key;
            ++x.generation;
            x.geometryValid = false;
            // An empty line is as tall as a laid-out line of the font.
            auto probe = layoutText({textRun("Xg")}, s, std::nullopt, std::nullopt);
            x.lineH = probe->size.height;
            x.ascent = probe->firstBaseline;
            static const std::string sample = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789";
            x.charWidth = layoutText({textRun(sample)}, s, std::nullopt, std::nullopt)->size.width / double(sample.size());
            x.layoutWidth = width;
            x.forgetLayouts();
        }
        if (x.geometryValid && x.layoutWidth == width) return;
        x.layoutWidth = width;
        if (lazyLayout(x, width)) {
            x.refreshTops();
            x.contentW = width;
            x.geometryValid = true;
            return;
        }
        x.paraY.clear();
        x.paraY.reserve(std::size_t(x.store.lineCount()));
        double y = 0, w = 0;
        for (int b = 0; b < x.store.lineCount(); ++b) {
            const ParaData& d = para(e, x, b, width);
            x.laidOut(b, d.height, std::max(1, d.lines));
            x.paraY.push_back(y);
            y += d.height;
            w = std::max(w, d.width);
        }
        x.topsValid = x.paraY.size() == x.blocks.size() ? x.paraY.size() : 0;
        // An empty field that grows with its lines shows its placeholder, which may need more
        // room than an empty line: Arabic letters reach further below the line than Latin ones.
        if (!singleLine() && !placeholder.empty() && x.store.empty() && x.preedit.isEmpty())
            y = std::max(y, layoutText({textRun(placeholder)}, s, width > 0 ? std::optional<double>(width) : std::nullopt,
                                       std::nullopt)
                                ->size.height);
        x.contentH = std::max(y, x.lineH);
        x.contentW = w;
        x.geometryValid = true;
    }

    // The layout for the frame the field has (before its first placement: unwrapped).
    void ensureGeometry(const Element& e, InputExtra& x) const {
        geometry(e, x, singleLine() ? 0 : textArea(e).width);
    }

    int visualLines(const Element& e, InputExtra& x) const {
        int n = 0;
        if (lazyLayout(x, x.layoutWidth)) {
            for (const auto& g : x.blocks) n += g.lines;
            return n;
        }
        for (int b = 0; b < x.store.lineCount(); ++b) n += std::max(1, para(e, x, b, x.layoutWidth).lines);
        return n;
    }

    std::pair<int, int> lineLimits(const Element& e) const {
        const Environment& env = *e.env;
        int mn = env.lineLimitReserves ? env.lineLimitMin : 0;
        int mx = env.lineLimitMax;
        mn = std::max(1, mn);
        if (mx > 0) mx = std::max(mx, mn);
        return {mn, mx};
    }

    double textWidthFor(double frameWidth) const {
        const EdgeInsets in = insets();
        return std::max(1.0, frameWidth - in.leading - in.trailing);
    }

    Size measure(Element& e, Proposal p, LayoutCtx&) const override {
        auto& x = e.ext<InputExtra>();
        const EdgeInsets in = insets();
        const bool finiteW = p.width && std::isfinite(*p.width);
        if (fieldKind == FieldKind::editor) {
            // Greedy: what is offered; the content's size only where nothing is.
            const double w = p.width ? *p.width : 200;
            if (p.height) return {w, *p.height};
            // A long document is not laid out again at every width a container tries: its
            // lines estimate its height until it is placed.
            const double tw = textWidthFor(std::isfinite(w) ? w : 200);
            if (x.store.lineCount() > 200 && !(x.geometryValid && x.layoutWidth == tw)) {
                const double lh = layoutText({textRun("Xg")}, style(e), std::nullopt, std::nullopt)->size.height;
                return {w, x.store.lineCount() * lh + in.top + in.bottom};
            }
            geometry(e, x, tw);
            return {w, x.contentH + in.top + in.bottom};
        }
        if (singleLine()) {
            geometry(e, x, 0);
            double natural = x.contentW + kCaretWidth;
            if (x.store.empty() && !placeholder.empty()) {
                TextStyle s = style(e);
                natural = std::max(natural, layoutText({textRun(placeholder)}, s, std::nullopt, std::nullopt)->size.width);
            }
            return {finiteW ? *p.width : std::ceil(natural), x.lineH};
        }
        // A vertical field: as wide as offered, as tall as its lines within the limits.
        double w = finiteW ? *p.width : 0;
        if (!finiteW) {
            geometry(e, x, 1e6);
            w = std::ceil(x.contentW + kCaretWidth);
        }
        geometry(e, x, textWidthFor(w));
        return {w, visibleHeight(e, x)};
    }

    double visibleHeight(const Element& e, InputExtra& x) const {
        auto [mn, mx] = lineLimits(e);
        const int lines = visualLines(e, x);
        double h = x.contentH;
        if (mx > 0 && lines > mx) h = mx * x.lineH;
        return std::max(h, mn * x.lineH);
    }

    Rect textArea(const Element& e) const {
        const EdgeInsets in = insets();
        settle(e);
        const Rect& f = e.frame;
        return {f.x + in.leading, f.y + in.top, std::max(0.0, f.width - in.leading - in.trailing),
                std::max(0.0, f.height - in.top - in.bottom)};
    }

    void place(Element& e, Rect r, LayoutCtx& l) const override {
        e.frame = r;
        auto& x = e.ext<InputExtra>();
        const Rect area = textArea(e);
        geometry(e, x, singleLine() ? 0 : area.width);
        clampScroll(e, x);
        if (x.keepCaretVisible && x.focused) revealCaret(e, x);
        x.keepCaretVisible = false;
        layOutInView(e, x);
        clampScroll(e, x);
        markChanges(e, x);
        if (Element* k = e.kid(0)) {
            Size s = detail::measure(*k, {area.width, singleLine() ? std::optional<double>() : std::optional<double>(area.height)}, l);
            s.width = std::min(s.width, area.width);
            const double y = singleLine() ? area.y + (area.height - s.height) / 2 : area.y;
            detail::place(*k, {envRtl(e) ? area.maxX() - s.width : area.x, y, s.width, s.height}, l);
        }
    }

    std::optional<double> baseline(Element& e, Size s, bool, LayoutCtx&) const override {
        auto& x = e.ext<InputExtra>();
        geometry(e, x, singleLine() ? 0 : textWidthFor(s.width));
        const double top = singleLine() ? (s.height - x.lineH) / 2 : insets().top;
        return top + x.ascent;
    }

    // ---- coordinates ----

    // The x of a paragraph's block inside the text area (leading-aligned by the layout direction).
    double pieceX(const Element& e, const Piece& piece, double areaW) const {
        return envRtl(e) ? areaW - piece.block->size.width : 0;
    }

    // Root-coordinate origin of piece k of a block's layout.
    QPointF pieceOrigin(const Element& e, InputExtra& x, int b, int k = 0) const {
        const Rect area = textArea(e);
        const ParaData& d = para(e, x, b, x.layoutWidth);
        const Piece& piece = laidPiece(e, x, b, d, k);
        double ox = area.x + pieceX(e, piece, area.width);
        double oy = area.y;
        if (singleLine()) {
            ox += x.scroll.x;
            oy += (area.height - x.lineH) / 2;
            if (piece.block->lines > 0) oy += (x.lineH - piece.block->size.height) / 2;
        } else {
            x.refreshTops();
            oy += (b < int(x.paraY.size()) ? x.paraY[std::size_t(b)] : 0) - x.scroll.y + piece.top;
        }
        return {ox, oy};
    }

    // The caret rectangle (root points) for a document position.
    Rect caretAt(const Element& e, InputExtra& x, int pos) const {
        const int b = x.store.lineOf(pos);
        bool composed = false;
        const ParaData& d = para(e, x, b, x.layoutWidth, &composed);
        const int k = d.pieceAt(pos - x.store.lineStart(b));
        const Piece& piece = laidPiece(e, x, b, d, k);
        const QPointF o = pieceOrigin(e, x, b, k);
        int at = pos - x.store.lineStart(b) - piece.start;
        const int caret = x.store.positionInLine();
        if (composed && d.pieceAt(caret) == k)
            at += x.preeditCursor < 0 ? int(x.preedit.size()) : std::min(int(x.preedit.size()), x.preeditCursor);
        if (piece.block->lines == 0) {
            const Rect a = textArea(e);
            return {envRtl(e) ? a.maxX() - kCaretWidth : a.x, o.y(), kCaretWidth, x.lineH};
        }
        const QTextLayout& l = *piece.block->layout;
        QTextLine line = l.lineForTextPosition(at);
        if (!line.isValid() || line.lineNumber() >= piece.block->lines) line = l.lineAt(piece.block->lines - 1);
        const double cx = line.cursorToX(at);
        const LineBox& box = piece.block->lineBoxes[std::size_t(line.lineNumber())];
        return {o.x() + cx - kCaretWidth / 2, o.y() + box.top, kCaretWidth, box.height()};
    }

    // The document position nearest a point (root points).
    int positionAt(const Element& e, InputExtra& x, Point p) const {
        int b = 0;
        double cy = 0;
        if (!singleLine()) {
            x.refreshTops();
            cy = p.y - textArea(e).y + x.scroll.y;
            auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), cy);
            const int n = std::max(0, int(it - x.paraY.begin()) - 1);
            b = std::min(n, x.store.lineCount() - 1);
        }
        const ParaData& d = para(e, x, b, x.layoutWidth);
        x.refreshTops();
        const int k = singleLine() ? 0 : d.pieceAtY(cy - x.paraY[std::size_t(b)]);
        const Piece& piece = laidPiece(e, x, b, d, k);
        const int start = x.store.lineStart(b);
        if (piece.block->lines == 0) return start;
        const QPointF o = pieceOrigin(e, x, b, k);
        const QTextLayout& l = *piece.block->layout;
        QTextLine line = l.lineAt(0);
        for (int i = 0; i < piece.block->lines; ++i) {
            QTextLine li = l.lineAt(i);
            if (p.y - o.y() >= piece.block->lineBoxes[std::size_t(i)].top) line = li;
        }
        int at = line.xToCursor(p.x - o.x());
        // The end of a piece that is not the last is the start of the next one, shown a line below.
        at = std::clamp(at, 0, d.lastPiece(k) ? x.store.lineLength(b) - piece.start : piece.length - 1);
        return start + piece.start + at;
    }

    void clampScroll(const Element& e, InputExtra& x) const {
        const Rect area = textArea(e);
        if (singleLine()) {
            const Piece& piece = para(e, x, 0, x.layoutWidth).pieces.front();
            const double w = piece.block->size.width + kCaretWidth;
            if (w <= area.width) {
                x.scroll.x = 0;
            } else {
                const double px = pieceX(e, piece, area.width);
                x.scroll.x = std::clamp(x.scroll.x, area.width - px - w, -px + (envRtl(e) ? kCaretWidth : 0));
            }
            x.scroll.y = 0;
            return;
        }
        x.scroll.x = 0;
        x.scroll.y = std::clamp(x.scroll.y, 0.0, std::max(0.0, x.contentH - area.height));
    }

    void revealCaret(const Element& e, InputExtra& x) const {
        const Rect area = textArea(e);
        for (int pass = 0; pass < 2; ++pass) {
            const Rect c = caretAt(e, x, x.store.position());
            if (singleLine()) {
                if (c.x < area.x) x.scroll.x += area.x - c.x;
                else if (c.maxX() > area.maxX()) x.scroll.x -= c.maxX() - area.maxX();
            } else {
                if (c.y < area.y) x.scroll.y -= area.y - c.y;
                else if (c.maxY() > area.maxY()) x.scroll.y += c.maxY() - area.maxY();
            }
            clampScroll(e, x);
        }
    }

    // ---- drawing ----

    bool caretShown(const Element& e, const InputExtra& x) const {
        if (!x.focused || !e.env->enabled || x.store.hasSelection()) return false;
        if (e.env->reduceMotion) return true;
        const double t = e.graph->nowSeconds() - x.blinkStart;
        return t < 0 || std::fmod(t, 1.0) < 0.5;
    }

    // Each piece of text the text area shows, in order, with the selection drawn behind it
    // (`selected`: whether the selection reaches the piece): f(piece, origin, selected, rects).
    template <class F>
    void forEachShownPiece(Element& e, InputExtra& x, F&& f) const {
        const Rect area = textArea(e);
        const int selA = x.store.selectionStart(), selB = x.store.selectionEnd();
        int b = 0;
        if (!singleLine()) x.refreshTops();
        if (!singleLine() && !x.paraY.empty()) {
            // Start at the first paragraph in view.
            auto it = std::upper_bound(x.paraY.begin(), x.paraY.end(), x.scroll.y);
            const int n = std::max(0, int(it - x.paraY.begin()) - 1);
            b = std::min(n, x.store.lineCount() - 1);
        }
        std::vector<QRectF> sel;
        for (; b < x.store.lineCount(); ++b) {
            const ParaData& pd = para(e, x, b, x.layoutWidth);
            const QPointF top = pieceOrigin(e, x, b);
            if (top.y() > area.maxY() + 1 && !singleLine()) break;
            if (top.y() + pd.height < area.y - 1) continue;
            const int be = x.store.lineStart(b) + x.store.lineLength(b);
            const int first = singleLine() ? 0 : pd.pieceAtY(area.y - 1 - top.y());
            for (int k = first; k < int(pd.pieces.size()); ++k) {
                const Piece& piece = laidPiece(e, x, b, pd, k);
                const QPointF o = pieceOrigin(e, x, b, k);
                if (o.y() > area.maxY() + 1 && !singleLine()) break;
                // The selection, line by line.
                const int bs = x.store.lineStart(b) + piece.start;
                const int pe = pd.lastPiece(k) ? be : bs + piece.length;
                const bool last = pd.lastPiece(k);
                const bool selected = selA != selB && selA <= pe && selB >= bs && x.focused;
                sel.clear();
                if (selected) {
                    const QTextLayout& l = *piece.block->layout;
                    for (int i = 0; i < piece.block->lines; ++i) {
                        QTextLine line = l.lineAt(i);
                        const int ls = line.textStart(), le = line.textStart() + line.textLength();
                        const int a = std::max(selA - bs, ls), z = std::min(selB - bs, le);
                        const bool breakSelected = last && selB > be && i == piece.block->lines - 1;
                        if (a > z || (a == z && !breakSelected)) continue;
                        double x1 = line.cursorToX(a), x2 = line.cursorToX(z);
                        if (x1 > x2) std::swap(x1, x2);
                        if (breakSelected) x2 += 4;  // the paragraph break
                        const LineBox& box = piece.block->lineBoxes[std::size_t(i)];
                        sel.emplace_back(o.x() + x1, o.y() + box.top, std::max(2.0, x2 - x1), box.height());
                    }
                    if (piece.block->lines == 0 && selB > be) sel.emplace_back(o.x(), o.y(), 4, x.lineH);
                }
                f(piece, o, selected, sel);
            }
        }
    }

    void draw(const Element& e, DrawList& d) const override {
        auto* xp = e.extIf<InputExtra>();
        if (!xp) return drawKids(e, d);
        auto& x = *xp;
        auto& me = const_cast<Element&>(e);
        const Rect& f = e.frame;
        if (fieldKind == FieldKind::editor && !traits(e).backgroundHidden) {
            QPainterPath bg;
            bg.addRect(QRectF(f.x, f.y, f.width, f.height));
            d.fill(bg, QBrush(qcolor(kEditorBackground, e.env->colorScheme)));
        }
        QPainterPath clip;
        clip.addRect(QRectF(f.x, f.y, f.width, f.height));
        d.save();
        d.clip(clip, f);
        QColor fg = resolveForeground(*e.env);
        if (!e.env->enabled) fg.setAlphaF(fg.alphaF() * 0.5);
        const QColor tint = qcolor(e.env->tint, e.env->colorScheme);
        QColor selectionColor = tint;
        selectionColor.setAlphaF(0.25);
        forEachShownPiece(me, x, [&](const Piece& piece, QPointF o, bool selected, const std::vector<QRectF>& rects) {
            // Selection behind the text.
            if (selected) {
                QPainterPath sel;
                for (const QRectF& r : rects) sel.addRect(r);
                d.fill(sel, QBrush(selectionColor));
            }
            if (piece.block->lines > 0) d.text(piece.block, o, fg);
        });
        drawKids(e, d);
        if (caretShown(e, x)) {
            const Rect c = caretAt(me, x, x.store.position());
            QPainterPath p;
            p.addRoundedRect(QRectF(c.x, c.y, c.width, c.height), 1, 1);
            d.fill(p, QBrush(tint));
        }
        d.restore();
    }

    // Marks what the field will show otherwise than it did when it was last placed: a piece of
    // text changed, moved or selected otherwise, and the caret where it was and where it is. A
    // field scrolled, resized or laid out in another style is marked whole; one that only moved
    // was marked (or had its pixels moved) by the graph. Places are kept from the frame's origin.
    void markChanges(Element& e, InputExtra& x) const {
        auto& g = graphOf(e);
        const Rect& f = e.frame;
        const QPointF from(f.x, f.y);
        InputExtra::Shown now;
        now.valid = true;
        now.size = {f.width, f.height};
        now.scroll = x.scroll;
        now.generation = x.generation;
        const Rect c = caretAt(e, x, x.store.position());
        now.caret = {c.x - f.x, c.y - f.y, c.width, c.height};
        forEachShownPiece(e, x, [&](const Piece& piece, QPointF o, bool selected, const std::vector<QRectF>& rects) {
            InputExtra::ShownPiece shown{piece.block, o - from, selected, rects};
            for (QRectF& r : shown.selection) r.translate(-from);
            now.pieces.push_back(std::move(shown));
        });
        InputExtra::Shown was = std::exchange(x.shown, std::move(now));
        const InputExtra::Shown& is = x.shown;
        if (!was.valid) return;  // the field's first placing marks all of it
        if (!(was.size == is.size) || !(was.scroll == is.scroll) || was.generation != is.generation) {
            g.addDamage(f);
            return;
        }
        // Whole rows of the field, with a point to spare for glyphs reaching out of their lines;
        // nothing it draws reaches past its frame, which clips it.
        const auto rows = [&](double top, double height) {
            const double y0 = std::max(0.0, top - 1), y1 = std::min(f.height, top + height + 1);
            if (y1 > y0) g.markDamaged({f.x, f.y + y0, f.width, y1 - y0});
        };
        const auto rowsOf = [&](const InputExtra::ShownPiece& p) { rows(p.origin.y(), p.block->size.height); };
        std::vector<bool> kept(was.pieces.size(), false);
        for (const auto& p : is.pieces) {
            std::size_t same = was.pieces.size(), edited = same;  // edited: the same place, other text
            for (std::size_t i = 0; i < was.pieces.size() && same == was.pieces.size(); ++i) {
                const auto& o = was.pieces[i];
                if (kept[i] || o.origin != p.origin || o.selected != p.selected || o.selection != p.selection) continue;
                if (o.block == p.block) same = i;
                else if (edited == was.pieces.size()) edited = i;
            }
            if (same < was.pieces.size()) {
                kept[same] = true;
            } else if (edited < was.pieces.size()) {
                kept[edited] = true;
                if (auto part = changedLines(*was.pieces[edited].block, *p.block)) rows(p.origin.y() + part->y, part->height);
            } else {
                rowsOf(p);
            }
        }
        for (std::size_t i = 0; i < was.pieces.size(); ++i)
            if (!kept[i]) rowsOf(was.pieces[i]);
        if (x.focused || was.caret != is.caret) {
            rows(was.caret.y, was.caret.height);
            rows(is.caret.y, is.caret.height);
        }
    }

    // ---- pointer ----

    void tap(Element& e) const override {
        auto& x = e.ext<InputExtra>();
        auto& g = graphOf(e);
        const Point p = g.touch.last;
        const double now = e.graph->nowSeconds();
        const bool twice = now - x.lastTapTime < kDoubleTapSeconds && std::hypot(p.x - x.lastTapPoint.x, p.y - x.lastTapPoint.y) < 12;
        x.lastTapTime = twice ? -10 : now;
        x.lastTapPoint = p;
        commitPreedit(e, x);
        const int pos = positionAt(e, x, p);
        x.store.setPosition(pos);
        if (twice) selectWord(x);
        changedCursor(e, x);
    }

    static void selectWord(InputExtra& x) {
        const int b = x.store.cursorLine();
        const QString& t = x.store.lineText(b);
        const int at = x.store.positionInLine();
        if (t.isEmpty()) return;
        QTextBoundaryFinder f(QTextBoundaryFinder::Word, t);
        f.setPosition(std::min(at, int(t.size())));
        int start = f.isAtBoundary() && (f.boundaryReasons() & QTextBoundaryFinder::StartOfItem) ? at : f.toPreviousBoundary();
        if (start < 0) start = 0;
        f.setPosition(start);
        int end = f.toNextBoundary();
        if (end < 0) end = int(t.size());
        const int lineStart = x.store.lineStart(b);
        x.store.setPosition(lineStart + start);
        x.store.setPosition(lineStart + end, true);
    }

    bool overflows(const Element& e, const InputExtra& x) const {
        return !singleLine() && x.contentH > textArea(e).height + 0.5;
    }
    bool dragAccepts(Element& e, Size t) const override {
        auto& x = e.ext<InputExtra>();
        if (!e.env->enabled) return false;
        const bool vertical = std::abs(t.height) >= std::abs(t.width);
        // A focused field selects under the finger; a single line leaves vertical drags to the
        // scroll view around it.
        if (x.focused) return !singleLine() || !vertical;
        return overflows(e, x) && vertical;
    }
    void dragChanged(Element& e, const DragValue& v) const override {
        auto& x = e.ext<InputExtra>();
        if (!x.dragging) {
            x.dragging = true;
            x.dragSelects = x.focused;
            x.dragStartScroll = x.scroll.y;
            if (x.dragSelects) {
                commitPreedit(e, x);
                x.store.setPosition(positionAt(e, x, v.startLocation));
            }
        }
        if (x.dragSelects) {
            x.store.setPosition(positionAt(e, x, v.location), true);
            x.keepCaretVisible = true;
            changedCursor(e, x);
        } else {
            x.scroll.y = x.dragStartScroll - v.translation.height;
            clampScroll(e, x);
            e.invalidateLayout();
        }
    }
    void dragEnded(Element& e, const DragValue& v) const override {
        dragChanged(e, v);
        e.ext<InputExtra>().dragging = false;
    }
    bool scrollBy(Element& e, double, double dy) const override {
        auto& x = e.ext<InputExtra>();
        if (singleLine() || !overflows(e, x)) return false;
        if (dy == 0) return true;
        const double before = x.scroll.y;
        x.scroll.y += dy;
        clampScroll(e, x);
        e.invalidateLayout();
        return before != x.scroll.y;
    }

    // ---- editing ----

    void changedCursor(Element& e, InputExtra& x) const {
        x.blinkStart = e.graph->nowSeconds();
        x.keepCaretVisible = true;
        e.invalidateLayout(false);  // placing it marks what it shows otherwise (markChanges)
        scheduleBlink(e, x);
        notifyInputMethod(e);
    }

    void changedText(Element& e, InputExtra& x) const {
        x.geometryValid = false;
        if (!x.mirrors) {
            x.mirrors = true;
            std::string().swap(x.synced);
        }
        text.set(x.store.utf8());
        changedCursor(e, x);
        // The placeholder comes and goes with the text; the bound value is the store's now.
        showPlaceholder(e, x);
    }

    void scheduleBlink(Element& e, InputExtra& x) const {
        auto& g = graphOf(e);
        if (x.blinkTimer) g.cancelTimer(x.blinkTimer);
        x.blinkTimer = 0;
        if (!x.focused || e.env->reduceMotion) return;
        const double t = e.graph->nowSeconds() - x.blinkStart;
        const double next = (std::floor(std::max(0.0, t) / 0.5) + 1) * 0.5 - t;
        std::weak_ptr<int> alive = e.life;
        Element* self = &e;
        x.blinkTimer = g.schedule(next, [alive, self] {
            if (alive.expired() || self->disposed) return;
            auto* n = inputNodeOf(*self);
            auto* xx = self->extIf<InputExtra>();
            if (!n || !xx) return;
            xx->blinkTimer = 0;
            // Only the caret is painted again.
            graphOf(*self).addDamage(n->caretAt(*self, *xx, xx->store.position()));
            self->graph->requestFrame();
            n->scheduleBlink(*self, *xx);
        });
    }

    void commitPreedit(Element& e, InputExtra& x) const {
        if (x.preedit.isEmpty()) return;
        QString p = x.preedit;
        x.preedit.clear();
        insert(e, x, p, false);
    }

    // Inserts text at the cursor (replacing the selection). Typed text goes in as it was typed:
    // capitalisation is a hint for an on-screen keyboard (the input method), never applied to keys.
    void insert(Element& e, InputExtra& x, QString s, bool typed) const {
        if (traits(e).readOnly) return;
        if (singleLine()) {
            s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
            for (QChar& c : s)
                if (isParagraphBreak(c)) c = QChar(' ');
            const std::size_t kept = scalarCount(x.store.utf8()) - scalarCount(x.store.selectedText());
            const std::size_t room = kept >= kSingleLineCharacterLimit ? 0 : kSingleLineCharacterLimit - kept;
            if (scalarCount(s) > room) s = firstScalars(s, room);
        } else {
            s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
        if (s.isEmpty() && !x.store.hasSelection()) return;
        // Typing runs together into one undo step; a paste or a commit is a step of its own.
        if (!typed) x.store.beginEditBlock();
        x.store.insertText(s);
        if (!typed) x.store.endEditBlock();
        changedText(e, x);
    }

    bool removeSelectionOr(Element& e, InputExtra& x, TextStore::Move op) const {
        if (traits(e).readOnly) return false;
        if (!x.store.hasSelection()) {
            const int before = x.store.position();
            x.store.move(op, true);
            if (x.store.position() == before) return false;
        }
        x.store.removeSelectedText();
        changedText(e, x);
        return true;
    }

    // Visual left/right by one character (or word), following the paragraph's layout.
    void moveHorizontally(Element& e, InputExtra& x, bool right, bool word, bool extend) const {
        using Move = TextStore::Move;
        const int b = x.store.cursorLine();
        const int lineStart = x.store.lineStart(b);
        const ParaData& d = para(e, x, b, x.layoutWidth);
        if (x.store.hasSelection() && !extend) {
            // Collapse to the visually left or right end.
            const Rect a = caretAt(e, x, x.store.selectionStart()), z = caretAt(e, x, x.store.selectionEnd());
            const bool startIsLeft = a.x <= z.x;
            const int pos = (right == startIsLeft) ? x.store.selectionEnd() : x.store.selectionStart();
            x.store.setPosition(pos);
            return;
        }
        if (fieldKind == FieldKind::secure || word) {
            // Bullets run left to right; words move logically in the paragraph's direction.
            const bool forward = fieldKind == FieldKind::secure ? right : (right != d.rtl);
            x.store.move(forward ? (word ? Move::nextWord : Move::nextCharacter) : (word ? Move::previousWord : Move::previousCharacter),
                         extend);
            return;
        }
        const int at = x.store.positionInLine();
        const int k = d.pieceAt(at);
        const Piece& piece = laidPiece(e, x, b, d, k);
        const QTextLayout& l = *piece.block->layout;
        const int local = at - piece.start;
        int next = local;
        if (piece.block->lines > 0) next = right ? l.rightCursorPosition(local) : l.leftCursorPosition(local);
        if (next != local) {
            x.store.setPosition(lineStart + piece.start + next, extend);
            return;
        }
        const bool forward = right != d.rtl;
        // At the visual end of a piece: on into the neighbouring piece, as across a wrapped line.
        if (forward && !d.lastPiece(k)) {
            x.store.setPosition(lineStart + d.pieces[std::size_t(k) + 1].start, extend);
            x.store.move(Move::nextCharacter, extend);
            return;
        }
        if (!forward && k > 0) {
            x.store.setPosition(lineStart + piece.start, extend);
            x.store.move(Move::previousCharacter, extend);
            return;
        }
        // At the visual end of the paragraph: on to the neighbouring one.
        if (forward && b + 1 < x.store.lineCount()) x.store.setPosition(lineStart + x.store.lineLength(b) + 1, extend);
        else if (!forward && b > 0) x.store.setPosition(lineStart - 1, extend);
    }

    void moveVertically(Element& e, InputExtra& x, int lines, bool extend) const {
        if (singleLine()) {
            x.store.move(lines < 0 ? TextStore::Move::start : TextStore::Move::end, extend);
            return;
        }
        const Rect c = caretAt(e, x, x.store.position());
        const double lh = x.lineH;
        Point target{c.x + kCaretWidth / 2, lines < 0 ? c.y - lh * (-lines) + lh / 2 : c.maxY() + lh * (lines - 1) + lh / 2};
        const Rect area = textArea(e);
        int pos;
        if (target.y < area.y - x.scroll.y) pos = 0;
        else if (target.y > area.y - x.scroll.y + x.contentH) pos = x.store.size();
        else pos = positionAt(e, x, target);
        x.store.setPosition(pos, extend);
    }

    void lineEdge(Element& e, InputExtra& x, bool end, bool extend) const {
        const int b = x.store.cursorLine();
        const int lineStart = x.store.lineStart(b);
        const ParaData& d = para(e, x, b, x.layoutWidth);
        const Piece& piece = laidPiece(e, x, b, d, d.pieceAt(x.store.positionInLine()));
        if (piece.block->lines == 0) return;
        QTextLine line = piece.block->layout->lineForTextPosition(x.store.positionInLine() - piece.start);
        if (!line.isValid()) return;
        int at = piece.start + (end ? line.textStart() + line.textLength() : line.textStart());
        // A wrapped line's end sits before the space it broke at.
        if (end && at > piece.start + line.textStart() && at < x.store.lineLength(b) &&
            x.store.at(lineStart + at - 1).isSpace())
            --at;
        x.store.setPosition(lineStart + at, extend);
    }

    bool handleKey(Element& e, int k, const std::string& utf8, int mods) const {
        auto& x = e.ext<InputExtra>();
        if (!e.env->enabled) return true;
        const bool shift = mods & KeyModifier::shift;
        const bool command = (mods & KeyModifier::control) || (mods & KeyModifier::meta);
        const bool alt = mods & KeyModifier::alt;
        ensureGeometry(e, x);
        if (command) {
            switch (k) {
            case Key::a:
                commitPreedit(e, x);
                x.store.selectAll();
                changedCursor(e, x);
                return true;
            case Key::c:
            case Key::x:
                if (fieldKind == FieldKind::secure || !x.store.hasSelection()) return true;
                QGuiApplication::clipboard()->setText(x.store.selectedText());
                if (k == Key::x && !traits(e).readOnly) {
                    x.store.removeSelectedText();
                    changedText(e, x);
                }
                return true;
            case Key::v: {
                commitPreedit(e, x);
                const QString clip = QGuiApplication::clipboard()->text();
                if (!clip.isEmpty()) insert(e, x, clip, false);
                return true;
            }
            case Key::z:
                commitPreedit(e, x);
                if (traits(e).readOnly) return true;
                if (shift) x.store.redo();
                else x.store.undo();
                changedText(e, x);
                return true;
            case Key::y:
                if (traits(e).readOnly) return true;
                x.store.redo();
                changedText(e, x);
                return true;
            case Key::backspace:
                removeSelectionOr(e, x, TextStore::Move::previousWord);
                return true;
            case Key::home:
            case Key::end:
                x.store.move(k == Key::home ? TextStore::Move::start : TextStore::Move::end, shift);
                changedCursor(e, x);
                return true;
            case Key::left:
            case Key::right:
                moveHorizontally(e, x, k == Key::right, true, shift);
                changedCursor(e, x);
                return true;
            default:
                return true;  // other shortcuts type nothing
            }
        }
        switch (k) {
        case Key::return_:
        case Key::enter:
            commitPreedit(e, x);
            // A multi-line field submits on Return only when it has a submit action, and
            // Shift+Return always adds a line; an editor always adds one.
            if (fieldKind == FieldKind::editor || (axis == Axis::vertical && (shift || !hasSubmit(e)))) {
                insert(e, x, QStringLiteral("\n"), false);
            } else {
                submit(e);
            }
            return true;
        case Key::backspace:
            if (!x.preedit.isEmpty()) return true;
            removeSelectionOr(e, x, TextStore::Move::previousCharacter);
            return true;
        case Key::delete_:
            removeSelectionOr(e, x, TextStore::Move::nextCharacter);
            return true;
        case Key::left:
        case Key::right:
            commitPreedit(e, x);
            moveHorizontally(e, x, k == Key::right, alt, shift);
            changedCursor(e, x);
            return true;
        case Key::up:
        case Key::down:
        case Key::pageUp:
        case Key::pageDown: {
            commitPreedit(e, x);
            const int page = std::max(1, int(textArea(e).height / std::max(1.0, x.lineH)) - 1);
            const int n = (k == Key::up) ? -1 : (k == Key::down) ? 1 : (k == Key::pageUp ? -page : page);
            moveVertically(e, x, n, shift);
            changedCursor(e, x);
            return true;
        }
        case Key::home:
        case Key::end:
            commitPreedit(e, x);
            lineEdge(e, x, k == Key::end, shift);
            changedCursor(e, x);
            return true;
        case Key::tab:
            if (fieldKind == FieldKind::editor) insert(e, x, QStringLiteral("\t"), false);
            return true;
        case Key::escape:
            return true;
        default:
            break;
        }
        QString t = QString::fromStdString(utf8);
        t.remove(QChar('\r'));
        bool printable = !t.isEmpty();
        for (QChar c : t)
            if (c.category() == QChar::Other_Control && c != QChar('\t')) printable = false;
        if (!printable) return true;
        commitPreedit(e, x);
        insert(e, x, t, true);
        return true;
    }

    static bool hasSubmit(const Element& e) {
        for (const auto& o : e.env->objects)
            if (*o.type == typeid(SubmitEntry)) return true;
        return false;
    }
    void submit(Element& e) const {
        // Focus goes first, so that an action may move it on to another field; a field whose
        // focus the screen binds keeps it unless the screen moves it (the next command is typed
        // at once).
        auto& g = graphOf(e);
        if (g.focused == &e && !focusLink(e)) g.setFocus(nullptr);
        std::vector<std::function<void()>> actions;
        for (auto it = e.env->objects.rbegin(); it != e.env->objects.rend(); ++it)
            if (*it->type == typeid(SubmitEntry)) actions.push_back(static_cast<SubmitEntry*>(it->object.get())->action);
        for (auto& a : actions)
            if (a) a();
    }

    bool inputMethod(Element& e, const InputMethodEvent& ev) const {
        auto& x = e.ext<InputExtra>();
        if (!e.env->enabled || traits(e).readOnly) return false;
        ensureGeometry(e, x);
        x.preedit.clear();
        x.geometryValid = false;
        if (!ev.commit.empty() || ev.replaceLength != 0) {
            if (ev.replaceLength != 0 && !x.store.hasSelection()) {
                const int at = x.store.position();
                const int from = std::clamp(at + ev.replaceStart, 0, x.store.size());
                const int to = std::clamp(from + ev.replaceLength, 0, x.store.size());
                x.store.setPosition(from);
                x.store.setPosition(to, true);
            }
            insert(e, x, QString::fromStdString(ev.commit), false);
        }
        x.preedit = QString::fromStdString(ev.preedit);
        x.preeditCursor = ev.preeditCursor;
        // The placeholder hides while composing.
        showPlaceholder(e, x);
        changedCursor(e, x);
        return true;
    }
};

const InputNode* inputNodeOf(const Element& e) { return dynamic_cast<const InputNode*>(e.node.get()); }

View makeInput(FieldKind kind, Axis axis, std::string placeholder, Binding<std::string> text) {
    auto n = std::make_shared<InputNode>();
    n->fieldKind = kind;
    n->axis = kind == FieldKind::editor ? Axis::vertical : axis;
    n->placeholder = std::move(placeholder);
    n->text = std::move(text);
    return View(std::shared_ptr<const Node>(std::move(n)));
}

}  // namespace

// ---- hooks called by the graph ----

void focusMoved(Graph& g, Element* old, Element* now) {
    auto& m = g.impl();
    if (old && !old->disposed) {
        if (const InputNode* n = inputNodeOf(*old)) {
            auto& x = old->ext<InputExtra>();
            n->commitPreedit(*old, x);
            x.focused = false;
            if (x.blinkTimer) m.cancelTimer(x.blinkTimer);
            x.blinkTimer = 0;
            old->invalidateLayout();
            if (auto* f = old->env->find<FocusEntry>()) f->link->lost();
        }
    }
    const InputNode* n = now ? inputNodeOf(*now) : nullptr;
    if (n) {
        auto& x = now->ext<InputExtra>();
        x.focused = true;
        x.blinkStart = g.nowSeconds();
        x.keepCaretVisible = true;
        now->invalidateLayout();
        n->scheduleBlink(*now, x);
        if (auto* f = now->env->find<FocusEntry>()) f->link->gained();
        addFocusGraph(&g);
    } else {
        removeFocusGraph(&g);
    }
    if (m.inputMethodObserver) m.inputMethodObserver();
    g.requestFrame();
}

bool textInputTakesTab(const Element& e) {
    const InputNode* n = inputNodeOf(e);
    return n && n->fieldKind == FieldKind::editor;
}

bool textInputKey(Element& focused, int key, const std::string& text, int modifiers) {
    const InputNode* n = inputNodeOf(focused);
    return n && n->handleKey(focused, key, text, modifiers);
}

bool textInputMethod(Element& focused, const InputMethodEvent& ev) {
    const InputNode* n = inputNodeOf(focused);
    return n && n->inputMethod(focused, ev);
}

bool textInputQuery(const Element& focusedIn, InputMethodQuery& q) {
    const InputNode* n = inputNodeOf(focusedIn);
    if (!n) return false;
    auto& e = const_cast<Element&>(focusedIn);
    auto& x = e.ext<InputExtra>();
    n->ensureGeometry(e, x);
    const Traits t = n->traits(e);
    q.enabled = e.env->enabled && !t.readOnly;  // no keyboard for a field that takes no input
    q.cursorRect = n->caretAt(e, x, x.store.position());
    const int b = x.store.cursorLine();
    const int lineStart = x.store.lineStart(b);
    const bool secure = n->fieldKind == FieldKind::secure;
    const QString para = secure ? QString() : x.store.lineText(b);
    q.surroundingText = para.toStdString();
    q.cursorPosition = secure ? 0 : int(scalarCount(para, x.store.position() - lineStart));
    q.anchorPosition = secure ? 0 : int(scalarCount(para, std::clamp(x.store.anchor() - lineStart, 0, int(para.size()))));
    // A document's own selection, with its paragraph separators.
    q.selectedText = secure ? std::string() : x.store.selectedText().replace(QChar('\n'), QChar::ParagraphSeparator).toStdString();
    int h = Qt::ImhNone;
    switch (t.keyboard) {
    case KeyboardType::asciiCapable: h |= Qt::ImhLatinOnly; break;
    case KeyboardType::numberPad: h |= Qt::ImhDigitsOnly; break;
    case KeyboardType::decimalPad: h |= Qt::ImhFormattedNumbersOnly; break;
    case KeyboardType::phonePad: h |= Qt::ImhDialableCharactersOnly; break;
    case KeyboardType::emailAddress: h |= Qt::ImhEmailCharactersOnly; break;
    case KeyboardType::URL: h |= Qt::ImhUrlCharactersOnly; break;
    default: break;
    }
    if (t.content == TextContentType::oneTimeCode) h |= Qt::ImhDigitsOnly;
    if (t.autocap == TextInputAutocapitalization::never) h |= Qt::ImhNoAutoUppercase;
    if (t.autocap == TextInputAutocapitalization::characters) h |= Qt::ImhPreferUppercase;
    if (t.autocorrectionDisabled) h |= Qt::ImhNoPredictiveText;
    if (secure) h |= Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase;
    if (!n->singleLine()) h |= Qt::ImhMultiLine;
    q.hints = h;
    switch (t.submit) {
    case SubmitLabel::return_: q.enterKey = Qt::EnterKeyReturn; break;
    case SubmitLabel::done: q.enterKey = Qt::EnterKeyDone; break;
    case SubmitLabel::go:
    case SubmitLabel::join: q.enterKey = Qt::EnterKeyGo; break;
    case SubmitLabel::send: q.enterKey = Qt::EnterKeySend; break;
    case SubmitLabel::search: q.enterKey = Qt::EnterKeySearch; break;
    case SubmitLabel::next:
    case SubmitLabel::continue_: q.enterKey = Qt::EnterKeyNext; break;
    }
    if (n->fieldKind == FieldKind::editor) q.enterKey = Qt::EnterKeyReturn;
    return true;
}

void scrollDragged(Element& scroll, bool ended, Size translation) {
    const auto mode = scrollDismissesKeyboardOf(*scroll.env);
    auto& g = graphOf(scroll);
    if (!g.focused || !inputNodeOf(*g.focused)) return;
    // Immediately: as soon as the drag starts. Interactively: when the drag ends pulling down
    // towards the keyboard.
    if ((mode == ScrollDismissesKeyboardMode::immediately && !ended) ||
        (mode == ScrollDismissesKeyboardMode::interactively && ended && translation.height > 0))
        g.setFocus(nullptr);
}

// The harness reads fields through these.
const Element* findTextInput(const Element& e) {
    if (inputNodeOf(e)) return &e;
    for (const auto& k : e.kids)
        if (k)
            if (const Element* f = findTextInput(*k)) return f;
    return nullptr;
}

bool isTextInput(const Element& e) { return inputNodeOf(e) != nullptr; }

bool textInputMatches(const Element& e, const std::string& s) {
    const InputNode* n = inputNodeOf(e);
    if (!n) return false;
    return n->placeholder == s || n->text.get() == s;
}

bool textFieldInfo(const Element& in, TextFieldInfo& info) {
    const InputNode* n = inputNodeOf(in);
    if (!n) return false;
    auto& e = const_cast<Element&>(in);
    auto& x = e.ext<InputExtra>();
    n->ensureGeometry(e, x);
    const Traits t = n->traits(e);
    info.kind = n->fieldKind;
    info.axis = n->axis;
    info.text = n->text.get();
    const std::string& raw = x.store.utf8();
    info.displayed = n->fieldKind == FieldKind::secure ? QString(x.store.size(), QChar(0x2022)).toStdString() : raw;
    info.placeholder = n->placeholder;
    info.placeholderShown = !n->placeholder.empty() && x.store.empty() && x.preedit.isEmpty();
    info.focused = graphOf(e).focused == &e;
    const auto scalarsTo = [&](int pos) { return scalarCount(raw, x.store.utf8Offset(pos)); };
    info.selectionStart = scalarsTo(x.store.selectionStart());
    info.selectionEnd = scalarsTo(x.store.selectionEnd());
    info.cursor = scalarsTo(x.store.position());
    info.selectedText = n->fieldKind == FieldKind::secure ? std::string() : x.store.selectedText().toStdString();
    info.preedit = x.preedit.toStdString();
    info.autocapitalization = t.autocap;
    info.autocorrectionDisabled = t.autocorrectionDisabled || n->fieldKind == FieldKind::secure;
    info.keyboardType = t.keyboard;
    info.textContentType = t.content;
    info.submitLabel = t.submit;
    info.backgroundHidden = t.backgroundHidden;
    info.lines = n->visualLines(e, x);
    info.visibleLines = std::max(1, int(std::lround(n->textArea(e).height / std::max(1.0, x.lineH))));
    if (n->fieldKind == FieldKind::editor) info.visibleLines = std::min(info.visibleLines, info.lines);
    info.rightToLeft = n->para(e, x, 0, x.layoutWidth).rtl;
    info.caretRect = n->caretAt(e, x, x.store.position());
    info.caretVisible = n->caretShown(e, x);
    info.scrollOffset = x.scroll;
    return true;
}

}  // namespace detail

using namespace detail;

View TextField(std::string placeholder, Binding<std::string> text, Axis axis) {
    return makeInput(FieldKind::field, axis, std::move(placeholder), std::move(text));
}
View SecureField(std::string placeholder, Binding<std::string> text) {
    return makeInput(FieldKind::secure, Axis::horizontal, std::move(placeholder), std::move(text));
}
View TextEditor(Binding<std::string> text) { return makeInput(FieldKind::editor, Axis::vertical, {}, std::move(text)); }

void resignFocus() {
    const auto graphs = focusGraphs();
    for (Graph* g : graphs) g->impl().setFocus(nullptr);
}

Visibility scrollContentBackgroundOf(const Environment& env) {
    if (auto* x = env.find<BackgroundEntry>()) return x->value;
    return Visibility::automatic;
}
ScrollDismissesKeyboardMode scrollDismissesKeyboardOf(const Environment& env) {
    if (auto* x = env.find<DismissEntry>()) return x->value;
    return ScrollDismissesKeyboardMode::automatic;
}

View View::onSubmit(std::function<void()> action) const { return withEntry(*this, SubmitEntry{std::move(action)}); }
View View::submitLabel(SubmitLabel l) const { return withEntry(*this, SubmitLabelEntry{l}); }
View View::keyboardType(KeyboardType k) const { return withEntry(*this, KeyboardEntry{k}); }
View View::textInputAutocapitalization(TextInputAutocapitalization c) const { return withEntry(*this, AutocapEntry{c}); }
View View::autocorrectionDisabled(bool d) const { return withEntry(*this, AutocorrectEntry{d}); }
View View::textContentType(TextContentType t) const { return withEntry(*this, ContentTypeEntry{t}); }
View View::focusedLink(std::shared_ptr<const FocusLink> link) const { return withEntry(*this, FocusEntry{std::move(link)}); }
View View::focused(FocusState<bool> f) const {
    struct Link final : FocusLink {
        std::shared_ptr<platform::Field<bool>> s;
        explicit Link(std::shared_ptr<platform::Field<bool>> st) : s(std::move(st)) {}
        bool wants() const override { return s->get(); }
        void gained() const override { s->set(true); }
        void lost() const override { s->set(false); }
    };
    return focusedLink(std::make_shared<const Link>(f.storage()));
}
View View::scrollDismissesKeyboard(ScrollDismissesKeyboardMode m) const { return withEntry(*this, DismissEntry{m}); }
View View::scrollContentBackground(Visibility v) const { return withEntry(*this, BackgroundEntry{v}); }
View readOnlyInput(const View& field, bool readOnly) { return withEntry(field, ReadOnlyEntry{readOnly}); }

}  // namespace talvo::ui
