#include "engine/orvane_cipher.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_log.h"
#include "engine/orvane_objects.h"
#include "engine/uadstu/dstu_cipher.h"

#include "common/wipe.h"
#include "symmetric/gost28147.h"
#include "symmetric/symcipher_factory.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace orvane {

namespace {

// NID -> description, written while binding and read-only afterwards.
std::map<int, const EngineCipherInfo*>& infos()
{
    static std::map<int, const EngineCipherInfo*> m;
    return m;
}
std::mutex g_infoMutex;

void releaseObject(EngineCipherCtx* c)
{
    if (c->obj != nullptr) {
        c->obj->Release();
        c->obj = nullptr;
    }
}

// Failures are engine log lines only (no OpenSSL error); the object is released, so the
// context needs a new keyed init.
int fail(EngineCipherCtx* c, const char* what, int rc, const char* file, int line)
{
    ::orvane::CustomLogMessage(file, what, line) << what << rc;
    releaseObject(c);
    return 0;
}

// Mirrors IVs that fit OpenSSL's own fields there, so that its IV accessors see them and a
// working IV an application writes between updates can be picked up.
void mirrorIv(EVP_CIPHER_CTX* ctx, const EngineCipherCtx* c, int n)
{
    if (n > EVP_MAX_IV_LENGTH)
        return;
    std::memcpy(EVP_CIPHER_CTX_iv_noconst(ctx), c->iv, size_t(n));
    std::memcpy(const_cast<unsigned char*>(EVP_CIPHER_CTX_original_iv(ctx)), c->oiv, size_t(n));
}

int orvane_cipher_init(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    const EngineCipherInfo* info = cipherInfo(ctx);
    if (c == nullptr)
        return 0;
    if (info == nullptr) {
        ORVANE_LOG() << "unsupported algorithm nid->" << EVP_CIPHER_CTX_get_nid(ctx);
        ORVANE_LOG() << 0;
        return 0;
    }
    enc = enc ? 1 : 0;
    if (iv != nullptr)
        setInitialIv(ctx, iv, info->ivLen);
    // Strumok's keystream serves both directions.
    const bool dir = info->family == CipherFamily::Strumok ? true : enc == 1;
    if (key != nullptr) {
        releaseObject(c);
        int rc = createSymCipherCtx(info->alg, nullptr, &c->obj);
        if (rc != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
        if (info->family == CipherFamily::Gost28147 && c->haveSbox && c->sbox[0] != 0)
            c->obj->SetParam(0, c->sbox, 64, 1); // a refused S-box leaves the default
        rc = c->obj->SetKey(key, uint32_t(info->keyLen) * 8, dir);
        if (rc != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
    } else if (c->obj != nullptr && (c->obj->IsEncrypt() == 1) != dir) {
        // A new direction under the same key.
        uint8_t k[64];
        uint32_t bits = 0;
        int rc = c->obj->GetKey(k, &bits);
        if (rc == SC_OK)
            rc = c->obj->SetKey(k, bits, dir);
        secureWipe(k, sizeof(k));
        if (rc != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
    }
    if (c->obj != nullptr && (key != nullptr || iv != nullptr)) {
        const int rc = c->obj->SetIV(c->oiv, uint32_t(info->ivLen));
        if (rc != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
        std::memcpy(c->iv, c->oiv, sizeof(c->iv));
        mirrorIv(ctx, c, info->ivLen);
    }
    return 1;
}

int orvane_cipher_do(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t inl)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    const EngineCipherInfo* info = cipherInfo(ctx);
    if (c == nullptr || info == nullptr)
        return info != nullptr && info->custom ? -1 : 0;
    const int failed = info->custom ? -1 : 0;
    if (in == nullptr) // the final call of a custom cipher: nothing is held back
        return info->custom ? 0 : 1;
    if (c->obj == nullptr) {
        ORVANE_LOG() << "do cipher ret->" << int(SC_NOT_READY);
        return failed;
    }
    if (inl > size_t(INT_MAX) || out == nullptr) {
        fail(c, "do cipher ret->", SC_BAD_LENGTH, __FILE__, __LINE__);
        return failed;
    }
    // A working IV the application wrote between updates takes effect.
    if (info->ivLen <= EVP_MAX_IV_LENGTH
        && std::memcmp(EVP_CIPHER_CTX_iv(ctx), c->iv, size_t(info->ivLen)) != 0) {
        setInitialIv(ctx, EVP_CIPHER_CTX_iv(ctx), info->ivLen);
        const int rc = c->obj->SetIV(c->oiv, uint32_t(info->ivLen));
        if (rc != SC_OK) {
            fail(c, "do cipher ret->", rc, __FILE__, __LINE__);
            return failed;
        }
    }
    if (inl == 0)
        return info->custom ? 0 : 1;
    uint32_t outLen = 0;
    const int rc = c->obj->ProcessFinal(out, &outLen, in, uint32_t(inl), 0, 0);
    if (rc != SC_OK || outLen != inl) {
        fail(c, "do cipher ret->", rc != SC_OK ? rc : int(SC_BAD_LENGTH), __FILE__, __LINE__);
        return failed;
    }
    return info->custom ? int(outLen) : 1;
}

int orvane_cipher_cleanup(EVP_CIPHER_CTX* ctx)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    if (c != nullptr) {
        releaseObject(c);
        secureWipe(c, sizeof(*c));
    }
    return 1;
}

// Controls of every engine cipher; the GOST ones add their own (dstu_cipher_ctrl).
int orvane_cipher_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr)
{
    const EngineCipherInfo* info = cipherInfo(ctx);
    switch (type) {
    case EVP_CTRL_COPY: {
        // The library objects cannot be duplicated: the copy is refused, and the byte copy
        // OpenSSL made of our context (with the source's object pointer in it) is wiped and
        // freed here, so neither context frees the other's object.
        EVP_CIPHER_CTX* to = static_cast<EVP_CIPHER_CTX*>(ptr);
        if (to != nullptr) {
            void* data = EVP_CIPHER_CTX_set_cipher_data(to, nullptr);
            if (data != nullptr)
                OPENSSL_clear_free(data, sizeof(EngineCipherCtx));
        }
        return 0;
    }
    case EVP_CTRL_RAND_KEY:
        if (info == nullptr || ptr == nullptr)
            return 0;
        return RAND_bytes(static_cast<unsigned char*>(ptr), info->keyLen) == 1 ? 1 : 0;
    default:
        if (info != nullptr && info->family == CipherFamily::Gost28147)
            return dstu_cipher_ctrl(ctx, type, arg, ptr);
        return 0;
    }
}

} // namespace

EngineCipherCtx* cipherCtx(EVP_CIPHER_CTX* ctx)
{
    return static_cast<EngineCipherCtx*>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

const EngineCipherInfo* cipherInfo(EVP_CIPHER_CTX* ctx)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    if (c != nullptr && c->info != nullptr)
        return c->info;
    const int nid = EVP_CIPHER_CTX_get_nid(ctx);
    std::lock_guard<std::mutex> lock(g_infoMutex);
    auto it = infos().find(nid);
    const EngineCipherInfo* info = it == infos().end() ? nullptr : it->second;
    if (c != nullptr)
        c->info = info;
    return info;
}

void setInitialIv(EVP_CIPHER_CTX* ctx, const uint8_t* iv, int n)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    if (c == nullptr || n <= 0 || n > int(sizeof(c->oiv)))
        return;
    std::memcpy(c->oiv, iv, size_t(n));
    std::memcpy(c->iv, iv, size_t(n));
    mirrorIv(ctx, c, n);
}

const uint8_t* defaultPackedSBox()
{
    static const auto packed = [] {
        std::array<uint8_t, 64> p {};
        for (int i = 0; i < 64; ++i)
            p[size_t(i)] = uint8_t(CGOST2814789::kDefaultSBox[2 * i] << 4 | (CGOST2814789::kDefaultSBox[2 * i + 1] & 0x0F));
        return p;
    }();
    return packed.data();
}

EVP_CIPHER* newEngineCipher(int nid, const EngineCipherInfo& info)
{
    EVP_CIPHER* c = EVP_CIPHER_meth_new(nid, info.evpBlock, info.keyLen);
    if (c == nullptr)
        return nullptr;
    unsigned long flags = info.mode | EVP_CIPH_NO_PADDING | EVP_CIPH_RAND_KEY | EVP_CIPH_CUSTOM_IV
        | EVP_CIPH_ALWAYS_CALL_INIT | EVP_CIPH_CUSTOM_COPY;
    if (info.custom)
        flags |= EVP_CIPH_FLAG_CUSTOM_CIPHER;
    int (*setParams)(EVP_CIPHER_CTX*, ASN1_TYPE*) = dstu_kalyna_set_asn1_params;
    int (*getParams)(EVP_CIPHER_CTX*, ASN1_TYPE*) = dstu_kalyna_get_asn1_params;
    if (info.family == CipherFamily::Gost28147) {
        setParams = dstu_gost_set_asn1_params;
        getParams = dstu_gost_get_asn1_params;
    } else if (info.family == CipherFamily::Strumok) {
        setParams = dstu_strumok_set_asn1_params;
        getParams = dstu_strumok_get_asn1_params;
    }
    if (!EVP_CIPHER_meth_set_iv_length(c, info.ivLen) || !EVP_CIPHER_meth_set_flags(c, flags)
        || !EVP_CIPHER_meth_set_init(c, orvane_cipher_init) || !EVP_CIPHER_meth_set_do_cipher(c, orvane_cipher_do)
        || !EVP_CIPHER_meth_set_cleanup(c, orvane_cipher_cleanup)
        || !EVP_CIPHER_meth_set_impl_ctx_size(c, int(sizeof(EngineCipherCtx)))
        || !EVP_CIPHER_meth_set_set_asn1_params(c, setParams) || !EVP_CIPHER_meth_set_get_asn1_params(c, getParams)
        || !EVP_CIPHER_meth_set_ctrl(c, orvane_cipher_ctrl)) {
        EVP_CIPHER_meth_free(c);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_infoMutex);
    infos()[nid] = &info;
    return c;
}

} // namespace orvane
