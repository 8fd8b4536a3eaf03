// Public keys: size answers, the length rules of the encodings without a form byte, the
// unset state, copies; the first-point-only option of the two-point parties; a generated
// base point.
#include "keyagreement/tests/kas_support.h"

#include <cstring>

namespace {

using namespace kastest;

TEST(EckaPublicKey, SizesAndUnsetKey)
{
    PartyPtr p = makeParty(rowNamed("dstu163"), 0x40);
    IKASPublicKey* k = nullptr;
    ASSERT_EQ(p->CreatePublicKey(&k), SC_OK);
    KeyPtr key(k);
    EXPECT_EQ(k->GetKeyBits(), 326u);
    uint8_t buf[64];
    uint32_t len = sizeof(buf);
    for (uint32_t f = 0; f < 4; ++f)
        EXPECT_EQ(k->Save(buf, &len, f), SC_NOT_READY) << f;
    EXPECT_EQ(k->Save(buf, &len, 4), SC_BAD_FORMAT);
    IKASPublicKey* copy = nullptr;
    ASSERT_EQ(k->Clone(&copy), SC_OK);
    KeyPtr c(copy);
    EXPECT_EQ(copy->Save(buf, &len, 0), SC_NOT_READY);

    ASSERT_EQ(p->Generate(), SC_OK);
    IKASPublicKey* mine = nullptr;
    ASSERT_EQ(p->GetPublicKey(&mine), SC_OK);
    KeyPtr own(mine);
    // Size queries: formats 0 and 1 answer -6, formats 2 and 3 -14, with the length.
    const struct {
        uint32_t f;
        int rc;
        uint32_t need;
    } q[] = {{0, SC_BAD_LENGTH, 42}, {1, SC_BAD_LENGTH, 43}, {2, SC_NULL_ARG, 21}, {3, SC_NULL_ARG, 22}};
    for (const auto& e : q) {
        len = 0;
        EXPECT_EQ(mine->Save(nullptr, &len, e.f), e.rc) << e.f;
        EXPECT_EQ(len, e.need) << e.f;
    }
    len = 21;
    EXPECT_EQ(mine->Save(buf, &len, 3), SC_BAD_LENGTH);
    EXPECT_EQ(len, 22u);
    // A copy outlives its source and saves the same bytes.
    ASSERT_EQ(mine->Clone(&copy), SC_OK);
    KeyPtr c2(copy);
    uint8_t a[64], b[64];
    uint32_t la = sizeof(a), lb = sizeof(b);
    ASSERT_EQ(mine->Save(a, &la, 1), SC_OK);
    own.reset();
    ASSERT_EQ(copy->Save(b, &lb, 1), SC_OK);
    EXPECT_EQ(std::vector<uint8_t>(a, a + la), std::vector<uint8_t>(b, b + lb));
}

TEST(EckaPublicKey, EncodingLengths)
{
    PartyPtr p = makeParty(rowNamed("dstu163"), 0x40);
    ASSERT_EQ(p->Generate(), SC_OK);
    const auto xy = publicXY(p.get()); // 42 bytes
    IKASPublicKey* k = nullptr;
    ASSERT_EQ(p->CreatePublicKey(&k), SC_OK);
    KeyPtr key(k);
    std::vector<uint8_t> pre = {4};
    pre.insert(pre.end(), xy.begin(), xy.end());
    EXPECT_EQ(k->Load(pre.data(), 43, 1, 1), SC_OK);
    pre.push_back(0);
    EXPECT_EQ(k->Load(pre.data(), 44, 1, 1), SC_BAD_LENGTH);
    uint8_t buf[64];
    uint32_t len = sizeof(buf);
    EXPECT_EQ(k->Save(buf, &len, 0), SC_NOT_READY); // a failed load unsets the key
    std::vector<uint8_t> comp(23, 0);
    comp[0] = 2;
    EXPECT_EQ(k->Load(comp.data(), 23, 1, 1), SC_BAD_LENGTH);
    // A validated load takes the exact lengths of the forms only: x with zero bytes above
    // it is no encoding (it once passed). Unvalidated, 39 bytes without a form byte are x
    // alone and 40 and 41 bytes two 20-byte halves, kept for the party's own check; y's
    // bytes read into x leave it unreduced.
    std::vector<uint8_t> shortX(xy.begin(), xy.begin() + 21);
    shortX.resize(39, 0);
    EXPECT_EQ(k->Load(shortX.data(), 39, 1, 0), SC_BAD_LENGTH);
    EXPECT_EQ(k->Load(shortX.data(), 39, 0, 0), SC_OK);
    std::vector<uint8_t> tail(xy.begin(), xy.begin() + 39);
    tail[38] |= 1;
    const int rc = k->Load(tail.data(), 39, 0, 0);
    EXPECT_TRUE(rc == SC_BAD_POINT || rc == SC_NO_ROOT) << rc;
    EXPECT_NE(k->Load(xy.data(), 40, 1, 0), SC_OK);
}

TEST(EckaTwoPoints, FirstPointOnlyWritesNoEarlierSecondPoint)
{
    const Row& r = rowNamed("P256");
    PartyPtr a = makeParty(r, 0x41), b = makeParty(r, 0x41);
    ASSERT_EQ(a->Generate(), SC_OK);
    ASSERT_EQ(b->Generate(), SC_OK);
    IKASPrivateKey *ea = nullptr, *eb = nullptr;
    ASSERT_EQ(a->CreatePrivateKey(&ea), SC_OK);
    ASSERT_EQ(b->CreatePrivateKey(&eb), SC_OK);
    PartyPtr eA(ea), eB(eb);
    ASSERT_EQ(ea->Generate(), SC_OK);
    ASSERT_EQ(eb->Generate(), SC_OK);
    KeyPtr wb = transfer(b.get(), a.get()), vb = transfer(eb, a.get());
    ASSERT_EQ(a->ComputeKeyEx(ea, nullptr, wb.get(), vb.get()), SC_OK);
    const auto both = secret(a.get(), 0);
    setFlag(a.get(), 0, 1);
    ASSERT_EQ(a->ComputeKeyEx(nullptr, nullptr, wb.get(), nullptr), SC_OK);
    const auto first = secret(a.get(), 0);
    EXPECT_EQ(std::vector<uint8_t>(first.begin(), first.begin() + 32),
              std::vector<uint8_t>(both.begin(), both.begin() + 32));
    EXPECT_EQ(std::vector<uint8_t>(first.begin() + 32, first.end()), std::vector<uint8_t>(32, 0));
    // Without the option the ephemeral arguments are checked before anything is computed,
    // and the refused call leaves no secret, not even the previous one.
    setFlag(a.get(), 0, 0);
    EXPECT_EQ(a->ComputeKeyEx(ea, nullptr, wb.get(), nullptr), SC_NULL_ARG);
    uint8_t out[64];
    uint32_t len = sizeof(out);
    EXPECT_EQ(a->GetSharedSecret(0, out, &len), SC_NOT_READY);
}

TEST(EckaParams, GeneratedBasePointIsOnTheCurve)
{
    const Row& r = rowNamed("dstu173");
    PartyPtr p = makeParty(r, 0x40);
    uint8_t before[64], after[64];
    uint32_t l1 = sizeof(before), l2 = sizeof(after);
    ASSERT_EQ(p->GetParam(1, before, &l1, 0), SC_OK);
    ASSERT_EQ(p->GenerateParam(1), SC_OK);
    ASSERT_EQ(p->GetParam(1, after, &l2, 0), SC_OK);
    EXPECT_NE(std::vector<uint8_t>(before, before + l1), std::vector<uint8_t>(after, after + l2));
    // The new point has order n: it loads as a validated public key.
    IKASPublicKey* k = nullptr;
    ASSERT_EQ(p->CreatePublicKey(&k), SC_OK);
    KeyPtr key(k);
    EXPECT_EQ(k->Load(after, l2, 1, 0), SC_OK);
}

} // namespace
