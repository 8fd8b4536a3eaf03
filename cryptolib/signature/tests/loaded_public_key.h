#pragma once
// A public key the signature tests made, put through the one loader every key from outside
// passes (x||y, with the order check), as a verifier receives it.
#include "ec/ecpoint_io.h"

#include <vector>

namespace sigtest {

template <class Curve, class Affine>
int loadAsFromOutside(const Curve* curve, const Affine& Q)
{
    std::vector<uint8_t> xy(2 * Affine::kCoordBytes);
    uint32_t len = uint32_t(xy.size());
    if (const int rc = Q.Save(xy.data(), &len, false); rc != SC_OK)
        return rc;
    Affine out;
    return loadPublicPoint(curve, xy.data(), len, false, true, &out);
}

} // namespace sigtest
