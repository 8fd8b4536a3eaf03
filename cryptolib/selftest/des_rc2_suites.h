/*
 * Declares the DES, triple DES and RC2 checks in two layers: verifiers that fix a record kind and
 * a work area size, and test classes that offer a plain Run.
 */
#pragma once
// DES (SP 800-17, FIPS 81, FIPS 113), triple DES (SP 800-67) and RC2 (RFC 2268 form).
#include "hash/msg_digest.h"
#include "mac/block_macs.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"
#include "symmetric/des.h"
#include "symmetric/modes.h"
#include "symmetric/rc2.h"
#include "symmetric/symcipher.h"

// One spare block must fit beside the data, so with 8-byte DES blocks a record brings at most 56
// bytes.
class CCryptTestDES : public TCryptVerifier<64> {
public:
    bool Verify() override;
};

class CMacTestDES : public TMacVerifier<8> {
public:
    bool Verify() override;
};

class CCryptTestTDES : public TCryptVerifier<64> {
public:
    bool Verify() override;
};

class CMacTestTDES : public TMacVerifier<8> {
public:
    bool Verify() override;
};

class CCryptTestRC2 : public TCryptVerifier<64> {
public:
    bool Verify() override;
};

class CDESDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CTDESDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CRC2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
