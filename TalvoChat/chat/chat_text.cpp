#include "TalvoChat/chat/chat_text.h"

#include "TalvoChat/foundation/text_utils.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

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
        // Without ICU data fall back to scalars, which is still a safe cut.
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

std::size_t characterCount(std::string_view text) {
    std::size_t clusters = 0;
    walkClusters(text, static_cast<std::size_t>(-1), clusters);
    return clusters;
}

std::string_view characterPrefix(std::string_view text, std::size_t count) {
    std::size_t clusters = 0;
    return text.substr(0, walkClusters(text, count, clusters));
}

}  // namespace talvo::chat_text
