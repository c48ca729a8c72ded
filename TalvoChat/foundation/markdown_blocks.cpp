#include "TalvoChat/foundation/markdown_blocks.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "TalvoChat/foundation/markdown_text.h"
#include "platform/store/page_memory.h"

namespace talvo {

using namespace markdown_text;

namespace markdown {
namespace {

constexpr std::string_view kFence = "```";

// Whether the text starts and ends with a visible ASCII character, so that trimming it
// leaves it as it is.
inline bool visibleEnds(std::string_view s) {
    if (s.empty()) return false;
    const auto first = static_cast<unsigned char>(s.front()), last = static_cast<unsigned char>(s.back());
    return first > ' ' && first < 0x80 && last > ' ' && last < 0x80;
}

std::string_view trimmedBy(std::string_view s, bool alsoLineBreaks) {
    // Most lines start and end with a visible ASCII character: nothing to trim.
    if (visibleEnds(s)) return s;
    auto isTrimmed = [&](char32_t c) { return isHorizontalSpace(c) || (alsoLineBreaks && isLineBreak(c)); };
    // An ASCII byte is a character of its own: no decoding for it.
    std::size_t begin = 0;
    while (begin < s.size()) {
        const auto b = static_cast<unsigned char>(s[begin]);
        if (b < 0x80) {
            if (!isTrimmed(b)) break;
            ++begin;
            continue;
        }
        std::size_t next = begin;
        if (!isTrimmed(decodeAt(s, next))) break;
        begin = next;
    }
    std::size_t end = s.size();
    while (end > begin) {
        const auto b = static_cast<unsigned char>(s[end - 1]);
        if (b < 0x80) {
            if (!isTrimmed(b)) break;
            --end;
            continue;
        }
        std::size_t start = end;
        if (!isTrimmed(decodeBefore(s, end, start))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

bool startsWithFence(std::string_view t) {
    return t.size() >= kFence.size() && t.substr(0, kFence.size()) == kFence && characterIs(t, 2, '`');
}

bool startsWithQuoteMarker(std::string_view t) { return characterIs(t, 0, '>'); }

bool containsPipe(std::string_view t) {
    for (std::size_t p = t.find('|'); p != std::string_view::npos; p = t.find('|', p + 1)) {
        if (characterIs(t, p, '|')) return true;
    }
    return false;
}

// Calls fn with each trimmed cell of the line, without allocating.
template <class F>
void forEachCell(std::string_view line, F&& fn) {
    std::string_view t = trimmed(line);
    if (characterIs(t, 0, '|')) t.remove_prefix(1);
    if (!t.empty() && t.back() == '|') t.remove_suffix(1);
    std::size_t cellStart = 0;
    for (std::size_t p = t.find('|'); p != std::string_view::npos; p = t.find('|', p + 1)) {
        if (!characterIs(t, p, '|')) continue;
        fn(trimmed(t.substr(cellStart, p - cellStart)));
        cellStart = p + 1;
    }
    fn(trimmed(t.substr(cellStart)));
}

}  // namespace

std::string_view trimmed(std::string_view line) { return trimmedBy(line, false); }

std::optional<HeadingLine> headingLine(std::string_view line) {
    std::size_t n = 0;
    while (n < line.size() && characterIs(line, n, '#')) ++n;
    if (n < 1 || n > 4) return std::nullopt;
    if (!characterIs(line, n, ' ')) return std::nullopt;
    const std::string_view text = trimmed(line.substr(n + 1));
    if (text.empty()) return std::nullopt;
    return HeadingLine{static_cast<int>(n), text};
}

bool isDividerLine(std::string_view line) {
    // Any non-ASCII byte (another character, or a mark joined to one of these) fails.
    std::size_t marks = 0;
    for (const char c : line) {
        if (c == ' ') continue;
        if (c != '-' && c != '*' && c != '_') return false;
        ++marks;
    }
    return marks >= 3;
}

std::optional<std::string_view> bulletItem(std::string_view line) {
    static constexpr std::string_view kMarkers[] = {"-", "*", "+", "\u2022"};
    for (const std::string_view marker : kMarkers) {
        if (line.substr(0, marker.size()) != marker || !characterIs(line, marker.size(), ' ')) continue;
        const std::string_view item = trimmed(line.substr(marker.size() + 1));
        if (item.empty()) return std::nullopt;
        return item;
    }
    return std::nullopt;
}

std::optional<std::string_view> numberedItem(std::string_view line) {
    std::size_t pos = 0;
    std::size_t digits = 0;
    while (pos < line.size()) {
        std::size_t next = pos;
        if (!isNumberCharacter(decodeAt(line, next))) break;
        skipExtenders(line, next);
        pos = next;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (!characterIs(line, pos, '.') && !characterIs(line, pos, ')')) return std::nullopt;
    if (!characterIs(line, pos + 1, ' ')) return std::nullopt;
    const std::string_view item = trimmed(line.substr(pos + 2));
    if (item.empty()) return std::nullopt;
    return item;
}

std::vector<std::string> tableCells(std::string_view line) {
    std::vector<std::string> cells;
    forEachCell(line, [&](std::string_view cell) { cells.emplace_back(cell); });
    return cells;
}

bool isTableSeparator(std::string_view line) {
    const std::string_view t = trimmed(line);
    if (t.find('-') == std::string_view::npos) return false;
    bool ok = true;
    forEachCell(t, [&](std::string_view cell) {
        if (!ok) return;
        std::size_t dashes = 0;
        for (const char c : cell) {
            if (c == '-') {
                ++dashes;
            } else if (c != ':') {
                ok = false;
                return;
            }
        }
        if (dashes < 2) ok = false;
    });
    return ok;
}

}  // namespace markdown

namespace {

using namespace markdown;

struct Line {
    std::string_view raw;
    std::string_view t;  // trimmed
};

// Whether a trimmed line could begin a block that has a marker (fence, heading, divider,
// quote, bullet, number), judged by its first byte: every other line is a paragraph's or
// a table's, and most lines of text start with a letter.
constexpr auto kMarkerStarts = [] {
    std::array<bool, 256> out{};
    for (const unsigned char c : std::string_view("`#-*_>+0123456789")) out[c] = true;
    for (unsigned c = 0x80; c < 256; ++c) out[c] = true;  // the bullet U+2022, digits of other scripts
    return out;
}();

bool mayStartMarkedBlock(std::string_view t) { return !t.empty() && kMarkerStarts[static_cast<unsigned char>(t[0])]; }

#if defined(__SSE2__)
// One bit for each of the sixteen bytes at `p` that is "\n" (and "\r" when `alsoReturn`).
inline unsigned breakMask(const char* p, bool alsoReturn) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hit = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    if (alsoReturn) hit = _mm_or_si128(hit, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#endif

// How many "\n" the text holds, and whether it holds a "\r".
std::pair<std::size_t, bool> countNewlines(std::string_view text) {
    std::size_t count = 0, i = 0;
    bool returns = false;
#if defined(__SSE2__)
    // Per byte lane, how many of up to 255 blocks of sixteen had a "\n" there.
    while (i + 16 <= text.size()) {
        __m128i lanes = _mm_setzero_si128(), anyReturn = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && i + 16 <= text.size(); ++blocks, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
            lanes = _mm_sub_epi8(lanes, _mm_cmpeq_epi8(v, _mm_set1_epi8('\n')));
            anyReturn = _mm_or_si128(anyReturn, _mm_cmpeq_epi8(v, _mm_set1_epi8('\r')));
        }
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        count += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
        returns = returns || _mm_movemask_epi8(anyReturn) != 0;
    }
#endif
    for (; i < text.size(); ++i) {
        count += text[i] == '\n';
        returns = returns || text[i] == '\r';
    }
    return {count, returns};
}

// The first "\n" or "\r" at or after `from`, or the end.
std::size_t nextBreak(std::string_view text, std::size_t from) {
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= text.size(); i += 16) {
        if (const unsigned hit = breakMask(text.data() + i, true)) return i + static_cast<std::size_t>(__builtin_ctz(hit));
    }
#endif
    while (i < text.size() && text[i] != '\n' && text[i] != '\r') ++i;
    return i;
}

// The lines of a text, found as the parser asks for them. "\r\n" and lone "\r" count as
// "\n"; a trailing line break leaves a last, empty line. Only the last few lines found are
// kept: the parser looks at most one line past the one it is at and never goes back
// before the line its current block started at.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text), count_(countLines(text)) {}

    std::size_t size() const { return count_; }

    const Line& operator[](std::size_t i) {
        if (i < found_ && i + kKept >= found_) [[likely]]
            return kept_[i % kKept];
        return find(i);
    }

private:
    static constexpr std::size_t kKept = 8;

    static std::size_t countLines(std::string_view text) {
        auto [breaks, returns] = countNewlines(text);
        // A lone "\r" is a break of its own; "\r\n" was counted as its "\n".
        for (std::size_t p = returns ? text.find('\r') : std::string_view::npos; p != std::string_view::npos;
             p = text.find('\r', p + 1)) {
            if (p + 1 >= text.size() || text[p + 1] != '\n') ++breaks;
        }
        return breaks + 1;
    }

    [[gnu::noinline]] const Line& find(std::size_t i) {
        // Never needed; only here so that a line asked for out of order is still right.
        if (i + kKept < found_) found_ = next_ = 0;
        while (found_ <= i) findNext();
        return kept_[i % kKept];
    }

    void findNext() {
        const std::size_t end = nextBreak(text_, next_);
        const std::string_view raw = text_.substr(next_, end - next_);
        kept_[found_ % kKept] = Line{raw, visibleEnds(raw) ? raw : markdown::trimmed(raw)};
        ++found_;
        next_ = end + (end < text_.size() && text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n' ? 2 : 1);
    }

    std::string_view text_;
    std::size_t count_;
    std::size_t found_ = 0;  // lines found so far
    std::size_t next_ = 0;   // where the next line starts
    std::array<Line, kKept> kept_{};
};

// The memory the blocks of one parse keep: texts are written from the front of a piece and
// lists from its back, so that neither loses room to alignment. A piece that is full is
// followed by one at least twice its size, and a large piece is memory of its own on huge
// pages: a cold parse of a long text then takes a few faults of the system, not one for
// every page its blocks fill.
class BlockStorage {
public:
    explicit BlockStorage(std::size_t expected) { addPiece(expected); }
    ~BlockStorage() {
        for (Piece* piece = last_; piece;) {
            Piece* const before = piece->before;
            // A mapping holds its own piece: it is taken out before it goes.
            const platform::HugePageMemory mapped = std::move(piece->mapped);
            piece->~Piece();
            if (!mapped) ::operator delete(piece);
            piece = before;
        }
    }
    BlockStorage(const BlockStorage&) = delete;
    BlockStorage& operator=(const BlockStorage&) = delete;

    std::string_view copy(std::string_view text) {
        char* out = textRoom(text.size());
        if (!text.empty()) std::memcpy(out, text.data(), text.size());
        return {out, text.size()};
    }

    // The parts joined by "\n".
    std::string_view joined(const std::vector<std::string_view>& parts) {
        std::size_t size = parts.empty() ? 0 : parts.size() - 1;
        for (const std::string_view part : parts) size += part.size();
        char* const start = textRoom(size);
        char* out = start;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            if (k > 0) *out++ = '\n';
            if (!parts[k].empty()) std::memcpy(out, parts[k].data(), parts[k].size());
            out += parts[k].size();
        }
        return {start, size};
    }

    // A copy of each part, in a list of its own.
    template <class Parts>
    MarkdownTexts texts(const Parts& parts) {
        std::string_view* items = listRoom<std::string_view>(parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k) ::new (items + k) std::string_view(copy(parts[k]));
        return {items, parts.size()};
    }

    template <class T>
    T* listRoom(std::size_t count) {
        // Every list item is a whole number of words: the back stays aligned for all of them.
        static_assert(std::is_trivially_destructible_v<T> && alignof(T) <= kWord && sizeof(T) % kWord == 0);
        const std::size_t bytes = count * sizeof(T);
        if (bytes > room()) addPiece(bytes);
        back_ -= bytes;
        return reinterpret_cast<T*>(back_);
    }

private:
    static constexpr std::size_t kWord = alignof(std::max_align_t) < 8 ? alignof(std::max_align_t) : 8;
    // From this size a piece is a mapping of its own, in whole huge pages.
    static constexpr std::size_t kMappedFrom = platform::hugePageSize / 2;

    // Each piece starts with this; its room follows.
    struct Piece {
        Piece* before = nullptr;
        platform::HugePageMemory mapped;  // none for a piece from the heap
    };
    static constexpr std::size_t kHeader = (sizeof(Piece) + kWord - 1) / kWord * kWord;

    std::size_t room() const { return static_cast<std::size_t>(back_ - front_); }

    char* textRoom(std::size_t size) {
        if (size > room()) addPiece(size);
        char* out = front_;
        front_ += size;
        return out;
    }

    void addPiece(std::size_t needed) {
        std::size_t size = kHeader + std::max(needed, 2 * lastSize_);
        size = (size + kWord - 1) / kWord * kWord;
        platform::HugePageMemory mapped;
        char* memory = nullptr;
        if (size >= kMappedFrom) {
            mapped = platform::HugePageMemory(size);
            memory = mapped.data();
            size = mapped.size();
        } else {
            memory = static_cast<char*>(::operator new(size));
        }
        last_ = ::new (memory) Piece{last_, std::move(mapped)};
        lastSize_ = size - kHeader;
        front_ = memory + kHeader;
        back_ = memory + size;
    }

    Piece* last_ = nullptr;
    std::size_t lastSize_ = 0;  // the room of the last piece
    char* front_ = nullptr;
    char* back_ = nullptr;
};

class Parser {
public:
    // `keepEnds`: record where each block ends, for finalPrefix.
    explicit Parser(std::string_view text, int firstId = 0, bool keepEnds = false)
        : text_(text), lines_(text), firstId_(firstId), keepEnds_(keepEnds) {}

    std::vector<MarkdownBlock> run() {
        const std::size_t n = lines_.size();
        // Blocks are mostly separated by blank lines: room for one per two lines saves
        // growing the list step by step (each step fresh memory and a move of every block).
        blocks_.reserve(n / 2 + 1);
        std::size_t i = 0;
        while (i < n) {
            const std::size_t before = blocks_.size();
            i = step(i);
            if (keepEnds_ && blocks_.size() != before) {
                ends_.push_back({i, i < n ? static_cast<std::size_t>(lines_[i].raw.data() - text_.data()) : 0});
            }
        }
        return std::move(blocks_);
    }

    // How many leading blocks no later text can change, and the byte offset where parsing
    // resumes after them. A block is decided by its own lines and at most one line past its
    // end (a paragraph looks ahead for a table's separator), so it is final once both of
    // those are complete lines, that is, followed by a line break.
    std::pair<std::size_t, std::size_t> finalPrefix() const {
        const std::size_t complete = lines_.size() - 1;  // the last line may still grow
        std::size_t count = 0, resume = 0;
        for (std::size_t b = 0; b < ends_.size() && ends_[b].line + 1 < complete; ++b) {
            count = b + 1;
            resume = ends_[b].offset;
        }
        return {count, resume};
    }

private:
    // Parses the block (or blank line) at line i; returns the line after it.
    std::size_t step(std::size_t i) {
        {
            const std::string_view t = lines_[i].t;
            if (t.empty()) {
                return i + 1;
            } else if (!mayStartMarkedBlock(t)) {
                return startsTable(i) ? table(i) : paragraph(i);
            } else if (startsWithFence(t)) {
                return code(i);
            } else if (const auto heading = headingLine(t)) {
                add(MarkdownBlock::Heading{heading->level, storage().copy(heading->text)});
                return i + 1;
            } else if (isDividerLine(t)) {
                add(MarkdownBlock::Divider{});
                return i + 1;
            } else if (startsWithQuoteMarker(t)) {
                return quote(i);
            } else if (bulletItem(t)) {
                return list<MarkdownBlock::Bullet>(i, bulletItem);
            } else if (numberedItem(t)) {
                return list<MarkdownBlock::Numbered>(i, numberedItem);
            } else if (startsTable(i)) {
                return table(i);
            } else {
                return paragraph(i);
            }
        }
    }

    // Made in place in the list: the block's kind is moved once, not through temporaries.
    template <class K>
    void add(K&& kind) {
        if (blocks_.size() == prefaultedBlocks_) [[unlikely]]
            prefaultBlocks();
        MarkdownBlock& block = blocks_.emplace_back();
        block.id = firstId_ + static_cast<int>(blocks_.size() - 1);
        block.kind.emplace<std::decay_t<K>>(std::forward<K>(kind));
        block.storage = storage_;
    }

    // A long text's list of blocks is mostly memory fresh from the system, each page a
    // fault on its first touch: its pages are mapped sixteen at a time in one call each,
    // just ahead of the blocks that fill them (a short text's list is left alone).
    [[gnu::noinline]] void prefaultBlocks() {
        constexpr std::size_t kStretch = 16 * 4096 / sizeof(MarkdownBlock);
        const std::size_t from = blocks_.size();
        const std::size_t count = std::min(blocks_.capacity() - from, kStretch);
        if (count == kStretch) {
            platform::populatePages(reinterpret_cast<char*>(blocks_.data() + from), count * sizeof(MarkdownBlock));
        }
        prefaultedBlocks_ = from + std::max<std::size_t>(count, 1);
    }

    bool startsTable(std::size_t i) const {
        return containsPipe(lines_[i].t) && i + 1 < lines_.size() && isTableSeparator(lines_[i + 1].raw);
    }

    // Whether a non-blank line would begin a block of its own and so ends a paragraph.
    bool startsOwnBlock(std::size_t i) const {
        const std::string_view t = lines_[i].t;
        if (!mayStartMarkedBlock(t)) return startsTable(i);
        return startsWithFence(t) || headingLine(t) || isDividerLine(t) || startsWithQuoteMarker(t) ||
               bulletItem(t) || numberedItem(t) || startsTable(i);
    }

    std::size_t code(std::size_t i) {
        const std::string_view label = markdown::trimmedBy(lines_[i].t.substr(kFence.size()), true);
        MarkdownBlock::Code block;
        if (!label.empty()) block.language = storage().copy(label);
        std::size_t j = i + 1;
        parts_.clear();
        for (; j < lines_.size() && !startsWithFence(lines_[j].t); ++j) parts_.push_back(lines_[j].raw);
        block.code = storage().joined(parts_);
        if (j < lines_.size()) ++j;  // the closing fence
        add(std::move(block));
        return j;
    }

    std::size_t quote(std::size_t i) {
        std::size_t j = i;
        parts_.clear();
        for (; j < lines_.size() && startsWithQuoteMarker(lines_[j].t); ++j) {
            std::string_view body = lines_[j].t.substr(1);
            if (characterIs(body, 0, ' ')) body.remove_prefix(1);
            parts_.push_back(body);
        }
        add(MarkdownBlock::Quote{storage().joined(parts_)});
        return j;
    }

    template <class List, class Rule>
    std::size_t list(std::size_t i, Rule rule) {
        List block;
        std::size_t j = i;
        parts_.clear();
        for (; j < lines_.size(); ++j) {
            // A divider is never an item, also in the middle of a list ("- - -").
            if (isDividerLine(lines_[j].t)) break;
            const auto item = rule(lines_[j].t);
            if (!item) break;
            parts_.push_back(*item);
        }
        block.items = storage().texts(parts_);
        add(std::move(block));
        return j;
    }

    std::size_t table(std::size_t i) {
        MarkdownBlock::Table block;
        block.headers = cellsOf(lines_[i].t);
        rowLines_.clear();
        std::size_t j = i + 2;
        for (; j < lines_.size() && !lines_[j].t.empty() && containsPipe(lines_[j].t); ++j) rowLines_.push_back(lines_[j].t);
        MarkdownTexts* rows = storage().listRoom<MarkdownTexts>(rowLines_.size());
        for (std::size_t r = 0; r < rowLines_.size(); ++r) ::new (rows + r) MarkdownTexts(cellsOf(rowLines_[r]));
        block.rows = {rows, rowLines_.size()};
        add(std::move(block));
        return j;
    }

    std::size_t paragraph(std::size_t i) {
        parts_.clear();
        parts_.push_back(lines_[i].t);
        std::size_t j = i + 1;
        for (; j < lines_.size() && !lines_[j].t.empty() && !startsOwnBlock(j); ++j) parts_.push_back(lines_[j].t);
        add(MarkdownBlock::Paragraph{storage().joined(parts_)});
        return j;
    }

    // The cells of a table line, kept.
    MarkdownTexts cellsOf(std::string_view line) {
        parts_.clear();
        forEachCell(line, [&](std::string_view cell) { parts_.push_back(cell); });
        return storage().texts(parts_);
    }

    // Made with the first block: a blank text keeps nothing. Room for about all of the text
    // and a list item for every few bytes of it, so that most parses fill a single piece.
    BlockStorage& storage() {
        if (!storage_) storage_ = std::make_shared<BlockStorage>(text_.size() + text_.size() / 2);
        return *storage_;
    }

    std::string_view text_;
    // Mutable: lines are found as they are first looked at.
    mutable Lines lines_;
    int firstId_ = 0;
    bool keepEnds_ = false;
    std::vector<MarkdownBlock> blocks_;
    std::size_t prefaultedBlocks_ = 0;  // the list's pages are mapped up to this block
    std::shared_ptr<BlockStorage> storage_;
    std::vector<std::string_view> parts_;     // the lines or cells of the block being made
    std::vector<std::string_view> rowLines_;  // the row lines of the table being made
    struct End {
        std::size_t line;    // the line after the block
        std::size_t offset;  // where that line starts in the text
    };
    std::vector<End> ends_;  // per block, when keepEnds_
};

// Copies the block's texts and lists to `to`, which `owner` keeps.
void moveTexts(MarkdownBlock& block, BlockStorage& to, std::shared_ptr<const void> owner) {
    using MB = MarkdownBlock;
    std::visit(
        [&](auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, MB::Paragraph> || std::is_same_v<K, MB::Heading> ||
                          std::is_same_v<K, MB::Quote>) {
                k.text = to.copy(k.text);
            } else if constexpr (std::is_same_v<K, MB::Bullet> || std::is_same_v<K, MB::Numbered>) {
                k.items = to.texts(k.items);
            } else if constexpr (std::is_same_v<K, MB::Code>) {
                if (k.language) k.language = to.copy(*k.language);
                k.code = to.copy(k.code);
            } else if constexpr (std::is_same_v<K, MB::Table>) {
                k.headers = to.texts(k.headers);
                MarkdownTexts* rows = to.listRoom<MarkdownTexts>(k.rows.size());
                for (std::size_t r = 0; r < k.rows.size(); ++r) ::new (rows + r) MarkdownTexts(to.texts(k.rows[r]));
                k.rows = {rows, k.rows.size()};
            }
        },
        block.kind);
    block.storage = std::move(owner);
}

}  // namespace

std::vector<MarkdownBlock> parseMarkdownBlocks(std::string_view text) { return Parser(text).run(); }

const std::vector<MarkdownBlock>& MarkdownStreamParser::update(std::string_view text) { return update(text, {}); }

const std::vector<MarkdownBlock>& MarkdownStreamParser::update(std::string_view text, std::string_view suffix) {
    // The text is `text` followed by `suffix`, never put together whole: a long reply is
    // only compared with the last one, and only its unsettled end is copied.
    const std::size_t size = text.size() + suffix.size();
    if (suffix.find_first_of("\r\n") != std::string_view::npos) {
        // Blocks are settled by the line breaks after them, and the suffix's could go with
        // the next update: nothing is kept.
        text_.assign(text);
        text_.append(suffix);
        blocks_ = parseMarkdownBlocks(text_);
        finalBlocks_ = resume_ = reparsedFrom_ = 0;
        finalTexts_.reset();
        return blocks_;
    }
    auto sameStart = [&](std::size_t n) {
        const std::size_t inText = std::min(n, text.size());
        return text.substr(0, inText) == std::string_view(text_).substr(0, inText) &&
               suffix.substr(0, n - inText) == std::string_view(text_).substr(inText, n - inText);
    };
    // Reuse the final blocks while the text before their end is the same as last time.
    const bool keeps = resume_ <= size && resume_ <= text_.size() && sameStart(resume_);
    if (!keeps) {
        blocks_.clear();
        finalBlocks_ = 0;
        resume_ = 0;
        finalTexts_.reset();
    }
    // From here on the text is kept: what is before resume_ is the same.
    text_.resize(resume_);
    if (resume_ < text.size()) text_.append(text.substr(resume_));
    text_.append(suffix.substr(std::min(suffix.size(), resume_ > text.size() ? resume_ - text.size() : 0)));
    blocks_.resize(finalBlocks_);
    reparsedFrom_ = finalBlocks_;
    Parser parser(std::string_view(text_).substr(resume_), static_cast<int>(finalBlocks_), true);
    for (MarkdownBlock& b : parser.run()) blocks_.push_back(std::move(b));
    const auto [count, offset] = parser.finalPrefix();
    // Blocks that became final keep their texts with the others that are, so that an
    // update's storage goes with the blocks parsed again at the next one.
    if (count > 0) {
        if (!finalTexts_) finalTexts_ = std::make_shared<BlockStorage>(offset + offset / 2);
        auto& storage = *static_cast<BlockStorage*>(finalTexts_.get());
        for (std::size_t b = finalBlocks_; b < finalBlocks_ + count; ++b) moveTexts(blocks_[b], storage, finalTexts_);
    }
    finalBlocks_ += count;
    resume_ += offset;
    return blocks_;
}

}  // namespace talvo
