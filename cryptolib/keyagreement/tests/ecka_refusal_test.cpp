// A computation is all or nothing: after a successful agreement, every way of refusing the
// next one leaves no secret to hand out, for every party class and every family of party
// (Weierstrass, DSTU 4145, X25519, X448). Also the DSTU key rule of DH1, which belongs to
// the DSTU 4145 curves only.
#include "edwards/xdh.h"
#include "keyagreement/tests/kas_support.h"

#include <cstring>
#include <functional>

namespace {

using namespace kastest;

// One class of party with everything a computation of it needs, made on `r`.
struct Agreement {
    uint8_t scheme;
    PartyPtr self, ephemeral, peer, peerEphemeral;
    KeyPtr ownV, peerW, peerV;

    // The class's own call with these arguments (null where the class takes none).
    int compute(IKASPrivateKey* eph, IKASPublicKey* own, IKASPublicKey* w, IKASPublicKey* v)
    {
        if (scheme == 0x40)
            return self->ComputeKey(w);
        return self->ComputeKeyEx(eph, own, w, v);
    }
    int good() { return compute(ephemeral.get(), ownV.get(), peerW.get(), peerV.get()); }
};

// The peer scheme that answers `scheme`.
uint8_t peerScheme(uint8_t scheme)
{
    return scheme == 0x43 ? 0x44 : scheme == 0x44 ? 0x43 : scheme == 0x46 ? 0x47 : scheme == 0x47 ? 0x46 : scheme;
}

Agreement makeAgreement(const Row& r, uint8_t scheme)
{
    Agreement s;
    s.scheme = scheme;
    s.self = makeParty(r, scheme);
    s.peer = makeParty(r, peerScheme(scheme));
    EXPECT_EQ(s.self->Generate(), SC_OK);
    EXPECT_EQ(s.peer->Generate(), SC_OK);
    IKASPrivateKey* e = nullptr;
    const bool selfEphemeral = scheme != 0x40 && scheme != 0x44 && scheme != 0x47;
    if (selfEphemeral) {
        EXPECT_EQ(s.self->CreatePrivateKey(&e), SC_OK);
        s.ephemeral.reset(e);
        EXPECT_EQ(e->Generate(), SC_OK);
    }
    // The peer's ephemeral party, or for the responders the initiator's.
    IKASPrivateKey* maker = scheme == 0x44 || scheme == 0x47 ? s.peer.get() : s.self.get();
    if (scheme != 0x40) {
        EXPECT_EQ(maker->CreatePrivateKey(&e), SC_OK);
        s.peerEphemeral.reset(e);
        EXPECT_EQ(e->Generate(), SC_OK);
    }
    s.peerW = transfer(s.peer.get(), s.self.get());
    if (s.peerEphemeral)
        s.peerV = transfer(s.peerEphemeral.get(), s.self.get());
    if (scheme >= 0x45)
        s.ownV = scheme == 0x47 ? transfer(s.self.get(), s.self.get()) : transfer(s.ephemeral.get(), s.self.get());
    return s;
}

bool usesEphemeral(uint8_t s) { return s != 0x40 && s != 0x44 && s != 0x47; }
// Which peer keys the class reads: EGU's responder only the ephemeral one, EGU's and
// MQV1U's initiators only the static one.
bool usesPeerStatic(uint8_t s) { return s != 0x44; }
bool usesPeerEphemeral(uint8_t s) { return s != 0x40 && s != 0x43 && s != 0x46; }

TEST(EckaTransactional, EveryRefusalForgetsThePreviousSecret)
{
    const Row& r = rowNamed("dstu163"); // cofactor 2: a point of order 2 exists
    Grp g = sslGroup(r);
    Ctx ctx(BN_CTX_new());
    const uint32_t L = 21;
    Pt T(EC_POINT_new(g.get()));
    Bn zero(BN_new());
    BN_zero(zero.get());
    ASSERT_EQ(EC_POINT_set_compressed_coordinates(g.get(), T.get(), zero.get(), 0, ctx.get()), 1);
    const auto order2 = pointXY(g.get(), T.get(), L);
    auto offCurve = pointXY(g.get(), EC_GROUP_get0_generator(g.get()), L);
    offCurve[L] ^= 1;

    for (uint8_t scheme = 0x40; scheme <= 0x48; ++scheme) {
        Agreement s = makeAgreement(r, scheme);
        // Bad peers, loaded without validation as a careless caller would.
        std::vector<std::pair<const char*, KeyPtr>> badKeys;
        for (const auto& [what, xy] : {std::pair{"order 2", order2}, std::pair{"off the curve", offCurve}}) {
            IKASPublicKey* k = nullptr;
            ASSERT_EQ(s.self->CreatePublicKey(&k), SC_OK);
            ASSERT_EQ(k->Load(xy.data(), uint32_t(xy.size()), 0, 0), SC_OK);
            badKeys.emplace_back(what, KeyPtr(k));
        }
        IKASPublicKey* unset = nullptr;
        ASSERT_EQ(s.self->CreatePublicKey(&unset), SC_OK);
        badKeys.emplace_back("unset key", KeyPtr(unset));
        PartyPtr big = makeParty(rowNamed("dstu431"), 0x40);
        ASSERT_EQ(big->Generate(), SC_OK);
        IKASPublicKey* other = nullptr;
        ASSERT_EQ(big->GetPublicKey(&other), SC_OK);
        badKeys.emplace_back("key of another size", KeyPtr(other));

        // A party of another class, and one of this class without a key.
        PartyPtr wrongClass = makeParty(r, scheme == 0x41 ? 0x42 : 0x41);
        ASSERT_EQ(wrongClass->Generate(), SC_OK);
        IKASPrivateKey* e = nullptr;
        PartyPtr keyless;
        if (usesEphemeral(scheme)) {
            ASSERT_EQ(s.self->CreatePrivateKey(&e), SC_OK);
            keyless.reset(e);
        }

        std::vector<std::pair<std::string, std::function<int()>>> refusals;
        refusals.emplace_back("null peers", [&] { return s.compute(s.ephemeral.get(), s.ownV.get(), nullptr, nullptr); });
        for (auto& [what, key] : badKeys) {
            IKASPublicKey* k = key.get();
            if (usesPeerStatic(scheme))
                refusals.emplace_back(std::string("peer static: ") + what,
                                      [&s, k] { return s.compute(s.ephemeral.get(), s.ownV.get(), k, s.peerV.get()); });
            if (usesPeerEphemeral(scheme))
                refusals.emplace_back(std::string("peer ephemeral: ") + what,
                                      [&s, k] { return s.compute(s.ephemeral.get(), s.ownV.get(), s.peerW.get(), k); });
            if (s.ownV)
                refusals.emplace_back(std::string("own ephemeral: ") + what,
                                      [&s, k] { return s.compute(s.ephemeral.get(), k, s.peerW.get(), s.peerV.get()); });
        }
        if (usesEphemeral(scheme)) {
            refusals.emplace_back("null ephemeral", [&] { return s.compute(nullptr, s.ownV.get(), s.peerW.get(), s.peerV.get()); });
            refusals.emplace_back("keyless ephemeral",
                                  [&] { return s.compute(keyless.get(), s.ownV.get(), s.peerW.get(), s.peerV.get()); });
            refusals.emplace_back("ephemeral of another class",
                                  [&] { return s.compute(wrongClass.get(), s.ownV.get(), s.peerW.get(), s.peerV.get()); });
        }
        // The call of the other kind, which this class does not provide.
        refusals.emplace_back("other entry point", [&] {
            return scheme == 0x40 ? s.self->ComputeKeyEx(nullptr, nullptr, s.peerW.get(), nullptr)
                                  : s.self->ComputeKey(s.peerW.get());
        });

        for (auto& [what, refuse] : refusals) {
            SCOPED_TRACE("scheme " + std::to_string(scheme) + ", " + what);
            ASSERT_EQ(s.good(), SC_OK);
            uint8_t out[200];
            uint32_t len = sizeof(out);
            ASSERT_EQ(s.self->GetSharedSecret(0, out, &len), SC_OK);
            const int rc = refuse();
            EXPECT_NE(rc, SC_OK);
            for (uint32_t f = 0; f < (scheme == 0x41 || scheme == 0x42 ? 10u : 4u); ++f) {
                std::memset(out, 0xA5, sizeof(out));
                len = sizeof(out);
                EXPECT_EQ(s.self->GetSharedSecret(f, out, &len), SC_NOT_READY) << "format " << f;
                EXPECT_EQ(len, sizeof(out)) << "format " << f;
                for (uint8_t b : out)
                    ASSERT_EQ(b, 0xA5) << "format " << f;
            }
        }
    }
}

// One party of each family, made through the generic factory.
struct Family {
    const char* name;
    AlgId id;
    uint32_t bits;
    uint32_t formats;          // the GetSharedSecret formats the class knows: 0 .. formats - 1
    std::vector<uint8_t> low;  // a public key of small order, loaded without validation
};

const std::vector<Family>& families()
{
    static const std::vector<Family> v = {
        {"P-256", kasId(rowNamed("P256"), 0x40), 256, 5, {}},
        {"DSTU 4145-163", kasId(rowNamed("dstu163"), 0x40), 163, 5, {}},
        {"X25519", ALGID_EDCKAS_DH1, 255, 1, std::vector<uint8_t>(32, 0)},
        {"X448", ALGID_EDCKAS_DH1, 448, 4, std::vector<uint8_t>(56, 0)},
        {"P-224", kasId(rowNamed("P224"), 0x40), 224, 5, {}}, // x||y as long as an X448 u
    };
    return v;
}

PartyPtr familyParty(const Family& f)
{
    IKASPrivateKey* p = nullptr;
    EXPECT_EQ(createKeyAgreementCtx(f.id, &testRng(), f.bits, 0, 0, &p), SC_OK) << f.name;
    PartyPtr party(p);
    EXPECT_EQ(party->Generate(), SC_OK) << f.name;
    return party;
}

TEST(KasTransactional, EveryFamilyForgetsThePreviousSecretOnEveryRefusal)
{
    for (const Family& f : families()) {
        PartyPtr self = familyParty(f), peer = familyParty(f);
        KeyPtr good = transfer(peer.get(), self.get());

        std::vector<std::pair<std::string, KeyPtr>> badKeys;
        IKASPublicKey* unset = nullptr;
        ASSERT_EQ(self->CreatePublicKey(&unset), SC_OK);
        badKeys.emplace_back("key never loaded", KeyPtr(unset));
        if (!f.low.empty()) {
            IKASPublicKey* k = nullptr;
            ASSERT_EQ(self->CreatePublicKey(&k), SC_OK);
            ASSERT_EQ(k->Load(f.low.data(), uint32_t(f.low.size()), 0, 0), SC_OK);
            badKeys.emplace_back("point of small order", KeyPtr(k));
        }
        // Public-key objects of every other family and size, each loaded by its own party.
        for (const Family& o : families()) {
            if (&o == &f)
                continue;
            PartyPtr other = familyParty(o);
            IKASPublicKey* k = nullptr;
            ASSERT_EQ(other->GetPublicKey(&k), SC_OK) << o.name;
            badKeys.emplace_back(std::string("key of ") + o.name, KeyPtr(k));
        }

        std::vector<std::pair<std::string, std::function<int()>>> refusals;
        refusals.emplace_back("null peer", [&] { return self->ComputeKey(nullptr); });
        refusals.emplace_back("the other entry point",
                              [&] { return self->ComputeKeyEx(nullptr, nullptr, good.get(), nullptr); });
        for (auto& [what, key] : badKeys)
            refusals.emplace_back(what, [&self, k = key.get()] { return self->ComputeKey(k); });

        for (auto& [what, refuse] : refusals) {
            SCOPED_TRACE(std::string(f.name) + ", " + what);
            ASSERT_EQ(self->ComputeKey(good.get()), SC_OK);
            uint8_t out[200];
            uint32_t len = sizeof(out);
            ASSERT_EQ(self->GetSharedSecret(0, out, &len), SC_OK);
            EXPECT_NE(refuse(), SC_OK);
            for (uint32_t format = 0; format < f.formats; ++format) {
                std::memset(out, 0xA5, sizeof(out));
                len = sizeof(out);
                EXPECT_EQ(self->GetSharedSecret(format, out, &len), SC_NOT_READY) << "format " << format;
                EXPECT_EQ(len, sizeof(out)) << "format " << format;
                for (uint8_t b : out)
                    ASSERT_EQ(b, 0xA5) << "format " << format;
            }
        }
        // The party agrees again afterwards, with the same secret on both sides.
        KeyPtr mine = transfer(self.get(), peer.get());
        ASSERT_EQ(self->ComputeKey(good.get()), SC_OK);
        ASSERT_EQ(peer->ComputeKey(mine.get()), SC_OK);
        EXPECT_EQ(secret(self.get(), 0), secret(peer.get(), 0)) << f.name;
    }
}

// The DSTU key rule (d below 2^(bitlen(n) - 1)) holds on the DSTU 4145 curves only; on
// P-256 the key form is on by default as well but every d in [1, n) is a key.
TEST(EckaPrivateKey, DstuKeyRuleOnlyOnDstuCurves)
{
    Grp g = sslGroup(rowNamed("P256"));
    auto n = le(EC_GROUP_get0_order(g.get()), 32);
    n[0] -= 1;
    for (uint8_t scheme : {uint8_t(0x40), uint8_t(0x45), uint8_t(0x46)}) {
        PartyPtr p = makeParty(rowNamed("P256"), scheme);
        setFlag(p.get(), 3, 1); // the DSTU key form, DH1's default
        EXPECT_EQ(p->Load(n.data(), 32, 1), SC_OK) << int(scheme);
    }
    // A key at the top of the range agrees with its peer.
    PartyPtr dh1 = makeParty(rowNamed("P256"), 0x40);
    ASSERT_EQ(dh1->Load(n.data(), 32, 1), SC_OK);
    PartyPtr peer = makeParty(rowNamed("P256"), 0x40);
    ASSERT_EQ(peer->Generate(), SC_OK);
    KeyPtr pk = transfer(peer.get(), dh1.get()), mine = transfer(dh1.get(), peer.get());
    ASSERT_EQ(dh1->ComputeKey(pk.get()), SC_OK);
    ASSERT_EQ(peer->ComputeKey(mine.get()), SC_OK);
    EXPECT_EQ(secret(dh1.get(), 0), secret(peer.get(), 0));
    // On a DSTU curve the rule stays: 2^(bitlen(n) - 1) is refused, one less is a key.
    PartyPtr dstu = makeParty(rowNamed("dstu257"), 0x40);
    std::vector<uint8_t> top(33, 0);
    top[31] = 0x80; // n has 256 bits
    EXPECT_EQ(dstu->Load(top.data(), 33, 1), SC_BAD_KEY);
    top[31] = 0x7F;
    top[0] = 0xFF;
    EXPECT_EQ(dstu->Load(top.data(), 33, 1), SC_OK);
}

} // namespace
