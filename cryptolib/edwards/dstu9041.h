#pragma once
// DSTU 9041:2020 asymmetric encryption on the twisted Edwards curves X^2 + 2Y^2 = 1 + d X^2 Y^2
// over GF(2^N - c), N = 256, 384, 512, 768, five curves per size (sets 0..19), cofactor 4.
//
// The decryptor TDSTU9041Decryptor<N> holds the private scalar and opens ciphertexts
// X(R) || KW(KEK, payload): R = k*G, KEK the low bytes of X(k*Q); the encryptor
// TDSTU9041Encryptor<N> holds the recipient's Q. The key wrap is DSTU 7624 KW over
// Kalyna 256/256 (N = 256) or 512/512 (N = 512), and KW with padding at N = 384 and 768.
// The payload is one encoded message of N/8 bytes; the caller encodes and decodes it.
//
// Points are kept with their coordinates exchanged (x' = Y, y' = X), so the arithmetic is
// the shared twisted Edwards code with a = 2; the DSTU neutral element (1, 0) is (0, 1).
// A public key must lie in the subgroup of order n and not be neutral; decryption clears
// the cofactor of the sender's point, and a ciphertext whose unwrapped block fails its check
// is refused with the output wiped (SC_MISMATCH). Decryption takes only what an encryptor
// writes: a ciphertext of another length is refused with SC_BAD_LENGTH, an intact wrap of
// anything but a payload of N/8 whole bytes (another length, a bit count that is no whole
// byte, an Annex wrap whose second block is not zero) with SC_BAD_ENCODING, output wiped.
#include "common/iencryption.h"
#include "common/memaligner.h"
#include "edwards/dstu9041_curves.h"
#include "edwards/dstu9041_group.h"
#include "edwards/edcurve.h"
#include "field/fpfield.h"
#include "symmetric/kalyna.h"
#include "symmetric/kalyna_keywrap.h"

#include <cstdint>
#include <memory>


template <unsigned N, class Num = TBigNum<N>>
using IFpDSTU9041EdCSystemParams =
    IFpEdCSystemParams<N, IFpDSTU9041EdwardsCurveEquation<N, Num>, TDSTU9041AffineEdCFpPoint<N, Num>, uint32_t, Num>;

template <unsigned N>
class TDSTU9041Params final : public IFpDSTU9041EdCSystemParams<N>, public TMemAligner16 {
public:
    using Curve = TEdCurve<N>;
    using Fe = TBigNum<N>;
    using Aff = typename Curve::Aff;
    using Prj = typename Curve::Prj;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t L = N / 8;

    // Set 0..19 of kDSTU9041Rows; ok() is false for a set of another size or when a member
    // could not be made.
    // precompute 1: the base point's comb table, built here; parallelType 1 or 4: the comb's
    // columns (or nothing, without precompute) on OpenMP threads. Other values leave the set
    // unusable (the factory refuses them first).
    explicit TDSTU9041Params(uint32_t set, uint8_t precompute = 0, uint32_t parallelType = 0);
    bool ok() const { return m_curve != nullptr && m_group != nullptr; }
    uint32_t GetParallelType() const { return m_parallelType; }
    uint32_t GetSet() const { return m_set; }

    // ---- IFpDSTU9041EdCSystemParams
    uint32_t GetFieldBits() const override { return N; }
    bool GetPrecompute() const override { return m_precompute != 0; }
    const IField<N>* GetField() const override { return m_field.get(); }
    const IField<N>* GetOrderField() const override { return m_orderField.get(); }
    // The set's own base point: G unless replaced (GenerateBasePoint, or a point loaded into
    // it). The group, and so every key and ciphertext, keeps G.
    IAEdCPoint* GetBasePoint() override { return &m_base; }
    // A random point of order n from the group into the set's own base point; on failure the
    // point is left as it was.
    int GenerateBasePoint(IRNG* rng) override;
    // The curve as the group sees it (group points, pointer arguments).
    const IFpDSTU9041EdwardsCurveEquation<N>* GetCurve() const override { return m_groupCurve.get(); }
    int32_t GetA() const override { return 2; }
    uint32_t GetD() const override { return kDSTU9041Rows[m_set].d; }
    uint32_t GetModulusOffset() const override { return kDSTU9041Rows[m_set].c; }
    uint32_t GetCofactor() const override { return 4; }
    const Fe* GetModulus() const override { return reinterpret_cast<const Fe*>(m_field->GetModulus()); }
    const Fe* GetOrder() const override { return &m_order; }
    const TDSTU9041Group<N>* GetGroup() const override { return m_group.get(); }

    // The curve's own arithmetic, which the algorithms use.
    const Curve* GetArithmetic() const { return m_curve.get(); }
    // The set's own base point in exchanged coordinates.
    Aff BasePoint() const
    {
        Aff a;
        a.x = m_base.X;
        a.y = m_base.Y;
        return a;
    }

    // R = k*P, k as kLen little-endian bytes, in constant time.
    void Mul(const Aff& P, const uint8_t* k, uint32_t kLen, Aff& R) const;
    // R = k*G through the group (the comb when precomputed), k as L little-endian bytes.
    void MulBase(const uint8_t* k, Aff& R) const;
    // out (L + 1 bytes) = d + j*n with j in 0..3 such that out is a multiple of 4.
    void ClearCofactorScalar(const uint8_t* d, uint8_t* out) const;
    // P lies in the subgroup of order n and is not the neutral element.
    bool InSubgroup(const Aff& P) const;
    // The point with DSTU first coordinate x (y either root); false when there is none.
    bool FromX(const Fe& x, Aff& P) const;

private:
    uint32_t m_set;
    uint8_t m_precompute;
    uint32_t m_parallelType;
    std::unique_ptr<IField<N>> m_field;
    std::unique_ptr<IField<N>> m_orderField;
    std::unique_ptr<Curve> m_curve;
    Fe m_order;
    TDSTU9041AffineEdCFpPoint<N> m_base; // the set's own
    std::shared_ptr<TFpDSTU9041EllipticCurveEquationE<N>> m_groupCurve;
    std::unique_ptr<TDSTU9041Group<N>> m_group;
};

// The parameter set under its long class name.
template <unsigned N, class Num = TBigNum<N>>
using TDSTU9041FpSystemParams = TDSTU9041Params<N>;

template <unsigned N>
struct TDSTU9041Wrap;
template <>
struct TDSTU9041Wrap<256> {
    using KW = T_DSTU7624_KW<Kalyna256_256>;
};
template <>
struct TDSTU9041Wrap<384> {
    using KW = T_DSTU7624_KW_P<Kalyna256_256>;
};
template <>
struct TDSTU9041Wrap<512> {
    using KW = T_DSTU7624_KW<Kalyna512_512>;
};
template <>
struct TDSTU9041Wrap<768> {
    using KW = T_DSTU7624_KW_P<Kalyna512_512>;
};

template <unsigned N>
struct TDSTU9041Sizes {
    static constexpr uint32_t L = N / 8;                          // coordinate, payload
    static constexpr uint32_t B = N <= 384 ? 32 : 64;             // key-wrap block
    static constexpr uint32_t K = B;                              // KEK bytes
    static constexpr bool kPadded = N == 384 || N == 768;
    static constexpr uint32_t kWrapped = kPadded ? 4 * B : 2 * B; // wrap of one payload
    static constexpr uint32_t kCiphertext = L + kWrapped;         // 96, 176, 192, 352
    // At 384 and 768 bits an earlier version wrote three wrap blocks (144 and 288 bytes: the
    // padded wrap without the block of its marker); those are opened too.
    static constexpr uint32_t kPreviousCiphertext = kPadded ? L + 3 * B : kCiphertext;
    // At 256 and 512 bits the standard's Annex wraps the payload followed by a zero block, and
    // the key wrap adds its own: three blocks (128 and 256 bytes), as its other writers
    // make them. Opened to the payload; no other length.
    static constexpr uint32_t kAnnexCiphertext = kPadded ? kCiphertext : L + 3 * B;
};

template <unsigned N>
class TDSTU9041Encryptor final : public IEPublicKey, public TMemAligner16 {
public:
    using Params = TDSTU9041Params<N>;
    using Sizes = TDSTU9041Sizes<N>;
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t L = Sizes::L;

    TDSTU9041Encryptor(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
        : m_algId(id), m_rng(rng), m_params(std::move(params))
    {
    }

    int Release() override;
    // Forms: X || Y (2L); with format 1 0x04 || X || Y or 0x02/0x03 || X; the compressed value
    // 2X + (Y mod 2) (L + 1 bytes). The point must be of order n (check or not).
    int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) override;
    // Formats: 0 X || Y, 1 0x04 || X || Y, 2 2X + (Y mod 2) in L + 1 bytes, 3 0x02/0x03 || X.
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    uint32_t GetKeyBits() const override { return 2 * N; }
    // payload: exactly L bytes; out: X(R) (L bytes, most significant first) || the wrap.
    int Encrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override;
    int Clone(IEPublicKey** out) const override;

    void setKey(const typename Params::Aff& Q)
    {
        m_Q = Q;
        m_keySet = true;
    }

private:
    AlgId m_algId;
    IRNG* m_rng;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    typename Params::Aff m_Q;
};

template <unsigned N>
class TDSTU9041Decryptor final : public IEPrivateKey, public TMemAligner16 {
public:
    using Params = TDSTU9041Params<N>;
    using Sizes = TDSTU9041Sizes<N>;
    using Fe = TBigNum<N>;
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;
    static constexpr uint32_t L = Sizes::L;

    TDSTU9041Decryptor(AlgId id, IRNG* rng, std::shared_ptr<const Params> params)
        : m_algId(id), m_rng(rng), m_params(std::move(params))
    {
    }
    ~TDSTU9041Decryptor() override { secureWipe(m_d, sizeof(m_d)); }

    int Release() override;
    // d as little-endian bytes (at most 2L, the value counts); 1 <= d < n always.
    int Load(const uint8_t* data, uint32_t length, uint8_t check, uint32_t format) override;
    int Save(uint8_t* out, uint32_t* length, uint32_t format) const override;
    AlgId GetAlgId() const override { return m_algId; }
    int Generate() override;
    int CreatePublicKey(IEPublicKey** out) override;
    int GetPublicKey(IEPublicKey** out) override;
    uint32_t GetKeyBits() const override { return N; }
    // in: a ciphertext of one of the lengths above. out must hold its wrapped blocks (length - L
    // bytes), which the null-buffer query answers from the length (in may be null then); on
    // success it holds the L-byte payload and *outLength is L.
    int Decrypt(const uint8_t* in, uint32_t length, uint8_t* out, uint32_t* outLength) override;
    int GetParam(uint32_t type, uint8_t* out, uint32_t* length, uint32_t format) const override;
    uint32_t GetParamCount() const override { return 1; }
    int GenerateParam(uint32_t type) override;
    int SetParam(uint32_t type, const uint8_t* data, uint32_t length, uint32_t format) override;
    int Clone(IEPrivateKey** out) const override;
    // The parameter set the object was made over (shared with what it makes).
    const Params& GetSystemParams() const { return *m_params; }

private:
    AlgId m_algId;
    IRNG* m_rng;
    std::shared_ptr<const Params> m_params;
    bool m_keySet = false;
    uint8_t m_d[L] = {}; // little-endian, below n
};

// Algorithm numbers 50..54 (the five curves of a size), sizes 256, 384, 512, 768; byte 1 of
// the id names the key-wrap cipher: 9 (Kalyna 256/256) for 256 and 384, 11 (Kalyna 512/512)
// for 512 and 768.
int createEncryptionCtxDSTU9041(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                IEPrivateKey** out);

#define ORVANE_DSTU9041_SIZES(X) X(256) X(384) X(512) X(768)
#define ORVANE_DSTU9041_EXTERN(n)                                                                                       \
    extern template class TDSTU9041Params<n>;                                                                       \
    extern template class TDSTU9041Encryptor<n>;                                                                    \
    extern template class TDSTU9041Decryptor<n>;
ORVANE_DSTU9041_SIZES(ORVANE_DSTU9041_EXTERN)
#undef ORVANE_DSTU9041_EXTERN
