// The signature encodings EMSA1..EMSA4: published and derived vectors, OpenSSL's padding
// checks side by side, the bounds on emBits and streaming against one-shot encoding.
#include "openssl_oracle.h"

#include <functional>

using namespace memtest;

namespace {

// The leftmost emBits bits of the digest as a number of ceil(emBits/8) bytes, least
// significant byte first, computed with OpenSSL's big numbers.
Bytes truncatedDigest(const Bytes& d, uint32_t emBits)
{
    // BN_bin2bn reads the digest with its first byte as the most significant, so the leftmost bits
    // are the high bits of x.
    BIGNUM* x = BN_bin2bn(d.data(), int(d.size()), nullptr);
    // The shift drops the low bits: for a 160-bit digest and emBits = 9 it moves x right by 151
    // and leaves nine bits. When emBits is at least the digest length nothing is shifted, and the
    // unsigned subtraction is not reached, so it cannot wrap.
    if (emBits < 8 * d.size())
        BN_rshift(x, x, int(8 * d.size() - emBits));
    Bytes out((emBits + 7) / 8);
    // The padded form fills the whole buffer. A 256-bit digest with emBits = 257 gives 33 bytes,
    // the last of them zero, because the high end comes last in this byte order.
    BN_bn2lebinpad(x, out.data(), int(out.size()));
    BN_free(x);
    return out;
}

// DER DigestInfo built by OpenSSL's ASN.1 encoder.
Bytes digestInfo(const EVP_MD* md, const Bytes& d)
{
    X509_SIG* sig = X509_SIG_new();
    X509_ALGOR* alg = nullptr;
    ASN1_OCTET_STRING* os = nullptr;
    // alg and os point into sig and stay owned by it, so only sig is freed at the end.
    X509_SIG_getm(sig, &alg, &os);
    // The algorithm parameters are an explicit ASN.1 NULL. Leaving them out would shorten the DER
    // and change the bytes compared in the EMSA3 test.
    X509_ALGOR_set0(alg, OBJ_nid2obj(EVP_MD_get_type(md)), V_ASN1_NULL, nullptr);
    ASN1_OCTET_STRING_set(os, d.data(), int(d.size()));
    unsigned char* der = nullptr;
    // With der null on entry, i2d_X509_SIG allocates the buffer itself. It must be released with
    // OPENSSL_free, after the bytes are copied into out.
    const int n = i2d_X509_SIG(sig, &der);
    Bytes out(der, der + n);
    OPENSSL_free(der);
    X509_SIG_free(sig);
    return out;
}

} // namespace

TEST(EMSA, PublishedAndDerivedVectors)
{
    const auto all = testvec::load("emsa.txt");
    for (const auto& r : all) {
        Mem o(AlgId(r.number("algid")));
        Bytes block;
        ASSERT_EQ(o.encode(r.bytes("msg"), uint32_t(r.number("encoded_bits")), block), SC_OK) << r.text("id");
        // The vectors store the encoded message most significant byte first, while Encode returns
        // it least significant byte first, so one side is reversed before comparing.
        EXPECT_EQ(toHex(block), toHex(reversed(r.bytes("em")))) << r.text("id");
        EXPECT_EQ(o.verify(r.bytes("msg"), block, uint32_t(r.number("encoded_bits"))), SC_OK);
        Bytes none;
        // The methods in this vector file carry no recoverable message, so Decode is expected to
        // refuse even a block that Verify has just accepted.
        EXPECT_EQ(o.decode(block, uint32_t(r.number("encoded_bits")), none), SC_NOT_SUPPORTED);
    }
}

TEST(EMSA1, LeftmostBitsOfTheDigest)
{
    const Bytes msg = text("abc");
    for (uint8_t hh : shaHashes()) {
        Mem o(memId(ALG_EMSA1, hh));
        const Bytes d = digest(opensslMd(hh), msg);
        // The sizes cover a single bit, both sides of a byte boundary, the exact lengths of
        // 160-bit and 256-bit digests, one bit more or less than 256, and 1024, which is longer
        // than any SHA digest and so forces zero padding.
        for (uint32_t emBits : { 1u, 7u, 8u, 9u, 160u, 201u, 248u, 255u, 256u, 257u, 1024u }) {
            Bytes block;
            ASSERT_EQ(o.encode(msg, emBits, block), SC_OK);
            EXPECT_EQ(toHex(block), toHex(truncatedDigest(d, emBits))) << int(hh) << " " << emBits;
            EXPECT_EQ(o.verify(msg, block, emBits), SC_OK);
            Bytes longer = block;
            longer.push_back(0x99);
            EXPECT_EQ(o.verify(msg, longer, emBits), SC_OK) << "bytes past emLen are not read";
            // Bit 0 of the first byte belongs to the number for every emBits, even 1, so this flip
            // must be noticed. The extra byte stays in place to show that it does not hide the
            // change.
            longer[0] ^= 1;
            EXPECT_EQ(o.verify(msg, longer, emBits), SC_MISMATCH);
            // One byte fewer than ceil(emBits/8) is a length error, not a mismatch. For emBits up
            // to 8 the block becomes empty here.
            block.pop_back();
            EXPECT_EQ(o.verify(msg, block, emBits), SC_BAD_LENGTH);
        }
        Bytes block;
        EXPECT_EQ(o.encode(msg, 0, block), SC_BAD_SIZE);
    }
}

TEST(EMSA2, MatchesOpenSSLX931)
{
    const Bytes msg = text("a message for X9.31");
    for (uint8_t hh : { ALG_SHA1, ALG_SHA256, ALG_SHA384, ALG_SHA512 }) {
        const EVP_MD* md = opensslMd(hh);
        Mem o(memId(ALG_EMSA2, hh));
        const uint32_t hLen = uint32_t(EVP_MD_get_size(md));
        // hLen + 5 bytes is the smallest block: header, one 0xBB, 0xBA, the digest, the hash
        // identifier and 0xCC. For SHA-1 that is 25 bytes, or 200 bits.
        for (uint32_t emBits : { 8 * (hLen + 5), 1023u, 1024u, 1030u, 1031u, 2048u }) {
            Bytes block;
            ASSERT_EQ(o.encode(msg, emBits, block), SC_OK);
            // The length is floor((emBits + 1) / 8), unlike the rounding up used by the other
            // encodings: 1023, 1024 and 1030 give 128 bytes, and 1031 is the first to give 129.
            const size_t L = (emBits + 1) / 8;
            ASSERT_EQ(block.size(), L) << emBits;
            Bytes from = digest(md, msg);
            // OpenSSL's padding function adds the header, the fill and the closing 0xCC but not
            // the hash identifier, so the identifier is passed as the last byte of the payload.
            from.push_back(uint8_t(RSA_X931_hash_id(EVP_MD_get_type(md))));
            Bytes expected(L);
            ASSERT_EQ(RSA_padding_add_X931(expected.data(), int(L), from.data(), int(from.size())), 1);
            EXPECT_EQ(toHex(reversed(block)), toHex(expected)) << int(hh) << " " << emBits;
            const Bytes em = reversed(block);
            Bytes recovered(L);
            // The check strips the padding and returns the payload length, which must be the
            // digest plus the one identifier byte.
            const int n = RSA_padding_check_X931(recovered.data(), int(L), em.data(), int(L), int(L));
            ASSERT_EQ(n, int(from.size()));
            recovered.resize(size_t(n));
            EXPECT_EQ(recovered, from);
            EXPECT_EQ(o.verify(msg, block, emBits), SC_OK);
        }
        Bytes block;
        // The limit is on emBits and not on the byte length: for SHA-1, 199 bits would still give
        // (199 + 1) / 8 = 25 bytes, yet it is refused.
        EXPECT_EQ(o.encode(msg, 8 * (hLen + 5) - 1, block), SC_BAD_SIZE);
    }
}

TEST(EMSA2, HeaderTrailersAndVerify)
{
    // X9.31 identifiers; GOST 34.311-95 and the truncated SHA-512 forms borrow SHA-256's and SHA-512's.
    const std::vector<std::pair<uint8_t, uint8_t>> ids = { { ALG_GOST34311, 0x34 }, { ALG_SHA1, 0x33 },
                                                           { ALG_SHA224, 0x38 },    { ALG_SHA256, 0x34 },
                                                           { ALG_SHA384, 0x36 },    { ALG_SHA512, 0x35 },
                                                           { ALG_SHA512_224, 0x35 }, { ALG_SHA512_256, 0x35 } };
    for (auto [hh, id] : ids) {
        Mem o(memId(ALG_EMSA2, hh));
        Bytes block, empty;
        ASSERT_EQ(o.encode(text("x"), 1024, block), SC_OK);
        // In this byte order the trailer comes first: 0xCC, then the hash identifier, then the
        // digest from its last byte. The header is the final byte, 0x6B for a message with content
        // and 0x4B for an empty one.
        EXPECT_EQ(block[0], 0xCC);
        EXPECT_EQ(block[1], id) << int(hh);
        EXPECT_EQ(block.back(), 0x6B);
        ASSERT_EQ(o.encode(Bytes(), 1024, empty), SC_OK);
        EXPECT_EQ(empty.back(), 0x4B);
        EXPECT_EQ(o.verify(text("x"), block, 1024), SC_OK);
        block[5] ^= 1;
        EXPECT_EQ(o.verify(text("x"), block, 1024), SC_MISMATCH);
        // The flipped bit is put back so that the next failure can come only from the added byte.
        // EMSA2 compares the length too, whereas EMSA1 ignores bytes after the block.
        block[5] ^= 1;
        block.push_back(0);
        EXPECT_EQ(o.verify(text("x"), block, 1024), SC_MISMATCH);
        // Parameter type 1 exists only with the GOST hash, where 64 bytes is the wrong length.
        // With the other hashes the type itself is refused.
        EXPECT_EQ(o.set(1, Bytes(64, 1)), hh == ALG_GOST34311 ? SC_BAD_LENGTH : SC_BAD_PARAM_TYPE);
        EXPECT_EQ(o.set(2, Bytes(64, 1)), SC_BAD_PARAM_TYPE);
    }
    // The empty-message header also through the streaming form.
    Mem o(memId(ALG_EMSA2, ALG_SHA1));
    // 1024 bits give (1024 + 1) / 8 = 128 bytes, so the header lands in out[127].
    uint8_t out[128];
    uint32_t n = 0;
    ASSERT_EQ(o->Start("", 0), SC_OK);
    ASSERT_EQ(o->Update("", 0), SC_OK);
    ASSERT_EQ(o->Finish(1024, out, &n), SC_OK);
    EXPECT_EQ(out[127], 0x4B);
    // Start on the same object begins a new message. The empty pieces before and after "ab" must
    // not make it count as empty, or the header would be 0x4B and differ from the one-shot block.
    ASSERT_EQ(o->Start("", 0), SC_OK);
    ASSERT_EQ(o->Update("ab", 2), SC_OK);
    ASSERT_EQ(o->Update("", 0), SC_OK);
    ASSERT_EQ(o->Finish(1024, out, &n), SC_OK);
    Bytes whole;
    ASSERT_EQ(o.encode(text("ab"), 1024, whole), SC_OK);
    EXPECT_EQ(Bytes(out, out + n), whole);
}

TEST(EMSA3, MatchesOpenSSLPkcs1Type1)
{
    const Bytes msg = text("a message for PKCS #1 v1.5");
    for (uint8_t hh : shaHashes()) {
        const EVP_MD* md = opensslMd(hh);
        const Bytes info = digestInfo(md, digest(md, msg));
        Mem o(memId(ALG_EMSA3, hh));
        // The 80 bits are ten bytes around the DigestInfo: 00 01, seven bytes of 0xFF and the 00
        // separator. With SHA-1 the DigestInfo has 35 bytes, so the minimum is 360 bits.
        const uint32_t minBits = uint32_t(8 * info.size() + 80);
        // The comparison starts one byte above our minimum because OpenSSL insists on at least
        // eight 0xFF bytes. The seven-byte case is checked by hand after the loop.
        for (uint32_t emBits : { minBits + 8, 1023u, 1024u, 2048u }) {
            Bytes block;
            ASSERT_EQ(o.encode(msg, emBits, block), SC_OK);
            const int k = int((emBits + 7) / 8);
            ASSERT_EQ(block.size(), size_t(k));
            Bytes expected(static_cast<size_t>(k));
            ASSERT_EQ(RSA_padding_add_PKCS1_type_1(expected.data(), k, info.data(), int(info.size())), 1);
            EXPECT_EQ(toHex(reversed(block)), toHex(expected)) << int(hh) << " " << emBits;
            const Bytes em = reversed(block);
            Bytes t(static_cast<size_t>(k));
            const int n = RSA_padding_check_PKCS1_type_1(t.data(), k, em.data(), k, k);
            ASSERT_EQ(n, int(info.size()));
            EXPECT_EQ(Bytes(t.begin(), t.begin() + n), info);
            EXPECT_EQ(o.verify(msg, block, emBits), SC_OK);
            Bytes bad = block;
            // The block starts with the end of the digest, so byte 3 is a digest byte. A shorter
            // or longer block below is reported as a mismatch as well, not as a length error as in
            // EMSA1.
            bad[3] ^= 0x40;
            EXPECT_EQ(o.verify(msg, bad, emBits), SC_MISMATCH);
            bad = block;
            bad.pop_back();
            EXPECT_EQ(o.verify(msg, bad, emBits), SC_MISMATCH);
            bad = block;
            bad.push_back(0);
            EXPECT_EQ(o.verify(msg, bad, emBits), SC_MISMATCH);
        }
        // At the smallest emBits the 0xFF run is seven bytes long.
        Bytes block;
        ASSERT_EQ(o.encode(msg, minBits, block), SC_OK);
        const Bytes em = reversed(block);
        EXPECT_EQ(Bytes(em.begin() + 2, em.begin() + 9), Bytes(7, 0xFF));
        EXPECT_EQ(em[9], 0);
        // One bit less still rounds up to the same number of bytes, so this shows that the limit
        // is checked in bits.
        EXPECT_EQ(o.encode(msg, minBits - 1, block), SC_BAD_SIZE);
        EXPECT_EQ(o->SetParam(0, nullptr, 0, 0), SC_BAD_PARAM_TYPE);
    }
}

TEST(EMSA4, PublishedPssExample)
{
    const auto all = testvec::load("rsa.txt");
    const auto& r = testvec::byId(all, "rsa-pss-int");
    Mem o(memId(ALG_EMSA4, ALG_SHA1));
    Bytes block;
    // The salt is never generated by the encoder: until parameter 1 is set, Encode fails.
    EXPECT_EQ(o.encode(r.bytes("msg"), 1024, block), SC_MISSING_INPUT);
    // The salt must be exactly as long as the digest, 20 bytes for SHA-1, so both neighbours are
    // refused.
    EXPECT_EQ(o.set(1, Bytes(19, 1)), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(o.set(1, Bytes(21, 1)), SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(o.set(1, r.bytes("salt")), SC_OK);
    ASSERT_EQ(o.encode(r.bytes("msg"), 1024, block), SC_OK);
    EXPECT_EQ(toHex(block), toHex(reversed(r.bytes("em"))));
    EXPECT_EQ(block[0], 0xBC);
    Mem fresh(memId(ALG_EMSA4, ALG_SHA1)); // verification needs no salt
    EXPECT_EQ(fresh.verify(r.bytes("msg"), block, 1024), SC_OK);
}

TEST(EMSA4, AcceptedByOpenSSLPssCheck)
{
    std::mt19937 rng(4);
    const Bytes msg = randomBytes(rng, 77);
    struct Case {
        uint8_t hh;
        uint32_t emBits;
    };
    // 528 bits is the least for SHA-256: 2 * 32 + 2 = 66 bytes, which leaves no zero padding
    // before the separator. Sizes such as 1021, 1030 and 2047 are not multiples of 8 and exercise
    // the clearing of the top bits.
    for (const Case c : { Case { ALG_SHA256, 1023 }, Case { ALG_SHA256, 1024 }, Case { ALG_SHA256, 2048 },
                          Case { ALG_SHA256, 528 }, Case { ALG_SHA1, 1024 }, Case { ALG_SHA224, 1021 },
                          Case { ALG_SHA384, 2047 }, Case { ALG_SHA512, 2048 }, Case { ALG_SHA512_256, 1030 } }) {
        const EVP_MD* md = opensslMd(c.hh);
        const uint32_t hLen = uint32_t(EVP_MD_get_size(md));
        Mem o(memId(ALG_EMSA4, c.hh));
        ASSERT_EQ(o.set(1, randomBytes(rng, hLen)), SC_OK);
        Bytes block;
        ASSERT_EQ(o.encode(msg, c.emBits, block), SC_OK);
        // OpenSSL's PSS functions take the encoded size from the key's modulus, and no RSA
        // operation takes place here. emBits therefore plays the part of the modulus length.
        ModulusOnly key(int(c.emBits));
        const Bytes em = reversed(block);
        const Bytes mHash = digest(md, msg);
        // OpenSSL takes the message digest and not the message. The same hash serves for the
        // digest and the mask, and the salt length is fixed to hLen.
        EXPECT_EQ(RSA_verify_PKCS1_PSS_mgf1(key.rsa, mHash.data(), md, md, em.data(), int(hLen)), 1)
            << int(c.hh) << " " << c.emBits;
        EXPECT_EQ(o.verify(msg, block, c.emBits), SC_OK);
        // OpenSSL's own encoding with a random salt passes our check.
        Bytes theirs(block.size());
        ASSERT_EQ(RSA_padding_add_PKCS1_PSS_mgf1(key.rsa, theirs.data(), mHash.data(), md, md, int(hLen)), 1);
        EXPECT_EQ(o.verify(msg, reversed(theirs), c.emBits), SC_OK);
    }
}

TEST(EMSA4, BoundsAndRefusedBlocks)
{
    Mem o(memId(ALG_EMSA4, ALG_SHA256));
    ASSERT_EQ(o.set(1, Bytes(32, 0x33)), SC_OK);
    const Bytes msg = text("pss");
    Bytes block;
    ASSERT_EQ(o.encode(msg, 528, block), SC_OK);
    ASSERT_EQ(block.size(), 66u);
    // 527 bits would also round up to 66 bytes, but the bound is taken on emBits itself.
    EXPECT_EQ(o.encode(msg, 527, block), SC_BAD_SIZE);
    // The number of cleared top bits is 8 * 129 - 1025 + 1 = 8, a full byte. In this byte order it
    // is the last one.
    ASSERT_EQ(o.encode(msg, 1025, block), SC_OK);
    ASSERT_EQ(block.size(), 129u);
    EXPECT_EQ(block.back(), 0) << "emBits = 8k + 1 clears the whole first byte";
    EXPECT_EQ(o.verify(msg, block, 1025), SC_OK);

    ASSERT_EQ(o.encode(msg, 1024, block), SC_OK);
    Bytes again;
    ASSERT_EQ(o.encode(msg, 1024, again), SC_OK);
    EXPECT_EQ(block, again) << "a fixed salt gives a fixed block";
    // This removes the most significant byte, leaving 127 where 1024 bits need 128.
    Bytes bad(block.begin(), block.end() - 1);
    EXPECT_EQ(o.verify(msg, bad, 1024), SC_BAD_LENGTH);
    bad = block;
    // Byte 0 is the 0xBC trailer, and a wrong trailer has its own result code, distinct from a
    // digest that does not match.
    bad[0] ^= 1;
    EXPECT_EQ(o.verify(msg, bad, 1024), SC_BAD_PARITY);
    bad = block;
    bad[5] ^= 1; // inside H
    EXPECT_EQ(o.verify(msg, bad, 1024), SC_MISMATCH);
    bad = block;
    bad.back() |= 0x80; // a set top bit is refused (RFC 8017 9.1.2 step 6), not cleared
    EXPECT_EQ(o.verify(msg, bad, 1024), SC_MISMATCH);
    EXPECT_EQ(o.verify(text("psS"), block, 1024), SC_MISMATCH);
    EXPECT_EQ(o.verify(msg, block, 527), SC_BAD_SIZE);
}

// Start, random chunks through Update, Finish: the block of Encode over the whole message.
TEST(MemStreaming, RandomSplitsEqualOneShot)
{
    std::mt19937 rng(7);
    struct Case {
        uint8_t method;
        uint8_t hh;
        std::function<void(Mem&)> setup;
    };
    std::vector<Case> cases;
    for (const auto& h : allHashes()) {
        // The lambdas run after this loop has ended, so they capture hLen by value.
        const uint32_t hLen = h.digest;
        cases.push_back({ ALG_EMSA1, h.number, [](Mem&) {} });
        cases.push_back({ ALG_EMSA4, h.number, [hLen](Mem& o) { o.set(1, Bytes(hLen, 0x42)); } });
        cases.push_back({ ALG_EMSR3, h.number, [hLen](Mem& o) {
                             o.set(1, Bytes(hLen, 0x24));
                             o.set(2, text("recoverable"));
                         } });
        // Which hashes a method takes is decided by number ranges. EMSA2 has no lower limit here,
        // while EMSA3 starts at ALG_SHA1, so a new hash number inside these ranges would be tested
        // with both.
        if (h.number <= ALG_SHA512_256)
            cases.push_back({ ALG_EMSA2, h.number, [](Mem&) {} });
        if (h.number >= ALG_SHA1 && h.number <= ALG_SHA512_256)
            cases.push_back({ ALG_EMSA3, h.number, [](Mem&) {} });
    }
    for (auto& c : cases) {
        Mem o(memId(c.method, c.hh));
        // One setup serves all sizes and trials below, so the parameters must survive Encode,
        // Start and Finish.
        c.setup(o);
        for (uint32_t emBits : { 1535u, 1536u, 1537u, 2045u }) {
            // The length can be 0, which also sends an empty message through both paths.
            const Bytes msg = randomBytes(rng, rng() % 700);
            Bytes whole;
            ASSERT_EQ(o.encode(msg, emBits, whole), SC_OK) << int(c.method) << "/" << int(c.hh);
            for (int trial = 0; trial < 3; ++trial) {
                // The first piece goes in with Start and may be anything from nothing to the whole
                // message, in which case Update is never called.
                size_t at = std::min<size_t>(msg.size(), rng() % (msg.size() + 1));
                ASSERT_EQ(o->Start(msg.data(), uint32_t(at)), SC_OK);
                while (at < msg.size()) {
                    // A chunk may be empty. The loop then simply tries again, and the empty Update
                    // must leave the state alone.
                    const size_t chunk = std::min<size_t>(msg.size() - at, rng() % 150);
                    ASSERT_EQ(o->Update(msg.data() + at, uint32_t(chunk)), SC_OK);
                    at += chunk;
                }
                Bytes out(whole.size() + 16, 0xEE);
                uint32_t n = 0;
                // A Finish refused for its size must not consume the running hash, since the next
                // call has to complete the same message.
                EXPECT_EQ(o->Finish(0, out.data(), &n), SC_BAD_SIZE);
                ASSERT_EQ(o->Finish(emBits, out.data(), &n), SC_OK);
                // The buffer is cut to the length Finish reported, so a wrong length fails the
                // comparison as surely as a wrong byte.
                out.resize(n);
                EXPECT_EQ(toHex(out), toHex(whole)) << int(c.method) << "/" << int(c.hh) << " " << emBits;
            }
        }
    }
}
