#include "symmetric/kalyna.h"
#include "symmetric/dstu7624_tables.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>

namespace {

using testvec::Bytes;

template <class C>
std::string variantName()
{
    return std::to_string(C::BlockBytes * 8) + "-" + std::to_string(C::KeyBytes * 8);
}

template <class C>
class KalynaCore : public ::testing::Test {};

using Variants = ::testing::Types<Kalyna128_128, Kalyna128_256, Kalyna256_256, Kalyna256_512, Kalyna512_512>;
TYPED_TEST_SUITE(KalynaCore, Variants);

template <class C>
Bytes encrypt(C& c, const Bytes& pt)
{
    Bytes out(pt.size());
    c.EncryptBlocks(out.data(), pt.data(), uint32_t(pt.size() / C::BlockBytes));
    return out;
}

TYPED_TEST(KalynaCore, AnnexBlockExamples)
{
    using C = TypeParam;
    const auto all = testvec::load("dstu7624.txt");
    const std::string v = variantName<C>();
    {
        const auto& r = testvec::byId(all, "dstu7624-ecb-" + v + "-enc");
        auto c = std::make_unique<C>();
        ASSERT_EQ(c->SetKey(r.bytes("key").data(), C::KeyBytes * 8, true), SC_OK);
        EXPECT_EQ(testvec::toHex(encrypt(*c, r.bytes("pt"))), r.text("ct"));
    }
    {
        const auto& r = testvec::byId(all, "dstu7624-ecb-" + v + "-dec");
        auto c = std::make_unique<C>();
        ASSERT_EQ(c->SetKey(r.bytes("key").data(), C::KeyBytes * 8, false), SC_OK);
        c->PrepareDecryptKeys();
        const Bytes ct = r.bytes("ct");
        Bytes out(ct.size());
        c->DecryptBlocks(out.data(), ct.data(), 1);
        EXPECT_EQ(testvec::toHex(out), r.text("pt"));
    }
}

TYPED_TEST(KalynaCore, RandomRoundTripInPlace)
{
    using C = TypeParam;
    std::mt19937 rng(7);
    for (int iter = 0; iter < 20; ++iter) {
        Bytes key(C::KeyBytes), data(C::BlockBytes * 5);
        for (auto& b : key)
            b = uint8_t(rng());
        for (auto& b : data)
            b = uint8_t(rng());
        auto enc = std::make_unique<C>();
        auto dec = std::make_unique<C>();
        enc->SetKey(key.data(), C::KeyBytes * 8, true);
        dec->SetKey(key.data(), C::KeyBytes * 8, false);
        dec->PrepareDecryptKeys();
        Bytes buf = data;
        enc->EncryptBlocks(buf.data(), buf.data(), 5);
        EXPECT_NE(buf, data);
        dec->DecryptBlocks(buf.data(), buf.data(), 5);
        EXPECT_EQ(buf, data);
    }
}

TYPED_TEST(KalynaCore, ExplicitStandardTablesMatchDefaults)
{
    using C = TypeParam;
    Bytes key(C::KeyBytes, 0x5A), pt(C::BlockBytes * 2, 0x33);
    auto def = std::make_unique<C>();
    def->SetKey(key.data(), C::KeyBytes * 8, true);
    auto own = std::make_unique<C>();
    ASSERT_EQ(own->SetParam(0, dstu7624::kSBoxes, 1024), SC_OK);
    ASSERT_EQ(own->SetParam(1, dstu7624::kInvSBoxes, 1024), SC_OK);
    ASSERT_EQ(own->SetParam(2, dstu7624::kMds, 64), SC_OK);
    ASSERT_EQ(own->SetParam(3, dstu7624::kInvMds, 64), SC_OK);
    EXPECT_FALSE(own->TablesCurrent);
    ASSERT_EQ(own->SetKey(key.data(), C::KeyBytes * 8, true), SC_OK);
    EXPECT_TRUE(own->TablesCurrent);
    EXPECT_EQ(own->CurrentEncTables, &own->EncTables);
    EXPECT_EQ(encrypt(*own, pt), encrypt(*def, pt));

    // Only a different S-box set: ciphertext changes, the matrices stay the standard ones.
    uint8_t sb[1024];
    std::memcpy(sb, dstu7624::kSBoxes, 1024);
    std::rotate(sb, sb + 1, sb + 256);
    auto other = std::make_unique<C>();
    ASSERT_EQ(other->SetParam(0, sb, 1024), SC_OK);
    other->SetKey(key.data(), C::KeyBytes * 8, true);
    EXPECT_NE(encrypt(*other, pt), encrypt(*def, pt));
    EXPECT_EQ(std::memcmp(other->MdsMatrix, dstu7624::kMds, 64), 0);
    EXPECT_EQ(std::memcmp(other->InvSBoxes, dstu7624::kInvSBoxes, 1024), 0);
}

TYPED_TEST(KalynaCore, DecryptNeedsPreparedKeysExactlyOnce)
{
    using C = TypeParam;
    Bytes key(C::KeyBytes, 0x11), pt(C::BlockBytes, 0x42);
    auto c = std::make_unique<C>();
    c->SetKey(key.data(), C::KeyBytes * 8, false);
    const Bytes ct = encrypt(*c, pt); // keys still in encryption form
    Bytes out(C::BlockBytes);
    c->DecryptBlocks(out.data(), ct.data(), 1);
    EXPECT_NE(out, pt);
    c->PrepareDecryptKeys();
    c->DecryptBlocks(out.data(), ct.data(), 1);
    EXPECT_EQ(out, pt);
    c->PrepareDecryptKeys();
    c->DecryptBlocks(out.data(), ct.data(), 1);
    EXPECT_NE(out, pt);
    c->SetKey(key.data(), C::KeyBytes * 8, false);
    c->PrepareDecryptKeys();
    c->DecryptBlocks(out.data(), ct.data(), 1);
    EXPECT_EQ(out, pt);
}

TYPED_TEST(KalynaCore, BadKeyLengthKeepsPreviousKey)
{
    using C = TypeParam;
    Bytes key(C::KeyBytes, 0x01), pt(C::BlockBytes, 0x02);
    auto c = std::make_unique<C>();
    c->SetKey(key.data(), C::KeyBytes * 8, true);
    const Bytes before = encrypt(*c, pt);
    Bytes other(64, 0x77);
    EXPECT_EQ(c->SetKey(other.data(), 192, false), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetKey(other.data(), C::KeyBytes * 8 + 8, true), SC_BAD_LENGTH);
    EXPECT_TRUE(c->Encrypting);
    EXPECT_EQ(encrypt(*c, pt), before);
}

TEST(KalynaParams, ChecksInOrderAndStoresWords)
{
    Kalyna128_256 c;
    uint8_t buf[1024] = {};
    EXPECT_EQ(c.SetParam(9, nullptr, 4), SC_NULL_ARG);
    EXPECT_EQ(c.SetParam(9, buf, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(c.SetParam(9, buf, 4), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c.SetParam(0, buf, 1023), SC_BAD_LENGTH);
    EXPECT_EQ(c.SetParam(5, buf, 4), SC_BAD_LENGTH);
    EXPECT_TRUE(c.TablesCurrent);

    const uint64_t v = (uint64_t(1) << 32) + 5;
    EXPECT_EQ(c.SetParam(5, &v, 8), SC_OK);
    EXPECT_EQ(c.ModeParam5, 5u);
    const uint32_t one = 0x100;
    EXPECT_EQ(c.SetParam(4, &one, 4), SC_OK);
    EXPECT_TRUE(c.PaddingFlag);
    const uint32_t zero = 0;
    EXPECT_EQ(c.SetParam(4, &zero, 4), SC_OK);
    EXPECT_FALSE(c.PaddingFlag);
    EXPECT_EQ(c.ModeParam7, 16u);
}

} // namespace
