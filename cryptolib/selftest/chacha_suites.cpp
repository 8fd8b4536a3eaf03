// ChaCha20, ChaCha20-Poly1305 and Poly1305 (RFC 8439).
#include "selftest/chacha_suites.h"

#include "selftest/kat_tables.h"

bool CCryptTestCHACHA20::Verify() { return VerifyTable<TSymCipher<T_ChaCha20_CTR>>(kat::kChaCha20); }

// The AEAD is checked as a single cipher object, so it needs no separate MAC type.
bool CAEADTestChacha20Poly1305::Verify()
{
    return VerifyTable<TSymCipher<T_AEAD_ChaCha20_Poly1305>>(kat::kChaCha20Poly1305);
}

bool CMacTestPoly1305::Verify() { return VerifyTable<TKeyedDigest<CPoly1305Mac>>(kat::kPoly1305); }

// The temporary verifier lives until the full expression ends, so Verify completes before it is
// destroyed.
bool CCHACHA20DataTest::Run() { return CCryptTestCHACHA20().Verify(); }
bool CAEAD_CHACHA20_POLY1305DataTest::Run() { return CAEADTestChacha20Poly1305().Verify(); }
bool CPOLY1305CDataTest::Run() { return CMacTestPoly1305().Verify(); }

// Three registrations keep the results apart: one test's failure is not folded into another's.
ORVANE_REGISTER_SELFTEST(CCHACHA20DataTest);
ORVANE_REGISTER_SELFTEST(CAEAD_CHACHA20_POLY1305DataTest);
ORVANE_REGISTER_SELFTEST(CPOLY1305CDataTest);
