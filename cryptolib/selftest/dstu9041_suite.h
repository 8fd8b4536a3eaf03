/*
 * Declares the self-test class that runs the DSTU 9041 encryption records.
 */
#pragma once
#include "selftest/pk_records.h"
#include "selftest/selftest.h"

class CDSTU9041EDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
