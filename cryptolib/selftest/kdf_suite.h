/*
 * Declares the self-tests for key derivation and for the password-based MAC and encryption
 * schemes. Verifiers check the tables, and each IVerifyDataTest class runs one verifier and
 * returns its result.
 */
#pragma once
#include "selftest/framework.h"
#include "selftest/selftest.h"

class CKDFTestKDF1 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

class CKDFTestKDF2 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

class CKDFTestKDF3 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

class CPBKDFTestPBKDF1 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

/* Its Verify needs two tables to pass, one for each underlying HMAC; the second is skipped if the
   first fails. */
class CPBKDFTestPBKDF2 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

class CPBKDFTestPBKDFUAPfx : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

/* PBMAC1 derives a key from the password and then computes a MAC, so a wrong derivation fails here
   as well. */
class CPBMACTestPBMAC1 : public TPBMACVerifier<4096> {
public:
    bool Verify() override;
};

/* PBES2 likewise joins a key derivation with a cipher. */
class CPBESTestPBES2 : public TPBESVerifier<4096> {
public:
    bool Verify() override;
};

class CKDF1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CKDF2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CKDF3DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPBKDF1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPBKDF2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPBKDFUAPfxDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPBMAC1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CPBES2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
