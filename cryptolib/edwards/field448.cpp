#include "edwards/field448.h"

#include <cstring>

#pragma GCC optimize("unroll-loops")

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;

struct Fe7 {
    u64 v[7];
};

// p = 2^448 - 2^224 - 1: limb 3 is 2^64 - 1 - 2^32, every other limb all ones.
constexpr u64 kP[7] = { ~0ull, ~0ull, ~0ull, 0xFFFFFFFEFFFFFFFFull, ~0ull, ~0ull, ~0ull };

inline Fe7 load(const uint32_t* w)
{
    Fe7 r;
    for (int i = 0; i < 7; ++i)
        r.v[i] = u64(w[2 * i]) | (u64(w[2 * i + 1]) << 32);
    return r;
}

inline void store(const Fe7& r, uint32_t* w)
{
    for (int i = 0; i < 7; ++i) {
        w[2 * i] = uint32_t(r.v[i]);
        w[2 * i + 1] = uint32_t(r.v[i] >> 32);
    }
    w[14] = 0;
}

// x - p when that does not borrow, under a mask (x below 2p).
inline void subtractP(Fe7& x)
{
    u64 t[7];
    u64 borrow = 0;
    for (int i = 0; i < 7; ++i) {
        const u128 d = u128(x.v[i]) - kP[i] - borrow;
        t[i] = u64(d);
        borrow = u64(d >> 64) & 1;
    }
    const u64 keep = 0 - borrow;
    for (int i = 0; i < 7; ++i)
        x.v[i] = (x.v[i] & keep) | (t[i] & ~keep);
}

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
    uint32_t w[28] = {};
    u128 c = 0;
    for (int i = 0; i < 7; ++i) {
        c += u128(a.v[i]) + b.v[i];
        w[2 * i] = uint32_t(u64(c));
        w[2 * i + 1] = uint32_t(u64(c) >> 32);
        c >>= 64;
    }
    w[14] = uint32_t(c); // a + b < 2^449
    return reduceWords(w);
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
void CFastField448::Inverse(const uint32_t* a, uint32_t* out) const { store(pow(load(a), kExp.pm2, 14), out); }
void CFastField448::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const { store(pow(load(a), &e, 1), out); }
void CFastField448::Pow(const uint32_t* a, const TBigNum<448>* e, uint32_t* out) const
{
    store(pow(load(a), e->words, TBigNum<448>::kWords), out);
}

int32_t CFastField448::LegendreSymbol(const uint32_t* a) const
{
    const Fe7 r = pow(load(a), kExp.half, 14);
    if (equal(r, fromWord(0)))
        return 0;
    return equal(r, fromWord(1)) ? 1 : -1;
}

bool CFastField448::Sqrt(const uint32_t* a, uint32_t* out) const
{
    const Fe7 x = load(a);
    const Fe7 r = pow(x, kExp.sqrt, 14);
    if (!equal(mul(r, r), x))
        return false;
    store(r, out);
    return true;
}
