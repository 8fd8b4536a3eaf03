#pragma once
// The numbers of an RSA private key: (n, d), the CRT values of half size, and the public
// part (n and e as registers, e as a word). The private values are wiped when their
// holder goes.
#include "bigint/bigreg.h"
#include "common/memaligner.h"
#include "common/wipe.h"

#include <cstdint>

template <unsigned N>
struct TRSAPrivateKeyFirstRep : public TMemAligner16 {
    using Reg = TBigReg<N>;
    Reg n;
    Reg d;

    TRSAPrivateKeyFirstRep() { Clear(); }
    ~TRSAPrivateKeyFirstRep() { Clear(); }
    void Clear()
    {
        secureWipeObject(n);
        secureWipeObject(d);
    }
    void Assign(const TRSAPrivateKeyFirstRep& o)
    {
        mpw::copy<Reg::D>(n.w, o.n.w);
        mpw::copy<Reg::D>(d.w, o.d.w);
    }
};

template <unsigned M>
struct TRSAPrivateKeySecondRep : public TMemAligner16 {
    using Reg = TBigReg<M>;
    Reg p;
    Reg q;
    Reg dP;
    Reg dQ;
    Reg qInv;

    TRSAPrivateKeySecondRep() { Clear(); }
    ~TRSAPrivateKeySecondRep() { Clear(); }
    void Clear()
    {
        secureWipeObject(p);
        secureWipeObject(q);
        secureWipeObject(dP);
        secureWipeObject(dQ);
        secureWipeObject(qInv);
    }
    // Copies the value words of the five numbers.
    void Assign(const TRSAPrivateKeySecondRep& o)
    {
        mpw::copy<Reg::W>(p.w, o.p.w);
        mpw::copy<Reg::W>(q.w, o.q.w);
        mpw::copy<Reg::W>(dP.w, o.dP.w);
        mpw::copy<Reg::W>(dQ.w, o.dQ.w);
        mpw::copy<Reg::W>(qInv.w, o.qInv.w);
    }
    TRSAPrivateKeySecondRep& operator=(const TRSAPrivateKeySecondRep& o)
    {
        Assign(o);
        return *this;
    }
};

template <unsigned N>
struct TRSAKeyMaterial {
    using Reg = TBigReg<N>;
    TRSAPrivateKeyFirstRep<N> first;
    TRSAPrivateKeySecondRep<N / 2> second;
    Reg publicModulus;
    Reg publicExponentReg; // only word 0 is ever non-zero
    uint32_t publicExponent = 0;

    TRSAKeyMaterial()
    {
        mpw::zero<Reg::D>(publicModulus.w);
        mpw::zero<Reg::D>(publicExponentReg.w);
    }
    void Assign(const TRSAKeyMaterial& o)
    {
        first.Assign(o.first);
        second.Assign(o.second);
        mpw::copy<Reg::D>(publicModulus.w, o.publicModulus.w);
        mpw::copy<Reg::D>(publicExponentReg.w, o.publicExponentReg.w);
        publicExponent = o.publicExponent;
    }
    void SetExponent(uint32_t e)
    {
        publicExponent = e;
        mpw::zero<Reg::D>(publicExponentReg.w);
        publicExponentReg.w[0] = e;
    }
};
