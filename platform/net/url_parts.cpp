/*
 * Splits URL text into its parts, decides from a host whether it names this machine or a private
 * network, and percent-encodes outside text. The host rules turn a numeric host into address bytes
 * and test those, so different spellings of one IPv6 address get the same answer. The credential
 * and same-origin checks both begin by parsing, and answer false when a text is no URL or has no
 * host. The functions share no state, and parsing gives no value rather than a partial result.
 */
#include "platform/net/url_parts.h"

#include "platform/net/http.h"

#include <array>
#include <cstdint>

namespace talvo::platform {

namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Changes ASCII letters only and ignores the locale, so hosts and schemes compare the same on
// every machine; bytes of other characters pass through unchanged.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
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

bool isPercentEscape(std::string_view text, std::size_t i) {
    // Both digits must lie inside the text: in "a%4" the "%" is at 1 and 1 + 2 is not below 3, so
    // it is no escape.
    return i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0;
}

bool strictCharacters(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!isURLCharacter(text[i])) return false;
        if (text[i] == '%' && !isPercentEscape(text, i)) return false;
    }
    return true;
}

bool isScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme)
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

// What a host may never hold, wherever it came from: a resolver or another URL reader
// could split such an authority differently from us.
bool isUnsafeAuthorityCharacter(char c) {
    // Where char is signed, bytes from 0x80 up would be negative and count as controls; as
    // unsigned values they pass this test.
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f || c == '\\';
}

// An incomplete escape is kept as plain text: "%41" becomes "A" (4 * 16 + 1 = 65), while "100%"
// stays as it is. The result may hold any byte, zero included.
std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && isPercentEscape(text, i)) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// ---- addresses ----

using IPv4 = std::array<std::uint8_t, 4>;
using IPv6 = std::array<std::uint8_t, 16>;

// A dotted quad in its one canonical spelling: four decimal parts of 0-255 without
// leading zeros ("010" would be octal to some resolvers, a different address).
std::optional<IPv4> parseIPv4(std::string_view text) {
    IPv4 address{};
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return std::nullopt;
            ++at;
        }
        const std::size_t start = at;
        // At most three digits are taken, so the value stays below 1000 and cannot overflow. A
        // fourth digit is left in place and fails the next check for "." or for the end of the
        // text: "1234.1.1.1" reads 123 and then meets "4".
        int value = 0;
        while (at < text.size() && isDigit(text[at]) && at - start < 3) value = value * 10 + (text[at++] - '0');
        const std::size_t length = at - start;
        if (length == 0 || value > 255 || (length > 1 && text[start] == '0')) return std::nullopt;
        address[part] = static_cast<std::uint8_t>(value);
    }
    if (at != text.size()) return std::nullopt;
    return address;
}

// Eight groups of up to four hex digits, one "::" standing for zero groups, the last
// 32 bits optionally as a dotted quad; a zone ("%eth0", "%25eth0") is allowed and ignored.
std::optional<IPv6> parseIPv6(std::string_view text) {
    // The zone is cut off before the groups are read: "fe80::1%eth0" is read as "fe80::1". A "%"
    // with nothing after it is refused.
    if (const auto zone = text.find('%'); zone != std::string_view::npos) {
        if (zone + 1 >= text.size()) return std::nullopt;
        text = text.substr(0, zone);
    }
    std::array<std::uint16_t, 8> groups{};
    int count = 0;
    int gap = -1;  // where "::" stands, in groups
    std::size_t at = 0;
    if (text.starts_with("::")) {
        gap = 0;
        at = 2;
    } else if (text.starts_with(":")) {
        return std::nullopt;
    }
    while (at < text.size()) {
        // Text is left although all eight groups are filled.
        if (count == 8) return std::nullopt;
        // A dotted quad may end the address, in place of the last two groups.
        const std::size_t end = text.find(':', at);
        const std::string_view piece = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (end == std::string_view::npos && piece.find('.') != std::string_view::npos) {
            const auto v4 = parseIPv4(piece);
            // The quad fills two groups, so at most six may stand before it.
            if (!v4 || count > 6) return std::nullopt;
            groups[count++] = static_cast<std::uint16_t>((*v4)[0] << 8 | (*v4)[1]);
            groups[count++] = static_cast<std::uint16_t>((*v4)[2] << 8 | (*v4)[3]);
            at = text.size();
            break;
        }
        // An empty piece comes from a colon too many, as in "1:::2", where the "::" is consumed
        // and another ":" follows at once.
        if (piece.empty() || piece.size() > 4) return std::nullopt;
        std::uint16_t value = 0;
        for (char c : piece) {
            const int digit = hexValue(c);
            if (digit < 0) return std::nullopt;
            value = static_cast<std::uint16_t>(value << 4 | digit);
        }
        groups[count++] = value;
        if (end == std::string_view::npos) {
            at = text.size();
        } else if (text.substr(end).starts_with("::")) {
            // With a second "::" the number of zero groups each one stands for would be ambiguous.
            if (gap >= 0) return std::nullopt;
            gap = count;
            at = end + 2;
        } else {
            at = end + 1;
            if (at == text.size()) return std::nullopt;  // a trailing single ":"
        }
    }
    // Without "::" all eight groups must be written out; with it, at least one must be missing, so
    // "::" beside eight written groups is refused.
    if (gap < 0 ? count != 8 : count == 8) return std::nullopt;
    IPv6 address{};
    const int zeros = 8 - count;
    for (int i = 0, out = 0; i < count; ++i, ++out) {
        // The groups after the gap move to the end, and the skipped bytes keep their initial
        // zeros. For "fe80::1", count is 2, gap is 1 and zeros is 6, so the second group lands at
        // out = 7, which is bytes 14 and 15. A gap at the very end is never reached here and needs
        // no move, since the tail is zero already.
        if (i == gap) out += zeros;
        address[2 * out] = static_cast<std::uint8_t>(groups[i] >> 8);
        address[2 * out + 1] = static_cast<std::uint8_t>(groups[i] & 0xff);
    }
    return address;
}

// A host as the address it names: a dotted quad, or IPv6 bare or in brackets, with an
// IPv4-mapped IPv6 address (::ffff:a.b.c.d) read as its IPv4 address.
struct HostAddress {
    std::optional<IPv4> v4;
    std::optional<IPv6> v6;
};

HostAddress hostAddress(std::string_view host) {
    HostAddress result;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        result.v6 = parseIPv6(host.substr(1, host.size() - 2));
    } else if (host.find(':') != std::string_view::npos) {
        result.v6 = parseIPv6(host);
    } else {
        result.v4 = parseIPv4(host);
    }
    if (result.v6) {
        const IPv6& a = *result.v6;
        // Mapped means ten zero bytes and then two of 0xff; the last four bytes are the IPv4
        // address.
        bool mapped = a[10] == 0xff && a[11] == 0xff;
        for (int i = 0; i < 10; ++i) mapped = mapped && a[i] == 0;
        if (mapped) result.v4 = IPv4{a[12], a[13], a[14], a[15]};
    }
    return result;
}

bool isLoopbackIPv6(const IPv6& a) {
    for (int i = 0; i < 15; ++i)
        if (a[i] != 0) return false;
    return a[15] == 1;
}

}  // namespace

// Goes by the digits and not by hasPort, so "host:" comes back as "host".
std::string URLParts::authority() const { return port.empty() ? host : host + ":" + port; }

std::optional<URLParts> parseURL(std::string_view text, URLReadOptions options) {
    if (options.strict && !strictCharacters(text)) return std::nullopt;
    URLParts parts;
    std::string_view rest = text;

    // A scheme is the text before the first ":" when no "/", "?" or "#" comes first.
    const auto colon = rest.find(':');
    const auto delimiter = rest.find_first_of("/?#");
    // In "/a:b" the "/" comes first, so the colon belongs to the path. A host and port without
    // "//" are not recognised as such: "localhost:8080" gives the scheme "localhost" and the path
    // "8080", with an empty host.
    if (colon != std::string_view::npos && (delimiter == std::string_view::npos || colon < delimiter)) {
        const std::string_view scheme = rest.substr(0, colon);
        if (!isScheme(scheme)) return std::nullopt;
        parts.scheme = lowered(scheme);
        rest.remove_prefix(colon + 1);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const auto end = rest.find_first_of("/?#");
        // The authority is cut off before "@" or ":" is looked for, so those characters in the
        // path or query cannot move the host.
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
        for (char c : authority)
            if (isUnsafeAuthorityCharacter(c)) return std::nullopt;
        if (const auto at = authority.find('@'); at != std::string_view::npos) {
            if (authority.find('@', at + 1) != std::string_view::npos) return std::nullopt;
            authority.remove_prefix(at + 1);
            parts.hasUserInfo = true;
        }
        std::string_view host = authority;
        std::string_view port;
        // The colons inside the brackets belong to the address, so the port is looked for only
        // after the "]". Nothing but a ":" may follow there: "[::1]x" is refused.
        if (authority.starts_with('[')) {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            host = authority.substr(0, close + 1);
            const std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                port = after.substr(1);
                parts.hasPort = true;
            }
        } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
            host = authority.substr(0, c);
            port = authority.substr(c + 1);
            parts.hasPort = true;
        }
        // Brackets may only enclose the whole host, so "a[b]" is refused.
        if (host.find_first_of("[]") != std::string_view::npos && !host.starts_with('[')) return std::nullopt;
        for (char c : port)
            if (!isDigit(c)) return std::nullopt;
        parts.host = lowered(host);
        parts.port = std::string(port);
    }

    // The fragment must come off before the query is looked for, because a "?" after "#" belongs
    // to the fragment: "a#b?c" has the fragment "b?c" and no query.
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        parts.fragment = std::string(rest.substr(hash + 1));
        parts.hasFragment = true;
        rest = rest.substr(0, hash);
    }
    if (const auto question = rest.find('?'); question != std::string_view::npos) {
        parts.query = std::string(rest.substr(question + 1));
        parts.hasQuery = true;
        rest = rest.substr(0, question);
    }
    // Only the path is left in rest by now, so strict reading still accepts brackets in the query
    // and the fragment.
    if (options.strict && rest.find_first_of("[]") != std::string_view::npos) return std::nullopt;
    parts.path = std::string(rest);
    return parts;
}

// Items are split before they are decoded, so an encoded "&" or "=" stays inside its name or
// value. Only the first "=" divides an item: "a=1&b&&c=x=y" gives a with "1", b without a value,
// an empty name without a value, and c with "x=y".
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
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return items;
}

bool isLoopbackHost(std::string_view host) {
    // "localhost." is refused on purpose: with its final dot it is a fully qualified name
    // that the resolver may hand to the network's name server, which can answer anything.
    if (lowered(host) == "localhost") return true;
    const HostAddress address = hostAddress(host);
    // An IPv4 address settles the answer, and that includes the mapped form, which also has v6
    // set.
    if (address.v4) return (*address.v4)[0] == 127;
    return address.v6 && isLoopbackIPv6(*address.v6);
}

bool isPrivateNetworkHost(std::string_view host) {
    if (isLoopbackHost(host)) return true;
    const HostAddress address = hostAddress(host);
    if (address.v4) {
        const auto [a, b, c, d] = *address.v4;
        (void)c;
        (void)d;
        // The masks pick ranges of the second byte: 172.16 to 172.31 (20 & 0xf0 is 16) and 100.64
        // to 100.127 (100 & 0xc0 is 64).
        return a == 10 || (a == 172 && (b & 0xf0) == 16) || (a == 192 && b == 168) || (a == 100 && (b & 0xc0) == 64);
    }
    if (!address.v6) return false;
    const IPv6& a = *address.v6;
    // fc and fd differ only in the lowest bit, which the mask drops. For fe80::/10 the top two
    // bits of the second byte must be 10, so fe80 to febf match.
    return (a[0] & 0xfe) == 0xfc || (a[0] == 0xfe && (a[1] & 0xc0) == 0x80);
}

bool isCredentialSafeURL(std::string_view url) {
    const auto parts = parseURL(url);
    // The host check matters for text such as "https:name", which parses but has no host.
    if (!parts || parts->host.empty()) return false;
    if (parts->scheme == "https") return true;
    return parts->scheme == "http" && isLoopbackHost(parts->host);
}

// Works byte by byte, so a character of several bytes becomes several escapes: "é" in UTF-8 is C3
// A9 and gives "%C3%A9". The unsigned copy keeps c >> 4 within 0 to 15 as an index into digits.
std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool alphanumeric = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (alphanumeric || kept.find(ch) != std::string_view::npos) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 15]);
        }
    }
    return out;
}

std::optional<std::string> encodePathSegment(std::string_view value) {
    if (value.empty() || value == "." || value == "..") return std::nullopt;
    return percentEncoded(value, "-._~");
}

std::string encodeQueryValue(std::string_view value) { return percentEncoded(value, "-._~"); }

bool sameOrigin(const std::string& a, const std::string& b) {
    const auto first = parseURL(a), second = parseURL(b);
    if (!first || !second || first->host.empty() || second->host.empty()) return false;
    const auto port = [](const URLParts& u) {
        if (!u.port.empty()) return u.port.find_first_not_of('0') == std::string::npos ? std::string("0")
                                                                                       : u.port.substr(u.port.find_first_not_of('0'));
        return std::string(u.scheme == "https" ? "443" : u.scheme == "http" ? "80" : "");
    };
    return first->scheme == second->scheme && first->host == second->host && port(*first) == port(*second);
}

// Meant for a whole query, since "&" and "=" stay. "%" does not, so text that is already encoded
// is encoded again: "a%20b" becomes "a%2520b".
std::string queryEncoded(std::string_view text) { return percentEncoded(text, "-._~!$&'()*+,;=:@/?"); }

}  // namespace talvo::platform
