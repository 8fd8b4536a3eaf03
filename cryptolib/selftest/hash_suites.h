/*
 * Declares the hash and HMAC self-tests in two layers: verifiers whose Verify checks known-answer
 * tables, and IVerifyDataTest classes whose Run returns the result of one verifier.
 */
#pragma once
#include "hash/hmac.h"
#include "hash/msg_digest.h"
#include "hash/sha.h"
#include "hash/sha3.h"
#include "selftest/framework.h"
#include "selftest/selftest.h"

/* 20 equals the SHA-1 digest length in bytes. */
class CHashTestSHA1 : public THashVerifier<20> {
public:
    bool Verify() override;
};

class CHashTestSHA2 : public THashVerifier<64> {
public:
    bool Verify() override;
};

class CHashTestSHA3 : public THashVerifier<64> {
public:
    bool Verify() override;
};

class CHMACTestSHA1 : public TMacVerifier<20> {
public:
    bool Verify() override;
};

class CSHA1DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CSHA2DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CSHA3DataTest : public IVerifyDataTest {
public:
    bool Run() override;
};

class CSHA1HMACDataTest : public IVerifyDataTest {
public:
    bool Run() override;
};
