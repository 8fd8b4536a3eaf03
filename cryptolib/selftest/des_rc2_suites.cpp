/*
 * Checks DES, triple DES and RC2 against known-answer tables by wrapping each block cipher in the
 * shared mode templates. Each Run builds temporary verifiers and passes on their result, and each
 * cipher family is registered as its own test.
 */
#include "selftest/des_rc2_suites.h"

#include "selftest/kat_tables.h"
#include "selftest/sym_kat_tables.h"

bool CCryptTestDES::Verify()
{
    // ECB has two tables for the same type, and the single-block one goes first.
    return VerifyTable<TSymCipher<T_ECB<CDes>>>(kat::kDesEcbZeroBlock) && VerifyTable<TSymCipher<T_ECB<CDes>>>(kat::kDesEcb)
        && VerifyTable<TSymCipher<T_CFB<CDes>>>(kat::kDesCfb) && VerifyTable<TSymCipher<T_CBC<CDes>>>(kat::kDesCbc)
        && VerifyTable<TSymCipher<T_OFB<CDes>>>(kat::kDesOfb) && VerifyTable<TSymCipher<T_CTR<CDes>>>(kat::kDesCtr);
}

bool CMacTestDES::Verify()
{
    // Both tables drive the same CBC-MAC type; they differ only in their records.
    return VerifyTable<TKeyedDigest<TMAC_CBC<CDes>>>(kat::kDesMac)
        && VerifyTable<TKeyedDigest<TMAC_CBC<CDes>>>(kat::kDesMacModes);
}

bool CCryptTestTDES::Verify()
{
    return VerifyTable<TSymCipher<T_ECB<CTripleDes>>>(kat::kTdesEcb)
        && VerifyTable<TSymCipher<T_OFB<CTripleDes>>>(kat::kTdesOfb)
        && VerifyTable<TSymCipher<T_CTR<CTripleDes>>>(kat::kTdesCtr)
        && VerifyTable<TSymCipher<T_CFB<CTripleDes>>>(kat::kTdesCfb)
        && VerifyTable<TSymCipher<T_CBC<CTripleDes>>>(kat::kTdesCbc);
}

bool CMacTestTDES::Verify() { return VerifyTable<TKeyedDigest<TMAC_CBC<CTripleDes>>>(kat::kTdesMac); }

// RC2 is covered in CBC mode only and has no MAC verifier.
bool CCryptTestRC2::Verify() { return VerifyTable<TSymCipher<T_CBC<CRC2>>>(kat::kRc2Cbc); }

// If a cipher table fails, the MAC verifier is never built.
bool CDESDataTest::Run() { return CCryptTestDES().Verify() && CMacTestDES().Verify(); }
bool CTDESDataTest::Run() { return CCryptTestTDES().Verify() && CMacTestTDES().Verify(); }
bool CRC2DataTest::Run() { return CCryptTestRC2().Verify(); }

ORVANE_REGISTER_SELFTEST(CDESDataTest);
ORVANE_REGISTER_SELFTEST(CTDESDataTest);
ORVANE_REGISTER_SELFTEST(CRC2DataTest);
