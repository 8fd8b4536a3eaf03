/*
 * Declares four verifiers, for cipher modes, MACs, CCM and GCM, and the one test that runs them in
 * turn.
 */
#pragma once
// DSTU 7624 (Kalyna): the standard's examples over the five variants.
#include "hash/msg_digest.h"
#include "mac/kalyna_macs.h"
#include "selftest/aead_kinds.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"
#include "symmetric/kalyna_objects.h"

class CCryptTestDSTU76242014 : public TCryptVerifier<1024> {
public:
    bool Verify() override;
};

class CMacTestDSTU76242014 : public TMacVerifier<64> {
public:
    bool Verify() override;
};

// CCM computes its tag over the plaintext.
class CCCMTestDSTU76242014 : public TMacCryptVerifier<64> {
public:
    bool Verify() override;
};

// GCM computes its tag over the ciphertext, so the base class differs from the CCM one.
class CGCMTestDSTU76242014 : public TCryptMacVerifier<64> {
public:
    bool Verify() override;
};

class CDSTU76242014DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
