// TFpField: every prime-field instance against GMP, in one table over the moduli, and the
// FIPS 186-3 fast reductions against OpenSSL's BN_nist_mod_*.
#include "bigint/tests/tbignum_test_util.h"
#include "common/status.h"
#include "field/fpfield.h"
#include "rng/irng.h"
#include "support/fake_rng.h"

#include <openssl/bn.h>

#include "tests/support/vectors.h"

#include <deque>
#include <functional>
#include <map>
#include <thread>
#include <vector>

using tbntest::fromWords;
using tbntest::toWords;
using tbntest::Z;

namespace {

constexpr uint64_t kSeed = 0x5EEDF1E1Du;

// Generator stand-in: hands out the queued byte strings in turn (the last one again once
// the queue is empty), or fails with a fixed status without writing.
class ScriptRng final : public testrng::FakeRngBase {
public:
    explicit ScriptRng(std::deque<std::vector<uint8_t>> blocks, int status = 0)
        : m_blocks(std::move(blocks)), m_status(status)
    {
    }
    int Generate(uint8_t* out, uint32_t len) override
    {
        ++calls;
        lastLen = len;
        if (m_status != 0)
            return m_status;
        const std::vector<uint8_t>& b = m_blocks.front();
        for (uint32_t i = 0; i < len; ++i)
            out[i] = i < b.size() ? b[i] : 0;
        if (m_blocks.size() > 1)
            m_blocks.pop_front();
        return 0;
    }
    int calls = 0;
    uint32_t lastLen = 0;

private:
    std::deque<std::vector<uint8_t>> m_blocks;
    int m_status;
};

using MtRng = testrng::SeededRng<>;

Z zFromHex(const std::string& hex)
{
    Z z;
    mpz_set_str(z, hex.c_str(), 16);
    return z;
}

std::string vec(const char* file, const char* id, const char* field)
{
    static std::map<std::string, std::vector<testvec::Record>> cache;
    auto it = cache.find(file);
    if (it == cache.end())
        it = cache.emplace(file, testvec::load(file)).first;
    return testvec::byId(it->second, id).text(field);
}

std::string hexOf(mpz_srcptr z)
{
    char* s = mpz_get_str(nullptr, 16, z);
    std::string r(s);
    void (*freefunc)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &freefunc);
    freefunc(s, r.size() + 1);
    return r;
}

Z randomBelow(gmp_randstate_t st, mpz_srcptr bound)
{
    Z r;
    mpz_urandomm(r, st, bound);
    return r;
}

// A value of `words` words, each drawn from patterns that stress carries and borrows.
Z patternValue(std::mt19937_64& mt, unsigned words)
{
    static const uint32_t kPatterns[] = {0, 0xFFFFFFFFu, 1, 0x80000000u, 0xFFFFFFFEu, 0x7FFFFFFFu};
    std::vector<uint32_t> w(words);
    const bool dense = mt() & 1;
    for (auto& x : w)
        x = dense ? (mt() % 4 == 0 ? uint32_t(mt()) : 0xFFFFFFFFu) : kPatterns[mt() % 6];
    return fromWords(w.data(), words);
}

template <unsigned N>
class FieldCheck {
public:
    using Num = TBigNum<N>;
    static constexpr unsigned W = Num::kWords;

    FieldCheck(IField<N>& f, mpz_srcptr p, const std::string& name) : F(f), m_name(name)
    {
        mpz_set(P.v, p);
        gmp_randinit_mt(st);
        gmp_randseed_ui(st, (unsigned long)(kSeed ^ N));
    }
    ~FieldCheck() { gmp_randclear(st); }

    Num num(mpz_srcptr z) const
    {
        Num r;
        for (auto& w : r.words)
            w = 0xA5A5A5A5u;  // stale words above the value must not matter
        toWords(r.words, W, z);
        return r;
    }
    Z val(const Num& a) const { return fromWords(a.words, W); }
    Z mod(mpz_srcptr z) const
    {
        Z r;
        mpz_mod(r, z, P);
        return r;
    }
    void expectEq(const Num& got, mpz_srcptr want, const std::string& what) const
    {
        Z g = val(got);
        EXPECT_EQ(mpz_cmp(g, want), 0) << m_name << ": " << what << " gave " << hexOf(g) << ", want " << hexOf(want);
    }

    std::vector<Z> samples(int randomCount)
    {
        std::vector<Z> s;
        const unsigned long small[] = {0, 1, 2, 3, 0xFFFFFFFFul};
        for (unsigned long v : small)
            s.emplace_back(v);
        Z t;
        mpz_sub_ui(t, P, 1);
        s.push_back(t);
        mpz_sub_ui(t, P, 2);
        s.push_back(t);
        mpz_add_ui(t, P, 1);
        mpz_fdiv_q_2exp(t, t, 1);
        s.push_back(t);
        for (int i = 0; i < randomCount; ++i)
            s.push_back(randomBelow(st, P));
        std::vector<Z> r;
        for (auto& z : s) {
            if (mpz_cmp(z, P) < 0)
                r.push_back(z);
        }
        return r;
    }

    IField<N>& F;
    Z P;
    gmp_randstate_t st;
    std::string m_name;
};

template <unsigned N>
void checkArithmetic(FieldCheck<N>& c)
{
    using Num = TBigNum<N>;
    IField<N>& F = c.F;
    const auto s = c.samples(10);
    Z want, t;
    for (size_t i = 0; i < s.size(); ++i) {
        const Num a = c.num(s[i]);
        for (size_t j = 0; j < s.size(); j += (i < 8 ? 1 : 3)) {
            const Num b = c.num(s[j]);
            Num out;
            F.Mul(a.words, b.words, out.words);
            mpz_mul(t, s[i], s[j]);
            c.expectEq(out, c.mod(t), "Mul");
            F.Add(a.words, b.words, out.words);
            mpz_add(t, s[i], s[j]);
            c.expectEq(out, c.mod(t), "Add");
            F.Sub(a.words, b.words, out.words);
            mpz_sub(t, s[i], s[j]);
            want = c.mod(t);
            c.expectEq(out, want, "Sub");
            // In place and aliased forms give the same values.
            Num x = a;
            F.SubInPlace(b.words, x.words);
            c.expectEq(x, want, "SubInPlace");
            x = a;
            F.AddInPlace(b.words, x.words);
            mpz_add(t, s[i], s[j]);
            c.expectEq(x, c.mod(t), "AddInPlace");
            x = b;
            F.Mul(a.words, x.words, x.words);
            mpz_mul(t, s[i], s[j]);
            c.expectEq(x, c.mod(t), "Mul into b");
        }
        Num out = a;
        F.Sqr(out.words, out.words);
        mpz_mul(t, s[i], s[i]);
        c.expectEq(out, c.mod(t), "Sqr in place");
        out = a;
        F.AddInPlace(out.words, out.words);
        mpz_mul_ui(t, s[i], 2);
        c.expectEq(out, c.mod(t), "AddInPlace x to itself");
        out = a;
        F.SubInPlace(out.words, out.words);
        c.expectEq(out, Z(0), "SubInPlace x from itself");
        for (uint32_t w : {0u, 1u, 2u, 19u, 0x80000000u, 0xFFFFFFFFu}) {
            F.MulWord(a.words, w, out.words);
            mpz_mul_ui(t, s[i], w);
            c.expectEq(out, c.mod(t), "MulWord");
            F.AddWord(a.words, w, out.words);
            mpz_add_ui(t, s[i], w);
            c.expectEq(out, c.mod(t), "AddWord");
            out = a;
            F.AddWordInPlace(w, out.words);
            c.expectEq(out, c.mod(t), "AddWordInPlace");
            F.SubWord(a.words, w, out.words);
            mpz_sub_ui(t, s[i], w);
            want = c.mod(t);
            c.expectEq(out, want, "SubWord");
            out = a;
            F.SubWordInPlace(w, out.words);
            c.expectEq(out, want, "SubWordInPlace");
        }
        F.ShiftLeft1(a.words, out.words);
        mpz_mul_2exp(t, s[i], 1);
        c.expectEq(out, c.mod(t), "ShiftLeft1");
        for (uint32_t k : {0u, 1u, 31u, 32u, 33u, 200u}) {
            out = a;
            F.ShiftLeft(out.words, k, out.words);
            mpz_mul_2exp(t, s[i], k);
            c.expectEq(out, c.mod(t), "ShiftLeft " + std::to_string(k));
            F.ShiftRight(a.words, k, out.words);
            mpz_fdiv_q_2exp(t, s[i], k);
            c.expectEq(out, t, "ShiftRight " + std::to_string(k));
        }
        F.ShiftRight1(a.words, out.words);
        mpz_fdiv_q_2exp(t, s[i], 1);
        c.expectEq(out, t, "ShiftRight1");
        // Negation stays reduced: -0 = 0.
        F.Neg(a.words, out.words);
        mpz_neg(t, s[i]);
        want = c.mod(t);
        c.expectEq(out, want, "Neg");
        out = a;
        F.NegInPlace(out.words);
        c.expectEq(out, want, "NegInPlace");
        F.NegInPlace(out.words);
        c.expectEq(out, s[i], "NegInPlace twice");
    }
    // Unreduced operands up to 2^N - 1 (every value word in use): products and squares
    // are still exact.
    Z big;
    for (unsigned long d : {1ul, 2ul, 0x100000001ul}) {
        mpz_ui_pow_ui(big, 2, N);
        mpz_sub_ui(big, big, d);
        const Num bn = c.num(big);
        Num out;
        F.Sqr(bn.words, out.words);
        mpz_mul(t, big, big);
        c.expectEq(out, c.mod(t), "Sqr of 2^N - " + std::to_string(d));
        for (size_t i = 0; i < s.size(); i += 2) {
            F.Mul(bn.words, c.num(s[i]).words, out.words);
            mpz_mul(t, big, s[i]);
            c.expectEq(out, c.mod(t), "Mul by 2^N - " + std::to_string(d));
        }
        F.Mul(bn.words, bn.words, out.words);
        mpz_mul(t, big, big);
        c.expectEq(out, c.mod(t), "Mul of 2^N - " + std::to_string(d) + " by itself");
    }
    // Sub(p, 0) returns p itself: the field's own Sub works on representatives.
    const Num pn = c.num(c.P);
    Num out, zero = c.num(Z(0));
    F.Neg(pn.words, out.words);
    c.expectEq(out, Z(0), "Neg(p)");
    F.Mul(pn.words, c.num(Z(5)).words, out.words);
    c.expectEq(out, Z(0), "Mul(p, 5)");
    F.MulWord(pn.words, 7, out.words);
    c.expectEq(out, Z(0), "MulWord(p, 7)");
    F.Sub(zero.words, c.num(Z(1)).words, out.words);
    mpz_sub_ui(t, c.P, 1);
    c.expectEq(out, t, "Sub(0, 1)");
}

template <unsigned N>
void checkReduce(FieldCheck<N>& c, unsigned exactBits)
{
    using Num = TBigNum<N>;
    std::mt19937_64 mt(kSeed + N);
    Z p2, bound, t;
    mpz_mul(p2, c.P, c.P);
    if (exactBits != 0)
        mpz_ui_pow_ui(bound, 2, exactBits);
    else
        mpz_set(bound, p2);
    std::vector<Z> xs;
    const unsigned long small[] = {0, 1};
    for (unsigned long v : small)
        xs.emplace_back(v);
    xs.push_back(c.P);
    mpz_sub_ui(t, c.P, 1);
    xs.push_back(t);
    mpz_mul(t, t, t);
    xs.push_back(t);  // (p - 1)^2
    mpz_sub_ui(t, bound, 1);
    xs.push_back(t);
    for (int i = 0; i < 40; ++i)
        xs.push_back(randomBelow(c.st, bound));
    for (int i = 0; i < 60; ++i) {
        Z x = patternValue(mt, 2 * Num::kValueWords);
        mpz_mod(x, x, bound);
        xs.push_back(x);
    }
    for (const Z& x : xs) {
        Num in, out;
        for (auto& w : in.words)
            w = 0;
        toWords(in.words, Num::kDoubleWords, x);
        c.F.Reduce(in.words, out.words);
        c.expectEq(out, c.mod(x), "Reduce of " + hexOf(x));
        c.F.Reduce(in.words, in.words);
        c.expectEq(in, c.mod(x), "Reduce in place");
    }
}

template <unsigned N>
void checkInversePow(FieldCheck<N>& c)
{
    using Num = TBigNum<N>;
    IField<N>& F = c.F;
    const auto s = c.samples(6);
    Z t, want;
    for (const Z& a : s) {
        Num x = c.num(a), out;
        for (auto& w : out.words)
            w = 0xDEADBEEFu;
        F.Inverse(x.words, out.words);
        if (mpz_sgn(a.v) == 0)
            mpz_set_ui(want, 0);
        else
            mpz_invert(want, a, c.P);
        c.expectEq(out, want, "Inverse");
        F.Inverse(x.words, x.words);
        c.expectEq(x, want, "Inverse in place");

        x = c.num(a);
        for (uint32_t e : {0u, 1u, 2u, 3u, 65537u, 0xFFFFFFFFu}) {
            F.PowWord(x.words, e, out.words);
            mpz_powm_ui(want, a, e, c.P);  // 0^0 = 1
            c.expectEq(out, want, "PowWord " + std::to_string(e));
        }
        Z e = randomBelow(c.st, c.P);
        Num en = c.num(e);
        F.Pow(x.words, &en, out.words);
        mpz_powm(want, a, e, c.P);
        c.expectEq(out, want, "Pow");
        en = c.num(Z(0));
        Num y = x;
        F.Pow(y.words, &en, y.words);
        c.expectEq(y, Z(1), "Pow by 0 in place");
    }
    // Multiples of p and unreduced operands.
    Num out, x;
    mpz_mul_ui(t, c.P, 2);
    for (const Z* m : {&c.P, &t}) {
        x = c.num(*m);
        F.Inverse(x.words, out.words);
        c.expectEq(out, Z(0), "Inverse of a multiple of p");
    }
    mpz_add_ui(t, c.P, 5);
    x = c.num(t);
    F.Inverse(x.words, out.words);
    mpz_set_ui(t, 5);
    mpz_invert(want, t, c.P);
    c.expectEq(out, want, "Inverse of p + 5");
    // An exponent filling the top word: a^(2^(32W - 1)).
    Num en = c.num(Z(0));
    en.words[Num::kWords - 1] = 0x80000000u;
    x = c.num(Z(3));
    F.Pow(x.words, &en, out.words);
    mpz_ui_pow_ui(t, 2, 32 * Num::kWords - 1);
    mpz_powm(want, Z(3), t, c.P);
    c.expectEq(out, want, "Pow with a top-word exponent");
}

template <unsigned N>
void checkSqrt(FieldCheck<N>& c)
{
    using Num = TBigNum<N>;
    IField<N>& F = c.F;
    const unsigned long pmod8 = mpz_fdiv_ui(c.P, 8);
    Z t, want, e;
    for (int i = 0; i < 6; ++i) {
        Z r = randomBelow(c.st, c.P);
        Z a;
        mpz_mul(a, r, r);
        mpz_mod(a, a, c.P);
        Num an = c.num(a), out;
        EXPECT_EQ(F.LegendreSymbol(an.words), mpz_jacobi(a, c.P)) << c.m_name;
        ASSERT_TRUE(F.Sqrt(an.words, out.words)) << c.m_name;
        Z root = c.val(out);
        mpz_mul(t, root, root);
        EXPECT_EQ(mpz_cmp(c.mod(t), a), 0) << c.m_name << ": root squares back";
        EXPECT_LT(mpz_cmp(root, c.P), 0);
        // The root that later steps depend on: a^((p+1)/4), or Atkin's a v (i - 1).
        if (pmod8 % 4 == 3) {
            mpz_add_ui(e, c.P, 1);
            mpz_fdiv_q_2exp(e, e, 2);
            mpz_powm(want, a, e, c.P);
            c.expectEq(out, want, "Sqrt, p = 3 mod 4");
        } else if (pmod8 == 5) {
            Z two_a, v, ii;
            mpz_mul_ui(two_a, a, 2);
            mpz_fdiv_q_2exp(e, c.P, 3);
            mpz_powm(v, two_a, e, c.P);
            mpz_mul(ii, v, v);
            mpz_mul(ii, ii, two_a);
            mpz_sub_ui(ii, ii, 1);
            mpz_mul(want, a, v);
            mpz_mul(want, want, ii);
            c.expectEq(out, c.mod(want), "Sqrt, Atkin");
        }
        Num same = an;
        ASSERT_TRUE(F.Sqrt(same.words, same.words));
        mpz_mul(t, c.val(same).v, c.val(same).v);
        EXPECT_EQ(mpz_cmp(c.mod(t), a), 0) << c.m_name << ": Sqrt in place";
    }
    // A non-residue: refused, output untouched.
    Z g(2);
    while (mpz_jacobi(g, c.P) != -1)
        mpz_add_ui(g, g, 1);
    Num gn = c.num(g), out;
    for (auto& w : out.words)
        w = 0x5A5A5A5Au;
    const Num before = out;
    EXPECT_EQ(F.LegendreSymbol(gn.words), -1);
    EXPECT_FALSE(F.Sqrt(gn.words, out.words)) << c.m_name;
    EXPECT_EQ(std::memcmp(out.words, before.words, sizeof out.words), 0) << c.m_name << ": output touched";
    // 0 and 1 answer at once; 1 gives 1, never p - 1.
    for (unsigned long v : {0ul, 1ul}) {
        Num x = c.num(Z(v));
        ASSERT_TRUE(F.Sqrt(x.words, out.words));
        c.expectEq(out, Z(v), "Sqrt of 0 or 1");
    }
    EXPECT_EQ(F.LegendreSymbol(c.num(Z(0)).words), 0);
    EXPECT_EQ(F.LegendreSymbol(c.num(c.P).words), 0);
    mpz_add_ui(t, c.P, 1);
    EXPECT_EQ(F.LegendreSymbol(c.num(t).words), 2);
    // Unreduced input is refused without writing.
    out = before;
    EXPECT_FALSE(F.Sqrt(c.num(t).words, out.words));
    EXPECT_EQ(std::memcmp(out.words, before.words, sizeof out.words), 0);
    EXPECT_FALSE(F.Trace(gn.words));
}

template <unsigned N>
void checkRandom(FieldCheck<N>& c)
{
    using Num = TBigNum<N>;
    IField<N>& F = c.F;
    constexpr uint32_t kBytes = (N + 7) / 8;
    const auto bytesOf = [&](mpz_srcptr z) {
        Num n = c.num(z);
        return std::vector<uint8_t>(reinterpret_cast<uint8_t*>(n.words),
                                    reinterpret_cast<uint8_t*>(n.words) + kBytes);
    };
    Num out;
    Z pm1;
    mpz_sub_ui(pm1, c.P, 1);
    {
        // In-range bytes are taken as they are; a draw at p is rejected and drawn again.
        ScriptRng rng({bytesOf(c.P), bytesOf(pm1)});
        ASSERT_EQ(F.Random(&rng, out.words), SC_OK);
        c.expectEq(out, pm1, "Random after one rejected draw");
        EXPECT_EQ(rng.calls, 2);
        EXPECT_EQ(rng.lastLen, kBytes);
    }
    {
        ScriptRng rng({std::vector<uint8_t>(kBytes, 0)});
        ASSERT_EQ(F.Random(&rng, out.words), SC_OK);
        c.expectEq(out, Z(0), "Random from zero bytes");
    }
    {
        // Bits above the top bit of p are cut off: 0xFF.. gives 2^bitlen - 1 >= p, always
        // rejected, so the draw gives up instead of biasing.
        ScriptRng rng({std::vector<uint8_t>(kBytes, 0xFF)});
        EXPECT_EQ(F.Random(&rng, out.words), SC_REJECTED);
        c.expectEq(out, Z(0), "Random after giving up");
    }
    {
        ScriptRng rng({{}}, SC_BAD_SEQUENCE);
        for (auto& w : out.words)
            w = 0x77777777u;
        EXPECT_EQ(F.Random(&rng, out.words), SC_BAD_SEQUENCE);
        c.expectEq(out, Z(0), "Random with a failing generator");
        EXPECT_EQ(F.Random(nullptr, out.words), SC_BAD_SEQUENCE);
    }
    MtRng rng(kSeed + N);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(F.Random(&rng, out.words), SC_OK);
        EXPECT_LT(mpz_cmp(c.val(out), c.P), 0) << c.m_name;
        F.RandomWeak(out.words);
        EXPECT_LT(mpz_cmp(c.val(out), c.P), 0) << c.m_name;
    }
}

template <unsigned N, class R>
void runField(const std::string& hex, const std::string& name, unsigned exactReduceBits)
{
    using Num = TBigNum<N>;
    const Z p = zFromHex(hex);
    ASSERT_GT(mpz_probab_prime_p(p, 25), 0) << name;
    Num pw;
    toWords(pw.words, Num::kWords, p);
    std::unique_ptr<IField<N>> F;
    ASSERT_EQ((createFpField<N, R>(pw.words, F)), SC_OK) << name;
    EXPECT_EQ(size_t(F->GetBitLength()), mpz_sizeinbase(p, 2)) << name;
    EXPECT_EQ(std::memcmp(F->GetModulus(), pw.words, 4 * Num::kWords), 0) << name;
    FieldCheck<N> c(*F, p, name);
    checkArithmetic(c);
    checkReduce(c, exactReduceBits);
    checkInversePow(c);
    checkSqrt(c);
    checkRandom(c);
}

struct FieldRow {
    std::string name;
    std::function<std::string()> modulus;
    void (*run)(const std::string&, const std::string&, unsigned);
    unsigned exactReduceBits;  // 0: the reducer is exact below p^2
};

template <unsigned N>
using Barrett = TBarrettReducer<N, TBigNum<N>>;

FieldRow curve(const char* name, const char* id, const char* field, void (*run)(const std::string&, const std::string&, unsigned),
               unsigned exactBits = 0)
{
    return {name, [=] { return vec("curves.txt", id, field); }, run, exactBits};
}
FieldRow dstu4145(unsigned m, void (*run)(const std::string&, const std::string&, unsigned))
{
    const std::string id = "dstu4145-curve-m" + std::to_string(m);
    return {"dstu4145_n" + std::to_string(m), [=] { return vec("dstu4145.txt", id.c_str(), "n"); }, run, 0};
}
template <unsigned N, uint32_t C>
void addDstu9041(std::vector<FieldRow>& rows, int set)
{
    char id[64];
    std::snprintf(id, sizeof id, "dstu9041-set%02d-%u-c%u", set, N, unsigned(C));
    const std::string sid = id;
    rows.push_back({"dstu9041_p" + std::to_string(N) + "_c" + std::to_string(C),
                    [=] { return vec("dstu9041.txt", sid.c_str(), "p"); }, &runField<N, TGMersenneReducer<N, 1, C>>,
                    2 * N});
    rows.push_back({"dstu9041_n" + std::to_string(N) + "_c" + std::to_string(C),
                    [=] { return vec("dstu9041.txt", sid.c_str(), "n"); }, &runField<N, Barrett<N>>, 0});
}

std::vector<FieldRow> allFields()
{
    std::vector<FieldRow> r = {
        // FIPS 186-3 prime fields (fast reduction) and order fields.
        curve("P192_p", "curve-secp192r1", "p", &runField<192, TMersenneReducer<192, 0>>),
        curve("P224_p", "curve-secp224r1", "p", &runField<224, TMersenneReducer<224, 0>>),
        curve("P256_p", "curve-secp256r1", "p", &runField<256, TMersenneReducer<256, 0>>),
        curve("P384_p", "curve-secp384r1", "p", &runField<384, TMersenneReducer<384, 0>>),
        curve("P521_p", "curve-secp521r1", "p", &runField<521, TMersenneReducer<521, 0>>),
        curve("P192_p_barrett", "curve-secp192r1", "p", &runField<192, Barrett<192>>),
        curve("P521_p_barrett", "curve-secp521r1", "p", &runField<521, Barrett<521>>),
        curve("P192_n", "curve-secp192r1", "n", &runField<192, Barrett<192>>),
        curve("P224_n", "curve-secp224r1", "n", &runField<224, Barrett<224>>),
        curve("P256_n", "curve-secp256r1", "n", &runField<256, Barrett<256>>),
        curve("P384_n", "curve-secp384r1", "n", &runField<384, Barrett<384>>),
        curve("P521_n", "curve-secp521r1", "n", &runField<521, Barrett<521>>),
        curve("B163_n", "curve-sect163r2", "n", &runField<163, Barrett<163>>),
        curve("B233_n", "curve-sect233r1", "n", &runField<233, Barrett<233>>),
        curve("B283_n", "curve-sect283r1", "n", &runField<283, Barrett<283>>),
        curve("B409_n", "curve-sect409r1", "n", &runField<409, Barrett<409>>),
        curve("B571_n", "curve-sect571r1", "n", &runField<571, Barrett<571>>),
        // SEC 2 (secp224k1's 225-bit order gets the 225-bit class).
        curve("secp192k1_p", "curve-secp192k1", "p", &runField<192, Barrett<192>>),
        curve("secp192k1_n", "curve-secp192k1", "n", &runField<192, Barrett<192>>),
        curve("secp224k1_p", "curve-secp224k1", "p", &runField<224, Barrett<224>>),
        curve("secp224k1_p225", "curve-secp224k1", "p", &runField<225, Barrett<225>>),
        curve("secp224k1_n", "curve-secp224k1", "n", &runField<225, Barrett<225>>),
        curve("secp256k1_p", "curve-secp256k1", "p", &runField<256, Barrett<256>>),
        curve("secp256k1_n", "curve-secp256k1", "n", &runField<256, Barrett<256>>),
        // Edwards primes and orders (RFC 7748 / RFC 8032).
        {"p25519", [] { return std::string("7fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffed"); },
         &runField<255, TGMersenneReducer<255, 0, 19>>, 510},
        {"n25519", [] { return std::string("1000000000000000000000000000000014def9dea2f79cd65812631a5cf5d3ed"); },
         &runField<255, Barrett<255>>, 0},
        {"p448",
         [] {
             return std::string("fffffffffffffffffffffffffffffffffffffffffffffffffffffffeffffffffffffffffffffffffffff"
                                "ffffffffffffffffffffffffffff");
         },
         &runField<448, TGMersenneReducer<448, 0, 0>>, 896},
        {"n448",
         [] {
             return std::string("3fffffffffffffffffffffffffffffffffffffffffffffffffffffff7cca23e9c44edb49aed63690216cc"
                                "2728dc58f552378c292ab5844f3");
         },
         &runField<448, Barrett<448>>, 0},
    };
    // Brainpool r1 (t1 shares p and n).
    const std::pair<const char*, void (*)(const std::string&, const std::string&, unsigned)> bp[] = {
        {"160", &runField<160, Barrett<160>>}, {"192", &runField<192, Barrett<192>>},
        {"224", &runField<224, Barrett<224>>}, {"256", &runField<256, Barrett<256>>},
        {"320", &runField<320, Barrett<320>>}, {"384", &runField<384, Barrett<384>>},
        {"512", &runField<512, Barrett<512>>}};
    for (const auto& [bits, run] : bp) {
        const std::string id = std::string("curve-brainpoolP") + bits + "r1";
        r.push_back({std::string("brainpool") + bits + "_p", [=] { return vec("curves.txt", id.c_str(), "p"); }, run, 0});
        r.push_back({std::string("brainpool") + bits + "_n", [=] { return vec("curves.txt", id.c_str(), "n"); }, run, 0});
    }
    // DSTU 4145 group orders.
    r.push_back(dstu4145(163, &runField<163, Barrett<163>>));
    r.push_back(dstu4145(167, &runField<167, Barrett<167>>));
    r.push_back(dstu4145(173, &runField<173, Barrett<173>>));
    r.push_back(dstu4145(179, &runField<179, Barrett<179>>));
    r.push_back(dstu4145(191, &runField<191, Barrett<191>>));
    r.push_back(dstu4145(233, &runField<233, Barrett<233>>));
    r.push_back(dstu4145(257, &runField<257, Barrett<257>>));
    r.push_back(dstu4145(307, &runField<307, Barrett<307>>));
    r.push_back(dstu4145(367, &runField<367, Barrett<367>>));
    r.push_back(dstu4145(431, &runField<431, Barrett<431>>));
    // DSTU 9041: the twenty primes 2^N - c and their group orders.
    addDstu9041<256, 435>(r, 0);
    addDstu9041<256, 587>(r, 1);
    addDstu9041<256, 923>(r, 2);
    addDstu9041<256, 1299>(r, 3);
    addDstu9041<256, 1539>(r, 4);
    addDstu9041<384, 2147>(r, 5);
    addDstu9041<384, 3819>(r, 6);
    addDstu9041<384, 4283>(r, 7);
    addDstu9041<384, 7275>(r, 8);
    addDstu9041<384, 7467>(r, 9);
    addDstu9041<512, 875>(r, 10);
    addDstu9041<512, 1827>(r, 11);
    addDstu9041<512, 3459>(r, 12);
    addDstu9041<512, 4475>(r, 13);
    addDstu9041<512, 6579>(r, 14);
    addDstu9041<768, 9659>(r, 15);
    addDstu9041<768, 10923>(r, 16);
    addDstu9041<768, 12963>(r, 17);
    addDstu9041<768, 15963>(r, 18);
    addDstu9041<768, 22467>(r, 19);
    return r;
}

void PrintTo(const FieldRow& row, std::ostream* os)
{
    *os << row.name;
}

class PrimeField : public ::testing::TestWithParam<FieldRow> {};

TEST_P(PrimeField, OperationsMatchGmp)
{
    const FieldRow& row = GetParam();
    row.run(row.modulus(), row.name, row.exactReduceBits);
}

INSTANTIATE_TEST_SUITE_P(AllModuli, PrimeField, ::testing::ValuesIn(allFields()),
                         [](const ::testing::TestParamInfo<FieldRow>& info) { return info.param.name; });

// ---------------------------------------------------------------- FIPS 186-3 reductions

template <unsigned N>
void nistAgainstOpenssl(int (*nistMod)(BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*), const BIGNUM* prime)
{
    using Num = TBigNum<N>;
    Num pw;
    TMersenneReducer<N, 0>::ModulusWords(&pw);
    std::unique_ptr<IField<N>> F;
    ASSERT_EQ((createFpField<N, TMersenneReducer<N, 0>>(pw.words, F)), SC_OK);
    const Z p = fromWords(pw.words, Num::kWords);
    {
        char* hex = BN_bn2hex(prime);
        EXPECT_EQ(mpz_cmp(zFromHex(hex), p), 0) << "prime of " << N;
        OPENSSL_free(hex);
    }
    Z p2, x, want;
    mpz_mul(p2, p, p);
    gmp_randstate_t st;
    gmp_randinit_mt(st);
    gmp_randseed_ui(st, (unsigned long)(kSeed + 3 * N));
    std::mt19937_64 mt(kSeed + N);
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* a = BN_new();
    BIGNUM* r = BN_new();
    for (int i = 0; i < 3000; ++i) {
        if (i % 2 == 0)
            mpz_urandomm(x, st, p2);
        else
            x = patternValue(mt, 2 * Num::kValueWords);
        if (i == 1)
            mpz_sub_ui(x, p2, 1);
        if (mpz_cmp(x, p2) >= 0)  // keep the word pattern below the top bit of p^2
            mpz_fdiv_r_2exp(x, x, mpz_sizeinbase(p2, 2) - 1);
        Num in, out;
        std::memset(in.words, 0, sizeof in.words);
        toWords(in.words, Num::kDoubleWords, x);
        F->Reduce(in.words, out.words);
        mpz_mod(want, x, p);
        const std::string hx = hexOf(x);
        BN_hex2bn(&a, hx.c_str());
        ASSERT_EQ(nistMod(r, a, prime, ctx), 1);
        char* rhex = BN_bn2hex(r);
        const Z got = fromWords(out.words, Num::kWords);
        EXPECT_EQ(mpz_cmp(got, zFromHex(rhex)), 0) << N << ": x = " << hx;
        EXPECT_EQ(mpz_cmp(got, want), 0) << N << ": x = " << hx;
        OPENSSL_free(rhex);
    }
    BN_free(a);
    BN_free(r);
    BN_CTX_free(ctx);
    gmp_randclear(st);
}

TEST(NistReduction, MatchesOpensslBelowPSquared)
{
    nistAgainstOpenssl<192>(BN_nist_mod_192, BN_get0_nist_prime_192());
    nistAgainstOpenssl<224>(BN_nist_mod_224, BN_get0_nist_prime_224());
    nistAgainstOpenssl<256>(BN_nist_mod_256, BN_get0_nist_prime_256());
    nistAgainstOpenssl<384>(BN_nist_mod_384, BN_get0_nist_prime_384());
    nistAgainstOpenssl<521>(BN_nist_mod_521, BN_get0_nist_prime_521());
}

// ---------------------------------------------------------------- construction and seams

TEST(PrimeFieldCreate, RefusesUnusableModuli)
{
    using Num = TBigNum<256>;
    std::unique_ptr<IField<256>> F;
    EXPECT_EQ((createFpField<256, Barrett<256>>(nullptr, F)), SC_NULL_ARG);
    const auto tryModulus = [&](const char* hex) {
        Num m;
        toWords(m.words, Num::kWords, zFromHex(hex));
        return createFpField<256, Barrett<256>>(m.words, F);
    };
    for (const char* bad : {"0", "1", "2", "10", "fffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffe",
                            "10000000000000000000000000000000000000000000000000000000000000001"}) {
        EXPECT_EQ(tryModulus(bad), SC_BAD_KEY) << bad;
        EXPECT_EQ(F, nullptr);
    }
    // Below 2^32 the word forms would be wrong: refused even for a prime (2^32 - 5); the
    // smallest prime above 2^32 is served.
    EXPECT_EQ(tryModulus("3"), SC_BAD_KEY);
    EXPECT_EQ(tryModulus("fffffffb"), SC_BAD_KEY);
    EXPECT_EQ(tryModulus("10000000f"), SC_OK);
    EXPECT_EQ(F->GetBitLength(), 33);
    // Composites: a Carmichael number (1171 * 2341 * 3511), a strong pseudoprime to every prime base up to 23
    // (3825123056546413051), a product of two 128-bit primes, p^2 for a prime p.
    Z p128, q128, pq, pp;
    mpz_nextprime(p128.v, zFromHex("ffffffffffffffffffffffffffff0000").v);
    mpz_nextprime(q128.v, zFromHex("c0000000000000000000000000000000").v);
    mpz_mul(pq.v, p128.v, q128.v);
    mpz_mul(pp.v, q128.v, q128.v);
    ASSERT_GT(mpz_probab_prime_p(p128.v, 25), 0);
    ASSERT_GT(mpz_probab_prime_p(q128.v, 25), 0);
    for (const Z& composite : { zFromHex("23dadec09"), zFromHex("351591274f9af9fb"), pq, pp }) {
        ASSERT_EQ(mpz_probab_prime_p(composite.v, 25), 0);
        Num m;
        toWords(m.words, Num::kWords, composite);
        EXPECT_EQ((createFpField<256, Barrett<256>>(m.words, F)), SC_BAD_KEY);
        EXPECT_EQ(F, nullptr);
    }
    // Odd numbers of 41 to 44 bits: the verdict agrees with GMP's.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 300; ++i) {
        Z c;
        mpz_set_ui(c.v, (rng() | 1 | (uint64_t(1) << 40)) & 0xFFFFFFFFFFFull);
        Num m;
        toWords(m.words, Num::kWords, c);
        const bool prime = mpz_probab_prime_p(c.v, 40) > 0;
        EXPECT_EQ((createFpField<256, Barrett<256>>(m.words, F)), prime ? SC_OK : SC_BAD_KEY) << i;
    }

    // The verdicts remembered for primes already proven are the verdicts: more primes than the
    // memory holds, each built twice, then all again; a composite between them stays refused.
    std::vector<Z> primes(12); // the process remembers 8 per size
    mpz_set(primes[0].v, q128.v);
    for (size_t i = 1; i < primes.size(); ++i)
        mpz_nextprime(primes[i].v, primes[i - 1].v);
    for (int pass = 0; pass < 2; ++pass)
        for (const Z& prime : primes) {
            Num m;
            toWords(m.words, Num::kWords, prime);
            EXPECT_EQ((createFpField<256, Barrett<256>>(m.words, F)), SC_OK);
            EXPECT_EQ((createFpField<256, Barrett<256>>(m.words, F)), SC_OK);
            toWords(m.words, Num::kWords, pq);
            EXPECT_EQ((createFpField<256, Barrett<256>>(m.words, F)), SC_BAD_KEY);
        }

    // A field built without the checks still ends its operations on an even modulus.
    Num even, a, out;
    toWords(even.words, Num::kWords, zFromHex("10"));
    toWords(a.words, Num::kWords, zFromHex("3"));
    TFpField<256, Barrett<256>> unchecked(even.words);
    unchecked.Inverse(a.words, out.words);
    EXPECT_EQ(mpz_sgn(fromWords(out.words, Num::kWords).v), 0);
    EXPECT_FALSE(unchecked.Sqrt(a.words, out.words));

    // A fixed-form reducer accepts its own prime only.
    Num p;
    TGMersenneReducer<256, 1, 435>::ModulusWords(&p);
    EXPECT_EQ((createFpField<256, TGMersenneReducer<256, 1, 587>>(p.words, F)), SC_BAD_KEY);
    EXPECT_EQ((createFpField<256, TMersenneReducer<256, 0>>(p.words, F)), SC_BAD_KEY);
    EXPECT_EQ((createFpField<256, TGMersenneReducer<256, 1, 435>>(p.words, F)), SC_OK);

    // secp224k1's order has 225 bits: the 224-bit class refuses it.
    TBigNum<224> n;
    toWords(n.words, TBigNum<224>::kWords, zFromHex(vec("curves.txt", "curve-secp224k1", "n")));
    std::unique_ptr<IField<224>> F224;
    EXPECT_EQ((createFpField<224, Barrett<224>>(n.words, F224)), SC_BAD_KEY);
}

TEST(PrimeFieldLucas, SmallIndices)
{
    using Field = TFpField<256, TMersenneReducer<256, 0>>;
    TBigNum<256> pw;
    TMersenneReducer<256, 0>::ModulusWords(&pw);
    Field F(pw.words);
    const Z p = fromWords(pw.words, 9);
    TBigNum<256> P, Q, k, V, U;
    for (auto* x : {&P, &Q, &k})
        std::memset(x->words, 0, sizeof x->words);
    P.words[0] = 7;
    Q.words[0] = 5;
    k.words[0] = 1;
    F.LucasSequence(P.words, Q.words, &k, V.words, U.words);
    EXPECT_EQ(mpz_cmp_ui(fromWords(V.words, 9).v, 7), 0);
    EXPECT_EQ(mpz_cmp_ui(fromWords(U.words, 9).v, 1), 0);
    k.words[0] = 3;  // V_3 = P^3 - 3PQ = 238, U_3 = P^2 - Q = 44
    F.LucasSequence(P.words, Q.words, &k, V.words, U.words);
    EXPECT_EQ(mpz_cmp_ui(fromWords(V.words, 9).v, 238), 0);
    EXPECT_EQ(mpz_cmp_ui(fromWords(U.words, 9).v, 44), 0);
    // A large odd index against the recurrence run by GMP.
    k.words[0] = 12345;
    F.LucasSequence(P.words, Q.words, &k, V.words, U.words);
    Z u0(0), u1(1), v0(2), v1(7), t;
    for (int j = 1; j < 12345; ++j) {
        mpz_mul_ui(t, u1, 7);
        mpz_submul_ui(t, u0, 5);
        mpz_mod(t, t, p);
        u0 = u1;
        u1 = t;
        mpz_mul_ui(t, v1, 7);
        mpz_submul_ui(t, v0, 5);
        mpz_mod(t, t, p);
        v0 = v1;
        v1 = t;
    }
    EXPECT_EQ(mpz_cmp(fromWords(U.words, 9), u1), 0);
    EXPECT_EQ(mpz_cmp(fromWords(V.words, 9), v1), 0);
}

TEST(PrimeFieldThreads, SharedFieldGivesSerialResults)
{
    TBigNum<256> pw;
    TGMersenneReducer<256, 1, 435>::ModulusWords(&pw);
    std::unique_ptr<IField<256>> F;
    ASSERT_EQ((createFpField<256, TGMersenneReducer<256, 1, 435>>(pw.words, F)), SC_OK);
    const auto work = [&](uint32_t seed, TBigNum<256>& acc) {
        std::memset(acc.words, 0, sizeof acc.words);
        acc.words[0] = seed;
        for (int i = 0; i < 2000; ++i) {
            F->Sqr(acc.words, acc.words);
            F->MulWord(acc.words, seed, acc.words);
            F->AddWordInPlace(1, acc.words);
        }
    };
    TBigNum<256> s1, s2, t1, t2;
    work(3, s1);
    work(5, s2);
    std::thread a([&] { work(3, t1); });
    std::thread b([&] { work(5, t2); });
    a.join();
    b.join();
    EXPECT_EQ(std::memcmp(s1.words, t1.words, 36), 0);
    EXPECT_EQ(std::memcmp(s2.words, t2.words, 36), 0);
}

} // namespace
