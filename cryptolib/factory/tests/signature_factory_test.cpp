// createDigitalSignatureCtx and createDigitalSignatureCtxEx as tables: identifier, size (or
// common parameters), parallel type and null arguments to the status, the signer built
// (class, size and reported identifier) and the out-pointer's target after a failure.
#include "ec/params/commonparams.h"
#include "edwards/eddsa.h"
#include "signature/dstu4145.h"
#include "signature/isignature.h"
#include "signature/rsasig.h"
#include "tests/support/fake_rng.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

class CountingRng final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(m_next++ * 151 + 7);
        return SC_OK;
    }

private:
    uint32_t m_next = 1;
};

template <class T>
bool is(IDSPrivateKey* k)
{
    return dynamic_cast<T*>(k) != nullptr;
}

using Check = std::function<bool(IDSPrivateKey*)>;
IDSPrivateKey* const kUntouched = reinterpret_cast<IDSPrivateKey*>(0x10);

struct Row {
    AlgId id;
    uint32_t bits;
    uint32_t parallel;
    int rc;
    Check built;
    uint32_t keyBits; // of a success (0: not compared)
    IDSPrivateKey* targetAfter; // of a failure
};

void runRow(const Row& r, IDSPrivateKey* k, int rc)
{
    ASSERT_EQ(rc, r.rc);
    if (r.rc == SC_OK) {
        ASSERT_NE(k, nullptr);
        if (r.built) {
            EXPECT_TRUE(r.built(k));
        }
        if (r.keyBits != 0) {
            EXPECT_EQ(k->GetKeyBits(), r.keyBits);
        }
        EXPECT_EQ(k->GetAlgId(), r.id);
        k->Release();
    } else {
        EXPECT_EQ(k, r.targetAfter);
    }
}

struct CpFree {
    void operator()(ICommonSystemParams* p) const { p->Release(); }
};
using CpPtr = std::unique_ptr<ICommonSystemParams, CpFree>;

CpPtr commonParams(AlgId id, int32_t bits, int32_t parallel = 0)
{
    ICommonSystemParams* p = nullptr;
    EXPECT_EQ(createCommonSystemParams(id, bits, &p), SC_OK);
    if (p != nullptr)
        p->SetParallelType(parallel);
    return CpPtr(p);
}

} // namespace

TEST(SignatureFactory, BuiltInSetsTable)
{
    CountingRng rng;
    const Row rows[] = {
        // RSA: sizes rounded up, backend by parallel type, precompute ignored.
        {0x04000027, 1000, 0, SC_OK, is<TRSA1Signer<1024, TLargeNum>>, 1024, nullptr},
        {0x04000028, 2048, 2, SC_OK, is<TRSA2Signer<2048, TLargeNum2x>>, 2048, nullptr},
        {0x04000027, 0, 3, SC_OK, is<TRSA1Signer<512, TLargeNumMx>>, 512, nullptr},
        {0x04001127, 512, 1, SC_OK, is<TRSA1Signer<512, TLargeNum>>, 512, nullptr},
        {0x04000027, 20000, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        {0x04000027, 1024, 5, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x04000021, 1024, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        // DSTU 4145.
        {0x04110020, 257, 0, SC_OK, is<TDSTU4145Signer<257>>, 257, nullptr},
        {0x04110020, 163, 0, SC_OK, is<TDSTU4145Signer<163>>, 163, nullptr},
        {0x04110020, 164, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        // RFC 8032.
        {0x0420162A, 255, 0, SC_OK, is<TEdDSASigner<255>>, 255, nullptr},
        {0x0420002A, 448, 1, SC_OK, is<TEdDSASigner<448>>, 456, nullptr}, // Ed448 keys are 57 bytes
        {0x0420162A, 256, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        {0x04201621, 255, 0, SC_UNSUPPORTED, nullptr, 0, nullptr},
        {0x0420162A, 255, 2, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x0420162A, 255, 5, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        // FIPS 186-3, RFC 5639 and SEC 2 curves: ECDSA everywhere, EC-GDSA on the prime and
        // Brainpool curves, any byte 0 on the Koblitz curves.
        {0x04140021, 256, 0, SC_OK, nullptr, 256, nullptr},
        {0x04140022, 521, 1, SC_OK, nullptr, 521, nullptr},
        {0x04130021, 571, 4, SC_OK, nullptr, 571, nullptr},
        {0x04130022, 163, 0, SC_UNSUPPORTED, nullptr, 0, nullptr},
        {0x04140021, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        {0x04130021, 256, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        {0x04260021, 320, 0, SC_OK, nullptr, 320, nullptr},
        {0x04150022, 320, 0, SC_OK, nullptr, 320, nullptr},
        {0x04150023, 320, 0, SC_UNSUPPORTED, nullptr, 0, nullptr},
        {0x04150021, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        {0x04270021, 224, 0, SC_OK, nullptr, 0, nullptr},
        {0x04270021, 225, 0, SC_OK, nullptr, 0, nullptr},
        {0x04270022, 256, 0, SC_OK, nullptr, 256, nullptr},
        {0x04270021, 255, 0, SC_BAD_SIZE, nullptr, 0, nullptr},
        // Parallel types without a point group are refused before a signer exists.
        {0x04140021, 256, 2, SC_UNSUPPORTED, nullptr, 0, nullptr},
        {0x04260021, 256, 3, SC_UNSUPPORTED, nullptr, 0, nullptr},
        {0x04130021, 163, 5, SC_UNSUPPORTED, nullptr, 0, nullptr},
        // Families served only from common parameters, and families served by nothing.
        {0x04160020, 257, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x04180021, 163, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x04190021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x041A0021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x041B0021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x04280021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x042A0049, 255, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        {0x04FF0021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr},
        // Other categories leave the target alone.
        {0x05000029, 1024, 0, SC_NOT_PROVIDED, nullptr, 0, kUntouched},
        {0x06140040, 256, 0, SC_NOT_PROVIDED, nullptr, 0, kUntouched},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.id << std::dec << " size " << r.bits << " type " << r.parallel);
        IDSPrivateKey* k = kUntouched;
        runRow(r, k, createDigitalSignatureCtx(r.id, &rng, r.bits, 0, r.parallel, &k));
    }
}

TEST(SignatureFactory, CommonParametersTable)
{
    CountingRng rng;
    struct CpRow {
        Row row;
        AlgId cpId; // identifier the common parameters are made for
    };
    const CpRow rows[] = {
        // RSA reads only the size and the parallel type, whatever the parameters were made for.
        {{0x04000027, 1000, 0, SC_OK, is<TRSA1Signer<1024, TLargeNum>>, 1024, nullptr}, 0x04140021},
        {{0x04000028, 3000, 4, SC_OK, is<TRSA2Signer<3072, TLargeNumMx>>, 3072, nullptr}, 0x04110020},
        {{0x04000027, 20000, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04140021},
        {{0x04000027, 1024, 5, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr}, 0x04140021},
        {{0x04000021, 1024, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr}, 0x04140021},
        // Elliptic-curve families: sizes outside the family's list are refused before the
        // parameters are read; secp224k1 has its 225-bit instance only in family 39.
        {{0x04140021, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04140021},
        {{0x04180021, 256, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04180021},
        {{0x04190021, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04190021},
        {{0x041B0021, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x041B0021},
        {{0x04280021, 225, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04280021},
        {{0x04110020, 164, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04110020},
        {{0x04160020, 300, 0, SC_BAD_SIZE, nullptr, 0, nullptr}, 0x04110020},
        // Families no common-parameter factory serves.
        {{0x0420162A, 255, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr}, 0x04140021},
        {{0x042A0049, 255, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr}, 0x04140021},
        {{0x04FF0021, 256, 0, SC_UNKNOWN_FAMILY, nullptr, 0, nullptr}, 0x04140021},
        {{0x05000029, 1024, 0, SC_NOT_PROVIDED, nullptr, 0, kUntouched}, 0x04140021},
    };
    for (const CpRow& c : rows) {
        const Row& r = c.row;
        SCOPED_TRACE(testing::Message() << std::hex << r.id << std::dec << " size " << r.bits << " type " << r.parallel);
        CpPtr cp = commonParams(c.cpId, int32_t(r.bits), int32_t(r.parallel));
        ASSERT_TRUE(cp);
        IDSPrivateKey* k = kUntouched;
        runRow(r, k, createDigitalSignatureCtxEx(r.id, &rng, cp.get(), &k));
    }
}

// The DSTU 4145 route switches the precompute flag of the caller's parameters on for the two
// curves with stored tables, and leaves it for the others.
TEST(SignatureFactory, DstuRouteWritesPrecomputeIntoTheCallersParameters)
{
    CountingRng rng;
    for (auto [bits, after] : {std::pair<int32_t, bool> {431, true}, {257, true}, {233, false}}) {
        CpPtr cp = commonParams(0x04110020, bits);
        ASSERT_TRUE(cp);
        ASSERT_FALSE(cp->GetPrecompute());
        IDSPrivateKey* k = nullptr;
        createDigitalSignatureCtxEx(0x04110020, &rng, cp.get(), &k); // no curve described: refused
        if (k != nullptr)
            k->Release();
        EXPECT_EQ(cp->GetPrecompute(), after) << bits;
    }
}

TEST(SignatureFactory, NullArgumentsComeFirstAndGeneratorMayBeMissing)
{
    CpPtr cp = commonParams(0x04140021, 1024);
    IDSPrivateKey* k = kUntouched;
    EXPECT_EQ(createDigitalSignatureCtx(0x04000027, nullptr, 1024, 0, 0, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createDigitalSignatureCtx(0x05000027, nullptr, 1024, 0, 0, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createDigitalSignatureCtxEx(0x04000027, nullptr, cp.get(), nullptr), SC_NULL_ARG);
    EXPECT_EQ(createDigitalSignatureCtxEx(0x04000027, nullptr, nullptr, &k), SC_NULL_ARG);
    EXPECT_EQ(createDigitalSignatureCtxEx(0x05000027, nullptr, nullptr, &k), SC_NULL_ARG);
    EXPECT_EQ(k, kUntouched);
    // A signer without a generator is made; what needs random numbers reports it later.
    for (AlgId id : {AlgId(0x04000027), AlgId(0x0420162A), AlgId(0x04110020)}) {
        const uint32_t bits = id == 0x0420162A ? 255 : id == 0x04110020 ? 163 : 1024;
        ASSERT_EQ(createDigitalSignatureCtx(id, nullptr, bits, 0, 0, &k), SC_OK) << std::hex << id;
        EXPECT_NE(k->Generate(), SC_OK) << std::hex << id;
        k->Release();
    }
    ASSERT_EQ(createDigitalSignatureCtxEx(0x04000027, nullptr, cp.get(), &k), SC_OK);
    k->Release();
}

TEST(SignatureFactory, RoundIFModulusBits)
{
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 512},      {1, 512},         {512, 512},     {513, 1024},
                                                   {2048, 2048},  {2049, 3072},     {4097, 7168},   {7681, 8192},
                                                   {8193, 15360}, {16384, 16384},   {16385, 0},     {0xFFFFFFFF, 0}};
    for (auto [in, out] : cases)
        EXPECT_EQ(roundIFModulusBits(in), out) << in;
}
