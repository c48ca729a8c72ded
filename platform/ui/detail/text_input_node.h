#pragma once
// The node behind TextField, SecureField and TextEditor, and what a field keeps between frames.
// Its parts live in
//   text_input.cpp          building from the bound text, focus, the hooks of the graph and harness
//   text_input_layout.cpp   paragraph layout in pieces, measuring and placing, coordinates
//   text_input_editing.cpp  the key table and the editing commands, editing by pointer
//   text_input_drawing.cpp  drawing, what an edit paints again, the caret's blink
//   text_input_method.cpp   the input method: compositions, and what it is told of the field
// Includes Qt: only those files include it.
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/detail/graph_impl.h"
#include "platform/ui/detail/nodes.h"
#include "platform/ui/detail/text.h"
#include "platform/ui/detail/text_store.h"
#include "platform/ui/text_input.h"

namespace talvo::ui::detail::input {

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
struct EndInViewEntry { bool on; };
struct FixedDirectionEntry {};
struct TabEntry { bool types; };
struct ImagePasteEntry { std::function<void(std::string)> action; };

using FieldKind = TextFieldInfo::Kind;

constexpr double kCaretWidth = 2;

inline TextRun textRun(std::string s) {
    TextRun r;
    r.text = std::move(s);
    return r;
}

inline bool isParagraphBreak(QChar c) {
    return c == QChar('\n') || c == QChar('\r') || c == QChar::ParagraphSeparator || c == QChar::LineSeparator;
}

// Characters (Unicode scalar values) before a UTF-16 index.
std::size_t scalarCount(const QString& s, int upTo);
std::size_t scalarCount(const QString& s);
// Characters of UTF-8 text (before a byte offset).
std::size_t scalarCount(const std::string& s, std::size_t upTo = std::string::npos);

// ---- paragraph layouts, cached on the store's lines ----

// A piece of a paragraph's layout (a long paragraph is laid out in several, text_input_layout.cpp).
struct Piece {
    int start = 0;  // in the paragraph's text
    int length = 0;
    QString text;   // what it shows (without a composition), to find it unchanged after an edit
    bool composed = false;  // laid out with the composition
    std::shared_ptr<const TextBlock> block;
    double top = 0;  // in the paragraph
    double height = 0;
};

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
        if (moved) topsValid = std::min(topsValid, std::size_t(n));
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
    bool revealEnd = false;      // text set from outside, under keepsEndInView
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
    bool keepsEndInView = false;
};

struct InputNode;
const InputNode* inputNodeOf(const Element& e);
// Bytes of paragraph text the fields and editors have laid out in this process: what an
// edit costs to lay out, for tests.
std::uint64_t textLaidOut();
// Tells the window's input method that what it reads of the focused field changed.
void notifyInputMethod(Element& e);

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

    // ---- the field itself (text_input.cpp) ----

    Traits traits(const Element& e) const;
    static const FocusLink* focusLink(const Element& e);
    void build(Element& e) const override;
    void showPlaceholder(Element& e, const InputExtra& x) const;
    void sync(Element& e, InputExtra& x) const;
    void disappear(Element& e) const override;

    // ---- layout (text_input_layout.cpp) ----

    TextStyle style(const Element& e) const;
    bool forcedDirection(const Element& e) const;
    bool envRtl(const Element& e) const { return e.env->layoutDirection == LayoutDirection::rightToLeft; }
    EdgeInsets insets() const;
    QString displayed(const QString& s) const;
    const ParaData& para(const Element& e, InputExtra& x, int b, double width, bool* composed = nullptr) const;
    static void settlePieces(const InputExtra& x, ParaData& d, double spacing);
    const Piece& laidPiece(const Element& e, InputExtra& x, int b, const ParaData& pd, int k) const;
    int laidPieceAt(const Element& e, InputExtra& x, int b, const ParaData& d, int at) const;
    int joinNext(const InputExtra& x, ParaData& d, int k, QStringView t, const TextStyle& s) const;
    bool lazyLayout(const InputExtra& x, double width) const;
    bool lazyPieces(double width) const;
    void layOutInView(const Element& e, InputExtra& x) const;
    void layOutAll(const Element& e, InputExtra& x) const;
    void geometry(const Element& e, InputExtra& x, double width) const;
    void ensureGeometry(const Element& e, InputExtra& x) const;
    int visualLines(const Element& e, InputExtra& x) const;
    std::pair<int, int> lineLimits(const Element& e) const;
    double textWidthFor(double frameWidth) const;
    Size measure(Element& e, Proposal p, LayoutCtx&) const override;
    double visibleHeight(const Element& e, InputExtra& x) const;
    Rect textArea(const Element& e) const;
    void place(Element& e, Rect r, LayoutCtx& l) const override;
    std::optional<double> baseline(Element& e, Size s, bool, LayoutCtx&) const override;
    // Coordinates.
    double pieceX(const Element& e, const Piece& piece, double areaW) const;
    QPointF pieceOrigin(const Element& e, InputExtra& x, int b, int k = 0) const;
    Rect caretAt(const Element& e, InputExtra& x, int pos) const;
    int positionAt(const Element& e, InputExtra& x, Point p) const;
    void clampScroll(const Element& e, InputExtra& x) const;
    void revealCaret(const Element& e, InputExtra& x) const;

    // ---- drawing (text_input_drawing.cpp) ----

    bool caretShown(const Element& e, const InputExtra& x) const;
    template <class F>
    void forEachShownPiece(Element& e, InputExtra& x, F&& f) const;
    void draw(const Element& e, DrawList& d) const override;
    void markChanges(Element& e, InputExtra& x) const;
    void scheduleBlink(Element& e, InputExtra& x) const;

    // ---- editing (text_input_editing.cpp) ----

    bool handleKey(Element& e, int k, const std::string& utf8, int mods) const;
    void changedCursor(Element& e, InputExtra& x) const;
    void changedText(Element& e, InputExtra& x) const;
    void insert(Element& e, InputExtra& x, QString s, bool typed) const;
    bool removeSelectionOr(Element& e, InputExtra& x, TextStore::Move op) const;
    void moveHorizontally(Element& e, InputExtra& x, bool right, bool word, bool extend) const;
    void moveVertically(Element& e, InputExtra& x, int lines, bool extend) const;
    void lineEdge(Element& e, InputExtra& x, bool end, bool extend) const;
    static bool hasSubmit(const Element& e);
    void submit(Element& e) const;
    // By pointer.
    void tap(Element& e) const override;
    static void selectWord(InputExtra& x);
    bool overflows(const Element& e, const InputExtra& x) const;
    bool dragAccepts(Element& e, Size t) const override;
    void dragChanged(Element& e, const DragValue& v) const override;
    void dragEnded(Element& e, const DragValue& v) const override;
    bool scrollBy(Element& e, double, double dy) const override;
    Point wheel(Element& e, Point d) const override;
    bool wheelMoves(const Element& e, Axis a) const override;

    // ---- the input method (text_input_method.cpp) ----

    void commitPreedit(Element& e, InputExtra& x) const;
    bool inputMethod(Element& e, const InputMethodEvent& ev) const;
};

}  // namespace talvo::ui::detail::input
