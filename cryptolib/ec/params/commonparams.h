#pragma once
// Elliptic-curve domain parameters described value by value by a caller (a curve that is not
// one of the built-in rows). The object only stores and converts bytes; the parameter sets
// built from it validate every value before use (ecsysparams.h).
//
//   CECCommonSystemParams  Weierstrass curves of every family but the SEC 2 Koblitz ones
//   CKCCommonSystemParams  SEC 2 Koblitz curves y^2 = x^3 + b (families 39 and 40)
//
// Every number is held as a little-endian byte string of the length given; big-endian input
// is reversed by the format argument. Nothing is checked here but lengths and formats.
#include "common/algid.h"
#include "common/memaligner.h"
#include "common/object.h"
#include "common/status.h"

#include <cstdint>
#include <vector>

// Parameter types of SetSpecParam / GetSpecParam.
enum ECSpecParam : uint32_t {
    EC_CP_SPEC_PARAM_BASE_MODULE = 0,     // p, or the field polynomial (bit i for x^i)
    EC_CP_SPEC_PARAM_GROUP_ORDER = 1,     // n
    EC_CP_SPEC_PARAM_GROUP_GENERATOR = 2, // G
    EC_CP_SPEC_PARAM_COFACTOR = 3,        // h, 32-bit
    EC_CP_SPEC_PARAM_CURVE_PARAM_A = 4,   // a (Koblitz objects: the small b)
    EC_CP_SPEC_PARAM_CURVE_PARAM_B = 5,
    EC_CP_SPEC_PARAM_RAW_DATA = 6,
    EC_CP_SPEC_PARAM_BASE_MODULE_M = 7, // exponents of a trinomial or pentanomial
    EC_CP_SPEC_PARAM_BASE_MODULE_L = 8,
    EC_CP_SPEC_PARAM_BASE_MODULE_J = 9,
    EC_CP_SPEC_PARAM_BASE_MODULE_K = 10,
    EC_CP_SPEC_PARAM_FAMILY = 11,
};

// Byte orders of numbers and layouts of the generator.
enum ECSpecFormat : uint32_t {
    EC_CP_FMT_GF_IRR = 0, // big-endian number
    EC_CP_FMT_EC_B = 0,
    EC_CP_FMT_ECP_XY = 0,            // X || Y, big-endian
    EC_CP_FMT_GF_LE = 1,             // little-endian number
    EC_CP_FMT_ECP_UNCOMPRESSED = 1,  // prefix || X || Y
    EC_CP_FMT_ECP_X = 2,             // X alone (the curve's one-number compressed form)
    EC_CP_FMT_ECP_COMPRESSED = 3,    // 02/03 || X
    EC_CP_FMT_ECP_COORD_X = 4,       // X only; Y kept
    EC_CP_FMT_ECP_COORD_Y = 5,       // Y only; X kept
    EC_CP_FMT_ECP_ANY = 6,           // chosen by the first byte
    EC_CP_FMT_ECP_XY_LE = 7,         // 7..13: 0..6 with little-endian coordinates
    EC_CP_FMT_ECP_UNCOMPRESSED_LE = 8,
    EC_CP_FMT_ECP_X_LE = 9,
    EC_CP_FMT_ECP_COMPRESSED_LE = 10,
    EC_CP_FMT_ECP_COORD_X_LE = 11,
    EC_CP_FMT_ECP_COORD_Y_LE = 12,
    EC_CP_FMT_ECP_ANY_LE = 13,
};

// Layout recorded while no generator has been given.
constexpr uint32_t kGeneratorUnset = 6;

class ICommonSystemParams {
public:
    // The size in bits given at creation: field degree m, or the bit length of p.
    virtual int32_t GetFieldBits() const = 0;
    virtual void SetPrecompute(bool on) = 0;
    virtual bool GetPrecompute() const = 0;
    // Stored unchecked; the parameter sets refuse types they do not build.
    virtual void SetParallelType(int32_t type) = 0;
    virtual int32_t GetParallelType() const = 0;
    virtual int32_t GetSpecParamCount() const = 0;
    // SC_BAD_PARAM_TYPE type out of range; SC_BAD_PARAM_LENGTH null data or len 0;
    // SC_BAD_FORMAT generator format above 13; SC_BAD_LENGTH a 32-bit value longer than 4
    // bytes; SC_BAD_PARAM_LENGTH exponents out of order (the value stays stored);
    // SC_ALLOC_FAILED no memory.
    virtual int SetSpecParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format) = 0;
    virtual int ReservedOperation1(int32_t, int32_t, int32_t) { return -1; }
    virtual int ReservedOperation2(int32_t) { return 0; }
    // *len in: capacity of out; out: length of the value (also on SC_BAD_LENGTH). *format
    // receives the layout of what was written. SC_BAD_PARAM_TYPE, SC_BAD_PARAM_LENGTH (null
    // out or capacity 0), SC_BAD_LENGTH (short buffer), SC_BAD_FORMAT (no generator),
    // SC_BAD_ENCODING (raw data read with another tag).
    virtual int GetSpecParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const = 0;
    // Destroys the object; 0.
    virtual int Release() = 0;

protected:
    virtual ~ICommonSystemParams() = default;
};

// A little-endian byte string with the generator's prefix byte, X and Y.
struct TCommonGenerator {
    uint32_t prefix = 4;
    std::vector<uint8_t> x, y;
    uint32_t layout = kGeneratorUnset;
};

class CECCommonSystemParams final : public ICommonSystemParams, public TMemAligner16 {
public:
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    CECCommonSystemParams(int32_t bits, uint32_t family) : m_bits(bits), m_M(uint32_t(bits)), m_family(family) {}

    int32_t GetFieldBits() const override { return m_bits; }
    void SetPrecompute(bool on) override { m_precompute = on; }
    bool GetPrecompute() const override { return m_precompute; }
    void SetParallelType(int32_t type) override { m_parallel = type; }
    int32_t GetParallelType() const override { return m_parallel; }
    int32_t GetSpecParamCount() const override { return 12; }
    int SetSpecParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format) override;
    int GetSpecParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const override;
    int Release() override;
    uint32_t GetFamily() const { return m_family; }

private:
    ~CECCommonSystemParams() override = default;
    bool aIsSmall() const;
    bool aIsBytes() const;
    int smallA(int32_t& a) const;
    void rebuildModule();

    int32_t m_bits;
    int32_t m_parallel = 0;
    bool m_precompute = false;
    std::vector<uint8_t> m_module;
    uint32_t m_M, m_L = 0, m_J = 0, m_K = 0;
    std::vector<uint8_t> m_n;
    int32_t m_aSmall = 0;
    // a given at full length to a family whose a is a small number (little-endian); read
    // against p when asked for.
    std::vector<uint8_t> m_aFull;
    std::vector<uint8_t> m_aBytes;
    std::vector<uint8_t> m_b;
    TCommonGenerator m_G;
    uint32_t m_cofactor = 1;
    uint32_t m_family;
    std::vector<uint8_t> m_raw;
    uint32_t m_rawTag = 0;
};

class CKCCommonSystemParams final : public ICommonSystemParams, public TMemAligner16 {
public:
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    explicit CKCCommonSystemParams(int32_t bits) : m_bits(bits) {}

    int32_t GetFieldBits() const override { return m_bits; }
    void SetPrecompute(bool on) override { m_precompute = on; }
    bool GetPrecompute() const override { return m_precompute; }
    void SetParallelType(int32_t type) override { m_parallel = type; }
    int32_t GetParallelType() const override { return m_parallel; }
    int32_t GetSpecParamCount() const override { return 5; }
    int SetSpecParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format) override;
    int GetSpecParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const override;
    int Release() override;

private:
    ~CKCCommonSystemParams() override = default;

    int32_t m_bits;
    int32_t m_parallel = 0;
    bool m_precompute = false;
    std::vector<uint8_t> m_p;
    std::vector<uint8_t> m_n;
    int32_t m_b = 0;
    TCommonGenerator m_G;
    uint32_t m_cofactor = 1;
};

// id: algorithm number (byte 0) 0x20 gives family 17; 0x21, 0x22 and 0x40..0x48 take the
// family from byte 2 (17, 19..22, 24..27, 38: CEC; 39, 40: CKC; other families
// SC_ALLOC_FAILED). Other algorithm numbers SC_UNSUPPORTED; null out SC_NULL_ARG.
int createCommonSystemParams(AlgId id, int32_t bits, ICommonSystemParams** out);
