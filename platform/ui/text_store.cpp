// The text store of fields and editors (detail/text_store.h): lines over one UTF-8 text, a
// cursor, and an undo history that groups edits as a QTextDocument does.
#include "platform/ui/detail/text_store.h"

#include <QTextLayout>
#include <cstdint>
#include <cstring>

namespace talvo::ui::detail {

namespace {

// A line up to this long is read whole for a move by character or word, as a document reads
// its paragraph; a longer one around the cursor, in a window that grows until it holds the move.
constexpr int kWholeLineForMoves = 8192;
constexpr int kFirstMoveWindow = 1024;

// Whether the eight bytes at `p` are all ASCII.
bool asciiWord(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return (w & 0x8080808080808080ull) == 0;
}

// UTF-16 units of `n` bytes of valid UTF-8.
int utf16Units(const char* p, std::size_t n) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    int units = 0;
    for (std::size_t i = 0; i < n;) {
        // ASCII, a unit a byte, eight bytes at a time.
        if (i + 8 <= n && asciiWord(u + i)) {
            units += 8;
            i += 8;
            continue;
        }
        const unsigned char c = u[i++];
        units += (c & 0xC0) != 0x80;  // a lead byte or ASCII
        units += c >= 0xF0;           // four bytes: a surrogate pair
    }
    return units;
}

// Bytes of valid UTF-8 from `p` that make `units` UTF-16 units.
std::size_t utf8Bytes(const char* p, std::size_t n, int units) {
    std::size_t at = 0;
    for (int u = 0; u < units && at < n;) {
        const unsigned char c = static_cast<unsigned char>(p[at]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        u += len == 4 ? 2 : 1;
        at += len;
    }
    return std::min(at, n);
}

std::size_t utf8Length(QStringView s) {
    std::size_t n = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < 0x80) n += 1;
        else if (c < 0x800) n += 2;
        else if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) n += 4, ++i;
        else n += 3;
    }
    return n;
}

// Whether `s` is UTF-8 a conversion to QString keeps byte for byte.
bool validUtf8(const std::string& s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            while (i + 8 <= n && asciiWord(p + i)) i += 8;
            continue;
        }
        std::size_t len;
        char32_t min, cp;
        if ((c & 0xE0) == 0xC0) len = 2, min = 0x80, cp = c & 0x1F;
        else if ((c & 0xF0) == 0xE0) len = 3, min = 0x800, cp = c & 0x0F;
        else if ((c & 0xF8) == 0xF0) len = 4, min = 0x10000, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += len;
    }
    return true;
}

// The characters a document breaks a paragraph at, besides \n and \r: U+2029 and the two
// frame marks U+FDD0 and U+FDD1.
bool breaksAsUtf16(QChar c) {
    return c == QChar('\n') || c == QChar('\r') || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

// Whether a window of a line may begin (or end) before index i: a grapheme cluster surely
// begins at an ASCII character unless the one before it joins what follows it.
bool safeCut(const QString& t, int i) {
    if (i <= 0 || i >= int(t.size())) return true;
    if (t[i].unicode() >= 0x80) return false;
    const QChar before = t[i - 1];
    return !before.isSurrogate() && before.category() != QChar::Other_Format && before != QChar(0x0D4E);
}

// Breaks other than \n: \r (\r\n is one break), U+2029 (E2 80 A9), U+FDD0 (EF B7 90), U+FDD1 (EF B7 91).
bool hasOtherBreaks(const std::string& s) {
    return s.find('\r') != std::string::npos || s.find("\xE2\x80\xA9") != std::string::npos ||
           s.find("\xEF\xB7\x90") != std::string::npos || s.find("\xEF\xB7\x91") != std::string::npos;
}

}  // namespace

struct TextStore::Held {
    QString text;
    bool known = false;  // whether `text` was read
    std::unique_ptr<LineData> data;
};

struct TextStore::Step {
    enum class Kind : std::uint8_t { inserted, removed, cursorMoved };
    Kind kind = Kind::inserted;
    bool lineBreak = false;  // one line break, which never joins text typed beside it
    bool blockPart = false;  // made inside an edit block
    bool blockEnd = false;   // the last of its block
    int pos = 0;
    int strPos = 0;  // where a document would have put the inserted text in its own buffer
    QString text;
};

struct TextStore::MoveLayout {
    std::uint64_t revision = 0;
    int from = 0, to = 0;
    QTextLayout layout;
};

TextStore::TextStore() { setText({}); }
TextStore::~TextStore() = default;

bool TextStore::isStoredForm(const std::string& utf8) { return validUtf8(utf8) && !hasOtherBreaks(utf8); }

std::string TextStore::storedForm(std::string utf8) {
    if (!validUtf8(utf8)) utf8 = QString::fromStdString(utf8).toStdString();
    if (!hasOtherBreaks(utf8)) return utf8;
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        if (c == '\r') {
            if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
            out += '\n';
        } else if (utf8.compare(i, 3, "\xE2\x80\xA9") == 0 || utf8.compare(i, 3, "\xEF\xB7\x90") == 0 ||
                   utf8.compare(i, 3, "\xEF\xB7\x91") == 0) {
            out += '\n';
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

void TextStore::setText(std::string utf8) {
    const int before = int(lines_.size());
    utf8_ = storedForm(std::move(utf8));
    const char* const all = utf8_.data();
    const std::size_t n = utf8_.size();
    std::size_t count = 1;
    for (const char* p = all; (p = static_cast<const char*>(std::memchr(p, '\n', std::size_t(all + n - p)))); ++p) ++count;
    lines_.clear();
    lines_.resize(count);
    starts_.resize(count);
    byteStarts_.resize(count);
    int pos = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char* end = static_cast<const char*>(std::memchr(all + from, '\n', n - from));
        const std::size_t to = end ? std::size_t(end - all) : n;
        Line& l = lines_[i];
        l.bytes = std::uint32_t(to - from);
        l.units = utf16Units(all + from, to - from);
        l.revision = nextRevision();
        starts_[i] = pos;
        byteStarts_[i] = from;
        pos += l.units + 1;
        from = to + 1;
    }
    startsKnown_ = count;
    size_ = pos - 1;
    position_ = anchor_ = size_;
    steps_.clear();
    undoState_ = 0;
    strEnd_ = 0;
    editBlockCursor_ = -1;
    moveLayout_.reset();
    if (changed) changed(0, before, int(count));
}

// ---- lines and positions ----

void TextStore::coverLines(std::size_t upTo) const {
    upTo = std::min(upTo, lines_.size());
    if (startsKnown_ >= upTo) return;
    starts_.resize(lines_.size());
    byteStarts_.resize(lines_.size());
    std::size_t i = startsKnown_;
    int pos = i ? starts_[i - 1] + lines_[i - 1].units + 1 : 0;
    std::size_t bytes = i ? byteStarts_[i - 1] + lines_[i - 1].bytes + 1 : 0;
    for (; i < upTo; ++i) {
        starts_[i] = pos;
        byteStarts_[i] = bytes;
        pos += lines_[i].units + 1;
        bytes += lines_[i].bytes + 1;
    }
    startsKnown_ = upTo;
}

// Knows the starts of lines up to the one holding `pos`.
void TextStore::coverPosition(int pos) const {
    std::size_t i = startsKnown_;
    if (i == lines_.size() || (i > 0 && starts_[i - 1] + lines_[i - 1].units >= pos)) return;
    starts_.resize(lines_.size());
    byteStarts_.resize(lines_.size());
    int at = i ? starts_[i - 1] + lines_[i - 1].units + 1 : 0;
    std::size_t bytes = i ? byteStarts_[i - 1] + lines_[i - 1].bytes + 1 : 0;
    while (i < lines_.size()) {
        starts_[i] = at;
        byteStarts_[i] = bytes;
        at += lines_[i].units + 1;
        bytes += lines_[i].bytes + 1;
        ++i;
        if (at - 1 >= pos) break;
    }
    startsKnown_ = i;
}

void TextStore::linesMoved(int from) const { startsKnown_ = std::min(startsKnown_, std::size_t(from) + 1); }

int TextStore::lineOf(int pos) const {
    pos = std::clamp(pos, 0, size_);
    coverPosition(pos);
    const auto end = starts_.begin() + std::ptrdiff_t(startsKnown_);
    return std::max(0, int(std::upper_bound(starts_.begin(), end, pos) - starts_.begin()) - 1);
}

int TextStore::lineStart(int line) const {
    coverLines(std::size_t(line) + 1);
    return starts_[std::size_t(line)];
}

std::size_t TextStore::lineBytes(int line) const {
    coverLines(std::size_t(line) + 1);
    return byteStarts_[std::size_t(line)];
}

std::size_t TextStore::utf8Offset(int pos) const {
    const int line = lineOf(pos);
    const int col = pos - lineStart(line);
    const Line& l = lines_[std::size_t(line)];
    const std::size_t start = lineBytes(line);
    if (col <= 0) return start;
    if (col >= l.units) return start + l.bytes;
    if (l.held && l.held->known) return start + utf8Length(QStringView(l.held->text).left(col));
    return start + utf8Bytes(utf8_.data() + start, l.bytes, col);
}

TextStore::Held& TextStore::hold(int line) const {
    auto& l = const_cast<Line&>(lines_[std::size_t(line)]);
    if (!l.held) l.held = std::make_unique<Held>();
    if (!l.held->known) {
        l.held->text = QString::fromUtf8(utf8_.data() + lineBytes(line), qsizetype(l.bytes));
        l.held->known = true;
    }
    return *l.held;
}

const QString& TextStore::lineText(int line) const { return hold(line).text; }

TextStore::LineData* TextStore::lineData(int line) const {
    const Line& l = lines_[std::size_t(line)];
    return l.held ? l.held->data.get() : nullptr;
}

void TextStore::setLineData(int line, std::unique_ptr<LineData> data) {
    Line& l = lines_[std::size_t(line)];
    if (!l.held) l.held = std::make_unique<Held>();
    l.held->data = std::move(data);
}

QChar TextStore::at(int pos) const {
    const int line = lineOf(pos);
    const int col = pos - lineStart(line);
    if (col >= lineLength(line)) return QChar('\n');
    return lineText(line).at(col);
}

QString TextStore::text(int from, int to) const {
    if (to <= from) return {};
    const std::size_t a = utf8Offset(from), b = utf8Offset(to);
    return QString::fromUtf8(utf8_.data() + a, qsizetype(b - a));
}

// ---- the cursor ----

void TextStore::setPosition(int pos, bool keepAnchor) {
    if (pos < 0 || pos > size_) return;  // as a document's cursor ignores it
    position_ = pos;
    if (!keepAnchor) anchor_ = pos;
}

void TextStore::move(Move op, bool keepAnchor) {
    int to = position_;
    switch (op) {
    case Move::start: to = 0; break;
    case Move::end: to = size_; break;
    // Without the anchor, a move by character from a selection goes to its end on that side.
    case Move::nextCharacter: to = hasSelection() && !keepAnchor ? selectionEnd() : nextCursorPosition(position_, false); break;
    case Move::previousCharacter:
        to = hasSelection() && !keepAnchor ? selectionStart() : previousCursorPosition(position_, false);
        break;
    case Move::nextWord: to = nextCursorPosition(position_, true); break;
    case Move::previousWord: to = previousCursorPosition(position_, true); break;
    }
    setPosition(to, keepAnchor);
}

void TextStore::selectAll() {
    anchor_ = 0;
    position_ = size_;
}

// Across a line's end by one; inside a line as its layout moves.
int TextStore::nextCursorPosition(int pos, bool words) const {
    if (pos >= size_) return size_;
    const int line = lineOf(pos);
    const int start = lineStart(line);
    if (pos == start + lineLength(line)) return pos + 1;
    return start + layoutCursorPosition(line, pos - start, true, words);
}

int TextStore::previousCursorPosition(int pos, bool words) const {
    if (pos <= 0) return 0;
    const int line = lineOf(pos);
    const int start = lineStart(line);
    if (pos == start) return pos - 1;
    return start + layoutCursorPosition(line, pos - start, false, words);
}

int TextStore::layoutCursorPosition(int line, int col, bool forward, bool words) const {
    const QString& t = lineText(line);
    const int n = int(t.size());
    for (int reach = kFirstMoveWindow;; reach *= 4) {
        int from = 0, to = n;
        if (n > kWholeLineForMoves) {
            from = std::max(0, col - reach);
            while (!safeCut(t, from)) --from;
            to = std::min(n, col + reach);
            while (!safeCut(t, to)) ++to;
        }
        const std::uint64_t revision = lineRevision(line);
        if (!moveLayout_ || moveLayout_->revision != revision || moveLayout_->from != from || moveLayout_->to != to) {
            moveLayout_ = std::make_unique<MoveLayout>();
            moveLayout_->revision = revision;
            moveLayout_->from = from;
            moveLayout_->to = to;
            moveLayout_->layout.setText(t.mid(from, to - from));
        }
        const auto mode = words ? QTextLayout::SkipWords : QTextLayout::SkipCharacters;
        const QTextLayout& l = moveLayout_->layout;
        const int at = from + (forward ? l.nextCursorPosition(col - from, mode) : l.previousCursorPosition(col - from, mode));
        // A move that stopped at the window's edge may go on beyond it.
        if ((forward && at == to && to < n) || (!forward && at == from && from > 0)) continue;
        return at;
    }
}

// ---- edits ----

// A document's cursor moves with text inserted or removed at or before it.
void TextStore::adjustCursor(int pos, int added) {
    auto adjust = [&](int& p) {
        if (p < pos) return;
        if (added < 0 && p < pos - added) p = pos;
        else p += added;
    };
    adjust(position_);
    adjust(anchor_);
}

void TextStore::insertAt(int pos, const QString& s) {
    if (s.isEmpty()) return;
    const int line = lineOf(pos);
    const int col = pos - lineStart(line);
    Held& h = hold(line);  // before the bytes change
    const std::size_t at = utf8Offset(pos);
    const std::size_t headBytes = at - lineBytes(line);
    const QByteArray u = s.toUtf8();
    const qsizetype firstBreak = s.indexOf(QChar('\n'));
    Line& first = lines_[std::size_t(line)];
    int added = 1;
    if (firstBreak < 0) {
        h.text.insert(col, s);
        first.units += int(s.size());
        first.bytes += std::uint32_t(u.size());
    } else {
        // The line becomes its head and the first piece; the last piece takes its tail.
        const QString tail = h.text.mid(col);
        const std::uint32_t tailBytes = first.bytes - std::uint32_t(headBytes);
        std::vector<Line> more;
        qsizetype from = firstBreak + 1;
        while (true) {
            const qsizetype next = s.indexOf(QChar('\n'), from);
            Line l;
            l.held = std::make_unique<Held>();
            l.held->known = true;
            l.held->text = s.mid(from, next < 0 ? -1 : next - from);
            l.bytes = std::uint32_t(utf8Length(l.held->text));
            l.units = int(l.held->text.size());
            l.revision = nextRevision();
            more.push_back(std::move(l));
            if (next < 0) break;
            from = next + 1;
        }
        Line& last = more.back();
        last.held->text += tail;
        last.units += int(tail.size());
        last.bytes += tailBytes;
        h.text.truncate(col);
        h.text += QStringView(s).left(firstBreak);
        first.units = int(h.text.size());
        first.bytes = std::uint32_t(headBytes + utf8Length(QStringView(s).left(firstBreak)));
        added += int(more.size());
        lines_.insert(lines_.begin() + line + 1, std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    lines_[std::size_t(line)].revision = nextRevision();
    utf8_.insert(at, u.constData(), std::size_t(u.size()));
    size_ += int(s.size());
    linesMoved(line);
    adjustCursor(pos, int(s.size()));
    if (changed) changed(line, 1, added);
}

void TextStore::removeRange(int from, int to) {
    if (to <= from) return;
    const int first = lineOf(from), last = lineOf(to);
    const int fromCol = from - lineStart(first), toCol = to - lineStart(last);
    Held& h = hold(first);
    const QString tail = hold(last).text.mid(toCol);
    const std::size_t a = utf8Offset(from), b = utf8Offset(to);
    const std::size_t lastEnd = lineBytes(last) + lines_[std::size_t(last)].bytes;
    h.text.truncate(fromCol);
    h.text += tail;
    Line& l = lines_[std::size_t(first)];
    l.units = fromCol + int(tail.size());
    l.bytes = std::uint32_t(a - lineBytes(first) + (lastEnd - b));
    l.revision = nextRevision();
    lines_.erase(lines_.begin() + first + 1, lines_.begin() + last + 1);
    utf8_.erase(a, b - a);
    size_ -= to - from;
    linesMoved(first);
    adjustCursor(from, from - to);
    if (changed) changed(first, last - first + 1, 1);
}

void TextStore::beginEditBlock() {
    if (editBlock_ == 0) editBlockCursor_ = position_;
    ++editBlock_;
}

void TextStore::joinPreviousEditBlock() {
    ++editBlock_;
    if (undoState_ > 0) steps_[undoState_ - 1].blockEnd = false;
}

void TextStore::endEditBlock() {
    if (editBlock_ == 0 || --editBlock_ > 0) return;
    if (undoState_ > 0 && steps_[undoState_ - 1].blockPart) steps_[undoState_ - 1].blockEnd = true;
    editBlockCursor_ = -1;
}

void TextStore::appendStep(Step s) {
    using Kind = Step::Kind;
    steps_.resize(undoState_);  // what was undone cannot be redone after a new edit
    s.blockPart = editBlock_ != 0;
    // An edit block that does not begin where the cursor was puts the cursor back there on undo.
    if (editBlock_ != 0 && editBlockCursor_ >= 0 && s.pos != editBlockCursor_) {
        Step moved;
        moved.kind = Kind::cursorMoved;
        moved.blockPart = true;
        moved.pos = editBlockCursor_;
        steps_.push_back(std::move(moved));
        ++undoState_;
        editBlockCursor_ = -1;
    }
    if (undoState_ > 0) {
        Step& last = steps_[undoState_ - 1];
        const bool texts = s.kind == Kind::inserted && last.kind == Kind::inserted && !s.lineBreak && !last.lineBreak;
        // In one block; two single edits; or typing right after the text a block inserted.
        const bool mayJoin = (last.blockPart && s.blockPart && !last.blockEnd) || (!s.blockPart && !last.blockPart) ||
                             (texts && last.blockPart && !s.blockPart);
        if (mayJoin && texts && last.pos + int(last.text.size()) == s.pos &&
            last.strPos + int(last.text.size()) == s.strPos) {
            last.text += s.text;
            return;
        }
    }
    steps_.push_back(std::move(s));
    ++undoState_;
}

void TextStore::insertText(const QString& s) {
    using Kind = Step::Kind;
    bool block = false;
    if (hasSelection()) {
        block = true;
        ++editBlock_;
        const int from = selectionStart(), to = selectionEnd();
        Step removed;
        removed.kind = Kind::removed;
        removed.pos = from;
        removed.text = text(from, to);
        removeRange(from, to);
        appendStep(std::move(removed));
    }
    if (!s.isEmpty()) {
        // The steps a document records: each run of text, and each line break on its own (which
        // makes the insert a block); a document's buffer takes the text, then one mark a break.
        const int textStart = strEnd_;
        strEnd_ += int(s.size());
        QString plain;
        plain.reserve(s.size());
        std::vector<Step> steps;
        int pos = position_;
        int runStart = 0;
        auto run = [&](int end) {
            if (end <= runStart) return;
            Step step;
            step.pos = pos;
            step.strPos = textStart + runStart;
            step.text = s.mid(runStart, end - runStart);
            pos += int(step.text.size());
            plain += step.text;
            steps.push_back(std::move(step));
        };
        for (int i = 0; i < int(s.size()); ++i) {
            if (!breaksAsUtf16(s[i])) continue;
            const int runEnd = i;
            if (s[i] == QChar('\r') && i + 1 < int(s.size()) && s[i + 1] == QChar('\n')) ++i;
            if (!block) {
                block = true;
                ++editBlock_;
            }
            run(runEnd);
            Step br;
            br.pos = pos++;
            br.strPos = strEnd_++;
            br.lineBreak = true;
            br.text = QStringLiteral("\n");
            plain += QChar('\n');
            steps.push_back(std::move(br));
            runStart = i + 1;
        }
        run(int(s.size()));
        insertAt(position_, plain);
        for (Step& step : steps) appendStep(std::move(step));
    }
    if (block) endEditBlock();
}

void TextStore::removeSelectedText() {
    if (!hasSelection()) return;
    ++editBlock_;
    const int from = selectionStart(), to = selectionEnd();
    Step removed;
    removed.kind = Step::Kind::removed;
    removed.pos = from;
    removed.text = text(from, to);
    removeRange(from, to);
    appendStep(std::move(removed));
    endEditBlock();
}

// Undoes (or redoes) the steps of one block and answers where the cursor goes: after what came
// back, or where what went was; -1 when there was nothing to do.
int TextStore::undoRedo(bool undo) {
    using Kind = Step::Kind;
    if ((undo && undoState_ == 0) || (!undo && undoState_ == steps_.size())) return -1;
    ++editBlock_;
    int editPos = -1, editLength = -1;
    while (true) {
        if (undo) --undoState_;
        Step& s = steps_[undoState_];
        switch (s.kind) {
        case Kind::inserted:
            removeRange(s.pos, s.pos + int(s.text.size()));
            s.kind = Kind::removed;
            editPos = s.pos;
            editLength = 0;
            break;
        case Kind::removed:
            insertAt(s.pos, s.text);
            s.kind = Kind::inserted;
            if (editPos != s.pos) editLength = 0;
            editPos = s.pos;
            editLength += int(s.text.size());
            break;
        case Kind::cursorMoved:
            editPos = s.pos;
            editLength = 0;
            break;
        }
        if (!undo) ++undoState_;
        const bool inBlock = undoState_ > 0 && undoState_ < steps_.size() && steps_[undoState_].blockPart &&
                             steps_[undoState_ - 1].blockPart && !steps_[undoState_ - 1].blockEnd;
        if (!inBlock) break;
    }
    endEditBlock();
    return editPos >= 0 ? editPos + editLength : -1;
}

void TextStore::undo() {
    const int pos = undoRedo(true);
    if (pos >= 0) position_ = anchor_ = std::min(pos, size_);
}

void TextStore::redo() {
    const int pos = undoRedo(false);
    if (pos >= 0) position_ = anchor_ = std::min(pos, size_);
}

}  // namespace talvo::ui::detail
