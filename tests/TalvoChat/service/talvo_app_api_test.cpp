/*
 * Pins how the API client handles its base URL: the build's default, what is stored after
 * trimming, which URLs count as secure, and how references are joined to it.
 */
#include "TalvoChat/service/talvo_app_api.h"

#include "talvo_build_config.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

TEST(TalvoAppAPIBaseURL, StartsAtTheDefault) {
    TalvoAppAPI client;
    EXPECT_EQ(client.baseURL(), TALVO_DEFAULT_WEB_BASE_URL);
    EXPECT_TRUE(client.baseURLIsSecure());
}

// One client takes all rows in turn, so a blank input must restore the default rather than keep
// the URL of the row before. An insecure URL is still stored; only the flag tells.
TEST(TalvoAppAPIBaseURL, SetBaseURLTrimsAndFallsBackAndMarksInsecureURLs) {
    struct Case {
        std::string input, stored;
        bool secure;
    };
    const std::vector<Case> cases = {
        {"  https://staging.talvo.example/ \n", "https://staging.talvo.example/", true},
        {" \t\n", TALVO_DEFAULT_WEB_BASE_URL, true},
        {"", TALVO_DEFAULT_WEB_BASE_URL, true},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080", true},
        {"http://localhost:3000", "http://localhost:3000", true},
        {"http://[::1]:3000", "http://[::1]:3000", true},
        {"HTTPS://Talvo.example", "HTTPS://Talvo.example", true},
        {"http://talvo.example", "http://talvo.example", false},
        {"http://192.168.1.10", "http://192.168.1.10", false},
        {"http://localhost.evil.example", "http://localhost.evil.example", false},
        {"ftp://talvo.example", "ftp://talvo.example", false},
        {"talvo.example", "talvo.example", false},
        {"https://", "https://", false},
    };
    TalvoAppAPI client;
    for (const auto& c : cases) {
        client.setBaseURL(c.input);
        EXPECT_EQ(client.baseURL(), c.stored) << c.input;
        EXPECT_EQ(client.baseURLIsSecure(), c.secure) << c.input;
    }
}

TEST(TalvoAppAPIBaseURL, AbsoluteURLTable) {
    TalvoAppAPI client;
    // Outer spaces and all three trailing slashes must vanish from the join, leaving one slash
    // before media/a.png with or without its own.
    client.setBaseURL(" https://talvo.example/// ");
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"/media/a.png", "https://talvo.example/media/a.png"},
        {"media/a.png", "https://talvo.example/media/a.png"},
        {"https://cdn.example/x.png?s=2", "https://cdn.example/x.png?s=2"},
        {"http://cdn.example/x.png", "http://cdn.example/x.png"},
        {"https://cdn.example/a b.png", std::nullopt},  // does not parse
        {"/media/a b.png", std::nullopt},
        {"/media/a%20b.png", "https://talvo.example/media/a%20b.png"},
        {"HTTPS://cdn.example/x.png", "https://talvo.example/HTTPS://cdn.example/x.png"},  // prefix is exact
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(client.absoluteURL(input), expected) << input.value_or("(absent)");

    // A path in the base is kept: the reference is appended after /base, not put in its place.
    client.setBaseURL("https://talvo.example/base");
    EXPECT_EQ(client.absoluteURL("img.png"), "https://talvo.example/base/img.png");
}

}  // namespace
}  // namespace talvo
