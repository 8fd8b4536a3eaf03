/*
 * Checks the conventions library objects share: identifier layout, factory check order, aligned
 * allocation, the output-size protocol, wiping on destruction and the random generator's call
 * order. A small local class stands in for a real object, built through the same prologue and
 * allocation helpers.
 */
#include "common/algid.h"
#include "common/object.h"
#include "common/wipe.h"
#include "rng/irng.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

class IThing : public ILibObject {
public:
    virtual int Value() const = 0;
};

class CThing final : public TLibObject<IThing> {
public:
    explicit CThing(AlgId id) : TLibObject(id, OBJ_STATE_READY) {}
    int Value() const override { return 7; }
    uint8_t payload[40];
};

// Category 0x0D lies above every AlgCategory value, so it cannot clash with a real one.
int createThing(AlgId id, IThing** out)
{
    int rc = factoryPrologue(id, out, 0x0D);
    if (rc != SC_OK)
        return rc;
    return makeLibObject<CThing>(out, id);
}

} // namespace

TEST(Conventions, AlgIdLayout)
{
    EXPECT_EQ(ALGID_DSTU41452002_UA, 0x04110020u);
    EXPECT_EQ(algCategory(0x0420162A), 0x04);
    EXPECT_EQ(algMode(0x0420162A), 32);
    EXPECT_EQ(algPrimitive(0x0420162A), ALG_SHA512);
    EXPECT_EQ(algNumber(0x0420162A), ALG_EDDSA);
    EXPECT_EQ(makeAlgId(ALGCAT_SYMMETRIC, ALGMODE_STREAM, 0, ALG_STRUMOK256), 0x011C000Cu);
}

TEST(Conventions, FactoryCheckOrderAndAlignedObjects)
{
    IThing* sentinel = reinterpret_cast<IThing*>(uintptr_t(0x10));
    IThing* out = sentinel;
    // This identifier is also of a foreign category, so the result shows that the null check comes
    // first.
    EXPECT_EQ(createThing(0x01000001, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createThing(0x01000001, &out), SC_NOT_PROVIDED);
    EXPECT_EQ(out, sentinel) << "a foreign category leaves the slot untouched";
    ASSERT_EQ(createThing(0x0D000001, &out), SC_OK);
    ASSERT_NE(out, nullptr);
    // The cast yields the address of the CThing itself, the one its class-level operator new
    // aligned.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(dynamic_cast<CThing*>(out)) % 16, 0u);
    EXPECT_EQ(out->GetAlgId(), 0x0D000001u);
    EXPECT_EQ(out->Value(), 7);
    EXPECT_EQ(out->Release(), SC_OK);
}

TEST(Conventions, OutputSizeProtocol)
{
    uint32_t len = 0;
    EXPECT_EQ(checkOutputBuffer(nullptr, &len, 32), SC_NULL_ARG);
    EXPECT_EQ(len, 32u);
    uint8_t buf[32];
    len = 31;
    EXPECT_EQ(checkOutputBuffer(buf, &len, 32), SC_BAD_LENGTH);
    EXPECT_EQ(len, 32u);
    len = 32;
    EXPECT_EQ(checkOutputBuffer(buf, &len, 32), SC_OK);
}

TEST(Conventions, WipedArrayClearsOnScopeExit)
{
    // Raw storage outlives the destroyed array, so its bytes can still be read afterwards.
    alignas(TWipedArray<uint8_t, 16>) unsigned char storage[sizeof(TWipedArray<uint8_t, 16>)];
    auto* a = new (storage) TWipedArray<uint8_t, 16>();
    // The array starts zeroed; without a non-zero fill the check would pass even if nothing were
    // wiped.
    for (int i = 0; i < 16; ++i)
        (*a)[i] = uint8_t(0xA5);
    a->~TWipedArray();
    for (unsigned char c : storage)
        EXPECT_EQ(c, 0);
}

TEST(RandomGeneratorSeam, FactoryAndGenerate)
{
    IRNG* rng = nullptr;
    EXPECT_EQ(createRngCtx(0x07000661, nullptr), SC_NULL_ARG);
    EXPECT_EQ(createRngCtx(0x02000661, &rng), SC_NOT_PROVIDED);
    EXPECT_EQ(createRngCtx(0x07000066, &rng), SC_NOT_SUPPORTED);
    ASSERT_EQ(createRngCtx(0x07000661, &rng), SC_OK);
    uint8_t buf[48] = {};
    // Generate is refused until Init has run.
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_BAD_SEQUENCE);
    EXPECT_EQ(rng->Init(nullptr, 0), SC_OK);
    EXPECT_EQ(rng->Generate(nullptr, 4), SC_NULL_ARG);
    EXPECT_EQ(rng->Generate(buf, sizeof buf), SC_OK);
    int zeros = 0;
    for (uint8_t b : buf)
        zeros += b == 0;
    // Random output averages 48/256, about 0.2 zero bytes; an untouched buffer would count 48.
    EXPECT_LT(zeros, 10);
    rng->Release();
}
