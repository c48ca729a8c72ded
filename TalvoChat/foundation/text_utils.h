#pragma once
// Small UTF-8 text helpers shared by the app's holders, clients and data model: the one
// UTF-8 decoder, trimming, the e-mail rule and the one grapheme counter. They build as a
// library of their own (talvo_text) so that the data model can use them too.
#include <cstddef>
#include <string>
#include <string_view>

namespace talvo {

// The scalar that starts at text[i], with its byte count in `length`. A malformed,
// truncated, overlong or surrogate sequence gives U+FFFD with length 1, so a walk always
// moves on by at least one byte and never reads past the end.
constexpr char32_t decodeUTF8(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t need = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) { need = 1; value = lead & 0x1F; minimum = 0x80; }
    else if ((lead & 0xF0) == 0xE0) { need = 2; value = lead & 0x0F; minimum = 0x800; }
    else if ((lead & 0xF8) == 0xF0) { need = 3; value = lead & 0x07; minimum = 0x10000; }
    else return U'\uFFFD';
    if (i + need >= text.size()) return U'\uFFFD';
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return U'\uFFFD';
        value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U'\uFFFD';
    length = need + 1;
    return value;
}

// Decodes the scalar at text[i] and moves i past it.
constexpr char32_t nextScalar(std::string_view text, std::size_t& i) {
    std::size_t length = 0;
    const char32_t c = decodeUTF8(text, i, length);
    i += length;
    return c;
}

bool isValidUTF8(std::string_view bytes);

// True for the code points the app treats as white space or line breaks when it
// trims user input: tab, the line breaks U+000A-U+000D, U+0085, U+2028, U+2029, and
// every space separator (U+0020, U+00A0, U+1680, U+2000-U+200A, U+202F, U+205F, U+3000).
constexpr bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The text without leading and trailing white space and line breaks.
std::string trimmed(std::string_view text);
// The same, as a view into the text; and without the trailing ones only.
std::string_view trimmedView(std::string_view text);
std::string_view trimmedEnd(std::string_view text);

// ASCII-only lowercase; other bytes are kept as they are.
std::string asciiLowercased(std::string_view text);

// Full Unicode lowercase (language-neutral rules).
std::string lowercased(std::string_view text);

// An e-mail address as the app sends, compares and shows it once typed: trimmed and
// lowercased.
std::string normalisedEmail(std::string_view typed);

bool startsWith(std::string_view text, std::string_view prefix);

// User-perceived characters (extended grapheme clusters) of UTF-8 text: the one count the
// app uses wherever a limit or a counter is "characters".
std::size_t graphemeCount(std::string_view text);
// The first `count` grapheme clusters (the whole text when it has fewer).
std::string_view graphemePrefix(std::string_view text, std::size_t count);

}  // namespace talvo
