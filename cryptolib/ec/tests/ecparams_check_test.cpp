// Caller-described binary-curve parameters: the built-in rows pass the library's own checks
// (G on the curve, n*G = O), and malformed descriptions are refused with a status. The hostile
// cases follow the domain-parameter validation of SEC 1 v2 section 3.1.2.2.
#include "ec/ecparams_check.h"
#include "ec/ecparams_tables.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

// A binary-curve row unpacked into plain fields, so that a test can spoil one of them before
// calling check. f includes its leading term x^m.
template <unsigned m>
struct Desc {
    TBigPoly<m> f {}, b {};
    TBigNum<m> n {};
    int32_t a = 0;
    uint32_t h = 0;
    TAffineECPoint<m, TBigPoly<m>> G;

    explicit Desc(const SECCommonSystemParams& r)
    {
        // Each conversion must succeed, otherwise a value that failed to load could pass for a
        // refusal by the check itself.
        EXPECT_EQ(TBigPoly<m>::FromBytes(&f, r.modulus, r.modulusLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&b, r.b, r.bLen), SC_OK);
        EXPECT_EQ(TBigNum<m>::FromBytes(&n, r.n, r.nLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&G.X, r.gx, r.gxLen), SC_OK);
        EXPECT_EQ(TBigPoly<m>::FromBytes(&G.Y, r.gy, r.gyLen), SC_OK);
        G.form = 4;
        a = r.a;
        h = r.cofactor;
    }
    // Reads the fields as they are at the time of the call, so changes made after construction
    // count.
    int check() const { return CheckF2mDomainParams<m>(f, a, b, n, h, G); }
};

template <unsigned m>
void checkRow(const SECCommonSystemParams& r)
{
    SCOPED_TRACE(m);
    // Stops before a row is loaded at the wrong size. ASSERT leaves this helper only, so the
    // remaining rows are still checked.
    ASSERT_EQ(r.bits, m);
    EXPECT_EQ(Desc<m>(r).check(), SC_OK);
}

TEST(EcParamsCheck, BuiltInBinaryRowsPass)
{
    // m is a template argument, so a loop over the rows cannot supply it; each index is paired
    // with its degree by hand.
    checkRow<163>(kDstu4145Rows[0]);
    checkRow<167>(kDstu4145Rows[1]);
    checkRow<173>(kDstu4145Rows[2]);
    checkRow<179>(kDstu4145Rows[3]);
    checkRow<191>(kDstu4145Rows[4]);
    checkRow<233>(kDstu4145Rows[5]);
    checkRow<257>(kDstu4145Rows[6]);
    checkRow<307>(kDstu4145Rows[7]);
    checkRow<367>(kDstu4145Rows[8]);
    checkRow<431>(kDstu4145Rows[9]);
    checkRow<163>(kFips1863BinaryRows[0]);
    checkRow<233>(kFips1863BinaryRows[1]);
    checkRow<283>(kFips1863BinaryRows[2]);
    checkRow<409>(kFips1863BinaryRows[3]);
    checkRow<571>(kFips1863BinaryRows[4]);
}

TEST(EcParamsCheck, MalformedDescriptionsRefused)
{
    using D = Desc<257>;
    // spoil is a plain function pointer, which works because the lambdas below capture nothing.
    struct Case {
        const char* what;
        void (*spoil)(D&);
        int want;
    };
    // With m = 257, bit 258 is bit 2 of word 8. The degree m - 1 case clears word 8, removing
    // x^257, then sets its bit 0, which is x^256. Adding 2 to n keeps it odd, so parity cannot be
    // the reason for refusal. An even number of terms makes f(1) = 0, so x + 1 divides f; the odd
    // case rules out that shortcut and needs a real irreducibility test.
    const Case cases[] = {
        {"n = 0", [](D& d) { d.n = {}; }, SC_BAD_KEY},
        {"n even", [](D& d) { d.n.words[0] &= ~1u; }, SC_BAD_KEY},
        {"n composite", [](D& d) { d.n.words[0] += 2; }, SC_BAD_KEY},
        {"f = 0", [](D& d) { d.f = {}; }, SC_BAD_SIZE},
        {"f of degree m + 1", [](D& d) { d.f.words[258 / 32] |= 1u << (258 % 32); }, SC_BAD_SIZE},
        {"f of degree m - 1", [](D& d) { d.f.words[257 / 32] = 0; d.f.words[256 / 32] |= 1u; }, SC_BAD_SIZE},
        {"f without constant term", [](D& d) { d.f.words[0] &= ~1u; }, SC_REJECTED},
        {"f reducible (even term count)", [](D& d) { d.f.words[0] |= 2u; }, SC_REJECTED},
        {"f reducible (odd term count)", [](D& d) { d.f.words[0] |= 6u; }, SC_REJECTED},
        {"b = 0", [](D& d) { d.b = {}; }, SC_REJECTED},
        {"a = 2", [](D& d) { d.a = 2; }, SC_REJECTED},
        {"h = 0", [](D& d) { d.h = 0; }, SC_OUT_OF_RANGE},
        {"another h", [](D& d) { d.h *= 2; }, SC_OUT_OF_RANGE},
        {"G missing", [](D& d) { d.G.SetZero(); }, SC_BAD_POINT},
        {"G off the curve", [](D& d) { d.G.Y.words[0] ^= 1; }, SC_BAD_POINT},
        {"another b (G no longer on the curve)", [](D& d) { d.b.words[0] ^= 1; }, SC_BAD_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a fresh copy of the 257-bit row, so defects do not add up.
        D d(kDstu4145Rows[6]);
        c.spoil(d);
        // The exact status is compared, so a refusal for a different reason also fails the case.
        EXPECT_EQ(d.check(), c.want);
    }
}

// The prime-field counterpart of Desc. Rows of three types are brought to one shape by the
// overloads of of().
template <unsigned N, EcpCoef Coef>
struct FpDesc {
    TBigNum<N> p {}, a {}, b {}, n {};
    int32_t aSmall = 0;
    // Chooses which a reaches the check: a pointer to the field element, or null with aSmall in
    // its place.
    bool fieldA = false;
    uint32_t h = 0;
    TAffineECPoint<N, TBigNum<N>> G;

    FpDesc(uint32_t bits, const uint8_t* mod, uint32_t modLen, const uint8_t* bb, uint32_t bLen, const uint8_t* nn,
           uint32_t nLen, const uint8_t* gx, uint32_t gxLen, const uint8_t* gy, uint32_t gyLen, uint32_t cof)
    {
        EXPECT_EQ(bits, N);
        EXPECT_EQ(TBigNum<N>::FromBytes(&p, mod, modLen), SC_OK);
        // A null bb leaves b at zero for the caller to fill in, as the Koblitz overload does.
        if (bb != nullptr) {
            EXPECT_EQ(TBigNum<N>::FromBytes(&b, bb, bLen), SC_OK);
        }
        EXPECT_EQ(TBigNum<N>::FromBytes(&n, nn, nLen), SC_OK);
        EXPECT_EQ(TBigNum<N>::FromBytes(&G.X, gx, gxLen), SC_OK);
        EXPECT_EQ(TBigNum<N>::FromBytes(&G.Y, gy, gyLen), SC_OK);
        G.form = 4;
        h = cof;
    }
    static FpDesc of(const SECCommonSystemParams& r)
    {
        FpDesc d(r.bits, r.modulus, r.modulusLen, r.b, r.bLen, r.n, r.nLen, r.gx, r.gxLen, r.gy, r.gyLen, r.cofactor);
        d.aSmall = r.a;
        return d;
    }
    static FpDesc of(const SECBrCommonSystemParams& r)
    {
        FpDesc d(r.bits, r.modulus, r.modulusLen, r.b, r.bLen, r.n, r.nLen, r.gx, r.gxLen, r.gy, r.gyLen, r.cofactor);
        EXPECT_EQ(TBigNum<N>::FromBytes(&d.a, r.a, r.aLen), SC_OK);
        d.fieldA = true;
        return d;
    }
    static FpDesc of(const SKCCommonSystemParams& r)
    {
        // These rows carry b as a number instead of bytes. It goes into the lowest word while the
        // others stay zero, and aSmall keeps its default 0, which is the Koblitz a.
        FpDesc d(r.bits, r.modulus, r.modulusLen, nullptr, 0, r.n, r.nLen, r.gx, r.gxLen, r.gy, r.gyLen, r.cofactor);
        d.b.words[0] = static_cast<uint32_t>(r.b);
        return d;
    }
    int check() const { return CheckFpDomainParams<N, Coef>(p, aSmall, fieldA ? &a : nullptr, b, n, h, G); }
};

template <unsigned N, class Row>
void checkFpRow(const Row& r)
{
    SCOPED_TRACE(N);
    // The row's type decides the kind of coefficient; a type not named here is treated as SmallA.
    constexpr EcpCoef coef = std::is_same_v<Row, SECBrCommonSystemParams> ? EcpCoef::FieldA
                             : std::is_same_v<Row, SKCCommonSystemParams> ? EcpCoef::Koblitz
                                                                            : EcpCoef::SmallA;
    EXPECT_EQ((FpDesc<N, coef>::of(r).check()), SC_OK);
}

TEST(EcParamsCheck, BuiltInPrimeRowsPass)
{
    checkFpRow<192>(kFips1863PrimeRows[0]);
    checkFpRow<224>(kFips1863PrimeRows[1]);
    checkFpRow<256>(kFips1863PrimeRows[2]);
    checkFpRow<384>(kFips1863PrimeRows[3]);
    checkFpRow<521>(kFips1863PrimeRows[4]);
    checkFpRow<160>(kRfc5639RandomRows[0]);
    checkFpRow<192>(kRfc5639RandomRows[1]);
    checkFpRow<224>(kRfc5639RandomRows[2]);
    checkFpRow<256>(kRfc5639RandomRows[3]);
    checkFpRow<320>(kRfc5639RandomRows[4]);
    checkFpRow<384>(kRfc5639RandomRows[5]);
    checkFpRow<512>(kRfc5639RandomRows[6]);
    checkFpRow<160>(kRfc5639TwistedRows[0]);
    checkFpRow<192>(kRfc5639TwistedRows[1]);
    checkFpRow<224>(kRfc5639TwistedRows[2]);
    checkFpRow<256>(kRfc5639TwistedRows[3]);
    checkFpRow<320>(kRfc5639TwistedRows[4]);
    checkFpRow<384>(kRfc5639TwistedRows[5]);
    checkFpRow<512>(kRfc5639TwistedRows[6]);
    checkFpRow<192>(kSec2KoblitzRows[0]);
    // Instantiated at 225 bits because the order of secp224k1 is one bit longer than its p; the
    // FpDesc constructor expects the row's bits to agree.
    checkFpRow<225>(kSec2KoblitzRows[1]);
    checkFpRow<256>(kSec2KoblitzRows[2]);
}

TEST(EcParamsCheck, MalformedPrimeDescriptionsRefused)
{
    using D = FpDesc<256, EcpCoef::SmallA>;
    struct Case {
        const char* what;
        void (*spoil)(D&);
        int want;
    };
    // With a = b = 0 the discriminant term 4a^3 + 27b^2 vanishes, so the curve is singular. For a
    // given x and y exactly one b modulo p fits the equation, so flipping the lowest bit of b
    // takes G off the curve although G itself is unchanged.
    const Case cases[] = {
        {"n = 0", [](D& d) { d.n = {}; }, SC_BAD_KEY},
        {"p even", [](D& d) { d.p.words[0] &= ~1u; }, SC_BAD_KEY},
        {"p = 0", [](D& d) { d.p = {}; }, SC_BAD_KEY},
        {"singular: a = b = 0", [](D& d) { d.aSmall = 0; d.b = {}; }, SC_REJECTED},
        {"another h", [](D& d) { d.h = 2; }, SC_OUT_OF_RANGE},
        {"G missing", [](D& d) { d.G.SetZero(); }, SC_BAD_POINT},
        {"G off the curve", [](D& d) { d.G.Y.words[0] ^= 1; }, SC_BAD_POINT},
        {"another b (G no longer on the curve)", [](D& d) { d.b.words[0] ^= 1; }, SC_BAD_POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Row 2 is the 256-bit one, matching D; a new copy per case keeps each defect separate.
        D d = D::of(kFips1863PrimeRows[2]);
        c.spoil(d);
        EXPECT_EQ(d.check(), c.want);
    }
}

} // namespace
