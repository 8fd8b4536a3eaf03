#include "container_check.h"

#include <openssl/crypto.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace tserv {

namespace {

using P12 = std::unique_ptr<PKCS12, Freer<PKCS12, PKCS12_free>>;

void freeSafes(STACK_OF(PKCS7)* s) { sk_PKCS7_pop_free(s, PKCS7_free); }
void freeBags(STACK_OF(PKCS12_SAFEBAG)* s) { sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free); }
using Safes = std::unique_ptr<STACK_OF(PKCS7), Freer<STACK_OF(PKCS7), freeSafes>>;
using Bags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), Freer<STACK_OF(PKCS12_SAFEBAG), freeBags>>;

// Whether this process has the algorithm `nid` of the kind Fetch fetches: from the engine
// registered for it, or a provider loaded.
template <typename T, T* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*), void (*Free)(T*), ENGINE* (*ByEngine)(int)>
bool has(int nid)
{
    if (ENGINE* e = ByEngine(nid)) {
        ENGINE_finish(e);
        return true;
    }
    T* found = nid == NID_undef ? nullptr : Fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    Free(found);
    return found != nullptr;
}
constexpr auto cipherIn = has<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free, ENGINE_get_cipher_engine>;
constexpr auto digestIn = has<EVP_MD, EVP_MD_fetch, EVP_MD_free, ENGINE_get_digest_engine>;

QString nameOf(const ASN1_OBJECT* obj)
{
    const int nid = OBJ_obj2nid(obj);
    if (nid != NID_undef)
        return QString::fromLatin1(OBJ_nid2sn(nid));
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, obj, 1);
    return QString::fromLatin1(text);
}

// What an encryption needs that this process lacks: an algorithm, named by the name OpenSSL
// tells it by, or parameters that do not parse (a damaged part, whatever the password).
struct Lack {
    std::optional<QString> missing;
    bool damaged = false;
    explicit operator bool() const { return missing || damaged; }
};

// A scrypt derivation's parameters, when `alg` is PBES2 under scrypt.
struct Scrypt {
    uint64_t n = 0, r = 0, p = 0;
};
std::optional<Scrypt> scryptOf(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    if (OBJ_obj2nid(obj) != NID_pbes2)
        return std::nullopt;
    using Pbe2 = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM, PBE2PARAM_free>>;
    const Pbe2 p(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
    if (!p || OBJ_obj2nid(p->keyfunc->algorithm) != NID_id_scrypt)
        return std::nullopt;
    using Params = std::unique_ptr<SCRYPT_PARAMS, Freer<SCRYPT_PARAMS, SCRYPT_PARAMS_free>>;
    const Params sp(static_cast<SCRYPT_PARAMS*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), p->keyfunc->parameter)));
    Scrypt out;
    // Values no 64-bit number holds are beyond any bound.
    if (!sp || ASN1_INTEGER_get_uint64(&out.n, sp->costParameter) != 1 ||
        ASN1_INTEGER_get_uint64(&out.r, sp->blockSize) != 1 ||
        ASN1_INTEGER_get_uint64(&out.p, sp->parallelizationParameter) != 1)
        out = {UINT64_MAX, UINT64_MAX, UINT64_MAX};
    ERR_clear_error();
    return out;
}

Lack lackFor(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    const int nid = OBJ_obj2nid(obj);
    if (nid == NID_pbes2) {
        using Pbe2 = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM, PBE2PARAM_free>>;
        const Pbe2 p(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
        if (!p)
            return {std::nullopt, true};
        const int cipher = OBJ_obj2nid(p->encryption->algorithm);
        if (!cipherIn(cipher))
            return {nameOf(p->encryption->algorithm)};
        if (OBJ_obj2nid(p->keyfunc->algorithm) == NID_id_pbkdf2) {
            using Kdf = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM, PBKDF2PARAM_free>>;
            const Kdf kdf(static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p->keyfunc->parameter)));
            if (!kdf)
                return {std::nullopt, true};
            const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
            int md = NID_undef;
            if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &md, nullptr) || !digestIn(md))
                return {kdf->prf ? nameOf(kdf->prf->algorithm) : QStringLiteral("hmacWithSHA1")};
        } else if (OBJ_obj2nid(p->keyfunc->algorithm) == NID_id_scrypt) {
            // Parameters scrypt refuses whatever the password: N a power of two above 1, r and p
            // not 0 (those beyond what this system spends are told by beyondBound).
            const auto s = scryptOf(alg);
            if (!s || s->n < 2 || (s->n & (s->n - 1)) != 0 || s->r == 0 || s->p == 0)
                return {std::nullopt, true};
        } else {
            return {nameOf(p->keyfunc->algorithm)};
        }
        return {};
    }
    int cipher = NID_undef, md = NID_undef;
    if (!EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, &cipher, &md, nullptr))
        return {nameOf(obj)};
    // The PKCS#12 schemes name their cipher (RC2-40-CBC, DES-EDE3-CBC) and digest.
    if (!cipherIn(cipher))
        return {QString::fromLatin1(OBJ_nid2sn(cipher))};
    if (!digestIn(md))
        return {QString::fromLatin1(OBJ_nid2sn(md))};
    return {};
}

// Whether a key method here reads keys of the algorithm `obj` (a built-in one, a provider's or
// an engine's): a key of such a kind that does not read is damaged.
bool keyKindKnown(const ASN1_OBJECT* obj)
{
    const int nid = OBJ_obj2nid(obj);
    if (nid == NID_undef)
        return false;
    ENGINE* e = nullptr;
    if (EVP_PKEY_asn1_find(&e, nid)) {
        ENGINE_finish(e);
        return true;
    }
    EVP_KEYMGMT* k = EVP_KEYMGMT_fetch(nullptr, OBJ_nid2sn(nid), nullptr);
    EVP_KEYMGMT_free(k);
    return k != nullptr;
}

// One encrypted part: the encrypted data of a safe, or a shrouded key.
struct Part {
    const X509_ALGOR* algorithm = nullptr;
    PKCS7* data = nullptr;                  // an encrypted safe
    const PKCS12_SAFEBAG* key = nullptr;    // a shrouded key bag
};

// The container as read without a password: its encrypted parts; false when it does not parse
// or holds a kind of safe no reader opens.
struct Parsed {
    P12 p12;
    Safes safes;
    std::vector<Bags> bags;
    std::vector<Part> parts;
    std::optional<QString> unknownSafe;
};

// The shrouded key bags of `bags`, also those in its safeContentsBags (as deep as OpenSSL's
// reader goes), as parts.
void keyParts(const STACK_OF(PKCS12_SAFEBAG)* bags, std::vector<Part>& parts, int depth = 0)
{
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
        const int nid = PKCS12_SAFEBAG_get_nid(bag);
        if (nid == NID_safeContentsBag && depth < 16) {
            keyParts(PKCS12_SAFEBAG_get0_safes(bag), parts, depth + 1);
        } else if (nid == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* alg = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
            parts.push_back({alg, nullptr, bag});
        }
    }
}

bool parse(QByteArrayView der, Parsed& out)
{
    const auto* at = reinterpret_cast<const unsigned char*>(der.data());
    // What follows the container is left, as openvpn and the openssl tool leave it (d2i_PKCS12_bio
    // reads one DER object): a line break, the zeros of a padded copy.
    out.p12.reset(d2i_PKCS12(nullptr, &at, long(der.size())));
    if (!out.p12)
        return false;
    out.safes.reset(PKCS12_unpack_authsafes(out.p12.get()));
    if (!out.safes)
        return false;
    for (int i = 0; i < sk_PKCS7_num(out.safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(out.safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_encrypted) {
            if (!safe->d.encrypted || !safe->d.encrypted->enc_data)
                return false;
            out.parts.push_back({safe->d.encrypted->enc_data->algorithm, safe, nullptr});
        } else if (type == NID_pkcs7_data) {
            Bags bags(PKCS12_unpack_p7data(safe));
            if (!bags)
                return false;
            keyParts(bags.get(), out.parts);
            out.bags.push_back(std::move(bags));
        } else if (!out.unknownSafe) {
            out.unknownSafe = nameOf(safe->type); // an enveloped safe, say: openvpn opens none
        }
    }
    return true;
}

// Whether `part` decrypts with the password into what it should hold.
bool decrypts(const Part& part, const char* password, int length)
{
    if (part.key) {
        PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(part.key, password, length);
        PKCS8_PRIV_KEY_INFO_free(info);
        return info != nullptr;
    }
    STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7encdata(part.data, password, length);
    freeBags(bags);
    return bags != nullptr;
}

// The passwords the openssl tool tries for one typed (apps/pkcs12.c): an empty one is also no
// password at all; any other is taken as UTF-8 (OpenSSL 1.1.0 and later), then as OpenSSL
// 1.0.x took it, each byte a character of its own (OPENSSL_asc2uni): its UTF-8 form that
// OpenSSL 3 turns into that same BMPString. Both are tried for every password, so that the
// time a wrong one takes does not tell whether it is ASCII. Wiped when done.
class PasswordForms {
public:
    explicit PasswordForms(const char* password)
    {
        if (!password || !*password) {
            m_forms = {{nullptr, 0}, {"", 0}};
            return;
        }
        const size_t n = std::strlen(password);
        m_older.reserve(2 * n);
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(password[i]);
            if (c < 0x80) {
                m_older += char(c);
            } else {
                m_older += char(0xc0 | (c >> 6));
                m_older += char(0x80 | (c & 0x3f));
            }
        }
        m_forms = {{password, int(n)}, {m_older.c_str(), int(m_older.size())}};
    }
    ~PasswordForms() { OPENSSL_cleanse(m_older.data(), m_older.size()); }
    PasswordForms(const PasswordForms&) = delete;
    PasswordForms& operator=(const PasswordForms&) = delete;
    const std::vector<std::pair<const char*, int>>& all() const { return m_forms; }

private:
    std::string m_older;
    std::vector<std::pair<const char*, int>> m_forms;
};

// What the keys that decrypt are and no key method here reads: of a kind this system has no
// method for (a DSTU 4145 key without our engine), named, or damaged.
struct KeyLack {
    std::optional<QString> kind;
    bool damaged = false;
};

KeyLack unreadableKey(const Parsed& c, const PasswordForms& forms)
{
    KeyLack lack;
    for (const Part& p : c.parts) {
        if (!p.key)
            continue;
        for (const auto& [pw, n] : forms.all()) {
            PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(p.key, pw, n);
            if (!info)
                continue;
            EVP_PKEY* key = EVP_PKCS82PKEY(info);
            const ASN1_OBJECT* obj = nullptr;
            PKCS8_pkey_get0(&obj, nullptr, nullptr, nullptr, info);
            if (!key && obj && !keyKindKnown(obj) && !lack.kind)
                lack.kind = nameOf(obj);
            else if (!key)
                lack.damaged = true;
            EVP_PKEY_free(key);
            PKCS8_PRIV_KEY_INFO_free(info);
            break;
        }
    }
    return lack;
}

// A container without a MAC, taken apart as the openssl tool takes it (PKCS12_parse opens none
// under a password): the key, the certificate that is its, and the others as the chain.
bool openWithoutMac(const Parsed& c, const char* password, int length, EVP_PKEY** key, X509** cert,
                    STACK_OF(X509)** chain)
{
    EVP_PKEY* found = nullptr;
    STACK_OF(X509)* certs = sk_X509_new_null();
    bool ok = certs != nullptr;
    const auto takeKey = [&](const PKCS8_PRIV_KEY_INFO* info) {
        EVP_PKEY* k = info ? EVP_PKCS82PKEY(info) : nullptr;
        if (!k)
            ok = false;
        else if (found)
            EVP_PKEY_free(k);
        else
            found = k;
    };
    const auto takeBags = [&](const STACK_OF(PKCS12_SAFEBAG)* bags) {
        for (int j = 0; ok && j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
            switch (PKCS12_SAFEBAG_get_nid(bag)) {
            case NID_keyBag: takeKey(PKCS12_SAFEBAG_get0_p8inf(bag)); break;
            case NID_pkcs8ShroudedKeyBag: {
                PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, password, length);
                takeKey(info);
                PKCS8_PRIV_KEY_INFO_free(info);
                break;
            }
            case NID_certBag:
                if (PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate) {
                    X509* x = PKCS12_SAFEBAG_get1_cert(bag);
                    if (!x || !sk_X509_push(certs, x)) {
                        X509_free(x);
                        ok = false;
                    }
                }
                break;
            default: break;
            }
        }
    };
    for (int i = 0; ok && i < sk_PKCS7_num(c.safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(c.safes.get(), i);
        const Bags bags(OBJ_obj2nid(safe->type) == NID_pkcs7_encrypted ? PKCS12_unpack_p7encdata(safe, password, length)
                                                                       : PKCS12_unpack_p7data(safe));
        ok = bags != nullptr;
        if (ok)
            takeBags(bags.get());
    }
    X509* own = nullptr;
    for (int i = 0; ok && found && !own && i < sk_X509_num(certs); ++i)
        if (X509_check_private_key(sk_X509_value(certs, i), found) == 1)
            own = sk_X509_delete(certs, i);
    if (!ok) {
        EVP_PKEY_free(found);
        sk_X509_pop_free(certs, X509_free);
        return false;
    }
    *key = found;
    *cert = own;
    *chain = certs;
    return true;
}

// A count as the container writes it; one no 64-bit number holds is beyond any bound.
std::optional<long long> countOf(const ASN1_INTEGER* count)
{
    int64_t n = 0;
    if (!count)
        return 1; // absent: one iteration
    if (ASN1_INTEGER_get_int64(&n, count) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return n < 0 ? 0 : n; // OpenSSL derives no more than once for those
}

// The iterations the encryption `alg` derives its key with; 0 for a scheme without a count or
// parameters that do not parse (openContainer tells those).
std::optional<long long> iterationsOf(const X509_ALGOR* alg)
{
    const ASN1_OBJECT* obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, alg);
    if (OBJ_obj2nid(obj) == NID_pbes2) {
        using Pbe2 = std::unique_ptr<PBE2PARAM, Freer<PBE2PARAM, PBE2PARAM_free>>;
        const Pbe2 p(static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
        if (!p || OBJ_obj2nid(p->keyfunc->algorithm) != NID_id_pbkdf2)
            return 0;
        using Kdf = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM, PBKDF2PARAM_free>>;
        const Kdf kdf(static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p->keyfunc->parameter)));
        return kdf ? countOf(kdf->iter) : 0;
    }
    using Pbe = std::unique_ptr<PBEPARAM, Freer<PBEPARAM, PBEPARAM_free>>;
    const Pbe pbe(static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
    return pbe ? countOf(pbe->iter) : 0;
}


// Whether one scrypt derivation stays within kScryptMemoryMost and kScryptWorkMost: its memory
// as OpenSSL's scrypt takes it (128 r (N + 2) for its table, 128 r p for its blocks), its work
// N r p.
using Wide = unsigned __int128;
constexpr uint64_t kScryptHuge = uint64_t(1) << 40; // beyond either bound whatever the others
Wide scryptWork(const Scrypt& s) { return Wide(s.n) * s.r * s.p; }
bool scryptWithin(const Scrypt& s)
{
    if (s.n > kScryptHuge || s.r > kScryptHuge || s.p > kScryptHuge)
        return false;
    const Wide memory = Wide(128) * s.r * (s.n + 2) + Wide(128) * s.r * s.p;
    return memory <= kScryptMemoryMost && scryptWork(s) <= kScryptWorkMost;
}

// The first scrypt derivation of `parts` beyond the bounds, alone or with those before it.
std::optional<ContainerVerdict> scryptBeyond(const std::vector<Part>& parts)
{
    Wide work = 0;
    for (const Part& p : parts) {
        const auto s = scryptOf(p.algorithm);
        if (!s)
            continue;
        work += scryptWithin(*s) ? scryptWork(*s) : Wide(kScryptWorkMost) + 1;
        if (work <= kScryptWorkMost)
            continue;
        ContainerVerdict v;
        v.kind = ContainerVerdict::Kind::Scrypt;
        for (const uint64_t x : {s->n, s->r, s->p})
            v.args << (x == UINT64_MAX ? QStringLiteral("more than 18446744073709551614") : QString::number(x));
        return v;
    }
    return std::nullopt;
}

// The iterations the MAC (`mac`, when there is one) and `parts` ask for beyond
// kContainerIterationsMost: the largest count when that alone is beyond, else their sum.
std::optional<QString> iterationsBeyond(std::optional<std::optional<long long>> mac, const std::vector<Part>& parts)
{
    std::vector<std::optional<long long>> counts;
    if (mac)
        counts.push_back(*mac);
    for (const Part& p : parts)
        counts.push_back(iterationsOf(p.algorithm));
    ERR_clear_error();
    // Each count within the bound, the sum of the few thousand parts a container may hold
    // cannot overflow.
    long long largest = 0, sum = 0;
    for (const auto& n : counts) {
        if (!n)
            return QStringLiteral("more than 9223372036854775807");
        largest = std::max(largest, *n);
        if (*n <= kContainerIterationsMost)
            sum += *n;
    }
    if (largest > kContainerIterationsMost)
        return QString::number(largest);
    if (sum > kContainerIterationsMost)
        return QString::number(sum);
    return std::nullopt;
}

// What the derivations of `parts` and of the MAC ask for beyond what this system spends, told
// by its kind before any of them runs.
std::optional<ContainerVerdict> beyondBound(std::optional<std::optional<long long>> mac, const std::vector<Part>& parts)
{
    if (auto v = scryptBeyond(parts))
        return v;
    const auto told = iterationsBeyond(mac, parts);
    if (!told)
        return std::nullopt;
    ContainerVerdict v;
    v.kind = ContainerVerdict::Kind::Iterations;
    v.args = {*told};
    return v;
}

// The MAC's count, when the container has a MAC.
std::optional<std::optional<long long>> macCount(const Parsed& c)
{
    if (PKCS12_mac_present(c.p12.get()) != 1)
        return std::nullopt;
    const ASN1_INTEGER* iterations = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iterations, c.p12.get());
    return countOf(iterations);
}

// The key bags inside the encrypted safes, which only the password shows: decrypted with the
// form that verified the MAC (or each form, without one) and bounded with all the others
// before any of them is derived. Safes that do not decrypt are left to what follows.
std::optional<ContainerVerdict> innerBeyondBound(const Parsed& c, const std::vector<std::pair<const char*, int>>& forms)
{
    std::vector<Part> all = c.parts;
    std::vector<Bags> kept;
    for (const Part& p : c.parts) {
        if (!p.data || lackFor(p.algorithm))
            continue;
        for (const auto& [pw, n] : forms) {
            Bags bags(PKCS12_unpack_p7encdata(p.data, pw, n));
            if (!bags)
                continue;
            keyParts(bags.get(), all);
            kept.push_back(std::move(bags));
            break;
        }
    }
    ERR_clear_error();
    if (all.size() == c.parts.size())
        return std::nullopt;
    return beyondBound(macCount(c), all);
}

} // namespace

bool loadContainerAlgorithms(const char* enginePath)
{
    static std::mutex lock;
    static bool legacy = false, loaded = false, engine = false;
    const std::lock_guard guard(lock);
    if (!loaded) {
        loaded = true;
        // Loading the legacy provider explicitly unloads the implicit default: both are named.
        legacy = OSSL_PROVIDER_load(nullptr, "legacy") != nullptr && OSSL_PROVIDER_load(nullptr, "default") != nullptr;
    }
    // The engine once it loads (a program without one beside it may be given it later).
    if (!engine && enginePath && *enginePath && ::access(enginePath, R_OK) == 0) {
        ENGINE_load_dynamic();
        ENGINE* e = ENGINE_by_id("dynamic");
        if (e && ENGINE_ctrl_cmd_string(e, "SO_PATH", enginePath, 0) && ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0) &&
            ENGINE_init(e)) {
            engine = ENGINE_set_default(e, ENGINE_METHOD_CIPHERS | ENGINE_METHOD_DIGESTS | ENGINE_METHOD_PKEY_METHS |
                                               ENGINE_METHOD_PKEY_ASN1_METHS) == 1;
            ENGINE_finish(e);
        }
        ENGINE_free(e);
    }
    ERR_clear_error();
    return legacy;
}

ContainerVerdict openContainer(QByteArrayView der, const char* password, EVP_PKEY** key, X509** cert,
                               STACK_OF(X509)** chain)
{
    using K = ContainerVerdict::Kind;
    ContainerVerdict v;
    Parsed c;
    if (!parse(der, c)) {
        ERR_clear_error();
        return v;
    }
    const auto told = [&](K kind, QString algorithm = {}) {
        ERR_clear_error();
        v.kind = kind;
        v.algorithm = std::move(algorithm);
        return v;
    };
    if (c.unknownSafe)
        return told(K::Unsupported, *c.unknownSafe);
    if (auto beyond = beyondBound(macCount(c), c.parts)) {
        ERR_clear_error();
        return *beyond;
    }
    Lack lack;
    for (const Part& p : c.parts)
        if (!lack)
            lack = lackFor(p.algorithm);
    // Parameters that do not parse are damage no password mends.
    if (lack.damaged)
        return told(K::Damaged);
    const std::optional<QString>& missing = lack.missing;
    const PasswordForms forms(password);
    // The MAC: its digest (PBMAC1 is not among those OpenSSL 3.0 verifies), and the form of
    // the password it verifies with, which then opens the rest (as the openssl tool does).
    std::optional<QString> macMissing;
    const char* macPassword = nullptr;
    int macLength = 0;
    bool macOk = false;
    const bool mac = PKCS12_mac_present(c.p12.get()) == 1;
    if (mac) {
        const X509_ALGOR* macAlg = nullptr;
        PKCS12_get0_mac(nullptr, &macAlg, nullptr, nullptr, c.p12.get());
        const ASN1_OBJECT* obj = nullptr;
        if (macAlg)
            X509_ALGOR_get0(&obj, nullptr, nullptr, macAlg);
        const int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
        if (!obj || nid == NID_pbmac1 || !digestIn(nid))
            macMissing = obj ? nameOf(obj) : QStringLiteral("MAC");
        else
            for (const auto& [p, n] : forms.all())
                if (PKCS12_verify_mac(c.p12.get(), p, n) == 1 && !macOk) {
                    macOk = true;
                    macPassword = p;
                    macLength = n;
                }
    }
    const auto anyDecrypts = [&] {
        for (const Part& p : c.parts)
            for (const auto& [pw, n] : forms.all())
                if (!lackFor(p.algorithm) && decrypts(p, pw, n))
                    return true;
        return false;
    };
    if (macOk || !mac) {
        if (missing)
            return told(K::Unsupported, *missing);
        // The key bags the encrypted safes hold, before PKCS12_parse derives them.
        const std::vector<std::pair<const char*, int>> macForm = {{macPassword, macLength}};
        if (auto beyond = innerBeyondBound(c, macOk ? macForm : forms.all())) {
            ERR_clear_error();
            return *beyond;
        }
        if (mac ? PKCS12_parse(c.p12.get(), macPassword, key, cert, chain) == 1
                : [&] {
                      for (const auto& [p, n] : forms.all())
                          if (openWithoutMac(c, p, n, key, cert, chain))
                              return true;
                      return false;
                  }())
            return told(K::Opened);
        // The MAC holds over parts that do not open, or without one, any part that does
        // open says the password was right; a key of a kind no method here reads is named.
        if (macOk || anyDecrypts()) {
            const KeyLack keys = unreadableKey(c, forms);
            if (keys.kind)
                return told(K::KeyKind, *keys.kind);
            return told(K::Damaged);
        }
        return told(K::WrongPassword);
    }
    // The MAC does not check out, or cannot be checked: a part that opens with the password
    // says it was right.
    if (anyDecrypts())
        return told(macMissing ? K::Unsupported : K::Damaged, macMissing.value_or(QString()));
    if (missing)
        return told(K::Unsupported, *missing);
    if (macMissing && c.parts.empty())
        return told(K::Unsupported, *macMissing);
    return told(K::WrongPassword);
}

std::optional<QString> iterationsBeyondBound(QByteArrayView der)
{
    Parsed c;
    const bool parsed = parse(der, c);
    ERR_clear_error();
    return parsed ? iterationsBeyond(macCount(c), c.parts) : std::nullopt;
}

} // namespace tserv
