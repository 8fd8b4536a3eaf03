// GOST 34.311-95 digest, with the S-box a caller hands over by control.
#include "engine/orvane_digest.h"
#include "engine/orvane_methods.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/uadstu/dstu_key.h"

#include <openssl/err.h>

namespace orvane {
namespace {

constexpr AlgId kGost34311 = 0x02000010;

// A new hash object for the context; an S-box the library refuses fails the operation with
// an engine error instead of hashing with the default S-box the caller did not ask for.
int resetHash(EVP_MD_CTX* ctx, const uint8_t* sbox)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr)
        return 0;
    releaseDigest(ctx);
    d->hash = makeHash(kGost34311, sbox);
    if (d->hash != nullptr)
        return 1;
    ERR_new();
    ERR_set_debug("dstu34311", __LINE__, "ERR_DSTU_error");
    ERR_set_error(engineErrorLibrary(), DSTU_R_INVALID_ASN1_PARAMETERS,
                  sbox != nullptr ? "S-box refused by the GOST 34.311-95 hash" : "GOST 34.311-95 hash unavailable");
    return 0;
}

// The hash object with the S-box of the key whose operation the context serves, else the
// default one. A caller can also hand an S-box over through DSTU_CTRL_SET_SBOX.
int dstu_md_init_with_key_sbox(EVP_MD_CTX* ctx)
{
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    return resetHash(ctx, pctx ? dstuKeySbox(EVP_PKEY_CTX_get0_pkey(pctx)) : nullptr);
}

int orvane_dstu34311_ctrl(EVP_MD_CTX* ctx, int cmd, int p1, void* p2)
{
    if (cmd != DSTU_CTRL_SET_SBOX || p1 != 64 || p2 == nullptr)
        return 0;
    return resetHash(ctx, static_cast<const uint8_t*>(p2));
}

EVP_MD* makeDstu34311(int nid)
{
    EVP_MD* md = newEngineDigest(nid, 32, 32, 0, dstu_md_init_with_key_sbox);
    if (md != nullptr && !EVP_MD_meth_set_ctrl(md, orvane_dstu34311_ctrl)) {
        EVP_MD_meth_free(md);
        return nullptr;
    }
    return md;
}

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(dstu34311, ::orvane::registerEngineDigest("dstu34311", ::orvane::makeDstu34311))
