/*
 * Generates RSA primes and turns a pair of them into a full key with private exponent, CRT values
 * and exponentiation ring. Random draws pass through a walk over odd candidates and a Miller-Rabin
 * test to become p and q; n, λ, d and the CRT halves follow from these. The steps hand results on
 * in the shared register workValue, which holds first n, then λ, then d, so their order is fixed.
 * One generator object therefore serves one generation at a time.
 */
#pragma once
// Definitions of the prime search and the key-pair generator; included by the
// instantiation files only.
#include "rsa/rsa_keygen.h"

#include <cstring>

namespace rsagen {

// A register that wipes itself when it goes out of scope.
template <unsigned S>
struct WipedReg : TBigReg<S> {
    // Clears all D words, not just the W words that copies fill, so the upper part starts without
    // stale limbs.
    WipedReg() { mpw::zero<TBigReg<S>::D>(this->w); }
    // Runs on early returns too, so an error path needs no wipe of its own.
    ~WipedReg() { secureWipe(this->w, sizeof(this->w)); }
};

template <unsigned S>
void addSmall(TBigReg<S>* c, uint32_t v)
{
    uint64_t carry = v;
    // The 64-bit sum keeps the carry: a limb of 0xFFFFFFFF plus 2 stores 1 and passes 1 on.
    for (unsigned i = 0; i < TBigReg<S>::W && carry != 0; ++i) {
        carry += c->w[i];
        c->w[i] = uint32_t(carry);
        carry >>= 32;
    }
}

// c > upper: subtract the interval's width upper - lower + 1 once.
template <unsigned S>
void wrap(TBigReg<S>* c, const TBigReg<S>* lower, const TBigReg<S>* upper)
{
    if (TBigReg<S>::Compare(c, upper) > 0) {
        // Subtracting upper first and adding lower before the decrement keeps the value from
        // passing below zero. With lower 8 and upper 15, c = 17 becomes 2, then 10, then 9.
        TBigReg<S>::SubInPlace(c, upper);
        TBigReg<S>::AddInPlace(c, lower);
        TBigReg<S>::Decrement(c);
    }
}

} // namespace rsagen

// Returns 1 for a probable prime, 0 for a composite, or an error status, which GeneratePrime
// recognises by its sign. A random base lets a composite pass with a chance of about 1/4 at most,
// so rounds sets the confidence.
template <unsigned H, template <unsigned> class LN>
int RSAPrimeGenerator<H, LN>::IsProbablePrime(const Reg* n, uint32_t rounds)
{
    if ((n->w[0] & 1) == 0)
        return 0;
    // Cheap divisions drop candidates before a ring is built. A value equal to a table prime is
    // refused as well.
    for (uint32_t p : SmallPrimes)
        if (rsagen::modSmall<W>(n->w, p) == 0)
            return 0;

    rsagen::WipedReg<H> m, d, a, y;
    mpw::copy<W>(m.w, n->w);
    Reg::Decrement(&m);
    // Splits n - 1 into 2^s · d with d odd: n = 13 gives m = 12, s = 2 and d = 3.
    const int s = mpw::lowestBit<W>(m.w);
    if (s <= 0)
        return 0; // n = 1
    Reg::ShiftRight(&d, uint32_t(s), &m);

    // The ring keeps d as its exponent, so PowStored yields a^d mod n. It is owned here: the loop
    // below leaves by break, not return, to reach the delete.
    IRing<H, LN<H>>* ring = newRing<TIntMontRing, H, LN<H>>(m_kind, n, static_cast<const Reg*>(&d));
    if (ring == nullptr)
        return SC_ALLOC_FAILED;
    const uint32_t k = uint32_t(Reg::HighestBit(n) + 1);
    int verdict = 1;
    for (uint32_t i = 0; i < rounds && verdict == 1; ++i) {
        const int rc = rsagen::draw(m_rng, reinterpret_cast<uint8_t*>(a.w), H / 8);
        if (rc != SC_OK) {
            verdict = rc;
            break;
        }
        // Cutting the base to the bit length of n keeps it below 2n without a division.
        Reg::Truncate(&a, k);
        ring->PowStored(&a, &y);
        if (Reg::IsOne(&y) || Reg::Compare(&y, &m) == 0)
            continue;
        verdict = 0;
        // Up to s - 1 squarings look for n - 1. With n = 13 and a = 2, y starts at 8 and one
        // squaring gives 64 mod 13 = 12, so the round passes.
        for (int j = 1; j < s; ++j) {
            ring->Sqr(&y, &y);
            if (Reg::Compare(&y, &m) == 0) {
                verdict = 1;
                break;
            }
            // Reaching 1 without meeting n - 1 exposes a square root of 1 other than ±1, which no
            // prime modulus has; the verdict stays 0.
            if (Reg::IsOne(&y))
                break;
        }
    }
    delete ring;
    return verdict;
}

// Takes a random start and walks upwards to a probable prime c with c - 1 coprime to e. out is
// written only on success.
template <unsigned H, template <unsigned> class LN>
int RSAPrimeGenerator<H, LN>::GeneratePrime(const Reg* lower, const Reg* upper, const Reg* e, Reg* out,
                                            uint32_t rounds)
{
    rsagen::WipedReg<H> c, t, g;
    const uint32_t k = uint32_t(Reg::HighestBit(upper) + 1);
    for (uint32_t discarded = 0;; ++discarded) {
        if (discarded >= rsagen::kMaxDiscardedStarts)
            return SC_BAD_SEQUENCE;
        mpw::zero<D>(c.w);
        const int rc = rsagen::draw(m_rng, reinterpret_cast<uint8_t*>(c.w), H / 8);
        if (rc != SC_OK)
            return rc;
        Reg::Truncate(&c, k);
        // Low draws are discarded, not shifted into range. With the bounds 2^(M-1) and 2^M - 1
        // about half of the draws are kept, and the cap above stops a generator that keeps
        // returning small values.
        if (Reg::Compare(&c, lower) >= 0)
            break;
    }
    rsagen::wrap<H>(&c, lower, upper);
    // A cyclic walk over the odd numbers of the interval; a prime gap of 32H is far
    // beyond any known at these sizes.
    for (uint32_t step = 0; step < 32 * H; ++step) {
        // One step may not be enough when upper is even: with bounds 8 and 14, c = 14 goes to 15,
        // wraps to 8 and then reaches 9.
        while ((c.w[0] & 1) == 0) {
            rsagen::addSmall<H>(&c, 1);
            rsagen::wrap<H>(&c, lower, upper);
        }
        mpw::copy<W>(t.w, c.w);
        Reg::Decrement(&t);
        // e has an inverse modulo λ only if it shares no factor with p - 1 or q - 1. For e = 3, c
        // = 7 fails because gcd(6, 3) = 3, while c = 11 passes.
        Reg::Gcd(&g, &t, e);
        if (Reg::IsOne(&g)) {
            const int verdict = IsProbablePrime(&c, rounds);
            if (verdict < 0)
                return verdict;
            if (verdict == 1) {
                mpw::copy<W>(out->w, c.w);
                return SC_OK;
            }
        }
        rsagen::addSmall<H>(&c, 2);
        rsagen::wrap<H>(&c, lower, upper);
    }
    return SC_BAD_SEQUENCE;
}

template <unsigned N, template <unsigned> class LN>
RSAKeyGenerator<N, LN>::RSAKeyGenerator()
{
    constexpr unsigned DM = RegM::D;
    // The bounds 2^(M-1) and 2^M - 1 give both primes exactly M bits. For N = 1024 the lower one
    // is bit 31 of word 15.
    for (RegM* lo : {&pLowerBound, &qLowerBound}) {
        mpw::zero<DM>(lo->w);
        lo->w[M / 32 - 1] = 0x80000000u;
    }
    for (RegM* up : {&pUpperBound, &qUpperBound}) {
        mpw::zero<DM>(up->w);
        for (unsigned i = 0; i < M / 32; ++i)
            up->w[i] = 0xFFFFFFFFu;
    }
    mpw::zero<DM>(publicExponent.w);
}

template <unsigned N, template <unsigned> class LN>
RSAKeyGenerator<N, LN>::~RSAKeyGenerator()
{
    secureWipeObject(checkValue);
    secureWipeObject(lambdaValue);
    secureWipeObject(workValue);
    secureWipeObject(pMinusOne);
    secureWipeObject(qMinusOne);
}

// Leaves p·q in workValue, where privateExponent expects n. Two M-bit factors can fall one bit
// short: with M = 4, 8·8 = 64 has 7 bits, while 13·11 = 143 has 8.
template <unsigned N, template <unsigned> class LN>
bool RSAKeyGenerator<N, LN>::modulusFull(const Material* key)
{
    LN<M>::Mul(&workValue, &key->second.p, &key->second.q);
    return RegM::HighestBitDouble(&workValue) == int(N) - 1;
}

// n, e and d from p and q: λ = lcm(p - 1, q - 1), d = e^-1 mod λ, accepted when
// e·d mod λ = 1. workValue holds n on entry.
template <unsigned N, template <unsigned> class LN>
bool RSAKeyGenerator<N, LN>::privateExponent(uint32_t e, Material* key)
{
    constexpr unsigned WN = RegN::W, DN = RegN::D, WM = RegM::W, DM = RegM::D;
    static_assert(DM == WN);
    mpw::zero<DM>(pMinusOne.w);
    mpw::zero<DM>(qMinusOne.w);
    mpw::copy<WM>(pMinusOne.w, key->second.p.w);
    mpw::copy<WM>(qMinusOne.w, key->second.q.w);
    RegM::Decrement(&pMinusOne);
    RegM::Decrement(&qMinusOne);

    key->SetExponent(e);
    mpw::zero<DN>(key->first.n.w);
    // n has to be copied out before Lcm overwrites workValue with λ.
    mpw::copy<WN>(key->first.n.w, workValue.w);
    mpw::zero<DN>(key->publicModulus.w);
    mpw::copy<WN>(key->publicModulus.w, workValue.w);

    RegM::Lcm(&workValue, &pMinusOne, &qMinusOne);
    mpw::zero<DN>(lambdaValue.w);
    mpw::copy<WN>(lambdaValue.w, workValue.w);

    mpw::zero<DN>(key->first.d.w);
    // A false result here or below makes generate start again with two new primes. For p = 11, q =
    // 5 and e = 3, λ = lcm(10, 4) = 20 and d = 7, since 21 mod 20 = 1.
    if (!ringops::inverse<N>(&key->publicExponentReg, &lambdaValue, &key->first.d))
        return false;
    rsagen::WipedReg<N> t;
    TLargeNum<N>::MulWord(&t, &key->first.d, e);
    RegN::Mod(&t, &lambdaValue, &checkValue);
    return RegN::IsOne(&checkValue);
}

// Needs d in workValue and p - 1 in pMinusOne. For p = 11, q = 5 and d = 7 it gives dP = 7 and
// qInv = 9, since 5·9 = 45 = 4·11 + 1.
template <unsigned N, template <unsigned> class LN>
void RSAKeyGenerator<N, LN>::crtHalfP(Material* key)
{
    RegM::Mod(&workValue, &pMinusOne, &key->second.dP);
    ringops::inverse<M>(&key->second.q, &key->second.p, &key->second.qInv);
}

// Writes dQ and the ring while crtHalfP writes dP and qInv, so the two can run side by side once d
// is in workValue.
template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::crtHalfQ(Material* key, Ring** ring)
{
    RegM::Mod(&workValue, &qMinusOne, &key->second.dQ);
    return createMontRingPre<N, LN<N>>(&key->first.n, &key->first.d, ring);
}

// An exponent of 0 asks for a random one, which is reported through e only on success. After a
// failure key may be partly filled and must not be used.
template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::generate(IRNG* rng, uint32_t* e, Material* key, Ring** ring, RingReducerKind halfKind,
                                     bool sections)
{
    if (ring == nullptr || e == nullptr || key == nullptr)
        return SC_NULL_ARG;
    *ring = nullptr;
    if (rng == nullptr)
        return SC_NULL_ARG;
    uint32_t exponent = *e;
    if (exponent == 0) {
        // A drawn exponent of 1 would make d = 1: draw again.
        for (uint32_t i = 0; exponent <= 1; ++i) {
            if (i >= rsagen::kMaxExponentDraws)
                return SC_BAD_SEQUENCE;
            uint8_t b[4];
            const int rc = rsagen::draw(rng, b, 4);
            if (rc != SC_OK)
                return rc;
            // The bytes are read low first and the result is forced odd: 02 00 01 00 gives
            // 0x00010002, then 65539.
            exponent = (uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24) | 1u;
        }
    } else if ((exponent & 1) == 0 || exponent == 1) {
        return SC_BAD_PARAM_LENGTH; // no prime p has gcd(p - 1, e) = 1 for an even e
    }
    mpw::zero<RegM::D>(publicExponent.w);
    publicExponent.w[0] = exponent;

    RSAPrimeGenerator<M, LN> ctxP(rng, halfKind), ctxQ(rng, halfKind);
    constexpr uint32_t rounds = 50;
    // Counts prime searches over the whole call, restarts included, so the cap bounds the total
    // work.
    uint32_t searches = 0;
    auto searchQ = [&] {
        ++searches;
        return ctxQ.GeneratePrime(&qLowerBound, &qUpperBound, &publicExponent, &key->second.q, rounds);
    };
    for (;;) {
        int rcP = SC_OK, rcQ = SC_OK;
        searches += 2;
        if (searches > rsagen::kMaxPrimeSearches)
            return SC_BAD_SEQUENCE;
        auto searchP = [&] {
            rcP = ctxP.GeneratePrime(&pLowerBound, &pUpperBound, &publicExponent, &key->second.p, rounds);
        };
        auto searchFirstQ = [&] {
            rcQ = ctxQ.GeneratePrime(&qLowerBound, &qUpperBound, &publicExponent, &key->second.q, rounds);
        };
        if (sections) {
            // The two searches write separate status variables and separate primes, and searches
            // was already raised for both.
            mpw::twoSections(searchP, searchFirstQ);
        } else {
            searchP();
            if (rcP == SC_OK)
                searchFirstQ();
        }
        if (rcP != SC_OK)
            return rcP;
        if (rcQ != SC_OK)
            return rcQ;
        // n must have N bits; the larger prime stays in p and only q is searched again.
        // Equal primes would give n = p²: q is searched again too.
        for (;;) {
            // A full modulus is accepted in either order, so p may end up smaller than q.
            const int order = RegM::Compare(&key->second.p, &key->second.q);
            if (order != 0 && modulusFull(key))
                break;
            if (order < 0)
                mpw::copy<RegM::W>(key->second.p.w, key->second.q.w);
            if (searches > rsagen::kMaxPrimeSearches)
                return SC_BAD_SEQUENCE;
            const int rc = searchQ();
            if (rc != SC_OK)
                return rc;
        }
        if (privateExponent(exponent, key))
            break;
    }
    // workValue still holds λ here; both CRT halves reduce d from it.
    mpw::zero<RegM::D>(workValue.w);
    mpw::copy<RegN::W>(workValue.w, key->first.d.w);
    int rcRing = SC_OK;
    if (sections)
        mpw::twoSections([&] { crtHalfP(key); }, [&] { rcRing = crtHalfQ(key, ring); });
    else {
        crtHalfP(key);
        rcRing = crtHalfQ(key, ring);
    }
    if (rcRing != SC_OK) {
        *ring = nullptr;
        return rcRing;
    }
    *e = exponent;
    return SC_OK;
}

// Builds a key from given primes, which are not tested for primality, and creates no ring. p and q
// are stored before the checks, so false leaves key changed.
template <unsigned N, template <unsigned> class LN>
bool RSAKeyGenerator<N, LN>::CompleteKey(const RegM* p, const RegM* q, uint32_t e, Material* key)
{
    mpw::copy<RegM::W>(key->second.p.w, p->w);
    mpw::copy<RegM::W>(key->second.q.w, q->w);
    if (!modulusFull(key) || !privateExponent(e, key))
        return false;
    mpw::zero<RegM::D>(workValue.w);
    mpw::copy<RegN::W>(workValue.w, key->first.d.w);
    crtHalfP(key);
    RegM::Mod(&workValue, &qMinusOne, &key->second.dQ);
    return true;
}

template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::GenerateKeyPair(IRNG* rng, uint32_t* e, Material* key, Ring** ring)
{
    return generate(rng, e, key, ring, RING_REDUCER_SERIAL, false);
}

template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::GenerateKeyPairSections(IRNG* rng, uint32_t* e, Material* key, Ring** ring)
{
    return generate(rng, e, key, ring, RING_REDUCER_SERIAL, true);
}

// The reducer kind affects only the rings of the prime search; the ring handed back follows the
// number policy LN.
template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::GenerateKeyPairSections2x(IRNG* rng, uint32_t* e, Material* key, Ring** ring)
{
    return generate(rng, e, key, ring, RING_REDUCER_2X, true);
}

template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::GenerateKeyPairSectionsMx(IRNG* rng, uint32_t* e, Material* key, Ring** ring)
{
    return generate(rng, e, key, ring, RING_REDUCER_MX, true);
}

template <unsigned N, template <unsigned> class LN>
int RSAKeyGenerator<N, LN>::Run(ParallelType type, IRNG* rng, uint32_t* e, Material* key, Ring** ring)
{
    switch (type) {
    case PARALLEL_THREAD_1x:
        return GenerateKeyPair(rng, e, key, ring);
    case PARALLEL_THREAD_1x_ALT:
        return GenerateKeyPairSections(rng, e, key, ring);
    case PARALLEL_THREAD_2x:
        return GenerateKeyPairSections2x(rng, e, key, ring);
    // Types not listed above also take this route.
    default:
        return GenerateKeyPairSectionsMx(rng, e, key, ring);
    }
}
