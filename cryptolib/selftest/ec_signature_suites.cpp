// Elliptic-curve signature families: key generation and one signature from the replaying
// generator, every output compared, the expected signature verified and the compressed
// public key loaded back.
#include "selftest/ec_signature_suites.h"

#include "rng/irng.h"
#include "selftest/pk_tables.h"
#include "signature/dstu4145.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kBuf = 512;

// Little-endian bytes into the words of a number or polynomial; longer than the value
// storage is a bad item.
template <class T>
void loadWords(T& out, const STestParam& item, uint32_t maxLen)
{
    if (item.Data == nullptr || item.Len == 0)
        throw int(SC_BAD_PARAM_LENGTH);
    if (item.Len > maxLen || item.Len > sizeof(out.words))
        throw int(SC_BAD_LENGTH);
    std::memset(out.words, 0, sizeof(out.words));
    for (uint32_t i = 0; i < item.Len; ++i)
        out.words[i / 4] |= uint32_t(item.Data[i]) << (8 * (i % 4));
}

uint32_t word(const STestParam& item)
{
    if (item.Data == nullptr || item.Len != 4)
        throw int(SC_BAD_PARAM_LENGTH);
    return uint32_t(item.Data[0]) | uint32_t(item.Data[1]) << 8 | uint32_t(item.Data[2]) << 16 |
           uint32_t(item.Data[3]) << 24;
}

// The DSTU 4145 signer over a curve described item by item (field polynomial by its
// exponents, order, generator, cofactor, A, B), in serial arithmetic without tables. The
// domain builder validates what the items describe.
template <unsigned M>
IDSPrivateKey* dstu4145Signer(AlgId algId, IRNG* rng, const SECSignTestVector& v)
{
    using Poly = TBigPoly<M>;
    using Num = TBigNum<M>;
    constexpr uint32_t kB = (M + 7) / 8;
    Poly f, b;
    Num n;
    TAffineECPoint<M, Poly> G;
    std::memset(f.words, 0, sizeof(f.words));
    std::memset(b.words, 0, sizeof(b.words));
    std::memset(n.words, 0, sizeof(n.words));
    uint32_t cofactor = 0, exps[4] = {0, 0, 0, 0};
    int32_t a = -1;
    unsigned seen = 0;
    for (uint32_t i = 0; i < v.ParamCount; ++i) {
        const STestParam& it = v.Params[i];
        switch (it.Type) {
        case EC_CP_SPEC_PARAM_BASE_MODULE_M:
        case EC_CP_SPEC_PARAM_BASE_MODULE_L:
        case EC_CP_SPEC_PARAM_BASE_MODULE_J:
        case EC_CP_SPEC_PARAM_BASE_MODULE_K:
            exps[it.Type - EC_CP_SPEC_PARAM_BASE_MODULE_M] = word(it);
            break;
        case EC_CP_SPEC_PARAM_GROUP_ORDER:
            loadWords(n, it, kB);
            break;
        case EC_CP_SPEC_PARAM_GROUP_GENERATOR:
            if (it.Format == EC_CP_FORMAT_X)
                loadWords(G.X, it, kB);
            else if (it.Format == EC_CP_FORMAT_Y)
                loadWords(G.Y, it, kB);
            else
                throw int(SC_BAD_FORMAT);
            break;
        case EC_CP_SPEC_PARAM_COFACTOR:
            cofactor = word(it);
            break;
        case EC_CP_SPEC_PARAM_CURVE_PARAM_A:
            a = int32_t(word(it));
            break;
        case EC_CP_SPEC_PARAM_CURVE_PARAM_B:
            loadWords(b, it, kB);
            break;
        default:
            throw int(SC_BAD_PARAM_TYPE);
        }
        seen |= 1u << it.Type;
    }
    // Every item present, the degree that of this signer, the exponents below it.
    const unsigned all = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 5) | (0xFu << 7);
    if (seen != all || exps[0] != M || (a != 0 && a != 1))
        throw 0;
    f.words[M / 32] |= uint32_t(1) << (M % 32);
    f.words[0] |= 1;
    for (unsigned i = 1; i < 4; ++i) {
        if (exps[i] == 0 || exps[i] >= M)
            throw 0;
        f.words[exps[i] / 32] |= uint32_t(1) << (exps[i] % 32);
    }
    G.form = 4;
    auto domain = makeDstu4145Domain<M>(f.words, a, b, n, G, cofactor, 0, PARALLEL_THREAD_1x);
    if (!domain)
        throw int(SC_BAD_PARAM_LENGTH);
    return createDSTU4145Signer<M>(algId, rng, std::move(domain));
}

// The signer of a record over the curve its items describe.
int createSigner(AlgId algId, IRNG* rng, const SECSignTestVector& v, IDSPrivateKey** out)
{
    if (algMode(algId) == ALGFAM_DSTU4145 && v.Size == 163) {
        *out = dstu4145Signer<163>(algId, rng, v);
        return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
    }
    return SC_UNSUPPORTED;
}

// x || y in equal halves against the record's coordinates.
void comparePoint(const uint8_t* buf, uint32_t len, const SECSignTestVector& v)
{
    if (len % 2 != 0 || len / 2 != v.PublicXLen || len / 2 != v.PublicYLen)
        throw 0;
    CompareBytes(buf, v.PublicX, v.PublicXLen);
    CompareBytes(buf + len / 2, v.PublicY, v.PublicYLen);
}

} // namespace

bool VerifyECSignatureVector(AlgId algId, const SECSignTestVector& v)
{
    // Declared in reverse order of release: the signature goes first, the generator last.
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IDSPrivateKey> signer;
    TReleaseGuard<IDSPublicKey> verifier;
    TReleaseGuard<ISignature> sig;
    try {
        CheckStatus(createRngCtx(kTestRngAlgId, rng.out()));
        std::vector<uint8_t> seed(v.KeySeedLen + v.SignSeedLen);
        if (seed.empty())
            throw 0;
        if (v.KeySeedLen != 0)
            std::memcpy(seed.data(), v.KeySeed, v.KeySeedLen);
        if (v.SignSeedLen != 0)
            std::memcpy(seed.data() + v.KeySeedLen, v.SignSeed, v.SignSeedLen);
        CheckStatus(rng.get()->Init(seed.data(), uint32_t(seed.size())));

        CheckStatus(createSigner(algId, rng.get(), v, signer.out()));
        CheckStatus(signer.get()->CreateSignature(sig.out()));
        CheckStatus(signer.get()->Generate());

        uint8_t buf[kBuf];
        uint32_t len = kBuf;
        CheckStatus(signer.get()->Save(buf, &len, 0));
        if (len != v.PrivateKeyLen)
            throw 0;
        CompareBytes(buf, v.PrivateKey, v.PrivateKeyLen);

        CheckStatus(signer.get()->GetPublicKey(verifier.out()));
        len = kBuf;
        CheckStatus(verifier.get()->Save(buf, &len, 0));
        comparePoint(buf, len, v);

        CheckStatus(signer.get()->Prepare(nullptr));
        CheckStatus(signer.get()->Sign(v.Hash, v.HashLen, sig.get()));
        len = kBuf;
        CheckStatus(sig.get()->SaveEx(buf, &len, 0));
        if (len % 2 != 0 || len / 2 < v.RLen || len / 2 < v.SLen)
            throw 0;
        CompareBytes(buf, v.R, v.RLen);
        CompareBytes(buf + len / 2, v.S, v.SLen);
        // High-order bytes beyond the expected values must be zero.
        for (uint32_t i = v.RLen; i < len / 2; ++i)
            if (buf[i] != 0)
                throw 0;
        for (uint32_t i = v.SLen; i < len / 2; ++i)
            if (buf[len / 2 + i] != 0)
                throw 0;

        // The stored signature replaces the computed one and must verify.
        CheckStatus(sig.get()->Load(v.Signature, v.SignatureLen, 0, 0));
        CheckStatus(verifier.get()->Verify(v.Hash, v.HashLen, sig.get()));

        len = kBuf;
        CheckStatus(verifier.get()->Save(buf, &len, 2));
        if (len != v.CompressedLen)
            throw 0;
        CompareBytes(buf, v.Compressed, v.CompressedLen);
        CheckStatus(verifier.get()->Load(buf, len, 1, 0));
        len = kBuf;
        CheckStatus(verifier.get()->Save(buf, &len, 0));
        comparePoint(buf, len, v);
        return true;
    } catch (int) {
        return false;
    }
}

bool CDSTU41452002DataTest::Run() { return runPkTables(VerifyECSignatureVector, {pkkat::kDstu4145}); }

ORVANE_REGISTER_SELFTEST(CDSTU41452002DataTest);
