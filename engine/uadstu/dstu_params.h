#pragma once
// DSTU 4145 domain parameters as OpenSSL sees them: the ten named curves over GF(2^m), the
// default S-box of the GOST 34.311-95 hash, DSTU 4145 point compression and the DER form
// DSTU_AlgorithmParameters that travels in certificates and PKCS#8 containers.
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>

namespace orvane {

struct DSTU_KEY_DATA;

constexpr int kDstuCurveCount = 10;
// Curve name of a group built from explicit (custom) parameters.
constexpr int kDstuExplicitCurveName = 10;
constexpr size_t kDstuSboxSize = 64;

struct DstuCurveRow {
    const char* name; // the engine's short name, "uacurve163" ... "uacurve431"
    int exponents[6]; // m, middle exponents descending, 0, -1
    int a;
    const char* b;    // big-endian hex, ceil(m/8) bytes each
    const char* n;
    const char* gx;
    const char* gy;
};

extern const DstuCurveRow kDstuCurves[kDstuCurveCount];
extern const uint8_t kDstuDefaultSbox[kDstuSboxSize];

// NID of a table row (the object registered for the curve's identifier), 0 when unknown.
int dstuCurveNid(int row);
// Row of a curve NID, or -1.
int dstuCurveRowByNid(int nid);
// Row of a field degree, or -1.
int dstuCurveRowByDegree(int m);
// Row named by a control-string value: the engine's own short names and whatever names
// OpenSSL gives the same identifiers. -1 when none.
int dstuCurveRowByName(const char* name);

// A new group for a table row (curve name set to the row's NID), or null.
EC_GROUP* dstu_curve_group(int row);

// The table row whose curve equals the group in every value (the curve name aside), or -1.
int dstuMatchingRow(const EC_GROUP* group);

// Field trace of x over the group's field: 0 or 1, -1 on failure.
int dstu_field_trace(const EC_GROUP* group, const BIGNUM* x, BN_CTX* ctx);
// Compressed point, big-endian, exactly L = ceil(m/8) bytes into out (capacity cap).
bool dstu_point_compress(const EC_GROUP* group, const EC_POINT* point, uint8_t* out, size_t cap);
// The point of a compressed big-endian value; the result lies on the curve.
bool dstu_point_expand(const EC_GROUP* group, const uint8_t* in, size_t len, EC_POINT* point);

// Field degree m and its byte length ceil(m/8).
int dstuDegree(const EC_GROUP* group);
inline size_t dstuFieldBytes(const EC_GROUP* group) { return size_t(dstuDegree(group) + 7) / 8; }

// DER DSTU_AlgorithmParameters of the key data in the given byte order; the buffer is
// OPENSSL_malloc'd. Returns the length, 0 on failure.
int dstu_key_to_params(const DSTU_KEY_DATA* key, bool littleEndian, unsigned char** der);
// New key data (group and S-box, no key) from DER DSTU_AlgorithmParameters, or null.
DSTU_KEY_DATA* dstu_params_to_key(const unsigned char* der, long len, bool littleEndian);

} // namespace orvane
