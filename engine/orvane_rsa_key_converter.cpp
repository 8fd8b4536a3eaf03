// Conversions between OpenSSL's RSA keys and the library's key blobs.
#include "engine/orvane_rsa_key_converter.h"
#include "engine/orvane_log.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>

namespace orvane {

namespace {

// Two numbers as the two zero-padded halves of one blob.
int pairBlob(const BIGNUM* first, const BIGNUM* second, uint8_t* buf, uint32_t* len, const char* func)
{
    if (first == nullptr || second == nullptr || len == nullptr)
        return 0;
    const uint32_t h = uint32_t(std::max(BN_num_bytes(first), BN_num_bytes(second)));
    const uint32_t given = *len;
    *len = 2 * h;
    if (buf == nullptr)
        return 1;
    if (given < 2 * h) {
        FailureLogMessage(ORVANE_R_KEY_OPERATION_FAILED, __FILE__, func, __LINE__) << "Your key_size is too small";
        return 0;
    }
    if (BN_bn2lebinpad(first, buf, int(h)) != int(h) || BN_bn2lebinpad(second, buf + h, int(h)) != int(h)) {
        OPENSSL_cleanse(buf, 2 * h);
        return 0;
    }
    return 1;
}

} // namespace

int load_openssl_rsa_public_key(const RSA* rsa, uint8_t* buf, uint32_t* len)
{
    return rsa == nullptr ? 0 : pairBlob(RSA_get0_n(rsa), RSA_get0_e(rsa), buf, len, __func__);
}

int load_openssl_rsa_private_key(const RSA* rsa, uint8_t* buf, uint32_t* len)
{
    return rsa == nullptr ? 0 : pairBlob(RSA_get0_n(rsa), RSA_get0_d(rsa), buf, len, __func__);
}

bool openssl_rsa_full_key(const RSA* rsa, uint32_t field, std::vector<uint8_t>& blob)
{
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr, *p = nullptr, *q = nullptr;
    const BIGNUM *dp = nullptr, *dq = nullptr, *qinv = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qinv);
    if (!n || !e || !d || !p || !q || !dp || !dq || !qinv || field % 2 != 0)
        return false;
    if (BN_num_bits(e) > 32 || BN_num_bytes(n) > int(field) || BN_num_bytes(d) > int(field))
        return false;
    const int half = int(field / 2);
    for (const BIGNUM* v : {p, q, dp, dq, qinv})
        if (BN_num_bytes(v) > half)
            return false;
    blob.assign(4 + 7 * size_t(field), 0);
    uint8_t* out = blob.data();
    bool ok = BN_bn2lebinpad(n, out, int(field)) == int(field);
    ok = ok && BN_bn2lebinpad(e, out + field, 4) == 4;
    ok = ok && BN_bn2lebinpad(d, out + field + 4, int(field)) == int(field);
    uint8_t* slot = out + 2 * size_t(field) + 4;
    for (const BIGNUM* v : {p, q, dp, dq, qinv}) {
        ok = ok && BN_bn2lebinpad(v, slot, half) == half;
        slot += field;
    }
    if (!ok) {
        OPENSSL_cleanse(blob.data(), blob.size());
        blob.clear();
    }
    return ok;
}

bool set_openssl_rsa_from_full_key(RSA* rsa, const uint8_t* blob, uint32_t len)
{
    if (rsa == nullptr || blob == nullptr || len < 4 + 7 || (len - 4) % 7 != 0)
        return false;
    const uint32_t f = (len - 4) / 7;
    // n, e, d, p, q, dP, dQ, qInv.
    BIGNUM* v[8] = {};
    const uint8_t* at = blob;
    bool ok = true;
    for (int i = 0; i < 8 && ok; ++i) {
        const uint32_t width = i == 1 ? 4 : f;
        v[i] = i >= 2 ? BN_secure_new() : BN_new();
        ok = v[i] != nullptr && BN_lebin2bn(at, int(width), v[i]) != nullptr;
        at += width;
    }
    if (ok && RSA_set0_key(rsa, v[0], v[1], v[2])) {
        v[0] = v[1] = v[2] = nullptr;
        if (RSA_set0_factors(rsa, v[3], v[4])) {
            v[3] = v[4] = nullptr;
            if (RSA_set0_crt_params(rsa, v[5], v[6], v[7])) {
                v[5] = v[6] = v[7] = nullptr;
                return true;
            }
        }
    }
    for (BIGNUM* b : v)
        BN_clear_free(b);
    return false;
}

} // namespace orvane
