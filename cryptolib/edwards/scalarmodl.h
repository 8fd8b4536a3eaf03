#pragma once
// Integers modulo the group order L of edwards25519 (K = 4 limbs) and edwards448 (K = 7) on
// 64-bit limbs: Montgomery products with R = 2^(64K), and the reduction of byte strings up to
// three limbs-widths long (hash digests, products) as a sum of chunks times R^j mod L. The
// same steps for every value: digests and nonces are secret.
#include <cstdint>
#include <cstring>

template <int K>
class TScalarModL {
public:
    using u64 = uint64_t;
    using u128 = unsigned __int128;
    static constexpr uint32_t kChunk = 8 * K;     // bytes per chunk
    static constexpr uint32_t kMaxBytes = 3 * kChunk;

    // l: L as 2K little-endian 32-bit words.
    void init(const uint32_t* l)
    {
        for (int i = 0; i < K; ++i)
            m_l[i] = u64(l[2 * i]) | (u64(l[2 * i + 1]) << 32);
        // -L^-1 mod 2^64 by Newton's iteration (L is odd).
        u64 inv = 1;
        for (int i = 0; i < 7; ++i)
            inv *= 2 - m_l[0] * inv;
        m_m = 0 - inv;
        // R^j mod L by doubling, j = 1..3 (once, from public constants).
        u64 x[K] = {};
        x[0] = 1;
        for (int j = 0; j < 3; ++j) {
            for (int b = 0; b < 64 * K; ++b) {
                u64 carry = 0;
                for (int i = 0; i < K; ++i) {
                    const u64 v = x[i];
                    x[i] = (v << 1) | carry;
                    carry = v >> 63;
                }
                subtractL(x, carry);
            }
            std::memcpy(m_r[j], x, sizeof(x));
        }
    }

    // out = data mod L, len <= kMaxBytes; out as 2K + 1 little-endian 32-bit words.
    void reduce(const uint8_t* data, uint32_t len, uint32_t* out) const
    {
        u64 acc[K] = {};
        for (uint32_t j = 0; j * kChunk < len; ++j) {
            u64 c[K] = {}, t[K];
            for (uint32_t i = 0; i < kChunk && j * kChunk + i < len; ++i)
                c[i / 8] |= u64(data[j * kChunk + i]) << (8 * (i % 8));
            montMul(c, m_r[j], t); // c * R^(j+1) / R
            addMod(acc, t);
            std::memset(c, 0, sizeof(c));
            std::memset(t, 0, sizeof(t));
        }
        store(acc, out);
        std::memset(acc, 0, sizeof(acc));
    }

    // out = (a*b + c) mod L for a, b, c below L, each as 2K + 1 32-bit words.
    void mulAdd(const uint32_t* a, const uint32_t* b, const uint32_t* c, uint32_t* out) const
    {
        u64 x[K], y[K], t[K], r[K];
        load(a, x);
        load(b, y);
        montMul(x, y, t);          // ab / R
        montMul(t, m_r[1], r);     // ab
        load(c, x);
        addMod(r, x);
        store(r, out);
        std::memset(x, 0, sizeof(x));
        std::memset(y, 0, sizeof(y));
        std::memset(t, 0, sizeof(t));
        std::memset(r, 0, sizeof(r));
    }

private:
    static void load(const uint32_t* w, u64* x)
    {
        for (int i = 0; i < K; ++i)
            x[i] = u64(w[2 * i]) | (u64(w[2 * i + 1]) << 32);
    }
    static void store(const u64* x, uint32_t* w)
    {
        for (int i = 0; i < K; ++i) {
            w[2 * i] = uint32_t(x[i]);
            w[2 * i + 1] = uint32_t(x[i] >> 32);
        }
        w[2 * K] = 0;
    }

    // x (plus hi * 2^(64K)) below 2L: x - L under a mask when that does not go below zero.
    void subtractL(u64* x, u64 hi) const
    {
        u64 t[K], borrow = 0;
        for (int i = 0; i < K; ++i) {
            const u128 d = u128(x[i]) - m_l[i] - borrow;
            t[i] = u64(d);
            borrow = u64(d >> 64) & 1;
        }
        const u64 keep = (0 - borrow) & ~(0 - hi);
        for (int i = 0; i < K; ++i)
            x[i] = (x[i] & keep) | (t[i] & ~keep);
    }

    void addMod(u64* acc, const u64* v) const
    {
        u128 c = 0;
        for (int i = 0; i < K; ++i) {
            c += u128(acc[i]) + v[i];
            acc[i] = u64(c);
            c >>= 64;
        }
        subtractL(acc, u64(c));
    }

    // r = a*b/R mod L for a below R and b below L.
    void montMul(const u64* a, const u64* b, u64* r) const
    {
        u64 t[K + 2] = {};
        for (int i = 0; i < K; ++i) {
            u128 c = 0;
            for (int j = 0; j < K; ++j) {
                c += u128(t[j]) + u128(a[i]) * b[j];
                t[j] = u64(c);
                c >>= 64;
            }
            c += t[K];
            t[K] = u64(c);
            t[K + 1] = u64(c >> 64);
            const u64 m = t[0] * m_m;
            c = (u128(t[0]) + u128(m) * m_l[0]) >> 64;
            for (int j = 1; j < K; ++j) {
                c += u128(t[j]) + u128(m) * m_l[j];
                t[j - 1] = u64(c);
                c >>= 64;
            }
            c += t[K];
            t[K - 1] = u64(c);
            t[K] = t[K + 1] + u64(c >> 64);
        }
        std::memcpy(r, t, 8 * K);
        subtractL(r, t[K]);
        std::memset(t, 0, sizeof(t));
    }

    u64 m_l[K];
    u64 m_m;
    u64 m_r[3][K]; // R, R^2, R^3 mod L
};
