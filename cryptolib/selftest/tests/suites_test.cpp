// Every suite passes, and a copy of each of its tables with one flipped expected byte fails.
#include "selftest/aes_suite.h"
#include "selftest/chacha_suites.h"
#include "selftest/des_rc2_suites.h"
#include "selftest/hash_suites.h"
#include "selftest/kalyna_suite.h"
#include "selftest/encoding_suites.h"
#include "selftest/kdf_suite.h"
#include "selftest/kat_tables.h"
#include "selftest/national_suites.h"
#include "selftest/sym_kat_tables.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Opens up VerifyTable, VerifyTableAPI and VerifyAPI for tables chosen by the test. Verify is
// overridden only to complete the class; no test here calls it. N is passed to the base unchanged
// and is picked for each table in allTables.
template <class V, uint32_t N>
class Walker : public TKatVerifier<V, N> {
public:
    bool Verify() override { return true; }
};

// One overload for each record type. Each copies the expected bytes into the caller's vector,
// points the record at that copy and returns the byte to change, so the built-in table is never
// written. The record keeps a raw pointer, so the vector must outlive every use of the record and
// must not be resized. The expected field must not be empty, since the position is worked out from
// its size.
uint8_t* flipTarget(SCryptTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    // The last byte, index 15 of a 16-byte result: a compare that ends early would let the flip
    // through.
    return copy.data() + copy.size() - 1;
}
// Takes the tag and not the ciphertext, so the flip is found only if the tag itself is compared.
uint8_t* flipTarget(SGCMTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Tag, v.Tag + v.TagLen);
    v.Tag = copy.data();
    // A byte in the middle: index 8 for a 16-byte tag.
    return copy.data() + copy.size() / 2;
}
// The length comes from MacLen, so a truncated MAC is copied at its stored length and no byte
// beyond it is touched.
uint8_t* flipTarget(SMacTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.MacLen);
    v.Expected = copy.data();
    // The first byte, which is present whatever length the MAC is cut to.
    return copy.data();
}
uint8_t* flipTarget(SKDFTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    // The end of the derived output, so the compare has to cover the full requested length and not
    // just its start.
    return copy.data() + copy.size() - 1;
}
uint8_t* flipTarget(SHashTestVector& v, std::vector<uint8_t>& copy)
{
    // Digest lengths are in bytes, unlike the message lengths in the same record, which are in
    // bits.
    copy.assign(v.Expected, v.Expected + v.DigestLen);
    v.Expected = copy.data();
    return copy.data() + copy.size() - 1;
}

uint8_t* flipTarget(SPBMACTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.MacLen);
    v.Expected = copy.data();
    // The last byte of the stored MAC, so the full MacLen must be compared.
    return copy.data() + copy.size() - 1;
}

// The last ciphertext byte: the compare covers the tail of a length that is no whole block.
uint8_t* flipTarget(SPBESTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    return copy.data() + copy.size() - 1;
}

// For the signature encodings the first byte is changed, so the compare has to start at the very
// beginning of the encoded block.
uint8_t* flipTarget(SEMSATestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    return copy.data();
}

uint8_t* flipTarget(SCryptWrapTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    // A byte in the middle of the wrapped key, away from both ends: index 22 if the output is 44
    // bytes long.
    return copy.data() + copy.size() / 2;
}

uint8_t* flipTarget(SEMSRTestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    // The last byte of the encoded block, so the compare must run to its end.
    return copy.data() + copy.size() - 1;
}

uint8_t* flipTarget(SEMETestVector& v, std::vector<uint8_t>& copy)
{
    copy.assign(v.Expected, v.Expected + v.ExpectedLen);
    v.Expected = copy.data();
    // The first byte of the encoded block, so leading bytes cannot be left out of the compare.
    return copy.data();
}

// CCM: a tag byte, which the MAC half compares and the counter half carries.
uint8_t* flipTarget(SMacCryptTestVector& v, std::vector<uint8_t>& copy)
{
    // Only the tag is repointed; the record's other fields still refer to the built-in data.
    copy.assign(v.Tag, v.Tag + v.TagLen);
    v.Tag = copy.data();
    return copy.data() + copy.size() - 1;
}

// GCM: the last ciphertext byte, which the counter half compares and the tag covers.
uint8_t* flipTarget(SCryptMacTestVector& v, std::vector<uint8_t>& copy)
{
    // The tag is left as stored, so tag and ciphertext no longer belong together.
    copy.assign(v.Encrypted, v.Encrypted + v.EncryptedLen);
    v.Encrypted = copy.data();
    return copy.data() + copy.size() - 1;
}

// The counterpart of Walker for records that take two implementations, a MAC and a cipher, to
// check. Verify is again only there to complete the class.
template <class V, uint32_t N>
class DualWalker : public TDualKatVerifier<V, N> {
public:
    bool Verify() override { return true; }
};

// Does for a two-implementation table what runCopy does for the others: runs a copy of it, with
// one expected byte of the last record changed when flip is set. V can be deduced from the table,
// but the two implementations have to be named by the caller, MAC first.
template <class V, class MacImpl, class CipherImpl>
bool runDualCopy(const TKatTable<V>& t, bool flip)
{
    // A shallow copy: the records are new, but their pointers still lead to the built-in data.
    // Only the last record gets a field of its own, through flipTarget.
    std::vector<V> recs(t.records, t.records + t.count);
    // Declared outside the if because the changed record points into it until the walk is over.
    std::vector<uint8_t> expected;
    if (flip)
        *flipTarget(recs.back(), expected) ^= 0x10;
    auto w = std::make_unique<DualWalker<V, 64>>();
    // Keeps the algorithm identifier of the original, so the factory is asked for the same
    // algorithm as with the built-in table.
    const TKatTable<V> copy = {t.algId, recs.data(), uint32_t(recs.size())};
    // The factory run alone must fail as well as the walk that starts with the direct check.
    return w->template VerifyTable<MacImpl, CipherImpl>(copy) && w->VerifyAPI(t.algId, recs.back());
}

// Runs a copy of the table; with `flip`, one expected byte of its last record is changed.
template <class V, uint32_t N, class Impl>
bool runCopy(const TKatTable<V>& t, bool flip)
{
    // The records are copied but the bytes they point to are shared. Changing the last record
    // means every earlier one still has to pass before the walk reaches the flipped byte.
    std::vector<V> recs(t.records, t.records + t.count);
    std::vector<uint8_t> expected;
    // An XOR with a non-zero value changes the byte whatever it holds: 0x00 becomes 0x10 and 0x10
    // becomes 0x00. The table needs at least one record, since back() on an empty vector is
    // undefined.
    if (flip)
        *flipTarget(recs.back(), expected) ^= 0x10;
    auto w = std::make_unique<Walker<V, N>>();
    // Impl is void for families that are checked through the factory only, such as the KDF and
    // encoding tables. The branch must be settled at compile time, as VerifyTable has no
    // implementation type to work with in that case.
    if constexpr (std::is_void_v<Impl>)
        return w->VerifyTableAPI({t.algId, recs.data(), uint32_t(recs.size())});
    else
        return w->template VerifyTable<Impl>({t.algId, recs.data(), uint32_t(recs.size())});
}

// Hides the record and implementation types behind one function type, so that tables of every kind
// fit in a single vector and a single parameterised test.
struct TableCase {
    // Doubles as the test name, so it follows the GoogleTest rules: unique in the list, and made
    // of letters, digits and underscores. The pointer is kept as it is, so it must refer to a
    // string that lasts, as the literals in allTables do.
    const char* name;
    // Takes the flip flag: false runs an unchanged copy of the table, true one with a changed
    // byte.
    std::function<bool(bool)> run;
};

// GoogleTest finds this by argument-dependent lookup, which is why it sits in the same namespace
// as TableCase. Without it, a failure message would show the raw bytes of the struct.
void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

// The record type is spelled out at each call although it could be deduced, because Impl comes
// after it and cannot be. A record type that does not match the table is refused by the compiler.
template <class V, uint32_t N, class Impl>
TableCase entry(const char* name, const TKatTable<V>& t)
{
    // Captures the table by reference and runs nothing yet. That holds because the tables are
    // namespace-scope objects that outlive the test cases; a temporary table passed here would
    // dangle.
    return {name, [&t](bool flip) { return runCopy<V, N, Impl>(t, flip); }};
}

template <class V, class MacImpl, class CipherImpl>
TableCase dualEntry(const char* name, const TKatTable<V>& t)
{
    // The same deferred call for two implementations, with the same demand on the lifetime of the
    // table.
    return {name, [&t](bool flip) { return runDualCopy<V, MacImpl, CipherImpl>(t, flip); }};
}

// One entry for each table, not for each algorithm: an implementation with several tables appears
// several times under different names, as with Gost28147Ecb, Gost28147EcbA and Gost28147EcbPacked.
// A new table is covered by the flip test only once it has an entry here.
std::vector<TableCase> allTables()
{
    using namespace kat;
    // Each entry names the record type, the size for the verifier and the implementation used for
    // the direct check. Mode, cipher and key size in that type must agree with the table, or the
    // unchanged run fails. Entries with void, such as Gost28147Wrap, have no direct check, and
    // dualEntry takes the MAC type before the cipher type.
    return {
        entry<SCryptTestVector, 128, TSymCipher<T_ECB<CAes128>>>("AesEcb128", kAesEcb128),
        entry<SCryptTestVector, 128, TSymCipher<T_ECB<CAes256>>>("AesEcb256", kAesEcb256),
        entry<SCryptTestVector, 128, TSymCipher<T_OFB<CAes128>>>("AesOfb128", kAesOfb128),
        entry<SCryptTestVector, 128, TSymCipher<T_OFB<CAes256>>>("AesOfb256", kAesOfb256),
        entry<SCryptTestVector, 128, TSymCipher<T_CFB<CAes128>>>("AesCfb128", kAesCfb128),
        entry<SCryptTestVector, 128, TSymCipher<T_CFB<CAes256>>>("AesCfb256", kAesCfb256),
        entry<SCryptTestVector, 128, TSymCipher<T_CBC<CAes128>>>("AesCbc128", kAesCbc128),
        entry<SCryptTestVector, 128, TSymCipher<T_CBC<CAes256>>>("AesCbc256", kAesCbc256),
        entry<SCryptTestVector, 128, TSymCipher<T_CTR<CAes128>>>("AesCtr128", kAesCtr128),
        entry<SCryptTestVector, 128, TSymCipher<T_CTR<CAes256>>>("AesCtr256", kAesCtr256),
        entry<SMacTestVector, 16, TKeyedDigest<TMAC_CBC<CAes128>>>("AesCbcMac128", kAesCbcMac128),
        entry<SMacTestVector, 16, TKeyedDigest<TMAC_CBC<CAes256>>>("AesCbcMac256", kAesCbcMac256),
        entry<SMacTestVector, 16, TKeyedDigest<T_GMAC<CAes128>>>("AesGmac128", kAesGmac128),
        entry<SMacTestVector, 16, TKeyedDigest<T_GMAC<CAes256>>>("AesGmac256", kAesGmac256),
        entry<SGCMTestVector, 128, TSymCipher<T_GCM<CAes128>>>("AesGcm128", kAesGcm128),
        entry<SGCMTestVector, 128, TSymCipher<T_GCM<CAes192>>>("AesGcm192", kAesGcm192),
        entry<SGCMTestVector, 128, TSymCipher<T_GCM<CAes256>>>("AesGcm256", kAesGcm256),
        entry<SCryptTestVector, 1024, TSymCipher<T_ChaCha20_CTR>>("ChaCha20", kChaCha20),
        entry<SCryptTestVector, 512, TSymCipher<T_AEAD_ChaCha20_Poly1305>>("ChaCha20Poly1305", kChaCha20Poly1305),
        entry<SMacTestVector, 16, TKeyedDigest<CPoly1305Mac>>("Poly1305", kPoly1305),
        entry<SHashTestVector, 20, THash<CSHA160>>("Sha1", kSha1),
        entry<SHashTestVector, 64, THash<CSHA224>>("Sha224", kSha224),
        entry<SHashTestVector, 64, THash<CSHA256>>("Sha256", kSha256),
        entry<SHashTestVector, 64, THash<CSHA384>>("Sha384", kSha384),
        entry<SHashTestVector, 64, THash<CSHA512>>("Sha512", kSha512),
        entry<SHashTestVector, 64, THash<CSHA512_224>>("Sha512_224", kSha512_224),
        entry<SHashTestVector, 64, THash<CSHA512_256>>("Sha512_256", kSha512_256),
        entry<SHashTestVector, 64, THash<CSHA3_224>>("Sha3_224", kSha3_224),
        entry<SHashTestVector, 64, THash<CSHA3_256>>("Sha3_256", kSha3_256),
        entry<SHashTestVector, 64, THash<CSHA3_384>>("Sha3_384", kSha3_384),
        entry<SHashTestVector, 64, THash<CSHA3_512>>("Sha3_512", kSha3_512),
        entry<SHashTestVector, 64, THash<CSHAKE_128>>("Shake128", kShake128),
        entry<SHashTestVector, 64, THash<CSHAKE_256>>("Shake256", kShake256),
        entry<SMacTestVector, 20, TKeyedDigest<THMAC<CSHA160>>>("HmacSha1", kHmacSha1),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CDes>>>("DesEcb", kDesEcb),
        entry<SCryptTestVector, 64, TSymCipher<T_CFB<CDes>>>("DesCfb", kDesCfb),
        entry<SCryptTestVector, 64, TSymCipher<T_CBC<CDes>>>("DesCbc", kDesCbc),
        entry<SMacTestVector, 8, TKeyedDigest<TMAC_CBC<CDes>>>("DesMac", kDesMac),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CTripleDes>>>("TdesEcb", kTdesEcb),
        entry<SCryptTestVector, 64, TSymCipher<T_CBC<CRC2>>>("Rc2Cbc", kRc2Cbc),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CGOST2814789>>>("Gost28147Ecb", kGost28147Ecb),
        entry<SCryptTestVector, 64, TSymCipher<T_CFB<CGOST2814789>>>("Gost28147Cfb", kGost28147Cfb),
        entry<SCryptTestVector, 1024, TSymCipher<T_ECB<Kalyna128_128>>>("KalynaEcb128_128", kKalynaEcb128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_ECB<Kalyna128_256>>>("KalynaEcb128_256", kKalynaEcb128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_ECB<Kalyna256_256>>>("KalynaEcb256_256", kKalynaEcb256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_ECB<Kalyna256_512>>>("KalynaEcb256_512", kKalynaEcb256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_ECB<Kalyna512_512>>>("KalynaEcb512_512", kKalynaEcb512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_OFB<Kalyna128_128>>>("KalynaOfb128_128", kKalynaOfb128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_OFB<Kalyna256_256>>>("KalynaOfb256_256", kKalynaOfb256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_OFB<Kalyna256_512>>>("KalynaOfb256_512", kKalynaOfb256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_OFB<Kalyna512_512>>>("KalynaOfb512_512", kKalynaOfb512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_CBC<Kalyna128_128>>>("KalynaCbc128_128", kKalynaCbc128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_CBC<Kalyna256_256>>>("KalynaCbc256_256", kKalynaCbc256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_CBC<Kalyna256_512>>>("KalynaCbc256_512", kKalynaCbc256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_CBC<Kalyna512_512>>>("KalynaCbc512_512", kKalynaCbc512_512),
        entry<SCryptTestVector, 1024, TSymCipher<KalynaCfb<Kalyna128_128>>>("KalynaCfb128_128", kKalynaCfb128_128),
        entry<SCryptTestVector, 1024, TSymCipher<KalynaCfb<Kalyna256_512>>>("KalynaCfb256_512", kKalynaCfb256_512),
        entry<SCryptTestVector, 1024, TSymCipher<KalynaCfb<Kalyna512_512>>>("KalynaCfb512_512", kKalynaCfb512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>("KalynaCtr128_128", kKalynaCtr128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_XTS<Kalyna128_128>>>("KalynaXts128_128", kKalynaXts128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_XTS<Kalyna128_256>>>("KalynaXts128_256", kKalynaXts128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_XTS<Kalyna256_256>>>("KalynaXts256_256", kKalynaXts256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_XTS<Kalyna256_512>>>("KalynaXts256_512", kKalynaXts256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_XTS<Kalyna512_512>>>("KalynaXts512_512", kKalynaXts512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW<Kalyna128_128>>>("KalynaKw128_128", kKalynaKw128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW<Kalyna128_256>>>("KalynaKw128_256", kKalynaKw128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW<Kalyna256_256>>>("KalynaKw256_256", kKalynaKw256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW<Kalyna256_512>>>("KalynaKw256_512", kKalynaKw256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW<Kalyna512_512>>>("KalynaKw512_512", kKalynaKw512_512),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna128_128>>>("KalynaMac128_128", kKalynaMac128_128),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna512_512>>>("KalynaMac512_512", kKalynaMac512_512),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_GMAC<Kalyna128_256>>>("KalynaGmac128_256", kKalynaGmac128_256),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_256>>>("KalynaGmac256_256", kKalynaGmac256_256),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_512>>>("KalynaGmac256_512", kKalynaGmac256_512),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_GMAC<Kalyna512_512>>>("KalynaGmac512_512", kKalynaGmac512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_OFB<Kalyna128_256>>>("KalynaOfb128_256Bits", kKalynaOfb128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_CBC<Kalyna128_256>>>("KalynaCbc128_256Padded", kKalynaCbc128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>("KalynaCtr128_256Bits", kKalynaCtr128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>("KalynaCtr256_256Bits", kKalynaCtr256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>("KalynaCtr256_512Bits", kKalynaCtr256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>("KalynaCtr512_512Bits", kKalynaCtr512_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW_P<Kalyna128_128>>>("KalynaKwp128_128", kKalynaKwp128_128),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW_P<Kalyna128_256>>>("KalynaKwp128_256", kKalynaKwp128_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW_P<Kalyna256_256>>>("KalynaKwp256_256", kKalynaKwp256_256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW_P<Kalyna256_512>>>("KalynaKwp256_512", kKalynaKwp256_512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU7624_KW_P<Kalyna512_512>>>("KalynaKwp512_512", kKalynaKwp512_512),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna128_256>>>("KalynaMac128_256Marker", kKalynaMac128_256),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_GMAC<Kalyna256_256>>>("KalynaGmac256_256Tag256", kKalynaGmac256_256Tag256),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CGOST2814789>>>("Gost28147EcbA", kGost28147EcbA),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CGOST2814789>>>("Gost28147EcbPacked", kGost28147EcbPacked),
        entry<SCryptTestVector, 64, TSymCipher<T_CTR<CGOST2814789>>>("Gost28147Ctr", kGost28147Ctr),
        entry<SCryptTestVector, 64, TSymCipher<T_CFB<CGOST2814789>>>("Gost28147CfbA", kGost28147CfbA),
        entry<SMacTestVector, 8, TKeyedDigest<TMAC_CBC<CGOST2814789>>>("Gost28147Mac", kGost28147Mac),
        entry<SCryptWrapTestVector, 64, void>("Gost28147Wrap", kGost28147Wrap),
        entry<SCryptTestVector, 64, TSymCipher<T_ECB<CDes>>>("DesEcbZeroBlock", kDesEcbZeroBlock),
        entry<SCryptTestVector, 64, TSymCipher<T_OFB<CDes>>>("DesOfb", kDesOfb),
        entry<SCryptTestVector, 64, TSymCipher<T_CTR<CDes>>>("DesCtr", kDesCtr),
        entry<SMacTestVector, 8, TKeyedDigest<TMAC_CBC<CDes>>>("DesMacModes", kDesMacModes),
        entry<SCryptTestVector, 64, TSymCipher<T_OFB<CTripleDes>>>("TdesOfb", kTdesOfb),
        entry<SCryptTestVector, 64, TSymCipher<T_CTR<CTripleDes>>>("TdesCtr", kTdesCtr),
        entry<SCryptTestVector, 64, TSymCipher<T_CFB<CTripleDes>>>("TdesCfb", kTdesCfb),
        entry<SCryptTestVector, 64, TSymCipher<T_CBC<CTripleDes>>>("TdesCbc", kTdesCbc),
        entry<SMacTestVector, 8, TKeyedDigest<TMAC_CBC<CTripleDes>>>("TdesMac", kTdesMac),
        dualEntry<SMacCryptTestVector, TKeyedDigest<T_DSTU7624_CCM<Kalyna128_128>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>("KalynaCcm128_128", kKalynaCcm128_128),
        dualEntry<SMacCryptTestVector, TKeyedDigest<T_DSTU7624_CCM<Kalyna128_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>("KalynaCcm128_256", kKalynaCcm128_256),
        dualEntry<SMacCryptTestVector, TKeyedDigest<T_DSTU7624_CCM<Kalyna256_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>("KalynaCcm256_256", kKalynaCcm256_256),
        dualEntry<SMacCryptTestVector, TKeyedDigest<T_DSTU7624_CCM<Kalyna256_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>("KalynaCcm256_512", kKalynaCcm256_512),
        dualEntry<SMacCryptTestVector, TKeyedDigest<T_DSTU7624_CCM<Kalyna512_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>("KalynaCcm512_512", kKalynaCcm512_512),
        dualEntry<SCryptMacTestVector, TKeyedDigest<T_DSTU7624_GCM<Kalyna128_128>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_128>>>("KalynaGcm128_128", kKalynaGcm128_128),
        dualEntry<SCryptMacTestVector, TKeyedDigest<T_DSTU7624_GCM<Kalyna128_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna128_256>>>("KalynaGcm128_256", kKalynaGcm128_256),
        dualEntry<SCryptMacTestVector, TKeyedDigest<T_DSTU7624_GCM<Kalyna256_256>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_256>>>("KalynaGcm256_256", kKalynaGcm256_256),
        dualEntry<SCryptMacTestVector, TKeyedDigest<T_DSTU7624_GCM<Kalyna256_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna256_512>>>("KalynaGcm256_512", kKalynaGcm256_512),
        dualEntry<SCryptMacTestVector, TKeyedDigest<T_DSTU7624_GCM<Kalyna512_512>>, TSymCipher<T_DSTU7624_CTR<Kalyna512_512>>>("KalynaGcm512_512", kKalynaGcm512_512),
        entry<SHashTestVector, 64, THash<CKupyna256>>("Kupyna256Bits", kKupyna256Bits),
        entry<SHashTestVector, 64, THash<CKupyna384>>("Kupyna384Bits", kKupyna384Bits),
        entry<SHashTestVector, 64, THash<CKupyna512>>("Kupyna512Bits", kKupyna512Bits),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7564_KMAC<CKupyna256>>>("KupynaKmac256", kKupynaKmac256),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7564_KMAC<CKupyna384>>>("KupynaKmac384", kKupynaKmac384),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7564_KMAC<CKupyna512>>>("KupynaKmac512", kKupynaKmac512),
        entry<SEMETestVector, 256, void>("Eme1", kEme1),
        entry<SEMETestVector, 128, void>("EmeDstu9041_256", kEmeDstu9041_256),
        entry<SEMETestVector, 128, void>("EmeDstu9041_384", kEmeDstu9041_384),
        entry<SEMETestVector, 128, void>("EmeDstu9041_512", kEmeDstu9041_512),
        entry<SEMSRTestVector, 256, void>("Emsr1Sha256", kEmsr1Sha256),
        entry<SEMSRTestVector, 256, void>("Emsr3Sha1", kEmsr3Sha1),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna256_256>>>("KalynaMac256_256Bits", kKalynaMac256_256),
        entry<SMacTestVector, 64, TKeyedDigest<T_DSTU7624_MAC_CBC<Kalyna256_512>>>("KalynaMac256_512Bits", kKalynaMac256_512),
        entry<SKDFTestVector, 256, void>("Kdf1Sha1", kKdf1Sha1),
        entry<SKDFTestVector, 256, void>("Kdf2Sha1", kKdf2Sha1),
        entry<SKDFTestVector, 256, void>("Kdf3Sha1", kKdf3Sha1),
        entry<SKDFTestVector, 256, void>("Pbkdf1Sha1", kPbkdf1Sha1),
        entry<SKDFTestVector, 256, void>("Pbkdf2Sha1", kPbkdf2Sha1),
        entry<SKDFTestVector, 256, void>("Pbkdf2Gost34311", kPbkdf2Gost34311),
        entry<SKDFTestVector, 256, void>("PbkdfUaPfxGost34311", kPbkdfUaPfxGost34311),
        entry<SPBMACTestVector, 4096, void>("Pbmac1Gost", kPbmac1Gost),
        entry<SPBESTestVector, 4096, void>("Pbes2Gost", kPbes2Gost),
        entry<SEMSATestVector, 256, void>("Emsa1Sha1", kEmsa1Sha1),
        entry<SEMSATestVector, 256, void>("Emsa2Sha1", kEmsa2Sha1),
        entry<SEMSATestVector, 256, void>("Emsa3Sha1", kEmsa3Sha1),
        entry<SEMSATestVector, 256, void>("Emsa4Sha1", kEmsa4Sha1),
        entry<SEMETestVector, 512, void>("Eme2Sha1", kEme2Sha1),
        entry<SMacTestVector, 32, TKeyedDigest<THMAC<CGOST3431195>>>("HmacGost34311", kHmacGost34311),
        entry<SHashTestVector, 32, THash<CGOST3431195>>("Gost34311", kGost34311),
        entry<SHashTestVector, 64, THash<CKupyna256>>("Kupyna256", kKupyna256),
        entry<SHashTestVector, 64, THash<CKupyna384>>("Kupyna384", kKupyna384),
        entry<SHashTestVector, 64, THash<CKupyna512>>("Kupyna512", kKupyna512),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU8845<Strumok256>>>("Strumok256", kStrumok256),
        entry<SCryptTestVector, 1024, TSymCipher<T_DSTU8845<Strumok512>>>("Strumok512", kStrumok512),
    };
}

// Holds no state, so the cases do not depend on one another or on their order.
class KatTable : public ::testing::TestWithParam<TableCase> {};

TEST_P(KatTable, PassesAndFailsWithOneFlippedExpectedByte)
{
    // The unchanged copy has to pass first; otherwise the failure expected below could come from
    // the copying or from a broken table and would prove nothing about the compare.
    EXPECT_TRUE(GetParam().run(false));
    // Makes a new copy, so nothing from the passing run is reused. Passing here would mean that a
    // wrong result can go unnoticed in this table.
    EXPECT_FALSE(GetParam().run(true));
}

// The lambda turns the table name into the test name, so one table can be run alone with a filter.
INSTANTIATE_TEST_SUITE_P(All, KatTable, ::testing::ValuesIn(allTables()),
    [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

// Runs the suite classes directly, without the registry or the report, so a failure here points to
// the class itself and not to the driver. Each is a temporary that is destroyed at the end of its
// line.
TEST(SelfTestSuites, EachFamilyPasses)
{
    EXPECT_TRUE(CAESDataTest().Run());
    EXPECT_TRUE(CSHA1DataTest().Run());
    EXPECT_TRUE(CSHA2DataTest().Run());
    EXPECT_TRUE(CSHA3DataTest().Run());
    // The HMAC mode is a class of its own; running CSHA1DataTest above does not stand in for it.
    EXPECT_TRUE(CSHA1HMACDataTest().Run());
    EXPECT_TRUE(CCHACHA20DataTest().Run());
    EXPECT_TRUE(CAEAD_CHACHA20_POLY1305DataTest().Run());
    EXPECT_TRUE(CPOLY1305CDataTest().Run());
    EXPECT_TRUE(CGOST3431195DataTest().Run());
    EXPECT_TRUE(CGOST2814789DataTest().Run());
    // The DSTU 7624 family is checked by its four parts, called through Verify, so a failure tells
    // whether the ciphers, the MACs, CCM or GCM are to blame.
    EXPECT_TRUE(CCryptTestDSTU76242014().Verify());
    EXPECT_TRUE(CMacTestDSTU76242014().Verify());
    EXPECT_TRUE(CCCMTestDSTU76242014().Verify());
    EXPECT_TRUE(CGCMTestDSTU76242014().Verify());
    // DES, triple DES and RC2 have no line in the full report; the driver reaches them only
    // through their own selectors.
    EXPECT_TRUE(CDESDataTest().Run());
    EXPECT_TRUE(CTDESDataTest().Run());
    EXPECT_TRUE(CRC2DataTest().Run());
    EXPECT_TRUE(CDSTU75642014DataTest().Run());
    EXPECT_TRUE(CDSTU75642014KMACDataTest().Run());
    EXPECT_TRUE(CDSTU88452019DataTest().Run());
    // From here to the end of the list, the derivation, password-based and encoding families are
    // likewise outside the full run, so a full self-test that passes says nothing about these
    // classes.
    EXPECT_TRUE(CKDF1DataTest().Run());
    EXPECT_TRUE(CKDF2DataTest().Run());
    EXPECT_TRUE(CKDF3DataTest().Run());
    EXPECT_TRUE(CPBKDF1DataTest().Run());
    EXPECT_TRUE(CPBKDF2DataTest().Run());
    EXPECT_TRUE(CPBKDFUAPfxDataTest().Run());
    EXPECT_TRUE(CPBMAC1DataTest().Run());
    EXPECT_TRUE(CPBES2DataTest().Run());
    EXPECT_TRUE(CEMSA1DataTest().Run());
    EXPECT_TRUE(CEMSA2DataTest().Run());
    EXPECT_TRUE(CEMSA3DataTest().Run());
    EXPECT_TRUE(CEMSA4DataTest().Run());
    EXPECT_TRUE(CEME2DataTest().Run());
    EXPECT_TRUE(CEME1DataTest().Run());
    EXPECT_TRUE(CEMSR1DataTest().Run());
    EXPECT_TRUE(CEMSR3DataTest().Run());
    EXPECT_TRUE(CEMEDSTU90412020DataTest().Run());
}

} // namespace

namespace {

// A PBES2 record whose IV is not one GOST 28147-89 block fails at Init; a PBMAC1 record
// whose message is shorter than a block is still authenticated.
TEST(KatTablePbes, WrongIvLengthFailsTheRecord)
{
    // Copied so that a length can be altered; the bytes behind the records stay those of the
    // built-in table.
    std::vector<SPBESTestVector> recs(kat::kPbes2Gost.records, kat::kPbes2Gost.records + kat::kPbes2Gost.count);
    Walker<SPBESTestVector, 4096> w;
    // Shows that the record passes as stored, so the failure below comes from the new IV length
    // alone. It is an ASSERT because the second half means nothing without it.
    ASSERT_TRUE(w.VerifyAPI(kat::kPbes2Gost.algId, recs[1]));
    // Half of the 8-byte GOST 28147-89 block. The IV pointer is untouched, so the record still
    // refers to readable data and only the length is wrong.
    recs[1].IVLen = 4;
    EXPECT_FALSE(w.VerifyAPI(kat::kPbes2Gost.algId, recs[1]));
    const SPBMACTestVector& shortMessage = kat::kPbmac1Gost.records[kat::kPbmac1Gost.count - 1];
    // Guards the choice of the last record: if the table is extended or reordered so that a longer
    // message ends it, the test stops here and does not quietly check a different case.
    ASSERT_LT(shortMessage.DataLen, 8u);
    Walker<SPBMACTestVector, 4096> m;
    EXPECT_TRUE(m.VerifyAPI(kat::kPbmac1Gost.algId, shortMessage));
}

// Gives the CCM verifier, which is neither of the two templates used above, the same kind of
// concrete class.
class CcmWalker : public TCCMCryptVerifier<128> {
public:
    bool Verify() override { return true; }
};

// The CCM kind: the MAC before encryption, the encrypted payload and the encrypted tag are
// each compared.
TEST(KatTableCcm, PassesAndFailsWithOneFlippedByteOfTagOrCiphertext)
{
    const TKatTable<SCCMTestVector>& t = kat::kAesCcm128;
    using Mac = TKeyedDigest<T_CCM<CAes128>>;
    using Ctr = TSymCipher<T_CCM_CTR<CAes128>>;
    CcmWalker w;
    // Pins the size of the table, so that a record added or dropped is noticed here.
    ASSERT_EQ(t.count, 5u);
    // The extra parentheses are needed: the preprocessor would otherwise split the macro argument
    // at the commas between the template arguments. The AES-256 table is run unchanged only; the
    // changes below use AES-128.
    EXPECT_TRUE((w.VerifyTable<TKeyedDigest<T_CCM<CAes256>>, TSymCipher<T_CCM_CTR<CAes256>>>(kat::kAesCcm256)));
    EXPECT_TRUE((w.VerifyTable<Mac, Ctr>(t)));
    // Field 0 is the plain tag, 1 the encrypted payload, 2 the encrypted tag. Changing one at a
    // time shows that each has its own compare and is not covered by another.
    for (int field = 0; field < 3; ++field) {
        // A new copy in every round, so the change made for one field does not carry over to the
        // next.
        std::vector<SCCMTestVector> recs(t.records, t.records + t.count);
        // A reference into recs, so the pointers set further down are seen by the table walk as
        // well as by the single-record call.
        SCCMTestVector& r = recs.back();
        // Offset in bytes of the encrypted tag, which follows the payload in Encrypted: a payload
        // of 192 bits gives 24, and enc[24] is then the first byte of the encrypted tag.
        const uint32_t payload = r.DataBits / 8;
        // Encrypted covers payload and tag together, so its own length is used here and not
        // DataBits.
        std::vector<uint8_t> tag(r.Tag, r.Tag + r.TagLen), enc(r.Encrypted, r.Encrypted + r.EncryptedBits / 8);
        if (field == 0)
            tag[0] ^= 1;
        else if (field == 1)
            enc[0] ^= 1; // encrypted payload
        else
            enc[payload] ^= 1; // encrypted tag
        // Both fields are repointed in every round; the one not chosen is an equal copy and
        // changes nothing. The vectors live to the end of the loop body, past both checks.
        r.Tag = tag.data();
        r.Encrypted = enc.data();
        EXPECT_FALSE((w.VerifyTable<Mac, Ctr>({t.algId, recs.data(), uint32_t(recs.size())}))) << field;
        // The factory objects alone fail as well.
        EXPECT_FALSE(w.VerifyAPI(t.algId, r)) << field;
    }
}

} // namespace

namespace {

// The message-recovery kind: the record needs its decoding item, and decoding against another
// non-recovered part fails even though the encoding compared equal.
TEST(KatTableEmsr, DecodingItemIsRequiredAndChecked)
{
    // Both recovery schemes go through the same steps, so the rule is shown to belong to the
    // record kind and not to one algorithm.
    for (const TKatTable<SEMSRTestVector>* t : {&kat::kEmsr1Sha256, &kat::kEmsr3Sha1}) {
        Walker<SEMSRTestVector, 256> w;
        SEMSRTestVector r = t->records[0];
        // The stored record must pass first, or the two failures below would prove nothing.
        ASSERT_TRUE(w.VerifyAPI(t->algId, r));
        SEMSRTestVector noDecodeItem = r;
        // Only the count changes; the item array and the expected bytes remain in place.
        noDecodeItem.ParamCount = 0;
        EXPECT_FALSE(w.VerifyAPI(t->algId, noDecodeItem));
        // The decoding item is stored just after the counted ones, at index ParamCount, hence the
        // extra element: with a ParamCount of 1, two items are copied and items[1] is the decoding
        // item. Copying only ParamCount items would make back() return an encoding item.
        std::vector<STestParam> items(r.Params, r.Params + r.ParamCount + 1);
        // A second copy is needed for the item's bytes, since copying the items copies only their
        // pointers.
        std::vector<uint8_t> other(items.back().Data, items.back().Data + items.back().Len);
        other[0] ^= 1;
        items.back().Data = other.data();
        // ParamCount stays as it was, so the altered item is still found at the same place after
        // the counted ones.
        r.Params = items.data();
        // The encoding items and the expected block are unchanged, so encoding still gives the
        // stored bytes and the failure has to come from the decoding step.
        EXPECT_FALSE(w.VerifyAPI(t->algId, r));
    }
}

} // namespace
