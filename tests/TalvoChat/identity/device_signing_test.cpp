/*
 * Checks how a request is turned into the text a device signs, how the device key lives in the
 * keychain, and how service answers become user-facing errors. The pieces build on one another: a
 * URL is reduced to a signing target, the target joins the method, body digest, timestamp and
 * nonce in a canonical text, and the key signs that text into four headers. Tests that touch a key
 * run on a fixture that swaps in a scripted keychain, while the others are pure function checks.
 * The signature test also needs the openssl program on the path.
 */
#include "TalvoChat/identity/device_signing.h"
#include "TalvoChat/identity/device_auth_error.h"
#include "platform/secure/keychain.h"
#include "talvo_build_config.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace tp = talvo::platform;
using talvo::AccountAuthError;
using talvo::DeviceAuthError;
using talvo::ResolvedLanguage;

namespace {

// SHA-256 of zero bytes in lowercase hex. The body is hashed even when it is empty, so the digest
// line of the canonical text is still filled in.
constexpr char kEmptyDigest[] = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// The installed pointer refers to a member of this fixture, so TearDown has to clear it before the
// fixture is destroyed; otherwise the global would dangle into the next test.
struct KeychainFixture : ::testing::Test {
    tp::ScriptedKeychain keychain;
    void SetUp() override { tp::setSystemKeychainForTesting(&keychain); }
    void TearDown() override { tp::setSystemKeychainForTesting(nullptr); }
};

using DeviceSigning = KeychainFixture;

TEST(SigningTarget, PathAndQueryForms) {
    // A trailing slash is dropped after a longer path but kept when it is the whole path, and a
    // URL without a path gives an empty target. The path is percent-decoded (a%20b becomes "a b")
    // while the query stays as written (%202 and %2F survive). The fragment is left out.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://api.talvo.example/v1/models", "/v1/models"},
        {"https://api.talvo.example/v1/models/", "/v1/models"},
        {"https://api.talvo.example", ""},
        {"https://api.talvo.example/", "/"},
        {"http://127.0.0.1:8080/v1/a%20b?x=1%202&y=%2F", "/v1/a b?x=1%202&y=%2F"},
        {"https://h/p?q=1#frag", "/p?q=1"},
    };
    for (const auto& [url, target] : cases) EXPECT_EQ(talvo::signingTarget(url), target) << url;
}

TEST(SigningTarget, CanonicalTextHasFiveLinesAndUpperCaseMethod) {
    EXPECT_EQ(talvo::canonicalSigningText("post", "/v1/chat/completions", "", 1700000000, "n"),
              std::string("POST\n/v1/chat/completions\n") + kEmptyDigest + "\n1700000000\nn");
    // An empty method counts as GET, and the third line is the digest of the body, here of "abc".
    EXPECT_EQ(talvo::canonicalSigningText("", "/m", "abc", 5, "x"),
              "GET\n/m\nba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n5\nx");
}

TEST(SigningTarget, NonceIsTwentyTwoUrlSafeCharacters) {
    // Unpadded URL-safe base64 of 16 bytes has this length: 128 bits at 6 bits a character round
    // up to 22.
    const std::regex shape("^[A-Za-z0-9_-]{22}$");
    const auto a = talvo::makeNonce(), b = talvo::makeNonce();
    EXPECT_TRUE(std::regex_match(a, shape)) << a.size();
    EXPECT_NE(a, b);
}

TEST_F(DeviceSigning, KeyKeptInTheKeychainItemUnderTheTag) {
    // The storage is given no keychain, so it reaches the scripted one through the global that
    // SetUp installed.
    talvo::AppDeviceKeyStorage storage;
    auto key = tp::DeviceKey::create(storage, tp::DeviceKey::Kind::software);
    ASSERT_TRUE(key);
    EXPECT_TRUE(keychain.item(std::string(tp::deviceKeyTag), "private-key"));
    auto jwk = talvo::publicKeyJWK(*key);
    ASSERT_TRUE(jwk);
    EXPECT_EQ(jwk->at("kty"), "EC");
    EXPECT_EQ(jwk->at("crv"), "P-256");
    // A P-256 coordinate is 32 bytes, and 256 bits at 6 bits a character make 43 characters
    // without padding. A shorter value would mean that leading zero bytes had been lost.
    EXPECT_EQ(jwk->at("x").size(), 43u);
    EXPECT_EQ(jwk->at("y").size(), 43u);
    EXPECT_EQ(jwk->at("x").find('='), std::string::npos);
    tp::DeviceKey::remove(storage);
    EXPECT_EQ(keychain.itemCount(), 0u);
}

// The signature over the canonical text is checked by the openssl program.
TEST_F(DeviceSigning, HeadersCarryASignatureThatOpensslVerifies) {
    talvo::AppDeviceKeyStorage storage;
    auto key = tp::DeviceKey::create(storage, tp::DeviceKey::Kind::software);
    ASSERT_TRUE(key);
    // The extra 999 milliseconds show that the timestamp is cut down to whole seconds, not
    // rounded: the header must read 1700000123, not 1700000124.
    const auto now = std::chrono::system_clock::time_point(std::chrono::seconds(1700000123)) +
                     std::chrono::milliseconds(999);
    const std::string body = R"({"model":"talvo-1"})";
    auto headers = talvo::deviceSignatureHeaders(*key, "dev-1", "post", "https://api.talvo.example/v1/chat/completions",
                                                 body, now);
    ASSERT_TRUE(headers);
    ASSERT_EQ(headers->size(), 4u);
    EXPECT_EQ((*headers)[0], (std::pair<std::string, std::string>{"x-talvo-device", "dev-1"}));
    EXPECT_EQ((*headers)[1], (std::pair<std::string, std::string>{"x-talvo-timestamp", "1700000123"}));
    EXPECT_EQ((*headers)[2].first, "x-talvo-nonce");
    EXPECT_EQ((*headers)[3].first, "x-talvo-signature");
    // The nonce is fresh on each call, so the signed text can only be rebuilt with the value taken
    // from the header. The headers were requested with "post", yet the rebuilt text uses "POST",
    // because the method is upper-cased before signing.
    const std::string nonce = (*headers)[2].second;
    const std::string text =
        talvo::canonicalSigningText("POST", "/v1/chat/completions", body, 1700000123, nonce);

    // Undo the standard base64 with the openssl program as well.
    talvo::test::TempDir dir;
    talvo::test::writeFile(dir.path() / "public.pem", key->publicKeyPem());
    talvo::test::writeFile(dir.path() / "text", text);
    talvo::test::writeFile(dir.path() / "signature.b64", (*headers)[3].second + "\n");
    const std::string d = dir.path().string();
    // The -A option makes openssl read the base64 as one line, whatever its length. The result is
    // the binary signature file that the verify command reads.
    const std::string decode = "openssl base64 -d -A -in '" + d + "/signature.b64' -out '" + d + "/signature.der'";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string verify = "openssl dgst -sha256 -verify '" + d + "/public.pem' -signature '" + d +
                               "/signature.der' '" + d + "/text' >/dev/null 2>&1";
    EXPECT_EQ(std::system(verify.c_str()), 0);
    // Control run: one added space in the text must make the very same command fail, which shows
    // that the success above depended on the content.
    talvo::test::writeFile(dir.path() / "text", text + " ");
    EXPECT_NE(std::system(verify.c_str()), 0);
}

TEST(DeviceAuthErrors, TextsInBothLanguagesAndArabicDescription) {
    EXPECT_EQ(DeviceAuthError::keyUnavailable().message(ResolvedLanguage::english),
              "Couldn't create the device key. Please try again.");
    // what() takes no language and gives the Arabic text; message() is the way to the other
    // language.
    EXPECT_STREQ(DeviceAuthError::keyUnavailable().what(), "تعذّر إنشاء مفتاح الجهاز. أعد المحاولة.");
    EXPECT_EQ(DeviceAuthError::invalidURL().message(ResolvedLanguage::english),
              std::string("Invalid API URL. Use ") + TALVO_DEFAULT_API_BASE_URL);
    // Text that came from the service is passed through unchanged in both languages.
    EXPECT_EQ(DeviceAuthError::server("boom").message(ResolvedLanguage::arabic), "boom");
    EXPECT_EQ(DeviceAuthError::server("boom").message(ResolvedLanguage::english), "boom");
    const AccountAuthError invalidCode(AccountAuthError::Kind::invalidCode);
    EXPECT_STREQ(invalidCode.what(), "الرمز غير صحيح أو انتهت صلاحيته. اطلب رمزًا جديدًا.");
    EXPECT_EQ(invalidCode.message(ResolvedLanguage::english), "That code is incorrect or expired. Request a new code.");
    EXPECT_EQ(AccountAuthError(AccountAuthError::Kind::network).message(ResolvedLanguage::arabic),
              "تعذّر الاتصال بتالفو. تحقق من الشبكة ثم أعد المحاولة.");
}

TEST(DeviceAuthErrors, WebAnswerMapping) {
    using K = AccountAuthError::Kind;
    // The server field defaults to empty, so a row that leaves it out also asserts that no service
    // text is kept.
    struct Case {
        std::string body;
        int status;
        K fallback;
        K expected;
        std::string server = {};
    };
    // Status 429 wins over the known code invalid_code, and 502 wins over an unknown one. Codes
    // are matched case-sensitively: "Invite_required" is unknown, so at status 400 it becomes a
    // server error carrying that text. A body that is not JSON, an error that is not a string, or
    // an empty error falls back to the caller's kind at status 400, whereas an empty body with 403
    // still gives sessionFailed.
    const std::vector<Case> cases = {
        {R"({"error":"invalid_code"})", 429, K::invalidCode, K::rateLimited},
        {R"({"error":"invite_required"})", 400, K::invalidCode, K::notInvited},
        {R"({"error":"Invite_required"})", 400, K::invalidCode, K::server, "Invite_required"},
        {R"({"error":"whatever"})", 502, K::invalidCode, K::serviceUnavailable},
        {"", 403, K::invalidCode, K::sessionFailed},
        {"<html>nope</html>", 400, K::invalidCode, K::invalidCode},
        {R"({"error":"not_found"})", 404, K::sessionFailed, K::expired},
        {R"({"error":"device_code_expired"})", 410, K::sessionFailed, K::expired},
        {R"({"error":{"code":"x"}})", 400, K::serviceUnavailable, K::serviceUnavailable},
        {"", 500, K::serviceUnavailable, K::serviceUnavailable},
        {R"({"error":""})", 400, K::sessionFailed, K::sessionFailed},
        {R"({"error":"email_not_configured"})", 400, K::invalidCode, K::serviceUnavailable},
        {R"({"error":"unauthorized"})", 400, K::invalidCode, K::sessionFailed},
    };
    for (const auto& c : cases) {
        const auto error = AccountAuthError::fromAnswer(c.body, c.status, c.fallback);
        EXPECT_EQ(error.kind(), c.expected) << c.body << " " << c.status;
        EXPECT_EQ(error.serverMessage(), c.server) << c.body;
    }
}

}  // namespace
