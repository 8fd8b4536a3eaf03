#pragma once
// Shared helpers of the RSA tests: GMP numbers to and from the library's little-endian
// blocks, RSA keys made by GMP, replaying and OpenSSL-backed generators, and key objects
// held so that an early return releases them.
#include "bigint/tests/gmp_oracle.h"
#include "common/iencryption.h"
#include "rsa/rsa_params.h"
#include "tests/support/fake_rng.h"

#include <gmp.h>
#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <memory>
#include <cstring>
#include <mutex>
#include <random>
#include <vector>

// Failure messages show GMP numbers in hexadecimal.
inline void PrintTo(const Z& z, std::ostream* os)
{
    *os << "0x" << hex(z);
}

namespace rsatest {

using Bytes = std::vector<uint8_t>;

constexpr AlgId kRsaEnc = 0x05000029;
constexpr unsigned kSizes[] = {512, 1024, 1536, 2048, 3072, 4096, 7168, 7680, 8192, 15360, 16384};

inline Z fromLE(const uint8_t* p, size_t len)
{
    Z z;
    if (len != 0)
        mpz_import(z, len, -1, 1, 0, 0, p);
    return z;
}
inline Z fromLE(const Bytes& b) { return fromLE(b.data(), b.size()); }

// z as exactly len bytes, least significant first.
inline Bytes toLE(const Z& z, size_t len)
{
    Bytes out(len, 0);
    size_t count = 0;
    std::vector<uint8_t> tmp((mpz_sizeinbase(z, 2) + 7) / 8 + 1);
    if (mpz_sgn(z.v) != 0)
        mpz_export(tmp.data(), &count, -1, 1, 0, 0, z);
    EXPECT_LE(count, len);
    for (size_t i = 0; i < count && i < len; ++i)
        out[i] = tmp[i];
    return out;
}

inline Z fromHexBE(const std::string& h)
{
    Z z;
    mpz_set_str(z, h.c_str(), 16);
    return z;
}

inline Z invert(const Z& a, const Z& m)
{
    Z r;
    EXPECT_NE(mpz_invert(r, a, m), 0);
    return r;
}

inline Z powm(const Z& b, const Z& e, const Z& m)
{
    Z r;
    mpz_powm(r, b, e, m);
    return r;
}

inline Z mod(const Z& a, const Z& m)
{
    Z r;
    mpz_mod(r, a, m);
    return r;
}

// A prime of exactly `bits` bits with its top two bits set and gcd(p - 1, e) = 1.
inline Z randomPrime(gmp_randstate_t st, unsigned bits, unsigned long e)
{
    for (;;) {
        Z p;
        mpz_urandomb(p, st, bits);
        mpz_setbit(p, bits - 1);
        mpz_setbit(p, bits - 2);
        mpz_nextprime(p, p);
        Z g, pm1 = p - 1;
        mpz_gcd_ui(g, pm1, e);
        if (mpz_sizeinbase(p, 2) == bits && mpz_cmp_ui(g.v, 1) == 0)
            return p;
    }
}

// A key of GMP's making.
struct GmpKey {
    Z n, e, d, p, q;
};

// Two-prime key of exactly n bits with public exponent e.
inline GmpKey twoPrimeKey(gmp_randstate_t st, unsigned bits, unsigned long e)
{
    GmpKey k;
    k.e = Z(e);
    k.p = randomPrime(st, bits / 2, e);
    do
        k.q = randomPrime(st, bits / 2, e);
    while (k.q == k.p);
    k.n = k.p * k.q;
    Z lam, pm1 = k.p - 1, qm1 = k.q - 1;
    mpz_lcm(lam, pm1, qm1);
    k.d = invert(k.e, lam);
    return k;
}

// A squarefree modulus of exactly `bits` bits from 512-bit primes (quick at every size;
// raw RSA holds for any squarefree n), with e and d = e^-1 mod λ.
inline GmpKey multiPrimeKey(gmp_randstate_t st, unsigned bits, unsigned long e)
{
    if (bits <= 2048)
        return twoPrimeKey(st, bits, e);
    for (;;) {
        GmpKey k;
        k.e = Z(e);
        Z n(1), lam(1);
        std::vector<Z> primes;
        while (mpz_sizeinbase(n, 2) + 1024 < bits) {
            Z p = randomPrime(st, 512, e);
            bool repeat = false;
            for (const Z& o : primes)
                repeat = repeat || o == p;
            if (repeat)
                continue;
            primes.push_back(p);
            n = n * p;
        }
        // The last factor brings n to exactly `bits` bits.
        Z last, lo = pow2(bits - 1);
        mpz_cdiv_q(last, lo, n);
        Z off;
        mpz_urandomb(off, st, 16);
        last = last + off;
        mpz_nextprime(last, last);
        Z g, lm1 = last - 1;
        mpz_gcd_ui(g, lm1, e);
        n = n * last;
        if (mpz_sizeinbase(n, 2) != bits || mpz_cmp_ui(g.v, 1) != 0 || mpz_cmp_ui(last.v, 1620) < 0)
            continue;
        primes.push_back(last);
        for (const Z& p : primes) {
            Z pm1 = p - 1;
            mpz_lcm(lam, lam, pm1);
        }
        k.n = n;
        k.d = invert(k.e, lam);
        k.p = primes[0];
        k.q = primes[1];
        return k;
    }
}

// Format-0 block (n, d), halves of N/8 bytes.
inline Bytes blockND(const GmpKey& k, unsigned bits)
{
    Bytes b = toLE(k.n, bits / 8), d = toLE(k.d, bits / 8);
    b.insert(b.end(), d.begin(), d.end());
    return b;
}

// Public block (n, e).
inline Bytes blockNE(const Z& n, const Z& e, unsigned bits)
{
    Bytes b = toLE(n, bits / 8), x = toLE(e, bits / 8);
    b.insert(b.end(), x.begin(), x.end());
    return b;
}

// Format-1 block of a two-prime key: n, e32, d, p, q, dP, dQ, qInv in N/8-byte slots.
inline Bytes blockFull(const GmpKey& k, unsigned bits)
{
    const size_t L = bits / 8;
    Bytes b = toLE(k.n, L);
    const unsigned long e = mpz_get_ui(k.e);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(e >> (8 * i)));
    auto add = [&](const Z& z) {
        Bytes x = toLE(z, L);
        b.insert(b.end(), x.begin(), x.end());
    };
    add(k.d);
    add(k.p);
    add(k.q);
    add(mod(k.d, k.p - 1));
    add(mod(k.d, k.q - 1));
    add(invert(k.q, k.p));
    return b;
}

// Replays a fixed stream; a request the stream cannot fill fails and writes nothing.
class ReplayRng final : public testrng::FakeRngBase {
public:
    explicit ReplayRng(Bytes data) : m_data(std::move(data)) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (out == nullptr || len == 0)
            return SC_NULL_ARG;
        if (m_pos + len > m_data.size()) {
            ++m_failures;
            return SC_BAD_SEQUENCE;
        }
        std::memcpy(out, m_data.data() + m_pos, len);
        m_pos += len;
        ++m_draws;
        return SC_OK;
    }
    size_t Remaining() const { return m_data.size() - m_pos; }
    size_t Draws() const { return m_draws; }
    size_t Failures() const { return m_failures; }

private:
    Bytes m_data;
    size_t m_pos = 0;
    size_t m_draws = 0;
    size_t m_failures = 0;
};

// OpenSSL's generator: safe from two threads at once, as the parallel forms need.
class OpenSSLRng final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (out == nullptr || len == 0)
            return SC_NULL_ARG;
        return RAND_bytes(out, int(len)) == 1 ? SC_OK : SC_BAD_SEQUENCE;
    }
};

struct KeyDeleter {
    template <class T>
    void operator()(T* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using PrivPtr = std::unique_ptr<IEPrivateKey, KeyDeleter>;
using PubPtr = std::unique_ptr<IEPublicKey, KeyDeleter>;

inline PrivPtr makeKey(IRNG* rng, unsigned bits, ParallelType type = 0)
{
    IEPrivateKey* k = nullptr;
    EXPECT_EQ(createEncryptionCtx(kRsaEnc, rng, bits, 0, type, &k), SC_OK);
    return PrivPtr(k);
}

inline uint32_t getExponent(IEPrivateKey* k)
{
    uint8_t b[4] = {};
    uint32_t len = 4;
    EXPECT_EQ(k->GetParam(0, b, &len, 0), SC_OK);
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

inline int setExponent(IEPrivateKey* k, uint32_t e)
{
    const uint8_t b[4] = {uint8_t(e), uint8_t(e >> 8), uint8_t(e >> 16), uint8_t(e >> 24)};
    return k->SetParam(0, b, 4, 0);
}

inline Bytes decrypt(IEPrivateKey* k, const Bytes& in, int* rc = nullptr)
{
    Bytes out(size_t(k->GetKeyBits()) / 8, 0xEE);
    uint32_t len = uint32_t(out.size());
    const int r = k->Decrypt(in.data(), uint32_t(in.size()), out.data(), &len);
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, SC_OK);
    return out;
}

inline Bytes encrypt(IEPublicKey* k, const Bytes& in, int* rc = nullptr)
{
    Bytes out(size_t(k->GetKeyBits()) / 8, 0xEE);
    uint32_t len = uint32_t(out.size());
    const int r = k->Encrypt(in.data(), uint32_t(in.size()), out.data(), &len);
    if (rc != nullptr)
        *rc = r;
    else
        EXPECT_EQ(r, SC_OK);
    return out;
}

inline Bytes saveKey(IEPrivateKey* k, uint32_t format)
{
    uint32_t len = 0;
    EXPECT_EQ(k->Save(nullptr, &len, format), SC_NULL_ARG);
    Bytes out(len);
    EXPECT_EQ(k->Save(out.data(), &len, format), SC_OK);
    return out;
}

} // namespace rsatest
