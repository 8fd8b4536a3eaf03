/*
 * Declares the self-test class that runs the Ed25519 and Ed448 records.
 */
#pragma once
#include "selftest/pk_records.h"
#include "selftest/selftest.h"

class CRFC8032DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
