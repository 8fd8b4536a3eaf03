/*
 * Keeps an RSA public key with its Montgomery ring and computes x^e mod n. Load and CopyFrom both
 * end in install, which replaces the key only once the new ring exists. Power uses the ring
 * unchecked, so a key must have been set first.
 */
#pragma once
// Definitions of the RSA public-key core; included by the instantiation files only.
#include "rsa/rsa_private_core_impl.h"
#include "rsa/rsa_public_key.h"

template <unsigned N, template <unsigned> class LN>
TRSAPublicKeyCore<N, LN>::TRSAPublicKeyCore()
{
    mpw::zero<Reg::D>(m_n.w);
    mpw::zero<Reg::D>(m_e.w);
}

template <unsigned N, template <unsigned> class LN>
TRSAPublicKeyCore<N, LN>::~TRSAPublicKeyCore()
{
    delete m_ring;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPublicKeyCore<N, LN>::install(const Reg* n, const Reg* e)
{
    Ring* ring = nullptr;
    const int rc = createMontRing<N, LN<N>>(n, nullptr, RING_REDUCER_SERIAL, &ring);
    if (rc != SC_OK)
        return rc;
    mpw::copy<Reg::D>(m_n.w, n->w);
    mpw::copy<Reg::D>(m_e.w, e->w);
    Ring* old = m_ring;
    m_ring = ring;
    // The old ring goes only after its successor is in place; a failed creation returned earlier
    // with the key intact.
    delete old;
    m_keySet = true;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPublicKeyCore<N, LN>::Load(const uint8_t* data, uint32_t len)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (len > 2 * L)
        return SC_BAD_LENGTH;
    // An odd length drops its last byte: 7 bytes are read as two halves of 3.
    const uint32_t h = len / 2;
    Reg n, e;
    (void)Reg::FromBytes(&n, data, h);
    (void)Reg::FromBytes(&e, data + h, h);
    if (!rsaModulusValid<N>(&n) || !rsaExponentValid<N>(&e))
        return SC_BAD_KEY;
    return install(&n, &e);
}

template <unsigned N, template <unsigned> class LN>
int TRSAPublicKeyCore<N, LN>::Save(uint8_t* out, uint32_t* len) const
{
    return rsacore::savePublicHalves<N>(&m_n, &m_e, m_keySet, out, len, L);
}

template <unsigned N, template <unsigned> class LN>
int TRSAPublicKeyCore<N, LN>::CopyFrom(const TRSAPublicKeyCore& src)
{
    return src.m_keySet ? install(&src.m_n, &src.m_e) : SC_OK;
}

template <unsigned N, template <unsigned> class LN>
void TRSAPublicKeyCore<N, LN>::Power(const Reg* x, Reg* out) const
{
    // The lowest word is the whole exponent, because Load admits only values below 2^32.
    m_ring->PowWord(x, m_e.w[0], out);
}
