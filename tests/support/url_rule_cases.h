#pragma once
// The one table of the URL rules for outside values (platform/net/url_parts.h): the platform's
// own test and every client that builds paths and queries run it, so that no caller keeps a
// rule of its own.
#include <optional>
#include <string_view>

namespace talvo::test {

struct PathSegmentCase {
    std::string_view value;
    std::optional<std::string_view> segment;  // none: refused
};
inline constexpr PathSegmentCase pathSegmentCases[] = {
    {"proj-1", "proj-1"},
    {"a b", "a%20b"},
    {"a/b?c#d%e", "a%2Fb%3Fc%23d%25e"},
    {"a&b=c+d", "a%26b%3Dc%2Bd"},
    {"\xD9\x85-._~", "%D9%85-._~"},
    {"...", "..."},
    {".a", ".a"},
    {"%2e%2e", "%252e%252e"},
    {"", std::nullopt},
    {".", std::nullopt},
    {"..", std::nullopt},
};

struct QueryValueCase {
    std::string_view value;
    std::string_view encoded;
};
inline constexpr QueryValueCase queryValueCases[] = {
    {"plain-value_1.~", "plain-value_1.~"},
    {"a b", "a%20b"},
    {"a&b=c+d#e%f", "a%26b%3Dc%2Bd%23e%25f"},
    {"/device?code=AB", "%2Fdevice%3Fcode%3DAB"},
    {"\xD9\x85", "%D9%85"},
    {"", ""},
};

struct OriginCase {
    std::string_view a, b;
    bool same;
};
inline constexpr OriginCase originCases[] = {
    {"https://a.example/x", "https://A.example:443/y", true},
    {"http://127.0.0.1/", "http://127.0.0.1:80/api", true},
    {"http://127.0.0.1:8080/a", "http://127.0.0.1:8080/b?c", true},
    {"https://a.example/x", "http://a.example/x", false},
    {"http://127.0.0.1:80/", "http://127.0.0.1:81/", false},
    {"https://a.example/", "https://b.a.example/", false},
    {"https://a.example/", "https://a.example.evil/", false},
    {"https://a.example/", "/relative", false},
    {"not a url", "not a url", false},
};

}  // namespace talvo::test
