// Ed25519 and Ed448 signing and verification, X25519 and X448 agreement: the library
// beside OpenSSL on the same keys and messages.
#include "edwards/eddsa.h"
#include "edwards/xdh.h"
#include "signature/isignature.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Times signing, verification, validated key loading and key agreement, with the benchmark
// argument choosing the curve: 255 for Ed25519 or X25519, 448 for Ed448 or X448. Ours and Theirs
// are constructed before the timed loop and prepare a key and one signature over this message,
// both from the same secret bytes. Ours signs into one signature object again and again, while
// Theirs makes a new OpenSSL context for each operation. The agreement benchmarks set up their own
// raw keys.
const Bytes kMsg(64, 0x61);

struct Ours {
    IDSPrivateKey* signer = nullptr;
    IDSPublicKey* verifier = nullptr;
    ISignature* sig = nullptr;
    explicit Ours(uint32_t bits)
    {
        createDigitalSignatureCtx(ALGID_EDDSA, nullptr, bits, 1, 0, &signer);
        const Bytes sk(bits == 255 ? 32 : 57, 0x5C);
        signer->Load(sk.data(), uint32_t(sk.size()), 0, 0);
        // The mode goes in the first of four bytes. Ed448 gets the context mode because its
        // standard form always includes a context, empty by default, while plain Ed25519 has none.
        const uint8_t mode[4] = { uint8_t(bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), 0, 0, 0 };
        signer->SetParam(EDDSA_PARAM_MODE, mode, 4, 0);
        signer->GetPublicKey(&verifier);
        // The verifier is given the mode separately, as a signature only verifies under the mode
        // it was made with.
        verifier->SetParam(EDDSA_PARAM_MODE, mode, 4, 0);
        signer->CreateSignature(&sig);
        signer->Sign(kMsg.data(), uint32_t(kMsg.size()), sig);
    }
    ~Ours()
    {
        // Released in the reverse of the order in which they were obtained.
        sig->Release();
        verifier->Release();
        signer->Release();
    }
};

struct Theirs {
    EVP_PKEY* key;
    Bytes sig;
    explicit Theirs(uint32_t bits)
    {
        const Bytes sk(bits == 255 ? 32 : 57, 0x5C);
        key = EVP_PKEY_new_raw_private_key(bits == 255 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448, nullptr, sk.data(), sk.size());
        sig = sign();
    }
    ~Theirs() { EVP_PKEY_free(key); }
    Bytes sign() const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        // Room for the longer signature: Ed448 gives 114 bytes, Ed25519 64. EVP_DigestSign
        // replaces n with the length written, and the resize trims the buffer to it.
        size_t n = 114;
        Bytes out(n);
        // The digest is null because EdDSA does its own hashing and OpenSSL accepts no separate
        // digest for it.
        EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key);
        EVP_DigestSign(ctx, out.data(), &n, kMsg.data(), kMsg.size());
        EVP_MD_CTX_free(ctx);
        out.resize(n);
        return out;
    }
    bool verify() const
    {
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key);
        const bool ok = EVP_DigestVerify(ctx, sig.data(), sig.size(), kMsg.data(), kMsg.size()) == 1;
        EVP_MD_CTX_free(ctx);
        return ok;
    }
};

void OursSign(benchmark::State& st)
{
    Ours o(uint32_t(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(o.signer->Sign(kMsg.data(), uint32_t(kMsg.size()), o.sig));
}
void OursVerify(benchmark::State& st)
{
    Ours o(uint32_t(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(o.verifier->Verify(kMsg.data(), uint32_t(kMsg.size()), o.sig));
}
// A public key from outside loaded with validation (on the curve, not neutral, of order L).
void OursLoadValidated(benchmark::State& st)
{
    Ours o(uint32_t(st.range(0)));
    Bytes pub(200);
    uint32_t len = uint32_t(pub.size());
    // One save and one load are tried before timing, so a refused key is reported as an error and
    // not measured. Load gets 1 as its third argument here, where Ours passes 0.
    if (o.verifier->Save(pub.data(), &len, 0) != SC_OK || o.verifier->Load(pub.data(), len, 1, 0) != SC_OK) {
        st.SkipWithError("the key does not load");
        return;
    }
    for (auto _ : st)
        benchmark::DoNotOptimize(o.verifier->Load(pub.data(), len, 1, 0));
}
void OpenSslSign(benchmark::State& st)
{
    Theirs t(uint32_t(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(t.sign());
}
void OpenSslVerify(benchmark::State& st)
{
    Theirs t(uint32_t(st.range(0)));
    for (auto _ : st)
        benchmark::DoNotOptimize(t.verify());
}

void OursXdh(benchmark::State& st)
{
    const bool x25 = st.range(0) == 255;
    Bytes k(x25 ? 32 : 56, 0x77), u(k.size(), 0), out(k.size());
    // The u coordinate of the standard base point, 9 for X25519 and 5 for X448. It is
    // little-endian, so only the first byte is nonzero.
    u[0] = x25 ? 9 : 5;
    for (auto _ : st)
        benchmark::DoNotOptimize(x25 ? x25519(k.data(), u.data(), out.data()) : x448(k.data(), u.data(), out.data()));
}
void OpenSslXdh(benchmark::State& st)
{
    const int type = st.range(0) == 255 ? EVP_PKEY_X25519 : EVP_PKEY_X448;
    const Bytes a(st.range(0) == 255 ? 32 : 56, 0x77), b(a.size(), 0x78);
    EVP_PKEY* k = EVP_PKEY_new_raw_private_key(type, nullptr, a.data(), a.size());
    EVP_PKEY* bk = EVP_PKEY_new_raw_private_key(type, nullptr, b.data(), b.size());
    Bytes pub(a.size());
    size_t n = pub.size();
    // The second private key serves only to derive this public key, which becomes the peer in the
    // loop.
    EVP_PKEY_get_raw_public_key(bk, pub.data(), &n);
    EVP_PKEY* p = EVP_PKEY_new_raw_public_key(type, nullptr, pub.data(), pub.size());
    Bytes out(a.size());
    for (auto _ : st) {
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(k, nullptr);
        EVP_PKEY_derive_init(ctx);
        EVP_PKEY_derive_set_peer(ctx, p);
        // EVP_PKEY_derive reads the buffer size from n and overwrites it with the secret's length,
        // so n is set again each time. Creating the context is part of the measured time.
        n = out.size();
        EVP_PKEY_derive(ctx, out.data(), &n);
        EVP_PKEY_CTX_free(ctx);
    }
    EVP_PKEY_free(p);
    EVP_PKEY_free(bk);
    EVP_PKEY_free(k);
}

} // namespace

BENCHMARK(OursSign)->Arg(255)->Arg(448);
BENCHMARK(OpenSslSign)->Arg(255)->Arg(448);
BENCHMARK(OursVerify)->Arg(255)->Arg(448);
BENCHMARK(OursLoadValidated)->Arg(255)->Arg(448);
BENCHMARK(OpenSslVerify)->Arg(255)->Arg(448);
BENCHMARK(OursXdh)->Arg(255)->Arg(448);
BENCHMARK(OpenSslXdh)->Arg(255)->Arg(448);
