#pragma once
// The device key: an ECDSA P-256 key that stands in for the phone's secure
// hardware. The private half lives only in the keychain item addressed by the
// key's tag; nothing but its public point ever leaves this class.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st;

namespace talvo::platform {

class KeychainBackend;

inline constexpr std::string_view deviceKeyTag = "app.talvo.chat.device-key";

// Where the private key is kept. The app gives its keychain item with the
// private fallback file; the plain keychain variant below serves everything else.
class DeviceKeyStorage {
public:
    virtual ~DeviceKeyStorage() = default;
    virtual std::optional<std::string> read() = 0;
    virtual bool write(const std::string& secret) = 0;
    virtual void remove() = 0;
};

// The keychain item with service = the key tag and account "private-key".
class KeychainDeviceKeyStorage : public DeviceKeyStorage {
public:
    explicit KeychainDeviceKeyStorage(KeychainBackend& keychain) : keychain_(keychain) {}
    std::optional<std::string> read() override;
    bool write(const std::string& secret) override;
    void remove() override;

private:
    KeychainBackend& keychain_;
};

class DeviceKey {
public:
    enum class Kind { secureHardware, software };

    DeviceKey(DeviceKey&&) noexcept;
    DeviceKey& operator=(DeviceKey&&) noexcept;
    ~DeviceKey();

    // The stored key, or none (an unreadable or foreign item counts as none).
    static std::optional<DeviceKey> load(DeviceKeyStorage& storage);
    // A new key, stored before it is returned. There is no secure hardware on
    // this platform, so that variant always yields none and callers fall back to
    // the software key.
    static std::optional<DeviceKey> create(DeviceKeyStorage& storage, Kind kind);
    static void remove(DeviceKeyStorage& storage);

    // The uncompressed public point 0x04 || X || Y (65 bytes), or none.
    std::optional<std::string> publicPoint() const;
    // SubjectPublicKeyInfo in PEM, for checks by other programs.
    std::string publicKeyPem() const;
    // ECDSA with SHA-256 over the message; the signature is the DER sequence of
    // r and s (X9.62). None when the library refuses.
    std::optional<std::string> sign(std::string_view message) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    explicit DeviceKey(evp_pkey_st* key);
    std::unique_ptr<evp_pkey_st, Free> key_;
};

// Standard base64 (with "=" padding, no line breaks) and its URL-safe form
// without padding.
std::string base64(std::string_view bytes);
std::string base64url(std::string_view bytes);

}  // namespace talvo::platform
