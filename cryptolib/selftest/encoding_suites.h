/*
 * Declares the encoding checks in two layers: each verifier picks a record kind and a buffer size
 * and walks its tables, and each test class builds one such verifier on its Run and returns its
 * verdict. The size is the room in bytes for one direction, so 256 admits encoded blocks of up to
 * 2048 bits.
 */
#pragma once
#include "selftest/emsr_kind.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"

class CEMSATestEMSA1 : public TEMSAVerifier<256> {
public:
    bool Verify() override;
};

class CEMSATestEMSA2 : public TEMSAVerifier<256> {
public:
    bool Verify() override;
};

class CEMSATestEMSA3 : public TEMSAVerifier<256> {
public:
    bool Verify() override;
};

class CEMSATestEMSA4 : public TEMSAVerifier<256> {
public:
    bool Verify() override;
};

/* Twice the room of the signature encodings: blocks of up to 512 bytes, or 4096 bits. */
class CEMETestEME2 : public TEMEVerifier<512> {
public:
    bool Verify() override;
};

class CEMSRTestEMSR1 : public TEMSRVerifier<256> {
public:
    bool Verify() override;
};

class CEMSRTestEMSR3 : public TEMSRVerifier<256> {
public:
    bool Verify() override;
};

class CEMETestEME1 : public TEMEVerifier<256> {
public:
    bool Verify() override;
};

/* A longer table entry than 128 bytes fails its record instead of overrunning the buffer. */
class CEMETestDSTU90412020 : public TEMEVerifier<128> {
public:
    bool Verify() override;
};

class CEMSA1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMSA2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMSA3DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMSA4DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEME2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEME1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMEDSTU90412020DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMSR1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CEMSR3DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
