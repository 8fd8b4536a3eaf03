// Key methods of the DSTU 4145 key types: key generation, signing and verification of hash
// values and messages, key agreement and the controls.
#include "engine/uadstu/dstu_key.h"
#include "engine/uadstu/dstu_methods.h"
#include "engine/uadstu/dstu_params.h"
#include "engine/orvane_cipher.h"
#include "engine/orvane_dstu4145.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cctype>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

namespace orvane {

namespace {


// Upper bound on a bare signature value accepted by verifyValue. dstu_pkey_verify allows twice
// this before decoding, which leaves room for the DER header.
constexpr size_t kMaxSignature = 512;
// Answer to a digestsign size query whatever the curve; dstu_pkey_sign later checks the real need
// and writes the real length.
constexpr size_t kDigestSignQuery = 512;

// State hung on one EVP_PKEY_CTX. It owns group and sbox, which stay null until a control sets
// them, or for group until key generation falls back to the default curve. Zeroed memory is a
// valid initial state.
struct DSTU_PKEY_CTX_DATA {
    int type;
    EC_GROUP* group;
    uint8_t* sbox;
    // Holds the number of the last plain control. Signing compares it with DSTU_CTRL_PLAIN_ON, and
    // any other value means the DER OCTET STRING form.
    int form;
    int signatureId; // DSTU_CTRL_SIGNATURE_ID's identifier; NID_undef: the key's own order
};

struct KeyFree {
    void operator()(DSTU_KEY_DATA* k) const { dstu_key_free(k); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};

// Null before init has run and after cleanup, so callers test the result.
DSTU_PKEY_CTX_DATA* ctxData(const EVP_PKEY_CTX* ctx) { return static_cast<DSTU_PKEY_CTX_DATA*>(EVP_PKEY_CTX_get_data(ctx)); }

// Accepts a partly filled structure, since the OpenSSL free functions ignore null; dstu_pkey_copy
// relies on this when a duplication fails halfway.
void freeData(DSTU_PKEY_CTX_DATA* d)
{
    if (d == nullptr)
        return;
    EC_GROUP_free(d->group);
    OPENSSL_free(d->sbox);
    OPENSSL_free(d);
}

// Zeroed allocation leaves group and sbox null and signatureId at NID_undef, so just the type
// needs setting.
int initWithType(EVP_PKEY_CTX* ctx, EngineObjectIndex type)
{
    auto* d = static_cast<DSTU_PKEY_CTX_DATA*>(OPENSSL_zalloc(sizeof(DSTU_PKEY_CTX_DATA)));
    if (d == nullptr) {
        ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    d->type = engineNid(type);
    EVP_PKEY_CTX_set_data(ctx, d);
    return 1;
}

int dstu_pkey_init_kle(EVP_PKEY_CTX* ctx) { return initWithType(ctx, EOBJ_k_dstu4145le); }
int dstu_pkey_init_le(EVP_PKEY_CTX* ctx) { return initWithType(ctx, EOBJ_dstu4145le); }
int dstu_pkey_init_be(EVP_PKEY_CTX* ctx) { return initWithType(ctx, EOBJ_dstu4145be); }

void dstu_pkey_cleanup(EVP_PKEY_CTX* ctx)
{
    freeData(ctxData(ctx));
    // Clearing the pointer makes a later ctxData return null instead of freed memory.
    EVP_PKEY_CTX_set_data(ctx, nullptr);
}

// Deep copy: each context frees its own group and S-box, so sharing the pointers would free them
// twice. A source without data copies successfully and leaves the destination without data too.
int dstu_pkey_copy(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src)
{
    const DSTU_PKEY_CTX_DATA* from = ctxData(src);
    if (from == nullptr)
        return 1;
    auto* to = static_cast<DSTU_PKEY_CTX_DATA*>(OPENSSL_zalloc(sizeof(DSTU_PKEY_CTX_DATA)));
    if (to == nullptr)
        return 0;
    to->type = from->type;
    to->form = from->form;
    to->signatureId = from->signatureId;
    if ((from->group && !(to->group = EC_GROUP_dup(from->group)))
        || (from->sbox && !(to->sbox = static_cast<uint8_t*>(OPENSSL_memdup(from->sbox, kDstuSboxSize))))) {
        freeData(to);
        return 0;
    }
    EVP_PKEY_CTX_set_data(dst, to);
    return 1;
}

int dstu_pkey_keygen(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey)
{
    DSTU_PKEY_CTX_DATA* d = ctxData(ctx);
    if (d == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    // A context made for a key (parameters read from a file, say) generates on that key's
    // curve and S-box unless controls chose others, under its identifier; otherwise
    // uacurve257 under the context's.
    const EVP_PKEY* model = EVP_PKEY_CTX_get0_pkey(ctx);
    // The context's key serves as a model when its type is the one this context would assign;
    // otherwise it is ignored and the defaults apply.
    const DSTU_KEY_DATA* params =
        model != nullptr && EVP_PKEY_get_id(model) == dstuKeyTypeOf(d->type) ? dstuKeyData(model) : nullptr;
    // A curve set by control takes precedence over the model's.
    const bool fromModel = d->group == nullptr && params != nullptr && EC_KEY_get0_group(params->ec) != nullptr;
    // The default curve is stored in the context, so later generations from it reuse the same
    // group.
    if (!fromModel && d->group == nullptr && (d->group = dstu_curve_group(dstuCurveRowByName("uacurve257"))) == nullptr) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    const EC_GROUP* group = fromModel ? EC_KEY_get0_group(params->ec) : d->group;
    // The model's S-box is taken along with the model's curve. With a curve chosen by control and
    // no S-box control, none is set on the new key here.
    const uint8_t* sbox = d->sbox != nullptr ? d->sbox : (fromModel ? params->sbox : nullptr);
    std::unique_ptr<DSTU_KEY_DATA, KeyFree> key(dstu_key_new());
    if (!key || !EC_KEY_set_group(key->ec, group)) {
        ORVANE_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    if (!orvane_dstu_4145_keygen(key->ec)) // says why itself
        return 0;
    if (sbox != nullptr && !dstuKeySetSbox(key.get(), sbox)) {
        ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The byte order follows the model key even when a control replaced its curve; without a model
    // it follows the context's identifier.
    key->bigEndian = params != nullptr ? params->bigEndian : !dstuLittleEndian(d->type);
    if (!EVP_PKEY_assign(pkey, dstuKeyTypeOf(d->type), key.get())) {
        ORVANE_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    // EVP_PKEY_assign takes ownership on success alone. Releasing after it means a failed assign
    // still frees the key here, and a successful one does not free it twice.
    key.release();
    return 1;
}

// A null digest and one without a NID are refused before the comparison with the two accepted
// hashes.
bool allowedDigest(const EVP_MD* md)
{
    const int nid = md ? EVP_MD_get_type(md) : NID_undef;
    return nid != NID_undef && (nid == engineNid(EOBJ_dstu34311) || nid == engineNid(EOBJ_Dstu7564_256));
}

// Numeric controls, also the common end of dstu_pkey_ctrl_str. Pointers passed in p2 stay the
// caller's: the S-box and curve cases store duplicates. Unknown controls raise an error and return
// 0.
int dstu_pkey_ctrl(EVP_PKEY_CTX* ctx, int type, int p1, void* p2)
{
    DSTU_PKEY_CTX_DATA* d = ctxData(ctx);
    if (d == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    switch (type) {
    // Checks the digest without storing it; messageHash takes the digest from the EVP_MD_CTX.
    case EVP_PKEY_CTRL_MD:
        if (!allowedDigest(static_cast<const EVP_MD*>(p2))) {
            ORVANE_RAISE(DSTU_R_INVALID_DIGEST_TYPE);
            return 0;
        }
        return 1;
    // Nothing to record here. Returning 1 for the peer key lets OpenSSL keep the peer itself,
    // where dstu_pkey_derive fetches it.
    case EVP_PKEY_CTRL_PEER_KEY:
    case EVP_PKEY_CTRL_PKCS7_SIGN:
    case EVP_PKEY_CTRL_DIGESTINIT:
    case EVP_PKEY_CTRL_CMS_SIGN:
        return 1;
    case DSTU_CTRL_SET_SBOX: {
        if (p1 != int(kDstuSboxSize) || p2 == nullptr) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED,
                p2 == nullptr ? std::string("no S-box") : "S-box of " + std::to_string(p1) + " bytes, not 64");
            return 0;
        }
        // Refused here, as the cipher and digest controls refuse it, rather than at the first
        // signature: a key with an S-box the hash cannot take is never written.
        if (!packedSBoxAccepted(static_cast<const uint8_t*>(p2))) {
            ORVANE_RAISE_DETAIL(DSTU_R_INVALID_ASN1_PARAMETERS, "S-box refused by GOST 28147-89");
            return 0;
        }
        // Duplicated before the old S-box is freed, so a failed allocation leaves the previous
        // setting in force.
        auto* copy = static_cast<uint8_t*>(OPENSSL_memdup(p2, kDstuSboxSize));
        if (copy == nullptr) {
            ORVANE_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        OPENSSL_free(d->sbox);
        d->sbox = copy;
        return 1;
    }
    case DSTU_CTRL_SET_CURVE: {
        if (p2 == nullptr) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "no curve");
            return 0;
        }
        // Same order as for the S-box: a failed duplication keeps the previous curve.
        EC_GROUP* copy = EC_GROUP_dup(static_cast<const EC_GROUP*>(p2));
        if (copy == nullptr) {
            ORVANE_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        EC_GROUP_free(d->group);
        d->group = copy;
        return 1;
    }
    case DSTU_CTRL_PLAIN_ON:
        d->form = DSTU_CTRL_PLAIN_ON;
        return 1;
    case DSTU_CTRL_PLAIN_OFF:
        d->form = DSTU_CTRL_PLAIN_OFF;
        return 1;
    // Overrides the byte order in which verifyValue reads a signature. Signing does not consult it
    // and goes by the key's own identifier.
    case DSTU_CTRL_SIGNATURE_ID:
        if (!isDstuKeyType(p1)) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "signature identifier " + std::to_string(p1));
            return 0;
        }
        d->signatureId = p1;
        return 1;
    default:
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "key control " + std::to_string(type));
        return 0;
    }
}

// Maps the names plain_on, plain_off, curve and sbox to the numeric controls. The two plain names
// ignore their value.
int dstu_pkey_ctrl_str(EVP_PKEY_CTX* ctx, const char* name, const char* value)
{
    if (name == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "no control name");
        return 0;
    }
    const bool plainOn = std::strcmp(name, "plain_on") == 0;
    if (plainOn || std::strcmp(name, "plain_off") == 0)
        return dstu_pkey_ctrl(ctx, plainOn ? DSTU_CTRL_PLAIN_ON : DSTU_CTRL_PLAIN_OFF, 0, nullptr);
    if (std::strcmp(name, "curve") == 0) {
        const int row = dstuCurveRowByName(value);
        if (row < 0) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, std::string("curve: no curve named ") + (value ? value : "(none)"));
            return 0;
        }
        // Temporary group: the control duplicates it, and this one is freed on return.
        std::unique_ptr<EC_GROUP, GroupFree> group(dstu_curve_group(row));
        if (!group) {
            ORVANE_RAISE(ERR_R_EC_LIB);
            return 0;
        }
        return dstu_pkey_ctrl(ctx, DSTU_CTRL_SET_CURVE, 0, group.get());
    }
    if (std::strcmp(name, "sbox") == 0) {
        if (ctxData(ctx) == nullptr) {
            ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
            return 0;
        }
        // 64 bytes make 128 digits. A null value leaves hex false, which also keeps the loop from
        // dereferencing it.
        bool hex = value != nullptr && std::strlen(value) == 2 * kDstuSboxSize;
        for (const char* c = value; hex && *c; ++c)
            hex = std::isxdigit(static_cast<unsigned char>(*c)) != 0;
        if (!hex) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "sbox: not 128 hexadecimal digits");
            return 0;
        }
        // BN_hex2bn would accept a leading minus sign, which the digit check has already excluded.
        // The number drops leading zeros, so BN_bn2binpad restores the full 64 bytes: text
        // starting with 0a gives sbox[0] = 0x0a.
        BIGNUM* bn = nullptr;
        uint8_t sbox[kDstuSboxSize];
        const bool ok = BN_hex2bn(&bn, value) == int(2 * kDstuSboxSize)
            && BN_bn2binpad(bn, sbox, int(kDstuSboxSize)) == int(kDstuSboxSize);
        BN_free(bn);
        if (!ok) {
            ORVANE_RAISE(ERR_R_BN_LIB);
            return 0;
        }
        return dstu_pkey_ctrl(ctx, DSTU_CTRL_SET_SBOX, int(kDstuSboxSize), sbox);
    }
    ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, std::string("no control named ") + name);
    return 0;
}

// The context's key if it has a curve, otherwise null. The pointer is borrowed from the EVP_PKEY
// and must not be freed.
DSTU_KEY_DATA* operationKey(EVP_PKEY_CTX* ctx)
{
    DSTU_KEY_DATA* key = dstuKeyData(EVP_PKEY_CTX_get0_pkey(ctx));
    return key != nullptr && key->ec != nullptr && EC_KEY_get0_group(key->ec) != nullptr ? key : nullptr;
}

// Signs a ready hash value. The signature is built in a local buffer, put into the key's byte
// order, then written plain or wrapped in an OCTET STRING.
int dstu_pkey_sign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen)
{
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    DSTU_KEY_DATA* key = operationKey(ctx);
    const DSTU_PKEY_CTX_DATA* d = ctxData(ctx);
    if (key == nullptr || siglen == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    // The value is two numbers of L bytes each. With L = 33 the plain form takes 66 bytes and the
    // DER form 68, two more for tag and length.
    const size_t L = dstuOrderBytes(EC_KEY_get0_group(key->ec));
    const bool plain = d != nullptr && d->form == DSTU_CTRL_PLAIN_ON;
    const size_t need = plain ? 2 * L : size_t(ASN1_object_size(0, int(2 * L), V_ASN1_OCTET_STRING));
    // A size query answers the needed length; a short buffer fails with it.
    if (sig == nullptr) {
        *siglen = need;
        return 1;
    }
    if (*siglen < need) {
        ORVANE_RAISE_DETAIL(ORVANE_R_KEY_OPERATION_FAILED,
            "signature buffer of " + std::to_string(*siglen) + " bytes, " + std::to_string(need) + " needed");
        *siglen = need;
        return 0;
    }
    std::vector<uint8_t> value(2 * L);
    if (!orvane_dstu_4145_sign(key->ec, tbs, tbslen, value.data(), value.size()))
        return 0;
    // The value is reversed as a whole, not half by half, so the halves change places too: 01 02
    // 03 04 becomes 04 03 02 01. verifyValue undoes exactly this.
    if (dstuLittleEndian(dstuKeyIdentifier(pkey)))
        reverseBytes(value.data(), value.size());
    if (plain) {
        std::memcpy(sig, value.data(), value.size());
        *siglen = value.size();
        return 1;
    }
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
    // i2d advances the pointer it is given, so it gets a copy and sig keeps pointing at the start.
    unsigned char* p = sig;
    const int len = os && ASN1_OCTET_STRING_set(os, value.data(), int(value.size())) ? i2d_ASN1_OCTET_STRING(os, &p) : 0;
    ASN1_OCTET_STRING_free(os);
    if (len <= 0)
        return 0;
    *siglen = size_t(len);
    return 1;
}

// Takes the value by copy because it may reverse it in place; dstu_pkey_verify can then make a
// second attempt from the original bytes. An empty, odd-sized or oversized value yields 0 without
// raising an error.
int verifyValue(EVP_PKEY_CTX* ctx, DSTU_KEY_DATA* key, std::vector<uint8_t> value, const unsigned char* tbs, size_t tbslen)
{
    if (value.empty() || value.size() % 2 != 0 || value.size() > kMaxSignature)
        return 0;
    const DSTU_PKEY_CTX_DATA* d = ctxData(ctx);
    // An identifier set by DSTU_CTRL_SIGNATURE_ID wins over the key's own.
    const int order = d != nullptr && d->signatureId != NID_undef ? d->signatureId
                                                                  : dstuKeyIdentifier(EVP_PKEY_CTX_get0_pkey(ctx));
    if (dstuLittleEndian(order))
        reverseBytes(value.data(), value.size());
    return orvane_dstu_4145_do_verify(key->ec, tbs, tbslen, value.data(), value.size());
}

int dstu_pkey_verify(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen)
{
    DSTU_KEY_DATA* key = operationKey(ctx);
    if (key == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    if (sig == nullptr || tbs == nullptr || siglen > 2 * kMaxSignature)
        return 0;
    // Both forms are accepted. A plain value can look like a DER OCTET STRING by chance; it
    // is then tried as it stands as well.
    const unsigned char* p = sig;
    ASN1_OCTET_STRING* os = d2i_ASN1_OCTET_STRING(nullptr, &p, long(siglen));
    int rc = 0;
    bool triedPlain = false;
    // DER is recognised when the OCTET STRING fills the input exactly; with trailing bytes the
    // input counts as plain. A plain 66-byte value starting 04 40 also passes, since 2 + 64 = 66:
    // its inner 64 bytes are tried first, then all 66.
    if (os != nullptr && p == sig + siglen) {
        const uint8_t* c = ASN1_STRING_get0_data(os);
        rc = verifyValue(ctx, key, std::vector<uint8_t>(c, c + ASN1_STRING_length(os)), tbs, tbslen);
    } else {
        triedPlain = true;
        rc = verifyValue(ctx, key, std::vector<uint8_t>(sig, sig + siglen), tbs, tbslen);
    }
    ASN1_OCTET_STRING_free(os);
    // Just a result of 0 leads to the second attempt; a negative result is returned as it is.
    if (rc == 0 && !triedPlain)
        rc = verifyValue(ctx, key, std::vector<uint8_t>(sig, sig + siglen), tbs, tbslen);
    return rc;
}

// The message's hash under the operation's digest, run with the key's own S-box (the
// digest's init reads it from the key context), as the streaming path computes it.
bool messageHash(EVP_MD_CTX* mctx, const unsigned char* tbs, size_t tbslen, unsigned char* md, unsigned int* mdlen)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    const EVP_MD* type = EVP_MD_CTX_get0_md(mctx);
    if (type == nullptr)
        type = EVP_get_digestbyname("dstu34311");
    // A separate context, so hashing leaves the state of mctx untouched.
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> h(EVP_MD_CTX_new());
    if (!h || type == nullptr)
        return false;
    // Attached before the init because the init reads the S-box through it. The key context is
    // borrowed, and it is detached again below before h is freed.
    EVP_MD_CTX_set_pkey_ctx(h.get(), pctx);
    const bool ok = EVP_DigestInit_ex(h.get(), type, nullptr) && EVP_DigestUpdate(h.get(), tbs, tbslen)
        && EVP_DigestFinal_ex(h.get(), md, mdlen);
    EVP_MD_CTX_set_pkey_ctx(h.get(), nullptr);
    return ok;
}

int dstu_pkey_digestsign(EVP_MD_CTX* mctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    if (pctx == nullptr || siglen == nullptr)
        return 0;
    // Answered before hashing, so a size query never touches the message.
    if (sig == nullptr) {
        *siglen = kDigestSignQuery;
        return 1;
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // md has EVP_MAX_MD_SIZE bytes, which messageHash needs since it does not check the capacity.
    if (!messageHash(mctx, tbs, tbslen, md, &mdlen))
        return 0;
    return dstu_pkey_sign(pctx, sig, siglen, md, mdlen);
}

int dstu_pkey_digestverify(EVP_MD_CTX* mctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                           size_t tbslen)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(mctx);
    if (pctx == nullptr)
        return 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    // Same hashing as in dstu_pkey_digestsign, so both sides work on the same value, including the
    // S-box of the key context.
    if (!messageHash(mctx, tbs, tbslen, md, &mdlen))
        return 0;
    return dstu_pkey_verify(pctx, sig, siglen, md, mdlen);
}

// Keys under the big-endian identifier offer no key agreement.
int dstu_pkey_derive_init(EVP_PKEY_CTX* ctx)
{
    const DSTU_KEY_DATA* own = operationKey(ctx);
    if (own == nullptr) {
        ORVANE_RAISE(DSTU_R_NOT_DSTU_KEY);
        return 0;
    }
    // Decided by the flag in the key data, not by the type of the context.
    if (own->bigEndian) {
        raise_openssl_error(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, engineSourceName(__FILE__).c_str(), __LINE__, __func__);
        return 0;
    }
    return 1;
}

// The secret is one field element long: a field of degree 257 gives (257 + 7) / 8 = 33 bytes.
int dstu_pkey_derive(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen)
{
    DSTU_KEY_DATA* own = operationKey(ctx);
    const DSTU_KEY_DATA* peer = dstuKeyData(EVP_PKEY_CTX_get0_peerkey(ctx));
    if (own == nullptr || keylen == nullptr)
        return 0;
    const size_t need = dstuFieldBytes(EC_KEY_get0_group(own->ec));
    // A size query needs no peer, so it comes before the peer check.
    if (key == nullptr) {
        *keylen = need;
        return 1;
    }
    if (peer == nullptr || EC_KEY_get0_public_key(peer->ec) == nullptr)
        return 0;
    // A short buffer fails and reports the length it needs.
    if (*keylen < need) {
        *keylen = need;
        return 0;
    }
    return orvane_dstu4145_compute_key(&key, keylen, EC_KEY_get0_public_key(peer->ec), own->ec);
}

} // namespace

// Builds the method table for one key type; a NID that is neither the big-endian nor the kle one
// gets the le functions. Returns null when allocation fails.
EVP_PKEY_METHOD* dstuMakePkeyMethod(int nid)
{
    EVP_PKEY_METHOD* m = EVP_PKEY_meth_new(nid, 0);
    if (m == nullptr)
        return nullptr;
    const bool be = nid == engineNid(EOBJ_dstu4145be);
    const bool kle = nid == engineNid(EOBJ_k_dstu4145le);
    EVP_PKEY_meth_set_init(m, kle ? dstu_pkey_init_kle : be ? dstu_pkey_init_be : dstu_pkey_init_le);
    EVP_PKEY_meth_set_cleanup(m, dstu_pkey_cleanup);
    EVP_PKEY_meth_set_copy(m, dstu_pkey_copy);
    EVP_PKEY_meth_set_keygen(m, nullptr, dstu_pkey_keygen);
    EVP_PKEY_meth_set_ctrl(m, dstu_pkey_ctrl, dstu_pkey_ctrl_str);
    EVP_PKEY_meth_set_sign(m, nullptr, dstu_pkey_sign);
    EVP_PKEY_meth_set_verify(m, nullptr, dstu_pkey_verify);
    // The big-endian type gets no derive functions at all, in addition to the check on the key in
    // dstu_pkey_derive_init.
    if (!be)
        EVP_PKEY_meth_set_derive(m, dstu_pkey_derive_init, dstu_pkey_derive);
    // One-shot message signing and verification are set for the le type alone; for the others
    // OpenSSL's one-shot calls fall back to the streaming path.
    if (!be && !kle) {
        EVP_PKEY_meth_set_digestsign(m, dstu_pkey_digestsign);
        EVP_PKEY_meth_set_digestverify(m, dstu_pkey_digestverify);
    }
    return m;
}

} // namespace orvane
