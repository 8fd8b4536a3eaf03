#pragma once
// Bodies of the DSTU 4145 signature templates (dstu4145.h), instantiated per size in
// dstu4145_<m>.cpp.
#include "common/keysave.h"
#include "common/wipe.h"
#include "ec/ecpoint_io.h"
#include "field/secret_inverse.h"
#include "rng/irng.h"
#include "signature/dstu4145.h"

#include <omp.h>

#include <cstring>

namespace dstu4145_detail {

// Keeps bits 0 .. bits-1 of a word array of `words` words.
inline void keepLowBits(uint32_t* w, unsigned words, unsigned bits)
{
    for (unsigned i = 0; i < words; ++i) {
        const unsigned lo = 32 * i;
        if (lo >= bits)
            w[i] = 0;
        else if (bits - lo < 32)
            w[i] &= (uint32_t(1) << (bits - lo)) - 1;
    }
}

inline bool allZero(const uint32_t* w, unsigned words)
{
    uint32_t acc = 0;
    for (unsigned i = 0; i < words; ++i)
        acc |= w[i];
    return acc == 0;
}

// The hash as a GF(2^m) element: the first min(len, B) bytes little-endian cut to m bits,
// then 1 if that is zero. The cut comes first, as in the standard and Bouncy Castle: a hash
// whose low m bits are zero is signed and verified as 1.
template <unsigned M>
void hashElement(const uint8_t* hash, uint32_t len, TBigPoly<M>& h)
{
    constexpr uint32_t B = (M + 7) / 8;
    std::memset(h.words, 0, sizeof(h.words));
    std::memcpy(h.words, hash, len < B ? len : B);
    keepLowBits(h.words, TBigPoly<M>::kWords, M);
    if (allZero(h.words, TBigPoly<M>::kWords))
        h.words[0] = 1;
}

// trunc_{b-1}(h * x) as an integer.
template <unsigned M>
void cutProduct(const IField<M>* field, const TBigPoly<M>& h, const TBigPoly<M>& x, uint32_t orderBits, TBigNum<M>& r)
{
    TBigPoly<M> y;
    std::memset(y.words, 0, sizeof(y.words));
    field->Mul(h.words, x.words, y.words);
    keepLowBits(y.words, TBigPoly<M>::kWords, orderBits - 1);
    std::memset(r.words, 0, sizeof(r.words));
    constexpr unsigned W = TBigNum<M>::kWords < TBigPoly<M>::kWords ? TBigNum<M>::kWords : TBigPoly<M>::kWords;
    std::memcpy(r.words, y.words, 4 * W);
    secureWipeObject(y);
}

// Words above the value words of a signature half: they must be zero for the half to be
// the number it claims (a long import would otherwise pass the range check).
template <unsigned M>
bool highWordsClear(const TBigNum<M>& v)
{
    constexpr unsigned total = sizeof(v.words) / 4;
    return allZero(v.words + TBigNum<M>::kValueWords, total - TBigNum<M>::kValueWords);
}

} // namespace dstu4145_detail

// Bit length of n: b of the signature's truncation.
template <unsigned M>
uint32_t orderBitsOf(const IECSystemParams<M, TBigPoly<M>>& params)
{
    return uint32_t(TBigNum<M>::HighestBit(params.GetOrder()) + 1);
}

// ---------------------------------------------------------------- pre-signature

template <unsigned M>
TDSTU4145PreSignature<M>::TDSTU4145PreSignature()
{
    std::memset(e.words, 0, sizeof(e.words));
    std::memset(fe.words, 0, sizeof(fe.words));
}

template <unsigned M>
void TDSTU4145PreSignature<M>::Wipe()
{
    secureWipeObject(e);
    secureWipeObject(fe);
}

template <unsigned M>
int TDSTU4145PreSignature<M>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145PreSignature<M>::Load(const uint8_t* data, uint32_t length)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (length % 2 != 0 || length > 2 * kB)
        return SC_NO_PRESIGNATURE;
    const uint32_t half = length / 2;
    Wipe();
    std::memcpy(e.words, data, half);
    std::memcpy(fe.words, data + half, half);
    return SC_OK;
}

template <unsigned M>
int TDSTU4145PreSignature<M>::Save(uint8_t* out, uint32_t* length) const
{
    if (length == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr || *length < 2 * kB) {
        const int rc = out == nullptr ? SC_NULL_ARG : SC_BAD_LENGTH;
        *length = 2 * kB;
        return rc;
    }
    std::memcpy(out, e.words, kB);
    std::memcpy(out + kB, fe.words, kB);
    std::memset(out + 2 * kB, 0, *length - 2 * kB);
    *length = 2 * kB;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145PreSignature<M>::GetPart(uint32_t index, uint8_t* out, uint32_t* length) const
{
    if (index >= 2)
        return SC_BAD_PARAM_TYPE;
    if (length == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr || *length < kB) {
        *length = kB;
        return SC_BAD_LENGTH;
    }
    std::memcpy(out, index == 0 ? static_cast<const void*>(e.words) : static_cast<const void*>(fe.words), kB);
    *length = kB;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145PreSignature<M>::SetPart(uint32_t index, const uint8_t* data, uint32_t length)
{
    if (index >= 2)
        return SC_BAD_PARAM_TYPE;
    uint32_t* w = index == 0 ? e.words : fe.words;
    const uint32_t room = index == 0 ? uint32_t(sizeof(e.words)) : uint32_t(sizeof(fe.words));
    if (data == nullptr || length == 0) {
        secureWipe(w, room);
        return SC_OK;
    }
    if (length > (index == 0 ? kB : kFeLimit))
        return SC_BAD_LENGTH;
    secureWipe(w, room);
    std::memcpy(w, data, length);
    return SC_OK;
}

template <unsigned M>
IPreSignature* TDSTU4145PreSignature<M>::Assign(const IPreSignature* other)
{
    const auto* o = dynamic_cast<const TDSTU4145PreSignature<M>*>(other);
    if (o != nullptr && o != this) {
        e = o->e;
        fe = o->fe;
    }
    return this;
}

// ---------------------------------------------------------------- verifier

template <unsigned M>
IDSPublicKey* createDSTU4145Verifier(AlgId id, std::shared_ptr<TDstu4145Params<M>> domain)
{
    return new TDSTU4145Verifier<M>(id, std::move(domain));
}

template <unsigned M>
TDSTU4145Verifier<M>::TDSTU4145Verifier(AlgId id, std::shared_ptr<Domain> domain)
    : m_id(id), m_domain(std::move(domain)), m_orderBits(orderBitsOf<M>(*m_domain))
{
    m_Q.SetZero();
    m_Q.form = 4;
}

template <unsigned M>
int TDSTU4145Verifier<M>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Verifier<M>::Load(const uint8_t* data, uint32_t length, uint8_t, uint8_t prefixed)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    m_keySet = false;
    m_Q.SetZero();
    // Every DSTU 4145 curve has a cofactor: the order is always checked.
    Affine p;
    const int rc = loadPublicPoint(m_domain->GetCurve(), data, length, prefixed == 1, true, &p, m_domain->GetCofactor());
    if (rc != SC_OK)
        return rc;
    m_Q = p;
    m_keySet = true;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Verifier<M>::SetOwnPoint(const Affine& Q)
{
    m_keySet = false;
    if (Q.IsZero())
        return SC_INFINITY;
    m_Q = Q;
    m_Q.form = 4;
    m_keySet = true;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Verifier<M>::Save(uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (format > 3)
        return SC_BAD_FORMAT;
    if (!m_keySet)
        return SC_NOT_READY;
    return savePublicPoint(m_Q, out, length, m_domain->GetCurve(), format);
}

template <unsigned M>
int TDSTU4145Verifier<M>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<M>();
    return *out == nullptr ? SC_NULL_ARG : SC_OK;
}

template <unsigned M>
int TDSTU4145Verifier<M>::Verify(const uint8_t* msg, uint32_t length, const ISignature* signature)
{
    using namespace dstu4145_detail;
    if (msg == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    if (signature == nullptr)
        return SC_NULL_ARG;
    const auto* sig = dynamic_cast<const TECSignature<M>*>(signature);
    if (sig == nullptr)
        return SC_BAD_PARAM_TYPE;
    const Num& r = sig->R();
    const Num& s = sig->S();
    const Num& n = *m_domain->GetOrder();
    if (!highWordsClear<M>(r) || !highWordsClear<M>(s) || Num::IsZero(&r) || Num::IsZero(&s) ||
        Num::Compare(&r, &n) >= 0 || Num::Compare(&s, &n) >= 0)
        return SC_BAD_LENGTH;

    Affine P1, P2;
    P1.SetZero();
    P2.SetZero();
    const auto* group = m_domain->GetGroup();
    const auto* curve = m_domain->GetCurve();
    if (m_domain->GetParallelType() != int32_t(PARALLEL_THREAD_1x)) {
#pragma omp parallel sections num_threads(2)
        {
#pragma omp section
            group->MulBase(s, P1);
#pragma omp section
            curve->Mul(&m_Q, &r, &P2);
        }
        curve->AddAffine(&P1, &P2, &P1);
    } else if (m_domain->GetPrecompute() != 0) {
        // A serial set stays on the caller's thread: the comb product, then the ladder.
        group->MulBase(s, P1);
        curve->Mul(&m_Q, &r, &P2);
        curve->AddAffine(&P1, &P2, &P1);
    } else {
        // Without a comb both products in one joint pass (public scalars).
        group->MulAdd(s, *group->GetBasePoint(), r, m_Q, P1);
    }

    Poly h;
    hashElement<M>(msg, length, h);
    Num y;
    cutProduct<M>(m_domain->GetField(), h, P1.X, m_orderBits, y);
    return Num::Compare(&y, &r) == 0 ? SC_OK : SC_MISMATCH;
}

template <unsigned M>
int TDSTU4145Verifier<M>::Clone(IDSPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TDSTU4145Verifier<M>(m_id, m_domain);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet) {
        c->m_Q = m_Q;
        c->m_keySet = true;
    }
    *out = c;
    return SC_OK;
}

// ---------------------------------------------------------------- signer

template <unsigned M>
IDSPrivateKey* createDSTU4145Signer(AlgId id, IRNG* rng, std::shared_ptr<TDstu4145Params<M>> domain)
{
    return new TDSTU4145Signer<M>(id, rng, std::move(domain));
}

template <unsigned M>
TDSTU4145Signer<M>::TDSTU4145Signer(AlgId id, IRNG* rng, std::shared_ptr<Domain> domain)
    : m_id(id), m_rng(rng), m_domain(std::move(domain)), m_orderBits(orderBitsOf<M>(*m_domain))
{
    std::memset(m_d.words, 0, sizeof(m_d.words));
}

template <unsigned M>
TDSTU4145Signer<M>::~TDSTU4145Signer()
{
    wipeKey();
}

template <unsigned M>
void TDSTU4145Signer<M>::wipeKey()
{
    secureWipeObject(m_d);
}

template <unsigned M>
int TDSTU4145Signer<M>::Release()
{
    delete this;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t)
{
    static_assert(kLoadLimit <= sizeof(Num::words));
    if (data == nullptr)
        return SC_NULL_ARG;
    if (length > kLoadLimit)
        return SC_BAD_LENGTH;
    wipeKey();
    std::memcpy(m_d.words, data, length);
    if (check == 1) {
        const int t = Num::HighestBit(&m_d) + 1;
        if (t == 0 || uint32_t(t) >= m_orderBits) {
            m_keySet = false;
            return SC_BAD_KEY;
        }
    }
    m_keySet = true;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::Save(uint8_t* out, uint32_t* length, uint32_t) const
{
    if (const int rc = checkKeySave(m_keySet, out, length, kB); rc != SC_OK)
        return rc;
    std::memcpy(out, m_d.words, kB);
    *length = kB;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::Generate()
{
    using namespace dstu4145_detail;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    const IField<M>* order = m_domain->GetOrderField();
    const uint32_t b = m_orderBits;
    Num draw;
    for (unsigned i = 0; i < kMaxDraws; ++i) {
        std::memset(draw.words, 0, sizeof(draw.words));
        const int rc = m_rng->Generate(reinterpret_cast<uint8_t*>(draw.words), kB);
        if (rc != SC_OK) {
            secureWipeObject(draw);
            return rc;
        }
        keepLowBits(draw.words, Num::kWords, b - 1);
        Num inv;
        std::memset(inv.words, 0, sizeof(inv.words));
        invertSecret(*order, draw.words, inv.words); // the key is secret: fixed time
        keepLowBits(inv.words, Num::kWords, b - 1);
        const bool zero = allZero(inv.words, Num::kWords);
        if (!zero) {
            wipeKey();
            std::memcpy(m_d.words, inv.words, 4 * Num::kWords);
            m_keySet = true;
        }
        secureWipeObject(inv);
        if (!zero) {
            secureWipeObject(draw);
            return SC_OK;
        }
    }
    secureWipeObject(draw);
    return SC_REJECTED;
}

template <unsigned M>
int TDSTU4145Signer<M>::CreatePublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = createDSTU4145Verifier<M>(m_id, m_domain);
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::GetPublicKey(IDSPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    Affine P;
    P.SetZero();
    m_domain->GetGroup()->MulBase(m_d, P);
    m_domain->GetCurve()->NegAffine(&P);
    auto* v = new TDSTU4145Verifier<M>(m_id, m_domain);
    if (v == nullptr) {
        *out = nullptr;
        return SC_ALLOC_FAILED;
    }
    if (v->SetOwnPoint(P) != SC_OK) {
        v->Release();
        *out = nullptr;
        return SC_INFINITY;
    }
    *out = v;
    return SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::CreateSignature(ISignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new TECSignature<M>();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::CreatePreSignature(IPreSignature** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = new Pre();
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned M>
int TDSTU4145Signer<M>::Prepare(IPreSignature* pre)
{
    using namespace dstu4145_detail;
    if (pre != nullptr) {
        auto* p = dynamic_cast<Pre*>(pre);
        if (p == nullptr)
            return SC_BAD_PARAM_TYPE;
        m_prepared = false;
        // A caller's nonce is checked: e = 0 makes s = d*r, the key to whoever sees the
        // signature; e outside [1, n) is no nonce; a pre-signature given twice (the one last
        // used, by its Fe) makes two signatures that reveal the key between them.
        const Num& n = *m_domain->GetOrder();
        if (Num::IsZero(&p->e) || Num::Compare(&p->e, &n) >= 0 || allZero(p->fe.words, Poly::kWords) ||
            (m_lastFeSet && std::memcmp(p->fe.words, m_lastFe.words, sizeof(m_lastFe.words)) == 0))
            return SC_NO_PRESIGNATURE;
        // Taken, not copied: the caller's object is wiped so it cannot be given again.
        if (p != &m_pre) {
            m_pre.Assign(p);
            p->Wipe();
        }
        m_prepared = true;
        return SC_OK;
    }
    if (m_rng == nullptr) {
        m_prepared = false;
        return SC_BAD_SEQUENCE;
    }
    const auto* group = m_domain->GetGroup();
    const auto* curve = m_domain->GetCurve();
    Affine R;
    R.SetZero();
    Num x;
    auto setFe = [&]() {
        group->MulBase(m_pre.e, R);
        curve->XModOrder(&R, &x);
        std::memset(m_pre.fe.words, 0, sizeof(m_pre.fe.words));
        constexpr unsigned W = Num::kWords < Poly::kWords ? Num::kWords : Poly::kWords;
        std::memcpy(m_pre.fe.words, x.words, 4 * W);
        R.Clear();
        secureWipeObject(x);
    };
    const bool eSet = !Num::IsZero(&m_pre.e);
    if (eSet && allZero(m_pre.fe.words, Poly::kWords)) {
        setFe();
        m_prepared = true;
        return SC_OK;
    }
    m_prepared = false;
    for (unsigned i = 0; i < kMaxDraws; ++i) {
        const int rc = m_domain->GetOrderField()->Random(m_rng, m_pre.e.words);
        if (rc != SC_OK) {
            m_pre.Wipe();
            return rc;
        }
        setFe();
        if (!allZero(m_pre.fe.words, Poly::kWords)) {
            m_prepared = true;
            return SC_OK;
        }
    }
    m_pre.Wipe();
    return SC_REJECTED;
}

template <unsigned M>
int TDSTU4145Signer<M>::Sign(const uint8_t* msg, uint32_t length, ISignature* signature)
{
    using namespace dstu4145_detail;
    if (msg == nullptr)
        return SC_NULL_ARG;
    if (!m_keySet)
        return SC_NOT_READY;
    if (!m_prepared)
        return SC_NO_PRESIGNATURE;
    if (m_rng == nullptr)
        return SC_BAD_SEQUENCE;
    if (signature == nullptr)
        return SC_NULL_ARG;
    auto* sig = dynamic_cast<TECSignature<M>*>(signature);
    if (sig == nullptr)
        return SC_BAD_PARAM_TYPE;
    // From here the pre-signature is used up, whatever the outcome.
    m_prepared = false;
    m_lastFe = m_pre.fe;
    m_lastFeSet = true;
    Num& r = sig->R();
    Num& s = sig->S();
    std::memset(r.words, 0, sizeof(r.words));
    std::memset(s.words, 0, sizeof(s.words));

    Poly h;
    hashElement<M>(msg, length, h);
    cutProduct<M>(m_domain->GetField(), h, m_pre.fe, m_orderBits, r);
    int rc = SC_OK;
    if (Num::IsZero(&r)) {
        rc = SC_NO_PRESIGNATURE;
    } else {
        const IField<M>* order = m_domain->GetOrderField();
        order->Mul(r.words, m_d.words, s.words);
        order->AddInPlace(m_pre.e.words, s.words);
        if (Num::IsZero(&s))
            rc = SC_NO_PRESIGNATURE;
    }
    if (rc != SC_OK) {
        std::memset(r.words, 0, sizeof(r.words));
        std::memset(s.words, 0, sizeof(s.words));
    }
    m_pre.Wipe();
    return rc;
}

template <unsigned M>
int TDSTU4145Signer<M>::GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const
{
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    if (format >= 2)
        return SC_BAD_FORMAT;
    if (length == nullptr)
        return SC_NULL_ARG;
    return m_domain->GetBasePoint()->Save(out, length, format == 1);
}

template <unsigned M>
int TDSTU4145Signer<M>::GenerateParam(uint32_t type)
{
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    return SC_NOT_SUPPORTED;
}

template <unsigned M>
int TDSTU4145Signer<M>::SetParam(uint32_t type, const uint8_t* data, uint32_t, uint32_t)
{
    if (type >= 1)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    return SC_NOT_SUPPORTED;
}

template <unsigned M>
int TDSTU4145Signer<M>::Clone(IDSPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* c = new TDSTU4145Signer<M>(m_id, m_rng, m_domain);
    if (c == nullptr)
        return SC_ALLOC_FAILED;
    if (m_keySet)
        c->m_d = m_d;
    c->m_keySet = m_keySet;
    *out = c;
    return SC_OK;
}

#define ORVANE_DSTU4145_INSTANTIATE(m)                                                                                 \
    template class TDSTU4145PreSignature<m>;                                                                           \
    template class TDSTU4145Verifier<m>;                                                                               \
    template class TDSTU4145Signer<m>;                                                                                 \
    template IDSPrivateKey* createDSTU4145Signer<m>(AlgId, IRNG*, std::shared_ptr<TDstu4145Params<m>>);         \
    template IDSPublicKey* createDSTU4145Verifier<m>(AlgId, std::shared_ptr<TDstu4145Params<m>>);
