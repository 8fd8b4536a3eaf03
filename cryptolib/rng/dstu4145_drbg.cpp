/*
 * Produces pseudo-random bits by running a cipher over two state blocks, intermediateBlock and
 * seedBlock. CommitInstantiate loads key and seed and derives the intermediate block; CommitReseed
 * brings in a new key and intermediate block but carries seedBlock on. FillBlock gathers cache
 * bytes one bit per Step, and each Step rewrites outputBlock and seedBlock, so output, UpdateState
 * and reseeding all advance the same chain. The cipher needs its key before the first Step.
 * Additional input set through SetParam adds a mixing round to reseeds and state updates.
 */
#include "rng/dstu4145_drbg.h"

#include "symmetric/symcipher_factory.h"

namespace {

// Sizes in bytes. Row 0 of the table is a filler, because cipher numbers start at 1 and index it
// directly.
struct CipherRow {
    uint8_t block;
    uint8_t key;
};
// Indexed by cipher number: DES, triple DES, GOST 28147-89, AES-128/192/256, Kalyna
// 128/128, 128/256, 256/256, 256/512, 512/512, Strumok-256, Strumok-512.
constexpr CipherRow kRows[14] = {{0, 0}, {8, 8}, {8, 24}, {8, 32}, {16, 16}, {16, 24}, {16, 32}, {16, 16},
    {16, 32}, {32, 32}, {32, 64}, {64, 64}, {128, 32}, {128, 64}};

bool isStrumok(uint8_t cipher) { return cipher == ALG_STRUMOK256 || cipher == ALG_STRUMOK512; }
bool isKalyna(uint8_t cipher) { return cipher >= ALG_KALYNA_128_128 && cipher <= ALG_KALYNA_512_512; }

} // namespace

bool blockDrbgCipherSizes(uint8_t cipher, uint32_t* blockBytes, uint32_t* keyBytes)
{
    if (cipher < 1 || cipher > 13)
        return false;
    *blockBytes = kRows[cipher].block;
    *keyBytes = kRows[cipher].key;
    return true;
}

// The base is constructed before the body runs, so the range is tested here as well: a number
// outside 1 to 13 passes 1 to the base instead of indexing past kRows, and the body then returns
// without creating a cipher.
CBlockDrbgCore::CBlockDrbgCore(uint8_t cipher)
    : TRandCache(cipher >= 1 && cipher <= 13 ? kRows[cipher].block : 1)
    , m_cipherNo(cipher)
{
    if (!blockDrbgCipherSizes(cipher, &m_blockBytes, &m_keyBytes))
        return;
    const uint8_t mode = isStrumok(cipher) ? ALGMODE_STREAM : ALGMODE_ECB;
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(makeAlgId(ALGCAT_SYMMETRIC, mode, 0, cipher), nullptr, &c) == SC_OK)
        m_cipher = c;
}

CBlockDrbgCore::~CBlockDrbgCore()
{
    reseedCounter = 0;
    secureWipe(mixBlock, sizeof mixBlock);
    secureWipe(dateTimeBlock, sizeof dateTimeBlock);
    secureWipe(intermediateBlock, sizeof intermediateBlock);
    secureWipe(seedBlock, sizeof seedBlock);
    secureWipe(outputBlock, sizeof outputBlock);
    if (m_cipher != nullptr)
        m_cipher->Release(); // the cipher object wipes its key schedule
}

int CBlockDrbgCore::Key(const uint8_t* key)
{
    if (m_cipher->SetKey(key, 8 * m_keyBytes, true) != SC_OK)
        return SC_NOT_READY;
    if (isStrumok(m_cipherNo)) {
        // The keystream state takes the key through the cipher's own key-and-IV load.
        static const uint8_t zeroIv[32] = {};
        if (m_cipher->SetIV(zeroIv, sizeof zeroIv) != SC_OK)
            return SC_NOT_READY;
    }
    return SC_OK;
}

void CBlockDrbgCore::Encrypt(uint8_t* out, const uint8_t* in) { m_cipher->ProcessBlocks(out, in, 1); }

void CBlockDrbgCore::StepWith(const uint8_t* mix)
{
    const uint32_t b = BlockSize();
    TWipedArray<uint8_t, kMaxBlock> t;
    for (uint32_t i = 0; i < b; ++i)
        t[i] = uint8_t(intermediateBlock[i] ^ seedBlock[i] ^ (mix != nullptr ? mix[i] : 0));
    Encrypt(outputBlock, t.data);
    for (uint32_t i = 0; i < b; ++i)
        t[i] = uint8_t(outputBlock[i] ^ intermediateBlock[i]);
    Encrypt(seedBlock, t.data);
}

void CBlockDrbgCore::Step() { StepWith(nullptr); }
void CBlockDrbgCore::MixStep() { StepWith(mixBlock); }

int CBlockDrbgCore::CommitInstantiate(const uint8_t* key, const uint8_t* seed)
{
    // A refused key changes nothing (the cipher validates first), so the old state stays.
    const int status = Key(key);
    if (status != SC_OK)
        return status;
    secureWipe(outputBlock, sizeof outputBlock);
    std::memcpy(seedBlock, seed, BlockSize());
    Encrypt(intermediateBlock, seedBlock);
    reseedCounter = 1;
    return SC_OK;
}

// Unlike CommitInstantiate, leaves seedBlock in place, so the Step below mixes the old chain with
// the new block under the new key.
int CBlockDrbgCore::CommitReseed(const uint8_t* key, const uint8_t* block)
{
    const int status = Key(key);
    if (status != SC_OK)
        return status;
    std::memcpy(intermediateBlock, block, BlockSize());
    Step();
    if (mixRoundEnabled == 1)
        MixStep();
    reseedCounter = 1;
    return SC_OK;
}

int CBlockDrbgCore::UpdateState(const uint8_t*, uint32_t)
{
    Step();
    if (mixRoundEnabled == 1)
        MixStep();
    return SC_OK;
}

int CBlockDrbgCore::FillBlock()
{
    if (fill >= kSize)
        return SC_OK;
    uint32_t n = kSize - fill;
    if (n > BlockSize())
        n = BlockSize();
    // Eight Steps make one byte, the first bit ending up as the highest: 1,0,0,0,0,0,0,1 gives
    // 0x81. A Step costs two encryptions, so 16 bytes take 256 of them. n keeps the writes within
    // kSize.
    for (uint32_t j = 0; j < n; ++j) {
        uint8_t v = 0;
        for (int bit = 0; bit < 8; ++bit) {
            Step();
            v = uint8_t((v << 1) | (outputBlock[0] & 1));
        }
        cache[fill++] = v;
    }
    return SC_OK;
}

namespace {

int readU64(const void* data, uint32_t len, uint64_t* v)
{
    if (len != 8)
        return SC_BAD_LENGTH;
    const auto* p = static_cast<const uint8_t*>(data);
    *v = 0;
    for (int i = 7; i >= 0; --i)
        *v = (*v << 8) | p[i];
    return SC_OK;
}

} // namespace

// Limits can be lowered but not raised above the defaults, and a refused value leaves the old one
// in place. Any type other than the reseed interval is taken as the request limit, so the caller
// must have filtered the type.
int rngSetLimit(uint32_t type, const void* data, uint32_t len, uint64_t* reseedInterval, uint64_t* maxRequest)
{
    uint64_t v = 0;
    const int status = readU64(data, len, &v);
    if (status != SC_OK)
        return status;
    if (type == RNG_PARAM_RESEED_INTERVAL) {
        if (v > RNG_DEFAULT_RESEED_INTERVAL)
            return SC_BAD_PARAM_LENGTH;
        *reseedInterval = v;
    } else {
        if (v > RNG_DEFAULT_MAX_REQUEST)
            return SC_BAD_PARAM_LENGTH;
        *maxRequest = v;
    }
    return SC_OK;
}

int CBlockDrbgCore::SetParam(uint32_t type, const void* data, uint32_t len, uint32_t format)
{
    if (type > RNG_PARAM_MAX_REQUEST_SIZE)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    const uint32_t b = BlockSize();
    switch (type) {
    case RNG_PARAM_SBOX:
    case RNG_PARAM_MDS:
        if (isKalyna(m_cipherNo) || (type == RNG_PARAM_SBOX && m_cipherNo == ALG_GOST28147))
            return m_cipher->SetParam(type, data, len, format);
        return SC_BAD_PARAM_LENGTH;
    case RNG_PARAM_KEY: {
        if (len > m_keyBytes)
            return SC_BAD_PARAM_LENGTH;
        // A shorter key is zero-padded rather than read past the caller's buffer.
        TWipedArray<uint8_t, 64> key;
        std::memcpy(key.data, data, len);
        if (isStrumok(m_cipherNo))
            return m_cipher->SetKey(key.data, 8 * m_keyBytes, true) == SC_OK ? SC_OK : SC_NOT_READY;
        return Key(key.data);
    }
    case RNG_PARAM_ADDITIONAL_INPUT:
    case RNG_PARAM_PERSONALIZATION: {
        if (len > b)
            return SC_BAD_LENGTH;
        uint8_t* target = type == RNG_PARAM_ADDITIONAL_INPUT ? mixBlock : dateTimeBlock;
        // Clearing the whole block first keeps the tail of a longer earlier input from surviving
        // behind a shorter one.
        std::memset(target, 0, b);
        std::memcpy(target, data, len);
        (type == RNG_PARAM_ADDITIONAL_INPUT ? mixRoundEnabled : dateTimeFixed) = 1;
        return SC_OK;
    }
    default:
        return rngSetLimit(type, data, len, &reseedInterval, &maxRequestSize);
    }
}
