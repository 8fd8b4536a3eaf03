#pragma once
// Bodies of the RFC 7748 parameters, party and public key; included by xdh_<N>.cpp.
#include "common/status.h"
#include "common/wipe.h"
#include "edwards/edbytes.h"
#include "edwards/field25519.h"
#include "edwards/field448.h"
#include "edwards/xdh.h"
#include "rng/irng.h"

#include <cstring>
#include <new>
#include <type_traits>

namespace xdhdetail {

template <unsigned N>
struct Constants;
template <>
struct Constants<255> {
    using Reducer = TGMersenneReducer<255, 0, 19>;
    static constexpr uint32_t a24 = 121665; // (A - 2) / 4
};
template <>
struct Constants<448> {
    using Reducer = TGMersenneReducer<448, 0, 0>;
    static constexpr uint32_t a24 = 39081;
};

// (x2 : z2) = k*P from P's reduced u = x1, every bit of k read, masked swaps.
template <unsigned N>
void ladderXZ(const IField<N>& f, const TBigNum<N>& x1, const uint8_t* k, uint32_t kLen, TBigNum<N>& x2,
              TBigNum<N>& z2)
{
    using Fe = TBigNum<N>;
    constexpr unsigned W = Fe::kWords;
    // The fast fields run the ladder on their limbs.
    using Fast = std::conditional_t<N == 255, CFastField25519, CFastField448>;
    if (const auto* fast = dynamic_cast<const Fast*>(&f)) {
        std::memset(&x2, 0, sizeof(x2));
        std::memset(&z2, 0, sizeof(z2));
        fast->Ladder(x1.words, k, kLen, Constants<N>::a24, x2.words, z2.words);
        return;
    }
    Fe x3, z3, A, AA, B, BB, E, C, D, DA, CB, t;
    std::memset(&x2, 0, sizeof(x2));
    std::memset(&z2, 0, sizeof(z2));
    std::memset(&z3, 0, sizeof(z3));
    x2.words[0] = 1;
    z3.words[0] = 1;
    x3 = x1;
    uint32_t swap = 0;
    for (int i = int(8 * kLen) - 1; i >= 0; --i) {
        const uint32_t bit = (k[i / 8] >> (i % 8)) & 1;
        swap ^= bit;
        const uint32_t mask = 0u - swap;
        edw::maskedSwap<W>(x2.words, x3.words, mask);
        edw::maskedSwap<W>(z2.words, z3.words, mask);
        swap = bit;
        f.Add(x2.words, z2.words, A.words);
        f.Sqr(A.words, AA.words);
        f.Sub(x2.words, z2.words, B.words);
        f.Sqr(B.words, BB.words);
        f.Sub(AA.words, BB.words, E.words);
        f.Add(x3.words, z3.words, C.words);
        f.Sub(x3.words, z3.words, D.words);
        f.Mul(D.words, A.words, DA.words);
        f.Mul(C.words, B.words, CB.words);
        f.Add(DA.words, CB.words, t.words);
        f.Sqr(t.words, x3.words);
        f.Sub(DA.words, CB.words, t.words);
        f.Sqr(t.words, t.words);
        f.Mul(x1.words, t.words, z3.words);
        f.Mul(AA.words, BB.words, x2.words);
        f.MulWord(E.words, Constants<N>::a24, t.words);
        f.AddInPlace(AA.words, t.words);
        f.Mul(E.words, t.words, z2.words);
    }
    const uint32_t mask = 0u - swap;
    edw::maskedSwap<W>(x2.words, x3.words, mask);
    edw::maskedSwap<W>(z2.words, z3.words, mask);
    secureWipeObject(x3);
    secureWipeObject(z3);
    secureWipeObject(AA);
    secureWipeObject(BB);
    secureWipeObject(E);
    secureWipeObject(DA);
    secureWipeObject(CB);
    secureWipeObject(t);
}

} // namespace xdhdetail

// ---------------------------------------------------------------- parameters

template <unsigned N>
TRFC7748Params<N>::TRFC7748Params(uint8_t precompute, uint32_t parallelType)
    : m_precompute(precompute), m_parallelType(parallelType)
{
    using C = xdhdetail::Constants<N>;
    const SMCRFC7748CommonSystemParams& row = Row();
    const Fe p = edw::fromHex<N>(row.p);
    m_order = edw::fromHex<N>(row.n);
    if constexpr (N == 255)
        m_field = CFastField25519::create();
    else if constexpr (N == 448)
        m_field = CFastField448::create();
    else if (createFpField<N, typename C::Reducer>(p.words, m_field) != SC_OK)
        m_field.reset();
    if (!m_field)
        return;
    if (edw::builtInOrderField<N>(m_order, m_orderField) != SC_OK)
        return;
    m_curve.reset(new (std::nothrow) TFpMontgomeryCurveEquation<N>(m_field.get(), m_orderField.get()));
    if (!m_curve)
        return;
    m_base.X = edw::fromHex<N>(row.u);
    m_base.Y = edw::fromHex<N>(row.v);
    m_base.form = 4;
    // Precompute is a flag; with it set the group is still the plain one: a comb needs complete
    // projective additions, which the x-only arithmetic has not, and the ladder is the
    // base-point product here.
    if (precompute > 1 || (parallelType != GROUP_SERIAL && parallelType != GROUP_TWO_THREADS &&
                           parallelType != GROUP_THREADS))
        return;
    using GroupCurve = TMCGroupCurve<N>;
    m_groupCurve.reset(new (std::nothrow) GroupCurve(m_curve.get(), m_field.get(), m_orderField.get()));
    if (!m_groupCurve)
        return;
    using Pt = TRFC7748GroupPoint<N>;
    using Sum = TRFC7748GroupSum<N>;
    if (parallelType == GROUP_SERIAL)
        m_group.reset(new (std::nothrow) TAdditiveGroup<N, Pt, Sum, GroupCurve>(m_base, m_order, m_groupCurve,
                                                                              row.cofactor));
    else
        m_group.reset(new (std::nothrow) TAdditiveGroupMx<N, Pt, Sum, GroupCurve>(m_base, m_order, m_groupCurve,
                                                                                row.cofactor));
}

template <unsigned N>
int TRFC7748Params<N>::GenerateBasePoint(IRNG* rng)
{
    if (!ok())
        return SC_NOT_READY;
    TRFC7748GroupPoint<N> P;
    const int rc = m_group->GenerateRandomPoint(rng, &m_order, &P);
    if (rc != SC_OK)
        return rc;
    m_base = P;
    return SC_OK;
}

template <unsigned N>
void TRFC7748Params<N>::decodeU(const uint8_t* u, Fe& out) const
{
    edw::loadLE(out, u, kBytes);
    if (N == 255)
        out.words[7] &= 0x7FFFFFFFu;
    const Fe* p = reinterpret_cast<const Fe*>(m_field->GetModulus());
    if (Fe::Compare(&out, p) >= 0)
        Fe::SubInPlace(&out, p);
}

template <unsigned N>
bool TRFC7748Params<N>::ladder(const Fe& x1, const uint8_t* k, uint32_t kLen, Fe& out) const
{
    using Fast = std::conditional_t<N == 255, CFastField25519, CFastField448>;
    if (const auto* fast = dynamic_cast<const Fast*>(m_field.get())) {
        std::memset(&out, 0, sizeof(out));
        fast->LadderU(x1.words, k, kLen, xdhdetail::Constants<N>::a24, out.words);
        return !Fe::IsZero(&out);
    }
    Fe x2, z2, e, zi;
    xdhdetail::ladderXZ<N>(*m_field, x1, k, kLen, x2, z2);
    // 1/z2 by the fixed exponent p - 2: no timing that depends on the secret.
    e = *reinterpret_cast<const Fe*>(m_field->GetModulus());
    Fe::SubWordInPlace(&e, 2);
    m_field->Pow(z2.words, &e, zi.words);
    m_field->Mul(x2.words, zi.words, out.words);
    secureWipeObject(x2);
    secureWipeObject(z2);
    secureWipeObject(zi);
    return !Fe::IsZero(&out);
}

template <unsigned N>
void TRFC7748Params<N>::curveRhs(const Fe& u, Fe& w) const
{
    Fe t;
    m_field->AddWord(u.words, GetA(), t.words);   // u + A
    m_field->Mul(u.words, t.words, w.words);      // u^2 + A*u
    m_field->AddWordInPlace(1, w.words);
    m_field->Mul(u.words, w.words, w.words);      // u^3 + A*u^2 + u
}

template <unsigned N>
bool TRFC7748Params<N>::onCurve(const Fe& u) const
{
    Fe w;
    curveRhs(u, w);
    return m_field->LegendreSymbol(w.words) != -1;
}

template <unsigned N>
bool TRFC7748Params<N>::belowP(const uint8_t* u) const
{
    Fe v;
    edw::loadLE(v, u, kBytes);
    if (N == 255)
        v.words[7] &= 0x7FFFFFFFu;
    return Fe::Compare(&v, reinterpret_cast<const Fe*>(m_field->GetModulus())) < 0;
}

template <unsigned N>
bool TRFC7748Params<N>::smallOrder(const Fe& u) const
{
    // The u of every point whose order divides the cofactor, on the curve or its twist:
    // 0 (order 2), 1 and p - 1 (order 4), and on Curve25519 the two of order 8.
    static const char* const k25519[] = {
        "B8495F16056286FDB1329CEB8D09DA6AC49FF1FAE35616AEB8413B7C7AEBE0",
        "57119FD0DD4E22D8868E1C58C45C44045BEF839C55B1D0B1248C50A3BC959C5F" };
    Fe one {}, minusOne = *reinterpret_cast<const Fe*>(m_field->GetModulus());
    one.words[0] = 1;
    Fe::SubWordInPlace(&minusOne, 1);
    if (Fe::IsZero(&u) || Fe::Compare(&u, &one) == 0 || Fe::Compare(&u, &minusOne) == 0)
        return true;
    if constexpr (N == 255) {
        for (const char* hex : k25519) {
            const Fe e = edw::fromHex<N>(hex);
            if (Fe::Compare(&u, &e) == 0)
                return true;
        }
    }
    return false;
}

template <unsigned N>
bool TRFC7748Params<N>::hasOrderN(const Fe& u) const
{
    if (Fe::IsZero(&u))
        return false; // the point of order two
    uint8_t n[kBytes];
    edw::storeLE(m_order, n, kBytes);
    Fe x2, z2;
    xdhdetail::ladderXZ<N>(*m_field, u, n, kBytes, x2, z2);
    return Fe::IsZero(&z2);
}

// ---------------------------------------------------------------- public key

template <unsigned N>
int TEdCKASDH1PublicKey<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
void TEdCKASDH1PublicKey<N>::setKey(const uint8_t* u)
{
    std::memcpy(m_u, u, L);
    m_keySet = true;
}

template <unsigned N>
int TEdCKASDH1PublicKey<N>::Load(const uint8_t* data, uint32_t length, uint8_t validate, uint8_t prefixed)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    m_keySet = false;
    if (prefixed == 1) {
        if (length != 2 * L + 1 || data[0] != 4)
            return SC_BAD_ENCODING;
        ++data;
        --length;
    }
    if (length != L && length != 2 * L)
        return SC_BAD_LENGTH;
    const IField<N>& f = *m_params->GetField();
    // Validation is what the standard's checks cost: u in range, on the curve (every load
    // refuses the twist), not of small order. No product by n: with the clamped scalar a
    // small-order component of the peer's point does not reach the secret.
    if (validate == 1 && !m_params->belowP(data))
        return SC_BAD_POINT;
    typename Params::Fe u;
    m_params->decodeU(data, u);
    if (!m_params->onCurve(u))
        return SC_NO_ROOT;
    if (length == 2 * L) {
        // v given beside u: v^2 = u^3 + A*u^2 + u.
        typename Params::Fe v, w, t;
        edw::loadLE(v, data + L, L);
        if (Params::Fe::Compare(&v, reinterpret_cast<const typename Params::Fe*>(f.GetModulus())) >= 0)
            return SC_NO_ROOT;
        m_params->curveRhs(u, w);
        f.Sqr(v.words, t.words);
        if (Params::Fe::Compare(&t, &w) != 0)
            return SC_NO_ROOT;
    }
    if (validate == 1 && m_params->smallOrder(u))
        return SC_BAD_POINT;
    setKey(data);
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1PublicKey<N>::Save(uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (format > 3)
        return SC_BAD_FORMAT;
    if (!m_keySet)
        return SC_NOT_READY;
    if (format > 1)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr || *length < L) {
        const bool nullOut = out == nullptr;
        *length = L;
        return nullOut && format == 1 ? SC_NULL_ARG : SC_BAD_LENGTH;
    }
    std::memcpy(out, m_u, L);
    *length = L;
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1PublicKey<N>::Clone(IKASPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    auto* c = new TEdCKASDH1PublicKey<N>(m_algId, m_params);
    *out = c;
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet)
        c->setKey(m_u);
    return SC_OK;
}

// ---------------------------------------------------------------- party

template <unsigned N>
TEdCKASDH1Initiator<N>::~TEdCKASDH1Initiator()
{
    secureWipe(m_scalar, sizeof(m_scalar));
    wipeShared();
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
void TEdCKASDH1Initiator<N>::clamp()
{
    if (N == 255) {
        m_scalar[0] &= 0xF8;
        m_scalar[31] &= 0x7F;
        m_scalar[31] |= 0x40;
    } else {
        m_scalar[0] &= 0xFC;
        m_scalar[55] |= 0x80;
    }
}

template <unsigned N>
void TEdCKASDH1Initiator<N>::wipeShared()
{
    secureWipe(m_shared, sizeof(m_shared));
    m_sharedSet = false;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::Load(const uint8_t* data, uint32_t length, uint8_t)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    // A scalar shorter than the RFC 7748 length is refused, not zero-extended.
    if (length > kMaxLoad || length < L)
        return SC_BAD_LENGTH;
    secureWipe(m_scalar, sizeof(m_scalar));
    std::memcpy(m_scalar, data, L);
    clamp();
    m_keySet = true;
    wipeShared();
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::Save(uint8_t* out, uint32_t* length) const
{
    return edw::saveFixed(m_scalar, L, m_keySet, out, length);
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::Generate()
{
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    uint8_t k[L];
    const int rc = m_rng->Generate(k, L);
    if (rc != SC_OK) {
        secureWipe(k, sizeof(k));
        return rc;
    }
    std::memcpy(m_scalar, k, L);
    secureWipe(k, sizeof(k));
    clamp();
    m_keySet = true;
    wipeShared();
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::CreatePublicKey(IKASPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TEdCKASDH1PublicKey<N>(m_algId, m_params);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::GetPublicKey(IKASPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (!m_keySet)
        return SC_NOT_READY;
    auto* key = new TEdCKASDH1PublicKey<N>(m_algId, m_params);
    if (key == nullptr)
        return SC_ALLOC_FAILED;
    Fe base, u;
    std::memset(&base, 0, sizeof(base));
    base.words[0] = m_params->GetBaseU();
    m_params->ladder(base, m_scalar, L, u);
    uint8_t bytes[L];
    edw::storeLE(u, bytes, L);
    key->setKey(bytes);
    *out = key;
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::ComputeKeyEx(IKASPrivateKey*, IKASPublicKey*, IKASPublicKey*, IKASPublicKey*)
{
    wipeShared();
    return SC_NOT_PROVIDED;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::ComputeKey(IKASPublicKey* peer)
{
    // Every computation first forgets the previous secret, so no refusal leaves it readable.
    wipeShared();
    if (peer == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    // Only a key of this very kind: the bytes of another object (an X448 or a Weierstrass
    // key) would be a u that no loader of ours has checked.
    const auto* key = dynamic_cast<const TEdCKASDH1PublicKey<N>*>(peer);
    if (key == nullptr)
        return SC_MISMATCH;
    const uint8_t* peerU = key->loadedU();
    if (peerU == nullptr)
        return SC_NOT_READY;
    Fe x1, u;
    m_params->decodeU(peerU, x1);
    if (!m_params->ladder(x1, m_scalar, L, u)) {
        secureWipeObject(u);
        return SC_INFINITY; // a peer point of small order: the secret would be all zero
    }
    edw::storeLE(u, m_shared, L);
    secureWipeObject(u);
    m_sharedSet = true;
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const
{
    const bool known = format == 0 || (N == 448 && format <= 3);
    if (!known)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    const uint32_t need = format == 2 ? 2 * L : L;
    if (out == nullptr) {
        *length = need;
        return format == 0 ? SC_NULL_ARG : SC_BAD_LENGTH;
    }
    if (*length < need) {
        *length = need;
        return SC_BAD_LENGTH;
    }
    if (!m_sharedSet)
        return SC_NOT_READY;
    std::memcpy(out, m_shared, L);
    if (format == 2) {
        std::memset(out + L, 0, L);
        out[L] = 1; // the ladder gives no v; the stored value is 1
    }
    *length = need;
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::CreatePrivateKey(IKASPrivateKey** out)
{
    if (out != nullptr)
        *out = nullptr;
    return SC_NOT_PROVIDED;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::SetParam(uint32_t type, const uint8_t* data, uint32_t, uint32_t format)
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    if (format != 0)
        return SC_BAD_FORMAT;
    return SC_NOT_SUPPORTED; // the base point is fixed by the curve
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (format != 0)
        return SC_BAD_ENCODING;
    if (length == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr || *length < L) {
        *length = L;
        return SC_BAD_LENGTH;
    }
    std::memset(out, 0, L);
    out[0] = uint8_t(m_params->GetBaseU());
    *length = L;
    return SC_OK;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::GenerateParam(uint32_t type)
{
    return type != 0 ? SC_BAD_PARAM_TYPE : SC_NOT_SUPPORTED;
}

template <unsigned N>
int TEdCKASDH1Initiator<N>::Clone(IKASPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TEdCKASDH1Initiator<N>(m_algId, m_rng, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet) {
        std::memcpy(c->m_scalar, m_scalar, L);
        c->m_keySet = true;
    }
    *out = c;
    return SC_OK;
}

// The RFC 7748 function over one parameter set per process.
template <unsigned N>
bool xdhFunction(const uint8_t* scalar, const uint8_t* u, uint8_t* out)
{
    using P = TRFC7748Params<N>;
    static const P* params = new P();
    constexpr uint32_t L = P::kBytes;
    uint8_t k[L];
    std::memcpy(k, scalar, L);
    if (N == 255) {
        k[0] &= 0xF8;
        k[31] &= 0x7F;
        k[31] |= 0x40;
    } else {
        k[0] &= 0xFC;
        k[55] |= 0x80;
    }
    typename P::Fe x1, r;
    params->decodeU(u, x1);
    const bool ok = params->ladder(x1, k, L, r);
    edw::storeLE(r, out, L);
    secureWipe(k, sizeof(k));
    secureWipeObject(r);
    return ok;
}
