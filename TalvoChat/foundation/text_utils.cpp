#include "TalvoChat/foundation/text_utils.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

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

namespace {

// Walks grapheme boundaries over the UTF-8 bytes; returns the byte offset after
// `limit` clusters and the number of clusters seen (at most `limit`).
std::size_t walkClusters(std::string_view text, std::size_t limit, std::size_t& clusters) {
    clusters = 0;
    if (text.empty() || limit == 0) return 0;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        utext_close(ut);
        // Without ICU data fall back to code points, which is still a safe cut.
        std::size_t i = 0;
        while (i < text.size() && clusters < limit) {
            std::size_t length = 0;
            decodeAt(text, i, length);
            i += length;
            ++clusters;
        }
        return i;
    }
    it->setText(ut, status);
    std::size_t offset = 0;
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        offset = static_cast<std::size_t>(next);
        if (++clusters == limit) break;
    }
    it.reset();
    utext_close(ut);
    return offset;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t clusters = 0;
    walkClusters(text, static_cast<std::size_t>(-1), clusters);
    return clusters;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    std::size_t clusters = 0;
    return text.substr(0, walkClusters(text, count, clusters));
}

}  // namespace talvo
