#pragma once
// Shared glue of the engine's digests: each EVP_MD context holds one library hash object
// in its method data, owned from init to cleanup.
#include "hash/ihash.h"

#include <openssl/evp.h>

namespace orvane {

struct EngineDigestData {
    IHash* hash;
};

inline EngineDigestData* digestData(EVP_MD_CTX* ctx)
{
    return static_cast<EngineDigestData*>(EVP_MD_CTX_md_data(ctx));
}

// Releases the context's hash object, if any.
void releaseDigest(EVP_MD_CTX* ctx);

// A ready hash object for alg (S-box: 64 packed bytes or null), or null after logging; an
// S-box the library refuses gives null.
IHash* makeHash(AlgId alg, const uint8_t* packedSBox);

// Update and final with the library's status checked: a failure logs, releases the object
// and returns 0.
int digestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count);
int digestFinal(EVP_MD_CTX* ctx, unsigned char* md);
// The destination gets its own clone of the source's object (none when cloning fails).
int digestCopy(EVP_MD_CTX* to, const EVP_MD_CTX* from);
int digestCleanup(EVP_MD_CTX* ctx);

// The common shape of an engine digest: sizes, method data, update, final, copy, cleanup.
EVP_MD* newEngineDigest(int nid, int digestSize, int blockSize, unsigned long flags,
    int (*init)(EVP_MD_CTX*));

// The engine's digests, each made at bind for the NID it must carry.
EVP_MD* makeGost34311Md(int nid);
EVP_MD* makeKupyna256Md(int nid);
EVP_MD* makeKupyna384Md(int nid);
EVP_MD* makeKupyna512Md(int nid);
EVP_MD* makeSha1Md(int nid);
EVP_MD* makeSha224Md(int nid);
EVP_MD* makeSha256Md(int nid);
EVP_MD* makeSha384Md(int nid);
EVP_MD* makeSha512Md(int nid);

} // namespace orvane
