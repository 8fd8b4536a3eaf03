#pragma once
// The parameter-set classes of the four curve families and their creators.
//
//   TDSTU4145SystemParams<m>      DSTU 4145-2002 binary curves   m = 163 167 173 179 191 233
//                                                                    257 307 367 431
//   TFIPS1863F2mSystemParams<m>   FIPS 186-3 binary curves       m = 163 233 283 409 571
//   TFIPS1863FpSystemParams<N>    FIPS 186-3 prime curves        N = 192 224 256 384 521
//   TRFC5639FpTSystemParams<N>    RFC 5639 t-curves (a = -3)     N = 160 192 224 256 320 384 512
//   TRFC5639FpRSystemParams<N>    RFC 5639 r-curves              the same seven sizes
//   TSEC2FpSystemParams<N>        SEC 2 Koblitz curves           N = 192, 225 (secp224k1), 256
//
// Each class has two creators:
//   from its built-in row (the row of size N; ecparams_tables.h): trusted constant data;
//   from caller-described common parameters (commonparams.h): every value is validated
//     (ecparams_check.h) and the set refused with a status when anything is wrong. A
//     description equal in every value to the built-in row of its size is recognised as
//     that row (ecparams_recognise.h), so that its group may take the row's comb table.
//
// Shape arguments, both refused with SC_UNSUPPORTED outside their values:
//   precompute   0: group without table; 1: fixed-base comb table of G
//   parallelType 0: serial curve and group; 1 or 4: two-thread curve and group
//
// Field reduction: a built-in row uses the fixed reduction of its standard polynomial or
// prime where the family has one (DSTU 4145, FIPS 186-3). From common parameters the
// "fixed" families (17, 19, 20) use it only when the caller's f or p is the standard one and
// fall back to the generic reduction (polynomial table, Barrett) otherwise; the generic
// families (22, 24, 25) always reduce generically.
//
// Comb tables of built-in rows are computed once per process, on the first serial
// precomputed set of that row, and loaded by every later one.
#include "ec/ecparams_tables.h"
#include "ec/params/commonparams.h"
#include "ec/params/ecsysparams.h"

#include <memory>

template <class Iface, unsigned N, class Num, class CurveT, class Record>
class TECSystemParamsBase : public Iface, public TMemAligner16 {
public:
    using Affine = TAffineECPoint<N, Num>;
    using Group = IAdditiveGroup<N, Affine>;
    using Projective = typename CurveT::Projective;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    int32_t GetFieldBits() const override { return m_bits; }
    uint8_t GetPrecompute() const override { return m_precompute; }
    int32_t GetParallelType() const override { return m_parallel; }
    bool GetOption() const override { return m_option; }
    IField<N>* GetField() const override { return m_field.get(); }
    IField<N>* GetOrderField() const override { return m_orderField.get(); }
    const Affine* GetBasePoint() const override { return &m_G; }
    int GenerateBasePoint(IRNG* rng) override;
    CurveT* GetCurve() const override { return m_curve.get(); }
    uint32_t GetCofactor() const override { return m_h; }
    const Num* GetModulus() const override { return &m_modulus; }
    const TBigNum<N>* GetOrder() const override { return &m_n; }
    Group* GetGroup() const override { return m_group.get(); }

protected:
    TECSystemParamsBase(uint8_t precompute, int32_t parallelType, bool option)
        : m_precompute(precompute), m_option(option), m_parallel(parallelType)
    {
    }

    // Row values common to every row type.
    template <class Row>
    void loadRow(const Row& row);
    // n, h, the modulus and G from common parameters (a and b are the family's).
    int loadCommon(const ICommonSystemParams* cp);
    // Takes the fields and the curve, completes a compressed G, and (from common parameters)
    // validates through `check`, recognises a built-in row through `recognise`; then builds
    // the group, over the row's comb table where there is one.
    template <class Check, class Recognise>
    int finish(std::unique_ptr<IField<N>> field, std::unique_ptr<IField<N>> order, CurveT* curve, const Record* row,
               bool fromCaller, Check check, Recognise recognise);
    int makeGroup(const Affine& G, const Record* row, std::shared_ptr<Group>& out) const;

    // Declaration order is release order reversed: group, curve, order field, field.
    int32_t m_bits = int32_t(N);
    uint8_t m_precompute;
    bool m_option;
    int32_t m_parallel;
    uint32_t m_h = 1;
    Num m_modulus {};
    TBigNum<N> m_n {};
    std::shared_ptr<IField<N>> m_field;
    std::shared_ptr<IField<N>> m_orderField;
    Affine m_G;
    std::shared_ptr<CurveT> m_curve;
    std::shared_ptr<Group> m_group;
};

// ---------------------------------------------------------------- binary curves

enum class F2mFamily { Dstu4145, Fips1863 };

template <unsigned M, F2mFamily F>
class TF2mSystemParams final
    : public TECSystemParamsBase<IECSystemParams<M, TBigPoly<M>>, M, TBigPoly<M>, IEllipticCurveEquation<M, TBigPoly<M>>,
                                 SECCommonSystemParams> {
public:
    using Iface = IECSystemParams<M, TBigPoly<M>>;
    using Poly = TBigPoly<M>;

    int32_t GetA() const override { return m_a; }
    const Poly* GetB() const override { return &m_b; }

    // The built-in row of degree M.
    static int Create(uint8_t precompute, int32_t parallelType, bool option, std::shared_ptr<Iface>& out);
    // genericReduction: the family's generic variant (22, 24); otherwise the fixed reduction
    // when f is the standard polynomial. SC_BAD_SIZE when the object's size is not M.
    static int Create(const ICommonSystemParams* cp, bool genericReduction, bool option, std::shared_ptr<Iface>& out);

    // The built-in row of degree M of this family.
    static const SECCommonSystemParams* BuiltInRow();

private:
    using Base = TECSystemParamsBase<Iface, M, Poly, IEllipticCurveEquation<M, Poly>, SECCommonSystemParams>;
    TF2mSystemParams(uint8_t precompute, int32_t parallelType, bool option) : Base(precompute, parallelType, option) {}
    int build(bool fromCaller, bool genericReduction, const SECCommonSystemParams* row);

    int32_t m_a = 0;
    Poly m_b {};
};

template <unsigned M>
using TDSTU4145SystemParams = TF2mSystemParams<M, F2mFamily::Dstu4145>;
template <unsigned M>
using TFIPS1863F2mSystemParams = TF2mSystemParams<M, F2mFamily::Fips1863>;

// ---------------------------------------------------------------- prime curves, small a

enum class FpFamily { Fips1863, Rfc5639T };

template <unsigned N, FpFamily F>
class TFpSystemParams final
    : public TECSystemParamsBase<IECSystemParams<N, TBigNum<N>>, N, TBigNum<N>, IEllipticCurveEquation<N, TBigNum<N>>,
                                 SECCommonSystemParams> {
public:
    using Iface = IECSystemParams<N, TBigNum<N>>;
    using Num = TBigNum<N>;

    int32_t GetA() const override { return m_a; }
    const Num* GetB() const override { return &m_b; }

    static int Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out);
    // barrett: FIPS 186-3 family 25 (always Barrett); RFC 5639 reduces by Barrett anyway.
    static int Create(const ICommonSystemParams* cp, bool barrett, std::shared_ptr<Iface>& out);
    static const SECCommonSystemParams* BuiltInRow();

private:
    using Base = TECSystemParamsBase<Iface, N, Num, IEllipticCurveEquation<N, Num>, SECCommonSystemParams>;
    TFpSystemParams(uint8_t precompute, int32_t parallelType) : Base(precompute, parallelType, false) {}
    int build(bool fromCaller, bool barrett, const SECCommonSystemParams* row);

    int32_t m_a = 0;
    Num m_b {};
};

template <unsigned N>
using TFIPS1863FpSystemParams = TFpSystemParams<N, FpFamily::Fips1863>;
template <unsigned N>
using TRFC5639FpTSystemParams = TFpSystemParams<N, FpFamily::Rfc5639T>;

// ---------------------------------------------------------------- RFC 5639 r-curves

template <unsigned N>
class TRFC5639FpRSystemParams final
    : public TECSystemParamsBase<IECBrSystemParams<N>, N, TBigNum<N>, IEllipticCurveEquation<N, TBigNum<N>>,
                                 SECBrCommonSystemParams> {
public:
    using Iface = IECBrSystemParams<N>;
    using Num = TBigNum<N>;

    const Num* GetA() const override { return &m_a; }
    const Num* GetB() const override { return &m_b; }

    static int Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out);
    static int Create(const ICommonSystemParams* cp, std::shared_ptr<Iface>& out);
    static const SECBrCommonSystemParams* BuiltInRow();

private:
    using Base = TECSystemParamsBase<Iface, N, Num, IEllipticCurveEquation<N, Num>, SECBrCommonSystemParams>;
    TRFC5639FpRSystemParams(uint8_t precompute, int32_t parallelType) : Base(precompute, parallelType, false) {}
    int build(bool fromCaller, const SECBrCommonSystemParams* row);

    Num m_a {};
    Num m_b {};
};

// ---------------------------------------------------------------- SEC 2 Koblitz curves

template <unsigned N>
class TSEC2FpSystemParams final
    : public TECSystemParamsBase<IKCSystemParams<N>, N, TBigNum<N>, IKoblitzCurveEquation<N>, SKCCommonSystemParams> {
public:
    using Iface = IKCSystemParams<N>;
    using Num = TBigNum<N>;

    int32_t GetB() const override { return m_b; }

    static int Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out);
    static int Create(const ICommonSystemParams* cp, std::shared_ptr<Iface>& out);
    static const SKCCommonSystemParams* BuiltInRow();

private:
    using Base = TECSystemParamsBase<Iface, N, Num, IKoblitzCurveEquation<N>, SKCCommonSystemParams>;
    TSEC2FpSystemParams(uint8_t precompute, int32_t parallelType) : Base(precompute, parallelType, false) {}
    int build(bool fromCaller, const SKCCommonSystemParams* row);

    int32_t m_b = 0;
};

// ---------------------------------------------------------------- creators by family byte

// The set for a family byte and the size of the common parameters, as the factories from
// common parameters choose it. SC_UNKNOWN_FAMILY for a family byte of another class,
// SC_BAD_SIZE for a size the family does not build.
template <unsigned M>
int createDSTU4145SystemParams(const ICommonSystemParams* cp, uint8_t family, bool option,
                               std::shared_ptr<IECSystemParams<M, TBigPoly<M>>>& out)
{
    if (family != ALGFAM_DSTU4145 && family != ALGFAM_DSTU4145_GENERIC)
        return SC_UNKNOWN_FAMILY;
    return TDSTU4145SystemParams<M>::Create(cp, family == ALGFAM_DSTU4145_GENERIC, option, out);
}

#define ORVANE_ECPARAMS_DSTU_SIZES(X) X(163) X(167) X(173) X(179) X(191) X(233) X(257) X(307) X(367) X(431)
#define ORVANE_ECPARAMS_FIPS_F2M_SIZES(X) X(163) X(233) X(283) X(409) X(571)
#define ORVANE_ECPARAMS_FIPS_FP_SIZES(X) X(192) X(224) X(256) X(384) X(521)
#define ORVANE_ECPARAMS_RFC5639_SIZES(X) X(160) X(192) X(224) X(256) X(320) X(384) X(512)
#define ORVANE_ECPARAMS_SEC2_SIZES(X) X(192) X(225) X(256)

#define ORVANE_ECPARAMS_EXTERN_DSTU(m) extern template class TF2mSystemParams<m, F2mFamily::Dstu4145>;
#define ORVANE_ECPARAMS_EXTERN_FIPS_F2M(m) extern template class TF2mSystemParams<m, F2mFamily::Fips1863>;
#define ORVANE_ECPARAMS_EXTERN_FIPS_FP(n) extern template class TFpSystemParams<n, FpFamily::Fips1863>;
#define ORVANE_ECPARAMS_EXTERN_RFC5639(n)                                                                              \
    extern template class TFpSystemParams<n, FpFamily::Rfc5639T>;                                                      \
    extern template class TRFC5639FpRSystemParams<n>;
#define ORVANE_ECPARAMS_EXTERN_SEC2(n) extern template class TSEC2FpSystemParams<n>;

ORVANE_ECPARAMS_DSTU_SIZES(ORVANE_ECPARAMS_EXTERN_DSTU)
ORVANE_ECPARAMS_FIPS_F2M_SIZES(ORVANE_ECPARAMS_EXTERN_FIPS_F2M)
ORVANE_ECPARAMS_FIPS_FP_SIZES(ORVANE_ECPARAMS_EXTERN_FIPS_FP)
ORVANE_ECPARAMS_RFC5639_SIZES(ORVANE_ECPARAMS_EXTERN_RFC5639)
ORVANE_ECPARAMS_SEC2_SIZES(ORVANE_ECPARAMS_EXTERN_SEC2)
