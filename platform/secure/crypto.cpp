/*
 * Computes SHA-256 digests, writes bytes as hex and draws random bytes through OpenSSL. The
 * functions share no state. None of them hands back a partial result: a failed digest ends the
 * process, and a failed draw throws.
 */
#include "platform/secure/crypto.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace talvo::platform {

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    // A failure here means the crypto library itself is broken; a made-up digest
    // would be worse than stopping.
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        std::abort();
    return digest;
}

std::string hexString(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        // High half first: 0xa5 becomes "a5".
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0f]);
    }
    return out;
}

std::string randomBytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t done = 0;
    while (done < count) {
        // RAND_bytes takes its count as an int, so longer requests are drawn in pieces. A count of
        // zero skips the loop and gives an empty string.
        const std::size_t chunk = std::min<std::size_t>(count - done, INT_MAX);
        if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done), static_cast<int>(chunk)) != 1) {
            // Wipes the pieces already drawn before the exception drops them.
            OPENSSL_cleanse(out.data(), out.size());
            throw RandomUnavailable();
        }
        done += chunk;
    }
    return out;
}

}  // namespace talvo::platform
