#pragma once
// Method tables that the engine hands to OpenSSL. Each algorithm file registers what it
// provides from a static registrar; the binder takes them up in its fixed order at bind time.
#include <openssl/engine.h>
#include <openssl/evp.h>

namespace orvane {

// Digests, keyed by the short name of the engine's digest list: "dstu34311", "Dstu7564_256",
// "Dstu7564_384", "Dstu7564_512", "SHA224", "SHA256", "SHA384", "SHA512", "SHA1".
// The maker is called at bind with the NID the method must carry.
using DigestMaker = EVP_MD* (*)(int nid);
void registerEngineDigest(const char* key, DigestMaker maker);

// Ciphers, keyed by the engine's short names ("Gost28147cfb", "Dstu7624ecb_128", ...).
using CipherMaker = EVP_CIPHER* (*)(int nid);
void registerEngineCipher(const char* key, CipherMaker maker);

// DSTU 4145 key types: key and ASN.1 methods, keyed by "dstu4145le", "dstu4145be", "k_dstu4145le".
using PkeyMethMaker = EVP_PKEY_METHOD* (*)(int nid);
using PkeyAsn1MethMaker = EVP_PKEY_ASN1_METHOD* (*)(int nid);
void registerEnginePkeyMethods(const char* key, PkeyMethMaker meth, PkeyAsn1MethMaker asn1);

// RSA and EC key methods.
using RsaMethodGetter = const RSA_METHOD* (*)();
using EcMethodGetter = const EC_KEY_METHOD* (*)();
void registerEngineRsaMethod(RsaMethodGetter getter);
void registerEngineEcMethod(EcMethodGetter getter);

} // namespace orvane

#define ORVANE_ENGINE_REGISTRAR(name, call)                                                        \
    namespace {                                                                                     \
    const bool orvane_engine_registrar_##name = ((call), true);                                    \
    }
