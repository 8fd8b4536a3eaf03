// The ECDSA and EC-GDSA key objects through the signature factory: RFC 6979 known answers
// with the nonce fed through the test generator, both directions against OpenSSL's ECDSA on
// every routed curve (and on the binary Koblitz curves K-163 .. K-571 over domains built from
// OpenSSL's own parameters), EC-GDSA against OpenSSL's point and modular arithmetic, and the
// interface's refusals.
#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include "signature/ecdsa.h"

#include "common/algid.h"
#include "ec/params/commonparams.h"
#include "rng/simple_rng.h"
#include "support/fake_rng.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using MtRng = testrng::SeededRng<>;
using testrng::FailingRng;

// The deleters are types without state, so the smart pointers built on them need no function
// pointer handed in and can be members with plain initialisers.
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct KeyFree {
    void operator()(EC_KEY* k) const { EC_KEY_free(k); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// Holds one reference to an interface object and gives it back with Release() on destruction. This
// keeps the many early returns of the ASSERT macros from leaking objects.
template <class T>
struct Owned {
    T* p = nullptr;
    Owned() = default;
    // The source is emptied, so that the reference is given back once. p256Signer relies on this
    // to return its signer by value.
    Owned(Owned&& o) noexcept : p(o.p) { o.p = nullptr; }
    // A copy would call Release() a second time for a reference that was taken once.
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned()
    {
        if (p != nullptr)
            p->Release();
    }
    // The address a factory writes its result to. Use it only while `p` is null: a pointer already
    // held would be overwritten without being released.
    T** out() { return &p; }
    T* operator->() const { return p; }
};

Bn bnHex(const char* hex)
{
    // BN_hex2bn allocates the number itself when it finds a null pointer here, and the Bn then
    // takes ownership.
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return Bn(b);
}

Bn bnLe(const Bytes& le)
{
    return Bn(BN_lebin2bn(le.data(), int(le.size()), nullptr));
}

// Pads with zero bytes at the end, so the value 1 with len = 4 becomes 01 00 00 00. The number has
// to fit into `len` bytes, as the result of the conversion is not checked.
Bytes leOf(const BIGNUM* b, size_t len)
{
    Bytes out(len);
    BN_bn2lebinpad(b, out.data(), int(len));
    return out;
}

// Digests are made big-endian for OpenSSL and passed little-endian to the key objects; this
// converts between the two and leaves the caller's copy alone.
Bytes reversed(Bytes v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

Bytes sha256(const std::string& m)
{
    Bytes d(32);
    SHA256(reinterpret_cast<const uint8_t*>(m.data()), m.size(), d.data());
    return d;
}

// r and s of a signature value as numbers (big-endian export, halves of equal length).
std::pair<Bn, Bn> sigValues(const ISignature* sig)
{
    // Roomy for every curve used here: the largest halves, at 571 bits, take 72 bytes each and 144
    // together.
    Bytes out(512);
    uint32_t len = uint32_t(out.size());
    // Format 2 is the fixed-length big-endian form. When the export fails two freshly made numbers
    // are returned, never null, so callers can compare them and fail there without a crash.
    if (sig->SaveEx(out.data(), &len, 2) != SC_OK)
        return {Bn(BN_new()), Bn(BN_new())};
    // The halves have equal length with leading zeros kept, so the middle of the buffer is always
    // the border between r and s.
    const int h = int(len / 2);
    return {Bn(BN_bin2bn(out.data(), h, nullptr)), Bn(BN_bin2bn(out.data() + h, h, nullptr))};
}

// A signature value of the key's size loaded from OpenSSL's r and s.
int loadSig(ISignature* sig, const BIGNUM* r, const BIGNUM* s, uint32_t elementBytes)
{
    // Both numbers are right-aligned in fields of `elementBytes`. Without the padding, an r that
    // happens to start with a zero byte would shift the border between the halves.
    Bytes in(2 * elementBytes);
    BN_bn2binpad(r, in.data(), int(elementBytes));
    BN_bn2binpad(s, in.data() + elementBytes, int(elementBytes));
    return sig->LoadEx(in.data(), uint32_t(in.size()), 2);
}

AlgId sigId(uint8_t family, uint8_t alg)
{
    return makeAlgId(ALGCAT_SIGNATURE, family, 0, alg);
}

// Ties one route of the factory, chosen by family and bit size, to the OpenSSL curve that must
// behave in the same way.
struct RoutedCurve {
    const char* name;
    uint8_t family;
    uint32_t bits;
    int nid;
    bool gdsa; // the plain factory makes EC-GDSA signers here
};

// The order matters: the public key format test picks entries 2, 5 and 25 by position, which are
// P256, B163 and secp224k1.
const RoutedCurve kRouted[] = {
    {"P192", ALGFAM_FIPS_PRIME, 192, NID_X9_62_prime192v1, true},
    {"P224", ALGFAM_FIPS_PRIME, 224, NID_secp224r1, true},
    {"P256", ALGFAM_FIPS_PRIME, 256, NID_X9_62_prime256v1, true},
    {"P384", ALGFAM_FIPS_PRIME, 384, NID_secp384r1, true},
    {"P521", ALGFAM_FIPS_PRIME, 521, NID_secp521r1, true},
    {"B163", ALGFAM_FIPS_BINARY, 163, NID_sect163r2, false},
    {"B233", ALGFAM_FIPS_BINARY, 233, NID_sect233r1, false},
    {"B283", ALGFAM_FIPS_BINARY, 283, NID_sect283r1, false},
    {"B409", ALGFAM_FIPS_BINARY, 409, NID_sect409r1, false},
    {"B571", ALGFAM_FIPS_BINARY, 571, NID_sect571r1, false},
    {"bp160r1", ALGFAM_BRAINPOOL_R1, 160, NID_brainpoolP160r1, true},
    {"bp192r1", ALGFAM_BRAINPOOL_R1, 192, NID_brainpoolP192r1, true},
    {"bp224r1", ALGFAM_BRAINPOOL_R1, 224, NID_brainpoolP224r1, true},
    {"bp256r1", ALGFAM_BRAINPOOL_R1, 256, NID_brainpoolP256r1, true},
    {"bp320r1", ALGFAM_BRAINPOOL_R1, 320, NID_brainpoolP320r1, true},
    {"bp384r1", ALGFAM_BRAINPOOL_R1, 384, NID_brainpoolP384r1, true},
    {"bp512r1", ALGFAM_BRAINPOOL_R1, 512, NID_brainpoolP512r1, true},
    {"bp160t1", ALGFAM_BRAINPOOL_T1, 160, NID_brainpoolP160t1, true},
    {"bp192t1", ALGFAM_BRAINPOOL_T1, 192, NID_brainpoolP192t1, true},
    {"bp224t1", ALGFAM_BRAINPOOL_T1, 224, NID_brainpoolP224t1, true},
    {"bp256t1", ALGFAM_BRAINPOOL_T1, 256, NID_brainpoolP256t1, true},
    {"bp320t1", ALGFAM_BRAINPOOL_T1, 320, NID_brainpoolP320t1, true},
    {"bp384t1", ALGFAM_BRAINPOOL_T1, 384, NID_brainpoolP384t1, true},
    {"bp512t1", ALGFAM_BRAINPOOL_T1, 512, NID_brainpoolP512t1, true},
    {"secp192k1", ALGFAM_SEC2_KOBLITZ, 192, NID_secp192k1, false},
    {"secp224k1", ALGFAM_SEC2_KOBLITZ, 224, NID_secp224k1, false},
    {"secp256k1", ALGFAM_SEC2_KOBLITZ, 256, NID_secp256k1, false},
};

// OpenSSL's view of one curve and of a key pair on it.
struct Peer {
    std::unique_ptr<EC_GROUP, GroupFree> group;
    std::unique_ptr<BN_CTX, CtxFree> ctx {BN_CTX_new()};
    Bn n {BN_new()};
    uint32_t coordBytes = 0;

    // The order is copied into `n`, because get0 returns a pointer that belongs to the group. An
    // unknown nid would leave the group null, so only curves this OpenSSL knows may be passed.
    explicit Peer(int nid) : group(EC_GROUP_new_by_curve_name(nid))
    {
        BN_copy(n.get(), EC_GROUP_get0_order(group.get()));
        // The degree is the bit size of the field, not of the order: 163 gives 21 bytes and 521
        // gives 66.
        coordBytes = uint32_t((EC_GROUP_get_degree(group.get()) + 7) / 8);
    }

    // 0x04 || x || y with little-endian coordinates of E bytes each.
    Bytes leUncompressed(const EC_POINT* P, uint32_t E) const
    {
        Bn x(BN_new()), y(BN_new());
        EC_POINT_get_affine_coordinates(group.get(), P, x.get(), y.get(), ctx.get());
        Bytes out {0x04};
        // Both coordinates are padded to E bytes, so that the encoding has the fixed length 1 + 2E
        // even when a coordinate is small.
        const Bytes xl = leOf(x.get(), E), yl = leOf(y.get(), E);
        out.insert(out.end(), xl.begin(), xl.end());
        out.insert(out.end(), yl.begin(), yl.end());
        return out;
    }

    std::unique_ptr<EC_POINT, PointFree> fromLeUncompressed(const Bytes& enc, uint32_t E) const
    {
        // Reads x from byte 1 and y from byte 1 + E. The prefix byte is skipped without a look,
        // and `enc` must hold at least 1 + 2E bytes.
        std::unique_ptr<EC_POINT, PointFree> P(EC_POINT_new(group.get()));
        const Bn x = bnLe(Bytes(enc.begin() + 1, enc.begin() + 1 + E));
        const Bn y = bnLe(Bytes(enc.begin() + 1 + E, enc.begin() + 1 + 2 * E));
        EC_POINT_set_affine_coordinates(group.get(), P.get(), x.get(), y.get(), ctx.get());
        return P;
    }

    // e = leftmost bitlen(n) bits of the big-endian digest, mod n.
    Bn hashInteger(const Bytes& be) const
    {
        Bn e(BN_bin2bn(be.data(), int(be.size()), nullptr));
        const int bits = BN_num_bits(n.get());
        // A 32-byte digest on B163 has 256 bits and n has 163, so 93 bits are shifted out. A
        // digest no longer than n is left whole.
        if (int(8 * be.size()) > bits)
            BN_rshift(e.get(), e.get(), int(8 * be.size()) - bits);
        // The kept bits can still form a number of n or more, hence the reduction after the shift.
        BN_nnmod(e.get(), e.get(), n.get(), ctx.get());
        return e;
    }
};

// The private key of a signer as a number, and its public key through GetPublicKey.
Bn savedKey(IDSPrivateKey* signer)
{
    // Save sets `len` to the bytes written, and the buffer is cut to that length before it is read
    // as a little-endian number. Left uncut, it would carry its unused tail along.
    Bytes d(200);
    uint32_t len = uint32_t(d.size());
    EXPECT_EQ(signer->Save(d.data(), &len, 0), SC_OK);
    d.resize(len);
    return bnLe(d);
}

Bytes publicKey(IDSPrivateKey* signer, uint32_t format)
{
    Owned<IDSPublicKey> pub;
    EXPECT_EQ(signer->GetPublicKey(pub.out()), SC_OK);
    // The EXPECT above does not stop the function, so a missing key must be caught before it is
    // dereferenced. The empty result then fails the callers' comparisons.
    if (pub.p == nullptr)
        return {};
    Bytes out(400);
    uint32_t len = uint32_t(out.size());
    // The format decides the layout: 0 is x and y alone, 1 puts the byte 0x04 in front, and both
    // are little-endian.
    EXPECT_EQ(pub->Save(out.data(), &len, format), SC_OK);
    out.resize(len);
    return out;
}

// ECDSA both ways with OpenSSL over the signer's curve: d*G matches, our signatures pass
// ECDSA_do_verify, OpenSSL's (ECDSA_do_sign_ex) pass our verifier loaded from OpenSSL's point.
void ecdsaBothWays(IDSPrivateKey* signer, int nid, const char* name, std::mt19937_64& rnd)
{
    SCOPED_TRACE(name);
    Peer peer(nid);
    // The field's element length, as OpenSSL writes it (secp224k1's numbers are 225 bits
    // wide here, its coordinates 28 bytes).
    const uint32_t E = (EC_GROUP_get_degree(peer.group.get()) + 7) / 8;
    // Scalars (and signature halves) at the order's length.
    const uint32_t S = (signer->GetKeyBits() + 7) / 8;
    // The key comes from the signer's own generator and is then exported, so that OpenSSL works
    // with the same d. The later steps depend on this order.
    ASSERT_EQ(signer->Generate(), SC_OK);
    const Bn d = savedKey(signer);
    std::unique_ptr<EC_KEY, KeyFree> key(EC_KEY_new());
    ASSERT_EQ(EC_KEY_set_group(key.get(), peer.group.get()), 1);
    ASSERT_EQ(EC_KEY_set_private_key(key.get(), d.get()), 1);
    const Bytes ours = publicKey(signer, 1);
    // Guards the decoding that follows, which reads 1 + 2E bytes. On secp224k1 that is 57 bytes,
    // although the order's length S is 29.
    ASSERT_EQ(ours.size(), 1 + 2 * size_t(E));
    auto Q = peer.fromLeUncompressed(ours, E);
    ASSERT_EQ(EC_KEY_set_public_key(key.get(), Q.get()), 1);
    // OpenSSL recomputes d*G and compares it with our point, so that both coordinates are checked.
    // A wrong Q stops the test before any signature is judged.
    ASSERT_EQ(EC_KEY_check_key(key.get()), 1) << "our d*G is OpenSSL's public key";

    // A verifier that knows the key only from OpenSSL's encoding of it.
    Owned<IDSPublicKey> pub;
    // CreatePublicKey gives an object without a key. Loading it from OpenSSL's bytes, and not from
    // the signer, also puts the import path under test.
    ASSERT_EQ(signer->CreatePublicKey(pub.out()), SC_OK);
    const Bytes enc = peer.leUncompressed(EC_KEY_get0_public_key(key.get()), E);
    ASSERT_EQ(pub->Load(enc.data(), uint32_t(enc.size()), 1, 1), SC_OK);

    // Digests shorter than, as long as and longer than n.
    for (size_t len : {size_t(20), size_t(S), size_t(64)}) {
        Bytes be(len);
        // Filled byte by byte from the seeded `rnd`, so the digests are the same on every run
        // although OpenSSL's own nonces are not.
        for (auto& b : be)
            b = uint8_t(rnd());
        const Bytes le = reversed(be);
        Owned<ISignature> sig;
        // The signer makes the signature object, which gives it the size its numbers need; Sign
        // then fills it.
        ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
        ASSERT_EQ(signer->Sign(le.data(), uint32_t(len), sig.p), SC_OK);
        auto [r, s] = sigValues(sig.p);
        ECDSA_SIG* osig = ECDSA_SIG_new();
        // Ownership of r and s passes to `osig`, which frees them along with itself. They must not
        // be read through the Bn variables afterwards.
        ECDSA_SIG_set0(osig, r.release(), s.release());
        EXPECT_EQ(ECDSA_do_verify(be.data(), int(len), osig, key.get()), 1) << "len " << len;
        ECDSA_SIG_free(osig);

        BIGNUM *kinv = nullptr, *rp = nullptr;
        // One precomputed nonce per signature: `kinv` and `rp` are used once and wiped at once, as
        // a repeated nonce would give the key away.
        ASSERT_EQ(ECDSA_sign_setup(key.get(), peer.ctx.get(), &kinv, &rp), 1);
        ECDSA_SIG* theirs = ECDSA_do_sign_ex(be.data(), int(len), kinv, rp, key.get());
        BN_clear_free(kinv);
        BN_clear_free(rp);
        ASSERT_NE(theirs, nullptr);
        Owned<ISignature> tsig;
        ASSERT_EQ(pub->CreateSignature(tsig.out()), SC_OK);
        // Scalars are padded to S bytes, not to the coordinate length E: on secp224k1 a half takes
        // 29 bytes. The pointers from get0 belong to `theirs`, which is why it is freed only after
        // this call.
        ASSERT_EQ(loadSig(tsig.p, ECDSA_SIG_get0_r(theirs), ECDSA_SIG_get0_s(theirs), S), SC_OK);
        ECDSA_SIG_free(theirs);
        EXPECT_EQ(pub->Verify(le.data(), uint32_t(len), tsig.p), SC_OK) << "len " << len;
        Bytes bad = le;
        bad[len - 1] ^= 0x01; // the top byte of the digest always takes part
        // The exact code matters: a well-formed signature that does not fit the digest is a
        // mismatch, not a length or key error.
        EXPECT_EQ(pub->Verify(bad.data(), uint32_t(len), tsig.p), SC_MISMATCH) << "len " << len;
    }
}

// EC-GDSA recomputed with OpenSSL: Q = d^-1 G, r = x(kG) mod n, s = (k r - e) d mod n for a
// nonce k fed through the test generator.
using SignerMaker = std::function<IDSPrivateKey*(IRNG*)>;

// `signer` supplies the public key and the signature objects, while `make` builds further signers
// of the same kind over a generator of the test's choice. That is how a known nonce gets in
// without touching the signer's own generator.
void ecgdsaReference(IDSPrivateKey* signer, const SignerMaker& make, int nid, const char* name,
                     std::mt19937_64& rnd)
{
    SCOPED_TRACE(name);
    Peer peer(nid);
    const uint32_t E = peer.coordBytes;
    BN_CTX* ctx = peer.ctx.get();
    const BIGNUM* n = peer.n.get();
    const uint32_t keyBytes = (signer->GetKeyBits() + 7) / 8;
    Bn d(BN_new()), k(BN_new());
    // BN_rand_range draws from OpenSSL's own generator, so d and k change from run to run, unlike
    // the digests. Adding 1 moves the range to [1, n], and the reduction turns n into 0.
    BN_rand_range(d.get(), n);
    BN_add_word(d.get(), 1);
    BN_mod(d.get(), d.get(), n, ctx);
    BN_rand_range(k.get(), n);
    // Neither number may be zero: d has to be inverted, and k = 0 has no affine x. The chance of
    // such a draw is negligible, and the round is then dropped.
    if (BN_is_zero(k.get()) || BN_is_zero(d.get()))
        return;
    // Padded to the key's byte length, so a d with leading zero bytes still loads as a full-length
    // key.
    const Bytes dLe = leOf(d.get(), keyBytes);
    ASSERT_EQ(signer->Load(dLe.data(), uint32_t(dLe.size()), 1, 0), SC_OK);

    // n is prime and d is not 0, so the inverse exists.
    Bn dInv(BN_mod_inverse(nullptr, d.get(), n, ctx));
    std::unique_ptr<EC_POINT, PointFree> Q(EC_POINT_new(peer.group.get()));
    EC_POINT_mul(peer.group.get(), Q.get(), dInv.get(), nullptr, nullptr, ctx);
    // Compares the whole encoding, that is the prefix and both coordinates, so a point with the
    // wrong sign of y would not pass.
    EXPECT_EQ(publicKey(signer, 1), peer.leUncompressed(Q.get(), E)) << "Q = d^-1 G";

    // The last length is longer than the order and forces a cut: with a 256-bit key it is 35
    // bytes, so 280 - 256 = 24 bits go.
    for (size_t len : {size_t(20), size_t(E), size_t(keyBytes + 3)}) {
        Bytes be(len);
        for (auto& b : be)
            b = uint8_t(rnd());
        const Bytes le = reversed(be);
        const Bytes kLe = leOf(k.get(), keyBytes);
        // A new generator for each digest, because one signature uses up the bytes of k. The
        // repeated k is intended here: r stays the same and s follows e alone.
        CTestRand rng(0);
        ASSERT_EQ(rng.Init(kLe.data(), uint32_t(kLe.size())), SC_OK);
        // The same key in a signer whose generator hands out k.
        Owned<ISignature> sig;
        ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
        // The maker returns a bare pointer with one reference, given back by the explicit
        // Release() below while `rng`, which this signer draws from, still exists.
        IDSPrivateKey* s2 = make(&rng);
        ASSERT_NE(s2, nullptr);
        ASSERT_EQ(s2->Load(dLe.data(), uint32_t(dLe.size()), 1, 0), SC_OK);
        // Writes into an object made by the other signer, which is accepted because both work on
        // the same curve and size.
        ASSERT_EQ(s2->Sign(le.data(), uint32_t(len), sig.p), SC_OK);
        s2->Release();
        // Exactly the prepared bytes were drawn, so the k of the reference computation is the
        // nonce the signer used.
        EXPECT_EQ(rng.ShortRequests(), 0u);

        std::unique_ptr<EC_POINT, PointFree> R(EC_POINT_new(peer.group.get()));
        EC_POINT_mul(peer.group.get(), R.get(), k.get(), nullptr, nullptr, ctx);
        Bn x(BN_new()), r(BN_new()), s(BN_new());
        EC_POINT_get_affine_coordinates(peer.group.get(), R.get(), x.get(), nullptr, ctx);
        // The field can be larger than the group order, so x has to be reduced mod n to become r.
        BN_nnmod(r.get(), x.get(), n, ctx);
        const Bn e = peer.hashInteger(be);
        // Builds (k*r - e)*d in three reduced steps. The digest enters through `hashInteger`,
        // which cuts it to n's length independently of the signer.
        BN_mod_mul(s.get(), k.get(), r.get(), n, ctx);
        BN_mod_sub(s.get(), s.get(), e.get(), n, ctx);
        BN_mod_mul(s.get(), s.get(), d.get(), n, ctx);
        auto [gr, gs] = sigValues(sig.p);
        EXPECT_EQ(BN_cmp(gr.get(), r.get()), 0) << "len " << len;
        EXPECT_EQ(BN_cmp(gs.get(), s.get()), 0) << "len " << len;

        Owned<IDSPublicKey> pub;
        ASSERT_EQ(signer->GetPublicKey(pub.out()), SC_OK);
        EXPECT_EQ(pub->Verify(le.data(), uint32_t(len), sig.p), SC_OK);
        Bytes bad = le;
        // Changes the first byte of the big-endian digest, which the cut to n's length never
        // removes.
        bad[len - 1] ^= 0x01;
        EXPECT_EQ(pub->Verify(bad.data(), uint32_t(len), sig.p), SC_MISMATCH);
    }
}

// ---- RFC 6979 A.2: keys and messages of the appendix, the nonce through the test generator

TEST(ECDSAKeysKnownAnswer, Rfc6979PrimeAndBinaryCurves)
{
    // The numbers are big-endian hex without leading zeros, so they are padded to the curve's
    // length before use.
    struct Case {
        uint8_t family;
        uint32_t bits;
        const char *d, *msg, *k, *r, *s;
    };
    const Case cases[] = {
        // A.2.3 P-192, SHA-256
        {ALGFAM_FIPS_PRIME, 192, "6FAB034934E4C0FC9AE67F5B5659A9D7D1FEFD187EE09FD4", "sample",
         "32B1B6D7D42A05CB449065727A84804FB1A3E34D8F261496", "4B0B8CE98A92866A2820E20AA6B75B56382E0F9BFD5ECB55",
         "CCDB006926EA9565CBADC840829D8C384E06DE1F1E381B85"},
        // A.2.5 P-256, SHA-256
        {ALGFAM_FIPS_PRIME, 256, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "sample",
         "A6E3C57DD01ABE90086538398355DD4C3B17AA873382B0F24D6129493D8AAD60",
         "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {ALGFAM_FIPS_PRIME, 256, "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721", "test",
         "D16B6AE827F17175E040871A1C7EC3500192C4C92677336EC2537ACAEE0008E0",
         "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
        // A.2.8 B-163, SHA-256 (a 256-bit digest cut to the 163 bits of n)
        {ALGFAM_FIPS_BINARY, 163, "35318FC447D48D7E6BC93B48617DDDEDF26AA658F", "sample",
         "3D7086A59E6981064A9CDB684653F3A81B6EC0F0B", "134E00F78FC1CB9501675D91C401DE20DDF228CDC",
         "373273AEC6C36CB7BAFBB1903A5F5EA6A1D50B624"},
        {ALGFAM_FIPS_BINARY, 163, "35318FC447D48D7E6BC93B48617DDDEDF26AA658F", "test",
         "38145E3FFCA94E4DDACC20AD6E0997BD0E3B669D2", "227DF377B3FA50F90C1CB3CDCBBDBA552C1D35104",
         "1F7BEAD92583FE920D353F368C1960D0E88B46A56"},
        // A.2.10 B-283, SHA-256 (n of 282 bits)
        {ALGFAM_FIPS_BINARY, 283, "14510D4BC44F2D26F4553942C98073C1BD35545CEABB5CC138853C5158D2729EA408836", "test",
         "18A7D44F2B4341FEFE68F6BD8894960F97E08124AAB92C1FFBBE90450FCC9356C9AAA5",
         "3597B406F5329D11A79E887847E5EC60861CCBB19EC61F252DB7BD549C699951C182796",
         "0A6A100B997BC622D91701D9F5C6F6D3815517E577622DA69D3A0E8917C1CBE63ACD345"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + c.msg);
        // Rounded up to whole bytes: 163 bits take 21 bytes and 283 bits take 36.
        const uint32_t B = (c.bits + 7) / 8;
        // Declared ahead of the signer, so that it is destroyed after it; the signer is given its
        // address.
        CTestRand rng(0);
        const Bytes k = leOf(bnHex(c.k).get(), B);
        ASSERT_EQ(rng.Init(k.data(), uint32_t(k.size())), SC_OK);
        Owned<IDSPrivateKey> signer;
        ASSERT_EQ(createDigitalSignatureCtx(sigId(c.family, ALG_ECDSA), &rng, c.bits, 0, 0, signer.out()), SC_OK);
        const Bytes d = leOf(bnHex(c.d).get(), B);
        // The third argument asks for the key check and the fourth is the format. The test goes on
        // only with a key that was accepted.
        ASSERT_EQ(signer->Load(d.data(), uint32_t(d.size()), 1, 0), SC_OK);
        const Bytes e = reversed(sha256(c.msg));
        Owned<ISignature> sig;
        ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
        ASSERT_EQ(signer->Sign(e.data(), uint32_t(e.size()), sig.p), SC_OK);
        // The appendix gives the nonce that leads to the signature, so one draw has to be enough.
        // A second request would mean that the signer had turned k down.
        EXPECT_EQ(rng.ShortRequests(), 0u);
        auto [r, s] = sigValues(sig.p);
        EXPECT_EQ(BN_cmp(r.get(), bnHex(c.r).get()), 0);
        EXPECT_EQ(BN_cmp(s.get(), bnHex(c.s).get()), 0);
        Owned<IDSPublicKey> pub;
        ASSERT_EQ(signer->GetPublicKey(pub.out()), SC_OK);
        EXPECT_EQ(pub->Verify(e.data(), uint32_t(e.size()), sig.p), SC_OK);
    }
}

// ---- OpenSSL both ways on every curve the factory routes

class ECKeysRouted : public ::testing::TestWithParam<RoutedCurve> {};

TEST_P(ECKeysRouted, ECDSAAgainstOpenSSL)
{
    const RoutedCurve& c = GetParam();
    // Two separate streams: `rnd` makes the digests, `rng` serves the signer's keys and nonces.
    // The seeds depend on size and family, so curves of equal size do not repeat each other's
    // values.
    std::mt19937_64 rnd(c.bits * 131u + c.family);
    MtRng rng(c.bits + c.family);
    Owned<IDSPrivateKey> signer;
    ASSERT_EQ(createDigitalSignatureCtx(sigId(c.family, ALG_ECDSA), &rng, c.bits, 0, 0, signer.out()), SC_OK);
    ASSERT_NE(signer.p, nullptr);
    ecdsaBothWays(signer.p, c.nid, c.name, rnd);
}

TEST_P(ECKeysRouted, ECGDSAAgainstOpenSSLReference)
{
    const RoutedCurve& c = GetParam();
    // These entries are the binary and SEC2 Koblitz routes; FactoryChecks shows that the factory
    // refuses EC-GDSA for B163 with SC_UNSUPPORTED.
    if (!c.gdsa)
        GTEST_SKIP() << "no EC-GDSA signer on this route";
    std::mt19937_64 rnd(c.bits * 7u + c.family);
    MtRng rng(c.bits);
    Owned<IDSPrivateKey> signer;
    const AlgId id = sigId(c.family, ALG_ECGDSA);
    ASSERT_EQ(createDigitalSignatureCtx(id, &rng, c.bits, 0, 0, signer.out()), SC_OK);
    // Returns null when the factory refuses, which `ecgdsaReference` checks before use. The lambda
    // refers to `id` and `c`, so it must not be kept beyond this test.
    const SignerMaker make = [&](IRNG* r) {
        IDSPrivateKey* k = nullptr;
        return createDigitalSignatureCtx(id, r, c.bits, 0, 0, &k) == SC_OK ? k : nullptr;
    };
    ecgdsaReference(signer.p, make, c.nid, c.name, rnd);
}

INSTANTIATE_TEST_SUITE_P(Curves, ECKeysRouted, ::testing::ValuesIn(kRouted),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- from caller-described parameters: every family of the entry point, with the curve
// described value by value from OpenSSL's own parameters (the binary Koblitz curves K-163 ..
// K-571 among them)

struct CommonFree {
    void operator()(ICommonSystemParams* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using CommonPtr = std::unique_ptr<ICommonSystemParams, CommonFree>;

// Small parameters travel as four bytes, least significant first: 163 becomes A3 00 00 00, and -3
// becomes FD FF FF FF.
int setWord(ICommonSystemParams* cp, uint32_t type, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return cp->SetSpecParam(type, b, 4, EC_CP_FMT_GF_IRR);
}

Bytes beOf(const BIGNUM* b)
{
    // The shortest big-endian form, without leading zeros. The number 0 has no bytes at all and
    // gives an empty vector.
    Bytes out(size_t(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// The curve of `nid` as the engine would describe it: binary fields by the exponents of their
// polynomial, numbers big-endian, x and y apart.
CommonPtr describe(int nid, AlgId id, int32_t bits)
{
    Peer peer(nid);
    const EC_GROUP* g = peer.group.get();
    BN_CTX* ctx = peer.ctx.get();
    ICommonSystemParams* raw = nullptr;
    // On failure the returned pointer is empty, which the parameterised tests check before they go
    // on.
    EXPECT_EQ(createCommonSystemParams(id, bits, &raw), SC_OK);
    CommonPtr cp(raw);
    if (!cp)
        return cp;
    Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new()), h(BN_new());
    // On a binary curve `p` is not a prime but the reduction polynomial, with bit i set for each
    // term x^i.
    EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), ctx);
    EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), x.get(), y.get(), ctx);
    EC_GROUP_get_cofactor(g, h.get(), ctx);
    const uint8_t family = algMode(id);
    if (EC_GROUP_get_field_type(g) == NID_X9_62_characteristic_two_field) {
        std::vector<uint32_t> e;
        // Collects the exponents from the highest down and leaves out the constant term. K-163
        // gives 163, 7, 6, 3; K-233, a trinomial, gives 233, 74, and the resize fills it up to
        // 233, 74, 0, 0.
        for (int i = BN_num_bits(p.get()) - 1; i > 0; --i)
            if (BN_is_bit_set(p.get(), i))
                e.push_back(uint32_t(i));
        e.resize(4, 0);
        // The four exponents have consecutive parameter numbers, so the index is simply added to
        // the first one.
        for (uint32_t t = 0; t < 4; ++t)
            EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_BASE_MODULE_M + t, e[t]), SC_OK);
    } else {
        const Bytes pb = beOf(p.get());
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, pb.data(), uint32_t(pb.size()), EC_CP_FMT_GF_IRR),
                  SC_OK);
    }
    const Bytes nb = beOf(peer.n.get()), xb = beOf(x.get()), yb = beOf(y.get()), bb = beOf(b.get());
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, nb.data(), uint32_t(nb.size()), EC_CP_FMT_GF_IRR), SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, xb.data(), uint32_t(xb.size()),
                               EC_CP_FMT_ECP_COORD_X),
              SC_OK);
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, yb.data(), uint32_t(yb.size()),
                               EC_CP_FMT_ECP_COORD_Y),
              SC_OK);
    // Cofactors on these curves are small, for example 1 on P-256, 2 on K-163 and 4 on K-233, so
    // one word is enough.
    EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_COFACTOR, uint32_t(BN_get_word(h.get()))), SC_OK);
    // For these families the slot of curve parameter A carries OpenSSL's b, for example 7 on
    // secp256k1, since their a is 0. The function returns here and leaves the slot of B unset.
    if (family == ALGFAM_SEC2_KOBLITZ || family == ALGFAM_SEC2_KOBLITZ_CP) {
        EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(BN_get_word(b.get()))), SC_OK);
        return cp;
    }
    // The r1 curves have an a without special form, so it is passed as a full number and not as
    // one word.
    if (family == ALGFAM_BRAINPOOL_R1 || family == ALGFAM_BRAINPOOL_R1_CP) {
        const Bytes ab = beOf(a.get());
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, ab.data(), uint32_t(ab.size()), EC_CP_FMT_GF_IRR),
                  SC_OK);
    } else if (EC_GROUP_get_field_type(g) == NID_X9_62_characteristic_two_field) {
        // On the binary curves used here a is 0 or 1 and fits one word.
        EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(BN_get_word(a.get()))), SC_OK);
    } else {
        Bn a3(BN_new());
        // Reached by the NIST primes and the twisted Brainpool curves. OpenSSL stores -3 as p - 3,
        // so adding 3 must give exactly p. This changes `a` in place, which is harmless because it
        // is not read again.
        BN_add_word(a.get(), 3);
        EXPECT_EQ(BN_cmp(a.get(), p.get()), 0) << "a = -3";
        EXPECT_EQ(setWord(cp.get(), EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(-3)), SC_OK);
    }
    EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, bb.data(), uint32_t(bb.size()), EC_CP_FMT_EC_B), SC_OK);
    return cp;
}

// Pairs a family of the entry point with the OpenSSL curve whose parameters are to be described to
// it. `gdsa` tells whether the EC-GDSA comparison runs for the entry too.
struct DescribedCurve {
    const char* name;
    uint8_t family;
    int32_t bits;
    int nid;
    bool gdsa;
};

// Some curves come up under more than one family: K-233 is tested both as a FIPS binary curve and
// through the generic binary family, and both have to agree with OpenSSL.
const DescribedCurve kDescribed[] = {
    {"K163", ALGFAM_FIPS_BINARY, 163, NID_sect163k1, true},
    {"K233", ALGFAM_FIPS_BINARY, 233, NID_sect233k1, false},
    {"K283", ALGFAM_FIPS_BINARY, 283, NID_sect283k1, true},
    {"K409", ALGFAM_FIPS_BINARY, 409, NID_sect409k1, false},
    {"K571", ALGFAM_FIPS_BINARY, 571, NID_sect571k1, true},
    {"K233generic", ALGFAM_FIPS_BINARY_GENERIC, 233, NID_sect233k1, true},
    {"B163generic", ALGFAM_FIPS_BINARY_GENERIC, 163, NID_sect163r2, true},
    {"B409generic", ALGFAM_FIPS_BINARY_GENERIC, 409, NID_sect409r1, false},
    {"P256", ALGFAM_FIPS_PRIME, 256, NID_X9_62_prime256v1, true},
    {"P384barrett", ALGFAM_FIPS_PRIME_BARRETT, 384, NID_secp384r1, true},
    {"P521barrett", ALGFAM_FIPS_PRIME_BARRETT, 521, NID_secp521r1, false},
    {"bp256r1", ALGFAM_BRAINPOOL_R1_CP, 256, NID_brainpoolP256r1, true},
    {"bp384r1", ALGFAM_BRAINPOOL_R1, 384, NID_brainpoolP384r1, false},
    {"bp320t1", ALGFAM_BRAINPOOL_T1_CP, 320, NID_brainpoolP320t1, true},
    {"bp160t1", ALGFAM_BRAINPOOL_T1, 160, NID_brainpoolP160t1, true},
    {"secp224k1", ALGFAM_SEC2_KOBLITZ_CP, 224, NID_secp224k1, false},
    {"secp256k1", ALGFAM_SEC2_KOBLITZ, 256, NID_secp256k1, false},
};

class ECKeysDescribed : public ::testing::TestWithParam<DescribedCurve> {};

TEST_P(ECKeysDescribed, ECDSAAgainstOpenSSL)
{
    const DescribedCurve& c = GetParam();
    const AlgId id = sigId(c.family, ALG_ECDSA);
    // The description lives in this test for as long as the signer does; being declared earlier,
    // it is destroyed after it.
    CommonPtr cp = describe(c.nid, id, c.bits);
    ASSERT_TRUE(cp);
    std::mt19937_64 rnd(uint64_t(c.bits) * 3 + c.family);
    MtRng rng(uint64_t(c.bits) + 11);
    Owned<IDSPrivateKey> signer;
    ASSERT_EQ(createDigitalSignatureCtxEx(id, &rng, cp.get(), signer.out()), SC_OK);
    ecdsaBothWays(signer.p, c.nid, c.name, rnd);
}

TEST_P(ECKeysDescribed, ECGDSAAgainstOpenSSLReference)
{
    const DescribedCurve& c = GetParam();
    if (!c.gdsa)
        GTEST_SKIP() << "ECDSA only here";
    const AlgId id = sigId(c.family, ALG_ECGDSA);
    CommonPtr cp = describe(c.nid, id, c.bits);
    ASSERT_TRUE(cp);
    std::mt19937_64 rnd(uint64_t(c.bits) * 5 + c.family);
    MtRng rng(uint64_t(c.bits) + 12);
    Owned<IDSPrivateKey> signer;
    ASSERT_EQ(createDigitalSignatureCtxEx(id, &rng, cp.get(), signer.out()), SC_OK);
    // Each call builds another signer from the same description, so `cp` has to stay alive until
    // `ecgdsaReference` has returned.
    const SignerMaker make = [&](IRNG* r) {
        IDSPrivateKey* k = nullptr;
        return createDigitalSignatureCtxEx(id, r, cp.get(), &k) == SC_OK ? k : nullptr;
    };
    ecgdsaReference(signer.p, make, c.nid, c.name, rnd);
}

INSTANTIATE_TEST_SUITE_P(Curves, ECKeysDescribed, ::testing::ValuesIn(kDescribed),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ECKeysDescribedChecks, FamiliesSizesAndRefusals)
{
    MtRng rng(13);
    // Reused for all the refused calls. It starts as null, and the checks below expect it to be
    // null still, so a refused call must not leave a half-built signer in it.
    IDSPrivateKey* s = nullptr;
    EXPECT_EQ(createDigitalSignatureCtxEx(sigId(ALGFAM_FIPS_PRIME, ALG_ECDSA), &rng, nullptr, &s), SC_NULL_ARG);
    // secp224k1 from family 40 is the 225-bit instance; family 40 has no size 225.
    CommonPtr k224 = describe(NID_secp224k1, sigId(ALGFAM_SEC2_KOBLITZ_CP, ALG_ECDSA), 224);
    Owned<IDSPrivateKey> k;
    ASSERT_EQ(createDigitalSignatureCtxEx(sigId(ALGFAM_SEC2_KOBLITZ_CP, ALG_ECDSA), &rng, k224.get(), k.out()), SC_OK);
    // The request said 224, the number of bits in the field. The order of secp224k1 needs 225
    // bits, and the key size follows the order.
    EXPECT_EQ(k->GetKeyBits(), 225u);
    CommonPtr k225 = describe(NID_secp224k1, sigId(ALGFAM_SEC2_KOBLITZ_CP, ALG_ECDSA), 225);
    EXPECT_EQ(createDigitalSignatureCtxEx(sigId(ALGFAM_SEC2_KOBLITZ_CP, ALG_ECDSA), &rng, k225.get(), &s), SC_BAD_SIZE);
    // A P-256 description with another family byte in the id, or an unknown algorithm.
    CommonPtr p256 = describe(NID_X9_62_prime256v1, sigId(ALGFAM_FIPS_PRIME, ALG_ECDSA), 256);
    EXPECT_EQ(createDigitalSignatureCtxEx(sigId(ALGFAM_RFC7748, ALG_ECDSA), &rng, p256.get(), &s),
              SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createDigitalSignatureCtxEx(sigId(ALGFAM_FIPS_PRIME, 0x23), &rng, p256.get(), &s), SC_UNSUPPORTED);
    EXPECT_EQ(s, nullptr);
    // A described curve whose base point is off the curve never reaches a signer.
    CommonPtr bad = describe(NID_X9_62_prime256v1, sigId(ALGFAM_FIPS_PRIME_BARRETT, ALG_ECDSA), 256);
    const uint8_t one = 1;
    // Replaces y of the base point by 1 and leaves x and all the other parameters valid, so the
    // refusal comes from the curve equation.
    ASSERT_EQ(bad->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, &one, 1, EC_CP_FMT_ECP_COORD_Y), SC_OK);
    EXPECT_NE(createDigitalSignatureCtxEx(sigId(ALGFAM_FIPS_PRIME_BARRETT, ALG_ECDSA), &rng, bad.get(), &s), SC_OK);
    EXPECT_EQ(s, nullptr);
}

// ---- the interface: lengths, refusals and the factory's checks

Owned<IDSPrivateKey> p256Signer(IRNG* rng, uint8_t alg = ALG_ECDSA, uint32_t parallelType = 0)
{
    // Returned by move. If the factory fails, the EXPECT reports it and the result holds a null
    // pointer.
    Owned<IDSPrivateKey> s;
    EXPECT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_FIPS_PRIME, alg), rng, 256, 0, parallelType, s.out()), SC_OK);
    return s;
}

TEST(ECKeysInterface, FactoryChecks)
{
    MtRng rng(1);
    IDSPrivateKey* s = nullptr;
    // One refused request per row, with the code expected for it.
    struct Case {
        uint8_t family;
        uint8_t alg;
        uint32_t bits;
        uint32_t parallelType;
        int rc;
    };
    // The rows go through sizes that belong to another family, schemes a family does not offer,
    // and unusable thread modes. Modes 2 and 5 are refused here, while 1 and 4 work in the
    // parallel test below. The Barrett family is known to the entry point for described curves but
    // not to this one.
    const Case cases[] = {
        {ALGFAM_FIPS_PRIME, ALG_ECDSA, 163, 0, SC_BAD_SIZE},
        {ALGFAM_FIPS_BINARY, ALG_ECDSA, 256, 0, SC_BAD_SIZE},
        {ALGFAM_FIPS_BINARY, ALG_ECGDSA, 163, 0, SC_UNSUPPORTED},
        {ALGFAM_FIPS_PRIME, ALG_DSTU4145, 256, 0, SC_UNSUPPORTED},
        {ALGFAM_FIPS_PRIME, ALG_ECDSA, 256, 2, SC_UNSUPPORTED},
        {ALGFAM_FIPS_PRIME, ALG_ECDSA, 256, 5, SC_UNSUPPORTED},
        {ALGFAM_BRAINPOOL_R1, ALG_ECDSA, 200, 0, SC_BAD_SIZE},
        {ALGFAM_BRAINPOOL_R1, 0x23, 256, 0, SC_UNSUPPORTED},
        {ALGFAM_SEC2_KOBLITZ, ALG_ECDSA, 160, 0, SC_BAD_SIZE},
        {ALGFAM_FIPS_PRIME_BARRETT, ALG_ECDSA, 256, 0, SC_UNKNOWN_FAMILY},
    };
    for (const Case& c : cases) {
        // A made-up non-null pointer that is never dereferenced. With it in place, the null check
        // after the call proves that a refusal clears the output.
        s = reinterpret_cast<IDSPrivateKey*>(uintptr_t(1));
        EXPECT_EQ(createDigitalSignatureCtx(sigId(c.family, c.alg), &rng, c.bits, 0, c.parallelType, &s), c.rc)
            << int(c.family) << " " << int(c.alg) << " " << c.bits;
        EXPECT_EQ(s, nullptr);
    }
    EXPECT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_FIPS_PRIME, ALG_ECDSA), &rng, 256, 0, 0, nullptr), SC_NULL_ARG);
    // This narrower entry point does not know the Brainpool families at all, so the answer
    // concerns the family and not the size.
    EXPECT_EQ(createDigitalSignatureCtxFIPS1863(sigId(ALGFAM_BRAINPOOL_T1, ALG_ECDSA), &rng, 256, 0, 0, &s),
              SC_UNKNOWN_FAMILY);

    // Sizes and identifiers of what the routes hand out.
    struct Made {
        uint8_t family;
        uint8_t alg;
        uint32_t bits, keyBits;
    };
    // The two SEC2 Koblitz rows with 224 and 225 bits lead to the same 225-bit key. The row with
    // 0x77 shows that this route takes other algorithm bytes too and reports them back unchanged.
    const Made made[] = {{ALGFAM_FIPS_PRIME, ALG_ECGDSA, 521, 521}, {ALGFAM_FIPS_BINARY, ALG_ECDSA, 163, 163},
                         {ALGFAM_BRAINPOOL_R1, ALG_ECDSA, 256, 256}, {ALGFAM_BRAINPOOL_T1, ALG_ECGDSA, 160, 160},
                         {ALGFAM_SEC2_KOBLITZ, 0x77, 224, 225},    {ALGFAM_SEC2_KOBLITZ, ALG_ECDSA, 225, 225}};
    for (const Made& m : made) {
        Owned<IDSPrivateKey> k;
        const AlgId id = sigId(m.family, m.alg);
        // No generator is needed to create a signer; it is missed only by the calls that draw from
        // it.
        ASSERT_EQ(createDigitalSignatureCtx(id, nullptr, m.bits, 0, 0, k.out()), SC_OK) << m.bits;
        EXPECT_EQ(k->GetAlgId(), id);
        EXPECT_EQ(k->GetKeyBits(), m.keyBits);
        Owned<IDSPublicKey> pub;
        ASSERT_EQ(k->CreatePublicKey(pub.out()), SC_OK);
        EXPECT_EQ(pub->GetAlgId(), id);
        // The size of a public key counts both coordinates, so a 521-bit key reports 1042.
        EXPECT_EQ(pub->GetKeyBits(), 2 * m.keyBits);
    }
}

TEST(ECKeysInterface, PrivateKeyLoadSaveAndRefusals)
{
    MtRng rng(2);
    auto s = p256Signer(&rng);
    const Bn n = bnHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
    // n - 1 is the largest valid private key, one below the first value that is refused.
    Bn nm1(BN_dup(n.get()));
    BN_sub_word(nm1.get(), 1);
    uint32_t len = 0;
    Bytes out(64);
    // Save before a key: the length query still answers.
    EXPECT_EQ(s->Save(nullptr, &len, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 32u);
    len = 64;
    EXPECT_EQ(s->Save(out.data(), &len, 0), SC_NOT_READY);

    EXPECT_EQ(s->Load(nullptr, 32, 1, 0), SC_NULL_ARG);
    const Bytes good = leOf(nm1.get(), 32);
    EXPECT_EQ(s->Load(good.data(), 32, 1, 0), SC_OK);
    Bytes big(65, 1);
    // 65 bytes is more than the loader will read at all. This differs from the 64-byte value
    // below, which is read and then refused for its size as a number.
    EXPECT_EQ(s->Load(big.data(), 65, 0, 0), SC_BAD_LENGTH);
    len = 31;
    // One byte short: nothing is exported, and `len` is corrected to the 32 bytes required.
    EXPECT_EQ(s->Save(out.data(), &len, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 32u);
    len = 64;
    ASSERT_EQ(s->Save(out.data(), &len, 0), SC_OK) << "a refused length keeps the key";
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), good);

    // d = 0, d = n, d with bytes above the key, with and without the check: no key.
    Bytes above = good;
    // A 64-byte number with byte 40 set is at least 2^320, far above a 256-bit order. Dropping the
    // upper bytes would turn it into the valid key n - 1, so this case catches a silent cut.
    above.resize(64, 0);
    above[40] = 1;
    const Bytes refused[] = {Bytes(32, 0), Bytes(), leOf(n.get(), 32), above};
    for (uint8_t check : {uint8_t(0), uint8_t(1)})
        for (const Bytes& r : refused) {
            // An empty vector may have a null data pointer, which would be answered with
            // SC_NULL_ARG. The other pointer, with length 0, makes sure that the empty key itself
            // is judged.
            EXPECT_EQ(s->Load(r.data() ? r.data() : good.data(), uint32_t(r.size()), check, 0), SC_BAD_KEY);
            len = 64;
            // The signer held a good key before the first of these loads, so a key refused for its
            // value also discards the one before it. A refused length, as shown above, does not.
            EXPECT_EQ(s->Save(out.data(), &len, 0), SC_NOT_READY);
            Owned<IDSPrivateKey> c;
            ASSERT_EQ(s->Clone(c.out()), SC_OK);
            len = 64;
            EXPECT_EQ(c->Save(out.data(), &len, 0), SC_NOT_READY) << "a clone of a keyless signer has no key";
        }
    Owned<ISignature> sig;
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    const Bytes e(32, 7);
    // Without a key neither signing nor deriving the public key is possible, and both say so with
    // the same code.
    EXPECT_EQ(s->Sign(e.data(), 32, sig.p), SC_NOT_READY);
    Owned<IDSPublicKey> pub;
    EXPECT_EQ(s->GetPublicKey(pub.out()), SC_NOT_READY);
}

TEST(ECKeysInterface, GeneratorRulesAndParameters)
{
    // The signer without a generator shows which operations draw random numbers: Generate,
    // Prepare, GenerateParam and Sign fail, while Load and GetPublicKey work.
    auto none = p256Signer(nullptr);
    Owned<ISignature> sig;
    ASSERT_EQ(none->CreateSignature(sig.out()), SC_OK);
    const Bytes e(32, 7);
    EXPECT_EQ(none->Generate(), SC_BAD_SEQUENCE);
    EXPECT_EQ(none->Prepare(nullptr), SC_BAD_SEQUENCE);
    EXPECT_EQ(none->GenerateParam(0), SC_BAD_SEQUENCE);
    const Bytes d(32, 1);
    ASSERT_EQ(none->Load(d.data(), 32, 1, 0), SC_OK);
    EXPECT_EQ(none->Sign(e.data(), 32, sig.p), SC_BAD_SEQUENCE);
    // The missing generator would be an error too; the null hash is reported ahead of it.
    EXPECT_EQ(none->Sign(nullptr, 32, sig.p), SC_NULL_ARG);
    Owned<IDSPublicKey> pub;
    EXPECT_EQ(none->GetPublicKey(pub.out()), SC_OK) << "keys work without a generator";

    // A generator that fails is an error, never a key or a signature from stale bytes.
    FailingRng failing;
    auto f = p256Signer(&failing);
    // The key object answers with its sequence code here, both when it makes a key and when it
    // signs.
    EXPECT_EQ(f->Generate(), SC_BAD_SEQUENCE);
    ASSERT_EQ(f->Load(d.data(), 32, 1, 0), SC_OK);
    EXPECT_EQ(f->Sign(e.data(), 32, sig.p), SC_BAD_SEQUENCE);
    // An exhausted test generator hands out nothing: an error, not a hang.
    CTestRand empty(0);
    auto x = p256Signer(&empty);
    EXPECT_NE(x->Generate(), SC_OK);

    MtRng rng(3);
    auto s = p256Signer(&rng);
    // An arbitrary marker address that is never dereferenced. CreatePreSignature reports success
    // but writes nothing, and the unchanged marker proves it.
    IPreSignature* pre = reinterpret_cast<IPreSignature*>(uintptr_t(8));
    EXPECT_EQ(s->CreatePreSignature(&pre), SC_OK);
    EXPECT_EQ(pre, reinterpret_cast<IPreSignature*>(uintptr_t(8)));
    EXPECT_EQ(s->GetPreSignature(), nullptr);
    EXPECT_EQ(s->Prepare(nullptr), SC_OK);
    // The single parameter is the base point, at index 0; any other index is refused below.
    EXPECT_EQ(s->GetParamCount(), 1u);
    Bytes out(70);
    uint32_t len = uint32_t(out.size());
    ASSERT_EQ(s->GetParam(0, out.data(), &len, 0), SC_OK);
    // Format 0 is x and y of 32 bytes each; format 1 adds the byte 0x04 in front, which makes 65.
    EXPECT_EQ(len, 64u);
    EXPECT_EQ(out[0], 0x96) << "G's x, least significant byte first";
    len = uint32_t(out.size());
    ASSERT_EQ(s->GetParam(0, out.data(), &len, 1), SC_OK);
    EXPECT_EQ(len, 65u);
    EXPECT_EQ(out[0], 0x04);
    EXPECT_EQ(s->GetParam(0, out.data(), &len, 2), SC_BAD_FORMAT);
    EXPECT_EQ(s->GetParam(1, out.data(), &len, 0), SC_BAD_PARAM_TYPE);
    // The base point belongs to the shared domain and cannot be replaced.
    EXPECT_EQ(s->SetParam(0, out.data(), 64, 0), SC_NOT_SUPPORTED);
    EXPECT_EQ(s->SetParam(0, out.data(), 64, 2), SC_BAD_ENCODING);
    EXPECT_EQ(s->SetParam(0, nullptr, 64, 5), SC_NULL_ARG);
    EXPECT_EQ(s->SetParam(1, out.data(), 64, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(s->GenerateParam(1), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(s->GenerateParam(0), SC_NOT_SUPPORTED);

    // Two signatures of one hash differ; both verify; a signature object of another size is refused.
    ASSERT_EQ(s->Generate(), SC_OK);
    Owned<ISignature> a, b;
    ASSERT_EQ(s->CreateSignature(a.out()), SC_OK);
    ASSERT_EQ(s->CreateSignature(b.out()), SC_OK);
    ASSERT_EQ(s->Sign(e.data(), 32, a.p), SC_OK);
    ASSERT_EQ(s->Sign(e.data(), 32, b.p), SC_OK);
    // Different nonces give different points and so different values of r. Equal ones would mean
    // that a nonce had been used twice.
    EXPECT_NE(BN_cmp(sigValues(a.p).first.get(), sigValues(b.p).first.get()), 0);
    Owned<IDSPublicKey> v;
    ASSERT_EQ(s->GetPublicKey(v.out()), SC_OK);
    EXPECT_EQ(v->Verify(e.data(), 32, a.p), SC_OK);
    EXPECT_EQ(v->Verify(e.data(), 32, b.p), SC_OK);
    MtRng rng2(4);
    Owned<IDSPrivateKey> other;
    ASSERT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_FIPS_PRIME, ALG_ECDSA), &rng2, 384, 0, 0, other.out()), SC_OK);
    Owned<ISignature> wrong;
    ASSERT_EQ(other->CreateSignature(wrong.out()), SC_OK);
    // The 384-bit signature object does not fit the 256-bit key. Signer and verifier both refuse
    // it by its type before doing any arithmetic.
    EXPECT_EQ(s->Sign(e.data(), 32, wrong.p), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(v->Verify(e.data(), 32, wrong.p), SC_BAD_PARAM_TYPE);

    // A clone signs under the same key and outlives its original.
    Owned<IDSPrivateKey> c;
    ASSERT_EQ(s->Clone(c.out()), SC_OK);
    // The original is given up by hand to show that the clone does not depend on it. The pointer
    // is then cleared, or the destructor of Owned would release it again.
    s.p->Release();
    s.p = nullptr;
    Owned<ISignature> cs;
    ASSERT_EQ(c->CreateSignature(cs.out()), SC_OK);
    ASSERT_EQ(c->Sign(e.data(), 32, cs.p), SC_OK);
    EXPECT_EQ(v->Verify(e.data(), 32, cs.p), SC_OK);
}

TEST(ECKeysInterface, PublicKeyFormatsAndValidation)
{
    MtRng rng(5);
    // One prime curve, one binary curve, and the curve whose order is longer than its field, so
    // that mixing up the two lengths shows.
    for (const RoutedCurve& rc : {kRouted[2], kRouted[5], kRouted[25]}) {
        SCOPED_TRACE(rc.name);
        Owned<IDSPrivateKey> s;
        ASSERT_EQ(createDigitalSignatureCtx(sigId(rc.family, ALG_ECDSA), &rng, rc.bits, 0, 0, s.out()), SC_OK);
        ASSERT_EQ(s->Generate(), SC_OK);
        Owned<IDSPublicKey> pub;
        ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
        // Coordinates at the field's length: 28 bytes on secp224k1, whose numbers are 225
        // bits wide.
        const uint32_t N = s->GetKeyBits(), E = (rc.bits + 7) / 8;
        // On P256 the four lengths are 64, 65, 33 and 33; on B163 they are 42, 43, 21 and 22; on
        // secp224k1 they are 56, 57, 29 and 29. Format 2 packs x and one more bit into a number of
        // N + 1 bits, hence N / 8 + 1 bytes.
        const uint32_t expect[4] = {2 * E, 2 * E + 1, N / 8 + 1, E + 1};
        Bytes xy;
        for (uint32_t format = 0; format < 4; ++format) {
            Bytes out(300);
            // One byte too few on purpose: the call must refuse and report the right length in
            // `len`.
            uint32_t len = expect[format] - 1;
            EXPECT_EQ(pub->Save(out.data(), &len, format), SC_BAD_LENGTH);
            EXPECT_EQ(len, expect[format]);
            len = uint32_t(out.size());
            ASSERT_EQ(pub->Save(out.data(), &len, format), SC_OK);
            ASSERT_EQ(len, expect[format]) << format;
            out.resize(len);
            // The plain coordinates of the first round are the reference for all four formats, so
            // a compressed key has to be expanded to the same y.
            if (format == 0)
                xy = out;
            // Formats 0 and 2 load unprefixed, 1 and 3 prefixed; each gives Q back.
            Owned<IDSPublicKey> back;
            ASSERT_EQ(s->CreatePublicKey(back.out()), SC_OK);
            // The remainder of the format tells the loader whether a prefix byte comes first; the
            // rest of the layout has to follow from the length.
            ASSERT_EQ(back->Load(out.data(), len, 1, format % 2), SC_OK) << format;
            Bytes again(300);
            uint32_t alen = uint32_t(again.size());
            ASSERT_EQ(back->Save(again.data(), &alen, 0), SC_OK);
            again.resize(alen);
            EXPECT_EQ(again, xy) << format;
        }
        Bytes out(300);
        uint32_t len = uint32_t(out.size());
        EXPECT_EQ(pub->Save(out.data(), &len, 4), SC_BAD_FORMAT);
        EXPECT_EQ(pub->SetParam(0, nullptr, 0, 0), SC_NOT_SUPPORTED);
        EXPECT_EQ(pub->Reserved(), SC_OK);

        // A point off the curve is refused whatever the validate flag says, and leaves no key.
        Owned<IDSPublicKey> peer;
        ASSERT_EQ(s->CreatePublicKey(peer.out()), SC_OK);
        EXPECT_EQ(peer->Save(out.data(), &len, 0), SC_NOT_READY);
        Bytes off = xy;
        // Byte E is the lowest byte of y, as x fills the bytes before it.
        off[E] ^= 1;
        for (uint8_t validate : {uint8_t(0), uint8_t(1)}) {
            // The good key is loaded again in each round, so that the failed Save afterwards shows
            // that the refused load removed it.
            ASSERT_EQ(peer->Load(xy.data(), uint32_t(xy.size()), 1, 0), SC_OK);
            EXPECT_EQ(peer->Load(off.data(), uint32_t(off.size()), validate, 0), SC_NO_ROOT);
            len = uint32_t(out.size());
            EXPECT_EQ(peer->Save(out.data(), &len, 0), SC_NOT_READY);
        }
        const Bytes zeros(2 * E, 0);
        EXPECT_EQ(peer->Load(zeros.data(), uint32_t(zeros.size()), 0, 0), SC_NO_ROOT) << "infinity as (0, 0)";
        EXPECT_EQ(peer->Load(nullptr, 0, 1, 0), SC_NULL_ARG);
        // One byte longer than the longest prefixed form, 1 + 2E. The valid prefix 4 makes sure
        // that the length is what is refused.
        Bytes tooLong(2 * E + 2, 1);
        tooLong[0] = 4;
        EXPECT_EQ(peer->Load(tooLong.data(), uint32_t(tooLong.size()), 1, 1), SC_BAD_LENGTH);
        Owned<ISignature> sig;
        ASSERT_EQ(peer->CreateSignature(sig.out()), SC_OK);
        const Bytes e(32, 3);
        // Signature and hash are in order as arguments; what is missing is the key, and that is
        // reported.
        EXPECT_EQ(peer->Verify(e.data(), 32, sig.p), SC_NOT_READY);
        Owned<IDSPublicKey> clone;
        ASSERT_EQ(peer->Clone(clone.out()), SC_OK);
        // `len` is set back to the buffer's size because the calls before may have changed it. The
        // clone of an empty public key is empty as well.
        len = uint32_t(out.size());
        EXPECT_EQ(clone->Save(out.data(), &len, 0), SC_NOT_READY);
    }
}

// A point of order 2 on a binary curve (x = 0) is on the curve but not in the group of order n.
TEST(ECKeysInterface, BinarySmallOrderPointRefused)
{
    MtRng rng(6);
    Owned<IDSPrivateKey> s;
    ASSERT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_FIPS_BINARY, ALG_ECDSA), &rng, 163, 0, 0, s.out()), SC_OK);
    Owned<IDSPublicKey> pub;
    ASSERT_EQ(s->CreatePublicKey(pub.out()), SC_OK);
    // Unprefixed and short: the compressed value 2x + bit = 0, i.e. x = 0.
    const Bytes packed(21, 0);
    // The validate flag is 0, so the refusal must not depend on the caller asking for it. At x = 0
    // a point equals its own negative, which gives it order 2.
    const int rc = pub->Load(packed.data(), uint32_t(packed.size()), 0, 0);
    EXPECT_TRUE(rc == SC_BAD_POINT || rc == SC_NO_ROOT) << rc;
    Bytes out(64);
    uint32_t len = uint32_t(out.size());
    EXPECT_EQ(pub->Save(out.data(), &len, 0), SC_NOT_READY);
}

TEST(ECKeysInterface, SignatureRangeAndHashLengths)
{
    MtRng rng(7);
    for (uint8_t alg : {uint8_t(ALG_ECDSA), uint8_t(ALG_ECGDSA)}) {
        SCOPED_TRACE(int(alg));
        auto s = p256Signer(&rng, alg);
        ASSERT_EQ(s->Generate(), SC_OK);
        Owned<IDSPublicKey> pub;
        ASSERT_EQ(s->GetPublicKey(pub.out()), SC_OK);
        // The return value tells the schemes apart: ECDSA keys answer with success, EC-GDSA keys
        // with SC_NOT_PROVIDED.
        EXPECT_EQ(pub->Reserved(), alg == ALG_ECDSA ? SC_OK : SC_NOT_PROVIDED);
        Owned<ISignature> sig;
        ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
        const Bytes e(32, 9);
        EXPECT_EQ(pub->Verify(e.data(), 32, sig.p), SC_BAD_LENGTH) << "a fresh value is (0, 0)";
        ASSERT_EQ(s->Sign(e.data(), 32, sig.p), SC_OK);
        auto [r, sv] = sigValues(sig.p);
        const Bn n = bnHex("FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551");
        Bn zero(BN_new());
        BN_zero(zero.get());
        Owned<ISignature> bad;
        ASSERT_EQ(pub->CreateSignature(bad.out()), SC_OK);
        // Each bad value is put in place of r and then of s while the other stays valid. Both ends
        // of the range [1, n - 1] are covered for both numbers.
        for (const BIGNUM* v : {zero.get(), n.get()}) {
            ASSERT_EQ(loadSig(bad.p, v, sv.get(), 32), SC_OK);
            EXPECT_EQ(pub->Verify(e.data(), 32, bad.p), SC_BAD_LENGTH);
            ASSERT_EQ(loadSig(bad.p, r.get(), v, 32), SC_OK);
            EXPECT_EQ(pub->Verify(e.data(), 32, bad.p), SC_BAD_LENGTH);
        }
        // r + n names the same x(R) mod n and is refused: its 33-byte halves are no
        // fixed-length (P1363) signature, so the import itself refuses them.
        Bn rn(BN_new());
        BN_add(rn.get(), r.get(), n.get());
        EXPECT_EQ(loadSig(bad.p, rn.get(), sv.get(), 33), SC_BAD_LENGTH);

        // Hash lengths: digests of up to 64 bytes for both; ECDSA takes any length and uses
        // only the leading (last, little-endian) 32 bytes.
        Bytes h64(64);
        // The bytes differ from one another, so using the wrong half of the hash would change e:
        // byte 0 is 1, while byte 32 is 225.
        for (size_t i = 0; i < h64.size(); ++i)
            h64[i] = uint8_t(i * 7 + 1);
        ASSERT_EQ(s->Sign(h64.data(), 64, sig.p), SC_OK);
        EXPECT_EQ(pub->Verify(h64.data(), 64, sig.p), SC_OK);
        // Of 64 little-endian bytes the last 32 are the most significant. Passing just those must
        // therefore give the same e and verify the same signature.
        EXPECT_EQ(pub->Verify(h64.data() + 32, 32, sig.p), SC_OK) << "only the leftmost bits count";
        Bytes h65(65, 5);
        if (alg == ALG_ECDSA) {
            ASSERT_EQ(s->Sign(h65.data(), 65, sig.p), SC_OK);
            EXPECT_EQ(pub->Verify(h65.data(), 65, sig.p), SC_OK);
            // 65 - 33 = 32, so the pointer again skips everything below the leading 32 bytes.
            EXPECT_EQ(pub->Verify(h65.data() + 33, 32, sig.p), SC_OK);
        } else {
            // 65 bytes is one over the EC-GDSA limit for a 256-bit key, and signer and verifier
            // refuse it with the same code.
            EXPECT_EQ(s->Sign(h65.data(), 65, sig.p), SC_BAD_LENGTH);
            EXPECT_EQ(pub->Verify(h65.data(), 65, sig.p), SC_BAD_LENGTH);
        }
        // An empty hash is e = 0.
        ASSERT_EQ(s->Sign(e.data(), 0, sig.p), SC_OK);
        EXPECT_EQ(pub->Verify(e.data(), 0, sig.p), SC_OK);
    }
}

// The schemes do not accept each other's signatures, and the multi-thread domains give the
// same keys and signatures as the serial ones.
TEST(ECKeysInterface, SchemesApartAndParallelDomains)
{
    const Bytes d(32, 0x42), e(32, 0x17);
    // Separate generators with one seed, so the two signers share neither state nor a position in
    // the stream.
    MtRng r1(8), r2(8);
    auto dsa = p256Signer(&r1, ALG_ECDSA);
    auto gdsa = p256Signer(&r2, ALG_ECGDSA);
    ASSERT_EQ(dsa->Load(d.data(), 32, 1, 0), SC_OK);
    ASSERT_EQ(gdsa->Load(d.data(), 32, 1, 0), SC_OK);
    Owned<ISignature> sig;
    ASSERT_EQ(gdsa->CreateSignature(sig.out()), SC_OK);
    ASSERT_EQ(gdsa->Sign(e.data(), 32, sig.p), SC_OK);
    Owned<IDSPublicKey> dsaPub, gdsaPub;
    ASSERT_EQ(dsa->GetPublicKey(dsaPub.out()), SC_OK);
    ASSERT_EQ(gdsa->GetPublicKey(gdsaPub.out()), SC_OK);
    EXPECT_EQ(gdsaPub->Verify(e.data(), 32, sig.p), SC_OK);
    // Both signers hold the same d, but the ECDSA key is d*G and the EC-GDSA key is d^-1*G. The
    // signature is well formed and in range, so the answer is a mismatch.
    EXPECT_EQ(dsaPub->Verify(e.data(), 32, sig.p), SC_MISMATCH);

    for (uint32_t par : {1u, 4u}) {
        for (uint8_t pre : {uint8_t(0), uint8_t(1)}) {
            // Equal seeds make both signers draw the same nonces. Without that, their signatures
            // would differ although both were right.
            MtRng a(9), b(9);
            Owned<IDSPrivateKey> serial, threaded;
            ASSERT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_BRAINPOOL_R1, ALG_ECDSA), &a, 256, pre, 0, serial.out()),
                      SC_OK);
            ASSERT_EQ(
                createDigitalSignatureCtx(sigId(ALGFAM_BRAINPOOL_R1, ALG_ECDSA), &b, 256, pre, par, threaded.out()),
                SC_OK);
            ASSERT_EQ(serial->Load(d.data(), 32, 1, 0), SC_OK);
            ASSERT_EQ(threaded->Load(d.data(), 32, 1, 0), SC_OK);
            EXPECT_EQ(publicKey(serial.p, 0), publicKey(threaded.p, 0));
            Owned<ISignature> s1, s2;
            ASSERT_EQ(serial->CreateSignature(s1.out()), SC_OK);
            ASSERT_EQ(threaded->CreateSignature(s2.out()), SC_OK);
            ASSERT_EQ(serial->Sign(e.data(), 32, s1.p), SC_OK);
            ASSERT_EQ(threaded->Sign(e.data(), 32, s2.p), SC_OK);
            // s is computed from e, d, k and r, and the first three are the same on both sides. A
            // deviating r from the threaded point multiplication would therefore show in s as
            // well.
            EXPECT_EQ(BN_cmp(sigValues(s1.p).second.get(), sigValues(s2.p).second.get()), 0);
            Owned<IDSPublicKey> v;
            ASSERT_EQ(threaded->GetPublicKey(v.out()), SC_OK);
            // Crosses the two domains: a signature from the serial signer is checked with the
            // public key of the threaded one.
            EXPECT_EQ(v->Verify(e.data(), 32, s1.p), SC_OK);
        }
    }
}

// The nonce of the signer object is uniform in [1, n - 1]: on brainpoolP256r1 (n/2^256 is
// about 0.66) a draw reduced once modulo n would put two thirds of the nonces below n/2.
TEST(ECKeysNonce, UniformOnBrainpoolP256r1)
{
    MtRng rng(0xB0256);
    Owned<IDSPrivateKey> s;
    ASSERT_EQ(createDigitalSignatureCtx(sigId(ALGFAM_BRAINPOOL_R1, ALG_ECDSA), &rng, 256, 0, 0, s.out()), SC_OK);
    Peer peer(NID_brainpoolP256r1);
    BN_CTX* ctx = peer.ctx.get();
    const BIGNUM* n = peer.n.get();
    Bn half(BN_new());
    BN_rshift1(half.get(), n);
    const Bn d = bnHex("1234567890ABCDEF1234567890ABCDEF");
    // The 128-bit key is padded to 32 bytes; it is far below n and loads without reduction.
    const Bytes dLe = leOf(d.get(), 32);
    ASSERT_EQ(s->Load(dLe.data(), 32, 1, 0), SC_OK);
    const Bytes le(32, 0x33);
    const Bn e = peer.hashInteger(reversed(le));
    Owned<ISignature> sig;
    // One signature object serves all the rounds, as each Sign overwrites the previous values and
    // they are read out before the next.
    ASSERT_EQ(s->CreateSignature(sig.out()), SC_OK);
    constexpr int kSigs = 800;
    int below = 0;
    for (int i = 0; i < kSigs; ++i) {
        ASSERT_EQ(s->Sign(le.data(), 32, sig.p), SC_OK);
        auto [r, sv] = sigValues(sig.p);
        // k = (e + d r) / s mod n
        Bn k(BN_new()), t(BN_new());
        // Solves the signing equation for k, which is possible because the test knows d: first
        // d*r, then plus e, then times the inverse of s.
        BN_mod_mul(t.get(), d.get(), r.get(), n, ctx);
        BN_mod_add(t.get(), t.get(), e.get(), n, ctx);
        Bn sinv(BN_mod_inverse(nullptr, sv.get(), n, ctx));
        BN_mod_mul(k.get(), t.get(), sinv.get(), n, ctx);
        // Counts the nonces in the lower half; about 400 of 800 are expected.
        below += BN_cmp(k.get(), half.get()) < 0;
    }
    // Fixed seed; sigma is 1.8 %, and the biased draw would sit 9 sigma away.
    EXPECT_NEAR(double(below) / kSigs, 0.5, 0.07);
}

} // namespace
