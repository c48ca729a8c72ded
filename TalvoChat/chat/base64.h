#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace talvo::base64 {

std::string encode(std::span<const std::uint8_t> bytes);
// Strict: the length is a multiple of four, padding only at the end, no other
// characters (white space included). Anything else gives nothing.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace talvo::base64
