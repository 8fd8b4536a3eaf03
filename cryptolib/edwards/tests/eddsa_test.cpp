// EdDSA keys, signers and verifiers: OpenSSL side by side on random keys and messages, and
// the behaviour around keys, modes, encodings and refusals.
#include "common/iencryption.h"
#include "ed_test_util.h"
#include "edwards/dstu9041.h"
#include "edwards/xdh.h"
#include "support/fake_rng.h"

#include <functional>
#include <thread>

using namespace edtest;

namespace {

class StreamRng : public testrng::FakeRngBase {
public:
    explicit StreamRng(uint64_t seed) : m_g(seed) {}
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (out == nullptr || len == 0)
            return SC_NULL_ARG;
        if (m_fail)
            return SC_BAD_SEQUENCE;
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_g());
        return SC_OK;
    }
    bool m_fail = false;

private:
    std::mt19937_64 m_g;
};

const char* kB25519 = "5866666666666666666666666666666666666666666666666666666666666666";

Bytes hexBytes(const char* h) { return testvec::fromHex(h); }

Signer loaded(uint32_t bits, uint8_t fill = 0x42)
{
    Signer s = makeSigner(bits);
    const Bytes sk(bits == 255 ? 32 : 57, fill);
    EXPECT_EQ(s->Load(sk.data(), uint32_t(sk.size()), 0, 0), SC_OK);
    return s;
}

// S replaced in a signature string (little-endian, at offset E).
Bytes withS(const Bytes& sig, const Bytes& sLe)
{
    Bytes out = sig;
    std::fill(out.begin() + long(out.size() / 2), out.end(), 0);
    std::copy(sLe.begin(), sLe.end(), out.begin() + long(out.size() / 2));
    return out;
}

} // namespace

TEST(EdDSA, RandomKeysAndMessagesAgainstOpenSsl)
{
    std::mt19937_64 g(8032);
    for (uint32_t bits : { 255u, 448u }) {
        const int type = bits == 255 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448;
        const size_t E = bits == 255 ? 32 : 57;
        Signer s = makeSigner(bits);
        ASSERT_EQ(setMode(s.get(), bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), SC_OK);
        for (int i = 0; i < 1000; ++i) {
            SCOPED_TRACE(std::to_string(bits) + " #" + std::to_string(i));
            const Bytes sk = randomBytes(g, E), msg = randomBytes(g, g() % 300);
            const OsslEd peer(type, sk);
            ASSERT_EQ(s->Load(sk.data(), uint32_t(E), 0, 0), SC_OK);
            Verifier v = publicKey(s.get());
            ASSERT_EQ(setMode(v.get(), bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), SC_OK);
            const Bytes pk = encodedKey(v.get());
            ASSERT_EQ(testvec::toHex(pk), testvec::toHex(peer.publicKey()));
            const Bytes ours = sign(s.get(), msg), theirs = peer.sign(msg);
            ASSERT_EQ(testvec::toHex(ours), testvec::toHex(theirs));
            EXPECT_TRUE(OsslEd::verify(type, pk, msg, ours));
            EXPECT_EQ(verify(v.get(), msg, theirs), SC_OK);
            if (i % 50 == 0) {
                Bytes bad = theirs;
                bad[g() % bad.size()] ^= uint8_t(1u << (g() % 8));
                EXPECT_NE(verify(v.get(), msg, bad), SC_OK);
            }
        }
    }
}

TEST(EdDSA, ModesAndContexts)
{
    Signer s = loaded(255);
    int rc = 0;
    // A new Ed25519 signer is in Ed25519ctx and needs a context.
    sign(s.get(), Bytes { 1 }, &rc);
    EXPECT_EQ(rc, SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(setContext(s.get(), Bytes { 1, 2, 3 }), SC_OK);
    const Bytes ctxSig = sign(s.get(), Bytes { 1 }, &rc);
    EXPECT_EQ(rc, SC_OK);
    ASSERT_EQ(setContext(s.get(), Bytes { 1, 2, 4 }), SC_OK);
    EXPECT_NE(sign(s.get(), Bytes { 1 }), ctxSig);

    Verifier v = publicKey(s.get());
    ASSERT_EQ(setContext(v.get(), Bytes { 1, 2, 4 }), SC_OK);
    EXPECT_EQ(verify(v.get(), Bytes { 1 }, ctxSig), SC_MISMATCH);
    ASSERT_EQ(setMode(v.get(), EDDSA_MODE_PURE), SC_OK);
    EXPECT_EQ(verify(v.get(), Bytes { 1 }, ctxSig), SC_MISMATCH);

    // An undefined mode is refused when set; the mode in force stays.
    EXPECT_EQ(setMode(s.get(), 3), SC_BAD_PARAM_LENGTH);
    sign(s.get(), Bytes { 1 }, &rc);
    EXPECT_EQ(rc, SC_OK);
    ASSERT_EQ(setMode(s.get(), EDDSA_MODE_PH), SC_OK);
    sign(s.get(), Bytes(63, 0), &rc);
    EXPECT_EQ(rc, SC_BAD_LENGTH);
    sign(s.get(), Bytes(64, 0), &rc);
    EXPECT_EQ(rc, SC_OK);

    // Ed448 signs plain Ed448 in mode 0 with an empty context and refuses mode 2.
    Signer s448 = loaded(448);
    sign(s448.get(), Bytes { 1 }, &rc);
    EXPECT_EQ(rc, SC_OK);
    EXPECT_EQ(setMode(s448.get(), EDDSA_MODE_PURE), SC_BAD_PARAM_LENGTH);
    sign(s448.get(), Bytes { 1 }, &rc);
    EXPECT_EQ(rc, SC_OK);

    // Lengths: the signer answers -6, the verifier -8.
    const Bytes c33(33, 1);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_CONTEXT, c33.data(), 33, 0), SC_BAD_LENGTH);
    EXPECT_EQ(v->SetParam(EDDSA_PARAM_CONTEXT, c33.data(), 33, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_MODE, c33.data(), 5, 0), SC_BAD_LENGTH);
    EXPECT_EQ(v->SetParam(EDDSA_PARAM_MODE, c33.data(), 5, 0), SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(s->SetParam(EDDSA_PARAM_CONTEXT, c33.data(), 32, 0), SC_OK);
    ASSERT_EQ(s->SetParam(EDDSA_PARAM_CONTEXT, c33.data(), 0, 0), SC_OK);
    uint32_t len = 8;
    uint8_t buf[8];
    EXPECT_EQ(s->GetParam(EDDSA_PARAM_CONTEXT, buf, &len, 0), SC_OK);
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(s->SetParam(4, c33.data(), 1, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_MODE, nullptr, 4, 0), SC_NULL_ARG);
}

TEST(EdDSA, PublicKeyComesFromThePrivateKey)
{
    Signer s = loaded(255);
    Signer other = loaded(255, 0x43);
    Verifier own = publicKey(s.get()), foreign = publicKey(other.get());
    const Bytes ownPk = encodedKey(own.get()), foreignPk = encodedKey(foreign.get());
    // A supplied key is compared with the derived one, never installed.
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_PUBLIC_KEY, foreignPk.data(), 32, 2), SC_BAD_KEY);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_PUBLIC_KEY, foreignPk.data(), 32, 0), SC_BAD_KEY);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_PUBLIC_KEY, ownPk.data(), 32, 2), SC_OK);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_PUBLIC_KEY, ownPk.data(), 32, 1), SC_NOT_SUPPORTED);
    Bytes got(32);
    uint32_t len = 32;
    ASSERT_EQ(s->GetParam(EDDSA_PARAM_PUBLIC_KEY, got.data(), &len, 2), SC_OK);
    EXPECT_EQ(got, ownPk);
    len = 31;
    EXPECT_EQ(s->GetParam(EDDSA_PARAM_PUBLIC_KEY, got.data(), &len, 2), SC_BAD_LENGTH);
    len = 32;
    EXPECT_EQ(s->GetParam(EDDSA_PARAM_PUBLIC_KEY, got.data(), &len, 0), SC_NOT_SUPPORTED);
    // A new key brings its own public key: signatures verify under the new key only.
    const Bytes sk2(32, 0x43);
    ASSERT_EQ(s->Load(sk2.data(), 32, 0, 0), SC_OK);
    ASSERT_EQ(setMode(s.get(), EDDSA_MODE_PURE), SC_OK);
    ASSERT_EQ(setMode(foreign.get(), EDDSA_MODE_PURE), SC_OK);
    EXPECT_EQ(verify(foreign.get(), Bytes { 9 }, sign(s.get(), Bytes { 9 })), SC_OK);
}

TEST(EdDSA, KeyLifecycle)
{
    Signer s = makeSigner(255);
    int rc = 0;
    sign(s.get(), Bytes {}, &rc);
    EXPECT_EQ(rc, SC_NOT_READY);
    IDSPublicKey* raw = nullptr;
    EXPECT_EQ(s->GetPublicKey(&raw), SC_NOT_READY);
    uint32_t len = 57;
    uint8_t buf[128];
    EXPECT_EQ(s->Save(buf, &len, 0), SC_NOT_READY);

    // Key lengths: up to 64 (Ed25519) or 120 (Ed448) bytes, only the first 32 / 57 count.
    const Bytes long64(64, 0x11), long65(65, 0x11);
    EXPECT_EQ(s->Load(long65.data(), 65, 0, 0), SC_BAD_LENGTH);
    ASSERT_EQ(s->Load(long64.data(), 64, 0, 0), SC_OK);
    len = sizeof(buf);
    ASSERT_EQ(s->Save(buf, &len, 0), SC_OK);
    EXPECT_EQ(Bytes(buf, buf + len), Bytes(32, 0x11));
    const Bytes zero32(32, 0);
    ASSERT_EQ(s->Load(zero32.data(), 32, 0, 0), SC_OK); // the all-zero key
    len = sizeof(buf);
    ASSERT_EQ(s->Save(buf, &len, 0), SC_OK);
    EXPECT_EQ(Bytes(buf, buf + len), Bytes(32, 0));
    Signer s448 = makeSigner(448);
    const Bytes l121(121, 1);
    EXPECT_EQ(s448->Load(l121.data(), 121, 0, 0), SC_BAD_LENGTH);
    EXPECT_EQ(s448->Load(l121.data(), 120, 0, 0), SC_OK);

    EXPECT_EQ(s->GetKeyBits(), 255u);
    EXPECT_EQ(s448->GetKeyBits(), 456u);
    EXPECT_EQ(s->GetParamCount(), 4u);
    EXPECT_EQ(publicKey(s.get())->GetKeyBits(), 510u);
    EXPECT_EQ(publicKey(s448.get())->GetKeyBits(), 896u);
    EXPECT_EQ(publicKey(s.get())->Reserved(), SC_OK);

    // A clone signs alike; mode and context are not carried over.
    ASSERT_EQ(setMode(s.get(), EDDSA_MODE_PURE), SC_OK);
    IDSPrivateKey* c = nullptr;
    ASSERT_EQ(s->Clone(&c), SC_OK);
    Signer clone(c);
    sign(clone.get(), Bytes { 5 }, &rc);
    EXPECT_EQ(rc, SC_BAD_PARAM_LENGTH);
    ASSERT_EQ(setMode(clone.get(), EDDSA_MODE_PURE), SC_OK);
    EXPECT_EQ(sign(clone.get(), Bytes { 5 }), sign(s.get(), Bytes { 5 }));
}

TEST(EdDSA, Generate)
{
    Signer none = makeSigner(255);
    EXPECT_EQ(none->Generate(), SC_BAD_SEQUENCE);
    for (uint32_t bits : { 255u, 448u }) {
        StreamRng rng(bits);
        Signer s = makeSigner(bits, &rng);
        ASSERT_EQ(s->Generate(), SC_OK);
        uint8_t key[64];
        uint32_t len = sizeof(key);
        ASSERT_EQ(s->Save(key, &len, 0), SC_OK);
        if (bits == 255) {
            EXPECT_LT(key[31], 0x20); // a draw below L
        }
        // OpenSSL derives the same public key from the drawn private key.
        const OsslEd peer(bits == 255 ? EVP_PKEY_ED25519 : EVP_PKEY_ED448, Bytes(key, key + len));
        EXPECT_EQ(encodedKey(publicKey(s.get()).get()), peer.publicKey());
        // A failing generator leaves the key as it was.
        rng.m_fail = true;
        EXPECT_EQ(s->Generate(), SC_BAD_SEQUENCE);
        uint8_t again[64];
        len = sizeof(again);
        ASSERT_EQ(s->Save(again, &len, 0), SC_OK);
        EXPECT_EQ(Bytes(key, key + len), Bytes(again, again + len));
    }
}

TEST(EdDSA, SignatureRange)
{
    Signer s = loaded(255);
    ASSERT_EQ(setMode(s.get(), EDDSA_MODE_PURE), SC_OK);
    Verifier v = publicKey(s.get());
    ASSERT_EQ(setMode(v.get(), EDDSA_MODE_PURE), SC_OK);
    const Bytes msg { 1, 2, 3 };
    const Bytes sig = sign(s.get(), msg);
    ASSERT_EQ(verify(v.get(), msg, sig), SC_OK);
    Bytes L = hexBytes("EDD3F55C1A631258D69CF7A2DEF9DE1400000000000000000000000000000010");
    EXPECT_EQ(verify(v.get(), msg, withS(sig, L)), SC_BAD_LENGTH);
    EXPECT_EQ(verify(v.get(), msg, withS(sig, Bytes {})), SC_MISMATCH); // S = 0 is in range
    L[0] -= 1;
    EXPECT_EQ(verify(v.get(), msg, withS(sig, L)), SC_MISMATCH); // L - 1 passes the range test
    // S + L: the same value modulo L, refused.
    Bytes sPlusL(32);
    unsigned carry = 0;
    L[0] += 1;
    for (int i = 0; i < 32; ++i) {
        const unsigned t = sig[32 + i] + L[i] + carry;
        sPlusL[i] = uint8_t(t);
        carry = t >> 8;
    }
    EXPECT_EQ(verify(v.get(), msg, withS(sig, sPlusL)), SC_BAD_LENGTH);
    // Garbage above the halves: a 66-byte string is refused.
    Bytes longer(sig.begin(), sig.begin() + 32);
    longer.push_back(0);
    longer.insert(longer.end(), sig.begin() + 32, sig.end());
    longer.push_back(1);
    EXPECT_NE(verify(v.get(), msg, longer), SC_OK);
}

TEST(EdDSA, StrictPointDecoding)
{
    const Bytes p25519 = hexBytes("EDFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7F");
    struct Case {
        uint32_t bits;
        Bytes enc;
        uint8_t validate;
        int expected;
    };
    Bytes yIsP1 = p25519;
    yIsP1[0] += 1; // y = p + 1 (a non-canonical encoding of the neutral element)
    Bytes minus1 = p25519;
    minus1[0] -= 1; // (0, -1), the point of order two
    Bytes one(32, 0);
    one[0] = 1;
    Bytes oneNeg = one;
    oneNeg[31] = 0x80; // y = 1 with the sign bit: x = 0 cannot be odd
    Bytes ed448One(57, 0);
    ed448One[0] = 1;
    Bytes ed448Low = ed448One;
    ed448Low[56] = 0x01; // low bits of the last byte must be zero
    const Case cases[] = {
        { 255, hexBytes(kB25519), 1, SC_OK },
        { 255, p25519, 0, SC_NO_ROOT },
        { 255, yIsP1, 0, SC_NO_ROOT },
        { 255, minus1, 1, SC_BAD_POINT },
        { 255, minus1, 0, SC_OK },
        { 255, one, 0, SC_OK },
        { 255, oneNeg, 0, SC_NO_ROOT },
        { 255, Bytes(31, 0), 0, SC_BAD_LENGTH },
        { 448, ed448One, 0, SC_OK },
        { 448, ed448Low, 0, SC_NO_ROOT },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testvec::toHex(c.enc));
        int rc = 0;
        Verifier v = loadVerifier(c.bits, c.enc, &rc, c.validate);
        EXPECT_EQ(rc, c.expected);
        if (rc != SC_OK) {
            uint8_t out[64];
            uint32_t len = sizeof(out);
            EXPECT_EQ(v->Save(out, &len, 2), SC_NOT_READY); // a failed load leaves no key
        }
    }
}

TEST(EdDSA, PointFormats)
{
    Signer s = loaded(255);
    Verifier v = publicKey(s.get());
    const Bytes xy = encodedKey(v.get(), 0), prefixed = encodedKey(v.get(), 1), enc = encodedKey(v.get(), 2);
    ASSERT_EQ(xy.size(), 64u);
    ASSERT_EQ(prefixed.size(), 65u);
    EXPECT_EQ(prefixed[0], 4);
    EXPECT_EQ(encodedKey(v.get(), 3), [&] {
        Bytes b { 0 };
        b.insert(b.end(), enc.begin(), enc.end());
        return b;
    }());
    uint32_t len = 64;
    uint8_t out[65];
    EXPECT_EQ(v->Save(out, &len, 1), SC_BAD_LENGTH);
    EXPECT_EQ(len, 65u);
    EXPECT_EQ(v->Save(out, &len, 4), SC_BAD_FORMAT);
    // Every form loads back to the same key.
    IDSPublicKey* raw = nullptr;
    ASSERT_EQ(s->CreatePublicKey(&raw), SC_OK);
    Verifier w(raw);
    ASSERT_EQ(w->Load(prefixed.data(), 65, 1, 1), SC_OK);
    EXPECT_EQ(encodedKey(w.get()), enc);
    ASSERT_EQ(w->Load(xy.data(), 64, 1, 0), SC_OK);
    EXPECT_EQ(encodedKey(w.get()), enc);
    Bytes off = xy;
    off[40] ^= 1;
    EXPECT_EQ(w->Load(off.data(), 64, 0, 0), SC_NO_ROOT); // not on the curve
    Bytes compressed = prefixed;
    compressed[0] = 2;
    EXPECT_EQ(w->Load(compressed.data(), 33, 0, 1), SC_BAD_ENCODING);

    // The base point is fixed: it can be read, not set or drawn.
    len = sizeof(out);
    ASSERT_EQ(s->GetParam(EDDSA_PARAM_BASE_POINT, out, &len, 1), SC_OK);
    EXPECT_EQ(len, 65u);
    EXPECT_EQ(s->SetParam(EDDSA_PARAM_BASE_POINT, out, 65, 1), SC_NOT_SUPPORTED);
    EXPECT_EQ(s->GenerateParam(EDDSA_PARAM_BASE_POINT), SC_NOT_SUPPORTED);
    EXPECT_EQ(w->SetParam(EDDSA_PARAM_BASE_POINT, out, 65, 1), SC_NOT_SUPPORTED);
    // The base point's encoding: y = 4/5 with an even x.
    int rc = 0;
    Verifier b = loadVerifier(255, Bytes(out + 1, out + 65), &rc);
    ASSERT_EQ(rc, SC_OK);
    EXPECT_EQ(testvec::toHex(encodedKey(b.get())), kB25519);
}

TEST(EdDSA, Factory)
{
    IDSPrivateKey* p = nullptr;
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA, nullptr, 256, 1, 0, &p), SC_BAD_SIZE);
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA & ~0xFFu, nullptr, 255, 1, 0, &p), SC_UNSUPPORTED);
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA, nullptr, 255, 1, 5, &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA ^ 0x00FF0000u, nullptr, 255, 1, 0, &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDCKAS_DH1, nullptr, 255, 1, 0, &p), SC_NOT_PROVIDED);
    EXPECT_EQ(createDigitalSignatureCtx(ALGID_EDDSA, nullptr, 255, 1, 0, nullptr), SC_NULL_ARG);
    EXPECT_EQ(p, nullptr);
    ASSERT_EQ(createDigitalSignatureCtx(ALGID_EDDSA, nullptr, 448, 0, 0, &p), SC_OK);
    Signer s(p);
    EXPECT_EQ(s->GetAlgId(), ALGID_EDDSA);
    EXPECT_EQ(s->GetPreSignature(), nullptr);
    EXPECT_EQ(s->Prepare(nullptr), SC_OK);
}

// The factories of the family (EdDSA, X25519 and X448, DSTU 9041) take the precompute and
// parallel-type arguments by one rule: the defined values (precompute 0 or 1; parallel type
// 0, 1 or 4) reach the parameter set and give the same results, every other value is
// refused alike before anything is made.
TEST(EdwardsFactories, OneRuleForPrecomputeAndParallelType)
{
    StreamRng rng(41);
    const AlgId dstuId = makeAlgId(ALGCAT_ENCRYPTION, 13, 9, 50);
    struct Maker {
        const char* name;
        std::function<int(uint8_t, uint32_t)> make; // status; on success checks and releases
    };
    const Bytes msg { 1, 2, 3 };
    Bytes firstSig, firstSecret;
    const std::vector<Maker> makers = {
        {"Ed25519", [&](uint8_t pre, uint32_t par) {
             IDSPrivateKey* raw = nullptr;
             const int rc = createDigitalSignatureCtx(ALGID_EDDSA, nullptr, 255, pre, par, &raw);
             if (rc != SC_OK) {
                 EXPECT_EQ(raw, nullptr);
                 return rc;
             }
             Signer s(raw);
             const auto& set = dynamic_cast<TEdDSASigner<255>&>(*raw).GetSystemParams();
             EXPECT_EQ(set.GetPrecompute(), pre == 1);
             EXPECT_EQ(set.GetParallelType(), par);
             const Bytes sk(32, 0x42);
             EXPECT_EQ(s->Load(sk.data(), 32, 0, 0), SC_OK);
             EXPECT_EQ(setMode(s.get(), EDDSA_MODE_PURE), SC_OK);
             const Bytes sig = sign(s.get(), msg);
             if (firstSig.empty())
                 firstSig = sig;
             EXPECT_EQ(sig, firstSig);
             return rc;
         }},
        {"X448", [&](uint8_t pre, uint32_t par) {
             IKASPrivateKey* raw = nullptr;
             const int rc = createKeyAgreementCtx(ALGID_EDCKAS_DH1, &rng, 448, pre, par, &raw);
             if (rc != SC_OK) {
                 EXPECT_EQ(raw, nullptr);
                 return rc;
             }
             Party p(raw);
             const auto& set = dynamic_cast<TEdCKASDH1Initiator<448>&>(*raw).GetSystemParams();
             EXPECT_EQ(set.GetPrecompute(), pre == 1);
             EXPECT_EQ(set.GetParallelType(), par);
             EXPECT_NE(set.GetGroup(), nullptr);
             const Bytes k(56, 0x24);
             EXPECT_EQ(p->Load(k.data(), 56, 0), SC_OK);
             IKASPublicKey* pub = nullptr;
             EXPECT_EQ(p->GetPublicKey(&pub), SC_OK);
             PublicKey own(pub);
             EXPECT_EQ(p->ComputeKey(own.get()), SC_OK);
             Bytes out(56);
             uint32_t len = 56;
             EXPECT_EQ(p->GetSharedSecret(0, out.data(), &len), SC_OK);
             if (firstSecret.empty())
                 firstSecret = out;
             EXPECT_EQ(out, firstSecret);
             return rc;
         }},
        {"X25519", [&](uint8_t pre, uint32_t par) {
             IKASPrivateKey* raw = nullptr;
             const int rc = createKeyAgreementCtx(ALGID_EDCKAS_DH1, &rng, 255, pre, par, &raw);
             if (rc == SC_OK) {
                 Party p(raw);
                 const auto& set = dynamic_cast<TEdCKASDH1Initiator<255>&>(*raw).GetSystemParams();
                 EXPECT_EQ(set.GetPrecompute(), pre == 1);
                 EXPECT_EQ(set.GetParallelType(), par);
             }
             return rc;
         }},
        {"DSTU 9041", [&](uint8_t pre, uint32_t par) {
             IEPrivateKey* raw = nullptr;
             const int rc = createEncryptionCtx(dstuId, &rng, 256, pre, par, &raw);
             if (rc == SC_OK) {
                 const auto& set = dynamic_cast<TDSTU9041Decryptor<256>&>(*raw).GetSystemParams();
                 EXPECT_EQ(set.GetPrecompute(), pre == 1);
                 EXPECT_EQ(set.GetParallelType(), par);
                 raw->Release();
             }
             return rc;
         }},
    };
    for (const Maker& m : makers) {
        for (uint8_t pre : { 0, 1 })
            for (uint32_t par : { 0u, 1u, 4u })
                EXPECT_EQ(m.make(pre, par), SC_OK) << m.name << " " << int(pre) << "/" << par;
        for (const auto& [pre, par] : { std::pair<uint8_t, uint32_t> { 2, 0 }, { 0xFF, 0 }, { 0, 2 }, { 0, 3 },
                                        { 0, 5 }, { 1, 0xFFFFFFFFu } })
            EXPECT_EQ(m.make(pre, par), SC_UNKNOWN_FAMILY) << m.name << " " << int(pre) << "/" << par;
    }
}

// Signers made and used on several threads at once (the per-process base tables are built
// by whichever comes first) sign alike.
TEST(EdDSA, ConcurrentSigners)
{
    for (uint32_t bits : { 255u, 448u }) {
        const Bytes msg { 1, 2, 3, 4 };
        Bytes expected;
        {
            Signer s = loaded(bits);
            ASSERT_EQ(setMode(s.get(), bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), SC_OK);
            expected = sign(s.get(), msg);
        }
        std::vector<Bytes> got(4);
        std::vector<std::thread> threads;
        for (size_t t = 0; t < got.size(); ++t)
            threads.emplace_back([&, t] {
                IDSPrivateKey* raw = nullptr;
                if (createDigitalSignatureCtx(ALGID_EDDSA, nullptr, bits, 1, 0, &raw) != SC_OK)
                    return;
                Signer s(raw);
                const Bytes sk(bits == 255 ? 32 : 57, 0x42);
                uint8_t mode[4] = { uint8_t(bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX), 0, 0, 0 };
                if (s->Load(sk.data(), uint32_t(sk.size()), 0, 0) != SC_OK || s->SetParam(EDDSA_PARAM_MODE, mode, 4, 0) != SC_OK)
                    return;
                for (int i = 0; i < 5; ++i)
                    got[t] = sign(s.get(), msg);
            });
        for (auto& th : threads)
            th.join();
        for (const auto& g : got)
            EXPECT_EQ(g, expected) << bits;
    }
}

// Outside input at the edges of the EdDSA and XDH keys, one row per refusal (or acceptance)
// the standards decide: RFC 8032 section 5.1.5/5.2.5 key lengths and 5.1.7 S range, RFC 7748
// section 5 scalar lengths, the modes RFC 8032 defines.
TEST(EdDSA, OutsideInputRows)
{
    // With validation asked, the neutral element is not a public key (its order, 1, divides L).
    Bytes ed25519One(32, 0), ed448One(57, 0);
    ed25519One[0] = 1;
    ed448One[0] = 1;
    for (const auto& [bits, enc] : { std::pair { 255u, ed25519One }, std::pair { 448u, ed448One } }) {
        int rc = 0;
        loadVerifier(bits, enc, &rc, 1);
        EXPECT_EQ(rc, SC_BAD_POINT) << bits;
        loadVerifier(bits, enc, &rc, 0);
        EXPECT_EQ(rc, SC_OK) << bits;
    }

    // Private keys shorter than the RFC 8032 length are refused and leave the key loaded.
    for (uint32_t bits : { 255u, 448u }) {
        Signer s = loaded(bits);
        const uint32_t E = bits == 255 ? 32 : 57;
        uint8_t before[64], after[64];
        uint32_t n1 = sizeof(before), n2 = sizeof(after);
        ASSERT_EQ(s->Save(before, &n1, 0), SC_OK);
        const Bytes shortKey(E, 0x33);
        for (uint32_t len : { 0u, 1u, E - 1 })
            EXPECT_EQ(s->Load(shortKey.data(), len, 0, 0), SC_BAD_LENGTH) << bits << " " << len;
        ASSERT_EQ(s->Save(after, &n2, 0), SC_OK);
        EXPECT_EQ(Bytes(before, before + n1), Bytes(after, after + n2));
    }

    // X25519 / X448 scalars shorter than 32 / 56 bytes are refused.
    for (uint32_t bits : { 255u, 448u }) {
        StreamRng rng(bits);
        IKASPrivateKey* raw = nullptr;
        ASSERT_EQ(createKeyAgreementCtx(ALGID_EDCKAS_DH1, &rng, bits, 0, 0, &raw), SC_OK);
        Party p(raw);
        const uint32_t L = bits == 255 ? 32 : 56;
        const Bytes k(L, 0x44);
        for (uint32_t len : { 1u, L - 1 })
            EXPECT_EQ(p->Load(k.data(), len, 0), SC_BAD_LENGTH) << bits << " " << len;
        EXPECT_EQ(p->Load(k.data(), L, 0), SC_OK);
    }

    // Modes: 3 and above are undefined, plain (2) is undefined on Ed448; refused when set, on
    // signers and verifiers alike.
    for (uint32_t bits : { 255u, 448u }) {
        Signer s = loaded(bits);
        Verifier v = publicKey(s.get());
        for (uint32_t mode : { 3u, 0x100u, 0xFFFFFFFFu }) {
            EXPECT_EQ(setMode(s.get(), mode), SC_BAD_PARAM_LENGTH) << bits << " " << mode;
            EXPECT_EQ(setMode(v.get(), mode), SC_BAD_PARAM_LENGTH) << bits << " " << mode;
        }
        EXPECT_EQ(setMode(s.get(), EDDSA_MODE_PURE), bits == 255 ? SC_OK : SC_BAD_PARAM_LENGTH);
        EXPECT_EQ(setMode(v.get(), EDDSA_MODE_PURE), bits == 255 ? SC_OK : SC_BAD_PARAM_LENGTH);
        // Setting a public key on a verifier changes nothing and says so.
        const Bytes pk = encodedKey(v.get());
        EXPECT_EQ(v->SetParam(EDDSA_PARAM_PUBLIC_KEY, pk.data(), uint32_t(pk.size()), 2), SC_NOT_SUPPORTED);
    }

    // S = 0 is in RFC 8032's range: with A and R the neutral element, [0]B = R + [k]A holds.
    for (const auto& [bits, enc] : { std::pair { 255u, ed25519One }, std::pair { 448u, ed448One } }) {
        int rc = 0;
        Verifier v = loadVerifier(bits, enc, &rc, 0);
        ASSERT_EQ(rc, SC_OK);
        if (bits == 255) {
            ASSERT_EQ(setMode(v.get(), EDDSA_MODE_PURE), SC_OK);
        }
        Bytes sig = enc;
        sig.resize(2 * enc.size(), 0); // R = neutral, S = 0
        EXPECT_EQ(verify(v.get(), Bytes { 1, 2, 3 }, sig), SC_OK) << bits;
        sig.back() = 0;
        sig[enc.size()] = 1; // S = 1: B != neutral
        EXPECT_EQ(verify(v.get(), Bytes { 1, 2, 3 }, sig), SC_MISMATCH) << bits;
    }
}
