#include "engine/orvane_digest.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"

#include <climits>

namespace orvane {

void releaseDigest(EVP_MD_CTX* ctx)
{
    EngineDigestData* d = digestData(ctx);
    if (d != nullptr && d->hash != nullptr) {
        d->hash->Release();
        d->hash = nullptr;
    }
}

IHash* makeHash(AlgId alg, const uint8_t* packedSBox)
{
    IHash* h = nullptr;
    int rc = createHashCtx(alg, &h);
    // An S-box the object refuses would leave the default one in use: the caller asked for
    // another hash, so that is a failure.
    if (rc == SC_OK && packedSBox != nullptr)
        rc = h->SetParam(0, packedSBox, 64, 1);
    if (rc == SC_OK)
        rc = h->Init(nullptr, 0);
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "init error ret->" << rc;
        if (h != nullptr)
            h->Release();
        return nullptr;
    }
    return h;
}

int digestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr || d->hash == nullptr) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md update ret->" << 0;
        return 0;
    }
    if (count == 0)
        return 1;
    if (data == nullptr) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md update ret->" << int(SC_NULL_ARG);
        releaseDigest(ctx);
        return 0;
    }
    const int rc = d->hash->Update(data, count);
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md update ret->" << rc;
        releaseDigest(ctx);
        return 0;
    }
    return 1;
}

int digestFinal(EVP_MD_CTX* ctx, unsigned char* md)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr || d->hash == nullptr || md == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, md == nullptr ? "md final: no output" : "md final: no message");
        return 0;
    }
    int rc = d->hash->Final();
    if (rc == SC_OK)
        rc = d->hash->GetDigest(md, size_t(d->hash->GetDigestSize()));
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md finish error ret->" << rc;
        releaseDigest(ctx);
        return 0;
    }
    return 1;
}

int digestCopy(EVP_MD_CTX* to, const EVP_MD_CTX* from)
{
    EngineDigestData* dst = digestData(to);
    const EngineDigestData* src = static_cast<const EngineDigestData*>(EVP_MD_CTX_md_data(from));
    if (dst == nullptr)
        return 1;
    // OpenSSL copied the method data byte for byte: the pointer is the source's.
    dst->hash = nullptr;
    if (src == nullptr || src->hash == nullptr)
        return 1;
    IHash* clone = nullptr;
    const int rc = src->hash->Clone(&clone);
    if (rc != SC_OK) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "copy error ret->" << rc;
        if (clone != nullptr)
            clone->Release();
        return 0;
    }
    dst->hash = clone;
    return 1;
}

int digestCleanup(EVP_MD_CTX* ctx)
{
    releaseDigest(ctx);
    return 1;
}

namespace {

int updateThunk(EVP_MD_CTX* ctx, const void* data, size_t count) { return digestUpdate(ctx, data, count); }
int finalThunk(EVP_MD_CTX* ctx, unsigned char* md) { return digestFinal(ctx, md); }
int copyThunk(EVP_MD_CTX* to, const EVP_MD_CTX* from) { return digestCopy(to, from); }
int cleanupThunk(EVP_MD_CTX* ctx) { return digestCleanup(ctx); }

} // namespace

EVP_MD* newEngineDigest(int nid, int digestSize, int blockSize, unsigned long flags, int (*init)(EVP_MD_CTX*))
{
    EVP_MD* md = EVP_MD_meth_new(nid, NID_undef);
    if (md == nullptr)
        return nullptr;
    // The method data is one pointer wide on every platform.
    if (!EVP_MD_meth_set_result_size(md, digestSize) || !EVP_MD_meth_set_input_blocksize(md, blockSize)
        || !EVP_MD_meth_set_app_datasize(md, int(sizeof(EngineDigestData))) || !EVP_MD_meth_set_flags(md, flags)
        || !EVP_MD_meth_set_init(md, init) || !EVP_MD_meth_set_update(md, updateThunk)
        || !EVP_MD_meth_set_final(md, finalThunk) || !EVP_MD_meth_set_copy(md, copyThunk)
        || !EVP_MD_meth_set_cleanup(md, cleanupThunk)) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

} // namespace orvane
