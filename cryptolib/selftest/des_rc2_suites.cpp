#include "selftest/des_rc2_suites.h"

#include "selftest/kat_tables.h"

bool CCryptTestDES::Verify()
{
    return VerifyTable<TSymCipher<T_ECB<CDes>>>(kat::kDesEcb) && VerifyTable<TSymCipher<T_CFB<CDes>>>(kat::kDesCfb)
        && VerifyTable<TSymCipher<T_CBC<CDes>>>(kat::kDesCbc);
}

bool CMacTestDES::Verify() { return VerifyTable<TKeyedDigest<TMAC_CBC<CDes>>>(kat::kDesMac); }

bool CCryptTestTDES::Verify() { return VerifyTable<TSymCipher<T_ECB<CTripleDes>>>(kat::kTdesEcb); }

bool CCryptTestRC2::Verify() { return VerifyTable<TSymCipher<T_CBC<CRC2>>>(kat::kRc2Cbc); }

bool CDESDataTest::Run() { return CCryptTestDES().Verify() && CMacTestDES().Verify(); }
bool CTDESDataTest::Run() { return CCryptTestTDES().Verify(); }
bool CRC2DataTest::Run() { return CCryptTestRC2().Verify(); }

ORVANE_REGISTER_SELFTEST(CDESDataTest);
ORVANE_REGISTER_SELFTEST(CTDESDataTest);
ORVANE_REGISTER_SELFTEST(CRC2DataTest);
