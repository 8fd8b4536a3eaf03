/*
 * Declares the two static key agreement self-tests, whose Run methods go through tables of
 * vectors.
 */
#pragma once
#include "selftest/pk_records.h"
#include "selftest/selftest.h"

class CEdCKASDH1StaticDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CECKASDH1StaticDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
