// The signature encodings EMSA1 to EMSA4, the message-recovery encodings EMSR1 and EMSR3 and
// the encryption encodings EME1, OAEP and that of DSTU 9041, through the factory only; salts,
// seeds and padding strings come from parameter items, so every encoding is deterministic here.
#include "selftest/encoding_suites.h"

#include "selftest/kat_tables.h"
#include "selftest/sym_kat_tables.h"

bool CEMSATestEMSA1::Verify() { return VerifyTableAPI(kat::kEmsa1Sha1); }
bool CEMSATestEMSA2::Verify() { return VerifyTableAPI(kat::kEmsa2Sha1); }
bool CEMSATestEMSA3::Verify() { return VerifyTableAPI(kat::kEmsa3Sha1); }
bool CEMSATestEMSA4::Verify() { return VerifyTableAPI(kat::kEmsa4Sha1); }
bool CEMETestEME2::Verify() { return VerifyTableAPI(kat::kEme2Sha1); }

bool CEMSRTestEMSR1::Verify() { return VerifyTableAPI(kat::kEmsr1Sha256); }
bool CEMSRTestEMSR3::Verify() { return VerifyTableAPI(kat::kEmsr3Sha1); }
bool CEMETestEME1::Verify() { return VerifyTableAPI(kat::kEme1); }
bool CEMETestDSTU90412020::Verify()
{
    return VerifyTableAPI(kat::kEmeDstu9041_256) && VerifyTableAPI(kat::kEmeDstu9041_384)
        && VerifyTableAPI(kat::kEmeDstu9041_512);
}

bool CEMSA1DataTest::Run() { return CEMSATestEMSA1().Verify(); }
bool CEMSA2DataTest::Run() { return CEMSATestEMSA2().Verify(); }
bool CEMSA3DataTest::Run() { return CEMSATestEMSA3().Verify(); }
bool CEMSA4DataTest::Run() { return CEMSATestEMSA4().Verify(); }
bool CEME2DataTest::Run() { return CEMETestEME2().Verify(); }
bool CEMSR1DataTest::Run() { return CEMSRTestEMSR1().Verify(); }
bool CEMSR3DataTest::Run() { return CEMSRTestEMSR3().Verify(); }
bool CEME1DataTest::Run() { return CEMETestEME1().Verify(); }
bool CEMEDSTU90412020DataTest::Run() { return CEMETestDSTU90412020().Verify(); }

ORVANE_REGISTER_SELFTEST(CEMSA1DataTest);
ORVANE_REGISTER_SELFTEST(CEMSA2DataTest);
ORVANE_REGISTER_SELFTEST(CEMSA3DataTest);
ORVANE_REGISTER_SELFTEST(CEMSA4DataTest);
ORVANE_REGISTER_SELFTEST(CEME2DataTest);
ORVANE_REGISTER_SELFTEST(CEMSR1DataTest);
ORVANE_REGISTER_SELFTEST(CEMSR3DataTest);
ORVANE_REGISTER_SELFTEST(CEME1DataTest);
ORVANE_REGISTER_SELFTEST(CEMEDSTU90412020DataTest);
