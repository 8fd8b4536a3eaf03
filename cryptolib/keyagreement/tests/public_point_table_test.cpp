// One table of hostile public-key encodings (SEC 1 forms and the DSTU 4145 one-number form,
// each broken the way the standards' length and range rules forbid) through every kind of
// object that takes a public point from outside: the ECDSA and DSTU 4145 verifiers and the
// key-agreement public keys. All of them answer alike, through the one strict loader.
// Regression rows: a trailing byte was ignored and a short one-number DSTU key passed when
// its top byte was zero (the verifiers had loaders of their own).
#include "keyagreement/tests/kas_support.h"
#include "signature/isignature.h"

#include <functional>

namespace {

using namespace kastest;

// An object that loads a public point: validate and prefixed as the interfaces take them.
struct Loader {
    std::string name;
    std::function<int(const std::vector<uint8_t>&, uint8_t prefixed)> load;
    std::function<std::vector<uint8_t>(uint32_t format)> save; // a valid key's encodings
};

template <class P>
struct Rel {
    P* p = nullptr;
    ~Rel()
    {
        if (p)
            p->Release();
    }
};

// A verifier of the signature factory, with the public key of d = 0x1234567.
Loader verifierLoader(const std::string& name, AlgId id, uint32_t bits)
{
    auto signer = std::make_shared<Rel<IDSPrivateKey>>();
    EXPECT_EQ(createDigitalSignatureCtx(id, &testRng(), bits, 0, 0, &signer->p), SC_OK) << name;
    const uint8_t d[4] = {0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ(signer->p->Load(d, 4, 0, 0), SC_OK) << name;
    auto own = std::make_shared<Rel<IDSPublicKey>>();
    EXPECT_EQ(signer->p->GetPublicKey(&own->p), SC_OK) << name;
    auto fresh = std::make_shared<Rel<IDSPublicKey>>();
    EXPECT_EQ(signer->p->CreatePublicKey(&fresh->p), SC_OK) << name;
    return {name,
            [signer, fresh](const std::vector<uint8_t>& b, uint8_t prefixed) {
                return fresh->p->Load(b.data(), uint32_t(b.size()), 1, prefixed);
            },
            [own](uint32_t format) {
                std::vector<uint8_t> out(300);
                uint32_t len = uint32_t(out.size());
                EXPECT_EQ(own->p->Save(out.data(), &len, format), SC_OK) << format;
                out.resize(len);
                return out;
            }};
}

// A key-agreement public key of a DH1 party.
Loader kasLoader(const Row& r)
{
    auto party = std::make_shared<PartyPtr>(makeParty(r, 0x40));
    const uint8_t d[4] = {0x67, 0x45, 0x23, 0x01};
    EXPECT_EQ((*party)->Load(d, 4, 0), SC_OK);
    IKASPublicKey* own = nullptr;
    EXPECT_EQ((*party)->GetPublicKey(&own), SC_OK);
    auto ownKey = std::make_shared<KeyPtr>(own);
    IKASPublicKey* fresh = nullptr;
    EXPECT_EQ((*party)->CreatePublicKey(&fresh), SC_OK);
    auto freshKey = std::make_shared<KeyPtr>(fresh);
    return {std::string("key agreement ") + r.name,
            [party, freshKey](const std::vector<uint8_t>& b, uint8_t prefixed) {
                return (*freshKey)->Load(b.data(), uint32_t(b.size()), 1, prefixed);
            },
            [ownKey](uint32_t format) {
                std::vector<uint8_t> out(300);
                uint32_t len = uint32_t(out.size());
                EXPECT_EQ((*ownKey)->Save(out.data(), &len, format), SC_OK) << format;
                out.resize(len);
                return out;
            }};
}

struct Hostile {
    std::string what;
    std::vector<uint8_t> bytes;
    uint8_t prefixed;
    int expected;
};

// The table for one curve: the encodings of a valid key, then each broken once.
std::vector<Hostile> hostileRows(const Loader& l, const Row& r)
{
    const uint32_t L = (r.bits + 7) / 8;
    const auto xy = l.save(0), sec = l.save(1), packed = l.save(2), comp = l.save(3);
    auto plus = [](std::vector<uint8_t> v, uint8_t b) {
        v.push_back(b);
        return v;
    };
    auto less = [](std::vector<uint8_t> v) {
        v.pop_back();
        return v;
    };
    std::vector<Hostile> rows = {
        {"x||y", xy, 0, SC_OK},
        {"04||x||y", sec, 1, SC_OK},
        {"one-number form", packed, 0, SC_OK},
        {"02/03||x", comp, 1, SC_OK},
        {"x||y with a trailing zero byte", plus(xy, 0), 0, SC_BAD_LENGTH},
        {"x||y with a trailing byte", plus(xy, 0x5A), 0, SC_BAD_LENGTH},
        {"x||y a byte short", less(xy), 0, SC_BAD_LENGTH},
        {"04||x||y with a trailing byte", plus(sec, 0), 1, SC_BAD_LENGTH},
        {"04||x||y a byte short", less(sec), 1, SC_BAD_LENGTH},
        {"02/03||x with a trailing byte", plus(comp, 0), 1, SC_BAD_LENGTH},
        {"02/03||x a byte short", less(comp), 1, SC_BAD_LENGTH},
        {"one-number form a byte short", less(packed), 0, SC_BAD_LENGTH},
        {"one-number form with a trailing zero byte", plus(packed, 0), 0, SC_BAD_LENGTH},
        {"prefix 05", [&] { auto v = sec; v[0] = 5; return v; }(), 1, SC_BAD_LENGTH},
        {"infinity as zeros", std::vector<uint8_t>(2 * L, 0), 0, SC_NO_ROOT},
        {"off the curve", [&] { auto v = xy; v[L] ^= 1; return v; }(), 0, SC_NO_ROOT},
    };
    // A coordinate not reduced: x + p on a prime curve, a bit at degree m on a binary one.
    Grp g = sslGroup(r);
    auto unreduced = xy;
    if (r.family == 17 || r.family == 19) {
        unreduced[r.bits / 8] |= uint8_t(1u << (r.bits % 8));
    } else {
        Bn p(BN_new()), x = bnLE(xy.data(), L);
        EC_GROUP_get_curve(g.get(), p.get(), nullptr, nullptr, nullptr);
        BN_add(x.get(), x.get(), p.get());
        if (BN_num_bytes(x.get()) <= int(L)) {
            const auto xl = le(x.get(), L);
            std::copy(xl.begin(), xl.end(), unreduced.begin());
        }
    }
    if (unreduced != xy)
        rows.push_back({"coordinate not reduced", unreduced, 0, SC_BAD_POINT});
    if (r.cofactor > 1) {
        // Small subgroup: T = (0, sqrt b) of order 2, and G + T of order 2n.
        Ctx ctx(BN_CTX_new());
        Pt T(EC_POINT_new(g.get()));
        Bn zero(BN_new());
        BN_zero(zero.get());
        EXPECT_EQ(EC_POINT_set_compressed_coordinates(g.get(), T.get(), zero.get(), 0, ctx.get()), 1);
        Pt S(EC_POINT_new(g.get()));
        EC_POINT_add(g.get(), S.get(), EC_GROUP_get0_generator(g.get()), T.get(), ctx.get());
        rows.push_back({"point of order 2", pointXY(g.get(), T.get(), L), 0, SC_BAD_POINT});
        rows.push_back({"point of order 2n", pointXY(g.get(), S.get(), L), 0, SC_BAD_POINT});
    }
    return rows;
}

TEST(PublicPointTable, EveryLoaderRefusesTheSameHostileEncodings)
{
    struct Target {
        const char* row;
        Loader loader;
    };
    const Target targets[] = {
        {"P256", verifierLoader("ECDSA P-256", makeAlgId(ALGCAT_SIGNATURE, ALGFAM_FIPS_PRIME, 0, ALG_ECDSA), 256)},
        {"B163", verifierLoader("ECDSA B-163", makeAlgId(ALGCAT_SIGNATURE, ALGFAM_FIPS_BINARY, 0, ALG_ECDSA), 163)},
        {"dstu163", verifierLoader("DSTU 4145 m = 163", ALGID_DSTU41452002_UA, 163)},
        {"dstu257", verifierLoader("DSTU 4145 m = 257", ALGID_DSTU41452002_UA, 257)},
        {"P256", kasLoader(rowNamed("P256"))},
        {"dstu163", kasLoader(rowNamed("dstu163"))},
        {"secp256k1", kasLoader(rowNamed("secp256k1"))},
    };
    for (const auto& t : targets) {
        const Row& r = rowNamed(t.row);
        for (const auto& h : hostileRows(t.loader, r)) {
            EXPECT_EQ(t.loader.load(h.bytes, h.prefixed), h.expected) << t.loader.name << ": " << h.what;
        }
    }
}

// secp224k1's numbers are 225 bits wide over a 224-bit field. We write x||y with 28-byte
// halves, as a peer (OpenSSL) does; keys written before with 29-byte halves (a zero byte
// on top of each) still load. Nothing in between is taken.
TEST(PublicPointTable, Secp224k1WritesTheFieldLengthAndLoadsTheOldForm)
{
    const Row& r = rowNamed("secp224k1");
    Loader l = kasLoader(r);
    const auto ours = l.save(0);
    ASSERT_EQ(ours.size(), 56u);
    EXPECT_EQ(l.save(1).size(), 57u);
    EXPECT_EQ(l.save(3).size(), 29u);
    std::vector<uint8_t> old(58, 0);
    std::copy_n(ours.begin(), 28, old.begin());
    std::copy_n(ours.begin() + 28, 28, old.begin() + 29);
    EXPECT_EQ(l.load(ours, 0), SC_OK);
    EXPECT_EQ(l.load(old, 0), SC_OK);
    std::vector<uint8_t> between = ours;
    between.push_back(0);
    EXPECT_EQ(l.load(between, 0), SC_BAD_LENGTH);
    const auto prefixed = [](const std::vector<uint8_t>& xy) {
        std::vector<uint8_t> v(1 + xy.size(), 4);
        std::copy(xy.begin(), xy.end(), v.begin() + 1);
        return v;
    };
    EXPECT_EQ(l.load(prefixed(ours), 1), SC_OK);
    EXPECT_EQ(l.load(prefixed(old), 1), SC_OK);
}

} // namespace
