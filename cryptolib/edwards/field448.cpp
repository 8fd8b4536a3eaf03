#include "edwards/field448.h"
#include "edwards/fe448.h"
#include "edwards/xladder.h"

#include <cstring>

#pragma GCC optimize("unroll-loops")
// After the pragma, so the shared limb loops are unrolled as well.
#include "edwards/limbs.h"

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

using Fe7 = limbs::Fe<7>;

// p = 2^448 - 2^224 - 1: limb 3 is 2^64 - 1 - 2^32, every other limb all ones.
constexpr u64 kP[7] = { ~0ull, ~0ull, ~0ull, 0xFFFFFFFEFFFFFFFFull, ~0ull, ~0ull, ~0ull };

constexpr auto load = limbs::load<7>;
constexpr auto store = limbs::store<7>;
inline void subtractP(Fe7& x) { limbs::subtractP(x, kP); }

// The residue of a 28-word value t (32-bit words): with H the top 448 bits, Hl and Hh its
// halves, 2^448 = 2^224 + 1 gives t = L + H + (Hl + Hh) * 2^224 + Hh (mod p).
inline Fe7 reduceWords(const uint32_t* t)
{
    const uint32_t* L = t;
    const uint32_t* H = t + 14;
    uint32_t r[14];
    u64 c = 0;
    for (int k = 0; k < 14; ++k) {
        c += u64(L[k]) + H[k];
        if (k >= 7)
            c += u64(H[k - 7]) + H[k];
        else
            c += H[k + 7];
        r[k] = uint32_t(c);
        c >>= 32;
    }
    // c < 8 above 2^448: fold it twice (2^448 = 2^224 + 1; the second time for a rare carry).
    for (int round = 0; round < 2; ++round) {
        const u64 fold = c;
        u64 d = 0;
        for (int k = 0; k < 14; ++k) {
            d += u64(r[k]) + (k == 0 || k == 7 ? fold : 0);
            r[k] = uint32_t(d);
            d >>= 32;
        }
        c = d;
    }
    Fe7 x;
    for (int i = 0; i < 7; ++i)
        x.v[i] = u64(r[2 * i]) | (u64(r[2 * i + 1]) << 32);
    subtractP(x);
    return x;
}

inline Fe7 mul(const Fe7& a, const Fe7& b)
{
    u64 t[14] = {};
    for (int i = 0; i < 7; ++i) {
        u128 c = 0;
        for (int j = 0; j < 7; ++j) {
            c += u128(a.v[i]) * b.v[j] + t[i + j];
            t[i + j] = u64(c);
            c >>= 64;
        }
        t[i + 7] = u64(c);
    }
    uint32_t w[28];
    for (int i = 0; i < 14; ++i) {
        w[2 * i] = uint32_t(t[i]);
        w[2 * i + 1] = uint32_t(t[i] >> 32);
    }
    return reduceWords(w);
}

inline Fe7 add(const Fe7& a, const Fe7& b)
{
    // a + b < 2p: the carry c out of 2^448 comes back as c * (2^224 + 1), then p is taken
    // away once under a mask.
    Fe7 r;
    u128 c = 0;
    for (int i = 0; i < 7; ++i) {
        c += u128(a.v[i]) + b.v[i];
        r.v[i] = u64(c);
        c >>= 64;
    }
    const u64 top = u64(c);
    c = u128(r.v[0]) + top;
    r.v[0] = u64(c);
    c >>= 64;
    for (int i = 1; i < 7; ++i) {
        c += u128(r.v[i]) + (i == 3 ? top << 32 : 0);
        r.v[i] = u64(c);
        c >>= 64;
    }
    subtractP(r);
    return r;
}

inline Fe7 sub(const Fe7& a, const Fe7& b)
{
    // a - b, and p added back under a mask when it borrows (both inputs below p).
    Fe7 r;
    u64 borrow = 0;
    for (int i = 0; i < 7; ++i) {
        const u128 d = u128(a.v[i]) - b.v[i] - borrow;
        r.v[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    const u64 mask = 0 - borrow;
    u128 c = 0;
    for (int i = 0; i < 7; ++i) {
        c += u128(r.v[i]) + (kP[i] & mask);
        r.v[i] = u64(c);
        c >>= 64;
    }
    return r;
}

inline Fe7 fromWord(uint32_t w)
{
    Fe7 r = {};
    r.v[0] = w;
    return r;
}

inline bool equal(const Fe7& a, const Fe7& b)
{
    u64 d = 0;
    for (int i = 0; i < 7; ++i)
        d |= a.v[i] ^ b.v[i];
    return d == 0;
}

// a^e, e as 32-bit words (public), by fixed 4-bit windows from the top: every window costs
// four squarings and one product, whatever the element.
inline Fe7 sqr(const Fe7& a) { return mul(a, a); }

inline Fe7 pow(const Fe7& a, const uint32_t* e, int words)
{
    Fe7 table[16];
    table[0] = fromWord(1);
    for (int i = 1; i < 16; ++i)
        table[i] = mul(table[i - 1], a);
    Fe7 r = fromWord(1);
    for (int i = 8 * words - 1; i >= 0; --i) {
        r = mul(r, r);
        r = mul(r, r);
        r = mul(r, r);
        r = mul(r, r);
        r = mul(r, table[(e[i / 8] >> (4 * (i % 8))) & 15]);
    }
    return r;
}

// Exponents as little-endian words: p - 2, (p + 1) / 4, (p - 1) / 2.
struct Exponents {
    uint32_t pm2[14], sqrt[14], half[14];
    Exponents()
    {
        uint32_t p[14];
        for (int i = 0; i < 7; ++i) {
            p[2 * i] = uint32_t(kP[i]);
            p[2 * i + 1] = uint32_t(kP[i] >> 32);
        }
        std::memcpy(pm2, p, sizeof(p));
        pm2[0] -= 2; // the low word of p is all ones
        // (p + 1) / 4 = (p >> 2) + 1 since p = 3 mod 4; (p - 1) / 2 = p >> 1.
        for (int i = 0; i < 14; ++i) {
            sqrt[i] = (p[i] >> 2) | (i + 1 < 14 ? p[i + 1] << 30 : 0);
            half[i] = (p[i] >> 1) | (i + 1 < 14 ? p[i + 1] << 31 : 0);
        }
        for (int i = 0; i < 14 && ++sqrt[i] == 0; ++i) {
        }
    }
};
const Exponents kExp;

} // namespace

std::unique_ptr<IField<448>> CFastField448::create()
{
    uint32_t p[TBigNum<448>::kWords] = {};
    Fe7 m;
    std::memcpy(m.v, kP, sizeof(kP));
    store(m, p);
    std::unique_ptr<IField<448>> general;
    if (createFpField<448, TGMersenneReducer<448, 0, 0>>(p, general) != SC_OK)
        return nullptr;
    return std::unique_ptr<IField<448>>(new (std::nothrow) CFastField448(std::move(general)));
}

void CFastField448::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(mul(load(a), load(b)), out); }
void CFastField448::MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const { store(mul(load(a), fromWord(w)), out); }
void CFastField448::Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(add(load(a), load(b)), out); }
void CFastField448::Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const { store(sub(load(a), load(b)), out); }
void CFastField448::AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const { store(add(load(a), fromWord(w)), out); }
void CFastField448::SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const { store(sub(load(a), fromWord(w)), out); }
void CFastField448::Neg(const uint32_t* a, uint32_t* out) const { store(sub(fromWord(0), load(a)), out); }
void CFastField448::Inverse(const uint32_t* a, uint32_t* out) const
{
    fe448::toWords(fe448::invert(fe448::fromWords(a)), out);
}
void CFastField448::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const { store(pow(load(a), &e, 1), out); }
void CFastField448::Pow(const uint32_t* a, const TBigNum<448>* e, uint32_t* out) const
{
    store(pow(load(a), e->words, TBigNum<448>::kWords), out);
}

int32_t CFastField448::LegendreSymbol(const uint32_t* a) const
{
    // x^((p - 1) / 2) = (x^((p - 3) / 4))^2 * x
    const fe448::Fe x = fe448::fromWords(a);
    uint32_t w[TBigNum<448>::kWords];
    fe448::toWords(fe448::mul(fe448::sqr(fe448::powP34(x)), x), w);
    const Fe7 r = load(w);
    if (equal(r, fromWord(0)))
        return 0;
    return equal(r, fromWord(1)) ? 1 : -1;
}

bool CFastField448::Sqrt(const uint32_t* a, uint32_t* out) const
{
    // x^((p + 1) / 4) = x^((p - 3) / 4) * x
    const Fe7 x = load(a);
    const fe448::Fe xf = fe448::fromWords(a);
    uint32_t w[TBigNum<448>::kWords];
    fe448::toWords(fe448::mul(fe448::powP34(xf), xf), w);
    const Fe7 r = load(w);
    if (!equal(mul(r, r), x))
        return false;
    store(r, out);
    return true;
}

void CFastField448::Ladder(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* x2,
                           uint32_t* z2) const
{
    fe448::Fe X2, Z2;
    xladder::ladder<fe448::Ops>(fe448::fromWords(x1), k, kLen, a24, X2, Z2);
    fe448::toWords(X2, x2);
    fe448::toWords(Z2, z2);
}

void CFastField448::LadderU(const uint32_t* x1, const uint8_t* k, uint32_t kLen, uint32_t a24, uint32_t* u) const
{
    fe448::toWords(xladder::ladderU<fe448::Ops>(fe448::fromWords(x1), k, kLen, a24), u);
}
