// OpenSSL dynamic-engine entry points, binding and the random-number method.
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"
#include "engine/orvane_cipher.h"
#include "engine/orvane_digest.h"
#include "engine/orvane_methods.h"
#include "engine/orvane_objects.h"
#include "engine/binder.h"
#include "engine/uadstu/dstu_methods.h"

#include "factory/libinfo.h"
#include "rng/irng.h"
#include "selftest/selftest.h"

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>
#include <string>
#include <vector>

namespace orvane {

namespace {

constexpr const char* kEngineId = "orvane_engine";
constexpr const char* kInitialName = "Orvane+ engine";
constexpr unsigned long kEngineFlags = 0x6C8;

// ---- the algorithm tables: one per kind, in the order of the NID lists the selectors give ----

// A digest: an engine object, or OpenSSL's own NID for the SHA family.
struct DigestRow {
    EngineObjectIndex object; // kEngineObjectCount: OpenSSL's NID below
    int fixedNid;
    EVP_MD* (*make)(int nid);
};

const DigestRow kDigests[] = {
    {EOBJ_dstu34311, 0, makeGost34311Md},
    {EOBJ_Dstu7564_256, 0, makeKupyna256Md},
    {EOBJ_Dstu7564_384, 0, makeKupyna384Md},
    {EOBJ_Dstu7564_512, 0, makeKupyna512Md},
    {kEngineObjectCount, NID_sha224, makeSha224Md},
    {kEngineObjectCount, NID_sha256, makeSha256Md},
    {kEngineObjectCount, NID_sha384, makeSha384Md},
    {kEngineObjectCount, NID_sha512, makeSha512Md},
    {kEngineObjectCount, NID_sha1, makeSha1Md},
};

int digestNid(const DigestRow& row) { return row.object == kEngineObjectCount ? row.fixedNid : engineNid(row.object); }

struct CipherRow {
    EngineCipherInfo info;
    int addRank;
};

// The ciphers: identifier, library algorithm, family, mode, key and IV bytes, the library
// object's block, the block OpenSSL sees, and whether OpenSSL passes every call through;
// then the cipher's place in the order bind_dstu adds the ciphers to OpenSSL's name table.
// Blocks and IVs of 32 and 64 bytes are beyond what OpenSSL 3.0 keeps, so those ciphers are
// custom ciphers of block size 1 with the IV held by the engine; Kalyna-128 ECB and CBC are
// ordinary 16-byte block ciphers. GOST 28147-89 ciphers take the S-box control; Strumok's
// keystream serves both directions.
// clang-format off
const CipherRow kCiphers[] = {
    {{EOBJ_Gost28147cfb,    0x01030003, CipherFamily::Gost28147, EVP_CIPH_CFB_MODE, 32,  8,   8,  1, true},   0},
    {{EOBJ_Gost28147ecb,    0x01010003, CipherFamily::Gost28147, EVP_CIPH_ECB_MODE, 32,  8,   8,  1, true},   1},
    {{EOBJ_Gost28147ctr,    0x01050003, CipherFamily::Gost28147, EVP_CIPH_CTR_MODE, 32,  8,   8,  1, true},   2},
    {{EOBJ_Dstu7624ecb_128, 0x01010007, CipherFamily::Kalyna,    EVP_CIPH_ECB_MODE, 16, 16,  16, 16, false},  5},
    {{EOBJ_Dstu7624ecb_256, 0x01010009, CipherFamily::Kalyna,    EVP_CIPH_ECB_MODE, 32, 32,  32,  1, true},   6},
    {{EOBJ_Dstu7624ecb_512, 0x0101000B, CipherFamily::Kalyna,    EVP_CIPH_ECB_MODE, 64, 64,  64,  1, true},   7},
    {{EOBJ_Dstu7624ctr_128, 0x01050007, CipherFamily::Kalyna,    EVP_CIPH_CTR_MODE, 16, 16,  16,  1, true},  17},
    {{EOBJ_Dstu7624ctr_256, 0x01050009, CipherFamily::Kalyna,    EVP_CIPH_CTR_MODE, 32, 32,  32,  1, true},  18},
    {{EOBJ_Dstu7624ctr_512, 0x0105000B, CipherFamily::Kalyna,    EVP_CIPH_CTR_MODE, 64, 64,  64,  1, true},  19},
    {{EOBJ_Dstu7624cfb_128, 0x01030007, CipherFamily::Kalyna,    EVP_CIPH_CFB_MODE, 16, 16,  16,  1, true},  11},
    {{EOBJ_Dstu7624cfb_256, 0x01030009, CipherFamily::Kalyna,    EVP_CIPH_CFB_MODE, 32, 32,  32,  1, true},  12},
    {{EOBJ_Dstu7624cfb_512, 0x0103000B, CipherFamily::Kalyna,    EVP_CIPH_CFB_MODE, 64, 64,  64,  1, true},  13},
    {{EOBJ_Dstu7624cbc_128, 0x01040007, CipherFamily::Kalyna,    EVP_CIPH_CBC_MODE, 16, 16,  16, 16, false},  8},
    {{EOBJ_Dstu7624cbc_256, 0x01040009, CipherFamily::Kalyna,    EVP_CIPH_CBC_MODE, 32, 32,  32,  1, true},   9},
    {{EOBJ_Dstu7624cbc_512, 0x0104000B, CipherFamily::Kalyna,    EVP_CIPH_CBC_MODE, 64, 64,  64,  1, true},  10},
    {{EOBJ_Dstu7624ofb_128, 0x01020007, CipherFamily::Kalyna,    EVP_CIPH_OFB_MODE, 16, 16,  16,  1, true},  14},
    {{EOBJ_Dstu7624ofb_256, 0x01020009, CipherFamily::Kalyna,    EVP_CIPH_OFB_MODE, 32, 32,  32,  1, true},  15},
    {{EOBJ_Dstu7624ofb_512, 0x0102000B, CipherFamily::Kalyna,    EVP_CIPH_OFB_MODE, 64, 64,  64,  1, true},  16},
    {{EOBJ_Dstu8845_256,    0x011C000C, CipherFamily::Strumok,   EVP_CIPH_OFB_MODE, 32, 32, 128,  1, true},   3},
    {{EOBJ_Dstu8845_512,    0x011C000D, CipherFamily::Strumok,   EVP_CIPH_OFB_MODE, 64, 32, 128,  1, true},   4},
};
// clang-format on

// The DSTU 4145 key types with their key and ASN.1 methods.
struct KeyTypeRow {
    EngineObjectIndex object;
    EVP_PKEY_METHOD* (*makeMethod)(int nid);
    EVP_PKEY_ASN1_METHOD* (*makeAsn1)(int nid);
};

const KeyTypeRow kKeyTypes[] = {
    {EOBJ_dstu4145le, dstuMakePkeyMethod, dstuMakeAsn1Method},
    {EOBJ_dstu4145be, dstuMakePkeyMethod, dstuMakeAsn1Method},
    {EOBJ_k_dstu4145le, dstuMakePkeyMethod, dstuMakeAsn1Method},
};

constexpr size_t kDigestCount = std::size(kDigests);
constexpr size_t kCipherCount = std::size(kCiphers);
constexpr size_t kKeyTypeCount = std::size(kKeyTypes);

// ---- bound state (written during binding, read-only afterwards) ----------------------------

// The methods made from the tables, with the NIDs of this process; a row whose method could
// not be made is left out of the lists.
struct Bound {
    int digestNids[kDigestCount] = {};
    EVP_MD* digests[kDigestCount] = {};
    int digestCount = 0;
    int cipherNids[kCipherCount] = {};
    EVP_CIPHER* ciphers[kCipherCount] = {};
    const CipherRow* cipherRows[kCipherCount] = {};
    int cipherCount = 0;
    int pkeyNids[kKeyTypeCount] = {};
    const KeyTypeRow* pkeyRows[kKeyTypeCount] = {};
    int pkeyCount = 0;
};

Bound g_bound;
std::once_flag g_methodsOnce;

// The composed engine name: set once, never moved while an ENGINE points to it.
std::once_flag g_nameOnce;
std::string* g_composedName = nullptr;
std::string* g_versionText = nullptr;

const char* composedName(bool& ok)
{
    std::call_once(g_nameOnce, [] {
        uint8_t buf[1024] = {};
        uint32_t len = sizeof(buf);
        if (getLibraryInfo(5, buf, &len) == 0)
            g_composedName = new std::string(*g_versionText + " " + std::string(reinterpret_cast<char*>(buf), len));
    });
    ok = g_composedName != nullptr;
    return ok ? g_composedName->c_str() : kInitialName;
}

// ---- random-number method ------------------------------------------------------------------

std::mutex g_rngMutex;
IRNG* engine_rng = nullptr;

IRNG* ensureRng()
{
    std::lock_guard<std::mutex> lock(g_rngMutex);
    if (engine_rng == nullptr) {
        IRNG* rng = nullptr;
        if (createRngCtx(ALGID_RNG_DSTU4145_AES256, &rng) == 0 && rng != nullptr) {
            // An unseeded generator is not kept: the next call tries again.
            if (rng->Init(nullptr, 0) == 0)
                engine_rng = rng;
            else
                rng->Release();
        }
    }
    return engine_rng;
}

int orvane_rand_seed(const void*, int) { return 0; }

int orvane_rand_bytes(unsigned char* buf, int num)
{
    IRNG* rng = ensureRng();
    if (rng == nullptr || num < 0) {
        ORVANE_RAISE_DETAIL(ORVANE_R_RANDOM_FAILED, rng == nullptr ? "no seeded generator" : "negative length");
        return 0;
    }
    if (num == 0)
        return 1;
    const int rc = rng->Generate(buf, uint32_t(num));
    if (rc != 0) {
        ORVANE_RAISE_DETAIL(ORVANE_R_RANDOM_FAILED, "status " + std::to_string(rc));
        return 0;
    }
    return 1;
}

void orvane_rand_cleanup() {}

int orvane_rand_add(const void*, int, double) { return 0; }

int orvane_rand_pseudorand(unsigned char* buf, int num) { return orvane_rand_bytes(buf, num); }

int orvane_rand_status()
{
    std::lock_guard<std::mutex> lock(g_rngMutex);
    return engine_rng != nullptr ? 1 : 0;
}

RAND_METHOD g_randMethod = {orvane_rand_seed, orvane_rand_bytes, orvane_rand_cleanup,
                            orvane_rand_add, orvane_rand_pseudorand, orvane_rand_status};

// ---- selectors -----------------------------------------------------------------------------

int orvane_digests(ENGINE*, const EVP_MD** digest, const int** nids, int nid)
{
    if (digest == nullptr) {
        if (nids)
            *nids = g_bound.digestNids;
        return g_bound.digestCount;
    }
    if (nid == 0) {
        if (nids == nullptr)
            return -1;
        *nids = g_bound.digestNids;
        return 1;
    }
    for (int i = 0; i < g_bound.digestCount; ++i)
        if (g_bound.digestNids[i] == nid) {
            *digest = g_bound.digests[i];
            return 1;
        }
    return 0;
}

int orvane_ciphers(ENGINE*, const EVP_CIPHER** cipher, const int** nids, int nid)
{
    if (cipher == nullptr) {
        if (nids)
            *nids = g_bound.cipherNids;
        return g_bound.cipherCount;
    }
    if (nid == 0) {
        if (nids == nullptr)
            return -1;
        *nids = g_bound.cipherNids;
        return 1;
    }
    for (int i = 0; i < g_bound.cipherCount; ++i)
        if (g_bound.cipherNids[i] == nid) {
            *cipher = g_bound.ciphers[i];
            return 1;
        }
    return 0;
}

// Key and ASN.1 methods belong to one ENGINE: OpenSSL frees those the selectors hand out when
// that ENGINE is freed, so every bound ENGINE gets its own, kept in its ex_data.
struct PkeyMethods {
    EVP_PKEY_METHOD* meths[kKeyTypeCount] = {};
    EVP_PKEY_ASN1_METHOD* asn1[kKeyTypeCount] = {};
};

void freePkeyHolder(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*)
{
    delete static_cast<PkeyMethods*>(ptr); // the methods themselves went with the ENGINE
}

int pkeyIndex()
{
    static const int index = ENGINE_get_ex_new_index(0, nullptr, nullptr, nullptr, freePkeyHolder);
    return index;
}

PkeyMethods* enginePkeyMethods(ENGINE* e, bool create)
{
    auto* m = static_cast<PkeyMethods*>(ENGINE_get_ex_data(e, pkeyIndex()));
    if (m == nullptr && create) {
        m = new (std::nothrow) PkeyMethods;
        if (m != nullptr && !ENGINE_set_ex_data(e, pkeyIndex(), m)) {
            delete m;
            m = nullptr;
        }
    }
    return m;
}

int orvane_pkey_meths(ENGINE* e, EVP_PKEY_METHOD** pmeth, const int** nids, int nid)
{
    if (pmeth == nullptr) {
        if (nids)
            *nids = g_bound.pkeyNids;
        return g_bound.pkeyCount;
    }
    const PkeyMethods* m = enginePkeyMethods(e, false);
    for (int i = 0; m != nullptr && i < g_bound.pkeyCount; ++i)
        if (g_bound.pkeyNids[i] == nid && m->meths[i]) {
            *pmeth = m->meths[i];
            return 1;
        }
    *pmeth = nullptr;
    return 0;
}

int orvane_pkey_asn1_meths(ENGINE* e, EVP_PKEY_ASN1_METHOD** ameth, const int** nids, int nid)
{
    if (ameth == nullptr) {
        if (nids)
            *nids = g_bound.pkeyNids;
        return g_bound.pkeyCount;
    }
    const PkeyMethods* m = enginePkeyMethods(e, false);
    for (int i = 0; m != nullptr && i < g_bound.pkeyCount; ++i)
        if (g_bound.pkeyNids[i] == nid && m->asn1[i]) {
            *ameth = m->asn1[i];
            return 1;
        }
    *ameth = nullptr;
    return 0;
}

int orvane_engine_init(ENGINE*) { return 1; }
int orvane_engine_finish(ENGINE*) { return 1; }

// Builds the method structures once per process from the tables, carrying the NIDs of this
// process.
void buildMethods()
{
    std::call_once(g_methodsOnce, [] {
        for (const DigestRow& row : kDigests) {
            const int nid = digestNid(row);
            if (EVP_MD* md = row.make(nid)) {
                g_bound.digestNids[g_bound.digestCount] = nid;
                g_bound.digests[g_bound.digestCount++] = md;
            }
        }
        for (const CipherRow& row : kCiphers) {
            const int nid = engineNid(row.info.object);
            if (EVP_CIPHER* c = newEngineCipher(nid, row.info)) {
                g_bound.cipherNids[g_bound.cipherCount] = nid;
                g_bound.cipherRows[g_bound.cipherCount] = &row;
                g_bound.ciphers[g_bound.cipherCount++] = c;
            }
        }
        for (const KeyTypeRow& row : kKeyTypes) {
            g_bound.pkeyRows[g_bound.pkeyCount] = &row;
            g_bound.pkeyNids[g_bound.pkeyCount++] = engineNid(row.object);
        }
    });
}

const EVP_MD* boundDigest(int nid)
{
    for (int i = 0; i < g_bound.digestCount; ++i)
        if (g_bound.digestNids[i] == nid)
            return g_bound.digests[i];
    return nullptr;
}

// Creates the key and ASN.1 methods of the DSTU 4145 key types.
bool pkeyMethInit(ENGINE* e)
{
    PkeyMethods* m = enginePkeyMethods(e, g_bound.pkeyCount > 0);
    for (int i = 0; i < g_bound.pkeyCount; ++i)
        if (m == nullptr ||
            (m->meths[i] == nullptr &&
             !(m->meths[i] = g_bound.pkeyRows[i]->makeMethod(g_bound.pkeyNids[i]))))
            return false;
    return true;
}

bool asn1MethInit(ENGINE* e)
{
    PkeyMethods* m = enginePkeyMethods(e, g_bound.pkeyCount > 0);
    for (int i = 0; i < g_bound.pkeyCount; ++i)
        if (m == nullptr ||
            (m->asn1[i] == nullptr &&
             !(m->asn1[i] = g_bound.pkeyRows[i]->makeAsn1(g_bound.pkeyNids[i]))))
            return false;
    return true;
}

void freePkeyMethods(ENGINE* e)
{
    PkeyMethods* m = enginePkeyMethods(e, false);
    if (m == nullptr)
        return;
    for (auto*& a : m->asn1) {
        if (a)
            EVP_PKEY_asn1_free(a);
        a = nullptr;
    }
    for (auto*& p : m->meths) {
        if (p)
            EVP_PKEY_meth_free(p);
        p = nullptr;
    }
}

#define BIND_FAIL(text, reason)                                                                    \
    do {                                                                                           \
        ORVANE_LOG() << text;                                                                      \
        ORVANE_RAISE(reason);                                                                      \
        return 0;                                                                                  \
    } while (0)

#define BIND_FAIL_FREE(text, reason)                                                               \
    do {                                                                                           \
        freePkeyMethods(e);                                                                        \
        BIND_FAIL(text, reason);                                                                   \
    } while (0)

int bind_dstu(ENGINE* e, const char* id)
{
    if (id != nullptr && std::strcmp(id, kEngineId) != 0)
        return 0;
    if (!ENGINE_set_id(e, kEngineId))
        BIND_FAIL("bind_dstu->ENGINE_set_id failed", ERR_R_ENGINE_LIB);
    bool composed = false;
    const char* name = composedName(composed);
    if (composed && !ENGINE_set_name(e, name))
        BIND_FAIL("bind_dstu->ENGINE_set_name failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_init_function(e, orvane_engine_init))
        BIND_FAIL("bind_dstu->ENGINE_set_init_function failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_finish_function(e, orvane_engine_finish))
        BIND_FAIL("bind_dstu->ENGINE_set_finish_function failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_digests(e, orvane_digests))
        BIND_FAIL("bind_dstu->ENGINE_set_digests failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_ciphers(e, orvane_ciphers))
        BIND_FAIL("bind_dstu->ENGINE_set_ciphers failed", ERR_R_ENGINE_LIB);
    if (!pkeyMethInit(e))
        BIND_FAIL_FREE("bind_dstu->dstu_pkey_meth_init failed", DSTU_R_PMETH_INIT_FAILED);
    if (!asn1MethInit(e))
        BIND_FAIL_FREE("bind_dstu->dstu_asn1_meth_init failed", DSTU_R_AMETH_INIT_FAILED);
    if (!ENGINE_set_pkey_meths(e, orvane_pkey_meths))
        BIND_FAIL_FREE("bind_dstu->ENGINE_set_pkey_meths failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_pkey_asn1_meths(e, orvane_pkey_asn1_meths))
        BIND_FAIL_FREE("bind_dstu->ENGINE_set_pkey_asn1_meths failed", ERR_R_ENGINE_LIB);
    if (!ENGINE_set_flags(e, int(kEngineFlags)))
        BIND_FAIL_FREE("bind_dstu->ENGINE_set_flags failed", ERR_R_ENGINE_LIB);
    if (g_bound.pkeyCount > 0 && !ENGINE_register_pkey_meths(e))
        BIND_FAIL_FREE("bind_dstu->ENGINE_register_pkey_meths failed", ERR_R_ENGINE_LIB);
    if (g_bound.pkeyCount > 0 && !ENGINE_register_pkey_asn1_meths(e))
        BIND_FAIL_FREE("bind_dstu->ENGINE_register_pkey_asn1_meths failed", ERR_R_ENGINE_LIB);
    if (g_bound.digestCount > 0 && !ENGINE_register_digests(e))
        BIND_FAIL_FREE("bind_dstu->ENGINE_register_digests failed", ERR_R_ENGINE_LIB);
    if (g_bound.cipherCount > 0 && !ENGINE_register_ciphers(e))
        BIND_FAIL_FREE("bind_dstu->ENGINE_register_ciphers failed", ERR_R_ENGINE_LIB);

    // Make the engine's own algorithms known by name, so OpenSSL's PBKDF2, HMAC and PKCS#12
    // code find them; names OpenSSL already uses for the same object get the engine's as alias.
    for (const DigestRow& row : kDigests) {
        const EVP_MD* md = row.object != kEngineObjectCount ? boundDigest(engineNid(row.object)) : nullptr;
        if (md == nullptr)
            continue;
        if (!EVP_add_digest(md))
            BIND_FAIL_FREE("bind_dstu->EVP_add_digest failed", ERR_R_EVP_LIB);
        const char* sn = OBJ_nid2sn(EVP_MD_get_type(md));
        if (sn && std::strcmp(sn, kEngineObjects[row.object].shortName) != 0)
            EVP_add_digest_alias(sn, kEngineObjects[row.object].shortName);
    }
    int byRank[kCipherCount];
    for (int i = 0; i < g_bound.cipherCount; ++i)
        byRank[i] = i;
    std::sort(byRank, byRank + g_bound.cipherCount,
              [](int a, int b) { return g_bound.cipherRows[a]->addRank < g_bound.cipherRows[b]->addRank; });
    for (int k = 0; k < g_bound.cipherCount; ++k) {
        const int i = byRank[k];
        const EVP_CIPHER* c = g_bound.ciphers[i];
        const char* name = kEngineObjects[g_bound.cipherRows[i]->info.object].shortName;
        if (!EVP_add_cipher(c))
            BIND_FAIL_FREE("bind_dstu->EVP_add_cipher failed", ERR_R_EVP_LIB);
        const char* sn = OBJ_nid2sn(EVP_CIPHER_get_nid(c));
        if (sn && std::strcmp(sn, name) != 0)
            EVP_add_cipher_alias(sn, name);
    }
    if (boundDigest(engineNid(EOBJ_dstu34311)) != nullptr) {
        int cnid = 0, mdnid = 0;
        EVP_PBE_KEYGEN* keygen = nullptr;
        if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, engineNid(EOBJ_hmacWithDstu34311), &cnid, &mdnid, &keygen) &&
            !EVP_PBE_alg_add_type(EVP_PBE_TYPE_PRF, engineNid(EOBJ_hmacWithDstu34311), -1,
                                  engineNid(EOBJ_dstu34311), nullptr))
            BIND_FAIL_FREE("bind_dstu->EVP_PBE_alg_add_type failed", ERR_R_EVP_LIB);
    }
    load_engine_error_strings();
    return 1;
}

#define BIND_STEP_FAIL(text)                                                                       \
    do {                                                                                           \
        ORVANE_LOG() << text;                                                                      \
        ORVANE_LOG() << "bind failed";                                                             \
        ORVANE_RAISE(ERR_R_ENGINE_LIB);                                                            \
        return 0;                                                                                  \
    } while (0)

int bind(ENGINE* e, const char* id)
{
    registerEngineObjects();
    buildMethods();
    if (!ENGINE_set_RAND(e, &g_randMethod))
        BIND_STEP_FAIL("Could not set up rand methods");
    if (!ENGINE_set_id(e, kEngineId))
        BIND_STEP_FAIL("ENGINE_set_id failed");
    if (!ENGINE_set_name(e, kInitialName))
        BIND_STEP_FAIL("ENGINE_set_name failed");
    if (!ENGINE_set_RSA(e, rsaMethod()))
        BIND_STEP_FAIL("ENGINE_set_RSA failed");
    if (!ENGINE_set_EC(e, ecMethod()))
        BIND_STEP_FAIL("ENGINE_set_EC failed");

    // Each DSTU 4145 key identifier also names its signature algorithm, over the key type that
    // identifier is read as. The little- and big-endian ones name no digest: the key method
    // (item_verify, item_sign) takes GOST 34.311-95 and the byte order from the identifier, for
    // a key read under either one. The Kupyna one goes OpenSSL's own way.
    const struct {
        EngineObjectIndex sig, md, key;
    } kSignatureIds[] = {{EOBJ_dstu4145le, kEngineObjectCount, EOBJ_dstu4145le},
        {EOBJ_dstu4145be, kEngineObjectCount, EOBJ_dstu4145le}, {EOBJ_k_dstu4145le, EOBJ_Dstu7564_256, EOBJ_k_dstu4145le}};
    for (const auto& id : kSignatureIds) {
        const int sigNid = engineNid(id.sig);
        int pdig = 0, ppkey = 0;
        if (sigNid != 0 && !OBJ_find_sigid_algs(sigNid, &pdig, &ppkey))
            OBJ_add_sigid(sigNid, id.md == kEngineObjectCount ? NID_undef : engineNid(id.md), engineNid(id.key));
    }
    if (!dstuRegisterSignatureRating())
        ORVANE_LOG() << "DSTU 4145 signature rating not registered";

    if (!bind_dstu(e, id)) {
        if (id == nullptr || std::strcmp(id, kEngineId) == 0)
            ORVANE_LOG() << "bind_dstu failed";
        return 0;
    }
    return 1;
}

// Work done when the library is loaded and unloaded.
struct LibraryLifetime {
    LibraryLifetime()
    {
        g_versionText = new std::string("OrvEngine 1.1.5");
        registerEngineObjects();
        ensureRng();
    }
    ~LibraryLifetime()
    {
        std::lock_guard<std::mutex> lock(g_rngMutex);
        if (engine_rng != nullptr) {
            engine_rng->Release();
            engine_rng = nullptr;
        }
    }
};

LibraryLifetime g_lifetime;

} // namespace

IRNG* engineRng() { return ensureRng(); }

int engineBind(ENGINE* e, const char* id) { return bind(e, id); }

} // namespace orvane

// ---- exports ---------------------------------------------------------------------------------

extern "C" {

ORVANE_EXPORT unsigned long v_check(unsigned long v)
{
    return v >= 0x30000UL ? 0x30000UL : 0;
}

ORVANE_EXPORT int bind_engine(ENGINE* e, const char* id, const dynamic_fns* fns)
{
    if (fns != nullptr && ENGINE_get_static_state() != fns->static_state) {
        CRYPTO_set_mem_functions(fns->mem_fns.malloc_fn, fns->mem_fns.realloc_fn, fns->mem_fns.free_fn);
        OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    }
    return orvane::engineBind(e, id) ? 1 : 0;
}

ORVANE_EXPORT int crypto_self_test()
{
    std::ostringstream report;
    const int rc = runSelfTests(report, 0);
    ::orvane::CustomLogMessage("binder", "crypto_self_test", __LINE__) << report.str();
    return rc;
}

ORVANE_EXPORT int crypto_self_test_buff(char** text, int* length)
{
    if (text == nullptr || length == nullptr)
        return -14;
    *text = nullptr;
    *length = 0;
    std::ostringstream report;
    const int rc = runSelfTests(report, 0);
    const std::string s = report.str();
    char* buf = static_cast<char*>(std::malloc(s.size() + 1));
    if (buf == nullptr)
        return -2;
    std::memcpy(buf, s.data(), s.size());
    buf[s.size()] = '\0';
    *text = buf;
    *length = int(s.size());
    return rc;
}

} // extern "C"
