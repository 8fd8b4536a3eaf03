#include "symmetric/chacha20.h"
#include "symmetric/poly1305.h"
#include "symmetric/poly1305_field.h"

#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

namespace {

using testvec::Bytes;
using Elem = uint32_t[Poly1305Field::Words];

Bytes randomBytes(std::mt19937& rng, size_t n)
{
    Bytes b(n);
    for (auto& x : b)
        x = uint8_t(rng());
    return b;
}

TEST(ChaCha20Core, Rfc8439Keystreams)
{
    const auto all = testvec::load("chacha-poly.txt");
    for (const auto& r : testvec::select(all, "alg", "ChaCha20")) {
        ChaCha20Core c;
        c.StoreKey(r.bytes("key").data());
        c.LoadState(r.bytes("nonce").data(), uint32_t(r.number("counter")));
        Bytes data = r.bytes("pt");
        const size_t whole = data.size() / 64;
        for (size_t i = 0; i < whole; ++i)
            c.ChaCha20Block(data.data() + 64 * i, data.data() + 64 * i);
        if (data.size() % 64 != 0) {
            uint8_t block[64] = {};
            std::memcpy(block, data.data() + 64 * whole, data.size() % 64);
            c.ChaCha20Block(block, block);
            std::memcpy(data.data() + 64 * whole, block, data.size() % 64);
        }
        EXPECT_EQ(testvec::toHex(data), r.text("ct")) << r.text("id");
    }
}

TEST(ChaCha20Core, CounterWrapsWithoutTouchingNonce)
{
    ChaCha20Core c;
    const Bytes key(32, 1), nonce(12, 0xEE);
    c.StoreKey(key.data());
    c.LoadState(nonce.data(), 0xFFFFFFFF);
    EXPECT_EQ(c.BlocksLeft, 1u);
    c.MakeKeystream();
    EXPECT_EQ(c.StateWords[12], 0u);
    EXPECT_EQ(c.StateWords[13], 0xEEEEEEEEu);
    EXPECT_EQ(c.BlocksLeft, 0u);
}

// Four blocks at once (and five: four on vectors, one on words) give the bytes of as many
// single blocks, in place and apart, up to the last counter before the wrap; the state after
// them is the same.
TEST(ChaCha20Core, WideStepsEqualSingleBlocks)
{
    std::mt19937 rng(4);
    for (unsigned width : {4u, 5u})
        for (uint32_t counter : {0u, 7u, 0xFFFFFFFCu, 0xFFFFFFFBu}) {
            const size_t bytes = 64 * width;
            const Bytes key = randomBytes(rng, 32), nonce = randomBytes(rng, 12), in = randomBytes(rng, bytes);
            ChaCha20Core one, wide;
            one.StoreKey(key.data());
            wide.StoreKey(key.data());
            one.LoadState(nonce.data(), counter);
            wide.LoadState(nonce.data(), counter);
            Bytes want = in, apart(bytes), inPlace = in;
            for (unsigned b = 0; b < width; ++b)
                one.ChaCha20Block(want.data() + 64 * b, want.data() + 64 * b);
            auto step = [&](uint8_t* out, const uint8_t* from) {
                if (width == 4)
                    wide.ChaCha20Blocks4(out, from);
                else
                    wide.ChaCha20Blocks5(out, from);
            };
            step(apart.data(), in.data());
            EXPECT_EQ(apart, want) << width << " " << counter;
            wide.LoadState(nonce.data(), counter);
            step(inPlace.data(), inPlace.data());
            EXPECT_EQ(inPlace, want) << width << " " << counter;
            EXPECT_EQ(wide.StateWords[12], one.StateWords[12]);
            EXPECT_EQ(wide.StateWords[13], one.StateWords[13]);
            EXPECT_EQ(wide.BlocksLeft, one.BlocksLeft);
            EXPECT_EQ(std::memcmp(wide.KeystreamBlock, one.KeystreamBlock, 64), 0);
        }
}

Bytes polyTag(const Bytes& key, const Bytes& msg, const std::vector<size_t>& cuts = {})
{
    CPoly1305 p;
    EXPECT_EQ(p.SetKey(key.data(), 256), SC_OK);
    p.Init();
    size_t pos = 0;
    for (size_t cut : cuts) {
        p.Update(msg.data() + pos, uint32_t(cut - pos));
        pos = cut;
    }
    p.Update(msg.data() + pos, uint32_t(msg.size() - pos));
    EXPECT_EQ(p.FinalBits(0, 0), SC_OK);
    Bytes tag(16);
    p.GetTag(tag.data());
    return tag;
}

TEST(Poly1305Core, Rfc8439Tags)
{
    const auto all = testvec::load("chacha-poly.txt");
    const auto recs = testvec::select(all, "alg", "Poly1305");
    ASSERT_GE(recs.size(), 11u);
    for (const auto& r : recs) {
        const Bytes key = r.bytes("key"), msg = r.bytes("msg");
        EXPECT_EQ(testvec::toHex(polyTag(key, msg)), r.text("mac")) << r.text("id");
        if (msg.size() > 17) {
            EXPECT_EQ(testvec::toHex(polyTag(key, msg, {1, 3, 17})), r.text("mac")) << r.text("id");
        }
    }
}

Bytes opensslPoly(const Bytes& key, const Bytes& msg)
{
    EVP_MAC* mac = EVP_MAC_fetch(nullptr, "POLY1305", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    EVP_MAC_init(ctx, key.data(), key.size(), nullptr);
    EVP_MAC_update(ctx, msg.data(), msg.size());
    Bytes out(16);
    size_t len = 0;
    EVP_MAC_final(ctx, out.data(), &len, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

TEST(Poly1305Core, MatchesOpenSslOnRandomInput)
{
    std::mt19937 rng(1305);
    for (int i = 0; i < 200; ++i) {
        Bytes key = randomBytes(rng, 32);
        if (i % 10 == 0)
            std::fill(key.begin(), key.end(), 0xFF); // largest r and s
        const Bytes msg = randomBytes(rng, rng() % 300);
        EXPECT_EQ(polyTag(key, msg), opensslPoly(key, msg)) << i;
    }
}

// The tag computed block by block in the field arithmetic alone (clamp, add the block with
// its 01 byte, multiply by r; then add s modulo 2^128), apart from the block kernel.
Bytes fieldModelTag(const Bytes& key, const Bytes& msg)
{
    static constexpr uint32_t clamp[4] = {0x0FFFFFFF, 0x0FFFFFFC, 0x0FFFFFFC, 0x0FFFFFFC};
    auto word = [](const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; };
    Elem r = {}, h = {};
    for (unsigned i = 0; i < 4; ++i)
        r[i] = word(key.data() + 4 * i) & clamp[i];
    for (size_t pos = 0; pos < msg.size(); pos += 16) {
        const size_t n = std::min<size_t>(16, msg.size() - pos);
        uint8_t block[20] = {};
        std::memcpy(block, msg.data() + pos, n);
        block[n] = 1;
        Elem m = {word(block), word(block + 4), word(block + 8), word(block + 12), word(block + 16), 0};
        Poly1305Field::AddInPlace(m, h);
        Poly1305Field::Mul(h, r, h);
    }
    Bytes tag(16);
    uint64_t carry = 0;
    for (unsigned i = 0; i < 4; ++i) {
        carry += uint64_t(h[i]) + word(key.data() + 16 + 4 * i);
        for (unsigned b = 0; b < 4; ++b)
            tag[4 * i + b] = uint8_t(carry >> (8 * b));
        carry >>= 32;
    }
    return tag;
}

// The block kernel against the field arithmetic and OpenSSL at the lengths around block and
// call boundaries and around the two-chain runs (128 blocks, 2048 bytes), with keys at the
// clamp limits and accumulators that land on and around p.
TEST(Poly1305Core, KernelMatchesFieldModelAndOpenSsl)
{
    std::mt19937 rng(0x1305);
    std::vector<size_t> lengths = {0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 256, 257, 1023, 1024, 1025, 2032, 2047, 2048, 2049, 2064, 4095, 4096, 4097, 6160, 8192};
    for (int i = 0; i < 20; ++i)
        lengths.push_back(rng() % 5000);
    Bytes rOne(32, 0);
    rOne[0] = 1;
    std::fill(rOne.begin() + 16, rOne.end(), 0xFF);
    Bytes rZero(32, 0);
    std::fill(rZero.begin() + 16, rZero.end(), 0xA5);
    const std::vector<Bytes> fixedKeys = {Bytes(32, 0xFF), rOne, rZero};
    for (size_t len : lengths) {
        std::vector<Bytes> keys = fixedKeys;
        keys.push_back(randomBytes(rng, 32));
        for (const Bytes& key : keys) {
            const Bytes msgs[] = {randomBytes(rng, len), Bytes(len, 0xFF)};
            for (const Bytes& msg : msgs) {
                const Bytes want = opensslPoly(key, msg);
                EXPECT_EQ(fieldModelTag(key, msg), want) << len;
                EXPECT_EQ(polyTag(key, msg), want) << len;
                if (len > 40) {
                    EXPECT_EQ(polyTag(key, msg, {1, 17, 40}), want) << len;
                }
            }
        }
    }
    // With r = 1, h is the sum of the blocks: (2^128 + 2^128 - 1) + (2^128 + 2^128 - 4) is p,
    // which reduces to 0 (the tag is s); one more or one less stays next to it.
    for (uint8_t low : {0xFB, 0xFC, 0xFD}) {
        Bytes msg(32, 0xFF);
        msg[16] = low;
        const Bytes want = opensslPoly(rOne, msg);
        EXPECT_EQ(polyTag(rOne, msg), want) << int(low);
        EXPECT_EQ(fieldModelTag(rOne, msg), want) << int(low);
    }
    EXPECT_EQ(polyTag(rOne, [] { Bytes m(32, 0xFF); m[16] = 0xFC; return m; }()), Bytes(16, 0xFF));
}

// The join of two chains, h r^n + second, against big-number arithmetic modulo p, with
// accumulators at the kernel's limits. With r^n = 1, (2^128 - 1 + 3 2^128) + 2^128 leaves
// limb 1 at exactly 2^26 after the last carry, which limbs joined by OR would lose.
TEST(Poly1305Core, ChainJoinMatchesBignum)
{
    using u128 = CPoly1305::Kernel::u128;
    struct Acc {
        u128 h;
        uint64_t top;
    };
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM *p = BN_new(), *want = BN_new(), *got = BN_new(), *a = BN_new(), *b = BN_new(), *r = BN_new();
    BN_set_bit(p, 130);
    BN_sub_word(p, 5);
    auto toBn = [](BIGNUM* v, const Acc& x) {
        uint8_t le[17];
        for (int i = 0; i < 16; ++i)
            le[i] = uint8_t(x.h >> (8 * i));
        le[16] = uint8_t(x.top);
        BN_lebin2bn(le, 17, v);
    };
    auto limbsToBn = [](BIGNUM* v, const uint64_t (&l)[5]) {
        BN_zero(v);
        for (int i = 4; i >= 0; --i) {
            BN_lshift(v, v, 26);
            BN_add_word(v, l[i]);
        }
    };
    const u128 ones = ~u128(0);
    struct Case {
        Acc first, second;
        uint64_t rPower[5];
    };
    std::vector<Case> cases = {
        {{ones, 3}, {0, 1}, {1, 0, 0, 0, 0}},
        {{ones, 4}, {ones, 4}, {1, 0, 0, 0, 0}},
        {{ones, 4}, {ones, 4}, {0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF}},
        {{0, 0}, {0, 0}, {0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF}},
        {{ones - 4, 3}, {5, 0}, {1, 0, 0, 0, 0}},
    };
    std::mt19937_64 rng(0x10117);
    for (int i = 0; i < 2000; ++i) {
        Case c {};
        c.first = {u128(rng()) << 64 | rng(), rng() % 5};
        c.second = {u128(rng()) << 64 | rng(), rng() % 5};
        for (uint64_t& l : c.rPower)
            l = rng() & 0x3FFFFFF;
        cases.push_back(c);
    }
    for (const Case& c : cases) {
        toBn(a, c.first);
        toBn(b, c.second);
        limbsToBn(r, c.rPower);
        BN_mod_mul(want, a, r, p, ctx);
        BN_mod_add(want, want, b, p, ctx);
        u128 h = c.first.h;
        uint64_t top = c.first.top;
        CPoly1305::JoinChains(h, top, c.second.h, c.second.top, c.rPower);
        EXPECT_LE(top, 4u);
        toBn(got, {h, top});
        BN_mod(got, got, p, ctx);
        EXPECT_EQ(BN_cmp(got, want), 0) << uint64_t(c.first.h) << " " << c.first.top;
    }
    for (BIGNUM* v : {p, want, got, a, b, r})
        BN_free(v);
    BN_CTX_free(ctx);
}

TEST(Poly1305Core, KeyingAndFinishEdges)
{
    CPoly1305 p;
    const Bytes ones(32, 0xFF);
    EXPECT_EQ(p.SetKey(ones.data(), 128), SC_BAD_KEY_SIZE);
    EXPECT_EQ(p.SetKey(ones.data(), 0), SC_BAD_KEY_SIZE);
    ASSERT_EQ(p.SetKey(ones.data(), 256), SC_OK);
    EXPECT_EQ(p.RElement[0], 0x0FFFFFFFu);
    EXPECT_EQ(p.RElement[3], 0x0FFFFFFCu);
    EXPECT_EQ(p.SElement[2], 0xFFFFFFFFu);

    // No message at all: the tag is s.
    p.Init();
    EXPECT_EQ(p.FinalBits(0x55, 8), SC_BAD_LENGTH);
    ASSERT_EQ(p.FinalBits(0, 0), SC_OK);
    Bytes tag(16);
    p.GetTag(tag.data());
    EXPECT_EQ(tag, Bytes(16, 0xFF));

    // 2 bytes and 3 bits: the last block is the bytes, E0, 01, zeros, as a message of 3 bytes.
    const Bytes key(32, 0x3C);
    CPoly1305 q;
    q.SetKey(key.data(), 256);
    q.Init();
    const uint8_t two[2] = {0x12, 0x34};
    q.Update(two, 2);
    ASSERT_EQ(q.FinalBits(0xFF, 3), SC_OK);
    q.GetTag(tag.data());
    EXPECT_EQ(tag, polyTag(key, Bytes {0x12, 0x34, 0xE0}));

    // 15 bytes and some bits: the partial byte completes a whole block, the marker follows
    // in a block of its own; nothing is written past the buffer.
    Bytes fifteen(15, 0xA5);
    CPoly1305 s;
    s.SetKey(key.data(), 256);
    s.Init();
    s.Update(fifteen.data(), 15);
    ASSERT_EQ(s.FinalBits(0xFF, 1), SC_OK);
    s.GetTag(tag.data());
    Bytes block = fifteen;
    block.push_back(0x80);
    Bytes viaModel(16);
    {
        CPoly1305 m2;
        m2.SetKey(key.data(), 256);
        m2.Init();
        m2.ProcessBlocks(block.data(), 1);
        // then the block 01 00 .. 00 without the 2^128 term
        uint32_t mk[Poly1305Field::Words] = {1, 0, 0, 0, 0, 0};
        Poly1305Field::AddInPlace(mk, m2.Accumulator);
        Poly1305Field::Mul(m2.Accumulator, m2.RElement, m2.Accumulator);
        m2.FinalBits(0, 0);
        m2.GetTag(viaModel.data());
    }
    EXPECT_EQ(tag, viaModel);
}

// --- GF(2^130 - 5) against OpenSSL's BIGNUM --------------------------------------------

struct Bn {
    BIGNUM* v = BN_new();
    ~Bn() { BN_free(v); }
};

void toBn(const uint32_t* w, unsigned n, BIGNUM* out)
{
    uint8_t le[48] = {};
    for (unsigned i = 0; i < n; ++i)
        for (unsigned b = 0; b < 4; ++b)
            le[4 * i + b] = uint8_t(w[i] >> (8 * b));
    BN_lebin2bn(le, int(4 * n), out);
}

void fromBn(const BIGNUM* v, uint32_t* w, unsigned n)
{
    uint8_t le[48] = {};
    BN_bn2lebinpad(v, le, int(4 * n));
    for (unsigned i = 0; i < n; ++i)
        w[i] = uint32_t(le[4 * i]) | uint32_t(le[4 * i + 1]) << 8 | uint32_t(le[4 * i + 2]) << 16
            | uint32_t(le[4 * i + 3]) << 24;
}

class Gf1305 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ctx = BN_CTX_new();
        toBn(Poly1305Field::GetModulus(), 6, p.v);
    }
    void TearDown() override { BN_CTX_free(ctx); }
    void randomElem(uint32_t* e)
    {
        Bn r;
        BN_rand_range(r.v, p.v);
        fromBn(r.v, e, 6);
    }
    BN_CTX* ctx = nullptr;
    Bn p;
};

TEST_F(Gf1305, OperationsMatchBignum)
{
    for (int i = 0; i < 300; ++i) {
        Elem a, b, out, want;
        randomElem(a);
        randomElem(b);
        if (i == 0)
            fromBn(p.v, a, 6), a[0] -= 1; // p - 1
        Bn A, B, R;
        toBn(a, 6, A.v);
        toBn(b, 6, B.v);

        Poly1305Field::Mul(a, b, out);
        BN_mod_mul(R.v, A.v, B.v, p.v, ctx);
        fromBn(R.v, want, 6);
        EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0) << "mul " << i;

        Poly1305Field::Add(a, b, out);
        BN_mod_add(R.v, A.v, B.v, p.v, ctx);
        fromBn(R.v, want, 6);
        EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0) << "add " << i;

        Poly1305Field::Sub(a, b, out);
        BN_mod_sub(R.v, A.v, B.v, p.v, ctx);
        fromBn(R.v, want, 6);
        EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0) << "sub " << i;

        Poly1305Field::MulWord(a, b[0], out);
        {
            Bn w;
            BN_set_word(w.v, b[0]);
            BN_mod_mul(R.v, A.v, w.v, p.v, ctx);
        }
        fromBn(R.v, want, 6);
        EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0) << "mulword " << i;

        if (i % 20 == 0) {
            Poly1305Field::Inverse(a, out);
            BN_mod_inverse(R.v, A.v, p.v, ctx);
            fromBn(R.v, want, 6);
            EXPECT_EQ(std::memcmp(out, want, sizeof(out)), 0) << "inv " << i;
            EXPECT_EQ(Poly1305Field::LegendreSymbol(a), BN_kronecker(A.v, p.v, ctx)) << i;
        }
    }
}

TEST_F(Gf1305, ReductionAndEdgeValues)
{
    uint32_t dbl[Poly1305Field::DoubleWords] = {};
    Elem out;
    dbl[4] = 4; // 2^130
    Poly1305Field::Reduce(dbl, out);
    EXPECT_EQ(out[0], 5u);
    std::memset(dbl, 0, sizeof(dbl));
    std::memcpy(dbl, Poly1305Field::GetModulus(), 24);
    Poly1305Field::Reduce(dbl, out);
    EXPECT_EQ(out[0] | out[1] | out[4], 0u);

    Elem pm1;
    std::memcpy(pm1, Poly1305Field::GetModulus(), 24);
    pm1[0] -= 1;
    Poly1305Field::Sqr(pm1, out); // (p-1)^2 = 1
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1] | out[2] | out[3] | out[4], 0u);
    Poly1305Field::Inverse(pm1, out);
    EXPECT_EQ(std::memcmp(out, pm1, 24), 0);
    EXPECT_EQ(Poly1305Field::LegendreSymbol(pm1), -1);
    EXPECT_FALSE(Poly1305Field::Sqrt(pm1, out));

    const Elem zero = {}, one = {1};
    Poly1305Field::Inverse(zero, out);
    EXPECT_EQ(std::memcmp(out, zero, 24), 0);
    Poly1305Field::Inverse(one, out);
    EXPECT_EQ(std::memcmp(out, one, 24), 0);
    Poly1305Field::Neg(zero, out);
    EXPECT_EQ(std::memcmp(out, zero, 24), 0);

    const Elem four = {4};
    ASSERT_TRUE(Poly1305Field::Sqrt(four, out));
    Elem sq;
    Poly1305Field::Sqr(out, sq);
    EXPECT_EQ(std::memcmp(sq, four, 24), 0);

    Elem a = {5, 7, 9};
    Poly1305Field::PowWord(a, 0, out);
    EXPECT_EQ(std::memcmp(out, one, 24), 0);
    Poly1305Field::PowWord(zero, 0, out);
    EXPECT_EQ(std::memcmp(out, one, 24), 0);
    Poly1305Field::PowWord(a, 2, out);
    Poly1305Field::Sqr(a, sq);
    EXPECT_EQ(std::memcmp(out, sq, 24), 0);

    // (2^129 - 1) + (p - 1) = 2^129 - 2 after one subtraction of p.
    Elem big = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0};
    Elem x;
    std::memcpy(x, pm1, 24);
    Poly1305Field::AddInPlace(big, x);
    const Elem want = {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0};
    EXPECT_EQ(std::memcmp(x, want, 24), 0);
}

} // namespace
