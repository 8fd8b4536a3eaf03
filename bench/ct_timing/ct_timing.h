#pragma once
// Shared pieces of the timing harness (see ct_timing.cpp): secrets as bit strings, classes
// of secret, prepared operations and the rows that each file contributes.
#include "rng/irng.h"

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace cttiming {

std::mt19937_64& gen();

// Hands out the bytes it was given, then zeros: the secret a scheme draws is the caller's.
class ScriptedRng final : public IRNG {
public:
    std::vector<uint8_t> next;
    int Init(const uint8_t*, uint32_t) override { return SC_OK; }
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override { return false; }
    uint8_t GenerateByte() override { return 0; }
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = i < next.size() ? next[i] : 0;
        return SC_OK;
    }
    uint32_t GetStrength() const override { return 256; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }
    int Release() override { return SC_OK; }
    AlgId GetAlgId() const override { return 0; }
};

// Random bytes for what is not the timed secret (keys of the signature rows, the
// encryptions that make the ciphertexts).
class RandomRng final : public IRNG {
public:
    int Init(const uint8_t*, uint32_t) override { return SC_OK; }
    int CheckReady() const override { return SC_OK; }
    bool GenerateBit() override { return (gen()() & 1) != 0; }
    uint8_t GenerateByte() override { return uint8_t(gen()()); }
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = uint8_t(gen()());
        return SC_OK;
    }
    uint32_t GetStrength() const override { return 256; }
    uint32_t GetParamCount() const override { return 0; }
    int SetParam(uint32_t, const void*, uint32_t, uint32_t) override { return SC_BAD_PARAM_TYPE; }
    int Release() override { return SC_OK; }
    AlgId GetAlgId() const override { return 0; }
};

// Secrets as little-endian bit strings of `bits` bits (below the order when bits is one
// less than its length).
using Bits = std::vector<uint8_t>;

Bits randomBits(unsigned bytes, unsigned bits);

struct SecretClass {
    std::string name;
    std::function<Bits()> draw;
};

// The classes of a scalar below an order of `bits` + 1 bits, for a comb of D columns: two
// random ones (the control), low weight, all-zero comb digits, zero bytes, short.
std::vector<SecretClass> scalarClasses(unsigned bytes, unsigned bits, unsigned D);

// A row whose secret is a bit string handed to one operation.
struct Row {
    std::string path;
    std::vector<SecretClass> classes;
    std::function<void(const Bits&)> run;
};

// A row whose secrets sit in prepared objects (keys): each class makes operations, one
// per pool entry, and only the operation is timed.
using Op = std::function<void()>;
struct PreparedClass {
    std::string name;
    std::function<Op()> make;
};
struct PreparedRow {
    std::string path;
    std::vector<PreparedClass> classes;
};

PreparedRow prepare(Row row);

// Named row makers: the name is matched against the filter before the row is built.
using RowMaker = std::pair<std::string, std::function<PreparedRow()>>;
std::vector<RowMaker> signRows();
std::vector<RowMaker> rsaRows();

} // namespace cttiming
