/*
 * Declares three verifiers, for the stream cipher, the AEAD and the MAC, and one test for each
 * that returns its result. The AEAD uses the same verifier template as the plain cipher, with 512
 * in place of 1024.
 */
#pragma once
#include "hash/msg_digest.h"
#include "mac/hash_macs.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"
#include "symmetric/chacha20_objects.h"
#include "symmetric/symcipher.h"

class CCryptTestCHACHA20 : public TCryptVerifier<1024> {
public:
    bool Verify() override;
};

class CAEADTestChacha20Poly1305 : public TCryptVerifier<512> {
public:
    bool Verify() override;
};

class CMacTestPoly1305 : public TMacVerifier<16> {
public:
    bool Verify() override;
};

class CCHACHA20DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CAEAD_CHACHA20_POLY1305DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPOLY1305CDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
