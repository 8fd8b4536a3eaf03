/*
 * Declares the RSA signature and encryption tests behind the common Run interface, through which
 * the driver builds them by registered name and runs them.
 */
#pragma once
#include "selftest/pk_records.h"
#include "selftest/selftest.h"

class CRSA1SDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CRSA2SDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CRSAPSSDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CRSAOAEPDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CRSAEPKCS115DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
