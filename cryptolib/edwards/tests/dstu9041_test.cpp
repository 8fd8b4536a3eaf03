// DSTU 9041 encryption: the twenty parameter sets (checked with OpenSSL's prime test), round
// trips at every size, tampering, and the standard's worked examples of Annex Г. Every
// decryption here asks its buffer's size first and gets a buffer of exactly that size.
#include "common/iencryption.h"
#include "encoding/imem.h"
#include "edwards/dstu9041.h"
#include "support/fake_rng.h"
#include "support/vectors.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <memory>
#include <random>

using testvec::Bytes;

namespace {

struct Releaser {
    template <class T>
    void operator()(T* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
using Dec = std::unique_ptr<IEPrivateKey, Releaser>;
using Enc = std::unique_ptr<IEPublicKey, Releaser>;

// Hands out a queue of fixed bytes first, then a seeded stream.
class QueueRng : public testrng::FakeRngBase {
public:
    explicit QueueRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (out == nullptr || len == 0)
            return SC_NULL_ARG;
        for (uint32_t i = 0; i < len; ++i) {
            if (!m_queue.empty()) {
                out[i] = m_queue.front();
                m_queue.erase(m_queue.begin());
            } else {
                out[i] = uint8_t(m_g());
            }
        }
        return SC_OK;
    }
    Bytes m_queue;

private:
    std::mt19937_64 m_g;
};

QueueRng g_rng(9041);

AlgId idFor(uint32_t set)
{
    const uint32_t bits = kDSTU9041Rows[set].bits;
    return makeAlgId(ALGCAT_ENCRYPTION, bits == 384 || bits == 768 ? 14 : 13, bits <= 384 ? 9 : 11, uint8_t(50 + set % 5));
}

Dec makeDecryptor(uint32_t set, IRNG* rng = &g_rng)
{
    IEPrivateKey* p = nullptr;
    EXPECT_EQ(createEncryptionCtx(idFor(set), rng, kDSTU9041Rows[set].bits, 0, 0, &p), SC_OK) << set;
    return Dec(p);
}

Enc publicKey(IEPrivateKey* d)
{
    IEPublicKey* e = nullptr;
    EXPECT_EQ(d->GetPublicKey(&e), SC_OK);
    return Enc(e);
}

Bytes encrypt(IEPublicKey* e, const Bytes& payload, int* rc = nullptr)
{
    Bytes out(400);
    uint32_t len = uint32_t(out.size());
    const int r = e->Encrypt(payload.data(), uint32_t(payload.size()), out.data(), &len);
    if (rc != nullptr)
        *rc = r;
    out.resize(r == SC_OK ? len : 0);
    return out;
}

// Opens `ct` as a caller of the library's output-size protocol does: the size asked with a null
// buffer, a buffer of exactly that size (0xAA throughout), the call. `whole` gets that buffer
// (none when the length was refused).
Bytes decrypt(IEPrivateKey* d, const Bytes& ct, int* rc, Bytes* whole = nullptr)
{
    uint32_t len = 0;
    *rc = d->Decrypt(ct.data(), uint32_t(ct.size()), nullptr, &len);
    Bytes out;
    if (*rc == SC_NULL_ARG) {
        out.assign(len, 0xAA);
        *rc = d->Decrypt(ct.data(), uint32_t(ct.size()), out.data(), &len);
    }
    if (whole != nullptr)
        *whole = out;
    out.resize(*rc == SC_OK ? len : 0);
    return out;
}

Bytes reversed(Bytes b)
{
    std::reverse(b.begin(), b.end());
    return b;
}

BIGNUM* bnFromHex(const char* hex)
{
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

} // namespace

TEST(Dstu9041, ParameterSets)
{
    BN_CTX* ctx = BN_CTX_new();
    for (uint32_t set = 0; set < 20; ++set) {
        SCOPED_TRACE(set);
        const SDSTU9041Row& row = kDSTU9041Rows[set];
        // n prime (OpenSSL) of N - 1 or N - 2 bits, p = 2^N - c prime, and 4n within the Hasse bound of p + 1: cofactor 4.
        BIGNUM* n = bnFromHex(row.n);
        EXPECT_EQ(BN_check_prime(n, ctx, nullptr), 1);
        EXPECT_GE(uint32_t(BN_num_bits(n)), row.bits - 2);
        EXPECT_LE(uint32_t(BN_num_bits(n)), row.bits - 1);
        BIGNUM *p = BN_new(), *t = BN_new(), *four = BN_new();
        BN_set_bit(p, int(row.bits));
        BN_sub_word(p, row.c);
        EXPECT_EQ(BN_check_prime(p, ctx, nullptr), 1);
        BN_set_word(four, 4);
        BN_mul(t, n, four, ctx);
        BN_sub(t, p, t);
        BN_add_word(t, 1); // p + 1 - 4n
        BN_mul(t, t, t, ctx);
        BN_mul_word(p, 4); // (p + 1 - 4n)^2 <= 4p
        EXPECT_LE(BN_cmp(t, p), 0);
        BN_free(n);
        BN_free(p);
        BN_free(t);
        BN_free(four);
        // G on the curve and of order n, through the library's arithmetic.
        Dec d = makeDecryptor(set);
        ASSERT_TRUE(d);
        IEPublicKey* raw = nullptr;
        ASSERT_EQ(d->CreatePublicKey(&raw), SC_OK);
        Enc g(raw);
        Bytes gxy(2 * row.bits / 8 + 1);
        uint32_t len = uint32_t(gxy.size());
        ASSERT_EQ(d->GetParam(0, gxy.data(), &len, 1), SC_OK);
        EXPECT_EQ(g->Load(gxy.data(), len, 1, 1), SC_OK); // on the curve, n*G neutral, G not neutral
        EXPECT_EQ(testvec::toHex(reversed(Bytes(gxy.begin() + 1, gxy.begin() + 1 + row.bits / 8))), row.gx);
    }
    BN_CTX_free(ctx);
}

TEST(Dstu9041, RoundTripsAndTampering)
{
    std::mt19937 g(1);
    for (uint32_t set = 0; set < 20; ++set) {
        SCOPED_TRACE(set);
        const uint32_t L = kDSTU9041Rows[set].bits / 8;
        Dec d = makeDecryptor(set);
        ASSERT_EQ(d->Generate(), SC_OK);
        Enc e = publicKey(d.get());
        Bytes payload(L);
        for (auto& b : payload)
            b = uint8_t(g());
        const Bytes ct = encrypt(e.get(), payload);
        ASSERT_EQ(ct.size(), TDSTU9041Sizes<256>::kCiphertext * (L == 32) + TDSTU9041Sizes<384>::kCiphertext * (L == 48)
                      + TDSTU9041Sizes<512>::kCiphertext * (L == 64) + TDSTU9041Sizes<768>::kCiphertext * (L == 96));
        int rc = 0;
        EXPECT_EQ(decrypt(d.get(), ct, &rc), payload);
        EXPECT_EQ(rc, SC_OK);
        EXPECT_NE(encrypt(e.get(), payload), ct); // a fresh one-time key every time
        // Only the length written opens: bytes appended (up to a block and one) or cut off are refused.
        const uint32_t B = L <= 48 ? 32 : 64;
        for (const uint32_t extra : {1u, 2u, B - 1, B, B + 1}) {
            Bytes longer = ct;
            longer.resize(ct.size() + extra, uint8_t(extra));
            decrypt(d.get(), longer, &rc);
            // A block more at 256 and 512 bits is the Annex form's length, whose wrap then fails.
            EXPECT_EQ(rc, extra == B && B == L ? SC_MISMATCH : SC_BAD_LENGTH) << "+" << extra;
            if (extra == B)
                continue; // cut by a block at 384 and 768 bits: the previous build's length, its wrap fails
            decrypt(d.get(), Bytes(ct.begin(), ct.end() - extra), &rc);
            EXPECT_EQ(rc, SC_BAD_LENGTH) << "-" << extra;
        }
        // The public key survives its own export and import, in every format (one set a size).
        for (uint32_t format = 0; format < (set % 5 == 0 ? 4u : 0u); ++format) {
            Bytes pk(200);
            uint32_t len = uint32_t(pk.size());
            ASSERT_EQ(e->Save(pk.data(), &len, format), SC_OK);
            IEPublicKey* raw = nullptr;
            ASSERT_EQ(d->CreatePublicKey(&raw), SC_OK);
            Enc back(raw);
            ASSERT_EQ(back->Load(pk.data(), len, 0, format == 1 || format == 3 ? 1 : 0), SC_OK) << format;
            EXPECT_EQ(decrypt(d.get(), encrypt(back.get(), payload), &rc), payload) << format;
        }
        // Every single-byte change is refused, and nothing unwrapped is handed out. One
        // set per size (the first) gets every byte, the others a sample.
        const size_t step = set % 5 == 0 ? 1 : 23;
        for (size_t i = 0; i < ct.size(); i += step) {
            Bytes bad = ct;
            bad[i] ^= uint8_t(1u << (i % 8));
            Bytes whole;
            const Bytes out = decrypt(d.get(), bad, &rc, &whole);
            EXPECT_NE(rc, SC_OK) << i;
            if (rc == SC_MISMATCH) {
                EXPECT_EQ(Bytes(whole.begin(), whole.begin() + long(ct.size() - L)), Bytes(ct.size() - L, 0)) << i;
            }
        }
    }
}

TEST(Dstu9041, Refusals)
{
    Dec d = makeDecryptor(0);
    const Bytes one(32, 0);
    int rc = 0;
    // No key yet.
    Bytes ct(96, 1);
    decrypt(d.get(), ct, &rc);
    EXPECT_EQ(rc, SC_NOT_READY);
    // Keys: zero, n and anything longer than 2L are refused.
    const Bytes n = reversed(testvec::fromHex(kDSTU9041Rows[0].n));
    EXPECT_EQ(d->Load(one.data(), 32, 0, 0), SC_BAD_KEY);
    EXPECT_EQ(d->Load(n.data(), 32, 0, 0), SC_BAD_KEY);
    EXPECT_EQ(d->Load(Bytes(65, 1).data(), 65, 0, 0), SC_BAD_LENGTH);
    ASSERT_EQ(d->Load(Bytes { 0x25 }.data(), 1, 1, 0), SC_OK);
    Enc e = publicKey(d.get());
    // Payloads of another length than L.
    encrypt(e.get(), Bytes(33, 1), &rc);
    EXPECT_EQ(rc, SC_BAD_LENGTH);
    encrypt(e.get(), Bytes(31, 1), &rc);
    EXPECT_EQ(rc, SC_BAD_LENGTH);
    Bytes out(95);
    uint32_t len = 95;
    EXPECT_EQ(e->Encrypt(Bytes(32, 1).data(), 32, out.data(), &len), SC_BAD_LENGTH);
    EXPECT_EQ(len, 96u);
    // The ephemeral coordinate: 0, 1 (the neutral element) and p are refused.
    ct = encrypt(e.get(), Bytes(32, 7));
    for (const char* x : { "00", "01" }) {
        Bytes bad = ct;
        std::fill(bad.begin(), bad.begin() + 32, 0);
        bad[31] = testvec::fromHex(x)[0];
        decrypt(d.get(), bad, &rc);
        EXPECT_EQ(rc, SC_OUT_OF_RANGE) << x;
    }
    Bytes badP = ct;
    const Bytes p = testvec::fromHex("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFE4D");
    std::copy(p.begin(), p.end(), badP.begin());
    decrypt(d.get(), badP, &rc);
    EXPECT_EQ(rc, SC_OUT_OF_RANGE);
    // The size query and a short output buffer both ask for the unwrapped blocks, two here and
    // three for the Annex form's length; a length no encryptor writes has no size, and a call
    // without its ciphertext or its length's place is refused.
    for (const uint32_t length : {96u, 128u}) {
        len = 0;
        EXPECT_EQ(d->Decrypt(ct.data(), length, nullptr, &len), SC_NULL_ARG);
        EXPECT_EQ(len, length - 32);
        out.assign(length - 33, 0);
        len = length - 33;
        EXPECT_EQ(d->Decrypt(ct.data(), length, out.data(), &len), SC_BAD_LENGTH);
        EXPECT_EQ(len, length - 32);
    }
    len = 7;
    EXPECT_EQ(d->Decrypt(ct.data(), 97, nullptr, &len), SC_BAD_LENGTH);
    EXPECT_EQ(len, 7u);
    EXPECT_EQ(d->Decrypt(nullptr, 96, nullptr, &len), SC_NULL_ARG); // the size needs the length only
    EXPECT_EQ(len, 64u);
    out.assign(64, 0);
    EXPECT_EQ(d->Decrypt(nullptr, 96, out.data(), &len), SC_NULL_ARG);
    EXPECT_EQ(d->Decrypt(ct.data(), 96, out.data(), nullptr), SC_NULL_ARG);
    // Opened, the call says it wrote the L bytes of the payload.
    len = 64;
    ASSERT_EQ(d->Decrypt(ct.data(), 96, out.data(), &len), SC_OK);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 32), Bytes(32, 7));
    // Public keys: the neutral element, a point of order two and a point off the curve.
    IEPublicKey* raw = nullptr;
    ASSERT_EQ(d->CreatePublicKey(&raw), SC_OK);
    Enc q(raw);
    Bytes neutral(64, 0);
    neutral[0] = 1;
    EXPECT_EQ(q->Load(neutral.data(), 64, 0, 0), SC_BAD_POINT);
    Bytes order2(64, 0); // (p - 1, 0)
    std::copy(p.rbegin(), p.rend(), order2.begin());
    order2[0] -= 1;
    EXPECT_EQ(q->Load(order2.data(), 64, 0, 0), SC_BAD_POINT);
    Bytes xy(64);
    len = 64;
    ASSERT_EQ(e->Save(xy.data(), &len, 0), SC_OK);
    xy[40] ^= 1;
    EXPECT_EQ(q->Load(xy.data(), 64, 0, 0), SC_NO_ROOT);
    encrypt(q.get(), Bytes(32, 1), &rc);
    EXPECT_EQ(rc, SC_NOT_READY);
    // The base point is fixed.
    EXPECT_EQ(d->GenerateParam(0), SC_NOT_SUPPORTED);
    EXPECT_EQ(d->SetParam(0, xy.data(), 64, 0), SC_NOT_SUPPORTED);
    EXPECT_EQ(d->GetParam(1, xy.data(), &len, 0), SC_BAD_PARAM_TYPE);
}

TEST(Dstu9041, Factory)
{
    IEPrivateKey* p = nullptr;
    EXPECT_EQ(createEncryptionCtx(idFor(0), &g_rng, 257, 0, 0, &p), SC_BAD_SIZE);
    EXPECT_EQ(createEncryptionCtx(idFor(0), &g_rng, 512, 0, 0, &p), SC_UNSUPPORTED); // wrong cipher byte
    EXPECT_EQ(createEncryptionCtx(idFor(0), nullptr, 256, 0, 0, &p), SC_NULL_ARG);
    EXPECT_EQ(createEncryptionCtx(idFor(0) ^ 0x04000000u, &g_rng, 256, 0, 0, &p), SC_NOT_PROVIDED);
    EXPECT_EQ(createEncryptionCtx(0x050D0932u, &g_rng, 256, 0, 0, &p), SC_OK); // the self-test's id
    Dec d(p);
    EXPECT_EQ(d->GetKeyBits(), 256u);
    IEPublicKey* e = nullptr;
    EXPECT_EQ(d->GetPublicKey(&e), SC_NOT_READY);
    EXPECT_EQ(e, nullptr);

    // Precompute (a flag) and the parallel types take effect: each group kind opens what a
    // plain decryptor's key sealed, and seals what the plain one opens.
    EXPECT_EQ(createEncryptionCtx(idFor(0), &g_rng, 256, 2, 0, &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createEncryptionCtx(idFor(0), &g_rng, 256, 1, 3, &p), SC_UNKNOWN_FAMILY);
    Dec plain = makeDecryptor(0);
    ASSERT_EQ(plain->Generate(), SC_OK);
    Bytes key(64);
    uint32_t keyLen = uint32_t(key.size());
    ASSERT_EQ(plain->Save(key.data(), &keyLen, 0), SC_OK);
    key.resize(keyLen);
    const Bytes payload(32, 0x5A);
    for (const auto& [pre, par] : { std::pair { 1, 0 }, std::pair { 1, 1 }, std::pair { 1, 4 }, std::pair { 0, 4 } }) {
        SCOPED_TRACE(std::to_string(pre) + "/" + std::to_string(par));
        IEPrivateKey* raw = nullptr;
        ASSERT_EQ(createEncryptionCtx(idFor(0), &g_rng, 256, uint8_t(pre), uint32_t(par), &raw), SC_OK);
        Dec other(raw);
        ASSERT_EQ(other->Load(key.data(), uint32_t(key.size()), 0, 0), SC_OK);
        Enc viaOther = publicKey(other.get()), viaPlain = publicKey(plain.get());
        int rc = 0;
        EXPECT_EQ(decrypt(plain.get(), encrypt(viaOther.get(), payload), &rc), payload);
        EXPECT_EQ(rc, SC_OK);
        EXPECT_EQ(decrypt(other.get(), encrypt(viaPlain.get(), payload), &rc), payload);
        EXPECT_EQ(rc, SC_OK);
    }
}

// The ciphertext lengths: X(R) and the wrap of one payload, two blocks at 256 and 512 bits, four
// at 384 and 768 (the padded tail, its length field and the marker make two, then the zero
// block). A buffer one byte short is refused with the length needed.
TEST(Dstu9041, CiphertextLengths)
{
    const struct {
        uint32_t set, length;
    } sizes[] = {{0, 96}, {5, 176}, {10, 192}, {15, 352}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.set);
        const uint32_t L = kDSTU9041Rows[s.set].bits / 8;
        Dec d = makeDecryptor(s.set);
        ASSERT_EQ(d->Generate(), SC_OK);
        Enc e = publicKey(d.get());
        const Bytes payload(L, 0x3C);
        Bytes out(s.length - 1);
        uint32_t len = s.length - 1;
        EXPECT_EQ(e->Encrypt(payload.data(), L, out.data(), &len), SC_BAD_LENGTH);
        EXPECT_EQ(len, s.length);
        out.resize(s.length);
        ASSERT_EQ(e->Encrypt(payload.data(), L, out.data(), &len), SC_OK);
        EXPECT_EQ(len, s.length);
        int rc = 0;
        EXPECT_EQ(decrypt(d.get(), out, &rc), payload);
        EXPECT_EQ(rc, SC_OK);
    }
}

// Ciphertexts of the previous build at 384 and 768 bits (tests/oracles/previous_build_records.txt),
// three wrap blocks without the marker's: they still open to their payload.
TEST(Dstu9041, PreviousBuildCiphertextsStillOpen)
{
    int checked = 0;
    for (const auto& r : testvec::load("../oracles/previous_build_records.txt")) {
        if (r.text("id").rfind("dstu9041-", 0) != 0)
            continue;
        SCOPED_TRACE(r.text("id"));
        const uint32_t N = uint32_t(r.number("N"));
        IEPrivateKey* raw = nullptr;
        ASSERT_EQ(createEncryptionCtx(uint32_t(std::stoul(r.text("algid"), nullptr, 16)), &g_rng, N, 0, 0, &raw), SC_OK);
        Dec d(raw);
        const Bytes key = r.bytes("d"), ct = r.bytes("ct");
        ASSERT_EQ(d->Load(key.data(), uint32_t(key.size()), 1, 0), SC_OK);
        EXPECT_EQ(ct.size(), N / 8 + 3 * (N == 384 ? 32u : 64u));
        int rc = 0;
        EXPECT_EQ(decrypt(d.get(), ct, &rc), r.bytes("payload"));
        EXPECT_EQ(rc, SC_OK);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
}

// Ciphertexts of an encryptor written from the standard (tests/oracles/dstu9041_ciphertexts.py,
// its own curve arithmetic and key wrap): what it writes in this build's form, the previous
// build's and, on every curve of 256 and 512 bits, the Annex's (payload and a zero block
// wrapped) opens to its payload, also with bytes appended no longer; intact wraps of anything
// but a payload of N/8 bytes (other lengths, bit counts at 384 and 768) are refused, by their
// length where no encryptor writes it, as no payload where one does, and nothing unwrapped is
// handed out.
TEST(Dstu9041, IndependentEncryptorsCiphertexts)
{
    int opened = 0, refused = 0, annex = 0, bits = 0;
    for (const auto& r : testvec::load("../oracles/dstu9041_ciphertexts.txt")) {
        SCOPED_TRACE(r.text("id"));
        const std::string form = r.text("form");
        const uint32_t N = uint32_t(r.number("N")), L = N / 8, B = N <= 384 ? 32 : 64;
        const bool padded = N == 384 || N == 768;
        IEPrivateKey* raw = nullptr;
        ASSERT_EQ(createEncryptionCtx(uint32_t(std::stoul(r.text("algid"), nullptr, 16)), &g_rng, N, 0, 0, &raw), SC_OK);
        Dec d(raw);
        const Bytes key = r.bytes("d"), ct = r.bytes("ct");
        const Bytes payload = r.text("payload") == "-" ? Bytes() : r.bytes("payload");
        ASSERT_EQ(d->Load(key.data(), uint32_t(key.size()), 1, 0), SC_OK);
        const uint32_t current = L + (padded ? 4 : 2) * B, previous = padded ? L + 3 * B : L + 2 * B;
        const uint32_t annexLength = padded ? current : L + 3 * B;
        int rc = 0;
        Bytes whole;
        const Bytes out = decrypt(d.get(), ct, &rc, &whole);
        auto wiped = [&](const Bytes& w) {
            for (size_t i = 0; i < w.size(); ++i)
                ASSERT_TRUE(w[i] == 0 || w[i] == 0xAA) << i; // untouched or wiped
        };
        if (form == "current" || form == "previous" || form == "annex") {
            EXPECT_EQ(ct.size(), form == "current" ? current : form == "previous" ? previous : annexLength);
            EXPECT_EQ(out, payload);
            EXPECT_EQ(rc, SC_OK);
            for (const uint32_t extra : {1u, B - 1}) {
                Bytes longer = ct;
                longer.resize(ct.size() + extra);
                decrypt(d.get(), longer, &rc);
                EXPECT_EQ(rc, SC_BAD_LENGTH) << "+" << extra;
            }
            if (form == "annex") {
                // The second wrapped block changed (each byte in turn, a sample), the last block
                // cut (our length, its wrap then fails), or a block appended: refused, wiped.
                for (uint32_t i = 0; i < B; i += 7) {
                    Bytes bad = ct;
                    bad[L + B + i] ^= 0x01;
                    decrypt(d.get(), bad, &rc, &whole);
                    EXPECT_EQ(rc, SC_MISMATCH) << i;
                    wiped(whole);
                }
                decrypt(d.get(), Bytes(ct.begin(), ct.end() - B), &rc, &whole);
                EXPECT_EQ(rc, SC_MISMATCH);
                wiped(whole);
                Bytes longer = ct;
                longer.resize(ct.size() + B);
                decrypt(d.get(), longer, &rc);
                EXPECT_EQ(rc, SC_BAD_LENGTH);
                ++annex;
            }
            ++opened;
            continue;
        }
        if (form == "bits") {
            // An intact wrap of a bit count that is no whole byte: of another form, not forged.
            EXPECT_NE(r.number("bits") % 8, 0);
            EXPECT_TRUE(ct.size() == current || ct.size() == previous) << ct.size();
            EXPECT_EQ(rc, SC_BAD_ENCODING);
            wiped(whole);
            ++bits;
            continue;
        }
        ASSERT_EQ(form, "other-length");
        ASSERT_NE(payload.size(), L);
        // Three blocks at 256 and 512 bits whose second is no zero block (a payload of 2 N/8
        // bytes) have the Annex form's length: intact, so refused as of another form.
        EXPECT_EQ(rc, ct.size() == current || ct.size() == previous || ct.size() == annexLength ? SC_BAD_ENCODING
                                                                                              : SC_BAD_LENGTH);
        wiped(whole);
        ++refused;
    }
    EXPECT_EQ(opened, 16);
    EXPECT_EQ(annex, 10);
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(refused, 16);
}

// Annex Г: private key 0x25 gives the printed Q; the one-time key 7 gives the printed R; the
// printed KEK is the one decryption derives from R.
TEST(Dstu9041, AnnexExamples)
{
    const auto records = testvec::load("dstu9041.txt");
    int seen = 0;
    for (const auto& rec : records) {
        if (!rec.has("ct"))
            continue;
        SCOPED_TRACE(rec.text("id"));
        const uint32_t N = uint32_t(rec.number("N")), L = N / 8;
        const uint32_t set = N == 256 ? 0 : N == 384 ? 5 : 10;
        IEPrivateKey* raw = nullptr;
        QueueRng rng(1);
        ASSERT_EQ(createEncryptionCtx(uint32_t(std::stoul(rec.text("algid"), nullptr, 16)), &rng, N, 0, 0, &raw), SC_OK);
        Dec d(raw);
        ASSERT_EQ(kDSTU9041Rows[set].c, uint32_t(rec.number("c")));
        ASSERT_EQ(d->Load(rec.bytes("d").data(), 1, 1, 0), SC_OK);
        Enc e = publicKey(d.get());
        Bytes q(2 * L);
        uint32_t len = 2 * L;
        ASSERT_EQ(e->Save(q.data(), &len, 0), SC_OK);
        EXPECT_EQ(testvec::toHex(reversed(Bytes(q.begin(), q.begin() + L))), testvec::toHex(rec.bytes("qx")));
        EXPECT_EQ(testvec::toHex(reversed(Bytes(q.begin() + L, q.end()))), testvec::toHex(rec.bytes("qy")));
        // k = 7: the generator hands out 7^-1 mod n, whose inverse the encryption uses.
        rng.m_queue = reversed(rec.bytes("k_inv"));
        const Bytes ct = encrypt(e.get(), Bytes(L, 0x5A));
        ASSERT_FALSE(ct.empty());
        EXPECT_EQ(testvec::toHex(Bytes(ct.begin(), ct.begin() + L)), testvec::toHex(rec.bytes("rx")));
        if (N == 384)
            continue; // the printed t of Г.2 is not a padded key wrap
        // The printed ciphertext wraps M' and a zero block (three blocks with the wrap's own): it
        // opens to M'. So does M' wrapped alone under the printed KEK behind the printed R.
        int rc = 0;
        const Bytes kek = rec.bytes("kek"), printed = rec.bytes("kw_pt"), em(printed.begin(), printed.begin() + L);
        ASSERT_EQ(rec.bytes("ct").size(), 4 * L);
        EXPECT_EQ(testvec::toHex(decrypt(d.get(), rec.bytes("ct"), &rc)), testvec::toHex(em));
        EXPECT_EQ(rc, SC_OK);
        Bytes ours = rec.bytes("rx");
        ours.resize(3 * L);
        uint32_t wrapped = 0;
        auto wrap = [&](auto& kw) {
            ASSERT_EQ(kw.KeyCore(kek.data(), 8 * L, true), SC_OK);
            kw.Restart(1);
            ASSERT_EQ(kw.AppendBlocks(em.data(), 1), SC_OK);
            ASSERT_EQ(kw.Finish(ours.data() + L, &wrapped, nullptr, 0, 8), SC_OK);
        };
        if (N == 256) {
            TDSTU9041Wrap<256>::KW kw;
            wrap(kw);
        } else {
            TDSTU9041Wrap<512>::KW kw;
            wrap(kw);
        }
        ASSERT_EQ(wrapped, 2 * L);
        EXPECT_EQ(testvec::toHex(decrypt(d.get(), ours, &rc)), testvec::toHex(em));
        EXPECT_EQ(rc, SC_OK);
        ++seen;
    }
    EXPECT_EQ(seen, 2);
}

// The whole road of a message: the DSTU 9041 encoding, encryption, decryption, decoding.
TEST(Dstu9041, EncodedMessageRoundTrip)
{
    const Bytes msg { 'o', 'r', 'v', 'a', 'n', 'e', ' ', 'k', 'e', 'y' };
    for (uint32_t set : { 0u, 5u, 10u, 15u }) {
        SCOPED_TRACE(set);
        const uint32_t N = kDSTU9041Rows[set].bits;
        const uint8_t sizeByte = uint8_t(N == 256 ? 34 : N == 384 ? 35 : N == 512 ? 36 : 37);
        IMEM* rawMem = nullptr;
        ASSERT_EQ(createMEMCtx(makeAlgId(ALGCAT_MEM, sizeByte, ALG_KUPYNA256, ALG_EME_DSTU9041), &rawMem), SC_OK);
        std::unique_ptr<IMEM, Releaser> mem(rawMem);
        Bytes block(N / 8);
        uint32_t len = uint32_t(block.size());
        ASSERT_EQ(mem->Encode(msg.data(), uint32_t(msg.size()), N, block.data(), &len), SC_OK);
        ASSERT_EQ(len, N / 8);
        Dec d = makeDecryptor(set);
        ASSERT_EQ(d->Generate(), SC_OK);
        Enc e = publicKey(d.get());
        int rc = 0;
        const Bytes opened = decrypt(d.get(), encrypt(e.get(), block), &rc);
        ASSERT_EQ(rc, SC_OK);
        Bytes back(N / 8);
        len = uint32_t(back.size());
        ASSERT_EQ(mem->Decode(opened.data(), uint32_t(opened.size()), N, back.data(), &len), SC_OK);
        back.resize(len);
        EXPECT_EQ(back, msg);
    }
}
