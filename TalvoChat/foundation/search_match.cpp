/*
 * Decides whether a typed query occurs in a text, by reducing both to one form and searching
 * bytes. SearchQuery builds its form once, in the constructor; matches builds the text's form on
 * each call, while matchesForm takes one made earlier with searchForm or appendSearchForm. The two
 * sides meet only because they go through the same folding and composing, so a change to that path
 * makes stored forms stale.
 */
#include "TalvoChat/foundation/search_match.h"

#include "TalvoChat/foundation/icu_support.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>

namespace talvo {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The cast matters where char is signed: a byte such as 0xC3 would be negative there and pass as
// ASCII.
bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

icu::StringPiece piece(std::string_view text) { return {text.data(), static_cast<int32_t>(text.size())}; }

// ICU owns this shared instance, so callers must not delete it.
const icu::Normalizer2* composition() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? nfc : nullptr;
}

// Most texts are composed already; only the others are rewritten.
std::string composed(std::string_view text) {
    const icu::Normalizer2* nfc = composition();
    if (!nfc) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    if (nfc->isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    // ICU calls return at once when the status already holds a failure, so it is cleared before
    // each new attempt.
    status = U_ZERO_ERROR;
    nfc->normalizeUTF8(0, piece(text), sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

std::string caseFolded(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // Opened once per thread and reused. If opening fails the pointer is null, the loop is skipped
    // and the UnicodeString path below does the folding.
    thread_local const std::unique_ptr<UCaseMap, void (*)(UCaseMap*)> caseMap(
        ucasemap_open("", U_FOLD_CASE_DEFAULT, &status), ucasemap_close);
    std::string out;
    // Folding can lengthen a text: "İ" takes two bytes, its folded form three. The 16 spare bytes
    // usually spare a second pass.
    std::size_t room = text.size() + 16;
    for (int attempt = 0; caseMap && attempt < 2; ++attempt) {
        out.resize(room);
        status = U_ZERO_ERROR;
        const int32_t length = ucasemap_utf8FoldCase(caseMap.get(), out.data(), static_cast<int32_t>(room), text.data(),
                                                     static_cast<int32_t>(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            // On overflow ICU returns the length it needs, so the second attempt fits. An exact
            // fit leaves no place for a final zero, which is a warning and not a failure.
            room = static_cast<std::size_t>(length);
            continue;
        }
        if (U_FAILURE(status)) break;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    icu::UnicodeString u = icu_support::toUnicode(text);
    u.foldCase();
    return icu_support::toUTF8(u);
}

}  // namespace

void appendSearchForm(std::string& out, std::string_view text) {
    // Most titles and paths are ASCII: folding is lower case there, and composing changes nothing.
    if (isASCII(text)) {
        const std::size_t at = out.size();
        out.append(text);
        // Starts at the old end, so forms already in out stay untouched.
        for (std::size_t i = at; i < out.size(); ++i)
            if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
        return;
    }
    // Composed before folding too: folding a decomposed text may leave marks that composed ones lack.
    out += composed(caseFolded(composed(text)));
}

std::string searchForm(std::string_view text) {
    std::string out;
    appendSearchForm(out, text);
    return out;
}

SearchQuery::SearchQuery(std::string_view typed) {
    while (!typed.empty() && isSpace(typed.front())) typed.remove_prefix(1);
    while (!typed.empty() && isSpace(typed.back())) typed.remove_suffix(1);
    form_ = searchForm(typed);
}

bool SearchQuery::matches(std::string_view text) const { return isEmpty() || matchesForm(searchForm(text)); }

bool SearchQuery::matchesForm(std::string_view form) const {
    if (isEmpty()) return true;
    for (std::size_t from = 0;;) {
        const std::size_t at = form.find(form_, from);
        if (at == std::string_view::npos) return false;
        const std::size_t end = at + form_.size();
        if (end >= form.size()) return true;
        UChar32 next = 0;
        int32_t i = static_cast<int32_t>(end);
        U8_NEXT(form.data(), i, static_cast<int32_t>(form.size()), next);
        if (next < 0 || u_getCombiningClass(next) == 0) return true;
        from = at + 1;
    }
}

}  // namespace talvo
