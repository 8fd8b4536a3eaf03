#pragma once
// Shared set-up of the key-agreement tests: every curve row the factories serve, parties
// made through createKeyAgreementCtx, OpenSSL's group of the same curve (named, or explicit
// from the built-in row for the DSTU 4145 curves, which OpenSSL does not name), and byte
// conversions between our little-endian forms and OpenSSL's big-endian ones.
#include "common/status.h"
#include "ec/ecparams_tables.h"
#include "keyagreement/ikas.h"
#include "support/fake_rng.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace kastest {

using SeededRng = testrng::SeededRng<>;
using testrng::FailingRng;

struct Row {
    const char* name;
    uint8_t family;
    uint32_t bits;   // the factory's size argument
    int nid;         // OpenSSL's named group, 0 for DSTU 4145
    int dstuIndex;   // row of kDstu4145Rows, -1 otherwise
    uint32_t cofactor;
};

inline void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

inline const std::vector<Row>& allRows()
{
    static const std::vector<Row> v = {
        {"dstu163", 17, 163, 0, 0, 2},   {"dstu167", 17, 167, 0, 1, 2},   {"dstu173", 17, 173, 0, 2, 4},
        {"dstu179", 17, 179, 0, 3, 2},   {"dstu191", 17, 191, 0, 4, 2},   {"dstu233", 17, 233, 0, 5, 2},
        {"dstu257", 17, 257, 0, 6, 4},   {"dstu307", 17, 307, 0, 7, 2},   {"dstu367", 17, 367, 0, 8, 2},
        {"dstu431", 17, 431, 0, 9, 2},
        {"B163", 19, 163, NID_sect163r2, -1, 2}, {"B233", 19, 233, NID_sect233r1, -1, 2},
        {"B283", 19, 283, NID_sect283r1, -1, 2}, {"B409", 19, 409, NID_sect409r1, -1, 2},
        {"B571", 19, 571, NID_sect571r1, -1, 2},
        {"P192", 20, 192, NID_X9_62_prime192v1, -1, 1}, {"P224", 20, 224, NID_secp224r1, -1, 1},
        {"P256", 20, 256, NID_X9_62_prime256v1, -1, 1}, {"P384", 20, 384, NID_secp384r1, -1, 1},
        {"P521", 20, 521, NID_secp521r1, -1, 1},
        {"bp160t1", 21, 160, NID_brainpoolP160t1, -1, 1}, {"bp192t1", 21, 192, NID_brainpoolP192t1, -1, 1},
        {"bp224t1", 21, 224, NID_brainpoolP224t1, -1, 1}, {"bp256t1", 21, 256, NID_brainpoolP256t1, -1, 1},
        {"bp320t1", 21, 320, NID_brainpoolP320t1, -1, 1}, {"bp384t1", 21, 384, NID_brainpoolP384t1, -1, 1},
        {"bp512t1", 21, 512, NID_brainpoolP512t1, -1, 1},
        {"bp160r1", 38, 160, NID_brainpoolP160r1, -1, 1}, {"bp192r1", 38, 192, NID_brainpoolP192r1, -1, 1},
        {"bp224r1", 38, 224, NID_brainpoolP224r1, -1, 1}, {"bp256r1", 38, 256, NID_brainpoolP256r1, -1, 1},
        {"bp320r1", 38, 320, NID_brainpoolP320r1, -1, 1}, {"bp384r1", 38, 384, NID_brainpoolP384r1, -1, 1},
        {"bp512r1", 38, 512, NID_brainpoolP512r1, -1, 1},
        {"secp192k1", 39, 192, NID_secp192k1, -1, 1}, {"secp224k1", 39, 224, NID_secp224k1, -1, 1},
        {"secp256k1", 39, 256, NID_secp256k1, -1, 1},
    };
    return v;
}

inline const Row& rowNamed(const std::string& name)
{
    for (const auto& r : allRows())
        if (name == r.name)
            return r;
    throw std::runtime_error("no row " + name);
}

inline AlgId kasId(const Row& r, uint8_t scheme) { return (AlgId(0x06) << 24) | (AlgId(r.family) << 16) | scheme; }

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

inline SeededRng& testRng()
{
    static SeededRng rng(20261217);
    return rng;
}

inline PartyPtr makeParty(const Row& r, uint8_t scheme)
{
    IKASPrivateKey* p = nullptr;
    const int rc = createKeyAgreementCtx(kasId(r, scheme), &testRng(), r.bits, 0, 0, &p);
    EXPECT_EQ(rc, SC_OK) << r.name << " scheme " << int(scheme);
    return PartyPtr(p);
}

// Byte length of a coordinate of the party's instance.
inline uint32_t coordBytes(IKASPrivateKey* p) { return (p->GetKeyBits() + 7) / 8; }

// The party's public key, reloaded as x||y into a key made by `into`, as a peer gets it.
inline KeyPtr transfer(IKASPrivateKey* from, IKASPrivateKey* into)
{
    IKASPublicKey* pub = nullptr;
    EXPECT_EQ(from->GetPublicKey(&pub), SC_OK);
    KeyPtr own(pub);
    uint8_t buf[300];
    uint32_t len = sizeof(buf);
    EXPECT_EQ(pub->Save(buf, &len, 0), SC_OK);
    IKASPublicKey* peer = nullptr;
    EXPECT_EQ(into->CreatePublicKey(&peer), SC_OK);
    EXPECT_EQ(peer->Load(buf, len, 1, 0), SC_OK);
    return KeyPtr(peer);
}

inline KeyPtr loadPeer(IKASPrivateKey* into, const std::vector<uint8_t>& xy, uint8_t validate = 1)
{
    IKASPublicKey* peer = nullptr;
    EXPECT_EQ(into->CreatePublicKey(&peer), SC_OK);
    EXPECT_EQ(peer->Load(xy.data(), uint32_t(xy.size()), validate, 0), SC_OK);
    return KeyPtr(peer);
}

inline std::vector<uint8_t> secret(IKASPrivateKey* p, uint32_t format)
{
    std::vector<uint8_t> out(400);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(p->GetSharedSecret(format, out.data(), &len), SC_OK) << "format " << format;
    out.resize(len);
    return out;
}

// ---- OpenSSL side ----

struct SslFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, SslFree>;
using Pt = std::unique_ptr<EC_POINT, SslFree>;
using Grp = std::unique_ptr<EC_GROUP, SslFree>;
using Ctx = std::unique_ptr<BN_CTX, SslFree>;

inline Bn bnLE(const uint8_t* p, size_t n) { return Bn(BN_lebin2bn(p, int(n), nullptr)); }
inline Bn bnLE(const std::vector<uint8_t>& v) { return bnLE(v.data(), v.size()); }
inline std::vector<uint8_t> le(const BIGNUM* b, size_t len)
{
    std::vector<uint8_t> out(len);
    BN_bn2lebinpad(b, out.data(), int(len));
    return out;
}
inline Bn bnHex(const char* hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

inline Grp sslGroup(const Row& r)
{
    if (r.nid != 0)
        return Grp(EC_GROUP_new_by_curve_name(r.nid));
    const SECCommonSystemParams& d = kDstu4145Rows[r.dstuIndex];
    Ctx ctx(BN_CTX_new());
    Bn p = bnLE(d.modulus, d.modulusLen), a(BN_new()), b = bnLE(d.b, d.bLen);
    BN_set_word(a.get(), uint32_t(d.a));
    Grp g(EC_GROUP_new_curve_GF2m(p.get(), a.get(), b.get(), ctx.get()));
    Pt G(EC_POINT_new(g.get()));
    Bn gx = bnLE(d.gx, d.gxLen), gy = bnLE(d.gy, d.gyLen), n = bnLE(d.n, d.nLen), h(BN_new());
    BN_set_word(h.get(), d.cofactor);
    EC_POINT_set_affine_coordinates(g.get(), G.get(), gx.get(), gy.get(), ctx.get());
    EC_GROUP_set_generator(g.get(), G.get(), n.get(), h.get());
    return g;
}

// x||y, little-endian, L bytes each.
inline std::vector<uint8_t> pointXY(const EC_GROUP* g, const EC_POINT* P, size_t L)
{
    Bn x(BN_new()), y(BN_new());
    EC_POINT_get_affine_coordinates(g, P, x.get(), y.get(), nullptr);
    auto out = le(x.get(), L);
    auto yy = le(y.get(), L);
    out.insert(out.end(), yy.begin(), yy.end());
    return out;
}

inline Pt pointFromXY(const EC_GROUP* g, const std::vector<uint8_t>& xy)
{
    const size_t L = xy.size() / 2;
    Bn x = bnLE(xy.data(), L), y = bnLE(xy.data() + L, L);
    Pt P(EC_POINT_new(g));
    EXPECT_EQ(EC_POINT_set_affine_coordinates(g, P.get(), x.get(), y.get(), nullptr), 1);
    return P;
}

// The party's private key as an OpenSSL number (Save writes it little-endian).
inline Bn privateKey(IKASPrivateKey* p)
{
    uint8_t buf[200];
    uint32_t len = sizeof(buf);
    EXPECT_EQ(p->Save(buf, &len), SC_OK);
    return bnLE(buf, len);
}

inline std::vector<uint8_t> publicXY(IKASPrivateKey* p)
{
    IKASPublicKey* pub = nullptr;
    EXPECT_EQ(p->GetPublicKey(&pub), SC_OK);
    KeyPtr k(pub);
    std::vector<uint8_t> out(300);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(pub->Save(out.data(), &len, 0), SC_OK);
    out.resize(len);
    return out;
}

inline void setFlag(IKASPrivateKey* p, uint32_t type, uint32_t value)
{
    ASSERT_EQ(p->SetParam(type, reinterpret_cast<const uint8_t*>(&value), 4, 0), SC_OK);
}

} // namespace kastest
