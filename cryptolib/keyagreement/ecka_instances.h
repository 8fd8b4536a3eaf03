/*
 * Keeps the bodies of createKasParty from being compiled again in each source that includes this
 * header. A size list calls a one-argument macro per size, which expands that kind's template
 * arguments into an extern template declaration. The instantiating macro takes the same argument
 * lists, so declaration and definition name the same specialization; a declared size that is
 * instantiated nowhere fails at link time when used.
 */
#pragma once
// The party instances the factories build: one createKasParty per curve kind and size,
// instantiated in the ecka_inst_*.cpp files.
//
//   binary        TBigPoly<m>, IECSystemParams      m = 163 167 173 179 191 233 257 283
//                                                       307 367 409 431 571
//   prime, a = -3 TBigNum<N>, IECSystemParams       N = 160 192 224 256 320 384 512 521
//   brainpool r   TBigNum<N>, IECBrSystemParams     N = 160 192 224 256 320 384 512
//   Koblitz       TBigNum<N>, IKCSystemParams       N = 192 225 256 (secp224k1 at 225)
#include "ec/params/ecsysparams.h"
#include "keyagreement/ecka_party.h"

#define ORVANE_KAS_F2M_SIZES(X) X(163) X(167) X(173) X(179) X(191) X(233) X(257) X(283) X(307) X(367) X(409) X(431) X(571)
#define ORVANE_KAS_FP_SIZES(X) X(160) X(192) X(224) X(256) X(320) X(384) X(512) X(521)
#define ORVANE_KAS_BR_SIZES(X) X(160) X(192) X(224) X(256) X(320) X(384) X(512)
// The size sets the coordinate length, (N + 7) / 8 bytes: 225 gives 29, where 224 would give 28.
#define ORVANE_KAS_KC_SIZES(X) X(192) X(225) X(256)

// The order must match createKasParty's template parameters. The expanded commas are harmless
// inside <ARGS>, but another function-like macro taking ARGS would see several arguments.
#define ORVANE_KAS_F2M_ARGS(m) m, TBigPoly<m>, IECSystemParams<m, TBigPoly<m>>, IEllipticCurveEquation<m, TBigPoly<m>>
#define ORVANE_KAS_FP_ARGS(n) n, TBigNum<n>, IECSystemParams<n, TBigNum<n>>, IEllipticCurveEquation<n, TBigNum<n>>
#define ORVANE_KAS_BR_ARGS(n) n, TBigNum<n>, IECBrSystemParams<n>, IEllipticCurveEquation<n, TBigNum<n>>
#define ORVANE_KAS_KC_ARGS(n) n, TBigNum<n>, IKCSystemParams<n>, IKoblitzCurveEquation<n>

#define ORVANE_KAS_DECLARE(ARGS)                                                                                   \
    extern template IKASPrivateKey* createKasParty<ARGS>(uint8_t, AlgId, IRNG*,                                     \
                                                         std::shared_ptr<typename TKasArgs<ARGS>::Params>, bool*);
#define ORVANE_KAS_INSTANTIATE(ARGS)                                                                               \
    template IKASPrivateKey* createKasParty<ARGS>(uint8_t, AlgId, IRNG*,                                            \
                                                  std::shared_ptr<typename TKasArgs<ARGS>::Params>, bool*);

// Picks the third argument out of a list, so the macros can spell the shared_ptr type from ARGS
// alone.
template <unsigned N, class Num, class P, class C>
struct TKasArgs {
    using Params = P;
};

#define ORVANE_KAS_DECLARE_F2M(m) ORVANE_KAS_DECLARE(ORVANE_KAS_F2M_ARGS(m))
#define ORVANE_KAS_DECLARE_FP(n) ORVANE_KAS_DECLARE(ORVANE_KAS_FP_ARGS(n))
#define ORVANE_KAS_DECLARE_BR(n) ORVANE_KAS_DECLARE(ORVANE_KAS_BR_ARGS(n))
#define ORVANE_KAS_DECLARE_KC(n) ORVANE_KAS_DECLARE(ORVANE_KAS_KC_ARGS(n))

// Expanded only here, after TKasArgs is defined.
ORVANE_KAS_F2M_SIZES(ORVANE_KAS_DECLARE_F2M)
ORVANE_KAS_FP_SIZES(ORVANE_KAS_DECLARE_FP)
ORVANE_KAS_BR_SIZES(ORVANE_KAS_DECLARE_BR)
ORVANE_KAS_KC_SIZES(ORVANE_KAS_DECLARE_KC)
