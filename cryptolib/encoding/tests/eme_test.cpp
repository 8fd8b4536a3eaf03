// The encryption encodings EME1 (PKCS #1 v1.5) and EME2 (OAEP): the published OAEP example,
// OpenSSL's padding functions side by side in both directions, every byte position of a
// block corrupted against OpenSSL's verdict, labels, short blocks and messages that begin
// with zero bytes.
#include "openssl_oracle.h"

using namespace memtest;

namespace {

// OpenSSL's verdict on a PKCS #1 v1.5 type 2 block (standard order): the message or nothing.
bool opensslType2(const Bytes& em, Bytes& msg)
{
    // The buffer is as large as the block and is cut to the returned length. Zero is a valid
    // result, the empty message, so callers must go by the return value and not by the size of
    // msg.
    msg.assign(em.size(), 0);
    const int n = RSA_padding_check_PKCS1_type_2(msg.data(), int(msg.size()), em.data(), int(em.size()),
                                                 int(em.size()));
    msg.resize(n < 0 ? 0 : size_t(n));
    return n >= 0;
}

// The same digest serves the label hash and MGF1, as in EME2 here. An empty label goes in as a
// null pointer with length 0.
bool opensslOaep(const Bytes& em, const Bytes& label, const EVP_MD* md, Bytes& msg)
{
    msg.assign(em.size(), 0);
    const int n = RSA_padding_check_PKCS1_OAEP_mgf1(msg.data(), int(msg.size()), em.data(), int(em.size()),
                                                    int(em.size()), label.empty() ? nullptr : label.data(),
                                                    int(label.size()), md, md);
    msg.resize(n < 0 ? 0 : size_t(n));
    return n >= 0;
}

} // namespace

TEST(EME1, EncodesWhatOpenSSLDecodes)
{
    std::mt19937 rng(11);
    Mem o(memId(ALG_EME1, 0));
    Bytes block;
    EXPECT_EQ(o.encode(text("m"), 1024, block), SC_MISSING_INPUT);
    // 117 bytes is the longest message for a 128-byte block: 128 less two leading bytes, eight
    // padding bytes and the separator.
    for (const Bytes& msg : { randomBytes(rng, 16), Bytes { 0, 0, 7, 1 }, Bytes(), Bytes(117, 0) }) {
        // All three sizes round up to 128 bytes; 1017 is the smallest that does.
        for (uint32_t emBits : { 1024u, 1023u, 1017u }) {
            const uint32_t k = (emBits + 7) / 8;
            // The padding length depends on the message, so it is set anew each time: k - 3 less
            // the message, 109 bytes for 16. It must hold no zero byte, which SetParam would
            // refuse.
            ASSERT_EQ(o.set(0, randomBytes(rng, k - msg.size() - 3, true)), SC_OK);
            ASSERT_EQ(o.encode(msg, emBits, block), SC_OK);
            ASSERT_EQ(block.size(), k);
            Bytes theirs;
            // OpenSSL works in the standard's order, the object in the reverse one, so each
            // exchange between them passes through reversed.
            ASSERT_TRUE(opensslType2(reversed(block), theirs));
            EXPECT_EQ(theirs, msg);
            Bytes ours;
            ASSERT_EQ(o.decode(block, emBits, ours), SC_OK);
            EXPECT_EQ(ours, msg) << "leading zero bytes and the empty message come back";
            EXPECT_EQ(o.verify(msg, block, emBits), SC_OK);
        }
    }
    // The padding must fill the block: one bit more or fewer in emBits changes k.
    ASSERT_EQ(o.set(0, Bytes(109, 0x5A)), SC_OK);
    const Bytes msg(16, 0x4E);
    // 109 + 16 + 3 = 128 bytes are needed. 1024 and 1017 bits both give k = 128; 1016 gives 127
    // and 1025 gives 129, and both are refused.
    EXPECT_EQ(o.encode(msg, 8 * (109 + 16) + 24, block), SC_OK);
    EXPECT_EQ(o.encode(msg, 8 * (109 + 16) + 17, block), SC_OK);
    EXPECT_EQ(o.encode(msg, 8 * (109 + 16) + 16, block), SC_BAD_SIZE);
    EXPECT_EQ(o.encode(msg, 8 * (109 + 16) + 25, block), SC_BAD_SIZE);
}

TEST(EME1, PaddingParameter)
{
    Mem o(memId(ALG_EME1, 0));
    EXPECT_EQ(o->SetParam(1, "x", 1, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(o->SetParam(0, nullptr, 8, 0), SC_NULL_ARG);
    EXPECT_EQ(o.set(0, Bytes()), SC_OK);
    Bytes block;
    EXPECT_EQ(o.encode(Bytes(5, 1), 8 * 16, block), SC_MISSING_INPUT) << "an empty string sets nothing";
    EXPECT_EQ(o.set(0, Bytes(7, 1)), SC_BAD_PARAM_LENGTH) << "PKCS #1 asks for eight bytes at least";
    ASSERT_EQ(o.set(0, Bytes(8, 1)), SC_OK);
    Bytes withZero(20, 3);
    // A zero inside the string would be read as the separator when decoding, and the rest of the
    // padding would become part of the message.
    withZero[13] = 0;
    EXPECT_EQ(o.set(0, withZero), SC_BAD_PARAM_LENGTH);
    // 3 + 8 + 5 fills the 16 bytes, which works only if the refused strings above left the
    // eight-byte one in place.
    ASSERT_EQ(o.encode(Bytes(5, 9), 8 * 16, block), SC_OK) << "the earlier string stays";
    EXPECT_EQ(reversed(block), (Bytes { 0, 2, 1, 1, 1, 1, 1, 1, 1, 1, 0, 9, 9, 9, 9, 9 }));
    // EME1 has no streaming form: the three calls each return SC_NOT_SUPPORTED, so their sum is
    // three times that code.
    for (uint32_t t : { 1u, 2u, 3u })
        EXPECT_EQ(o->Start("", 0) + o->Update("", 0) + o->Finish(1024, block.data(), &t), 3 * SC_NOT_SUPPORTED);
}

TEST(EME1, DecodesOpenSSLBlocksAndAgreesOnEveryCorruption)
{
    std::mt19937 rng(12);
    Mem o(memId(ALG_EME1, 0));
    for (uint32_t emBits : { 1024u, 2048u, 1023u }) {
        const int k = int((emBits + 7) / 8);
        for (size_t m : { size_t(0), size_t(1), size_t(20), size_t(k - 11) }) {
            Bytes msg = randomBytes(rng, m);
            // A leading zero in the message directly follows the zero separator, which shows that
            // the decoder stops at the first zero and keeps the second.
            if (m > 1)
                msg[0] = 0;
            Bytes em(static_cast<size_t>(k));
            ASSERT_EQ(RSA_padding_add_PKCS1_type_2(em.data(), k, msg.data(), int(m)), 1);
            Bytes ours;
            ASSERT_EQ(o.decode(reversed(em), emBits, ours), SC_OK);
            EXPECT_EQ(ours, msg);
            // A block that has lost its leading zero byte is the same number.
            Bytes shortBlock = reversed(em);
            // The block is reversed, so its last byte is the standard's leading 0x00; decoding has
            // to put it back.
            shortBlock.pop_back();
            ASSERT_EQ(o.decode(shortBlock, emBits, ours), SC_OK);
            EXPECT_EQ(ours, msg);
            for (int pos = 0; pos < k; ++pos) {
                Bytes bad = em;
                // Every third position becomes zero, the others change by a non-zero XOR. Position
                // 0 is zero already and stays valid. A zero at position 3 leaves one padding byte
                // and is refused; in a long padding, one at position 12 leaves ten, and the rest
                // of the block comes back as a longer message.
                bad[size_t(pos)] = pos % 3 == 0 ? uint8_t(0) : uint8_t(bad[size_t(pos)] ^ (1 + rng() % 255));
                Bytes theirs;
                const bool accepted = opensslType2(bad, theirs);
                const int rc = o.decode(reversed(bad), emBits, ours);
                ASSERT_EQ(rc, accepted ? SC_OK : SC_MISMATCH) << "position " << pos;
                if (accepted) {
                    EXPECT_EQ(ours, theirs);
                }
                // A change inside the padding can leave the message as it was, so Verify may
                // rightly accept a changed block; it must do so exactly when OpenSSL recovers the
                // same message.
                EXPECT_EQ(o.verify(msg, reversed(bad), emBits), accepted && theirs == msg ? SC_OK : SC_MISMATCH);
            }
        }
    }
}

TEST(EME1, ShortAndOversizedBlocks)
{
    Mem o(memId(ALG_EME1, 0));
    Bytes out;
    // The smallest valid block has 11 bytes. Shorter ones get the same SC_MISMATCH as bad padding,
    // while a block longer than emBits allows is SC_BAD_LENGTH.
    for (uint32_t n : { 0u, 1u, 2u, 3u, 10u })
        EXPECT_EQ(o.decode(Bytes(n, 2), 8 * n, out), SC_MISMATCH) << n;
    EXPECT_EQ(o.decode(Bytes(129, 2), 1024, out), SC_BAD_LENGTH);
    // The message alone is already longer than the block, and this is reported as a length error
    // and not as a mismatch.
    EXPECT_EQ(o.verify(Bytes(129, 1), Bytes(128, 2), 1024), SC_BAD_LENGTH);
    EXPECT_EQ(o.verify(Bytes(1, 1), Bytes(129, 2), 1024), SC_BAD_LENGTH);
    EXPECT_EQ(o->Decode(nullptr, 0, 1024, out.data(), nullptr), SC_NULL_ARG);
}

TEST(EME2, PublishedOaepExample)
{
    const auto all = testvec::load("rsa.txt");
    const auto& r = testvec::byId(all, "rsa-oaep-int");
    Mem o(memId(ALG_EME2, ALG_SHA1));
    Bytes block;
    EXPECT_EQ(o.encode(r.bytes("msg"), 1024, block), SC_MISSING_INPUT);
    EXPECT_EQ(o.set(1, Bytes()), SC_OK);
    EXPECT_EQ(o.encode(r.bytes("msg"), 1024, block), SC_MISSING_INPUT) << "an empty seed sets nothing";
    // The seed must be exactly as long as the digest, 20 bytes for SHA-1, so one byte less or more
    // is refused.
    EXPECT_EQ(o.set(1, Bytes(19, 1)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(o.set(1, Bytes(21, 1)), SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(o.set(1, r.bytes("seed")), SC_OK);
    ASSERT_EQ(o.encode(r.bytes("msg"), 1024, block), SC_OK);
    EXPECT_EQ(toHex(block), toHex(reversed(r.bytes("em"))));
    Bytes msg;
    ASSERT_EQ(o.decode(block, 1024, msg), SC_OK);
    EXPECT_EQ(msg, r.bytes("msg"));
    EXPECT_EQ(o.verify(r.bytes("msg"), block, 1024), SC_OK);
    Bytes again;
    ASSERT_EQ(o.encode(r.bytes("msg"), 1024, again), SC_OK);
    EXPECT_EQ(block, again) << "the seed stays until replaced";
    uint32_t n = 0;
    // Unlike EME1, the streaming calls return SC_OK here.
    EXPECT_EQ(o->Start("", 0) + o->Update("", 0) + o->Finish(1024, again.data(), &n), SC_OK);
}

TEST(EME2, LabelsAgainstOpenSSL)
{
    std::mt19937 rng(21);
    for (uint8_t hh : shaHashes()) {
        const EVP_MD* md = opensslMd(hh);
        const uint32_t hLen = uint32_t(EVP_MD_get_size(md));
        // The last size is the smallest that holds five bytes: with SHA-1, 8 * 42 + 40 = 376 bits,
        // or 47 bytes, which leaves no zero padding in the data block.
        for (uint32_t emBits : { 2048u, 2047u, 8 * (2 * hLen + 2) + 8 * 5 }) {
            const int k = int((emBits + 7) / 8);
            const Bytes label = randomBytes(rng, 1 + rng() % 40);
            const Bytes msg = randomBytes(rng, std::min<size_t>(5, size_t(k) - 2 * hLen - 2));
            Mem o(memId(ALG_EME2, hh));
            // An empty label is refused, whereas an empty seed is accepted and ignored.
            ASSERT_EQ(o.set(2, Bytes()), SC_BAD_PARAM_LENGTH);
            ASSERT_EQ(o.set(2, label), SC_OK);
            ASSERT_EQ(o.set(1, randomBytes(rng, hLen)), SC_OK);
            Bytes block;
            ASSERT_EQ(o.encode(msg, emBits, block), SC_OK);
            Bytes theirs;
            ASSERT_TRUE(opensslOaep(reversed(block), label, md, theirs)) << int(hh) << " " << emBits;
            EXPECT_EQ(theirs, msg);
            // The label is bound into the block: the right seed and masks are not enough when the
            // decoder assumes an empty label.
            EXPECT_FALSE(opensslOaep(reversed(block), Bytes(), md, theirs));

            // OpenSSL's encoding with a random seed decodes here, with the label only.
            Bytes em(static_cast<size_t>(k));
            ASSERT_EQ(RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), k, msg.data(), int(msg.size()), label.data(),
                                                      int(label.size()), md, md),
                      1);
            Bytes ours;
            ASSERT_EQ(o.decode(reversed(em), emBits, ours), SC_OK);
            EXPECT_EQ(ours, msg);
            EXPECT_EQ(o.verify(msg, reversed(em), emBits), SC_OK);
            // A fresh object has no label set, so it stands for the empty one; the object o would
            // still carry the label from above.
            Mem other(memId(ALG_EME2, hh));
            EXPECT_EQ(other.decode(reversed(em), emBits, ours), SC_MISMATCH) << "no label";
            other.set(2, text("another label"));
            EXPECT_EQ(other.decode(reversed(em), emBits, ours), SC_MISMATCH) << "a wrong label";
            EXPECT_EQ(other.verify(msg, reversed(em), emBits), SC_MISMATCH);
        }
    }
}

TEST(EME2, AgreesWithOpenSSLOnEveryCorruption)
{
    std::mt19937 rng(22);
    for (uint8_t hh : { ALG_SHA1, ALG_SHA256 }) {
        const EVP_MD* md = opensslMd(hh);
        const int k = 128;
        Mem o(memId(ALG_EME2, hh));
        // The last length fills the block: 128 - 2 * 20 - 2 = 86 bytes for SHA-1 and 62 for
        // SHA-256, with no zero padding between label hash and separator.
        for (size_t m : { size_t(0), size_t(3), size_t(k - 2 * EVP_MD_get_size(md) - 2) }) {
            Bytes msg = randomBytes(rng, m);
            if (m > 0)
                msg[0] = 0;
            Bytes em(static_cast<size_t>(k));
            ASSERT_EQ(RSA_padding_add_PKCS1_OAEP_mgf1(em.data(), k, msg.data(), int(m), nullptr, 0, md, md), 1);
            Bytes ours;
            ASSERT_EQ(o.decode(reversed(em), 1024, ours), SC_OK);
            EXPECT_EQ(ours, msg) << "leading zeros and the empty message come back";
            for (int pos = 0; pos < k; ++pos) {
                for (int trial = 0; trial < 2; ++trial) {
                    Bytes bad = em;
                    // The XOR value lies in 1 to 255, so the byte is sure to change; two trials
                    // per position vary the damage.
                    bad[size_t(pos)] ^= uint8_t(1 + rng() % 255);
                    Bytes theirs;
                    const bool accepted = opensslOaep(bad, Bytes(), md, theirs);
                    ASSERT_EQ(o.decode(reversed(bad), 1024, ours), accepted ? SC_OK : SC_MISMATCH) << pos;
                    // Unlike EME1, where changed padding may still yield the same message, a block
                    // with one changed byte must not verify for the original message at any
                    // position.
                    EXPECT_EQ(o.verify(msg, reversed(bad), 1024), SC_MISMATCH);
                }
            }
        }
    }
}

TEST(EME2, SizesAndShortBlocks)
{
    Mem o(memId(ALG_EME2, ALG_SHA256));
    ASSERT_EQ(o.set(1, Bytes(32, 9)), SC_OK);
    Bytes block, out;
    const Bytes msg(10, 0x77);
    ASSERT_EQ(o.encode(msg, 8 * (10 + 2 * 32 + 2), block), SC_OK);
    ASSERT_EQ(block.size(), 76u) << "no zero padding at the smallest size";
    ASSERT_EQ(o.decode(block, 8 * 76, out), SC_OK);
    EXPECT_EQ(out, msg);
    // One bit less still rounds up to 76 bytes but is refused: the lower limit counts bits, so
    // emBits must reach 608.
    EXPECT_EQ(o.encode(msg, 8 * (10 + 2 * 32 + 2) - 1, block), SC_BAD_SIZE);
    // A block needs 2 * 32 + 2 = 66 bytes for SHA-256. Below that the length is refused; at 66 the
    // all-zero block is read and fails as a mismatch.
    for (uint32_t n : { 0u, 1u, 32u, 33u, 65u })
        EXPECT_EQ(o.decode(Bytes(n, 0), 8 * n, out), SC_BAD_LENGTH) << n;
    EXPECT_EQ(o.decode(Bytes(66, 0), 8 * 66, out), SC_MISMATCH);
    EXPECT_EQ(o.decode(Bytes(129, 0), 1024, out), SC_BAD_LENGTH);
    EXPECT_EQ(o.verify(msg, Bytes(20, 0), 160), SC_BAD_LENGTH);
    // Types 3 and 4 carry hash parameters, and SHA-256 has none to replace. For GOST 34.311-95
    // type 4 is refused as well.
    for (int type : { 3, 4 })
        EXPECT_EQ(o.set(uint32_t(type), Bytes(64, 1)), SC_BAD_PARAM_LENGTH);
    Mem gost(memId(ALG_EME2, ALG_GOST34311));
    EXPECT_EQ(gost.set(4, Bytes(64, 1)), SC_BAD_PARAM_LENGTH);
}

TEST(EME2, HashParametersReachBothHashes)
{
    // Kupyna with other S-boxes: blocks change, and the object still decodes its own blocks.
    Mem o(memId(ALG_EME2, ALG_KUPYNA256));
    ASSERT_EQ(o.set(1, Bytes(32, 1)), SC_OK);
    const Bytes msg = text("kupyna oaep");
    Bytes before, after, out;
    ASSERT_EQ(o.encode(msg, 1024, before), SC_OK);
    // The refusal must leave both the object's own hash and its mask generator as they were; if
    // only one had changed, the next block would differ.
    EXPECT_EQ(o.set(3, Bytes(1000, 1)), SC_BAD_LENGTH);
    ASSERT_EQ(o.encode(msg, 1024, after), SC_OK);
    EXPECT_EQ(before, after) << "a refused table changes nothing";
    Bytes sboxes(1024);
    for (size_t i = 0; i < 1024; ++i)
        sboxes[i] = uint8_t((i % 256) * 7 + 3); // four permutations (7 is odd)
    // The new table has to reach the label hash and the mask generator alike.
    ASSERT_EQ(o.set(3, sboxes), SC_OK);
    ASSERT_EQ(o.encode(msg, 1024, after), SC_OK);
    EXPECT_NE(before, after);
    ASSERT_EQ(o.decode(after, 1024, out), SC_OK);
    EXPECT_EQ(out, msg);
    // The earlier block was masked and its label hashed with the former S-boxes, so it no longer
    // decodes.
    EXPECT_EQ(o.decode(before, 1024, out), SC_MISMATCH);
}
