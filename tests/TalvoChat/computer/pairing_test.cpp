/*
 * Pins which pairing links and pasted texts turn into a ComputerPairingPayload and which are
 * refused with nullopt. Most cases are table rows: a link goes through fromURL, or a pasted text
 * through fromString, and the whole optional is compared with a payload built by direct() or
 * cloud(). Expected cloud payloads pass through cloud() themselves, so the trimming and
 * upper-casing rules are pinned by the separate test that compares with literal text.
 */
#include "TalvoChat/computer/pairing_payload.h"

#include <gtest/gtest.h>

namespace talvo {
namespace {

// Takes the values as they stand after percent-decoding, so a "%3A" in a link is written here as
// ":". The cloud code stays at its default.
ComputerPairingPayload direct(std::string url, std::string token) {
    ComputerPairingPayload p;
    p.mode = ComputerConnectionMode::local;
    p.baseURL = std::move(url);
    p.token = std::move(token);
    return p;
}

struct LinkCase {
    // Points at a string literal, which outlives the table.
    const char* link;
    // An empty optional means that the link must be refused.
    std::optional<ComputerPairingPayload> expected;
};

TEST(PairingLinks, ReadsTheTwoLinkShapes) {
    const std::vector<LinkCase> cases = {
        {"talvo://pair?url=http%3A%2F%2F192.168.1.20%3A4317&token=abc123",
         direct("http://192.168.1.20:4317", "abc123")},
        // Scheme and host in any case; item names keep theirs.
        {"TALVO://PAIR?url=http://10.0.0.2:4317&token=t", direct("http://10.0.0.2:4317", "t")},
        {"talvo://pair?URL=http://10.0.0.2:4317&token=t", std::nullopt},
        {"talvo://pair?url=http://10.0.0.2:4317&Token=t", std::nullopt},
        // An empty token is accepted; a missing one or an empty address is not.
        {"talvo://pair?url=http://10.0.0.2:4317&token=", direct("http://10.0.0.2:4317", "")},
        {"talvo://pair?url=http://10.0.0.2:4317&token", std::nullopt},
        {"talvo://pair?url=http://10.0.0.2:4317", std::nullopt},
        {"talvo://pair?url=&token=t", std::nullopt},
        // The first of repeated items wins; the address is kept exactly (trailing space, slash).
        {"talvo://pair?token=first&url=http://a.local/%20&url=http://b&token=second",
         direct("http://a.local/ ", "first")},
        // "+" is not a space in a query value; a path after the host is not looked at.
        {"talvo://pair/extra/path?url=http://h&token=a+b", direct("http://h", "a+b")},
        {"talvo://computer?code=%20abc-def%20", ComputerPairingPayload::cloud("ABC-DEF")},
        {"talvo://computer?code=ab", ComputerPairingPayload::cloud("AB")},
        {"talvo://computer?code=first&code=second", ComputerPairingPayload::cloud("FIRST")},
        {"talvo://computer?code=", std::nullopt},
        {"talvo://computer?code=%20%20", std::nullopt},
        {"talvo://computer?code", std::nullopt},
        {"talvo://computer", std::nullopt},
        {"talvo:pair?url=http://h&token=t", std::nullopt},  // no "//": no host
        {"talvo://other?url=http://h&token=t", std::nullopt},
        {"http://192.168.1.20:4317/?url=http://h&token=t", std::nullopt},
        {"pair?url=http://h&token=t", std::nullopt},
        {"", std::nullopt},
    };
    // EXPECT_EQ carries on after a mismatch, so the remaining rows still run; the streamed link
    // tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(ComputerPairingPayload::fromURL(c.link), c.expected) << c.link;
}

TEST(PairingLinks, CloudCodesAreTrimmedAndUpperCasedWithTheirInnerCharactersKept) {
    // The newline, spaces and tab at both ends go, while the inner space and hyphen stay: "ab
    // c-12" becomes "AB C-12".
    const auto p = ComputerPairingPayload::cloud("\n  ab c-12\t ");
    EXPECT_EQ(p.mode, ComputerConnectionMode::cloud);
    EXPECT_EQ(p.cloudCode, "AB C-12");
    // A cloud payload carries no address or token, so the direct fields must stay empty.
    EXPECT_TRUE(p.baseURL.empty());
    EXPECT_TRUE(p.token.empty());
}

TEST(PairingLinks, PastedTextMustBeTheLinkItself) {
    // Whitespace around the link is cut before parsing.
    EXPECT_EQ(ComputerPairingPayload::fromString("\n  talvo://pair?url=http://h:4317&token=t  \n"),
              direct("http://h:4317", "t"));
    EXPECT_EQ(ComputerPairingPayload::fromString(" talvo://computer?code=xyz123 "), ComputerPairingPayload::cloud("XYZ123"));
    // Words before the link, a bare code, a bare token, a raw space inside the token, a broken
    // percent escape and blank text are all refused. "ABC123" is thus not taken for a cloud code.
    for (const char* text : {"open talvo://pair?url=http://h&token=t", "ABC123", "tok_4f9a8b", "talvo://pair?url=http://h&token=a b",
                             "talvo://pair?url=%zz&token=t", "   "})
        EXPECT_EQ(ComputerPairingPayload::fromString(text), std::nullopt) << text;
}

TEST(PairingLinks, RefuseAddressesThatAreNotTheCompanionsAndCodesThatReorderText) {
    // The address has to be judged after decoding: "JavaScript%3Aalert(1)" shows its colon, and
    // "%0d%0a" its line break, once the escapes are resolved. An address with no scheme or with an
    // empty host is refused as well.
    for (const char* link : {
             "talvo://pair?url=javascript:alert(1)&token=t",
             "talvo://pair?url=JavaScript%3Aalert(1)&token=t",
             "talvo://pair?url=file:///etc/passwd&token=t",
             "talvo://pair?url=ftp://192.168.1.20&token=t",
             "talvo://pair?url=192.168.1.20:4317&token=t",
             "talvo://pair?url=http://&token=t",
             "talvo://pair?url=http://192.168.1.20%0d%0a:4317&token=t",
             // An override that shows "http://192.168.1.20" while the link holds another host.
             "talvo://pair?url=http://%E2%80%AE02.1.861.291&token=t",
             "talvo://computer?code=AB%E2%80%AECD12",   // right-to-left override
             "talvo://computer?code=AB%E2%81%A6CD12",   // left-to-right isolate
             "talvo://computer?code=ABC%00D12",
             "talvo://computer?code=ABC%0aD12",
             "talvo://computer?code=ABC%7fD12",
             "talvo://computer?code=ABC%C2%85D12",      // a C1 control
         })
        EXPECT_EQ(ComputerPairingPayload::fromURL(link), std::nullopt) << link;
    // Arabic letters and https stay fine.
    EXPECT_EQ(ComputerPairingPayload::fromURL("talvo://pair?url=https://box.example:4317&token=t"),
              direct("https://box.example:4317", "t"));
    // The escapes are the UTF-8 bytes of three Arabic letters, two bytes for each. Right-to-left
    // letters are accepted; it is the characters that change text direction which the table above
    // refuses.
    EXPECT_EQ(ComputerPairingPayload::fromURL("talvo://computer?code=%D8%A7%D8%A8%D8%AC-123"),
              ComputerPairingPayload::cloud("ابج-123"));
}

}  // namespace
}  // namespace talvo
