#pragma once
// UTF-8 helpers shared by the markdown parsers (internal to the foundation).
// Fast paths stay on ASCII; ICU is asked only about non-ASCII code points.
#include <cstddef>
#include <string_view>

#include <unicode/uchar.h>

namespace talvo::markdown_text {

// Decodes the code point at `pos` and advances `pos`; malformed bytes give U+FFFD.
inline char32_t decodeAt(std::string_view s, std::size_t& pos) {
    const auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return 0xFFFD;
    }
    if (pos + len > s.size()) {
        ++pos;
        return 0xFFFD;
    }
    for (int i = 1; i < len; ++i) {
        const auto b = static_cast<unsigned char>(s[pos + i]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    pos += len;
    return cp;
}

// Decodes the code point that ends right before `end`; `start` receives its first byte.
inline char32_t decodeBefore(std::string_view s, std::size_t end, std::size_t& start) {
    std::size_t p = end;
    int back = 0;
    while (p > 0 && back < 4) {
        --p;
        ++back;
        if ((static_cast<unsigned char>(s[p]) & 0xC0) != 0x80) break;
    }
    std::size_t q = p;
    const char32_t cp = decodeAt(s, q);
    if (q != end) {
        start = end - 1;
        return 0xFFFD;
    }
    start = p;
    return cp;
}

// Space, tab and the other Unicode space separators (not line breaks).
inline bool isHorizontalSpace(char32_t c) {
    if (c < 0x80) return c == ' ' || c == '\t';
    return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

inline bool isLineBreak(char32_t c) {
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A code point that joins the character before it (combining marks, joiners), so
// that "-" followed by a combining accent is one character that is not "-".
inline bool extendsCharacter(char32_t c) {
    if (c < 0x300) return false;
    const auto gcb = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
    return gcb == U_GCB_EXTEND || gcb == U_GCB_ZWJ || gcb == U_GCB_SPACING_MARK;
}

// True when the byte at `pos` is the ASCII character `c` standing as a character of its
// own, that is not followed by a code point that extends it.
inline bool characterIs(std::string_view s, std::size_t pos, char c) {
    if (pos >= s.size() || s[pos] != c) return false;
    if (pos + 1 >= s.size() || static_cast<unsigned char>(s[pos + 1]) < 0x80) return true;
    std::size_t next = pos + 1;
    return !extendsCharacter(decodeAt(s, next));
}

// Skips the code points that extend the character ending at `pos`.
inline void skipExtenders(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && static_cast<unsigned char>(s[pos]) >= 0x80) {
        std::size_t next = pos;
        if (!extendsCharacter(decodeAt(s, next))) return;
        pos = next;
    }
}

inline bool isNumberCharacter(char32_t c) {
    if (c < 0x80) return c >= '0' && c <= '9';
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace talvo::markdown_text
