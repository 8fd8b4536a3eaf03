#include "engine/orvane_cipher.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"
#include "engine/orvane_objects.h"
#include "engine/uadstu/dstu_cipher.h"

#include "common/wipe.h"
#include "symmetric/gost28147.h"
#include "symmetric/symcipher_factory.h"

#include <openssl/err.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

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

void dropSegments(EngineCipherCtx* c)
{
    secureWipe(c->held, sizeof(c->held));
    secureWipe(c->queued, sizeof(c->queued));
    c->heldLen = 0;
    c->queuedLen = 0;
}

// A failure is a log line and an error on OpenSSL's queue; the object is released, so the
// context needs a new keyed init.
int fail(EngineCipherCtx* c, const char* what, int rc, const char* file, int line)
{
    ::orvane::FailureLogMessage(ORVANE_R_CIPHER_FAILED, file, what, line) << what << rc;
    releaseObject(c);
    dropSegments(c);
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

bool segmentedCfb(const EngineCipherInfo& info)
{
    return info.family == CipherFamily::Kalyna && info.mode == EVP_CIPH_CFB_MODE;
}

// Kalyna CFB ends a message with a partial segment of its own form, so a partial segment
// is held until it completes or the final call comes; pieces then equal one call. Output
// that does not fit the caller's room (as many bytes as the update took) waits in the
// queue: held and queued bytes together stay below one segment.
class CfbSink {
public:
    CfbSink(EngineCipherCtx* c, unsigned char* out, size_t room) : m_c(c), m_out(out), m_room(room) {}

    bool put(const uint8_t* p, size_t n)
    {
        const size_t k = std::min(n, m_room - m_done);
        std::memcpy(m_out + m_done, p, k);
        m_done += k;
        if (n - k > sizeof(m_c->queued) - m_c->queuedLen)
            return false;
        std::memcpy(m_c->queued + m_c->queuedLen, p + k, n - k);
        m_c->queuedLen += uint32_t(n - k);
        return true;
    }
    void flushQueue()
    {
        const size_t k = std::min(size_t(m_c->queuedLen), m_room - m_done);
        std::memcpy(m_out + m_done, m_c->queued, k);
        std::memmove(m_c->queued, m_c->queued + k, m_c->queuedLen - k);
        m_c->queuedLen -= uint32_t(k);
        m_done += k;
    }
    unsigned char* next() { return m_out + m_done; }
    size_t free() const { return m_room - m_done; }
    void advance(size_t n) { m_done += n; }
    size_t done() const { return m_done; }

private:
    EngineCipherCtx* m_c;
    unsigned char* m_out;
    size_t m_room;
    size_t m_done = 0;
};

// Wipes a working block on every way out.
struct BlockWipe {
    uint8_t* p;
    size_t n;
    ~BlockWipe() { secureWipe(p, n); }
};

int cfbUpdate(EngineCipherCtx* c, const EngineCipherInfo& info, unsigned char* out, const unsigned char* in, size_t inl)
{
    const size_t b = size_t(info.libBlock);
    // With bytes held or queued, output runs ahead of the input it overwrites when the
    // caller works in place: the input is read from a copy then.
    std::vector<uint8_t> copy;
    struct CopyWipe {
        std::vector<uint8_t>& v;
        ~CopyWipe() { secureWipe(v.data(), v.size()); }
    } copyWipe {copy};
    if (c->heldLen + c->queuedLen > 0 && out < in + inl && in < out + inl) {
        copy.assign(in, in + inl);
        in = copy.data();
    }
    CfbSink sink(c, out, inl);
    sink.flushQueue();
    uint8_t block[64];
    BlockWipe blockWipe {block, sizeof(block)};
    int rc = SC_OK;
    if (c->heldLen > 0) {
        const size_t take = std::min(b - c->heldLen, inl);
        std::memcpy(c->held + c->heldLen, in, take);
        c->heldLen += uint32_t(take);
        in += take;
        inl -= take;
        if (c->heldLen == b) {
            rc = c->obj->ProcessBlocks(block, c->held, 1);
            c->heldLen = 0;
            if (rc != SC_OK || !sink.put(block, b))
                return rc != SC_OK ? rc : int(SC_BAD_LENGTH);
        }
    }
    size_t blocks = inl / b;
    // Whole segments straight into the caller's room while they fit, the rest one by one.
    const size_t direct = c->queuedLen == 0 ? std::min(blocks, sink.free() / b) : 0;
    if (direct > 0) {
        rc = c->obj->ProcessBlocks(sink.next(), in, uint32_t(direct));
        if (rc != SC_OK)
            return rc;
        sink.advance(direct * b);
        in += direct * b;
        inl -= direct * b;
        blocks -= direct;
    }
    for (; blocks > 0; --blocks) {
        rc = c->obj->ProcessBlocks(block, in, 1);
        if (rc != SC_OK || !sink.put(block, b))
            return rc != SC_OK ? rc : int(SC_BAD_LENGTH);
        in += b;
        inl -= b;
    }
    std::memcpy(c->held + c->heldLen, in, inl);
    c->heldLen += uint32_t(inl);
    return int(sink.done());
}

// The final call: the queued output, then the held partial segment in the mode's final form.
int cfbFinal(EngineCipherCtx* c, unsigned char* out)
{
    size_t n = c->queuedLen;
    std::memcpy(out, c->queued, n);
    if (c->heldLen > 0) {
        uint32_t outLen = 0;
        const int rc = c->obj->ProcessFinal(out + n, &outLen, c->held, c->heldLen, 0, 0);
        if (rc != SC_OK || outLen != c->heldLen) {
            dropSegments(c);
            return rc != SC_OK ? rc : int(SC_BAD_LENGTH);
        }
        n += outLen;
    }
    dropSegments(c);
    return int(n);
}

int orvane_cipher_init(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    const EngineCipherInfo* info = cipherInfo(ctx);
    if (c == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_CIPHER_FAILED, "no cipher data");
        return 0;
    }
    if (info == nullptr) {
        ORVANE_FAIL(ORVANE_R_CIPHER_FAILED) << "unsupported algorithm nid->" << EVP_CIPHER_CTX_get_nid(ctx);
        ORVANE_FAIL(ORVANE_R_CIPHER_FAILED) << 0;
        return 0;
    }
    enc = enc ? 1 : 0;
    if (info->mode == EVP_CIPH_ECB_MODE)
        iv = nullptr; // ECB takes no IV: the caller's buffer is not read
    if (iv != nullptr && ivBeyondOpenSsl(*info)) {
        if (c->declaredIvLen != info->ivLen) {
            // OpenSSL's own paths (enc, PBES2, PEM) pass a 16-byte buffer here.
            ORVANE_RAISE_DETAIL(ORVANE_R_IV_LENGTH_NOT_DECLARED,
                std::string(kEngineObjects[info->object].shortName) + " takes a " + std::to_string(info->ivLen) + "-byte IV");
            return 0;
        }
    }
    if (iv != nullptr)
        setInitialIv(ctx, iv, info->ivLen);
    // Strumok's keystream serves both directions.
    const bool dir = info->family == CipherFamily::Strumok ? true : enc == 1;
    if (key != nullptr) {
        releaseObject(c);
        int rc = createSymCipherCtx(info->alg, nullptr, &c->obj);
        if (rc != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
        // An S-box the library refuses fails the init: the default one is not what was asked.
        if (info->family == CipherFamily::Gost28147 && c->haveSbox && c->sbox[0] != 0
            && (rc = c->obj->SetParam(0, c->sbox, 64, 1)) != SC_OK)
            return fail(c, "init error ret->", rc, __FILE__, __LINE__);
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
        dropSegments(c);
    }
    return 1;
}

int orvane_cipher_do(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t inl)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    const EngineCipherInfo* info = cipherInfo(ctx);
    if (c == nullptr || info == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_CIPHER_FAILED, "no cipher data");
        return info != nullptr && info->custom ? -1 : 0;
    }
    const int failed = info->custom ? -1 : 0;
    if (in == nullptr && !(segmentedCfb(*info) && c->obj != nullptr)) // final call: nothing held back
        return info->custom ? 0 : 1;
    if (c->obj == nullptr) {
        ORVANE_FAIL(ORVANE_R_CIPHER_FAILED) << "do cipher ret->" << int(SC_NOT_READY);
        return failed;
    }
    if (in == nullptr) {
        if (out == nullptr && c->queuedLen + c->heldLen > 0) {
            fail(c, "do cipher ret->", SC_NULL_ARG, __FILE__, __LINE__);
            return failed;
        }
        const int n = cfbFinal(c, out);
        if (n < 0) {
            fail(c, "do cipher ret->", n, __FILE__, __LINE__);
            return failed;
        }
        return n;
    }
    if (inl > size_t(INT_MAX) || out == nullptr) {
        fail(c, "do cipher ret->", SC_BAD_LENGTH, __FILE__, __LINE__);
        return failed;
    }
    // A working IV the application wrote between updates takes effect.
    if (info->mode != EVP_CIPH_ECB_MODE && info->ivLen <= EVP_MAX_IV_LENGTH
        && std::memcmp(EVP_CIPHER_CTX_iv(ctx), c->iv, size_t(info->ivLen)) != 0) {
        setInitialIv(ctx, EVP_CIPHER_CTX_iv(ctx), info->ivLen);
        dropSegments(c);
        const int rc = c->obj->SetIV(c->oiv, uint32_t(info->ivLen));
        if (rc != SC_OK) {
            fail(c, "do cipher ret->", rc, __FILE__, __LINE__);
            return failed;
        }
    }
    if (inl == 0)
        return info->custom ? 0 : 1;
    if (segmentedCfb(*info)) {
        const int n = cfbUpdate(c, *info, out, in, inl);
        if (n < 0) {
            fail(c, "do cipher ret->", n, __FILE__, __LINE__);
            return failed;
        }
        return n;
    }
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
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "a cipher context cannot be copied");
        return 0;
    }
    case EVP_CTRL_AEAD_SET_IVLEN: {
        EngineCipherCtx* c = cipherCtx(ctx);
        if (info == nullptr || c == nullptr || !ivBeyondOpenSsl(*info) || info->mode == EVP_CIPH_ECB_MODE
            || arg != info->ivLen) {
            ORVANE_RAISE_DETAIL(ORVANE_R_BAD_IV_LENGTH, "declared " + std::to_string(arg));
            return 0;
        }
        c->declaredIvLen = arg;
        return 1;
    }
    case EVP_CTRL_GET_IVLEN: {
        const EngineCipherCtx* c = cipherCtx(ctx);
        if (info == nullptr || ptr == nullptr) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "IV length: nowhere to put it");
            return 0;
        }
        *static_cast<int*>(ptr) = c != nullptr && c->declaredIvLen != 0 ? c->declaredIvLen : evpIvLength(*info);
        return 1;
    }
    case EVP_CTRL_RAND_KEY:
        if (info == nullptr || ptr == nullptr) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "random key: nowhere to put it");
            return 0;
        }
        return RAND_bytes(static_cast<unsigned char*>(ptr), info->keyLen) == 1 ? 1 : 0;
    default:
        if (info != nullptr && info->family == CipherFamily::Gost28147)
            return dstu_cipher_ctrl(ctx, type, arg, ptr);
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "cipher control " + std::to_string(type));
        return 0;
    }
}

} // namespace

bool ivBeyondOpenSsl(const EngineCipherInfo& info)
{
    return info.ivLen > EVP_MAX_IV_LENGTH;
}

int evpIvLength(const EngineCipherInfo& info)
{
    if (info.mode == EVP_CIPH_ECB_MODE)
        return 0;
    return ivBeyondOpenSsl(info) ? EVP_MAX_IV_LENGTH : info.ivLen;
}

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

bool packedSBoxAccepted(const uint8_t* sbox)
{
    CGOST2814789 scratch;
    return sbox != nullptr && scratch.SetParam(0, sbox, 64, 1) == SC_OK;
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
    if (ivBeyondOpenSsl(info) && info.mode != EVP_CIPH_ECB_MODE)
        flags |= EVP_CIPH_CUSTOM_IV_LENGTH;
    int (*setParams)(EVP_CIPHER_CTX*, ASN1_TYPE*) = dstu_kalyna_set_asn1_params;
    int (*getParams)(EVP_CIPHER_CTX*, ASN1_TYPE*) = dstu_kalyna_get_asn1_params;
    if (info.family == CipherFamily::Gost28147) {
        setParams = dstu_gost_set_asn1_params;
        getParams = dstu_gost_get_asn1_params;
    } else if (info.family == CipherFamily::Strumok) {
        setParams = dstu_strumok_set_asn1_params;
        getParams = dstu_strumok_get_asn1_params;
    }
    if (!EVP_CIPHER_meth_set_iv_length(c, evpIvLength(info)) || !EVP_CIPHER_meth_set_flags(c, flags)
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
