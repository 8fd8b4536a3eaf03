// GOST 34.311-95 digest, with the S-box a caller hands over by control.
#include "engine/orvane_digest.h"
#include "engine/orvane_methods.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/uadstu/dstu_key.h"

namespace orvane {
namespace {

constexpr AlgId kGost34311 = 0x02000010;

// The hash object with the S-box of the key whose operation the context serves, else the
// default one. A caller can also hand an S-box over through DSTU_CTRL_SET_SBOX.
int dstu_md_init_with_key_sbox(EVP_MD_CTX* ctx)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr)
        return 0;
    releaseDigest(ctx);
    EVP_PKEY_CTX* pctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    d->hash = makeHash(kGost34311, pctx ? dstuKeySbox(EVP_PKEY_CTX_get0_pkey(pctx)) : nullptr);
    return 1;
}

int orvane_dstu34311_ctrl(EVP_MD_CTX* ctx, int cmd, int p1, void* p2)
{
    if (cmd != DSTU_CTRL_SET_SBOX || p1 != 64 || p2 == nullptr)
        return 0;
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr)
        return 0;
    releaseDigest(ctx);
    d->hash = makeHash(kGost34311, static_cast<const uint8_t*>(p2));
    return 1;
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
