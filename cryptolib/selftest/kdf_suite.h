#pragma once
#include "selftest/framework.h"
#include "selftest/selftest.h"

class CPBKDFTestPBKDF2 : public TKDFVerifier<256> {
public:
    bool Verify() override;
};

class CPBKDF2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
