#pragma once
// A small reader of absolute and relative URL text (the generic syntax), for the
// pairing links and the companion's base URL. Only ASCII URL characters and valid
// percent escapes are accepted, so text with spaces or other words is not a URL.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvo {

struct URLParts {
    std::optional<std::string> scheme;  // as written
    std::optional<std::string> host;    // as written; none without "//", or when empty
    std::optional<std::string> port;    // digits only
    std::string path;
    std::optional<std::string> query;   // the raw text after "?"
    std::optional<std::string> fragment;
};

// Nothing when the text is not a URL.
std::optional<URLParts> parseURL(std::string_view text);

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value;  // none when the item has no "="
};

// The query's items in order, names and values percent-decoded ("+" stays "+").
// An empty query has no items.
std::vector<URLQueryItem> queryItems(std::string_view query);

// Loopback or a private network: localhost, 127/8, 10/8, 172.16/12, 192.168/16,
// 100.64/10, ::1 and fd00::/8 (IPv6 in brackets or bare).
bool isPrivateNetworkHost(std::string_view host);
bool isLoopbackHost(std::string_view host);

}  // namespace talvo
