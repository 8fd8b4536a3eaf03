// PBKDF2 of PKCS #5 v2 over HMAC-SHA-1 and HMAC-GOST 34.311-95, through the factory only.
#include "selftest/kdf_suite.h"

#include "selftest/kat_tables.h"

bool CPBKDFTestPBKDF2::Verify() { return VerifyTableAPI(kat::kPbkdf2Sha1) && VerifyTableAPI(kat::kPbkdf2Gost34311); }

bool CPBKDF2DataTest::Run() { return CPBKDFTestPBKDF2().Verify(); }

ORVANE_REGISTER_SELFTEST(CPBKDF2DataTest);
