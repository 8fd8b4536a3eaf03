// The ISymCipher frame and the mode rules: argument checks, key and IV handling, tails,
// padding blocks, stream positions, counters, GCM and CCM refusals, wiping.
#include "cipher_test_util.h"

#include "symmetric/aes.h"
#include "symmetric/des.h"
#include "symmetric/gcm.h"
#include "symmetric/gost28147_modes.h"
#include "symmetric/rc2.h"
#include "symmetric/symcipher.h"

#include <algorithm>
#include <cstring>
#include <new>

using testvec::fromHex;
using testvec::toHex;

namespace {

const Bytes kKey16 = fromHex("2B7E151628AED2A6ABF7158809CF4F3C");
const Bytes kIV16 = fromHex("000102030405060708090A0B0C0D0E0F");

// The GCM and CCM tests pass the authenticated category instead, in which ProcessFinal handles the
// tag along with the data.
AlgId aes128(uint8_t mode, uint8_t cat = ALGCAT_SYMMETRIC) { return makeAlgId(cat, mode, 0, ALG_AES128); }

// Sends the whole input through one ProcessFinal call. Without rc a refusal fails the test; with
// rc the status goes to the caller, who is then expected to check it.
Bytes process(ISymCipher& c, const Bytes& in, uint32_t pad = 0, uint32_t lastBits = 8, int* rc = nullptr)
{
    // The spare 32 bytes leave room for what ProcessFinal may append: up to a block of padding or
    // a 16-byte tag. For example, 20 bytes under GCM come back as 36.
    Bytes out(in.size() + 32);
    uint32_t len = 0;
    const int r = c.ProcessFinal(out.data(), &len, in.data(), uint32_t(in.size()), lastBits, pad);
    if (rc)
        *rc = r;
    else
        EXPECT_EQ(r, SC_OK);
    // A refused call yields an empty vector, so a stale length is never used.
    out.resize(r == SC_OK ? len : 0);
    return out;
}

} // namespace

// Takes one object from no key, to keyed, to IV set. The order of the steps matters, because the
// expected statuses depend on the state reached so far.
TEST(CipherFrame, StateAndArgumentChecks)
{
    CipherPtr c = makeCipher(aes128(ALGMODE_CBC));
    EXPECT_EQ(c->IsEncrypt(), 0);
    uint8_t buf[32];
    // Starts at 99 so that the 0 below must have been written by GetKey, which succeeds on an
    // object without a key.
    uint32_t bits = 99;
    EXPECT_EQ(c->GetKey(buf, &bits), SC_OK);
    EXPECT_EQ(bits, 0u);
    EXPECT_EQ(c->ProcessBlocks(buf, nullptr, 0), SC_NULL_ARG); // null before the key check
    // Even a request for zero blocks is refused without a key; the same request succeeds once the
    // key is set further down.
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 0), SC_NOT_READY);
    uint32_t len = 0;
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 0, 8, 0), SC_NOT_READY);
    uint32_t dataLen = 0, lastBits = 0;
    uint8_t block[16];
    // Sixteen bytes of value 4 read as four bytes of padding, which leaves 16 - 4 = 12 data bytes.
    std::memset(block, 4, 16);
    EXPECT_EQ(c->RemovePadding(&dataLen, &lastBits, block, 16, 1), SC_OK); // needs no key
    EXPECT_EQ(dataLen, 12u);

    // Decryption is also what a fresh object reports, so it takes the second key, set with true,
    // to show that the flag is stored.
    EXPECT_EQ(c->SetKey(kKey16.data(), 128, false), SC_OK);
    EXPECT_EQ(c->IsEncrypt(), 0);
    EXPECT_EQ(c->SetKey(kKey16.data(), 128, true), SC_OK);
    EXPECT_EQ(c->IsEncrypt(), 1);
    EXPECT_EQ(c->GetKey(buf, &bits), SC_OK);
    EXPECT_EQ(bits, 128u);
    EXPECT_EQ(Bytes(buf, buf + 16), kKey16);
    EXPECT_EQ(c->ProcessBlocks(buf, buf, 0), SC_OK);

    // A null IV with a nonzero length counts as a bad length, not as a null argument. Neither
    // refusal may mark the IV as set.
    EXPECT_EQ(c->SetIV(nullptr, 8), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetIV(kIV16.data(), 15), SC_BAD_LENGTH);
    EXPECT_FALSE(c->IsIVSet());
    EXPECT_EQ(c->SetIV(kIV16.data(), 16), SC_OK);
    EXPECT_TRUE(c->IsIVSet());
    // The missing length pointer is reported as SC_BAD_LENGTH here, whereas ProcessFinal answers
    // SC_NULL_ARG for the same omission.
    EXPECT_EQ(c->GetIV(buf, nullptr), SC_BAD_LENGTH);
    EXPECT_EQ(c->GetIV(buf, &len), SC_OK);
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(Bytes(buf, buf + 16), kIV16);

    // Types outside the known range fail the same way in both directions, but type 0 has its own
    // answer when read. A wrong length has two codes: SC_BAD_LENGTH for type 3 and
    // SC_BAD_PARAM_LENGTH for a zero length under type 1.
    EXPECT_EQ(c->SetParam(5, buf, 4, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c->GetParam(0, buf, &len, &len), SC_NOT_PROVIDED);
    EXPECT_EQ(c->GetParam(5, buf, &len, &len), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(c->SetParam(3, buf, 8, 0), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetParam(1, buf, 0, 0), SC_BAD_PARAM_LENGTH);
    uint32_t mn = 1, mx = 1, st = 1;
    // Outputs the caller does not want may be null. The second call fixes only the sum of the
    // first and third values, not each one.
    c->GetKeySizes(nullptr, &mx, nullptr);
    EXPECT_EQ(mx, 128u);
    c->GetKeySizes(&mn, &mx, &st);
    EXPECT_EQ(mn + st, 128u);
    EXPECT_FALSE(c->GetModeTraitA());
    EXPECT_TRUE(c->GetModeTraitB());
    EXPECT_EQ(c->ReservedOp(12345), 0);
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 16, 9, 0), SC_BAD_LENGTH);  // lastBits above 8
    EXPECT_EQ(c->ProcessFinal(buf, &len, buf, 16, 8, 16), SC_BAD_LENGTH); // unknown padding type
    EXPECT_EQ(c->ProcessFinal(buf, nullptr, buf, 16, 8, 0), SC_NULL_ARG);

    // Key sizes do not share a unit: triple DES reports 192, which is bits, while DES reports 8
    // and AES-256 reports 32, which are bytes. Code that sizes a buffer from GetKeySize has to
    // know the cipher.
    const struct {
        uint8_t cipher, mode;
        uint32_t blockSize, keySize, paramCount;
    } sizes[] = { { ALG_DES, ALGMODE_ECB, 8, 8, 0 }, { ALG_TDES, ALGMODE_CFB, 8, 192, 0 },
        { ALG_GOST28147, ALGMODE_CTR, 8, 32, 1 }, { ALG_RC2, ALGMODE_OFB, 8, 128, 0 },
        { ALG_AES256, ALGMODE_GCM, 16, 32, 5 }, { ALG_AES192, ALGMODE_CCM, 16, 24, 5 } };
    for (const auto& s : sizes) {
        CipherPtr o = makeCipher(makeAlgId(ALGCAT_SYMMETRIC, s.mode, 0, s.cipher));
        EXPECT_EQ(uint32_t(o->GetBlockSize()), s.blockSize);
        // The IV size equals the block size in each row, even for ECB, which needs no IV, and for
        // GCM, which the tests below run with 12 bytes.
        EXPECT_EQ(uint32_t(o->GetIVSize()), s.blockSize);
        EXPECT_EQ(uint32_t(o->GetKeySize()), s.keySize);
        EXPECT_EQ(uint32_t(o->GetParamCount()), s.paramCount);
        EXPECT_EQ(o->GetMode(), int(s.mode));
    }
}

// A refused key changes nothing: the object keeps its direction, schedule and key copy.
TEST(CipherFrame, RefusedKeyLeavesObjectIntact)
{
    const Bytes pt = fromHex("6BC1BEE22E409F96E93D7E117393172A");
    CipherPtr c = keyedCipher(aes128(ALGMODE_ECB), kKey16, {}, false);
    const Bytes ct = process(*keyedCipher(aes128(ALGMODE_ECB), kKey16, {}, true), pt);
    // Both refused calls ask for encryption while the object is decrypting. Had SetKey stored the
    // flag or begun a schedule before checking its arguments, IsEncrypt or the decrypted block
    // below would show it.
    EXPECT_EQ(c->SetKey(kKey16.data(), 192, true), SC_BAD_LENGTH);
    EXPECT_EQ(c->SetKey(nullptr, 128, true), SC_NULL_ARG);
    EXPECT_EQ(c->IsEncrypt(), 0);
    EXPECT_EQ(process(*c, ct), pt); // still decrypting with the decryption schedule

    // AES answers SC_BAD_LENGTH where the other ciphers answer SC_BAD_SIZE. DES sizes include the
    // parity bits, so 56 is refused, and RC2 is probed one bit outside its range at either end, 39
    // and 1025.
    const struct {
        uint8_t cipher;
        uint32_t bad;
        int rc;
    } refusals[] = { { ALG_DES, 56, SC_BAD_SIZE }, { ALG_DES, 128, SC_BAD_SIZE }, { ALG_TDES, 64, SC_BAD_SIZE },
        { ALG_TDES, 256, SC_BAD_SIZE }, { ALG_TDES, 0, SC_BAD_SIZE }, { ALG_GOST28147, 128, SC_BAD_SIZE },
        { ALG_RC2, 39, SC_BAD_SIZE }, { ALG_RC2, 1025, SC_BAD_SIZE }, { ALG_AES256, 128, SC_BAD_LENGTH } };
    // Large enough for the longest size tried: 1025 bits touch 129 bytes.
    uint8_t key[160] {};
    for (const auto& r : refusals) {
        CipherPtr o = makeCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CBC, 0, r.cipher));
        EXPECT_EQ(o->SetKey(key, r.bad, true), r.rc) << int(r.cipher) << " " << r.bad;
        EXPECT_EQ(o->IsEncrypt(), 0);
        uint8_t buf[8];
        // The refusal must come before any data is read, since buf holds nothing yet.
        EXPECT_EQ(o->ProcessBlocks(buf, buf, 1), SC_NOT_READY);
    }
    // The two limits of the RC2 range are accepted, one after the other on the same object, so a
    // keyed object can be keyed again.
    CipherPtr rc2 = makeCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_RC2));
    EXPECT_EQ(rc2->SetKey(key, 40, true), SC_OK);
    EXPECT_EQ(rc2->SetKey(key, 1024, true), SC_OK);
    CipherPtr tdes = makeCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_TDES));
    EXPECT_EQ(tdes->SetKey(key, 128, true), SC_OK);
    // The reported size follows the key in use: 128 after a two-part key, against 192 for a fresh
    // object.
    EXPECT_EQ(tdes->GetKeySize(), 128);
}

// ECB and CBC: a partial tail is only taken when encrypting with padding.
TEST(CipherFrame, BlockModeTails)
{
    const Bytes pt35(35, 0x33), pt32(32, 0x32);
    for (uint8_t mode : { ALGMODE_ECB, ALGMODE_CBC }) {
        SCOPED_TRACE(int(mode));
        int rc = 0;
        // 35 is two blocks and 3 bytes. With no padding the 3 bytes cannot be encrypted, and the
        // decrypting call below refuses them even though a padding type is given.
        process(*keyedCipher(aes128(mode), kKey16, kIV16, true), pt35, 0, 8, &rc);
        EXPECT_EQ(rc, SC_BAD_LENGTH);
        process(*keyedCipher(aes128(mode), kKey16, kIV16, false), pt35, 1, 8, &rc);
        EXPECT_EQ(rc, SC_BAD_LENGTH);
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), pt35, 1).size(), 48u);
        // Type 1 only fills up a partial block, so 35 bytes become 48 but 32 stay 32. Type 9 adds
        // a block even to whole input, which gives 48.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), pt32, 1).size(), 32u);
        const Bytes padded = process(*keyedCipher(aes128(mode), kKey16, kIV16, true), pt32, 9);
        ASSERT_EQ(padded.size(), 48u);
        // Decryption hands the padding back with the data, 48 bytes for 48. Stripping it is a
        // separate step, RemovePadding.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, false), padded, 9).size(), 48u);
        // Empty input follows the same split: type 4 has nothing to fill and gives no output,
        // while type 12 still produces one block.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), {}, 4).size(), 0u);
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), {}, 12).size(), 16u);
    }
    // ECB needs no IV but takes a null one or one of the block size; CBC's null IV is zero.
    CipherPtr ecb = makeCipher(aes128(ALGMODE_ECB));
    EXPECT_EQ(ecb->SetIV(nullptr, 0), SC_OK);
    EXPECT_EQ(ecb->SetIV(kIV16.data(), 8), SC_BAD_LENGTH);
    CipherPtr desEcb = makeCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_DES));
    // Eight bytes were refused for AES just above but match the DES block, so the length rule
    // follows the cipher and not the mode.
    EXPECT_EQ(desEcb->SetIV(kIV16.data(), 8), SC_OK);
    // The empty vector makes keyedCipher skip SetIV, so the null IV on the next line is the first
    // one this object gets.
    CipherPtr zero = keyedCipher(aes128(ALGMODE_CBC), kKey16, {}, true);
    ASSERT_EQ(zero->SetIV(nullptr, 0), SC_OK);
    EXPECT_EQ(process(*zero, pt32), process(*keyedCipher(aes128(ALGMODE_CBC), kKey16, Bytes(16, 0), true), pt32));
}

// Stream modes keep their place inside a keystream block across calls, padding and masks.
TEST(CipherFrame, StreamModesKeepPosition)
{
    std::mt19937 rng(11);
    const Bytes pt = randomBytes(rng, 37);
    for (uint8_t mode : { ALGMODE_CFB, ALGMODE_OFB, ALGMODE_CTR }) {
        SCOPED_TRACE(int(mode));
        const Bytes whole = process(*keyedCipher(aes128(mode), kKey16, kIV16, true), pt);
        CipherPtr split = keyedCipher(aes128(mode), kKey16, kIV16, true);
        // The 37 bytes are split 20 + 16 + 1. The first call stops 4 bytes into the second
        // keystream block, so ProcessBlocks has to run across a block boundary, and the last byte,
        // at offset 36, again starts 4 bytes into a block.
        Bytes parts = process(*split, Bytes(pt.begin(), pt.begin() + 20));
        uint8_t blocks[16];
        ASSERT_EQ(split->ProcessBlocks(blocks, pt.data() + 20, 1), SC_OK); // mid-block position
        parts.insert(parts.end(), blocks, blocks + 16);
        const Bytes rest = process(*split, Bytes(pt.begin() + 36, pt.end()));
        parts.insert(parts.end(), rest.begin(), rest.end());
        EXPECT_EQ(parts, whole);

        // lastBits 3: the last byte keeps its top three bits.
        const Bytes masked = process(*keyedCipher(aes128(mode), kKey16, kIV16, true), Bytes(pt.begin(), pt.begin() + 5), 0, 3);
        // 0xE0 is binary 11100000. Only the final byte is masked; the four before it must equal
        // the unmasked run.
        EXPECT_EQ(masked[4], whole[4] & 0xE0);
        EXPECT_EQ(Bytes(masked.begin(), masked.begin() + 4), Bytes(whole.begin(), whole.begin() + 4));
        // Padding types: 32 bytes encrypting with a type above 8 gives 48, decrypting gives 32.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), Bytes(32, 1), 9).size(), 48u);
        // A decrypting object neither adds a block nor strips one, so 48 bytes in give 48 out.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, false), Bytes(48, 1), 9).size(), 48u);
        // Padding applies in stream modes too: 35 bytes grow to 48, although without it these
        // modes return exactly the input length.
        EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, true), Bytes(35, 1), 1).size(), 48u);
        // An object keyed for decryption gives the same keystream in OFB and CTR.
        if (mode != ALGMODE_CFB) {
            // Both modes XOR the data with a keystream made by the cipher's encryption direction,
            // so the object must not switch to a decryption schedule for them. CFB is left out
            // because it feeds ciphertext back, which makes its two directions differ.
            EXPECT_EQ(process(*keyedCipher(aes128(mode), kKey16, kIV16, false), pt), whole);
        }
    }
    CipherPtr ofb = makeCipher(aes128(ALGMODE_OFB));
    // Unlike ECB and CBC, OFB does not take a null IV of length 0 as zeros. The status depends on
    // the length: SC_NULL_ARG for 0, SC_BAD_LENGTH for 16.
    EXPECT_EQ(ofb->SetIV(nullptr, 0), SC_NULL_ARG);
    EXPECT_EQ(ofb->SetIV(nullptr, 16), SC_BAD_LENGTH);
    EXPECT_FALSE(ofb->IsIVSet());
}

// The 64-bit counter wraps without touching the bytes in front of it.
TEST(CipherFrame, CounterWraps)
{
    // Each row gives an IV and the counter block that must follow it. The first wraps the low 8
    // bytes and keeps the upper 8; the second carries across a 32-bit boundary, 00000005FFFFFFFF
    // to 0000000600000000, which a 32-bit counter would get wrong. With 8-byte blocks the whole
    // block is the counter.
    const struct {
        uint8_t cipher;
        const char* iv;
        const char* second;
    } cases[] = {
        { ALG_AES128, "0001020304050607FFFFFFFFFFFFFFFF", "00010203040506070000000000000000" },
        { ALG_AES128, "000102030405060700000005FFFFFFFF", "00010203040506070000000600000000" },
        { ALG_DES, "FFFFFFFFFFFFFFFF", "0000000000000000" },
        { ALG_RC2, "FFFFFFFFFFFFFFFF", "0000000000000000" },
    };
    for (const auto& c : cases) {
        const Bytes iv = fromHex(c.iv), second = fromHex(c.second);
        const Bytes key = c.cipher == ALG_AES128 ? kKey16 : Bytes(8, 0x5A);
        // Encrypting zeros in CTR returns the bare keystream, here two blocks of it.
        const Bytes ks = process(*keyedCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_CTR, 0, c.cipher), key, iv, true),
            Bytes(2 * iv.size(), 0));
        Bytes counters = iv;
        counters.insert(counters.end(), second.begin(), second.end());
        // ECB over the two expected counter blocks must give the same bytes. This also fixes that
        // the first keystream block comes from the IV itself, not from the IV plus one.
        EXPECT_EQ(ks, process(*keyedCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, c.cipher), key, {}, true), counters))
            << c.iv;
    }
}

TEST(CipherFrame, TripleDesKeyForms)
{
    std::mt19937 rng(3);
    const Bytes k1 = randomBytes(rng, 8), k2 = randomBytes(rng, 8), pt = randomBytes(rng, 64);
    auto ecb = [&](uint8_t cipher, const Bytes& key) {
        return process(*keyedCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, cipher), key, {}, true), pt);
    };
    // Builds the keys k1 k2, k1 k2 k1 and k1 k1 k1 by appending; three only gets its final start
    // from two, below.
    Bytes two = k1, three = k1, same = k1;
    two.insert(two.end(), k2.begin(), k2.end());
    three = two;
    three.insert(three.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    same.insert(same.end(), k1.begin(), k1.end());
    // A 16-byte key uses its first half again as the third part.
    EXPECT_EQ(ecb(ALG_TDES, two), ecb(ALG_TDES, three));
    // With three equal parts, the encrypt-decrypt-encrypt chain cancels down to a single DES
    // encryption.
    EXPECT_EQ(ecb(ALG_TDES, same), ecb(ALG_DES, k1));
    Bytes parity = k1;
    for (auto& b : parity)
        b ^= 1; // parity bits are not read
    EXPECT_EQ(ecb(ALG_DES, parity), ecb(ALG_DES, k1));
    // A weak DES key: its round keys are all equal, so encrypting twice returns the plaintext.
    // SetKey has to accept it, since keyedCipher expects SC_OK.
    const Bytes weak = fromHex("0101010101010101");
    const Bytes once = ecb(ALG_DES, weak);
    EXPECT_EQ(process(*keyedCipher(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_ECB, 0, ALG_DES), weak, {}, true), once), pt);
}

TEST(CipherFrame, GcmRefusals)
{
    const Bytes iv = fromHex("CAFEBABEFACEDBADDECAF888");
    const Bytes pt(20, 0x20);
    CipherPtr g = makeCipher(aes128(ALGMODE_GCM, ALGCAT_AUTHENTICATED));
    EXPECT_EQ(g->SetIV(iv.data(), 12), SC_NOT_READY); // no hash subkey without a key
    ASSERT_EQ(g->SetKey(kKey16.data(), 128, true), SC_OK);
    EXPECT_EQ(g->SetIV(iv.data(), 0), SC_BAD_LENGTH);
    EXPECT_EQ(g->SetIV(nullptr, 12), SC_BAD_LENGTH);
    EXPECT_FALSE(g->IsIVSet());
    uint8_t buf[64];
    // A missing IV is reported as SC_BAD_SEQUENCE, while a missing key gave SC_NOT_READY above.
    // Callers can tell the two apart.
    EXPECT_EQ(g->ProcessBlocks(buf, buf, 1), SC_BAD_SEQUENCE); // no IV yet
    ASSERT_EQ(g->SetIV(iv.data(), 12), SC_OK);
    const Bytes ct = process(*g, pt);
    // 20 bytes of ciphertext followed by a 16-byte tag, the default length.
    EXPECT_EQ(ct.size(), 36u);
    // The counter of a finished message is never used again without a new IV.
    uint32_t len = 0;
    EXPECT_EQ(g->ProcessFinal(buf, &len, pt.data(), 20, 8, 0), SC_BAD_SEQUENCE);
    EXPECT_EQ(g->ProcessBlocks(buf, pt.data(), 1), SC_BAD_SEQUENCE);
    // Setting the IV again, even the same one, starts a new message. The output matches only if
    // the counter and the running hash are both reset.
    ASSERT_EQ(g->SetIV(iv.data(), 12), SC_OK);
    EXPECT_EQ(process(*g, pt), ct);

    // Tag lengths outside 4..16 are refused before anything is written.
    for (uint32_t tagLen : { 0u, 3u, 17u, 100u }) {
        CipherPtr t = makeCipher(aes128(ALGMODE_GCM, ALGCAT_AUTHENTICATED));
        // SetParam stores whatever tag length it is given; the range is checked later, in
        // ProcessFinal. A caller therefore does not learn of a bad length until the data is
        // processed.
        ASSERT_EQ(t->SetParam(3, &tagLen, 4, 0), SC_OK);
        t->SetKey(kKey16.data(), 128, false);
        t->SetIV(iv.data(), 12);
        // The fill pattern reveals a write: buf[0] must still be 0xAA after the refusal.
        std::memset(buf, 0xAA, sizeof(buf));
        EXPECT_EQ(t->ProcessFinal(buf, &len, ct.data(), uint32_t(ct.size()), 8, 0), SC_BAD_LENGTH) << tagLen;
        EXPECT_EQ(buf[0], 0xAA);
    }
    // A decrypting input shorter than the tag (category 0x0C) is refused.
    CipherPtr d = makeCipher(aes128(ALGMODE_GCM, ALGCAT_AUTHENTICATED));
    d->SetKey(kKey16.data(), 128, false);
    d->SetIV(iv.data(), 12);
    // One byte short of the 16-byte tag, so there is no room even for an empty message.
    EXPECT_EQ(d->ProcessFinal(buf, &len, ct.data(), 15, 8, 0), SC_BAD_LENGTH);
    uint32_t dataLen = 0, lastBits = 0;
    // GCM data carries no padding: all 13 bytes count as data despite type 1 and a length that is
    // not a multiple of the block.
    EXPECT_EQ(d->RemovePadding(&dataLen, &lastBits, buf, 13, 1), SC_OK);
    EXPECT_EQ(dataLen, 13u);
    // A 12-byte tag: 12 bytes appended and compared.
    uint32_t twelve = 12;
    CipherPtr e = makeCipher(aes128(ALGMODE_GCM, ALGCAT_AUTHENTICATED));
    e->SetParam(3, &twelve, 4, 0);
    e->SetKey(kKey16.data(), 128, true);
    e->SetIV(iv.data(), 12);
    const Bytes short_ = process(*e, pt);
    // 20 + 12 = 32 bytes. A shorter tag is the front of the full one, so the result is a prefix of
    // the earlier output.
    EXPECT_EQ(short_, Bytes(ct.begin(), ct.begin() + 32));
}

TEST(CipherFrame, CcmNonceLengths)
{
    CipherPtr c = keyedCipher(aes128(ALGMODE_CCM, ALGCAT_AUTHENTICATED), kKey16, {}, true);
    const Bytes nonce(16, 0x11);
    // These lengths lie outside the 7 to 13 bytes CCM allows; 6 and 14 are the nearest on either
    // side.
    for (uint32_t n : { 0u, 6u, 14u, 15u, 16u })
        EXPECT_EQ(c->SetIV(nonce.data(), n), SC_BAD_LENGTH) << n;
    EXPECT_FALSE(c->IsIVSet());
    uint32_t q = 3;
    EXPECT_EQ(c->SetParam(4, &q, 4, 0), SC_OK); // the counter half reads no parameter
    ASSERT_EQ(c->SetIV(nonce.data(), 13), SC_OK);
    uint8_t iv[16];
    uint32_t len = 0;
    ASSERT_EQ(c->GetIV(iv, &len), SC_OK);
    // GetIV returns the whole first counter block, not the nonce alone: a flag byte, 13 nonce
    // bytes and a 2-byte counter at zero. The flag is 14 - 13 = 1 and follows from the nonce
    // length; the 3 stored under type 4 leaves no trace in it.
    EXPECT_EQ(toHex(iv, 16), "01111111111111111111111111110000");
    EXPECT_EQ(c->GetMode(), 11);
}

// Cores wipe their key material when destroyed.
TEST(CipherFrame, CoresWipeKeys)
{
    // The object is built in a local buffer so that its bytes can still be examined after the
    // destructor has run.
    alignas(16) unsigned char storage[sizeof(CAes256)];
    auto* aes = new (storage) CAes256();
    aes->Key(Bytes(32, 0xA5).data(), 256, false);
    aes->~CAes256();
    // Takes the last 240 bytes of the object as the round keys, 15 of 16 bytes each. A member
    // added behind them would shift the window, and this offset would have to move with it.
    const size_t keysAt = sizeof(CAes256) - 240;
    bool zero = true;
    for (size_t i = 0; i < 240; ++i)
        zero = zero && storage[keysAt + i] == 0;
    EXPECT_TRUE(zero);

    alignas(16) unsigned char dstorage[sizeof(CTripleDes)];
    auto* des = new (dstorage) CTripleDes();
    // A key of all one bits gives round keys full of ones, so anything left over stands out as
    // nonzero.
    des->Key(Bytes(24, 0xFF).data(), 192, true);
    des->~CTripleDes();
    size_t nonZero = 0;
    // Leaves out the first pointer-sized bytes and the last 8 bytes of the object; whatever lies
    // between must be zero.
    for (size_t i = sizeof(void*); i < sizeof(CTripleDes) - 8; ++i)
        nonZero += dstorage[i] != 0;
    EXPECT_EQ(nonZero, 0u);
}

namespace {

// Builds M's object in a plain buffer, keys it, destroys it and looks for the key bytes.
template <class M>
void keyGoneAfterDestruction(uint32_t keyBytes)
{
    alignas(16) static unsigned char storage[sizeof(TSymCipher<M>)];
    Bytes key(keyBytes);
    // Since 29 is odd, the bytes differ from one another for these key lengths, so a zeroed or
    // uniformly filled buffer cannot match by chance.
    for (uint32_t i = 0; i < keyBytes; ++i)
        key[i] = uint8_t(0xC3 ^ (i * 29));
    auto* obj = new (storage) TSymCipher<M>(0);
    ASSERT_EQ(obj->SetKey(key.data(), keyBytes * 8, true), SC_OK);
    const Bytes iv(16, 0x01);
    obj->SetIV(iv.data(), uint32_t(obj->GetIVSize()));
    const unsigned char* begin = storage;
    const unsigned char* end = storage + sizeof(storage);
    // The key must be found while the object lives; otherwise its absence after destruction would
    // prove nothing.
    ASSERT_NE(std::search(begin, end, key.begin(), key.end()), end); // the key copy is there
    obj->~TSymCipher<M>();
    EXPECT_EQ(std::search(begin, end, key.begin(), key.end()), end);
}

} // namespace

TEST(CipherFrame, ObjectsWipeKeyCopies)
{
    // Sizes are in bytes and must suit the cipher, or SetKey fails inside the helper. Each line
    // pairs a different mode with a different core, so the wipe is tried in six mode templates.
    keyGoneAfterDestruction<T_ECB<CAes128>>(16);
    keyGoneAfterDestruction<T_CTR<CAes256>>(32);
    keyGoneAfterDestruction<T_GCM<CAes192>>(24);
    keyGoneAfterDestruction<T_CBC<CTripleDes>>(24);
    keyGoneAfterDestruction<T_CFB<CGOST2814789>>(32);
    keyGoneAfterDestruction<T_OFB<CRC2>>(16);
}
