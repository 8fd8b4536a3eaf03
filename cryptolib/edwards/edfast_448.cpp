#include "edwards/edbytes.h"
#include "edwards/fe448.h"

#pragma GCC optimize("unroll-loops")

namespace edfast {
template <unsigned N>
struct CurveOf;
template <>
struct CurveOf<448> {
    using F = fe448::Ops;
    static constexpr int kA = 1;
    static constexpr int kDigits = 112;
    static constexpr int kBits = 448;
    static const uint32_t* d()
    {
        // -39081 mod p
        static const TBigNum<448> v = edw::fromHex<448>(
            "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF6756");
        return v.words;
    }
    static const uint32_t* bx()
    {
        static const TBigNum<448> v = edw::fromHex<448>(
            "4F1970C66BED0DED221D15A622BF36DA9E146570470F1767EA6DE324A3D3A46412AE1AF72AB66511433B80E18B00938E2626A82BC70CC05E");
        return v.words;
    }
    static const uint32_t* by()
    {
        static const TBigNum<448> v = edw::fromHex<448>(
            "693F46716EB6BC248876203756C9C7624BEA73736CA3984087789C1E05A0C2D73AD3FF1CE67C39C4FDBD132C4ED7C8AD9808795BF230FA14");
        return v.words;
    }
    static fe448::Fe fromWords(const uint32_t* w) { return fe448::fromWords(w); }
    static void toWords(const fe448::Fe& a, uint32_t* w) { fe448::toWords(a, w); }
};
} // namespace edfast

#include "edwards/edfast_impl.h"

template bool edfast::mulBase<448>(const uint8_t*, uint32_t*, uint32_t*);
template bool edfast::verifyEquation<448>(const uint8_t*, const uint8_t*, const uint32_t*, const uint32_t*,
                                          const uint32_t*, const uint32_t*);
template int edfast::isNeutralMultiple<448>(const uint8_t*, const uint32_t*, const uint32_t*);
