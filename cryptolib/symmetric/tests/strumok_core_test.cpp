#include "symmetric/strumok.h"

#include "support/vectors.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using testvec::Bytes;

template <class C>
Bytes keystream(C& c, uint32_t blocks)
{
    Bytes z(blocks * C::BlockBytes, 0);
    c.ProcessBlocks(z.data(), z.data(), blocks);
    return z;
}

template <class C>
void checkAnnex(const std::string& prefix)
{
    const auto all = testvec::load("dstu8845.txt");
    int seen = 0;
    for (const auto& r : all) {
        if (r.text("id").rfind(prefix, 0) != 0)
            continue;
        ++seen;
        auto c = std::make_unique<C>();
        ASSERT_EQ(c->SetKey(r.bytes("key").data(), C::KeyBytes * 8), SC_OK);
        ASSERT_EQ(c->SetIV(r.bytes("iv").data(), 32), SC_OK);
        const Bytes want = r.bytes("ct");
        Bytes got = keystream(*c, 1);
        got.resize(want.size());
        EXPECT_EQ(testvec::toHex(got), r.text("ct")) << r.text("id");
    }
    EXPECT_EQ(seen, 4);
}

TEST(StrumokCore, AnnexKeystream256) { checkAnnex<Strumok256>("dstu8845-strumok256-"); }
TEST(StrumokCore, AnnexKeystream512) { checkAnnex<Strumok512>("dstu8845-strumok512-"); }

TEST(StrumokCore, AlphaTablesMatchPublished)
{
    const auto all = testvec::load("dstu8845.txt");
    const auto& r = testvec::byId(all, "dstu8845-tables");
    constexpr StrumokAlphaTables t = makeStrumokAlphaTables();
    auto hexWords = [](const uint64_t* w) {
        std::string s;
        char buf[17];
        for (int i = 0; i < 256; ++i) {
            snprintf(buf, sizeof(buf), "%016llX", static_cast<unsigned long long>(w[i]));
            s += buf;
        }
        return s;
    };
    EXPECT_EQ(hexWords(t.mul), r.text("alpha_mul"));
    EXPECT_EQ(hexWords(t.mulInv), r.text("alpha_mul_inv"));
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(hexWords(dstu7624::encTables()[k]), r.text("T" + std::to_string(k)));
}

TEST(StrumokCore, BlockSplittingAndRestart)
{
    const Bytes key(32, 0xAA), iv(32, 0x01);
    Strumok256 a, b;
    a.SetKey(key.data(), 256);
    b.SetKey(key.data(), 256);
    a.SetIV(iv.data(), 32);
    b.SetIV(iv.data(), 32);
    const Bytes two = keystream(a, 2);
    Bytes oneByOne = keystream(b, 1);
    const Bytes second = keystream(b, 1);
    oneByOne.insert(oneByOne.end(), second.begin(), second.end());
    EXPECT_EQ(two, oneByOne);

    // nBlocks 0 uses no keystream; the same IV restarts the same keystream.
    b.ProcessBlocks(nullptr, nullptr, 0);
    b.SetIV(iv.data(), 32);
    EXPECT_EQ(keystream(b, 2), two);
}

TEST(StrumokCore, NullIvContinuesInitialisation)
{
    const Bytes key(64, 0x5C), iv(32, 0x07);
    Strumok512 a, b;
    a.SetKey(key.data(), 512);
    b.SetKey(key.data(), 512);
    a.SetIV(iv.data(), 32);
    b.SetIV(iv.data(), 32);
    ASSERT_EQ(b.SetIV(nullptr, 0), SC_OK);
    EXPECT_NE(keystream(a, 1), keystream(b, 1));

    Strumok512 c;
    c.SetKey(key.data(), 512);
    c.SetIV(iv.data(), 32);
    keystream(c, 1);
    EXPECT_EQ(c.SetIV(iv.data(), 16), SC_BAD_LENGTH);
    EXPECT_EQ(c.SetIV(nullptr, 32), SC_BAD_LENGTH);
    a.SetIV(iv.data(), 32);
    keystream(a, 1);
    EXPECT_EQ(keystream(c, 1), keystream(a, 1)); // failed calls left c where it was
}

TEST(StrumokCore, KeyLengthAndCustomTables)
{
    const Bytes key(64, 0x11), iv(32, 0);
    Strumok256 s;
    EXPECT_EQ(s.SetKey(key.data(), 512), SC_BAD_LENGTH);
    Strumok512 l;
    EXPECT_EQ(l.SetKey(key.data(), 256), SC_BAD_LENGTH);

    Strumok256 def, own;
    def.SetKey(key.data(), 256);
    def.SetIV(iv.data(), 32);
    own.SetSBoxes(dstu7624::kSBoxes);
    own.SetMds(dstu7624::kMds);
    own.SetKey(key.data(), 256);
    EXPECT_EQ(own.TTables, &own.TTableBuffer);
    own.SetIV(iv.data(), 32);
    EXPECT_EQ(keystream(own, 1), keystream(def, 1));
}

} // namespace
