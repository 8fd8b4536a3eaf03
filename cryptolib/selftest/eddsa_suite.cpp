// EdDSA (RFC 8032): the published private key gives the published public key and signature;
// the signature verifies under the same variant and context, and the public key loads back.
#include "selftest/eddsa_suite.h"

#include "rng/irng.h"
#include "selftest/pk_tables.h"
#include "signature/isignature.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kKeyBuf = 1024;
constexpr uint32_t kSigBuf = 2048;

// Serves both the signer and the verifier, which must get the same items for the signature to
// verify; an item that an object reports as not supported is skipped.
template <class K>
void applyItems(K& obj, const SEdDSATestVector& v)
{
    for (uint32_t i = 0; i < v.ParamCount; ++i) {
        const STestParam& p = v.Params[i];
        CheckParamStatus(obj.SetParam(p.Type, p.Data, p.Len, p.Format));
    }
}

// Sets *len back to the full room on each call, because the previous call left the saved length
// there. On return buf and *len hold the saved key, ready to be loaded again.
void comparePublicKey(IDSPublicKey& key, const SEdDSATestVector& v, uint8_t* buf, uint32_t* len)
{
    *len = kKeyBuf;
    CheckStatus(key.Save(buf, len, 2));
    if (*len != v.PublicKeyLen)
        throw 0;
    CompareBytes(buf, v.PublicKey, v.PublicKeyLen);
}

} // namespace

bool VerifyEdDSAVector(AlgId algId, const SEdDSATestVector& v)
{
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IDSPrivateKey> signer;
    TReleaseGuard<IDSPublicKey> verifier;
    TReleaseGuard<ISignature> sig;
    try {
        CheckStatus(createRngCtx(kTestRngAlgId, rng.out()));
        // EdDSA draws nothing; a seed, where a record has one, is still handed over.
        if (v.SeedLen != 0) {
            std::vector<uint8_t> seed(v.Seed, v.Seed + v.SeedLen);
            CheckStatus(rng.get()->Init(seed.data(), v.SeedLen));
        }
        CheckStatus(createDigitalSignatureCtx(algId, rng.get(), v.Size, 0, 0, signer.out()));
        CheckStatus(signer.get()->CreateSignature(sig.out()));
        // The private key must be in place before GetPublicKey, whose result is compared with the
        // published key before anything is signed.
        CheckStatus(signer.get()->Load(v.PrivateKey, v.PrivateKeyLen, 1, 0));

        uint8_t key[kKeyBuf];
        uint32_t keyLen = 0;
        CheckStatus(signer.get()->GetPublicKey(verifier.out()));
        comparePublicKey(*verifier.get(), v, key, &keyLen);

        // Items go in after the key and before Prepare and Sign, so that both steps see the
        // variant and context.
        applyItems(*signer.get(), v);
        CheckStatus(signer.get()->Prepare(nullptr));
        CheckStatus(signer.get()->Sign(v.Data, v.DataLen, sig.get()));
        uint8_t out[kSigBuf];
        uint32_t len = kSigBuf;
        CheckStatus(sig.get()->Save(out, &len, 0, 0));
        if (len != v.SignatureLen)
            throw 0;
        CompareBytes(out, v.Signature, v.SignatureLen);

        // The stored signature replaces the computed one, so verification works on the record's
        // bytes.
        CheckStatus(sig.get()->Load(v.Signature, v.SignatureLen, 0, 0));
        applyItems(*verifier.get(), v);
        CheckStatus(verifier.get()->Verify(v.Data, v.DataLen, sig.get()));

        comparePublicKey(*verifier.get(), v, key, &keyLen);
        // Load gets exactly the bytes and length that the compare above has just saved, and saving
        // once more must give the published key again.
        CheckStatus(verifier.get()->Load(key, keyLen, 1, 0));
        comparePublicKey(*verifier.get(), v, key, &keyLen);
        return true;
    } catch (int) {
        return false;
    }
}

bool CRFC8032DataTest::Run() { return runPkTables(VerifyEdDSAVector, {pkkat::kEd25519, pkkat::kEd448}); }

ORVANE_REGISTER_SELFTEST(CRFC8032DataTest);
