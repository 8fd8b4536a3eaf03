/*
 * Stores, imports and exports the pair (r, s) for the elliptic-curve signature sizes. Both import
 * calls check pointer, length and parity before loadHalves, which replaces the two stored values
 * together. Both export calls end in save, which measures the values, picks one length for both
 * halves and writes them. On either path a layout number reduces to two bits: bit 0 puts s first,
 * bit 1 selects big-endian. The 448-bit class takes its own branches, with other limits and
 * another order of checks.
 */
#include "signature/ecsignature.h"

#include <cstring>

namespace {

// Shifting whole words makes the result independent of the host byte order: byte 6 is words[1]
// shifted right by 16.
template <class Num>
uint8_t byteAt(const Num& v, uint32_t i)
{
    return uint8_t(v.words[i / 4] >> (8 * (i % 4)));
}

// Writes the low n bytes of v into dst, little-endian or most significant first.
template <class Num>
void putValue(const Num& v, uint8_t* dst, uint32_t n, bool bigEndian)
{
    for (uint32_t i = 0; i < n; ++i)
        dst[bigEndian ? n - 1 - i : i] = byteAt(v, i);
}

} // namespace

template <unsigned N>
TECSignature<N>::TECSignature()
{
    std::memset(&m_r, 0, sizeof(m_r));
    std::memset(&m_s, 0, sizeof(m_s));
}

template <unsigned N>
int TECSignature<N>::Release()
{
    delete this;
    return SC_OK;
}

// Scans down from the top of the storage, so the value zero has length 0; save relies on this to
// detect a zero r or s.
template <unsigned N>
uint32_t TECSignature<N>::minimalLength(const Num& v)
{
    uint32_t n = Num::kMaxLoadBytes;
    while (n > 0 && byteAt(v, n - 1) == 0)
        --n;
    return n;
}

template <unsigned N>
bool TECSignature<N>::layoutKnown(uint32_t layout)
{
    if (kWide448)
        return layout >= 10 && layout <= 13;
    return layout <= 7 || (layout >= 10 && layout <= 13);
}

// Callers have already refused odd lengths. Both halves are converted into locals and reach the
// members only at the end, so a failed conversion leaves the earlier r and s in place.
template <unsigned N>
int TECSignature<N>::loadHalves(const uint8_t* data, uint32_t length, uint32_t layout)
{
    const uint32_t h = length / 2;
    // Keeps the reversal below inside buf. Layouts 4 to 7 skip lengthCanonical, so this is the
    // length limit that applies to them.
    if (h > kHalfMax)
        return SC_BAD_LENGTH;
    const uint32_t base = layout >= 10 ? layout - 10 : layout % 4;
    const bool sFirst = (base & 1) != 0;
    const bool bigEndian = (base & 2) != 0;
    Num first, second;
    uint8_t buf[kHalfMax];
    for (int half = 0; half < 2; ++half) {
        const uint8_t* src = data + half * h;
        if (bigEndian) {
            for (uint32_t i = 0; i < h; ++i)
                buf[i] = src[h - 1 - i];
            src = buf;
        }
        Num& dst = half == 0 ? first : second;
        std::memset(&dst, 0, sizeof(dst));
        const int rc = Num::FromBytes(&dst, h == 0 ? buf : src, h);
        if (rc != SC_OK)
            return rc;
    }
    m_r = sFirst ? second : first;
    m_s = sFirst ? first : second;
    return SC_OK;
}

// The big-endian layouts are the fixed-length form of IEEE P1363 as peers write it and
// read it: exactly two halves of the element length, nothing longer or shorter. The
// little-endian layouts keep their import limit: stored signatures pad their halves beyond
// the element length.
template <unsigned N>
bool TECSignature<N>::lengthCanonical(const uint8_t*, uint32_t length, uint32_t layout)
{
    const uint32_t base = layout >= 10 ? layout - 10 : layout % 4;
    // For N = 192 a little-endian import may have up to 96 bytes, while a big-endian one must have
    // exactly 48.
    if ((base & 2) == 0)
        return length <= kImportMax;
    return length == 2 * kE;
}

template <unsigned N>
int TECSignature<N>::LoadEx(const uint8_t* data, uint32_t length, uint32_t layout)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (kWide448) {
        if (length > kImportMax)
            return SC_BAD_LENGTH;
        if (length % 2 != 0 || !layoutKnown(layout))
            return SC_BAD_ENCODING;
        return loadHalves(data, length, layout);
    }
    // Encoding errors come first here: an odd length beyond the limit yields SC_BAD_ENCODING,
    // whereas the 448-bit branch above answers SC_BAD_LENGTH.
    if (length % 2 != 0 || !layoutKnown(layout))
        return SC_BAD_ENCODING;
    if ((layout <= 3 || layout >= 10) && !lengthCanonical(data, length, layout))
        return SC_BAD_LENGTH;
    return loadHalves(data, length, layout);
}

template <unsigned N>
int TECSignature<N>::Load(const uint8_t* data, uint32_t length, uint8_t swap, uint8_t reverse)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (length > kImportMax)
        return SC_BAD_LENGTH;
    if (length % 2 != 0)
        return SC_BAD_ENCODING;
    const uint32_t layout = (swap == 1 ? 1u : 0u) + (reverse == 1 ? 2u : 0u);
    if (!kWide448 && !lengthCanonical(data, length, layout))
        return SC_BAD_LENGTH;
    // Flags swap = 1 and reverse = 1 give layout 13 in the 448-bit class and 3 in the others.
    return loadHalves(data, length, kWide448 ? layout + 10 : layout);
}

template <unsigned N>
int TECSignature<N>::save(uint8_t* out, uint32_t* length, uint32_t layout, bool checkLayout) const
{
    if (length == nullptr)
        return SC_NULL_ARG;
    // A size query ends with an error code although the length has been filled in, so the caller
    // reads *length despite SC_NULL_ARG.
    if (out == nullptr) {
        *length = kSize;
        return SC_NULL_ARG;
    }
    // These classes demand kSize bytes even when the result is shorter, and clear them before the
    // remaining checks, so a later error leaves zeros in the buffer.
    if (!kWide448) {
        if (*length < kSize) {
            *length = kSize;
            return SC_BAD_LENGTH;
        }
        std::memset(out, 0, kSize);
    }
    if (checkLayout && !layoutKnown(layout))
        return SC_BAD_ENCODING;
    const uint32_t base = layout >= 10 ? layout - 10 : layout % 4;
    const bool positive = layout >= 4 && layout <= 7;
    const bool sFirst = (base & 1) != 0;
    const bool bigEndian = (base & 2) != 0;
    const Num& a = sFirst ? m_s : m_r;
    const Num& b = sFirst ? m_r : m_s;
    // Conversion order: the first half's value, or r in the positive-integer layouts.
    const Num& c1 = positive ? m_r : a;
    const Num& c2 = positive ? m_s : b;
    // c1 is tested completely before c2, which decides the error returned when both are unusable.
    // A newly constructed object holds zeros and ends here with SC_BAD_ENCODING.
    uint32_t l1 = minimalLength(c1), l2 = minimalLength(c2);
    if (l1 == 0)
        return SC_BAD_ENCODING;
    if (l1 > kExportCap)
        return SC_BAD_LENGTH;
    if (l2 == 0)
        return SC_BAD_ENCODING;
    if (l2 > kExportCap)
        return SC_BAD_LENGTH;
    // Matters for 448 bits, where kExportCap admits 64 bytes but a half has 57; for 255 bits both
    // limits are 32.
    if (kFixedHalf != 0 && (l1 > kFixedHalf || l2 > kFixedHalf))
        return SC_BAD_LENGTH;
    uint32_t m = l1 > l2 ? l1 : l2;
    if (kFixedHalf != 0)
        m = kFixedHalf;
    else if (bigEndian && !positive)
        m = kE; // the fixed-length form of IEEE P1363
    if (kPositiveForm && positive) {
        // For N = 256 this tests bit 255. If either value has it set, both halves grow to 33
        // bytes, and the total of 66 exceeds kSize, so the capacity is compared again below.
        const uint32_t top = 8 * kE - 1;
        if (((m_r.words[top / 32] >> (top % 32)) & 1) != 0 || ((m_s.words[top / 32] >> (top % 32)) & 1) != 0)
            m = kE + 1;
    }
    if (*length < 2 * m) {
        *length = 2 * m;
        return SC_BAD_LENGTH;
    }
    if (kWide448)
        std::memset(out, 0, 2 * m);
    // A value's bytes above its minimal length are zero, so writing m bytes pads it.
    putValue(a, out, m, bigEndian);
    putValue(b, out + m, m, bigEndian);
    *length = 2 * m;
    return SC_OK;
}

template <unsigned N>
int TECSignature<N>::SaveEx(uint8_t* out, uint32_t* length, uint32_t layout) const
{
    return save(out, length, layout, true);
}

template <unsigned N>
int TECSignature<N>::Save(uint8_t* out, uint32_t* length, uint8_t swap, uint8_t reverse) const
{
    const uint32_t layout = (swap == 1 ? 1u : 0u) + (reverse == 1 ? 2u : 0u);
    return save(out, length, kWide448 ? layout + 10 : layout, false);
}

#define ORVANE_ECSIG_INST(n) template class TECSignature<n>;
// The template bodies live in this source file and the header declares these sizes extern, so a
// new N must be added to ORVANE_ECSIG_SIZES to link.
ORVANE_ECSIG_SIZES(ORVANE_ECSIG_INST)
