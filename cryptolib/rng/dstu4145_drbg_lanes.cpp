/*
 * Runs eight generators at once by keeping their 16-byte blocks side by side in m_I, m_S and m_x
 * and giving the cipher all eight in one call. The template draws the entropy and hands it to
 * CommitInstantiate or CommitReseed, which key the cipher; after that FillBlock and UpdateState
 * advance the state through Step. Nothing past the constructor and destructor tests m_cipher, so
 * Constructed() must be true before seeding or stepping.
 */
#include "rng/dstu4145_drbg_lanes.h"

#include "rng/trng.h"
#include "symmetric/symcipher_factory.h"

#include <cstring>

CDstu4145AesLanesCore::CDstu4145AesLanesCore() : TRandCache(kLanes * kBytesPerLane)
{
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_AES256), nullptr, &c) == SC_OK)
        m_cipher = c;
}

CDstu4145AesLanesCore::~CDstu4145AesLanesCore()
{
    reseedCounter = 0;
    secureWipe(m_I, sizeof m_I);
    secureWipe(m_S, sizeof m_S);
    secureWipe(m_x, sizeof m_x);
    if (m_cipher != nullptr)
        m_cipher->Release(); // the cipher object wipes its key schedule
}

// Every lane's x = E(I ^ S), then S = E(x ^ I), the eight blocks of each half as one run.
void CDstu4145AesLanesCore::Step()
{
    TWipedArray<uint8_t, kLanes * kBlock> t;
    for (uint32_t i = 0; i < kLanes * kBlock; ++i)
        t[i] = uint8_t(m_I[i] ^ m_S[i]);
    m_cipher->ProcessBlocks(m_x, t.data, kLanes);
    for (uint32_t i = 0; i < kLanes * kBlock; ++i)
        t[i] = uint8_t(m_x[i] ^ m_I[i]);
    m_cipher->ProcessBlocks(m_S, t.data, kLanes);
}

int CDstu4145AesLanesCore::CommitInstantiate(const uint8_t* key, const uint8_t* seeds)
{
    if (m_cipher->SetKey(key, 8 * kKey, true) != SC_OK)
        return SC_NOT_READY;
    std::memcpy(m_S, seeds, sizeof m_S);
    m_cipher->ProcessBlocks(m_I, m_S, kLanes);
    secureWipe(m_x, sizeof m_x);
    reseedCounter = 1;
    return SC_OK;
}

int CDstu4145AesLanesCore::CommitReseed(const uint8_t* key, const uint8_t* blocks)
{
    if (m_cipher->SetKey(key, 8 * kKey, true) != SC_OK)
        return SC_NOT_READY;
    std::memcpy(m_I, blocks, sizeof m_I);
    Step();
    reseedCounter = 1;
    return SC_OK;
}

int CDstu4145AesLanesCore::UpdateState(const uint8_t*, uint32_t)
{
    Step();
    return SC_OK;
}

// Four bytes of every lane (32 steps), lane 0's first; cut to the room left in the cache.
int CDstu4145AesLanesCore::FillBlock()
{
    // Leaving before the first Step keeps a full cache from advancing the lanes and losing their
    // bits.
    if (fill >= kSize)
        return SC_OK;
    uint8_t bytes[kLanes * kBytesPerLane] = {};
    for (uint32_t j = 0; j < kBytesPerLane; ++j)
        for (int bit = 0; bit < 8; ++bit) {
            Step();
            for (uint32_t lane = 0; lane < kLanes; ++lane) {
                uint8_t& v = bytes[lane * kBytesPerLane + j];
                // Shifting left puts the first step's bit on top: 1,0,0,0,0,0,0,1 gives 0x81.
                v = uint8_t((v << 1) | (m_x[lane * kBlock] & 1));
            }
        }
    Append(bytes);
    secureWipe(bytes, sizeof bytes);
    return SC_OK;
}

int CDstu4145AesLanesCore::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t)
{
    if (type != RNG_PARAM_RESEED_INTERVAL && type != RNG_PARAM_MAX_REQUEST_SIZE)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    return rngSetLimit(type, data, len, &reseedInterval, &maxRequestSize);
}

int createDstu4145AesLanesRng(IRNG** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    return makeRng<TDstu4145AesLanes<COSRandomize>>(out, ALGID_RNG_DSTU4145_AES256);
}
