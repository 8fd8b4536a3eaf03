// GOST 28147-89 (ECB, gamma, CFB, MAC, key wrap) over the test S-boxes, GOST 34.311-95 over the S-box of its examples, Kupyna-256/384/512 and its KMAC, Strumok-256/512.
#include "selftest/national_suites.h"

#include "selftest/kat_tables.h"
#include "selftest/sym_kat_tables.h"

// The && chain stops at the first table that fails, so a mismatch in an ECB table leaves the CTR
// and CFB tables unrun. The template argument fixes the mode a table is checked in, so it has to
// agree with the mode of the table's vectors.
bool CCryptTestGOST2814789::Verify()
{
    return VerifyTable<TSymCipher<T_ECB<CGOST2814789>>>(kat::kGost28147EcbA)
        && VerifyTable<TSymCipher<T_ECB<CGOST2814789>>>(kat::kGost28147Ecb)
        && VerifyTable<TSymCipher<T_ECB<CGOST2814789>>>(kat::kGost28147EcbPacked)
        && VerifyTable<TSymCipher<T_CTR<CGOST2814789>>>(kat::kGost28147Ctr)
        && VerifyTable<TSymCipher<T_CFB<CGOST2814789>>>(kat::kGost28147CfbA)
        && VerifyTable<TSymCipher<T_CFB<CGOST2814789>>>(kat::kGost28147Cfb);
}

// The wrap object has no class of its own to build on the stack: the factory run alone.
bool CCryptWrapTestGost28147::Verify() { return VerifyTableAPI(kat::kGost28147Wrap); }

bool CMacTestGost28147::Verify() { return VerifyTable<TKeyedDigest<TMAC_CBC<CGOST2814789>>>(kat::kGost28147Mac); }

bool CHashTestGOST3431195::Verify() { return VerifyTable<THash<CGOST3431195>>(kat::kGost34311); }

bool CHMACTestGOST3431195::Verify() { return VerifyTable<TKeyedDigest<THMAC<CGOST3431195>>>(kat::kHmacGost34311); }

// Each digest size has two tables run through the same hash class, and passes only if both do.
bool CHashTestDSTU75642014::Verify()
{
    return VerifyTable<THash<CKupyna256>>(kat::kKupyna256) && VerifyTable<THash<CKupyna256>>(kat::kKupyna256Bits)
        && VerifyTable<THash<CKupyna384>>(kat::kKupyna384) && VerifyTable<THash<CKupyna384>>(kat::kKupyna384Bits)
        && VerifyTable<THash<CKupyna512>>(kat::kKupyna512) && VerifyTable<THash<CKupyna512>>(kat::kKupyna512Bits);
}

bool CKMacTestDSTU75642014::Verify()
{
    return VerifyTable<TKeyedDigest<T_DSTU7564_KMAC<CKupyna256>>>(kat::kKupynaKmac256)
        && VerifyTable<TKeyedDigest<T_DSTU7564_KMAC<CKupyna384>>>(kat::kKupynaKmac384)
        && VerifyTable<TKeyedDigest<T_DSTU7564_KMAC<CKupyna512>>>(kat::kKupynaKmac512);
}

bool CCryptTestDSTU88452019::Verify()
{
    return VerifyTable<TSymCipher<T_DSTU8845<Strumok256>>>(kat::kStrumok256)
        && VerifyTable<TSymCipher<T_DSTU8845<Strumok512>>>(kat::kStrumok512);
}

// One registered name covers three verifiers, each built as a fresh temporary. The wrap runs only
// once the cipher tables have passed, and the MAC only after the wrap; the single report line does
// not tell which of them failed.
bool CGOST2814789DataTest::Run()
{
    return CCryptTestGOST2814789().Verify() && CCryptWrapTestGost28147().Verify() && CMacTestGost28147().Verify();
}
bool CGOST3431195DataTest::Run() { return CHashTestGOST3431195().Verify(); }
bool CGOST3431195HMACDataTest::Run() { return CHMACTestGOST3431195().Verify(); }
// The KMAC is a test of its own, which lets the driver run it as a second step after this one for
// selectors 25 to 27.
bool CDSTU75642014DataTest::Run() { return CHashTestDSTU75642014().Verify(); }
bool CDSTU75642014KMACDataTest::Run() { return CKMacTestDSTU75642014().Verify(); }
bool CDSTU88452019DataTest::Run() { return CCryptTestDSTU88452019().Verify(); }

// The macro registers a class under its own spelling, which must equal the className string in
// selftest.cpp. After a rename on one side only, the lookup finds nothing: the full run reports
// the step as failed, while a chain ends without a line for it.
ORVANE_REGISTER_SELFTEST(CGOST2814789DataTest);
ORVANE_REGISTER_SELFTEST(CGOST3431195DataTest);
ORVANE_REGISTER_SELFTEST(CGOST3431195HMACDataTest);
ORVANE_REGISTER_SELFTEST(CDSTU75642014DataTest);
ORVANE_REGISTER_SELFTEST(CDSTU75642014KMACDataTest);
ORVANE_REGISTER_SELFTEST(CDSTU88452019DataTest);
