#include "TalvoChat/foundation/text_utils.h"

namespace talvo {
namespace {

// Decodes the code point starting at text[i]; sets len to its byte length. Malformed
// bytes decode as themselves (length 1) so that they are never mistaken for spaces.
char32_t decodeAt(std::string_view text, std::size_t i, std::size_t& len) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    len = 1;
    if (b0 < 0x80) return b0;
    int extra = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { extra = 1; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { extra = 2; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { extra = 3; cp = b0 & 0x07; }
    else return 0xFFFD;
    if (i + extra >= text.size()) return 0xFFFD;
    for (int k = 1; k <= extra; ++k) {
        const auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (b & 0x3F);
    }
    len = 1 + extra;
    return cp;
}

// Byte length of the code point that ends at text[end - 1], or 0 when malformed.
std::size_t lengthEndingAt(std::string_view text, std::size_t end) {
    std::size_t start = end - 1;
    int steps = 0;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && steps < 3) {
        --start;
        ++steps;
    }
    std::size_t len = 0;
    decodeAt(text, start, len);
    return start + len == end ? len : 0;
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!isWhitespaceOrNewline(decodeAt(text, begin, len))) break;
        begin += len;
    }
    std::size_t end = text.size();
    while (end > begin) {
        const std::size_t len = lengthEndingAt(text, end);
        if (len == 0) break;
        std::size_t ignored = 0;
        if (!isWhitespaceOrNewline(decodeAt(text, end - len, ignored))) break;
        end -= len;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

}  // namespace talvo
