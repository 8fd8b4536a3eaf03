#pragma once
// Bodies of the parameter-set templates (ecparams_sets.h); included only by
// ecparams_<N>.cpp, which instantiate them.
#include "bigint/barrett.h"
#include "ec/ec2m_curve.h"
#include "ec/ecp_curve.h"
#include "ec/ecparams_check.h"
#include "ec/ecparams_recognise.h"
#include "ec/p256_curve.h"
#include "ec/params/ecparams_sets.h"
#include "field/binfield.h"
#include "field/fpfield.h"

#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <omp.h>
#include <type_traits>

namespace ecparams_sets_detail {

inline int checkShape(uint8_t precompute, int32_t parallelType)
{
    if (precompute > 1)
        return SC_UNSUPPORTED;
    // 0 serial; 1 and 4 the two-thread curve classes. The others would leave the set
    // without curve and group.
    if (parallelType != int32_t(PARALLEL_THREAD_1x) && parallelType != int32_t(PARALLEL_THREAD_1x_ALT) &&
        parallelType != int32_t(PARALLEL_THREAD_Mx_ALT))
        return SC_UNSUPPORTED;
    return SC_OK;
}

// The two-thread curves may run inside a caller's parallel region (a verifier's sections):
// nested regions must get threads of their own.
inline void allowNestedRegions()
{
    if (omp_get_max_active_levels() < omp_get_supported_active_levels())
        omp_set_max_active_levels(omp_get_supported_active_levels());
}

// Values longer than this are no field element of any size built here.
constexpr uint32_t kReadBuffer = 1024;

// A little-endian number from the common parameters: at most the words the arithmetic reads
// (a longer value would be cut silently).
template <class Num>
int readNumber(const ICommonSystemParams* cp, uint32_t type, Num& out)
{
    uint8_t buf[kReadBuffer];
    uint32_t len = sizeof(buf), format = EC_CP_FMT_GF_LE;
    if (int st = cp->GetSpecParam(type, buf, &len, &format); st != SC_OK)
        return st;
    while (len > 0 && buf[len - 1] == 0)
        --len;
    if (len > 4 * Num::kWords)
        return SC_BAD_LENGTH;
    ecpoint_detail::setBytes(out, buf, len);
    return SC_OK;
}

inline int readWord(const ICommonSystemParams* cp, uint32_t type, uint32_t& out)
{
    uint8_t buf[4] = {};
    uint32_t len = sizeof(buf), format = 0;
    if (int st = cp->GetSpecParam(type, buf, &len, &format); st != SC_OK)
        return st;
    out = uint32_t(buf[0]) | uint32_t(buf[1]) << 8 | uint32_t(buf[2]) << 16 | uint32_t(buf[3]) << 24;
    return SC_OK;
}

// The generator by the layout the common parameters report: x||y halves (never split by a
// length rule, which would misread halves with leading zero bytes), x alone (form 0), or
// the prefix byte and x (form 2 or 3). No generator: SC_BAD_POINT.
template <class Affine>
int readGenerator(const ICommonSystemParams* cp, Affine& G)
{
    uint8_t buf[kReadBuffer];
    uint32_t len = sizeof(buf), format = 0;
    const int st = cp->GetSpecParam(EC_CP_SPEC_PARAM_GROUP_GENERATOR, buf, &len, &format);
    if (st == SC_BAD_FORMAT)
        return SC_BAD_POINT;
    if (st != SC_OK)
        return st;
    int loaded = SC_BAD_POINT;
    switch (format) {
    case EC_CP_FMT_ECP_XY_LE: {
        const uint32_t h = len / 2;
        loaded = G.SetCoordinates(buf, h, buf + h, h);
        G.form = 4;
        break;
    }
    case EC_CP_FMT_ECP_X_LE:
        loaded = G.SetCoordinates(buf, len, nullptr, 0);
        break;
    case EC_CP_FMT_ECP_COMPRESSED_LE:
        if (len < 2 || (buf[0] != 2 && buf[0] != 3))
            return SC_BAD_POINT;
        loaded = G.Load(buf, len, true);
        break;
    default: break;
    }
    return loaded == SC_OK ? SC_OK : SC_BAD_POINT;
}

// The words of a number that the arithmetic reads, as little-endian bytes, for the
// comparison with a row.
template <class Num>
struct TNumBytes {
    static constexpr uint32_t kLen = 4 * Num::kWords;
    uint8_t bytes[kLen];
    explicit TNumBytes(const Num& v) { std::memcpy(bytes, v.words, kLen); }
};

// The row of `table` whose field size is `bits`, or null.
template <class Row, size_t Count>
const Row* rowOfSize(const Row (&table)[Count], uint32_t bits)
{
    for (const Row& r : table)
        if (r.bits == bits)
            return &r;
    return nullptr;
}

// Comb tables of built-in rows, computed on first use and kept for the process.
template <class Record>
struct TCombCache {
    struct Entry {
        std::unique_ptr<uint8_t[]> table;
        Record record;
        // The first group's points, which later groups of the row share (type-erased: one
        // cache serves every size of the record type).
        std::shared_ptr<const void> points;
    };
    std::mutex lock;
    std::map<const Record*, std::unique_ptr<Entry>> entries;

    static TCombCache& instance()
    {
        static TCombCache cache;
        return cache;
    }
};

} // namespace ecparams_sets_detail

// A Barrett field over a modulus: from outside through createFpField, which refuses
// composite and malformed moduli; over a built-in row's own prime directly (the primality
// test costs milliseconds per set and the rows are constant data checked by the tests).
template <unsigned N>
int barrettField(const TBigNum<N>& m, bool fromCaller, std::unique_ptr<IField<N>>& out)
{
    using R = TBarrettReducer<N, TBigNum<N>>;
    if (fromCaller)
        return createFpField<N, R>(m.words, out);
    out.reset(new TFpField<N, R>(m.words));
    return out ? SC_OK : SC_ALLOC_FAILED;
}

// ---------------------------------------------------------------- base

template <class Iface, unsigned N, class Num, class CurveT, class Record>
template <class Row>
void TECSystemParamsBase<Iface, N, Num, CurveT, Record>::loadRow(const Row& row)
{
    m_bits = int32_t(row.bits);
    m_h = row.cofactor;
    m_G.SetCoordinates(row.gx, row.gxLen, row.gy, row.gyLen);
    m_G.form = 4;
    ecpoint_detail::setBytes(m_n, row.n, row.nLen);
    ecpoint_detail::setBytes(m_modulus, row.modulus, row.modulusLen);
}

template <class Iface, unsigned N, class Num, class CurveT, class Record>
int TECSystemParamsBase<Iface, N, Num, CurveT, Record>::loadCommon(const ICommonSystemParams* cp)
{
    using namespace ecparams_sets_detail;
    if (int st = readNumber(cp, EC_CP_SPEC_PARAM_BASE_MODULE, m_modulus); st != SC_OK)
        return st;
    if (int st = readNumber(cp, EC_CP_SPEC_PARAM_GROUP_ORDER, m_n); st != SC_OK)
        return st;
    if (int st = readWord(cp, EC_CP_SPEC_PARAM_COFACTOR, m_h); st != SC_OK)
        return st;
    // n lives in the N-bit order field.
    if (ecparams_detail::topBit(m_n) >= int(N))
        return SC_BAD_SIZE;
    return readGenerator(cp, m_G);
}

template <class Iface, unsigned N, class Num, class CurveT, class Record>
template <class Check, class Recognise>
int TECSystemParamsBase<Iface, N, Num, CurveT, Record>::finish(std::unique_ptr<IField<N>> field,
                                                                std::unique_ptr<IField<N>> order, CurveT* curve,
                                                                const Record* row, bool fromCaller, Check check,
                                                                Recognise recognise)
{
    m_field = std::move(field);
    m_orderField = std::move(order);
    m_curve.reset(curve);
    if (!m_curve)
        return SC_ALLOC_FAILED;
    if (fromCaller) {
        const uint8_t form = m_G.GetForm();
        if (form == 0 || form == 2 || form == 3) {
            const Num x = m_G.X;
            if (m_curve->Decompress(&x, &m_G, form) != SC_OK)
                return SC_BAD_POINT;
        }
        m_G.form = 4;
        if (int st = check(); st != SC_OK)
            return st;
        row = recognise();
    }
    return makeGroup(m_G, row, m_group);
}

template <class Iface, unsigned N, class Num, class CurveT, class Record>
int TECSystemParamsBase<Iface, N, Num, CurveT, Record>::makeGroup(const Affine& G, const Record* row,
                                                                   std::shared_ptr<Group>& out) const
{
    using Pre = TAdditiveGroupPre<N, Affine, Projective, CurveT, Record>;
    // P-256 on its dedicated curve: its own group whatever the shape, with the process-wide
    // fixed-base table in place of a comb.
    if constexpr (std::is_same_v<CurveT, IEllipticCurveEquation<256, TBigNum<256>>>) {
        if (std::dynamic_pointer_cast<TP256CurveEquation>(m_curve)) {
            out = std::make_shared<TP256Group>(G, m_n, m_curve, m_h);
            return SC_OK;
        }
    }
    auto create = [&](const Record* record) {
        return std::shared_ptr<Group>(createAdditiveGroup<N, Affine, Projective, CurveT, Record>(
            G, m_n, m_curve, m_h, m_precompute, record, m_parallel));
    };
    if (m_precompute == 1 && m_parallel == int32_t(PARALLEL_THREAD_1x) && row != nullptr && row->combTable == nullptr) {
        using Cache = ecparams_sets_detail::TCombCache<Record>;
        Cache& cache = Cache::instance();
        std::lock_guard<std::mutex> hold(cache.lock);
        auto it = cache.entries.find(row);
        if (it == cache.entries.end()) {
            std::shared_ptr<Group> g = create(nullptr);
            if (!g)
                return SC_ALLOC_FAILED;
            auto e = std::make_unique<typename Cache::Entry>();
            e->table.reset(new uint8_t[Pre::Geo::kStoredBytes]);
            static_cast<const Pre*>(g.get())->ExportCombTable(e->table.get());
            e->record = *row;
            e->record.combTable = e->table.get();
            e->points = static_cast<const Pre*>(g.get())->GetTable();
            cache.entries.emplace(row, std::move(e));
            out = std::move(g);
            return SC_OK;
        }
        // Later sets of the row take the first group's table by reference (its first entry
        // is G itself; a table of another base point is not taken).
        auto points = std::static_pointer_cast<const typename Pre::Table>(it->second->points);
        row = &it->second->record;
        if (points && points->e[4].IsEqual(G)) {
            auto* pre = new (std::nothrow) Pre(G, m_n, m_curve, m_h, row);
            if (pre == nullptr)
                return SC_ALLOC_FAILED;
            pre->AdoptTable(std::move(points));
            out.reset(pre);
            return SC_OK;
        }
    }
    out = create(row);
    return out ? SC_OK : SC_ALLOC_FAILED;
}

template <class Iface, unsigned N, class Num, class CurveT, class Record>
int TECSystemParamsBase<Iface, N, Num, CurveT, Record>::GenerateBasePoint(IRNG* rng)
{
    if (rng == nullptr)
        return SC_NULL_ARG;
    if (!m_group)
        return SC_NOT_READY;
    try {
        Affine P;
        if (int st = m_group->GenerateRandomPoint(rng, &m_n, &P); st != SC_OK)
            return st;
        P.form = 4;
        std::shared_ptr<Group> g;
        if (int st = makeGroup(P, nullptr, g); st != SC_OK)
            return st;
        m_G = P;
        m_group = std::move(g);
        return SC_OK;
    } catch (const std::bad_alloc&) {
        return SC_ALLOC_FAILED;
    }
}

// Runs `body` (which fills `s`) and hands the finished set out; nothing on failure.
template <class Set, class Iface, class Body>
int publishSet(Set* s, std::shared_ptr<Iface>& out, Body body)
{
    if (s == nullptr)
        return SC_ALLOC_FAILED;
    std::unique_ptr<Set> own(s);
    try {
        if (int st = body(*s); st != SC_OK)
            return st;
        out = std::shared_ptr<Iface>(own.release());
        return SC_OK;
    } catch (const std::bad_alloc&) {
        return SC_ALLOC_FAILED;
    }
}

// ---------------------------------------------------------------- binary curves

template <unsigned M, F2mFamily F>
const SECCommonSystemParams* TF2mSystemParams<M, F>::BuiltInRow()
{
    if constexpr (F == F2mFamily::Dstu4145)
        return ecparams_sets_detail::rowOfSize(kDstu4145Rows, M);
    else
        return ecparams_sets_detail::rowOfSize(kFips1863BinaryRows, M);
}

template <unsigned M, F2mFamily F>
int TF2mSystemParams<M, F>::build(bool fromCaller, bool genericReduction, const SECCommonSystemParams* row)
{
    constexpr uint8_t fixedKind = F == F2mFamily::Dstu4145 ? F2M_KIND_DSTU4145 : F2M_KIND_FIPS186;
    constexpr F2mCurveRule rule = F == F2mFamily::Dstu4145 ? F2mCurveRule::Dstu4145 : F2mCurveRule::Generic;
    auto recognise = [this]() -> const SECCommonSystemParams* {
        using ecparams_sets_detail::TNumBytes;
        const SECCommonSystemParams* r = BuiltInRow();
        const TNumBytes<Poly> b(m_b), f(this->m_modulus), x(this->m_G.X), y(this->m_G.Y);
        const TNumBytes<TBigNum<M>> n(this->m_n);
        const SECCommonSystemParams d {uint32_t(M), m_a, b.bytes, b.kLen, this->m_h, x.bytes, x.kLen, y.bytes,
                                       y.kLen, n.bytes, n.kLen, f.bytes, f.kLen, nullptr};
        return r != nullptr && RecogniseBuiltInRow(r, 1, d) == 0 ? r : nullptr;
    };
    if (fromCaller && row == nullptr && this->m_G.GetForm() == 4)
        row = recognise();
    // A described curve equal to the built-in row in every value is that row: nothing of it
    // is checked again.
    const bool validate = fromCaller && row == nullptr;
    if (validate) {
        // Before any arithmetic over f: a reducible f would make inversions fail.
        if (int st = CheckF2mPolynomial<M>(this->m_modulus); st != SC_OK)
            return st;
        if (m_a != 0 && m_a != 1)
            return SC_REJECTED;
    }
    std::unique_ptr<IField<M>> field, order;
    int st = genericReduction ? SC_REJECTED : createF2mField<M>(fixedKind, this->m_modulus.words, field);
    // A fixed reduction serves only its own polynomial.
    if (st == SC_REJECTED && fromCaller)
        st = createF2mField<M>(F2M_KIND_GENERIC, this->m_modulus.words, field);
    if (st != SC_OK)
        return st;
    if ((st = barrettField<M>(this->m_n, validate, order)) != SC_OK)
        return st;
    const bool threads = this->m_parallel != int32_t(PARALLEL_THREAD_1x);
    if (threads)
        ecparams_sets_detail::allowNestedRegions();
    auto* curve = newF2mCurve<M>(rule, threads, m_a, &m_b, field.get(), order.get());
    auto check = [this] {
        // DSTU 4145 asks more of n than the Hasse bound: at least half the field's bits.
        if (F == F2mFamily::Dstu4145 && ecparams_detail::topBit(this->m_n) + 1 <= int(M / 2))
            return int(SC_BAD_KEY);
        return CheckF2mDomainParams<M>(this->m_modulus, m_a, m_b, this->m_n, this->m_h, this->m_G);
    };
    return this->finish(std::move(field), std::move(order), curve, row, validate, check, recognise);
}

template <unsigned M, F2mFamily F>
int TF2mSystemParams<M, F>::Create(uint8_t precompute, int32_t parallelType, bool option, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    const SECCommonSystemParams* row = BuiltInRow();
    if (row == nullptr)
        return SC_BAD_SIZE;
    return publishSet(new TF2mSystemParams(precompute, parallelType, option), out, [&](TF2mSystemParams& s) {
        s.loadRow(*row);
        s.m_a = row->a;
        ecpoint_detail::setBytes(s.m_b, row->b, row->bLen);
        return s.build(false, false, row);
    });
}

template <unsigned M, F2mFamily F>
int TF2mSystemParams<M, F>::Create(const ICommonSystemParams* cp, bool genericReduction, bool option,
                                   std::shared_ptr<Iface>& out)
{
    out.reset();
    if (cp == nullptr)
        return SC_NULL_ARG;
    if (cp->GetFieldBits() != int32_t(M))
        return SC_BAD_SIZE;
    const uint8_t precompute = cp->GetPrecompute() ? 1 : 0;
    const int32_t parallelType = cp->GetParallelType();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    return publishSet(new TF2mSystemParams(precompute, parallelType, option), out, [&](TF2mSystemParams& s) {
        using namespace ecparams_sets_detail;
        if (int st = s.loadCommon(cp); st != SC_OK)
            return st;
        uint32_t a = 0;
        if (int st = readWord(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_A, a); st != SC_OK)
            return st;
        s.m_a = int32_t(a);
        if (int st = readNumber(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_B, s.m_b); st != SC_OK)
            return st;
        return s.build(true, genericReduction, nullptr);
    });
}

// ---------------------------------------------------------------- prime curves, small a

template <unsigned N, FpFamily F>
const SECCommonSystemParams* TFpSystemParams<N, F>::BuiltInRow()
{
    if constexpr (F == FpFamily::Fips1863)
        return ecparams_sets_detail::rowOfSize(kFips1863PrimeRows, N);
    else
        return ecparams_sets_detail::rowOfSize(kRfc5639TwistedRows, N);
}

// GF(p): the fixed NIST reduction for the FIPS 186-3 prime itself, Barrett for any other p.
template <unsigned N, bool Nist>
int makePrimeField(const TBigNum<N>& p, bool barrett, bool fromCaller, std::unique_ptr<IField<N>>& field)
{
    if constexpr (Nist) {
        if (!barrett) {
            const int st = createFpField<N, TMersenneReducer<N, 0>>(p.words, field);
            if (st == SC_OK || !fromCaller)
                return st;
        }
    }
    if (fromCaller && ecparams_detail::topBit(p) >= int(N))
        return SC_BAD_SIZE;
    return barrettField<N>(p, fromCaller, field);
}

template <unsigned N, FpFamily F>
int TFpSystemParams<N, F>::build(bool fromCaller, bool barrett, const SECCommonSystemParams* row)
{
    auto recognise = [this]() -> const SECCommonSystemParams* {
        using ecparams_sets_detail::TNumBytes;
        const SECCommonSystemParams* r = BuiltInRow();
        const TNumBytes<Num> b(m_b), p(this->m_modulus), x(this->m_G.X), y(this->m_G.Y), n(this->m_n);
        const SECCommonSystemParams d {uint32_t(N), m_a, b.bytes, b.kLen, this->m_h, x.bytes, x.kLen, y.bytes,
                                       y.kLen, n.bytes, n.kLen, p.bytes, p.kLen, nullptr};
        return r != nullptr && RecogniseBuiltInRow(r, 1, d) == 0 ? r : nullptr;
    };
    // A described curve equal to the built-in row in every value is that row.
    if (fromCaller && row == nullptr && this->m_G.GetForm() == 4)
        row = recognise();
    const bool validate = fromCaller && row == nullptr;
    std::unique_ptr<IField<N>> field, order;
    int st = makePrimeField<N, F == FpFamily::Fips1863>(this->m_modulus, barrett, validate, field);
    if (st != SC_OK)
        return st;
    if ((st = barrettField<N>(this->m_n, validate, order)) != SC_OK)
        return st;
    IEllipticCurveEquation<N, Num>* curve = nullptr;
    bool dedicated = false;
    if constexpr (N == 256 && F == FpFamily::Fips1863)
        dedicated = TP256CurveEquation::Matches(this->m_modulus, m_a, m_b);
    if (dedicated) {
        if constexpr (N == 256)
            curve = new TP256CurveEquation(m_a, m_b, field.get(), order.get());
    } else if (this->m_parallel == int32_t(PARALLEL_THREAD_1x)) {
        curve = new TFpEllipticCurveEquationW<N>(m_a, m_b, field.get(), order.get());
    } else {
        if constexpr (F != FpFamily::Rfc5639T)
            ecparams_sets_detail::allowNestedRegions();
        curve = new TFpEllipticCurveEquationWMx<N>(m_a, m_b, field.get(), order.get());
    }
    auto check = [this] {
        return CheckFpDomainParams<N, EcpCoef::SmallA>(this->m_modulus, m_a, nullptr, m_b, this->m_n, this->m_h,
                                                       this->m_G);
    };
    return this->finish(std::move(field), std::move(order), curve, row, validate, check, recognise);
}

template <unsigned N, FpFamily F>
int TFpSystemParams<N, F>::Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    const SECCommonSystemParams* row = BuiltInRow();
    if (row == nullptr)
        return SC_BAD_SIZE;
    return publishSet(new TFpSystemParams(precompute, parallelType), out, [&](TFpSystemParams& s) {
        s.loadRow(*row);
        s.m_a = row->a;
        ecpoint_detail::setBytes(s.m_b, row->b, row->bLen);
        return s.build(false, false, row);
    });
}

template <unsigned N, FpFamily F>
int TFpSystemParams<N, F>::Create(const ICommonSystemParams* cp, bool barrett, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (cp == nullptr)
        return SC_NULL_ARG;
    if (cp->GetFieldBits() != int32_t(N))
        return SC_BAD_SIZE;
    const uint8_t precompute = cp->GetPrecompute() ? 1 : 0;
    const int32_t parallelType = cp->GetParallelType();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    return publishSet(new TFpSystemParams(precompute, parallelType), out, [&](TFpSystemParams& s) {
        using namespace ecparams_sets_detail;
        if (int st = s.loadCommon(cp); st != SC_OK)
            return st;
        uint32_t a = 0;
        if (int st = readWord(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_A, a); st != SC_OK)
            return st;
        s.m_a = int32_t(a);
        if (int st = readNumber(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_B, s.m_b); st != SC_OK)
            return st;
        return s.build(true, barrett, nullptr);
    });
}

// ---------------------------------------------------------------- RFC 5639 r-curves

template <unsigned N>
const SECBrCommonSystemParams* TRFC5639FpRSystemParams<N>::BuiltInRow()
{
    return ecparams_sets_detail::rowOfSize(kRfc5639RandomRows, N);
}

template <unsigned N>
int TRFC5639FpRSystemParams<N>::build(bool fromCaller, const SECBrCommonSystemParams* row)
{
    auto recognise = [this]() -> const SECBrCommonSystemParams* {
        using ecparams_sets_detail::TNumBytes;
        const SECBrCommonSystemParams* r = BuiltInRow();
        const TNumBytes<Num> a(m_a), b(m_b), p(this->m_modulus), x(this->m_G.X), y(this->m_G.Y), n(this->m_n);
        const SECBrCommonSystemParams d {uint32_t(N), a.bytes, a.kLen, b.bytes, b.kLen, this->m_h, x.bytes,
                                         x.kLen, y.bytes, y.kLen, n.bytes, n.kLen, p.bytes, p.kLen, nullptr};
        return r != nullptr && RecogniseBuiltInRow(r, 1, d) == 0 ? r : nullptr;
    };
    // A described curve equal to the built-in row in every value is that row.
    if (fromCaller && row == nullptr && this->m_G.GetForm() == 4)
        row = recognise();
    const bool validate = fromCaller && row == nullptr;
    std::unique_ptr<IField<N>> field, order;
    int st = makePrimeField<N, false>(this->m_modulus, true, validate, field);
    if (st != SC_OK)
        return st;
    if ((st = barrettField<N>(this->m_n, validate, order)) != SC_OK)
        return st;
    IEllipticCurveEquation<N, Num>* curve = nullptr;
    if (this->m_parallel == int32_t(PARALLEL_THREAD_1x))
        curve = new TFpBrEllipticCurveEquationW<N>(m_a, m_b, field.get(), order.get());
    else
        curve = new TFpBrEllipticCurveEquationWMx<N>(m_a, m_b, field.get(), order.get());
    auto check = [this] {
        return CheckFpDomainParams<N, EcpCoef::FieldA>(this->m_modulus, 0, &m_a, m_b, this->m_n, this->m_h,
                                                       this->m_G);
    };
    return this->finish(std::move(field), std::move(order), curve, row, validate, check, recognise);
}

template <unsigned N>
int TRFC5639FpRSystemParams<N>::Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    const SECBrCommonSystemParams* row = BuiltInRow();
    if (row == nullptr)
        return SC_BAD_SIZE;
    return publishSet(new TRFC5639FpRSystemParams(precompute, parallelType), out, [&](TRFC5639FpRSystemParams& s) {
        s.loadRow(*row);
        ecpoint_detail::setBytes(s.m_a, row->a, row->aLen);
        ecpoint_detail::setBytes(s.m_b, row->b, row->bLen);
        return s.build(false, row);
    });
}

template <unsigned N>
int TRFC5639FpRSystemParams<N>::Create(const ICommonSystemParams* cp, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (cp == nullptr)
        return SC_NULL_ARG;
    if (cp->GetFieldBits() != int32_t(N))
        return SC_BAD_SIZE;
    const uint8_t precompute = cp->GetPrecompute() ? 1 : 0;
    const int32_t parallelType = cp->GetParallelType();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    return publishSet(new TRFC5639FpRSystemParams(precompute, parallelType), out, [&](TRFC5639FpRSystemParams& s) {
        using namespace ecparams_sets_detail;
        if (int st = s.loadCommon(cp); st != SC_OK)
            return st;
        if (int st = readNumber(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_A, s.m_a); st != SC_OK)
            return st;
        if (int st = readNumber(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_B, s.m_b); st != SC_OK)
            return st;
        return s.build(true, nullptr);
    });
}

// ---------------------------------------------------------------- SEC 2 Koblitz curves

template <unsigned N>
const SKCCommonSystemParams* TSEC2FpSystemParams<N>::BuiltInRow()
{
    return ecparams_sets_detail::rowOfSize(kSec2KoblitzRows, N);
}

template <unsigned N>
int TSEC2FpSystemParams<N>::build(bool fromCaller, const SKCCommonSystemParams* row)
{
    auto recognise = [this]() -> const SKCCommonSystemParams* {
        using ecparams_sets_detail::TNumBytes;
        const SKCCommonSystemParams* r = BuiltInRow();
        const TNumBytes<Num> p(this->m_modulus), x(this->m_G.X), y(this->m_G.Y), n(this->m_n);
        const SKCCommonSystemParams d {uint32_t(N), m_b,     this->m_h, x.bytes, x.kLen, y.bytes,
                                       y.kLen,      n.bytes, n.kLen,    p.bytes, p.kLen, nullptr};
        return r != nullptr && RecogniseBuiltInRow(r, 1, d) == 0 ? r : nullptr;
    };
    // A described curve equal to the built-in row in every value is that row.
    if (fromCaller && row == nullptr && this->m_G.GetForm() == 4)
        row = recognise();
    const bool validate = fromCaller && row == nullptr;
    std::unique_ptr<IField<N>> field, order;
    int st = makePrimeField<N, false>(this->m_modulus, true, validate, field);
    if (st != SC_OK)
        return st;
    if ((st = barrettField<N>(this->m_n, validate, order)) != SC_OK)
        return st;
    IKoblitzCurveEquation<N>* curve = nullptr;
    if (this->m_parallel == int32_t(PARALLEL_THREAD_1x)) {
        curve = new TFpKoblitzCurveEquation<N>(uint32_t(m_b), field.get(), order.get());
    } else {
        ecparams_sets_detail::allowNestedRegions();
        curve = new TFpKoblitzCurveEquationMx<N>(uint32_t(m_b), field.get(), order.get());
    }
    auto check = [this] {
        Num b {};
        b.words[0] = uint32_t(m_b);
        return CheckFpDomainParams<N, EcpCoef::Koblitz>(this->m_modulus, 0, nullptr, b, this->m_n, this->m_h,
                                                        this->m_G);
    };
    return this->finish(std::move(field), std::move(order), curve, row, validate, check, recognise);
}

template <unsigned N>
int TSEC2FpSystemParams<N>::Create(uint8_t precompute, int32_t parallelType, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    const SKCCommonSystemParams* row = BuiltInRow();
    if (row == nullptr)
        return SC_BAD_SIZE;
    return publishSet(new TSEC2FpSystemParams(precompute, parallelType), out, [&](TSEC2FpSystemParams& s) {
        s.loadRow(*row);
        s.m_b = row->b;
        return s.build(false, row);
    });
}

template <unsigned N>
int TSEC2FpSystemParams<N>::Create(const ICommonSystemParams* cp, std::shared_ptr<Iface>& out)
{
    out.reset();
    if (cp == nullptr)
        return SC_NULL_ARG;
    // secp224k1 has a 225-bit order: a 224-bit description is built at 225 bits.
    const int32_t bits = cp->GetFieldBits();
    if (bits != int32_t(N) && !(N == 225 && bits == 224))
        return SC_BAD_SIZE;
    const uint8_t precompute = cp->GetPrecompute() ? 1 : 0;
    const int32_t parallelType = cp->GetParallelType();
    if (int st = ecparams_sets_detail::checkShape(precompute, parallelType); st != SC_OK)
        return st;
    return publishSet(new TSEC2FpSystemParams(precompute, parallelType), out, [&](TSEC2FpSystemParams& s) {
        using namespace ecparams_sets_detail;
        if (int st = s.loadCommon(cp); st != SC_OK)
            return st;
        uint32_t b = 0;
        if (int st = readWord(cp, EC_CP_SPEC_PARAM_CURVE_PARAM_A, b); st != SC_OK)
            return st;
        s.m_b = int32_t(b);
        return s.build(true, nullptr);
    });
}
