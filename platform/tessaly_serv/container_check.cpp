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

// The container as read without a password: its safes in their order (the bags of the plain
// ones), its encrypted parts; false when it does not parse.
struct Parsed {
    P12 p12;
    Safes safes;
    std::vector<Bags> plain; // one a safe, empty for those not plain
    std::vector<Part> parts;
    std::optional<QString> unknownSafe;
};

// Each bag of `bags` given to `visit`, those inside its safeContentsBags too, in their order,
// until `visit` returns false (false then). The one walk of a container's bags, for its bounds
// and for opening it: it goes as deep as the DER nests, as OpenSSL's reader does, and OpenSSL's
// decoder refuses DER nested deeper than ASN1_MAX_CONSTRUCTED_NEST (30), which bounds it.
template <typename Visit>
bool eachBag(const STACK_OF(PKCS12_SAFEBAG)* bags, const Visit& visit)
{
    for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
        const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
        if (!(PKCS12_SAFEBAG_get_nid(bag) == NID_safeContentsBag ? eachBag(PKCS12_SAFEBAG_get0_safes(bag), visit)
                                                                   : visit(bag)))
            return false;
    }
    return true;
}

// The shrouded key bags of `bags`, at every depth, as parts.
void keyParts(const STACK_OF(PKCS12_SAFEBAG)* bags, std::vector<Part>& parts)
{
    eachBag(bags, [&](const PKCS12_SAFEBAG* bag) {
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag) {
            const X509_ALGOR* alg = nullptr;
            X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
            parts.push_back({alg, nullptr, bag});
        }
        return true;
    });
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
        Bags bags;
        if (type == NID_pkcs7_encrypted) {
            if (!safe->d.encrypted || !safe->d.encrypted->enc_data)
                return false;
            out.parts.push_back({safe->d.encrypted->enc_data->algorithm, safe, nullptr});
        } else if (type == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(safe));
            if (!bags)
                return false;
            keyParts(bags.get(), out.parts);
        } else if (!out.unknownSafe) {
            out.unknownSafe = nameOf(safe->type); // an enveloped safe, say: openvpn opens none
        }
        out.plain.push_back(std::move(bags));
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

// The container's safes as one form of the password opens them, in their order: the bags of
// its plain safes and of its encrypted safes that decrypt (those that do not are none).
struct Contents {
    std::vector<Bags> decrypted; // one an encrypted safe
    std::vector<const STACK_OF(PKCS12_SAFEBAG)*> safes;
    bool whole = true; // every encrypted safe decrypted
};

Contents contentsOf(const Parsed& c, const char* password, int length)
{
    Contents out;
    for (int i = 0; i < sk_PKCS7_num(c.safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(c.safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_data) {
            out.safes.push_back(c.plain[size_t(i)].get());
            out.decrypted.emplace_back();
        } else if (type == NID_pkcs7_encrypted) {
            // An encryption this process lacks opens nothing (told by lackFor).
            Bags bags(lackFor(safe->d.encrypted->enc_data->algorithm) ? nullptr
                                                                       : PKCS12_unpack_p7encdata(safe, password, length));
            out.whole = out.whole && bags;
            if (bags)
                out.safes.push_back(bags.get());
            out.decrypted.push_back(std::move(bags));
        } else {
            out.decrypted.emplace_back();
        }
    }
    ERR_clear_error();
    return out;
}

// The key, the certificate that is its, and the others as the chain, taken from `k` as OpenSSL
// 3.0's PKCS12_parse takes them (its parse_bag): the first key bag's key, later ones left; every
// X.509 certificate; a bag whose friendlyName or localKeyID is of another type fails it, as does
// an encrypted safe or the key that does not open.
bool take(const Contents& k, const char* password, int length, EVP_PKEY** key, X509** cert, STACK_OF(X509)** chain)
{
    EVP_PKEY* found = nullptr;
    STACK_OF(X509)* certs = sk_X509_new_null();
    bool ok = certs != nullptr && k.whole;
    const auto takeBag = [&](const PKCS12_SAFEBAG* bag) {
        const ASN1_TYPE* name = PKCS12_SAFEBAG_get0_attr(bag, NID_friendlyName);
        const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
        if ((name && name->type != V_ASN1_BMPSTRING) || (id && id->type != V_ASN1_OCTET_STRING))
            return ok = false;
        switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag:
            if (!found)
                ok = (found = EVP_PKCS82PKEY(PKCS12_SAFEBAG_get0_p8inf(bag))) != nullptr;
            break;
        case NID_pkcs8ShroudedKeyBag:
            if (!found) {
                PKCS8_PRIV_KEY_INFO* info = PKCS12_decrypt_skey(bag, password, length);
                found = info ? EVP_PKCS82PKEY(info) : nullptr;
                PKCS8_PRIV_KEY_INFO_free(info);
                ok = found != nullptr;
            }
            break;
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
        return ok;
    };
    for (size_t i = 0; ok && i < k.safes.size(); ++i)
        eachBag(k.safes[i], takeBag);
    X509* own = nullptr;
    for (int i = 0; ok && found && !own && i < sk_X509_num(certs); ++i) {
        ERR_set_mark();
        if (X509_check_private_key(sk_X509_value(certs, i), found) == 1)
            own = sk_X509_delete(certs, i);
        ERR_pop_to_mark();
    }
    ERR_clear_error();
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

// The kind of the keys that decrypt in `k` and no key method here reads (a DSTU 4145 key
// without our engine), named; nothing when there is none of a kind this system lacks.
std::optional<QString> unreadableKind(const Contents& k, const char* password, int length)
{
    std::optional<QString> kind;
    for (const STACK_OF(PKCS12_SAFEBAG)* bags : k.safes)
        eachBag(bags, [&](const PKCS12_SAFEBAG* bag) {
            const int nid = PKCS12_SAFEBAG_get_nid(bag);
            PKCS8_PRIV_KEY_INFO* decrypted =
                nid == NID_pkcs8ShroudedKeyBag ? PKCS12_decrypt_skey(bag, password, length) : nullptr;
            const PKCS8_PRIV_KEY_INFO* info = nid == NID_keyBag ? PKCS12_SAFEBAG_get0_p8inf(bag) : decrypted;
            const ASN1_OBJECT* obj = nullptr;
            if (info && PKCS8_pkey_get0(&obj, nullptr, nullptr, nullptr, info) == 1 && obj && !keyKindKnown(obj))
                kind = nameOf(obj);
            PKCS8_PRIV_KEY_INFO_free(decrypted);
            return !kind;
        });
    ERR_clear_error();
    return kind;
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

// The key bags inside the encrypted safes, which only the password shows: those of `opened`
// (each safe as the first form that decrypts it shows it).
std::vector<Part> innerParts(const Parsed& c, const std::vector<Contents>& opened)
{
    std::vector<Part> inner;
    for (size_t i = 0; i < c.plain.size(); ++i)
        for (const Contents& k : opened)
            if (k.decrypted[i]) {
                keyParts(k.decrypted[i].get(), inner);
                break;
            }
    return inner;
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
    v.mac = PKCS12_mac_present(c.p12.get()) == 1;
    const auto told = [&](K kind, QString algorithm = {}) {
        ERR_clear_error();
        v.kind = kind;
        v.algorithm = std::move(algorithm);
        return v;
    };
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
    const bool mac = v.mac;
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
        // What the container holds, now that what it says of itself holds.
        if (c.unknownSafe)
            return told(K::Unsupported, *c.unknownSafe);
        if (missing)
            return told(K::Unsupported, *missing);
        // The safes as the MAC's form opens them (without a MAC, each form), their key bags
        // bounded before any is derived; then the key taken from them as PKCS12_parse takes it.
        std::vector<std::pair<const char*, int>> tried = forms.all();
        if (macOk)
            tried = {{macPassword, macLength}};
        std::vector<Contents> opened;
        for (const auto& [p, n] : tried)
            opened.push_back(contentsOf(c, p, n));
        if (const std::vector<Part> inner = innerParts(c, opened); !inner.empty()) {
            std::vector<Part> all = c.parts;
            all.insert(all.end(), inner.begin(), inner.end());
            if (auto beyond = beyondBound(macCount(c), all)) {
                ERR_clear_error();
                return *beyond;
            }
            Lack innerLack;
            for (const Part& p : inner)
                if (!innerLack)
                    innerLack = lackFor(p.algorithm);
            if (innerLack.damaged)
                return told(K::Damaged);
            if (innerLack.missing)
                return told(K::Unsupported, *innerLack.missing);
        }
        for (size_t i = 0; i < tried.size(); ++i)
            if (take(opened[i], tried[i].first, tried[i].second, key, cert, chain))
                return told(K::Opened);
        // The MAC holds over parts that do not open, or without one, any part that does
        // open says the password was right; a key of a kind no method here reads is named.
        if (macOk || anyDecrypts()) {
            for (size_t i = 0; i < tried.size(); ++i)
                if (const auto kind = unreadableKind(opened[i], tried[i].first, tried[i].second))
                    return told(K::KeyKind, *kind);
            return told(K::Damaged);
        }
        return told(K::WrongPassword);
    }
    // The MAC does not check out, or cannot be checked: a part that opens with the password
    // says it was right, and the container damaged, whatever a damaged field names.
    if (anyDecrypts())
        return told(macMissing ? K::Unsupported : K::Damaged, macMissing.value_or(QString()));
    if (c.unknownSafe)
        return told(K::Unsupported, *c.unknownSafe);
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
