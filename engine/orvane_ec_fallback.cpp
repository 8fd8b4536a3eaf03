#include "engine/orvane_ec_fallback.h"

namespace orvane {

namespace {

using KeygenFn = int (*)(EC_KEY*);
using ComputeFn = int (*)(unsigned char**, size_t*, const EC_POINT*, const EC_KEY*);
using SignFn = int (*)(int, const unsigned char*, int, unsigned char*, unsigned int*, const BIGNUM*, const BIGNUM*,
    EC_KEY*);
using SetupFn = int (*)(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**);
using SignSigFn = ECDSA_SIG* (*)(const unsigned char*, int, const BIGNUM*, const BIGNUM*, EC_KEY*);
using VerifyFn = int (*)(int, const unsigned char*, int, const unsigned char*, int, EC_KEY*);
using VerifySigFn = int (*)(const unsigned char*, int, const ECDSA_SIG*, EC_KEY*);

struct Methods {
    KeygenFn keygen = nullptr;
    ComputeFn compute = nullptr;
    SignFn sign = nullptr;
    SetupFn setup = nullptr;
    SignSigFn signSig = nullptr;
    VerifyFn verify = nullptr;
    VerifySigFn verifySig = nullptr;
};

// Written once while the method is built, read-only afterwards.
Methods g_engine;
Methods g_openssl;
bool (*g_served)(const EC_KEY*) = nullptr;

Methods methodsOf(const EC_KEY_METHOD* m)
{
    Methods r;
    EC_KEY_METHOD_get_keygen(m, &r.keygen);
    EC_KEY_METHOD_get_compute_key(m, &r.compute);
    EC_KEY_METHOD_get_sign(m, &r.sign, &r.setup, &r.signSig);
    EC_KEY_METHOD_get_verify(m, &r.verify, &r.verifySig);
    return r;
}

const Methods& forKey(const EC_KEY* key)
{
    return key == nullptr || g_served(key) ? g_engine : g_openssl;
}

int keygen(EC_KEY* key) { return forKey(key).keygen(key); }

int compute(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key)
{
    return forKey(key).compute(out, outlen, peer, key);
}

int sign(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen, const BIGNUM* kinv,
    const BIGNUM* r, EC_KEY* key)
{
    return forKey(key).sign(type, dgst, dlen, sig, siglen, kinv, r, key);
}

int setup(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r) { return forKey(key).setup(key, ctx, kinv, r); }

ECDSA_SIG* signSig(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key)
{
    return forKey(key).signSig(dgst, dlen, kinv, r, key);
}

int verify(int type, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen, EC_KEY* key)
{
    return forKey(key).verify(type, dgst, dlen, sig, siglen, key);
}

int verifySig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key)
{
    return forKey(key).verifySig(dgst, dlen, sig, key);
}

} // namespace

void installEcFallback(EC_KEY_METHOD* m, bool (*served)(const EC_KEY*))
{
    g_engine = methodsOf(m);
    g_openssl = methodsOf(EC_KEY_OpenSSL());
    g_served = served;
    EC_KEY_METHOD_set_keygen(m, keygen);
    EC_KEY_METHOD_set_compute_key(m, compute);
    EC_KEY_METHOD_set_sign(m, sign, setup, signSig);
    EC_KEY_METHOD_set_verify(m, verify, verifySig);
}

} // namespace orvane
