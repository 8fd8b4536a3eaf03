#pragma once
// The 257-bit polynomial-basis DSTU 4145-2002 curve on which the client makes DSTU keys,
// built from the client's own parameter record and named by OpenSSL's object for its OID.
#include <openssl/ec.h>

// The curve's true cofactor: the group order is 4n. The engine's group of this curve must
// carry the same value, since groups are compared with their cofactors.
inline constexpr int kUaCurve6Cofactor = 4;

// Looks the curve's object up and records its NID as the curve name of later groups; builds
// the group once as a check. Always returns 1.
int initUaCurve6();
// The NID recorded by initUaCurve6 (0 before it ran).
int uaCurve6Nid();
// A new group over GF(2^257) (the caller frees it), or null.
EC_GROUP* createUaCurve6Group();
