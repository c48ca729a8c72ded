#pragma once
// The one reader of URL text (the generic syntax: [scheme:][//[userinfo@]host[:port]]path[?query][#fragment])
// and the host rules that decide where a credential may travel. Every client and every
// settings field asks these, so that "this machine" means the same everywhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::platform {

struct URLParts {
    std::string scheme;  // lower-cased; empty in a relative reference
    std::string host;    // lower-cased, brackets kept for IPv6; empty when there is none
    std::string port;    // digits only, empty when none
    bool hasPort = false;      // a ":" after the host, even with no digits
    bool hasUserInfo = false;  // a "user@" before the host (not kept)
    std::string path;    // without query and fragment
    std::string query;   // without the "?"
    bool hasQuery = false;
    std::string fragment;  // without the "#"
    bool hasFragment = false;

    // host, then ":port" when there is one.
    std::string authority() const;
};

struct URLReadOptions {
    // Only ASCII URL characters and complete percent escapes anywhere, as links from
    // outside must be (text with spaces or other words is then not a URL).
    bool strict = false;
};

// Nothing when the text is not a URL: a scheme that is not one, a port with anything
// but digits, an IPv6 host left open, or an authority with white space, controls, a
// backslash or more than one "@". The userinfo is dropped. A text without "//" has no
// host; callers that need one check `host`.
std::optional<URLParts> parseURL(std::string_view url, URLReadOptions options = {});

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // none when the item has no "="
};

// The query's items in order, names and values percent-decoded ("+" stays "+").
// An empty query has no items.
std::vector<URLQueryItem> queryItems(std::string_view query);

// `text` with every byte percent-encoded but ASCII letters, digits and the bytes of `kept`.
std::string percentEncoded(std::string_view text, std::string_view kept);

// The URL rules for outside values, written once: every client builds its paths and queries
// with these.
// One outside value as exactly one path segment: every byte but ASCII letters, digits and
// "-._~" percent-encoded ("/", "?", "#" and "%" included). None for "", "." and "..", which
// would change what the path names; never the raw text.
std::optional<std::string> encodePathSegment(std::string_view value);
// A query name or value: every byte but ASCII letters, digits and "-._~" percent-encoded
// ("&", "=", "+", "#", "%" and spaces included).
std::string encodeQueryValue(std::string_view value);
// The same-origin rule, sameOrigin, is declared with the HTTP client (http.h) and read with
// this file's URL reader.

// `text` with every byte percent-encoded that a URL query does not hold as it is (the
// unreserved characters, the sub-delimiters, ":", "@", "/" and "?" stay).
std::string queryEncoded(std::string_view text);

// This machine: "localhost", 127.0.0.0/8 written as a dotted quad, ::1 and the
// IPv4-mapped ::ffff:127.x (IPv6 bare or in brackets). Read as addresses, never as
// text prefixes: "127.300.0.1" or "127.0.0.1." are names a resolver may send anywhere.
bool isLoopbackHost(std::string_view host);

// This machine or a private network: loopback, 10/8, 172.16/12, 192.168/16, 100.64/10,
// fc00::/7 and fe80::/10. 0.0.0.0 is neither.
bool isPrivateNetworkHost(std::string_view host);

// Where a credential may go: https with a host, or plain http to this machine.
bool isCredentialSafeURL(std::string_view url);

}  // namespace talvo::platform
