// GOST 34.311-95 digest, with the S-box a caller hands over by control.
//
// The running hash lives in OpenSSL's context data as plain words (Gost34311Chain) beside a
// pointer to round tables it shares: OpenSSL copies a context by copying that data, which
// HMAC does several times per block (PBKDF2 of the key containers once per iteration), so
// a copy costs a few hundred bytes and no allocation. The default S-box's tables are the
// process's; a caller's S-box is expanded once into a counted block that copies share.
#include "engine/orvane_digest.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"
#include "engine/uadstu/dstu_key.h"
#include "common/status.h"
#include "common/wipe.h"
#include "hash/gost34311.h"
#include "symmetric/gost28147.h"

#include <atomic>
#include <new>
#include <string>

namespace orvane {
namespace {

// The tables of a caller's S-box, shared by a context and its copies.
struct SharedSBox {
    std::atomic<int> refs {1};
    CGOST2814789 cipher; // only its tables are used
};

struct GostMdData {
    SharedSBox* sbox; // null: the default S-box
    Gost34311Chain chain;
    uint32_t ready;   // 1 between a successful init and the end of the message
};

GostMdData* gostData(EVP_MD_CTX* ctx) { return static_cast<GostMdData*>(EVP_MD_CTX_md_data(ctx)); }

Gost34311Chain::Tables tablesOf(const GostMdData* d)
{
    return d->sbox != nullptr ? d->sbox->cipher.sboxTables : CGOST2814789::DefaultTables();
}

void dropSBox(GostMdData* d)
{
    if (d->sbox != nullptr && d->sbox->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete d->sbox;
    d->sbox = nullptr;
}

// A new message for the context; an S-box the library refuses fails the operation with an
// engine error instead of hashing with the default S-box the caller did not ask for.
int resetHash(EVP_MD_CTX* ctx, const uint8_t* sbox)
{
    GostMdData* d = gostData(ctx);
    if (d == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, "no digest data");
        return 0;
    }
    dropSBox(d);
    d->ready = 0;
    if (sbox != nullptr) {
        auto* s = new (std::nothrow) SharedSBox;
        const int rc = s == nullptr ? SC_ALLOC_FAILED : s->cipher.SetParam(0, sbox, 64, 1);
        if (rc != SC_OK) {
            delete s;
            ORVANE_FAIL(DSTU_R_INVALID_ASN1_PARAMETERS) << "init error ret->" << rc;
            return 0;
        }
        d->sbox = s;
    }
    d->chain.Init();
    d->ready = 1;
    return 1;
}

// The S-box of the key whose operation the context serves, else the default one. A caller
// can also hand an S-box over through DSTU_CTRL_SET_SBOX.
int dstu_md_init_with_key_sbox(EVP_MD_CTX* ctx)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    return resetHash(ctx, pctx ? dstuKeySbox(EVP_PKEY_CTX_get0_pkey(pctx)) : nullptr);
}

// A refused S-box of the wrong size, or none, leaves the running message as it was; one the
// library refuses ends it (its updates and final then fail).
int orvane_dstu34311_ctrl(EVP_MD_CTX* ctx, int cmd, int p1, void* p2)
{
    if (cmd != DSTU_CTRL_SET_SBOX) {
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "digest control " + std::to_string(cmd));
        return 0;
    }
    if (p2 == nullptr || p1 != 64) {
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED,
            p2 == nullptr ? std::string("no S-box") : "S-box of " + std::to_string(p1) + " bytes, not 64");
        return 0;
    }
    return resetHash(ctx, static_cast<const uint8_t*>(p2));
}

int gostUpdate(EVP_MD_CTX* ctx, const void* data, size_t count)
{
    GostMdData* d = gostData(ctx);
    if (d == nullptr || d->ready != 1) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md update ret->" << 0;
        return 0;
    }
    if (count == 0)
        return 1;
    if (data == nullptr) {
        ORVANE_FAIL(ORVANE_R_DIGEST_FAILED) << "md update ret->" << int(SC_NULL_ARG);
        d->ready = 0;
        return 0;
    }
    d->chain.Update(tablesOf(d), static_cast<const uint8_t*>(data), count);
    return 1;
}

int gostFinal(EVP_MD_CTX* ctx, unsigned char* md)
{
    GostMdData* d = gostData(ctx);
    if (d == nullptr || d->ready != 1 || md == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, md == nullptr ? "md final: no output" : "md final: no message");
        return 0;
    }
    d->chain.Final(tablesOf(d), md);
    d->ready = 0;
    return 1;
}

// OpenSSL has copied the data byte for byte: the copy shares the source's S-box block.
int gostCopy(EVP_MD_CTX* to, const EVP_MD_CTX* from)
{
    (void)from;
    GostMdData* d = gostData(to);
    if (d != nullptr && d->sbox != nullptr)
        d->sbox->refs.fetch_add(1, std::memory_order_relaxed);
    return 1;
}

int gostCleanup(EVP_MD_CTX* ctx)
{
    GostMdData* d = gostData(ctx);
    if (d == nullptr)
        return 1;
    dropSBox(d);
    secureWipeObject(d->chain);
    d->ready = 0;
    return 1;
}

} // namespace

EVP_MD* makeGost34311Md(int nid)
{
    EVP_MD* md = EVP_MD_meth_new(nid, NID_undef);
    if (md == nullptr)
        return nullptr;
    if (!EVP_MD_meth_set_result_size(md, 32) || !EVP_MD_meth_set_input_blocksize(md, 32)
        || !EVP_MD_meth_set_app_datasize(md, int(sizeof(GostMdData))) || !EVP_MD_meth_set_flags(md, 0)
        || !EVP_MD_meth_set_init(md, dstu_md_init_with_key_sbox) || !EVP_MD_meth_set_update(md, gostUpdate)
        || !EVP_MD_meth_set_final(md, gostFinal) || !EVP_MD_meth_set_copy(md, gostCopy)
        || !EVP_MD_meth_set_cleanup(md, gostCleanup) || !EVP_MD_meth_set_ctrl(md, orvane_dstu34311_ctrl)) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

} // namespace orvane
