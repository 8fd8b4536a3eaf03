#pragma once
// OpenSSL RSA keys as the library's little-endian key blobs.
//
// Public blob: n then e; private blob (format 0): n then d; each half zero-padded to h, the
// longer of the two numbers' minimal lengths. Both functions set *len to 2h; without a
// buffer they only report it, with a buffer shorter than 2h they log and write nothing.
// 1 when the blob was written (or the size reported), 0 otherwise.
//
// The full blob (format 1) carries n, a 4-byte e, d, p, q, dP, dQ, qInv in fields of
// `field` bytes (the library key's byte length), the half-size values in the low half of
// theirs. It exists only for keys with 32-bit e and CRT values that fit their fields;
// the private operations use it so the library can blind and use the CRT.
#include <openssl/rsa.h>

#include <cstdint>
#include <vector>

namespace orvane {

int load_openssl_rsa_public_key(const RSA* rsa, uint8_t* buf, uint32_t* len);
int load_openssl_rsa_private_key(const RSA* rsa, uint8_t* buf, uint32_t* len);

// The full blob of `rsa` for a library key of `field` bytes, or false (nothing written)
// when the key lacks a value or a value does not fit. The caller wipes the blob.
bool openssl_rsa_full_key(const RSA* rsa, uint32_t field, std::vector<uint8_t>& blob);

// Sets n, e, d, p, q, dmp1, dmq1, iqmp of `rsa` from a full blob; false when a number
// cannot be made (the key is then unchanged).
bool set_openssl_rsa_from_full_key(RSA* rsa, const uint8_t* blob, uint32_t len);

} // namespace orvane
