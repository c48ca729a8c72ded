#pragma once
// Hashing and random bytes on the system's crypto library.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace talvo::platform {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
// Lower-case hexadecimal of any bytes (e.g. of a digest).
std::string hexString(const std::uint8_t* bytes, std::size_t count);
template <std::size_t N>
std::string hexString(const std::array<std::uint8_t, N>& bytes) {
    return hexString(bytes.data(), N);
}

// Thrown when the system's random generator cannot deliver: callers never get
// bytes an attacker could predict.
struct RandomUnavailable : std::runtime_error {
    RandomUnavailable() : std::runtime_error("secure random generator unavailable") {}
};

// Bytes from the cryptographically secure generator; throws RandomUnavailable.
std::string randomBytes(std::size_t count);

}  // namespace talvo::platform
