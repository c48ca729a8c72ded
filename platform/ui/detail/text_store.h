#pragma once
// The text of a field or an editor, with its cursor and its undo history. Positions, moves by
// character and by word, edit blocks and undo steps are those a QTextDocument with one
// QTextCursor has (positions count UTF-16 units and one for each line break), without what
// such a document costs for a large file: the text is kept as the UTF-8 the bound value is,
// and a line becomes a QString only when it is read, so that opening a file costs finding its
// line breaks. Includes Qt.
#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTextLayout;

namespace talvo::ui::detail {

class TextStore {
public:
    // What a user of the store keeps with a line (its layout); it stays with the line.
    struct LineData {
        virtual ~LineData() = default;
    };
    enum class Move : std::uint8_t { start, end, nextCharacter, previousCharacter, nextWord, previousWord };

    TextStore();
    ~TextStore();
    TextStore(const TextStore&) = delete;
    TextStore& operator=(const TextStore&) = delete;

    // Replaces the whole text; lines break at \n, \r\n, \r and U+2029 as a document's do. The
    // cursor goes to the end and the history is forgotten.
    void setText(std::string utf8);
    // What setText keeps of `utf8`: every line break made '\n', and what is not UTF-8 made
    // U+FFFD as a conversion to QString makes it.
    static std::string storedForm(std::string utf8);
    static bool isStoredForm(const std::string& utf8);

    // The text as UTF-8, lines joined by '\n'.
    const std::string& utf8() const { return utf8_; }
    bool empty() const { return size_ == 0; }
    int size() const { return size_; }  // the last position
    int lineCount() const { return int(lines_.size()); }
    int lineOf(int pos) const;
    int lineStart(int line) const;
    int lineLength(int line) const { return lines_[std::size_t(line)].units; }  // without its break
    const QString& lineText(int line) const;
    // Changes whenever the line's text does; never the same for two texts.
    std::uint64_t lineRevision(int line) const { return lines_[std::size_t(line)].revision; }
    LineData* lineData(int line) const;
    void setLineData(int line, std::unique_ptr<LineData> data);
    QChar at(int pos) const;               // '\n' at the end of a line
    QString text(int from, int to) const;  // lines joined by '\n'
    std::size_t utf8Offset(int pos) const;  // where a position is in utf8()

    // The cursor: a position and an anchor, the selection between them.
    int position() const { return position_; }
    int anchor() const { return anchor_; }
    bool hasSelection() const { return position_ != anchor_; }
    int selectionStart() const { return std::min(position_, anchor_); }
    int selectionEnd() const { return std::max(position_, anchor_); }
    QString selectedText() const { return text(selectionStart(), selectionEnd()); }
    int cursorLine() const { return lineOf(position_); }
    int positionInLine() const { return position_ - lineStart(cursorLine()); }
    void setPosition(int pos, bool keepAnchor = false);
    void move(Move op, bool keepAnchor = false);
    void selectAll();

    // Edits at the cursor. One that is not inside an edit block is an undo step of its own,
    // except that typed text joins the step before it where it continues it.
    void beginEditBlock();
    void joinPreviousEditBlock();
    void endEditBlock();
    void insertText(const QString& s);  // in place of the selection
    void removeSelectedText();
    void undo();
    void redo();

    // Called after each change with the lines it replaced: [first, first + removed) became
    // [first, first + added).
    std::function<void(int first, int removed, int added)> changed;

private:
    struct Held;
    struct Line {
        std::uint32_t bytes = 0;  // UTF-8, without the break
        int units = 0;            // UTF-16, without the break
        std::uint64_t revision = 0;
        std::unique_ptr<Held> held;  // its text once read, and its data
    };
    struct Step;

    std::size_t lineBytes(int line) const;  // where the line starts in utf8_
    void coverLines(std::size_t upTo) const;
    void coverPosition(int pos) const;
    void linesMoved(int from) const;
    Held& hold(int line) const;
    std::uint64_t nextRevision() { return ++revisions_; }

    // The edits themselves, recorded for undo when `record`.
    void adjustCursor(int pos, int added);
    void insertAt(int pos, const QString& s);  // s breaks lines only at '\n'
    void removeRange(int from, int to);
    void appendStep(Step s);
    int undoRedo(bool undo);

    int nextCursorPosition(int pos, bool words) const;
    int previousCursorPosition(int pos, bool words) const;
    int layoutCursorPosition(int line, int col, bool forward, bool words) const;

    std::string utf8_;
    std::vector<Line> lines_;
    int size_ = 0;
    std::uint64_t revisions_ = 0;
    // Where each line starts (UTF-16 and UTF-8), known for the lines before startsKnown_.
    mutable std::vector<int> starts_;
    mutable std::vector<std::size_t> byteStarts_;
    mutable std::size_t startsKnown_ = 0;

    int position_ = 0, anchor_ = 0;

    std::vector<Step> steps_;
    std::size_t undoState_ = 0;  // steps_ before it are done, the rest undone
    int editBlock_ = 0;          // depth of open edit blocks
    int editBlockCursor_ = -1;   // the cursor where the outermost block began
    int strEnd_ = 0;             // as a document counts its inserted text: which inserts join

    // The layout the last move by character or word read, for the next move on the same text.
    struct MoveLayout;
    mutable std::unique_ptr<MoveLayout> moveLayout_;
};

}  // namespace talvo::ui::detail
