// The message-recovery encodings EMSR1 and EMSR3 against blocks computed here from OpenSSL's
// digests and MGF1, and EMSR3 with an empty recoverable part against OpenSSL's PSS check.
#include "openssl_oracle.h"

using namespace memtest;

namespace {

// Writes a length as eight bytes, least significant first. Only the low four are filled, which is
// enough for lengths below 2^32: 5 becomes 05 followed by seven zeros.
Bytes le64(size_t v)
{
    Bytes b(8, 0);
    for (int i = 0; i < 4; ++i)
        b[size_t(i)] = uint8_t(v >> (8 * i));
    return b;
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// EMSR1 in the standard's order: the first t bytes of H(|M1| || |M2| || M1 || M2 || P), then M1.
Bytes emsr1Oracle(const EVP_MD* md, const Bytes& m1, const Bytes& m2, const Bytes& p, size_t t)
{
    // Both lengths are hashed ahead of the parts, so moving a byte from M1 to M2 changes the
    // digest although the joined message stays the same.
    const Bytes d = digest(md, cat({ le64(m1.size()), le64(m2.size()), m1, m2, p }));
    // t must not exceed the digest length, because the first t bytes are copied straight from d.
    return cat({ Bytes(d.begin(), d.begin() + long(t)), m1 });
}

// EMSR3 in the standard's order.
Bytes emsr3Oracle(const EVP_MD* md, const Bytes& m1, const Bytes& m2, const Bytes& salt, uint32_t emBits)
{
    // For SHA-256 and 1024 bits, k = 128 and dbLen = 128 - 32 - 1 = 95.
    const size_t hLen = size_t(EVP_MD_get_size(md)), k = (emBits + 7) / 8, dbLen = k - hLen - 1;
    // M2 enters only through its own digest. With an empty M1 the input starts with eight zero
    // bytes followed by H(M2) and the salt, which is exactly what PSS hashes.
    const Bytes hd = digest(md, cat({ le64(m1.size()), m1, digest(md, m2), salt }));
    // The zeros fill what is left: with SHA-256, k = 128 and an 8-byte M1 there are 128 - 8 - 64 -
    // 2 = 54, and 54 + 1 + 8 + 32 = 95 = dbLen. The caller must make sure that k is at least |M1|
    // + 2 * hLen + 2, or the unsigned count wraps.
    Bytes db = cat({ Bytes(k - m1.size() - 2 * hLen - 2, 0), Bytes { 1 }, m1, salt });
    const Bytes mask = mgf1(md, hd, dbLen);
    for (size_t i = 0; i < dbLen; ++i)
        db[i] ^= mask[i];
    // Clears 8k - emBits + 1 top bits after masking: one for 1024 (mask 0x7F), two for 2047 (mask
    // 0x3F) and the whole byte for 2049.
    db[0] &= uint8_t(0xFF >> (8 * k - emBits + 1));
    return cat({ db, hd, Bytes { 0xBC } });
}

} // namespace

TEST(EMSR1, KnownBlockAndDigestFromOpenSSL)
{
    const Bytes m1 = fromHex("308BDC4711"), p = fromHex("859EEF2FD78ACA00"), m2 = p;
    Mem o(memId(ALG_EMSR1, ALG_SHA256));
    // For EMSR1, parameter 1 is M1, 2 is M2 and 5 is the extra input P. EMSR3 numbers its
    // parameters differently.
    ASSERT_EQ(o.set(1, m1), SC_OK);
    ASSERT_EQ(o.set(5, p), SC_OK);
    Bytes block;
    ASSERT_EQ(o.encode(m2, 1024, block), SC_OK);
    // The block is 32 + 5 = 37 bytes and is not padded up to emBits. Reversed, it opens with M1
    // from its last byte, 11 47 DC 8B 30, and the digest follows.
    EXPECT_EQ(toHex(block), "1147DC8B30C126B4E037BD36938C0117A90521A8E0C07B15EFA75FBA6D5C3126C9FE01F2A8");
    EXPECT_EQ(toHex(block), toHex(reversed(emsr1Oracle(EVP_sha256(), m1, m2, p, 32))));
    // Decode has no argument for M2, so it must be set beforehand, while Verify receives it
    // directly.
    ASSERT_EQ(o.set(2, m2), SC_OK);
    Bytes out;
    ASSERT_EQ(o.decode(block, 1024, out), SC_OK);
    EXPECT_EQ(out, m1);
    EXPECT_EQ(o.verify(m2, block, 1024), SC_OK);
    EXPECT_EQ(o.verify(text("other"), block, 1024), SC_MISMATCH);
    // A changed M1 is handed out with the failure.
    Bytes bad = block;
    // Byte 0 of the block is the last byte of M1, so the change shows up at room[4] once Decode
    // has put M1 back in its own order.
    bad[0] ^= 1;
    uint8_t room[64];
    uint32_t n = 0;
    EXPECT_EQ(o->Decode(bad.data(), uint32_t(bad.size()), 1024, room, &n), SC_MISMATCH);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(room[4], 0x11 ^ 1);
}

TEST(EMSR1, HashLengthsPartsAndBounds)
{
    std::mt19937 rng(31);
    for (const auto& h : allHashes()) {
        Mem o(memId(ALG_EMSR1, h.number));
        const uint32_t t = h.digest;
        Bytes block, out;
        // Without M1 the block is the digest alone and the length field of M1 is 0.
        ASSERT_EQ(o.encode(text("m2"), 1024, block), SC_OK);
        EXPECT_EQ(block.size(), t);
        ASSERT_EQ(o.set(2, text("m2")), SC_OK);
        ASSERT_EQ(o.decode(block, 1024, out), SC_OK);
        EXPECT_TRUE(out.empty());
        // M1 up to floor(emBits / 8) - t bytes.
        ASSERT_EQ(o.set(1, randomBytes(rng, 128 - t)), SC_OK);
        EXPECT_EQ(o.encode(text("m2"), 1024, block), SC_OK);
        // SetParam takes an M1 that is one byte too long, because the limit depends on emBits,
        // which is known only when Encode runs.
        ASSERT_EQ(o.set(1, randomBytes(rng, 129 - t)), SC_OK);
        EXPECT_EQ(o.encode(text("m2"), 1024, block), SC_BAD_PARAM_LENGTH);
        // 8t - 1 bits hold only t - 1 whole bytes, too few for the digest. The size error is
        // expected even though the M1 still set is too long as well.
        EXPECT_EQ(o.encode(text("m2"), 8 * t - 1, block), SC_BAD_SIZE);
        EXPECT_EQ(o.decode(Bytes(t, 0), 8 * t - 1, out), SC_BAD_SIZE);
        EXPECT_EQ(o.verify(text("m2"), Bytes(t, 0), 8 * t - 1), SC_BAD_SIZE);
        // A block shorter than t is refused before anything is written.
        uint8_t room[4] = { 0xEE, 0xEE, 0xEE, 0xEE };
        // 77 and the 0xEE bytes are markers that reveal any write to the outputs.
        uint32_t n = 77;
        const Bytes shortBlock(t - 1, 0);
        EXPECT_EQ(o->Decode(shortBlock.data(), t - 1, 1024, room, &n), SC_BAD_LENGTH);
        EXPECT_EQ(n, 77u);
        EXPECT_EQ(room[0], 0xEE);
        EXPECT_EQ(o.verify(text("m2"), shortBlock, 1024), SC_BAD_LENGTH);
        // Hash lengths: 4-byte little-endian values from 1 to hLen; 0 would accept any block.
        const uint32_t values[] = { 0, t + 1, 1, t };
        const int codes[] = { SC_BAD_PARAM_LENGTH, SC_BAD_PARAM_LENGTH, SC_OK, SC_OK };
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(o->SetParam(3, &values[i], 4, 0), codes[i]);
            EXPECT_EQ(o->SetParam(4, &values[i], 4, 0), codes[i]);
        }
        // The value must be passed as four bytes, so a width of three is refused whatever it
        // holds.
        EXPECT_EQ(o->SetParam(3, values, 3, 0), SC_BAD_PARAM_LENGTH);
        const uint32_t four = 4;
        // Types 3 and 4 are set alike, so encoding and checking agree on a 4-byte digest. The
        // block is then 4 + 10 = 14 bytes.
        ASSERT_EQ(o->SetParam(3, &four, 4, 0), SC_OK);
        ASSERT_EQ(o->SetParam(4, &four, 4, 0), SC_OK);
        ASSERT_EQ(o.set(1, text("recover me")), SC_OK);
        ASSERT_EQ(o.set(5, text("extra")), SC_OK);
        ASSERT_EQ(o.encode(text("m2"), 1024, block), SC_OK);
        // opensslMd gives null for a hash it has no counterpart for. Such hashes are covered only
        // by the round trip that follows.
        if (const EVP_MD* md = opensslMd(h.number)) {
            EXPECT_EQ(reversed(block), emsr1Oracle(md, text("recover me"), text("m2"), text("extra"), 4));
        }
        ASSERT_EQ(o.decode(block, 1024, out), SC_OK);
        EXPECT_EQ(out, text("recover me"));
        EXPECT_EQ(o.verify(text("m2"), block, 1024), SC_OK);
        uint32_t dummy = 0;
        // EMSR1 hashes the length of M2 before its content, and the streaming calls are refused.
        // C++ does not fix the order in which these three run, so the check depends on none of
        // them needing another first.
        EXPECT_EQ(o->Start("", 0) + o->Update("", 0) + o->Finish(1024, &dummy, &dummy), 3 * SC_NOT_SUPPORTED);
        EXPECT_EQ(o.set(8, Bytes(1, 1)), SC_BAD_PARAM_TYPE);
        EXPECT_EQ(o->SetParam(1, nullptr, 0, 0), SC_NULL_ARG);
    }
}

TEST(EMSR3, MatchesTheDefinitionAndRecovers)
{
    std::mt19937 rng(32);
    const auto all = testvec::load("rsa.txt");
    const auto& pss = testvec::byId(all, "rsa-pss-int");
    for (uint8_t hh : shaHashes()) {
        const EVP_MD* md = opensslMd(hh);
        const uint32_t hLen = uint32_t(EVP_MD_get_size(md));
        Mem o(memId(ALG_EMSR3, hh));
        // SHA-1 takes its message and salt from the PSS vector. The other hashes use random data.
        const Bytes m1 = randomBytes(rng, 8), m2 = hh == ALG_SHA1 ? pss.bytes("msg") : randomBytes(rng, 114);
        const Bytes salt = hh == ALG_SHA1 ? pss.bytes("salt") : randomBytes(rng, hLen);
        Bytes block, out;
        EXPECT_EQ(o.encode(m2, 1024, block), SC_MISSING_INPUT);
        // Streaming needs the salt from the outset, so its absence is reported by Start and not
        // left until Finish.
        EXPECT_EQ(o->Start("", 0), SC_MISSING_INPUT);
        // In EMSR3 parameter 1 is the salt, 2 is M1 and 3 is the M2 that Decode checks against.
        ASSERT_EQ(o.set(1, salt), SC_OK);
        ASSERT_EQ(o.set(2, m1), SC_OK);
        for (uint32_t emBits : { 1024u, 2048u, 2047u, 2049u, 8 * (8 + 2 * hLen + 2) }) {
            // The minimum counts M1, both hash-sized fields, the separator and the trailer. For
            // SHA-512 it is 8 * (8 + 128 + 2) = 1104 bits, so 1024 is skipped there and the
            // oracle's padding count cannot wrap.
            if (emBits < 8 * (8 + 2 * hLen + 2))
                continue;
            ASSERT_EQ(o.encode(m2, emBits, block), SC_OK);
            EXPECT_EQ(toHex(block), toHex(reversed(emsr3Oracle(md, m1, m2, salt, emBits)))) << emBits;
            EXPECT_EQ(block[0], 0xBC);
            ASSERT_EQ(o.set(3, m2), SC_OK);
            ASSERT_EQ(o.decode(block, emBits, out, 256), SC_OK);
            EXPECT_EQ(out, m1);
            EXPECT_EQ(o.verify(m2, block, emBits), SC_OK);
        }
        EXPECT_EQ(o.encode(m2, 8 * (8 + 2 * hLen + 2) - 1, block), SC_BAD_SIZE);
    }
}

TEST(EMSR3, EmptyRecoverablePartIsPssForOpenSSL)
{
    std::mt19937 rng(33);
    for (uint8_t hh : { ALG_SHA1, ALG_SHA256, ALG_SHA512 }) {
        const EVP_MD* md = opensslMd(hh);
        const int hLen = EVP_MD_get_size(md);
        for (uint32_t emBits : { 1536u, 2047u }) {
            // Parameter 2 is left unset, which makes M1 empty. Its length field is then eight zero
            // bytes and the block has the PSS form, so an independent check can judge it.
            Mem o(memId(ALG_EMSR3, hh));
            ASSERT_EQ(o.set(1, randomBytes(rng, size_t(hLen))), SC_OK);
            const Bytes m2 = randomBytes(rng, 50);
            Bytes block;
            ASSERT_EQ(o.encode(m2, emBits, block), SC_OK);
            ModulusOnly key(static_cast<int>(emBits));
            const Bytes em = reversed(block), mHash = digest(md, m2);
            EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.rsa, mHash.data(), md, md, em.data(), hLen), 1);
        }
    }
}

TEST(EMSR3, RefusedBlocksAndCapacity)
{
    Mem o(memId(ALG_EMSR3, ALG_SHA256));
    ASSERT_EQ(o.set(1, Bytes(32, 5)), SC_OK);
    ASSERT_EQ(o.set(2, text("12345678")), SC_OK);
    ASSERT_EQ(o.set(3, text("the rest")), SC_OK);
    Bytes block;
    ASSERT_EQ(o.encode(text("the rest"), 1024, block), SC_OK);
    uint8_t out[16];
    // n goes in as the room available, one byte short of the 8-byte M1, and comes back as the size
    // needed. The second call succeeds because it passes that updated value.
    uint32_t n = 7;
    EXPECT_EQ(o->Decode(block.data(), uint32_t(block.size()), 1024, out, &n), SC_BAD_PARITY);
    EXPECT_EQ(n, 8u) << "the size needed";
    ASSERT_EQ(o->Decode(block.data(), uint32_t(block.size()), 1024, out, &n), SC_OK);
    EXPECT_EQ(Bytes(out, out + 8), text("12345678"));

    Bytes bad = block, tmp;
    bad[0] = 0xBD;
    EXPECT_EQ(o.decode(bad, 1024, tmp), SC_BAD_PARITY);
    EXPECT_EQ(o.verify(text("the rest"), bad, 1024), SC_BAD_PARITY);
    bad = block;
    bad[10] ^= 4; // inside Hd: the unmasked block falls apart or the digest differs
    const int rc = o.decode(bad, 1024, tmp);
    EXPECT_TRUE(rc == SC_BAD_PARITY || rc == SC_MISMATCH) << rc;
    for (uint32_t len : { 0u, 1u, 127u, 129u }) {
        // The 0xBC filling gives the right trailer in the non-empty blocks, so the length is what
        // gets them refused. For 1024 bits only 128 bytes will do.
        EXPECT_EQ(o.decode(Bytes(len, 0xBC), 1024, tmp), SC_BAD_LENGTH) << len;
        EXPECT_EQ(o.verify(text("the rest"), Bytes(len, 0xBC), 1024), SC_BAD_LENGTH);
    }
    // While decoding, the length of M1 is not yet known, so the bound is the one for an empty M1:
    // 2 * 32 + 2 = 66 bytes.
    EXPECT_EQ(o.decode(block, 8 * 66 - 1, tmp), SC_BAD_SIZE);
    EXPECT_EQ(o.verify(text("the rest"), block, 8 * 66 - 1), SC_UNKNOWN_FAMILY);
    // Decode compares against the M2 stored as parameter 3, so replacing it turns a good block
    // into a mismatch.
    ASSERT_EQ(o.set(3, text("other")), SC_OK);
    EXPECT_EQ(o.decode(block, 1024, tmp), SC_MISMATCH);
    EXPECT_EQ(o.verify(text("the rest"), block, 1024), SC_OK) << "Verify hashes the given M2";
    // No M1: the separator sits right before the salt.
    Mem plain(memId(ALG_EMSR3, ALG_SHA256));
    ASSERT_EQ(plain.set(1, Bytes(32, 5)), SC_OK);
    // 528 bits leave 66 - 64 - 2 = 0 padding bytes, so the masked part is just the separator and
    // the salt, 33 bytes in all.
    ASSERT_EQ(plain.encode(text("x"), 528, block), SC_OK);
    ASSERT_EQ(plain.set(3, text("x")), SC_OK);
    ASSERT_EQ(plain.decode(block, 528, tmp), SC_OK);
    EXPECT_TRUE(tmp.empty());
    EXPECT_EQ(plain.set(4, Bytes(1024, 1)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(plain.set(6, Bytes(1, 1)), SC_BAD_PARAM_TYPE);
}
