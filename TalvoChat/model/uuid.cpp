#include "TalvoChat/model/uuid.h"

#include <cstdint>
#include <random>

namespace talvo {

std::string newUUIDText() {
    // Identifiers for rows, not secrets: a seeded generator per thread is enough.
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uint64_t hi = engine(), lo = engine();
    hi = (hi & ~0xF000ULL) | 0x4000ULL;                     // version 4
    lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);          // RFC 4122 variant
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (int i = 0; i < 32; ++i) {
        if (i == 8 || i == 12 || i == 16 || i == 20) out += '-';
        const std::uint64_t word = i < 16 ? hi : lo;
        const int shift = (15 - (i % 16)) * 4;
        out += digits[(word >> shift) & 0xF];
    }
    return out;
}

}  // namespace talvo
