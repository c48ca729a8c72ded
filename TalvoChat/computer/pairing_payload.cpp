/*
 * Turns pairing text into a payload in one of two modes, or into nothing when the text does not
 * qualify. Pasted or scanned text is trimmed and then takes the same path as a link handed over
 * directly. There the scheme is checked first and the host picks the branch: "computer" carries a
 * cloud code, "pair" an address and a token. In links, the code and the address are screened for
 * control and reordering characters before a payload is built.
 */
#include "TalvoChat/computer/pairing_payload.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "TalvoChat/foundation/text_utils.h"
#include "platform/net/url_parts.h"

namespace talvo {

namespace {

using platform::URLQueryItem;

// The root locale keeps the result independent of the device language: under Turkish rules "i"
// would become a dotted capital, and the same code would come out different.
std::string upperCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

// The first match wins, so a repeated name has no effect. The pointer leads into the vector, which
// must outlive it.
const URLQueryItem* firstItem(const std::vector<URLQueryItem>& items, std::string_view name) {
    for (const auto& item : items)
        if (item.name == name) return &item;
    return nullptr;
}

// C0 and C1 controls, DEL, and the marks and overrides that reorder text on screen: a
// link carrying them would show the user another address or code than it holds.
bool hasControlOrBidiCharacter(std::string_view text) {
    // Decodes UTF-8 by hand. U+202E arrives as E2 80 AE: (0x02 << 12) | (0x00 << 6) | 0x2E gives
    // 0x202E, which the ranges below refuse.
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A byte that opens no complete sequence keeps its own value and a length of 1, so the
        // loop still advances; a lone 0x85 is then refused as a C1 control.
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu);
            n = 2;
        }
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return true;
        if (cp == 0x061C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
            (cp >= 0x2066 && cp <= 0x2069))
            return true;
        i += n;
    }
    return false;
}

// The companion's address: an http or https URL with a host. Anything else
// ("javascript:", "file:", a bare name) is not a pairing address.
bool isCompanionAddress(std::string_view address) {
    if (hasControlOrBidiCharacter(address)) return false;
    const auto parts = platform::parseURL(trimmed(address));
    return parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
}

}  // namespace

ComputerPairingPayload ComputerPairingPayload::cloud(std::string_view code) {
    ComputerPairingPayload p;
    p.mode = ComputerConnectionMode::cloud;
    p.cloudCode = upperCased(trimmed(code));
    return p;
}

std::optional<ComputerPairingPayload> ComputerPairingPayload::fromURL(std::string_view url) {
    const auto parts = platform::parseURL(url, {.strict = true});
    if (!parts || parts->scheme != "talvo") return std::nullopt;
    if (parts->host.empty()) return std::nullopt;
    const std::string& host = parts->host;
    const auto items = platform::queryItems(parts->query);

    if (host == "computer") {
        const URLQueryItem* code = firstItem(items, "code");
        // Tested in trimmed form because that is the form cloud() stores; a code made only of
        // blanks gives nothing.
        if (!code || !code->value || trimmed(*code->value).empty()) return std::nullopt;
        if (hasControlOrBidiCharacter(trimmed(*code->value))) return std::nullopt;
        return cloud(*code->value);
    }
    if (host == "pair") {
        const URLQueryItem* address = firstItem(items, "url");
        if (!address || !address->value) return std::nullopt;
        const URLQueryItem* token = firstItem(items, "token");
        if (!token || !token->value) return std::nullopt;
        if (address->value->empty()) return std::nullopt;
        if (!isCompanionAddress(*address->value)) return std::nullopt;
        ComputerPairingPayload p;
        p.mode = ComputerConnectionMode::local;
        p.baseURL = *address->value;
        p.token = *token->value;
        return p;
    }
    return std::nullopt;
}

std::optional<ComputerPairingPayload> ComputerPairingPayload::fromString(std::string_view text) {
    const std::string link = trimmed(text);
    if (!platform::parseURL(link, {.strict = true})) return std::nullopt;
    return fromURL(link);
}

}  // namespace talvo
