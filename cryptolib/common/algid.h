/*
 * Packs an algorithm's category, mode or family, underlying primitive and number into one 32-bit
 * word, and takes such a word apart again. The enumerations supply the byte values, makeAlgId
 * joins them, and the named constants are the results, computed at compile time. Factories built
 * on factoryPrologue accept or refuse an identifier by its category byte. Renumbering an
 * enumerator changes the constants built from it; the assertions at the end pin five of them.
 */
#pragma once
// Algorithm identifiers: 0xCCFFPPAA = category, mode or family, primitive, algorithm.
#include <cstdint>

using AlgId = uint32_t;

// Each byte is widened to the unsigned 32-bit type before its shift; a bare uint8_t would promote
// to signed int, where a category of 0x80 or more reaches the sign bit. For EdDSA, 0x04, 32
// (0x20), 22 (0x16) and 42 (0x2A) give 0x0420162A.
constexpr AlgId makeAlgId(uint8_t category, uint8_t mode, uint8_t primitive, uint8_t alg)
{
    return (AlgId(category) << 24) | (AlgId(mode) << 16) | (AlgId(primitive) << 8) | AlgId(alg);
}
constexpr uint8_t algCategory(AlgId id) { return uint8_t(id >> 24); }
// The narrowing cast drops the bytes above the wanted one, so no mask is needed: 0x0420162A
// shifted right by 16 is 0x0420, and the cast keeps 0x20, which is 32.
constexpr uint8_t algMode(AlgId id) { return uint8_t(id >> 16); }
// Zero means that the identifier names no underlying primitive; no AlgNumber has the value 0, so
// the two cannot be confused.
constexpr uint8_t algPrimitive(AlgId id) { return uint8_t(id >> 8); }
constexpr uint8_t algNumber(AlgId id) { return uint8_t(id); }

// Categories (byte 3).
enum AlgCategory : uint8_t {
    ALGCAT_SYMMETRIC = 0x01,
    ALGCAT_HASH = 0x02,
    ALGCAT_MAC = 0x03,
    ALGCAT_SIGNATURE = 0x04,
    ALGCAT_ENCRYPTION = 0x05,
    ALGCAT_KEY_AGREEMENT = 0x06,
    ALGCAT_RNG = 0x07,
    ALGCAT_KDF = 0x08,
    ALGCAT_PBES = 0x09,
    ALGCAT_PBMAC = 0x0A,
    ALGCAT_MEM = 0x0B,
    // The cipher and MAC factories take this as their second accepted category, through the `alt`
    // argument of factoryPrologue.
    ALGCAT_AUTHENTICATED = 0x0C,
};

// Modes (byte 2 of categories 0x01, 0x03 and 0x0C).
enum AlgMode : uint8_t {
    // Numbering starts at 1, so a zero byte 2, as in the hash identifiers, matches no mode.
    ALGMODE_ECB = 1,
    ALGMODE_OFB = 2,
    ALGMODE_CFB = 3,
    ALGMODE_CBC = 4,
    ALGMODE_CTR = 5,
    ALGMODE_XTS = 6,
    ALGMODE_MAC_CBC = 7,
    ALGMODE_HMAC = 8,
    ALGMODE_GMAC = 9,
    ALGMODE_GCM = 10,
    ALGMODE_CCM = 11,
    ALGMODE_MAC_CBC2 = 12,
    ALGMODE_KEY_WRAP = 13,
    ALGMODE_KEY_WRAP_PAD = 14,
    ALGMODE_KMAC = 16,
    ALGMODE_STREAM = 28,
    ALGMODE_CHACHA20_POLY1305 = 41,
};

// Curve and key families (byte 2 of categories 0x04 and 0x06).
enum AlgFamily : uint8_t {
    // This family is zero, so byte 2 of an RSA signature identifier looks the same as an unused
    // one; read it only together with the category.
    ALGFAM_IF = 0,
    ALGFAM_DSTU4145 = 17,
    ALGFAM_FIPS_BINARY = 19,
    ALGFAM_FIPS_PRIME = 20,
    ALGFAM_BRAINPOOL_T1 = 21,
    ALGFAM_DSTU4145_GENERIC = 22,
    ALGFAM_FIPS_BINARY_GENERIC = 24,
    ALGFAM_FIPS_PRIME_BARRETT = 25,
    ALGFAM_BRAINPOOL_R1_CP = 26,
    ALGFAM_BRAINPOOL_T1_CP = 27,
    ALGFAM_RFC8032 = 32,
    ALGFAM_BRAINPOOL_R1 = 38,
    ALGFAM_SEC2_KOBLITZ = 39,
    ALGFAM_SEC2_KOBLITZ_CP = 40,
    ALGFAM_RFC7748 = 42,
};

// Algorithm numbers (byte 0), one numbering for every category.
enum AlgNumber : uint8_t {
    // The single numbering lets the primitive byte hold a cipher or a hash without a further tag:
    // 6 there is AES-256, 22 is SHA-512.
    ALG_DES = 1,
    ALG_TDES = 2,
    ALG_GOST28147 = 3,
    ALG_AES128 = 4,
    ALG_AES192 = 5,
    ALG_AES256 = 6,
    ALG_KALYNA_128_128 = 7,
    ALG_KALYNA_128_256 = 8,
    ALG_KALYNA_256_256 = 9,
    ALG_KALYNA_256_512 = 10,
    ALG_KALYNA_512_512 = 11,
    ALG_STRUMOK256 = 12,
    ALG_STRUMOK512 = 13,
    ALG_RC2 = 14,
    ALG_CHACHA20 = 15,
    ALG_GOST34311 = 16,
    ALG_SHA1 = 18,
    ALG_SHA224 = 19,
    ALG_SHA256 = 20,
    ALG_SHA384 = 21,
    ALG_SHA512 = 22,
    ALG_SHA512_224 = 23,
    ALG_SHA512_256 = 24,
    ALG_KUPYNA256 = 25,
    ALG_KUPYNA384 = 26,
    ALG_KUPYNA512 = 27,
    ALG_SHA3_224 = 28,
    ALG_SHA3_256 = 29,
    ALG_SHA3_384 = 30,
    ALG_SHA3_512 = 31,
    ALG_DSTU4145 = 32,
    ALG_ECDSA = 33,
    ALG_ECGDSA = 34,
    ALG_RSA1 = 39,
    ALG_RSA2 = 40,
    ALG_RSA_ENC = 41,
    ALG_EDDSA = 42,
    ALG_DSTU9041_1 = 50,
    // Names exist only for the two ends of the range 50 to 54 that the encryption factory routes
    // to DSTU 9041.
    ALG_DSTU9041_5 = 54,
    ALG_ECKAS_DH1 = 64,
    ALG_ECKAS_DH2 = 65,
    ALG_ECKAS_DH2U = 66,
    ALG_ECKAS_EGU_I = 67,
    ALG_ECKAS_EGU_R = 68,
    ALG_ECKAS_MQV1 = 69,
    ALG_ECKAS_MQV1U_I = 70,
    ALG_ECKAS_MQV1U_R = 71,
    ALG_ECKAS_MQV2U = 72,
    ALG_EDCKAS_DH1 = 73,
    ALG_RNG_GOST34311 = 96,
    ALG_RNG_DSTU4145 = 97,
    ALG_RNG_TEST = 98,
    ALG_RNG_SIMPLE = 99,
    ALG_HASH_DRBG = 100,
    ALG_HMAC_DRBG = 101,
    ALG_RNG_RESERVED = 102,
    ALG_RNG_HARDWARE = 103,
    ALG_KDF1 = 120,
    ALG_KDF2 = 121,
    ALG_KDF3 = 122,
    ALG_MGF1 = 124,
    ALG_PBKDF1 = 126,
    ALG_PBKDF2 = 127,
    ALG_PBKDF_UA_PFX = 128,
    ALG_PBES2 = 131,
    ALG_PBMAC1 = 132,
    ALG_EMSA1 = 134,
    ALG_EMSA2 = 135,
    ALG_EMSA3 = 136,
    ALG_EMSA4 = 137,
    ALG_EMSR1 = 138,
    ALG_EMSR3 = 140,
    ALG_EME1 = 141,
    ALG_EME2 = 142,
    ALG_EME_DSTU9041 = 143,
    ALG_POLY1305 = 144,
    // The two SHAKE numbers lie far from the other hashes (16 to 31), so a range test on the
    // number would miss them; the category byte identifies a hash.
    ALG_SHAKE128 = 145,
    ALG_SHAKE256 = 146,
};

// Hash identifiers.
constexpr AlgId ALGID_GOST34311 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_GOST34311);
constexpr AlgId ALGID_SHA1 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA1);
constexpr AlgId ALGID_SHA224 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA224);
constexpr AlgId ALGID_SHA256 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA256);
constexpr AlgId ALGID_SHA384 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA384);
constexpr AlgId ALGID_SHA512 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA512);
constexpr AlgId ALGID_SHA512_224 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA512_224);
constexpr AlgId ALGID_SHA512_256 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA512_256);
constexpr AlgId ALGID_KUPYNA256 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_KUPYNA256);
constexpr AlgId ALGID_KUPYNA384 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_KUPYNA384);
constexpr AlgId ALGID_KUPYNA512 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_KUPYNA512);
constexpr AlgId ALGID_SHA3_224 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA3_224);
constexpr AlgId ALGID_SHA3_256 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA3_256);
constexpr AlgId ALGID_SHA3_384 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA3_384);
constexpr AlgId ALGID_SHA3_512 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA3_512);
constexpr AlgId ALGID_SHAKE128 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHAKE128);
constexpr AlgId ALGID_SHAKE256 = makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHAKE256);

// Identifiers the engine and the system build by name.
constexpr AlgId ALGID_GOST28147_ECB = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_GOST28147);
// The GOST 28147 identifiers differ only in byte 2: OFB is 0x01020003, CFB 0x01030003 and CTR
// 0x01050003.
constexpr AlgId ALGID_GOST28147_OFB = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_OFB, 0, ALG_GOST28147);
constexpr AlgId ALGID_GOST28147_CFB = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CFB, 0, ALG_GOST28147);
constexpr AlgId ALGID_GOST28147_CTR = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CTR, 0, ALG_GOST28147);
constexpr AlgId ALGID_STRUMOK256 = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_STREAM, 0, ALG_STRUMOK256);
constexpr AlgId ALGID_STRUMOK512 = makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_STREAM, 0, ALG_STRUMOK512);
constexpr AlgId ALGID_DSTU41452002_UA = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_DSTU4145, 0, ALG_DSTU4145);
// Byte 1 stays zero, giving 0x04140021: the identifier names no hash, unlike the EdDSA one below.
constexpr AlgId ALGID_ECDSA_FIPS_PRIME = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_FIPS_PRIME, 0, ALG_ECDSA);
constexpr AlgId ALGID_EDDSA = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_RFC8032, ALG_SHA512, ALG_EDDSA);
constexpr AlgId ALGID_RSA1 = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_IF, 0, ALG_RSA1);
constexpr AlgId ALGID_RSA2 = makeAlgId(ALGCAT_SIGNATURE, ALGFAM_IF, 0, ALG_RSA2);
constexpr AlgId ALGID_RSA_ENCRYPTION = makeAlgId(ALGCAT_ENCRYPTION, 0, 0, ALG_RSA_ENC);
// Shares family byte 0x11 with the DSTU 4145 signature; category and number tell them apart,
// giving 0x06110040.
constexpr AlgId ALGID_ECKAS_DH1_UA = makeAlgId(ALGCAT_KEY_AGREEMENT, ALGFAM_DSTU4145, 0, ALG_ECKAS_DH1);
// X25519 (size 255) and X448 (size 448).
constexpr AlgId ALGID_EDCKAS_DH1 = makeAlgId(ALGCAT_KEY_AGREEMENT, ALGFAM_RFC7748, 0, ALG_EDCKAS_DH1);
// The engine's process-wide generator: DSTU 4145-2002 block-cipher generator over AES-256.
constexpr AlgId ALGID_RNG_DSTU4145_AES256 = makeAlgId(ALGCAT_RNG, 0, ALG_AES256, ALG_RNG_DSTU4145);

// The literals are written out independently of makeAlgId, so a changed shift, argument order or
// enumerator behind these five constants stops the build.
static_assert(ALGID_DSTU41452002_UA == 0x04110020);
static_assert(ALGID_RNG_DSTU4145_AES256 == 0x07000661);
static_assert(ALGID_STRUMOK256 == 0x011C000C);
static_assert(ALGID_EDDSA == 0x0420162A);
static_assert(ALGID_EDCKAS_DH1 == 0x062A0049);
