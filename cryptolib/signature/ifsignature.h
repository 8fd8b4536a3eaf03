/*
 * Holds one RSA signature value in a register and converts it to and from bytes. The public import
 * calls check their arguments and share load, which rebuilds the register from zero; the export
 * calls share save, which writes a fixed-length result. The register is also exposed by reference
 * through S(), a route that bypasses these checks.
 */
#pragma once
// TIFSignature<N>: the signature value s of the RSA schemes over an N-bit modulus. One
// class serves RSA1 and RSA2. Saved forms are always N/8 bytes; layout 8 is big-endian,
// layout 9 little-endian (Load/Save: byte-order flag 1 means big-endian). Imports take up
// to 2·N/8 bytes and are not compared with any modulus: the verifier checks the range.
#include "bigint/bigreg.h"
#include "common/memaligner.h"
#include "common/status.h"
#include "signature/isignature.h"

#include <cstdint>

// TECSignature refuses 8 and 9 as layouts, so the two classes have no layout number in common.
constexpr uint32_t IFSIG_LAYOUT_BE = 8;
constexpr uint32_t IFSIG_LAYOUT_LE = 9;

template <unsigned N>
class TIFSignature final : public ISignature, public TMemAligner16 {
public:
    using Reg = TBigReg<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t kSize = N / 8;
    // For N = 2048 an import may have 512 bytes, while an export has 256.
    static constexpr uint32_t kImportMax = 2 * N / 8;

    TIFSignature() { mpw::zero<Reg::D>(m_s.w); }

    int Release() override
    {
        delete this;
        return SC_OK;
    }
    int LoadEx(const uint8_t* data, uint32_t length, uint32_t layout) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (length > kImportMax)
            return SC_BAD_LENGTH;
        if (layout != IFSIG_LAYOUT_BE && layout != IFSIG_LAYOUT_LE)
            return SC_BAD_ENCODING;
        return load(data, length, layout == IFSIG_LAYOUT_BE);
    }
    int Load(const uint8_t* data, uint32_t length, uint8_t, uint8_t reverse) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (length > kImportMax)
            return SC_BAD_LENGTH;
        return load(data, length, reverse == 1);
    }
    int SaveEx(uint8_t* out, uint32_t* length, uint32_t layout) const override
    {
        return save(out, length, layout, true);
    }
    int Save(uint8_t* out, uint32_t* length, uint8_t, uint8_t reverse) const override
    {
        // Any reverse value other than 1 means little-endian. The layout chosen here is valid by
        // construction, so save skips its layout check.
        return save(out, length, reverse == 1 ? IFSIG_LAYOUT_BE : IFSIG_LAYOUT_LE, false);
    }
    uint32_t GetSize() const override { return kSize; }

    Reg& S() { return m_s; }
    const Reg& S() const { return m_s; }

private:
    static uint8_t byteAt(const Reg& r, uint32_t j) { return uint8_t(r.w[j / 4] >> (8 * (j % 4))); }

    int load(const uint8_t* data, uint32_t length, bool bigEndian)
    {
        // Both callers cap length at kImportMax; with this assertion the word index j / 4 stays
        // inside the register.
        static_assert(Reg::D * 4 >= kImportMax);
        // The loop merges bytes with OR, so leftovers of an earlier value would corrupt the new
        // one. An empty input leaves the value zero.
        mpw::zero<Reg::D>(m_s.w);
        for (uint32_t j = 0; j < length; ++j) {
            // The loop runs from the least significant byte: big-endian input 01 02 03 is read as
            // 03, 02, 01 and gives 0x010203.
            const uint8_t b = bigEndian ? data[length - 1 - j] : data[j];
            m_s.w[j / 4] |= uint32_t(b) << (8 * (j % 4));
        }
        return SC_OK;
    }
    int save(uint8_t* out, uint32_t* length, uint32_t layout, bool checkLayout) const
    {
        if (length == nullptr)
            return SC_NULL_ARG;
        // The capacity must be read before *length is overwritten with the required size. That
        // size is reported on failure too, so a null out serves as a size query, answered with
        // SC_BAD_LENGTH.
        const uint32_t cap = *length;
        *length = kSize;
        if (out == nullptr || cap < kSize)
            return SC_BAD_LENGTH;
        for (uint32_t j = 0; j < kSize; ++j)
            out[j] = 0;
        // An unknown layout is refused only after the buffer has been cleared and *length set.
        if (checkLayout && layout != IFSIG_LAYOUT_BE && layout != IFSIG_LAYOUT_LE)
            return SC_BAD_ENCODING;
        const bool be = layout == IFSIG_LAYOUT_BE;
        for (uint32_t j = 0; j < kSize; ++j)
            out[be ? kSize - 1 - j : j] = byteAt(m_s, j);
        return SC_OK;
    }

    Reg m_s;
};
