#pragma once
// The device signature of the chat client's requests, and the device key as the
// app keeps it (its keychain item, with the private fallback file).
#include "platform/secure/device_key.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvo {

// The keychain item of the device key: service = the key tag, account
// "private-key", with the keychain store's private fallback file.
class AppDeviceKeyStorage : public platform::DeviceKeyStorage {
public:
    std::optional<std::string> read() override;
    bool write(const std::string& secret) override;
    void remove() override;
};

// The path of a URL with escapes decoded and one trailing "/" removed, then "?"
// and the query exactly as written (still encoded) when the URL has one.
std::string signingTarget(std::string_view url);

// method, target, body digest, timestamp and nonce, one line each, no final line feed.
std::string canonicalSigningText(std::string_view method, std::string_view target, std::string_view body,
                                 std::int64_t unixSeconds, std::string_view nonce);

// 16 random bytes in base64url: 22 characters.
std::string makeNonce();

// {"kty","crv","x","y"} of the key's public point; none when it cannot be exported.
std::optional<std::map<std::string, std::string>> publicKeyJWK(const platform::DeviceKey& key);

// The four headers "x-talvo-device", "x-talvo-timestamp", "x-talvo-nonce",
// "x-talvo-signature" in that order; none when the signature cannot be made.
std::optional<std::vector<std::pair<std::string, std::string>>> deviceSignatureHeaders(
    const platform::DeviceKey& key, const std::string& deviceID, std::string_view method, std::string_view url,
    std::string_view body, std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace talvo
