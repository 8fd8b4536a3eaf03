#pragma once
// Known-answer checks: vector records, the table walk and the verifiers of ciphers, MACs
// and hashes. Every vector runs twice: through a concrete library class built on the stack
// (the direct check), then through the public factory by AlgId (the API run), so that a
// fault in either path cannot hide behind the other. The first failing record ends the table.
#include "common/algid.h"
#include "common/status.h"
#include "hash/ihash.h"
#include "encoding/imem.h"
#include "kdf/ikdf.h"
#include "symmetric/isymcipher.h"

#include <cstdint>

class IAlgVerifier {
public:
    virtual ~IAlgVerifier() = default;
    virtual bool Verify() = 0;
};

// One SetParam(Type, Data, Len, Format) call.
struct STestParam {
    uint32_t Type;
    uint32_t Format;
    uint32_t Len;
    const uint8_t* Data;
};

struct SCryptTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t DataLen;
    uint32_t DataLastBits;
    const uint8_t* Data;
    uint32_t PaddingType;
    uint32_t ExpectedLen;
    uint32_t ExpectedLastBits;
    const uint8_t* Expected;
};

struct SMacTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t MacLen;
    const uint8_t* Expected;
};

struct SGCMTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t DataLen;
    uint32_t DataLastBits;
    const uint8_t* Data;
    uint32_t PaddingType;
    uint32_t TagLen;
    const uint8_t* Tag;
    uint32_t EncryptedLen;
    uint32_t EncryptedLastBits;
    const uint8_t* Encrypted;
};

struct SHashTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t DigestLen;
    const uint8_t* Expected;
};

// AES CCM as its two halves: the MAC gives Tag, the counter mode encrypts the tag block and
// the payload; Encrypted is the encrypted payload followed by the first TagLen bytes of the
// encrypted tag block.
struct SCCMTestVector {
    uint32_t MacParamCount;
    const STestParam* MacParams;
    uint32_t CryptParamCount;
    const STestParam* CryptParams;
    uint32_t KeyBits;
    const uint8_t* Key;
    uint32_t NonceLen;
    const uint8_t* Nonce;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t PaddingType;
    uint32_t TagLen;
    const uint8_t* Tag;
    uint32_t EncryptedBits;
    const uint8_t* Encrypted;
};

struct SKDFTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t SecretLen;
    const uint8_t* Secret;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// PBMAC1: the MAC of Data under a key derived from Password.
struct SPBMACTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t PasswordLen;
    const uint8_t* Password;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t MacLen;
    const uint8_t* Expected;
};

// PBES2: Data encrypted under a key derived from Password.
struct SPBESTestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t PasswordLen;
    const uint8_t* Password;
    uint32_t IVLen;
    const uint8_t* IV;
    uint32_t DataLen;
    const uint8_t* Data;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// A signature encoding: Data ((DataBits + 7) / 8 bytes) encoded for EncodedBits bits.
// Encoded messages are least significant byte first, as the library writes them.
struct SEMSATestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t EncodedBits;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// An encryption encoding: Data (DataBits / 8 bytes) encoded for 8 * ExpectedLen bits.
struct SEMETestVector {
    uint32_t ParamCount;
    const STestParam* Params;
    uint32_t DataBits;
    const uint8_t* Data;
    uint32_t ExpectedLen;
    const uint8_t* Expected;
};

// A table: records of one kind, all for one AlgId.
template <class V>
struct TKatTable {
    AlgId algId;
    const V* records;
    uint32_t count;
};

// Throws the int 0 when the first len bytes differ.
void CompareBytes(const uint8_t* actual, const uint8_t* expected, uint32_t len);
// Returns on 0 and throws any other status. A missing operation (SC_NOT_SUPPORTED) is a
// failure: a check that skipped its work must not pass.
void CheckStatus(int status);
// A parameter item the object does not need (SC_NOT_SUPPORTED) is skipped; other failures throw.
void CheckParamStatus(int status);

// The factories the API runs go through. Tests substitute their own to reach the failure paths.
struct SSelfTestFactories {
    int (*cipher)(AlgId, void*, ISymCipher**);
    int (*keyedDigest)(AlgId, IKeyedDigest**);
    int (*hash)(AlgId, IHash**);
    int (*kdf)(AlgId, IKDF**);
    int (*pbmac)(AlgId, IPBKeyedDigest**);
    int (*pbes)(AlgId, IPBES**);
    int (*mem)(AlgId, IMEM**);
};
const SSelfTestFactories& defaultSelfTestFactories();

// Releases a factory object on every way out of a run.
template <class I>
class TReleaseGuard {
public:
    TReleaseGuard() = default;
    TReleaseGuard(const TReleaseGuard&) = delete;
    TReleaseGuard& operator=(const TReleaseGuard&) = delete;
    ~TReleaseGuard()
    {
        if (m_p != nullptr)
            m_p->Release();
    }
    I** out() { return &m_p; }
    I* get() const { return m_p; }

private:
    I* m_p = nullptr;
};

// The steps of one record over any object of its interface; both halves of a check call
// them. `buf` holds 2 * bufLen bytes. Throw an int on failure (see CheckStatus).
void runCipherRecord(ISymCipher& c, const SCryptTestVector& v, uint8_t* buf, uint32_t bufLen);
void runGcmRecord(ISymCipher& c, const SGCMTestVector& v, uint8_t* buf, uint32_t bufLen);
void runMacRecord(IKeyedDigest& m, const SMacTestVector& v, uint8_t* buf, uint32_t bufLen);
void runHashRecord(IDigest& h, const SHashTestVector& v, uint8_t* buf, uint32_t bufLen);
void runKdfRecord(IKDF& k, const SKDFTestVector& v, uint8_t* buf, uint32_t bufLen);
void runPbmacRecord(IPBKeyedDigest& m, const SPBMACTestVector& v, uint8_t* buf, uint32_t bufLen);
void runPbesRecord(IPBES& c, const SPBESTestVector& v, uint8_t* buf, uint32_t bufLen);
void runEmsaRecord(IMEM& e, const SEMSATestVector& v, uint8_t* buf, uint32_t bufLen);
void runEmeRecord(IMEM& e, const SEMETestVector& v, uint8_t* buf, uint32_t bufLen);

// The API preconditions shared by every kind: the object answers the table's AlgId and takes
// at least as many parameter items as the record brings.
template <class I>
void checkApiObject(const I& obj, AlgId algId, uint32_t paramCount)
{
    if (obj.GetAlgId() != algId || paramCount > uint32_t(obj.GetParamCount()))
        throw 0;
}
void checkKeySizes(uint32_t minBits, uint32_t maxBits, uint32_t stepBits);

namespace selftestdetail {
inline int create(const SSelfTestFactories& f, AlgId id, ISymCipher** out) { return f.cipher(id, nullptr, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IKeyedDigest** out) { return f.keyedDigest(id, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IHash** out) { return f.hash(id, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IKDF** out) { return f.kdf(id, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IPBKeyedDigest** out) { return f.pbmac(id, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IPBES** out) { return f.pbes(id, out); }
inline int create(const SSelfTestFactories& f, AlgId id, IMEM** out) { return f.mem(id, out); }

template <class V>
struct Kind;
template <>
struct Kind<SCryptTestVector> {
    using Iface = ISymCipher;
    static void run(ISymCipher& o, const SCryptTestVector& v, uint8_t* b, uint32_t n) { runCipherRecord(o, v, b, n); }
};
template <>
struct Kind<SGCMTestVector> {
    using Iface = ISymCipher;
    static void run(ISymCipher& o, const SGCMTestVector& v, uint8_t* b, uint32_t n) { runGcmRecord(o, v, b, n); }
};
template <>
struct Kind<SMacTestVector> {
    using Iface = IKeyedDigest;
    static void run(IKeyedDigest& o, const SMacTestVector& v, uint8_t* b, uint32_t n) { runMacRecord(o, v, b, n); }
};
template <>
struct Kind<SHashTestVector> {
    using Iface = IHash;
    static void run(IHash& o, const SHashTestVector& v, uint8_t* b, uint32_t n) { runHashRecord(o, v, b, n); }
};
template <>
struct Kind<SKDFTestVector> {
    using Iface = IKDF;
    static void run(IKDF& o, const SKDFTestVector& v, uint8_t* b, uint32_t n) { runKdfRecord(o, v, b, n); }
};
template <>
struct Kind<SPBMACTestVector> {
    using Iface = IPBKeyedDigest;
    static void run(IPBKeyedDigest& o, const SPBMACTestVector& v, uint8_t* b, uint32_t n) { runPbmacRecord(o, v, b, n); }
};
template <>
struct Kind<SPBESTestVector> {
    using Iface = IPBES;
    static void run(IPBES& o, const SPBESTestVector& v, uint8_t* b, uint32_t n) { runPbesRecord(o, v, b, n); }
};
template <>
struct Kind<SEMSATestVector> {
    using Iface = IMEM;
    static void run(IMEM& o, const SEMSATestVector& v, uint8_t* b, uint32_t n) { runEmsaRecord(o, v, b, n); }
};
template <>
struct Kind<SEMETestVector> {
    using Iface = IMEM;
    static void run(IMEM& o, const SEMETestVector& v, uint8_t* b, uint32_t n) { runEmeRecord(o, v, b, n); }
};
} // namespace selftestdetail

// A verifier of one record kind with an N-byte work area for each direction.
template <class V, uint32_t N>
class TKatVerifier : public virtual IAlgVerifier {
public:
    using Iface = typename selftestdetail::Kind<V>::Iface;

    explicit TKatVerifier(const SSelfTestFactories& f = defaultSelfTestFactories()) : m_factories(f) {}

    // The direct check over the concrete library class Impl, built on the stack.
    template <class Impl>
    bool VerifyDirect(AlgId algId, const V& v)
    {
        try {
            Impl obj(algId);
            clear();
            selftestdetail::Kind<V>::run(obj, v, m_buf, N);
            return true;
        } catch (int) {
            return false;
        }
    }

    bool VerifyAPI(AlgId algId, const V& v)
    {
        TReleaseGuard<Iface> obj;
        if (selftestdetail::create(m_factories, algId, obj.out()) != SC_OK || obj.get() == nullptr)
            return false;
        try {
            checkApiObject(*obj.get(), algId, v.ParamCount);
            clear();
            selftestdetail::Kind<V>::run(*obj.get(), v, m_buf, N);
            return true;
        } catch (int) {
            return false;
        }
    }

    // Each record: the direct check, then (only if it passed) the API run.
    template <class Impl>
    bool VerifyTable(const TKatTable<V>& t)
    {
        for (uint32_t i = 0; i < t.count; ++i)
            if (!VerifyDirect<Impl>(t.algId, t.records[i]) || !VerifyAPI(t.algId, t.records[i]))
                return false;
        return true;
    }

    // Kinds without a class to build on the stack (the key derivations): the API run alone.
    bool VerifyTableAPI(const TKatTable<V>& t)
    {
        for (uint32_t i = 0; i < t.count; ++i)
            if (!VerifyAPI(t.algId, t.records[i]))
                return false;
        return true;
    }

private:
    // A pattern rather than zeros, so that an object that writes nothing cannot match an
    // expected value of zeros left in the buffer.
    void clear()
    {
        for (uint8_t& b : m_buf)
            b = 0xA5;
    }

    const SSelfTestFactories& m_factories;
    alignas(16) uint8_t m_buf[2 * N];
};

template <uint32_t N>
using TCryptVerifier = TKatVerifier<SCryptTestVector, N>;
template <uint32_t N>
using TGCMCryptVerifier = TKatVerifier<SGCMTestVector, N>;
template <uint32_t N>
using TMacVerifier = TKatVerifier<SMacTestVector, N>;
template <uint32_t N>
using THashVerifier = TKatVerifier<SHashTestVector, N>;
template <uint32_t N>
using TKDFVerifier = TKatVerifier<SKDFTestVector, N>;
template <uint32_t N>
using TPBMACVerifier = TKatVerifier<SPBMACTestVector, N>;
template <uint32_t N>
using TPBESVerifier = TKatVerifier<SPBESTestVector, N>;
template <uint32_t N>
using TEMSAVerifier = TKatVerifier<SEMSATestVector, N>;
template <uint32_t N>
using TEMEVerifier = TKatVerifier<SEMETestVector, N>;

// `buf` holds 3 * bufLen bytes: the tag area, then the output area.
void runCcmRecord(IKeyedDigest& m, ISymCipher& c, const SCCMTestVector& v, uint8_t* buf, uint32_t bufLen);

// The CCM kind drives two objects per record: one MAC, one counter-mode cipher.
template <uint32_t N>
class TCCMCryptVerifier : public virtual IAlgVerifier {
public:
    explicit TCCMCryptVerifier(const SSelfTestFactories& f = defaultSelfTestFactories()) : m_factories(f) {}

    template <class MacImpl, class CipherImpl>
    bool VerifyDirect(AlgId algId, const SCCMTestVector& v)
    {
        try {
            MacImpl mac(algId);
            CipherImpl cipher(algId);
            clear();
            runCcmRecord(mac, cipher, v, m_buf, N);
            return true;
        } catch (int) {
            return false;
        }
    }

    bool VerifyAPI(AlgId algId, const SCCMTestVector& v)
    {
        TReleaseGuard<IKeyedDigest> mac;
        if (m_factories.keyedDigest(algId, mac.out()) != SC_OK || mac.get() == nullptr)
            return false;
        // Declared after the MAC: released first.
        TReleaseGuard<ISymCipher> cipher;
        if (m_factories.cipher(algId, nullptr, cipher.out()) != SC_OK || cipher.get() == nullptr)
            return false;
        try {
            checkApiObject(*mac.get(), algId, v.MacParamCount);
            checkApiObject(*cipher.get(), algId, v.CryptParamCount);
            clear();
            runCcmRecord(*mac.get(), *cipher.get(), v, m_buf, N);
            return true;
        } catch (int) {
            return false;
        }
    }

    template <class MacImpl, class CipherImpl>
    bool VerifyTable(const TKatTable<SCCMTestVector>& t)
    {
        for (uint32_t i = 0; i < t.count; ++i)
            if (!VerifyDirect<MacImpl, CipherImpl>(t.algId, t.records[i]) || !VerifyAPI(t.algId, t.records[i]))
                return false;
        return true;
    }

private:
    void clear()
    {
        for (uint8_t& b : m_buf)
            b = 0xA5;
    }

    const SSelfTestFactories& m_factories;
    alignas(16) uint8_t m_buf[3 * N];
};
