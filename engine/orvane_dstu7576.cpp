// Kupyna (DSTU 7564:2014) digests of 256, 384 and 512 bits.
#include "engine/orvane_digest.h"
#include "engine/orvane_errors.h"

namespace orvane {
namespace {

// Init always succeeds; a missing object makes the next update or final fail.
int kupynaInit(EVP_MD_CTX* ctx, AlgId alg)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, "no digest data");
        return 0;
    }
    if (d->hash != nullptr && d->hash->GetAlgId() == alg && d->hash->Init(nullptr, 0) == SC_OK)
        return 1;
    releaseDigest(ctx);
    d->hash = makeHash(alg, nullptr);
    return 1;
}

int orvane_dstu7576_256_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x02000019); }
int orvane_dstu7576_384_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x0200001A); }
int orvane_dstu7576_512_md_init(EVP_MD_CTX* ctx) { return kupynaInit(ctx, 0x0200001B); }

} // namespace

EVP_MD* makeKupyna256Md(int nid) { return newEngineDigest(nid, 32, 64, 0, orvane_dstu7576_256_md_init); }
EVP_MD* makeKupyna384Md(int nid) { return newEngineDigest(nid, 48, 128, 0, orvane_dstu7576_384_md_init); }
EVP_MD* makeKupyna512Md(int nid) { return newEngineDigest(nid, 64, 128, 0, orvane_dstu7576_512_md_init); }

} // namespace orvane
