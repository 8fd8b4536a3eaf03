// The engine's EC key method: key generation, ECDSA and ECDH for keys on the NIST, SEC 2
// and Brainpool curves of the table below, computed by the library; keys on other curves go
// to OpenSSL's own method (orvane_ec_fallback).
//
// Digests reach the library as the standard's leftmost bits of the digest: cut to the order's
// byte length here, the remaining bits dropped by the library, which reads a hash string
// exactly so. ECDH multiplies by the cofactor only for keys that ask for it
// (EC_FLAG_COFACTOR_ECDH), as OpenSSL's own ECDH does; peer points are validated.
//
// Signers, verifiers and key-agreement parties are clones of their curve's prototype and
// share its parameter set (orvane_curve_objects.h); signers and verifiers are kept with the
// key (orvane_key_cache.h), a party lives for one call.
#include "engine/binder.h"
#include "engine/orvane_dstu4145.h"
#include "engine/orvane_curve_objects.h"
#include "engine/orvane_ec_fallback.h"
#include "engine/orvane_key_cache.h"
#include "engine/orvane_nonce_rng.h"
#include "engine/orvane_libobj.h"
#include "engine/orvane_log.h"
#include "engine/orvane_methods.h"

#include "common/status.h"
#include "keyagreement/ikas.h"
#include "signature/isignature.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

struct EcCurveRow {
    int nid;
    uint32_t bits;
    AlgId signature;
    AlgId agreement;
};

// clang-format off
const EcCurveRow ec_curve_table[] = {
    {NID_secp224r1,        224, 0x04140021, 0x06140040},
    {NID_secp384r1,        384, 0x04140021, 0x06140040},
    {NID_secp521r1,        521, 0x04140021, 0x06140040},
    {NID_X9_62_prime192v1, 192, 0x04140021, 0x06140040},
    {NID_X9_62_prime256v1, 256, 0x04140021, 0x06140040},
    {NID_sect163r2,        163, 0x04130021, 0x06130040},
    {NID_sect233r1,        233, 0x04130021, 0x06130040},
    {NID_sect283r1,        283, 0x04130021, 0x06130040},
    {NID_sect409r1,        409, 0x04130021, 0x06130040},
    {NID_sect571r1,        571, 0x04130021, 0x06130040},
    // Brainpool: the t1 curves are the library's family 0x15, the r1 curves family 0x26.
    {NID_brainpoolP160t1,  160, 0x04150021, 0x06150040},
    {NID_brainpoolP192t1,  192, 0x04150021, 0x06150040},
    {NID_brainpoolP224t1,  224, 0x04150021, 0x06150040},
    {NID_brainpoolP256t1,  256, 0x04150021, 0x06150040},
    {NID_brainpoolP320t1,  320, 0x04150021, 0x06150040},
    {NID_brainpoolP384t1,  384, 0x04150021, 0x06150040},
    {NID_brainpoolP512t1,  512, 0x04150021, 0x06150040},
    {NID_brainpoolP160r1,  160, 0x04260021, 0x06260040},
    {NID_brainpoolP192r1,  192, 0x04260021, 0x06260040},
    {NID_brainpoolP224r1,  224, 0x04260021, 0x06260040},
    {NID_brainpoolP256r1,  256, 0x04260021, 0x06260040},
    {NID_brainpoolP320r1,  320, 0x04260021, 0x06260040},
    {NID_brainpoolP384r1,  384, 0x04260021, 0x06260040},
    {NID_brainpoolP512r1,  512, 0x04260021, 0x06260040},
};
// clang-format on

#define EC_FAIL(fn) ::orvane::FailureLogMessage(ORVANE_R_KEY_OPERATION_FAILED, __FILE__, fn, __LINE__)
#define EC_RAISE(reason, fn) raise_openssl_error(ERR_LIB_EC, (reason), engineSourceName(__FILE__).c_str(), __LINE__, fn)

// Logs go under the callback's name.
struct Texts {
    const char* func;
    const char* unsupported;
    const char* failure;
};

struct BnFree {
    void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
using BnPtr = std::unique_ptr<BIGNUM, BnFree>;

struct SigFree {
    void operator()(ECDSA_SIG* s) const { ECDSA_SIG_free(s); }
};
using SigPtr = std::unique_ptr<ECDSA_SIG, SigFree>;

class Secret {
public:
    explicit Secret(size_t n = 0) : m_v(n, 0) {}
    ~Secret() { OPENSSL_cleanse(m_v.data(), m_v.size()); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    void resize(size_t n)
    {
        OPENSSL_cleanse(m_v.data(), m_v.size());
        m_v.assign(n, 0);
    }
    uint8_t* data() { return m_v.data(); }
    size_t size() const { return m_v.size(); }

private:
    std::vector<uint8_t> m_v;
};

// A point of the group as x then y, each of the field's byte length, little-endian: the
// library's parties and verifiers read a shorter string as another point form.
bool pointLe(const EC_GROUP* group, const EC_POINT* point, std::vector<uint8_t>& out)
{
    if (group == nullptr || point == nullptr || EC_POINT_is_at_infinity(group, point))
        return false;
    const int L = (EC_GROUP_get_degree(group) + 7) / 8;
    BnPtr x(BN_new()), y(BN_new());
    if (!x || !y || !EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), nullptr))
        return false;
    out.assign(2 * size_t(L), 0);
    return BN_bn2lebinpad(x.get(), out.data(), L) == L && BN_bn2lebinpad(y.get(), out.data() + L, L) == L;
}

// The key's row, or null after the unsupported-curve line and the failure line.
const EcCurveRow* rowFor(const EC_KEY* key, const Texts& t)
{
    const EC_GROUP* group = key != nullptr ? EC_KEY_get0_group(key) : nullptr;
    const int nid = group != nullptr ? EC_GROUP_get_curve_name(group) : NID_undef;
    for (const EcCurveRow& r : ec_curve_table)
        if (r.nid == nid)
            return &r;
    EC_FAIL(t.func) << t.unsupported << nid;
    EC_FAIL(t.func) << t.failure << 0;
    return nullptr;
}

bool ecCurveServed(const EC_KEY* key)
{
    const EC_GROUP* group = EC_KEY_get0_group(key);
    const int nid = group != nullptr ? EC_GROUP_get_curve_name(group) : NID_undef;
    return std::any_of(std::begin(ec_curve_table), std::end(ec_curve_table), [nid](const EcCurveRow& r) { return r.nid == nid; });
}

constexpr size_t kEcCurveCount = std::size(ec_curve_table);

size_t rowIndex(const EcCurveRow& row) { return size_t(&row - ec_curve_table); }

// A keyless signer of the row's curve. Signers share their curve's parameter set with the
// fixed-base comb table of G, made once per process: signing, key generation and the
// verifiers made from them then multiply G from the table (the results are those without it).
LibPtr<IDSPrivateKey> makeSigner(const EcCurveRow& row, int* rc)
{
    static CurvePrototypes<IDSPrivateKey, kEcCurveCount> signers;
    return signers.clone(rowIndex(row), [&](int* st) -> IDSPrivateKey* {
        IDSPrivateKey* raw = nullptr;
        *st = createDigitalSignatureCtx(row.signature, engineNonceRng(), row.bits, 1, 0, &raw);
        return *st == SC_OK ? raw : nullptr;
    }, rc);
}

// A keyless key-agreement party of the row's curve, sharing its curve's parameter set.
LibPtr<IKASPrivateKey> makeParty(const EcCurveRow& row, int* rc)
{
    static CurvePrototypes<IKASPrivateKey, kEcCurveCount> parties;
    IRNG* rng = engineRng();
    if (rng == nullptr) {
        *rc = SC_NOT_READY;
        return nullptr;
    }
    return parties.clone(rowIndex(row), [&](int* st) -> IKASPrivateKey* {
        IKASPrivateKey* raw = nullptr;
        *st = createKeyAgreementCtx(row.agreement, rng, row.bits, 0, 0, &raw);
        return *st == SC_OK ? raw : nullptr;
    }, rc);
}

// The digest as the library's hash string: its leftmost ceil(i/8) bytes (i the bit length
// of the group order), little-endian; the library drops the bits beyond i. False (with
// the OpenSSL error raised) when the group has no order.
bool hashString(const EC_KEY* key, const uint8_t* dgst, int dlen, std::vector<uint8_t>& out, const char* func)
{
    const BIGNUM* order = EC_GROUP_get0_order(EC_KEY_get0_group(key));
    if (order == nullptr || BN_is_zero(order) || dlen < 0) {
        EC_RAISE(ERR_R_EC_LIB, func);
        return false;
    }
    const size_t keep = (size_t(BN_num_bits(order)) + 7) / 8;
    const size_t used = std::min(size_t(dlen), keep);
    out.assign(dgst, dgst + used);
    std::reverse(out.begin(), out.end());
    if (out.empty())
        out.push_back(0); // an empty digest is the number 0
    return true;
}

// The library's signature value over a private key of `key`: r then s, each half the
// returned bytes, little-endian. SC_OK or the failing status.
int signRaw(const EC_KEY* key, const EcCurveRow& row, const uint8_t* dgst, int dlen, std::vector<uint8_t>& sig,
            const char* func)
{
    Secret d;
    size_t dlenBytes = 0;
    if (ec_priv_to_le_bytes(key, nullptr, &dlenBytes) != 1 || dlenBytes == 0)
        return SC_NOT_READY;
    d.resize(dlenBytes);
    if (ec_priv_to_le_bytes(key, d.data(), &dlenBytes) != 1)
        return SC_NOT_READY;
    KeyMaterial material;
    if (!material.addGroup(EC_KEY_get0_group(key)))
        return SC_NOT_READY;
    material.add(d.data(), dlenBytes);
    int rc = SC_OK;
    KeyLease<IDSPrivateKey> signer = leaseKeyObject<IDSPrivateKey>(
        key, KeySlot::EcSigner, material.data(), material.size(),
        [&](int* st) -> IDSPrivateKey* {
            LibPtr<IDSPrivateKey> made = makeSigner(row, st);
            if (made)
                *st = made->Load(d.data(), uint32_t(dlenBytes), 1, 0);
            return *st == SC_OK ? made.release() : nullptr;
        },
        &rc);
    if (!signer)
        return rc;
    ISignature* rawSig = nullptr;
    rc = signer->CreateSignature(&rawSig);
    LibPtr<ISignature> value(rawSig);
    if (rc != SC_OK)
        return rc;
    std::vector<uint8_t> e;
    if (!hashString(key, dgst, dlen, e, func))
        return SC_MISSING_INPUT;
    rc = signer->Sign(e.data(), uint32_t(e.size()), value.get());
    if (rc != SC_OK)
        return rc;
    uint32_t len = 0;
    value->Save(nullptr, &len, 0, 0);
    sig.assign(len, 0);
    rc = value->Save(sig.data(), &len, 0, 0);
    sig.resize(len);
    return rc;
}

// (r, s) of a raw signature value.
ECDSA_SIG* toSig(const std::vector<uint8_t>& raw)
{
    const int h = int(raw.size() / 2);
    BIGNUM* r = BN_lebin2bn(raw.data(), h, nullptr);
    BIGNUM* s = BN_lebin2bn(raw.data() + h, h, nullptr);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (r == nullptr || s == nullptr || sig == nullptr || !ECDSA_SIG_set0(sig, r, s)) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return nullptr;
    }
    return sig;
}

// Verification of (r, s) against the digest: SC_OK when valid, else the status.
int verifyRaw(const EC_KEY* key, const EcCurveRow& row, const uint8_t* dgst, int dlen, const ECDSA_SIG* sig,
              const char* func)
{
    std::vector<uint8_t> q;
    if (!pointLe(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), q))
        return SC_NOT_READY;
    const size_t qlen = q.size();
    KeyMaterial material;
    if (!material.addGroup(EC_KEY_get0_group(key)))
        return SC_NOT_READY;
    material.add(q.data(), qlen);
    // The point is validated when its verifier is built, once per key.
    int rc = SC_OK;
    KeyLease<IDSPublicKey> verifier = leaseKeyObject<IDSPublicKey>(
        key, KeySlot::EcVerifier, material.data(), material.size(),
        [&](int* st) -> IDSPublicKey* {
            LibPtr<IDSPrivateKey> signer = makeSigner(row, st);
            IDSPublicKey* rawPub = nullptr;
            if (signer)
                *st = signer->CreatePublicKey(&rawPub);
            LibPtr<IDSPublicKey> made(rawPub);
            if (*st == SC_OK)
                *st = made->Load(q.data(), uint32_t(qlen), 0, 0);
            return *st == SC_OK ? made.release() : nullptr;
        },
        &rc);
    if (!verifier)
        return rc;
    ISignature* rawSig = nullptr;
    rc = verifier->CreateSignature(&rawSig);
    LibPtr<ISignature> value(rawSig);
    if (rc != SC_OK)
        return rc;
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    if (r == nullptr || s == nullptr || BN_is_negative(r) || BN_is_negative(s))
        return SC_OUT_OF_RANGE;
    // Values wider than the order cannot be valid; they are not copied anywhere.
    const int orderBytes = BN_num_bytes(EC_GROUP_get0_order(EC_KEY_get0_group(key)));
    const int h = std::max({BN_num_bytes(r), BN_num_bytes(s), 1});
    if (h > orderBytes)
        return SC_OUT_OF_RANGE;
    std::vector<uint8_t> raw(2 * size_t(h));
    if (BN_bn2lebinpad(r, raw.data(), h) != h || BN_bn2lebinpad(s, raw.data() + h, h) != h)
        return SC_OUT_OF_RANGE;
    rc = value->Load(raw.data(), uint32_t(raw.size()), 0, 0);
    if (rc != SC_OK)
        return rc;
    std::vector<uint8_t> e;
    if (!hashString(key, dgst, dlen, e, func))
        return SC_MISSING_INPUT;
    return verifier->Verify(e.data(), uint32_t(e.size()), value.get());
}

} // namespace

int orvane_ecdsa_init(EC_KEY*) { return 1; }
void orvane_ecdsa_finish(EC_KEY*) {}

int orvane_ecdsa_keygen(EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name-> ", "keygen failed ret->"};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return 0;
    int rc = SC_OK;
    LibPtr<IDSPrivateKey> signer = makeSigner(*row, &rc);
    if (signer)
        rc = signer->Generate();
    uint32_t dlen = 0;
    Secret d;
    if (rc == SC_OK) {
        signer->Save(nullptr, &dlen, 0);
        d.resize(dlen);
        rc = signer->Save(d.data(), &dlen, 0);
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
        EC_FAIL(__func__) << t.failure << rc;
        return 0;
    }
    BnPtr priv(BN_secure_new());
    if (priv)
        BN_set_flags(priv.get(), BN_FLG_CONSTTIME);
    if (!priv || BN_lebin2bn(d.data(), int(dlen), priv.get()) == nullptr || !EC_KEY_set_private_key(key, priv.get()) ||
        !ec_set_pub_from_le_bytes(q.data(), q.size(), key)) {
        EC_FAIL(__func__) << t.failure << 0;
        return 0;
    }
    return 1;
}

int orvane_ecdsa_sign(int, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                      const BIGNUM*, const BIGNUM*, EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name->", "ECDSA sign finished error ret-> "};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return 0;
    std::vector<uint8_t> raw;
    const int rc = signRaw(key, *row, dgst, dlen, raw, __func__);
    if (rc != SC_OK) {
        EC_FAIL(__func__) << t.failure << rc;
        return 0;
    }
    SigPtr s(toSig(raw));
    unsigned char* p = sig;
    const int len = s ? i2d_ECDSA_SIG(s.get(), &p) : -1;
    if (len <= 0) {
        EC_FAIL(__func__) << t.failure << 0;
        return 0;
    }
    if (siglen != nullptr)
        *siglen = unsigned(len);
    return 1;
}

ECDSA_SIG* orvane_ecdsa_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM*, const BIGNUM*, EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name -> ", "ECDSA sign sig failed ret->"};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return nullptr;
    std::vector<uint8_t> raw;
    const int rc = signRaw(key, *row, dgst, dlen, raw, __func__);
    if (rc != SC_OK) {
        EC_FAIL(__func__) << t.failure << rc;
        return nullptr;
    }
    ECDSA_SIG* s = toSig(raw);
    if (s == nullptr)
        EC_FAIL(__func__) << t.failure << 0;
    return s;
}

int orvane_ecdsa_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name ", "ECDSA verify sig error ret-> "};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return 0;
    const int rc = sig != nullptr ? verifyRaw(key, *row, dgst, dlen, sig, __func__) : SC_NULL_ARG;
    if (rc != SC_OK) {
        EC_FAIL(__func__) << t.failure << rc;
        return 0;
    }
    return 1;
}

int orvane_ecdsa_verify(int, const unsigned char* dgst, int dlen, const unsigned char* sigbuf, int siglen,
                        EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name -> ", "ECDSA verify failed ret-> "};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return 0;
    // Only the DER encoding itself is a signature: other encodings of the same (r, s), and
    // trailing bytes, are refused as OpenSSL's own verification refuses them.
    int rc = SC_BAD_ENCODING;
    const unsigned char* p = sigbuf;
    SigPtr s(siglen > 0 && sigbuf != nullptr ? d2i_ECDSA_SIG(nullptr, &p, siglen) : nullptr);
    if (s) {
        unsigned char* der = nullptr;
        const int derLen = i2d_ECDSA_SIG(s.get(), &der);
        if (derLen == siglen && std::memcmp(der, sigbuf, size_t(siglen)) == 0)
            rc = verifyRaw(key, *row, dgst, dlen, s.get(), __func__);
        OPENSSL_free(der);
    }
    if (rc != SC_OK) {
        EC_FAIL(__func__) << t.failure << rc;
        return 0;
    }
    return 1;
}

int orvane_ecdsa_sign_setup(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**) { return 1; }

int orvane_ecdh_compute_key(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key)
{
    static const Texts t = {__func__, "Not supported algorithm name-> ", ""};
    const EcCurveRow* row = rowFor(key, t);
    if (row == nullptr)
        return 0;
    const EC_GROUP* group = EC_KEY_get0_group(key);
    // One party: the peer's public key is made by it, over the same parameter set.
    int rc = SC_OK;
    LibPtr<IKASPrivateKey> own = makeParty(*row, &rc);
    std::vector<uint8_t> q;
    if (rc == SC_OK && !pointLe(group, peer, q))
        rc = SC_BAD_POINT;
    Secret d;
    size_t dlen = 0;
    if (rc == SC_OK && (ec_priv_to_le_bytes(key, nullptr, &dlen) != 1 || dlen == 0))
        rc = SC_NOT_READY;
    // The party's DSTU key form is off: its key check is then 0 < d < n, as for any EC key.
    const uint8_t off[4] = {0, 0, 0, 0};
    if (rc == SC_OK)
        rc = own->SetParam(3, off, 4, 0);
    if (rc == SC_OK) {
        d.resize(dlen);
        rc = ec_priv_to_le_bytes(key, d.data(), &dlen) == 1 ? own->Load(d.data(), uint32_t(dlen), 1) : SC_NOT_READY;
    }
    // Without EC_FLAG_COFACTOR_ECDH the secret is d·Q, as from OpenSSL's ECDH and any peer
    // that follows it; with it, h·d·Q.
    if (rc == SC_OK && (EC_KEY_get_flags(key) & EC_FLAG_COFACTOR_ECDH) == 0) {
        const uint8_t on[4] = {1, 0, 0, 0};
        rc = own->SetParam(0, on, 4, 0);
    }
    IKASPublicKey* rawPeer = nullptr;
    if (rc == SC_OK)
        rc = own->CreatePublicKey(&rawPeer);
    LibPtr<IKASPublicKey> peerKey(rawPeer);
    // Unchecked here: ComputeKey checks the peer's point once (curve, group) before any use.
    if (rc == SC_OK)
        rc = peerKey->Load(q.data(), uint32_t(q.size()), 0, 0);
    if (rc == SC_OK)
        rc = own->ComputeKey(peerKey.get());
    Secret x(256);
    uint32_t xlen = uint32_t(x.size());
    if (rc == SC_OK)
        rc = own->GetSharedSecret(0, x.data(), &xlen);
    if (rc != SC_OK) {
        EC_FAIL(__func__) << rc;
        return 0;
    }
    BnPtr v(BN_secure_new());
    if (!v || BN_lebin2bn(x.data(), int(xlen), v.get()) == nullptr) {
        EC_RAISE(ERR_R_BN_LIB, __func__);
        return 0;
    }
    const int L = (EC_GROUP_get_degree(group) + 7) / 8;
    if (BN_num_bytes(v.get()) > L) {
        EC_RAISE(ERR_R_INTERNAL_ERROR, __func__);
        return 0;
    }
    auto* buf = static_cast<unsigned char*>(OPENSSL_malloc(size_t(L)));
    if (buf == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE, __func__);
        return 0;
    }
    if (BN_bn2binpad(v.get(), buf, L) != L) {
        OPENSSL_clear_free(buf, size_t(L));
        EC_RAISE(ERR_R_BN_LIB, __func__);
        return 0;
    }
    *out = buf;
    *outlen = size_t(L);
    return 1;
}

namespace {
std::once_flag g_ecOnce;
EC_KEY_METHOD* g_ecMethod = nullptr;
} // namespace

const EC_KEY_METHOD* ecMethod()
{
    std::call_once(g_ecOnce, [] {
        EC_KEY_METHOD* m = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
        if (m == nullptr)
            return;
        EC_KEY_METHOD_set_init(m, orvane_ecdsa_init, orvane_ecdsa_finish, nullptr, nullptr, nullptr, nullptr);
        EC_KEY_METHOD_set_keygen(m, orvane_ecdsa_keygen);
        EC_KEY_METHOD_set_compute_key(m, orvane_ecdh_compute_key);
        EC_KEY_METHOD_set_sign(m, orvane_ecdsa_sign, orvane_ecdsa_sign_setup, orvane_ecdsa_sign_sig);
        EC_KEY_METHOD_set_verify(m, orvane_ecdsa_verify, orvane_ecdsa_verify_sig);
        installEcFallback(m, ecCurveServed);
        g_ecMethod = m;
    });
    return g_ecMethod;
}

} // namespace orvane
