// What differs between the party classes, as one table, and the behaviour they share: key
// load and save, parameters, output sizes, copies, and the two factories.
#include "ec/params/commonparams.h"
#include "keyagreement/tests/kas_support.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace kastest;

// Expected behaviour of one party class. The rows hold literal values instead of the KasTraits
// constants, so changing a trait without changing its row fails the test.
struct ClassTraits {
    // Lowest byte of the AlgId: 0x40 in 0x06110040.
    uint8_t scheme;
    uint32_t paramCount;
    uint32_t defaults[7]; // option values by type; the base point's entry is ignored
    bool ephemeral;       // CreatePrivateKey makes a party
    int generateOther;    // GenerateParam of a flag type
    int setBaseFormat2;   // SetParam of the base point in format 2
    int getBaseFormat2;
    int getBaseFormat3;
    bool minimalSave;     // Save writes the shortest form of d
    // Number of formats, which is also the first refused format number: with 5, formats 0 to 4
    // exist and 5 is the one tried.
    uint32_t secretFormats;
};

// From the class descriptions: parameter tables, defaults and status codes per class.
const ClassTraits kClasses[] = {
    {0x40, 5, {0, 0, 0, 1, 1}, false, SC_BAD_PARAM_TYPE, SC_BAD_FORMAT, SC_BAD_FORMAT, SC_BAD_ENCODING, true, 5},
    {0x41, 7, {0, 0, 0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_FORMAT, SC_BAD_ENCODING, SC_BAD_ENCODING, true, 10},
    {0x42, 7, {0, 0, 0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_ENCODING, SC_BAD_ENCODING, SC_BAD_ENCODING, false, 10},
    {0x43, 5, {0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_FORMAT, SC_BAD_ENCODING, SC_BAD_ENCODING, false, 4},
    {0x44, 5, {0, 0, 0, 0, 0}, false, SC_BAD_PARAM_LENGTH, SC_BAD_FORMAT, SC_BAD_ENCODING, SC_BAD_ENCODING, false, 4},
    {0x45, 5, {0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_ENCODING, SC_BAD_FORMAT, SC_BAD_FORMAT, false, 4},
    {0x46, 5, {0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_ENCODING, SC_BAD_ENCODING, SC_BAD_ENCODING, false, 4},
    {0x47, 5, {0, 0, 0, 0, 0}, false, SC_BAD_PARAM_LENGTH, SC_BAD_ENCODING, SC_BAD_ENCODING, SC_BAD_ENCODING, false, 4},
    {0x48, 5, {0, 0, 0, 0, 0}, true, SC_BAD_PARAM_TYPE, SC_BAD_ENCODING, SC_BAD_FORMAT, SC_BAD_FORMAT, false, 4},
};

// Runs every row of the table on one prime and one binary curve, since the traits must not depend
// on the kind of field.
TEST(EckaClasses, TraitsTable)
{
    for (const char* name : {"P256", "dstu163"}) {
        const Row& r = rowNamed(name);
        for (const auto& c : kClasses) {
            SCOPED_TRACE(std::string(name) + " scheme " + std::to_string(c.scheme));
            PartyPtr p = makeParty(r, c.scheme);
            ASSERT_TRUE(p);
            EXPECT_EQ(p->GetAlgId(), kasId(r, c.scheme));
            EXPECT_EQ(p->GetKeyBits(), r.bits);
            EXPECT_EQ(p->GetParamCount(), c.paramCount);
            // The two-point DH classes have three flags ahead of the base point, the others only
            // one, so its type number moves from 1 to 3.
            const uint32_t base = c.paramCount == 7 ? 3 : 1;
            for (uint32_t t = 0; t < c.paramCount; ++t) {
                if (t == base)
                    continue;
                // 99 is no class's default, so a GetParam that reports success without writing v
                // is caught.
                uint32_t v = 99, len = 4;
                ASSERT_EQ(p->GetParam(t, reinterpret_cast<uint8_t*>(&v), &len, 0), SC_OK);
                EXPECT_EQ(v, c.defaults[t]) << "type " << t;
                EXPECT_EQ(p->GenerateParam(t), c.generateOther) << "type " << t;
            }
            // The count is itself the first unknown type. It gives SC_BAD_PARAM_TYPE even in the
            // two responder classes, whose flag types answer SC_BAD_PARAM_LENGTH.
            EXPECT_EQ(p->GenerateParam(c.paramCount), SC_BAD_PARAM_TYPE);
            uint8_t buf[300];
            uint32_t len = sizeof(buf);
            // 10 bytes would be a wrong length for a base point on either curve, yet the format's
            // code is expected: the format is judged before the length.
            EXPECT_EQ(p->SetParam(base, buf, 10, 2), c.setBaseFormat2);
            EXPECT_EQ(p->GetParam(base, buf, &len, 2), c.getBaseFormat2);
            EXPECT_EQ(p->GetParam(base, buf, &len, 3), c.getBaseFormat3);
            // Starts as a non-null junk pointer, so a refusing CreatePrivateKey must set it to
            // null itself. Otherwise eph below would take over an address that is no party.
            IKASPrivateKey* e = reinterpret_cast<IKASPrivateKey*>(&len);
            EXPECT_EQ(p->CreatePrivateKey(&e), c.ephemeral ? SC_OK : SC_NOT_PROVIDED);
            EXPECT_EQ(e != nullptr, c.ephemeral);
            PartyPtr eph(e);
            // Only DH1 agrees with a single peer key, so only there does the null argument matter.
            // The other classes refuse the call itself and expect ComputeKeyEx, which DH1 refuses
            // in turn.
            EXPECT_EQ(p->ComputeKey(nullptr), c.scheme == 0x40 ? SC_NULL_ARG : SC_NOT_PROVIDED);
            if (c.scheme == 0x40) {
                EXPECT_EQ(p->ComputeKeyEx(nullptr, nullptr, nullptr, nullptr), SC_NOT_PROVIDED);
            }
            // Secret formats: the first unknown one is refused before anything else.
            len = sizeof(buf);
            EXPECT_EQ(p->GetSharedSecret(c.secretFormats, buf, &len), SC_BAD_FORMAT);
            // An unchanged len shows that a bad format is refused before any needed size is
            // reported.
            EXPECT_EQ(len, sizeof(buf));
            // Save: a key with zero top bytes is written short by DH1 and DH2 only.
            const uint32_t L = coordBytes(p.get());
            // d = 1 passes the load check on both curves. The shortest form is then 1 byte,
            // against the full 32 bytes on P-256 or 21 on dstu163.
            const uint8_t one = 1;
            ASSERT_EQ(p->Load(&one, 1, 1), SC_OK);
            len = sizeof(buf);
            ASSERT_EQ(p->Save(buf, &len), SC_OK);
            EXPECT_EQ(len, c.minimalSave ? 1u : L);
            // The public key handed out and the empty one are of the scheme's own classes.
            IKASPublicKey *mine = nullptr, *empty = nullptr;
            // This works because d = 1 is still loaded, while CreatePublicKey gives an unset key
            // that needs no d.
            ASSERT_EQ(p->GetPublicKey(&mine), SC_OK);
            ASSERT_EQ(p->CreatePublicKey(&empty), SC_OK);
            KeyPtr k1(mine), k2(empty);
            EXPECT_EQ(mine->GetKeyBits(), 2 * r.bits);
            EXPECT_EQ(mine->GetAlgId(), kasId(r, c.scheme));
            // typeid on the dereferenced pointers compares the dynamic classes. DH2 and DH2U
            // create empty keys of their own class but hand out their own key as a DH1 key, so
            // just these two rows differ.
            const bool sameClass = typeid(*mine) == typeid(*empty);
            EXPECT_EQ(sameClass, c.scheme != 0x41 && c.scheme != 0x42);
        }
    }
}

// Walks the limits of a private-key Load on P-256, then the codes and sizes Save reports. Keys are
// little-endian, so byte 0 is the lowest and byte 31 the highest.
TEST(EckaPrivateKey, LoadChecksAndSave)
{
    const Row& r = rowNamed("P256");
    Grp g = sslGroup(r);
    const auto n = le(EC_GROUP_get0_order(g.get()), 32);
    // DH1 and MQV1 have the DSTU load rule and need it switched off below. The other two go by d <
    // n, and for DH2 type 3 would be the base point, not a flag.
    for (uint8_t scheme : {uint8_t(0x40), uint8_t(0x41), uint8_t(0x45), uint8_t(0x47)}) {
        SCOPED_TRACE(int(scheme));
        PartyPtr p = makeParty(r, scheme);
        if (scheme == 0x40 || scheme == 0x45)
            setFlag(p.get(), 3, 0); // the plain range check
        // n is the smallest value out of range and n - 1 the largest one in range, so the two
        // loads pin the bound exactly.
        EXPECT_EQ(p->Load(n.data(), 32, 1), SC_BAD_KEY);
        auto nm1 = n;
        // No borrow is needed: n is an odd prime, so its lowest byte is not zero.
        nm1[0] -= 1;
        EXPECT_EQ(p->Load(nm1.data(), 32, 1), SC_OK);
        // Zero is no key, though the check would let it pass below n.
        const uint8_t zero[32] = {};
        EXPECT_EQ(p->Load(zero, 32, 1), SC_BAD_KEY);
        uint8_t out[64];
        uint32_t len = sizeof(out);
        // The refused zero also dropped the n - 1 loaded before it; a failed Load does not leave
        // the old key in place.
        EXPECT_EQ(p->Save(out, &len), SC_NOT_READY);
        std::vector<uint8_t> longKey(65, 1);
        // The limit of 64 bytes holds even with the check off. A 64-byte input is taken although
        // the curve's keys have 32 bytes, and Save still asks for 32.
        EXPECT_EQ(p->Load(longKey.data(), 65, 0), SC_BAD_LENGTH);
        EXPECT_EQ(p->Load(longKey.data(), 64, 0), SC_OK);
        len = 31;
        EXPECT_EQ(p->Save(out, &len), SC_BAD_LENGTH);
        EXPECT_EQ(len, 32u);
        len = 0;
        // A null buffer with length 0 serves as a size query: the call fails, but the needed
        // length is still written.
        EXPECT_EQ(p->Save(nullptr, &len), SC_NULL_ARG);
        EXPECT_EQ(len, 32u);
    }
    // Unchecked keys 0 and n give the point at infinity: no public key comes out.
    for (const auto& bad : {std::vector<uint8_t>(32, 0), n}) {
        // With the check off Load takes these keys, and the error comes only when d*G is computed.
        // k starts non-null to prove that the failing call clears it.
        PartyPtr p = makeParty(r, 0x41);
        ASSERT_EQ(p->Load(bad.data(), 32, 0), SC_OK);
        IKASPublicKey* k = reinterpret_cast<IKASPublicKey*>(p.get());
        EXPECT_EQ(p->GetPublicKey(&k), SC_INFINITY);
        EXPECT_EQ(k, nullptr);
    }
    // DH1 keeps the DSTU key form on by default, but its bit-length rule is the DSTU 4145
    // curves' own: on P-256, 2^255 (as many bits as n) is a key.
    PartyPtr dh1 = makeParty(r, 0x40);
    // Clearing bytes 0 to 30 and setting the top bit of byte 31 leaves 2^255, a 256-bit number
    // below n.
    auto top = n;
    std::memset(top.data(), 0, 31);
    top[31] = 0x80;
    EXPECT_EQ(dh1->Load(top.data(), 32, 1), SC_OK);
}

// Generated keys must satisfy the same rule that Load checks, and a failing generator must leave
// no key behind. The keys are random, so several are drawn.
TEST(EckaPrivateKey, GenerateRespectsRangeAndGeneratorFailure)
{
    const Row& r = rowNamed("dstu257");
    for (int i = 0; i < 8; ++i) {
        PartyPtr p = makeParty(r, 0x40);
        ASSERT_EQ(p->Generate(), SC_OK);
        uint8_t out[64];
        uint32_t len = sizeof(out);
        ASSERT_EQ(p->Save(out, &len), SC_OK);
        // n has 256 bits: the DSTU key form keeps d below 2^255.
        ASSERT_LE(len, 32u);
        // DH1 saves the shortest form, so a key with a zero top byte comes out in fewer than 32
        // bytes and is below 2^255 already. At 32 bytes, bit 255 is the top bit of out[31].
        if (len == 32) {
            EXPECT_EQ(out[31] & 0x80, 0);
        }
        // DH1 has the DSTU key form on by default, so this checked Load applies the bit-length
        // rule to the generated key.
        ASSERT_EQ(p->Load(out, len, 1), SC_OK);
    }
    // Creating the party succeeds with the broken generator; the error appears when Generate first
    // needs random bytes.
    FailingRng bad;
    IKASPrivateKey* p = nullptr;
    ASSERT_EQ(createKeyAgreementCtx(kasId(rowNamed("P256"), 0x41), &bad, 256, 0, 0, &p), SC_OK);
    PartyPtr party(p);
    EXPECT_EQ(p->Generate(), SC_BAD_SEQUENCE);
    uint8_t out[64];
    uint32_t len = sizeof(out);
    EXPECT_EQ(p->Save(out, &len), SC_NOT_READY);
}

// Fixes the room each secret format asks for and the order of the checks: a short length is
// reported before a missing secret. L is (257 + 7) / 8 = 33, so a size shows which parts a format
// writes.
TEST(EckaSecret, SizeQueriesAndShortBuffers)
{
    const Row& r = rowNamed("dstu257"); // L = 33
    PartyPtr dh1 = makeParty(r, 0x40);
    // nullOut is the status for a null buffer with length 0, need the room reported. With L = 33,
    // 66 is two coordinates and 34 is one coordinate plus a byte.
    struct Q {
        uint32_t format;
        int nullOut;
        uint32_t need;
    };
    for (const Q& q : {Q{0, SC_NULL_ARG, 33}, Q{1, SC_BAD_LENGTH, 66}, Q{2, SC_BAD_LENGTH, 66}, Q{3, SC_NULL_ARG, 33},
                       Q{4, SC_NULL_ARG, 34}}) {
        uint32_t len = 0;
        EXPECT_EQ(dh1->GetSharedSecret(q.format, nullptr, &len), q.nullOut) << q.format;
        EXPECT_EQ(len, q.need) << q.format;
        // One byte short, with a real buffer: here each format gives SC_BAD_LENGTH, also those
        // that answer a null buffer with SC_NULL_ARG.
        std::vector<uint8_t> out(q.need - 1);
        len = q.need - 1;
        EXPECT_EQ(dh1->GetSharedSecret(q.format, out.data(), &len), SC_BAD_LENGTH) << q.format;
        EXPECT_EQ(len, q.need);
        // Before any computation there is no secret to give.
        out.resize(q.need);
        len = q.need;
        EXPECT_EQ(dh1->GetSharedSecret(q.format, out.data(), &len), SC_NOT_READY) << q.format;
    }
    PartyPtr dh2 = makeParty(r, 0x41);
    // Two points take 2 * 33 = 66, 4 * 33 = 132 or 2 * 34 = 68 bytes, and formats 5 to 9 repeat
    // the sizes of 0 to 4. DH2U would not fit this table, since it answers a null buffer with L.
    const uint32_t rooms[10] = {66, 132, 68, 68, 132, 66, 132, 68, 68, 132};
    for (uint32_t f = 0; f < 10; ++f) {
        uint32_t len = 0;
        EXPECT_EQ(dh2->GetSharedSecret(f, nullptr, &len), SC_BAD_LENGTH) << f;
        EXPECT_EQ(len, rooms[f]) << f;
    }
    // Format numbers do not carry over between layouts: format 2 takes 33 bytes here but 66 in
    // DH1.
    PartyPtr egu = makeParty(r, 0x44);
    for (uint32_t f = 0; f < 4; ++f) {
        uint32_t len = 0;
        EXPECT_EQ(egu->GetSharedSecret(f, nullptr, &len), f == 1 ? SC_BAD_LENGTH : SC_NULL_ARG) << f;
        EXPECT_EQ(len, f == 1 ? 66u : f == 3 ? 34u : 33u) << f;
    }
}

// Checks how options are stored and when they act, how the base point is read and set, and what a
// clone takes over. The steps build on each other: the flags set here still shape the source's
// public key at the end.
TEST(EckaParams, OptionsBasePointAndClone)
{
    const Row& r = rowNamed("dstu163");
    PartyPtr p = makeParty(r, 0x40);
    ASSERT_EQ(p->Generate(), SC_OK);
    const uint32_t v = 0x100;
    // A flag takes exactly 4 bytes, and type 5 is the first one past DH1's five parameters.
    EXPECT_EQ(p->SetParam(0, reinterpret_cast<const uint8_t*>(&v), 3, 0), SC_BAD_PARAM_LENGTH);
    EXPECT_EQ(p->SetParam(5, reinterpret_cast<const uint8_t*>(&v), 4, 0), SC_BAD_PARAM_TYPE);
    EXPECT_EQ(p->SetParam(0, nullptr, 4, 0), SC_NULL_ARG);
    // 0x100 is non-zero as a 32-bit value but has a zero low byte, so it would read as 0 if cut to
    // one byte.
    setFlag(p.get(), 2, 0x100);
    setFlag(p.get(), 3, 0);
    uint32_t got = 7, len = 16;
    // Only type 3 was set to 0, yet type 4, whose default is 1, reads 0 as well: both numbers name
    // the same option. len drops from 16 to the 4 bytes written.
    ASSERT_EQ(p->GetParam(4, reinterpret_cast<uint8_t*>(&got), &len, 0), SC_OK);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(len, 4u);
    len = 3;
    EXPECT_EQ(p->GetParam(2, reinterpret_cast<uint8_t*>(&got), &len, 0), SC_BAD_LENGTH);
    // For a flag the short length stays as given, unlike Save and the base point below, which
    // write back the needed size.
    EXPECT_EQ(len, 3u);
    // The base point: 42 and 43 bytes, and given back unchanged it is accepted.
    uint8_t G[64];
    // One coordinate takes (163 + 7) / 8 = 21 bytes, so format 0 needs 42 and format 1 adds the
    // leading form byte.
    len = 10;
    EXPECT_EQ(p->GetParam(1, G, &len, 0), SC_BAD_LENGTH);
    EXPECT_EQ(len, 42u);
    len = sizeof(G);
    ASSERT_EQ(p->GetParam(1, G, &len, 1), SC_OK);
    ASSERT_EQ(len, 43u);
    EXPECT_EQ(G[0], 4);
    EXPECT_EQ(p->SetParam(1, G, 43, 1), SC_OK);
    // x fills bytes 1 to 21, so this flips one bit of x and the point is no longer the curve's own
    // base point.
    G[5] ^= 1;
    EXPECT_EQ(p->SetParam(1, G, 43, 1), SC_NOT_SUPPORTED);
    // A clone keeps the key and takes the default options.
    IKASPrivateKey* c = nullptr;
    ASSERT_EQ(p->Clone(&c), SC_OK);
    PartyPtr clone(c);
    // The source has 0x100 and 0 in these options, so reading 0 and 1 shows that the clone did not
    // copy them.
    for (uint32_t t : {2u, 3u}) {
        len = 4;
        ASSERT_EQ(c->GetParam(t, reinterpret_cast<uint8_t*>(&got), &len, 0), SC_OK);
        EXPECT_EQ(got, t == 3 ? 1u : 0u);
    }
    uint8_t k1[64], k2[64];
    uint32_t l1 = sizeof(k1), l2 = sizeof(k2);
    ASSERT_EQ(p->Save(k1, &l1), SC_OK);
    ASSERT_EQ(c->Save(k2, &l2), SC_OK);
    // The saved keys match although the options differ, so Save gives d itself and not a form
    // changed by the options.
    EXPECT_EQ(std::vector<uint8_t>(k1, k1 + l1), std::vector<uint8_t>(k2, k2 + l2));
    // The source's public key came from d^-1 with no negation; the clone's is -d*G.
    EXPECT_NE(publicXY(p.get()), publicXY(c));
    // Back at the defaults, the source gives the clone's public key without a new Load: the
    // options act when the public key is computed, not when d is stored.
    setFlag(p.get(), 2, 0);
    setFlag(p.get(), 3, 1);
    EXPECT_EQ(publicXY(p.get()), publicXY(c));
}

// secp224k1 is always built at 225 bits, whichever factory makes it.
TEST(EckaFactories, Codes)
{
    // In these AlgIds the top byte is the category, the next one the family and the lowest one the
    // scheme.
    IKASPrivateKey* p = nullptr;
    SeededRng& rng = testRng();
    EXPECT_EQ(createKeyAgreementCtx(0x06110040, nullptr, 163, 0, 0, &p), SC_NULL_ARG);
    EXPECT_EQ(createKeyAgreementCtx(0x06110040, &rng, 163, 0, 0, nullptr), SC_NULL_ARG);
    // A junk value tells the two kinds of refusal apart: a wrong category leaves the out pointer
    // untouched, while an unknown family sets it to null.
    p = reinterpret_cast<IKASPrivateKey*>(&rng);
    EXPECT_EQ(createKeyAgreementCtx(0x04110020, &rng, 163, 0, 0, &p), SC_NOT_PROVIDED);
    EXPECT_EQ(p, reinterpret_cast<IKASPrivateKey*>(&rng));
    EXPECT_EQ(createKeyAgreementCtx(0x06120040, &rng, 163, 0, 0, &p), SC_UNKNOWN_FAMILY);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(createKeyAgreementCtx(0x06200040, &rng, 256, 0, 0, &p), SC_UNKNOWN_FAMILY);
    // Both families are known, so the refusal is about the size: 163 bits under family 0x14, then
    // 192 bits under 0x13.
    EXPECT_EQ(createKeyAgreementCtx(0x06140040, &rng, 163, 0, 0, &p), SC_BAD_SIZE);
    EXPECT_EQ(createKeyAgreementCtx(0x06130040, &rng, 192, 0, 0, &p), SC_BAD_SIZE);
    // 0x49 is one past the last scheme. With a valid size the scheme is refused, but with 100 bits
    // the size error wins, so the size is judged first.
    EXPECT_EQ(createKeyAgreementCtx(0x06110049, &rng, 163, 0, 0, &p), SC_UNSUPPORTED);
    EXPECT_EQ(createKeyAgreementCtx(0x06110049, &rng, 100, 0, 0, &p), SC_BAD_SIZE);
    EXPECT_EQ(createKeyAgreementCtx(0x06140040, &rng, 256, 0, 2, &p), SC_UNSUPPORTED);
    EXPECT_EQ(p, nullptr);
    // The order of secp224k1 has 225 bits, one more than its field, so a request for 224 also
    // reports 225.
    for (uint32_t bits : {224u, 225u}) {
        ASSERT_EQ(createKeyAgreementCtx(0x06270040, &rng, bits, 0, 0, &p), SC_OK);
        PartyPtr party(p);
        EXPECT_EQ(p->GetKeyBits(), 225u);
    }
    // The byte between family and scheme does not affect the choice of party, and GetAlgId returns
    // it unchanged.
    ASSERT_EQ(createKeyAgreementCtx(0x06117740, &rng, 163, 0, 0, &p), SC_OK);
    PartyPtr party(p);
    EXPECT_EQ(p->GetAlgId(), 0x06117740u);
}

// One P-256 party from the built-in row and one from the same curve given value by value
// agree with each other; so do two DSTU 4145 m = 163 parties.
TEST(EckaFactories, BothFactoriesAgree)
{
    // Each case describes a curve from a built-in parameter row, so both parties should work on
    // the same curve and reach the same secret.
    struct Case {
        const char* row;
        const SECCommonSystemParams* p;
    } cases[] = {{"P256", &kFips1863PrimeRows[2]}, {"dstu163", &kDstu4145Rows[0]}};
    for (const auto& c : cases) {
        const Row& r = rowNamed(c.row);
        ICommonSystemParams* cp = nullptr;
        ASSERT_EQ(createCommonSystemParams(kasId(r, 0x40), int32_t(r.bits), &cp), SC_OK);
        const SECCommonSystemParams& p = *c.p;
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, p.modulus, p.modulusLen, EC_CP_FMT_GF_LE), SC_OK);
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, p.n, p.nLen, EC_CP_FMT_GF_LE), SC_OK);
        // The cofactor and a go in as 4-byte integers with format 0, whereas the modulus, n and b
        // are little-endian byte strings with their own lengths.
        const uint32_t h = p.cofactor;
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, reinterpret_cast<const uint8_t*>(&h), 4, 0), SC_OK);
        const int32_t coefA = p.a;
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, reinterpret_cast<const uint8_t*>(&coefA), 4, 0), SC_OK);
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, p.b, p.bLen, EC_CP_FMT_GF_LE), SC_OK);
        const uint32_t L = (r.bits + 7) / 8;
        // y must start at offset L even if x is stored in fewer bytes. The zero fill then supplies
        // the missing high bytes, which come last in little-endian order.
        std::vector<uint8_t> G(2 * L);
        std::memcpy(G.data(), p.gx, p.gxLen);
        std::memcpy(G.data() + L, p.gy, p.gyLen);
        ASSERT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, G.data(), 2 * L, EC_CP_FMT_ECP_XY_LE), SC_OK);
        IKASPrivateKey* fromCommon = nullptr;
        ASSERT_EQ(createKeyAgreementCtxEx(kasId(r, 0x40), &testRng(), cp, &fromCommon), SC_OK) << c.row;
        // The parameter object is released before the party is used, so the party must not depend
        // on it after creation.
        cp->Release();
        PartyPtr b(fromCommon);
        PartyPtr a = makeParty(r, 0x40);
        ASSERT_EQ(a->Generate(), SC_OK);
        ASSERT_EQ(b->Generate(), SC_OK);
        // Each party computes with the key taken from the other one: ab comes from b and is used
        // by a, ba the other way round.
        KeyPtr ab = transfer(b.get(), a.get()), ba = transfer(a.get(), b.get());
        ASSERT_EQ(a->ComputeKey(ab.get()), SC_OK);
        ASSERT_EQ(b->ComputeKey(ba.get()), SC_OK);
        EXPECT_EQ(secret(a.get(), 4), secret(b.get(), 4)) << c.row;
    }
}

// A described P-256 that gives a as a field element of full length (p - 3, as certificates
// and OpenSSL write it) is the built-in curve; an a that is no small number is refused.
TEST(EckaFactories, DescribedCurveWithFullLengthA)
{
    const Row& r = rowNamed("P256");
    const SECCommonSystemParams& p = kFips1863PrimeRows[2];
    Grp g = sslGroup(r);
    Bn pn(BN_new()), an(BN_new());
    // OpenSSL returns a reduced modulo p, so the curve's a = -3 arrives as p - 3.
    ASSERT_EQ(EC_GROUP_get_curve(g.get(), pn.get(), an.get(), nullptr, nullptr), 1);
    std::vector<uint8_t> aBE(32);
    // The output is big-endian and padded to exactly 32 bytes; the little-endian round below
    // reverses it.
    ASSERT_EQ(BN_bn2binpad(an.get(), aBE.data(), 32), 32);
    // Describes P-256 with the given a and returns the factory's status. It uses EXPECT checks
    // because a gtest ASSERT returns without a value, which a lambda returning int does not allow.
    auto describe = [&](const std::vector<uint8_t>& a, uint32_t format, IKASPrivateKey** out) {
        ICommonSystemParams* cp = nullptr;
        EXPECT_EQ(createCommonSystemParams(kasId(r, 0x40), int32_t(r.bits), &cp), SC_OK);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_BASE_MODULE, p.modulus, p.modulusLen, EC_CP_FMT_GF_LE), SC_OK);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_ORDER, p.n, p.nLen, EC_CP_FMT_GF_LE), SC_OK);
        const uint32_t h = p.cofactor;
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_COFACTOR, reinterpret_cast<const uint8_t*>(&h), 4, 0), SC_OK);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_A, a.data(), uint32_t(a.size()), format), SC_OK);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_CURVE_PARAM_B, p.b, p.bLen, EC_CP_FMT_GF_LE), SC_OK);
        std::vector<uint8_t> G(64);
        std::memcpy(G.data(), p.gx, p.gxLen);
        std::memcpy(G.data() + 32, p.gy, p.gyLen);
        EXPECT_EQ(cp->SetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, G.data(), 64, EC_CP_FMT_ECP_XY_LE), SC_OK);
        const int rc = createKeyAgreementCtxEx(kasId(r, 0x40), &testRng(), cp, out);
        cp->Release();
        return rc;
    };
    // The same a is given once in big-endian and once in little-endian order; each format must
    // lead to the built-in curve.
    for (uint32_t format : {uint32_t(EC_CP_FMT_GF_IRR), uint32_t(EC_CP_FMT_GF_LE)}) {
        std::vector<uint8_t> a = aBE;
        if (format == EC_CP_FMT_GF_LE)
            std::reverse(a.begin(), a.end());
        IKASPrivateKey* described = nullptr;
        ASSERT_EQ(describe(a, format, &described), SC_OK) << format;
        PartyPtr b(described);
        // A matching secret with a built-in party shows that the full-length a was understood as
        // -3, not merely accepted.
        PartyPtr builtIn = makeParty(r, 0x40);
        ASSERT_EQ(builtIn->Generate(), SC_OK);
        ASSERT_EQ(b->Generate(), SC_OK);
        KeyPtr ab = transfer(b.get(), builtIn.get()), ba = transfer(builtIn.get(), b.get());
        ASSERT_EQ(builtIn->ComputeKey(ab.get()), SC_OK);
        ASSERT_EQ(b->ComputeKey(ba.get()), SC_OK);
        EXPECT_EQ(secret(builtIn.get(), 0), secret(b.get(), 0));
    }
    std::vector<uint8_t> other = aBE;
    // Byte 10 from the top holds bits 168 to 175, so the flip moves a by 2^174. It is then neither
    // a small number nor just below p.
    other[10] ^= 0x40; // far from p: no small a
    IKASPrivateKey* refused = nullptr;
    EXPECT_EQ(describe(other, EC_CP_FMT_GF_IRR, &refused), SC_OUT_OF_RANGE);
    EXPECT_EQ(refused, nullptr);
}

} // namespace
