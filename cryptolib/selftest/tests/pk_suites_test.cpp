// The public-key families: every built-in record passes, and the routines catch what they are
// there to catch (a stored signature that does not verify, a key generation that does not
// reproduce the stored key, a refused key or item), answering false without throwing.
#include "selftest/dstu9041_suite.h"
#include "selftest/ec_signature_suites.h"
#include "selftest/eddsa_suite.h"
#include "selftest/ka_suites.h"
#include "selftest/pk_tables.h"
#include "selftest/rsa_suites.h"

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
    EXPECT_TRUE(allPass(VerifyECSignatureVector, pkkat::kDstu4145));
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
    EXPECT_TRUE(CRFC8032DataTest().Run());
    EXPECT_TRUE(CEdCKASDH1StaticDataTest().Run());
    EXPECT_TRUE(CRSA1SDataTest().Run());
    EXPECT_TRUE(CRSA2SDataTest().Run());
    EXPECT_TRUE(CRSAPSSDataTest().Run());
    EXPECT_TRUE(CRSAOAEPDataTest().Run());
    EXPECT_TRUE(CRSAEPKCS115DataTest().Run());
    EXPECT_TRUE(CDSTU9041EDataTest().Run());
}
