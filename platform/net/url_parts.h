#pragma once
// scheme://[userinfo@]host[:port][/path][?query][#fragment], split into its parts:
// enough of a URL for the addresses the app builds requests from.
#include <optional>
#include <string>
#include <string_view>

namespace talvo::platform {

struct URLParts {
    std::string scheme;  // lower-cased
    std::string host;    // lower-cased, brackets kept for IPv6; may be empty
    std::string port;    // digits only, empty when none
    std::string path;    // without query and fragment
    std::string query;   // without the "?"
    bool hasQuery = false;

    // host, then ":port" when there is one.
    std::string authority() const;
};

// Nothing when there is no "scheme://", the scheme is not a scheme, the port holds
// anything but digits, an IPv6 host is not closed or the host holds white space,
// controls or a backslash. The userinfo is dropped.
std::optional<URLParts> parseURL(std::string_view url);

}  // namespace talvo::platform
