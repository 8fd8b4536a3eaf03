// The public-key families: every built-in record passes, and the routines catch what they are
// there to catch (a stored signature that does not verify, a key generation that does not
// reproduce the stored key, a refused key or item), answering false without throwing.
#include "selftest/dstu9041_suite.h"
#include "selftest/ec_signature_suites.h"
#include "selftest/eddsa_suite.h"
#include "selftest/ka_suites.h"
#include "selftest/pk_tables.h"
#include "selftest/rsa_suites.h"
#include "ec/params/commonparams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes copy(const uint8_t* p, uint32_t n) { return Bytes(p, p + n); }

template <class V>
bool allPass(bool (*routine)(AlgId, const V&), const TKatTable<V>& t)
{
    bool ok = true;
    for (uint32_t i = 0; i < t.count; ++i) {
        const bool r = routine(t.algId, t.records[i]);
        EXPECT_TRUE(r) << "record " << i;
        ok = ok && r;
    }
    return ok;
}

} // namespace

TEST(PublicKeySuites, EveryRecordPasses)
{
    EXPECT_TRUE(allPass(VerifyEdDSAVector, pkkat::kEd25519));
    EXPECT_TRUE(allPass(VerifyEdDSAVector, pkkat::kEd448));
    EXPECT_TRUE(allPass(VerifyEdCKASVector, pkkat::kEdCKAS));
    EXPECT_TRUE(allPass(VerifyECKASVector, pkkat::kEckasDstu4145));
    EXPECT_TRUE(allPass(VerifyECKASVector, pkkat::kEckasFips));
    EXPECT_TRUE(allPass(VerifyECKASVector, pkkat::kEckasBrainpoolR));
    EXPECT_TRUE(allPass(VerifyECKASVector, pkkat::kEckasBrainpoolT));
    EXPECT_TRUE(allPass(VerifyECSignatureVector, pkkat::kDstu4145));
    EXPECT_TRUE(allPass(VerifyECSignatureVector, pkkat::kEcdsaFips));
    EXPECT_TRUE(allPass(VerifyECSignatureVector, pkkat::kEcdsaSec2));
    EXPECT_TRUE(allPass(VerifyECSignatureVector, pkkat::kEcgdsa));
    EXPECT_TRUE(allPass(VerifyRSASignatureVector, pkkat::kRsa1));
    EXPECT_TRUE(allPass(VerifyRSASignatureVector, pkkat::kRsa2));
    EXPECT_TRUE(allPass(VerifyRSASignatureVector, pkkat::kRsaPss));
    EXPECT_TRUE(allPass(VerifyRSAEncryptionVector, pkkat::kRsaOaep));
    EXPECT_TRUE(allPass(VerifyRSAEncryptionVector, pkkat::kRsaPkcs1Enc));
    EXPECT_TRUE(allPass(VerifyDSTU9041Vector, pkkat::kDstu9041N256));
    EXPECT_TRUE(allPass(VerifyDSTU9041Vector, pkkat::kDstu9041N384));
    EXPECT_TRUE(allPass(VerifyDSTU9041Vector, pkkat::kDstu9041N512));
}

TEST(PublicKeySuites, FamiliesPass)
{
    EXPECT_TRUE(CDSTU41452002DataTest().Run());
    EXPECT_TRUE(CECDSADataTest().Run());
    EXPECT_TRUE(CECGDSADataTest().Run());
    EXPECT_TRUE(CRFC8032DataTest().Run());
    EXPECT_TRUE(CEdCKASDH1StaticDataTest().Run());
    EXPECT_TRUE(CECKASDH1StaticDataTest().Run());
    EXPECT_TRUE(CRSA1SDataTest().Run());
    EXPECT_TRUE(CRSA2SDataTest().Run());
    EXPECT_TRUE(CRSAPSSDataTest().Run());
    EXPECT_TRUE(CRSAOAEPDataTest().Run());
    EXPECT_TRUE(CRSAEPKCS115DataTest().Run());
    EXPECT_TRUE(CDSTU9041EDataTest().Run());
}

namespace {

// A record whose byte strings can be changed one at a time.
struct EcRecord {
    SECSignTestVector v;
    Bytes signature, hash;
    std::vector<STestParam> items;
    explicit EcRecord(const SECSignTestVector& base) : v(base)
    {
        signature = copy(v.Signature, v.SignatureLen);
        hash = copy(v.Hash, v.HashLen);
        items.assign(v.Params, v.Params + v.ParamCount);
        v.Signature = signature.data();
        v.Hash = hash.data();
        v.Params = items.data();
    }
};

struct RsaRecord {
    SRSATestVector v;
    Bytes d, expected;
    explicit RsaRecord(const SRSATestVector& base) : v(base)
    {
        d = copy(v.PrivateExponent, v.PrivateExponentLen);
        expected = copy(v.Expected, v.ExpectedLen);
        v.PrivateExponent = d.data();
        v.Expected = expected.data();
    }
};

} // namespace

// The stored signature replaces the computed one before verification: a changed byte in
// either half fails there, though key, public point and computed signature all matched.
TEST(PublicKeySuites, TamperedStoredSignatureFailsVerification)
{
    const SECSignTestVector& base = pkkat::kDstu4145.records[0];
    ASSERT_TRUE(VerifyECSignatureVector(pkkat::kDstu4145.algId, base));
    for (uint32_t pos : {0u, base.SignatureLen / 2, base.SignatureLen / 2 + 3}) {
        EcRecord r(base);
        r.signature[pos] ^= 0x01;
        EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, r.v)) << pos;
    }
    // Likewise for ECDSA, over a prime curve and a Koblitz curve whose halves are wider than
    // the values.
    for (const TKatTable<SECSignTestVector>* t : {&pkkat::kEcdsaFips, &pkkat::kEcdsaSec2, &pkkat::kEcgdsa}) {
        EcRecord r(t->records[0]);
        r.signature[1] ^= 0x02;
        EXPECT_FALSE(VerifyECSignatureVector(t->algId, r.v)) << std::hex << t->algId;
    }

    // A changed hash value gives another signature: the comparison of r and s catches it.
    EcRecord otherHash(base);
    otherHash.hash[0] ^= 0x80;
    EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, otherHash.v));

    for (const TKatTable<SEdDSATestVector>* t : {&pkkat::kEd25519, &pkkat::kEd448}) {
        SEdDSATestVector v = t->records[3];
        Bytes sig = copy(v.Signature, v.SignatureLen);
        sig[sig.size() - 1] ^= 0x20;
        v.Signature = sig.data();
        EXPECT_FALSE(VerifyEdDSAVector(t->algId, v));
    }
}

// The seed must hold what key generation and the signature draw; a short one fails the
// record instead of signing with stale generator output.
TEST(PublicKeySuites, ShortOrWrongSeedsFail)
{
    const SECSignTestVector& base = pkkat::kDstu4145.records[0];
    SECSignTestVector shortSign = base;
    shortSign.SignSeedLen -= 1;
    EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, shortSign));
    SECSignTestVector swapped = base;
    std::swap(swapped.KeySeed, swapped.SignSeed);
    EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, swapped));

    SDSTU9041TestVector d9 = pkkat::kDstu9041N256.records[0];
    d9.SeedLen -= 1;
    EXPECT_FALSE(VerifyDSTU9041Vector(pkkat::kDstu9041N256.algId, d9));
    d9 = pkkat::kDstu9041N256.records[0];
    d9.ExpectedLen = 385; // longer than the routine's ciphertext buffer
    EXPECT_FALSE(VerifyDSTU9041Vector(pkkat::kDstu9041N256.algId, d9));
}

// Curve items are checked before any key is made: a missing or unknown item, a wrong degree
// or a generator off the curve fail the record.
TEST(PublicKeySuites, BadCurveItemsFail)
{
    const SECSignTestVector& base = pkkat::kDstu4145.records[0];
    {
        EcRecord r(base);
        r.items.pop_back();
        r.v.ParamCount -= 1;
        EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, r.v));
    }
    {
        EcRecord r(base);
        r.items[0].Type = 12;
        EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, r.v));
    }
    {
        EcRecord r(base);
        static const uint8_t m167[4] = {167, 0, 0, 0};
        r.items[0].Data = m167;
        EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, r.v));
    }
    for (const STestParam& it : EcRecord(base).items) {
        if (it.Type != EC_CP_SPEC_PARAM_GROUP_GENERATOR || it.Format != EC_CP_FMT_ECP_COORD_Y_LE)
            continue;
        EcRecord r(base);
        Bytes y = copy(it.Data, it.Len);
        y[0] ^= 1;
        for (STestParam& p : r.items)
            if (p.Type == it.Type && p.Format == it.Format)
                p.Data = y.data();
        EXPECT_FALSE(VerifyECSignatureVector(pkkat::kDstu4145.algId, r.v));
    }
    // The items of a binary curve describe no curve of a prime-field family.
    EXPECT_FALSE(VerifyECSignatureVector(0x04140021, base));
}

// Key generation from the stored primes gives the stored key, whichever prime comes first;
// a stored d that differs is caught.
TEST(PublicKeySuites, RsaKeyGenerationReproducesTheStoredKey)
{
    const SRSATestVector& base = pkkat::kRsa1.records[0];
    ASSERT_NE(base.PLen, 0u);
    EXPECT_TRUE(VerifyRSASignatureVector(pkkat::kRsa1.algId, base));
    SRSATestVector swapped = base;
    std::swap(swapped.P, swapped.Q);
    EXPECT_TRUE(VerifyRSASignatureVector(pkkat::kRsa1.algId, swapped));

    RsaRecord wrongD(base);
    wrongD.d[5] ^= 0x10;
    EXPECT_FALSE(VerifyRSASignatureVector(pkkat::kRsa1.algId, wrongD.v));
}

TEST(PublicKeySuites, RsaRefusalsFailTheRecord)
{
    // A loaded key with an even d is refused by the signer.
    RsaRecord even(pkkat::kRsa1.records[1]);
    even.d[0] &= 0xFE;
    EXPECT_FALSE(VerifyRSASignatureVector(pkkat::kRsa1.algId, even.v));

    // Without its salt item the PSS encoding is random and the signature differs.
    SRSATestVector noSalt = pkkat::kRsaPss.records[0];
    noSalt.ParamCount = 0;
    EXPECT_FALSE(VerifyRSASignatureVector(pkkat::kRsaPss.algId, noSalt));

    // Likewise the OAEP seed and the PKCS #1 v1.5 padding string.
    SRSATestVector noSeed = pkkat::kRsaOaep.records[0];
    noSeed.ParamCount = 0;
    EXPECT_FALSE(VerifyRSAEncryptionVector(pkkat::kRsaOaep.algId, noSeed));
    SRSATestVector noPs = pkkat::kRsaPkcs1Enc.records[0];
    noPs.ParamCount = 0;
    EXPECT_FALSE(VerifyRSAEncryptionVector(pkkat::kRsaPkcs1Enc.algId, noPs));

    RsaRecord wrongCt(pkkat::kRsaOaep.records[1]);
    wrongCt.expected[127] ^= 0x01;
    EXPECT_FALSE(VerifyRSAEncryptionVector(pkkat::kRsaOaep.algId, wrongCt.v));
}

TEST(PublicKeySuites, KeyAgreementComparesEveryOutput)
{
    for (const TKatTable<SECKASTestVector>* t :
         {&pkkat::kEckasDstu4145, &pkkat::kEckasFips, &pkkat::kEckasBrainpoolR, &pkkat::kEckasBrainpoolT}) {
        const SECKASTestVector& base = t->records[0];
        // The peer key is loaded without a check; a point off the curve is still refused by
        // the computation, and the record fails.
        SECKASTestVector v = base;
        Bytes y = copy(v.PeerY, v.PeerYLen);
        y[0] ^= 1;
        v.PeerY = y.data();
        EXPECT_FALSE(VerifyECKASVector(t->algId, v)) << std::hex << t->algId;
        v = base;
        Bytes shared = copy(v.Shared, v.SharedLen);
        shared[v.SharedLen - 1] ^= 0x40;
        v.Shared = shared.data();
        EXPECT_FALSE(VerifyECKASVector(t->algId, v)) << std::hex << t->algId;
        // The other cofactor or key convention gives another public key or secret.
        v = base;
        v.Flag4 ^= 1;
        EXPECT_FALSE(VerifyECKASVector(t->algId, v)) << std::hex << t->algId;
        // A curve the parameter object cannot take ends the record without an exception.
        v = base;
        v.Size += 1;
        EXPECT_FALSE(VerifyECKASVector(t->algId, v)) << std::hex << t->algId;
    }

    for (uint32_t i = 0; i < pkkat::kEdCKAS.count; ++i) {
        const SEdCKASTestVector& base = pkkat::kEdCKAS.records[i];
        SEdCKASTestVector v = base;
        Bytes shared = copy(v.Shared, v.SharedLen);
        shared[0] ^= 1;
        v.Shared = shared.data();
        EXPECT_FALSE(VerifyEdCKASVector(pkkat::kEdCKAS.algId, v)) << i;
        v = base;
        Bytes pub = copy(v.PublicKey, v.PublicKeyLen);
        pub[1] ^= 1;
        v.PublicKey = pub.data();
        EXPECT_FALSE(VerifyEdCKASVector(pkkat::kEdCKAS.algId, v)) << i;
    }
}
