#pragma once
// Shared parts of the DSTU 4145 signature tests: domains built from the published curve
// numbers, deterministic and failing generators, and OpenSSL's arithmetic on the same curve
// as the independent check.
#include "ec/params/ecparams_sets.h"
#include "signature/dstu4145.h"
#include "support/fake_rng.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace dstutest {

using testvec::Bytes;

// Seeded bytes; counts the bytes handed out.
class SeededRng final : public testrng::FakeRngBase {
public:
    explicit SeededRng(uint64_t seed) : m_gen(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_gen());
        drawn += len;
        return SC_OK;
    }
    uint64_t drawn = 0;

private:
    std::mt19937_64 m_gen;
};

// Fails every request (a generator that lost its seed); writes nothing.
using testrng::FailingRng;

// Hands out the same bytes forever.
class ConstantRng final : public testrng::FakeRngBase {
public:
    explicit ConstantRng(uint8_t v) : m_v(v) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        std::memset(out, m_v, len);
        return SC_OK;
    }

private:
    uint8_t m_v;
};

inline Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

// A big-endian hex number into a zeroed word object.
template <class T>
T fromBigEndianHex(const std::string& hex)
{
    T t;
    std::memset(t.words, 0, sizeof(t.words));
    const Bytes le = reversed(testvec::fromHex(hex));
    std::memcpy(t.words, le.data(), std::min(le.size(), sizeof(t.words)));
    return t;
}

inline std::vector<unsigned> splitNumbers(const std::string& s)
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

struct BnDel {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDel>;
inline Bn bnLe(const void* p, size_t len) { return Bn(BN_lebin2bn(static_cast<const uint8_t*>(p), int(len), nullptr)); }

// A DSTU 4145 parameter set from values given one by one through common parameters.
template <unsigned M>
std::shared_ptr<TDstu4145Params<M>> describedParams(const TBigPoly<M>& f, int32_t a, const TBigPoly<M>& b,
                                                    const TBigNum<M>& n, const TAffineECPoint<M, TBigPoly<M>>& G,
                                                    uint32_t cofactor, bool precompute, int parallel, int* st = nullptr)
{
    constexpr uint32_t B = (M + 7) / 8;
    ICommonSystemParams* cp = nullptr;
    EXPECT_EQ(createCommonSystemParams(0x04110020, int32_t(M), &cp), SC_OK);
    cp->SetPrecompute(precompute);
    cp->SetParallelType(parallel);
    const auto* fb = reinterpret_cast<const uint8_t*>(f.words);
    const auto* nb = reinterpret_cast<const uint8_t*>(n.words);
    const auto* bb = reinterpret_cast<const uint8_t*>(b.words);
    std::vector<uint8_t> xy(2 * B);
    std::memcpy(xy.data(), G.X.words, B);
    std::memcpy(xy.data() + B, G.Y.words, B);
    const uint8_t h[4] = {uint8_t(cofactor), uint8_t(cofactor >> 8), uint8_t(cofactor >> 16), uint8_t(cofactor >> 24)};
    const uint8_t av[4] = {uint8_t(a), 0, 0, 0};
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, fb, B + 1, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, nb, B, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, xy.data(), 2 * B, EC_CP_FMT_ECP_XY_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, h, 4, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, av, 4, EC_CP_FMT_GF_LE), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, bb, B, EC_CP_FMT_GF_LE), SC_OK);
    std::shared_ptr<TDstu4145Params<M>> out;
    const int rc = TDSTU4145SystemParams<M>::Create(cp, false, false, out);
    if (st != nullptr)
        *st = rc;
    cp->Release();
    return out;
}

// One curve from the vector file: our domain, and the same curve in OpenSSL.
template <unsigned M>
struct Curve {
    using Domain = TDstu4145Params<M>;
    using Poly = TBigPoly<M>;
    using Num = TBigNum<M>;
    using Affine = TAffineECPoint<M, Poly>;
    static constexpr uint32_t B = (M + 7) / 8;

    Poly f {}, b {};
    Num n {};
    int32_t a = 0;
    Affine G;
    uint32_t cofactor = 0;
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group {nullptr, EC_GROUP_free};
    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx {BN_CTX_new(), BN_CTX_free};
    Bn poly;

    explicit Curve(const std::string& id = "dstu4145-curve-m" + std::to_string(M))
    {
        const auto recs = testvec::load("dstu4145.txt");
        const auto& r = testvec::byId(recs, id);
        std::memset(f.words, 0, sizeof(f.words));
        for (unsigned e : splitNumbers(r.text("poly_exponents")))
            f.words[e / 32] |= uint32_t(1) << (e % 32);
        b = fromBigEndianHex<Poly>(r.text("b"));
        n = fromBigEndianHex<Num>(r.text("n"));
        a = int32_t(fromBigEndianHex<Poly>(r.text("a")).words[0]);
        G.X = fromBigEndianHex<Poly>(r.text("gx"));
        G.Y = fromBigEndianHex<Poly>(r.text("gy"));
        G.form = 4;
        cofactor = uint32_t(r.number("cofactor"));

        poly = bnLe(f.words, 4 * Poly::kWords);
        Bn ba(BN_new()), bb = bnLe(b.words, 4 * Poly::kWords);
        BN_set_word(ba.get(), static_cast<BN_ULONG>(a));
        group.reset(EC_GROUP_new_curve_GF2m(poly.get(), ba.get(), bb.get(), ctx.get()));
        EC_POINT* g = point(G);
        Bn bn = bnLe(n.words, 4 * Num::kWords), h(BN_new());
        BN_set_word(h.get(), cofactor);
        EXPECT_EQ(EC_GROUP_set_generator(group.get(), g, bn.get(), h.get()), 1);
        EC_POINT_free(g);
    }

    // The parameter set of this curve described value by value (little-endian), as a caller
    // outside the built-in table does; null when the set is refused (status in *st).
    std::shared_ptr<Domain> domain(bool precompute, int parallel = 0, int* st = nullptr) const
    {
        return describedParams<M>(f, a, b, n, G, cofactor, precompute, parallel, st);
    }

    EC_POINT* point(const Affine& p) const
    {
        EC_POINT* q = EC_POINT_new(group.get());
        Bn x = bnLe(p.X.words, B), y = bnLe(p.Y.words, B);
        EXPECT_EQ(EC_POINT_set_affine_coordinates(group.get(), q, x.get(), y.get(), ctx.get()), 1);
        return q;
    }

    Affine osslAdd(const Affine& P, const Affine& Q) const
    {
        EC_POINT *p = point(P), *q = point(Q), *r = EC_POINT_new(group.get());
        EXPECT_EQ(EC_POINT_add(group.get(), r, p, q, ctx.get()), 1);
        const Bytes b = xy(r);
        Affine out;
        EXPECT_EQ(out.Load(b.data(), uint32_t(b.size()), false), SC_OK);
        EC_POINT_free(p);
        EC_POINT_free(q);
        EC_POINT_free(r);
        return out;
    }

    // Q = -d*G by OpenSSL, as x||y (B little-endian bytes each).
    Bytes publicKey(const Bytes& dLe) const
    {
        Bn d = bnLe(dLe.data(), dLe.size());
        EC_POINT* q = EC_POINT_new(group.get());
        EXPECT_EQ(EC_POINT_mul(group.get(), q, d.get(), nullptr, nullptr, ctx.get()), 1);
        EXPECT_EQ(EC_POINT_invert(group.get(), q, ctx.get()), 1);
        Bytes out = xy(q);
        EC_POINT_free(q);
        return out;
    }

    Bytes xy(const EC_POINT* q) const
    {
        Bn x(BN_new()), y(BN_new());
        Bytes out(2 * B, 0);
        if (EC_POINT_is_at_infinity(group.get(), q))
            return out;
        EXPECT_EQ(EC_POINT_get_affine_coordinates(group.get(), q, x.get(), y.get(), ctx.get()), 1);
        BN_bn2lebinpad(x.get(), out.data(), int(B));
        BN_bn2lebinpad(y.get(), out.data() + B, int(B));
        return out;
    }

    // The verification equation computed with OpenSSL alone: Q given as x||y, r and s as
    // little-endian bytes, the hash as the signer reads it.
    bool osslVerify(const Bytes& qxy, const Bytes& hash, const Bytes& rLe, const Bytes& sLe) const
    {
        Bn r = bnLe(rLe.data(), rLe.size()), s = bnLe(sLe.data(), sLe.size()), nb = bnLe(n.words, 4 * Num::kWords);
        if (BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), nb.get()) >= 0 ||
            BN_cmp(s.get(), nb.get()) >= 0)
            return false;
        Bn qx = bnLe(qxy.data(), B), qy = bnLe(qxy.data() + B, B);
        EC_POINT* Q = EC_POINT_new(group.get());
        EXPECT_EQ(EC_POINT_set_affine_coordinates(group.get(), Q, qx.get(), qy.get(), ctx.get()), 1);
        EC_POINT* R = EC_POINT_new(group.get());
        EXPECT_EQ(EC_POINT_mul(group.get(), R, s.get(), Q, r.get(), ctx.get()), 1);
        const Bytes rxy = xy(R);
        EC_POINT_free(Q);
        EC_POINT_free(R);
        Bytes hb(hash.begin(), hash.begin() + std::min<size_t>(hash.size(), B));
        Bn h = bnLe(hb.data(), hb.size());
        if (BN_is_zero(h.get()))
            BN_one(h.get());
        BN_mask_bits(h.get(), int(M));
        Bn x = bnLe(rxy.data(), B), y(BN_new());
        EXPECT_EQ(BN_GF2m_mod_mul(y.get(), h.get(), x.get(), poly.get(), ctx.get()), 1);
        BN_mask_bits(y.get(), BN_num_bits(nb.get()) - 1);
        return BN_cmp(y.get(), r.get()) == 0;
    }
};

template <class T>
struct Rel {
    T* p;
    explicit Rel(T* q = nullptr) : p(q) {}
    ~Rel()
    {
        if (p)
            p->Release();
    }
    Rel(const Rel&) = delete;
    Rel& operator=(const Rel&) = delete;
    T* operator->() const { return p; }
    T** out() { return &p; }
};

inline Bytes saveSig(const ISignature* s)
{
    Bytes out(400);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(s->Save(out.data(), &len, 0, 0), SC_OK);
    out.resize(len);
    return out;
}

} // namespace dstutest
