// The party template over a stand-in for the parameter objects (the signature module's
// DSTU 4145 domain): agreement of the schemes and the peer-point checks on curves with
// cofactors 2 and 4.
#include "keyagreement/ecka_party.h"
#include "keyagreement/tests/dstu_stand_in.h"
#include "keyagreement/tests/kas_test_rng.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kastest;

template <unsigned M, class Traits>
using Party = TECKASParty<M, TBigPoly<M>, TDstuStandIn<M>, IEllipticCurveEquation<M, TBigPoly<M>>, Traits>;

template <class P>
struct Releaser {
    void operator()(P* p) const
    {
        if (p)
            p->Release();
    }
};
using PartyPtr = std::unique_ptr<IKASPrivateKey, Releaser<IKASPrivateKey>>;
using KeyPtr = std::unique_ptr<IKASPublicKey, Releaser<IKASPublicKey>>;

// The party's public key, reloaded as x||y into a key made by `into` (as a peer gets it).
KeyPtr transfer(IKASPrivateKey* from, IKASPrivateKey* into)
{
    IKASPublicKey* pub = nullptr;
    EXPECT_EQ(from->GetPublicKey(&pub), SC_OK);
    KeyPtr own(pub);
    uint8_t buf[300];
    uint32_t len = sizeof(buf);
    EXPECT_EQ(pub->Save(buf, &len, 0), SC_OK);
    IKASPublicKey* peer = nullptr;
    EXPECT_EQ(into->CreatePublicKey(&peer), SC_OK);
    EXPECT_EQ(peer->Load(buf, len, 0, 0), SC_OK);
    return KeyPtr(peer);
}

std::vector<uint8_t> secret(IKASPrivateKey* p, uint32_t format)
{
    std::vector<uint8_t> out(400);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(p->GetSharedSecret(format, out.data(), &len), SC_OK) << "format " << format;
    out.resize(len);
    return out;
}

template <unsigned M>
void dh1Agrees(std::shared_ptr<TDstuStandIn<M>> params)
{
    SeededRng rng(M);
    PartyPtr a(Party<M, KasTraitsDH1>::Create(0x06110040, &rng, params));
    PartyPtr b(Party<M, KasTraitsDH1>::Create(0x06110040, &rng, params));
    ASSERT_EQ(a->Generate(), SC_OK);
    ASSERT_EQ(b->Generate(), SC_OK);
    KeyPtr ab = transfer(b.get(), a.get());
    KeyPtr ba = transfer(a.get(), b.get());
    ASSERT_EQ(a->ComputeKey(ab.get()), SC_OK);
    ASSERT_EQ(b->ComputeKey(ba.get()), SC_OK);
    for (uint32_t f = 0; f <= 4; ++f)
        EXPECT_EQ(secret(a.get(), f), secret(b.get(), f));
}

TEST(EckaStandIn, Dh1AgreesWithCofactorTwoAndFour)
{
    dh1Agrees<163>(dstu163());
    dh1Agrees<173>(dstu173());
}

TEST(EckaStandIn, SmallSubgroupAndOffCurvePeersAreRefused)
{
    auto params = dstu163();
    SeededRng rng(5);
    PartyPtr a(Party<163, KasTraitsDH1>::Create(0x06110040, &rng, params));
    ASSERT_EQ(a->Generate(), SC_OK);
    IKASPublicKey* k = nullptr;
    ASSERT_EQ(a->CreatePublicKey(&k), SC_OK);
    KeyPtr peer(k);
    // An empty encoding decodes to (0, sqrt b), the point of order 2.
    const uint8_t dummy = 0;
    ASSERT_EQ(peer->Load(&dummy, 0, 0, 0), SC_OK);
    EXPECT_EQ(a->ComputeKey(peer.get()), SC_BAD_POINT);
    uint8_t out[64];
    uint32_t len = sizeof(out);
    EXPECT_EQ(a->GetSharedSecret(0, out, &len), SC_NOT_READY);
    // A full point off the curve loads without validation but is not used.
    uint8_t xy[42];
    for (unsigned i = 0; i < sizeof(xy); ++i)
        xy[i] = uint8_t(i + 1);
    xy[20] = 0;
    xy[41] = 0;
    ASSERT_EQ(peer->Load(xy, sizeof(xy), 0, 0), SC_OK);
    EXPECT_EQ(a->ComputeKey(peer.get()), SC_NO_ROOT);
}

template <class Traits>
void twoKeyAgrees(uint32_t offset)
{
    auto params = dstu173();
    SeededRng rng(99);
    PartyPtr a(Party<173, Traits>::Create(0x06110000 | Traits::kScheme, &rng, params));
    PartyPtr b(Party<173, Traits>::Create(0x06110000 | Traits::kScheme, &rng, params));
    ASSERT_EQ(a->Generate(), SC_OK);
    ASSERT_EQ(b->Generate(), SC_OK);
    IKASPrivateKey* ea = nullptr;
    IKASPrivateKey* eb = nullptr;
    ASSERT_EQ(a->CreatePrivateKey(&ea), SC_OK);
    ASSERT_EQ(b->CreatePrivateKey(&eb), SC_OK);
    PartyPtr eA(ea), eB(eb);
    ASSERT_EQ(ea->Generate(), SC_OK);
    ASSERT_EQ(eb->Generate(), SC_OK);
    KeyPtr wb = transfer(b.get(), a.get()), vb = transfer(eb, a.get());
    KeyPtr wa = transfer(a.get(), b.get()), va = transfer(ea, b.get());
    ASSERT_EQ(a->ComputeKeyEx(ea, nullptr, wb.get(), vb.get()), SC_OK);
    ASSERT_EQ(b->ComputeKeyEx(eb, nullptr, wa.get(), va.get()), SC_OK);
    for (uint32_t f = 0; f < 5; ++f)
        EXPECT_EQ(secret(a.get(), f), secret(b.get(), f + offset));
}

TEST(EckaStandIn, TwoKeySchemesAgree)
{
    twoKeyAgrees<KasTraitsDH2>(0);
    twoKeyAgrees<KasTraitsDH2U>(5);
}

TEST(EckaStandIn, EguAgrees)
{
    auto params = dstu173();
    SeededRng rng(7);
    PartyPtr ini(Party<173, KasTraitsEGUInitiator>::Create(0x06110043, &rng, params));
    PartyPtr res(Party<173, KasTraitsEGUResponder>::Create(0x06110044, &rng, params));
    ASSERT_EQ(ini->Generate(), SC_OK);
    ASSERT_EQ(res->Generate(), SC_OK);
    IKASPrivateKey* e = nullptr;
    ASSERT_EQ(ini->CreatePrivateKey(&e), SC_OK);
    PartyPtr eph(e);
    ASSERT_EQ(e->Generate(), SC_OK);
    KeyPtr w = transfer(res.get(), ini.get());
    KeyPtr v = transfer(e, res.get());
    ASSERT_EQ(ini->ComputeKeyEx(e, nullptr, w.get(), nullptr), SC_OK);
    ASSERT_EQ(res->ComputeKeyEx(nullptr, nullptr, nullptr, v.get()), SC_OK);
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(secret(ini.get(), f), secret(res.get(), f));
}

} // namespace

namespace {

template <class Traits>
void mqvPairAgrees()
{
    auto params = dstu173();
    SeededRng rng(11);
    PartyPtr a(Party<173, Traits>::Create(0x06110000 | Traits::kScheme, &rng, params));
    PartyPtr b(Party<173, Traits>::Create(0x06110000 | Traits::kScheme, &rng, params));
    ASSERT_EQ(a->Generate(), SC_OK);
    ASSERT_EQ(b->Generate(), SC_OK);
    IKASPrivateKey *ea = nullptr, *eb = nullptr;
    ASSERT_EQ(a->CreatePrivateKey(&ea), SC_OK);
    ASSERT_EQ(b->CreatePrivateKey(&eb), SC_OK);
    PartyPtr eA(ea), eB(eb);
    ASSERT_EQ(ea->Generate(), SC_OK);
    ASSERT_EQ(eb->Generate(), SC_OK);
    KeyPtr va = transfer(ea, a.get()), vb = transfer(eb, b.get());
    KeyPtr wb = transfer(b.get(), a.get()), vbA = transfer(eb, a.get());
    KeyPtr wa = transfer(a.get(), b.get()), vaB = transfer(ea, b.get());
    ASSERT_EQ(a->ComputeKeyEx(ea, va.get(), wb.get(), vbA.get()), SC_OK);
    ASSERT_EQ(b->ComputeKeyEx(eb, vb.get(), wa.get(), vaB.get()), SC_OK);
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(secret(a.get(), f), secret(b.get(), f));
}

TEST(EckaStandIn, MqvPartiesAgree)
{
    mqvPairAgrees<KasTraitsMQV1>();
    mqvPairAgrees<KasTraitsMQV2U>();
    // MQV1U: the responder has only its static pair.
    auto params = dstu173();
    SeededRng rng(12);
    PartyPtr ini(Party<173, KasTraitsMQV1UInitiator>::Create(0x06110046, &rng, params));
    PartyPtr res(Party<173, KasTraitsMQV1UResponder>::Create(0x06110047, &rng, params));
    ASSERT_EQ(ini->Generate(), SC_OK);
    ASSERT_EQ(res->Generate(), SC_OK);
    IKASPrivateKey* e = nullptr;
    ASSERT_EQ(ini->CreatePrivateKey(&e), SC_OK);
    PartyPtr eph(e);
    ASSERT_EQ(e->Generate(), SC_OK);
    KeyPtr v = transfer(e, ini.get()), w = transfer(res.get(), ini.get());
    KeyPtr ownW = transfer(res.get(), res.get()), u = transfer(ini.get(), res.get()), vR = transfer(e, res.get());
    ASSERT_EQ(ini->ComputeKeyEx(e, v.get(), w.get(), nullptr), SC_OK);
    ASSERT_EQ(res->ComputeKeyEx(nullptr, ownW.get(), u.get(), vR.get()), SC_OK);
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(secret(ini.get(), f), secret(res.get(), f));
}

} // namespace
