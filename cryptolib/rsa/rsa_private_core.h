#pragma once
// The private-key core shared by the RSA decryptor and the RSA signers: the key's
// numbers, its exponentiation ring and the operations on them (key blocks, generation,
// public part, parameters, copying and the private-key operation). The objects that
// embed it add their interface and the few rules in which they differ (RSAKeyRules).
//
// Loads are checked whole before anything is stored, so a refused key leaves the
// previous one working; generation fills a scratch key that is committed on success.
//
// With trusted CRT values the exponentiation runs modulo p and q (Garner's recombination)
// on the limb kernels (rsa_crt_limbs.h); the check by e below covers a fault in either half.
//
// The private operation is always blinded. With the public exponent known the input is
// multiplied by r^e, the result by r^-1, and the result is checked by raising it to e
// before it is released. A key loaded as (n, d) alone has no known e: its pair is
// (r, r^-d), which costs one more exponentiation per draw, and its result cannot be
// checked. A fresh r is derived from the key and the input (no generator draw, so
// replayed generators stay in step) every kBlindRefresh operations; between draws the
// pair is squared, so an operation costs no inverse.
#include "bigint/mont.h"
#include "rsa/rsa_crt_limbs.h"
#include "rng/irng.h"
#include "rsa/rsa_key_material.h"
#include "rsa/rsa_params.h"

#include <cstdint>

// Differences between the objects that embed the core.
struct RSAKeyRules {
    // A load of format 0 also clears e and the CRT values (signers); the decryptor keeps them.
    bool format0ClearsRest = false;
};

template <unsigned N, template <unsigned> class LN>
class TRSAPrivateKeyCore {
public:
    static constexpr unsigned M = N / 2;
    static constexpr uint32_t L = N / 8;               // one component
    static constexpr uint32_t kFormat0Len = 2 * L;     // (n, d) or (n, e)
    static constexpr uint32_t kFormat1Len = 4 + 7 * L; // n, e32, d, p, q, dP, dQ, qInv
    using Reg = TBigReg<N>;
    using RegM = TBigReg<M>;
    using Ring = IRing<N, LN<N>>;
    using Material = TRSAKeyMaterial<N>;

    TRSAPrivateKeyCore(IRNG* rng, IFParamsPtr<N> params, RSAKeyRules rules);
    ~TRSAPrivateKeyCore();
    TRSAPrivateKeyCore(const TRSAPrivateKeyCore&) = delete;
    TRSAPrivateKeyCore& operator=(const TRSAPrivateKeyCore&) = delete;

    int Load(const uint8_t* data, uint32_t len, uint8_t check, uint32_t format);
    int Save(uint8_t* out, uint32_t* len, uint32_t format) const;
    int Generate();
    // The public-key block (n, e), 2·N/8 bytes: SC_NOT_READY without a key, SC_INFINITY
    // without a known e.
    int PublicBlock(uint8_t* out) const;
    int GetParam(uint32_t type, void* out, uint32_t* len) const;
    int GenerateParam(uint32_t type) const;
    int SetParam(uint32_t type, const void* data, uint32_t len);
    // Copies the key of `src` (nothing when it has none) and builds a ring of its own.
    int CopyKeyFrom(const TRSAPrivateKeyCore& src);
    // out = c^d mod n for c <= n (blinded; checked when e is known). SC_BAD_KEY when
    // the check fails (the key's d does not belong to its e), SC_ALLOC_FAILED.
    int PrivateOp(const Reg* c, Reg* out);

    bool KeySet() const { return m_keySet; }
    IRNG* Rng() const { return m_rng; }
    const IFParamsPtr<N>& Params() const { return m_params; }
    const Material& Key() const { return m_key; }
    RSAKeyRules Rules() const { return m_rules; }

private:
    using Crt = TRSACrtLimbs<N>;
    // The CRT form of the private operation, built only for keys whose CRT values are
    // known to belong to n: generated, or loaded in full with the check and n = p·q and
    // q·qInv ≡ 1 mod p confirmed. Null otherwise (or when it cannot be allocated).
    static Crt* buildCrt(const Material& key);
    bool crtConsistent(const Material& key) const;
    void commit(const Material& key, Ring* ring, Crt* crt = nullptr);
    int blindingFactor(const Reg* c, uint64_t counter, Reg* r) const;
    // The CRT form serves the operation: it is built and e is known (an exponent set to 0
    // afterwards leaves the plain form).
    bool crtPath() const { return m_crt != nullptr && m_key.publicExponent != 0; }
    // Makes m_blindE, m_blindInv the pair of the next operation: drawn afresh or squared.
    int nextBlinding(const Reg* c);
    void forgetBlinding();

    // Operations one blinding draw serves, squaring the pair in between.
    static constexpr uint32_t kBlindRefresh = 32;

    IRNG* m_rng;
    Material m_key;
    bool m_keySet;
    IFParamsPtr<N> m_params;
    Ring* m_ring;
    Crt* m_crt;
    RSAKeyRules m_rules;
    uint64_t m_blindCount;
    Reg m_blindE;         // r^e mod n, or r without e (in n's Montgomery form with the CRT form)
    Reg m_blindInv;       // r^-1 mod n, or r^-d without e (likewise)
    uint32_t m_blindUses; // operations served by the current draw; 0: none drawn
};

// n must be odd and above 1 (it is within N bits by the block lengths).
template <unsigned N>
bool rsaModulusValid(const TBigReg<N>* n)
{
    return (n->w[0] & 1) != 0 && TBigReg<N>::HighestBit(n) >= 1;
}

// A public exponent the raw operations can use: odd, at least 3, within 32 bits.
template <unsigned N>
bool rsaExponentValid(const TBigReg<N>* e)
{
    return (e->w[0] & 1) != 0 && e->w[0] >= 3 && mpw::isZero<TBigReg<N>::W - 1>(e->w + 1);
}
