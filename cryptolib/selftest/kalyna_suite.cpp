/*
 * Checks Kalyna against known-answer tables in four groups: plain cipher modes with key wrapping,
 * MACs, CCM and GCM. Each group is a verifier whose Verify chains VerifyTable calls, and the
 * template arguments choose the algorithm that the table is run through. Run joins the four groups
 * into one result, and that single test is what gets registered. The chains stop at the first
 * failure, so a false result says nothing about the tables after it.
 */
#include "selftest/kalyna_suite.h"

#include "selftest/kat_tables.h"
#include "selftest/sym_kat_tables.h"

bool CCryptTestDSTU76242014::Verify()
{
    using namespace kat;
    // In a variant name the first number is the block size in bits and the second the key size, so
    // Kalyna128_256 has 16-byte blocks and a 32-byte key. The type and the table are paired by
    // hand, and a new line must name the same variant on both sides. ECB comes first and exercises
    // the bare block cipher, so a fault there shows before the modes built on it. CFB is run for
    // three variants only, 128_128, 256_512 and 512_512; the other modes cover five.
    return VerifyTable<TSymCipher<T_ECB<Kalyna128_128>>>(kKalynaEcb128_128)
        && VerifyTable<TSymCipher<T_ECB<Kalyna128_256>>>(kKalynaEcb128_256)
        && VerifyTable<TSymCipher<T_ECB<Kalyna256_256>>>(kKalynaEcb256_256)
        && VerifyTable<TSymCipher<T_ECB<Kalyna256_512>>>(kKalynaEcb256_512)
        && VerifyTable<TSymCipher<T_ECB<Kalyna512_512>>>(kKalynaEcb512_512)
        && VerifyTable<TSymCipher<T_OFB<Kalyna128_128>>>(kKalynaOfb128_128)
        && VerifyTable<TSymCipher<T_OFB<Kalyna128_256>>>(kKalynaOfb128_256)
        && VerifyTable<TSymCipher<T_OFB<Kalyna256_256>>>(kKalynaOfb256_256)
        && VerifyTable<TSymCipher<T_OFB<Kalyna256_512>>>(kKalynaOfb256_512)
        && VerifyTable<TSymCipher<T_OFB<Kalyna512_512>>>(kKalynaOfb512_512)
        && VerifyTable<TSymCipher<T_CBC<Kalyna128_128>>>(kKalynaCbc128_128)
        && VerifyTable<TSymCipher<T_CBC<Kalyna128_256>>>(kKalynaCbc128_256)
        && VerifyTable<TSymCipher<T_CBC<Kalyna256_256>>>(kKalynaCbc256_256)
        && VerifyTable<TSymCipher<T_CBC<Kalyna256_512>>>(kKalynaCbc256_512)
        && VerifyTable<TSymCipher<T_CBC<Kalyna512_512>>>(kKalynaCbc512_512)
        && VerifyTable<TSymCipher<KalynaCfb<Kalyna128_128>>>(kKalynaCfb128_128)
        && VerifyTable<TSymCipher<KalynaCfb<Kalyna256_512>>>(kKalynaCfb256_512)
        && VerifyTable<TSymCipher<KalynaCfb<Kalyna512_512>>>(kKalynaCfb512_512)
        && VerifyTable<TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>(kKalynaCtr128_128)
        && VerifyTable<TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>(kKalynaCtr128_256)
        && VerifyTable<TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>(kKalynaCtr256_256)
        && VerifyTable<TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>(kKalynaCtr256_512)
        && VerifyTable<TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>(kKalynaCtr512_512)
        && VerifyTable<TSymCipher<T_DSTU7624_XTS<Kalyna128_128>>>(kKalynaXts128_128)
        && VerifyTable<TSymCipher<T_DSTU7624_XTS<Kalyna128_256>>>(kKalynaXts128_256)
        && VerifyTable<TSymCipher<T_DSTU7624_XTS<Kalyna256_256>>>(kKalynaXts256_256)
        && VerifyTable<TSymCipher<T_DSTU7624_XTS<Kalyna256_512>>>(kKalynaXts256_512)
        && VerifyTable<TSymCipher<T_DSTU7624_XTS<Kalyna512_512>>>(kKalynaXts512_512)
        && VerifyTable<TSymCipher<T_DSTU7624_KW<Kalyna128_128>>>(kKalynaKw128_128)
        && VerifyTable<TSymCipher<T_DSTU7624_KW<Kalyna128_256>>>(kKalynaKw128_256)
        && VerifyTable<TSymCipher<T_DSTU7624_KW<Kalyna256_256>>>(kKalynaKw256_256)
        && VerifyTable<TSymCipher<T_DSTU7624_KW<Kalyna256_512>>>(kKalynaKw256_512)
        && VerifyTable<TSymCipher<T_DSTU7624_KW<Kalyna512_512>>>(kKalynaKw512_512)
        && VerifyTable<TSymCipher<T_DSTU7624_KW_P<Kalyna128_128>>>(kKalynaKwp128_128)
        && VerifyTable<TSymCipher<T_DSTU7624_KW_P<Kalyna128_256>>>(kKalynaKwp128_256)
        && VerifyTable<TSymCipher<T_DSTU7624_KW_P<Kalyna256_256>>>(kKalynaKwp256_256)
        && VerifyTable<TSymCipher<T_DSTU7624_KW_P<Kalyna256_512>>>(kKalynaKwp256_512)
        && VerifyTable<TSymCipher<T_DSTU7624_KW_P<Kalyna512_512>>>(kKalynaKwp512_512);
}

bool CMacTestDSTU76242014::Verify()
{
    using namespace kat;
    // The CBC-MAC covers five variants. GMAC has no 128_128 table, and 256_256 has two tables that
    // go through the same algorithm type, so any difference between them lies in their records.
    return VerifyTable<TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna128_128>>>(kKalynaMac128_128)
        && VerifyTable<TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna128_256>>>(kKalynaMac128_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna256_256>>>(kKalynaMac256_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna256_512>>>(kKalynaMac256_512)
        && VerifyTable<TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna512_512>>>(kKalynaMac512_512)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GMAC<Kalyna128_256>>>(kKalynaGmac128_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_256>>>(kKalynaGmac256_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_256>>>(kKalynaGmac256_256Tag256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_512>>>(kKalynaGmac256_512)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GMAC<Kalyna512_512>>>(kKalynaGmac512_512);
}

bool CCCMTestDSTU76242014::Verify()
{
    using namespace kat;
    // An authenticated mode takes two types: the keyed digest that makes the tag and the CTR
    // cipher that handles the data. Both must name the same variant, because CCM uses one block
    // cipher under one key for the two jobs.
    return VerifyTable<TKeyedDigest<T_DSTU7624_CCM<Kalyna128_128>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>(kKalynaCcm128_128)
        && VerifyTable<TKeyedDigest<T_DSTU7624_CCM<Kalyna128_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>(kKalynaCcm128_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_CCM<Kalyna256_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>(kKalynaCcm256_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_CCM<Kalyna256_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>(kKalynaCcm256_512)
        && VerifyTable<TKeyedDigest<T_DSTU7624_CCM<Kalyna512_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>(kKalynaCcm512_512);
}

bool CGCMTestDSTU76242014::Verify()
{
    using namespace kat;
    // The cipher type is the same CTR as for CCM, since GCM also encrypts in counter mode; only
    // the digest type differs. A fault in CTR would therefore already show in the CTR tables of
    // the first group, which Run checks earlier.
    return VerifyTable<TKeyedDigest<T_DSTU7624_GCM<Kalyna128_128>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>(kKalynaGcm128_128)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GCM<Kalyna128_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>(kKalynaGcm128_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GCM<Kalyna256_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>(kKalynaGcm256_256)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GCM<Kalyna256_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>(kKalynaGcm256_512)
        && VerifyTable<TKeyedDigest<T_DSTU7624_GCM<Kalyna512_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>(kKalynaGcm512_512);
}

bool CDSTU76242014DataTest::Run()
{
    // The plain modes and MACs run before the combined ones. If a cipher table fails, the MAC, CCM
    // and GCM verifiers are not run at all, so a failure should be traced from the left.
    return CCryptTestDSTU76242014().Verify() && CMacTestDSTU76242014().Verify() && CCCMTestDSTU76242014().Verify()
        && CGCMTestDSTU76242014().Verify();
}

// One registration covers the four verifiers, so the bool from Run does not tell which of them
// failed.
ORVANE_REGISTER_SELFTEST(CDSTU76242014DataTest);
