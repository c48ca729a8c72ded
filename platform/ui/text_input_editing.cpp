// Editing a text field or editor: the key table, the commands it gives, and editing by
// pointer (taps place the caret, drags select or scroll).
#include <QClipboard>
#include <QGuiApplication>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <algorithm>
#include <cmath>

#include "platform/system/pasteboard.h"
#include "platform/ui/detail/text_input_node.h"

namespace talvo::ui::detail::input {
namespace {

constexpr double kDoubleTapSeconds = 0.4;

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

}  // namespace

// ---- the key table ----

namespace {

// What a key does in a field.
enum class EditCommand : std::uint8_t {
    typeText,  // no row: the key's text goes in where it is printable
    nothing,   // taken, types nothing
    selectAll, copy, cut, paste, undo, redo,
    deleteBackward, deleteWordBackward, deleteForward,
    moveLeft, moveRight, moveWordLeft, moveWordRight,
    moveUp, moveDown, pageUp, pageDown,
    lineStart, lineEnd, documentStart, documentEnd,
    returnKey,  // a new line or submit, by the field (returnAddsLine)
    insertTab,
};

// Which fields a row is for.
enum class Fields : std::uint8_t { all, editors, tabEditors };

struct KeyRow {
    int key;
    int modifiers;  // held beyond Shift; KeyModifier::control stands for Ctrl or Meta
    EditCommand command;
    Fields fields = Fields::all;
};

// The one place where a key's meaning in a field is decided. A row matches a press that holds
// all its modifiers and holds Ctrl (or Meta) exactly when the row does; the first match wins.
// Shift extends the selection of a move and means nothing else unless a row names it; Alt
// means nothing where no row names it. A Ctrl press no row matches types nothing, any other
// types its text.
constexpr int kCommand = KeyModifier::control;
constexpr KeyRow kKeyTable[] = {
    {Key::a, kCommand, EditCommand::selectAll},
    {Key::c, kCommand, EditCommand::copy},
    {Key::x, kCommand, EditCommand::cut},
    {Key::v, kCommand, EditCommand::paste},
    {Key::z, kCommand | KeyModifier::shift, EditCommand::redo},
    {Key::z, kCommand, EditCommand::undo},
    {Key::y, kCommand, EditCommand::redo},
    {Key::backspace, kCommand, EditCommand::deleteWordBackward},
    {Key::home, kCommand, EditCommand::documentStart},
    {Key::end, kCommand, EditCommand::documentEnd},
    {Key::left, kCommand, EditCommand::moveWordLeft},
    {Key::right, kCommand, EditCommand::moveWordRight},
    {Key::left, KeyModifier::alt, EditCommand::moveWordLeft},
    {Key::right, KeyModifier::alt, EditCommand::moveWordRight},
    {Key::return_, 0, EditCommand::returnKey},
    {Key::enter, 0, EditCommand::returnKey},
    {Key::backspace, 0, EditCommand::deleteBackward},
    {Key::delete_, 0, EditCommand::deleteForward},
    {Key::left, 0, EditCommand::moveLeft},
    {Key::right, 0, EditCommand::moveRight},
    {Key::up, 0, EditCommand::moveUp},
    {Key::down, 0, EditCommand::moveDown},
    {Key::pageUp, 0, EditCommand::pageUp},
    {Key::pageDown, 0, EditCommand::pageDown},
    {Key::home, 0, EditCommand::lineStart},
    {Key::end, 0, EditCommand::lineEnd},
    // An editor that types tabs (`typesTabs`) types one; the rest leave Tab to focus (keyboard.h).
    {Key::tab, 0, EditCommand::insertTab, Fields::tabEditors},
    {Key::tab, 0, EditCommand::nothing},
    {Key::escape, 0, EditCommand::nothing},
};

// Whether the editor was asked to type tabs (a code file's editor).
bool typesTabs(const Element& e) {
    const auto* t = e.env->find<TabEntry>();
    return t && t->types;
}

EditCommand commandFor(FieldKind kind, bool tabs, int key, int modifiers) {
    int held = modifiers & (KeyModifier::shift | KeyModifier::alt);
    if (modifiers & (KeyModifier::control | KeyModifier::meta)) held |= kCommand;
    for (const KeyRow& row : kKeyTable) {
        if (row.key != key || (row.modifiers & held) != row.modifiers || (row.modifiers & kCommand) != (held & kCommand))
            continue;
        if (row.fields == Fields::editors && kind != FieldKind::editor) continue;
        if (row.fields == Fields::tabEditors && !(kind == FieldKind::editor && tabs)) continue;
        return row.command;
    }
    return held & kCommand ? EditCommand::nothing : EditCommand::typeText;
}

// Whether Return adds a line: always in an editor; in a vertical field with Shift, or where
// nothing around it submits.
bool returnAddsLine(const InputNode& n, const Element& e, bool shift) {
    return n.fieldKind == FieldKind::editor || (n.axis == Axis::vertical && (shift || !InputNode::hasSubmit(e)));
}

void typeText(const InputNode& n, Element& e, InputExtra& x, const std::string& utf8) {
    QString t = QString::fromStdString(utf8);
    t.remove(QChar('\r'));
    bool printable = !t.isEmpty();
    for (QChar c : t)
        if (c.category() == QChar::Other_Control && c != QChar('\t')) printable = false;
    if (!printable) return;
    n.commitPreedit(e, x);
    n.insert(e, x, t, true);
}

void copyOrCut(const InputNode& n, Element& e, InputExtra& x, bool cut) {
    if (n.fieldKind == FieldKind::secure || !x.store.hasSelection()) return;
    QGuiApplication::clipboard()->setText(x.store.selectedText());
    if (cut && !n.traits(e).readOnly) {
        x.store.removeSelectedText();
        n.changedText(e, x);
    }
}

void undoOrRedo(const InputNode& n, Element& e, InputExtra& x, bool undo) {
    n.commitPreedit(e, x);
    if (n.traits(e).readOnly) return;
    if (undo) x.store.undo();
    else x.store.redo();
    n.changedText(e, x);
}

// The moves: a composition goes in first, then the cursor moves (extending the selection with Shift).
void move(const InputNode& n, Element& e, InputExtra& x, EditCommand c, bool extend) {
    n.commitPreedit(e, x);
    const auto page = [&] { return std::max(1, int(n.textArea(e).height / std::max(1.0, x.lineH)) - 1); };
    switch (c) {
    case EditCommand::moveLeft: n.moveHorizontally(e, x, false, false, extend); break;
    case EditCommand::moveRight: n.moveHorizontally(e, x, true, false, extend); break;
    case EditCommand::moveWordLeft: n.moveHorizontally(e, x, false, true, extend); break;
    case EditCommand::moveWordRight: n.moveHorizontally(e, x, true, true, extend); break;
    case EditCommand::moveUp: n.moveVertically(e, x, -1, extend); break;
    case EditCommand::moveDown: n.moveVertically(e, x, 1, extend); break;
    case EditCommand::pageUp: n.moveVertically(e, x, -page(), extend); break;
    case EditCommand::pageDown: n.moveVertically(e, x, page(), extend); break;
    case EditCommand::lineStart: n.lineEdge(e, x, false, extend); break;
    case EditCommand::lineEnd: n.lineEdge(e, x, true, extend); break;
    case EditCommand::documentStart: x.store.move(TextStore::Move::start, extend); break;
    case EditCommand::documentEnd: x.store.move(TextStore::Move::end, extend); break;
    default: break;
    }
    n.changedCursor(e, x);
}

void run(const InputNode& n, Element& e, InputExtra& x, EditCommand c, bool shift, const std::string& utf8) {
    using Move = TextStore::Move;
    switch (c) {
    case EditCommand::typeText: typeText(n, e, x, utf8); return;
    case EditCommand::nothing: return;
    case EditCommand::selectAll:
        n.commitPreedit(e, x);
        x.store.selectAll();
        n.changedCursor(e, x);
        return;
    case EditCommand::copy: copyOrCut(n, e, x, false); return;
    case EditCommand::cut: copyOrCut(n, e, x, true); return;
    case EditCommand::paste: {
        n.commitPreedit(e, x);
        const QString clip = QGuiApplication::clipboard()->text();
        if (!clip.isEmpty()) {
            n.insert(e, x, clip, false);
        } else if (const auto* images = e.env->find<ImagePasteEntry>(); images && images->action && !n.traits(e).readOnly) {
            // Text wins where the clipboard holds both (a copied table offers its picture too).
            if (auto image = platform::pasteboardImage()) images->action(std::move(*image));
        }
        return;
    }
    case EditCommand::undo: undoOrRedo(n, e, x, true); return;
    case EditCommand::redo: undoOrRedo(n, e, x, false); return;
    case EditCommand::deleteBackward:
        if (x.preedit.isEmpty()) n.removeSelectionOr(e, x, Move::previousCharacter);
        return;
    case EditCommand::deleteWordBackward: n.removeSelectionOr(e, x, Move::previousWord); return;
    case EditCommand::deleteForward: n.removeSelectionOr(e, x, Move::nextCharacter); return;
    case EditCommand::returnKey:
        n.commitPreedit(e, x);
        if (returnAddsLine(n, e, shift)) n.insert(e, x, QStringLiteral("\n"), false);
        else n.submit(e);
        return;
    case EditCommand::insertTab: n.insert(e, x, QStringLiteral("\t"), false); return;
    default: move(n, e, x, c, shift); return;
    }
}

}  // namespace

bool InputNode::handleKey(Element& e, int k, const std::string& utf8, int mods) const {
    auto& x = e.ext<InputExtra>();
    if (!e.env->enabled) return true;
    ensureGeometry(e, x);
    run(*this, e, x, commandFor(fieldKind, typesTabs(e), k, mods), mods & KeyModifier::shift, utf8);
    return true;
}

// ---- editing commands ----

void InputNode::changedCursor(Element& e, InputExtra& x) const {
    x.blinkStart = e.graph->nowSeconds();
    x.keepCaretVisible = true;
    e.invalidateLayout(false);  // placing it marks what it shows otherwise (markChanges)
    scheduleBlink(e, x);
    notifyInputMethod(e);
}

void InputNode::changedText(Element& e, InputExtra& x) const {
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

// Inserts text at the cursor (replacing the selection). Typed text goes in as it was typed:
// capitalisation is a hint for an on-screen keyboard (the input method), never applied to keys.
void InputNode::insert(Element& e, InputExtra& x, QString s, bool typed) const {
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

bool InputNode::removeSelectionOr(Element& e, InputExtra& x, TextStore::Move op) const {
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
void InputNode::moveHorizontally(Element& e, InputExtra& x, bool right, bool word, bool extend) const {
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
    const int k = laidPieceAt(e, x, b, d, at);
    const Piece& piece = d.pieces[std::size_t(k)];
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

void InputNode::moveVertically(Element& e, InputExtra& x, int lines, bool extend) const {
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

void InputNode::lineEdge(Element& e, InputExtra& x, bool end, bool extend) const {
    const int b = x.store.cursorLine();
    const int lineStart = x.store.lineStart(b);
    const ParaData& d = para(e, x, b, x.layoutWidth);
    const Piece& piece = d.pieces[std::size_t(laidPieceAt(e, x, b, d, x.store.positionInLine()))];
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

bool InputNode::hasSubmit(const Element& e) {
    for (const auto& o : e.env->objects)
        if (*o.type == typeid(SubmitEntry)) return true;
    return false;
}

void InputNode::submit(Element& e) const {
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

// ---- by pointer ----

void InputNode::tap(Element& e) const {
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

void InputNode::selectWord(InputExtra& x) {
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

bool InputNode::overflows(const Element& e, const InputExtra& x) const {
    return !singleLine() && x.contentH > textArea(e).height + 0.5;
}

bool InputNode::dragAccepts(Element& e, Size t) const {
    auto& x = e.ext<InputExtra>();
    if (!e.env->enabled) return false;
    const bool vertical = std::abs(t.height) >= std::abs(t.width);
    // A focused field selects under the finger; a single line leaves vertical drags to the
    // scroll view around it.
    if (x.focused) return !singleLine() || !vertical;
    return overflows(e, x) && vertical;
}

void InputNode::dragChanged(Element& e, const DragValue& v) const {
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

void InputNode::dragEnded(Element& e, const DragValue& v) const {
    dragChanged(e, v);
    e.ext<InputExtra>().dragging = false;
}

bool InputNode::scrollBy(Element& e, double, double dy) const {
    auto& x = e.ext<InputExtra>();
    if (singleLine() || !overflows(e, x)) return false;
    if (dy == 0) return true;
    const double before = x.scroll.y;
    x.scroll.y += dy;
    clampScroll(e, x);
    e.invalidateLayout();
    return before != x.scroll.y;
}

// The wheel scrolls a long field's lines up to its first or last, and the rest goes on.
Point InputNode::wheel(Element& e, Point d) const {
    if (!wheelMoves(e, Axis::vertical) || d.y == 0) return d;
    auto& x = e.ext<InputExtra>();
    const double before = x.scroll.y;
    x.scroll.y += d.y;
    clampScroll(e, x);
    const double taken = x.scroll.y - before;
    if (taken == 0 || (taken > 0) != (d.y > 0)) {
        x.scroll.y = before;
        return d;
    }
    e.invalidateLayout();
    return {d.x, d.y - taken};
}

bool InputNode::wheelMoves(const Element& e, Axis a) const {
    const auto* x = e.extIf<InputExtra>();
    return a == Axis::vertical && x && !singleLine() && overflows(e, *x);
}

}  // namespace talvo::ui::detail::input

namespace talvo::ui::detail {

bool textInputTakesTab(const Element& e) {
    const input::InputNode* n = input::inputNodeOf(e);
    return n && input::commandFor(n->fieldKind, input::typesTabs(e), Key::tab, KeyModifier::none) == input::EditCommand::insertTab;
}

bool textInputTakesReturn(const Element& e) {
    const input::InputNode* n = input::inputNodeOf(e);
    return n && (input::returnAddsLine(*n, e, false) || input::InputNode::hasSubmit(e));
}

bool textInputDropSelection(Element& e) {
    const input::InputNode* n = input::inputNodeOf(e);
    if (!n) return false;
    auto& x = e.ext<input::InputExtra>();
    if (!x.store.hasSelection()) return false;
    x.store.setPosition(x.store.position());
    n->changedCursor(e, x);
    return true;
}

bool textInputKey(Element& focused, int key, const std::string& text, int modifiers) {
    const input::InputNode* n = input::inputNodeOf(focused);
    return n && n->handleKey(focused, key, text, modifiers);
}

}  // namespace talvo::ui::detail
