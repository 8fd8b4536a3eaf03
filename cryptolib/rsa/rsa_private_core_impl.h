/*
 * Holds an RSA private key and runs c^d mod n with blinding. Load, Generate and CopyKeyFrom
 * prepare a key and its Montgomery ring aside and hand both to commit, so a refused key leaves the
 * previous one in place. A private operation first takes a blinding pair from nextBlinding, then
 * goes through the CRT form or the plain ring. The pair and its counter change with each
 * operation, so calls on one object must not overlap.
 */
#pragma once
// Definitions of the private-key core; included by the instantiation files only.
#include "hash/ihash.h"
#include "rsa/rsa_keygen_impl.h"
#include "rsa/rsa_private_core.h"

#include <cstring>

namespace rsacore {

// Reads byte by byte, so neither alignment nor host byte order matters: 01 00 01 00 gives 65537.
inline uint32_t le32(const uint8_t* p)
{
    // The casts come before the shifts: a uint8_t promotes to int, and a byte of 0x80 or more
    // shifted by 24 would not fit there.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void putLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Writes a number at its minimal length into a field of `field` bytes, zero bytes after
// it. A zero value fills the field with zeros and gives SC_BAD_ENCODING.
template <unsigned S>
int putField(const TBigReg<S>* v, uint8_t* out, uint32_t field)
{
    uint32_t len = field;
    const int rc = TBigReg<S>::ToBytes(v, out, &len, 0);
    if (rc != SC_OK)
        return rc;
    // ToBytes has turned len from the field size into the count written; a 3-byte value in a
    // 64-byte field leaves 61 bytes to clear.
    std::memset(out + len, 0, field - len);
    return SC_OK;
}

// Fixed-length little-endian image of the low bytes of a register.
template <unsigned S>
void putFixed(const TBigReg<S>* v, uint8_t* out, uint32_t bytes)
{
    // Byte j sits in 32-bit word j / 4; byte 5 is bits 8 to 15 of w[1]. Unlike putField, a zero
    // value is written without an error.
    for (uint32_t j = 0; j < bytes; ++j)
        out[j] = uint8_t(v->w[j / 4] >> (8 * (j % 4)));
}

// The public layout n ‖ e, each `bytes` long, under the output-size protocol; a key not yet
// set gives SC_NOT_READY once the caller has named a buffer.
template <unsigned S>
int savePublicHalves(const TBigReg<S>* n, const TBigReg<S>* e, bool keySet, uint8_t* out, uint32_t* len,
                     uint32_t bytes)
{
    if (len == nullptr)
        return SC_NULL_ARG;
    // A size query: the length is stored, yet the status is still SC_NULL_ARG. It works before a
    // key is set, since the size depends on N alone: 512 bytes for a 2048-bit key.
    if (out == nullptr) {
        *len = 2 * bytes;
        return SC_NULL_ARG;
    }
    if (!keySet)
        return SC_NOT_READY;
    if (*len < 2 * bytes) {
        *len = 2 * bytes;
        return SC_BAD_LENGTH;
    }
    putFixed<S>(n, out, bytes);
    putFixed<S>(e, out + bytes, bytes);
    *len = 2 * bytes;
    return SC_OK;
}

} // namespace rsacore

template <unsigned N, template <unsigned> class LN>
TRSAPrivateKeyCore<N, LN>::TRSAPrivateKeyCore(IRNG* rng, IFParamsPtr<N> params, RSAKeyRules rules)
    : m_rng(rng), m_keySet(false), m_params(std::move(params)), m_ring(nullptr), m_crt(nullptr),
      m_rules(rules), m_blindCount(0)
{
    // Reads the member, as the argument has already been moved from. The exponent set here is the
    // one Generate uses unless SetParam or a loaded key replaces it.
    m_key.publicExponent = m_params ? m_params->GetOption() : RSA_DEFAULT_EXPONENT;
    forgetBlinding();
}

template <unsigned N, template <unsigned> class LN>
TRSAPrivateKeyCore<N, LN>::~TRSAPrivateKeyCore()
{
    delete m_ring; // the ring and the CRT form wipe their exponents
    delete m_crt;
    forgetBlinding();
}

// Zero uses make nextBlinding draw a new pair. m_blindCount is deliberately not reset, because a
// repeated counter would repeat r for the same d and c.
template <unsigned N, template <unsigned> class LN>
void TRSAPrivateKeyCore<N, LN>::forgetBlinding()
{
    secureWipe(m_blindE.w, sizeof m_blindE.w);
    secureWipe(m_blindInv.w, sizeof m_blindInv.w);
    m_blindUses = 0;
}

// Tells whether the halves may serve for CRT: p·q must equal n and qInv must be the reduced
// inverse of q mod p. With p = 11, q = 7, n = 77 the only qInv accepted is 8, as 7·8 = 56 = 5·11 +
// 1.
template <unsigned N, template <unsigned> class LN>
bool TRSAPrivateKeyCore<N, LN>::crtConsistent(const Material& key) const
{
    rsagen::WipedReg<M> prod, t;
    TLargeNum<M>::Mul(&prod, &key.second.p, &key.second.q);
    if (mpw::compare<Reg::W>(prod.w, key.first.n.w) != 0)
        return false;
    if (!ringops::inverse<M>(&key.second.q, &key.second.p, &t))
        return false;
    return RegM::Compare(&t, &key.second.qInv) == 0;
}

// Null stands for unusable halves as well as for a failed allocation. Callers pass it on to
// commit, so the key is installed without a CRT form rather than refused.
template <unsigned N, template <unsigned> class LN>
typename TRSAPrivateKeyCore<N, LN>::Crt* TRSAPrivateKeyCore<N, LN>::buildCrt(const Material& key)
{
    const RegM* p = &key.second.p;
    const RegM* q = &key.second.q;
    if ((p->w[0] & 1) == 0 || (q->w[0] & 1) == 0 || RegM::HighestBit(p) < 1 || RegM::HighestBit(q) < 1)
        return nullptr;
    return new (std::nothrow) Crt(&key.first.n, p, q, &key.second.dP, &key.second.dQ, &key.second.qInv);
}

// Takes ownership of ring and crt; crt may be null. Nothing here reports failure, so callers must
// finish every step that can fail before the call.
template <unsigned N, template <unsigned> class LN>
void TRSAPrivateKeyCore<N, LN>::commit(const Material& key, Ring* ring, Crt* crt)
{
    m_key.Assign(key);
    Ring* old = m_ring;
    Crt* oldCrt = m_crt;
    m_ring = ring;
    m_crt = crt;
    delete old;
    delete oldCrt;
    forgetBlinding(); // a pair belongs to its modulus and exponent
    m_keySet = true;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format)
{
    if (data == nullptr)
        return SC_NULL_ARG;
    if (format != RSA_KEY_FMT_ND && format != RSA_KEY_FMT_FULL)
        return SC_BAD_FORMAT;
    Material key; // wiped when it goes
    // The local key starts with the current CRT half and exponent register, because an n, d block
    // does not carry them; they survive such a load unless format0ClearsRest is set.
    key.second.Assign(m_key.second);
    mpw::copy<Reg::D>(key.publicExponentReg.w, m_key.publicExponentReg.w);
    if (format == RSA_KEY_FMT_ND) {
        if (len > kFormat0Len)
            return SC_BAD_LENGTH;
        const uint32_t h = len / 2;
        (void)Reg::FromBytes(&key.first.n, data, h);
        (void)Reg::FromBytes(&key.first.d, data + h, h);
        // Zero means that e is unknown: PrivateOp then skips its result check, nextBlinding builds
        // its pair from d, and PublicBlock gives SC_INFINITY.
        key.publicExponent = 0;
        if (m_rules.format0ClearsRest) {
            key.second.Clear();
            mpw::zero<Reg::D>(key.publicExponentReg.w);
        }
    } else {
        if (len < 4 || len > kFormat1Len)
            return SC_BAD_LENGTH;
        // The block is n, a 4-byte e, then d and five more fields of s bytes each. For a 512-bit
        // key len = 452 gives s = 64 and h = 32, with p at offset 132 and q at 196. The five CRT
        // numbers are read from the low h bytes of their fields.
        const uint32_t s = (len - 4) / 7, h = s / 2;
        (void)Reg::FromBytes(&key.first.n, data, s);
        key.SetExponent(rsacore::le32(data + s));
        (void)Reg::FromBytes(&key.first.d, data + s + 4, s);
        RegM* half[] = {&key.second.p, &key.second.q, &key.second.dP, &key.second.dQ, &key.second.qInv};
        for (uint32_t i = 0; i < 5; ++i)
            (void)RegM::FromBytes(half[i], data + (i + 2) * s + 4, h);
        if (!rsaExponentValid<N>(&key.publicExponentReg))
            return SC_BAD_KEY;
    }
    // d must be odd because e·d ≡ 1 holds modulo the even number λ.
    if (!rsaModulusValid<N>(&key.first.n) || (key.first.d.w[0] & 1) == 0)
        return SC_BAD_KEY;
    if (format == RSA_KEY_FMT_FULL && check == 1) {
        // e·d ≡ 1 mod λ, e·dP ≡ 1 mod p - 1, e·dQ ≡ 1 mod q - 1. Primes below 3 would make a
        // zero or even modulus of the check.
        const RegM* p = &key.second.p;
        const RegM* q = &key.second.q;
        if ((p->w[0] & 1) == 0 || (q->w[0] & 1) == 0 || RegM::HighestBit(p) < 1 || RegM::HighestBit(q) < 1)
            return SC_BAD_KEY;
        // Small numbers that pass: p = 11, q = 7, e = 7, d = 13. Here λ = lcm(10, 6) = 30 and 7·13
        // = 91 ≡ 1; dP = 3 gives 21 ≡ 1 mod 10, and dQ = 1 gives 7 ≡ 1 mod 6.
        rsagen::WipedReg<M> pm1, qm1, lam, u, r;
        mpw::copy<RegM::W>(pm1.w, p->w);
        mpw::copy<RegM::W>(qm1.w, q->w);
        RegM::Decrement(&pm1);
        RegM::Decrement(&qm1);
        RegM::Lcm(&lam, &pm1, &qm1);
        rsagen::WipedReg<N> lamN, t, rN;
        // λ is widened to the N-bit type, since d is a full-size number and its product with e is
        // reduced there.
        mpw::copy<Reg::W>(lamN.w, lam.w);
        const uint32_t e = key.publicExponent;
        TLargeNum<N>::MulWord(&t, &key.first.d, e);
        Reg::Mod(&t, &lamN, &rN);
        if (!Reg::IsOne(&rN))
            return SC_BAD_KEY;
        TLargeNum<M>::MulWord(&u, &key.second.dP, e);
        RegM::Mod(&u, &pm1, &r);
        if (!RegM::IsOne(&r))
            return SC_BAD_KEY;
        // u still belongs to the dP product; clearing it keeps any of its words out of the dQ one.
        mpw::zero<RegM::D>(u.w);
        TLargeNum<M>::MulWord(&u, &key.second.dQ, e);
        RegM::Mod(&u, &qm1, &r);
        if (!RegM::IsOne(&r))
            return SC_BAD_KEY;
    }
    mpw::copy<Reg::D>(key.publicModulus.w, key.first.n.w);
    Ring* ring = nullptr;
    // The last step that can refuse the load; the key in use is untouched until commit.
    const int rc = createMontRingPre<N, LN<N>>(&key.first.n, &key.first.d, &ring);
    if (rc != SC_OK)
        return rc;
    Crt* crt = nullptr;
    // Halves that were not checked, or do not fit n, do not fail the load; the key just gets no
    // CRT form and works from n and d.
    if (format == RSA_KEY_FMT_FULL && check == 1 && crtConsistent(key))
        crt = buildCrt(key);
    commit(key, ring, crt);
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::Save(uint8_t* out, uint32_t* len, uint32_t format) const
{
    if (format != RSA_KEY_FMT_ND && format != RSA_KEY_FMT_FULL)
        return SC_BAD_FORMAT;
    if (len == nullptr)
        return SC_NULL_ARG;
    const uint32_t need = format == RSA_KEY_FMT_ND ? kFormat0Len : kFormat1Len;
    if (out == nullptr) {
        *len = need;
        return SC_NULL_ARG;
    }
    if (!m_keySet)
        return SC_NOT_READY;
    if (*len < need) {
        *len = need;
        return SC_BAD_LENGTH;
    }
    *len = 0;
    // From here *len is the running offset, so after an error it tells how many bytes were
    // completed. A full save of a key whose CRT half is zero stops at p with SC_BAD_ENCODING and
    // *len = 2L + 4.
    int rc = rsacore::putField<N>(&m_key.first.n, out, L);
    if (rc != SC_OK)
        return rc;
    *len = L;
    if (format == RSA_KEY_FMT_FULL) {
        rsacore::putLe32(out + *len, m_key.publicExponent);
        *len += 4;
    }
    rc = rsacore::putField<N>(&m_key.first.d, out + *len, L);
    if (rc != SC_OK)
        return rc;
    *len += L;
    if (format == RSA_KEY_FMT_ND)
        return SC_OK;
    const RegM* half[] = {&m_key.second.p, &m_key.second.q, &m_key.second.dP, &m_key.second.dQ, &m_key.second.qInv};
    for (const RegM* v : half) {
        // Each CRT number takes L bytes but fills only the lower L / 2; the upper part is zeroed
        // here, matching the field spacing that Load expects.
        std::memset(out + *len + L / 2, 0, L / 2);
        rc = rsacore::putField<M>(v, out + *len, L / 2);
        if (rc != SC_OK)
            return rc;
        *len += L;
    }
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::Generate()
{
    if (m_rng == nullptr)
        return SC_NULL_ARG;
    const uint32_t e = m_key.publicExponent;
    // p - 1 and q - 1 are even, so an even e has no inverse, and e = 1 would leave messages
    // unchanged. Zero passes: the generator then chooses the exponent and returns it through the
    // pointer given to Run.
    if (e != 0 && ((e & 1) == 0 || e == 1))
        return SC_BAD_PARAM_LENGTH;
    auto* gen = new RSAKeyGenerator<N, LN>(); // aligned, null on failure
    if (gen == nullptr)
        return SC_ALLOC_FAILED;
    auto* scratch = new (std::nothrow) Material();
    if (scratch == nullptr) {
        delete gen;
        return SC_ALLOC_FAILED;
    }
    uint32_t exponent = e;
    Ring* ring = nullptr;
    const int rc = gen->Run(m_params->GetParallelType(), m_rng, &exponent, scratch, &ring);
    // Only a complete result reaches commit, which also takes over the ring; after a failed run
    // the old key goes on working.
    if (rc == SC_OK) {
        scratch->publicExponent = exponent;
        commit(*scratch, ring, buildCrt(*scratch));
    }
    delete scratch;
    delete gen;
    return rc;
}

// Writes 2L bytes with no length argument, so the caller must provide that much room.
template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::PublicBlock(uint8_t* out) const
{
    if (!m_keySet)
        return SC_NOT_READY;
    if (m_key.publicExponent == 0)
        return SC_INFINITY;
    rsacore::putFixed<N>(&m_key.publicModulus, out, L);
    rsacore::putFixed<N>(&m_key.publicExponentReg, out + L, L);
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::GetParam(uint32_t type, void* out, uint32_t* len) const
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (out == nullptr || len == nullptr)
        return SC_NULL_ARG;
    if (*len < 4)
        return SC_BAD_LENGTH;
    // No key is needed: before one is set, this is the exponent meant for generation.
    rsacore::putLe32(static_cast<uint8_t*>(out), m_key.publicExponent);
    *len = 4;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::GenerateParam(uint32_t type) const
{
    return type == 0 ? SC_NOT_SUPPORTED : SC_BAD_PARAM_TYPE;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::SetParam(uint32_t type, const void* data, uint32_t len)
{
    if (type != 0)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr)
        return SC_NULL_ARG;
    if (len < 4)
        return SC_BAD_PARAM_LENGTH;
    // Only the first four bytes count; a longer buffer is accepted and the rest ignored.
    const uint32_t v = rsacore::le32(static_cast<const uint8_t*>(data));
    switch (v) {
    case 0:
    case 3:
    case 5:
    case 17:
    case 31:
    case 47:
    case 257:
    case 65537:
        m_key.SetExponent(v);
        // The exponent goes into the live key, and a pair made as (r^e, r^-1) with the former e
        // would no longer cancel out.
        forgetBlinding();
        return SC_OK;
    default:
        return SC_BAD_PARAM_LENGTH;
    }
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::CopyKeyFrom(const TRSAPrivateKeyCore& src)
{
    // An empty source counts as success and leaves this key as it was.
    if (!src.m_keySet)
        return SC_OK;
    Ring* ring = nullptr;
    const int rc = createMontRingPre<N, LN<N>>(&src.m_key.first.n, &src.m_key.first.d, &ring);
    if (rc != SC_OK)
        return rc;
    // The CRT form is rebuilt only if the source has one, so halves that Load did not accept for
    // CRT are not taken into use by copying.
    commit(src.m_key, ring, src.m_crt != nullptr ? buildCrt(src.m_key) : nullptr);
    return SC_OK;
}

// r = SHA-256 counter-mode expansion of (d, counter, c), reduced mod n: unpredictable
// without d, fresh for every call of one key.
template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::blindingFactor(const Reg* c, uint64_t counter, Reg* r) const
{
    IHash* h = nullptr;
    int rc = createHashCtx(makeAlgId(ALGCAT_HASH, 0, 0, ALG_SHA256), &h);
    if (rc != SC_OK)
        return rc;
    rsagen::WipedReg<N> t;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(t.w);
    // Each round fills 32 bytes of t; a 2048-bit key has L = 256 and takes 8 rounds. The block
    // number in the tag makes the rounds differ.
    for (uint32_t block = 0; block < L / 32; ++block) {
        uint8_t tag[12];
        rsacore::putLe32(tag, block);
        rsacore::putLe32(tag + 4, uint32_t(counter));
        rsacore::putLe32(tag + 8, uint32_t(counter >> 32));
        rc = h->Init(nullptr, 0);
        if (rc == SC_OK)
            rc = h->Update(m_key.first.d.w, L);
        if (rc == SC_OK)
            rc = h->Update(tag, sizeof tag);
        if (rc == SC_OK)
            rc = h->Update(c->w, L);
        if (rc == SC_OK)
            rc = h->Final();
        if (rc == SC_OK)
            rc = h->GetDigest(bytes + 32 * block, 32);
        if (rc != SC_OK)
            break;
    }
    // Errors leave the loop by break rather than return, so the hash context is released on every
    // path.
    h->Release();
    if (rc != SC_OK)
        return rc;
    m_ring->Reduce(&t, r);
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::nextBlinding(const Reg* c)
{
    // The pair is kept in the form of the path chosen here: Montgomery form for CRT, plain
    // residues for the ring.
    const bool crt = crtPath();
    if (m_blindUses != 0) {
        // (r^2)^e = (r^e)^2 and (r^2)^-1 = (r^-1)^2: the next pair without an inverse (and
        // likewise (r^2)^-d = (r^-d)^2 without e).
        if (crt) {
            m_crt->SqrN(&m_blindE);
            m_crt->SqrN(&m_blindInv);
        } else {
            m_ring->Sqr(&m_blindE, &m_blindE);
            m_ring->Sqr(&m_blindInv, &m_blindInv);
        }
        // The wrap to 0 makes the next call draw afresh, so one draw serves kBlindRefresh
        // operations, the first with the pair as drawn and the rest with squares.
        m_blindUses = (m_blindUses + 1) % kBlindRefresh;
        return SC_OK;
    }
    rsagen::WipedReg<N> r, rInv;
    bool invertible = false;
    for (int attempt = 0; attempt < 8 && !invertible; ++attempt) {
        // The counter advances on failed attempts too; otherwise each retry would hash to the same
        // r.
        const int rc = blindingFactor(c, m_blindCount++, &r);
        if (rc != SC_OK)
            return rc;
        invertible = !mpw::isZero<Reg::W>(r.w) && m_ring->Inverse(&r, &rInv);
    }
    if (!invertible)
        return SC_BAD_KEY; // n shares a factor with every r: not an RSA modulus
    if (m_key.publicExponent == 0) {
        // No e: the pair is (r, r^-d), one exponentiation of a random base per draw.
        mpw::copy<Reg::W>(m_blindE.w, r.w);
        // PowStored raises to the d held by the ring, giving (r^-1)^d. Since (c·r)^d · r^-d = c^d,
        // the blinding cancels without e.
        m_ring->PowStored(&rInv, &m_blindInv);
    } else {
        m_ring->PowWord(&r, m_key.publicExponent, &m_blindE);
        mpw::copy<Reg::W>(m_blindInv.w, rInv.w);
    }
    if (crt) {
        m_crt->ToMontN(&m_blindE);
        m_crt->ToMontN(&m_blindInv);
    }
    // Set last, so that a failed draw leaves 0 and the next call starts over.
    m_blindUses = 1;
    return SC_OK;
}

template <unsigned N, template <unsigned> class LN>
int TRSAPrivateKeyCore<N, LN>::PrivateOp(const Reg* c, Reg* out)
{
    if (!m_keySet)
        return SC_NOT_READY;
    const int rc = nextBlinding(c);
    if (rc != SC_OK)
        return rc;
    const uint32_t e = m_key.publicExponent;
    if (crtPath())
        return m_crt->PrivateOp(c, e, &m_blindE, &m_blindInv, out) ? SC_OK : SC_BAD_KEY;
    rsagen::WipedReg<N> blind, x, y, cc, expected;
    // c ≤ n: its residue, so that c = n compares as 0.
    mpw::copy<Reg::W>(cc.w, c->w);
    m_ring->Reduce(&cc, &expected);
    // Unblinding works since (c·r^e)^d = c^d·r. With n = 77, e = 7, d = 13, c = 5 and r = 2 the
    // pair is (51, 39): x = 5·51 mod 77 = 24, y = 24^13 mod 77 = 52, and 52·39 mod 77 = 26, which
    // is 5^13 mod 77.
    m_ring->Mul(&expected, &m_blindE, &x);
    m_ring->PowStored(&x, &y);
    m_ring->Mul(&y, &m_blindInv, &x);
    // Raising the result to e must give c back, 26^7 mod 77 = 5 in the example above. A wrong
    // result, or a d that does not belong to e, ends in SC_BAD_KEY before out is written.
    if (e != 0) {
        m_ring->PowWord(&x, e, &blind);
        if (Reg::Compare(&blind, &expected) != 0)
            return SC_BAD_KEY;
    }
    mpw::copy<Reg::W>(out->w, x.w);
    return SC_OK;
}
