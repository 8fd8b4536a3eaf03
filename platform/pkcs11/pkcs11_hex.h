#pragma once
// Object ids travel as hexadecimal text; these convert between text and bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::pkcs11 {

constexpr std::size_t kMaxIdBytes = 100;

// Pairs of hexadecimal digits (either case), optionally separated by blanks or colons.
// Refuses an odd digit count, other characters, an empty text and more than maxBytes bytes.
bool hexToBytes(std::string_view text, std::vector<std::uint8_t>& out, std::size_t maxBytes = kMaxIdBytes);

// Two lower-case digits per byte, no separators.
std::string bytesToHex(std::span<const std::uint8_t> bytes);

} // namespace orvane::pkcs11
