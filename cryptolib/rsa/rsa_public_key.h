#pragma once
// The RSA public key (n, e) as the encryption key and the two signature verifiers hold it:
// the numbers, their Montgomery ring and the raw public operation x^e mod n. One class, so
// the key objects of both families load, save and copy a public key alike.
#include "bigint/mont.h"
#include "rsa/rsa_params.h"

#include <cstdint>

template <unsigned N, template <unsigned> class LN>
class TRSAPublicKeyCore {
public:
    static constexpr uint32_t L = N / 8;
    using Reg = TBigReg<N>;
    using Ring = IRing<N, LN<N>>;

    TRSAPublicKeyCore();
    ~TRSAPublicKeyCore();
    TRSAPublicKeyCore(const TRSAPublicKeyCore&) = delete;
    TRSAPublicKeyCore& operator=(const TRSAPublicKeyCore&) = delete;

    // (n, e) halves of floor(len / 2) bytes; n odd and above 1, e odd, 3 <= e < 2^32 (the
    // operation raises to a 32-bit exponent: a wider one would be cut, not refused). A
    // refused key leaves the previous one.
    int Load(const uint8_t* data, uint32_t len);
    // n || e, L bytes each, under the output-size protocol.
    int Save(uint8_t* out, uint32_t* len) const;
    // The key of `src`, with a ring of its own; nothing when `src` has none.
    int CopyFrom(const TRSAPublicKeyCore& src);

    bool KeySet() const { return m_keySet; }
    const Reg& Modulus() const { return m_n; }
    // out = x^e mod n, x below n.
    void Power(const Reg* x, Reg* out) const;

private:
    int install(const Reg* n, const Reg* e);

    Reg m_n;
    Reg m_e;
    bool m_keySet = false;
    Ring* m_ring = nullptr;
};
