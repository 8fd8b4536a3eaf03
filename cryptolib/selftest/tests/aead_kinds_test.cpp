// The two-object kinds (a MAC and a counter mode per record) over substituted factories: a
// refused second creation, an object of another mode and a tag or ciphertext that differs all
// fail the record; the first object is released on those paths (the sanitizer build's leak
// check sees one that is not).
#include "mac/mac_factory.h"
#include "selftest/aead_kinds.h"
#include "selftest/kalyna_suite.h"
#include "selftest/sym_kat_tables.h"
#include "symmetric/symcipher_factory.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int realCipher(AlgId id, void* p, ISymCipher** out) { return createSymCipherCtx(id, p, out); }
int realMac(AlgId id, IKeyedDigest** out) { return createKeyedDigestCtx(id, out); }
int noCipher(AlgId, void*, ISymCipher**) { return SC_UNSUPPORTED; }
int noMac(AlgId, IKeyedDigest**) { return SC_UNSUPPORTED; }
// The ECB object of the same cipher: the record must not pass on an object of another mode.
int ecbCipher(AlgId id, void* p, ISymCipher** out) { return createSymCipherCtx((id & 0xFF) | 0x01010000, p, out); }

SSelfTestFactories factories(int (*cipher)(AlgId, void*, ISymCipher**), int (*mac)(AlgId, IKeyedDigest**))
{
    SSelfTestFactories f = defaultSelfTestFactories();
    f.cipher = cipher;
    f.keyedDigest = mac;
    return f;
}

template <class V>
class Walker : public TDualKatVerifier<V, 64> {
public:
    using TDualKatVerifier<V, 64>::TDualKatVerifier;
    bool Verify() override { return true; }
};

template <class V>
void expectFactoryPaths(const TKatTable<V>& t)
{
    const V& r = t.records[0];
    const SSelfTestFactories real = factories(realCipher, realMac), noC = factories(noCipher, realMac),
                             noM = factories(realCipher, noMac), ecb = factories(ecbCipher, realMac);
    EXPECT_TRUE(Walker<V>(real).VerifyAPI(t.algId, r));
    EXPECT_FALSE(Walker<V>(noC).VerifyAPI(t.algId, r));
    EXPECT_FALSE(Walker<V>(noM).VerifyAPI(t.algId, r));
    EXPECT_FALSE(Walker<V>(ecb).VerifyAPI(t.algId, r));
}

TEST(DualKinds, FactoryFailuresAndForeignObjectsFailTheRecord)
{
    expectFactoryPaths(kat::kKalynaCcm128_256);
    expectFactoryPaths(kat::kKalynaGcm256_512);
}

// CCM: the tag is compared before encryption and again inside the encrypted stream; GCM: the
// ciphertext before the tag, which is computed over the record's ciphertext.
TEST(DualKinds, EachComparedPartFails)
{
    SMacCryptTestVector ccm = kat::kKalynaCcm256_256.records[0];
    std::vector<uint8_t> enc(ccm.Encrypted, ccm.Encrypted + ccm.EncryptedLen);
    enc[ccm.DataBits / 8] ^= 1; // the first byte of the encrypted tag
    ccm.Encrypted = enc.data();
    Walker<SMacCryptTestVector> w;
    EXPECT_FALSE(w.VerifyAPI(kat::kKalynaCcm256_256.algId, ccm));
    EXPECT_FALSE((w.VerifyDirect<TKeyedDigest<T_DSTU7624_CCM<Kalyna256_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>(
        kat::kKalynaCcm256_256.algId, ccm)));

    SCryptMacTestVector gcm = kat::kKalynaGcm128_128.records[0];
    std::vector<uint8_t> tag(gcm.Tag, gcm.Tag + gcm.TagLen);
    tag.back() ^= 0x80;
    gcm.Tag = tag.data();
    Walker<SCryptMacTestVector> g;
    EXPECT_FALSE(g.VerifyAPI(kat::kKalynaGcm128_128.algId, gcm));
    // A declared associated-data length that differs from the data changes the tag.
    gcm = kat::kKalynaGcm128_128.records[0];
    std::vector<STestParam> items(gcm.MacParams, gcm.MacParams + gcm.MacParamCount);
    const uint8_t shorter[8] = {120};
    for (STestParam& p : items)
        if (p.Type == 5)
            p.Data = shorter;
    gcm.MacParams = items.data();
    EXPECT_FALSE(g.VerifyAPI(kat::kKalynaGcm128_128.algId, gcm));
}

} // namespace
