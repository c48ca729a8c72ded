// The one URL reader and the host rules every client and settings field shares.
#include "platform/net/url_parts.h"
#include "platform/net/http.h"
#include "tests/support/url_rule_cases.h"

#include <gtest/gtest.h>

namespace tp = talvo::platform;

namespace {

// The one table that pins which hosts are this machine and which a private network.
TEST(HostRules, OneTableDecidesLoopbackAndPrivateNetwork) {
    struct Case {
        const char* host;
        bool loopback;
        bool privateNetwork;
    } cases[] = {
        // names
        {"localhost", true, true},
        {"LocalHost", true, true},
        {"localhost.", false, false},  // a fully qualified name: the name server answers it
        {"localhost.evil.example", false, false},
        {"sub.localhost", false, false},
        {"talvo.example", false, false},
        {"", false, false},
        // IPv4 loopback, written as a real dotted quad
        {"127.0.0.1", true, true},
        {"127.0.0.2", true, true},
        {"127.255.255.255", true, true},
        {"127.300.0.1", false, false},
        {"127.999.999.999", false, false},
        {"127.", false, false},
        {"127.0.0.1.", false, false},
        {"127.0.0", false, false},
        {"127.1", false, false},
        {"127.0.0.1.5", false, false},
        {"127.0.0.01", false, false},  // leading zeros read as octal elsewhere
        {"2130706433", false, false},
        {"0x7f.0.0.1", false, false},
        {" 127.0.0.1", false, false},
        {"0.0.0.0", false, false},
        // IPv4 private and public ranges
        {"10.0.0.1", false, true},
        {"10.255.255.255", false, true},
        {"010.0.0.1", false, false},  // octal 8.0.0.1 to some resolvers
        {"172.16.0.1", false, true},
        {"172.31.255.255", false, true},
        {"172.15.0.1", false, false},
        {"172.32.0.1", false, false},
        {"192.168.1.2", false, true},
        {"192.169.1.2", false, false},
        {"100.64.0.1", false, true},
        {"100.127.255.255", false, true},
        {"100.63.0.1", false, false},
        {"100.128.0.1", false, false},
        {"169.254.1.1", false, false},
        {"8.8.8.8", false, false},
        {"11.0.0.1", false, false},
        // IPv6, bare and in brackets
        {"::1", true, true},
        {"[::1]", true, true},
        {"[0:0:0:0:0:0:0:1]", true, true},
        {"[::0001]", true, true},
        {"[::1%25lo]", true, true},
        {"[::ffff:127.0.0.1]", true, true},
        {"::ffff:127.9.8.7", true, true},
        {"[::ffff:7f00:1]", true, true},
        {"[::ffff:10.1.2.3]", false, true},
        {"[::ffff:8.8.8.8]", false, false},
        {"[::127.0.0.1]", false, false},
        {"[::]", false, false},
        {"[::2]", false, false},
        {"[::1:]", false, false},
        {"[:::1]", false, false},
        {"[1::2::1]", false, false},
        {"[::1", false, false},
        {"[127.0.0.1]", false, false},
        {"[fd00::1]", false, true},
        {"[FD12:3456::1]", false, true},
        {"[fc00::1]", false, true},
        {"[fe80::1%25eth0]", false, true},
        {"[febf::1]", false, true},
        {"[fec0::1]", false, false},
        {"[fe00::1]", false, false},
        {"[2001:db8::1]", false, false},
        {"[1:2:3:4:5:6:7:8]", false, false},
        {"[1:2:3:4:5:6:7:8:9]", false, false},
        {"[12345::1]", false, false},
        {"[::g]", false, false},
    };
    // An IPv4 address mapped into IPv6 is judged by the IPv4 part: in ::ffff:7f00:1 the last two
    // groups are the bytes 7f 00 00 01, that is 127.0.0.1. EXPECT rather than ASSERT lets the
    // remaining rows run after a failure, and the streamed host names the row.
    for (const auto& c : cases) {
        EXPECT_EQ(tp::isLoopbackHost(c.host), c.loopback) << c.host;
        EXPECT_EQ(tp::isPrivateNetworkHost(c.host), c.privateNetwork) << c.host;
    }
}

TEST(HostRules, CredentialsGoOverHttpsOrPlainHttpToThisMachineOnly) {
    struct Case {
        const char* url;
        bool safe;
    } cases[] = {
        {"https://talvo.example", true},
        {"HTTPS://Talvo.Example:8443/v1", true},
        {"https://192.168.1.2", true},
        {"http://127.0.0.1:8080", true},
        {"http://127.0.0.2/v1", true},
        {"http://localhost", true},
        {"http://[::1]:9000/v1", true},
        {"http://talvo.example", false},
        {"http://192.168.1.2", false},
        {"http://localhost.", false},
        {"http://127.300.0.1", false},
        {"http://127.999.999.999/v1", false},
        {"http://127./v1", false},
        {"http://127.0.0.1.:8080", false},
        {"http://localhost.evil.example", false},
        {"http://127.0.0.1@evil.example", false},  // the host is after the userinfo
        {"http://evil.example\\@127.0.0.1", false},
        {"http://a@b@127.0.0.1", false},
        {"http://0.0.0.0:8080", false},
        {"ftp://talvo.example", false},
        {"https://", false},
        {"https:talvo.example", false},
        {"talvo.example", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(tp::isCredentialSafeURL(c.url), c.safe) << c.url;
}

TEST(URLReader, SplitsAbsoluteAndRelativeReferences) {
    // Scheme and host come back in lower case, so callers can compare them directly.
    auto parts = tp::parseURL("HTTPS://user:pw@Talvo.Example:8443/a/b?x=1&y#frag");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "https");
    EXPECT_EQ(parts->host, "talvo.example");
    EXPECT_EQ(parts->port, "8443");
    // The authority is host and port only; the "user:pw@" part is left out of it.
    EXPECT_EQ(parts->authority(), "talvo.example:8443");
    EXPECT_EQ(parts->path, "/a/b");
    EXPECT_TRUE(parts->hasQuery);
    // The query runs from after the first question mark up to the hash, and neither delimiter is
    // part of a value. It is still undecoded here; splitting into items is the work of queryItems.
    EXPECT_EQ(parts->query, "x=1&y");
    EXPECT_TRUE(parts->hasFragment);
    EXPECT_EQ(parts->fragment, "frag");

    parts = tp::parseURL("http://[::1]:9000");
    ASSERT_TRUE(parts);
    // The brackets stay on an IPv6 host, which keeps its own colons apart from the one before the
    // port. The host rules above take this bracketed form as it is.
    EXPECT_EQ(parts->host, "[::1]");
    EXPECT_EQ(parts->port, "9000");
    // A missing path stays empty and is not turned into "/".
    EXPECT_EQ(parts->path, "");
    EXPECT_FALSE(parts->hasQuery);

    parts = tp::parseURL("talvo://pair?url=x");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "talvo");
    EXPECT_EQ(parts->host, "pair");

    // Without "//" after the scheme there is no authority, so the host is empty and the "@" is
    // ordinary path text rather than the end of a userinfo.
    parts = tp::parseURL("mailto:someone@talvo.example");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "mailto");
    EXPECT_EQ(parts->host, "");
    EXPECT_EQ(parts->path, "someone@talvo.example");

    // A reference without a scheme is still read successfully, so a caller that needs an absolute
    // URL has to look at scheme and host itself.
    parts = tp::parseURL("/v1/status?q#top");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->scheme, "");
    EXPECT_EQ(parts->path, "/v1/status");
    EXPECT_EQ(parts->query, "q");
    EXPECT_EQ(parts->fragment, "top");

    // In order: a scheme that starts with a digit, a space in the scheme, a port that is not a
    // number, an unclosed bracket, text straight after the bracket, a space and a tab in the host,
    // a stray closing bracket, and two "@" signs in the authority.
    for (const char* text : {"1http://x", "ht tp://x", "http://x:8o", "http://[::1", "http://[::1]x", "http://a b",
                             "http://a\tb/", "http://x]/", "http://a@b@c"})
        EXPECT_FALSE(tp::parseURL(text)) << text;
}

TEST(URLReader, StrictReadingRefusesWhatALinkFromOutsideMayNotHold) {
    // Strict is an option of the same reader, so the two readings differ only in which characters
    // they accept.
    const tp::URLReadOptions strict{.strict = true};
    EXPECT_TRUE(tp::parseURL("talvo://pair?url=http%3A%2F%2F10.0.0.2&token=a%20b", strict));
    // These hold a raw space, an escape with non-hex digits, an escape cut short after one digit,
    // bytes outside ASCII, brackets in the path and raw quotes. Each is refused outright instead
    // of being repaired.
    for (const char* text : {"talvo://pair?token=a b", "talvo://pair?token=%zz", "talvo://pair?token=%4",
                             "talvo://pa\xc3\xafr", "talvo://pair/[x]", "talvo://pair?token=\"x\""})
        EXPECT_FALSE(tp::parseURL(text, strict)) << text;
    // The lenient reading takes such paths and queries as they are.
    EXPECT_TRUE(tp::parseURL("https://talvo.example/caf\xc3\xa9?q=a b"));
}

TEST(URLReader, QueryItemsAreDecodedInOrder) {
    // The text is split at "&" and "=" before the escapes are decoded; otherwise an escaped
    // delimiter inside a value could break it apart. The name "url" occurs twice and both items
    // are kept in their order, so choosing between duplicates is left to the caller.
    const auto items = tp::queryItems("url=http%3A%2F%2F10.0.0.2%3A4300&token=a+b&flag&=v&url=second");
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].name, "url");
    EXPECT_EQ(items[0].value, "http://10.0.0.2:4300");
    // A plus sign stays a plus sign. Reading it as a space, as HTML forms do, would damage tokens
    // that contain one.
    EXPECT_EQ(items[1].value, "a+b");
    EXPECT_EQ(items[2].name, "flag");
    // "flag" has no "=", so its value is absent, which is different from an empty value. The next
    // item is the reverse case, an empty name with a value.
    EXPECT_FALSE(items[2].value);
    EXPECT_EQ(items[3].name, "");
    EXPECT_EQ(items[3].value, "v");
    EXPECT_EQ(items[4].value, "second");
    EXPECT_TRUE(tp::queryItems("").empty());
}

}  // namespace

TEST(URLWriter, QueryEncodingKeepsWhatAQueryHoldsAndEscapesTheRest) {
    struct Case {
        std::string_view text, encoded;
    };
    // The second row shows that delimiters such as "&" and "=" pass through, so this encoder suits
    // a whole query and does not keep a single value from being split. Other bytes are escaped one
    // at a time: the two UTF-8 bytes D9 85 become %D9%85.
    for (const Case& c : {
             Case{"plain-name_1.2~", "plain-name_1.2~"},
             Case{"a&b=c+d;e,f:g@h/i?j!$'()*", "a&b=c+d;e,f:g@h/i?j!$'()*"},
             Case{"50% #1 [x]", "50%25%20%231%20%5Bx%5D"},
             Case{"\xD9\x85\r\n\"<>\\^`{|}", "%D9%85%0D%0A%22%3C%3E%5C%5E%60%7B%7C%7D"},
             Case{"", ""},
         })
        EXPECT_EQ(tp::queryEncoded(c.text), c.encoded) << c.text;
}

// The rules for outside values in paths and queries, and the same-origin rule, from the
// table every client's test runs too.
TEST(URLRules, SegmentsQueriesAndOriginsFollowTheOneTable) {
    // A case without a segment is a value that the encoder must refuse, so whether there is a
    // result is compared first.
    for (const auto& c : talvo::test::pathSegmentCases) {
        const auto segment = tp::encodePathSegment(c.value);
        EXPECT_EQ(segment.has_value(), c.segment.has_value()) << c.value;
        // Reads the two optionals only when both hold a value; a mismatch has already been
        // reported by the check above.
        if (segment && c.segment) {
            EXPECT_EQ(*segment, *c.segment);
        }
    }
    for (const auto& c : talvo::test::queryValueCases) EXPECT_EQ(tp::encodeQueryValue(c.value), c.encoded) << c.value;
    for (const auto& c : talvo::test::originCases) {
        const std::string a(c.a), b(c.b);
        EXPECT_EQ(tp::sameOrigin(a, b), c.same) << a << " " << b;
        // The same pair is asked in reverse too, since the answer must not depend on which URL
        // comes first.
        EXPECT_EQ(tp::sameOrigin(b, a), c.same) << b << " " << a;
    }
}
