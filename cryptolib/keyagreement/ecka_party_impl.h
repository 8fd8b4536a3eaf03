#pragma once
// Bodies of the key computations and the shared-secret output of TECKASParty.
#include "keyagreement/ecka_party.h"

template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::ComputeKey(IKASPublicKey* peer)
{
    forgetResult();
    if constexpr (Traits::kCompute != KasCompute::DH1) {
        (void)peer;
        return SC_NOT_PROVIDED;
    } else {
        if (peer == nullptr)
            return SC_NULL_ARG;
        if (!m_keySet)
            return SC_NOT_READY;
        return agreeOne(peer, m_key);
    }
}

template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::ComputeKeyEx(IKASPrivateKey* ephemeral, IKASPublicKey* ownEphemeral,
                                                             IKASPublicKey* peerStatic, IKASPublicKey* peerEphemeral)
{
    forgetResult();
    (void)ownEphemeral;
    constexpr KasCompute kind = Traits::kCompute;
    if constexpr (kind == KasCompute::DH1) {
        (void)ephemeral;
        (void)peerStatic;
        (void)peerEphemeral;
        return SC_NOT_PROVIDED;
    } else if constexpr (kind == KasCompute::DH2 || kind == KasCompute::DH2U) {
        // DH2: first point s with W', second u with V'. DH2U: first u with W', second s
        // with V'. Every argument the call needs is checked before anything is computed.
        const bool both = m_firstPointOnly == 0;
        const bool needEphemeral = kind == KasCompute::DH2U || both;
        if (peerStatic == nullptr || (needEphemeral && ephemeral == nullptr) || (both && peerEphemeral == nullptr))
            return SC_NULL_ARG;
        if (!m_keySet)
            return SC_NOT_READY;
        const TECKASParty* eph = nullptr;
        if (needEphemeral) {
            eph = asOwnClass(ephemeral);
            if (eph == nullptr)
                return SC_MISMATCH;
            if (!eph->m_keySet)
                return SC_NOT_READY;
        }
        Affine W, V;
        int rc = importPeer(peerStatic, W);
        if (rc != SC_OK)
            return rc;
        if (both) {
            rc = importPeer(peerEphemeral, V);
            if (rc != SC_OK)
                return rc;
        }
        const Scalar& first = kind == KasCompute::DH2 ? m_key : eph->m_key;
        Scalar k;
        rc = scalarFor(first, m_noCofactor != 0, k);
        if (rc != SC_OK)
            return rc;
        rc = multiply(W, k, m_shared[0]);
        if (rc != SC_OK)
            return rc;
        if (!both) {
            m_ready = 1;
            return SC_OK;
        }
        const Scalar& second = kind == KasCompute::DH2 ? eph->m_key : m_key;
        rc = scalarFor(second, m_noCofactor2 != 0, k);
        if (rc != SC_OK)
            return rc;
        rc = multiply(V, k, m_shared[1]);
        if (rc == SC_OK)
            m_ready = 1;
        return rc;
    } else if constexpr (kind == KasCompute::EGUInitiator || kind == KasCompute::EGUResponder) {
        // Initiator: its ephemeral key u with the responder's static point W.
        // Responder: its static key d with the initiator's ephemeral point V.
        constexpr bool initiator = kind == KasCompute::EGUInitiator;
        IKASPublicKey* peer = initiator ? peerStatic : peerEphemeral;
        if (peer == nullptr || (initiator && ephemeral == nullptr))
            return SC_NULL_ARG;
        if (!m_keySet)
            return SC_NOT_READY;
        const Scalar* d = &m_key;
        if constexpr (initiator) {
            const TECKASParty* eph = asOwnClass(ephemeral);
            if (eph == nullptr)
                return SC_MISMATCH;
            if (!eph->m_keySet)
                return SC_NOT_READY;
            d = &eph->m_key;
        }
        return agreeOne(peer, *d);
    } else {
        return computeMqv(ephemeral, ownEphemeral, peerStatic, peerEphemeral);
    }
}

// The MQV primitive shared by the four MQV classes: s = k(u + t*d) mod n with t the
// associate value of Vown, then Z = s*(Vpeer + t'*Wpeer) with t' that of Vpeer. The
// associate value is x mod 2^h (h = ceil(bitlen(n)/2)), with 2^h added in MQV1 only.
//
//   MQV1            u ephemeral, Vown = its public key, Wpeer = W', Vpeer = V'
//   MQV1U initiator u ephemeral, Vown = its public key, Wpeer = Vpeer = W'
//   MQV1U responder u = d, Vown = its own static key W, Wpeer = U, Vpeer = V
//   MQV2U           as MQV1, both associate values without 2^h
template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::computeMqv(IKASPrivateKey* ephemeral, IKASPublicKey* ownEphemeral,
                                                           IKASPublicKey* peerStatic, IKASPublicKey* peerEphemeral)
{
    constexpr KasCompute kind = Traits::kCompute;
    constexpr bool responder = kind == KasCompute::MQV1UResponder;
    constexpr bool oneKeyPeer = kind == KasCompute::MQV1UInitiator;
    constexpr bool addedBit = kind == KasCompute::MQV1;
    if ((!responder && ephemeral == nullptr) || ownEphemeral == nullptr || peerStatic == nullptr ||
        (!oneKeyPeer && peerEphemeral == nullptr))
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    const Scalar* u = &m_key;
    if constexpr (!responder) {
        const TECKASParty* eph = asOwnClass(ephemeral);
        if (eph == nullptr)
            return SC_NULL_ARG;
        // An ephemeral party without a key would make the secret depend on static keys only.
        if (!eph->m_keySet)
            return SC_NOT_READY;
        u = &eph->m_key;
    }
    const IField<N>* orderField = ecka_detail::raw(m_params->GetOrderField());
    const Curve* curve = ecka_detail::raw(m_params->GetCurve());
    if (orderField == nullptr || curve == nullptr)
        return SC_NOT_SUPPORTED;
    Affine Vown, Wpeer, Vpeer;
    int rc = importPeer(ownEphemeral, Vown);
    if (rc == SC_OK)
        rc = importPeer(peerStatic, Wpeer);
    if (rc == SC_OK) {
        if constexpr (oneKeyPeer)
            Vpeer = Wpeer;
        else
            rc = importPeer(peerEphemeral, Vpeer);
    }
    if (rc != SC_OK)
        return rc;

    const uint32_t h = (uint32_t(orderField->GetBitLength()) + 1) >> 1;
    const auto associate = [h](const Affine& P, Scalar& t) {
        std::memset(t.words, 0, sizeof(t.words));
        std::memcpy(t.words, P.X.words, 4 * (h / 32 + 1));
        Scalar::Truncate(&t, h - 1);
        if (addedBit)
            t.words[h / 32] |= uint32_t(1) << (h % 32);
    };
    Scalar s, d, e, t2;
    associate(Vown, s);
    copyKey(d, m_key);
    orderField->Reduce(d.words, d.words);
    copyKey(e, *u);
    orderField->Reduce(e.words, e.words);
    orderField->Mul(s.words, d.words, s.words);
    orderField->AddInPlace(e.words, s.words);
    secureWipeObject(d);
    secureWipeObject(e);
    if (m_noCofactor == 0)
        orderField->MulWord(s.words, m_params->GetCofactor(), s.words);

    associate(Vpeer, t2);
    Affine& Z = m_shared[0];
    curve->Mul(&Wpeer, &t2, &Z);
    Z.SetUncompressed();
    if (!responder && Z.IsZero()) {
        secureWipeObject(s);
        Z.Clear();
        return SC_INFINITY;
    }
    curve->AddAffine(&Z, &Vpeer, &Z);
    rc = multiply(Z, s, Z);
    if (rc == SC_OK)
        m_ready = 1;
    return rc;
}

template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::GetSharedSecret(uint32_t format, uint8_t* out, uint32_t* length) const
{
    if (length == nullptr)
        return SC_NULL_ARG;
    if constexpr (Traits::kLayout == KasSecretLayout::TwoPoints) {
        return writeTwoPoints(format, out, length);
    } else if constexpr (Traits::kLayout == KasSecretLayout::OnePoint5) {
        return writeOnePoint(format, out, length);
    } else {
        // Formats 0..3: x, x||y, the compressed value (x), the form byte then x.
        static constexpr uint32_t kMap[4] = {0, 1, 3, 4};
        if (format > 3)
            return SC_BAD_FORMAT;
        return writeOnePoint(kMap[format], out, length);
    }
}

// One point: 0 x; 1 x||y (a null out answers like a short one); 2 x||y; 3 the compressed
// value (x itself); 4 the form byte then x.
template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::writeOnePoint(uint32_t format, uint8_t* out, uint32_t* length) const
{
    constexpr uint32_t B = kCoordBytes;
    if (format > 4)
        return SC_BAD_FORMAT;
    const Affine& P = m_shared[0];
    uint32_t need = B;
    if (format == 1 || format == 2)
        need = 2 * B;
    else if (format == 4)
        need = B + 1;
    if (format == 1) {
        if (out == nullptr || *length < need) {
            *length = need;
            return SC_BAD_LENGTH;
        }
    } else if (format == 2) {
        if (*length < need) {
            *length = need;
            return SC_BAD_LENGTH;
        }
        if (out == nullptr) {
            *length = need;
            return SC_NULL_ARG;
        }
    } else {
        const int rc = checkOutputBuffer(out, length, need);
        if (rc != SC_OK)
            return rc;
    }
    if ((m_ready & 1) == 0)
        return SC_NOT_READY;
    uint8_t* p = out;
    if (format == 4) {
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        if (curve == nullptr)
            return SC_NOT_SUPPORTED;
        Num c;
        std::memset(c.words, 0, sizeof(c.words));
        *p++ = uint8_t(curve->Compress(&P, &c, true));
        std::memcpy(p, c.words, B);
        secureWipeObject(c);
    } else {
        std::memcpy(p, P.X.words, B);
        if (format == 1 || format == 2)
            std::memcpy(p + B, P.Y.words, B);
    }
    *length = need;
    return SC_OK;
}

// Two points, first (1) and second (2): 0 x1 x2; 1 x1 y1 x2 y2; 2 c1 c2; 3 p1 c1 p2 c2;
// 4 x1 x2 y1 y2; 5 to 9 the same with the points exchanged. c is the compressed value
// (x), p the form byte. Formats 2 and 7 ask for the room of 3 and 8.
template <unsigned N, class Num, class Params, class Curve, class Traits>
int TECKASParty<N, Num, Params, Curve, Traits>::writeTwoPoints(uint32_t format, uint8_t* out, uint32_t* length) const
{
    constexpr uint32_t B = kCoordBytes;
    if (format > 9)
        return SC_BAD_FORMAT;
    const bool swapped = format >= 5;
    const uint32_t f = swapped ? format - 5 : format;
    static constexpr uint32_t kRoom[5] = {2 * B, 4 * B, 2 * B + 2, 2 * B + 2, 4 * B};
    static constexpr uint32_t kWritten[5] = {2 * B, 4 * B, 2 * B, 2 * B + 2, 4 * B};
    const uint32_t room = kRoom[f];
    if (*length < room) {
        *length = room;
        return SC_BAD_LENGTH;
    }
    if (out == nullptr) {
        if (f == 1) {
            *length = 2 * B;
            return SC_BAD_LENGTH;
        }
        *length = Traits::kNullOutGivesCoordLength ? B : room;
        return SC_NULL_ARG;
    }
    // Under the first-point-only option the second point is written as zeros.
    if ((m_ready & 1) == 0)
        return SC_NOT_READY;
    const Affine& A = m_shared[swapped ? 1 : 0];
    const Affine& C = m_shared[swapped ? 0 : 1];
    switch (f) {
    case 0:
        std::memcpy(out, A.X.words, B);
        std::memcpy(out + B, C.X.words, B);
        break;
    case 1:
        std::memcpy(out, A.X.words, B);
        std::memcpy(out + B, A.Y.words, B);
        std::memcpy(out + 2 * B, C.X.words, B);
        std::memcpy(out + 3 * B, C.Y.words, B);
        break;
    case 4:
        std::memcpy(out, A.X.words, B);
        std::memcpy(out + B, C.X.words, B);
        std::memcpy(out + 2 * B, A.Y.words, B);
        std::memcpy(out + 3 * B, C.Y.words, B);
        break;
    default: {
        const Curve* curve = ecka_detail::raw(m_params->GetCurve());
        if (curve == nullptr)
            return SC_NOT_SUPPORTED;
        Num c1, c2;
        std::memset(c1.words, 0, sizeof(c1.words));
        std::memset(c2.words, 0, sizeof(c2.words));
        const uint8_t p1 = uint8_t(curve->Compress(&m_shared[0], &c1, true));
        const uint8_t p2 = uint8_t(curve->Compress(&m_shared[1], &c2, true));
        const Num& cA = swapped ? c2 : c1;
        const Num& cC = swapped ? c1 : c2;
        if (f == 2) {
            std::memcpy(out, cA.words, B);
            std::memcpy(out + B, cC.words, B);
        } else {
            out[0] = swapped ? p2 : p1;
            std::memcpy(out + 1, cA.words, B);
            out[B + 1] = swapped ? p1 : p2;
            std::memcpy(out + B + 2, cC.words, B);
        }
        secureWipeObject(c1);
        secureWipeObject(c2);
        break;
    }
    }
    *length = kWritten[f];
    return SC_OK;
}

template <unsigned N, class Num, class Params, class Curve>
IKASPrivateKey* createKasParty(uint8_t scheme, AlgId id, IRNG* rng, std::shared_ptr<Params> params, bool* known)
{
    *known = true;
    switch (scheme) {
    case KasTraitsDH1::kScheme: return TECKASDH1Initiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsDH2::kScheme: return TECKASDH2Initiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsDH2U::kScheme: return TECKASDH2UInitiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsEGUInitiator::kScheme:
        return TECKASEGUInitiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsEGUResponder::kScheme:
        return TECKASEGUResponder<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsMQV1::kScheme: return TECKASMQV1Initiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsMQV1UInitiator::kScheme:
        return TECKASMQV1UInitiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsMQV1UResponder::kScheme:
        return TECKASMQV1UResponder<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    case KasTraitsMQV2U::kScheme:
        return TECKASMQV2UInitiator<N, Num, Params, Curve>::Create(id, rng, std::move(params));
    default: *known = false; return nullptr;
    }
}
