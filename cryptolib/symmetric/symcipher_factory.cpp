#include "symmetric/symcipher_factory.h"

namespace {

constexpr uint32_t bit(uint8_t mode) { return 1u << mode; }
constexpr uint32_t kGeneric = bit(ALGMODE_ECB) | bit(ALGMODE_OFB) | bit(ALGMODE_CFB) | bit(ALGMODE_CBC) | bit(ALGMODE_CTR);

// Modes per cipher number (index = byte 0); DSTU 8845 (12, 13) accepts every mode byte.
constexpr uint32_t kModes[16] = {
    0,
    kGeneric,                                          // 1 DES
    kGeneric,                                          // 2 triple DES
    kGeneric | bit(ALGMODE_KEY_WRAP),                  // 3 GOST 28147-89
    kGeneric | bit(ALGMODE_GCM) | bit(ALGMODE_CCM),    // 4 AES-128
    kGeneric | bit(ALGMODE_GCM) | bit(ALGMODE_CCM),    // 5 AES-192
    kGeneric | bit(ALGMODE_GCM) | bit(ALGMODE_CCM),    // 6 AES-256
    kGeneric | bit(ALGMODE_XTS) | bit(ALGMODE_KEY_WRAP) | bit(ALGMODE_KEY_WRAP_PAD), // 7..11 DSTU 7624
    kGeneric | bit(ALGMODE_XTS) | bit(ALGMODE_KEY_WRAP) | bit(ALGMODE_KEY_WRAP_PAD),
    kGeneric | bit(ALGMODE_XTS) | bit(ALGMODE_KEY_WRAP) | bit(ALGMODE_KEY_WRAP_PAD),
    kGeneric | bit(ALGMODE_XTS) | bit(ALGMODE_KEY_WRAP) | bit(ALGMODE_KEY_WRAP_PAD),
    kGeneric | bit(ALGMODE_XTS) | bit(ALGMODE_KEY_WRAP) | bit(ALGMODE_KEY_WRAP_PAD),
    0xFFFFFFFFu,                                       // 12, 13 DSTU 8845
    0xFFFFFFFFu,
    kGeneric,                                          // 14 RC2
    0,                                                 // 15 ChaCha20: modes 28 and 41, below
};

int finish(int rc, ISymCipher** out)
{
    if (rc == SC_OK && *out == nullptr)
        return SC_ALLOC_FAILED;
    if (rc != SC_OK)
        *out = nullptr;
    return rc;
}

} // namespace

bool symCipherModeListed(uint8_t cipher, uint8_t mode)
{
    if (cipher == 0 || cipher > 15)
        return false;
    if (cipher == ALG_CHACHA20)
        return mode == ALGMODE_STREAM || mode == ALGMODE_CHACHA20_POLY1305;
    if (cipher == ALG_STRUMOK256 || cipher == ALG_STRUMOK512)
        return true;
    return mode < 32 && (kModes[cipher] & bit(mode)) != 0;
}

int createAESCipherCtx(AlgId algId, void*, ISymCipher** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    const uint8_t cipher = algNumber(algId);
    if (cipher < ALG_AES128 || cipher > ALG_AES256)
        return SC_UNSUPPORTED;
    if (!symCipherModeListed(cipher, algMode(algId)))
        return SC_UNKNOWN_FAMILY;
    return finish(createAesCipherObject(algId, out), out);
}

int createSymCipherCtx(AlgId algId, void* reserved, ISymCipher** out)
{
    const int rc = factoryPrologue(algId, out, ALGCAT_SYMMETRIC, ALGCAT_AUTHENTICATED);
    if (rc != SC_OK)
        return rc;
    const uint8_t cipher = algNumber(algId);
    if (cipher == 0 || cipher > 15)
        return SC_UNSUPPORTED;
    if (cipher >= ALG_AES128 && cipher <= ALG_AES256)
        return createAESCipherCtx(algId, reserved, out);
    if (!symCipherModeListed(cipher, algMode(algId)))
        return SC_UNKNOWN_FAMILY;
    switch (cipher) {
    case ALG_DES: return finish(createDesCipherObject(algId, out), out);
    case ALG_TDES: return finish(createTripleDesCipherObject(algId, out), out);
    case ALG_GOST28147: return finish(createGost28147CipherObject(algId, out), out);
    case ALG_STRUMOK256:
    case ALG_STRUMOK512: return finish(createStrumokCipherObject(algId, out), out);
    case ALG_RC2: return finish(createRC2CipherObject(algId, out), out);
    case ALG_CHACHA20: return finish(createChaCha20CipherObject(algId, out), out);
    default: return finish(createKalynaCipherObject(algId, out), out); // 7 .. 11
    }
}
