#pragma once
// The DSTU 9041 point groups: the Edwards group points and curve adapter of edgroup.h with
// the coordinates exchanged as dstu9041.h keeps them (X holds the DSTU y, Y the DSTU x).
#include "edwards/dstu9041_curves.h"
#include "edwards/edgroup.h"

template <unsigned N, class Num = TBigNum<N>>
using TDSTU9041AffineEdCFpPoint = TEdCGroupPoint<N, Num, true>;
template <unsigned N, class Num = TBigNum<N>>
using TDSTU9041PrjEdCFpPoint = TEdCGroupPrjPoint<N, Num>;
template <unsigned N, class Num = TBigNum<N>>
using TFpDSTU9041EllipticCurveEquationE = TEdCGroupCurve<N, Num, true>;

template <unsigned N>
using TDSTU9041Group = IAdditiveGroup<N, TDSTU9041AffineEdCFpPoint<N>>;
