/*
 * Declares one self-test class for each elliptic-curve signature family, DSTU 4145, ECDSA and
 * ECGDSA, all run through IVerifyDataTest.
 */
#pragma once
#include "selftest/pk_records.h"
#include "selftest/selftest.h"

class CDSTU41452002DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CECDSADataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CECGDSADataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
