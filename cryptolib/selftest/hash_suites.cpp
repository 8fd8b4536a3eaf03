// SHA-1, SHA-2, SHA-3 and SHAKE (FIPS 180-4, FIPS 202) and HMAC-SHA-1 (RFC 2202).
#include "selftest/hash_suites.h"

#include "selftest/kat_tables.h"

bool CHashTestSHA1::Verify() { return VerifyTable<THash<CSHA160>>(kat::kSha1); }

bool CHashTestSHA2::Verify()
{
    // The && chain stops at the first table that fails, so later tables stay unrun after a
    // failure. SHA-512/224 and SHA-512/256 need tables of their own because they start from other
    // initial values than SHA-512 and are not its plain truncations.
    return VerifyTable<THash<CSHA224>>(kat::kSha224) && VerifyTable<THash<CSHA256>>(kat::kSha256)
        && VerifyTable<THash<CSHA384>>(kat::kSha384) && VerifyTable<THash<CSHA512>>(kat::kSha512)
        && VerifyTable<THash<CSHA512_224>>(kat::kSha512_224) && VerifyTable<THash<CSHA512_256>>(kat::kSha512_256);
}

bool CHashTestSHA3::Verify()
{
    // SHAKE pads its input with another domain suffix than SHA-3, so passing SHA-3 tables would
    // not prove the SHAKE ones.
    return VerifyTable<THash<CSHA3_224>>(kat::kSha3_224) && VerifyTable<THash<CSHA3_256>>(kat::kSha3_256)
        && VerifyTable<THash<CSHA3_384>>(kat::kSha3_384) && VerifyTable<THash<CSHA3_512>>(kat::kSha3_512)
        && VerifyTable<THash<CSHAKE_128>>(kat::kShake128) && VerifyTable<THash<CSHAKE_256>>(kat::kShake256);
}

bool CHMACTestSHA1::Verify() { return VerifyTable<TKeyedDigest<THMAC<CSHA160>>>(kat::kHmacSha1); }

// The verifier is a temporary that lives for this one call, so a repeated Run starts from a new
// object.
bool CSHA1DataTest::Run() { return CHashTestSHA1().Verify(); }
bool CSHA2DataTest::Run() { return CHashTestSHA2().Verify(); }
bool CSHA3DataTest::Run() { return CHashTestSHA3().Verify(); }
bool CSHA1HMACDataTest::Run() { return CHMACTestSHA1().Verify(); }

ORVANE_REGISTER_SELFTEST(CSHA1DataTest);
ORVANE_REGISTER_SELFTEST(CSHA2DataTest);
ORVANE_REGISTER_SELFTEST(CSHA3DataTest);
ORVANE_REGISTER_SELFTEST(CSHA1HMACDataTest);
