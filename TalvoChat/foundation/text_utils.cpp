/*
 * Validates, trims, lower-cases and cuts UTF-8 text without splitting a character. The trimming
 * functions and graphemePrefix return views into the caller's bytes, so that storage must outlive
 * the result; the lower-casing ones return new strings. Trimming and validation step by decoded
 * scalars, while counting and cutting share walkClusters, which steps by what a reader sees as one
 * character.
 */
#include "TalvoChat/foundation/text_utils.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <memory>

namespace talvo {
namespace {

// Byte length of the scalar that ends at text[end - 1], or 0 when it is malformed.
std::size_t lengthEndingAt(std::string_view text, std::size_t end) {
    // Needs end to be at least 1. It steps back over at most three continuation bytes, as a UTF-8
    // scalar has four bytes at the most.
    std::size_t start = end - 1;
    int steps = 0;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && steps < 3) {
        --start;
        ++steps;
    }
    std::size_t len = 0;
    decodeUTF8(text, start, len);
    // The scalar must end exactly at end. For C3 A9 80 the walk reaches C3, which decodes to two
    // bytes, not three, so the stray 80 gives 0.
    return start + len == end ? len : 0;
}

}  // namespace

bool isValidUTF8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t length = 0;
        // A real U+FFFD in the text is three bytes long, so the length tells it from a malformed
        // byte.
        if (decodeUTF8(bytes, i, length) == U'\uFFFD' && length == 1) return false;
        i += length;
    }
    return true;
}

std::string_view trimmedEnd(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t len = lengthEndingAt(text, end);
        // Malformed bytes at the end stop the trimming and are kept.
        if (len == 0) break;
        std::size_t ignored = 0;
        if (!isWhitespaceOrNewline(decodeUTF8(text, end - len, ignored))) break;
        end -= len;
    }
    return text.substr(0, end);
}

std::string_view trimmedView(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t len = 0;
        if (!isWhitespaceOrNewline(decodeUTF8(text, begin, len))) break;
        begin += len;
    }
    // For a text of white space only, begin equals the size and substr gives an empty view.
    return trimmedEnd(text.substr(begin));
}

std::string trimmed(std::string_view text) { return std::string(trimmedView(text)); }

std::string lowercased(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    // Root rules make "I" become "i" whatever the device language, so a normalised email is the
    // same on every device.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string normalisedEmail(std::string_view typed) { return lowercased(trimmedView(typed)); }

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    // substr stops at the end of the text, so a text shorter than the prefix compares unequal.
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
        // utext_close accepts the null pointer that a failed open leaves.
        utext_close(ut);
        // Without ICU data fall back to code points, which is still a safe cut.
        std::size_t i = 0;
        while (i < text.size() && clusters < limit) {
            std::size_t length = 0;
            decodeUTF8(text, i, length);
            i += length;
            ++clusters;
        }
        return i;
    }
    it->setText(ut, status);
    std::size_t offset = 0;
    for (int32_t next = it->next(); next != icu::BreakIterator::DONE; next = it->next()) {
        // Over a UTF-8 UText the boundaries are byte offsets, so they can go straight into substr.
        offset = static_cast<std::size_t>(next);
        if (++clusters == limit) break;
    }
    // The iterator is released before the text it reads.
    it.reset();
    utext_close(ut);
    return offset;
}

}  // namespace

std::size_t graphemeCount(std::string_view text) {
    std::size_t clusters = 0;
    // The cast gives the largest size_t, so in practice the limit is not reached.
    walkClusters(text, static_cast<std::size_t>(-1), clusters);
    return clusters;
}

std::string_view graphemePrefix(std::string_view text, std::size_t count) {
    std::size_t clusters = 0;
    return text.substr(0, walkClusters(text, count, clusters));
}

}  // namespace talvo
