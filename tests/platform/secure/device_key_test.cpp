/*
 * Exercises the device key from creation through storage, reloading, signing and removal, with a
 * scripted keychain in memory in place of the system one. Each test builds the keychain first and
 * then a storage that works on it, so it can look at the stored items directly or make an
 * operation fail. Signatures are handed to the openssl program through files, which tests the
 * key's PEM and signature formats against an independent reader.
 */
#include "platform/secure/device_key.h"
#include "platform/secure/keychain.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tp = talvo::platform;

namespace {

const std::string kService(tp::deviceKeyTag);

// The signature is checked by the openssl program, not by our own code.
bool opensslVerifies(const tp::DeviceKey& key, const std::string& message, const std::string& signature) {
    // The folder has to live until the command has run, as the three files are its only input.
    talvo::test::TempDir dir;
    const auto pem = dir.path() / "public.pem", msg = dir.path() / "message.txt", sig = dir.path() / "signature.der";
    talvo::test::writeFile(pem, key.publicKeyPem());
    talvo::test::writeFile(msg, message);
    talvo::test::writeFile(sig, signature);
    const std::string command = "openssl dgst -sha256 -verify '" + pem.string() + "' -signature '" + sig.string() +
                                "' '" + msg.string() + "' >/dev/null 2>&1";
    // Any nonzero exit counts as not verified, including the shell failing to find openssl. A
    // false result therefore means something only next to a true one from the same setup.
    return std::system(command.c_str()) == 0;
}

TEST(DeviceKey, CreatedKeyIsStoredUnderTheTagAndLoadsAgain) {
    tp::ScriptedKeychain keychain;
    tp::KeychainDeviceKeyStorage storage(keychain);
    EXPECT_FALSE(tp::DeviceKey::load(storage));
    // No secure hardware here: that variant yields nothing and stores nothing.
    EXPECT_FALSE(tp::DeviceKey::create(storage, tp::DeviceKey::Kind::secureHardware));
    EXPECT_EQ(keychain.itemCount(), 0u);

    auto key = tp::DeviceKey::create(storage, tp::DeviceKey::Kind::software);
    ASSERT_TRUE(key);
    EXPECT_EQ(keychain.itemCount(), 1u);
    ASSERT_TRUE(keychain.item(kService, "private-key"));

    auto loaded = tp::DeviceKey::load(storage);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->publicPoint(), key->publicPoint());
    const auto point = key->publicPoint();
    ASSERT_TRUE(point);
    // An uncompressed point on a 256-bit curve is one marker byte, 0x04, followed by two
    // coordinates of 32 bytes: 1 + 32 + 32 = 65.
    EXPECT_EQ(point->size(), 65u);
    EXPECT_EQ(static_cast<unsigned char>((*point)[0]), 0x04);
    // The public PEM carries no private material.
    EXPECT_EQ(key->publicKeyPem().find("PRIVATE"), std::string::npos);

    tp::DeviceKey::remove(storage);
    EXPECT_EQ(keychain.itemCount(), 0u);
    EXPECT_FALSE(tp::DeviceKey::load(storage));
}

TEST(DeviceKey, KeychainThatRefusesGivesNoKey) {
    tp::ScriptedKeychain keychain;
    tp::KeychainDeviceKeyStorage storage(keychain);
    // A refused update alone is enough to make creation fail, so the caller is never handed a key
    // that was not stored.
    keychain.script(tp::ScriptedKeychain::Operation::update, tp::KeychainStatus::failure);
    EXPECT_FALSE(tp::DeviceKey::create(storage, tp::DeviceKey::Kind::software));

    // Clearing the scripted answer brings back normal behaviour, so the load below fails because
    // of the stored text and not because of the keychain.
    keychain.script(tp::ScriptedKeychain::Operation::update, std::nullopt);
    keychain.putItem(kService, "private-key", "not a key");
    EXPECT_FALSE(tp::DeviceKey::load(storage));
}

TEST(DeviceKey, SignatureIsDerEcdsaSha256ThatOpensslAccepts) {
    tp::ScriptedKeychain keychain;
    tp::KeychainDeviceKeyStorage storage(keychain);
    auto key = tp::DeviceKey::create(storage, tp::DeviceKey::Kind::software);
    ASSERT_TRUE(key);
    const std::string message = "POST\n/v1/chat/completions\nabc\n1700000000\nnonce";
    auto signature = key->sign(message);
    ASSERT_TRUE(signature);
    EXPECT_EQ(static_cast<unsigned char>((*signature)[0]), 0x30);  // DER SEQUENCE
    EXPECT_TRUE(opensslVerifies(*key, message, *signature));
    // The same key and signature with one more character in the message must fail; the success
    // just above shows that openssl itself works.
    EXPECT_FALSE(opensslVerifies(*key, message + "x", *signature));
    EXPECT_NE(key->sign(message), signature);  // ECDSA is randomised
}

TEST(DeviceKey, Base64Forms) {
    EXPECT_EQ(tp::base64(""), "");
    EXPECT_EQ(tp::base64("f"), "Zg==");
    // The bytes fb ff are the bits 111110 111111 1111, padded with two zeros to the values 62, 63
    // and 60, which gives "+/8" and one "=". The URL form swaps in "-" and "_" and drops the
    // padding.
    EXPECT_EQ(tp::base64("\xfb\xff"), "+/8=");
    EXPECT_EQ(tp::base64url("\xfb\xff"), "-_8");
    // 32 bytes are 256 bits, and 256 / 6 rounded up is 43 characters without padding.
    EXPECT_EQ(tp::base64url(std::string(32, '\x01')).size(), 43u);
}

}  // namespace
