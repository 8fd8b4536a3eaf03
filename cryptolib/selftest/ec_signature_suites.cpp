// Elliptic-curve signature families: key generation and one signature from the replaying
// generator, every output compared, the expected signature verified and the compressed
// public key loaded back.
#include "selftest/ec_signature_suites.h"

#include "ec/params/commonparams.h"
#include "rng/irng.h"
#include "selftest/pk_tables.h"
#include "signature/isignature.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kBuf = 512;

// A number written in `width` bytes against its expected `len` bytes and zeros above them.
void compareHalf(const uint8_t* half, uint32_t width, const uint8_t* expected, uint32_t len)
{
    CompareBytes(half, expected, len);
    for (uint32_t i = len; i < width; ++i)
        if (half[i] != 0)
            throw 0;
}

// x || y in equal halves against the record's coordinates; a half may be longer than the
// stored coordinate (a class wider than the field) when the extra bytes are zero.
void comparePoint(const uint8_t* buf, uint32_t len, const SECSignTestVector& v)
{
    if (len % 2 != 0 || len / 2 < v.PublicXLen || len / 2 < v.PublicYLen)
        throw 0;
    compareHalf(buf, len / 2, v.PublicX, v.PublicXLen);
    compareHalf(buf + len / 2, len / 2, v.PublicY, v.PublicYLen);
}

} // namespace

bool VerifyECSignatureVector(AlgId algId, const SECSignTestVector& v)
{
    // Declared in reverse order of release: the signature goes first, the parameters last.
    TReleaseGuard<ICommonSystemParams> params;
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IDSPrivateKey> signer;
    TReleaseGuard<IDSPublicKey> verifier;
    TReleaseGuard<ISignature> sig;
    try {
        // The curve, item by item, in serial arithmetic without tables; the signer's factory
        // validates what the items describe.
        CheckStatus(createCommonSystemParams(algId, int32_t(v.Size), params.out()));
        if (params.get() == nullptr)
            throw 0;
        params.get()->SetParallelType(PARALLEL_THREAD_1x);
        params.get()->SetPrecompute(false);
        for (uint32_t i = 0; i < v.ParamCount; ++i) {
            const STestParam& it = v.Params[i];
            CheckStatus(params.get()->SetSpecParam(it.Type, it.Data, it.Len, it.Format));
        }

        CheckStatus(createRngCtx(kTestRngAlgId, rng.out()));
        std::vector<uint8_t> seed(v.KeySeedLen + v.SignSeedLen);
        if (seed.empty())
            throw 0;
        if (v.KeySeedLen != 0)
            std::memcpy(seed.data(), v.KeySeed, v.KeySeedLen);
        if (v.SignSeedLen != 0)
            std::memcpy(seed.data() + v.KeySeedLen, v.SignSeed, v.SignSeedLen);
        CheckStatus(rng.get()->Init(seed.data(), uint32_t(seed.size())));

        CheckStatus(createDigitalSignatureCtxEx(algId, rng.get(), params.get(), signer.out()));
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
        compareHalf(buf, len / 2, v.R, v.RLen);
        compareHalf(buf + len / 2, len / 2, v.S, v.SLen);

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

bool CECDSADataTest::Run() { return runPkTables(VerifyECSignatureVector, {pkkat::kEcdsaFips, pkkat::kEcdsaSec2}); }
bool CECGDSADataTest::Run() { return runPkTables(VerifyECSignatureVector, {pkkat::kEcgdsa}); }

ORVANE_REGISTER_SELFTEST(CDSTU41452002DataTest);
ORVANE_REGISTER_SELFTEST(CECDSADataTest);
ORVANE_REGISTER_SELFTEST(CECGDSADataTest);
