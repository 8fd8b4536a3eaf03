// SHA-1 and SHA-2 under OpenSSL's own NIDs, computed by the library.
#include "engine/orvane_digest.h"
#include "engine/orvane_log.h"
#include "engine/orvane_methods.h"

#include <openssl/objects.h>

namespace orvane {
namespace {

// An init that cannot make its object fails at once, unlike the GOST and Kupyna digests.
int shaInit(EVP_MD_CTX* ctx, AlgId alg)
{
    EngineDigestData* d = digestData(ctx);
    if (d == nullptr)
        return 0;
    if (d->hash != nullptr && d->hash->GetAlgId() == alg)
        return d->hash->Init(nullptr, 0) == SC_OK ? 1 : (releaseDigest(ctx), 0);
    releaseDigest(ctx);
    d->hash = makeHash(alg, nullptr);
    return d->hash != nullptr ? 1 : 0;
}

int orvane_sha1_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000012); }
int orvane_sha224_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000013); }
int orvane_sha256_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000014); }
int orvane_sha384_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000015); }
int orvane_sha512_md_init(EVP_MD_CTX* ctx) { return shaInit(ctx, 0x02000016); }

EVP_MD* makeSha1(int nid) { return newEngineDigest(nid, 20, 64, EVP_MD_FLAG_ONESHOT, orvane_sha1_md_init); }
EVP_MD* makeSha224(int nid) { return newEngineDigest(nid, 28, 64, EVP_MD_FLAG_ONESHOT, orvane_sha224_md_init); }
EVP_MD* makeSha256(int nid) { return newEngineDigest(nid, 32, 64, EVP_MD_FLAG_ONESHOT, orvane_sha256_md_init); }
EVP_MD* makeSha384(int nid) { return newEngineDigest(nid, 48, 128, EVP_MD_FLAG_ONESHOT, orvane_sha384_md_init); }
EVP_MD* makeSha512(int nid) { return newEngineDigest(nid, 64, 128, EVP_MD_FLAG_ONESHOT, orvane_sha512_md_init); }

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(sha1, ::orvane::registerEngineDigest("SHA1", ::orvane::makeSha1))
ORVANE_ENGINE_REGISTRAR(sha224, ::orvane::registerEngineDigest("SHA224", ::orvane::makeSha224))
ORVANE_ENGINE_REGISTRAR(sha256, ::orvane::registerEngineDigest("SHA256", ::orvane::makeSha256))
ORVANE_ENGINE_REGISTRAR(sha384, ::orvane::registerEngineDigest("SHA384", ::orvane::makeSha384))
ORVANE_ENGINE_REGISTRAR(sha512, ::orvane::registerEngineDigest("SHA512", ::orvane::makeSha512))
