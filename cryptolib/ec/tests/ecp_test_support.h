/*
 * Gives each prime-curve test a matched pair to compare: the library's curve objects and OpenSSL's
 * group over the same numbers. withCurve turns a run-time row into a compile-time Harness, whose
 * constructor loads the record, then makes the fields, the group, the curves and G. That order
 * matters, because the curves point at the fields and G needs both the group and the curves. Test
 * bodies compute with serial or mx, take the expected value from the helpers whose names start
 * with o, and compare the two with samePoint. The helpers share one BN_CTX and one random engine,
 * so they belong to a single thread.
 */
#pragma once
// Shared set-up of the prime-curve tests: every named curve built from the published
// parameters (tests/vectors/curves.txt) beside OpenSSL's built-in group of the same name,
// with conversions between our little-endian points and OpenSSL's.
#include "ec/ecp_curve.h"
#include "field/fpfield.h"
#include "support/fake_rng.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ecptest {

// One row of test data. bits and kind together select the Harness instance, so the pair needs an
// ECP_CASE in withCurve.
struct NamedCurve {
    const char* name;  // test name
    const char* vecId; // record of curves.txt
    int nid;           // OpenSSL's named group
    // Must hold the order as well as p if the instance is to have an order field: secp224k1 has a
    // 224-bit p but a 225-bit n, hence 225.
    unsigned bits;     // N of the instance
    EcpCoef kind;
    // Has an effect only at the sizes makeFields lists; elsewhere Barrett is used whatever this
    // says.
    bool nistReducer;  // the FIPS 186-3 fast reduction instead of Barrett
};

// GoogleTest finds this overload by argument-dependent lookup and prints the curve's name, where
// it would otherwise dump the bytes of the struct.
inline void PrintTo(const NamedCurve& s, std::ostream* os) { *os << s.name; }

// P- and t-curves have a = -3 (checked against the record), r-curves a field element, the
// Koblitz curves a = 0 and a word b.
inline const std::vector<NamedCurve>& allCurves()
{
    // Built once on first use and alive until the program ends, so callers may keep references to
    // the rows.
    static const std::vector<NamedCurve> v = {
        {"P192", "curve-secp192r1", NID_X9_62_prime192v1, 192, EcpCoef::SmallA, true},
        {"P224", "curve-secp224r1", NID_secp224r1, 224, EcpCoef::SmallA, true},
        {"P256", "curve-secp256r1", NID_X9_62_prime256v1, 256, EcpCoef::SmallA, true},
        {"P384", "curve-secp384r1", NID_secp384r1, 384, EcpCoef::SmallA, true},
        {"P521", "curve-secp521r1", NID_secp521r1, 521, EcpCoef::SmallA, true},
        {"brainpoolP160r1", "curve-brainpoolP160r1", NID_brainpoolP160r1, 160, EcpCoef::FieldA, false},
        {"brainpoolP192r1", "curve-brainpoolP192r1", NID_brainpoolP192r1, 192, EcpCoef::FieldA, false},
        {"brainpoolP224r1", "curve-brainpoolP224r1", NID_brainpoolP224r1, 224, EcpCoef::FieldA, false},
        {"brainpoolP256r1", "curve-brainpoolP256r1", NID_brainpoolP256r1, 256, EcpCoef::FieldA, false},
        {"brainpoolP320r1", "curve-brainpoolP320r1", NID_brainpoolP320r1, 320, EcpCoef::FieldA, false},
        {"brainpoolP384r1", "curve-brainpoolP384r1", NID_brainpoolP384r1, 384, EcpCoef::FieldA, false},
        {"brainpoolP512r1", "curve-brainpoolP512r1", NID_brainpoolP512r1, 512, EcpCoef::FieldA, false},
        {"brainpoolP160t1", "curve-brainpoolP160t1", NID_brainpoolP160t1, 160, EcpCoef::SmallA, false},
        {"brainpoolP192t1", "curve-brainpoolP192t1", NID_brainpoolP192t1, 192, EcpCoef::SmallA, false},
        {"brainpoolP224t1", "curve-brainpoolP224t1", NID_brainpoolP224t1, 224, EcpCoef::SmallA, false},
        {"brainpoolP256t1", "curve-brainpoolP256t1", NID_brainpoolP256t1, 256, EcpCoef::SmallA, false},
        {"brainpoolP320t1", "curve-brainpoolP320t1", NID_brainpoolP320t1, 320, EcpCoef::SmallA, false},
        {"brainpoolP384t1", "curve-brainpoolP384t1", NID_brainpoolP384t1, 384, EcpCoef::SmallA, false},
        {"brainpoolP512t1", "curve-brainpoolP512t1", NID_brainpoolP512t1, 512, EcpCoef::SmallA, false},
        {"secp192k1", "curve-secp192k1", NID_secp192k1, 192, EcpCoef::Koblitz, false},
        {"secp224k1", "curve-secp224k1", NID_secp224k1, 225, EcpCoef::Koblitz, false},
        {"secp256k1", "curve-secp256k1", NID_secp256k1, 256, EcpCoef::Koblitz, false},
    };
    return v;
}

// One stateless deleter for several OpenSSL types: unique_ptr calls the overload that fits its
// pointer.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Pt = std::unique_ptr<EC_POINT, BnFree>;

inline Bn bnHex(const std::string& hex)
{
    // BN_hex2bn allocates the number itself when the pointer is null on entry; the returned Bn
    // then owns it.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex.c_str());
    return Bn(b);
}

inline Bn bnWord(unsigned long w)
{
    Bn b(BN_new());
    BN_set_word(b.get(), w);
    return b;
}

// One curve of N bits: our serial and two-thread curves over their fields, and OpenSSL's
// group with the same parameters.
template <unsigned N_, EcpCoef K>
struct Harness {
    static constexpr unsigned N = N_;
    static constexpr EcpCoef kKind = K;
    using Num = TBigNum<N>;
    using Affine = TAffineECPoint<N, Num>;
    using Prj = TPrjECPoint<N, Num>;
    using Curve = std::conditional_t<K == EcpCoef::Koblitz, IKoblitzCurveEquation<N>,
                                     IEllipticCurveEquation<N, TBigNum<N>>>;
    static constexpr unsigned kWords = Num::kWords;

    // The curves receive raw pointers to these fields. Members are destroyed in reverse order, so
    // declaring the fields first keeps them alive longer than serial and mx. fn stays null when n
    // has more than N bits.
    std::unique_ptr<IField<N>> fp, fn;
    std::unique_ptr<Curve> serial, mx;
    std::unique_ptr<EC_GROUP, BnFree> grp;
    // Scratch space that OpenSSL changes during calls, even those made from const methods here.
    std::unique_ptr<BN_CTX, BnFree> ctx {BN_CTX_new()};
    Bn p, n, a, b;
    Affine G;
    // The constructor seeds it from the nid, so a curve sees the same random values on every run
    // as long as the draws come in the same order.
    std::mt19937_64 rnd;

    // A named curve; aOverride (SmallA only) replaces a, and the OpenSSL group is then
    // built explicitly over the same p and b.
    explicit Harness(const NamedCurve& s, const int32_t* aOverride = nullptr) : rnd(0xEC0000 + s.nid)
    {
        // A static in a member of a class template exists once per <N, K>, so each instance type
        // loads the records once, and r stays valid afterwards.
        static const auto recs = testvec::load("curves.txt");
        const testvec::Record& r = testvec::byId(recs, s.vecId);
        p = bnHex(r.text("p"));
        n = bnHex(r.text("n"));
        a = bnHex(r.text("a"));
        b = bnHex(r.text("b"));
        makeFields(s.nistReducer);
        grp.reset(EC_GROUP_new_by_curve_name(s.nid));
        // The published parameters are OpenSSL's built-in ones.
        Bn op(BN_new()), oa(BN_new()), ob(BN_new());
        // EXPECT is used throughout the constructor because the return statement inside ASSERT
        // does not compile there; makeFields is a void method and can use ASSERT.
        EXPECT_EQ(EC_GROUP_get_curve(grp.get(), op.get(), oa.get(), ob.get(), ctx.get()), 1);
        EXPECT_EQ(BN_cmp(op.get(), p.get()), 0);
        EXPECT_EQ(BN_cmp(oa.get(), a.get()), 0);
        EXPECT_EQ(BN_cmp(ob.get(), b.get()), 0);
        EXPECT_EQ(BN_cmp(EC_GROUP_get0_order(grp.get()), n.get()), 0);

        int32_t smallA = 0;
        if constexpr (K == EcpCoef::SmallA) {
            // OpenSSL reports a as a residue, so -3 appears there as p - 3, while our SmallA
            // curves take the signed value.
            Bn minus3(BN_dup(p.get()));
            BN_sub_word(minus3.get(), 3);
            EXPECT_EQ(BN_cmp(a.get(), minus3.get()), 0) << "a = -3";
            smallA = -3;
            if (aOverride != nullptr) {
                smallA = *aOverride;
                a.reset(BN_new());
                // Negating in unsigned arithmetic gives the magnitude without signed overflow,
                // even for the smallest int32_t. For -5, 0u - 0xFFFFFFFB is 5, and the subtraction
                // below stores a = p - 5.
                BN_set_word(a.get(), smallA < 0 ? 0u - uint32_t(smallA) : uint32_t(smallA));
                if (smallA < 0)
                    BN_sub(a.get(), p.get(), a.get());
                // The new group is given no generator, which is why G has to be found differently
                // below. n and fn still come from the record; nothing here computes the order of
                // the new curve.
                grp.reset(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
            }
        }
        // Has to run once a is final and before G is set, since both branches below call serial.
        makeCurves(smallA);
        if (aOverride == nullptr) {
            G = fromPoint(EC_GROUP_get0_generator(grp.get()));
            EXPECT_EQ(serial->IsOnCurveAffine(&G), SC_OK);
        } else {
            // A curve of our own: a random point of it, confirmed by OpenSSL, serves as G.
            G = randomCurvePoint();
        }
    }

    void makeFields(bool nist)
    {
        const Num pw = fromBn(p.get());
        const Num nw = fromBn(n.get());
        int rc;
        // if constexpr discards this branch at other sizes, so TMersenneReducer is instantiated
        // just for the sizes listed. At a shared size the flag decides: P192 gets the fast
        // reduction, brainpoolP192r1 and secp192k1 get Barrett.
        if constexpr (N == 192 || N == 224 || N == 256 || N == 384 || N == 521) {
            if (nist)
                rc = createFpField<N, TMersenneReducer<N, 0>>(pw.words, fp);
            else
                rc = createFpField<N, TBarrettReducer<N, Num>>(pw.words, fp);
        } else {
            rc = createFpField<N, TBarrettReducer<N, Num>>(pw.words, fp);
        }
        ASSERT_EQ(rc, SC_OK);
        // secp224k1's order has 225 bits: its 224-bit instance has no order field.
        if (BN_num_bits(n.get()) <= int(N)) {
            // The order is reduced by Barrett even where p has the fast reduction. For secp224k1,
            // 225 <= 225 creates the field and 225 <= 224 leaves fn null. The inner parentheses
            // keep the template's commas from splitting the macro arguments.
            ASSERT_EQ((createFpField<N, TBarrettReducer<N, Num>>(nw.words, fn)), SC_OK);
        }
    }

    // This curve's coefficients over another field object (a stand-in for fp).
    std::unique_ptr<Curve> build(IField<N>* field, bool twoThreads) const
    {
        // field takes the place of fp, but the order field is still the harness's own fn.
        // Ownership of field stays with the caller, so both it and the harness should outlive the
        // returned curve.
        const Num bw = fromBn(b.get());
        if constexpr (K == EcpCoef::SmallA) {
            if (twoThreads)
                return std::make_unique<TFpEllipticCurveEquationWMx<N>>(m_smallA, bw, field, fn.get());
            return std::make_unique<TFpEllipticCurveEquationW<N>>(m_smallA, bw, field, fn.get());
        } else if constexpr (K == EcpCoef::FieldA) {
            const Num aw = fromBn(a.get());
            if (twoThreads)
                return std::make_unique<TFpBrEllipticCurveEquationWMx<N>>(aw, bw, field, fn.get());
            return std::make_unique<TFpBrEllipticCurveEquationW<N>>(aw, bw, field, fn.get());
        } else {
            // b fits one word on these curves (3, 5 and 7 for secp192k1, secp224k1 and secp256k1).
            // No a is passed, as it is zero.
            const uint32_t bword = uint32_t(BN_get_word(b.get()));
            if (twoThreads)
                return std::make_unique<TFpKoblitzCurveEquationMx<N>>(bword, field, fn.get());
            return std::make_unique<TFpKoblitzCurveEquation<N>>(bword, field, fn.get());
        }
    }

    // Remembered by makeCurves so that build repeats the same coefficient, an override included.
    // It stays 0 for the other kinds.
    int32_t m_smallA = 0;

    // Both curves get the same coefficients and the same field objects, so a result that differs
    // between them comes from the curve classes and not from their set-up.
    void makeCurves(int32_t smallA)
    {
        m_smallA = smallA;
        const Num bw = fromBn(b.get());
        if constexpr (K == EcpCoef::SmallA) {
            serial.reset(new TFpEllipticCurveEquationW<N>(smallA, bw, fp.get(), fn.get()));
            mx.reset(new TFpEllipticCurveEquationWMx<N>(smallA, bw, fp.get(), fn.get()));
        } else if constexpr (K == EcpCoef::FieldA) {
            const Num aw = fromBn(a.get());
            serial.reset(new TFpBrEllipticCurveEquationW<N>(aw, bw, fp.get(), fn.get()));
            mx.reset(new TFpBrEllipticCurveEquationWMx<N>(aw, bw, fp.get(), fn.get()));
        } else {
            const uint32_t bword = uint32_t(BN_get_word(b.get()));
            serial.reset(new TFpKoblitzCurveEquation<N>(bword, fp.get(), fn.get()));
            mx.reset(new TFpKoblitzCurveEquationMx<N>(bword, fp.get(), fn.get()));
        }
    }

    // ---- conversions
    static Num fromBn(const BIGNUM* v)
    {
        // The pad call zero-fills up to the full width and returns -1 when v does not fit, which
        // the EXPECT catches. Reading the bytes as 32-bit words gives the right value on a
        // little-endian host.
        Num x;
        std::memset(x.words, 0, sizeof x.words);
        EXPECT_GE(BN_bn2lebinpad(v, reinterpret_cast<uint8_t*>(x.words), 4 * kWords), 0);
        return x;
    }
    static Bn toBn(const Num& x)
    {
        return Bn(BN_lebin2bn(reinterpret_cast<const uint8_t*>(x.words), 4 * kWords, nullptr));
    }
    Affine fromPoint(const EC_POINT* pt) const
    {
        Affine r;
        // Infinity has no affine coordinates for OpenSSL to return, so it is reported as (0, 0).
        // That pair satisfies the curve equation only if b = 0, so on the named curves it cannot
        // be mistaken for a finite point.
        r.SetZero();
        if (EC_POINT_is_at_infinity(grp.get(), pt))
            return r;
        Bn x(BN_new()), y(BN_new());
        EXPECT_EQ(EC_POINT_get_affine_coordinates(grp.get(), pt, x.get(), y.get(), ctx.get()), 1);
        r.X = fromBn(x.get());
        r.Y = fromBn(y.get());
        r.form = 4;
        return r;
    }
    Pt toPoint(const Affine& q) const
    {
        // The inverse of fromPoint, with (0, 0) mapped back to infinity. OpenSSL refuses
        // coordinates that are off the curve, so a wrong result of ours fails here when it is fed
        // back in.
        Pt pt(EC_POINT_new(grp.get()));
        if (q.IsZero())
            EC_POINT_set_to_infinity(grp.get(), pt.get());
        else
            EXPECT_EQ(EC_POINT_set_affine_coordinates(grp.get(), pt.get(), toBn(q.X).get(), toBn(q.Y).get(),
                                                      ctx.get()),
                      1);
        return pt;
    }

    // ---- values
    Bn randomBelow(const BIGNUM* bound)
    {
        // Drawing 8 bytes more than the bound needs keeps the bias of the reduction below 2^-64:
        // for a 256-bit bound, 40 bytes are reduced. The result lies in 0 to bound - 1, so zero is
        // possible.
        Bn r(BN_new());
        std::vector<uint8_t> bytes(BN_num_bytes(bound) + 8);
        for (auto& c : bytes)
            c = uint8_t(rnd());
        BN_bin2bn(bytes.data(), int(bytes.size()), r.get());
        BN_mod(r.get(), r.get(), bound, ctx.get());
        return r;
    }
    Num randomScalar() { return fromBn(randomBelow(n.get()).get()); }
    // k G by OpenSSL.
    Affine multipleOfG(const BIGNUM* k) const
    {
        // G is passed as an ordinary point with a null generator scalar, so the call does not rely
        // on the group having a generator.
        Pt r(EC_POINT_new(grp.get()));
        EXPECT_EQ(EC_POINT_mul(grp.get(), r.get(), nullptr, toPoint(G).get(), k, ctx.get()), 1);
        return fromPoint(r.get());
    }
    // Stays in the subgroup generated by G, unlike randomCurvePoint; a zero scalar would give
    // infinity.
    Affine randomPoint() { return multipleOfG(randomBelow(n.get()).get()); }
    // A point found by our RandomPoint (any order) that OpenSSL confirms.
    Affine randomCurvePoint()
    {
        // Adapts the harness's engine to the generator interface RandomPoint expects. It borrows
        // the engine by pointer, so these draws advance the same reproducible sequence.
        struct Mt final : testrng::FakeRngBase {
            std::mt19937_64* m;
            int Generate(uint8_t* out, uint32_t len) override
            {
                for (uint32_t i = 0; i < len; ++i)
                    out[i] = uint8_t((*m)());
                return SC_OK;
            }
        } gen;
        gen.m = &rnd;
        Affine q;
        EXPECT_EQ(serial->RandomPoint(&gen, &q), SC_OK);
        EXPECT_EQ(EC_POINT_is_on_curve(grp.get(), toPoint(q).get(), ctx.get()), 1);
        return q;
    }
    // The Jacobian form (l^2 x, l^3 y, l) of an affine point for a random l != 0, 1.
    Prj rescaled(const Affine& q)
    {
        // l = 0 would make Z = 0, and l = 1 would leave the point with Z = 1, so both are replaced
        // by 7, which scales x by 49 and y by 343. q must be finite: (0, 0) would come out with a
        // nonzero Z.
        Bn l = randomBelow(p.get());
        if (BN_cmp(l.get(), BN_value_one()) <= 0)
            BN_set_word(l.get(), 7);
        Bn l2(BN_new()), l3(BN_new()), x(BN_new()), y(BN_new());
        BN_mod_sqr(l2.get(), l.get(), p.get(), ctx.get());
        BN_mod_mul(l3.get(), l2.get(), l.get(), p.get(), ctx.get());
        BN_mod_mul(x.get(), l2.get(), toBn(q.X).get(), p.get(), ctx.get());
        BN_mod_mul(y.get(), l3.get(), toBn(q.Y).get(), p.get(), ctx.get());
        Prj r;
        r.X = fromBn(x.get());
        r.Y = fromBn(y.get());
        r.Z = fromBn(l.get());
        return r;
    }
    Affine affine(const Prj& q) const
    {
        Affine r;
        // Divides the scaling out again, so affine(rescaled(q)) should give back the coordinates
        // of q.
        serial->ToAffine(&q, &r);
        return r;
    }
    // OpenSSL's addition also covers equal points, opposite points and infinity, so it can serve
    // as the reference for those cases; P plus oNeg(P) comes back as (0, 0).
    Affine oAdd(const Affine& x, const Affine& y) const
    {
        Pt r(EC_POINT_new(grp.get()));
        EXPECT_EQ(EC_POINT_add(grp.get(), r.get(), toPoint(x).get(), toPoint(y).get(), ctx.get()), 1);
        return fromPoint(r.get());
    }
    Affine oDbl(const Affine& x) const
    {
        Pt r(EC_POINT_new(grp.get()));
        EXPECT_EQ(EC_POINT_dbl(grp.get(), r.get(), toPoint(x).get(), ctx.get()), 1);
        return fromPoint(r.get());
    }
    Affine oNeg(const Affine& x) const
    {
        // toPoint makes a fresh OpenSSL point, so inverting in place leaves x untouched.
        Pt r = toPoint(x);
        EXPECT_EQ(EC_POINT_invert(grp.get(), r.get(), ctx.get()), 1);
        return fromPoint(r.get());
    }
    // Accepts scalars at or above the order: for a point of order n, k = n gives (0, 0) and k = n
    // + 1 gives the point itself.
    Affine oMul(const Affine& x, const BIGNUM* k) const
    {
        Pt r(EC_POINT_new(grp.get()));
        EXPECT_EQ(EC_POINT_mul(grp.get(), r.get(), nullptr, toPoint(x).get(), k, ctx.get()), 1);
        return fromPoint(r.get());
    }
};

inline bool sameValue(const uint32_t* a, const uint32_t* b, unsigned words)
{
    // Compares representations, not residues: v and v + p count as different, so results must be
    // fully reduced to match.
    return std::memcmp(a, b, 4 * words) == 0;
}

template <class Affine>
::testing::AssertionResult samePoint(const Affine& ours, const Affine& theirs)
{
    // The form byte is deliberately outside the comparison, so tests that care about it check it
    // separately. The failure text shows x alone; if both x values agree there, the difference is
    // in Y.
    constexpr unsigned W = Affine::Coord::kWords;
    if (sameValue(ours.X.words, theirs.X.words, W) && sameValue(ours.Y.words, theirs.Y.words, W))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got x=" << testvec::toHex(reinterpret_cast<const uint8_t*>(ours.X.words), 4 * W)
           << " want x=" << testvec::toHex(reinterpret_cast<const uint8_t*>(theirs.X.words), 4 * W);
}

// Runs f(harness) for the named curve, on the instance of its size and kind.
template <class F>
void withCurve(const NamedCurve& s, F&& f)
{
// f is instantiated for every case, so a test body must compile for all listed sizes and kinds,
// typically as a generic lambda. Each call builds a fresh harness that dies when f returns. A skip
// or fatal assertion inside f leaves f only.
#define ECP_CASE(n, k)                                                                                                 \
    if (s.bits == n && s.kind == EcpCoef::k) {                                                                         \
        Harness<n, EcpCoef::k> h(s);                                                                                   \
        f(h);                                                                                                          \
        return;                                                                                                        \
    }
    // secp224k1 from the table reaches the 225 case; the 224 Koblitz case serves a row whose bits
    // were changed to 224. A pair without a case falls through to FAIL.
    ECP_CASE(160, SmallA) ECP_CASE(192, SmallA) ECP_CASE(224, SmallA) ECP_CASE(256, SmallA)
    ECP_CASE(320, SmallA) ECP_CASE(384, SmallA) ECP_CASE(512, SmallA) ECP_CASE(521, SmallA)
    ECP_CASE(160, FieldA) ECP_CASE(192, FieldA) ECP_CASE(224, FieldA) ECP_CASE(256, FieldA)
    ECP_CASE(320, FieldA) ECP_CASE(384, FieldA) ECP_CASE(512, FieldA)
    ECP_CASE(192, Koblitz) ECP_CASE(224, Koblitz) ECP_CASE(225, Koblitz) ECP_CASE(256, Koblitz)
#undef ECP_CASE
    FAIL() << "no instance for " << s.name;
}

} // namespace ecptest
