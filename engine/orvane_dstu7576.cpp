// Kupyna (DSTU 7564:2014) digests of 256, 384 and 512 bits.
#include "engine/orvane_digest.h"
#include "engine/orvane_methods.h"

namespace orvane {
namespace {

// Init always succeeds; a missing object makes the next update or final fail.
int kupynaInit(EVP_MD_CTX* ctx, AlgId alg)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr)
        return 0;
    if (d->hash != nullptr && d->hash->GetAlgId() == alg && d->hash->Init(nullptr, 0) == SC_OK)
        return 1;
    releaseDigest(ctx);
    d->hash = makeHash(alg, nullptr);
    return 1;
}

int orvane_dstu7576_256_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x02000019); }
int orvane_dstu7576_384_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x0200001A); }
int orvane_dstu7576_512_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x0200001B); }

EVP_MD* make256(int nid) { return newEngineDigest(nid, 32, 64, 0, orvane_dstu7576_256_md_init); }
EVP_MD* make384(int nid) { return newEngineDigest(nid, 48, 128, 0, orvane_dstu7576_384_md_init); }
EVP_MD* make512(int nid) { return newEngineDigest(nid, 64, 128, 0, orvane_dstu7576_512_md_init); }

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(kupyna256, ::orvane::registerEngineDigest("Dstu7564_256", ::orvane::make256))
ORVANE_ENGINE_REGISTRAR(kupyna384, ::orvane::registerEngineDigest("Dstu7564_384", ::orvane::make384))
ORVANE_ENGINE_REGISTRAR(kupyna512, ::orvane::registerEngineDigest("Dstu7564_512", ::orvane::make512))
