#include "TalvoChat/model/uuid.h"

#include "platform/secure/crypto.h"

#include <array>
#include <cstring>

namespace talvo {
namespace {

// Each character's value as a hexadecimal digit, 0xFF for any other character.
constexpr auto hexDigits = [] {
    std::array<std::uint8_t, 256> table{};
    for (auto& value : table) value = 0xFF;
    for (int c = '0'; c <= '9'; ++c) table[std::size_t(c)] = std::uint8_t(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) table[std::size_t(c)] = std::uint8_t(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) table[std::size_t(c)] = std::uint8_t(c - 'A' + 10);
    return table;
}();

// Where each byte's two digits start in the 8-4-4-4-12 form.
constexpr std::array<std::uint8_t, 16> digitPairs = {0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};

}  // namespace

UUID UUID::random() {
    UUID id;
    // The secure generator; it throws rather than hand out predictable bytes.
    const std::string random = platform::randomBytes(id.bytes.size());
    std::memcpy(id.bytes.data(), random.data(), id.bytes.size());
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);  // version 4
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
    return id;
}

std::string newUUIDText() { return UUID::random().uuidString(); }

std::optional<UUID> UUID::parse(std::string_view text) {
    // Read at every load for each stored message, so without branches per digit.
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    UUID id;
    unsigned invalid = 0;
    for (std::size_t i = 0; i < digitPairs.size(); ++i) {
        const unsigned high = hexDigits[static_cast<unsigned char>(text[digitPairs[i]])];
        const unsigned low = hexDigits[static_cast<unsigned char>(text[digitPairs[i] + 1])];
        invalid |= high | low;
        id.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    if (invalid & 0xF0) return std::nullopt;
    return id;
}

std::string UUID::uuidString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace talvo

std::size_t std::hash<talvo::UUID>::operator()(const talvo::UUID& id) const noexcept {
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    std::memcpy(&a, id.bytes.data(), 8);
    std::memcpy(&b, id.bytes.data() + 8, 8);
    return static_cast<std::size_t>(a ^ (b * 0x9E3779B97F4A7C15ULL));
}
