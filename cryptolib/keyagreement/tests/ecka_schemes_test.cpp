// The two-key schemes on every curve row: DH2, DH2U, EGU, MQV1U and MQV2U parties agree
// pairwise; MQV1 against Bouncy Castle (fixtures); MQV1U and MQV2U against a computation
// of their formula with OpenSSL; the cofactor option on one side only.
#include "keyagreement/tests/kas_support.h"
#include "tests/support/vectors.h"

namespace {

using namespace kastest;

struct Pair {
    PartyPtr a, b, ea, eb;
};

// Two parties of `scheme` with static keys and, where the class has them, ephemeral parties.
Pair makePair(const Row& r, uint8_t schemeA, uint8_t schemeB, bool ephemeralB = true)
{
    Pair p;
    p.a = makeParty(r, schemeA);
    p.b = makeParty(r, schemeB);
    EXPECT_EQ(p.a->Generate(), SC_OK);
    EXPECT_EQ(p.b->Generate(), SC_OK);
    IKASPrivateKey* e = nullptr;
    EXPECT_EQ(p.a->CreatePrivateKey(&e), SC_OK);
    p.ea.reset(e);
    EXPECT_EQ(e->Generate(), SC_OK);
    if (ephemeralB) {
        EXPECT_EQ(p.b->CreatePrivateKey(&e), SC_OK);
        p.eb.reset(e);
        EXPECT_EQ(e->Generate(), SC_OK);
    }
    return p;
}

class SchemeRows : public ::testing::TestWithParam<Row> {};

TEST_P(SchemeRows, TwoKeySchemesAgree)
{
    const Row& r = GetParam();
    // DH2: the same order on both sides; DH2U: A's format f is B's f + 5.
    for (uint8_t scheme : {uint8_t(0x41), uint8_t(0x42)}) {
        Pair p = makePair(r, scheme, scheme);
        KeyPtr wb = transfer(p.b.get(), p.a.get()), vb = transfer(p.eb.get(), p.a.get());
        KeyPtr wa = transfer(p.a.get(), p.b.get()), va = transfer(p.ea.get(), p.b.get());
        ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), nullptr, wb.get(), vb.get()), SC_OK) << r.name;
        ASSERT_EQ(p.b->ComputeKeyEx(p.eb.get(), nullptr, wa.get(), va.get()), SC_OK) << r.name;
        const uint32_t shift = scheme == 0x42 ? 5 : 0;
        for (uint32_t f = 0; f < 5; ++f)
            EXPECT_EQ(secret(p.a.get(), f), secret(p.b.get(), f + shift)) << r.name << " " << int(scheme);
    }
    // EGU: the initiator's ephemeral key with the responder's static one.
    {
        Pair p = makePair(r, 0x43, 0x44, false);
        KeyPtr w = transfer(p.b.get(), p.a.get()), v = transfer(p.ea.get(), p.b.get());
        ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), nullptr, w.get(), nullptr), SC_OK);
        ASSERT_EQ(p.b->ComputeKeyEx(nullptr, nullptr, nullptr, v.get()), SC_OK);
        for (uint32_t f = 0; f < 4; ++f)
            EXPECT_EQ(secret(p.a.get(), f), secret(p.b.get(), f)) << r.name;
    }
    // MQV1 and MQV2U: both sides alike.
    for (uint8_t scheme : {uint8_t(0x45), uint8_t(0x48)}) {
        Pair p = makePair(r, scheme, scheme);
        KeyPtr va = transfer(p.ea.get(), p.a.get()), vb = transfer(p.eb.get(), p.b.get());
        KeyPtr wb = transfer(p.b.get(), p.a.get()), vbA = transfer(p.eb.get(), p.a.get());
        KeyPtr wa = transfer(p.a.get(), p.b.get()), vaB = transfer(p.ea.get(), p.b.get());
        ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), va.get(), wb.get(), vbA.get()), SC_OK) << r.name;
        ASSERT_EQ(p.b->ComputeKeyEx(p.eb.get(), vb.get(), wa.get(), vaB.get()), SC_OK) << r.name;
        for (uint32_t f = 0; f < 4; ++f)
            EXPECT_EQ(secret(p.a.get(), f), secret(p.b.get(), f)) << r.name << " " << int(scheme);
    }
    // MQV1U: the responder has only its static pair.
    {
        Pair p = makePair(r, 0x46, 0x47, false);
        KeyPtr v = transfer(p.ea.get(), p.a.get()), w = transfer(p.b.get(), p.a.get());
        KeyPtr ownW = transfer(p.b.get(), p.b.get()), u = transfer(p.a.get(), p.b.get());
        KeyPtr vR = transfer(p.ea.get(), p.b.get());
        ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), v.get(), w.get(), nullptr), SC_OK) << r.name;
        ASSERT_EQ(p.b->ComputeKeyEx(nullptr, ownW.get(), u.get(), vR.get()), SC_OK) << r.name;
        for (uint32_t f = 0; f < 4; ++f)
            EXPECT_EQ(secret(p.a.get(), f), secret(p.b.get(), f)) << r.name;
    }
}

INSTANTIATE_TEST_SUITE_P(AllRows, SchemeRows, ::testing::ValuesIn(allRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// MQV1 against Bouncy Castle's ECMQVBasicAgreement (tests/oracles/mqv1_agreement.txt).
TEST(EckaMqv, Mqv1MatchesBouncyCastle)
{
    const auto all = testvec::load("../oracles/mqv1_agreement.txt");
    ASSERT_FALSE(all.empty());
    for (const auto& rec : all) {
        const std::string curve = rec.text("curve");
        const Row& r = rowNamed(curve == "P-256" ? "P256" : curve == "B-163" ? "B163" : curve == "dstu4145-m173" ? "dstu173" : "dstu257");
        PartyPtr a = makeParty(r, 0x45);
        const uint32_t L = coordBytes(a.get());
        const auto d = le(bnHex(rec.text("d").c_str()).get(), L);
        const auto u = le(bnHex(rec.text("u").c_str()).get(), L);
        ASSERT_EQ(a->Load(d.data(), L, 1), SC_OK);
        IKASPrivateKey* e = nullptr;
        ASSERT_EQ(a->CreatePrivateKey(&e), SC_OK);
        PartyPtr eph(e);
        ASSERT_EQ(e->Load(u.data(), L, 1), SC_OK);
        const auto xy = [&](const char* x, const char* y) {
            auto v = le(bnHex(rec.text(x).c_str()).get(), L);
            const auto w = le(bnHex(rec.text(y).c_str()).get(), L);
            v.insert(v.end(), w.begin(), w.end());
            return v;
        };
        KeyPtr own = transfer(e, a.get());
        KeyPtr w = loadPeer(a.get(), xy("wx", "wy")), v = loadPeer(a.get(), xy("vx", "vy"));
        ASSERT_EQ(a->ComputeKeyEx(e, own.get(), w.get(), v.get()), SC_OK) << rec.text("id");
        EXPECT_EQ(secret(a.get(), 0), le(bnHex(rec.text("z").c_str()).get(), L)) << rec.text("id");
    }
}

// x(P) mod 2^h, the associate value without 2^h.
Bn truncatedAssociate(const EC_GROUP* g, const EC_POINT* P, int h)
{
    Bn x(BN_new());
    EC_POINT_get_affine_coordinates(g, P, x.get(), nullptr, nullptr);
    BN_mask_bits(x.get(), h);
    return x;
}

// MQV1U and MQV2U against their formula, computed with OpenSSL's point and number
// arithmetic: s = h(u + t*d) mod n, Z = s*(V' + t'*W') with truncated associate values.
TEST(EckaMqv, TruncatedFormsMatchTheirFormula)
{
    for (const char* name : {"P256", "B233", "dstu257"}) {
        const Row& r = rowNamed(name);
        Grp g = sslGroup(r);
        Ctx ctx(BN_CTX_new());
        const BIGNUM* n = EC_GROUP_get0_order(g.get());
        const int h = (BN_num_bits(n) + 1) / 2;
        const auto mqv = [&](const BIGNUM* d, const BIGNUM* u, const EC_POINT* V, const EC_POINT* W2,
                             const EC_POINT* V2) {
            Bn t = truncatedAssociate(g.get(), V, h), s(BN_new()), t2 = truncatedAssociate(g.get(), V2, h);
            BN_mod_mul(s.get(), t.get(), d, n, ctx.get());
            BN_mod_add(s.get(), s.get(), u, n, ctx.get());
            BN_mul_word(s.get(), r.cofactor);
            BN_nnmod(s.get(), s.get(), n, ctx.get());
            Pt Z(EC_POINT_new(g.get()));
            EC_POINT_mul(g.get(), Z.get(), nullptr, W2, t2.get(), ctx.get());
            EC_POINT_add(g.get(), Z.get(), Z.get(), V2, ctx.get());
            EC_POINT_mul(g.get(), Z.get(), nullptr, Z.get(), s.get(), ctx.get());
            return Z;
        };
        // MQV2U
        {
            Pair p = makePair(r, 0x48, 0x48);
            const uint32_t L = coordBytes(p.a.get());
            KeyPtr va = transfer(p.ea.get(), p.a.get()), wb = transfer(p.b.get(), p.a.get());
            KeyPtr vb = transfer(p.eb.get(), p.a.get());
            ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), va.get(), wb.get(), vb.get()), SC_OK);
            Pt V = pointFromXY(g.get(), publicXY(p.ea.get())), W2 = pointFromXY(g.get(), publicXY(p.b.get()));
            Pt V2 = pointFromXY(g.get(), publicXY(p.eb.get()));
            Bn d = privateKey(p.a.get()), u = privateKey(p.ea.get());
            Pt Z = mqv(d.get(), u.get(), V.get(), W2.get(), V2.get());
            EXPECT_EQ(secret(p.a.get(), 1), pointXY(g.get(), Z.get(), L)) << name;
        }
        // MQV1U initiator: W' in both peer roles.
        {
            Pair p = makePair(r, 0x46, 0x47, false);
            const uint32_t L = coordBytes(p.a.get());
            KeyPtr v = transfer(p.ea.get(), p.a.get()), w = transfer(p.b.get(), p.a.get());
            ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), v.get(), w.get(), nullptr), SC_OK);
            Pt V = pointFromXY(g.get(), publicXY(p.ea.get())), W2 = pointFromXY(g.get(), publicXY(p.b.get()));
            Bn d = privateKey(p.a.get()), u = privateKey(p.ea.get());
            Pt Z = mqv(d.get(), u.get(), V.get(), W2.get(), W2.get());
            EXPECT_EQ(secret(p.a.get(), 1), pointXY(g.get(), Z.get(), L)) << name;
        }
    }
}

// The cofactor option set on one side only: different secrets on a binary curve, the same
// on a curve with cofactor 1.
TEST(EckaCofactor, OneSidedOptionSeparatesOnlyCurvesWithCofactor)
{
    for (const char* name : {"dstu173", "B163", "P224"}) {
        const Row& r = rowNamed(name);
        for (uint8_t scheme : {uint8_t(0x45), uint8_t(0x48)}) {
            Pair p = makePair(r, scheme, scheme);
            setFlag(p.a.get(), 0, 1);
            KeyPtr va = transfer(p.ea.get(), p.a.get()), vb = transfer(p.eb.get(), p.b.get());
            KeyPtr wb = transfer(p.b.get(), p.a.get()), vbA = transfer(p.eb.get(), p.a.get());
            KeyPtr wa = transfer(p.a.get(), p.b.get()), vaB = transfer(p.ea.get(), p.b.get());
            ASSERT_EQ(p.a->ComputeKeyEx(p.ea.get(), va.get(), wb.get(), vbA.get()), SC_OK);
            ASSERT_EQ(p.b->ComputeKeyEx(p.eb.get(), vb.get(), wa.get(), vaB.get()), SC_OK);
            if (r.cofactor > 1)
                EXPECT_NE(secret(p.a.get(), 0), secret(p.b.get(), 0)) << name << " " << int(scheme);
            else
                EXPECT_EQ(secret(p.a.get(), 0), secret(p.b.get(), 0)) << name << " " << int(scheme);
        }
        PartyPtr a = makeParty(r, 0x40), b = makeParty(r, 0x40);
        ASSERT_EQ(a->Generate(), SC_OK);
        ASSERT_EQ(b->Generate(), SC_OK);
        setFlag(a.get(), 0, 1);
        KeyPtr ab = transfer(b.get(), a.get()), ba = transfer(a.get(), b.get());
        ASSERT_EQ(a->ComputeKey(ab.get()), SC_OK);
        ASSERT_EQ(b->ComputeKey(ba.get()), SC_OK);
        EXPECT_EQ(secret(a.get(), 0) == secret(b.get(), 0), r.cofactor == 1) << name;
    }
}

// An ephemeral party without a key is refused, not used as zero.
TEST(EckaEphemeral, KeylessEphemeralGivesStatus)
{
    const Row& r = rowNamed("P256");
    for (uint8_t scheme : {uint8_t(0x41), uint8_t(0x42), uint8_t(0x43), uint8_t(0x45), uint8_t(0x46), uint8_t(0x48)}) {
        Pair p = makePair(r, scheme, scheme == 0x43 ? 0x44 : scheme == 0x46 ? 0x47 : scheme, false);
        IKASPrivateKey* e = nullptr;
        ASSERT_EQ(p.a->CreatePrivateKey(&e), SC_OK);
        PartyPtr empty(e);
        KeyPtr v = transfer(p.ea.get(), p.a.get()), w = transfer(p.b.get(), p.a.get());
        EXPECT_EQ(p.a->ComputeKeyEx(empty.get(), v.get(), w.get(), v.get()), SC_NOT_READY) << int(scheme);
    }
}

} // namespace
