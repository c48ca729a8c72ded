#pragma once
// A 128-bit identifier in the canonical 8-4-4-4-12 text form.
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvo {

struct UUID {
    std::array<std::uint8_t, 16> bytes{};

    // A random (version 4) identifier from the system's secure random source;
    // throws platform::RandomUnavailable when that source fails.
    static UUID random();
    // Canonical form only, letters in either case; anything else gives nothing.
    static std::optional<UUID> parse(std::string_view text);
    // Upper-case canonical form, as written to files and shown nowhere else.
    std::string uuidString() const;

    friend bool operator==(const UUID&, const UUID&) = default;
    friend auto operator<=>(const UUID&, const UUID&) = default;
};

// A new random UUID in its 36-character upper-case text form, as made for
// records without an id.
std::string newUUIDText();

}  // namespace talvo

template <>
struct std::hash<talvo::UUID> {
    std::size_t operator()(const talvo::UUID& id) const noexcept;
};
