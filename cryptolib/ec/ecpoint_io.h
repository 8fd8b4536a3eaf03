#pragma once
// Public points in and out of byte strings, for binary and prime curves alike.
//
// savePublicPoint writes a point in one of the four public formats; loadPublicPoint is the
// one way a point from outside (a peer's key, a certificate) enters the arithmetic: exact
// lengths, reduced coordinates, a canonical encoding, on the curve, not infinity and, when
// asked, of the group order.
#include "common/status.h"
#include "ec/ecpoint.h"
#include "ec/ecurve.h"

#include <cstdint>
#include <cstring>

enum PointFormat : uint32_t {
    POINT_FORMAT_XY = 0,           // x || y, 2E bytes
    POINT_FORMAT_UNCOMPRESSED = 1, // 0x04 || x || y
    POINT_FORMAT_PACKED = 2,       // the curve's one-number compressed value, ceil((N+1)/8) bytes
    POINT_FORMAT_COMPRESSED = 3,   // (2 + bit) || x, 1 + E bytes
};

template <unsigned N>
constexpr uint32_t packedPointBytes()
{
    return (N + 1 + 7) / 8;
}

// Bytes of one coordinate: those of the curve's field. That is (N + 7) / 8 except on
// secp224k1, whose numbers are 225 bits wide (for its order) over a 224-bit field; the
// 225th bit of a reduced coordinate is always zero.
template <unsigned N, class Num, class Curve>
uint32_t fieldCoordBytes(const Curve* curve, const TAffineECPoint<N, Num>&)
{
    if constexpr (TECCoordWords<Num>::kIsPoly)
        return TAffineECPoint<N, Num>::kCoordBytes;
    else
        return (uint32_t(curve->GetField()->GetBitLength()) + 7) / 8;
}

// Formats 0 and 1 answer as Save (SC_BAD_LENGTH with the needed length also for a null
// buffer). Formats 2 and 3: null out SC_NULL_ARG, short out SC_BAD_LENGTH, both with the
// needed length in *len; format 3 of a point with x = 0 has no prefix to give: SC_BAD_POINT.
// Another format: SC_BAD_FORMAT.
// Curve: IEllipticCurveEquation<N, Num> or IKoblitzCurveEquation<N> (same operations).
template <unsigned N, class Num, class Curve>
int savePublicPoint(const TAffineECPoint<N, Num>& point, uint8_t* out, uint32_t* len, const Curve* curve,
                    uint32_t format)
{
    if (len == nullptr)
        return SC_NULL_ARG;
    if (format > POINT_FORMAT_COMPRESSED)
        return SC_BAD_FORMAT;
    if (curve == nullptr)
        return SC_NULL_ARG;
    // Coordinates are written at the field's length, as SEC 1 and every peer write them.
    const uint32_t E = fieldCoordBytes(curve, point);
    if (format == POINT_FORMAT_XY || format == POINT_FORMAT_UNCOMPRESSED) {
        const bool prefix = format == POINT_FORMAT_UNCOMPRESSED;
        const uint32_t need = 2 * E + (prefix ? 1 : 0);
        if (out == nullptr || *len < need) {
            *len = need;
            return SC_BAD_LENGTH;
        }
        uint8_t* p = out;
        if (prefix)
            *p++ = 0x04;
        std::memcpy(p, point.X.words, E);
        std::memcpy(p + E, point.Y.words, E);
        *len = need;
        return SC_OK;
    }
    const uint32_t need = format == POINT_FORMAT_PACKED ? packedPointBytes<N>() : 1 + E;
    if (out == nullptr || *len < need) {
        *len = need;
        return out == nullptr ? SC_NULL_ARG : SC_BAD_LENGTH;
    }
    Num work;
    std::memset(work.words, 0, sizeof(work.words));
    const int32_t form = curve->Compress(&point, &work, format == POINT_FORMAT_COMPRESSED);
    if (format == POINT_FORMAT_COMPRESSED) {
        if (form != 2 && form != 3)
            return SC_BAD_POINT;
        out[0] = uint8_t(form);
        std::memcpy(out + 1, work.words, E);
    } else {
        std::memcpy(out, work.words, need);
    }
    *len = need;
    return SC_OK;
}

namespace ecpoint_io_detail {

// A coordinate of the curve's field: GF(2^m) degree below m, GF(p) below p. Every stored
// word takes part, so stray high bits from a long input are caught as well.
template <unsigned N, class Num>
bool isReduced(const IField<N>* field, const Num& v)
{
    constexpr unsigned S = TECCoordWords<Num>::kStorage;
    if constexpr (TECCoordWords<Num>::kIsPoly) {
        const unsigned m = unsigned(field->GetBitLength() - 1);
        for (unsigned i = 0; i < S; ++i) {
            const unsigned lo = 32 * i;
            const uint32_t high = lo >= m ? v.words[i] : (m - lo >= 32 ? 0 : v.words[i] >> (m - lo));
            if (high != 0)
                return false;
        }
        return true;
    } else {
        const uint32_t* p = field->GetModulus();
        for (unsigned i = S; i-- > 0;)
            if (v.words[i] != p[i])
                return v.words[i] < p[i];
        return false;
    }
}

template <class Num>
bool sameWords(const Num& a, const Num& b)
{
    constexpr unsigned V = TECCoordWords<Num>::kValue;
    for (unsigned i = 0; i < V; ++i)
        if (a.words[i] != b.words[i])
            return false;
    return true;
}

} // namespace ecpoint_io_detail

// Loads a point from outside into `out`, complete (form 4) and checked. Every public key
// and peer point from outside comes in here (signature verifiers, key-agreement keys and
// parties); callers ask for the order check (n*P = O) exactly when the curve's cofactor is
// above 1, since on a curve of cofactor 1 every finite point of the curve has order n.
//   SC_NULL_ARG     null data, curve or out
//   SC_BAD_LENGTH   not exactly one of: 0x04||x||y (prefixed), 0x02/0x03||x (prefixed),
//                   x||y or the one-number compressed value (unprefixed); a trailing or a
//                   missing byte is never taken
//   SC_BAD_POINT    a coordinate not reduced, an encoding that is not the canonical one of
//                   its point, or (fullValidation) n*P is not infinity
//   SC_NO_ROOT      no point with this x, or the point is not on the curve (infinity included)
// On failure `out` is wiped to (0, 0). `cofactor` (h, 0 when not known) lets a curve test
// the order without computing n*P.
template <class Curve, unsigned N, class Num>
int loadPublicPoint(const Curve* curve, const uint8_t* data, uint32_t len, bool withPrefix,
                    bool fullValidation, TAffineECPoint<N, Num>* out, uint32_t cofactor = 0)
{
    using P = TAffineECPoint<N, Num>;
    using namespace ecpoint_io_detail;
    if (curve == nullptr || data == nullptr || out == nullptr)
        return SC_NULL_ARG;
    const auto fail = [out](int rc) {
        out->Clear();
        return rc;
    };
    constexpr uint32_t E = P::kCoordBytes;
    // The field's coordinate length F is what we and peers write. On secp224k1 (F = 28,
    // E = 29) keys written before at 29 bytes a coordinate still load: the extra byte is
    // always zero, as x, y < p, so both are that one point's encoding.
    const uint32_t F = fieldCoordBytes(curve, *out);
    const bool prefixed = withPrefix && len > 0 && (data[0] == 2 || data[0] == 3 || data[0] == 4);
    const bool lengthOk = prefixed ? (data[0] == 4 ? len == 1 + 2 * E || len == 1 + 2 * F : len == 1 + E || len == 1 + F)
                                   : (len == 2 * E || len == 2 * F || len == packedPointBytes<N>());
    if (!lengthOk)
        return fail(SC_BAD_LENGTH);

    P p;
    int rc = p.Load(data, len, withPrefix);
    if (rc != SC_OK)
        return fail(rc);
    const IField<N>* field = curve->GetField();
    const uint8_t form = p.GetForm();
    if (form != 4) {
        Num in = p.X;
        if (form != 0 && !isReduced(field, in))
            return fail(SC_BAD_POINT);
        rc = curve->Decompress(&in, &p, form);
        if (rc != SC_OK)
            return fail(rc);
        if (!isReduced(field, p.X) || !isReduced(field, p.Y))
            return fail(SC_BAD_POINT);
        // Only the canonical encoding of the point is accepted.
        Num again;
        std::memset(again.words, 0, sizeof(again.words));
        const int32_t f2 = curve->Compress(&p, &again, form != 0);
        if (f2 != (form == 0 ? 0 : 2 + (form & 1)) || !sameWords(again, in))
            return fail(SC_BAD_POINT);
    } else if (!isReduced(field, p.X) || !isReduced(field, p.Y)) {
        return fail(SC_BAD_POINT);
    }
    rc = curve->IsOnCurveAffine(&p);
    if (rc != SC_OK || p.IsZero())
        return fail(SC_NO_ROOT);
    if constexpr (requires { curve->HasOrderN(&p, cofactor); }) {
        if (fullValidation && !curve->HasOrderN(&p, cofactor))
            return fail(SC_BAD_POINT);
    } else if (fullValidation) {
        typename IEllipticCurveEquation<N, Num>::Scalar n;
        std::memset(n.words, 0, sizeof(n.words));
        std::memcpy(n.words, curve->GetOrderField()->GetModulus(), 4 * n.kWords);
        P r;
        curve->Mul(&p, &n, &r);
        if (!r.IsZero())
            return fail(SC_BAD_POINT);
    }
    p.SetUncompressed();
    *out = p;
    return SC_OK;
}
