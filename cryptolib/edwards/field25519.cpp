#include "edwards/field25519.h"
#include "edwards/fe25519.h"
#include "edwards/xladder.h"

#include <cstring>

#pragma GCC optimize("unroll-loops")
// After the pragma, so the shared limb loops are unrolled as well.
#include "edwards/limbs.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

constexpr u64 P0 = 0xFFFFFFFFFFFFFFEDull, P1 = ~0ull, P2 = ~0ull, P3 = 0x7FFFFFFFFFFFFFFFull;

using Fe4 = limbs::Fe<4>;

constexpr auto load = limbs::load<4>;
constexpr auto store = limbs::store<4>;

// x (below 2^256) to its residue below p: fold bit 255 (times 19), then subtract p once
// under a mask.
inline void normalize(Fe4& x)
{
    const u64 top = x.v[3] >> 63;
    x.v[3] &= P3;
    u128 c = u128(x.v[0]) + 19 * top;
    x.v[0] = u64(c);
    for (int i = 1; i < 4; ++i) {
        c = u128(x.v[i]) + u64(c >> 64);
        x.v[i] = u64(c);
    }
    // now x < 2^255 + 19 < 2p
    static constexpr u64 p[4] = { P0, P1, P2, P3 };
    limbs::subtractP(x, p);
}

// r = t mod p for an eight-limb t, as four limbs below p.
inline Fe4 reduceWide(const u64* t)
{
    Fe4 r;
    u128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += u128(t[i]) + u128(t[i + 4]) * 38;
        r.v[i] = u64(c);
        c >>= 64;
    }
    // c < 39: fold it (2^256 = 38) twice, the second time for the rare carry.
    for (int round = 0; round < 2; ++round) {
        u128 d = u128(r.v[0]) + u64(c) * 38;
        r.v[0] = u64(d);
        for (int i = 1; i < 4; ++i) {
            d = u128(r.v[i]) + u64(d >> 64);
            r.v[i] = u64(d);
        }
        c = d >> 64;
    }
    normalize(r);
    return r;
}

inline Fe4 mul(const Fe4& a, const Fe4& b)
{
    u64 t[8] = {};
    for (int i = 0; i < 4; ++i) {
        u128 c = 0;
        for (int j = 0; j < 4; ++j) {
            c += u128(a.v[i]) * b.v[j] + t[i + j];
            t[i + j] = u64(c);
            c >>= 64;
        }
        t[i + 4] = u64(c);
    }
    return reduceWide(t);
}

inline Fe4 sqr(const Fe4& a)
{
    // Cross products once, doubled, then the squares.
    u64 t[8] = {};
    for (int i = 0; i < 4; ++i) {
        u128 c = 0;
        for (int j = i + 1; j < 4; ++j) {
            c += u128(a.v[i]) * a.v[j] + t[i + j];
            t[i + j] = u64(c);
            c >>= 64;
        }
        t[i + 4] = u64(c);
    }
    u64 carry = 0;
    for (int i = 0; i < 8; ++i) {
        const u64 v = t[i];
        t[i] = (v << 1) | carry;
        carry = v >> 63;
    }
    u128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += u128(a.v[i]) * a.v[i] + t[2 * i];
        t[2 * i] = u64(c);
        c >>= 64;
        c += t[2 * i + 1];
        t[2 * i + 1] = u64(c);
        c >>= 64;
    }
    return reduceWide(t);
}

inline Fe4 add(const Fe4& a, const Fe4& b)
{
    Fe4 r;
    u128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += u128(a.v[i]) + b.v[i];
        r.v[i] = u64(c);
        c >>= 64;
    }
    normalize(r); // a + b < 2p < 2^256
    return r;
}

inline Fe4 sub(const Fe4& a, const Fe4& b)
{
    // a - b, and p added back under a mask when it borrows (both inputs below p).
    Fe4 r;
    u64 borrow = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 d = u128(a.v[i]) - b.v[i] - borrow;
        r.v[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    const u64 mask = 0 - borrow;
    const u64 p[4] = { P0 & mask, P1 & mask, P2 & mask, P3 & mask };
    u128 c = 0;
    for (int i = 0; i < 4; ++i) {
        c += u128(r.v[i]) + p[i];
        r.v[i] = u64(c);
        c >>= 64;
    }
    return r;
}

inline Fe4 fromWord(uint32_t w)
{
    Fe4 r = { { w, 0, 0, 0 } };
    return r;
}

// a^e, e as 32-bit words (public), by fixed 4-bit windows from the top: every window costs
// four squarings and one product, whatever the element.
inline Fe4 pow(const Fe4& a, const uint32_t* e, int words)
{
    Fe4 table[16];
    table[0] = fromWord(1);
    for (int i = 1; i < 16; ++i)
        table[i] = mul(table[i - 1], a);
    Fe4 r = fromWord(1);
    for (int i = 8 * words - 1; i >= 0; --i) {
        r = sqr(r);
        r = sqr(r);
        r = sqr(r);
        r = sqr(r);
        r = mul(r, table[(e[i / 8] >> (4 * (i % 8))) & 15]);
    }
    return r;
}

// p - 2 as little-endian words.
constexpr uint32_t kPm2[8] = { 0xFFFFFFEB, ~0u, ~0u, ~0u, ~0u, ~0u, ~0u, 0x7FFFFFFF };

inline bool equal(const Fe4& a, const Fe4& b)
{
    u64 d = 0;
    for (int i = 0; i < 4; ++i)
        d |= a.v[i] ^ b.v[i];
    return d == 0;
}

} // namespace

std::unique_ptr<IField<255>> CFastField25519::create()
{
    uint32_t p[TBigNum<255>::kWords] = {};
    store(Fe4 { { P0, P1, P2, P3 } }, p);
    std::unique_ptr<IField<255>> general;
    if (createFpField<255, TGMersenneReducer<255, 0, 19>>(p, general) != SC_OK)
        return nullptr;
    return std::unique_ptr<IField<255>>(new (std::nothrow) CFastField25519(std::move(general)));
}

void CFastField25519::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(mul(load(a), load(b)), out); }
void CFastField25519::Sqr(const uint32_t* a, uint32_t* out) const { store(sqr(load(a)), out); }
void CFastField25519::MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    store(mul(load(a), fromWord(w)), out);
}
void CFastField25519::Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(add(load(a), load(b)), out); }
void CFastField25519::Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(sub(load(a), load(b)), out); }
void CFastField25519::AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    store(add(load(a), fromWord(w)), out);
}
void CFastField25519::SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const
{
    store(sub(load(a), fromWord(w)), out);
}
void CFastField25519::Neg(const uint32_t* a, uint32_t* out) const { store(sub(fromWord(0), load(a)), out); }
void CFastField25519::Inverse(const uint32_t* a, uint32_t* out) const
{
    fe25519::toWords(fe25519::invert(fe25519::fromWords(a)), out);
}
void CFastField25519::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const { store(pow(load(a), &e, 1), out); }
void CFastField25519::Pow(const uint32_t* a, const TBigNum<255>* e, uint32_t* out) const
{
    // Inversion by Fermat's exponent takes the shorter chain.
    bool inverse = e->words[8] == 0;
    for (unsigned i = 0; i < 8 && inverse; ++i)
        inverse = e->words[i] == kPm2[i];
    if (inverse)
        Inverse(a, out);
    else
        store(pow(load(a), e->words, TBigNum<255>::kWords), out);
}

int32_t CFastField25519::LegendreSymbol(const uint32_t* a) const
{
    // a^((p - 1) / 2) = (a^((p - 5) / 8))^4 * a^2
    const fe25519::Fe x = fe25519::fromWords(a);
    uint32_t w[TBigNum<255>::kWords];
    fe25519::toWords(fe25519::mul(fe25519::sqrn(fe25519::pow22523(x), 2), fe25519::sqr(x)), w);
    const Fe4 r = load(w);
    if (equal(r, fromWord(0)))
        return 0;
    return equal(r, fromWord(1)) ? 1 : -1;
}

bool CFastField25519::Sqrt(const uint32_t* a, uint32_t* out) const
{
    // Atkin: v = (2a)^((p-5)/8), i = 2a v^2, root = a v (i - 1).
    const Fe4 x = load(a);
    const Fe4 two = add(x, x);
    uint32_t w[TBigNum<255>::kWords];
    store(two, w);
    fe25519::toWords(fe25519::pow22523(fe25519::fromWords(w)), w);
    const Fe4 v = load(w);
    const Fe4 i = mul(two, sqr(v));
    const Fe4 r = mul(mul(x, v), sub(i, fromWord(1)));
    if (!equal(sqr(r), x))
        return false;
    store(r, out);
    return true;
}

void CFastField25519::Ladder(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* x2,
                             uint32_t* z2) const
{
    fe25519::Fe X2, Z2;
    xladder::ladder<fe25519::Ops>(fe25519::fromWords(x1), k, kLen, a24, X2, Z2);
    fe25519::toWords(X2, x2);
    fe25519::toWords(Z2, z2);
}

void CFastField25519::LadderU(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* u) const
{
    fe25519::toWords(xladder::ladderU<fe25519::Ops>(fe25519::fromWords(x1), k, kLen, a24), u);
}
