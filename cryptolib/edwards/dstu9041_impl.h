#pragma once
// Bodies of the DSTU 9041 parameter sets, encryptor and decryptor; included by
// dstu9041_<N>.cpp.
#include "common/status.h"
#include "common/wipe.h"
#include "edwards/dstu9041.h"
#include "rng/irng.h"

#include <cstring>
#include <new>

namespace dstu9041detail {

template <unsigned N>
int makeField(uint32_t c, const uint32_t* p, std::unique_ptr<IField<N>>& out)
{
    if constexpr (N == 256) {
        switch (c) {
        case 435: return createFpField<N, TGMersenneReducer<N, 1, 435>>(p, out);
        case 587: return createFpField<N, TGMersenneReducer<N, 1, 587>>(p, out);
        case 923: return createFpField<N, TGMersenneReducer<N, 1, 923>>(p, out);
        case 1299: return createFpField<N, TGMersenneReducer<N, 1, 1299>>(p, out);
        case 1539: return createFpField<N, TGMersenneReducer<N, 1, 1539>>(p, out);
        default: break;
        }
    }
    if constexpr (N == 384) {
        switch (c) {
        case 2147: return createFpField<N, TGMersenneReducer<N, 1, 2147>>(p, out);
        case 3819: return createFpField<N, TGMersenneReducer<N, 1, 3819>>(p, out);
        case 4283: return createFpField<N, TGMersenneReducer<N, 1, 4283>>(p, out);
        case 7275: return createFpField<N, TGMersenneReducer<N, 1, 7275>>(p, out);
        case 7467: return createFpField<N, TGMersenneReducer<N, 1, 7467>>(p, out);
        default: break;
        }
    }
    if constexpr (N == 512) {
        switch (c) {
        case 875: return createFpField<N, TGMersenneReducer<N, 1, 875>>(p, out);
        case 1827: return createFpField<N, TGMersenneReducer<N, 1, 1827>>(p, out);
        case 3459: return createFpField<N, TGMersenneReducer<N, 1, 3459>>(p, out);
        case 4475: return createFpField<N, TGMersenneReducer<N, 1, 4475>>(p, out);
        case 6579: return createFpField<N, TGMersenneReducer<N, 1, 6579>>(p, out);
        default: break;
        }
    }
    if constexpr (N == 768) {
        switch (c) {
        case 9659: return createFpField<N, TGMersenneReducer<N, 1, 9659>>(p, out);
        case 10923: return createFpField<N, TGMersenneReducer<N, 1, 10923>>(p, out);
        case 12963: return createFpField<N, TGMersenneReducer<N, 1, 12963>>(p, out);
        case 15963: return createFpField<N, TGMersenneReducer<N, 1, 15963>>(p, out);
        case 22467: return createFpField<N, TGMersenneReducer<N, 1, 22467>>(p, out);
        default: break;
        }
    }
    return SC_UNSUPPORTED;
}

// Big-endian bytes <-> element (L bytes).
template <unsigned N>
void loadBE(TBigNum<N>& v, const uint8_t* in, uint32_t len)
{
    uint8_t le[N / 8];
    for (uint32_t i = 0; i < len; ++i)
        le[i] = in[len - 1 - i];
    edw::loadLE(v, le, len);
}
template <unsigned N>
void storeBE(const TBigNum<N>& v, uint8_t* out, uint32_t len)
{
    edw::storeLE(v, out, len);
    for (uint32_t i = 0; i < len / 2; ++i) {
        const uint8_t t = out[i];
        out[i] = out[len - 1 - i];
        out[len - 1 - i] = t;
    }
}

} // namespace dstu9041detail

// ---------------------------------------------------------------- parameters

template <unsigned N>
TDSTU9041Params<N>::TDSTU9041Params(uint32_t set, uint8_t precompute, uint32_t parallelType)
    : m_set(set), m_precompute(precompute), m_parallelType(parallelType)
{
    if (set >= 20 || kDSTU9041Rows[set].bits != N)
        return;
    const SDSTU9041Row& row = kDSTU9041Rows[set];
    Fe p;
    std::memset(&p, 0, sizeof(p));
    for (unsigned i = 0; i < Fe::kValueWords; ++i)
        p.words[i] = 0xFFFFFFFFu;
    Fe::SubWordInPlace(&p, row.c - 1); // 2^N - c
    if (dstu9041detail::makeField<N>(row.c, p.words, m_field) != SC_OK)
        return;
    m_order = edw::fromHex<N>(row.n);
    if (edw::builtInOrderField<N>(m_order, m_orderField) != SC_OK)
        return;
    Fe d;
    std::memset(&d, 0, sizeof(d));
    d.words[0] = row.d;
    m_base.X = edw::fromHex<N>(row.gy);
    m_base.Y = edw::fromHex<N>(row.gx);
    m_base.form = 4;
    m_curve.reset(new (std::nothrow) Curve(m_field.get(), 2, d));
    if (!m_curve)
        return;
    using GroupCurve = TFpDSTU9041EllipticCurveEquationE<N>;
    m_groupCurve.reset(new (std::nothrow) GroupCurve(m_curve.get(), m_field.get(), m_orderField.get()));
    if (!m_groupCurve)
        return;
    m_group.reset(createAdditiveGroup<N, TDSTU9041AffineEdCFpPoint<N>, TDSTU9041PrjEdCFpPoint<N>, GroupCurve,
                                      SEdCDSTU9041CommonSystemParams>(m_base, m_order, m_groupCurve, 4, precompute, &row,
                                                                      int(parallelType)));
}

template <unsigned N>
int TDSTU9041Params<N>::GenerateBasePoint(IRNG* rng)
{
    if (!ok())
        return SC_NOT_READY;
    TDSTU9041AffineEdCFpPoint<N> P;
    const int rc = m_group->GenerateRandomPoint(rng, &m_order, &P);
    if (rc != SC_OK)
        return rc;
    m_base = P;
    return SC_OK;
}

template <unsigned N>
void TDSTU9041Params<N>::MulBase(const uint8_t* k, Aff& R) const
{
    Fe kv;
    std::memset(&kv, 0, sizeof(kv));
    edw::loadLE(kv, k, L);
    TDSTU9041AffineEdCFpPoint<N> out;
    m_group->MulBase(kv, out);
    R.x = out.X;
    R.y = out.Y;
    secureWipeObject(kv);
    out.Clear();
}

template <unsigned N>
void TDSTU9041Params<N>::Mul(const Aff& P, const uint8_t* k, uint32_t kLen, Aff& R) const
{
    Prj q;
    m_curve->fromAffine(P, q);
    m_curve->mul(q, k, kLen, q);
    m_curve->toAffine(q, R, true);
    secureWipeObject(q);
}

template <unsigned N>
void TDSTU9041Params<N>::ClearCofactorScalar(const uint8_t* d, uint8_t* out) const
{
    // j = -d * n^-1 = -d * n (mod 4), n odd; d' = d + j*n, at most N + 1 bits.
    const uint32_t j = (0u - uint32_t(d[0]) * m_order.words[0]) & 3;
    Fe dv, t;
    edw::loadLE(dv, d, L);
    std::memset(&t, 0, sizeof(t));
    Fe::MulWord(&t, &m_order, j);
    Fe::AddInPlace(&dv, &t);
    edw::storeLE(dv, out, L + 1);
    secureWipeObject(dv);
    secureWipeObject(t);
}

template <unsigned N>
bool TDSTU9041Params<N>::InSubgroup(const Aff& P) const
{
    if (Fe::IsZero(&P.x))
        return false; // the neutral element and the point of order two
    uint8_t n[L];
    edw::storeLE(m_order, n, L);
    Prj q;
    m_curve->fromAffine(P, q);
    m_curve->mul(q, n, L, q);
    return m_curve->isNeutral(q);
}

template <unsigned N>
bool TDSTU9041Params<N>::FromX(const Fe& x, Aff& P) const
{
    // Y^2 = (X^2 - 1) / (d X^2 - 2)
    const IField<N>& f = *m_field;
    Fe s, t, y;
    f.Sqr(x.words, s.words);
    f.MulWord(s.words, GetD(), t.words);
    f.SubWordInPlace(2, t.words);
    if (Fe::IsZero(&t))
        return false;
    f.SubWordInPlace(1, s.words);
    f.Inverse(t.words, t.words);
    f.Mul(s.words, t.words, s.words);
    if (!f.Sqrt(s.words, y.words))
        return false;
    P.x = y;
    P.y = x;
    return true;
}

// ---------------------------------------------------------------- encryptor

template <unsigned N>
int TDSTU9041Encryptor<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Encryptor<N>::Load(const uint8_t* data, uint32_t length, uint8_t, uint32_t format)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    m_keySet = false;
    const Params& P = *m_params;
    const auto& curve = *P.GetArithmetic();
    typename Params::Aff Q;
    Fe X, Y;
    int parity = -1; // the wanted parity of Y for a compressed form
    if (format == 1 && length == 2 * L + 1 && data[0] == 4) {
        edw::loadLE(X, data + 1, L);
        edw::loadLE(Y, data + 1 + L, L);
    } else if (format == 1 && length == L + 1 && (data[0] == 2 || data[0] == 3)) {
        edw::loadLE(X, data + 1, L);
        parity = data[0] - 2;
    } else if (format != 1 && length == 2 * L) {
        edw::loadLE(X, data, L);
        edw::loadLE(Y, data + L, L);
    } else if (format != 1 && length == L + 1) {
        Fe v;
        edw::loadLE(v, data, L + 1);
        parity = int(v.words[0] & 1);
        Fe::ShiftRight1(&X, &v);
    } else {
        return SC_BAD_LENGTH;
    }
    if (!curve.belowP(X))
        return SC_NO_ROOT;
    if (parity >= 0) {
        if (!P.FromX(X, Q))
            return SC_NO_ROOT;
        if (int(Q.x.words[0] & 1) != parity)
            P.GetField()->NegInPlace(Q.x.words);
    } else {
        if (!curve.belowP(Y))
            return SC_NO_ROOT;
        Q.x = Y;
        Q.y = X;
        if (!curve.onCurve(Q))
            return SC_NO_ROOT;
    }
    // Also without the check flag: a neutral or small-order key would make the KEK public.
    if (!P.InSubgroup(Q))
        return SC_BAD_POINT;
    setKey(Q);
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Encryptor<N>::Save(uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (format > 3)
        return SC_BAD_FORMAT;
    if (!m_keySet)
        return SC_NOT_READY;
    if (length == nullptr)
        return SC_NULL_ARG;
    const uint32_t need = format == 0 ? 2 * L : format == 1 ? 2 * L + 1 : L + 1;
    if (out == nullptr || *length < need) {
        const bool nullOut = out == nullptr;
        *length = need;
        return nullOut && format >= 2 ? SC_NULL_ARG : SC_BAD_LENGTH;
    }
    const Fe& X = m_Q.y;
    const Fe& Y = m_Q.x;
    const uint32_t yOdd = Y.words[0] & 1;
    switch (format) {
    case 0:
        edw::storeLE(X, out, L);
        edw::storeLE(Y, out + L, L);
        break;
    case 1:
        out[0] = 4;
        edw::storeLE(X, out + 1, L);
        edw::storeLE(Y, out + 1 + L, L);
        break;
    case 2: {
        Fe v;
        Fe::ShiftLeft1(&v, &X);
        v.words[0] |= yOdd;
        edw::storeLE(v, out, L + 1);
        break;
    }
    default:
        out[0] = uint8_t(2 + yOdd);
        edw::storeLE(X, out + 1, L);
        break;
    }
    *length = need;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Encryptor<N>::Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    constexpr uint32_t C = Sizes::kCiphertext, B = Sizes::B, K = Sizes::K;
    if (in == nullptr || outLength == nullptr)
        return SC_NULL_ARG;
    if (length != L)
        return SC_BAD_LENGTH; // one encoded message; longer input is not cut short
    if (out == nullptr) {
        *outLength = C;
        return SC_NULL_ARG;
    }
    if (*outLength < C) {
        *outLength = C;
        return SC_BAD_LENGTH;
    }
    if (!m_keySet)
        return SC_NOT_READY;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    const Params& P = *m_params;
    const IField<N>& of = *P.GetOrderField();
    // k = the inverse modulo n of a uniform draw (by Fermat: n is prime).
    Fe r, k, e = *P.GetOrder();
    Fe::SubWordInPlace(&e, 2);
    bool drawn = false;
    for (int i = 0; i < 64 && !drawn; ++i) {
        const int rc = of.Random(m_rng, r.words);
        if (rc != SC_OK)
            return rc;
        if (Fe::IsZero(&r))
            continue;
        of.Pow(r.words, &e, k.words);
        drawn = !Fe::IsZero(&k);
    }
    if (!drawn)
        return SC_REJECTED;
    uint8_t kb[L];
    edw::storeLE(k, kb, L);
    typename Params::Aff R, S;
    P.MulBase(kb, R);
    P.Mul(m_Q, kb, L, S);
    uint8_t kek[K];
    dstu9041detail::storeBE<N>(S.y, kek, K);
    dstu9041detail::storeBE<N>(R.y, out, L);

    typename TDSTU9041Wrap<N>::KW kw;
    uint32_t wrapped = 0;
    int rc = kw.KeyCore(kek, 8 * K, true);
    if (rc == SC_OK) {
        kw.Restart(1);
        rc = kw.AppendBlocks(in, 1);
    }
    if (rc == SC_OK)
        rc = kw.Finish(out + L, &wrapped, in + B, L - B, 8);
    secureWipe(kek, sizeof(kek));
    secureWipe(kb, sizeof(kb));
    secureWipeObject(k);
    secureWipeObject(r);
    secureWipeObject(S);
    if (rc != SC_OK) {
        secureWipe(out, C);
        return rc;
    }
    *outLength = L + wrapped;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Encryptor<N>::Clone(IEPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    auto* c = new TDSTU9041Encryptor<N>(m_algId, m_rng, m_params);
    *out = c;
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet)
        c->setKey(m_Q);
    return SC_OK;
}

// ---------------------------------------------------------------- decryptor

template <unsigned N>
int TDSTU9041Decryptor<N>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::Load(const uint8_t* data, uint32_t length, uint8_t, uint32_t)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (length > 2 * L)
        return SC_BAD_LENGTH;
    Fe v;
    std::memset(&v, 0, sizeof(v));
    if (Fe::FromBytes(&v, data, length) != SC_OK)
        return SC_BAD_LENGTH;
    // Checked whatever the flag says: d = 0 or d >= n is no key.
    bool high = false;
    for (unsigned i = Fe::kWords; i < Fe::kDoubleWords; ++i)
        high = high || v.words[i] != 0;
    const bool ok = !high && !Fe::IsZero(&v) && Fe::Compare(&v, m_params->GetOrder()) < 0;
    secureWipe(m_d, sizeof(m_d));
    m_keySet = ok;
    if (ok)
        edw::storeLE(v, m_d, L);
    secureWipeObject(v);
    return ok ? SC_OK : SC_BAD_KEY;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::Save(uint8_t* out, uint32_t* length, uint32_t) const
{
    return edw::saveFixed(m_d, L, m_keySet, out, length);
}

template <unsigned N>
int TDSTU9041Decryptor<N>::Generate()
{
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    Fe v;
    for (int i = 0; i < 64; ++i) {
        const int rc = m_params->GetOrderField()->Random(m_rng, v.words);
        if (rc != SC_OK)
            return rc;
        if (!Fe::IsZero(&v)) {
            edw::storeLE(v, m_d, L);
            secureWipeObject(v);
            m_keySet = true;
            return SC_OK;
        }
    }
    return SC_REJECTED;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::CreatePublicKey(IEPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TDSTU9041Encryptor<N>(m_algId, m_rng, m_params);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::GetPublicKey(IEPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (!m_keySet)
        return SC_NOT_READY;
    auto* e = new TDSTU9041Encryptor<N>(m_algId, m_rng, m_params);
    if (e == nullptr)
        return SC_ALLOC_FAILED;
    typename Params::Aff Q;
    m_params->MulBase(m_d, Q);
    e->setKey(Q);
    *out = e;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength)
{
    constexpr uint32_t B = Sizes::B, K = Sizes::K;
    if (outLength == nullptr)
        return SC_NULL_ARG;
    // Bytes after the wrap, or a wrap of another size, come from no encryptor.
    const bool known = length == Sizes::kCiphertext || length == Sizes::kPreviousCiphertext ||
                       length == Sizes::kAnnexCiphertext;
    // The wrap is unwrapped in place in `out`, so the call needs its c blocks, though it
    // returns the L bytes of the payload. The size follows from the length alone.
    const uint32_t c = known ? (length - L) / B : 0;
    if (out == nullptr) {
        if (!known)
            return SC_BAD_LENGTH;
        *outLength = c * B;
        return SC_NULL_ARG;
    }
    if (in == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    if (!known)
        return SC_BAD_LENGTH;
    if (const int rc = checkOutputBuffer(out, outLength, c * B); rc != SC_OK)
        return rc;
    const Params& P = *m_params;
    Fe x;
    dstu9041detail::loadBE<N>(x, in, L);
    typename Params::Aff R, S;
    // X = 0 or 1, X >= p and an X without a point are refused.
    if (!P.GetArithmetic()->belowP(x) || !P.FromX(x, R))
        return SC_OUT_OF_RANGE;
    // S = d'*R with d' = d (mod n) and d' = 0 (mod 4): a component of R outside the subgroup
    // of order n drops out, so it can reveal nothing of d; an R of small order gives the
    // neutral element, refused.
    uint8_t dc[L + 1];
    P.ClearCofactorScalar(m_d, dc);
    P.Mul(R, dc, L + 1, S);
    secureWipe(dc, sizeof(dc));
    if (Fe::IsZero(&S.x)) {
        secureWipeObject(S);
        return SC_OUT_OF_RANGE;
    }
    uint8_t kek[K];
    dstu9041detail::storeBE<N>(S.y, kek, K);
    secureWipeObject(S);

    typename TDSTU9041Wrap<N>::KW kw;
    uint32_t unwrapped = 0;
    int rc = kw.KeyCore(kek, 8 * K, false);
    secureWipe(kek, sizeof(kek));
    if (rc == SC_OK) {
        kw.Restart(0);
        rc = kw.AppendBlocks(in + L, c);
    }
    if (rc == SC_OK)
        rc = kw.Finish(out, &unwrapped, nullptr, 0, 8);
    if (rc != SC_OK) {
        secureWipe(out, c * B);
        return rc;
    }
    uint32_t dataLen = 0;
    bool intact, payload;
    if constexpr (Sizes::kPadded) {
        uint32_t lastBits = 0;
        intact = decltype(kw)::RemoveWrapPadding(&dataLen, &lastBits, out, c * B) == SC_OK;
        payload = lastBits == 0 && dataLen == L; // whole bytes, N/8 of them
    } else {
        // Every block is read whatever it holds: the last is the wrap's check, the middle one
        // of three the Annex form's zero block after the payload.
        uint8_t last = 0, middle = 0;
        for (uint32_t i = 0; i < B; ++i) {
            last |= out[c * B - B + i];
            middle |= out[B + i];
        }
        intact = last == 0;
        payload = c == 2 || (c == 3 && middle == 0);
        dataLen = L;
    }
    if (!intact || !payload) {
        // Unwrapped data that failed its check, or an intact wrap of anything but a payload of
        // L bytes, is never handed out.
        secureWipe(out, c * B);
        return intact ? SC_BAD_ENCODING : SC_MISMATCH;
    }
    if (dataLen < c * B)
        std::memset(out + dataLen, 0, c * B - dataLen);
    *outLength = dataLen;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (format > 1)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    const uint32_t need = format == 1 ? 2 * L + 1 : 2 * L;
    if (out == nullptr || *length < need) {
        *length = need;
        return SC_BAD_LENGTH;
    }
    uint8_t* p = out;
    if (format == 1)
        *p++ = 4;
    edw::storeLE(m_params->BasePoint().y, p, L);
    edw::storeLE(m_params->BasePoint().x, p + L, L);
    *length = need;
    return SC_OK;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::GenerateParam(uint32_t type)
{
    return type != 0 ? SC_BAD_PARAM_TYPE : SC_NOT_SUPPORTED; // the base point is fixed by the set
}

template <unsigned N>
int TDSTU9041Decryptor<N>::SetParam(uint32_t type, const uint8_t* data, uint32_t, uint32_t format)
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    if (format > 1)
        return SC_BAD_ENCODING;
    return SC_NOT_SUPPORTED;
}

template <unsigned N>
int TDSTU9041Decryptor<N>::Clone(IEPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TDSTU9041Decryptor<N>(m_algId, m_rng, m_params);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    std::memcpy(c->m_d, m_d, L);
    c->m_keySet = m_keySet;
    *out = c;
    return SC_OK;
}
