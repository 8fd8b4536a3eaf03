// DSTU 4145 signatures against Bouncy Castle's DSTU4145Signer, both ways, over the committed
// fixtures tests/oracles/dstu4145_signatures.txt and dstu4145_zero_hashes.txt (made by
// Dstu4145Signatures.java and Dstu4145ZeroHashes.java; CI needs no Java). Bouncy Castle reads the hash little-endian and publishes Q = -d*G, as we do.
#include "dstu4145_support.h"

#include <cstdio>
#include <cstdlib>

using namespace dstutest;

namespace {

constexpr AlgId kId = 0x04110020;

template <unsigned M>
void checkRecords(const std::vector<testvec::Record>& all)
{
    constexpr uint32_t B = (M + 7) / 8;
    Curve<M> c;
    auto dom = c.domain(0);
    ASSERT_TRUE(dom);
    SeededRng rng(M);
    unsigned bcSeen = 0, oursSeen = 0;
    for (const auto& rec : all) {
        if (rec.number("m") != M)
            continue;
        SCOPED_TRACE(rec.text("id"));
        const Bytes d = reversed(rec.bytes("d"));
        const Bytes qxy = [&] {
            Bytes x = reversed(rec.bytes("qx")), y = reversed(rec.bytes("qy"));
            x.insert(x.end(), y.begin(), y.end());
            return x;
        }();
        const Bytes hash = rec.bytes("hash");
        const Bytes r = reversed(rec.bytes("r")), s = reversed(rec.bytes("s"));

        Rel<IDSPrivateKey> signer(createDSTU4145Signer<M>(kId, &rng, dom));
        ASSERT_EQ(signer->Load(d.data(), uint32_t(d.size()), 0, 0), SC_OK);
        Rel<IDSPublicKey> own;
        ASSERT_EQ(signer->GetPublicKey(own.out()), SC_OK);
        Bytes saved(2 * B);
        uint32_t len = 2 * B;
        ASSERT_EQ(own->Save(saved.data(), &len, 0), SC_OK);
        EXPECT_EQ(testvec::toHex(saved), testvec::toHex(qxy)); // same Q = -d*G

        Rel<IDSPublicKey> peer;
        ASSERT_EQ(signer->CreatePublicKey(peer.out()), SC_OK);
        ASSERT_EQ(peer->Load(qxy.data(), uint32_t(qxy.size()), 1, 0), SC_OK);
        Rel<ISignature> sig;
        ASSERT_EQ(peer->CreateSignature(sig.out()), SC_OK);
        auto* t = dynamic_cast<TECSignature<M>*>(sig.p);
        ASSERT_EQ(TBigNum<M>::FromBytes(&t->R(), r.data(), uint32_t(r.size())), SC_OK);
        ASSERT_EQ(TBigNum<M>::FromBytes(&t->S(), s.data(), uint32_t(s.size())), SC_OK);

        if (rec.has("e")) {
            // Made here, verified by Bouncy Castle: the same inputs still give these values.
            ++oursSeen;
            EXPECT_EQ(rec.number("bc_verify"), 1);
            const Bytes e = reversed(rec.bytes("e"));
            IPreSignature* pre = signer->GetPreSignature();
            ASSERT_EQ(pre->SetPart(0, e.data(), uint32_t(e.size())), SC_OK);
            ASSERT_EQ(pre->SetPart(1, nullptr, 0), SC_OK);
            ASSERT_EQ(signer->Prepare(nullptr), SC_OK);
            Rel<ISignature> mine;
            ASSERT_EQ(signer->CreateSignature(mine.out()), SC_OK);
            ASSERT_EQ(signer->Sign(hash.data(), uint32_t(hash.size()), mine.p), SC_OK);
            EXPECT_EQ(saveSig(mine.p), saveSig(sig.p));
        } else {
            ++bcSeen;
        }
        // Made by Bouncy Castle (or checked by it): verifies here; tampering does not.
        EXPECT_EQ(peer->Verify(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
        Bytes bad = hash;
        bad[0] ^= 0x80;
        EXPECT_EQ(peer->Verify(bad.data(), uint32_t(bad.size()), sig.p), SC_MISMATCH);
        t->S().words[0] ^= 1;
        EXPECT_EQ(peer->Verify(hash.data(), uint32_t(hash.size()), sig.p), SC_MISMATCH);
    }
    EXPECT_GE(bcSeen, 3u);
    EXPECT_GE(oursSeen, 2u);
}

template <class T>
class Dstu4145BouncyCastle : public ::testing::Test {};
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
TYPED_TEST_SUITE(Dstu4145BouncyCastle, Degrees, DegName);

TYPED_TEST(Dstu4145BouncyCastle, BothDirections)
{
    checkRecords<TypeParam::m>(testvec::load("../oracles/dstu4145_signatures.txt"));
}

// Hashes whose low m bits are zero and whose higher bits are not: the standard cuts the hash
// to m bits before the zero test, so they sign as h = 1 (tests/oracles/dstu4145_zero_hashes.txt,
// made by Dstu4145ZeroHashes.java). Bouncy Castle's signatures verify, and ours over the same
// hashes are made and verify too, as signatures over h = 1.
template <unsigned M>
void checkZeroHashes(const std::vector<testvec::Record>& all)
{
    constexpr uint32_t B = (M + 7) / 8;
    Curve<M> c;
    auto dom = c.domain(0);
    ASSERT_TRUE(dom);
    SeededRng rng(M + 1);
    unsigned seen = 0;
    Bytes one(B, 0);
    one[0] = 1;
    for (const auto& rec : all) {
        if (rec.number("m") != M)
            continue;
        SCOPED_TRACE(rec.text("id"));
        ++seen;
        const Bytes d = reversed(rec.bytes("d"));
        Bytes qxy = reversed(rec.bytes("qx"));
        const Bytes qy = reversed(rec.bytes("qy"));
        qxy.insert(qxy.end(), qy.begin(), qy.end());
        const Bytes hash = rec.bytes("hash");
        const Bytes r = reversed(rec.bytes("r")), s = reversed(rec.bytes("s"));
        Rel<IDSPrivateKey> signer(createDSTU4145Signer<M>(kId, &rng, dom));
        ASSERT_EQ(signer->Load(d.data(), uint32_t(d.size()), 0, 0), SC_OK);
        Rel<IDSPublicKey> peer;
        ASSERT_EQ(signer->CreatePublicKey(peer.out()), SC_OK);
        ASSERT_EQ(peer->Load(qxy.data(), uint32_t(qxy.size()), 1, 0), SC_OK);
        Rel<ISignature> sig;
        ASSERT_EQ(peer->CreateSignature(sig.out()), SC_OK);
        auto* t = dynamic_cast<TECSignature<M>*>(sig.p);
        ASSERT_EQ(TBigNum<M>::FromBytes(&t->R(), r.data(), uint32_t(r.size())), SC_OK);
        ASSERT_EQ(TBigNum<M>::FromBytes(&t->S(), s.data(), uint32_t(s.size())), SC_OK);
        EXPECT_EQ(peer->Verify(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
        EXPECT_EQ(peer->Verify(one.data(), B, sig.p), SC_OK);
        Rel<ISignature> mine;
        ASSERT_EQ(signer->CreateSignature(mine.out()), SC_OK);
        ASSERT_EQ(signer->Prepare(nullptr), SC_OK);
        ASSERT_EQ(signer->Sign(hash.data(), uint32_t(hash.size()), mine.p), SC_OK);
        EXPECT_EQ(peer->Verify(hash.data(), uint32_t(hash.size()), mine.p), SC_OK);
        EXPECT_EQ(peer->Verify(one.data(), B, mine.p), SC_OK);
    }
    EXPECT_EQ(seen, 2u);
}

TYPED_TEST(Dstu4145BouncyCastle, HashesZeroInTheirLowBitsSignAsOne)
{
    checkZeroHashes<TypeParam::m>(testvec::load("../oracles/dstu4145_zero_hashes.txt"));
}

// Writes the input of the generator's second half (signatures made here) to the file named
// by ORVANE_DSTU4145_ORACLE_INPUT; skipped otherwise.
template <unsigned M>
void dumpOurs(FILE* f)
{
    constexpr uint32_t B = (M + 7) / 8;
    Curve<M> c;
    auto dom = c.domain(0);
    SeededRng rng(M + 4145);
    auto beHex = [](const uint8_t* le, uint32_t n) {
        Bytes b(le, le + n);
        return testvec::toHex(reversed(b));
    };
    for (int i = 0; i < 2; ++i) {
        Rel<IDSPrivateKey> signer(createDSTU4145Signer<M>(kId, &rng, dom));
        ASSERT_EQ(signer->Generate(), SC_OK);
        Bytes d(B), e(B), hash(i == 0 ? 32 : 0);
        uint32_t len = B;
        ASSERT_EQ(signer->Save(d.data(), &len, 0), SC_OK);
        for (auto& x : hash)
            x = rng.GenerateByte();
        ASSERT_EQ(signer->Prepare(nullptr), SC_OK);
        len = B;
        ASSERT_EQ(signer->GetPreSignature()->GetPart(0, e.data(), &len), SC_OK);
        Rel<ISignature> sig;
        ASSERT_EQ(signer->CreateSignature(sig.out()), SC_OK);
        if (hash.empty())
            hash.assign(B, 0); // all zero: h = 1
        ASSERT_EQ(signer->Sign(hash.data(), uint32_t(hash.size()), sig.p), SC_OK);
        auto* t = dynamic_cast<TECSignature<M>*>(sig.p);
        std::fprintf(f, "%u %s %s %s %s %s\n", M, beHex(d.data(), B).c_str(), beHex(e.data(), B).c_str(),
                     testvec::toHex(hash).c_str(), beHex(reinterpret_cast<const uint8_t*>(t->R().words), B).c_str(),
                     beHex(reinterpret_cast<const uint8_t*>(t->S().words), B).c_str());
    }
}

TEST(Dstu4145BouncyCastleInput, Write)
{
    const char* path = std::getenv("ORVANE_DSTU4145_ORACLE_INPUT");
    if (path == nullptr)
        GTEST_SKIP() << "generator input is written only on request";
    FILE* f = std::fopen(path, "w");
    ASSERT_NE(f, nullptr);
    dumpOurs<163>(f);
    dumpOurs<167>(f);
    dumpOurs<173>(f);
    dumpOurs<179>(f);
    dumpOurs<191>(f);
    dumpOurs<233>(f);
    dumpOurs<257>(f);
    dumpOurs<307>(f);
    dumpOurs<367>(f);
    dumpOurs<431>(f);
    std::fclose(f);
}

} // namespace
