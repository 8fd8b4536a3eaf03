/*
 * Converts object ids between hexadecimal text and bytes; decoding skips separators between pairs
 * and hands over its result only once the whole text has been accepted.
 */
#include "pkcs11_hex.h"

namespace orvane::pkcs11 {
namespace {
int digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool hexToBytes(std::string_view text, std::vector<std::uint8_t>& out, std::size_t maxBytes)
{
    // Collected apart from out, so a refusal halfway leaves the caller's vector as it was.
    std::vector<std::uint8_t> bytes;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == ':') {
            ++i;
            continue;
        }
        if (i + 1 >= text.size())
            return false;
        // A separator inside a pair is refused: in "0 1" the low digit would be the blank, which
        // gives -1.
        const int hi = digitValue(text[i]);
        const int lo = digitValue(text[i + 1]);
        // The size is tested before the push, so exactly maxBytes bytes still pass.
        if (hi < 0 || lo < 0 || bytes.size() >= maxBytes)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
        i += 2;
    }
    if (bytes.empty())
        return false;
    out = std::move(bytes);
    return true;
}

std::string bytesToHex(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0x0f]);
    }
    return text;
}

} // namespace orvane::pkcs11
