// SHA-1 and SHA-2 under OpenSSL's own NIDs, computed by the library.
#include "engine/orvane_digest.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"

#include <openssl/objects.h>

namespace orvane {
namespace {

// An init that cannot make its object fails at once, unlike the GOST and Kupyna digests.
int shaInit(EVP_MD_CTX* ctx, AlgId alg)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr) {
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, "no digest data");
        return 0;
    }
    if (d->hash != nullptr && d->hash->GetAlgId() == alg) {
        if (d->hash->Init(nullptr, 0) == SC_OK)
            return 1;
        releaseDigest(ctx);
        ORVANE_RAISE_DETAIL(ORVANE_R_DIGEST_FAILED, "init");
        return 0;
    }
    releaseDigest(ctx);
    d->hash = makeHash(alg, nullptr);
    return d->hash != nullptr ? 1 : 0;
}

int orvane_sha1_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000012); }
int orvane_sha224_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000013); }
int orvane_sha256_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000014); }
int orvane_sha384_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000015); }
int orvane_sha512_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000016); }

} // namespace

EVP_MD* makeSha1Md(int nid) { return newEngineDigest(nid, 20, 64, EVP_MD_FLAG_ONESHOT, orvane_sha1_md_init); }
EVP_MD* makeSha224Md(int nid) { return newEngineDigest(nid, 28, 64, EVP_MD_FLAG_ONESHOT, orvane_sha224_md_init); }
EVP_MD* makeSha256Md(int nid) { return newEngineDigest(nid, 32, 64, EVP_MD_FLAG_ONESHOT, orvane_sha256_md_init); }
EVP_MD* makeSha384Md(int nid) { return newEngineDigest(nid, 48, 128, EVP_MD_FLAG_ONESHOT, orvane_sha384_md_init); }
EVP_MD* makeSha512Md(int nid) { return newEngineDigest(nid, 64, 128, EVP_MD_FLAG_ONESHOT, orvane_sha512_md_init); }

} // namespace orvane
