#include "edwards/edbytes.h"
#include "edwards/fe25519.h"

#pragma GCC optimize("unroll-loops")

namespace edfast {
template <unsigned N>
struct CurveOf;
template <>
struct CurveOf<255> {
    using F = fe25519::Ops;
    static constexpr int kA = -1;
    static constexpr int kDigits = 64;
    static constexpr int kBits = 256;
    static const uint32_t* d()
    {
        static const TBigNum<255> v = edw::fromHex<255>("52036CEE2B6FFE738CC740797779E89800700A4D4141D8AB75EB4DCA135978A3");
        return v.words;
    }
    static const uint32_t* bx()
    {
        static const TBigNum<255> v = edw::fromHex<255>("216936D3CD6E53FEC0A4E231FDD6DC5C692CC7609525A7B2C9562D608F25D51A");
        return v.words;
    }
    static const uint32_t* by()
    {
        static const TBigNum<255> v = edw::fromHex<255>("6666666666666666666666666666666666666666666666666666666666666658");
        return v.words;
    }
    static fe25519::Fe fromWords(const uint32_t* w) { return fe25519::fromWords(w); }
    static void toWords(const fe25519::Fe& a, uint32_t* w) { fe25519::toWords(a, w); }
};
} // namespace edfast

#include "edwards/edfast_impl.h"

template bool edfast::mulBase<255>(const uint8_t*, uint32_t*, uint32_t*);
template bool edfast::verifyEquation<255>(const uint8_t*, const uint8_t*, const uint32_t*, const uint32_t*,
                                          const uint32_t*, const uint32_t*);
template int edfast::isNeutralMultiple<255>(const uint8_t*, const uint32_t*, const uint32_t*);
