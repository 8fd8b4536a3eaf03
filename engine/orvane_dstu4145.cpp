// DSTU 4145 operations on OpenSSL keys, run by the library's signer, verifier and
// key-agreement party. On the table's curves these are clones of their curve's prototype,
// whose parameter set they share (orvane_curve_objects.h). Signers and verifiers are kept
// with the key (orvane_key_cache.h); key-agreement parties live for one call.
#include "engine/orvane_dstu4145.h"
#include "engine/binder.h"
#include "engine/orvane_curve_objects.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_key_cache.h"
#include "engine/orvane_nonce_rng.h"
#include "engine/orvane_log.h"
#include "engine/uadstu/dstu_params.h"

#include "common/algid.h"
#include "common/object.h"
#include "ec/params/commonparams.h"
#include "keyagreement/ikas.h"
#include "signature/isignature.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

namespace {

constexpr AlgId kSignAlg = ALGID_DSTU41452002_UA;
constexpr AlgId kAgreementAlg = 0x06110040; // ECKAS-DH1 over the DSTU 4145 curves
constexpr int kSignAttempts = 4;            // a pre-signature gives r = 0 or s = 0 with probability ~2^-m

struct BnClearFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnClearFree>;

struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};

// Byte buffer wiped when it goes.
struct SecretBytes {
    std::vector<uint8_t> data;
    explicit SecretBytes(size_t n = 0) : data(n) {}
    ~SecretBytes() { OPENSSL_cleanse(data.data(), data.size()); }
    uint8_t* get() { return data.data(); }
    size_t size() const { return data.size(); }
};

// The table row whose curve the group is: by curve name, or, for explicit parameters, the
// row of equal values (served by the row's built-in set). -1 for any other curve.
int curveRow(const EC_GROUP* group)
{
    const int row = dstuCurveRowByNid(EC_GROUP_get_curve_name(group));
    return row >= 0 ? row : dstuMatchingRow(group);
}

// A group from explicit parameters (curve name 10) that equals no table row: the library
// builds its parameter set from the values and validates them.
bool isCustomCurve(const EC_GROUP* group) { return EC_GROUP_get_curve_name(group) == kDstuExplicitCurveName; }

void raiseCurveRefused(const char* what, int rc)
{
    ORVANE_RAISE_DETAIL(DSTU_R_INVALID_ASN1_PARAMETERS,
        std::string("invalid custom curve for ") + what + " (status " + std::to_string(rc) + ")");
}

// The custom curve's values in a common-parameters object of the DSTU 4145 family. The
// object checks nothing but formats; the factory that takes it validates the curve.
// SC_OK, or the status of the value that could not be described.
int describeCurve(const EC_GROUP* group, ICommonSystemParams** out)
{
    *out = nullptr;
    Bn p(BN_new()), a(BN_new()), b(BN_new()), gx(BN_new()), gy(BN_new());
    const BIGNUM* n = EC_GROUP_get0_order(group);
    const BIGNUM* h = EC_GROUP_get0_cofactor(group);
    const EC_POINT* g = EC_GROUP_get0_generator(group);
    if (!p || !a || !b || !gx || !gy || n == nullptr || h == nullptr || g == nullptr
        || !EC_GROUP_get_curve(group, p.get(), a.get(), b.get(), nullptr)
        || !EC_POINT_get_affine_coordinates(group, g, gx.get(), gy.get(), nullptr))
        return SC_REJECTED;
    // x^m + x^k + 1 or x^m + x^k3 + x^k2 + x^k1 + 1: exponents descending, 0, then -1.
    int e[7] = {};
    const int terms = BN_GF2m_poly2arr(p.get(), e, 7) - 1;
    if ((terms != 3 && terms != 5) || e[terms - 1] != 0 || BN_num_bits(h) > 32 || BN_num_bits(a.get()) > 32)
        return SC_REJECTED;
    const int m = e[0];
    ICommonSystemParams* raw = nullptr;
    int rc = createCommonSystemParams(kSignAlg, m, &raw);
    if (rc != SC_OK)
        return rc;
    LibPtr<ICommonSystemParams> cp(raw);
    cp->SetParallelType(PARALLEL_THREAD_1x);
    cp->SetPrecompute(false);
    auto word = [&](uint32_t type, uint32_t v) {
        const uint8_t le[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return cp->SetSpecParam(type, le, 4, EC_CP_FMT_GF_IRR);
    };
    auto number = [&](uint32_t type, const BIGNUM* v, uint32_t format) {
        // Big-endian of minimal length; a zero still takes one byte.
        std::vector<uint8_t> be(size_t(std::max(BN_num_bytes(v), 1)));
        if (BN_bn2binpad(v, be.data(), int(be.size())) != int(be.size()))
            return int(SC_REJECTED);
        return cp->SetSpecParam(type, be.data(), uint32_t(be.size()), format);
    };
    const uint32_t middle[3] = {uint32_t(e[1]), terms == 5 ? uint32_t(e[2]) : 0, terms == 5 ? uint32_t(e[3]) : 0};
    rc = word(EC_CP_SPEC_PARAM_BASE_MODULE_M, uint32_t(m));
    for (uint32_t i = 0; i < 3 && rc == SC_OK; ++i)
        rc = word(EC_CP_SPEC_PARAM_BASE_MODULE_L + i, middle[i]);
    if (rc == SC_OK)
        rc = number(EC_CP_SPEC_PARAM_GROUP_ORDER, n, EC_CP_FMT_GF_IRR);
    if (rc == SC_OK)
        rc = number(EC_CP_SPEC_PARAM_GROUP_GENERATOR, gx.get(), EC_CP_FMT_ECP_COORD_X);
    if (rc == SC_OK)
        rc = number(EC_CP_SPEC_PARAM_GROUP_GENERATOR, gy.get(), EC_CP_FMT_ECP_COORD_Y);
    if (rc == SC_OK)
        rc = word(EC_CP_SPEC_PARAM_COFACTOR, uint32_t(BN_get_word(h)));
    if (rc == SC_OK)
        rc = word(EC_CP_SPEC_PARAM_CURVE_PARAM_A, uint32_t(BN_get_word(a.get())));
    if (rc == SC_OK)
        rc = number(EC_CP_SPEC_PARAM_CURVE_PARAM_B, b.get(), EC_CP_FMT_EC_B);
    if (rc == SC_OK)
        *out = cp.release();
    return rc;
}

// Signers of a table curve are clones of the curve's prototype: they share its parameter set
// with the fixed-base comb table of G, made once per process (the results are those without
// it). Verifiers made from them share it too.
IDSPrivateKey* rowSigner(int row, int* rc)
{
    static CurvePrototypes<IDSPrivateKey, kDstuCurveCount> signers;
    return signers
        .clone(size_t(row),
            [row](int* st) -> IDSPrivateKey* {
                IDSPrivateKey* raw = nullptr;
                *st = createDigitalSignatureCtx(kSignAlg, engineNonceRng(), uint32_t(kDstuCurves[row].exponents[0]), 1,
                                                PARALLEL_THREAD_1x, &raw);
                return *st == SC_OK ? raw : nullptr;
            },
            rc)
        .release();
}

// Key-agreement parties of a table curve are clones of the curve's prototype, sharing its
// parameter set.
IKASPrivateKey* rowParty(int row, int* rc)
{
    static CurvePrototypes<IKASPrivateKey, kDstuCurveCount> parties;
    IRNG* rng = engineRng();
    if (rng == nullptr) {
        *rc = SC_NOT_READY;
        return nullptr;
    }
    return parties
        .clone(size_t(row),
            [row, rng](int* st) -> IKASPrivateKey* {
                IKASPrivateKey* raw = nullptr;
                *st = createKeyAgreementCtx(kAgreementAlg, rng, uint32_t(kDstuCurves[row].exponents[0]), 0,
                                            PARALLEL_THREAD_1x, &raw);
                return *st == SC_OK ? raw : nullptr;
            },
            rc)
        .release();
}

IDSPrivateKey* makeSigner(const EC_GROUP* group, const char* notSupported)
{
    IDSPrivateKey* signer = nullptr;
    int rc = SC_OK;
    const int row = group ? curveRow(group) : -1;
    if (row >= 0) {
        signer = rowSigner(row, &rc);
    } else if (group != nullptr && isCustomCurve(group)) {
        ICommonSystemParams* raw = nullptr;
        rc = describeCurve(group, &raw);
        LibPtr<ICommonSystemParams> cp(raw);
        if (rc == SC_OK)
            rc = createDigitalSignatureCtxEx(kSignAlg, engineNonceRng(), cp.get(), &signer);
        if (rc != SC_OK)
            raiseCurveRefused("signature", rc);
    } else {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << notSupported << (group ? EC_GROUP_get_curve_name(group) : 0);
        return nullptr;
    }
    if (rc != SC_OK || signer == nullptr) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << rc;
        if (signer != nullptr)
            signer->Release();
        return nullptr;
    }
    return signer;
}

// The key-agreement party over the group: the table row's built-in set, or the custom
// curve's values validated by the library. Null with the status in *rc.
IKASPrivateKey* makeParty(const EC_GROUP* group, int* rc)
{
    IKASPrivateKey* party = nullptr;
    const int row = curveRow(group);
    if (row >= 0) {
        party = rowParty(row, rc);
    } else if (isCustomCurve(group)) {
        ICommonSystemParams* raw = nullptr;
        *rc = describeCurve(group, &raw);
        LibPtr<ICommonSystemParams> cp(raw);
        if (*rc == SC_OK)
            *rc = createKeyAgreementCtxEx(kAgreementAlg, engineRng(), cp.get(), &party);
        if (*rc != SC_OK)
            raiseCurveRefused("key agreement", *rc);
    } else {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "Not supported algorithm name -> " << EC_GROUP_get_curve_name(group);
        *rc = SC_UNSUPPORTED;
    }
    if (*rc != SC_OK && party != nullptr) {
        party->Release();
        party = nullptr;
    }
    return party;
}

// x then y, each little-endian and padded to width bytes.
bool pointToLe(const EC_GROUP* group, const EC_POINT* point, size_t width, uint8_t* out)
{
    Bn x(BN_new()), y(BN_new());
    return x && y && point && !EC_POINT_is_at_infinity(group, point)
        && EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr)
        && BN_bn2lebinpad(x.get(), out, int(width)) == int(width)
        && BN_bn2lebinpad(y.get(), out + width, int(width)) == int(width);
}

// The key's private scalar, checked to lie in [1, n-1], as L little-endian bytes.
bool privateLe(const EC_KEY* key, SecretBytes& out)
{
    const BIGNUM* d = EC_KEY_get0_private_key(key);
    const BIGNUM* n = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    if (d == nullptr || n == nullptr || BN_is_zero(d) || BN_is_negative(d) || BN_cmp(d, n) >= 0)
        return false;
    size_t len = 0;
    ec_priv_to_le_bytes(key, nullptr, &len);
    out.data.assign(len, 0);
    return ec_priv_to_le_bytes(key, out.get(), &len) == 1;
}

} // namespace

size_t dstuOrderBytes(const EC_GROUP* group)
{
    const BIGNUM* n = group ? EC_GROUP_get0_order(group) : nullptr;
    return n ? size_t(BN_num_bytes(n)) : 0;
}

int ec_priv_to_le_bytes(const EC_KEY* key, uint8_t* buf, size_t* len)
{
    const BIGNUM* d = key ? EC_KEY_get0_private_key(key) : nullptr;
    const size_t need = key ? dstuOrderBytes(EC_KEY_get0_group(key)) : 0;
    if (d == nullptr || need == 0 || len == nullptr)
        return 0;
    if (buf == nullptr || *len < need) {
        *len = need;
        return 1;
    }
    if (BN_bn2lebinpad(d, buf, int(need)) != int(need))
        return 0;
    *len = need;
    return 1;
}

int ec_point_to_le_bytes(const EC_GROUP* group, const EC_POINT* point, uint8_t* buf, size_t* len)
{
    Bn x(BN_new()), y(BN_new());
    if (!x || !y || group == nullptr || point == nullptr || len == nullptr
        || !EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr))
        return 0;
    const size_t h = size_t(std::max(BN_num_bytes(x.get()), BN_num_bytes(y.get())));
    if (buf == nullptr || *len < 2 * h) {
        *len = 2 * h;
        return 1;
    }
    return BN_bn2lebinpad(x.get(), buf, int(h)) == int(h) && BN_bn2lebinpad(y.get(), buf + h, int(h)) == int(h);
}

int ec_pub_to_le_bytes(const EC_KEY* key, uint8_t* buf, size_t* len)
{
    return key ? ec_point_to_le_bytes(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), buf, len) : 0;
}

int ec_set_pub_from_le_bytes(const uint8_t* buf, size_t len, EC_KEY* key)
{
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    if (buf == nullptr || group == nullptr || len < 2)
        return 0;
    const size_t half = len / 2;
    Bn x(BN_lebin2bn(buf, int(half), nullptr)), y(BN_lebin2bn(buf + half, int(half), nullptr));
    std::unique_ptr<EC_POINT, PointFree> q(EC_POINT_new(group));
    return x && y && q && EC_POINT_set_affine_coordinates(group, q.get(), x.get(), y.get(), nullptr)
        && EC_KEY_set_public_key(key, q.get());
}

int orvane_dstu_4145_keygen(EC_KEY* key)
{
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    LibPtr<IDSPrivateKey> signer(makeSigner(group, "Not supported DSTU curve name -> "));
    if (!signer) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "keygen finished error ret->" << 0;
        return 0;
    }
    int rc = signer->Generate();
    uint32_t len = 0;
    SecretBytes priv;
    if (rc == SC_OK) {
        signer->Save(nullptr, &len, 0);
        priv.data.assign(len, 0);
        rc = signer->Save(priv.get(), &len, 0);
    }
    IDSPublicKey* rawPub = nullptr;
    if (rc == SC_OK)
        rc = signer->GetPublicKey(&rawPub);
    LibPtr<IDSPublicKey> pub(rawPub);
    std::vector<uint8_t> q;
    if (rc == SC_OK) {
        uint32_t qlen = 0;
        pub->Save(nullptr, &qlen, 0);
        q.assign(qlen, 0);
        rc = pub->Save(q.data(), &qlen, 0);
    }
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "keygen finished error ret->" << rc;
        return 0;
    }
    Bn d(BN_lebin2bn(priv.get(), int(len), nullptr));
    if (d)
        BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    if (!d || !EC_KEY_set_private_key(key, d.get()) || !ec_set_pub_from_le_bytes(q.data(), q.size(), key)) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "keygen finished error ret->" << 0;
        return 0;
    }
    return 1;
}

int orvane_dstu_4145_sign(EC_KEY* key, const uint8_t* dgst, size_t dlen, uint8_t* sig, size_t cap)
{
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    const size_t L = dstuOrderBytes(group);
    if (dgst == nullptr || sig == nullptr || dlen > 0xFFFFFFFFu || L == 0 || cap < 2 * L) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "sign finished error ret->" << 0;
        return 0;
    }
    SecretBytes d;
    KeyMaterial material;
    if (!privateLe(key, d) || !material.addGroup(group)) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "sign finished error ret->" << int(SC_NOT_READY);
        return 0;
    }
    material.add(d.get(), d.size());
    int rc = SC_OK;
    KeyLease<IDSPrivateKey> signer = leaseKeyObject<IDSPrivateKey>(
        key, KeySlot::DstuSigner, material.data(), material.size(),
        [&](int* st) -> IDSPrivateKey* {
            LibPtr<IDSPrivateKey> made(makeSigner(group, "Not supported algorithm name -> "));
            *st = made ? made->Load(d.get(), uint32_t(d.size()), 0, 0) : SC_UNSUPPORTED;
            return *st == SC_OK ? made.release() : nullptr;
        },
        &rc);
    if (!signer) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "sign finished error ret->" << rc;
        return 0;
    }
    ISignature* rawSig = nullptr;
    if (rc == SC_OK)
        rc = signer->CreateSignature(&rawSig);
    LibPtr<ISignature> value(rawSig);
    for (int attempt = 0; rc == SC_OK && attempt < kSignAttempts; ++attempt) {
        rc = signer->Prepare(nullptr);
        if (rc == SC_OK)
            rc = signer->Sign(dgst, uint32_t(dlen), value.get());
        if (rc != SC_NO_PRESIGNATURE)
            break;
        rc = SC_OK;
    }
    // The library's own form (r then s, each ceil(m/8) bytes) goes to a buffer of its size.
    std::vector<uint8_t> raw;
    uint32_t rawLen = 0;
    if (rc == SC_OK) {
        value->Save(nullptr, &rawLen, 0, 0);
        raw.assign(rawLen, 0);
        rc = value->Save(raw.data(), &rawLen, 0, 0);
    }
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "sign finished error ret->" << rc;
        return 0;
    }
    const size_t half = rawLen / 2;
    Bn r(BN_lebin2bn(raw.data(), int(half), nullptr)), s(BN_lebin2bn(raw.data() + half, int(half), nullptr));
    if (!r || !s || BN_bn2binpad(s.get(), sig, int(L)) != int(L) || BN_bn2binpad(r.get(), sig + L, int(L)) != int(L)) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "sign finished error ret->" << 0;
        return 0;
    }
    return 1;
}

int orvane_dstu_4145_do_verify(EC_KEY* key, const uint8_t* dgst, size_t dlen, const uint8_t* sig, size_t siglen)
{
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    const EC_POINT* q = key ? EC_KEY_get0_public_key(key) : nullptr;
    const BIGNUM* n = group ? EC_GROUP_get0_order(group) : nullptr;
    if (dgst == nullptr || sig == nullptr || q == nullptr || n == nullptr || dlen > 0xFFFFFFFFu) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << 0;
        return 0;
    }
    // s then r, big-endian halves. A value outside [1, n-1] is an invalid signature.
    const size_t half = siglen / 2;
    Bn s(BN_bin2bn(sig, int(half), nullptr)), r(BN_bin2bn(sig + half, int(half), nullptr));
    if (!r || !s) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << 0;
        return 0;
    }
    if (half == 0 || BN_is_zero(r.get()) || BN_is_zero(s.get()) || BN_cmp(r.get(), n) >= 0 || BN_cmp(s.get(), n) >= 0)
        return 0;
    const size_t fb = dstuFieldBytes(group);
    std::vector<uint8_t> pubBytes(2 * fb), value(2 * fb);
    if (!pointToLe(group, q, fb, pubBytes.data()) || BN_bn2lebinpad(r.get(), value.data(), int(fb)) != int(fb)
        || BN_bn2lebinpad(s.get(), value.data() + fb, int(fb)) != int(fb)) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << 0;
        return 0;
    }
    KeyMaterial material;
    if (!material.addGroup(group)) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << 0;
        return -1;
    }
    material.add(pubBytes.data(), pubBytes.size());
    // The point is checked on the curve and in the group when its verifier is built, once
    // per key; a key that fails the check keeps no verifier.
    bool noSigner = false;
    int rc = SC_OK;
    KeyLease<IDSPublicKey> pub = leaseKeyObject<IDSPublicKey>(
        key, KeySlot::DstuVerifier, material.data(), material.size(),
        [&](int* st) -> IDSPublicKey* {
            LibPtr<IDSPrivateKey> signer(makeSigner(group, "Not supported algorithm name -> "));
            if (!signer) {
                noSigner = true;
                *st = SC_UNSUPPORTED;
                return nullptr;
            }
            IDSPublicKey* rawPub = nullptr;
            *st = signer->CreatePublicKey(&rawPub);
            LibPtr<IDSPublicKey> made(rawPub);
            if (*st == SC_OK)
                *st = made->Load(pubBytes.data(), uint32_t(pubBytes.size()), 1, 0);
            return *st == SC_OK ? made.release() : nullptr;
        },
        &rc);
    if (noSigner) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << 0;
        return -1;
    }
    if (!pub) {
        // A public key off the curve or outside the group verifies nothing.
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << rc;
        return 0;
    }
    ISignature* rawSig = nullptr;
    if (rc == SC_OK)
        rc = pub->CreateSignature(&rawSig);
    LibPtr<ISignature> sigValue(rawSig);
    if (rc == SC_OK)
        rc = sigValue->Load(value.data(), uint32_t(value.size()), 0, 0);
    if (rc == SC_OK)
        rc = pub->Verify(dgst, uint32_t(dlen), sigValue.get());
    switch (rc) {
    case SC_OK:
        return 1;
    case SC_MISMATCH:
    case SC_BAD_LENGTH:
        return 0;
    default:
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << "verify finished error ret->" << rc;
        return rc < 0 ? rc : -1;
    }
}

int orvane_dstu4145_compute_key(uint8_t** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key)
{
    const EC_GROUP* group = key ? EC_KEY_get0_group(key) : nullptr;
    if (out == nullptr || *out == nullptr || outlen == nullptr || peer == nullptr || group == nullptr) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << 0;
        return 0;
    }
    const size_t fb = dstuFieldBytes(group);
    SecretBytes d;
    std::vector<uint8_t> peerBytes(2 * fb);
    if (!privateLe(key, d) || !pointToLe(group, peer, fb, peerBytes.data())) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << 0;
        return 0;
    }
    int rc = SC_OK;
    LibPtr<IKASPrivateKey> party(makeParty(group, &rc));
    IKASPublicKey* rawPeer = nullptr;
    if (rc == SC_OK)
        rc = party->CreatePublicKey(&rawPeer);
    LibPtr<IKASPublicKey> peerKey(rawPeer);
    if (rc == SC_OK)
        rc = party->Load(d.get(), uint32_t(d.size()), 0);
    // The peer's point comes from outside: ComputeKey checks it once, on the curve and in the
    // group, before any use; loading it checked as well would do that work twice.
    if (rc == SC_OK)
        rc = peerKey->Load(peerBytes.data(), uint32_t(peerBytes.size()), 0, 0);
    if (rc == SC_OK)
        rc = party->ComputeKey(peerKey.get());
    SecretBytes secret(256);
    uint32_t len = uint32_t(secret.size());
    if (rc == SC_OK)
        rc = party->GetSharedSecret(0, secret.get(), &len);
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << rc;
        return 0;
    }
    if (len > fb) {
        raise_openssl_error(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, engineSourceName(__FILE__).c_str(), __LINE__, __func__);
        ORVANE_FAIL(ORVANE_R_KEY_OPERATION_FAILED) << 0;
        return 0;
    }
    if (*outlen < len) {
        ORVANE_RAISE_DETAIL(ORVANE_R_KEY_OPERATION_FAILED,
            "shared secret buffer of " + std::to_string(*outlen) + " bytes, " + std::to_string(len) + " needed");
        *outlen = len;
        return 0;
    }
    std::memcpy(*out, secret.get(), len);
    *outlen = len;
    return 1;
}

} // namespace orvane
