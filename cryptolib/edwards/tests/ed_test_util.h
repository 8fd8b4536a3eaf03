/*
 * Lets a test sign and verify plain byte strings in one call, through the library or through
 * OpenSSL, so the two results can be compared. Pointers filled in by the library's create and get
 * calls go straight into handles that release them on scope exit. Failures to create or export an
 * object are recorded with EXPECT and the test runs on, while the status of signing, verifying or
 * loading a key goes back to the caller. Mode and context are parameters of the key object, so
 * they are set before the call they should affect.
 */
#pragma once
// Shared helpers of the Edwards-family tests: owning handles for library objects, the
// parameter calls the tests repeat, and OpenSSL as the independent peer.
#include "edwards/eddsa.h"
#include "keyagreement/ikas.h"
#include "signature/isignature.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <random>
#include <string>

namespace edtest {

using testvec::Bytes;

// The templated call operator lets this one deleter serve every handle alias below; objects are
// given back through Release, not delete.
struct Releaser {
    template <class T>
    void operator()(T* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using Signer = std::unique_ptr<IDSPrivateKey, Releaser>;
using Verifier = std::unique_ptr<IDSPublicKey, Releaser>;
using Signature = std::unique_ptr<ISignature, Releaser>;
using Party = std::unique_ptr<IKASPrivateKey, Releaser>;
using PublicKey = std::unique_ptr<IKASPublicKey, Releaser>;

inline Signer makeSigner(uint32_t bits, IRNG* rng = nullptr)
{
    IDSPrivateKey* p = nullptr;
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA, rng, bits, 1, 0, &p), SC_OK);
    return Signer(p);
}

inline int setMode(IDSPrivateKey* s, uint32_t mode)
{
    // Least significant byte first on any host: mode 0x0102 is sent as 02 01 00 00.
    const uint8_t m[4] = { uint8_t(mode), uint8_t(mode >> 8), uint8_t(mode >> 16), uint8_t(mode >> 24) };
    return s->SetParam(EDDSA_PARAM_MODE, m, 4, 0);
}
inline int setMode(IDSPublicKey* v, uint32_t mode)
{
    const uint8_t m[4] = { uint8_t(mode), uint8_t(mode >> 8), uint8_t(mode >> 16), uint8_t(mode >> 24) };
    return v->SetParam(EDDSA_PARAM_MODE, m, 4, 0);
}
template <class K>
int setContext(K* k, const Bytes& ctx)
{
    // data() of an empty vector may be null, so an empty context is passed as a valid address with
    // length 0.
    static const uint8_t none = 0;
    return k->SetParam(EDDSA_PARAM_CONTEXT, ctx.empty() ? &none : ctx.data(), uint32_t(ctx.size()), 0);
}

// The signature bytes of Sign, or empty with the failure recorded.
inline Bytes sign(IDSPrivateKey* s, const Bytes& msg, int* status = nullptr)
{
    ISignature* raw = nullptr;
    EXPECT_EQ(s->CreateSignature(&raw), SC_OK);
    Signature sig(raw);
    // No EXPECT here, so a test can provoke a refusal; a caller that passes no status sees only
    // the empty result.
    const int rc = s->Sign(msg.data(), uint32_t(msg.size()), sig.get());
    if (status != nullptr)
        *status = rc;
    if (rc != SC_OK)
        return {};
    // Room for the longest signature, 114 bytes for Ed448; len goes in as the capacity and comes
    // back as the length to keep.
    Bytes out(128);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(sig->Save(out.data(), &len, 0, 0), SC_OK);
    out.resize(len);
    return out;
}

// Verify of the signature bytes; a refused signature string gives Load's status.
inline int verify(IDSPublicKey* v, const Bytes& msg, const Bytes& sigBytes)
{
    ISignature* raw = nullptr;
    EXPECT_EQ(v->CreateSignature(&raw), SC_OK);
    Signature sig(raw);
    const int rc = sig->Load(sigBytes.data(), uint32_t(sigBytes.size()), 0, 0);
    if (rc != SC_OK)
        return rc;
    return v->Verify(msg.data(), uint32_t(msg.size()), sig.get());
}

inline Verifier publicKey(IDSPrivateKey* s)
{
    IDSPublicKey* v = nullptr;
    EXPECT_EQ(s->GetPublicKey(&v), SC_OK);
    return Verifier(v);
}

inline Bytes encodedKey(IDSPublicKey* v, uint32_t format = 2)
{
    Bytes out(128);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(v->Save(out.data(), &len, format), SC_OK);
    out.resize(len);
    return out;
}

// A verifier of the given curve loaded with an encoded public key (status in *rc).
inline Verifier loadVerifier(uint32_t bits, const Bytes& pk, int* rc, uint8_t validate = 1)
{
    // Needed only to create the public key object; it is released on return, while the verifier
    // lives on.
    Signer s = makeSigner(bits);
    IDSPublicKey* v = nullptr;
    EXPECT_EQ(s->CreatePublicKey(&v), SC_OK);
    *rc = v->Load(pk.data(), uint32_t(pk.size()), validate, 0);
    return Verifier(v);
}

inline Bytes randomBytes(std::mt19937_64& g, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(g());
    return b;
}

// OpenSSL's pure Ed25519 / Ed448 (type EVP_PKEY_ED25519 / EVP_PKEY_ED448).
struct OsslEd {
    EVP_PKEY* key = nullptr;
    // key stays null if OpenSSL rejects sk, for example for a wrong length; EVP_PKEY_free accepts
    // null.
    OsslEd(int type, const Bytes& sk) { key = EVP_PKEY_new_raw_private_key(type, nullptr, sk.data(), sk.size()); }
    ~OsslEd() { EVP_PKEY_free(key); }
    Bytes publicKey() const
    {
        size_t n = 0;
        EVP_PKEY_get_raw_public_key(key, nullptr, &n);
        Bytes out(n);
        EVP_PKEY_get_raw_public_key(key, out.data(), &n);
        return out;
    }
    Bytes sign(const Bytes& msg) const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        size_t n = 0;
        Bytes out;
        // No digest is named because EdDSA hashes the message itself, in one shot. The call with a
        // null buffer only asks for the size.
        if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) == 1
            && EVP_DigestSign(ctx, nullptr, &n, msg.data(), msg.size()) == 1) {
            out.resize(n);
            EVP_DigestSign(ctx, out.data(), &n, msg.data(), msg.size());
            out.resize(n);
        }
        EVP_MD_CTX_free(ctx);
        return out;
    }
    static bool verify(int type, const Bytes& pk, const Bytes& msg, const Bytes& sig)
    {
        EVP_PKEY* k = EVP_PKEY_new_raw_public_key(type, nullptr, pk.data(), pk.size());
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // A null k stops the chain before OpenSSL uses it. Comparing with 1 matters because errors
        // may be negative, which would otherwise count as true.
        const bool ok = k != nullptr && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, k) == 1
            && EVP_DigestVerify(ctx, sig.data(), sig.size(), msg.data(), msg.size()) == 1;
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(k);
        return ok;
    }
};

} // namespace edtest
