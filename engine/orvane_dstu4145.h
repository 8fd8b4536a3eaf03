#pragma once
// DSTU 4145 key generation, signing, verification and key agreement for OpenSSL EC_KEYs
// over the DSTU 4145 binary curves, carried out by the primitives library.
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

namespace orvane {

// Byte conversions between OpenSSL keys and the library's little-endian strings.
// The private scalar, little-endian, of the group order's byte length (fixed, so its
// length says nothing of the value). Without a buffer, or with one too short, only *len is set.
int ec_priv_to_le_bytes(const EC_KEY* key, uint8_t* buf, size_t* len);
// The public point as x then y, little-endian, each padded to the longer minimal length h.
// Without a buffer, or with one below 2h, *len is set to 2h and nothing is written.
int ec_pub_to_le_bytes(const EC_KEY* key, uint8_t* buf, size_t* len);
// The same form for any point of the key's group.
int ec_point_to_le_bytes(const EC_GROUP* group, const EC_POINT* point, uint8_t* buf, size_t* len);
// Sets the key's public point from x then y, each len/2 little-endian bytes.
int ec_set_pub_from_le_bytes(const uint8_t* buf, size_t len, EC_KEY* key);

// Byte length of the group order, L.
size_t dstuOrderBytes(const EC_GROUP* group);

// A new key pair on the key's group. 1 or 0.
int orvane_dstu_4145_keygen(EC_KEY* key);
// Signs the hash: writes s then r, each L bytes big-endian (2L bytes), into sig of capacity
// cap. 1 or 0.
int orvane_dstu_4145_sign(EC_KEY* key, const uint8_t* dgst, size_t dlen, uint8_t* sig, size_t cap);
// Checks s then r (two big-endian halves) against the hash: 1 valid, 0 invalid (including
// malformed values), negative for failures of the machinery.
int orvane_dstu_4145_do_verify(EC_KEY* key, const uint8_t* dgst, size_t dlen, const uint8_t* sig, size_t siglen);
// ECKAS-DH1 shared secret: the x-coordinate, ceil(m/8) little-endian bytes, into *out
// (capacity *outlen); *outlen receives the length. 1 or 0.
int orvane_dstu4145_compute_key(uint8_t** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key);

} // namespace orvane
