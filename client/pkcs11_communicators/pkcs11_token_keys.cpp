// OpenSSL keys whose private operations run on the token.
#include "pkcs11_token_communicator.h"
#include "token_key_state.h"

#include "pkcs11_hex.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The key id, PIN and slot are read afresh by every private operation and are not stored in the
// keys. A later tokenKey or setTokenKeyId call therefore also changes which private key the keys
// made earlier will use.
QString g_tokenKeyId;
QString g_tokenPin;
CK_SLOT_ID g_tokenSlot = kFirstTokenSlot;

// Each token-bound key owns a communicator of its own (module path and PIN copied from the one
// that made it), freed with the key: the key stays usable whatever becomes of its maker.
void freeCommunicator(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    // OpenSSL runs this callback for every object of the class it frees, including ordinary keys
    // that never had a communicator. ptr is null for those, and deleting null does nothing.
    delete static_cast<Pkcs11TokenCommunicator*>(ptr);
}

int rsaExIndex()
{
    // The index is reserved once per process, at first use. A second index would make
    // communicators stored under the first one invisible to the lookups.
    static const int index = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, freeCommunicator);
    return index;
}

int ecExIndex()
{
    static const int index = EC_KEY_get_ex_new_index(0, nullptr, nullptr, nullptr, freeCommunicator);
    return index;
}

// Every private operation reopens the token on the process-wide slot and logs in with the
// process-wide PIN, so the key works as long as its token is present.
Pkcs11TokenCommunicator* prepared(Pkcs11TokenCommunicator* communicator)
{
    // A key that carries no communicator gives null here, so callers need a single null test for
    // both a missing communicator and a failed open or login.
    if (!communicator)
        return nullptr;
    // The PIN is handed over again before each login, so a PIN changed through tokenkeys::setPin
    // also reaches keys made before the change.
    const QByteArray pin = tokenkeys::pin().toUtf8();
    communicator->setPin(pin.constData());
    if (!communicator->open(tokenkeys::slot()) || !communicator->login())
        return nullptr;
    return communicator;
}

// For a PKCS#1 v1.5 signature OpenSSL passes the finished DigestInfo, and CKM_RSA_PKCS makes the
// token add the padding. With SHA-256 and a 2048-bit key, flen is 51 and the result is 256 bytes.
// PSS arrives already padded with RSA_NO_PADDING, so the padding test refuses it.
int tokenRsaPrivEnc(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    auto* communicator = prepared(static_cast<Pkcs11TokenCommunicator*>(RSA_get_ex_data(rsa, rsaExIndex())));
    if (!communicator || padding != RSA_PKCS1_PADDING || flen < 0)
        return -1;
    // RSA_size is the room OpenSSL requires its callers to provide in to, so it is the capacity
    // given to the token.
    const long length = communicator->sign(static_cast<CK_ULONG>(flen), from, to, RSA_size(rsa), CKM_RSA_PKCS);
    return length < 0 ? -1 : static_cast<int>(length);
}

int tokenRsaPrivDec(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    auto* communicator = prepared(static_cast<Pkcs11TokenCommunicator*>(RSA_get_ex_data(rsa, rsaExIndex())));
    if (!communicator || padding != RSA_PKCS1_PADDING || flen < 0)
        return -1;
    CK_OBJECT_HANDLE key = 0;
    // The private key is looked up by the process-wide id at each call, because an object handle
    // from an earlier session cannot be relied on after the token is reopened.
    const std::string id = tokenkeys::keyId().toStdString();
    if (!communicator->findPrivateKey(id.c_str(), &key))
        return -1;
    CK_FUNCTION_LIST_PTR f = communicator->functionList();
    CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
    // On input this is the capacity of the output, on return the plaintext length. PKCS#1 v1.5
    // padding takes at least 11 bytes, so a 256-byte block yields at most 245 and always fits in
    // flen.
    CK_ULONG outLength = static_cast<CK_ULONG>(flen);
    // C_DecryptInit must come first on the same session. The cast is needed only because PKCS#11
    // declares its input pointers without const.
    if (f->C_DecryptInit(communicator->session(), &mechanism, key) != CKR_OK
        || f->C_Decrypt(communicator->session(), const_cast<unsigned char*>(from), static_cast<CK_ULONG>(flen), to,
                        &outLength) != CKR_OK)
        return -1;
    return static_cast<int>(outLength);
}

// The communicator is not released here: RSA_free runs the ex-data callbacks after finish, and
// freeCommunicator deletes it then.
int tokenRsaFinish(RSA* rsa)
{
    // OpenSSL's own finish releases the cached Montgomery contexts of the public operations.
    if (auto finish = RSA_meth_get_finish(RSA_PKCS1_OpenSSL()))
        finish(rsa);
    return 1;
}

// The two unnamed BIGNUM arguments are a precomputed nonce inverse and r. They are ignored because
// the token chooses its own nonce.
ECDSA_SIG* tokenEcdsaSignSig(const unsigned char* dgst, int dlen, const BIGNUM*, const BIGNUM*, EC_KEY* ec)
{
    auto* communicator = prepared(static_cast<Pkcs11TokenCommunicator*>(EC_KEY_get_ex_data(ec, ecExIndex())));
    if (!communicator || dlen < 0)
        return nullptr;
    unsigned char signature[512];
    const long length = communicator->sign(static_cast<CK_ULONG>(dlen), dgst, signature, sizeof(signature), CKM_ECDSA);
    // The token returns r and s as two big-endian numbers of equal length, so an odd length cannot
    // be split. For P-256 the length is 64: bytes 0 to 31 are r and 32 to 63 are s.
    if (length <= 0 || length % 2 != 0)
        return nullptr;
    const int half = static_cast<int>(length / 2);
    BIGNUM* r = BN_bin2bn(signature, half, nullptr);
    BIGNUM* s = BN_bin2bn(signature + half, half, nullptr);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 takes r and s over only when it succeeds, and it is evaluated last. On any
    // failure here all three objects still belong to this function, and the free calls accept
    // null.
    if (!r || !s || !sig || !ECDSA_SIG_set0(sig, r, s)) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        return nullptr;
    }
    return sig;
}

int tokenEcdsaSign(int, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                   const BIGNUM* kinv, const BIGNUM* r, EC_KEY* ec)
{
    ECDSA_SIG* s = tokenEcdsaSignSig(dgst, dlen, kinv, r, ec);
    if (!s)
        return 0;
    // i2d_ECDSA_SIG advances the pointer it is given, which is only this function's copy of sig.
    // The caller's buffer must hold ECDSA_size bytes, since no capacity is passed in.
    const int length = i2d_ECDSA_SIG(s, &sig);
    ECDSA_SIG_free(s);
    if (length <= 0)
        return 0;
    *siglen = static_cast<unsigned int>(length);
    return 1;
}

// OpenSSL's own setup prepares the nonce values for signing in software. Success is reported with
// the outputs untouched, which works because tokenEcdsaSignSig never reads them.
int signSetupDone(EC_KEY*, BN_CTX*, BIGNUM**, BIGNUM**) { return 1; }
// EC_KEY_free itself releases the group, the point and the ex data, the communicator among them,
// so nothing is left for this hook.
void ecFinishNothing(EC_KEY*) {}

RSA_METHOD* tokenRsaMethod()
{
    // The method starts as a copy of OpenSSL's software one, so public operations stay in software
    // and only the private ones go to the token. It is never freed, because each RSA key keeps a
    // bare pointer to it.
    static RSA_METHOD* method = [] {
        RSA_METHOD* m = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(m, "token RSA");
        RSA_meth_set_priv_enc(m, tokenRsaPrivEnc);
        RSA_meth_set_priv_dec(m, tokenRsaPrivDec);
        RSA_meth_set_finish(m, tokenRsaFinish);
        return m;
    }();
    return method;
}

EC_KEY_METHOD* tokenEcMethod()
{
    static EC_KEY_METHOD* method = [] {
        EC_KEY_METHOD* m = EC_KEY_METHOD_new(EC_KEY_OpenSSL());
        EC_KEY_METHOD_set_sign(m, tokenEcdsaSign, signSetupDone, tokenEcdsaSignSig);
        int (*init)(EC_KEY*) = nullptr;
        void (*finish)(EC_KEY*) = nullptr;
        int (*copy)(EC_KEY*, const EC_KEY*) = nullptr;
        int (*setGroup)(EC_KEY*, const EC_GROUP*) = nullptr;
        int (*setPrivate)(EC_KEY*, const BIGNUM*) = nullptr;
        int (*setPublic)(EC_KEY*, const EC_POINT*) = nullptr;
        // EC_KEY_METHOD_set_init replaces all six hooks at once. The current ones are read first
        // so that five can be put back unchanged and only finish is exchanged.
        EC_KEY_METHOD_get_init(m, &init, &finish, &copy, &setGroup, &setPrivate, &setPublic);
        EC_KEY_METHOD_set_init(m, init, ecFinishNothing, copy, setGroup, setPrivate, setPublic);
        return m;
    }();
    return method;
}

// CKA_EC_POINT is the DER OCTET STRING of the point; a module that returns the raw point is
// taken as it is, never with two bytes cut off blindly.
std::vector<unsigned char> pointOctets(const std::vector<unsigned char>& attribute)
{
    const unsigned char* p = attribute.data();
    ASN1_OCTET_STRING* octets = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(attribute.size()));
    // A raw uncompressed point also starts with 04, the OCTET STRING tag, so the tag alone proves
    // nothing; the decoding must also use up the whole attribute. For P-256 the wrapped form is 67
    // bytes, 04 41 followed by the 65-byte point.
    if (octets && p == attribute.data() + attribute.size()) {
        std::vector<unsigned char> point(octets->data, octets->data + octets->length);
        ASN1_OCTET_STRING_free(octets);
        return point;
    }
    ASN1_OCTET_STRING_free(octets);
    return attribute;
}

// OBJ_sn2nid answers NID_undef for a name it does not know. That is why publicKey and tokenKey
// test a type against NID_undef before comparing it with this value; otherwise an undefined type
// could pass for DSTU.
int dstuNid() { return OBJ_sn2nid("dstu4145le"); }

// DSTU 4145 token keys: the engine's key type for everything public, and a key method of ours,
// brought in through an ENGINE object of our own, for the signature.
int dstuExIndex()
{
    // The communicator hangs on the EVP_PKEY itself, since the structure below it belongs to the
    // engine's key type.
    static const int index = EVP_PKEY_get_ex_new_index(0, nullptr, nullptr, nullptr, freeCommunicator);
    return index;
}

// L, the byte length of the group order, from the key's signature size (DER OCTET STRING of 2L).
size_t dstuOrderBytes(const EVP_PKEY* pkey)
{
    const int size = EVP_PKEY_get_size(pkey);
    if (size <= 2)
        return 0;
    // The DER header takes 2 bytes for contents up to 127 bytes and 3 bytes for 128 to 255. A size
    // of 66 gives 64 / 2 = 32, and a size of 131 gives 128 / 2 = 64. Zero, returned above for an
    // unusable size, is treated by the callers as failure.
    return static_cast<size_t>(size < 130 ? size - 2 : size - 3) / 2;
}

size_t dstuSignatureSize(size_t orderBytes)
{
    // This is the reverse of dstuOrderBytes: an order of 32 bytes gives 64 bytes of content and 66
    // with the header.
    return static_cast<size_t>(ASN1_object_size(0, static_cast<int>(2 * orderBytes), V_ASN1_OCTET_STRING));
}

// The token answers two halves of equal length, each a little-endian number; the result is the
// second half then the first, each as an L-byte big-endian number.
bool tokenDstuRawSign(EVP_PKEY* pkey, const unsigned char* hash, size_t hashLength, std::vector<unsigned char>& out)
{
    auto* communicator = prepared(static_cast<Pkcs11TokenCommunicator*>(EVP_PKEY_get_ex_data(pkey, dstuExIndex())));
    const size_t L = dstuOrderBytes(pkey);
    if (!communicator || L == 0)
        return false;
    unsigned char signature[512];
    const long length = communicator->sign(static_cast<CK_ULONG>(hashLength), hash, signature, sizeof(signature),
                                           kDstuSignMechanism);
    // A half longer than L would make the index L - 1 - i below run past zero, so it is refused. A
    // shorter half is accepted, and the zero fill supplies its leading zeros.
    if (length <= 0 || length % 2 != 0 || static_cast<size_t>(length / 2) > L)
        return false;
    const size_t half = static_cast<size_t>(length / 2);
    out.assign(2 * L, 0);
    // With L = 3 and the token's answer a0 a1 b0 b1, half is 2 and out becomes 00 b1 b0 00 a1 a0:
    // the second number, then the first, both big-endian.
    for (size_t i = 0; i < half; ++i) {
        out[L - 1 - i] = signature[half + i];
        out[2 * L - 1 - i] = signature[i];
    }
    OPENSSL_cleanse(signature, sizeof(signature));
    return true;
}

// The signature of a hash: the DER OCTET STRING of the little-endian form. The caller's buffer
// length is kept and checked; a short buffer fails with the needed size.
int tokenDstuSign(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen)
{
    EVP_PKEY* pkey = EVP_PKEY_CTX_get0_pkey(ctx);
    const size_t L = pkey ? dstuOrderBytes(pkey) : 0;
    if (L == 0 || !siglen)
        return 0;
    const size_t needed = dstuSignatureSize(L);
    // The size query is answered from the public key alone, without opening the token or logging
    // in.
    if (!sig) {
        *siglen = needed;
        return 1;
    }
    if (*siglen < needed) {
        *siglen = needed;
        return 0;
    }
    std::vector<unsigned char> raw;
    if (!tokenDstuRawSign(pkey, tbs, tbslen, raw))
        return 0;
    // Reversing the whole buffer restores the token's order of halves and makes each
    // little-endian, now padded to L bytes. The example 00 b1 b0 00 a1 a0 becomes a0 a1 00 b0 b1
    // 00.
    std::reverse(raw.begin(), raw.end());
    ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
    unsigned char* out = sig;
    // The content is always 2L bytes, so the encoding has exactly the length checked above as
    // needed. i2d_ASN1_OCTET_STRING advances out, which leaves sig pointing at the start.
    const int length = octets && ASN1_OCTET_STRING_set(octets, raw.data(), static_cast<int>(raw.size()))
                           ? i2d_ASN1_OCTET_STRING(octets, &out)
                           : 0;
    ASN1_OCTET_STRING_free(octets);
    if (length <= 0)
        return 0;
    *siglen = static_cast<size_t>(length);
    return 1;
}

// One-shot signing of a whole message: it is hashed here in software, and only the hash goes on to
// tokenDstuSign and the token. A size query skips the hashing.
int tokenDigestSign(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    if (!sig)
        return tokenDstuSign(pctx, nullptr, siglen, nullptr, 0);
    // The digest is found by name at run time, and signing fails when no such digest is
    // registered. It is fixed here, which agrees with tokenDstuCtrl refusing every other one.
    const EVP_MD* digest = EVP_get_digestbyname("dstu34311");
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int hashLength = 0;
    if (!digest || !EVP_Digest(tbs, tbslen, hash, &hashLength, digest, nullptr))
        return 0;
    return tokenDstuSign(pctx, sig, siglen, hash, hashLength);
}

int tokenDstuCtrl(EVP_PKEY_CTX*, int type, int, void* p2)
{
    switch (type) {
    case EVP_PKEY_CTRL_MD:
        return p2 && EVP_MD_get_type(static_cast<const EVP_MD*>(p2)) == NID_dstu34311 ? 1 : 0;
    case EVP_PKEY_CTRL_DIGESTINIT:
        return 1;
    default:
        // In OpenSSL's convention -2 means that the control is not supported, as distinct from 0,
        // a supported control that failed.
        return -2;
    }
}

// The method keeps no data of its own in the context, so there is nothing to copy. The hook must
// still exist, because EVP_PKEY_CTX_dup refuses a key method without one.
int tokenDstuCopy(EVP_PKEY_CTX*, const EVP_PKEY_CTX*) { return 1; }

EVP_PKEY_METHOD* tokenDstuMethod()
{
    static EVP_PKEY_METHOD* method = [] {
        EVP_PKEY_METHOD* m = EVP_PKEY_meth_new(dstuNid(), 0);
        if (m) {
            // A ready hash reaches tokenDstuSign, while EVP_DigestSign hands the complete message
            // to tokenDigestSign. The null stands for the optional init step.
            EVP_PKEY_meth_set_sign(m, nullptr, tokenDstuSign);
            EVP_PKEY_meth_set_digestsign(m, tokenDigestSign);
            EVP_PKEY_meth_set_ctrl(m, tokenDstuCtrl, nullptr);
            EVP_PKEY_meth_set_copy(m, tokenDstuCopy);
        }
        return m;
    }();
    return method;
}

int tokenPkeyMeths(ENGINE*, EVP_PKEY_METHOD** method, const int** nids, int nid)
{
    // OpenSSL calls this in two ways. With method null it wants the list of supported types and
    // their count, here 1; otherwise it wants the method for nid. The array is static because the
    // caller reads it after the return.
    static int dstuNids[1];
    if (!method) {
        dstuNids[0] = dstuNid();
        *nids = dstuNids;
        return 1;
    }
    *method = nid == dstuNid() ? tokenDstuMethod() : nullptr;
    return *method ? 1 : 0;
}

// Created once and kept for the life of the process, like the key methods.
ENGINE* tokenEngine()
{
    static ENGINE* engine = [] {
        ENGINE* e = ENGINE_new();
        // ENGINE_init comes last, so a failure at any step leaves only the structural reference
        // that ENGINE_free drops. The engine is not added to OpenSSL's list here; it serves the
        // keys that tokenKey attaches it to.
        if (e && (!ENGINE_set_id(e, "orvane_token_keys") || !ENGINE_set_name(e, "token-bound DSTU 4145 keys")
                  || !ENGINE_set_pkey_meths(e, tokenPkeyMeths) || !ENGINE_init(e))) {
            ENGINE_free(e);
            e = nullptr;
        }
        return e;
    }();
    return engine;
}

} // namespace

namespace tokenkeys {
QString keyId() { return g_tokenKeyId; }
QString pin() { return g_tokenPin; }
CK_SLOT_ID slot() { return g_tokenSlot; }
void setPin(const QString& pin)
{
    // The old characters are overwritten before the new PIN is assigned. The argument must not
    // refer to g_tokenPin itself, or it would be zeroed before it is copied. A value obtained from
    // pin() is fine, as fill detaches from shared data first.
    g_tokenPin.fill(QChar(0));
    g_tokenPin = pin;
}
} // namespace tokenkeys

void setTokenKeyId(const QString& keyId) { g_tokenKeyId = keyId; }
// tokenKey sets the key id and the PIN but not the slot. Unless this is called, private operations
// use the first slot with a token.
void setTokenSlot(CK_SLOT_ID slot) { g_tokenSlot = slot; }

// Builds a software public key from the token's attributes; *keyType is an OpenSSL key type, not a
// CKK_ value, and selects the branch. privateHandle is used only for DSTU keys and may be null
// otherwise. The caller owns the result, and null means failure.
EVP_PKEY* Pkcs11TokenCommunicator::publicKey(CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle,
                                             int* keyType)
{
    if (!m_opened || !publicHandle || !keyType)
        return nullptr;
    const int type = *keyType;
    if (type != NID_undef && type == dstuNid()) {
        // SubjectPublicKeyInfo from the token's point (a DER OCTET STRING, as it stands) and the
        // private key's domain parameters, decoded by the engine's key type.
        std::vector<unsigned char> point;
        std::vector<unsigned char> params;
        if (!privateHandle || !readAttribute(*publicHandle, CKA_EC_POINT, point)
            || !readAttribute(*privateHandle, CKA_EC_PARAMS, params))
            return nullptr;
        ASN1_STRING* paramString = ASN1_STRING_new();
        X509_PUBKEY* pub = X509_PUBKEY_new();
        // X509_PUBKEY_set0_param takes over both this buffer and paramString when it succeeds, and
        // later releases the buffer with OPENSSL_free. It therefore needs an OpenSSL allocation,
        // not the vector's memory. When the chain fails, all three objects are still freed here.
        auto* bits = static_cast<unsigned char*>(OPENSSL_memdup(point.data(), point.size()));
        if (!paramString || !pub || !bits || !ASN1_STRING_set(paramString, params.data(), static_cast<int>(params.size()))
            || !X509_PUBKEY_set0_param(pub, OBJ_nid2obj(type), V_ASN1_SEQUENCE, paramString, bits,
                                       static_cast<int>(point.size()))) {
            ASN1_STRING_free(paramString);
            OPENSSL_free(bits);
            X509_PUBKEY_free(pub);
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get public key"));
            return nullptr;
        }
        // Decoded from its DER, as OpenSSL decodes a key only when it reads one.
        unsigned char* der = nullptr;
        const int length = i2d_X509_PUBKEY(pub, &der);
        X509_PUBKEY_free(pub);
        // d2i_PUBKEY moves the pointer it reads through, so der is kept aside for OPENSSL_free.
        const unsigned char* p = der;
        EVP_PKEY* pkey = length > 0 ? d2i_PUBKEY(nullptr, &p, length) : nullptr;
        OPENSSL_free(der);
        if (!pkey)
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get public key"));
        return pkey;
    }
    if (type == EVP_PKEY_EC) {
        std::vector<unsigned char> point;
        std::vector<unsigned char> params;
        if (!readAttribute(*publicHandle, CKA_EC_POINT, point) || !readAttribute(*publicHandle, CKA_EC_PARAMS, params))
            return nullptr;
        const unsigned char* p = params.data();
        std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
            d2i_ECPKParameters(nullptr, &p, static_cast<long>(params.size())), EC_GROUP_free);
        if (!group) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get ec group"));
            return nullptr;
        }
        // With this flag, encoding the key names the curve by its object identifier instead of
        // writing out all its parameters.
        EC_GROUP_set_asn1_flag(group.get(), OPENSSL_EC_NAMED_CURVE);
        std::unique_ptr<EC_KEY, decltype(&EC_KEY_free)> ec(EC_KEY_new(), EC_KEY_free);
        std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> pub(EC_POINT_new(group.get()), EC_POINT_free);
        const std::vector<unsigned char> octets = pointOctets(point);
        // The order matters: the key needs its group before it can take a public point, and the
        // point must be decoded in that same group.
        if (!ec || !pub || !EC_KEY_set_group(ec.get(), group.get())
            || !EC_POINT_oct2point(group.get(), pub.get(), octets.data(), octets.size(), nullptr)
            || !EC_KEY_set_public_key(ec.get(), pub.get())) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get ec point"));
            return nullptr;
        }
        EVP_PKEY* pkey = EVP_PKEY_new();
        if (!pkey || !EVP_PKEY_assign_EC_KEY(pkey, ec.get())) {
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        // The EVP_PKEY owns the EC_KEY only once the assignment has succeeded, so the smart
        // pointer lets go here and not earlier.
        ec.release();
        return pkey;
    }
    if (type == EVP_PKEY_RSA) {
        std::vector<unsigned char> modulus;
        std::vector<unsigned char> exponent;
        if (!readAttribute(*publicHandle, CKA_MODULUS, modulus)
            || !readAttribute(*publicHandle, CKA_PUBLIC_EXPONENT, exponent))
            return nullptr;
        // PKCS#11 delivers big integers as big-endian bytes, the form BN_bin2bn reads, so no
        // reversal is needed.
        BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
        BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
        OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
        OSSL_PARAM* params = nullptr;
        EVP_PKEY* pkey = nullptr;
        // The default library context: a key must not point into a context freed after return.
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
        // The builder keeps references to n and e until OSSL_PARAM_BLD_to_param copies them, so
        // both are freed only after the chain. If any step fails, pkey stays null and the shared
        // cleanup still runs.
        if (n && e && bld && ctx && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, n)
            && OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, e) && (params = OSSL_PARAM_BLD_to_param(bld))
            && EVP_PKEY_fromdata_init(ctx) == 1)
            EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params);
        EVP_PKEY_CTX_free(ctx);
        OSSL_PARAM_free(params);
        OSSL_PARAM_BLD_free(bld);
        BN_free(n);
        BN_free(e);
        if (!pkey)
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
        return pkey;
    }
    setError(QT_TRANSLATE_NOOP("TokenTranslations", "Wrong key type"));
    return nullptr;
}

// Makes a new key with the same public part whose private operations run on the token. The caller
// owns the result and keeps publicKey. The process-wide key id and PIN change only after
// everything has succeeded, so a failed call leaves the previous ones in force.
EVP_PKEY* Pkcs11TokenCommunicator::tokenKey(EVP_PKEY* publicKey, const QString& keyId, const QString& pin)
{
    if (!publicKey)
        return nullptr;
    const int type = EVP_PKEY_get_base_id(publicKey);
    const bool dstu = type != NID_undef && type == dstuNid();
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC && !dstu)
        return nullptr;
    const QByteArray pinBytes = pin.toUtf8();
    auto owned = std::make_unique<Pkcs11TokenCommunicator>(m_modulePath.c_str(), pinBytes.constData());
    if (dstu) {
        // A copy of the public key whose key method (signing) is ours; the communicator is the
        // key's own, freed with it.
        unsigned char* der = nullptr;
        const int length = i2d_PUBKEY(publicKey, &der);
        const unsigned char* p = der;
        EVP_PKEY* pkey = length > 0 ? d2i_PUBKEY(nullptr, &p, length) : nullptr;
        OPENSSL_free(der);
        ENGINE* engine = tokenEngine();
        if (!pkey || !engine || !EVP_PKEY_set_ex_data(pkey, dstuExIndex(), owned.get())) {
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        // From here EVP_PKEY_free deletes the communicator through freeCommunicator. Releasing it
        // before the next step that can fail prevents a second delete by the smart pointer.
        owned.release();
        // OpenSSL accepts the engine only if it offers a method for this key's type, which it
        // learns by calling tokenPkeyMeths.
        if (!EVP_PKEY_set1_engine(pkey, engine)) {
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        setTokenKeyId(keyId);
        tokenkeys::setPin(pin);
        return pkey;
    }
    EVP_PKEY* pkey = EVP_PKEY_new();
    if (!pkey)
        return nullptr;
    if (type == EVP_PKEY_RSA) {
        const RSA* source = EVP_PKEY_get0_RSA(publicKey);
        // RSAPublicKey_dup copies just the modulus and the exponent, so the source's method and ex
        // data do not carry over into the token key.
        RSA* rsa = source ? RSAPublicKey_dup(source) : nullptr;
        if (!rsa || !RSA_set_method(rsa, tokenRsaMethod()) || !RSA_set_ex_data(rsa, rsaExIndex(), owned.get())) {
            RSA_free(rsa);
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        owned.release();
        // A failed assignment leaves rsa with this function, and RSA_free then also deletes the
        // communicator already attached to it.
        if (!EVP_PKEY_assign_RSA(pkey, rsa)) {
            RSA_free(rsa);
            EVP_PKEY_free(pkey);
            return nullptr;
        }
    } else {
        const EC_KEY* source = EVP_PKEY_get0_EC_KEY(publicKey);
        EC_KEY* ec = source ? EC_KEY_dup(source) : nullptr;
        // The communicator is attached to the EC_KEY and not to the EVP_PKEY, because the signing
        // callbacks receive only the EC_KEY.
        if (!ec || !EC_KEY_set_method(ec, tokenEcMethod()) || !EC_KEY_set_ex_data(ec, ecExIndex(), owned.get())) {
            EC_KEY_free(ec);
            EVP_PKEY_free(pkey);
            return nullptr;
        }
        owned.release();
        if (!EVP_PKEY_assign_EC_KEY(pkey, ec)) {
            EC_KEY_free(ec);
            EVP_PKEY_free(pkey);
            return nullptr;
        }
    }
    setTokenKeyId(keyId);
    tokenkeys::setPin(pin);
    return pkey;
}

EVP_PKEY* Pkcs11TokenCommunicator::tokenPublicKeyForId(const std::vector<unsigned char>& id)
{
    CK_OBJECT_HANDLE publicHandle = 0;
    CK_OBJECT_HANDLE privateHandle = 0;
    // Both halves of the pair must be on the token under the same id, whatever the type, although
    // only the DSTU branch of publicKey reads the private object.
    if (!findByIdBytes(id, CKO_PUBLIC_KEY, &publicHandle) || !findByIdBytes(id, CKO_PRIVATE_KEY, &privateHandle))
        return nullptr;
    std::vector<unsigned char> keyTypeBytes;
    CK_KEY_TYPE keyType = 0;
    // CKA_KEY_TYPE is a CK_ULONG in the machine's own byte order. Any other length is refused, so
    // the memcpy below fills keyType exactly.
    if (!readAttribute(publicHandle, CKA_KEY_TYPE, keyTypeBytes) || keyTypeBytes.size() != sizeof(keyType))
        return nullptr;
    std::memcpy(&keyType, keyTypeBytes.data(), sizeof(keyType));
    // A DSTU pair reads back as the engine's key type; without the engine that type is unknown
    // and publicKey refuses it ("Wrong key type").
    int type = keyType == CKK_RSA       ? EVP_PKEY_RSA
               : keyType == CKK_EC      ? EVP_PKEY_EC
               : keyType == kDstuKeyType ? dstuNid()
                                         : NID_undef;
    EVP_PKEY* key = publicKey(&publicHandle, &privateHandle, &type);
    // Some modules keep DSTU 4145 pairs as EC keys; only their domain parameters, which no
    // ordinary EC decoder accepts, tell them apart.
    if (!key && keyType == CKK_EC && dstuNid() != NID_undef) {
        // The first attempt may already have set an error text, so the returned pointer, not
        // lastError(), tells whether the key was read.
        type = dstuNid();
        key = publicKey(&publicHandle, &privateHandle, &type);
    }
    return key;
}
