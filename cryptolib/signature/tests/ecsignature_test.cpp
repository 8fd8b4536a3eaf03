// The EC signature value: byte layouts, limits and round trips.
#include "signature/ecsignature.h"
#include "support/vectors.h"

#include <gtest/gtest.h>

#include <random>

using testvec::Bytes;

namespace {

// Owns one signature object for a scope. The object is given up through Release and not delete,
// and a Sig must stay the only owner of its p, since every destructor releases it.
template <unsigned N>
struct Sig {
    TECSignature<N>* p = new TECSignature<N>();
    ~Sig() { p->Release(); }
    TECSignature<N>* operator->() { return p; }
};

// Takes little-endian bytes. A failed ASSERT returns from this helper only, so the calling test
// goes on with the failure recorded.
template <unsigned N>
void setValue(TBigNum<N>& v, const Bytes& le)
{
    ASSERT_EQ(TBigNum<N>::FromBytes(&v, le.data(), uint32_t(le.size())), SC_OK);
}

// On success returns exactly the bytes written. On failure returns a single byte, the low byte of
// the length SaveEx reported, so a request for 66 bytes reads back as out[0] == 66. Check rc
// before reading the result.
template <unsigned N>
Bytes saveEx(TECSignature<N>* s, uint32_t layout, int* rc, uint32_t cap = 300)
{
    Bytes out(cap);
    uint32_t len = cap;
    *rc = s->SaveEx(out.data(), &len, layout);
    out.resize(*rc == SC_OK ? len : 0);
    if (*rc != SC_OK)
        out.assign(1, uint8_t(len)); // the length asked for, for the caller to look at
    return out;
}

// The values are little-endian, so the last byte is the top one; setting its low bit makes it
// nonzero. bytes must be at least 1, as back() needs an element.
Bytes randomValue(std::mt19937& g, uint32_t bytes)
{
    Bytes b(bytes);
    for (auto& x : b)
        x = uint8_t(g());
    b.back() |= 1; // keep the length
    return b;
}

// Every layout of a class gives back what it wrote, for random values of every length up
// to the element length.
template <unsigned N>
void roundTrips()
{
    SCOPED_TRACE(N);
    // Seeding with the class size repeats the same values on every run, so a failure can be
    // reproduced.
    std::mt19937 g(N);
    constexpr uint32_t E = TECSignature<N>::kE;
    // The 448-bit class is driven through layouts 10 to 13 only; its 114-byte form is refused
    // under layout 0, as the EdDSA test below checks.
    const std::vector<uint32_t> layouts = N == 448 ? std::vector<uint32_t> { 10, 11, 12, 13 }
                                                   : std::vector<uint32_t> { 0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13 };
    for (int trial = 0; trial < 40; ++trial) {
        Sig<N> a, b;
        // The two lengths are drawn separately from 1 to E, so most trials have halves of unequal
        // length and exercise the padding.
        const Bytes r = randomValue(g, 1 + g() % E), s = randomValue(g, 1 + g() % E);
        setValue<N>(a->R(), r);
        setValue<N>(a->S(), s);
        for (uint32_t layout : layouts) {
            int rc = 0;
            const Bytes bytes = saveEx<N>(a.p, layout, &rc);
            ASSERT_EQ(rc, SC_OK) << layout;
            ASSERT_EQ(b->LoadEx(bytes.data(), uint32_t(bytes.size()), layout), SC_OK) << layout;
            EXPECT_EQ(TBigNum<N>::Compare(&a->R(), &b->R()), 0) << layout;
            EXPECT_EQ(TBigNum<N>::Compare(&a->S(), &b->S()), 0) << layout;
        }
    }
}

} // namespace

TEST(ECSignature, RoundTripsInEveryClass)
{
// The size list applies the macro to each of its entries, so a class added there is tested here
// without a change.
#define ROUND_TRIP(n) roundTrips<n>();
    ORVANE_ECSIG_SIZES(ROUND_TRIP)
#undef ROUND_TRIP
}

TEST(ECSignature, EmptyObjectExportsNothing)
{
    Sig<256> s;
    int rc = 0;
    saveEx<256>(s.p, 0, &rc);
    EXPECT_EQ(rc, SC_BAD_ENCODING);
    EXPECT_EQ(s->GetSize(), 64u);
    uint32_t len = 0;
    // A null buffer works as a size query even on an empty object: the call fails, but len
    // receives the size.
    EXPECT_EQ(s->Save(nullptr, &len, 0, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 64u);
}

TEST(ECSignature, CommonLayoutsUseTheLongerMinimalLength)
{
    Sig<256> s;
    // The halves need 31 and 30 bytes, so both are written with 31, 62 in total. s starts at index
    // 31 and its own bytes end at 60, which leaves index 61 for the padding.
    setValue<256>(s->R(), Bytes(31, 0x11));
    setValue<256>(s->S(), Bytes(30, 0x22));
    Bytes out(64);
    uint32_t len = 64;
    ASSERT_EQ(s->Save(out.data(), &len, 0, 0), SC_OK);
    ASSERT_EQ(len, 62u);
    EXPECT_EQ(out[30], 0x11);
    EXPECT_EQ(out[31], 0x22);
    EXPECT_EQ(out[61], 0x00); // s padded at its end

    // Big-endian halves carry their padding in front: r = 1.
    setValue<256>(s->R(), Bytes { 1 });
    // The 32-byte s now sets the length of both halves, so r = 1 becomes 31 zero bytes followed by
    // 1.
    setValue<256>(s->S(), Bytes(32, 0x33));
    len = 64;
    ASSERT_EQ(s->Save(out.data(), &len, 0, 1), SC_OK);
    ASSERT_EQ(len, 64u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), [] {
        Bytes b(32, 0);
        b[31] = 1;
        return b;
    }());
    Sig<256> back;
    ASSERT_EQ(back->Load(out.data(), 64, 0, 1), SC_OK);
    EXPECT_EQ(back->R().words[0], 1u);
}

TEST(ECSignature, PositiveIntegerForm)
{
    Sig<256> s;
    Bytes r(32, 0x01);
    // The top bit of r is set, so this form adds a zero byte above it to keep the integer
    // positive. Both halves grow to 33 bytes, 66 in all, with the added bytes at 32 and 65.
    r[31] = 0x80;
    setValue<256>(s->R(), r);
    setValue<256>(s->S(), Bytes(32, 0x02));
    int rc = 0;
    Bytes out = saveEx<256>(s.p, 4, &rc);
    ASSERT_EQ(rc, SC_OK);
    ASSERT_EQ(out.size(), 66u);
    EXPECT_EQ(out[32], 0x00);
    EXPECT_EQ(out[65], 0x00);
    // A buffer of 64 bytes is too small for 66; saveEx then hands back the length asked for.
    out = saveEx<256>(s.p, 4, &rc, 64);
    EXPECT_EQ(rc, SC_BAD_LENGTH);
    EXPECT_EQ(out[0], 66);
    // Layout 6 puts the most significant byte first, so the added zero comes before the 0x80.
    out = saveEx<256>(s.p, 6, &rc);
    ASSERT_EQ(rc, SC_OK);
    EXPECT_EQ(out[0], 0x00);
    EXPECT_EQ(out[1], 0x80);
    // In a class where the top bit of the element length lies above N, layout 4 is layout 0.
    Sig<163> t;
    setValue<163>(t->R(), Bytes(21, 0x07));
    setValue<163>(t->S(), Bytes(21, 0x05));
    EXPECT_EQ(saveEx<163>(t.p, 4, &rc), saveEx<163>(t.p, 0, &rc));
}

TEST(ECSignature, ImportLimits)
{
    // Longer than every length tried below, so each case reads inside the buffer.
    const Bytes data(300, 0x5A);
    struct Case {
        uint32_t length;
        uint32_t layout;
        int load; // LoadEx in the 163-bit class (L = 82, halves up to 48 bytes)
    };
    // At 90 bytes layouts 0 and 12 exceed L = 82, while layout 5 accepts halves of 45; at 98 the
    // halves are 49, one over 48. Length 83 under layout 0 reports the encoding, not the limit, so
    // LoadEx tests for an odd length first. Layouts 8, 9 and 14 are refused at a length that is
    // otherwise good, and an empty input is accepted.
    const Case cases[] = {
        { 82, 0, SC_OK }, { 82, 4, SC_OK }, { 90, 0, SC_BAD_LENGTH }, { 90, 12, SC_BAD_LENGTH },
        { 90, 5, SC_OK }, { 98, 6, SC_BAD_LENGTH }, { 81, 4, SC_BAD_ENCODING }, { 83, 0, SC_BAD_ENCODING },
        { 82, 8, SC_BAD_ENCODING }, { 82, 9, SC_BAD_ENCODING }, { 82, 14, SC_BAD_ENCODING }, { 0, 0, SC_OK },
    };
    for (const auto& c : cases) {
        Sig<163> s;
        EXPECT_EQ(s->LoadEx(data.data(), c.length, c.layout), c.load) << c.length << " " << c.layout;
    }
    Sig<163> s;
    EXPECT_EQ(s->Load(data.data(), 83, 0, 0), SC_BAD_LENGTH); // the length limit comes first here
    EXPECT_EQ(s->Load(nullptr, 2, 0, 0), SC_NULL_ARG);
}

TEST(ECSignature, EdDSAClassesExportFixedLengths)
{
    // Ed25519: 64 bytes even when both halves are short.
    Sig<255> a;
    setValue<255>(a->R(), Bytes(20, 0x01));
    setValue<255>(a->S(), Bytes(3, 0x02));
    Bytes out(64);
    uint32_t len = 64;
    ASSERT_EQ(a->Save(out.data(), &len, 0, 0), SC_OK);
    EXPECT_EQ(len, 64u);
    // S starts at 32 and not at 20, so R was padded to its full half.
    EXPECT_EQ(out[32], 0x02);
    // Ed448: 114 bytes whatever the last byte of R is; the 112-byte form still loads.
    Sig<448> b;
    setValue<448>(b->R(), Bytes(56, 0x03));
    setValue<448>(b->S(), Bytes(55, 0x04));
    // The fill value differs from zero, so the zero expected at index 56 must have been written by
    // Save.
    out.assign(128, 0xEE);
    len = 128;
    ASSERT_EQ(b->Save(out.data(), &len, 0, 0), SC_OK);
    ASSERT_EQ(len, 114u);
    EXPECT_EQ(out[56], 0x00);
    EXPECT_EQ(out[57], 0x04);
    // One byte short of the 114 needed: the call fails and len is raised to the required length.
    len = 113;
    EXPECT_EQ(b->Save(out.data(), &len, 0, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 114u);
    // Each 57-byte half loses its last byte, which is zero here: R comes from bytes 0 to 55 and S
    // from 57 to 112.
    Bytes shortForm(112, 0);
    std::copy(out.begin(), out.begin() + 56, shortForm.begin());
    std::copy(out.begin() + 57, out.begin() + 113, shortForm.begin() + 56);
    Sig<448> c;
    ASSERT_EQ(c->Load(shortForm.data(), 112, 0, 0), SC_OK);
    EXPECT_EQ(TBigNum<448>::Compare(&b->R(), &c->R()), 0);
    EXPECT_EQ(TBigNum<448>::Compare(&b->S(), &c->S()), 0);
    // GetSize gives the 128 bytes of the class, not the 114 that Save writes; the null-buffer
    // query below reports the same 128.
    EXPECT_EQ(c->GetSize(), 128u);
    EXPECT_EQ(c->LoadEx(out.data(), 114, 0), SC_BAD_ENCODING);
    EXPECT_EQ(c->LoadEx(out.data(), 114, 10), SC_OK);
    len = 0;
    EXPECT_EQ(c->Save(nullptr, &len, 0, 0), SC_NULL_ARG);
    EXPECT_EQ(len, 128u);
}
