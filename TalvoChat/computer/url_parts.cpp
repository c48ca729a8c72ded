/*
 * Splits URL text into its parts by cutting pieces off one view: the scheme, the authority, then
 * the fragment and the query, so that what is left is the path. The parts stay as written;
 * percent-decoding happens only when a query is split into items, after its separators have been
 * found. The host checks are separate and judge the text alone, without looking a name up.
 */
#include "TalvoChat/computer/url_parts.h"

#include <array>
#include <cstdint>

#include "TalvoChat/foundation/text_utils.h"

namespace talvo {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Gives -1 for anything but a hex digit, so callers test for a negative result before they use the
// value.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Unreserved, reserved and "%" (checked for its two hex digits separately).
bool isURLCharacter(char c) {
    if (isAlpha(c) || isDigit(c)) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case ':': case '/': case '?': case '#': case '[': case ']': case '@':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case '%':
        return true;
    default:
        return false;
    }
}

// Every "%" needs two hex digits inside the text: in "a%2" the escape would end past the last
// character, so the text is refused. Bytes above ASCII are not in the character set and fail as
// well.
bool validCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i])) return false;
        if (text[i] == '%' && (i + 2 >= text.size() || hexValue(text[i + 1]) < 0 || hexValue(text[i + 2]) < 0))
            return false;
    }
    return true;
}

// "%41" becomes 4 * 16 + 1 = 65, the letter "A". The extra step of 2 together with the loop's own
// step passes the whole escape. A "%" without two hex digits is copied as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Reads four groups of one to three digits, each at most 255, with dots between them. A fourth
// digit is left unread, so "1234.1.1.1" fails where the next dot is expected.
std::optional<std::array<int, 4>> ipv4(std::string_view host) {
    std::array<int, 4> octets{};
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= host.size() || host[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        int value = 0;
        while (at < host.size() && isDigit(host[at]) && at - start < 3) value = value * 10 + (host[at++] - '0');
        if (at == start || value > 255) return std::nullopt;
        octets[part] = value;
    }
    // The whole host must be used up; otherwise a name such as "10.0.0.1.example" would pass for
    // an address.
    if (at != host.size()) return std::nullopt;
    return octets;
}

// Brings both spellings to one form, so "[FD12::1]" and "fd12::1" compare alike.
std::string bareIPv6(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return asciiLowercased(host);
}

}  // namespace

std::optional<URLParts> parseURL(std::string_view text) {
    if (!validCharacters(text)) return std::nullopt;
    URLParts parts;
    std::string_view rest = text;

    // A scheme is the text before the first ":" when no "/", "?" or "#" comes first.
    const auto colon = rest.find(':');
    // In "/a:b" the slash comes before the colon, so the colon belongs to the path and there is no
    // scheme.
    const auto delimiter = rest.find_first_of("/?#");
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front())) return std::nullopt;
        for (char c : scheme)
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
        parts.scheme = std::string(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        // substr would throw for npos, so an authority that runs to the end of the text leaves an
        // empty rest explicitly.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        // The host starts after the last "@"; the user information before it is dropped and
        // appears in no part.
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
        std::string_view host = authority;
        std::string_view port;
        // The colons inside brackets belong to the address, so a port is looked for only after
        // "]": "[::1]:80" gives host "[::1]" and port "80". The brackets stay in the host, and
        // bareIPv6 takes them off for comparison.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
            }
        } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
        }
        if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with('[')) return std::nullopt;
        for (char c : port)
            if (!isDigit(c)) return std::nullopt;
        if (!host.empty()) parts.host = std::string(host);
        if (!port.empty()) parts.port = std::string(port);
    } else if (!parts.scheme) {
        // A relative reference's first segment may not hold ":" (it would read as a scheme).
        const auto firstSegment = rest.substr(0, rest.find_first_of("/?#"));
        if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
    }

    // The fragment is cut off before the query is looked for, because a "?" after "#" belongs to
    // the fragment: "/a#b?c" has the fragment "b?c" and no query.
    const auto hash = rest.find('#');
    if (hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    const auto question = rest.find('?');
    // A bare "?" at the end gives an empty query, which differs from having none.
    if (question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }
    if (rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    parts.path = std::string(rest);
    return parts;
}

// Splits first and decodes afterwards, so an escaped "&" or "=" stays inside its value. Only the
// first "=" separates: "a=1&b&c=x=y" gives a with "1", b with no value, and c with "x=y".
std::vector<URLQueryItem> queryItems(std::string_view query) {
    std::vector<URLQueryItem> items;
    if (query.empty()) return items;
    std::size_t start = 0;
    while (true) {
        const auto end = query.find('&', start);
        const std::string_view item = query.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        const auto equals = item.find('=');
        if (equals == std::string_view::npos)
            items.push_back({percentDecoded(item), std::nullopt});
        else
            items.push_back({percentDecoded(item.substr(0, equals)), percentDecoded(item.substr(equals + 1))});
        // The last item ends the loop after it has been added, so a trailing "&" yields one more
        // item with an empty name and no value.
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

bool isLoopbackHost(std::string_view host) {
    if (asciiLowercased(host) == "localhost") return true;
    // For a dotted address the first number alone decides, so all of 127.x.x.x counts and the IPv6
    // comparison is not reached.
    if (const auto v4 = ipv4(host)) return (*v4)[0] == 127;
    return bareIPv6(host) == "::1";
}

bool isPrivateNetworkHost(std::string_view host) {
    if (isLoopbackHost(host)) return true;
    if (const auto v4 = ipv4(host)) {
        const auto [a, b, c, d] = *v4;
        (void)c;
        (void)d;
        return a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) ||
               (a == 100 && b >= 64 && b <= 127);
    }
    // fd00::/8: the first group is four hex digits starting "fd".
    const std::string v6 = bareIPv6(host);
    const auto firstColon = v6.find(':');
    // The colon at index 4 proves a four-digit first group, as in "fd12:3456::1". A host name
    // without a colon gives npos and fails too, so a name that merely starts with "fd" is not
    // taken for an address.
    if (firstColon != 4 || v6.find_first_not_of("0123456789abcdef:.") != std::string::npos) return false;
    return v6.starts_with("fd");
}

}  // namespace talvo
