/*
 * Declares the GOST and DSTU tests in two layers. Verifier classes override Verify to walk vector
 * tables; the IVerifyDataTest classes override Run to build those verifiers as temporaries and
 * pass on their answer. The driver reaches only the second layer, by registered class name, so a
 * new verifier takes effect only once some Run calls it.
 */
#pragma once
// The suites of the national algorithms: GOST 28147-89, GOST 34.311-95, DSTU 7564 (Kupyna), DSTU 8845 (Strumok).
#include "hash/gost34311.h"
#include "hash/hmac.h"
#include "hash/kupyna.h"
#include "hash/msg_digest.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"
#include "selftest/wrap_kind.h"
#include "mac/block_macs.h"
#include "mac/hash_macs.h"
#include "symmetric/gost28147_modes.h"
#include "symmetric/modes.h"
#include "symmetric/strumok_objects.h"
#include "symmetric/symcipher.h"

class CCryptTestGOST2814789 : public TCryptVerifier<64> {
public:
    bool Verify() override;
};

// Has a different base from the cipher verifier above, since its records are checked through the
// factory-made object alone.
class CCryptWrapTestGost28147 : public TCryptWrapSimpleVerifier<64> {
public:
    bool Verify() override;
};

class CMacTestGost28147 : public TMacVerifier<8> {
public:
    bool Verify() override;
};

class CGOST2814789DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CHashTestGOST3431195 : public THashVerifier<32> {
public:
    bool Verify() override;
};

class CHMACTestGOST3431195 : public TMacVerifier<32> {
public:
    bool Verify() override;
};

class CGOST3431195HMACDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CHashTestDSTU75642014 : public THashVerifier<64> {
public:
    bool Verify() override;
};

class CKMacTestDSTU75642014 : public TMacVerifier<64> {
public:
    bool Verify() override;
};

// Reached only through selectors 25 to 27; the full suite has no step for it.
class CDSTU75642014KMACDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CCryptTestDSTU88452019 : public TCryptVerifier<1024> {
public:
    bool Verify() override;
};

class CGOST3431195DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CDSTU75642014DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CDSTU88452019DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
