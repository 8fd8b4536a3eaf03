// DSTU 4145-2002 signatures: the standard's worked example, round trips on the ten curves
// checked by OpenSSL's arithmetic, key and pre-signature handling, and the refusals.
#include "dstu4145_support.h"
#include "signature/dstu4145_factory.h"

#include <dirent.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

using namespace dstutest;

namespace {

constexpr AlgId kId = 0x04110020;

template <unsigned M>
Bytes numBytes(const TBigNum<M>& v)
{
    Bytes out((M + 7) / 8);
    std::memcpy(out.data(), v.words, out.size());
    return out;
}

template <unsigned M>
TECSignature<M>* asSig(ISignature* s)
{
    return dynamic_cast<TECSignature<M>*>(s);
}

template <unsigned M>
Bytes savePoint(IDSPublicKey* v, uint32_t format)
{
    Bytes out(300);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(v->Save(out.data(), &len, format), SC_OK);
    out.resize(len);
    return out;
}

// ---- the worked example of the standard (Annex B, m = 163)

TEST(Dstu4145AnnexB, PublicKeyAndSignatureExactly)
{
    const auto recs = testvec::load("dstu4145.txt");
    const auto& v = testvec::byId(recs, "dstu4145-2002-annexB-163");
    Curve<163> c("dstu4145-2002-annexB-163");
    auto dom = c.domain(0);
    ASSERT_TRUE(dom);
    SeededRng rng(1);
    Rel<IDSPrivateKey> signer(createDSTU4145Signer<163>(kId, &rng, dom));

    const Bytes d = reversed(v.bytes("d"));
    ASSERT_EQ(signer->Load(d.data(), uint32_t(d.size()), 1, 0), SC_OK);
    Rel<IDSPublicKey> pub;
    ASSERT_EQ(signer->GetPublicKey(pub.out()), SC_OK);
    EXPECT_EQ(testvec::toHex(savePoint<163>(pub.p, 0)),
              testvec::toHex(reversed(v.bytes("qx"))) + testvec::toHex(reversed(v.bytes("qy"))));

    // The example's nonce k goes in as e; Fe is computed from it, nothing is drawn.
    const Bytes k = reversed(v.bytes("k"));
    IPreSignature* pre = signer->GetPreSignature();
    ASSERT_EQ(pre->SetPart(0, k.data(), uint32_t(k.size())), SC_OK);
    ASSERT_EQ(pre->SetPart(1, nullptr, 0), SC_OK);
    ASSERT_EQ(signer->Prepare(nullptr), SC_OK);
    EXPECT_EQ(rng.drawn, 0u);

    const Bytes hash = reversed(v.bytes("hash"));
    Rel<ISignature> sig;
    ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
    ASSERT_EQ(signer->Sign(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
    EXPECT_EQ(testvec::toHex(numBytes<163>(asSig<163>(sig.p)->R())), testvec::toHex(reversed(v.bytes("r"))));
    EXPECT_EQ(testvec::toHex(numBytes<163>(asSig<163>(sig.p)->S())), testvec::toHex(reversed(v.bytes("s"))));
    EXPECT_EQ(pub->Verify(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
    EXPECT_TRUE(c.osslVerify(savePoint<163>(pub.p, 0), hash, numBytes<163>(asSig<163>(sig.p)->R()),
                             numBytes<163>(asSig<163>(sig.p)->S())));
}

// ---- every curve, with and without the comb table

template <class T>
class Dstu4145Curves : public ::testing::Test {};
template <unsigned M>
struct Deg {
    static constexpr unsigned m = M;
};
using Degrees = ::testing::Types<Deg<163>, Deg<167>, Deg<173>, Deg<179>, Deg<191>, Deg<233>, Deg<257>, Deg<307>,
                                 Deg<367>, Deg<431>>;
struct DegName {
    template <class T>
    static std::string GetName(int)
    {
        return "m" + std::to_string(T::m);
    }
};
TYPED_TEST_SUITE(Dstu4145Curves, Degrees, DegName);

TYPED_TEST(Dstu4145Curves, RoundTripsBesideOpenSsl)
{
    constexpr unsigned M = TypeParam::m;
    constexpr uint32_t B = (M + 7) / 8;
    Curve<M> c;
    for (uint8_t precompute : {0, 1}) {
        SCOPED_TRACE(int(precompute));
        auto dom = c.domain(precompute, 0);
        ASSERT_TRUE(dom);
        SeededRng rng(M * 10 + precompute);
        Rel<IDSPrivateKey> signer(createDSTU4145Signer<M>(kId, &rng, dom));
        ASSERT_EQ(signer->Generate(), SC_OK);
        Bytes d(B);
        uint32_t dl = B;
        ASSERT_EQ(signer->Save(d.data(), &dl, 0), SC_OK);
        ASSERT_EQ(signer->Load(d.data(), dl, 1, 0), SC_OK); // a generated key passes the check

        Rel<IDSPublicKey> pub;
        ASSERT_EQ(signer->GetPublicKey(pub.out()), SC_OK);
        const Bytes qxy = savePoint<M>(pub.p, 0);
        EXPECT_EQ(testvec::toHex(qxy), testvec::toHex(c.publicKey(d)));

        // The four encodings load back into an empty verifier to the same point.
        for (uint32_t format = 0; format < 4; ++format) {
            const Bytes enc = savePoint<M>(pub.p, format);
            Rel<IDSPublicKey> peer;
            ASSERT_EQ(signer->CreatePublicKey(peer.out()), SC_OK);
            const uint8_t prefixed = format == 1 || format == 3;
            ASSERT_EQ(peer->Load(enc.data(), uint32_t(enc.size()), 1, prefixed), SC_OK) << format;
            EXPECT_EQ(testvec::toHex(savePoint<M>(peer.p, 0)), testvec::toHex(qxy)) << format;
        }
        EXPECT_EQ(savePoint<M>(pub.p, 2).size(), B);

        for (int round = 0; round < 2; ++round) {
            Bytes hash(32 + round);
            for (auto& x : hash)
                x = uint8_t(rng.GenerateByte());
            Rel<ISignature> sig;
            ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
            ASSERT_EQ(signer->Prepare(nullptr), SC_OK);
            ASSERT_EQ(signer->Sign(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
            const Bytes r = numBytes<M>(asSig<M>(sig.p)->R()), s = numBytes<M>(asSig<M>(sig.p)->S());
            EXPECT_EQ(pub->Verify(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
            EXPECT_TRUE(c.osslVerify(qxy, hash, r, s));

            // Through the byte form, as a peer receives it.
            const Bytes wire = saveSig(sig.p);
            Rel<ISignature> got;
            ASSERT_EQ(pub->CreateSignature(got.out()), SC_OK);
            ASSERT_EQ(got->Load(wire.data(), uint32_t(wire.size()), 0, 0), SC_OK);
            EXPECT_EQ(pub->Verify(hash.data(), uint32_t(hash.size()), got.p), SC_OK);

            // Tampering with the message, r or s.
            Bytes bad = hash;
            bad[round] ^= 0x01;
            EXPECT_EQ(pub->Verify(bad.data(), uint32_t(bad.size()), sig.p), SC_MISMATCH);
            if (hash.size() > B) { // bytes past B take no part
                bad = hash;
                bad[B] ^= 0xFF;
                EXPECT_EQ(pub->Verify(bad.data(), uint32_t(bad.size()), sig.p), SC_OK);
            }
            auto* ts = asSig<M>(got.p);
            ts->R().words[0] ^= 2;
            EXPECT_EQ(pub->Verify(hash.data(), uint32_t(hash.size()), got.p), SC_MISMATCH);
            ts->R().words[0] ^= 2;
            ts->S().words[0] ^= 2;
            EXPECT_EQ(pub->Verify(hash.data(), uint32_t(hash.size()), got.p), SC_MISMATCH);
        }
    }
}

// ---- signer behaviour on the 163- and 257-bit curves

class Dstu4145Signer163 : public ::testing::Test {
protected:
    static constexpr unsigned M = 163;
    Curve<M> c;
    std::shared_ptr<TDstu4145Params<M>> dom = c.domain(false);
    SeededRng rng {42};

    IDSPrivateKey* make(IRNG* g)
    {
        IDSPrivateKey* s = createDSTU4145Signer<M>(kId, g, dom);
        EXPECT_EQ(s->Generate() == SC_OK || g == nullptr, true);
        return s;
    }
};

TEST_F(Dstu4145Signer163, HashZeroInItsLowBitsIsOne)
{
    Rel<IDSPrivateKey> s(make(&rng));
    Rel<IDSPublicKey> pub;
    ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
    const Bytes zero(32, 0), one {1};
    Rel<ISignature> a;
    ASSERT_EQ(s->CreateSignature(a.out()), SC_OK);
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    ASSERT_EQ(s->Sign(zero.data(), uint32_t(zero.size()), a.p), SC_OK);
    EXPECT_EQ(pub->Verify(one.data(), 1, a.p), SC_OK);
    EXPECT_EQ(pub->Verify(zero.data(), 0, a.p), SC_OK); // empty hash: h = 1 as well
    EXPECT_EQ(pub->Verify(zero.data(), uint32_t(zero.size()), a.p), SC_OK);

    // Only bits at or above m: cut to m bits first, the hash is zero and so signs as 1 (it
    // once gave r = 0 and no signature, and refused Bouncy Castle's).
    Bytes high(21, 0);
    high[20] = 0x08;
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    ASSERT_EQ(s->Sign(high.data(), uint32_t(high.size()), a.p), SC_OK);
    EXPECT_EQ(pub->Verify(one.data(), 1, a.p), SC_OK);
    EXPECT_EQ(pub->Verify(high.data(), uint32_t(high.size()), a.p), SC_OK);
    EXPECT_EQ(s->Sign(one.data(), 1, a.p), SC_NO_PRESIGNATURE); // used up
}

// A pre-signature from the caller is a nonce from outside: e = 0 (s = d*r gives the key
// away), e outside [1, n), Fe = 0 and a pre-signature given again are refused, and a good
// one is taken (the caller's object wiped), not copied.
TEST_F(Dstu4145Signer163, CallersPreSignatureIsChecked)
{
    Rel<IDSPrivateKey> s(make(&rng));
    Rel<IDSPublicKey> pub;
    ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
    Rel<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes h(32, 0x5A);
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    Bytes saved(42);
    uint32_t len = 42;
    ASSERT_EQ(s->GetPreSignature()->Save(saved.data(), &len), SC_OK);
    ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);

    Bytes n(21);
    std::memcpy(n.data(), c.n.words, 21);
    Bytes fe(saved.begin() + 21, saved.end());
    struct Row {
        const char* what;
        Bytes e, fe;
    };
    const Row rows[] = {
        {"the pre-signature just used", Bytes(saved.begin(), saved.begin() + 21), fe},
        {"e = 0", Bytes(21, 0), fe},
        {"e = n", n, fe},
        {"e above n", Bytes(21, 0xFF), fe},
        {"Fe = 0", Bytes {5}, Bytes(21, 0)},
    };
    for (const auto& r : rows) {
        Rel<IPreSignature> p;
        ASSERT_EQ(s->CreatePreSignature(p.out()), SC_OK);
        ASSERT_EQ(p->SetPart(0, r.e.data(), uint32_t(r.e.size())), SC_OK) << r.what;
        ASSERT_EQ(p->SetPart(1, r.fe.data(), uint32_t(r.fe.size())), SC_OK) << r.what;
        EXPECT_EQ(s->Prepare(p.p), SC_NO_PRESIGNATURE) << r.what;
        EXPECT_EQ(s->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE) << r.what;
    }

    // A fresh pre-signature made elsewhere: taken once, then the caller holds only zeros.
    Rel<IDSPrivateKey> other(make(&rng));
    ASSERT_EQ(other->Prepare(nullptr), SC_OK);
    Rel<IPreSignature> fresh;
    ASSERT_EQ(s->CreatePreSignature(fresh.out()), SC_OK);
    fresh->Assign(other->GetPreSignature());
    ASSERT_EQ(s->Prepare(fresh.p), SC_OK);
    ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);
    EXPECT_EQ(pub->Verify(h.data(), 32, sig.p), SC_OK);
    Bytes part(21, 0xEE);
    len = 21;
    ASSERT_EQ(fresh->GetPart(0, part.data(), &len), SC_OK);
    EXPECT_EQ(part, Bytes(21, 0));
    EXPECT_EQ(s->Prepare(fresh.p), SC_NO_PRESIGNATURE);
}

TEST_F(Dstu4145Signer163, PreSignatureIsSingleUseAndWiped)
{
    Rel<IDSPrivateKey> s(make(&rng));
    Rel<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes h(32, 0x5A);
    EXPECT_EQ(s->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE); // never prepared
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);
    EXPECT_EQ(s->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE);

    // After Sign the nonce is gone from the signer.
    Bytes part(21, 0xEE);
    uint32_t len = 21;
    ASSERT_EQ(s->GetPreSignature()->GetPart(0, part.data(), &len), SC_OK);
    EXPECT_EQ(part, Bytes(21, 0));
    len = 21;
    ASSERT_EQ(s->GetPreSignature()->GetPart(1, part.data(), &len), SC_OK);
    EXPECT_EQ(part, Bytes(21, 0));

    // A clone of a prepared signer is not prepared.
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    Rel<IDSPrivateKey> cl;
    ASSERT_EQ(s->Clone(cl.out()), SC_OK);
    EXPECT_EQ(cl->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE);
}

TEST_F(Dstu4145Signer163, FailingGeneratorGivesAnErrorNeverASignature)
{
    FailingRng bad;
    Rel<IDSPrivateKey> s(createDSTU4145Signer<M>(kId, &bad, dom));
    EXPECT_EQ(s->Generate(), SC_BAD_SEQUENCE);
    Bytes key(21, 0);
    key[0] = 7;
    ASSERT_EQ(s->Load(key.data(), 21, 1, 0), SC_OK);
    EXPECT_EQ(s->Prepare(nullptr), SC_BAD_SEQUENCE);
    Rel<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes h(32, 1);
    EXPECT_EQ(s->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE);

    // A generator stuck on zeros: bounded redraws, then an error.
    ConstantRng zeros(0);
    Rel<IDSPrivateKey> z(createDSTU4145Signer<M>(kId, &zeros, dom));
    EXPECT_EQ(z->Generate(), SC_REJECTED);
    ASSERT_EQ(z->Load(key.data(), 21, 1, 0), SC_OK);
    EXPECT_EQ(z->Prepare(nullptr), SC_REJECTED);
    EXPECT_EQ(z->Sign(h.data(), 32, sig.p), SC_NO_PRESIGNATURE);

    // Without a generator: a given pre-signature arms the signer, Sign still refuses.
    Rel<IDSPrivateKey> none(createDSTU4145Signer<M>(kId, nullptr, dom));
    ASSERT_EQ(none->Load(key.data(), 21, 1, 0), SC_OK);
    EXPECT_EQ(none->Generate(), SC_BAD_SEQUENCE);
    EXPECT_EQ(none->Prepare(nullptr), SC_BAD_SEQUENCE);
    Rel<IPreSignature> p;
    ASSERT_EQ(none->CreatePreSignature(p.out()), SC_OK);
    const uint8_t e = 5, fe = 7;
    ASSERT_EQ(p->SetPart(0, &e, 1), SC_OK);
    ASSERT_EQ(p->SetPart(1, &fe, 1), SC_OK);
    EXPECT_EQ(none->Prepare(p.p), SC_OK);
    EXPECT_EQ(none->Sign(h.data(), 32, sig.p), SC_BAD_SEQUENCE);
}

TEST_F(Dstu4145Signer163, KeyLoadSaveAndLimits)
{
    Rel<IDSPrivateKey> s(createDSTU4145Signer<M>(kId, &rng, dom));
    uint32_t len = 0;
    EXPECT_EQ(s->Save(nullptr, &len, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 21u);
    Bytes out(21);
    len = 21;
    EXPECT_EQ(s->Save(out.data(), &len, 0), SC_NOT_READY);
    Rel<IDSPublicKey> pub;
    EXPECT_EQ(s->GetPublicKey(pub.out()), SC_NOT_READY);

    Bytes key(21, 0);
    key[20] = 0x02; // 2^161
    EXPECT_EQ(s->Load(key.data(), 21, 1, 0), SC_OK);
    key[20] = 0x04; // 2^162: 163 bits, as many as n, refused though below n
    EXPECT_EQ(s->Load(key.data(), 21, 1, 0), SC_BAD_KEY);
    EXPECT_EQ(s->Save(out.data(), &len, 0), SC_NOT_READY);
    EXPECT_EQ(s->Load(Bytes(21, 0).data(), 21, 1, 0), SC_BAD_KEY);
    EXPECT_EQ(s->Load(Bytes(49, 1).data(), 49, 0, 0), SC_BAD_LENGTH);
    EXPECT_EQ(s->Load(Bytes(48, 1).data(), 48, 0, 0), SC_OK);
    len = 20;
    EXPECT_EQ(s->Save(out.data(), &len, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 21u);
    EXPECT_EQ(s->Load(nullptr, 0, 0, 0), SC_NULL_ARG);

    EXPECT_EQ(s->GetKeyBits(), 163u);
    EXPECT_EQ(s->GetParamCount(), 1u);
    Bytes g(43);
    len = 43;
    EXPECT_EQ(s->GetParam(0, g.data(), &len, 1), SC_OK);
    EXPECT_EQ(g[0], 0x04);
    EXPECT_EQ(s->GetParam(1, g.data(), &len, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(s->GetParam(0, g.data(), &len, 2), SC_BAD_FORMAT);
    EXPECT_EQ(s->SetParam(0, g.data(), 43, 1), SC_NOT_SUPPORTED);
    EXPECT_EQ(s->GenerateParam(0), SC_NOT_SUPPORTED);
}

TEST_F(Dstu4145Signer163, PreSignatureBytes)
{
    Rel<IDSPrivateKey> s(make(&rng));
    Rel<IPreSignature> p;
    ASSERT_EQ(s->CreatePreSignature(p.out()), SC_OK);
    EXPECT_EQ(p->GetPartCount(), 2u);
    EXPECT_EQ(p->Load(Bytes(43, 1).data(), 43), SC_NO_PRESIGNATURE);
    EXPECT_EQ(p->Load(Bytes(44, 1).data(), 44), SC_NO_PRESIGNATURE);
    const Bytes two {0x11, 0x22};
    ASSERT_EQ(p->Load(two.data(), 2), SC_OK);
    Bytes out(50, 0xFF);
    uint32_t len = 50;
    ASSERT_EQ(p->Save(out.data(), &len), SC_OK);
    EXPECT_EQ(len, 42u);
    Bytes want(50, 0);
    want[0] = 0x11;
    want[21] = 0x22;
    EXPECT_EQ(out, want);
    EXPECT_EQ(p->GetPart(2, out.data(), &len), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(p->SetPart(0, Bytes(22, 1).data(), 22), SC_BAD_LENGTH);
    EXPECT_EQ(p->SetPart(1, Bytes(48, 1).data(), 48), SC_OK);
    EXPECT_EQ(p->SetPart(1, Bytes(49, 1).data(), 49), SC_BAD_LENGTH);
}

// ---- verifier refusals

TEST_F(Dstu4145Signer163, VerifierRefusesRangeLengthAndBadPoints)
{
    Rel<IDSPrivateKey> s(make(&rng));
    Rel<IDSPublicKey> pub;
    ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
    EXPECT_EQ(pub->GetKeyBits(), 326u);
    EXPECT_EQ(pub->SetParam(0, nullptr, 0, 0), SC_NOT_SUPPORTED);
    Rel<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes h(32, 0x33);
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);
    auto* t = asSig<M>(sig.p);
    const auto r = t->R(), sv = t->S();

    struct Case {
        const char* what;
        std::function<void(TECSignature<M>*)> edit;
    };
    const TBigNum<M> n = c.n;
    TBigNum<M> nm1 = n;
    nm1.words[0] -= 1;
    const Case cases[] = {
        {"r = 0", [](auto* x) { std::memset(x->R().words, 0, sizeof(x->R().words)); }},
        {"s = 0", [](auto* x) { std::memset(x->S().words, 0, sizeof(x->S().words)); }},
        {"r = n", [&](auto* x) { x->R() = n; }},
        {"s = n", [&](auto* x) { x->S() = n; }},
        {"r with a word above the value", [](auto* x) { x->R().words[TBigNum<M>::kValueWords] = 1; }},
        {"s with a word above the value", [](auto* x) { x->S().words[TBigNum<M>::kValueWords + 1] = 1; }},
    };
    for (const auto& cs : cases) {
        t->R() = r;
        t->S() = sv;
        cs.edit(t);
        EXPECT_EQ(pub->Verify(h.data(), 32, sig.p), SC_BAD_LENGTH) << cs.what;
    }
    t->R() = nm1;
    t->S() = nm1;
    EXPECT_EQ(pub->Verify(h.data(), 32, sig.p), SC_MISMATCH); // n - 1 passes the range test

    // Halves longer than the import limit of the signature value.
    Rel<ISignature> wire;
    ASSERT_EQ(pub->CreateSignature(wire.out()), SC_OK);
    EXPECT_NE(wire->Load(Bytes(2 * 41 + 2, 1).data(), 2 * 41 + 2, 0, 0), SC_OK);

    // No key, and keys from outside.
    Rel<IDSPublicKey> empty;
    ASSERT_EQ(s->CreatePublicKey(empty.out()), SC_OK);
    EXPECT_EQ(empty->Verify(h.data(), 32, sig.p), SC_NOT_READY);
    uint32_t len = 100;
    Bytes out(100);
    EXPECT_EQ(empty->Save(out.data(), &len, 0), SC_NOT_READY);
    EXPECT_EQ(empty->Save(out.data(), &len, 4), SC_BAD_FORMAT);
    IDSPublicKey* cl0 = nullptr;
    ASSERT_EQ(empty->Clone(&cl0), SC_OK);
    EXPECT_EQ(cl0->Verify(h.data(), 32, sig.p), SC_NOT_READY);
    cl0->Release();

    Bytes q = savePoint<M>(pub.p, 0);
    Rel<IDSPublicKey> peer;
    ASSERT_EQ(s->CreatePublicKey(peer.out()), SC_OK);
    ASSERT_EQ(peer->Load(q.data(), 42, 0, 0), SC_OK);
    Bytes offCurve = q;
    offCurve[30] ^= 1;
    EXPECT_EQ(peer->Load(offCurve.data(), 42, 0, 0), SC_NO_ROOT);
    EXPECT_EQ(peer->Verify(h.data(), 32, sig.p), SC_NOT_READY); // the old key is gone
    EXPECT_EQ(peer->Load(Bytes(42, 0).data(), 42, 0, 0), SC_NO_ROOT); // infinity
    EXPECT_NE(peer->Load(Bytes(43, 1).data(), 43, 0, 0), SC_OK);
    EXPECT_EQ(peer->Load(Bytes(100, 1).data(), 100, 0, 0), SC_BAD_LENGTH);
    EXPECT_EQ(peer->Load(nullptr, 42, 0, 0), SC_NULL_ARG);

    // Q + T, T the point of order two (0, sqrt(b)): on the curve, order 2n, refused even
    // when the caller asks for no validation.
    auto T = c.G;
    std::memset(T.X.words, 0, sizeof(T.X.words));
    ASSERT_EQ(dom->GetCurve()->Decompress(&T.X, &T, 0), SC_OK);
    TAffineECPoint<M, TBigPoly<M>> Q;
    ASSERT_EQ(Q.Load(q.data(), 42, false), SC_OK);
    Q = c.osslAdd(Q, T); // our affine addition takes x = 0 for infinity
    ASSERT_EQ(dom->GetCurve()->IsOnCurveAffine(&Q), SC_OK);
    Bytes mixed(42);
    len = 42;
    ASSERT_EQ(Q.Save(mixed.data(), &len, false), SC_OK);
    EXPECT_EQ(peer->Load(mixed.data(), 42, 0, 0), SC_BAD_POINT);
    EXPECT_EQ(peer->Load(mixed.data(), 42, 1, 0), SC_BAD_POINT);

    // A clone of a loaded verifier saves the same point.
    ASSERT_EQ(peer->Load(q.data(), 42, 1, 0), SC_OK);
    Rel<IDSPublicKey> cl;
    ASSERT_EQ(peer->Clone(cl.out()), SC_OK);
    EXPECT_EQ(savePoint<M>(cl.p, 1), savePoint<M>(peer.p, 1));
}

// The threaded group and curve classes (nested OpenMP inside the verifier's two sections).
TEST(Dstu4145Threads, SignAndVerifyWithThreadedGroups)
{
    Curve<163> c;
    for (int parallel : {1, 4}) {
        auto dom = c.domain(1, parallel);
        ASSERT_TRUE(dom);
        SeededRng rng(parallel);
        Rel<IDSPrivateKey> s(createDSTU4145Signer<163>(kId, &rng, dom));
        ASSERT_EQ(s->Generate(), SC_OK);
        Bytes d(21);
        uint32_t len = 21;
        ASSERT_EQ(s->Save(d.data(), &len, 0), SC_OK);
        Rel<IDSPublicKey> pub;
        ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
        EXPECT_EQ(savePoint<163>(pub.p, 0), c.publicKey(d));
        Rel<ISignature> sig;
        ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
        const Bytes h(32, 0x42);
        ASSERT_EQ(s->Prepare(nullptr), SC_OK);
        ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);
        EXPECT_EQ(pub->Verify(h.data(), 32, sig.p), SC_OK);
    }
}

// Threads of this process (libgomp keeps the threads of its first team for the process).
int processThreads()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            n += e->d_name[0] != '.';
        ::closedir(d);
    }
    return n;
}

// Signs and verifies once on a set of the given shape; the exit code says whether the
// signature verified and how many threads the process then had.
[[noreturn]] void signVerifyAndExit(bool precompute, int parallel)
{
    Curve<163> c;
    auto dom = c.domain(precompute, parallel);
    SeededRng rng(7);
    Rel<IDSPrivateKey> s(createDSTU4145Signer<163>(kId, &rng, dom));
    Rel<IDSPublicKey> pub;
    Rel<ISignature> sig;
    const Bytes h(32, 0x5a);
    const bool ok = dom && s->Generate() == SC_OK && s->GetPublicKey(pub.out()) == SC_OK &&
                    s->CreateSignature(sig.out()) == SC_OK && s->Prepare(nullptr) == SC_OK &&
                    s->Sign(h.data(), 32, sig.p) == SC_OK && pub->Verify(h.data(), 32, sig.p) == SC_OK;
    std::exit(ok ? std::min(processThreads(), 100) : 101);
}

// A serial set signs and verifies on the calling thread alone: no OpenMP team is started.
// Each case runs in a fresh copy of this program, whose only thread is the test's; the
// two-thread set shows that a team would be seen.
TEST(Dstu4145Threads, SerialSetsVerifyOnTheCallingThreadOnly)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(signVerifyAndExit(false, 0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(signVerifyAndExit(true, 0), ::testing::ExitedWithCode(1), "");
    const auto team = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) >= 2 && WEXITSTATUS(status) <= 100; };
    EXPECT_EXIT(signVerifyAndExit(false, 1), team, "");
}

TEST(Dstu4145Domain, RefusesBadParameters)
{
    Curve<163> c;
    EXPECT_TRUE(c.domain(false));
    std::shared_ptr<TDstu4145Params<163>> p;
    EXPECT_EQ(TDSTU4145SystemParams<163>::Create(2, 0, false, p), SC_UNSUPPORTED);
    int st = 0;
    EXPECT_FALSE(c.domain(false, 3, &st));
    EXPECT_EQ(st, SC_UNSUPPORTED);
    auto G = c.G;
    G.Y.words[0] ^= 1; // off the curve
    EXPECT_FALSE(describedParams<163>(c.f, c.a, c.b, c.n, G, 2, false, 0, &st));
    EXPECT_EQ(st, SC_BAD_POINT);
    auto even = c.n;
    even.words[0] ^= 1;
    EXPECT_FALSE(describedParams<163>(c.f, c.a, c.b, even, c.G, 2, false, 0, &st));
    EXPECT_NE(st, SC_OK);
}

} // namespace

namespace {

// ---- the factory route

TEST(Dstu4145Factory, RoutesAndRefusals)
{
    SeededRng rng(7);
    struct Case {
        AlgId id;
        uint32_t bits, parallel;
        int rc;
    };
    const Case cases[] = {
        {kId, 163, 0, SC_OK},           {kId, 431, 0, SC_OK},
        {kId, 256, 0, SC_BAD_SIZE},     {kId, 0, 0, SC_BAD_SIZE},
        {0x04110021, 163, 0, SC_UNSUPPORTED}, {0x04110021, 200, 0, SC_BAD_SIZE},
        {kId, 163, 2, SC_UNSUPPORTED},  {0x03110020, 163, 0, SC_NOT_PROVIDED},
    };
    for (const auto& cs : cases) {
        IDSPrivateKey* s = reinterpret_cast<IDSPrivateKey*>(1);
        EXPECT_EQ(createDigitalSignatureCtx(cs.id, &rng, cs.bits, 0, cs.parallel, &s), cs.rc) << cs.bits;
        if (cs.rc == SC_OK) {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetKeyBits(), cs.bits);
            EXPECT_EQ(s->GetAlgId(), cs.id);
            s->Release();
        } else if (cs.rc != SC_NOT_PROVIDED) {
            EXPECT_EQ(s, nullptr);
        }
    }
    EXPECT_EQ(createDigitalSignatureCtx(kId, &rng, 163, 0, 0, nullptr), SC_NULL_ARG);
    IDSPrivateKey* s = nullptr;
    EXPECT_EQ(createDigitalSignatureCtxDSTU4145(0x04140020, &rng, 163, 0, 0, &s), SC_UNKNOWN_FAMILY);
}

TEST(Dstu4145Factory, SignerFromTheFactoryMatchesTheCurveOfTheStandard)
{
    // The factory's built-in 163-bit curve is the published one: same Q as OpenSSL on it.
    Curve<163> c;
    SeededRng rng(9);
    Rel<IDSPrivateKey> s;
    ASSERT_EQ(createDigitalSignatureCtx(kId, &rng, 163, 0, 0, s.out()), SC_OK);
    ASSERT_EQ(s->Generate(), SC_OK);
    Bytes d(21);
    uint32_t len = 21;
    ASSERT_EQ(s->Save(d.data(), &len, 0), SC_OK);
    Rel<IDSPublicKey> pub;
    ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
    EXPECT_EQ(savePoint<163>(pub.p, 0), c.publicKey(d));
    Rel<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes h(32, 9);
    ASSERT_EQ(s->Prepare(nullptr), SC_OK);
    ASSERT_EQ(s->Sign(h.data(), 32, sig.p), SC_OK);
    EXPECT_EQ(pub->Verify(h.data(), 32, sig.p), SC_OK);
    // A clone shares the parameters and verifies alike after the signer is gone.
    Rel<IDSPublicKey> cl;
    ASSERT_EQ(pub->Clone(cl.out()), SC_OK);
    s.p->Release();
    s.p = nullptr;
    EXPECT_EQ(cl->Verify(h.data(), 32, sig.p), SC_OK);
}

// ---- the factory route from common parameters

// The built-in curve of degree M described value by value, as the engine describes a
// curve that OpenSSL hands it (exponents, big-endian numbers, x and y apart).
template <unsigned M>
ICommonSystemParams* describedCurve(AlgId id, int32_t parallel = 0)
{
    const SECCommonSystemParams& row = *TDSTU4145SystemParams<M>::BuiltInRow();
    ICommonSystemParams* cp = nullptr;
    EXPECT_EQ(createCommonSystemParams(id, int32_t(M), &cp), SC_OK);
    cp->SetParallelType(parallel);
    std::vector<uint32_t> e;
    for (uint32_t i = row.modulusLen * 8; i-- > 1;)
        if ((row.modulus[i / 8] >> (i % 8)) & 1)
            e.push_back(i);
    e.resize(4, 0);
    auto word = [&](uint32_t type, uint32_t v) {
        const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        EXPECT_EQ(cp->SetSpecParam(type, b, 4, EC_CP_FMT_GF_IRR), SC_OK);
    };
    for (uint32_t i = 0; i < 4; ++i)
        word(EC_CP_SPEC_PARAM_BASE_MODULE_M + i, e[i]);
    auto big = [&](uint32_t type, const uint8_t* le, uint32_t len, uint32_t fmt) {
        Bytes v(le, le + len);
        std::reverse(v.begin(), v.end());
        EXPECT_EQ(cp->SetSpecParam(type, v.data(), len, fmt), SC_OK);
    };
    big(EC_CP_SPEC_PARAM_GROUP_ORDER, row.n, row.nLen, EC_CP_FMT_GF_IRR);
    big(EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gx, row.gxLen, EC_CP_FMT_ECP_COORD_X);
    big(EC_CP_SPEC_PARAM_GROUP_GENERATOR, row.gy, row.gyLen, EC_CP_FMT_ECP_COORD_Y);
    word(EC_CP_SPEC_PARAM_COFACTOR, row.cofactor);
    word(EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(row.a));
    big(EC_CP_SPEC_PARAM_CURVE_PARAM_B, row.b, row.bLen, EC_CP_FMT_EC_B);
    return cp;
}

TEST(Dstu4145Factory, FromCommonParametersRoutesAndRefusals)
{
    SeededRng rng(5);
    ICommonSystemParams* cp = describedCurve<163>(kId);
    struct Case {
        AlgId id;
        int rc;
    } cases[] = {{kId, SC_OK},
                 {0x04160020, SC_OK}, // family 22: generic reduction
                 {0x04110021, SC_UNSUPPORTED},
                 {0x04130020, SC_UNSUPPORTED},   // family 19 is ECDSA / EC-GDSA only
                 {0x042A0020, SC_UNKNOWN_FAMILY},
                 {0x03110020, SC_NOT_PROVIDED}};
    for (const auto& c : cases) {
        IDSPrivateKey* s = nullptr;
        EXPECT_EQ(createDigitalSignatureCtxEx(c.id, &rng, cp, &s), c.rc) << std::hex << c.id;
        EXPECT_EQ(s != nullptr, c.rc == SC_OK);
        if (s != nullptr)
            s->Release();
    }
    IDSPrivateKey* s = nullptr;
    EXPECT_EQ(createDigitalSignatureCtxEx(kId, &rng, nullptr, &s), SC_NULL_ARG);
    EXPECT_EQ(createDigitalSignatureCtxEx(kId, &rng, cp, nullptr), SC_NULL_ARG);
    cp->Release();
    // A size outside the ten.
    ASSERT_EQ(createCommonSystemParams(kId, 162, &cp), SC_OK);
    EXPECT_EQ(createDigitalSignatureCtxEx(kId, &rng, cp, &s), SC_BAD_SIZE);
    cp->Release();
    // A description that is no curve: refused with the set's status, no signer.
    cp = describedCurve<163>(kId);
    const uint8_t two[4] = {2, 0, 0, 0};
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, two, 4, 0), SC_OK);
    const uint8_t badY[1] = {1};
    ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, badY, 1, EC_CP_FMT_ECP_COORD_Y), SC_OK);
    EXPECT_EQ(createDigitalSignatureCtxEx(kId, &rng, cp, &s), SC_BAD_POINT);
    EXPECT_EQ(s, nullptr);
    cp->Release();
}

// A described copy of the 431-bit curve: precompute is forced on in the caller's object, and
// keys and signatures are those of the built-in set.
TEST(Dstu4145Factory, DescribedCurveEqualsBuiltIn)
{
    ICommonSystemParams* cp = describedCurve<431>(kId);
    EXPECT_FALSE(cp->GetPrecompute());
    SeededRng r1(3), r2(3);
    Rel<IDSPrivateKey> described, builtIn;
    ASSERT_EQ(createDigitalSignatureCtxEx(kId, &r1, cp, described.out()), SC_OK);
    EXPECT_TRUE(cp->GetPrecompute());
    cp->Release();
    ASSERT_EQ(createDigitalSignatureCtx(kId, &r2, 431, 0, 0, builtIn.out()), SC_OK);
    ASSERT_EQ(described->Generate(), SC_OK);
    ASSERT_EQ(builtIn->Generate(), SC_OK);
    Rel<IDSPublicKey> p1, p2;
    ASSERT_EQ(described->GetPublicKey(p1.out()), SC_OK);
    ASSERT_EQ(builtIn->GetPublicKey(p2.out()), SC_OK);
    EXPECT_EQ(savePoint<431>(p1.p, 0), savePoint<431>(p2.p, 0));
    Rel<ISignature> sig;
    ASSERT_EQ(described->CreateSignature(sig.out()), SC_OK);
    const Bytes h(48, 0x5A);
    ASSERT_EQ(described->Prepare(nullptr), SC_OK);
    ASSERT_EQ(described->Sign(h.data(), 48, sig.p), SC_OK);
    EXPECT_EQ(p2->Verify(h.data(), 48, sig.p), SC_OK);
}

} // namespace
