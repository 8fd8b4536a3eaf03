#pragma once
// OpenSSL as the independent implementation of the PKCS #1 and X9.31 encodings, MGF1 and the
// SHA digests. The raw padding functions are deprecated in OpenSSL 3 but remain the only
// interface to the encodings without an RSA operation.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "mem_test_util.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

namespace memtest {

inline const EVP_MD* opensslMd(uint8_t hh)
{
    switch (hh) {
    case ALG_SHA1: return EVP_sha1();
    case ALG_SHA224: return EVP_sha224();
    case ALG_SHA256: return EVP_sha256();
    case ALG_SHA384: return EVP_sha384();
    case ALG_SHA512: return EVP_sha512();
    case ALG_SHA512_224: return EVP_sha512_224();
    case ALG_SHA512_256: return EVP_sha512_256();
    default: return nullptr;
    }
}

inline const std::vector<uint8_t>& shaHashes()
{
    static const std::vector<uint8_t> v = { ALG_SHA1, ALG_SHA224, ALG_SHA256, ALG_SHA384,
                                            ALG_SHA512, ALG_SHA512_224, ALG_SHA512_256 };
    return v;
}

inline Bytes digest(const EVP_MD* md, const Bytes& msg)
{
    Bytes d(EVP_MD_get_size(md));
    unsigned n = 0;
    EVP_Digest(msg.data(), msg.size(), d.data(), &n, md, nullptr);
    return d;
}

inline Bytes mgf1(const EVP_MD* md, const Bytes& seed, size_t n)
{
    Bytes out(n);
    PKCS1_MGF1(out.data(), long(n), seed.data(), long(seed.size()), md);
    return out;
}

// An RSA object that carries only a modulus of the given bit length: enough for the
// padding checks, which read the size alone.
struct ModulusOnly {
    RSA* rsa = RSA_new();
    explicit ModulusOnly(int bits)
    {
        BIGNUM* n = BN_new();
        BN_set_bit(n, bits - 1);
        BN_set_bit(n, 0);
        BIGNUM* e = BN_new();
        BN_set_word(e, 65537);
        RSA_set0_key(rsa, n, e, nullptr);
    }
    ~ModulusOnly() { RSA_free(rsa); }
    ModulusOnly(const ModulusOnly&) = delete;
    ModulusOnly& operator=(const ModulusOnly&) = delete;
};

} // namespace memtest
