#pragma once
// Records and vector routines of the public-key known-answer families. Unlike the symmetric
// kinds these have no test class: each family's Run walks its tables and hands every record
// to one routine, which drives the library's factories, compares every output and answers
// pass or fail. Whatever an operation draws at random comes from the replaying test
// generator, loaded from the record; numbers are little-endian, RFC 8032 and RFC 7748
// values as published.
#include "selftest/framework.h"

#include <cstdint>
#include <initializer_list>

struct SECSignTestVector {
    uint32_t ParamCount;
    const STestParam* Params; // the curve, item by item (SetSpecParam of ec/params/commonparams.h)
    uint32_t Size;
    uint32_t PrivateKeyLen;
    const uint8_t* PrivateKey;
    uint32_t PublicXLen;
    const uint8_t* PublicX;
    uint32_t PublicYLen;
    const uint8_t* PublicY;
    uint32_t CompressedLen;
    const uint8_t* Compressed;
    uint32_t KeySeedLen;
    const uint8_t* KeySeed; // what key generation draws: d^-1 mod n
    uint32_t SignSeedLen;
    const uint8_t* SignSeed; // what one signature draws
    uint32_t HashLen;
    const uint8_t* Hash; // the digest reversed
    uint32_t RLen;
    const uint8_t* R;
    uint32_t SLen;
    const uint8_t* S;
    uint32_t SignatureLen;
    const uint8_t* Signature; // r then s, each in half of SignatureLen
};

// RSA signatures and encryption. A record generates its key from P and Q when both are
// given (key generation draws each prime's candidate, then one witness per round), and
// loads n and d otherwise.
struct SRSATestVector {
    uint32_t ParamCount;
    const STestParam* Params; // encoding items (salt, seed, padding string)
    uint32_t Size;
    uint32_t PLen;
    const uint8_t* P;
    uint32_t QLen;
    const uint8_t* Q;
    uint32_t PrivateExponentLen;
    const uint8_t* PrivateExponent;
    uint32_t ModulusLen;
    const uint8_t* Modulus;
    uint32_t PublicExponentLen;
    const uint8_t* PublicExponent;
    uint32_t RngAlgId;
    uint32_t Precompute;
    uint32_t ParallelType;
    uint32_t MemAlgId;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t ExpectedLen;
    const uint8_t* Expected; // signature or ciphertext
};

struct SEdDSATestVector {
    uint32_t ParamCount;
    const STestParam* Params; // variant and context, for signer and verifier alike
    uint32_t Size;
    uint32_t PrivateKeyLen;
    const uint8_t* PrivateKey;
    uint32_t PublicKeyLen;
    const uint8_t* PublicKey;
    uint32_t SeedLen;
    const uint8_t* Seed;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t SignatureLen;
    const uint8_t* Signature;
};

struct SECKASTestVector {
    uint32_t ParamCount;
    const STestParam* Params; // the curve
    uint32_t Size;
    uint32_t PrivateKeyLen;
    const uint8_t* PrivateKey;
    uint32_t PublicXTag;
    uint32_t PublicXLen;
    const uint8_t* PublicX;
    uint32_t PublicYTag;
    uint32_t PublicYLen;
    const uint8_t* PublicY;
    uint32_t PeerXTag;
    uint32_t PeerXLen;
    const uint8_t* PeerX;
    uint32_t PeerYTag;
    uint32_t PeerYLen;
    const uint8_t* PeerY;
    uint32_t Flag0;
    uint32_t Flag4;
    uint32_t SharedLen;
    const uint8_t* Shared;
};

struct SEdCKASTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t Size;
    uint32_t PrivateKeyLen;
    const uint8_t* PrivateKey;
    uint32_t PublicKeyTag;
    uint32_t PublicKeyLen;
    const uint8_t* PublicKey;
    uint32_t PeerKeyTag;
    uint32_t PeerKeyLen;
    const uint8_t* PeerKey;
    uint32_t SharedLen;
    const uint8_t* Shared;
};

struct SDSTU9041TestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t Size;
    uint32_t PrivateKeyLen;
    const uint8_t* PrivateKey;
    uint32_t PublicXLen;
    const uint8_t* PublicX;
    uint32_t PublicYLen;
    const uint8_t* PublicY;
    uint32_t SeedLen;
    const uint8_t* Seed; // the encryption's ephemeral draw
    uint32_t MemAlgId;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t EncodedLen;
    const uint8_t* Encoded;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// Generator identifiers of the public-key records.
constexpr uint32_t kTestRngAlgId = 0x070F0062; // replays its seed
constexpr uint32_t kGostRngAlgId = 0x07001060; // GOST 34.311-95, seeded from the entropy source

// The vector routines; each catches everything it throws, releases what it made and answers.
bool VerifyECSignatureVector(AlgId algId, const SECSignTestVector& v);
bool VerifyRSASignatureVector(AlgId algId, const SRSATestVector& v);
bool VerifyRSAEncryptionVector(AlgId algId, const SRSATestVector& v);
bool VerifyEdDSAVector(AlgId algId, const SEdDSATestVector& v);
bool VerifyECKASVector(AlgId algId, const SECKASTestVector& v);
bool VerifyEdCKASVector(AlgId algId, const SEdCKASTestVector& v);
bool VerifyDSTU9041Vector(AlgId algId, const SDSTU9041TestVector& v);

// Every record of every table, in order, through one routine; false at the first failure.
template <class V>
bool runPkTables(bool (*routine)(AlgId, const V&), std::initializer_list<TKatTable<V>> tables)
{
    for (const TKatTable<V>& t : tables)
        for (uint32_t i = 0; i < t.count; ++i)
            if (!routine(t.algId, t.records[i]))
                return false;
    return true;
}
