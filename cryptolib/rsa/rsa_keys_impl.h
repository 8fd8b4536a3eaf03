/*
 * Implements the raw RSA operations and the handling of key objects on top of the key cores.
 * Encrypt and Decrypt share one path: check arguments and key, load the input below n, check the
 * output size, compute, then write a block of fixed length. The public key of a decryptor is built
 * by passing its (n, e) block through the encryptor's own Load. Copies and derived public keys
 * share the system parameters of their source.
 */
#pragma once
// Definitions of the RSA key objects; included by the instantiation files only.
#include "rsa/rsa_keys.h"
#include "rsa/rsa_private_core_impl.h"
#include "rsa/rsa_public_key_impl.h"

namespace rsakeys {

// Input block into a register: SC_BAD_LENGTH above L bytes or not below n (RSAEP and
// RSADP take 0 <= x < n; x = n would act as 0).
template <unsigned N>
int loadInput(const uint8_t* in, uint32_t inLen, const TBigReg<N>* n, TBigReg<N>* x)
{
    // Checked before the conversion so that no more than a register's N bits are read. Shorter
    // input is accepted.
    if (inLen > N / 8)
        return SC_BAD_LENGTH;
    (void)TBigReg<N>::FromBytes(x, in, inLen);
    // With n = 55, an input of 54 is accepted and 55 is refused.
    return TBigReg<N>::Compare(x, n) >= 0 ? SC_BAD_LENGTH : SC_OK;
}

} // namespace rsakeys

template <unsigned N, template <unsigned> class LN>
TRSAEncryptor<N, LN>::TRSAEncryptor(AlgId id, IFParamsPtr<N> params) : TLibObject(id), m_params(std::move(params))
{
}

template <unsigned N, template <unsigned> class LN>
int TRSAEncryptor<N, LN>::Encrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    if (outLen == nullptr)
        return SC_NULL_ARG;
    // A null buffer serves as a size query: outLen receives L, although the status is SC_NULL_ARG.
    if (in == nullptr || out == nullptr) {
        *outLen = L;
        return SC_NULL_ARG;
    }
    if (!m_key.KeySet())
        return SC_NOT_READY;
    Reg m, c;
    int rc = rsakeys::loadInput<N>(in, inLen, &m_key.Modulus(), &m);
    if (rc != SC_OK)
        return rc;
    // The input is judged first, so a bad block is reported even when the output buffer is too
    // small as well; only the latter sets outLen to L.
    if (*outLen < L) {
        *outLen = L;
        return SC_BAD_LENGTH;
    }
    m_key.Power(&m, &c);
    rsacore::putFixed<N>(&c, out, L);
    *outLen = L;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAEncryptor<N, LN>::Clone(IEPublicKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* copy = static_cast<TRSAEncryptor*>(createRSAEncryptor<N, LN>(m_algId, m_params));
    if (copy == nullptr)
        return SC_ALLOC_FAILED;
    // The new object is not yet visible to the caller, so a failed copy has to release it here.
    if (const int rc = copy->m_key.CopyFrom(m_key); rc != SC_OK) {
        copy->Release();
        return rc;
    }
    *out = copy;
    return SC_OK;
}

// The default rules let a format 0 load keep the earlier e and CRT values.
template <unsigned N, template <unsigned> class LN>
TRSADecryptor<N, LN>::TRSADecryptor(AlgId id, IRNG* rng, IFParamsPtr<N> params)
    : TLibObject(id), m_core(rng, std::move(params), RSAKeyRules {})
{
}

// Hands out an encryptor without a key; it has to be loaded before it can encrypt. GetPublicKey
// returns a loaded one.
template <unsigned N, template <unsigned> class LN>
int TRSADecryptor<N, LN>::CreatePublicKey(IEPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = createRSAEncryptor<N, LN>(m_algId, m_core.Params());
    return *out == nullptr ? SC_ALLOC_FAILED : SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSADecryptor<N, LN>::GetPublicKey(IEPublicKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    // *out holds a live key only on success.
    *out = nullptr;
    uint8_t block[2 * L];
    // Fails without a key, and also when the key came as (n, d) alone and e is unknown.
    int rc = m_core.PublicBlock(block);
    if (rc != SC_OK)
        return rc;
    IEPublicKey* key = createRSAEncryptor<N, LN>(m_algId, m_core.Params());
    if (key == nullptr)
        return SC_ALLOC_FAILED;
    rc = key->Load(block, 2 * L, 0, 0);
    if (rc != SC_OK) {
        key->Release();
        return rc;
    }
    *out = key;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSADecryptor<N, LN>::Decrypt(const uint8_t* in, uint32_t inLen, uint8_t* out, uint32_t* outLen)
{
    using Reg = TBigReg<N>;
    if (outLen == nullptr)
        return SC_NULL_ARG;
    if (in == nullptr || out == nullptr) {
        *outLen = L;
        return SC_NULL_ARG;
    }
    if (!m_core.KeySet())
        return SC_NOT_READY;
    // Both registers are wiped on each return below, so neither input nor plaintext stays on the
    // stack in them.
    rsagen::WipedReg<N> c, m;
    int rc = rsakeys::loadInput<N>(in, inLen, &m_core.Key().first.n, &c);
    if (rc != SC_OK)
        return rc;
    if (*outLen < L) {
        *outLen = L;
        return SC_BAD_LENGTH;
    }
    // out is still untouched here, so a result that fails the check by e is not released.
    rc = m_core.PrivateOp(&c, &m);
    if (rc != SC_OK)
        return rc;
    rsacore::putFixed<N>(static_cast<const Reg*>(&m), out, L);
    *outLen = L;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSADecryptor<N, LN>::Clone(IEPrivateKey** out) const
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    auto* copy = static_cast<TRSADecryptor*>(createRSADecryptor<N, LN>(m_algId, m_core.Rng(), m_core.Params()));
    if (copy == nullptr)
        return SC_ALLOC_FAILED;
    // The copy gets a ring of its own but shares the generator pointer. A source without a key
    // gives a copy without one.
    const int rc = copy->m_core.CopyKeyFrom(m_core);
    if (rc != SC_OK) {
        copy->Release();
        return rc;
    }
    *out = copy;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
IEPrivateKey* createRSADecryptor(AlgId id, IRNG* rng, IFParamsPtr<N> params)
{
    // The move passes the caller's use of the parameters to the object. If allocation fails the
    // constructor does not run, and the use is dropped when params goes out of scope.
    return new TRSADecryptor<N, LN>(id, rng, std::move(params)); // aligned, null on failure
}

template <unsigned N, template <unsigned> class LN>
IEPublicKey* createRSAEncryptor(AlgId id, IFParamsPtr<N> params)
{
    return new TRSAEncryptor<N, LN>(id, std::move(params));
}
