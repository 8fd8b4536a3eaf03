/*
 * Declares a verifier for each kind of AES object and the one test that runs them all. The
 * verifiers take their table loop from framework templates, and each Verify override only picks
 * which implementations meet which tables.
 */
#pragma once
#include "common/memaligner.h"
#include "hash/msg_digest.h"
#include "mac/block_macs.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"
#include "symmetric/aes.h"
#include "symmetric/gcm.h"
#include "symmetric/modes.h"
#include "symmetric/symcipher.h"

class CCryptTestAes : public TCryptVerifier<128>, public TMemAligner16 {
public:
    bool Verify() override;
};

class CMacTestAes : public TMacVerifier<16>, public TMemAligner16 {
public:
    bool Verify() override;
};

class CCCMCryptTestAes : public TCCMCryptVerifier<128>, public TMemAligner16 {
public:
    bool Verify() override;
};

class GCMCryptTestAes : public TGCMCryptVerifier<128>, public TMemAligner16 {
public:
    bool Verify() override;
};

class CAESDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
