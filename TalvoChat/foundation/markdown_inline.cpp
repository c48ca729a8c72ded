#include "TalvoChat/foundation/markdown_inline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "TalvoChat/foundation/markdown_text.h"

// Follows the usual inline rules of markdown: code spans bind tighter than anything,
// then links, then emphasis by the delimiter-run algorithm (flanking runs, the rule of
// three, "_" not inside words). Everything is one left-to-right pass over the text
// building a flat list of text nodes; emphasis and links are recorded as ranges over
// that list and resolved into run attributes at the end. A node is a range of the text
// itself, except the characters of a character reference, which are written to a buffer.
// The runs come out in one block of memory with a copy of the text and of the buffers, so
// that a run's text is a range of that copy; only a run of pieces from different places
// (around a dropped backslash, say) is joined there into a text of its own.

namespace talvo {

using namespace markdown_text;

// Runs are written into their block in place and freed with it, never destroyed one by one.
static_assert(std::is_trivially_copyable_v<InlineRun> && std::is_trivially_destructible_v<InlineRun>);

class InlineRunsMaker {
public:
    // `count` runs (at least one) followed by room for `textBytes` bytes of their texts.
    static InlineRuns allocate(std::size_t count, std::size_t textBytes) {
        InlineRuns out;
        out.runs_ = static_cast<InlineRun*>(std::malloc(count * sizeof(InlineRun) + textBytes));
        if (!out.runs_) throw std::bad_alloc();
        out.size_ = count;
        return out;
    }
    static InlineRun* runs(InlineRuns& runs) { return runs.runs_; }
    static char* texts(InlineRuns& runs) { return reinterpret_cast<char*>(runs.runs_ + runs.size_); }
};

namespace {

// Whether a target without control characters has one of the schemes that may be opened.
bool hasAllowedScheme(std::string_view url);

// What the delimiter rules ask of an ASCII character, looked up rather than compared.
constexpr std::uint8_t kSpaceKind = 1, kPunctuationKind = 2;
constexpr auto kAsciiKinds = [] {
    std::array<std::uint8_t, 128> out{};
    for (const unsigned char c : std::string_view(" \t\n\r\f")) out[c] = kSpaceKind;
    for (unsigned c = 0; c < 128; ++c) {
        if ((c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~'))
            out[c] = kPunctuationKind;
    }
    return out;
}();

bool isAsciiPunctuation(char32_t c) { return c < 0x80 && kAsciiKinds[c] == kPunctuationKind; }

bool isInlineWhitespace(char32_t c) {
    if (c < 0x80) return kAsciiKinds[c] == kSpaceKind;
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool isInlinePunctuation(char32_t c) {
    if (c < 0x80) return kAsciiKinds[c] == kPunctuationKind;
    return u_ispunct(static_cast<UChar32>(c));
}

// A space, punctuation or neither (0): no character is both.
unsigned kindOf(char32_t c) {
    return isInlineWhitespace(c) ? kSpaceKind : isInlinePunctuation(c) ? kPunctuationKind : 0;
}

void appendUtf8(std::string& to, char32_t c) {
    if (c == 0 || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        to.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        to.push_back(static_cast<char>(0xC0 | (c >> 6)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        to.push_back(static_cast<char>(0xE0 | (c >> 12)));
        to.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        to.push_back(static_cast<char>(0xF0 | (c >> 18)));
        to.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        to.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr bool isAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isAsciiAlnum(char c) { return isAsciiAlpha(c) || isAsciiDigit(c); }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "&name;", "&#123;" or "&#x1F;" at `pos`; on success appends the character and
// returns the end of the reference. Only the few named references replies use.
std::size_t decodeEntity(std::string_view s, std::size_t pos, std::string& out) {
    std::size_t p = pos + 1;
    if (p < s.size() && s[p] == '#') {
        ++p;
        const bool hex = p < s.size() && (s[p] == 'x' || s[p] == 'X');
        if (hex) ++p;
        const std::size_t start = p;
        char32_t value = 0;
        while (p < s.size() && (hex ? isHexDigit(s[p]) : isAsciiDigit(s[p])) && p - start < (hex ? 6u : 7u)) {
            const char c = s[p];
            const int digit = isAsciiDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
            value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
            ++p;
        }
        if (p == start || p >= s.size() || s[p] != ';') return 0;
        appendUtf8(out, value);
        return p + 1;
    }
    // Only the next few characters can hold a known name and its ";": looking no further
    // keeps a text of many "&" linear. The first letter picks the names to compare.
    auto named = [&](std::string_view key, std::string_view value) -> std::size_t {
        if (s.size() - p <= key.size() || s[p + key.size()] != ';' ||
            !std::equal(key.begin() + 1, key.end(), s.begin() + static_cast<std::ptrdiff_t>(p + 1)))
            return 0;
        out.append(value);
        return p + key.size() + 1;
    };
    if (p >= s.size()) return 0;
    switch (s[p]) {
    case 'a':
        if (const std::size_t end = named("amp", "&")) return end;
        return named("apos", "'");
    case 'l': return named("lt", "<");
    case 'g': return named("gt", ">");
    case 'q': return named("quot", "\"");
    case 'n': return named("nbsp", "\u00A0");
    default: return 0;
    }
}

// Appends a link target with its backslash escapes and character references decoded.
void appendUnescaped(std::string_view s, std::string& out) {
    out.reserve(out.size() + s.size());
    for (std::size_t i = 0; i < s.size();) {
        if (s[i] == '\\' && i + 1 < s.size() && isAsciiPunctuation(static_cast<unsigned char>(s[i + 1]))) {
            out.push_back(s[i + 1]);
            i += 2;
        } else if (s[i] == '&') {
            if (const std::size_t end = decodeEntity(s, i, out)) {
                i = end;
            } else {
                out.push_back('&');
                ++i;
            }
        } else {
            out.push_back(s[i++]);
        }
    }
}

enum Style { emphasisStyle, strongStyle, strikeStyle };

// A node's text is the range [begin, end) of the parsed text, or of the parse's buffer
// when `buffered` (decoded character references).
struct Node {
    std::uint32_t begin, end;
    bool code = false;
    bool buffered = false;
};

struct Delimiter {
    std::size_t node;
    char ch;
    int originalLength;
    int length;
    bool canOpen;
    bool canClose;
    int prev;
    int next;
    int kind;  // which closers share the lower limit of their openers (character, canOpen, length mod 3)
};

struct Bracket {
    std::size_t node;
    int delimiterBottom;  // first delimiter pushed after the bracket
    bool image;
    bool active;
};

struct StyleRange {
    std::size_t from, to;  // nodes [from, to)
    Style style;
};

// A link's target is a range of the text, or when `decoded` (escapes or references were
// unescaped in it, or "mailto:" put before an address) of the parse's buffer of targets.
// A range that is not `allowed` stays plain text (an image, or a refused target).
struct LinkRange {
    std::size_t from, to;
    bool allowed = false;
    bool decoded = false;
    std::uint32_t begin = 0, length = 0;
};

// Where a style or a link with a target starts or ends: at node `node`, `delta` is +1 for a
// start and -1 for an end; `what` is a style, or kLinkBoundary with the link's index.
constexpr int kLinkBoundary = 3;
struct Boundary {
    std::uint32_t node;
    std::int32_t what;
    std::int32_t delta;
    std::int32_t link;
};

// Bytes of a run's text that lie one after the other: [begin, begin + size) of the text,
// or of the parse's buffer when `buffered`.
struct Piece {
    std::uint32_t begin, size;
    bool buffered;
};

// A run to be made: its text is `pieces` pieces from `firstPiece`, `length` bytes in all.
struct RunPlan {
    std::uint32_t firstPiece, pieces;
    std::size_t length;
    unsigned flags;
    const LinkRange* link;
};

// A maximal run of backticks in the text.
struct BacktickRun {
    std::uint32_t length, pos;
    auto operator<=>(const BacktickRun&) const = default;
};

// The characters the scan stops at; every other byte is copied as it is.
constexpr std::string_view kSpecialCharacters = "\\`*_~[!]<&";
constexpr auto kSpecial = [] {
    std::array<bool, 256> out{};
    for (const unsigned char c : kSpecialCharacters) out[c] = true;
    return out;
}();

// The special characters by the two halves of a byte, for a table lookup of sixteen bytes
// at once: each high half that occurs gets a bit of its own, and `low` holds, for each low
// half, the bits of the high halves it is special with. A byte is special exactly when
// low[its low half] & high[its high half] is not zero.
struct HalfTables {
    alignas(16) std::array<std::uint8_t, 16> low{}, high{};
};
constexpr HalfTables kSpecialHalves = [] {
    HalfTables t;
    int bits = 0;
    for (const unsigned char c : kSpecialCharacters) {
        if (!t.high[c >> 4]) {
            if (bits == 8) throw "more high halves than bits";
            t.high[c >> 4] = static_cast<std::uint8_t>(1u << bits++);
        }
        t.low[c & 15] |= t.high[c >> 4];
    }
    return t;
}();

constexpr auto kEmailLocal = [] {
    std::array<bool, 256> out{};
    for (const unsigned char c : std::string_view(".!#$%&'*+/=?^_`{|}~-")) out[c] = true;
    for (int c = 0; c < 256; ++c) out[std::size_t(c)] = out[std::size_t(c)] || isAsciiAlnum(char(c));
    return out;
}();

bool isSpecial(char c) { return kSpecial[static_cast<unsigned char>(c)]; }

// The first byte at or after `from` for which `mask16` (a bit for each of sixteen bytes
// at once) or, where fewer than sixteen are left in a short text, `stops` (one byte) holds.
template <class Mask16, class Stops>
[[gnu::always_inline]] inline std::size_t findFirst(std::string_view s, std::size_t from, Mask16 mask16, Stops stops) {
    const std::size_t n = s.size();
    std::size_t i = from;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        if (const unsigned hit = mask16(s.data() + i)) return i + static_cast<std::size_t>(__builtin_ctz(hit));
    }
    if (i < n && n >= 16) {
        const std::size_t last = n - 16;
        const unsigned hit = mask16(s.data() + last) >> (i - last);
        return hit ? i + static_cast<std::size_t>(__builtin_ctz(hit)) : n;
    }
#endif
    while (i < n && !stops(static_cast<unsigned char>(s[i]))) ++i;
    return i;
}

// The first special character at or after `from`, or the end, `mask16` giving one bit
// for each of sixteen bytes that is special. Sixteen bytes at a time: most of a reply is
// plain text between markers.
template <unsigned (*mask16)(const char*)>
[[gnu::always_inline]] inline std::size_t nextSpecialBy(std::string_view s, std::size_t from) {
    return findFirst(s, from, mask16, [](unsigned char c) { return isSpecial(static_cast<char>(c)); });
}

#if defined(__SSE2__)
// Ten comparisons, one for each special character.
inline unsigned specialMask(const char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto is = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is('\\'), is('`')), _mm_or_si128(is('*'), is('_'))),
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('~'), is('[')), _mm_or_si128(is('!'), is(']'))),
                     _mm_or_si128(is('<'), is('&'))));
    return static_cast<unsigned>(_mm_movemask_epi8(hit));
}
#else
inline unsigned specialMask(const char* p) {
    unsigned hit = 0;
    for (int k = 0; k < 16; ++k) hit |= unsigned(isSpecial(p[k])) << k;
    return hit;
}
#endif

#if defined(__x86_64__)
// Where the processor has AVX2 (asked once, at start): a lookup in the halves' tables for
// sixteen bytes at once, in place of ten comparisons.
[[gnu::target("avx2")]] inline unsigned specialMaskByHalves(const char* p) {
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpecialHalves.low.data()));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(kSpecialHalves.high.data()));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i l = _mm_shuffle_epi8(low, _mm_and_si128(v, nibble));
    const __m128i h = _mm_shuffle_epi8(high, _mm_and_si128(_mm_srli_epi16(v, 4), nibble));
    const __m128i none = _mm_cmpeq_epi8(_mm_and_si128(l, h), _mm_setzero_si128());
    return ~static_cast<unsigned>(_mm_movemask_epi8(none)) & 0xFFFFu;
}

[[gnu::target("avx2")]] std::size_t nextSpecialByHalves(std::string_view s, std::size_t from) {
    return nextSpecialBy<specialMaskByHalves>(s, from);
}

const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif

std::size_t nextSpecial(std::string_view s, std::size_t from) {
#if defined(__x86_64__)
    if (kHaveAvx2) return nextSpecialByHalves(s, from);
#endif
    return nextSpecialBy<specialMask>(s, from);
}


#if defined(__SSE2__)
inline __m128i bytesAt(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i bytesEqual(__m128i v, char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); }
// Space and control characters: bytes up to 0x20, and 0x7F.
inline __m128i spaceOrControl(__m128i v) {
    return _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x20)), v), bytesEqual(v, 0x7F));
}
inline unsigned maskOf(__m128i hit) { return static_cast<unsigned>(_mm_movemask_epi8(hit)); }
#endif
constexpr bool isSpaceOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// Where a link target's scan stops: a space or control character, a backslash or a
// parenthesis; every other byte is part of the target. Sixteen bytes at a time: targets
// are long runs of letters and slashes.
std::size_t nextInTarget(std::string_view s, std::size_t from) {
    return findFirst(
        s, from,
        [](const char* p) {
#if defined(__SSE2__)
            const __m128i v = bytesAt(p);
            return maskOf(_mm_or_si128(_mm_or_si128(spaceOrControl(v), bytesEqual(v, '\\')),
                                       _mm_or_si128(bytesEqual(v, '('), bytesEqual(v, ')'))));
#else
            return (void)p, 0u;
#endif
        },
        [](unsigned char c) { return isSpaceOrControl(c) || c == '\\' || c == '(' || c == ')'; });
}

// Where an address in angle brackets ends: at a space or control character or at "<" or ">".
std::size_t nextInAutolink(std::string_view s, std::size_t from) {
    return findFirst(
        s, from,
        [](const char* p) {
#if defined(__SSE2__)
            const __m128i v = bytesAt(p);
            return maskOf(_mm_or_si128(spaceOrControl(v), _mm_or_si128(bytesEqual(v, '<'), bytesEqual(v, '>'))));
#else
            return (void)p, 0u;
#endif
        },
        [](unsigned char c) { return isSpaceOrControl(c) || c == '<' || c == '>'; });
}

// The next backtick: sixteen bytes at a time, no library call for the short texts of blocks.
std::size_t nextBacktick(std::string_view s, std::size_t from) {
    return findFirst(
        s, from,
        [](const char* p) {
#if defined(__SSE2__)
            return maskOf(bytesEqual(bytesAt(p), '`'));
#else
            return (void)p, 0u;
#endif
        },
        [](unsigned char c) { return c == '`'; });
}

// Whether a link target holds a backslash or an "&", which have to be decoded.
bool needsUnescaping(std::string_view s) {
    return findFirst(
               s, 0,
               [](const char* p) {
#if defined(__SSE2__)
                   const __m128i v = bytesAt(p);
                   return maskOf(_mm_or_si128(bytesEqual(v, '\\'), bytesEqual(v, '&')));
#else
                   return (void)p, 0u;
#endif
               },
               [](unsigned char c) { return c == '\\' || c == '&'; }) < s.size();
}

// A growable array of plain items whose push stays small enough to be inlined where it
// is used: the scan pushes a node for nearly every marker.
template <class T>
class PlainArray {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    PlainArray() = default;
    PlainArray(const PlainArray&) = delete;
    PlainArray& operator=(const PlainArray&) = delete;
    ~PlainArray() { std::free(data_); }

    void push_back(const T& item) {
        if (size_ == capacity_) [[unlikely]]
            grow();
        data_[size_++] = item;
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t capacity() const { return capacity_; }
    void clear() { size_ = 0; }
    T& operator[](std::size_t i) { return data_[i]; }
    T& back() { return data_[size_ - 1]; }
    void pop_back() { --size_; }
    const T& operator[](std::size_t i) const { return data_[i]; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }
    // Frees the items' room.
    void release() {
        std::free(data_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

private:
    [[gnu::noinline]] void grow() {
        const std::size_t capacity = capacity_ ? 2 * capacity_ : 64;
        T* data = static_cast<T*>(std::realloc(data_, capacity * sizeof(T)));
        if (!data) throw std::bad_alloc();
        data_ = data;
        capacity_ = capacity;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0, capacity_ = 0;
};

// What one parse works in. Kept per thread between parses, so that a reply's many
// blocks do not allocate it again for each.
struct Scratch {
    std::string buffer;
    PlainArray<Node> nodes;
    PlainArray<Delimiter> delimiters;
    PlainArray<Bracket> brackets;
    PlainArray<StyleRange> styles;
    PlainArray<LinkRange> links;
    std::string targets;
    PlainArray<BacktickRun> backtickRuns;
    PlainArray<Boundary> boundaries;
    std::vector<int> openLinks;
    PlainArray<Piece> pieces;
    PlainArray<RunPlan> plans;

    void clear() {
        buffer.clear();
        nodes.clear();
        delimiters.clear();
        brackets.clear();
        styles.clear();
        links.clear();
        targets.clear();
        backtickRuns.clear();
        boundaries.clear();
        openLinks.clear();
        pieces.clear();
        plans.clear();
    }

    static constexpr std::size_t kept = 256 * 1024;
    // None of the lists holds more than one item per byte of the text (the buffers two
    // bytes), and growing at most doubles their room: a text shorter than this cannot take
    // any past `kept`.
    static constexpr std::size_t kTextsAlwaysKept =
        kept / (2 * std::max({sizeof(Node), sizeof(Delimiter), sizeof(Bracket), sizeof(StyleRange), sizeof(LinkRange),
                              sizeof(BacktickRun), sizeof(Boundary), sizeof(Piece), sizeof(RunPlan)}));

    // What a very long text made it grow to is not kept for the next.
    void trim() {
        auto release = [](auto& v, std::size_t bytesEach) {
            if (v.capacity() * bytesEach > kept) std::remove_reference_t<decltype(v)>().swap(v);
        };
        release(buffer, 1);
        release(targets, 1);
        if (nodes.capacity() * sizeof(Node) > kept) nodes.release();
        if (delimiters.capacity() * sizeof(Delimiter) > kept) delimiters.release();
        if (brackets.capacity() * sizeof(Bracket) > kept) brackets.release();
        if (styles.capacity() * sizeof(StyleRange) > kept) styles.release();
        if (links.capacity() * sizeof(LinkRange) > kept) links.release();
        if (backtickRuns.capacity() * sizeof(BacktickRun) > kept) backtickRuns.release();
        if (boundaries.capacity() * sizeof(Boundary) > kept) boundaries.release();
        if (pieces.capacity() * sizeof(Piece) > kept) pieces.release();
        if (plans.capacity() * sizeof(RunPlan) > kept) plans.release();
    }
};

class InlineParser {
public:
    InlineParser(std::string_view s, Scratch& scratch)
        : s_(s), buf_(scratch.buffer), nodes_(scratch.nodes),
          delimiters_(scratch.delimiters), brackets_(scratch.brackets), styles_(scratch.styles),
          links_(scratch.links), targets_(scratch.targets), backtickRuns_(scratch.backtickRuns), boundaries_(scratch.boundaries),
          openLinks_(scratch.openLinks), pieces_(scratch.pieces), plans_(scratch.plans) {
        scratch.clear();
    }

    // `start`: where the first special character is; the text before it is plain.
    InlineRuns run(std::size_t start) {
        scan(start);
        flush(s_.size());
        processEmphasis(0);
        return runs();
    }

private:
    void scan(std::size_t i) {
        const std::size_t n = s_.size();
        while (i < n) {
            // Plain text is skipped before the dispatch, so that the switch sees only the
            // special characters (where a handler stopped is mostly plain text).
            if (!isSpecial(s_[i])) {
                i = nextSpecial(s_, i + 1);
                if (i == n) break;
            }
            switch (s_[i]) {
            case '\\':
                // An escape drops the backslash: the escaped character starts the next text.
                if (i + 1 < n && (isAsciiPunctuation(static_cast<unsigned char>(s_[i + 1])) || s_[i + 1] == '\n')) {
                    flush(i);
                    pendingStart_ = i + 1;
                    i += 2;
                } else {
                    ++i;
                }
                break;
            case '`':
                i = codeSpan(i);
                break;
            case '*':
            case '_':
            case '~':
                i = delimiterRun(i);
                break;
            case '[':
                // A bracket with no "]" after it can never open a link: plain text, no node.
                if (lastClose() != std::string_view::npos && i < lastClose()) openBracket(i, false);
                ++i;
                break;
            case '!':
                if (i + 1 < n && s_[i + 1] == '[' && lastClose() != std::string_view::npos && i + 1 < lastClose()) {
                    openBracket(i, true);
                    i += 2;
                } else {
                    ++i;
                }
                break;
            case ']':
                i = closeBracket(i);
                break;
            case '<':
                i = autolink(i);
                break;
            case '&': {
                const std::size_t begin = buf_.size();
                if (const std::size_t end = decodeEntity(s_, i, buf_)) {
                    flush(i);
                    pushNode(begin, buf_.size(), false, true);
                    pendingStart_ = end;
                    i = end;
                } else {
                    ++i;
                }
                break;
            }
            default:
                ++i;
            }
        }
    }

    std::size_t lastClose() {
        if (!lastClose_) {
            const void* last = s_.empty() ? nullptr : ::memrchr(s_.data(), ']', s_.size());
            lastClose_ = last ? static_cast<std::size_t>(static_cast<const char*>(last) - s_.data()) : std::string_view::npos;
        }
        return *lastClose_;
    }

    // The plain text from the end of the last node to `end` becomes a node of its own.
    void flush(std::size_t end) {
        if (end > pendingStart_) pushNode(pendingStart_, end, false, false);
        pendingStart_ = end;
    }

    void pushNode(std::size_t begin, std::size_t end, bool code, bool buffered) {
        nodes_.push_back(Node{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), code, buffered});
    }

    // A node of the text's [begin, end) after flushing the plain text before `at`; the
    // plain text starts again at `resume`.
    void addNode(std::size_t at, std::size_t begin, std::size_t end, bool code, std::size_t resume) {
        flush(at);
        pushNode(begin, end, code, false);
        pendingStart_ = resume;
    }

    // How many times `c` repeats from `i`. Eight bytes at a time: the first byte that
    // differs is the lowest non-zero byte of the bytes xor `c` in every byte, so that the
    // usual short run costs no loop whose end the processor has to guess.
    std::size_t runLength(std::size_t i, char c) const {
        std::size_t j = i;
        const std::uint64_t repeated = 0x0101010101010101ull * static_cast<unsigned char>(c);
        for (; std::endian::native == std::endian::little && j + 8 <= s_.size(); j += 8) {
            std::uint64_t word;
            std::memcpy(&word, s_.data() + j, 8);
            if (const std::uint64_t differ = word ^ repeated) return j - i + static_cast<std::size_t>(__builtin_ctzll(differ)) / 8;
        }
        while (j < s_.size() && s_[j] == c) ++j;
        return j - i;
    }

    // Every maximal run of backticks, by length and then position: the closer of a code
    // span is the first run of its length after it, found without searching the text.
    void indexBacktickRuns() {
        for (std::size_t p = nextBacktick(s_, 0); p < s_.size(); p = nextBacktick(s_, p)) {
            const std::size_t r = runLength(p, '`');
            backtickRuns_.push_back(BacktickRun{static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(p)});
            p += r;
        }
        std::sort(backtickRuns_.begin(), backtickRuns_.end());
        backticksIndexed_ = true;
    }

    // A code span closes at the next run of exactly as many backticks; without one the
    // backticks are literal.
    std::size_t codeSpan(std::size_t i) {
        const std::size_t length = runLength(i, '`');
        const std::size_t contentStart = i + length;
        if (!backticksIndexed_) indexBacktickRuns();
        const BacktickRun key{static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(contentStart)};
        const auto closer = std::lower_bound(backtickRuns_.begin(), backtickRuns_.end(), key);
        if (closer != backtickRuns_.end() && closer->length == length) {
            const std::size_t p = closer->pos;
            std::size_t begin = contentStart, end = p;
            const std::string_view content = s_.substr(begin, end - begin);
            if (content.size() >= 2 && content.front() == ' ' && content.back() == ' ' &&
                content.find_first_not_of(' ') != std::string_view::npos) {
                ++begin;
                --end;
            }
            addNode(i, begin, end, true, p + length);
            return p + length;
        }
        return contentStart;
    }

    // The delimiter rules' kind of the character at `pos` or ending before `end`: a space,
    // punctuation or neither (0).
    unsigned kindAt(std::size_t pos) const {
        const auto b = static_cast<unsigned char>(s_[pos]);
        if (b < 0x80) return kAsciiKinds[b];
        return kindOf(decodeAt(s_, pos));
    }
    unsigned kindBefore(std::size_t end) const {
        const auto b = static_cast<unsigned char>(s_[end - 1]);
        if (b < 0x80) return kAsciiKinds[b];
        std::size_t start = 0;
        return kindOf(decodeBefore(s_, end, start));
    }

    std::size_t delimiterRun(std::size_t i) {
        const char c = s_[i];
        const std::size_t length = runLength(i, c);
        const std::size_t end = i + length;
        // Only "~~" strikes through; other tilde runs are ordinary text.
        if (c == '~' && length != 2) return end;
        // What the characters either side are (the ends of the text count as a line break,
        // a space), worked out as plain flags, bitwise: the outcome is different for nearly
        // every run, and a branch for each test would be mispredicted as often.
        const unsigned before = i > 0 ? kindBefore(i) : kSpaceKind;
        const unsigned after = end < s_.size() ? kindAt(end) : kSpaceKind;
        const bool beforeSpace = before == kSpaceKind, beforePunct = before == kPunctuationKind;
        const bool afterSpace = after == kSpaceKind, afterPunct = after == kPunctuationKind;
        const bool leftFlanking = (!afterSpace) & ((!afterPunct) | (before != 0));
        const bool rightFlanking = (!beforeSpace) & ((!beforePunct) | (after != 0));
        bool canOpen = leftFlanking, canClose = rightFlanking;
        if (c == '_') {
            canOpen = leftFlanking & ((!rightFlanking) | beforePunct);
            canClose = rightFlanking & ((!leftFlanking) | afterPunct);
        }
        // A run that can neither open nor close stays in the plain text around it.
        if (!canOpen && !canClose) return end;
        addNode(i, i, end, false, end);
        {
            const int index = static_cast<int>(delimiters_.size());
            const int kind = (c == '*' ? 0 : c == '_' ? 1 : 2) * 6 + (canOpen ? 3 : 0) + static_cast<int>(length % 3);
            delimiters_.push_back(Delimiter{nodes_.size() - 1, c, static_cast<int>(length), static_cast<int>(length),
                                            canOpen, canClose, lastDelimiter_, -1, kind});
            if (lastDelimiter_ >= 0) {
                delimiters_[lastDelimiter_].next = index;
            } else {
                firstDelimiter_ = index;
            }
            lastDelimiter_ = index;
        }
        return end;
    }

    void removeDelimiter(int index) {
        Delimiter& d = delimiters_[index];
        if (d.prev >= 0) {
            delimiters_[d.prev].next = d.next;
        } else {
            firstDelimiter_ = d.next;
        }
        if (d.next >= 0) {
            delimiters_[d.next].prev = d.prev;
        } else {
            lastDelimiter_ = d.prev;
        }
    }

    // Keeps the first `length` characters of a delimiter node.
    void shorten(std::size_t node, int length) { nodes_[node].end = nodes_[node].begin + static_cast<std::uint32_t>(length); }

    // Pairs the delimiter runs pushed at or after `bottom` (the whole text, or a link's text).
    void processEmphasis(int bottom) {
        if (lastDelimiter_ < bottom) return;
        // The first delimiter at or above `bottom`: for the whole text the list's head,
        // kept as delimiters come and go, so that the end of a text walks no list.
        int current = bottom == 0 ? firstDelimiter_ : lastDelimiter_;
        while (delimiters_[current].prev >= bottom) current = delimiters_[current].prev;

        // Per closer kind, the delimiter below which no opener was found.
        // Kept as the distance above `bottom - 1`, so that the array starts as zeros.
        std::array<int, 18> openersAbove{};

        while (current >= 0) {
            Delimiter& closer = delimiters_[current];
            if (!closer.canClose) {
                current = closer.next;
                continue;
            }
            const int kindIndex = closer.kind;
            int opener = closer.prev;
            bool found = false;
            const int openersBottom = bottom - 1 + openersAbove[kindIndex];
            while (opener >= 0 && opener > openersBottom) {
                const Delimiter& o = delimiters_[opener];
                if (o.ch == closer.ch && o.canOpen) {
                    const bool ruleOfThree = closer.ch != '~' && (o.canClose || closer.canOpen) &&
                                             (o.originalLength + closer.originalLength) % 3 == 0 &&
                                             !(o.originalLength % 3 == 0 && closer.originalLength % 3 == 0);
                    if (!ruleOfThree) {
                        found = true;
                        break;
                    }
                }
                opener = o.prev;
            }
            if (!found) {
                openersAbove[kindIndex] = closer.prev - (bottom - 1);
                const int next = closer.next;
                if (!closer.canOpen) removeDelimiter(current);
                current = next;
                continue;
            }
            Delimiter& o = delimiters_[opener];
            const int use = closer.ch == '~' ? 2 : (closer.length >= 2 && o.length >= 2 ? 2 : 1);
            const Style style = closer.ch == '~' ? strikeStyle : use == 2 ? strongStyle : emphasisStyle;
            styles_.push_back(StyleRange{o.node + 1, closer.node, style});
            o.length -= use;
            closer.length -= use;
            shorten(o.node, o.length);
            shorten(closer.node, closer.length);
            for (int between = o.next; between != current; between = delimiters_[between].next) {
                removeDelimiter(between);
            }
            if (o.length == 0) removeDelimiter(opener);
            if (closer.length == 0) {
                const int next = closer.next;
                removeDelimiter(current);
                current = next;
            }
        }
        while (lastDelimiter_ >= bottom) removeDelimiter(lastDelimiter_);
    }

    void openBracket(std::size_t i, bool image) {
        const std::size_t end = i + (image ? 2 : 1);
        addNode(i, i, end, false, end);
        brackets_.push_back(Bracket{nodes_.size() - 1, static_cast<int>(delimiters_.size()), image, true});
    }

    void skipSpaces(std::size_t& p, bool& sawSpace) const {
        bool newline = false;
        while (p < s_.size() && (s_[p] == ' ' || s_[p] == '\t' || (s_[p] == '\n' && !newline))) {
            if (s_[p] == '\n') newline = true;
            sawSpace = true;
            ++p;
        }
    }

    // "(target)" or "(target "title")" right after "]"; returns the end, or 0, and the
    // target's range of the text. `bare`: the target was not in angle brackets, so that
    // its scan stopped at every space and control character.
    std::size_t inlineLinkTail(std::size_t p, std::size_t& targetBegin, std::size_t& targetLength, bool& bare) const {
        const std::size_t n = s_.size();
        if (p >= n || s_[p] != '(') return 0;
        ++p;
        bool space = false;
        skipSpaces(p, space);
        std::size_t targetStart = p, targetEnd = p;
        bare = !(p < n && s_[p] == '<');
        if (!bare) {
            ++p;
            targetStart = p;
            while (p < n && s_[p] != '>' && s_[p] != '\n' && s_[p] != '<') p += (s_[p] == '\\' && p + 1 < n) ? 2 : 1;
            if (p >= n || s_[p] != '>') return 0;
            targetEnd = p++;
        } else {
            int depth = 0;
            while ((p = nextInTarget(s_, p)) < n) {
                const auto c = static_cast<unsigned char>(s_[p]);
                if (c <= 0x20 || c == 0x7F) break;
                if (c == '\\' && p + 1 < n && isAsciiPunctuation(static_cast<unsigned char>(s_[p + 1]))) {
                    p += 2;
                    continue;
                }
                if (c == '(') {
                    if (++depth > 32) return 0;
                } else if (c == ')') {
                    if (depth == 0) break;
                    --depth;
                }
                ++p;
            }
            if (depth != 0) return 0;
            targetEnd = p;
        }
        space = false;
        skipSpaces(p, space);
        if (space && p < n && (s_[p] == '"' || s_[p] == '\'' || s_[p] == '(')) {
            const char close = s_[p] == '(' ? ')' : s_[p];
            ++p;
            while (p < n && s_[p] != close) {
                if (close == ')' && s_[p] == '(') return 0;
                p += (s_[p] == '\\' && p + 1 < n) ? 2 : 1;
            }
            if (p >= n) return 0;
            ++p;
            skipSpaces(p, space);
        }
        if (p >= n || s_[p] != ')') return 0;
        targetBegin = targetStart;
        targetLength = targetEnd - targetStart;
        return p + 1;
    }

    std::size_t closeBracket(std::size_t i) {
        if (brackets_.empty()) return i + 1;
        const Bracket bracket = brackets_.back();
        brackets_.pop_back();
        linksClosedBelow_ = std::min(linksClosedBelow_, brackets_.size());
        std::size_t targetBegin = 0, targetLength = 0;
        bool bare = false;
        const std::size_t end = bracket.active ? inlineLinkTail(i + 1, targetBegin, targetLength, bare) : 0;
        if (end == 0) return i + 1;
        flush(i);
        pendingStart_ = end;
        processEmphasis(bracket.delimiterBottom);
        nodes_[bracket.node].end = nodes_[bracket.node].begin;
        links_.push_back(LinkRange{});
        LinkRange& link = links_.back();
        link.from = bracket.node + 1;
        link.to = nodes_.size();
        if (!bracket.image) {
            const std::string_view raw = s_.substr(targetBegin, targetLength);
            if (!needsUnescaping(raw)) {
                link.begin = static_cast<std::uint32_t>(targetBegin);
                link.length = static_cast<std::uint32_t>(targetLength);
                // A bare target as it stands holds no control character: only its scheme is left to check.
                if (bare) link.allowed = hasAllowedScheme(raw);
            } else {
                link.decoded = true;
                link.begin = static_cast<std::uint32_t>(targets_.size());
                appendUnescaped(raw, targets_);
                link.length = static_cast<std::uint32_t>(targets_.size() - link.begin);
            }
            if (!bare || link.decoded) link.allowed = isAllowedLinkTarget(targetOf(link));
        }
        // No links inside links. The brackets below the mark were closed for links by an
        // earlier link already: each is visited once, however many links follow.
        if (!bracket.image) {
            for (std::size_t k = brackets_.size(); k > linksClosedBelow_; --k) {
                if (!brackets_[k - 1].image) brackets_[k - 1].active = false;
            }
            linksClosedBelow_ = brackets_.size();
        }
        return end;
    }

    // "<scheme:...>" or "<name@host>"; otherwise the "<" is literal.
    std::size_t autolink(std::size_t i) {
        const std::size_t n = s_.size();
        std::size_t p = i + 1;
        // URI form.
        if (p < n && isAsciiAlpha(s_[p])) {
            std::size_t q = p + 1;
            while (q < n && q - p < 32 && (isAsciiAlnum(s_[q]) || s_[q] == '+' || s_[q] == '.' || s_[q] == '-')) ++q;
            if (q < n && s_[q] == ':' && q - p >= 2) {
                const std::size_t r = nextInAutolink(s_, q + 1);
                if (r < n && s_[r] == '>') {
                    addAutolink(i, p, r, false);
                    return r + 1;
                }
            }
        }
        // E-mail form.
        std::size_t q = p;
        while (q < n && kEmailLocal[static_cast<unsigned char>(s_[q])]) ++q;
        if (q > p && q < n && s_[q] == '@') {
            std::size_t r = q + 1;
            bool valid = true;
            while (valid) {
                const std::size_t label = r;
                while (r < n && (isAsciiAlnum(s_[r]) || s_[r] == '-') && r - label < 63) ++r;
                valid = r > label && s_[label] != '-' && s_[r - 1] != '-';
                if (!valid || r >= n || s_[r] != '.') break;
                ++r;
            }
            if (valid && r < n && s_[r] == '>') {
                addAutolink(i, p, r, true);
                return r + 1;
            }
        }
        return i + 1;
    }

    // The link's text is [begin, end) of the text, between the angle brackets at `at`
    // and `end`; its target is that text, after "mailto:" for an address.
    void addAutolink(std::size_t at, std::size_t begin, std::size_t end, bool email) {
        addNode(at, begin, end, false, end + 1);
        links_.push_back(LinkRange{});
        LinkRange& link = links_.back();
        link.from = nodes_.size() - 1;
        link.to = nodes_.size();
        if (email) {
            link.decoded = true;
            link.begin = static_cast<std::uint32_t>(targets_.size());
            targets_.append("mailto:");
            targets_.append(s_.substr(begin, end - begin));
            link.length = static_cast<std::uint32_t>(targets_.size() - link.begin);
        } else {
            link.begin = static_cast<std::uint32_t>(begin);
            link.length = static_cast<std::uint32_t>(end - begin);
        }
        // An address is "mailto:" and letters, digits and marks; a scheme's address stops
        // at every space and control character: only a scheme's name is left to check.
        link.allowed = email || hasAllowedScheme(targetOf(link));
    }

    std::string_view targetOf(const LinkRange& link) const {
        return (link.decoded ? std::string_view(targets_) : s_).substr(link.begin, link.length);
    }

    // Adds a node's text to the run being planned. Texts that follow each other (most
    // nodes of a run: the text between markers, and the markers left over) become one
    // piece, so that a run is usually a single range of the text.
    void addToRun(const Node& node) {
        const std::uint32_t size = node.end - node.begin;
        runLength_ += size;
        if (pieces_.size() > runFirstPiece_) {
            Piece& last = pieces_.end()[-1];
            if (last.buffered == node.buffered && last.begin + last.size == node.begin) {
                last.size += size;
                return;
            }
        }
        pieces_.push_back(Piece{node.begin, size, node.buffered});
    }

    // A run's attributes in one word.
    static constexpr unsigned kCode = 1, kEmphasis = 2, kStrong = 4, kStrike = 8;

    // Ends the run being planned: its pieces are those added since the last run ended.
    void endRun(unsigned flags, const LinkRange* link) {
        plans_.push_back(RunPlan{static_cast<std::uint32_t>(runFirstPiece_),
                                 static_cast<std::uint32_t>(pieces_.size() - runFirstPiece_), runLength_, flags, link});
        runFirstPiece_ = pieces_.size();
        runLength_ = 0;
    }

    // The runs are planned first (attributes and pieces of text), then made in one block
    // of memory of their exact size.
    InlineRuns runs() {
        const std::size_t n = nodes_.size();
        // Where styles and links start and end, in node order: few per text, so that the
        // nodes are gone over once whatever the number of styles.
        for (const StyleRange& r : styles_) {
            if (r.from >= r.to) continue;
            boundaries_.push_back(Boundary{static_cast<std::uint32_t>(r.from), r.style, 1, -1});
            boundaries_.push_back(Boundary{static_cast<std::uint32_t>(r.to), r.style, -1, -1});
        }
        for (std::size_t l = 0; l < links_.size(); ++l) {
            const LinkRange& r = links_[l];
            if (!r.allowed || r.from >= r.to) continue;
            boundaries_.push_back(Boundary{static_cast<std::uint32_t>(r.from), kLinkBoundary, 1, static_cast<int>(l)});
            boundaries_.push_back(Boundary{static_cast<std::uint32_t>(r.to), kLinkBoundary, -1, static_cast<int>(l)});
        }
        // By node; the order among one node's boundaries does not matter (all are taken
        // before the node). Most texts have a few, sorted in place by insertion; many
        // (nested styles come in any order) go to the library's sort, which stays n log n.
        if (boundaries_.size() <= 16) {
            for (std::size_t b = 1; b < boundaries_.size(); ++b) {
                const Boundary item = boundaries_[b];
                std::size_t to = b;
                for (; to > 0 && boundaries_[to - 1].node > item.node; --to) boundaries_[to] = boundaries_[to - 1];
                boundaries_[to] = item;
            }
        } else {
            std::sort(boundaries_.begin(), boundaries_.end(),
                      [](const Boundary& a, const Boundary& b) { return a.node < b.node; });
        }
        // What a run is drawn with, the flags in one word; a run ends at the first non-empty
        // node that differs.
        struct Attributes {
            unsigned flags;
            const LinkRange* link;  // a link with a target, or null
        };
        auto sameAs = [this](const Attributes& a, const Attributes& b) {
            return a.flags == b.flags &&
                   (a.link == b.link || (a.link && b.link && targetOf(*a.link) == targetOf(*b.link)));
        };
        std::array<int, 3> open{0, 0, 0};
        // A link inside a link's text (an address in angle brackets) is the one its nodes
        // take: of the links open at a node, the one closed last, which has the highest index.
        int link = -1;
        // Between two boundaries only a node's being code changes what it is drawn with.
        Attributes styled{0, nullptr};
        const Boundary* boundary = boundaries_.begin();
        const Boundary* const boundariesEnd = boundaries_.end();
        std::size_t nextBoundary = boundary != boundariesEnd ? boundary->node : n;
        Attributes current{0, nullptr};
        for (std::size_t k = 0; k < n; ++k) {
            if (k == nextBoundary) {
                for (; boundary != boundariesEnd && boundary->node == k; ++boundary) {
                    if (boundary->what != kLinkBoundary) {
                        open[boundary->what] += boundary->delta;
                        continue;
                    }
                    if (boundary->delta > 0) {
                        openLinks_.push_back(boundary->link);
                    } else {
                        openLinks_.erase(std::find(openLinks_.begin(), openLinks_.end(), boundary->link));
                    }
                    link = openLinks_.empty() ? -1 : *std::max_element(openLinks_.begin(), openLinks_.end());
                }
                nextBoundary = boundary != boundariesEnd ? boundary->node : n;
                styled = Attributes{(open[emphasisStyle] > 0 ? kEmphasis : 0u) | (open[strongStyle] > 0 ? kStrong : 0u) |
                                        (open[strikeStyle] > 0 ? kStrike : 0u),
                                    link >= 0 ? &links_[link] : nullptr};
            }
            const Node& node = nodes_[k];
            if (node.end == node.begin) continue;
            const Attributes a{styled.flags | (node.code ? kCode : 0u), styled.link};
            if (runLength_ > 0 && !sameAs(a, current)) endRun(current.flags, current.link);
            current = a;
            addToRun(node);
        }
        if (runLength_ > 0) endRun(current.flags, current.link);

        return makeRuns();
    }

    // The planned runs, their texts and targets ranges of a copy of the text, the buffer of
    // references and the buffer of targets, or of the joined texts after them.
    InlineRuns makeRuns() const {
        if (plans_.empty()) return {};
        std::size_t joined = 0;
        for (const RunPlan& plan : plans_) {
            if (plan.pieces > 1) joined += plan.length;
        }
        InlineRuns out = InlineRunsMaker::allocate(plans_.size(), s_.size() + buf_.size() + targets_.size() + joined);
        char* const source = InlineRunsMaker::texts(out);
        char* const buffered = source + s_.size();
        char* const targets = buffered + buf_.size();
        std::memcpy(source, s_.data(), s_.size());
        if (!buf_.empty()) std::memcpy(buffered, buf_.data(), buf_.size());
        if (!targets_.empty()) std::memcpy(targets, targets_.data(), targets_.size());
        char* joinedEnd = targets + targets_.size();
        InlineRun* run = InlineRunsMaker::runs(out);
        for (const RunPlan& plan : plans_) {
            const Piece* piece = pieces_.begin() + plan.firstPiece;
            const char* text = (piece->buffered ? buffered : source) + piece->begin;
            if (plan.pieces > 1) {
                text = joinedEnd;
                for (const Piece* const last = piece + plan.pieces; piece < last; ++piece) {
                    std::memcpy(joinedEnd, (piece->buffered ? buffered : source) + piece->begin, piece->size);
                    joinedEnd += piece->size;
                }
            }
            std::optional<std::string_view> link;
            if (plan.link) link.emplace((plan.link->decoded ? targets : source) + plan.link->begin, plan.link->length);
            new (run++) InlineRun{std::string_view(text, plan.length), (plan.flags & kCode) != 0, (plan.flags & kStrong) != 0,
                                  (plan.flags & kEmphasis) != 0, (plan.flags & kStrike) != 0, link};
        }
        return out;
    }

    std::string_view s_;
    std::optional<std::size_t> lastClose_;  // the last "]", npos when there is none; found when first asked
    std::string& buf_;
    std::size_t pendingStart_ = 0;  // where the text not yet in a node begins
    PlainArray<Node>& nodes_;
    PlainArray<Delimiter>& delimiters_;
    int firstDelimiter_ = -1, lastDelimiter_ = -1;  // the list of delimiters still open
    PlainArray<Bracket>& brackets_;
    std::size_t linksClosedBelow_ = 0;  // brackets_[0, this) can no longer open a link
    PlainArray<StyleRange>& styles_;
    PlainArray<LinkRange>& links_;
    std::string& targets_;  // the targets that had to be decoded
    PlainArray<BacktickRun>& backtickRuns_;
    bool backticksIndexed_ = false;
    PlainArray<Boundary>& boundaries_;
    std::vector<int>& openLinks_;
    PlainArray<Piece>& pieces_;      // the texts of the runs planned
    PlainArray<RunPlan>& plans_;     // the runs planned
    std::size_t runFirstPiece_ = 0;  // the first piece of the run being planned
    std::size_t runLength_ = 0;      // its length so far
};

}  // namespace

InlineRuns parseInlineMarkdown(std::string_view text) {
    // Most block texts hold no markup at all: one run of the text as it stands.
    const std::size_t first = nextSpecial(text, 0);
    if (first == text.size()) {
        if (text.empty()) return {};
        InlineRuns out = InlineRunsMaker::allocate(1, text.size());
        char* const copy = InlineRunsMaker::texts(out);
        std::memcpy(copy, text.data(), text.size());
        (new (InlineRunsMaker::runs(out)) InlineRun{})->text = std::string_view(copy, text.size());
        return out;
    }
    thread_local Scratch scratch;
    auto runs = InlineParser(text, scratch).run(first);
    if (text.size() >= Scratch::kTextsAlwaysKept) scratch.trim();
    return runs;
}

InlineFace inlineFace(const InlineRun& run) {
    if (run.code) return InlineFace::code;
    if (run.strong) return InlineFace::strong;
    if (run.emphasis) return InlineFace::italic;
    return InlineFace::body;
}

bool isAllowedLinkTarget(std::string_view url) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= url.size(); i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(url.data() + i));
        const __m128i control = _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v),
                                             _mm_cmpeq_epi8(v, _mm_set1_epi8(0x7F)));
        if (_mm_movemask_epi8(control)) return false;
    }
#endif
    for (; i < url.size(); ++i) {
        if (static_cast<unsigned char>(url[i]) < 0x20 || url[i] == 0x7F) return false;
    }
    return hasAllowedScheme(url);
}

namespace {

bool hasAllowedScheme(std::string_view url) {
    // The scheme is one of three names of at most six letters: its ":" is among the first seven bytes.
    std::size_t colon = 0;
    while (colon < url.size() && colon < 7 && url[colon] != ':') ++colon;
    if (colon == url.size() || url[colon] != ':') return false;
    const std::string_view scheme = url.substr(0, colon);
    auto is = [scheme](std::string_view lower) {
        if (scheme.size() != lower.size()) return false;
        for (std::size_t i = 0; i < lower.size(); ++i) {
            const char c = scheme[i];
            if ((c >= 'A' && c <= 'Z' ? c + 32 : c) != lower[i]) return false;
        }
        return true;
    };
    return is("http") || is("https") || is("mailto");
}

}  // namespace

}  // namespace talvo
