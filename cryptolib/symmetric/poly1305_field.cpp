/*
 * Does arithmetic modulo p on one identity: 2^130 is 5 mod p, so the bits from 130 up can be
 * multiplied by 5 and added back at the bottom. Products go from Mul or MulWord into Reduce, which
 * relies on finish to bring sums into [0, p). Pow is built on Mul, and Inverse, LegendreSymbol and
 * Sqrt call it with fixed exponents. Inputs are fully read before out is written, so out may be
 * the same array as an input; Pow depends on this.
 */
#include "symmetric/poly1305_field.h"

#include "common/wipe.h"

#include <cstring>

namespace {

constexpr uint32_t kP[Poly1305Field::Words] = {0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3, 0};

// Compares two six-word values from the top word down.
int cmp(const uint32_t* a, const uint32_t* b)
{
    for (int i = Poly1305Field::Words - 1; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// r = a - b over six words; returns the borrow.
uint32_t sub6(const uint32_t* a, const uint32_t* b, uint32_t* r)
{
    uint64_t borrow = 0;
    for (unsigned i = 0; i < Poly1305Field::Words; ++i) {
        const uint64_t d = uint64_t(a[i]) - b[i] - borrow;
        r[i] = uint32_t(d);
        // A negative difference wraps modulo 2^64 and sets bit 63: 0 - 1 stores 0xFFFFFFFF and
        // takes a borrow of 1 into the next word.
        borrow = (d >> 63) & 1;
    }
    return uint32_t(borrow);
}

uint32_t add6(const uint32_t* a, const uint32_t* b, uint32_t* r)
{
    uint64_t carry = 0;
    for (unsigned i = 0; i < Poly1305Field::Words; ++i) {
        const uint64_t s = uint64_t(a[i]) + b[i] + carry;
        r[i] = uint32_t(s);
        carry = s >> 32;
    }
    return uint32_t(carry);
}

// Brings a value below 2^192 into [0, p): folds bits from 130 up (2^130 = 5 mod p) until none
// remain, then subtracts p once if needed.
void finish(uint32_t* r)
{
    // Adding 5 * hi can carry into bit 130 again, hence the loop. For the value 2^130, hi is 1,
    // the rest is 0 and the result is 5.
    while ((r[4] >> 2) != 0 || r[5] != 0) {
        const uint64_t hi = (uint64_t(r[5]) << 30) | (r[4] >> 2); // value >> 130 (below 2^62)
        r[4] &= 3;
        r[5] = 0;
        // r += 5 * hi
        unsigned __int128 add = (unsigned __int128)hi * 5;
        uint64_t carry = 0;
        for (unsigned i = 0; i < Poly1305Field::Words; ++i) {
            const uint64_t s = uint64_t(r[i]) + uint32_t(add) + carry;
            r[i] = uint32_t(s);
            carry = s >> 32;
            add >>= 32;
        }
    }
    uint32_t t[Poly1305Field::Words];
    // Below 2^130 just p to p + 4 are still too large, so one subtraction is enough; a borrow
    // means r was already below p.
    if (sub6(r, kP, t) == 0)
        std::memcpy(r, t, sizeof(t));
}

} // namespace

const uint32_t* Poly1305Field::GetModulus() { return kP; }

void Poly1305Field::Reduce(const uint32_t* x, uint32_t* out)
{
    // x = L + 2^130 * H; T = 5H (H < 2^158 for a nine-word input, T < 2^161).
    uint32_t h[7] = {};
    // 130 is 4 * 32 + 2, so each word of H joins the upper 30 bits of one word of x with the lower
    // 2 bits of the next.
    for (unsigned i = 0; i < 7; ++i) {
        const uint32_t lo = (4 + i < DoubleWords) ? x[4 + i] : 0;
        const uint32_t hi = (5 + i < DoubleWords) ? x[5 + i] : 0;
        h[i] = (lo >> 2) | (hi << 30);
    }
    uint32_t r[Words] = {x[0], x[1], x[2], x[3], x[4] & 3, 0};
    uint32_t t[8] = {};
    uint64_t carry = 0;
    for (unsigned i = 0; i < 7; ++i) {
        const uint64_t v = uint64_t(h[i]) * 5 + carry;
        t[i] = uint32_t(v);
        carry = v >> 32;
    }
    t[7] = uint32_t(carry);
    // t < 2^227 in general; fold it twice through the six-word finish.
    uint32_t lowT[Words] = {t[0], t[1], t[2], t[3], t[4], t[5]};
    uint32_t highT[Words] = {t[6], t[7], 0, 0, 0, 0}; // value t[6..7] * 2^192
    // 2^192 = 2^62 * 2^130 = 5 * 2^62 mod p: fold highT as 5 * highT * 2^62.
    uint32_t hiFold[Words] = {};
    {
        unsigned __int128 v = (unsigned __int128)((uint64_t(highT[1]) << 32) | highT[0]) * 5;
        // multiply by 2^62: shift the 67-bit value left 62 bits -> below 2^129
        unsigned __int128 lo = v << 62; // v < 2^67, so v << 62 < 2^129 fits
        for (unsigned i = 0; i < 4; ++i) {
            hiFold[i] = uint32_t(lo);
            lo >>= 32;
        }
        hiFold[4] = uint32_t(lo);
    }
    // lowT can fill all 192 bits, so it is reduced before the addition; the sum with r then stays
    // below 2^131.
    finish(lowT);
    add6(r, lowT, r);
    finish(r);
    add6(r, hiFold, r);
    finish(r);
    std::memcpy(out, r, sizeof(r));
}

void Poly1305Field::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    // Column-wise 5x5 words product into ten words.
    uint32_t prod[DoubleWords] = {};
    unsigned __int128 acc = 0;
    for (unsigned col = 0; col < 9; ++col) {
        for (unsigned i = 0; i <= col; ++i) {
            const unsigned j = col - i;
            // The sixth words are left out of the product, so they must be zero in both operands.
            if (i < 5 && j < 5)
                acc += uint64_t(a[i]) * b[j];
        }
        prod[col] = uint32_t(acc);
        acc >>= 32;
    }
    prod[9] = uint32_t(acc);
    Reduce(prod, out);
    secureWipe(prod, sizeof(prod));
}

void Poly1305Field::MulWord(const uint32_t* a, uint32_t w, uint32_t* out)
{
    uint32_t prod[DoubleWords] = {};
    uint64_t carry = 0;
    for (unsigned i = 0; i < Words; ++i) {
        const uint64_t v = uint64_t(a[i]) * w + carry;
        prod[i] = uint32_t(v);
        carry = v >> 32;
    }
    prod[Words] = uint32_t(carry);
    Reduce(prod, out);
}

// Doubles modulo p, unlike the plain ShiftRight: 2^129 becomes 2^130 - p = 5.
void Poly1305Field::ShiftLeft1(const uint32_t* a, uint32_t* out) { Add(a, a, out); }

void Poly1305Field::ShiftRight(const uint32_t* a, unsigned k, uint32_t* out)
{
    uint32_t r[Words] = {};
    // k = 33 gives w = 1 and b = 1, so result word 0 is a[1] >> 1 with the lowest bit of a[2] on
    // top. From k = 192 on the loop does not run and the result is 0.
    const unsigned w = k / 32, b = k % 32;
    for (unsigned i = 0; i + w < Words; ++i) {
        uint64_t v = a[i + w] >> b;
        if (b != 0 && i + w + 1 < Words)
            v |= uint64_t(a[i + w + 1]) << (32 - b);
        r[i] = uint32_t(v);
    }
    std::memcpy(out, r, sizeof(r));
}

void Poly1305Field::Add(const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    uint32_t r[Words];
    add6(a, b, r); // both below p: the sum fits in 131 bits
    // Operands below p keep the sum under 2p, so one subtraction is enough.
    uint32_t t[Words];
    if (sub6(r, kP, t) == 0)
        std::memcpy(r, t, sizeof(t));
    std::memcpy(out, r, sizeof(r));
}

void Poly1305Field::AddWord(const uint32_t* a, uint32_t w, uint32_t* out)
{
    const uint32_t b[Words] = {w, 0, 0, 0, 0, 0};
    uint32_t r[Words];
    add6(a, b, r);
    finish(r);
    std::memcpy(out, r, sizeof(r));
}

void Poly1305Field::Sub(const uint32_t* a, const uint32_t* b, uint32_t* out)
{
    uint32_t r[Words];
    // For 0 - 1 the borrow leaves 2^192 - 1; adding p and dropping the carry gives p - 1. Both
    // operands must be below p. Neg(0) causes no borrow and stays 0.
    if (sub6(a, b, r) != 0)
        add6(r, kP, r); // wraps back into range modulo 2^192
    std::memcpy(out, r, sizeof(r));
}

void Poly1305Field::SubWord(const uint32_t* a, uint32_t w, uint32_t* out)
{
    uint32_t b[Words] = {w, 0, 0, 0, 0, 0};
    finish(b);
    Sub(a, b, out);
}

void Poly1305Field::Neg(const uint32_t* a, uint32_t* out)
{
    const uint32_t zero[Words] = {};
    Sub(zero, a, out);
}

void Poly1305Field::PowWord(const uint32_t* a, uint32_t e, uint32_t* out)
{
    const uint32_t ew[Words] = {e, 0, 0, 0, 0, 0};
    Pow(a, ew, out);
}

// Square-and-multiply from the highest set bit of e down: for e = 5 (binary 101) r goes 1, a, a^2,
// a^4, a^5. With e = 0, top stays -1 and the result is 1, even for a = 0.
void Poly1305Field::Pow(const uint32_t* a, const uint32_t* e, uint32_t* out)
{
    uint32_t base[Words];
    std::memcpy(base, a, sizeof(base));
    uint32_t r[Words] = {1, 0, 0, 0, 0, 0};
    int top = -1;
    for (int i = Words * 32 - 1; i >= 0; --i)
        if ((e[i / 32] >> (i % 32)) & 1) {
            top = i;
            break;
        }
    for (int i = top; i >= 0; --i) {
        Sqr(r, r);
        if ((e[i / 32] >> (i % 32)) & 1)
            Mul(r, base, r);
    }
    std::memcpy(out, r, sizeof(r));
    secureWipe(base, sizeof(base));
}

void Poly1305Field::Inverse(const uint32_t* a, uint32_t* out)
{
    // a^(p-2): p - 2 = 2^130 - 7.
    const uint32_t e[Words] = {0xFFFFFFF9, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 3, 0};
    Pow(a, e, out);
}

int Poly1305Field::LegendreSymbol(const uint32_t* a)
{
    if (cmp(a, kP) > 0)
        return 2;
    // Euler's criterion: a^((p-1)/2), (p-1)/2 = 2^129 - 3.
    const uint32_t e[Words] = {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0};
    uint32_t r[Words];
    uint32_t ar[Words];
    std::memcpy(ar, a, sizeof(ar));
    finish(ar); // a = p counts as 0
    Pow(ar, e, r);
    const uint32_t one[Words] = {1, 0, 0, 0, 0, 0};
    const uint32_t zero[Words] = {};
    if (cmp(r, one) == 0)
        return 1;
    if (cmp(r, zero) == 0)
        return 0;
    return -1;
}

bool Poly1305Field::Sqrt(const uint32_t* a, uint32_t* out)
{
    const uint32_t one[Words] = {1, 0, 0, 0, 0, 0};
    const uint32_t zero[Words] = {};
    // 0 needs its own exit because its Legendre symbol is 0, which the test below would refuse.
    if (cmp(a, zero) == 0 || cmp(a, one) == 0) {
        std::memmove(out, a, sizeof(uint32_t) * Words);
        return true;
    }
    // Also refuses unreduced input: a = p yields 0 and a > p yields 2.
    if (LegendreSymbol(a) != 1)
        return false;
    // (p + 1) / 4 = 2^128 - 1
    const uint32_t e[Words] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0, 0};
    uint32_t r[Words], sq[Words];
    // p is 3 mod 4, so for a residue r^2 = a^((p+1)/2) = a * a^((p-1)/2) = a. Of the two roots
    // this gives the one that is itself a square: a = 4 yields p - 2, not 2.
    Pow(a, e, r);
    Sqr(r, sq);
    if (cmp(sq, a) != 0)
        return false;
    std::memcpy(out, r, sizeof(r));
    return true;
}
