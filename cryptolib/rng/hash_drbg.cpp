/*
 * Implements three generators that share one object and differ by m_kind: Hash works on V, C and a
 * running copy in data, Hmac on K and V, and Gost on V alone. Seed or Reseed sets the state from
 * entropy the template has drawn, NextChunk and FillBlock produce output, and UpdateState moves
 * the state on afterwards. The digest objects are reused for each computation, so every use starts
 * with Init. Constructed() must be true before any of this, because the working methods use m_hash
 * and m_hmac without testing them.
 */
#include "rng/hash_drbg.h"

#include "common/wipe.h"

#include <cstring>

namespace {

// a = a + b over n little-endian bytes (b of bLen bytes, zero-extended), carry out dropped.
void addLe(uint8_t* a, const uint8_t* b, uint32_t bLen, uint32_t n)
{
    // The carry runs on past the end of b: FF 01 plus the single byte 01 over n = 2 gives 00 02.
    unsigned carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const unsigned sum = a[i] + (i < bLen ? b[i] : 0u) + carry;
        a[i] = uint8_t(sum);
        carry = sum >> 8;
    }
}

} // namespace

bool hashRngServes(uint8_t family, uint8_t h)
{
    const bool common = h == ALG_GOST34311 || (h >= ALG_SHA1 && h <= ALG_SHA512)
        || (h >= ALG_KUPYNA256 && h <= ALG_KUPYNA512);
    if (family == RNG_FAMILY_GOST34311)
        return common;
    if (family == RNG_FAMILY_HASH || family == RNG_FAMILY_HMAC)
        return common || (h >= ALG_SHA3_224 && h <= ALG_SHA3_512) || h == ALG_SHAKE128 || h == ALG_SHAKE256;
    return false;
}

uint32_t hashRngEntropyBytes(uint32_t outlen)
{
    switch (outlen) {
    case 16: return 12;
    case 20: return 16;
    case 28: return 24;
    default: return outlen;
    }
}

// The block size of 1 only holds the place until the digest length is known. If the hash cannot be
// created, m_outlen stays 0 and Constructed() returns false.
CHashRngCore::CHashRngCore(HashRngKind kind, uint8_t hashNo) : TRandCache(1), m_kind(kind)
{
    if (createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, hashNo), &m_hash) != SC_OK)
        return;
    m_outlen = uint32_t(m_hash->GetDigestSize());
    SetBlockSize(m_outlen);
    seedBits = m_outlen == 48 || m_outlen == 64 ? 888 : 440;
    if (kind == HashRngKind::Hmac)
        createKeyedDigestCtx(makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, hashNo), &m_hmac);
    // Seed does not reset V for this kind, so a second seeding chains on from the current V. The
    // Hmac kind sets V and K to constants at each seeding instead.
    if (kind == HashRngKind::Gost)
        std::memset(V, 0x01, sizeof V);
}

CHashRngCore::~CHashRngCore()
{
    reseedCounter = 0;
    secureWipe(V, sizeof V);
    secureWipe(C, sizeof C);
    secureWipe(K, sizeof K);
    secureWipe(data, sizeof data);
    secureWipe(m_addIn);
    secureWipe(m_pers);
    if (m_hash != nullptr)
        m_hash->Release();
    if (m_hmac != nullptr)
        m_hmac->Release();
}

bool CHashRngCore::Constructed() const
{
    return m_hash != nullptr && m_outlen != 0 && (m_kind != HashRngKind::Hmac || m_hmac != nullptr);
}

void CHashRngCore::Digest(IDigest* d, uint8_t* out, Inputs inputs)
{
    d->Init(nullptr, 0);
    // Empty pieces are skipped, so a null pointer with length 0, such as an absent seed, never
    // reaches Update.
    for (const auto& [p, n] : inputs)
        if (n != 0)
            d->Update(p, n);
    d->Final();
    d->GetDigest(out, m_outlen);
}

void CHashRngCore::Hash(uint8_t* out, Inputs inputs) { Digest(m_hash, out, inputs); }

void CHashRngCore::Hmac(uint8_t* out, Inputs inputs)
{
    m_hmac->SetKey(K, 8 * m_outlen);
    Digest(m_hmac, out, inputs);
}

void CHashRngCore::HashDf(uint8_t* out, Inputs inputs)
{
    const uint8_t bits[4] = {uint8_t(seedBits), uint8_t(seedBits >> 8), uint8_t(seedBits >> 16), uint8_t(seedBits >> 24)};
    // Rounds up to whole digests, and the last one is written in full, so out may receive more
    // than seedBits. A 32-byte digest gives (440 + 255) / 256 = 2 rounds and 64 bytes; a 48-byte
    // digest gives (888 + 383) / 384 = 3 rounds and 144 bytes, exactly kMaxW. Any buffer passed as
    // out needs that room.
    const uint32_t count = (seedBits + 8 * m_outlen - 1) / (8 * m_outlen);
    for (uint32_t i = 1; i <= count; ++i) {
        const uint8_t counter = uint8_t(i);
        m_hash->Init(nullptr, 0);
        m_hash->Update(&counter, 1);
        m_hash->Update(bits, 4);
        for (const auto& [p, n] : inputs)
            if (n != 0)
                m_hash->Update(p, n);
        m_hash->Final();
        m_hash->GetDigest(out + (i - 1) * m_outlen, m_outlen);
    }
}

void CHashRngCore::HmacUpdate(Inputs provided)
{
    const uint8_t zero = 0x00, one = 0x01;
    size_t total = 0;
    for (const auto& piece : provided)
        total += piece.second;
    auto keyed = [&](const uint8_t* sep) {
        // K = HMAC(K, V || sep || provided), pieces in order.
        m_hmac->SetKey(K, 8 * m_outlen);
        m_hmac->Init(nullptr, 0);
        m_hmac->Update(V, m_outlen);
        m_hmac->Update(sep, 1);
        for (const auto& [p, n] : provided)
            if (n != 0)
                m_hmac->Update(p, n);
        m_hmac->Final();
        m_hmac->GetDigest(K, m_outlen);
    };
    keyed(&zero);
    Hmac(V, {{V, m_outlen}});
    // Without provided data the update ends after one K and V pass; the second pass, with
    // separator 0x01, runs only when there is something to mix in.
    if (total == 0)
        return;
    keyed(&one);
    Hmac(V, {{V, m_outlen}});
}

void CHashRngCore::GostUpdate(const uint8_t* entropy, size_t entropyLen, const uint8_t* pers, size_t persLen)
{
    const uint8_t zero = 0x00, one = 0x01;
    uint8_t t[64];
    Hash(t, {{entropy, entropyLen}, {pers, persLen}, {V, m_outlen}, {&zero, 1}, {m_addIn.data(), m_addIn.size()}});
    std::memcpy(V, t, m_outlen);
    // The second hash reads the V just stored, so the additional input enters twice, under
    // separators 0x00 and 0x01.
    if (!m_addIn.empty()) {
        Hash(t, {{V, m_outlen}, {&one, 1}, {m_addIn.data(), m_addIn.size()}});
        std::memcpy(V, t, m_outlen);
    }
    secureWipe(t, sizeof t);
}

int CHashRngCore::Seed(const uint8_t* entropy, const uint8_t* seed, uint32_t seedLen)
{
    const uint32_t e = EntropyBytes();
    uint32_t nonceLen = seed != nullptr ? seedLen : 0;
    // The caller's seed serves as a nonce and is cut to half the entropy length: with a 32-byte
    // digest at most 16 bytes of it count, and the rest is ignored.
    if (nonceLen > e / 2)
        nonceLen = e / 2;
    switch (m_kind) {
    case HashRngKind::Hash: {
        const uint8_t zero = 0x00;
        HashDf(V, {{entropy, e}, {seed, nonceLen}, {m_pers.data(), m_pers.size()}});
        // C is derived from the new V, so V has to be written first.
        HashDf(C, {{&zero, 1}, {V, L()}});
        m_firstChunk = true;
        break;
    }
    case HashRngKind::Hmac: {
        std::memset(V, 0x01, m_outlen);
        std::memset(K, 0x00, m_outlen);
        HmacUpdate({{entropy, e}, {seed, nonceLen}, {m_pers.data(), m_pers.size()}});
        break;
    }
    case HashRngKind::Gost: {
        GostUpdate(entropy, e, m_pers.data(), m_pers.size());
        break;
    }
    }
    reseedCounter = 1;
    return SC_OK;
}

int CHashRngCore::Reseed(const uint8_t* entropy)
{
    const uint32_t e = EntropyBytes();
    switch (m_kind) {
    case HashRngKind::Hash: {
        const uint8_t zero = 0x00, one = 0x01;
        uint8_t v[kMaxW];
        // HashDf reads its inputs again in every round while it writes out. Writing straight into
        // V would feed the second round a partly replaced V, hence the separate buffer.
        HashDf(v, {{&one, 1}, {V, L()}, {entropy, e}});
        std::memcpy(V, v, sizeof v);
        secureWipe(v, sizeof v);
        HashDf(C, {{&zero, 1}, {V, L()}});
        break;
    }
    case HashRngKind::Hmac: {
        HmacUpdate({{entropy, e}, {m_addIn.data(), m_addIn.size()}});
        break;
    }
    case HashRngKind::Gost: {
        // V || 0x00 || E || A: the entropy follows the separator byte.
        const uint8_t zero = 0x00, one = 0x01;
        uint8_t t[64];
        Hash(t, {{V, m_outlen}, {&zero, 1}, {entropy, e}, {m_addIn.data(), m_addIn.size()}});
        std::memcpy(V, t, m_outlen);
        if (!m_addIn.empty()) {
            Hash(t, {{V, m_outlen}, {&one, 1}, {m_addIn.data(), m_addIn.size()}});
            std::memcpy(V, t, m_outlen);
        }
        secureWipe(t, sizeof t);
        break;
    }
    }
    reseedCounter = 1;
    return SC_OK;
}

int CHashRngCore::UpdateState(const uint8_t* in, uint32_t len)
{
    switch (m_kind) {
    case HashRngKind::Hash: {
        const uint8_t three = 0x03;
        uint8_t t[64];
        // The digest is taken from the old V before any addition. V then becomes V + H(0x03 || V)
        // + C + reseedCounter modulo 2^(8 * L()), using the counter's value before the increment
        // below.
        Hash(t, {{&three, 1}, {V, L()}});
        addLe(V, t, m_outlen, L());
        addLe(V, C, L(), L());
        const uint8_t counter[4] = {uint8_t(reseedCounter), uint8_t(reseedCounter >> 8), uint8_t(reseedCounter >> 16),
            uint8_t(reseedCounter >> 24)};
        addLe(V, counter, 4, L());
        secureWipe(t, sizeof t);
        m_firstChunk = true;
        break;
    }
    case HashRngKind::Hmac:
        HmacUpdate({{in, in != nullptr ? len : 0}});
        break;
    case HashRngKind::Gost:
        GostUpdate(nullptr, 0, nullptr, 0);
        return SC_OK; // this generator counts requests only in BeginRequest
    }
    ++reseedCounter;
    return SC_OK;
}

int CHashRngCore::NextChunk()
{
    // Only the first chunk after seeding or UpdateState copies V into data. Later chunks carry on
    // from the advanced data; copying again would repeat the same output.
    if (m_kind == HashRngKind::Hash && m_firstChunk) {
        std::memcpy(data, V, sizeof data);
        m_firstChunk = false;
    }
    return SC_OK;
}

int CHashRngCore::FillBlock()
{
    uint8_t block[64];
    switch (m_kind) {
    case HashRngKind::Hash: {
        // Output hashes data and then adds one to it, so successive blocks differ while V stays
        // fixed until UpdateState.
        Hash(block, {{data, L()}});
        const uint8_t one = 1;
        addLe(data, &one, 1, L());
        break;
    }
    case HashRngKind::Hmac:
        Hmac(V, {{V, m_outlen}});
        std::memcpy(block, V, m_outlen);
        break;
    case HashRngKind::Gost: {
        // The chain V = H(V) stays; a block is H(V || 0x02), not V itself, so that a block
        // neither is nor predicts the next one.
        const uint8_t two = 0x02;
        Hash(V, {{V, m_outlen}});
        Hash(block, {{V, m_outlen}, {&two, 1}});
        break;
    }
    }
    // The state has already advanced here even when the cache is full; the block is then dropped.
    if (fill < kSize)
        Append(block);
    secureWipe(block, sizeof block);
    return SC_OK;
}

int CHashRngCore::SetParam(uint32_t type, const void* p, uint32_t len, uint32_t)
{
    // The Hash kind accepts no parameter at all: types from 2 up fail here, and lower ones get the
    // length error below.
    if (type >= ParamCount() && !(m_kind != HashRngKind::Hash && type <= RNG_PARAM_MAX_REQUEST_SIZE))
        return SC_BAD_PARAM_TYPE;
    if (p == nullptr)
        return SC_NULL_ARG;
    const auto* bytes = static_cast<const uint8_t*>(p);
    if (m_kind == HashRngKind::Hash || type == RNG_PARAM_SBOX || type == RNG_PARAM_MDS)
        return SC_BAD_PARAM_LENGTH;
    switch (type) {
    case RNG_PARAM_KEY:
        if (len > m_outlen)
            return SC_BAD_PARAM_LENGTH;
        // The generator keys its HMAC with K before every use, so a key given here has no
        // lasting effect; the GOST generator has no key.
        return m_kind == HashRngKind::Gost ? SC_NOT_PROVIDED : SC_OK;
    case RNG_PARAM_ADDITIONAL_INPUT:
        // The old bytes are wiped before assign, which may reallocate or shorten the vector. The
        // Gost kind mixes this input in at every seeding, reseeding and state update; the Hmac
        // kind reads the member itself only in Reseed.
        secureWipe(m_addIn);
        m_addIn.assign(bytes, bytes + len);
        return SC_OK;
    case RNG_PARAM_PERSONALIZATION:
        secureWipe(m_pers);
        // Read only by Seed, so a value set after seeding has no effect until the next
        // Instantiate.
        m_pers.assign(bytes, bytes + len);
        return SC_OK;
    default:
        return rngSetLimit(type, p, len, &reseedInterval, &maxRequestSize);
    }
}
