/*
 * Makes, keeps and uses a P-256 signing key. Creating a key hands it out only after the storage
 * has accepted its PEM text; loading reads that text back, parses it and accepts only the same
 * curve. From then on the public key and signatures come from the key in memory, without the
 * storage. Removing deletes only the stored text, so a key already loaded goes on working. The
 * keychain storage maps these steps to a single item with a fixed service and account.
 */
#include "platform/secure/device_key.h"

#include "platform/secure/keychain.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstring>
#include <vector>

namespace talvo::platform {
namespace {

const std::string kAccount = "private-key";

std::string serviceName() { return std::string(deviceKeyTag); }

// The pointer leads into the BIO's own buffer, so the text is copied here, before the caller frees
// the BIO.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return length > 0 ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// Accepts null, so load can pass on a failed parse without a check of its own. Both names compared
// below stand for the same curve.
bool isP256(EVP_PKEY* key) {
    if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
    char group[64] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) != 1)
        return false;
    return std::strcmp(group, "prime256v1") == 0 || std::strcmp(group, "P-256") == 0;
}

// The private key as unencrypted PKCS#8 PEM: it only ever goes into the keychain item.
std::optional<std::string> privateKeyText(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_secmem());
    if (!bio) return std::nullopt;
    std::optional<std::string> out;
    if (PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) out = bioText(bio);
    BIO_free(bio);
    return out;
}

}  // namespace

std::optional<std::string> KeychainDeviceKeyStorage::read() {
    auto result = keychain_.read(serviceName(), kAccount);
    // A missing item and a failed read look the same to the caller: no value.
    if (result.status != KeychainStatus::success) return std::nullopt;
    return std::move(result.data);
}

bool KeychainDeviceKeyStorage::write(const std::string& secret) {
    // Updating comes first so that an existing item is replaced; adding is tried only when there
    // is none. A failed update is not followed by an add.
    switch (keychain_.update(serviceName(), kAccount, secret)) {
    case KeychainStatus::success: return true;
    case KeychainStatus::itemNotFound: return keychain_.add(serviceName(), kAccount, secret) == KeychainStatus::success;
    case KeychainStatus::failure: return false;
    }
    return false;
}

void KeychainDeviceKeyStorage::remove() { keychain_.remove(serviceName(), kAccount); }

void DeviceKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

DeviceKey::DeviceKey(evp_pkey_st* key) : key_(key) {}
DeviceKey::DeviceKey(DeviceKey&&) noexcept = default;
DeviceKey& DeviceKey::operator=(DeviceKey&&) noexcept = default;
DeviceKey::~DeviceKey() = default;

std::optional<DeviceKey> DeviceKey::load(DeviceKeyStorage& storage) {
    auto text = storage.read();
    // No value here can mean that nothing is stored, that reading failed, that the text did not
    // parse or that the key is on another curve.
    if (!text || text->empty()) return std::nullopt;
    // The memory BIO reads the text in place, so it is wiped only afterwards.
    BIO* bio = BIO_new_mem_buf(text->data(), static_cast<int>(text->size()));
    EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    OPENSSL_cleanse(text->data(), text->size());
    if (!isP256(key)) {
        // The key is null after a failed parse, which EVP_PKEY_free accepts.
        EVP_PKEY_free(key);
        return std::nullopt;
    }
    return DeviceKey(key);
}

std::optional<DeviceKey> DeviceKey::create(DeviceKeyStorage& storage, Kind kind) {
    // This kind is refused before a key is generated or the storage is touched.
    if (kind == Kind::secureHardware) return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) return std::nullopt;
    // Takes ownership at once, so each early return below frees the key; the raw pointer stays
    // usable while made holds it.
    DeviceKey made(key);
    auto text = privateKeyText(key);
    if (!text) return std::nullopt;
    const bool stored = storage.write(*text);
    OPENSSL_cleanse(text->data(), text->size());
    // A key that was not kept would sign for a link the phone forgets at once.
    if (!stored) return std::nullopt;
    return made;
}

void DeviceKey::remove(DeviceKeyStorage& storage) { storage.remove(); }

std::optional<std::string> DeviceKey::publicPoint() const {
    // Large enough for an uncompressed P-256 point, which takes 65 bytes: one for the format and
    // 32 for each coordinate.
    unsigned char point[133] = {};
    std::size_t length = 0;
    if (EVP_PKEY_get_octet_string_param(key_.get(), OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof point,
                                        &length) != 1)
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(point), length);
}

// A failure gives an empty string here, not a missing value as in publicPoint and sign.
std::string DeviceKey::publicKeyPem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string out;
    if (PEM_write_bio_PUBKEY(bio, key_.get()) == 1) out = bioText(bio);
    BIO_free(bio);
    return out;
}

// Takes the message itself and not its digest, as SHA-256 is applied inside. EVP_DigestSign runs
// twice: with a null buffer it only reports the largest possible size, then it signs and sets
// length to the real one. An ECDSA signature in DER form varies in length, so the string is cut to
// that size; otherwise zero bytes could trail it.
std::optional<std::string> DeviceKey::sign(std::string_view message) const {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context) return std::nullopt;
    std::optional<std::string> out;
    std::size_t length = 0;
    if (EVP_DigestSignInit(context, nullptr, EVP_sha256(), nullptr, key_.get()) == 1 &&
        EVP_DigestSign(context, nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) == 1) {
        std::string signature(length, '\0');
        if (EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                           reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1) {
            signature.resize(length);
            out = std::move(signature);
        }
    }
    EVP_MD_CTX_free(context);
    return out;
}

std::string base64(std::string_view bytes) {
    if (bytes.empty()) return {};
    // Each group of up to three bytes gives four characters, and EVP_EncodeBlock adds a zero byte,
    // hence the + 1. Four bytes need 4 * 2 + 1 = 9, and the resize below leaves 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Swaps the two characters that have a meaning in URLs and drops the padding: the bytes FB FF are
// "+/8=" in base64 and "-_8" here.
std::string base64url(std::string_view bytes) {
    std::string out = base64(bytes);
    std::string result;
    result.reserve(out.size());
    for (char c : out) {
        if (c == '+') result.push_back('-');
        else if (c == '/') result.push_back('_');
        else if (c != '=') result.push_back(c);
    }
    return result;
}

}  // namespace talvo::platform
