#pragma once
// Authenticated modes checked as two objects of one AlgId: a MAC object for the tag and a
// counter-mode object of the same cipher for the encryption. MAC-then-encrypt (CCM: the
// counter mode encrypts the payload followed by the tag) and encrypt-then-MAC (GCM: the tag
// covers the associated data followed by the ciphertext).
#include "selftest/framework.h"

struct SMacCryptTestVector {
    uint32_t MacParamCount;
    const STestParam* MacParams;
    uint32_t CryptParamCount;
    const STestParam* CryptParams;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t AssocDataLen;
    const uint8_t* AssocData;
    uint32_t NonceLen;
    const uint8_t* Nonce;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t PaddingType;
    uint32_t TagLen;
    const uint8_t* Tag;
    uint32_t EncryptedLen; // payload bytes (a partial last byte counts) plus TagLen
    const uint8_t* Encrypted;
};

struct SCryptMacTestVector {
    uint32_t CryptParamCount;
    const STestParam* CryptParams;
    uint32_t MacParamCount;
    const STestParam* MacParams;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t AssocDataLen;
    const uint8_t* AssocData;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t MacIVLen;
    const uint8_t* MacIV;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t PaddingType;
    uint32_t EncryptedLen;
    const uint8_t* Encrypted;
    uint32_t TagLen;
    const uint8_t* Tag;
};

// `buf` holds three areas of bufLen bytes. Throw an int on failure (see CheckStatus).
void runMacCryptRecord(IKeyedDigest& m, ISymCipher& c, const SMacCryptTestVector& v, uint8_t* buf, uint32_t bufLen);
void runCryptMacRecord(ISymCipher& c, IKeyedDigest& m, const SCryptMacTestVector& v, uint8_t* buf, uint32_t bufLen);

// The counter mode of the cipher that an authenticated-mode AlgId names.
inline AlgId counterModeAlgId(AlgId id) { return (id & 0xFF) | 0x01050000; }

namespace selftestdetail {
template <class V>
struct DualKind;
template <>
struct DualKind<SMacCryptTestVector> {
    static constexpr bool macFirst = true;
    static uint32_t macParams(const SMacCryptTestVector& v) { return v.MacParamCount; }
    static uint32_t cryptParams(const SMacCryptTestVector& v) { return v.CryptParamCount; }
    static void run(IKeyedDigest& m, ISymCipher& c, const SMacCryptTestVector& v, uint8_t* b, uint32_t n)
    {
        runMacCryptRecord(m, c, v, b, n);
    }
};
template <>
struct DualKind<SCryptMacTestVector> {
    static constexpr bool macFirst = false;
    static uint32_t macParams(const SCryptMacTestVector& v) { return v.MacParamCount; }
    static uint32_t cryptParams(const SCryptMacTestVector& v) { return v.CryptParamCount; }
    static void run(IKeyedDigest& m, ISymCipher& c, const SCryptMacTestVector& v, uint8_t* b, uint32_t n)
    {
        runCryptMacRecord(c, m, v, b, n);
    }
};
} // namespace selftestdetail

// One record drives a MAC object of the table's AlgId and a counter-mode object of the same
// cipher; both are released on every way out of an API run, the later-created one first.
template <class V, uint32_t N>
class TDualKatVerifier : public virtual IAlgVerifier {
public:
    using Kind = selftestdetail::DualKind<V>;

    explicit TDualKatVerifier(const SSelfTestFactories& f = defaultSelfTestFactories()) : m_factories(f) {}

    template <class MacImpl, class CipherImpl>
    bool VerifyDirect(AlgId algId, const V& v)
    {
        try {
            MacImpl mac(algId);
            CipherImpl cipher(counterModeAlgId(algId));
            clear();
            Kind::run(mac, cipher, v, m_buf, 2 * N);
            return true;
        } catch (int) {
            return false;
        }
    }

    bool VerifyAPI(AlgId algId, const V& v)
    {
        if constexpr (Kind::macFirst) {
            TReleaseGuard<IKeyedDigest> mac;
            if (!createMac(algId, mac))
                return false;
            TReleaseGuard<ISymCipher> cipher;
            return createCipher(algId, cipher) && runBoth(algId, *mac.get(), *cipher.get(), v);
        } else {
            TReleaseGuard<ISymCipher> cipher;
            if (!createCipher(algId, cipher))
                return false;
            TReleaseGuard<IKeyedDigest> mac;
            return createMac(algId, mac) && runBoth(algId, *mac.get(), *cipher.get(), v);
        }
    }

    template <class MacImpl, class CipherImpl>
    bool VerifyTable(const TKatTable<V>& t)
    {
        for (uint32_t i = 0; i < t.count; ++i)
            if (!VerifyDirect<MacImpl, CipherImpl>(t.algId, t.records[i]) || !VerifyAPI(t.algId, t.records[i]))
                return false;
        return true;
    }

private:
    bool createMac(AlgId algId, TReleaseGuard<IKeyedDigest>& g)
    {
        return m_factories.keyedDigest(algId, g.out()) == SC_OK && g.get() != nullptr;
    }
    bool createCipher(AlgId algId, TReleaseGuard<ISymCipher>& g)
    {
        return m_factories.cipher(counterModeAlgId(algId), nullptr, g.out()) == SC_OK && g.get() != nullptr;
    }
    bool runBoth(AlgId algId, IKeyedDigest& mac, ISymCipher& cipher, const V& v)
    {
        try {
            checkApiObject(mac, algId, Kind::macParams(v));
            checkApiObject(cipher, counterModeAlgId(algId), Kind::cryptParams(v));
            clear();
            Kind::run(mac, cipher, v, m_buf, 2 * N);
            return true;
        } catch (int) {
            return false;
        }
    }
    void clear()
    {
        for (uint8_t& b : m_buf)
            b = 0xA5;
    }

    const SSelfTestFactories& m_factories;
    // Three areas of 2N bytes: the payload and tag (or the tag), the encryption, the decryption.
    alignas(16) uint8_t m_buf[6 * N];
};

template <uint32_t N>
using TMacCryptVerifier = TDualKatVerifier<SMacCryptTestVector, N>;
template <uint32_t N>
using TCryptMacVerifier = TDualKatVerifier<SCryptMacTestVector, N>;
