#include "TalvoChat/chat/chat_text.h"

#include "TalvoChat/foundation/text_utils.h"


namespace talvo::chat_text {
namespace {

// Decodes the scalar starting at `i`; an invalid sequence yields U+FFFD and one byte.
char32_t decodeAt(std::string_view s, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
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
    if (i + need >= s.size()) return U'\uFFFD';
    for (std::size_t k = 1; k <= need; ++k) {
        const unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return U'\uFFFD';
        value = (value << 6) | (c & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return U'\uFFFD';
    length = need + 1;
    return value;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

bool isWhitespaceOrNewline(char32_t c) { return talvo::isWhitespaceOrNewline(c); }

std::string_view trimmedEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t start = end - 1;
        // Step back to the lead byte of the last scalar (at most three continuation bytes).
        while (start > 0 && end - start < 4 && isContinuation(static_cast<unsigned char>(text[start]))) --start;
        std::size_t length = 0;
        const char32_t c = decodeAt(text, start, length);
        if (start + length != end || !isWhitespaceOrNewline(c)) break;
        end = start;
    }
    return text.substr(0, end);
}

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        const char32_t c = decodeAt(text, begin, length);
        if (!isWhitespaceOrNewline(c)) break;
        begin += length;
    }
    return trimmedEnd(text.substr(begin));
}

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = 0;
        const char32_t c = decodeAt(bytes, i, length);
        if (c == U'\uFFFD' && length == 1) return false;
        i += length;
    }
    return true;
}

std::size_t characterCount(std::string_view text) { return graphemeCount(text); }

std::string_view characterPrefix(std::string_view text, std::size_t count) { return graphemePrefix(text, count); }

}  // namespace talvo::chat_text
