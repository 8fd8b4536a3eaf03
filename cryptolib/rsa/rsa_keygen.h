#pragma once
// RSA key-pair generation: the prime search with its probable-prime test, and the
// generator that completes a key from two primes.
//
// The random stream is part of the contract: with the serial form, a generator that
// replays a fixed stream yields a fixed key. Each prime start takes H/8 bytes (H = N/2),
// each Miller-Rabin round H/8 bytes, and a drawn public exponent 4 bytes first. The
// gcd test and the trial division draw nothing. Every draw's status is checked, and a
// draw that leaves its buffer all zero counts as a failed draw (a real generator gives
// that with probability 2^-H), so a failing or exhausted generator ends the generation
// with SC_BAD_SEQUENCE instead of searching for ever.
//
// Prime search and tests branch on the candidate, as every sieve does; the candidates
// that fail are discarded, and the accepted prime's value decides nothing afterwards
// but the final key arithmetic. The gcd with e, the lcm of p - 1 and q - 1, the
// inverses and every division on the primes, lambda and d run in fixed time (bigreg.h,
// inverse.h), as do the Barrett and Montgomery constants of the Miller-Rabin rings.
#include "bigint/mont.h"
#include "common/wipe.h"
#include "rng/irng.h"
#include "rsa/rsa_key_material.h"

#include <cstdint>

// The first 256 primes, 2 to 1619.
extern const uint32_t SmallPrimes[256];

namespace rsagen {

// Bounds on runaway loops; each is far beyond anything a working generator reaches.
constexpr uint32_t kMaxDiscardedStarts = 128;  // a start is discarded with probability 1/2
constexpr uint32_t kMaxExponentDraws = 16;
constexpr uint32_t kMaxPrimeSearches = 4096;   // short moduli (p. 0.39 each), p = q, failed inverses

// n mod p for a small p, 64-by-32-bit remainders from the top word down.
template <unsigned W>
uint32_t modSmall(const uint32_t* n, uint32_t p)
{
    uint64_t r = 0;
    for (unsigned i = W; i-- > 0;)
        r = ((r << 32) | n[i]) % p;
    return uint32_t(r);
}

// Draws len bytes into a zeroed buffer; a failed or empty draw is SC_BAD_SEQUENCE.
inline int draw(IRNG* rng, uint8_t* buf, uint32_t len)
{
    std::memset(buf, 0, len);
    if (rng == nullptr)
        return SC_NULL_ARG;
    if (rng->Generate(buf, len) != SC_OK)
        return SC_BAD_SEQUENCE;
    uint8_t any = 0;
    for (uint32_t i = 0; i < len; ++i)
        any |= buf[i];
    return any != 0 ? SC_OK : SC_BAD_SEQUENCE;
}

} // namespace rsagen

// The prime search of one key generation: one object per search that may run at the
// same time, each holding the key's generator. `kind` picks the reducer of the
// Miller-Rabin ring (serial for parallel types 0 and 1, two-thread for 2, multi-thread
// for 3 and 4).
template <unsigned H, template <unsigned> class LN>
class RSAPrimeGenerator {
public:
    using Reg = TBigReg<H>;
    static constexpr unsigned W = Reg::W, D = Reg::D;

    RSAPrimeGenerator(IRNG* rng, RingReducerKind kind) : m_rng(rng), m_kind(kind) {}

    // Writes into out, once and only on success, an odd c with lower <= c <= upper,
    // gcd(c - 1, e) = 1, that passed IsProbablePrime with `rounds` rounds. Starts below
    // lower are drawn again; the search then walks the odd numbers upwards, wrapping at
    // upper. SC_BAD_SEQUENCE when the generator fails or yields nothing, or when the walk
    // finds nothing (only a broken generator gets there); SC_ALLOC_FAILED when no ring
    // can be built.
    int GeneratePrime(const Reg* lower, const Reg* upper, const Reg* e, Reg* out, uint32_t rounds);

    // 1 for a probable prime, 0 for a composite, a negative status when a base cannot be
    // drawn or the ring cannot be built. Parity and trial division by SmallPrimes come
    // first and draw nothing; then `rounds` Miller-Rabin rounds with H-bit bases drawn
    // from the generator, used unreduced.
    int IsProbablePrime(const Reg* n, uint32_t rounds);

private:
    IRNG* m_rng;
    RingReducerKind m_kind;
};

// The work space of one key generation. Results go to a key material block that the
// caller commits only when the generation succeeds; the caller's previous key is never
// touched here.
template <unsigned N, template <unsigned> class LN>
class RSAKeyGenerator : public TMemAligner16 {
public:
    static constexpr unsigned M = N / 2;
    using RegN = TBigReg<N>;
    using RegM = TBigReg<M>;
    using Material = TRSAKeyMaterial<N>;
    using Ring = IRing<N, LN<N>>;

    RSAKeyGenerator();
    virtual ~RSAKeyGenerator();

    // The four forms: 0 serial; 1 two sections with serial half-size reduction; 2 the
    // same with two-thread half-size reduction; 3 and 4 with multi-thread reduction.
    // Each takes the key's generator, its public exponent word (0: draw one, written
    // back), the material to fill and the address of the ring pointer that receives
    // the exponentiation ring of (n, d). 0 on success, else SC_BAD_SEQUENCE (generator),
    // SC_BAD_PARAM_LENGTH (even exponent or 1) or SC_ALLOC_FAILED; the ring pointer is
    // null on failure.
    int GenerateKeyPair(IRNG* rng, uint32_t* e, Material* key, Ring** ring);
    int GenerateKeyPairSections(IRNG* rng, uint32_t* e, Material* key, Ring** ring);
    int GenerateKeyPairSections2x(IRNG* rng, uint32_t* e, Material* key, Ring** ring);
    int GenerateKeyPairSectionsMx(IRNG* rng, uint32_t* e, Material* key, Ring** ring);
    // The form that a parallel type selects.
    int Run(ParallelType type, IRNG* rng, uint32_t* e, Material* key, Ring** ring);

    // Completes a key from two given primes (steps after the prime searches): false
    // when e has no inverse modulo lcm(p - 1, q - 1) or n is not N bits.
    bool CompleteKey(const RegM* p, const RegM* q, uint32_t e, Material* key);

private:
    int generate(IRNG* rng, uint32_t* e, Material* key, Ring** ring, RingReducerKind halfKind, bool sections);
    // n = p·q into workValue; true when it has exactly N bits.
    bool modulusFull(const Material* key);
    // n, λ, d and its check; false when the check fails.
    bool privateExponent(uint32_t e, Material* key);
    void crtHalfP(Material* key);
    int crtHalfQ(Material* key, Ring** ring);

    RegN checkValue;
    RegN lambdaValue;
    RegM publicExponent;
    RegM pLowerBound;
    RegM pUpperBound;
    RegM qLowerBound;
    RegM qUpperBound;
    RegM workValue;
    RegM pMinusOne;
    RegM qMinusOne;
};
