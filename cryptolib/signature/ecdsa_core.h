#pragma once
// The arithmetic of ECDSA (FIPS 186-4, SEC 1) and EC-GDSA (BSI TR-03111, TeleTrusT) over one
// curve group: the hash integer, private-key range, public-key validation, sign and verify.
// The key classes hold their parameters; this layer needs only the order field GF(n), the
// point group and the curve, so it is tested on any group before parameter sets exist.
//
// Hash strings are little-endian integers (callers reverse a big-endian digest). Both
// schemes use the leftmost bitlen(n) bits of the digest, as the standards say, and reduce
// that value modulo n. ECDSA takes digests of any length; EC-GDSA keeps its interface's
// limit of 8 * ceil(N/32) bytes.
#include "bigint/tbignum.h"
#include "common/status.h"
#include "ec/ecgroup.h"
#include "field/ifield.h"
#include "field/secret_inverse.h"
#include "rng/irng.h"

#include <cstdint>

enum class ECScheme { ECDSA, ECGDSA };

template <unsigned N, class Affine, class Curve>
struct TECDomain {
    using Scalar = TBigNum<N>;
    const IField<N>* orderField;
    const IAdditiveGroup<N, Affine>* group;
    const Curve* curve;

    const Scalar& order() const { return *reinterpret_cast<const Scalar*>(orderField->GetModulus()); }
};

namespace ecsig_detail {

template <unsigned N>
void wipe(TBigNum<N>& v)
{
    volatile uint32_t* p = v.words;
    for (unsigned i = 0; i < TBigNum<N>::kStorageWords; ++i)
        p[i] = 0;
}

// 1 <= v <= n - 1, in time independent of v: it checks private keys as well as signatures.
template <unsigned N>
bool inRange(const TBigNum<N>& v, const TBigNum<N>& n)
{
    constexpr unsigned W = TBigNum<N>::kWords;
    const bool nonZero = !mpw::isZeroSecret<W>(v.words), below = mpw::lessSecret<W>(v.words, n.words);
    return nonZero & below;
}

} // namespace ecsig_detail

// The longest hash string EC-GDSA accepts: twice the word-rounded size of n.
template <unsigned N>
constexpr uint32_t ecMaxHashBytes()
{
    return 8 * ((N + 31) / 32);
}

// The longest hash string a scheme accepts (ECDSA: any).
template <ECScheme S, unsigned N>
constexpr uint32_t ecHashLimit()
{
    return S == ECScheme::ECDSA ? UINT32_MAX : ecMaxHashBytes<N>();
}

// e = (leftmost b bits of H) mod n, b = bitlen(n), H the hash string as a little-endian
// integer. SC_NULL_ARG, SC_BAD_LENGTH above maxLen.
template <unsigned N>
int ecHashInteger(const IField<N>& fn, const uint8_t* hash, uint32_t len, TBigNum<N>& e,
                  uint32_t maxLen = ecMaxHashBytes<N>())
{
    using Num = TBigNum<N>;
    if (hash == nullptr)
        return SC_NULL_ARG;
    if (len > maxLen)
        return SC_BAD_LENGTH;
    const uint32_t b = uint32_t(fn.GetBitLength());
    if (8ull * len <= b) {
        Num::FromBytes(&e, hash, len);
    } else {
        const uint32_t c = (b + 7) / 8;
        Num::FromBytes(&e, hash + (len - c), c);
        if (8 * c != b)
            Num::ShiftRight(&e, 8 * c - b, &e);
    }
    // e < 2^b <= 2n: one subtraction reduces it (public value, so the branch is fine).
    const Num* n = reinterpret_cast<const Num*>(fn.GetModulus());
    if (Num::Compare(&e, n) >= 0)
        Num::SubInPlace(&e, n);
    return SC_OK;
}

// a^-1 mod n for a secret a (0 gives 0), by Fermat (invertSecret): IField::Inverse, a
// binary Euclid, follows the bits of its input and serves public values only.
template <unsigned N>
void ecSecretInverse(const IField<N>& F, const TBigNum<N>& a, TBigNum<N>& out)
{
    invertSecret<N>(F, a.words, out.words);
}

// 1 <= d <= n - 1.
template <unsigned N, class Affine, class Curve>
bool ecPrivateKeyValid(const TECDomain<N, Affine, Curve>& dom, const TBigNum<N>& d)
{
    return ecsig_detail::inRange(d, dom.order());
}

// Draws before Sign gives up: a sound generator needs a second draw with probability about
// 2^-b, so reaching the bound means the generator or the parameters are broken.
constexpr unsigned kECSignMaxDraws = 64;

// (r, s) over the hash with private key d (1 <= d <= n - 1). Nonces come from the order
// field's rejection sampling (uniform in [0, n)); a generator failure is returned as it is.
template <ECScheme S, unsigned N, class Affine, class Curve>
int ecSign(const TECDomain<N, Affine, Curve>& dom, IRNG* rng, const TBigNum<N>& d, const uint8_t* hash,
           uint32_t len, TBigNum<N>& r, TBigNum<N>& s)
{
    using Num = TBigNum<N>;
    if (rng == nullptr)
        return SC_BAD_SEQUENCE;
    if (!ecPrivateKeyValid(dom, d))
        return SC_BAD_KEY;
    Num e;
    int rc = ecHashInteger<N>(*dom.orderField, hash, len, e, ecHashLimit<S, N>());
    if (rc != SC_OK)
        return rc;
    const IField<N>& F = *dom.orderField;
    Num k, t;
    Affine R;
    rc = SC_REJECTED;
    for (unsigned draw = 0; draw < kECSignMaxDraws; ++draw) {
        const int drc = F.Random(rng, k.words);
        if (drc != SC_OK) {
            rc = drc;
            break;
        }
        if (mpw::isZeroSecret<Num::kWords>(k.words))
            continue;
        dom.group->MulBase(k, R);
        dom.curve->XModOrder(&R, &r);
        if (Num::IsZero(&r))
            continue;
        if constexpr (S == ECScheme::ECDSA) {
            // s = k^-1 (e + d r)
            ecSecretInverse(F, k, t);
            F.Mul(r.words, d.words, s.words);
            F.AddInPlace(e.words, s.words);
            F.Mul(s.words, t.words, s.words);
        } else {
            // s = (k r - e) d
            F.Mul(k.words, r.words, t.words);
            F.SubInPlace(e.words, t.words);
            F.Mul(t.words, d.words, s.words);
        }
        if (!Num::IsZero(&s)) {
            rc = SC_OK;
            break;
        }
    }
    ecsig_detail::wipe(k);
    ecsig_detail::wipe(t);
    if (rc != SC_OK) {
        Num::Clear(&r);
        Num::Clear(&s);
    }
    return rc;
}

// SC_OK for a valid signature, SC_MISMATCH for one that fails the equation, SC_BAD_LENGTH
// for r or s outside [1, n - 1] or an overlong hash. Q must have been validated.
template <ECScheme S, unsigned N, class Affine, class Curve>
int ecVerify(const TECDomain<N, Affine, Curve>& dom, const Affine& Q, const uint8_t* hash, uint32_t len,
             const TBigNum<N>& r, const TBigNum<N>& s)
{
    using Num = TBigNum<N>;
    Num e;
    int rc = ecHashInteger<N>(*dom.orderField, hash, len, e, ecHashLimit<S, N>());
    if (rc != SC_OK)
        return rc;
    const Num& n = dom.order();
    if (!ecsig_detail::inRange(r, n) || !ecsig_detail::inRange(s, n))
        return SC_BAD_LENGTH;
    const IField<N>& F = *dom.orderField;
    Num w, u1, u2;
    if constexpr (S == ECScheme::ECDSA) {
        // u1 = e s^-1, u2 = r s^-1
        F.Inverse(s.words, w.words);
        F.Mul(e.words, w.words, u1.words);
        F.Mul(r.words, w.words, u2.words);
    } else {
        // u1 = e r^-1, u2 = s r^-1
        F.Inverse(r.words, w.words);
        F.Mul(e.words, w.words, u1.words);
        F.Mul(s.words, w.words, u2.words);
    }
    // u1 G + u2 Q in one joint pass (public scalars): on one thread it costs less than the
    // two products side by side, the variable-base one by the constant-time ladder.
    Affine P;
    dom.group->MulAdd(u1, *dom.group->GetBasePoint(), u2, Q, P);
    if (P.IsZero())
        return SC_MISMATCH;
    Num v;
    dom.curve->XModOrder(&P, &v);
    return Num::Compare(&v, &r) == 0 ? SC_OK : SC_MISMATCH;
}

// The public key: Q = d G (ECDSA) or Q = d^-1 G (EC-GDSA).
template <ECScheme S, unsigned N, class Affine, class Curve>
int ecPublicKey(const TECDomain<N, Affine, Curve>& dom, const TBigNum<N>& d, Affine& Q)
{
    if (!ecPrivateKeyValid(dom, d))
        return SC_BAD_KEY;
    if constexpr (S == ECScheme::ECDSA) {
        dom.group->MulBase(d, Q);
    } else {
        TBigNum<N> t;
        ecSecretInverse(*dom.orderField, d, t);
        dom.group->MulBase(t, Q);
        ecsig_detail::wipe(t);
    }
    return SC_OK;
}
