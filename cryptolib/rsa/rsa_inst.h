#pragma once
// Explicit instantiation of the RSA objects of one modulus size and its half: the key
// objects, their core and the key generator for the three backends, and the prime
// search for every backend and reducer pairing.
#include "rsa/rsa_keys_impl.h"

#define RSA_INST_BACKEND(n, P)                                                                         \
    template class TRSAPrivateKeyCore<n, P>;                                                           \
    template class RSAKeyGenerator<n, P>;                                                              \
    template class RSAPrimeGenerator<n / 2, P>;                                                        \
    template class TRSAEncryptor<n, P>;                                                                \
    template class TRSADecryptor<n, P>;                                                                \
    template IEPrivateKey* createRSADecryptor<n, P>(AlgId, IRNG*, IFParamsPtr<n>);                     \
    template IEPublicKey* createRSAEncryptor<n, P>(AlgId, IFParamsPtr<n>);

#define RSA_INSTANTIATE(n)                                                                             \
    RSA_INST_BACKEND(n, TLargeNum)                                                                     \
    RSA_INST_BACKEND(n, TLargeNum2x)                                                                   \
    RSA_INST_BACKEND(n, TLargeNumMx)
