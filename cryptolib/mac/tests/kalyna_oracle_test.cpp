// The Kalyna GMAC, GCM and CCM tags against Bouncy Castle's for messages and associated data of
// every length modulo the block (fixture tests/oracles/kalyna_aead.txt, made by
// kalyna_aead_records.py with KalynaAead.java; CI reads only the fixture).
#include "mac_test_util.h"

#include <map>

using namespace mactest;

namespace {

std::vector<testvec::Record> rows(const char* mode)
{
    return testvec::select(testvec::load("../oracles/kalyna_aead.txt"), "mode", mode);
}

AlgId algIdOf(const testvec::Record& r) { return AlgId(std::stoul(r.text("algid"), nullptr, 16)); }

Bytes concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// The length block holds the message's own bit length: a message that ends inside a block and
// the same message padded with zeros get different tags, each as Bouncy Castle gives it.
TEST(KalynaBouncyCastle, GmacOfEveryLength)
{
    const auto all = rows("GMAC");
    ASSERT_EQ(all.size(), 137u);
    std::map<std::string, Bytes> tags;
    for (const auto& r : all) {
        SCOPED_TRACE(r.text("id"));
        const Bytes key = r.bytes("key"), msg = r.bytes("msg");
        const Bytes tag = macOf(algIdOf(r), key, msg, nullptr, {}, 7);
        EXPECT_EQ(testvec::toHex(tag), r.text("tag"));
        EXPECT_EQ(macOf(algIdOf(r), key, msg), tag); // one Update
        tags[r.text("id")] = tag;
    }
    int padded = 0;
    for (const auto& r : all)
        if (r.has("padded_of")) {
            EXPECT_NE(tags.at(r.text("id")), tags.at(r.text("padded_of"))) << r.text("id");
            ++padded;
        }
    EXPECT_EQ(padded, 5);
}

// Associated data that ends inside a block is completed with zeros before the ciphertext; the
// caller passes both as one stream and says where the associated data ends (parameter 5).
TEST(KalynaBouncyCastle, GcmOfEveryAssociatedDataAndCiphertextLength)
{
    const auto all = rows("GCM");
    ASSERT_EQ(all.size(), 251u);
    for (const auto& r : all) {
        SCOPED_TRACE(r.text("id"));
        const Bytes ad = r.bytes("ad"), ct = r.bytes("ct");
        const std::vector<Param> params = { { 5, le(8 * ad.size(), 8) }, { 6, le(8 * ct.size(), 8) } };
        for (size_t chunk : { size_t(5), size_t(-1) })
            EXPECT_EQ(testvec::toHex(macOf(algIdOf(r), r.bytes("key"), concat(ad, ct), nullptr, params, chunk)),
                r.text("tag"));
    }
}

// What Bouncy Castle's CCM takes: associated data of whole blocks (the first-block flag for
// associated data set), payloads of whole blocks, the empty one included.
TEST(KalynaBouncyCastle, CcmOfWholeBlocks)
{
    const auto all = rows("CCM");
    ASSERT_EQ(all.size(), 60u);
    for (const auto& r : all) {
        SCOPED_TRACE(r.text("id"));
        const Bytes ad = r.bytes("ad"), pt = r.bytes("pt"), nonce = r.bytes("nonce"), tag = r.bytes("tag");
        const std::vector<Param> params = { { 5, le(8 * ad.size(), 8) }, { 6, le(8 * pt.size(), 8) },
            { 7, le(tag.size(), 4) }, { 8, le(8 * uint64_t(r.number("len_field_bytes")), 8) } };
        EXPECT_EQ(testvec::toHex(macOf(algIdOf(r), r.bytes("key"), concat(ad, pt), &nonce, params, 9)), r.text("tag"));
    }
}
