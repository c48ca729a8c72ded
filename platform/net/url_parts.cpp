#include "platform/net/url_parts.h"

#include <cctype>

namespace talvo::platform {

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string URLParts::authority() const { return port.empty() ? host : host + ":" + port; }

std::optional<URLParts> parseURL(std::string_view url) {
    const auto schemeEnd = url.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0) return std::nullopt;
    URLParts parts;
    parts.scheme = lowered(url.substr(0, schemeEnd));
    if (!std::isalpha(static_cast<unsigned char>(parts.scheme[0]))) return std::nullopt;
    for (char c : parts.scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    std::string_view rest = url.substr(schemeEnd + 3);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) rest = rest.substr(0, hash);
    const auto authorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, authorityEnd);
    rest = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
    std::string_view host = authority;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return std::nullopt;
            parts.port = std::string(authority.substr(close + 2));
        }
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        parts.port = std::string(authority.substr(colon + 1));
    }
    for (char c : parts.port)
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    for (char c : host)
        if (c == '\\' || static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return std::nullopt;
    parts.host = lowered(host);
    if (const auto mark = rest.find('?'); mark != std::string_view::npos) {
        parts.path = std::string(rest.substr(0, mark));
        parts.query = std::string(rest.substr(mark + 1));
        parts.hasQuery = true;
    } else {
        parts.path = std::string(rest);
    }
    return parts;
}

}  // namespace talvo::platform
