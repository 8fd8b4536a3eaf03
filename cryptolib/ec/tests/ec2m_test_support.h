/*
 * Reads one published curve from a vector file and turns it into what a typed test needs: two
 * fields, three curve objects and an OpenSSL group with the same parameters. A CurveCfg picks the
 * curve at compile time, and Curve2m does the work in its constructor: fields first, then the
 * curves that point to them, then the OpenSSL side. Expected results travel through toOssl, an
 * OpenSSL call and fromOssl. The helpers check with EXPECT, so a failed setup is recorded but the
 * test goes on.
 */
#pragma once
// Shared parts of the binary-curve tests: the published curves (ten DSTU 4145 curves and
// B-163 .. B-571) built as our curve objects beside the same groups in OpenSSL, and the
// conversions between the two (OpenSSL numbers are big-endian, ours little-endian words).
#include "bigint/barrett.h"
#include "ec/ec2m_curve.h"
#include "field/binfield.h"
#include "field/fpfield.h"
#include "tests/support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ec2mtest {

// A fixed seed makes a failure repeat on the next run. Tests mix the field degree into it, which
// gives each curve its own stream.
constexpr uint64_t kSeed = 0xBB67AE8584CAA73Bull;

template <unsigned M, bool Dstu>
struct CurveCfg {
    static constexpr unsigned m = M;
    static constexpr bool dstu = Dstu;
    static std::string file() { return Dstu ? "dstu4145.txt" : "curves.txt"; }
    // The id must match the record's id in the vector file: M = 163 without Dstu gives
    // curve-sect163r2, M = 233 gives curve-sect233r1.
    static std::string id()
    {
        if (Dstu)
            return "dstu4145-curve-m" + std::to_string(M);
        return "curve-sect" + std::to_string(M) + (M == 163 ? "r2" : "r1");
    }
    // Used for the curves without Dstu. The default branch answers for 571, so a new size needs a
    // case of its own.
    static int nid()
    {
        switch (M) {
        case 163: return NID_sect163r2;
        case 233: return NID_sect233r1;
        case 283: return NID_sect283r1;
        case 409: return NID_sect409r1;
        default: return NID_sect571r1;
        }
    }
};

// clang-format off
using AllCurves = ::testing::Types<
    CurveCfg<163, true>, CurveCfg<167, true>, CurveCfg<173, true>, CurveCfg<179, true>, CurveCfg<191, true>,
    CurveCfg<233, true>, CurveCfg<257, true>, CurveCfg<307, true>, CurveCfg<367, true>, CurveCfg<431, true>,
    CurveCfg<163, false>, CurveCfg<233, false>, CurveCfg<283, false>, CurveCfg<409, false>, CurveCfg<571, false>>;
using DstuCurves = ::testing::Types<CurveCfg<163, true>, CurveCfg<167, true>, CurveCfg<173, true>,
                                    CurveCfg<179, true>, CurveCfg<191, true>, CurveCfg<233, true>,
                                    CurveCfg<257, true>, CurveCfg<307, true>, CurveCfg<367, true>,
                                    CurveCfg<431, true>>;
// clang-format on

struct CurveName {
    // 163 and 233 occur in both families, so the prefix keeps test names apart: dstu163 and B163.
    template <class C>
    static std::string GetName(int)
    {
        return (C::dstu ? "dstu" : "B") + std::to_string(C::m);
    }
};

// The four deleters let unique_ptr release OpenSSL objects, also when a failed ASSERT leaves a
// test early.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using EcPoint = std::unique_ptr<EC_POINT, PointFree>;
using EcGroup = std::unique_ptr<EC_GROUP, GroupFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

// Little-endian words <-> OpenSSL numbers.
inline Bn bnFromWords(const uint32_t* w, unsigned n)
{
    // Bytes are taken out by shifts, so the result does not depend on the host's byte order: the
    // word 0x01020304 becomes 04 03 02 01. With a null target BN_lebin2bn allocates the number,
    // and the returned Bn owns it.
    std::vector<uint8_t> le(4 * n);
    for (unsigned i = 0; i < n; ++i)
        for (unsigned j = 0; j < 4; ++j)
            le[4 * i + j] = uint8_t(w[i] >> (8 * j));
    return Bn(BN_lebin2bn(le.data(), int(le.size()), nullptr));
}
template <class T>
void wordsFromBn(const BIGNUM* b, T* out)
{
    for (auto& w : out->words)
        w = 0;
    // The buffer has the size of the whole word array. BN_bn2lebinpad fills the unused high bytes
    // with zeros and returns -1 when the number does not fit, which fails the check.
    std::vector<uint8_t> le(sizeof(out->words));
    EXPECT_GE(BN_bn2lebinpad(b, le.data(), int(le.size())), 0);
    for (size_t i = 0; i < sizeof(out->words) / 4; ++i)
        out->words[i] = uint32_t(le[4 * i]) | uint32_t(le[4 * i + 1]) << 8 | uint32_t(le[4 * i + 2]) << 16 |
                        uint32_t(le[4 * i + 3]) << 24;
}
// A big-endian hex string (as in the vector files) into a zeroed word object.
template <class T>
T fromBigEndianHex(const std::string& hex)
{
    // The zero start matters because bytes are ORed in. For "0102" the last byte 02 goes to bits
    // 0-7 and 01 to bits 8-15, so words[0] is 0x0102. The string must not hold more bytes than T
    // has.
    T t {};
    const auto be = testvec::fromHex(hex);
    for (size_t i = 0; i < be.size(); ++i) {
        const size_t pos = be.size() - 1 - i; // byte i of the little-endian value
        t.words[i / 4] |= uint32_t(be[pos]) << (8 * (i % 4));
    }
    return t;
}

template <class C>
class Curve2m {
public:
    static constexpr unsigned m = C::m;
    using Poly = TBigPoly<m>;
    using Num = TBigNum<m>;
    using Affine = TAffineECPoint<m, Poly>;
    using Prj = TPrjECPoint<m, Poly>;
    using Iface = IEllipticCurveEquation<m, Poly>;

    // Declared before the curve objects, which receive raw pointers to both fields: members are
    // destroyed in reverse order, so the curves go first.
    std::unique_ptr<IField<m>> field, order;
    Poly b {}, f {};
    Num n {};
    int32_t a = 0;
    uint32_t h = 0; // the cofactor
    Affine G;
    // Serial and threaded classes of the curve's own rule, and the generic classes of the
    // same curve (for the DSTU curves: the rules side by side).
    std::unique_ptr<Iface> serial, threaded, generic;
    EcGroup group;
    // Scratch space shared by the const methods below. A BN_CTX must not be used by two threads at
    // once, so neither may the OpenSSL helpers of one Curve2m.
    BnCtx ctx {BN_CTX_new()};

    Curve2m()
    {
        const auto recs = testvec::load(C::file());
        const auto& r = testvec::byId(recs, C::id());
        // Each exponent sets one bit of the reduction polynomial: 163 is bit 3 of word 5, since
        // 163 = 5 * 32 + 3.
        for (const auto& e : split(r.text("poly_exponents")))
            f.words[e / 32] |= uint32_t(1) << (e % 32);
        b = fromBigEndianHex<Poly>(r.text("b"));
        n = fromBigEndianHex<Num>(r.text("n"));
        // The curve classes take a as a small integer, so just the lowest word of the file's value
        // is used.
        a = int32_t(fromBigEndianHex<Poly>(r.text("a")).words[0]);
        G.X = fromBigEndianHex<Poly>(r.text("gx"));
        G.Y = fromBigEndianHex<Poly>(r.text("gy"));
        G.form = 4;
        const uint8_t kind = C::dstu ? F2M_KIND_DSTU4145 : F2M_KIND_FIPS186;
        EXPECT_EQ(createF2mField<m>(kind, f.words, field), SC_OK);
        // The extra parentheses keep the commas of the template arguments from splitting the
        // macro's arguments.
        EXPECT_EQ((createFpField<m, TBarrettReducer<m, TBigNum<m>>>(n.words, order)), SC_OK);
        const auto rule = C::dstu ? F2mCurveRule::Dstu4145 : F2mCurveRule::Generic;
        serial.reset(newF2mCurve<m>(rule, false, a, &b, field.get(), order.get()));
        threaded.reset(newF2mCurve<m>(rule, true, a, &b, field.get(), order.get()));
        generic.reset(newF2mCurve<m>(F2mCurveRule::Generic, false, a, &b, field.get(), order.get()));
        EXPECT_TRUE(serial && threaded && generic);

        if (C::dstu) {
            // Explicit parameters, as the engine's peers describe DSTU curves.
            Bn p = bnFromWords(f.words, Poly::kWords), ba = bnFromWords(reinterpret_cast<const uint32_t*>(&a), 1),
               bb = bnFromWords(b.words, Poly::kWords);
            // OpenSSL takes the field polynomial as a number whose set bits are its terms, which
            // is how f is stored. The group must exist before toOssl(G), which creates its point
            // in it.
            group.reset(EC_GROUP_new_curve_GF2m(p.get(), ba.get(), bb.get(), ctx.get()));
            EcPoint g = toOssl(G);
            // This h is a local OpenSSL number that hides the member h; the member is set at the
            // end of the constructor.
            Bn nb = bnFromWords(n.words, Num::kWords), h(BN_new());
            BN_set_word(h.get(), static_cast<BN_ULONG>(r.number("cofactor")));
            EXPECT_EQ(EC_GROUP_set_generator(group.get(), g.get(), nb.get(), h.get()), 1);
        } else {
            group.reset(EC_GROUP_new_by_curve_name(C::nid()));
        }
        EXPECT_TRUE(group);
        h = uint32_t(r.number("cofactor"));
    }

    // Parses numbers separated by spaces: "163 7 6 3 0" gives five entries. Runs of spaces and
    // spaces at either end add nothing, and an empty string gives an empty vector.
    static std::vector<unsigned> split(const std::string& s)
    {
        std::vector<unsigned> v;
        size_t i = 0;
        while (i < s.size()) {
            while (i < s.size() && s[i] == ' ')
                ++i;
            size_t j = i;
            while (j < s.size() && s[j] != ' ')
                ++j;
            if (j > i)
                v.push_back(unsigned(std::stoul(s.substr(i, j - i))));
            i = j;
        }
        return v;
    }

    EcPoint toOssl(const Affine& p) const
    {
        EcPoint q(EC_POINT_new(group.get()));
        if (p.IsZero()) {
            EC_POINT_set_to_infinity(group.get(), q.get());
            return q;
        }
        Bn x = bnFromWords(p.X.words, Poly::kWords), y = bnFromWords(p.Y.words, Poly::kWords);
        // OpenSSL refuses coordinates that do not satisfy the curve equation, so passing a point
        // off the curve fails the test here.
        EXPECT_EQ(EC_POINT_set_affine_coordinates(group.get(), q.get(), x.get(), y.get(), ctx.get()), 1);
        return q;
    }
    Affine fromOssl(const EC_POINT* q) const
    {
        Affine p;
        // Infinity has no affine coordinates and the getter below would fail on it, so it is
        // mapped to our zero point first.
        if (EC_POINT_is_at_infinity(group.get(), q)) {
            p.SetZero();
            return p;
        }
        Bn x(BN_new()), y(BN_new());
        EXPECT_EQ(EC_POINT_get_affine_coordinates(group.get(), q, x.get(), y.get(), ctx.get()), 1);
        wordsFromBn(x.get(), &p.X);
        wordsFromBn(y.get(), &p.Y);
        return p;
    }
    // k*P computed by OpenSSL.
    Affine osslMul(const Affine& P, const Num& k) const
    {
        EcPoint p = toOssl(P), r(EC_POINT_new(group.get()));
        Bn kb = bnFromWords(k.words, Num::kWords);
        // EC_POINT_mul can add a multiple of the generator; the null scalar leaves that term out,
        // so r is k*P alone.
        EXPECT_EQ(EC_POINT_mul(group.get(), r.get(), nullptr, p.get(), kb.get(), ctx.get()), 1);
        return fromOssl(r.get());
    }
    Affine osslAdd(const Affine& P, const Affine& Q) const
    {
        EcPoint p = toOssl(P), q = toOssl(Q), r(EC_POINT_new(group.get()));
        EXPECT_EQ(EC_POINT_add(group.get(), r.get(), p.get(), q.get(), ctx.get()), 1);
        return fromOssl(r.get());
    }

    // The top word stays zero and the rest is random before the reduction in place. The result
    // lies in 0 .. n - 1; zero is not excluded.
    Num randomScalar(std::mt19937_64& rng) const
    {
        Num k {};
        for (unsigned i = 0; i + 1 < Num::kWords; ++i)
            k.words[i] = uint32_t(rng());
        Num::Mod(&k, &n, &k);
        return k;
    }
    // A random point of the subgroup, made by OpenSSL.
    Affine randomPoint(std::mt19937_64& rng) const { return osslMul(G, randomScalar(rng)); }
    Poly randomElement(std::mt19937_64& rng) const
    {
        Poly p {};
        for (unsigned i = 0; i + 1 < Poly::kWords; ++i)
            p.words[i] = uint32_t(rng());
        Poly::Truncate(p.words, m - 1);
        return p;
    }
    Num word(uint64_t v) const
    {
        Num k {};
        k.words[0] = uint32_t(v);
        k.words[1] = uint32_t(v >> 32);
        return k;
    }
};

template <class P>
bool sameXY(const P& a, const P& b)
{
    return a.IsEqual(b);
}

} // namespace ec2mtest
