#include "TalvoChat/computer/pairing_payload.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "TalvoChat/foundation/text_utils.h"
#include "platform/net/url_parts.h"

namespace talvo {

namespace {

using platform::URLQueryItem;

std::string upperCased(const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toUpper(icu::Locale::getRoot());
    std::string out;
    u.toUTF8String(out);
    return out;
}

const URLQueryItem* firstItem(const std::vector<URLQueryItem>& items, std::string_view name) {
    for (const auto& item : items)
        if (item.name == name) return &item;
    return nullptr;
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
        if (!code || !code->value || trimmed(*code->value).empty()) return std::nullopt;
        return cloud(*code->value);
    }
    if (host == "pair") {
        const URLQueryItem* address = firstItem(items, "url");
        if (!address || !address->value) return std::nullopt;
        const URLQueryItem* token = firstItem(items, "token");
        if (!token || !token->value) return std::nullopt;
        if (address->value->empty()) return std::nullopt;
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
