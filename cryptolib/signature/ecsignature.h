#pragma once
// TECSignature<N>: the signature value (r, s) of every elliptic-curve scheme over a curve of
// N bits, with its byte layouts. Signers write r and s in place, verifiers read them; the
// byte forms serve callers outside the signature code.
//
// Layouts (LoadEx/SaveEx; Load/Save pick 0..3 by swap + 2 * reverse):
//   0, 10: r | s little-endian    1, 11: s | r little-endian
//   2, 12: r | s big-endian       3, 13: s | r big-endian
//   4..7:  as 0..3, without the import length limit and with the positive-integer export
//          (a zero byte added on top when the top bit of the element length is set)
// The big-endian layouts 2, 3, 12 and 13 are the fixed-length form of IEEE P1363: they are
// exported with halves of the element length and imported only at exactly that length.
// Little-endian imports keep the limit L, since stored signatures pad their halves beyond
// the element length.
// Each half is padded with zeros at its most significant end. Exports of the common
// little-endian layouts are 2m bytes, m the longer minimal length of the two values, except in the
// EdDSA classes (255 and 448 bits), whose halves always have the RFC 8032 length (32 and
// 57 bytes), so an exported signature has one fixed length. The 448-bit class accepts
// only layouts 10..13.
#include "bigint/tbignum.h"
#include "common/memaligner.h"
#include "common/status.h"
#include "signature/isignature.h"

#include <cstdint>

template <unsigned N>
class TECSignature final : public ISignature, public TMemAligner16 {
public:
    using Num = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    static constexpr bool kWide448 = N == 448;
    static constexpr uint32_t kE = (N + 7) / 8;                                 // element bytes
    static constexpr uint32_t kHalfMax = Num::kMaxLoadBytes;                    // 8K
    static constexpr uint32_t kSize = kWide448 ? 128 : 2 * kE;                  // G
    static constexpr uint32_t kImportMax = kWide448 ? 256 : 2 * ((N + 3) / 4);  // L
    static constexpr uint32_t kExportCap = kWide448 ? 64 : kE;                  // per value
    // EdDSA halves: RFC 8032 lengths. 0 for the other classes (minimal length).
    static constexpr uint32_t kFixedHalf = N == 255 ? 32 : (N == 448 ? 57 : 0);
    static constexpr bool kPositiveForm = !kWide448 && (N % 8 == 0 || N % 8 == 7);

    TECSignature();
    ~TECSignature() override = default;

    int Release() override;
    int LoadEx(const uint8_t* data, uint32_t length, uint32_t layout) override;
    int Load(const uint8_t* data, uint32_t length, uint8_t swap, uint8_t reverse) override;
    int SaveEx(uint8_t* out, uint32_t* length, uint32_t layout) const override;
    int Save(uint8_t* out, uint32_t* length, uint8_t swap, uint8_t reverse) const override;
    uint32_t GetSize() const override { return kSize; }

    Num& R() { return m_r; }
    Num& S() { return m_s; }
    const Num& R() const { return m_r; }
    const Num& S() const { return m_s; }

    // The number of significant little-endian bytes of a value over its whole storage.
    static uint32_t minimalLength(const Num& v);

private:
    static bool layoutKnown(uint32_t layout);
    static bool lengthCanonical(const uint8_t* data, uint32_t length, uint32_t layout);
    int loadHalves(const uint8_t* data, uint32_t length, uint32_t layout);
    int save(uint8_t* out, uint32_t* length, uint32_t layout, bool checkLayout) const;

    Num m_r;
    Num m_s;
};

#define ORVANE_ECSIG_SIZES(X)                                                                                          \
    X(160) X(163) X(167) X(173) X(179) X(191) X(192) X(224) X(225) X(233) X(255) X(256) X(257) X(283) X(307)        \
        X(320) X(367) X(384) X(409) X(431) X(448) X(512) X(521) X(571)
#define ORVANE_ECSIG_EXTERN(n) extern template class TECSignature<n>;
ORVANE_ECSIG_SIZES(ORVANE_ECSIG_EXTERN)
#undef ORVANE_ECSIG_EXTERN
