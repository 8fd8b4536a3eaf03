// Integer and Montgomery rings at every ring size against GMP: every operation on edge
// and random residues, inversion on odd and even moduli, powers, and agreement of the
// serial, two-thread and multi-thread forms word for word.
#include "bigint/mont.h"
#include "gmp_oracle.h"
#include "rng/crt_rand.h"
#include "support/fake_rng.h"

#include <cstring>
#include <memory>

namespace {

// Deterministic generator: a counter stream, or a failing one.
class CountingRng : public testrng::FakeRngBase {
public:
    // A status other than SC_OK turns the object into the failing generator: each Generate call
    // then returns that status.
    explicit CountingRng(int status = SC_OK) : m_status(status) {}
    // A failing call returns before touching out, so whatever the buffer holds afterwards is the
    // caller's doing. A working stream carries on from one call to the next, because the counter
    // is a member.
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (m_status != SC_OK)
            return m_status;
        // The increment comes first, so the stream starts at 1. The counter is one byte wide and
        // wraps: the 255th byte is 255, the 256th is 0, the next is 1 again.
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(++m_next);
        return SC_OK;
    }

private:
    int m_status;
    uint8_t m_next = 0;
};

// Typed on the ring size: T::value is N in bits. Operands start as GMP numbers, go into registers
// through regOf, come back through val, and are compared as hex strings so that a failure prints
// both values.
template <class T>
class RingTest : public ::testing::Test {
public:
    static constexpr unsigned N = T::value;
    using Reg = TBigReg<N>;
    // regOf and val work on W words, V - 1 indexes the top word of an N-bit value, and D counts
    // the words of the full register, which holds double-width products.
    static constexpr unsigned V = Reg::V, W = Reg::W, D = Reg::D;
    using Ring = IRing<N, TLargeNum<N>>;

    // The thread count outlives a test. An ASSERT that leaves the multi-thread test early skips
    // its closing setThreads(1), so each test sets the count again here.
    void SetUp() override { setThreads(1); }

    // The seed depends only on N and gtest builds a new fixture per test, so a test sees the same
    // residues whether it runs alone or after others.
    std::mt19937_64 rng{N * 7919u};

    // Output registers start with this pattern instead of zeros, so a word an operation forgets to
    // write shows up as A5A5A5A5 in the comparison.
    static Reg garbage()
    {
        Reg r;
        std::memset(&r, 0xA5, sizeof r);
        return r;
    }
    // Only the low W words are taken from z; words above them keep the 0xA5 fill, so an operation
    // that wrongly read them from an operand would give a wrong result.
    static Reg regOf(const Z& z)
    {
        Reg r = garbage();
        toWords(z, r.w, W);
        return r;
    }
    static Z val(const Reg& r) { return fromWords(r.w, W); }
    // mpz_mod returns a value in [0, m) even for a negative a, which the Sub and Neg expectations
    // need: 2 - 5 modulo 10 gives 7, not -3.
    static Z mod(const Z& a, const Z& m)
    {
        Z r;
        mpz_mod(r, a, m);
        return r;
    }

    // Odd moduli: full length, 2^N - 1, a 32j + 1 bit one, a short one, 3.
    std::vector<Z> oddModuli()
    {
        // Order matters: other tests take element 4, the full-length random modulus pushed next,
        // by index. 2^32 + 1 has 33 bits, so its top word is just 1; at N = 512, 2^(N-31) + 1 has
        // a top word of 2.
        std::vector<Z> ms{pow2(N) - 1, Z(3), pow2(32) + 1, pow2(N - 31) + 1};
        ms.push_back(pow2(N - 1) + randomBelowBits(N - 1, rng));
        // Adding 2^40 keeps the short modulus well above 1 even if the random part comes out as 0.
        ms.push_back(randomBelowBits(unsigned(64 + rng() % (N / 2)), rng) + pow2(40));
        // Setting bit 0 makes each modulus odd without a carry, so the bit lengths chosen above
        // stay as they are.
        for (auto& m : ms)
            mpz_setbit(m, 0);
        return ms;
    }
    std::vector<Z> evenModuli()
    {
        // The third entry may come out odd, hence the clearing loop. Its bit N - 1 is set by the
        // power of two, so dropping bit 0 does not shorten it.
        std::vector<Z> ms{pow2(N - 1), Z(10), pow2(N - 1) + randomBelowBits(N - 1, rng)};
        for (auto& m : ms)
            mpz_clrbit(m, 0);
        return ms;
    }
    std::vector<Z> allModuli()
    {
        // Even moduli have no Montgomery form, so this joint list goes only to tests that build
        // the plain ring.
        std::vector<Z> ms = oddModuli();
        for (auto& m : evenModuli())
            ms.push_back(m);
        return ms;
    }
    // EXPECT_EQ does not stop on a failed creation, so the result can be null and callers assert
    // on it first. The ring outlives mr, so the tests depend on the creator keeping no pointer to
    // it.
    std::unique_ptr<Ring> serialRing(const Z& m)
    {
        const Reg mr = regOf(m);
        Ring* raw = nullptr;
        EXPECT_EQ(createIntRing<N>(&mr, RING_REDUCER_SERIAL, &raw), SC_OK);
        return std::unique_ptr<Ring>(raw);
    }
    std::vector<Z> residues(const Z& m)
    {
        // Positions are fixed: 0, 1, m - 1, 2 mod m, a long run of ones mod m, then three random
        // residues at 5 to 7. ElementOperationsMatchGmp picks its second operands by these
        // indices.
        std::vector<Z> xs{Z(0), Z(1), m - 1, mod(Z(2), m), mod(pow2(N - 1) - 1, m)};
        for (int t = 0; t < 3; ++t)
            xs.push_back(mod(randomBelowBits(N, rng), m));
        return xs;
    }
};

TYPED_TEST_SUITE(RingTest, ::testing::Types<BIGINT_SIZE_TYPES>, SizeNames);

// Takes ownership under the pointer's own static type, so a ring made as a concrete class keeps
// its extra accessors, such as GetMPrime or GetDigits, in reach of the test.
template <class Ring>
std::unique_ptr<Ring> hold(Ring* r)
{
    return std::unique_ptr<Ring>(r);
}

// Runs on the serial ring over odd and even moduli. Results must be the fully reduced
// representative, not merely a congruent value, since the hex strings are compared exactly.
TYPED_TEST(RingTest, ElementOperationsMatchGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    for (const Z& m : this->allModuli()) {
        auto ring = this->serialRing(m);
        ASSERT_TRUE(ring);
        ASSERT_EQ(ring->GetBitLength(), int(mpz_sizeinbase(m, 2)));
        ASSERT_EQ(hex(this->val(*ring->GetModulus())), hex(m));
        const std::vector<Z> xs = this->residues(m);
        for (const Z& a : xs) {
            const Reg ar = this->regOf(a);
            // The second operand is 0, m - 1 or one of two random residues. With a = b = m - 1 the
            // sum 2m - 2 is the largest Add can meet, and with a = 0 the subtraction must borrow
            // m.
            for (const Z& b : {xs[0], xs[2], xs[5], xs[7]}) {
                const Reg br = this->regOf(b);
                Reg out = this->garbage();
                // The lambda captures out by reference, so one definition checks whichever
                // operation ran last. An ASSERT inside it returns from the lambda only; the
                // remaining operations still run.
                const auto check = [&](const char* op, const Z& expect) {
                    ASSERT_EQ(hex(this->val(out)), hex(expect)) << op << " m=" << hex(m) << " a=" << hex(a)
                                                                << " b=" << hex(b);
                };
                ring->Mul(&ar, &br, &out);
                check("Mul", this->mod(a * b, m));
                ring->Add(&ar, &br, &out);
                check("Add", this->mod(a + b, m));
                ring->Sub(&ar, &br, &out);
                check("Sub", this->mod(a - b, m));
                // The in-place forms take b first and update the accumulator, so out has to be
                // reloaded with a before each of them.
                out = ar;
                ring->AddInPlace(&br, &out);
                check("AddInPlace", this->mod(a + b, m));
                out = ar;
                ring->SubInPlace(&br, &out);
                check("SubInPlace", this->mod(a - b, m));
                Reg prod;
                // Reduce reads a double-width value, so the whole register is cleared before the
                // product goes into the low D - 1 words; prod is otherwise uninitialised.
                mpw::zero<TestFixture::D>(prod.w);
                toWords(a * b, prod.w, TestFixture::D - 1);
                ring->Reduce(&prod, &out);
                check("Reduce", this->mod(a * b, m));
            }
            Reg out = this->garbage();
            ring->Sqr(&ar, &out);
            EXPECT_EQ(hex(this->val(out)), hex(this->mod(a * a, m)));
            for (uint32_t w : {0u, 1u, 2u, 0xFFFFFFFFu}) {
                ring->MulWord(&ar, w, &out);
                EXPECT_EQ(hex(this->val(out)), hex(this->mod(a * (unsigned long)w, m)));
                ring->AddWord(&ar, w, &out);
                // The sum is compared only while a + w < 2m, where a single subtraction of m
                // reduces it: m = 10, a = 9, w = 2 gives 11 and then 1. With w = 0xFFFFFFFF and a
                // small m the call is made but its result is not checked.
                if (mpz_cmp(a + (unsigned long)w, m * 2) < 0) {
                    EXPECT_EQ(hex(this->val(out)), hex(this->mod(a + (unsigned long)w, m)));
                }
                // Here w is itself a residue, so one correction by m is enough in either
                // direction: for m = 10, a = 0 and w = 2 the difference is 8.
                if (mpz_cmp_ui(m.v, w) > 0) {
                    ring->SubWord(&ar, w, &out);
                    EXPECT_EQ(hex(this->val(out)), hex(this->mod(a - (unsigned long)w, m)));
                    out = ar;
                    ring->SubWordInPlace(w, &out);
                    EXPECT_EQ(hex(this->val(out)), hex(this->mod(a - (unsigned long)w, m)));
                    out = ar;
                    ring->AddWordInPlace(w, &out);
                    EXPECT_EQ(hex(this->val(out)), hex(this->mod(a + (unsigned long)w, m)));
                }
            }
            // For a = 0 a bare m - a would give m, which is congruent to 0 but not reduced, and
            // the exact comparison would reject it.
            ring->Neg(&ar, &out);
            EXPECT_EQ(hex(this->val(out)), hex(this->mod(Z(0) - a, m))) << "Neg(0) is 0";
            out = ar;
            ring->NegInPlace(&out);
            EXPECT_EQ(hex(this->val(out)), hex(this->mod(Z(0) - a, m)));
            ring->ShiftLeft1(&ar, &out);
            EXPECT_EQ(hex(this->val(out)), hex(this->mod(a * 2, m)));
            // 31, 32 and 33 straddle a word boundary and N + 31 shifts past the whole value. The
            // two directions differ in kind: ShiftLeft multiplies by 2^k modulo m, while
            // ShiftRight is a plain integer shift, so k = N + 31 must give 0.
            for (uint32_t k : {0u, 1u, 31u, 32u, 33u, N / 2, N + 31}) {
                ring->ShiftLeft(&ar, k, &out);
                EXPECT_EQ(hex(this->val(out)), hex(this->mod(a * pow2(k), m))) << "k=" << k;
                ring->ShiftRight(&ar, k, &out);
                Z q;
                mpz_fdiv_q_2exp(q, a, k);
                EXPECT_EQ(hex(this->val(out)), hex(q));
            }
            ring->ShiftRight1(&ar, &out);
            Z h;
            mpz_fdiv_q_2exp(h, a, 1);
            EXPECT_EQ(hex(this->val(out)), hex(h));
            // Aliasing: out the same register as the operands.
            Reg same = ar;
            ring->Mul(&same, &same, &same);
            EXPECT_EQ(hex(this->val(same)), hex(this->mod(a * a, m)));
        }
    }
}

// Checks three things for each input: whether an inverse is reported, its reduced value, and that
// a refusal leaves the output register alone. Inputs need not be below m.
TYPED_TEST(RingTest, InverseMatchesGmpAndLeavesOutUntouchedWithoutOne)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    for (const Z& m : this->allModuli()) {
        auto ring = this->serialRing(m);
        ASSERT_TRUE(ring);
        std::vector<Z> xs = this->residues(m);
        xs.push_back(m);               // no inverse
        // For odd m the expected value is (m + 1) / 2. For even m both numbers are even, so the
        // same entry becomes a case without an inverse.
        xs.push_back(m + 2);           // above m: the inverse of 2 when m is odd
        xs.push_back(this->mod(m * 3, pow2(N))); // may share a factor
        for (int t = 0; t < 4; ++t)
            xs.push_back(randomBelowBits(N, this->rng));
        for (const Z& x : xs) {
            // m + 2 can outgrow the ring: for m = 2^N - 1 it is 2^N + 1, which has N + 1 bits and
            // is skipped.
            if (mpz_sizeinbase(x, 2) > N)
                continue;
            const Reg xr = this->regOf(x);
            Reg out = this->garbage();
            Z inv;
            const bool exists = mpz_invert(inv, x, m) != 0 && mpz_cmp_ui(m.v, 1) > 0;
            Z g;
            mpz_gcd(g, x, m);
            // Cross-checks the oracle before the ring is judged: mpz_invert must succeed exactly
            // when gcd(x, m) = 1.
            ASSERT_EQ(exists, mpz_cmp_ui(g.v, 1) == 0) << hex(x);
            ASSERT_EQ(ring->Inverse(&xr, &out), exists) << "m=" << hex(m) << " x=" << hex(x);
            if (exists) {
                EXPECT_EQ(hex(this->val(out)), hex(inv));
                Reg same = xr;
                ring->Inverse(&same, &same);
                EXPECT_EQ(hex(this->val(same)), hex(inv)) << "in place";
            } else {
                // Compares the full register up to D, including the words above W, so even scratch
                // use of out before a refusal would be caught.
                for (unsigned i = 0; i < TestFixture::D; ++i)
                    ASSERT_EQ(out.w[i], 0xA5A5A5A5u) << "out untouched without an inverse";
            }
        }
    }
}

// Every policy/reducer pairing, plain and Montgomery, gives the serial ring's words, with
// teams of one, two and eight threads.
TYPED_TEST(RingTest, EveryFormAndPairingAgreesWordForWord)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N, W = TestFixture::W;
    // Element 4 is the odd modulus with exactly N bits, so every form can be built on it.
    const Z m = this->oddModuli()[4];
    const Reg mr = this->regOf(m);
    const Z a = this->mod(randomBelowBits(N, this->rng), m), b = this->mod(randomBelowBits(N, this->rng), m);
    const Reg ar = this->regOf(a), br = this->regOf(b);
    // Every region of a team costs time on a loaded machine: short exponents here, long
    // ones in the serial tests, and the team of eight only multiplies.
    const Z e = randomBelowBits(20, this->rng) + pow2(20);
    // e lies between 2^20 and 2^21, so each power walks a 21-bit exponent.
    const Reg er = this->regOf(e);
    // Captured by reference in checkRing, which therefore sees the team size of the current pass.
    int threads = 1;
    Z pw;
    mpz_powm(pw, a, e, m);
    Z pm = this->mod(a * b, m);

    // The parameter is auto* because the three arithmetic policies give unrelated IRing types.
    // Plain and Montgomery rings face the same expected values: operands and results are ordinary
    // residues, so any conversion has to stay inside the ring.
    const auto checkRing = [&](auto* ring, const char* what) {
        Reg out = this->garbage();
        ring->Mul(&ar, &br, &out);
        EXPECT_EQ(hex(this->val(out)), hex(pm)) << what;
        ring->MulWord(&ar, 0xFFFFFFF1u, &out);
        EXPECT_EQ(hex(this->val(out)), hex(this->mod(a * 0xFFFFFFF1ul, m))) << what;
        if (threads <= 2) {
            ring->Pow(&ar, &er, &out);
            EXPECT_EQ(hex(this->val(out)), hex(pw)) << what;
        }
        // The lambda consumes the ring. The caller's pointer dangles from here until the next
        // create call overwrites it, which is why r1, r2 and r3 can be reused for the Montgomery
        // rings.
        delete ring;
    };
    for (int team : threadCounts()) {
        threads = team;
        setThreads(threads);
        // Three reducer kinds times three policies, each plain and Montgomery, make 18 rings per
        // team size.
        for (int kind = 0; kind < 3; ++kind) {
            const auto rk = RingReducerKind(kind);
            IRing<N, TLargeNum<N>>* r1 = nullptr;
            IRing<N, TLargeNum2x<N>>* r2 = nullptr;
            IRing<N, TLargeNumMx<N>>* r3 = nullptr;
            ASSERT_EQ(createIntRing<N>(&mr, rk, &r1), SC_OK);
            ASSERT_EQ(createIntRing<N>(&mr, rk, &r2), SC_OK);
            ASSERT_EQ(createIntRing<N>(&mr, rk, &r3), SC_OK);
            checkRing(r1, "plain 1x");
            checkRing(r2, "plain 2x");
            checkRing(r3, "plain Mx");
            // The creators also take the exponent, yet Pow in checkRing passes its own.
            ASSERT_EQ(createMontRing<N>(&mr, &er, rk, &r1), SC_OK);
            ASSERT_EQ(createMontRing<N>(&mr, &er, rk, &r2), SC_OK);
            ASSERT_EQ(createMontRing<N>(&mr, &er, rk, &r3), SC_OK);
            checkRing(r1, "mont 1x");
            checkRing(r2, "mont 2x");
            checkRing(r3, "mont Mx");
        }
        IRing<N, TLargeNum<N>>* p1 = nullptr;
        IRing<N, TLargeNum2x<N>>* p2 = nullptr;
        IRing<N, TLargeNumMx<N>>* p3 = nullptr;
        // These rings fix the exponent at creation, so PowStored below takes only the base.
        ASSERT_EQ(createMontRingPre<N>(&mr, &er, &p1), SC_OK);
        ASSERT_EQ(createMontRingPre<N>(&mr, &er, &p2), SC_OK);
        ASSERT_EQ(createMontRingPre<N>(&mr, &er, &p3), SC_OK);
        // For teams above two, only building and destroying these rings is exercised; the powers
        // are left out.
        if (threads > 2) {
            delete p1;
            delete p2;
            delete p3;
            continue;
        }
        Reg o1 = this->garbage(), o2 = this->garbage(), o3 = this->garbage();
        p1->PowStored(&ar, &o1);
        p2->PowStored(&ar, &o2);
        p3->PowStored(&ar, &o3);
        EXPECT_EQ(hex(this->val(o1)), hex(pw));
        // GMP vouches for the 1x result, and the other two are tied to it word by word over W
        // words.
        EXPECT_EQ(std::memcmp(o1.w, o2.w, W * 4), 0);
        EXPECT_EQ(std::memcmp(o1.w, o3.w, W * 4), 0);
        delete p1;
        delete p2;
        delete p3;
    }
    setThreads(1);
}

// Checks the precomputed constants by their defining equations before using them in products and
// powers, so a wrong constant is reported as such and not only as a wrong power.
TYPED_TEST(RingTest, MontgomeryConstantsAndPowersMatchGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    using Mont = TIntMontRing<N, TLargeNum<N>, TBarrettReducer<N, TLargeNum<N>>>;
    using Mont2 = TIntMontRing<N, TLargeNum2x<N>, TBarrettReducer<N, TLargeNum2x<N>>>;
    // Full-length exponents up to 2048 bits; above, short ones and a single long power.
    const unsigned ebits = N <= 2048 ? N : 96;
    // Marks the first modulus, 2^N - 1, the only one that gets the full-length power at N = 16384.
    bool first = true;
    for (const Z& m : this->oddModuli()) {
        const Reg mr = this->regOf(m);
        auto ring = hold(new Mont(&mr));
        auto ring2 = hold(new Mont2(&mr));
        // R follows the length of the modulus, not of the ring: 3 needs one word, so R = 2^32;
        // 2^32 + 1 has 33 bits, so k = (33 + 31) / 32 = 2 and R = 2^64.
        const unsigned k = (unsigned(mpz_sizeinbase(m, 2)) + 31) / 32;
        ASSERT_EQ(ring->GetMontWordCount(), k);
        const Z R = pow2(32ul * k);
        const Z rm = fromWords(ring->GetRModM()->w, TestFixture::D);
        const Z rinv = fromWords(ring->GetRInvModM()->w, TestFixture::W);
        const Z mp = fromWords(ring->GetMPrime()->w, TestFixture::D);
        EXPECT_EQ(hex(rm), hex(this->mod(R, m)));
        EXPECT_EQ(hex(this->mod(rm * rinv, m)), "1");
        // m' is the negated inverse of m modulo R, so m * m' + 1 must vanish modulo R. For m = 3
        // and R = 2^32, m' is 0x55555555: three times that is 0xFFFFFFFF, and adding 1 gives R.
        // With the bound m' < R checked next, the value is unique.
        EXPECT_EQ(hex(this->mod(m * mp + 1, R)), "0");
        EXPECT_LT(mpz_cmp(mp, R), 0);
        EXPECT_EQ(std::memcmp(ring2->GetMPrime()->w, ring->GetMPrime()->w, TestFixture::D * 4), 0);

        // Montgomery product of the serial and three-product forms.
        const Z a = this->mod(randomBelowBits(N, this->rng), m), b = this->mod(randomBelowBits(N, this->rng), m);
        const Reg ar = this->regOf(a), br = this->regOf(b);
        Reg p1 = this->garbage(), p2 = this->garbage();
        ring->MontMul(&ar, &br, &p1);
        ring2->MontMul(&ar, &br, &p2);
        // Holds R^-1 mod m first and then the wanted a * b * R^-1. The inverse exists because the
        // moduli here are odd and R is a power of two.
        Z expect;
        mpz_invert(expect, R, m);
        expect = this->mod(a * b * expect, m);
        EXPECT_EQ(hex(this->val(p1)), hex(expect));
        EXPECT_EQ(hex(this->val(p2)), hex(expect));

        if (first && N == 16384) {
            const Z e = randomBelowBits(N, this->rng);
            const Reg er = this->regOf(e);
            Reg out = this->garbage();
            ring->Pow(&ar, &er, &out);
            Z r;
            mpz_powm(r, a, e, m);
            EXPECT_EQ(hex(this->val(out)), hex(r)) << "a full-length power";
        }
        first = false;
        // 2^32 is the smallest exponent that reaches a second word, and its low word is 0; 2^31 -
        // 1 is a run of 31 ones.
        const std::vector<Z> es{Z(0), Z(1), Z(2), Z(3), pow2(32), pow2(31) - 1, randomBelowBits(ebits, this->rng)};
        // The base m is not a reduced residue: powers from 2 up must give 0, the exponent 0 gives
        // 1, and the exponent 1 hands back m itself. The base 0 with exponent 0 must give 1 as
        // well, as GMP does.
        for (const Z& x : {Z(0), Z(1), m - 1, a, m}) {
            const Reg xr = this->regOf(x);
            for (const Z& e : es) {
                const Reg er = this->regOf(e);
                Reg out = this->garbage();
                ring->Pow(&xr, &er, &out);
                Z r;
                mpz_powm(r, x, e, m);
                if (mpz_cmp_ui(e.v, 1) == 0)
                    r = x; // the exponent 1 copies the base unreduced
                ASSERT_EQ(hex(this->val(out)), hex(r)) << "x=" << hex(x) << " e=" << hex(e) << " m=" << hex(m);
            }
            // Repeats the check for one-word exponents, from 0 through a lone top bit to all ones,
            // with the same rule for exponent 1.
            for (uint32_t w : {0u, 1u, 2u, 3u, 65537u, 0x80000000u, 0xFFFFFFFFu}) {
                Reg out = this->garbage();
                ring->PowWord(&xr, w, &out);
                Z r;
                mpz_powm_ui(r, x, w, m);
                if (w == 1)
                    r = x;
                ASSERT_EQ(hex(this->val(out)), hex(r)) << "w=" << w;
            }
        }
    }
}

// The signed-window ring: GMP's powers, the fallback for bases without an inverse, and
// the exponent 0; the digits sum back to the exponent.
TYPED_TEST(RingTest, PrecomputedExponentRingMatchesGmp)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    using Pre = TIntMontRingPre<N, TLargeNum<N>, TBarrettReducer<N, TLargeNum<N>>>;
    const Z p = this->oddModuli()[4];
    const Z q = pow2(N / 2 - 1) + 5; // n = p·q exceeds N bits for large p: keep n below 2^N
    Z n;
    // The shift leaves a cofactor of at most N/2 - 1 bits, and q has N/2 bits, so n stays below
    // 2^(N-1). Both factors are odd, so n has a Montgomery form and still has non-zero bases
    // without an inverse.
    mpz_fdiv_q_2exp(n, p, N / 2 + 1);
    mpz_setbit(n, 0);
    n = n * q;
    const Reg nr = this->regOf(n);
    const unsigned ebits = N <= 2048 ? N : 80;
    const Z e = randomBelowBits(ebits, this->rng) + 1;
    const Reg er = this->regOf(e);
    auto ring = hold(new Pre(&nr, &er));
    // Digit sum and form.
    Z sum;
    // Digits are stored least significant first, so the walk runs from the top: double the sum,
    // then add the digit. Digits -17, five zeros and 1 give 1 * 64 - 17 = 47.
    for (int i = ring->GetDigitCount() - 1; i >= 0; --i) {
        mpz_mul_2exp(sum, sum, 1);
        const int d = ring->GetDigits()[i];
        if (d >= 0)
            mpz_add_ui(sum, sum, unsigned(d));
        else
            mpz_sub_ui(sum, sum, unsigned(-d));
        // Non-zero digits must be odd and below 2^(w-1) in size. For w = 6 that is 1, 3, ... 31,
        // so 16 odd powers and their inverses cover each digit.
        EXPECT_LT(std::abs(d), 1 << (wnafWidth(N) - 1));
        EXPECT_TRUE(d == 0 || (d & 1));
    }
    EXPECT_EQ(hex(sum), hex(e));

    // q shares a factor with n, 0 and n have no inverse either.
    for (const Z& x : {Z(1), Z(2), n - 1, this->mod(randomBelowBits(N, this->rng), n), q * 3, Z(0), n}) {
        const Reg xr = this->regOf(x);
        Reg out = this->garbage();
        // No exponent is passed: the digits recoded from er at construction are used. Negative
        // digits need the inverse of x, so bases sharing a factor with n have to be handled
        // another way.
        ring->PowStored(&xr, &out);
        Z r;
        mpz_powm(r, x, e, n);
        ASSERT_EQ(hex(this->val(out)), hex(r)) << "x=" << hex(x);
    }
    // Pow replaces the digits; the exponent 0 gives 1 and so does PowStored afterwards.
    const Reg zero = this->regOf(Z(0));
    const Reg xr = this->regOf(Z(7));
    Reg out = this->garbage();
    ring->Pow(&xr, &zero, &out);
    EXPECT_EQ(hex(this->val(out)), "1");
    // Refilled so that the second 1 cannot be a leftover of the first.
    out = this->garbage();
    ring->PowStored(&xr, &out);
    EXPECT_EQ(hex(this->val(out)), "1");
}

TYPED_TEST(RingTest, CreatorsRefuseModuliWithoutMontgomeryForm)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    // Starts as a non-null address that is only compared, not followed, so finding nullptr
    // afterwards shows that the creator cleared the output on refusal.
    IRing<N, TLargeNum<N>>* ring = reinterpret_cast<IRing<N, TLargeNum<N>>*>(this);
    for (const Z& m : {Z(0), Z(1), Z(10), pow2(N - 1)}) {
        const Reg mr = this->regOf(m);
        EXPECT_EQ(createMontRing<N>(&mr, nullptr, RING_REDUCER_SERIAL, &ring), SC_BAD_KEY) << hex(m);
        EXPECT_EQ(ring, nullptr);
        EXPECT_EQ(createMontRingPre<N>(&mr, &mr, &ring), SC_BAD_KEY);
    }
    // 2^N + 1 is odd and non-zero, so its length is the only ground for refusal. The plain ring
    // does accept even moduli, as allModuli shows.
    Reg wide = this->regOf(pow2(N) + 1);
    EXPECT_EQ(createIntRing<N>(&wide, RING_REDUCER_SERIAL, &ring), SC_BAD_KEY);
    wide = this->regOf(Z(0));
    EXPECT_EQ(createIntRing<N>(&wide, RING_REDUCER_SERIAL, &ring), SC_BAD_KEY);
    EXPECT_EQ(createIntRing<N>(nullptr, RING_REDUCER_SERIAL, &ring), SC_NULL_ARG);
    // wide is still 0 here, so the missing output pointer has to be reported ahead of the bad
    // modulus. The cast gives template deduction a pointer type that a bare nullptr lacks.
    EXPECT_EQ(createIntRing<N>(&wide, RING_REDUCER_SERIAL, static_cast<IRing<N, TLargeNum<N>>**>(nullptr)),
              SC_NULL_ARG);
    // Public exponents of a second word are refused, not cut.
    uint32_t w = 0;
    Reg e = this->regOf(Z(65537));
    EXPECT_EQ(exponentWord<N>(&e, &w), SC_OK);
    EXPECT_EQ(w, 65537u);
    // Cut to its low word this would pass as the exponent 3.
    e = this->regOf(pow2(32) + 3);
    EXPECT_EQ(exponentWord<N>(&e, &w), SC_BAD_KEY);
}

TYPED_TEST(RingTest, RandomResiduesAndRingRelease)
{
    using Reg = typename TestFixture::Reg;
    constexpr unsigned N = TestFixture::N;
    // The modulus lies just above half of 2^N, so an N-bit draw is below 2m and one subtraction
    // reduces it. It is odd, as createMontRing requires.
    const Z m = pow2(N - 1) + 12345;
    const Reg mr = this->regOf(m);
    typename TestFixture::Ring* raw = nullptr;
    ASSERT_EQ(createMontRing<N>(&mr, &mr, RING_REDUCER_SERIAL, &raw), SC_OK);
    auto ring = hold(raw);
    CountingRng counting;
    Reg out = this->garbage();
    ASSERT_EQ(ring->Random(&counting, &out), SC_OK);
    // Bytes 1, 2, 3, ... cut to N bits and reduced once.
    std::vector<uint8_t> bytes(N / 8);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i + 1);
    Z drawn;
    mpz_import(drawn, bytes.size(), -1, 1, 0, 0, bytes.data());
    drawn = low(drawn, N);
    if (mpz_cmp(drawn, m) >= 0)
        drawn = drawn - m;
    EXPECT_EQ(hex(this->val(out)), hex(drawn));
    if (out.w[TestFixture::V - 1] >> 31) {
        EXPECT_EQ(out.w[0], 0x04030201u) << "byte order of the draw";
    }

    CountingRng failing(SC_BAD_SEQUENCE);
    // Preloads a non-zero value. The failing generator returns without writing, so the 0 expected
    // below must come from Random itself.
    out = this->regOf(m + 5);
    EXPECT_EQ(ring->Random(&failing, &out), SC_BAD_SEQUENCE);
    EXPECT_EQ(hex(this->val(out)), "0") << "a failed draw never yields the old register";

    for (int t = 0; t < 4; ++t) {
        ring->RandomWeak(&out);
        EXPECT_LT(mpz_cmp(this->val(out), m), 0);
    }
    // The weak draw follows the thread's crtRand state, not the C library's rand().
    auto second = out;
    crtSrand(99);
    ring->RandomWeak(&out);
    crtSrand(99);
    // Reseeding the C library between the draws would split the two results if RandomWeak used
    // rand(). The second crtSrand(99) is needed because the first draw has moved the state on.
    std::srand(12345);
    ring->RandomWeak(&second);
    EXPECT_EQ(hex(this->val(out)), hex(this->val(second)));
}

// Checks the recoding directly, digit by digit, least significant first.
TEST(RingWnaf, RecodingExamples)
{
    using Pre = TIntMontRingPre<512, TLargeNum<512>, TBarrettReducer<512, TLargeNum<512>>>;
    // Trace for w = 6, e = 47: the low six bits are 47, at least 32, so the digit is 47 - 64 =
    // -17. The rest, 47 + 17 = 64, halves six times to 1, leaving five zeros and a final 1.
    // Likewise 181 gives 53 - 64 = -11, and then 192 = 3 * 64.
    struct Case {
        unsigned w;
        unsigned long e;
        std::vector<int> digits;
    } cases[] = {{6, 47, {-17, 0, 0, 0, 0, 0, 1}},
                 {6, 181, {-11, 0, 0, 0, 0, 0, 3}},
                 {7, 127, {-1, 0, 0, 0, 0, 0, 0, 1}},
                 {6, 3, {3}},
                 {6, 1, {1}},
                 {6, 0, {}},
                 {6, 33, {-31, 0, 0, 0, 0, 0, 1}}};
    for (const auto& c : cases) {
        TBigReg<512> e{};
        e.w[0] = uint32_t(c.e);
        int8_t digits[600];
        // A negative start shows that count is written even for the exponent 0, which has no
        // digits.
        int32_t count = -5;
        Pre::RecodeWnaf(c.w, &e, digits, &count);
        ASSERT_EQ(count, int32_t(c.digits.size())) << c.e;
        for (int32_t i = 0; i < count; ++i)
            EXPECT_EQ(digits[i], c.digits[size_t(i)]) << c.e << " digit " << i;
    }
    // 2^512 - 1 is recoded as 2^512 minus 1: digit -1 at place 0 and 1 at place 512. That is 513
    // digits, one more than the exponent has bits, so a digit buffer needs N + 1 entries.
    TBigReg<512> e{};
    for (unsigned i = 0; i < 16; ++i)
        e.w[i] = 0xFFFFFFFFu;
    int8_t digits[600];
    int32_t count = 0;
    Pre::RecodeWnaf(6, &e, digits, &count);
    ASSERT_EQ(count, 513);
    EXPECT_EQ(digits[0], -1);
    EXPECT_EQ(digits[512], 1);
}

TEST(RingBytes, ExportModes)
{
    using Reg = TBigReg<256>;
    Reg r{};
    uint8_t buf[40];
    uint32_t len = 40;
    // Without a buffer the call still reports the full size, 32 bytes for 256 bits, through len.
    EXPECT_EQ(Reg::ToBytes(&r, nullptr, &len, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 32u);
    std::memset(buf, 0x77, sizeof buf);
    len = 5;
    // The value 0 is refused in mode 0, yet the buffer is cleared over the offered 5 bytes and no
    // further: byte 4 becomes 0 while byte 5 keeps its 0x77.
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 0), SC_BAD_ENCODING);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 0x77);
    len = 32;
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 1), SC_OK);
    len = 31;
    // Mode 1 insists on the full width even for the value 0; a short buffer is refused and len
    // returns the size needed.
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 1), SC_BAD_LENGTH);
    EXPECT_EQ(len, 32u);
    r.w[0] = 0x100;
    len = 1;
    // 0x100 needs two bytes. The refusal leaves 2 in len, and the next call relies on that as its
    // buffer size.
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 2), SC_BAD_LENGTH);
    EXPECT_EQ(len, 2u);
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 255), SC_OK);
    // Bytes come out least significant first, so 0x100 becomes 0 and then 1.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 1);
    r.w[0] = 0x80;
    len = 40;
    EXPECT_EQ(Reg::ToBytes(&r, buf, &len, 0), SC_OK);
    // A set top bit adds no sign byte: 0x80 is exported as one byte, and len shrinks from 40 to 1.
    EXPECT_EQ(len, 1u);
    EXPECT_EQ(buf[0], 0x80);
}

} // namespace
