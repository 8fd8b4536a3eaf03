// Parameter sets of every family and size: built from their rows and from caller-described
// common parameters (filled as the engine fills them, big-endian), recognition of a built-in
// row, refusal of malformed descriptions and of undefined shapes, base-point generation and
// the per-process comb tables.
#include "ec/ec2m_curve.h"
#include "ec/p256_curve.h"
#include "ec/params/ecparams_sets.h"

#include "support/fake_rng.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using MtRng = testrng::SeededRng<std::mt19937>;

using Bytes = std::vector<uint8_t>;

// Reverses len bytes by walking them from the last to the first, so little-endian {1, 2, 3}
// becomes {3, 2, 1}. The same call also turns big-endian bytes back, and len 0 gives an empty
// vector.
Bytes be(const uint8_t* le, uint32_t len) { return Bytes(std::make_reverse_iterator(le + len), std::make_reverse_iterator(le)); }

// Lets unique_ptr give the object back through its own Release() instead of delete. Every
// CommonPtr here takes over the one raw pointer that createCommonSystemParams handed out.
struct CommonDeleter {
    void operator()(ICommonSystemParams* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using CommonPtr = std::unique_ptr<ICommonSystemParams, CommonDeleter>;

// One parameter handed over big-endian, as the engine fills it, from a row's little-endian bytes.
void setBe(ICommonSystemParams* cp, uint32_t type, const uint8_t* le, uint32_t len, uint32_t fmt)
{
    // The length sent is the row's own: nothing is stripped or padded here, so a number arrives in
    // its shortest form only if the row stores it that way.
    const Bytes v = be(le, len);
    EXPECT_EQ(cp->SetSpecParam(type, v.data(), len, fmt), SC_OK);
}

// Sends a 32-bit value as four bytes, lowest first, whatever the byte order of the host. The
// status comes back cast to uint32_t, so callers compare with 0u or with a status cast the same
// way.
uint32_t setWord(ICommonSystemParams* cp, uint32_t type, uint32_t v)
{
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return uint32_t(cp->SetSpecParam(type, b, 4, EC_CP_FMT_GF_IRR));
}

// The exponents of a trinomial or pentanomial row polynomial, highest first, 0 excluded.
std::vector<uint32_t> exponents(const uint8_t* f, uint32_t len)
{
    std::vector<uint32_t> e;
    // The test runs before the decrement, so the body sees i from len * 8 - 1 down to 1 and never
    // bit 0, the constant term. For 21 bytes with f[20] = 0x08, the first hit is i = 163: byte 20,
    // bit 3.
    for (uint32_t i = len * 8; i-- > 1;)
        if ((f[i / 8] >> (i % 8)) & 1)
            e.push_back(i);
    return e;
}

// A common-parameters object describing `row` the way the engine does: binary fields by
// their exponents, numbers big-endian in their shortest form, x and y apart.
CommonPtr describe(AlgId id, const SECCommonSystemParams& row, bool binary)
{
    // Used for families whose a is a small integer and whose row carries a cofactor. The random
    // Brainpool and SEC2 rows have another layout, so their tests fill the object by hand.
    ICommonSystemParams* raw = nullptr;
    EXPECT_EQ(createCommonSystemParams(id, int32_t(row.bits), &raw), SC_OK);
    CommonPtr cp(raw);
    if (binary) {
        const auto e = exponents(row.modulus, row.modulusLen);
        // The loop relies on the type codes M, L, J and K being consecutive and on exponents()
        // returning the highest first, so that the degree lands in M. Exponents 163, 7, 6, 3 fill
        // all four.
        uint32_t t = EC_CP_SPEC_PARAM_BASE_MODULE_M;
        for (uint32_t v : e)
            EXPECT_EQ(setWord(cp.get(), t++, v), 0u);
        // A trinomial leaves J and K over; they are written as 0 so that each of the four
        // exponents is set explicitly.
        for (; t <= EC_CP_SPEC_PARAM_BASE_MODULE_K; ++t)
            EXPECT_EQ(setWord(cp.get(), t, 0), 0u);
    } else {
        setBe(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE, row.modulus, row.modulusLen, EC_CP_FMT_GF_IRR);
    }
    setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, row.n, row.nLen, EC_CP_FMT_GF_IRR);
    // Both halves go to the same parameter type, and only the format tells x from y. A later call
    // with another format can therefore replace the generator, as dstu257With does.
    setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gx, row.gxLen, EC_CP_FMT_ECP_COORD_X);
    setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gy, row.gyLen, EC_CP_FMT_ECP_COORD_Y);
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_COFACTOR, row.cofactor), 0u);
    // A negative a travels as its two's complement: -3 becomes 0xFFFFFFFD, sent as FD FF FF FF.
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(row.a)), 0u);
    setBe(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_B, row.b, row.bLen, EC_CP_FMT_EC_B);
    return cp;
}

// Checks a finished set from two sides: G must lie on the curve and have the stated order, and the
// group's base-point multiplication must agree with the curve's general one for three random
// scalars. The seed makes a failure repeatable.
template <class Set>
void expectConsistent(const Set& s, uint32_t seed)
{
    auto* group = s.GetGroup();
    auto* curve = s.GetCurve();
    ASSERT_NE(group, nullptr);
    ASSERT_NE(curve, nullptr);
    const auto& G = *s.GetBasePoint();
    EXPECT_EQ(curve->IsOnCurveAffine(&G), SC_OK);
    EXPECT_TRUE(group->CheckOrder(G));
    std::mt19937 gen(seed);
    using Affine = std::remove_cvref_t<decltype(G)>;
    for (int i = 0; i < 3; ++i) {
        // Starts from a copy of n to get a number of the right type and width. The last word is
        // not randomised here; the trimming below either replaces it or finds it already zero.
        auto k = *s.GetOrder();
        for (unsigned w = 0; w + 1 < sizeof(k.words) / 4; ++w)
            k.words[w] = gen();
        // An odd lowest word keeps k from being zero.
        k.words[0] |= 1;
        // Keep k below n: drop the top set word's high bits.
        for (unsigned w = sizeof(k.words) / 4; w-- > 0;)
            if (s.GetOrder()->words[w] != 0) {
                // Half of n's top non-zero word is always smaller than that word, so k is below n
                // whatever the lower words hold. A top word of 4 gives 2, and a top word of 1
                // gives 0. The words above it are cleared, since the random fill may have set
                // them.
                k.words[w] = s.GetOrder()->words[w] >> 1;
                for (unsigned v = w + 1; v < sizeof(k.words) / 4; ++v)
                    k.words[v] = 0;
                break;
            }
        Affine a, b;
        a.form = b.form = 4;
        // MulBase goes through the group, with its comb where it has one, while Mul takes G as an
        // ordinary point. Agreement of the two checks the group's path against one that does not
        // use the group.
        ASSERT_EQ(group->MulBase(k, a), SC_OK);
        curve->Mul(&G, &k, &b);
        EXPECT_TRUE(a.IsEqual(b));
    }
}

// ---------------------------------------------------------------- from rows

template <unsigned M>
void dstuRow()
{
    // The arguments 0, 0, false ask for no precomputation, parallel type 0 and the option flag
    // off. The field size doubles as the seed, so each size gets its own scalars.
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> s;
    ASSERT_EQ(TDSTU4145SystemParams<M>::Create(0, 0, false, s), SC_OK) << M;
    const auto* row = TDSTU4145SystemParams<M>::BuiltInRow();
    EXPECT_EQ(s->GetFieldBits(), int32_t(M));
    EXPECT_EQ(s->GetA(), row->a);
    EXPECT_EQ(s->GetCofactor(), row->cofactor);
    expectConsistent(*s, M);
}

// The field size is a template argument, so each size is a separate instantiation and is tested
// only if it is listed here.
TEST(ECParamsSets, DstuRows)
{
    dstuRow<163>();
    dstuRow<167>();
    dstuRow<173>();
    dstuRow<179>();
    dstuRow<191>();
    dstuRow<233>();
    dstuRow<257>();
    dstuRow<307>();
    dstuRow<367>();
    dstuRow<431>();
}

// Same check as dstuRow, but with parallel type 1, so the set is built in a threaded shape instead
// of the plain one.
template <unsigned M>
void fipsBinaryRow()
{
    std::shared_ptr<IECSystemParams<M, TBigPoly<M>>> s;
    ASSERT_EQ(TFIPS1863F2mSystemParams<M>::Create(0, 1, false, s), SC_OK) << M;
    expectConsistent(*s, M);
}

template <unsigned N, FpFamily F>
void primeRow()
{
    std::shared_ptr<IECSystemParams<N, TBigNum<N>>> s;
    // The inner parentheses are needed: without them the preprocessor would split the macro
    // argument at the comma in TFpSystemParams<N, F>.
    ASSERT_EQ((TFpSystemParams<N, F>::Create(0, 0, s)), SC_OK) << N;
    // Both prime families tested here, the FIPS curves and the twisted Brainpool ones, use a = -3,
    // so the value is fixed instead of being read from the row.
    EXPECT_EQ(s->GetA(), -3);
    expectConsistent(*s, N);
}

// The random Brainpool curves have a full-size a, hence their own interface and no check of a
// small a. Parallel type 4 is used here, without precomputation.
template <unsigned N>
void brRow()
{
    std::shared_ptr<IECBrSystemParams<N>> s;
    ASSERT_EQ(TRFC5639FpRSystemParams<N>::Create(0, 4, s), SC_OK) << N;
    expectConsistent(*s, N);
}

template <unsigned N>
void sec2Row()
{
    std::shared_ptr<IKCSystemParams<N>> s;
    ASSERT_EQ(TSEC2FpSystemParams<N>::Create(0, 0, s), SC_OK) << N;
    // These curves have the form y^2 = x^3 + b with a small b, so b is the coefficient compared
    // with the row.
    EXPECT_EQ(s->GetB(), TSEC2FpSystemParams<N>::BuiltInRow()->b);
    expectConsistent(*s, N);
}

TEST(ECParamsSets, OtherFamiliesRows)
{
    fipsBinaryRow<163>();
    fipsBinaryRow<233>();
    fipsBinaryRow<283>();
    fipsBinaryRow<409>();
    fipsBinaryRow<571>();
    primeRow<192, FpFamily::Fips1863>();
    primeRow<224, FpFamily::Fips1863>();
    primeRow<256, FpFamily::Fips1863>();
    primeRow<384, FpFamily::Fips1863>();
    primeRow<521, FpFamily::Fips1863>();
    primeRow<160, FpFamily::Rfc5639T>();
    primeRow<192, FpFamily::Rfc5639T>();
    primeRow<224, FpFamily::Rfc5639T>();
    primeRow<256, FpFamily::Rfc5639T>();
    primeRow<320, FpFamily::Rfc5639T>();
    primeRow<384, FpFamily::Rfc5639T>();
    primeRow<512, FpFamily::Rfc5639T>();
    brRow<160>();
    brRow<192>();
    brRow<224>();
    brRow<256>();
    brRow<320>();
    brRow<384>();
    brRow<512>();
    sec2Row<192>();
    // secp224k1 goes by 225, because its group order is one bit longer than its 224-bit field.
    sec2Row<225>();
    sec2Row<256>();
}

TEST(ECParamsSets, UndefinedShapesRefused)
{
    // Parallel types 0, 1 and 4 are used with success elsewhere in these tests; the ones here, and
    // a precompute value of 2, must give SC_UNSUPPORTED. The pointer starts empty and must still
    // be empty after all the refusals.
    std::shared_ptr<IECSystemParams<163, TBigPoly<163>>> s;
    for (int32_t par : {2, 3, 5, -1})
        EXPECT_EQ(TDSTU4145SystemParams<163>::Create(0, par, false, s), SC_UNSUPPORTED) << par;
    EXPECT_EQ(TDSTU4145SystemParams<163>::Create(2, 0, false, s), SC_UNSUPPORTED);
    EXPECT_FALSE(s);
}

// ---------------------------------------------------------------- from common parameters

TEST(ECParamsSets, DstuDescriptionRecognised)
{
    const auto* row = TDSTU4145SystemParams<257>::BuiltInRow();
    CommonPtr cp = describe(0x04110020, *row, true);
    // Without this flag no precomputed group is asked for, and the cast to Pre below would have
    // nothing to find.
    cp->SetPrecompute(true);
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> s;
    ASSERT_EQ(TDSTU4145SystemParams<257>::Create(cp.get(), false, false, s), SC_OK);
    using Affine = TAffineECPoint<257, TBigPoly<257>>;
    using Pre = TAdditiveGroupPre<257, Affine, TPrjECPoint<257, TBigPoly<257>>, IEllipticCurveEquation<257, TBigPoly<257>>,
                                  SECCommonSystemParams>;
    // The first precomputed set of a row computes its table; this one may be the first.
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> again;
    ASSERT_EQ(TDSTU4145SystemParams<257>::Create(cp.get(), false, false, again), SC_OK);
    auto* pre = dynamic_cast<Pre*>(again->GetGroup());
    ASSERT_NE(pre, nullptr);
    ASSERT_NE(pre->GetRecord(), nullptr);
    // This compares addresses, not bytes. The record must point at the built-in row's own gx,
    // which shows that the description was matched to the row and not merely copied.
    EXPECT_EQ(pre->GetRecord()->gx, row->gx);
    expectConsistent(*again, 1);
}


// ---------------------------------------------------------------- the common-parameters object

uint32_t getLen(const ICommonSystemParams* cp, uint32_t type, uint8_t* out, uint32_t cap, int* st, uint32_t* fmt = nullptr)
{
    // len goes in as the buffer's capacity and comes back as the parameter's length. When the
    // buffer is too small but not empty it returns the length needed, so the result means little
    // until the status in *st has been looked at.
    uint32_t len = cap, f = 0;
    *st = cp->GetSpecParam(type, out, &len, &f);
    if (fmt != nullptr)
        *fmt = f;
    return len;
}

TEST(CommonSystemParams, CreationByIdentifier)
{
    ICommonSystemParams* raw = nullptr;
    ASSERT_EQ(createCommonSystemParams(0x04110020, 163, &raw), SC_OK);
    CommonPtr cp(raw);
    EXPECT_EQ(cp->GetFieldBits(), 163);
    // This kind of object knows twelve parameter types, numbered from 0; LengthsAndTags shows type
    // 12 refused.
    EXPECT_EQ(cp->GetSpecParamCount(), 12);
    EXPECT_FALSE(cp->GetPrecompute());
    EXPECT_EQ(cp->GetParallelType(), 0);
    uint8_t buf[8];
    int st = 0;
    // Nobody has set the cofactor yet: a new object already reports 1, as a four-byte
    // little-endian word.
    EXPECT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_COFACTOR, buf, 8, &st), 4u);
    EXPECT_EQ(st, SC_OK);
    EXPECT_EQ(buf[0], 1);
    EXPECT_EQ(cp->ReservedOperation1(1, 2, 3), -1);
    EXPECT_EQ(cp->ReservedOperation2(1), 0);

    // raw can be reused because cp already owns the first object. This identifier gives an object
    // with only five parameter types, so type 5 is the first one out of range.
    ASSERT_EQ(createCommonSystemParams(0x04270021, 256, &raw), SC_OK);
    CommonPtr kc(raw);
    EXPECT_EQ(kc->GetSpecParamCount(), 5);
    EXPECT_EQ(kc->SetSpecParam(5, buf, 1, 0), SC_BAD_PARAM_TYPE);

    // A non-null marker that is never dereferenced. It shows that a failed creation writes null to
    // the output, so a caller can't mistake an old pointer for a new object.
    raw = reinterpret_cast<ICommonSystemParams*>(&buf);
    EXPECT_EQ(createCommonSystemParams(0x04120021, 256, &raw), SC_ALLOC_FAILED);
    EXPECT_EQ(raw, nullptr);
    EXPECT_EQ(createCommonSystemParams(0x04140027, 256, &raw), SC_UNSUPPORTED);
    EXPECT_EQ(createCommonSystemParams(0x04140021, 256, nullptr), SC_NULL_ARG);
}

TEST(CommonSystemParams, PolynomialFromExponents)
{
    ICommonSystemParams* raw = nullptr;
    ASSERT_EQ(createCommonSystemParams(0x04110020, 163, &raw), SC_OK);
    CommonPtr cp(raw);
    uint8_t f[64];
    int st = 0;
    // The polynomial is put together from exponents. Degree 163 needs 164 bits, hence 21 bytes,
    // and its top term is bit 3 of byte 20, 0x08. Exponent 7 together with the constant term gives
    // 0x80 + 0x01 = 0x81 in byte 0.
    ASSERT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_M, 163), 0u);
    ASSERT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_L, 7), 0u);
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE, f, sizeof(f), &st), 21u);
    EXPECT_EQ(f[0], 0x81);
    EXPECT_EQ(f[20], 0x08);
    // Adding 6 and 3 turns the trinomial into a pentanomial: 0x80 + 0x40 + 0x08 + 0x01 = 0xC9.
    // Reading the polynomial in between did not freeze it.
    ASSERT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_J, 6), 0u);
    ASSERT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_K, 3), 0u);
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE, f, sizeof(f), &st), 21u);
    EXPECT_EQ(f[0], 0xC9);
    EXPECT_TRUE(std::all_of(f + 1, f + 20, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(f[20], 0x08);
    // M has to equal the field size given at creation, and L has to stay below it, so 162 for M
    // and 163 for L are both refused.
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_M, 162), uint32_t(SC_BAD_PARAM_LENGTH));
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_L, 163), uint32_t(SC_BAD_PARAM_LENGTH));

    ASSERT_EQ(createCommonSystemParams(0x04110020, 256, &raw), SC_OK);
    CommonPtr c256(raw);
    // M is never set on this object, yet the top term is there: the degree comes from the size
    // given at creation. Bit 256 needs a 33rd byte, and exponent 10 is bit 2 of byte 1, 0x04.
    ASSERT_EQ(setWord(c256.get(), EC_CP_SPEC_PARAM_BASE_MODULE_L, 10), 0u);
    ASSERT_EQ(getLen(c256.get(), EC_CP_SPEC_PARAM_BASE_MODULE, f, sizeof(f), &st), 33u);
    EXPECT_EQ(f[32], 0x01);
    EXPECT_EQ(f[1], 0x04);
    EXPECT_EQ(f[0], 0x01);
}

TEST(CommonSystemParams, GeneratorLayouts)
{
    ICommonSystemParams* raw = nullptr;
    ASSERT_EQ(createCommonSystemParams(0x04140021, 160, &raw), SC_OK);
    CommonPtr cp(raw);
    uint8_t out[128];
    int st = 0;
    uint32_t fmt = 0;
    // Until a generator has been set, asking for it fails with SC_BAD_FORMAT.
    getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, out, sizeof(out), &st);
    EXPECT_EQ(st, SC_BAD_FORMAT);

    // 04 || X || Y big-endian, k = 20.
    Bytes in(41);
    in[0] = 4;
    // Each byte holds its own index, so any output byte tells which input position it came from. X
    // is 1 to 20 and Y is 21 to 40.
    for (int i = 1; i <= 40; ++i)
        in[size_t(i)] = uint8_t(i);
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data(), 41, EC_CP_FMT_ECP_ANY), SC_OK);
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, out, sizeof(out), &st, &fmt), 40u);
    EXPECT_EQ(fmt, uint32_t(EC_CP_FMT_ECP_XY_LE));
    EXPECT_EQ(out[0], 20); // X little-endian
    EXPECT_EQ(out[19], 1);
    EXPECT_EQ(out[20], 40); // then Y
    // Format 0: split at the middle of the whole string, leading byte included.
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data(), 41, EC_CP_FMT_ECP_XY), SC_OK);
    // 41 bytes halve to 20, so the first half is 4, 1, ..., 19 and comes back reversed as 19, ...,
    // 1, 4. The leading 04 is treated as data here, unlike in the format before.
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, out, sizeof(out), &st, &fmt), 40u);
    EXPECT_EQ(out[0], 19);
    EXPECT_EQ(out[19], 4);

    // 02 || X with format 3.
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data() + 20, 21, EC_CP_FMT_ECP_COMPRESSED), SC_OK);
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, out, sizeof(out), &st, &fmt), 21u);
    EXPECT_EQ(fmt, uint32_t(EC_CP_FMT_ECP_COMPRESSED_LE));
    EXPECT_EQ(out[0], 20);
    EXPECT_EQ(out[1], 40);

    // x of 21 bytes and y of 20 bytes, each alone: y is extended at its high end.
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data(), 21, EC_CP_FMT_ECP_COORD_X), SC_OK);
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data() + 21, 20, EC_CP_FMT_ECP_COORD_Y), SC_OK);
    ASSERT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, out, sizeof(out), &st, &fmt), 42u);
    EXPECT_EQ(out[41], 0);
    EXPECT_EQ(out[21], 40);

    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, in.data(), 21, 14), SC_BAD_FORMAT);
}

TEST(CommonSystemParams, LengthsAndTags)
{
    ICommonSystemParams* raw = nullptr;
    ASSERT_EQ(createCommonSystemParams(0x04140021, 192, &raw), SC_OK);
    CommonPtr cp(raw);
    const uint8_t n[3] = {1, 2, 3};
    uint8_t out[8];
    int st = 0;
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, n, 3, EC_CP_FMT_GF_IRR), SC_OK);
    // A buffer of 2 for a 3-byte order fails but still reports 3, so a caller can learn the size
    // and ask again. A capacity of 0 is a different error, SC_BAD_PARAM_LENGTH.
    EXPECT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, out, 2, &st), 3u);
    EXPECT_EQ(st, SC_BAD_LENGTH);
    getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, out, 0, &st);
    EXPECT_EQ(st, SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, out, 8, &st), 3u);
    EXPECT_EQ(out[0], 3); // reversed: big-endian in
    // The cofactor is a 32-bit word, so five bytes don't fit.
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, out, 5, 0), SC_BAD_LENGTH);
    EXPECT_EQ(cp->SetSpecParam(12, n, 1, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, nullptr, 1, 0), SC_BAD_PARAM_LENGTH);

    // -3 as a little-endian word. For this identifier a is a small signed integer and comes back
    // in the order it was given, while the order n above is reversed.
    const uint8_t m3[4] = {0xFD, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, m3, 4, 0), SC_OK);
    EXPECT_EQ(getLen(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, out, 8, &st), 4u);
    EXPECT_EQ(std::memcmp(out, m3, 4), 0);

    // Raw data keeps its tag.
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_RAW_DATA, n, 3, 5), SC_OK);
    // For raw data the last argument of GetSpecParam is an input: it has to repeat the tag the
    // data was stored with. Tag 5 matches; tag 0 gives SC_BAD_ENCODING.
    uint32_t len = 8, tag = 5;
    EXPECT_EQ(cp->GetSpecParam(EC_CP_SPEC_PARAM_RAW_DATA, out, &len, &tag), SC_OK);
    tag = 0;
    EXPECT_EQ(cp->GetSpecParam(EC_CP_SPEC_PARAM_RAW_DATA, out, &len, &tag), SC_BAD_ENCODING);

    // Random Brainpool curves take a as a number: big-endian with format 0, else as given.
    ASSERT_EQ(createCommonSystemParams(0x04260021, 192, &raw), SC_OK);
    CommonPtr br(raw);
    uint32_t fmt = 0;
    ASSERT_EQ(br->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, n, 3, EC_CP_FMT_GF_IRR), SC_OK);
    EXPECT_EQ(getLen(br.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, out, 8, &st, &fmt), 3u);
    EXPECT_EQ(out[0], 3);
    EXPECT_EQ(fmt, uint32_t(EC_CP_FMT_GF_LE));
    // The same three bytes under a little-endian format are stored as they are, so the lowest byte
    // is now 1 instead of 3.
    ASSERT_EQ(br->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, n, 3, EC_CP_FMT_ECP_XY_LE), SC_OK);
    getLen(br.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, out, 8, &st);
    EXPECT_EQ(out[0], 1);
}

// ---------------------------------------------------------------- recognition and refusal

using Dstu257 = TDSTU4145SystemParams<257>;
using Affine257 = TAffineECPoint<257, TBigPoly<257>>;
using Pre257 = TAdditiveGroupPre<257, Affine257, TPrjECPoint<257, TBigPoly<257>>,
                                 IEllipticCurveEquation<257, TBigPoly<257>>, SECCommonSystemParams>;

// The DSTU 257 description with the generator given in `gen` (little-endian layout `fmt`).
std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> dstu257With(const Bytes& gen, uint32_t fmt, int* st)
{
    // describe() sets x and y first; the call below replaces them with the layout under test. All
    // other parameters stay equal to the row's, so only the generator decides whether the row is
    // recognised.
    CommonPtr cp = describe(0x04110020, *Dstu257::BuiltInRow(), true);
    cp->SetPrecompute(true);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, gen.data(), uint32_t(gen.size()), fmt), SC_OK);
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> s;
    *st = Dstu257::Create(cp.get(), false, false, s);
    return s;
}

// Gives null both when the group is not a precomputed one and when it is but was built without a
// row. A null result therefore means only that no built-in row is in use.
const SECCommonSystemParams* recordOf(const IECSystemParams<257, TBigPoly<257>>& s)
{
    auto* pre = dynamic_cast<Pre257*>(s.GetGroup());
    return pre != nullptr ? pre->GetRecord() : nullptr;
}

TEST(ECParamsSets, RecognitionByEveryGeneratorLayout)
{
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> ref;
    ASSERT_EQ(Dstu257::Create(1, 0, false, ref), SC_OK); // fills the table of the row
    ASSERT_EQ(Dstu257::Create(1, 0, false, ref), SC_OK);
    const Affine257 G = *ref->GetBasePoint();
    // 257 bits take 33 bytes. Copying that many from the words gives little-endian bytes on a
    // little-endian host, the order that the _LE formats below expect.
    constexpr uint32_t B = 33;
    Bytes xy(2 * B);
    std::memcpy(xy.data(), G.X.words, B);
    std::memcpy(xy.data() + B, G.Y.words, B);
    TBigPoly<257> one {};
    // With true the point form is returned and goes into a byte of its own in front of x. With
    // false, further down, the returned value is dropped, so the field element alone has to carry
    // what is needed to recover y.
    const int32_t form = ref->GetCurve()->Compress(&G, &one, true);
    Bytes prefixed(1 + B);
    prefixed[0] = uint8_t(form);
    std::memcpy(prefixed.data() + 1, one.words, B);
    TBigPoly<257> packed {};
    ref->GetCurve()->Compress(&G, &packed, false);
    Bytes xOnly(B);
    std::memcpy(xOnly.data(), packed.words, B);

    struct Case {
        const char* name;
        Bytes gen;
        uint32_t fmt;
    } cases[] = {{"x||y", xy, EC_CP_FMT_ECP_XY_LE},
                 {"prefixed", prefixed, EC_CP_FMT_ECP_COMPRESSED_LE},
                 {"x only", xOnly, EC_CP_FMT_ECP_X_LE}};
    // Each layout must decode to exactly G, with form 4, before the row can match; a wrong choice
    // of y would give -G and no record.
    for (const auto& c : cases) {
        int st = 0;
        auto s = dstu257With(c.gen, c.fmt, &st);
        ASSERT_EQ(st, SC_OK) << c.name;
        EXPECT_TRUE(s->GetBasePoint()->IsEqual(G)) << c.name;
        EXPECT_EQ(s->GetBasePoint()->form, 4) << c.name;
        const auto* rec = recordOf(*s);
        ASSERT_NE(rec, nullptr) << c.name;
        EXPECT_EQ(rec->n, Dstu257::BuiltInRow()->n) << c.name;
    }

    // -G: a valid description of another base point, never the row's table.
    Affine257 minus = G;
    // On a binary curve -G is (x, x + y). X stays the same, so only the Y half of the buffer is
    // rewritten.
    ref->GetCurve()->NegAffine(&minus);
    std::memcpy(xy.data() + B, minus.Y.words, B);
    int st = 0;
    auto s = dstu257With(xy, EC_CP_FMT_ECP_XY_LE, &st);
    ASSERT_EQ(st, SC_OK);
    EXPECT_EQ(recordOf(*s), nullptr);
    // Multiplying by 1 returns the base point the group really works with. Getting -G back shows
    // that the group follows the description and that no table for G slipped in.
    TBigNum<257> k1 {};
    k1.words[0] = 1;
    Affine257 P;
    ASSERT_EQ(s->GetGroup()->MulBase(k1, P), SC_OK);
    EXPECT_TRUE(P.IsEqual(minus));
}

// Malformed descriptions of sect163 DSTU: each refused with a status (under the ctest
// time-out: none may loop).
TEST(ECParamsSets, MalformedDescriptionsRefused)
{
    const SECCommonSystemParams& row = *TDSTU4145SystemParams<163>::BuiltInRow();
    // Besides returning the status, build checks that a set is handed out exactly when the status
    // is SC_OK, so no failure leaves a half-built set behind.
    auto build = [](ICommonSystemParams* cp) {
        std::shared_ptr<IECSystemParams<163, TBigPoly<163>>> s;
        const int st = TDSTU4145SystemParams<163>::Create(cp, false, false, s);
        EXPECT_EQ(st == SC_OK, bool(s));
        return st;
    };
    {
        // The unspoiled description must build; otherwise the refusals below could come from
        // something other than the one change each case makes.
        CommonPtr cp = describe(0x04110020, row, true);
        EXPECT_EQ(build(cp.get()), SC_OK);
    }
    const uint8_t zero = 0;
    struct Case {
        const char* name;
        std::function<void(ICommonSystemParams*)> spoil;
        int want; // 0: any failure
    } cases[] = {
        {"n = 0", [&](ICommonSystemParams* cp) { cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, &zero, 1, 1); }, 0},
        {"f = 0", [&](ICommonSystemParams* cp) { cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, &zero, 1, 1); },
         SC_BAD_SIZE},
        {"f of degree 162",
         [&](ICommonSystemParams* cp) {
             // The bytes are passed lowest first. 0x04 in byte 20 is bit 162, one below the size
             // of the class, so this fails on degree before any question of irreducibility.
             Bytes f(21, 0);
             f[0] = 0xC9;
             f[20] = 0x04;
             cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, f.data(), 21, 1);
         },
         SC_BAD_SIZE},
        {"f reducible",
         [&](ICommonSystemParams* cp) {
             // The degree is the right one, 163, so the size check lets it through and the
             // polynomial has to be rejected for its factor.
             Bytes f(21, 0);
             f[0] = 0x03; // x^163 + x^8 + x + 1: four terms, so x + 1 divides it
             f[1] = 0x01;
             f[20] = 0x08;
             cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, f.data(), 21, 1);
         },
         SC_REJECTED},
        {"G off the curve",
         [&](ICommonSystemParams* cp) {
             // The bytes are big-endian, so back() holds the lowest bits and the flip changes y to
             // y + 1. For a given x the only other solution is y + x, so the new point is off the
             // curve unless x is 1.
             Bytes y = be(row.gy, row.gyLen);
             y.back() ^= 1;
             cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, y.data(), uint32_t(y.size()), EC_CP_FMT_ECP_COORD_Y);
         },
         SC_BAD_POINT},
        {"b = 0", [&](ICommonSystemParams* cp) { cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, &zero, 1, 0); }, 0},
        {"another cofactor", [&](ICommonSystemParams* cp) { setWord(cp, EC_CP_SPEC_PARAM_COFACTOR, 4); },
         SC_OUT_OF_RANGE},
        {"a = 2", [&](ICommonSystemParams* cp) { setWord(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_A, 2); }, SC_REJECTED},
        {"precompute ok, parallel type 3", [&](ICommonSystemParams* cp) { cp->SetParallelType(3); }, SC_UNSUPPORTED},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh description, so changes don't add up from one case to the
        // next.
        CommonPtr cp = describe(0x04110020, row, true);
        c.spoil(cp.get());
        const int st = build(cp.get());
        if (c.want != 0)
            EXPECT_EQ(st, c.want) << c.name;
        else
            EXPECT_NE(st, SC_OK) << c.name;
    }
    // No generator at all.
    ICommonSystemParams* raw = nullptr;
    ASSERT_EQ(createCommonSystemParams(0x04110020, 163, &raw), SC_OK);
    CommonPtr bare(raw);
    // Here the row's bytes are passed in their own little-endian order, without be(). Everything
    // except the generator is supplied, which ties SC_BAD_POINT to the missing point.
    const Bytes f(row.modulus, row.modulus + row.modulusLen), n(row.n, row.n + row.nLen), b(row.b, row.b + row.bLen);
    bare->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, f.data(), uint32_t(f.size()), 1);
    bare->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, n.data(), uint32_t(n.size()), 1);
    bare->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, b.data(), uint32_t(b.size()), 1);
    setWord(bare.get(), EC_CP_SPEC_PARAM_COFACTOR, 2);
    setWord(bare.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, 1);
    EXPECT_EQ(build(bare.get()), SC_BAD_POINT);
    // Wrong size for the class.
    ASSERT_EQ(createCommonSystemParams(0x04110020, 167, &raw), SC_OK);
    // Nothing but the size has been set on this object, and the answer is still SC_BAD_SIZE: the
    // mismatch of 167 with 163 is reported ahead of the missing parameters.
    CommonPtr other(raw);
    EXPECT_EQ(build(other.get()), SC_BAD_SIZE);
}

TEST(ECParamsSets, MalformedPrimeDescriptionsRefused)
{
    const SECCommonSystemParams& row = *TFIPS1863FpSystemParams<256>::BuiltInRow();
    // The flag picks the reduction, fixed or Barrett. Both are tried because each has its own
    // setup for p, and each has to refuse a bad modulus by itself.
    auto build = [](ICommonSystemParams* cp, bool barrett) {
        std::shared_ptr<IECSystemParams<256, TBigNum<256>>> s;
        return TFIPS1863FpSystemParams<256>::Create(cp, barrett, s);
    };
    for (bool barrett : {false, true}) {
        CommonPtr cp = describe(0x04140021, row, false);
        EXPECT_EQ(build(cp.get(), barrett), SC_OK);
        Bytes p = be(row.modulus, row.modulusLen);
        // p is odd and its lowest byte comes last in big-endian order, so the flip clears bit 0
        // and leaves p - 1.
        p.back() ^= 1; // even p
        cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, p.data(), uint32_t(p.size()), EC_CP_FMT_GF_IRR);
        EXPECT_NE(build(cp.get(), barrett), SC_OK);
    }
    CommonPtr cp = describe(0x04140021, row, false);
    const uint8_t zero = 0;
    cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, &zero, 1, 1);
    EXPECT_NE(build(cp.get(), false), SC_OK);
}

// The families' generic reduction gives the same group as the fixed one.
TEST(ECParamsSets, GenericReductionAgreesWithFixed)
{
    // One description is built twice, differing only in the reduction flag. Base-point products
    // for the same scalar must then match, first over a binary field and then over a prime field.
    const SECCommonSystemParams& row = *TDSTU4145SystemParams<431>::BuiltInRow();
    CommonPtr cp = describe(0x04160020, row, true);
    std::shared_ptr<IECSystemParams<431, TBigPoly<431>>> fixed, generic;
    ASSERT_EQ(TDSTU4145SystemParams<431>::Create(cp.get(), false, false, fixed), SC_OK);
    ASSERT_EQ(TDSTU4145SystemParams<431>::Create(cp.get(), true, false, generic), SC_OK);
    TBigNum<431> k {};
    std::mt19937 gen(7);
    // 13 words make 416 bits and the words above stay zero, so k is below n without the trimming
    // done in expectConsistent.
    for (unsigned i = 0; i < 13; ++i)
        k.words[i] = gen();
    TAffineECPoint<431, TBigPoly<431>> a, b;
    ASSERT_EQ(fixed->GetGroup()->MulBase(k, a), SC_OK);
    ASSERT_EQ(generic->GetGroup()->MulBase(k, b), SC_OK);
    EXPECT_TRUE(a.IsEqual(b));

    const SECCommonSystemParams& p = *TFIPS1863FpSystemParams<384>::BuiltInRow();
    CommonPtr pc = describe(0x04140021, p, false);
    std::shared_ptr<IECSystemParams<384, TBigNum<384>>> nist, barrett;
    ASSERT_EQ(TFIPS1863FpSystemParams<384>::Create(pc.get(), false, nist), SC_OK);
    ASSERT_EQ(TFIPS1863FpSystemParams<384>::Create(pc.get(), true, barrett), SC_OK);
    TBigNum<384> k2 {};
    // 11 words make 352 bits, again short of the 384-bit order.
    for (unsigned i = 0; i < 11; ++i)
        k2.words[i] = gen();
    TAffineECPoint<384, TBigNum<384>> c, d;
    ASSERT_EQ(nist->GetGroup()->MulBase(k2, c), SC_OK);
    ASSERT_EQ(barrett->GetGroup()->MulBase(k2, d), SC_OK);
    EXPECT_TRUE(c.IsEqual(d));
}

// ---------------------------------------------------------------- base point and comb tables

TEST(ECParamsSets, GeneratedBasePointDrivesTheGroup)
{
    std::shared_ptr<IECSystemParams<256, TBigNum<256>>> s;
    ASSERT_EQ(TFIPS1863FpSystemParams<256>::Create(1, 0, s), SC_OK);
    // A copy, not a reference: GenerateBasePoint replaces the point inside the set, and a
    // reference would then compare the new point with itself.
    const auto old = *s->GetBasePoint();
    MtRng rng(11);
    ASSERT_EQ(s->GenerateBasePoint(&rng), SC_OK);
    const auto& G = *s->GetBasePoint();
    EXPECT_FALSE(G.IsEqual(old));
    EXPECT_TRUE(s->GetGroup()->CheckOrder(G));
    // 1 * G must be the new point. This would fail if the group went on using a table made for the
    // old one, which matters here because the set was created with precomputation.
    TBigNum<256> one {};
    one.words[0] = 1;
    TAffineECPoint<256, TBigNum<256>> P;
    ASSERT_EQ(s->GetGroup()->MulBase(one, P), SC_OK);
    EXPECT_TRUE(P.IsEqual(G));
    EXPECT_EQ(s->GenerateBasePoint(nullptr), SC_NULL_ARG);
}

// The per-process table of a row equals the table computed from G, for the rows whose
// sets the factories always build with precomputation.
template <class Set, class Iface>
void cachedTableIsComputedTable()
{
    using Affine = typename Iface::Affine;
    using Curve = typename Iface::Curve;
    using Pre = TAdditiveGroupPre<Affine::kBits, Affine, typename Curve::Projective, Curve, SECCommonSystemParams>;
    // The set is created twice because the first one for a row may compute the table itself, while
    // the second is sure to find it ready. Keeping the first in its own pointer lets the two be
    // compared.
    std::shared_ptr<Iface> s;
    ASSERT_EQ(Set::Create(1, 0, false, s), SC_OK);
    std::shared_ptr<Iface> first = s;
    ASSERT_EQ(Set::Create(1, 0, false, s), SC_OK);
    auto* pre = dynamic_cast<Pre*>(s->GetGroup());
    ASSERT_NE(pre, nullptr);
    // Sets of one row share one table, by reference.
    auto* firstPre = dynamic_cast<Pre*>(first->GetGroup());
    ASSERT_NE(firstPre, nullptr);
    // Comparing addresses proves sharing; two equal but separate copies of the table would fail
    // here.
    EXPECT_EQ(&firstPre->CombEntry(0), &pre->CombEntry(0));
    ASSERT_NE(pre->GetRecord(), nullptr);
    ASSERT_NE(pre->GetRecord()->combTable, nullptr);
    // A group over the same curve computing its own table.
    std::shared_ptr<Curve> alias(std::shared_ptr<Curve>(), s->GetCurve());
    // alias has no owner, so it keeps nothing alive and deletes nothing; s must outlive fresh, and
    // does, since locals are destroyed in reverse order. The null record makes the group compute
    // its comb from G instead of taking the shared one.
    std::unique_ptr<IAdditiveGroup<Affine::kBits, Affine>> fresh(
        createAdditiveGroup<Affine::kBits, Affine, typename Curve::Projective, Curve, SECCommonSystemParams>(
            *s->GetBasePoint(), *s->GetOrder(), alias, s->GetCofactor(), 1, nullptr, 0));
    ASSERT_TRUE(fresh);
    // The buffer must hold kStoredBytes, the full size that ExportCombTable writes. The comparison
    // covers the same number of bytes of the row's table.
    Bytes computed(Pre::Geo::kStoredBytes);
    static_cast<Pre*>(fresh.get())->ExportCombTable(computed.data());
    EXPECT_EQ(std::memcmp(computed.data(), pre->GetRecord()->combTable, computed.size()), 0);
}

// Gives the prime-field factory the same four-argument call as the binary ones, so that
// cachedTableIsComputedTable can serve both. The bool has no counterpart there and is dropped.
template <unsigned N>
struct FpAdapter {
    static int Create(uint8_t pre, int32_t par, bool, std::shared_ptr<IECSystemParams<N, TBigNum<N>>>& out)
    {
        return TFIPS1863FpSystemParams<N>::Create(pre, par, out);
    }
};

TEST(ECParamsSets, PerProcessCombTablesEqualComputed)
{
    cachedTableIsComputedTable<TDSTU4145SystemParams<257>, IECSystemParams<257, TBigPoly<257>>>();
    cachedTableIsComputedTable<TDSTU4145SystemParams<431>, IECSystemParams<431, TBigPoly<431>>>();
    cachedTableIsComputedTable<TFIPS1863F2mSystemParams<283>, IECSystemParams<283, TBigPoly<283>>>();
    cachedTableIsComputedTable<TFIPS1863F2mSystemParams<571>, IECSystemParams<571, TBigPoly<571>>>();
    cachedTableIsComputedTable<FpAdapter<384>, IECSystemParams<384, TBigNum<384>>>();
    cachedTableIsComputedTable<FpAdapter<521>, IECSystemParams<521, TBigNum<521>>>();
}

// Sets built at once on several threads share one per-process table and all multiply right.
TEST(ECParamsSets, ConcurrentFirstUse)
{
    // Both vectors get their final size before any thread starts. Each thread writes only its own
    // element, so no lock is needed and nothing is moved under a running thread. The -1 marks a
    // slot that was never written.
    std::vector<std::shared_ptr<IECSystemParams<283, TBigPoly<283>>>> sets(4);
    std::vector<int> st(4, -1);
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
        ts.emplace_back([&, i] { st[size_t(i)] = TFIPS1863F2mSystemParams<283>::Create(1, 0, false, sets[size_t(i)]); });
    // All threads are joined before the results are read, so every write is visible and the
    // assertions run on the main thread.
    for (auto& t : ts)
        t.join();
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(st[size_t(i)], SC_OK);
        expectConsistent(*sets[size_t(i)], uint32_t(i));
    }
}

// One threaded-comb set shared by two outer threads, each running the comb in a team of
// 1, 2 or 8 threads: every product stays the curve's.
TEST(ECParamsSets, SharedThreadedCombUnderOuterThreads)
{
    // Precomputation with parallel type 4 selects the group that has both a stored comb and
    // threads. Both workers use this one object, so any scratch state shared between calls would
    // show up as wrong products.
    std::shared_ptr<IECSystemParams<257, TBigPoly<257>>> s;
    ASSERT_EQ(TDSTU4145SystemParams<257>::Create(1, 4, false, s), SC_OK);
    // Workers only count mismatches; the atomic makes that correct from two threads, and the
    // single check comes after both have ended.
    std::atomic<int> wrong {0};
    auto worker = [&](uint32_t seed) {
        std::mt19937 gen(seed);
        for (int i = 0; i < 24; ++i) {
            // Over 24 rounds each team size is used eight times. The call sets the value for the
            // calling thread only, so the two workers change team size independently and different
            // sizes can overlap.
            omp_set_num_threads(i % 3 == 0 ? 1 : i % 3 == 1 ? 2 : 8);
            TBigNum<257> k {};
            for (unsigned w = 0; w < 8; ++w)
                k.words[w] = gen();
            Affine257 a, b;
            s->GetGroup()->MulBase(k, a);
            s->GetCurve()->Mul(s->GetBasePoint(), &k, &b);
            if (!a.IsEqual(b))
                ++wrong;
        }
    };
    std::thread t1(worker, 1), t2(worker, 2);
    t1.join();
    t2.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Every family recognises its own row in a description and then takes the per-process table.
template <class Set, class Row>
const Row* recordOfPre(const Set& s)
{
    using Iface = std::remove_cvref_t<decltype(s)>;
    using Affine = typename Iface::Affine;
    using Curve = typename Iface::Curve;
    using Pre = TAdditiveGroupPre<Affine::kBits, Affine, typename Curve::Projective, Curve, Row>;
    // Row has to be the record type of the family, because it is part of the group's type: with
    // the wrong one the cast gives null, just as for a group without precomputation.
    auto* pre = dynamic_cast<Pre*>(s.GetGroup());
    return pre != nullptr ? pre->GetRecord() : nullptr;
}

TEST(ECParamsSets, EveryFamilyRecognisesItsRow)
{
    {
        const SECCommonSystemParams& row = *TFIPS1863FpSystemParams<384>::BuiltInRow();
        CommonPtr cp = describe(0x04140021, row, false);
        cp->SetPrecompute(true);
        std::shared_ptr<IECSystemParams<384, TBigNum<384>>> s;
        ASSERT_EQ(TFIPS1863FpSystemParams<384>::Create(cp.get(), false, s), SC_OK);
        // Created a second time so that the set under test is one that finds the row's table
        // already filled.
        ASSERT_EQ(TFIPS1863FpSystemParams<384>::Create(cp.get(), false, s), SC_OK);
        // The group holds the process's copy of the row, with the table.
        const auto* rec = recordOfPre<IECSystemParams<384, TBigNum<384>>, SECCommonSystemParams>(*s);
        ASSERT_NE(rec, nullptr);
        // Pointer equality again: the process's copy of the row still refers to the row's own
        // bytes for n, and only the table is added to it.
        EXPECT_EQ(rec->n, row.n);
        EXPECT_NE(rec->combTable, nullptr);
    }
    {
        // P-256 described by the caller, by either reduction, runs on its dedicated group
        // with the shared base table.
        const SECCommonSystemParams& row = *TFIPS1863FpSystemParams<256>::BuiltInRow();
        CommonPtr cp = describe(0x04140021, row, false);
        // SetPrecompute is not called here, and the base table is still expected in use with
        // either reduction.
        for (bool barrett : {false, true}) {
            std::shared_ptr<IECSystemParams<256, TBigNum<256>>> s;
            ASSERT_EQ(TFIPS1863FpSystemParams<256>::Create(cp.get(), barrett, s), SC_OK);
            const auto* g = dynamic_cast<const TP256Group*>(s->GetGroup());
            ASSERT_NE(g, nullptr);
            EXPECT_TRUE(g->UsesBaseTable());
            expectConsistent(*s, 256);
        }
    }
    {
        const SECCommonSystemParams& row = *TRFC5639FpTSystemParams<320>::BuiltInRow();
        CommonPtr cp = describe(0x04150021, row, false);
        cp->SetPrecompute(true);
        std::shared_ptr<IECSystemParams<320, TBigNum<320>>> s;
        ASSERT_EQ(TRFC5639FpTSystemParams<320>::Create(cp.get(), false, s), SC_OK);
        ASSERT_EQ(TRFC5639FpTSystemParams<320>::Create(cp.get(), false, s), SC_OK);
        const auto* rec = recordOfPre<IECSystemParams<320, TBigNum<320>>, SECCommonSystemParams>(*s);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->n, row.n);
    }
    {
        const SECBrCommonSystemParams& row = *TRFC5639FpRSystemParams<224>::BuiltInRow();
        // describe() does not fit this row: a is a byte string with a length of its own, not a
        // small integer. It is sent big-endian like the other numbers, and no cofactor is given.
        ICommonSystemParams* raw = nullptr;
        ASSERT_EQ(createCommonSystemParams(0x04260021, 224, &raw), SC_OK);
        CommonPtr cp(raw);
        cp->SetPrecompute(true);
        setBe(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE, row.modulus, row.modulusLen, EC_CP_FMT_GF_IRR);
        setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, row.n, row.nLen, EC_CP_FMT_GF_IRR);
        setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gx, row.gxLen, EC_CP_FMT_ECP_COORD_X);
        setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gy, row.gyLen, EC_CP_FMT_ECP_COORD_Y);
        setBe(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, row.a, row.aLen, EC_CP_FMT_GF_IRR);
        setBe(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_B, row.b, row.bLen, EC_CP_FMT_EC_B);
        std::shared_ptr<IECBrSystemParams<224>> s;
        ASSERT_EQ(TRFC5639FpRSystemParams<224>::Create(cp.get(), s), SC_OK);
        ASSERT_EQ(TRFC5639FpRSystemParams<224>::Create(cp.get(), s), SC_OK);
        const auto* rec = recordOfPre<IECBrSystemParams<224>, SECBrCommonSystemParams>(*s);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->a, row.a);
        expectConsistent(*s, 3);
    }
    {
        // secp224k1 described at 224 bits is built in the 225-bit class.
        const SKCCommonSystemParams& row = *TSEC2FpSystemParams<225>::BuiltInRow();
        ICommonSystemParams* raw = nullptr;
        // The object is created with the field size, 224, while the class is named for the 225-bit
        // order; the factory has to accept this pair.
        ASSERT_EQ(createCommonSystemParams(0x04280021, 224, &raw), SC_OK);
        CommonPtr cp(raw);
        cp->SetPrecompute(true);
        setBe(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE, row.modulus, row.modulusLen, EC_CP_FMT_GF_IRR);
        setBe(cp.get(), EC_CP_SPEC_PARAM_GROUP_ORDER, row.n, row.nLen, EC_CP_FMT_GF_IRR);
        // The generator is sent as one string, 04 || X || Y, so this block also takes the combined
        // layout through to recognition.
        Bytes g {4};
        const Bytes x = be(row.gx, row.gxLen), y = be(row.gy, row.gyLen);
        g.insert(g.end(), x.begin(), x.end());
        g.insert(g.end(), y.begin(), y.end());
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, g.data(), uint32_t(g.size()), EC_CP_FMT_ECP_ANY),
                  SC_OK);
        // This family takes its small b through the CURVE_PARAM_A type; neither an a nor a
        // CURVE_PARAM_B is sent.
        EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(row.b)), 0u);
        std::shared_ptr<IKCSystemParams<225>> s;
        ASSERT_EQ(TSEC2FpSystemParams<225>::Create(cp.get(), s), SC_OK);
        ASSERT_EQ(TSEC2FpSystemParams<225>::Create(cp.get(), s), SC_OK);
        const auto* rec = recordOfPre<IKCSystemParams<225>, SKCCommonSystemParams>(*s);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->n, row.n);
        EXPECT_EQ(s->GetB(), row.b);
        expectConsistent(*s, 4);
        // Another b: no such curve through G.
        EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(row.b + 2)), 0u);
        // At G the value y^2 - x^3 is b, so with b + 2 the same G is no longer on the curve and
        // the set has to be refused.
        EXPECT_NE(TSEC2FpSystemParams<225>::Create(cp.get(), s), SC_OK);
    }
}

// The shape arguments choose the curve and group classes.
TEST(ECParamsSets, ShapeChoosesCurveAndGroupClasses)
{
    using Poly = TBigPoly<431>;
    using A = TAffineECPoint<431, Poly>;
    using P = TPrjECPoint<431, Poly>;
    using C = IEllipticCurveEquation<431, Poly>;
    // Any parallel type other than 0 in this table calls for the threaded curve, with or without
    // precomputation, while the group class depends on both arguments.
    struct Case {
        uint8_t pre;
        int32_t par;
        bool threadedCurve;
        int group; // 0 plain, 1 Mx, 2 Pre, 3 PreMx
    } cases[] = {{0, 0, false, 0}, {0, 1, true, 1}, {0, 4, true, 1}, {1, 0, false, 2}, {1, 4, true, 3}};
    for (const auto& c : cases) {
        std::shared_ptr<IECSystemParams<431, Poly>> s;
        ASSERT_EQ(TDSTU4145SystemParams<431>::Create(c.pre, c.par, true, s), SC_OK);
        EXPECT_TRUE(s->GetOption());
        EXPECT_EQ(dynamic_cast<TUAF2mEllipticCurveEquationWMx<431>*>(s->GetCurve()) != nullptr, c.threadedCurve);
        // The plain class must match exactly when the threaded one does not. This also means that
        // the threaded class may not derive from the plain one, or both casts would succeed.
        EXPECT_NE(dynamic_cast<TUAF2mEllipticCurveEquationW<431>*>(s->GetCurve()) != nullptr, c.threadedCurve);
        auto* g = s->GetGroup();
        // The casts are tried from the most specialised class down, so that a group deriving from
        // another class in the list is still counted under its own number. 0 means that none of
        // the three matched.
        const int kind = dynamic_cast<TAdditiveGroupPreMx<431, A, P, C>*>(g)                          ? 3
                         : dynamic_cast<TAdditiveGroupPre<431, A, P, C, SECCommonSystemParams>*>(g) ? 2
                         : dynamic_cast<TAdditiveGroupMx<431, A, P, C>*>(g)                           ? 1
                                                                                                      : 0;
        EXPECT_EQ(kind, c.group) << int(c.pre) << "/" << c.par;
    }
}

} // namespace
