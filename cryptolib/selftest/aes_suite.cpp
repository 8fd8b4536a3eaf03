// AES: FIPS 197 and SP 800-38A block modes, CBC-MAC, GMAC, the SP 800-38C CCM
// examples and the GCM test cases.
#include "selftest/aes_suite.h"

#include "selftest/kat_tables.h"
#include "selftest/selftest.h"

bool CCryptTestAes::Verify()
{
    // The && chain stops at the first table that fails, so a false result says nothing about the
    // tables after it. Each type must match its table in mode and key size, such as CAes256 with
    // kAesCbc256.
    return VerifyTable<TSymCipher<T_ECB<CAes128>>>(kat::kAesEcb128) && VerifyTable<TSymCipher<T_ECB<CAes256>>>(kat::kAesEcb256)
        && VerifyTable<TSymCipher<T_OFB<CAes128>>>(kat::kAesOfb128) && VerifyTable<TSymCipher<T_OFB<CAes256>>>(kat::kAesOfb256)
        && VerifyTable<TSymCipher<T_CFB<CAes128>>>(kat::kAesCfb128) && VerifyTable<TSymCipher<T_CFB<CAes256>>>(kat::kAesCfb256)
        && VerifyTable<TSymCipher<T_CBC<CAes128>>>(kat::kAesCbc128) && VerifyTable<TSymCipher<T_CBC<CAes256>>>(kat::kAesCbc256)
        && VerifyTable<TSymCipher<T_CTR<CAes128>>>(kat::kAesCtr128) && VerifyTable<TSymCipher<T_CTR<CAes256>>>(kat::kAesCtr256);
}

bool CMacTestAes::Verify()
{
    return VerifyTable<TKeyedDigest<TMAC_CBC<CAes128>>>(kat::kAesCbcMac128)
        && VerifyTable<TKeyedDigest<TMAC_CBC<CAes256>>>(kat::kAesCbcMac256)
        && VerifyTable<TKeyedDigest<T_GMAC<CAes128>>>(kat::kAesGmac128)
        && VerifyTable<TKeyedDigest<T_GMAC<CAes256>>>(kat::kAesGmac256);
}

bool CCCMCryptTestAes::Verify()
{
    // CCM takes two types per table: the keyed digest makes the tag and the counter-mode cipher
    // does the encryption, so their order matters.
    return VerifyTable<TKeyedDigest<T_CCM<CAes128>>, TSymCipher<T_CCM_CTR<CAes128>>>(kat::kAesCcm128)
        && VerifyTable<TKeyedDigest<T_CCM<CAes256>>, TSymCipher<T_CCM_CTR<CAes256>>>(kat::kAesCcm256);
}

bool GCMCryptTestAes::Verify()
{
    // Here one cipher type covers the whole mode, unlike the CCM pair above. These are also the
    // only AES tables with 192-bit keys.
    return VerifyTable<TSymCipher<T_GCM<CAes128>>>(kat::kAesGcm128) && VerifyTable<TSymCipher<T_GCM<CAes192>>>(kat::kAesGcm192)
        && VerifyTable<TSymCipher<T_GCM<CAes256>>>(kat::kAesGcm256);
}

bool CAESDataTest::Run()
{
    CCryptTestAes crypt;
    CMacTestAes mac;
    CCCMCryptTestAes ccm;
    GCMCryptTestAes gcm;
    // Plain modes come first, and a failure there skips the MAC, CCM and GCM tables.
    return crypt.Verify() && mac.Verify() && ccm.Verify() && gcm.Verify();
}

ORVANE_REGISTER_SELFTEST(CAESDataTest);
