// KDF1, KDF2 and KDF3 over SHA-1, PBKDF1 of PKCS #5 v1 over SHA-1, and PBKDF2 of PKCS #5 v2 over
// HMAC-SHA-1 and HMAC-GOST 34.311-95, and the PFX MAC-key derivation of the key containers over
// GOST 34.311-95; PBMAC1 and PBES2 with the GOST algorithms of the key containers. All through
// the factories only.
#include "selftest/kdf_suite.h"

#include "selftest/kat_tables.h"

bool CKDFTestKDF1::Verify() { return VerifyTableAPI(kat::kKdf1Sha1); }
bool CKDFTestKDF2::Verify() { return VerifyTableAPI(kat::kKdf2Sha1); }
bool CKDFTestKDF3::Verify() { return VerifyTableAPI(kat::kKdf3Sha1); }
bool CPBKDFTestPBKDF1::Verify() { return VerifyTableAPI(kat::kPbkdf1Sha1); }
bool CPBKDFTestPBKDF2::Verify() { return VerifyTableAPI(kat::kPbkdf2Sha1) && VerifyTableAPI(kat::kPbkdf2Gost34311); }
bool CPBKDFTestPBKDFUAPfx::Verify() { return VerifyTableAPI(kat::kPbkdfUaPfxGost34311); }
bool CPBMACTestPBMAC1::Verify() { return VerifyTableAPI(kat::kPbmac1Gost); }
bool CPBESTestPBES2::Verify() { return VerifyTableAPI(kat::kPbes2Gost); }

bool CKDF1DataTest::Run() { return CKDFTestKDF1().Verify(); }
bool CKDF2DataTest::Run() { return CKDFTestKDF2().Verify(); }
bool CKDF3DataTest::Run() { return CKDFTestKDF3().Verify(); }
bool CPBKDF1DataTest::Run() { return CPBKDFTestPBKDF1().Verify(); }
bool CPBKDF2DataTest::Run() { return CPBKDFTestPBKDF2().Verify(); }
bool CPBKDFUAPfxDataTest::Run() { return CPBKDFTestPBKDFUAPfx().Verify(); }
bool CPBMAC1DataTest::Run() { return CPBMACTestPBMAC1().Verify(); }
bool CPBES2DataTest::Run() { return CPBESTestPBES2().Verify(); }

ORVANE_REGISTER_SELFTEST(CKDF1DataTest);
ORVANE_REGISTER_SELFTEST(CKDF2DataTest);
ORVANE_REGISTER_SELFTEST(CKDF3DataTest);
ORVANE_REGISTER_SELFTEST(CPBKDF1DataTest);
ORVANE_REGISTER_SELFTEST(CPBKDF2DataTest);
ORVANE_REGISTER_SELFTEST(CPBKDFUAPfxDataTest);
ORVANE_REGISTER_SELFTEST(CPBMAC1DataTest);
ORVANE_REGISTER_SELFTEST(CPBES2DataTest);
