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
#include <atomic>
#include <map>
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
// registered for it, or a provider loaded; in `ctx`, when given, from its providers alone.
template <typename T, T* (*Fetch)(OSSL_LIB_CTX*, const char*, const char*), void (*Free)(T*), ENGINE* (*ByEngine)(int)>
bool has(int nid, OSSL_LIB_CTX* ctx = nullptr)
{
    if (ENGINE* e = ctx ? nullptr : ByEngine(nid)) {
        ENGINE_finish(e);
        return true;
    }
    T* found = nid == NID_undef ? nullptr : Fetch(ctx, OBJ_nid2sn(nid), nullptr);
    Free(found);
    return found != nullptr;
}
constexpr auto cipherIn = has<EVP_CIPHER, EVP_CIPHER_fetch, EVP_CIPHER_free, ENGINE_get_cipher_engine>;
constexpr auto digestIn = has<EVP_MD, EVP_MD_fetch, EVP_MD_free, ENGINE_get_digest_engine>;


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

// What `alg` needs that this process lacks; in `ctx`, when given, what its providers lack.
Lack lackFor(const X509_ALGOR* alg, OSSL_LIB_CTX* ctx = nullptr)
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
        if (!cipherIn(cipher, ctx))
            return {nameOf(p->encryption->algorithm)};
        if (OBJ_obj2nid(p->keyfunc->algorithm) == NID_id_pbkdf2) {
            using Kdf = std::unique_ptr<PBKDF2PARAM, Freer<PBKDF2PARAM, PBKDF2PARAM_free>>;
            const Kdf kdf(static_cast<PBKDF2PARAM*>(
                ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p->keyfunc->parameter)));
            if (!kdf)
                return {std::nullopt, true};
            const int prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
            int md = NID_undef;
            if (!EVP_PBE_find(EVP_PBE_TYPE_PRF, prf, nullptr, &md, nullptr) || !digestIn(md, ctx))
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
    if (!cipherIn(cipher, ctx))
        return {QString::fromLatin1(OBJ_nid2sn(cipher))};
    if (!digestIn(md, ctx))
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
    const ASN1_OCTET_STRING* ciphertext = nullptr;
    const PKCS7* data = nullptr;         // an encrypted safe
    const PKCS12_SAFEBAG* key = nullptr; // a shrouded key bag
};

Part safePart(const PKCS7* safe)
{
    const PKCS7_ENC_CONTENT* e = safe->d.encrypted->enc_data;
    return {e->algorithm, e->enc_data, safe, nullptr};
}

Part keyPart(const PKCS12_SAFEBAG* bag)
{
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* ciphertext = nullptr;
    X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, &ciphertext);
    return {alg, ciphertext, nullptr, bag};
}

// The container as read without a password: its safes in their order (the bags of the plain
// ones), and the encrypted parts PKCS12_parse derives as far as it shows them without one: every
// encrypted safe, and the first key bag of its plain safes when that is shrouded (OpenSSL 3.0's
// parse_bag takes the first key and reads no later one: what it never derives is neither
// bounded nor judged here); false when it does not parse.
struct Parsed {
    P12 p12;
    Safes safes;
    std::vector<Bags> plain; // one a safe, empty for those not plain
    std::vector<Part> parts;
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

bool isKeyBag(const PKCS12_SAFEBAG* bag)
{
    const int nid = PKCS12_SAFEBAG_get_nid(bag);
    return nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag;
}

// The first key bag of `bags`, at any depth, in their order; nothing when they hold none.
const PKCS12_SAFEBAG* firstKeyBag(const STACK_OF(PKCS12_SAFEBAG)* bags)
{
    const PKCS12_SAFEBAG* found = nullptr;
    eachBag(bags, [&](const PKCS12_SAFEBAG* bag) {
        if (isKeyBag(bag))
            found = bag;
        return !found;
    });
    return found;
}

// The part PKCS12_parse derives of `bags` when no key came before them: their first key bag's,
// when it is shrouded. `keySeen` is set once a key bag is met.
void firstKeyPart(const STACK_OF(PKCS12_SAFEBAG)* bags, bool& keySeen, std::vector<Part>& parts)
{
    if (keySeen)
        return;
    if (const PKCS12_SAFEBAG* bag = firstKeyBag(bags)) {
        keySeen = true;
        if (PKCS12_SAFEBAG_get_nid(bag) == NID_pkcs8ShroudedKeyBag)
            parts.push_back(keyPart(bag));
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
    bool keySeen = false;
    for (int i = 0; i < sk_PKCS7_num(out.safes.get()); ++i) {
        PKCS7* safe = sk_PKCS7_value(out.safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        Bags bags;
        if (type == NID_pkcs7_encrypted) {
            if (!safe->d.encrypted || !safe->d.encrypted->enc_data || !safe->d.encrypted->enc_data->enc_data)
                return false;
            out.parts.push_back(safePart(safe));
        } else if (type == NID_pkcs7_data) {
            bags.reset(PKCS12_unpack_p7data(safe));
            if (!bags)
                return false;
            firstKeyPart(bags.get(), keySeen, out.parts);
        }
        // Any other (an enveloped or signed safe, a type no one knows) is left, as PKCS12_parse
        // leaves it: the MAC covers it all the same.
        out.plain.push_back(std::move(bags));
    }
    return true;
}

// What the DER header at the start of `d` says of a SEQUENCE: its length whole, or 0 when the
// header itself is cut short; nothing when it is no SEQUENCE of a definite length.
std::optional<unsigned long long> sequenceLength(const unsigned char* d, size_t n)
{
    if (n < 1 || d[0] != 0x30)
        return std::nullopt;
    if (n < 2)
        return 0;
    if (d[1] < 0x80)
        return 2ull + d[1];
    const size_t bytes = d[1] & 0x7f;
    if (bytes == 0 || bytes > 7)
        return std::nullopt; // indefinite, or beyond any file
    if (n < 2 + bytes)
        return 0;
    unsigned long long length = 0;
    for (size_t i = 0; i < bytes; ++i)
        length = length << 8 | d[2 + i];
    return 2 + bytes + length;
}

// What one part under one form of the password came to: it did not decrypt (its padding, or a
// tag, does not check out); it decrypted with good padding into bytes that begin as nothing it
// holds (a wrong password does that about once in 256 tries, a damaged part under the right one
// too: nothing is proven); it decrypted into what begins as what it holds, but does not parse
// as that (damaged, or nested deeper than OpenSSL's decoder goes: her password is proven); or it
// parsed.
enum class Outcome { NotDecrypted, Padded, Unparsed, Parsed };

using Info = std::unique_ptr<PKCS8_PRIV_KEY_INFO, Freer<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>>;

struct Decrypted {
    Outcome outcome = Outcome::NotDecrypted;
    Bags bags; // an encrypted safe's
    Info info; // a shrouded key's
};

std::atomic<long long> g_derivations{0};

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, Freer<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;

// Whether `d` (`n` bytes, its padding taken off) begins as what a part holds: one DER SEQUENCE
// of exactly `n` bytes whose first element is a PKCS#8 key's version (INTEGER 0, or 1 as RFC
// 5958 writes it with its public key) or, for SafeContents, a SafeBag (a SEQUENCE). A wrong key
// gives that about once in 2^40 tries.
bool beginsAsItHolds(const unsigned char* d, size_t n, bool key)
{
    const auto whole = sequenceLength(d, n);
    if (!whole || *whole != n)
        return false;
    const size_t header = d[1] < 0x80 ? 2 : 2 + size_t(d[1] & 0x7f);
    if (key)
        return n >= header + 3 && d[header] == 0x02 && d[header + 1] == 0x01 && d[header + 2] <= 0x01;
    return n > header && d[header] == 0x30;
}

// `ciphertext` decrypted under `alg` with the password into `item`, as PKCS12_item_decrypt_d2i
// decrypts it (PKCS12_pbe_crypt: one derivation, the padding checked), its padding checked here
// so that what a damaged part decrypts to can still be told: what parses, what begins as what it
// holds (her password proven), what only has good padding, or nothing.
Outcome decrypt(const X509_ALGOR* alg, const ASN1_OCTET_STRING* ciphertext, const char* password, int length,
                const ASN1_ITEM* item, ASN1_VALUE** out)
{
    *out = nullptr;
    if (!ciphertext || lackFor(alg)) // what this process lacks opens nothing (told by lackFor)
        return Outcome::NotDecrypted;
    ++g_derivations;
    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_PBE_CipherInit(alg->algorithm, password, length, alg->parameter, ctx.get(), 0) != 1) {
        ERR_clear_error();
        return Outcome::NotDecrypted;
    }
    const EVP_CIPHER* cipher = EVP_CIPHER_CTX_get0_cipher(ctx.get());
    const int block = EVP_CIPHER_CTX_get_block_size(ctx.get());
    const bool tagged = cipher && (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_FLAG_CIPHER_WITH_MAC) != 0;
    std::vector<unsigned char> plain(size_t(ciphertext->length) + size_t(std::max(block, 1)));
    int n = 0, last = 0;
    bool ok = false;
    if (tagged) {
        // A cipher with a tag (GOST's): OpenSSL's own decryption, which knows where it is.
        unsigned char* got = nullptr;
        ok = PKCS12_pbe_crypt(alg, password, length, ciphertext->data, ciphertext->length, &got, &n, 0) != nullptr;
        if (ok)
            std::memcpy(plain.data(), got, size_t(std::min<qsizetype>(n, qsizetype(plain.size()))));
        n = std::min(n, int(plain.size()));
        OPENSSL_clear_free(got, size_t(n));
    } else {
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
        ok = EVP_DecryptUpdate(ctx.get(), plain.data(), &n, ciphertext->data, ciphertext->length) == 1 &&
             EVP_DecryptFinal_ex(ctx.get(), plain.data() + n, &last) == 1;
        n += last;
    }
    // The padding, as EVP_DecryptFinal checks it; a tag checks out or decrypts nothing. A stream
    // cipher (RC4, a mode of block size 1) has neither: only what the bytes begin as tells.
    int kept = n;
    bool padded = ok;
    const bool checked = tagged || block > 1;
    if (ok && block > 1 && !tagged) {
        const int pad = n > 0 ? plain[size_t(n - 1)] : 0;
        padded = pad >= 1 && pad <= block && pad <= n;
        for (int i = 0; padded && i < pad; ++i)
            padded = plain[size_t(n - 1 - i)] == pad;
        kept = padded ? n - pad : n;
    }
    Outcome o = Outcome::NotDecrypted;
    if (padded) {
        const unsigned char* at = plain.data();
        *out = ASN1_item_d2i(nullptr, &at, kept, item);
        const bool key = item == ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO);
        o = *out                                                   ? Outcome::Parsed
            : beginsAsItHolds(plain.data(), size_t(kept), key) ? Outcome::Unparsed
            : checked                                             ? Outcome::Padded
                                                                  : Outcome::NotDecrypted;
    }
    OPENSSL_cleanse(plain.data(), plain.size());
    ERR_clear_error();
    return o;
}

// The passwords the openssl tool tries for one typed (apps/pkcs12.c): an empty one is also no
// password at all (for a container without a MAC, only that, as PKCS12_parse takes it); any
// other is taken as UTF-8 (OpenSSL 1.1.0 and later), then as OpenSSL 1.0.x took it, each byte
// a character of its own (OPENSSL_asc2uni): its UTF-8 form that OpenSSL 3 turns into that
// same BMPString. Both forms are derived for every password, an ASCII one's second a copy of
// the first, so that the time a wrong one takes does not tell whether it is ASCII (another
// user reads her agent's CPU time): the opener runs a later form only while it stays within
// the bound, which the container alone decides. Wiped when done.
class PasswordForms {
public:
    PasswordForms(const char* password, bool mac)
    {
        if (!password || !*password) {
            m_forms = {{nullptr, 0}};
            if (mac)
                m_forms.emplace_back("", 0);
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

// One open's derivations: each part under each form of the password decrypted the first time
// it is asked for, and kept (wiped as it is freed) for every later question of the same open.
class Session {
public:
    explicit Session(const PasswordForms& forms) : m_forms(forms.all()) {}
    size_t forms() const { return m_forms.size(); }
    const std::pair<const char*, int>& form(size_t f) const { return m_forms[f]; }

    const Decrypted& under(const Part& part, size_t f)
    {
        const void* id = part.key ? static_cast<const void*>(part.key) : static_cast<const void*>(part.data);
        auto [at, fresh] = m_done.try_emplace({id, f});
        Decrypted& d = at->second;
        if (!fresh)
            return d;
        ASN1_VALUE* out = nullptr;
        const auto& [password, length] = m_forms[f];
        if (part.key) {
            d.outcome = decrypt(part.algorithm, part.ciphertext, password, length, ASN1_ITEM_rptr(PKCS8_PRIV_KEY_INFO), &out);
            d.info.reset(reinterpret_cast<PKCS8_PRIV_KEY_INFO*>(out));
        } else {
            d.outcome = decrypt(part.algorithm, part.ciphertext, password, length, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), &out);
            d.bags.reset(reinterpret_cast<STACK_OF(PKCS12_SAFEBAG)*>(out));
        }
        return d;
    }

private:
    const std::vector<std::pair<const char*, int>>& m_forms;
    std::map<std::pair<const void*, size_t>, Decrypted> m_done;
};

// The container's safes as one form of the password opens them, in their order: the bags of
// its plain safes and of its encrypted safes that decrypt (those that do not are none), and the
// key bag inside those that PKCS12_parse derives (the container's first, when it is shrouded and
// lies in an encrypted safe), which only the password shows.
struct Contents {
    std::vector<const STACK_OF(PKCS12_SAFEBAG)*> safes;
    std::vector<Part> inner;
    bool whole = true; // every encrypted safe decrypted
};

Contents contentsOf(const Parsed& c, Session& s, size_t f)
{
    Contents out;
    // The first key in the safes' order (one in a plain safe was counted before any password,
    // though a key an encrypted safe before it shows leaves it underived).
    bool keySeen = false;
    for (int i = 0; i < sk_PKCS7_num(c.safes.get()); ++i) {
        const PKCS7* safe = sk_PKCS7_value(c.safes.get(), i);
        const int type = OBJ_obj2nid(safe->type);
        if (type == NID_pkcs7_data) {
            out.safes.push_back(c.plain[size_t(i)].get());
            keySeen = keySeen || firstKeyBag(c.plain[size_t(i)].get());
        } else if (type == NID_pkcs7_encrypted) {
            const Decrypted& d = s.under(safePart(safe), f);
            out.whole = out.whole && d.bags;
            if (d.bags) {
                out.safes.push_back(d.bags.get());
                firstKeyPart(d.bags.get(), keySeen, out.inner);
            }
        }
    }
    return out;
}

// How far the parts PKCS12_parse derives went under the form `f`: one that begins as what it
// holds proves the password right; good padding alone proves nothing.
Outcome bestOutcome(const Parsed& c, const Contents& k, Session& s, size_t f)
{
    Outcome best = Outcome::NotDecrypted;
    for (const std::vector<Part>* parts : {&c.parts, &k.inner})
        for (const Part& p : *parts)
            best = std::max(best, s.under(p, f).outcome);
    return best;
}
bool proven(Outcome o) { return o >= Outcome::Unparsed; }

// The key, the certificate that is its, and the others as the chain, taken from `k` as OpenSSL
// 3.0's PKCS12_parse takes them (its parse_bag): the first key bag's key, later ones left; every
// X.509 certificate; a bag whose friendlyName or localKeyID is of another type fails it, as does
// an encrypted safe or the key that does not open.
bool take(const Contents& k, Session& s, size_t f, EVP_PKEY** key, X509** cert, STACK_OF(X509)** chain)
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
                const Decrypted& d = s.under(keyPart(bag), f);
                found = d.info ? EVP_PKCS82PKEY(d.info.get()) : nullptr;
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

// The kind of the key PKCS12_parse takes from `k` (its first key bag) when it decrypts and no
// key method here reads it (a DSTU 4145 key without our engine), named; nothing otherwise.
std::optional<QString> unreadableKind(const Contents& k, Session& s, size_t f)
{
    const PKCS12_SAFEBAG* bag = nullptr;
    for (size_t i = 0; !bag && i < k.safes.size(); ++i)
        bag = firstKeyBag(k.safes[i]);
    if (!bag)
        return std::nullopt;
    const PKCS8_PRIV_KEY_INFO* info = PKCS12_SAFEBAG_get_nid(bag) == NID_keyBag ? PKCS12_SAFEBAG_get0_p8inf(bag)
                                                                                : s.under(keyPart(bag), f).info.get();
    const ASN1_OBJECT* obj = nullptr;
    std::optional<QString> kind;
    if (info && PKCS8_pkey_get0(&obj, nullptr, nullptr, nullptr, info) == 1 && obj && !keyKindKnown(obj))
        kind = nameOf(obj);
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

// The iterations the MAC's derivations (`macs`, one a run) and `parts` (one a run) ask for
// beyond kContainerIterationsMost: the largest count when that alone is beyond, else their sum.
std::optional<QString> iterationsBeyond(const std::vector<std::optional<long long>>& macs, const std::vector<Part>& parts)
{
    std::vector<std::optional<long long>> counts = macs;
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
std::optional<ContainerVerdict> beyondBound(const std::vector<std::optional<long long>>& macs, const std::vector<Part>& parts)
{
    if (auto v = scryptBeyond(parts))
        return v;
    const auto told = iterationsBeyond(macs, parts);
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

// What an open of `c` derives: the MAC `macRuns` times, the container's parts `partRuns` times,
// and `more` (the key bags its encrypted safes showed) once each.
std::optional<ContainerVerdict> costBeyond(const Parsed& c, size_t macRuns, size_t partRuns, const std::vector<Part>& more = {})
{
    const auto mac = macCount(c);
    const std::vector<std::optional<long long>> macs(mac ? macRuns : 0, mac ? *mac : std::optional<long long>(0));
    std::vector<Part> parts;
    for (size_t i = 0; i < partRuns; ++i)
        parts.insert(parts.end(), c.parts.begin(), c.parts.end());
    parts.insert(parts.end(), more.begin(), more.end());
    auto v = beyondBound(macs, parts);
    ERR_clear_error();
    return v;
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

namespace {

// The MAC's algorithm when this process cannot check it: its digest is not here, or it is
// PBMAC1 (not among those OpenSSL 3.0 verifies).
std::optional<QString> macMissingOf(const Parsed& c, OSSL_LIB_CTX* ctx)
{
    const X509_ALGOR* macAlg = nullptr;
    PKCS12_get0_mac(nullptr, &macAlg, nullptr, nullptr, c.p12.get());
    const ASN1_OBJECT* obj = nullptr;
    if (macAlg)
        X509_ALGOR_get0(&obj, nullptr, nullptr, macAlg);
    const int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    if (!obj || nid == NID_pbmac1 || !digestIn(nid, ctx))
        return obj ? nameOf(obj) : QStringLiteral("MAC");
    return std::nullopt;
}

// The start of every open: `der` parsed into `c`, and what no password changes told before
// any derivation. `lack` is what the parts' encryptions need that this process (or `ctx`,
// when given) lacks.
std::optional<ContainerVerdict> beforeAnyPassword(QByteArrayView der, Parsed& c, std::optional<QString>& macMissing,
                                                  Lack& lack, bool trial, OSSL_LIB_CTX* ctx = nullptr)
{
    using K = ContainerVerdict::Kind;
    ContainerVerdict v;
    if (!parse(der, c)) {
        ERR_clear_error();
        // A failed or unfinished copy: no bytes, or fewer than its beginning says it has.
        const auto whole = sequenceLength(reinterpret_cast<const unsigned char*>(der.data()), size_t(der.size()));
        if (der.isEmpty()) {
            v.kind = K::Empty;
        } else if (whole && (*whole == 0 || *whole > static_cast<unsigned long long>(der.size()))) {
            v.kind = K::Cut;
            v.args = {QString::number(der.size())};
        }
        return v;
    }
    v.mac = PKCS12_mac_present(c.p12.get()) == 1;
    if (v.mac)
        macMissing = macMissingOf(c, ctx);
    const bool macChecked = v.mac && !macMissing;
    // The first form of any password is bounded here: a MAC that checks out decides the form,
    // which alone opens the parts; a MAC that cannot be checked is derived for none (a trial of
    // a container with one asks only whether it opens).
    if (auto beyond = macChecked ? costBeyond(c, 1, 1) : costBeyond(c, 0, v.mac && trial ? 0 : 1)) {
        beyond->mac = v.mac;
        return beyond;
    }
    for (const Part& p : c.parts)
        if (!lack)
            lack = lackFor(p.algorithm, ctx);
    ERR_clear_error();
    // Parameters that do not parse are damage no password mends.
    if (lack.damaged) {
        v.kind = K::Damaged;
        return v;
    }
    return std::nullopt;
}

} // namespace

namespace {

// The kind openvpn cannot use of her certificate, when it lies in a plain safe: the certificate
// bag whose localKeyID is that of a key bag (exporters mark the pair so), which no password
// hides; empty when its key is damaged.
std::optional<QString> plainCertificateKind(const Parsed& c)
{
    const auto idOf = [](const PKCS12_SAFEBAG* bag) -> const ASN1_OCTET_STRING* {
        const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
        return id && id->type == V_ASN1_OCTET_STRING ? id->value.octet_string : nullptr;
    };
    std::vector<const ASN1_OCTET_STRING*> keys;
    std::vector<const PKCS12_SAFEBAG*> certs;
    for (const Bags& bags : c.plain)
        if (bags)
            eachBag(bags.get(), [&](const PKCS12_SAFEBAG* bag) {
                const int nid = PKCS12_SAFEBAG_get_nid(bag);
                if ((nid == NID_keyBag || nid == NID_pkcs8ShroudedKeyBag) && idOf(bag))
                    keys.push_back(idOf(bag));
                else if (nid == NID_certBag && PKCS12_SAFEBAG_get_bag_nid(bag) == NID_x509Certificate && idOf(bag))
                    certs.push_back(bag);
                return true;
            });
    for (const PKCS12_SAFEBAG* bag : certs) {
        const ASN1_OCTET_STRING* id = idOf(bag);
        if (std::none_of(keys.begin(), keys.end(), [&](const ASN1_OCTET_STRING* k) { return ASN1_OCTET_STRING_cmp(k, id) == 0; }))
            continue;
        using Cert = std::unique_ptr<X509, Freer<X509, X509_free>>;
        const Cert x(PKCS12_SAFEBAG_get1_cert(bag));
        // A key of a kind a method here reads that does not decode is damaged: told so.
        if (x && certificateKeyDamaged(x.get()))
            return QString();
        const QString kind = x ? kindOpenvpnLeaves(x.get()) : QString();
        ERR_clear_error();
        if (!kind.isEmpty())
            return kind;
    }
    return std::nullopt;
}

// The algorithms her agent opens a configuration's container with (OpenSSL's legacy and
// default providers, no engine: loadContainerAlgorithms), in a context of their own, so that
// judging hers elsewhere loads nothing into that process' own.
OSSL_LIB_CTX* agentAlgorithms()
{
    static OSSL_LIB_CTX* const ctx = [] {
        OSSL_LIB_CTX* c = OSSL_LIB_CTX_new();
        if (c && (!OSSL_PROVIDER_load(c, "legacy") || !OSSL_PROVIDER_load(c, "default"))) {
            OSSL_LIB_CTX_free(c);
            c = nullptr;
        }
        ERR_clear_error();
        return c;
    }();
    return ctx;
}

} // namespace

std::optional<ContainerVerdict> verdictWithoutPassword(QByteArrayView der)
{
    // Her agent's algorithms, whatever this process holds; without them, what depends on the
    // algorithms is left to her agent.
    OSSL_LIB_CTX* const agent = agentAlgorithms();
    Parsed c;
    std::optional<QString> macMissing;
    Lack lack;
    if (auto v = beforeAnyPassword(der, c, macMissing, lack, false, agent))
        return v;
    ContainerVerdict v;
    v.mac = PKCS12_mac_present(c.p12.get()) == 1;
    // Without a MAC an encryption her agent lacks is told before any password (with one, only
    // once the MAC shows the container as it was written).
    if (!v.mac && agent && lack.missing) {
        v.kind = ContainerVerdict::Kind::Unsupported;
        v.algorithm = *lack.missing;
        return v;
    }
    if (auto kind = plainCertificateKind(c)) {
        v.kind = kind->isEmpty() ? ContainerVerdict::Kind::Damaged : ContainerVerdict::Kind::KeyKind;
        v.algorithm = *kind;
        return v;
    }
    // Nothing encrypted: what it holds is read whole with no password and no derivation, and
    // what does not open so opens under none (a MAC changes nothing of it).
    if (c.parts.empty()) {
        const PasswordForms forms(nullptr, false);
        Session s(forms);
        const Contents k = contentsOf(c, s, 0);
        EVP_PKEY* key = nullptr;
        X509* cert = nullptr;
        STACK_OF(X509)* chain = nullptr;
        const bool opened = take(k, s, 0, &key, &cert, &chain);
        EVP_PKEY_free(key);
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        if (!opened) {
            const auto kind = unreadableKind(k, s, 0);
            v.kind = kind ? ContainerVerdict::Kind::KeyKind : ContainerVerdict::Kind::Damaged;
            v.algorithm = kind.value_or(QString());
            ERR_clear_error();
            return v;
        }
    }
    ERR_clear_error();
    return std::nullopt;
}

QByteArray containerOfBlock(QByteArrayView body)
{
    return QByteArray::fromBase64(body.toByteArray());
}

ContainerVerdict openContainer(QByteArrayView der, const char* password, EVP_PKEY** key, X509** cert,
                               STACK_OF(X509)** chain, bool trial)
{
    using K = ContainerVerdict::Kind;
    Parsed c;
    std::optional<QString> macMissing;
    Lack lack;
    if (auto before = beforeAnyPassword(der, c, macMissing, lack, trial))
        return *before;
    ContainerVerdict v;
    v.mac = PKCS12_mac_present(c.p12.get()) == 1;
    const auto told = [&](K kind, QString algorithm = {}) {
        ERR_clear_error();
        v.kind = kind;
        v.algorithm = std::move(algorithm);
        return v;
    };
    const bool macChecked = v.mac && !macMissing;
    const PasswordForms forms(password, v.mac);
    Session s(forms);
    const size_t n = s.forms();
    // Each later form of the password runs only while it stays within the bound, whatever the
    // password (a trial's second MAC form, an empty password, as any other): the container alone
    // decides which run. A password none of those opens is wrong, however it is written (the
    // bound is the container's, which its first form, the one OpenSSL 1.1.0 and later write,
    // keeps).
    const std::optional<QString>& missing = lack.missing;
    // The key bags her password showed in the encrypted safes (those of the forms before too),
    // bounded, and readable, before any of them is derived.
    const auto innerBeyond = [&](const Contents& k, size_t macRuns, size_t runs,
                                 const std::vector<Part>& before) -> std::optional<ContainerVerdict> {
        if (k.inner.empty())
            return std::nullopt;
        std::vector<Part> more = before;
        more.insert(more.end(), k.inner.begin(), k.inner.end());
        if (auto beyond = costBeyond(c, macRuns, runs, more))
            return beyond;
        Lack innerLack;
        for (const Part& p : k.inner)
            if (!innerLack)
                innerLack = lackFor(p.algorithm);
        if (innerLack.damaged)
            return told(K::Damaged);
        if (innerLack.missing)
            return told(K::Unsupported, *innerLack.missing);
        return std::nullopt;
    };
    size_t macRuns = 0;
    if (macChecked) {
        std::optional<size_t> right;
        for (size_t f = 0; f < n && !right; ++f) {
            if (f > 0 && costBeyond(c, f + 1, 1))
                break;
            ++macRuns;
            ++g_derivations;
            if (PKCS12_verify_mac(c.p12.get(), s.form(f).first, s.form(f).second) == 1)
                right = f;
        }
        ERR_clear_error();
        if (right) {
            // What the container holds, now that what it says of itself holds.
            if (missing)
                return told(K::Unsupported, *missing);
            const Contents k = contentsOf(c, s, *right);
            if (auto v2 = innerBeyond(k, macRuns, 1, {}))
                return *v2;
            if (take(k, s, *right, key, cert, chain))
                return told(K::Opened);
            // The MAC holds over parts that do not open: damaged, or a key of a kind no method
            // here reads.
            if (const auto kind = unreadableKind(k, s, *right))
                return told(K::KeyKind, *kind);
            return told(K::Damaged);
        }
        // openvpn's first try only asks whether it opens.
        if (trial)
            return told(K::WrongPassword);
    } else if (v.mac && trial) {
        return told(K::WrongPassword);
    }
    if (!v.mac) {
        if (missing)
            return told(K::Unsupported, *missing);
        // Each form, until one opens it; the first that shows a part decrypted then tells
        // what else is wrong.
        std::vector<Contents> opened;
        std::vector<Part> innerRun;
        for (size_t f = 0; f < n; ++f) {
            if (f > 0 && costBeyond(c, 0, f + 1, innerRun))
                break;
            opened.push_back(contentsOf(c, s, f));
            if (auto v2 = innerBeyond(opened.back(), 0, f + 1, innerRun)) {
                // A later form's key bag beyond what is left of the bound is left, not told: the
                // bound is judged on the container, not on how her password is written.
                if (f == 0 || v2->kind != K::Iterations)
                    return *v2;
                opened.pop_back();
                break;
            }
            innerRun.insert(innerRun.end(), opened.back().inner.begin(), opened.back().inner.end());
            if (take(opened.back(), s, f, key, cert, chain))
                return told(K::Opened);
        }
        if (trial)
            return told(K::WrongPassword);
        Outcome best = Outcome::NotDecrypted;
        for (size_t f = 0; f < opened.size(); ++f) {
            const Outcome o = bestOutcome(c, opened[f], s, f);
            if (proven(o)) {
                if (const auto kind = unreadableKind(opened[f], s, f))
                    return told(K::KeyKind, *kind);
                return told(K::Damaged);
            }
            best = std::max(best, o);
        }
        return told(best == Outcome::Padded ? K::WrongOrDamaged : K::WrongPassword);
    }
    // The MAC does not check out, or cannot be checked: a part that opens with the password
    // says it was right, and the container damaged, whatever a damaged field names.
    Outcome best = Outcome::NotDecrypted;
    for (size_t f = 0; f < n && !costBeyond(c, macRuns, f + 1); ++f) {
        const Outcome o = bestOutcome(c, contentsOf(c, s, f), s, f);
        if (proven(o))
            return told(macMissing ? K::Unsupported : K::Damaged, macMissing.value_or(QString()));
        best = std::max(best, o);
    }
    if (best == Outcome::Padded && !missing && !macMissing)
        return told(K::WrongOrDamaged);
    if (missing)
        return told(K::Unsupported, *missing);
    if (macMissing && c.parts.empty())
        return told(K::Unsupported, *macMissing);
    return told(K::WrongPassword);
}

long long containerDerivationsRun() { return g_derivations.load(); }

std::optional<QString> iterationsBeyondBound(QByteArrayView der)
{
    Parsed c;
    const bool parsed = parse(der, c);
    ERR_clear_error();
    if (!parsed)
        return std::nullopt;
    const auto mac = macCount(c);
    return iterationsBeyond(mac ? std::vector{*mac} : std::vector<std::optional<long long>>{}, c.parts);
}

QString kindName(const EVP_PKEY* key)
{
    const int nid = EVP_PKEY_get_base_id(key);
    const char* type = EVP_PKEY_get0_type_name(key);
    return QString::fromLatin1(nid != NID_undef ? OBJ_nid2sn(nid) : type ? type : "?");
}

namespace {

// The kinds of key openvpn 2.6.14 takes on the one way a key reaches it here, its external key
// (--management-external-key, whether her agent signs from a container or from a token by its
// pkcs11-id): its xkey provider loads RSA, EC, Ed25519 and Ed448 keys and no other
// (keymgmt_import_helper: an RSA-PSS one ends it on "failed to load key into ovpn.xkey
// provider"), and it sends no certificate of an Ed448 key in its handshake. Plain openvpn
// reading a container itself takes RSA-PSS too: not so here. One table for every path.
enum class OpenvpnTakes { Uses, Leaves, Unknown };
OpenvpnTakes openvpnTakes(int id)
{
    switch (id) {
    case EVP_PKEY_RSA:
    case EVP_PKEY_EC:
    case EVP_PKEY_ED25519: return OpenvpnTakes::Uses;
    case EVP_PKEY_ED448:
    case EVP_PKEY_RSA_PSS: return OpenvpnTakes::Leaves;
    default: return OpenvpnTakes::Unknown;
    }
}

} // namespace

QString kindOpenvpnLeaves(const EVP_PKEY* key)
{
    return key && openvpnTakes(EVP_PKEY_get_base_id(key)) == OpenvpnTakes::Leaves ? kindName(key) : QString();
}

QString kindOpenvpnLeaves(const X509* certificate)
{
    if (const EVP_PKEY* key = X509_get0_pubkey(certificate))
        return openvpnTakes(EVP_PKEY_get_base_id(key)) == OpenvpnTakes::Uses ? QString() : kindName(key);
    ERR_clear_error();
    // A key OpenSSL cannot decode (DSTU 4145 or GOST without their engines): openvpn cannot load
    // its certificate, and it is named by its algorithm.
    ASN1_OBJECT* algorithm = nullptr;
    const X509_PUBKEY* pub = X509_get_X509_PUBKEY(certificate);
    if (!pub || X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, pub) != 1 || !algorithm)
        return QStringLiteral("?");
    return nameOf(algorithm);
}

bool certificateKeyDamaged(const X509* certificate)
{
    if (X509_get0_pubkey(certificate))
        return false;
    ERR_clear_error();
    ASN1_OBJECT* algorithm = nullptr;
    const X509_PUBKEY* pub = X509_get_X509_PUBKEY(certificate);
    const bool known = pub && X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, pub) == 1 && algorithm &&
                       keyKindKnown(algorithm);
    ERR_clear_error();
    return known;
}

bool openvpnSignsWith(const EVP_PKEY* key)
{
    return key && openvpnTakes(EVP_PKEY_get_base_id(key)) != OpenvpnTakes::Unknown;
}

QString nameOf(const ASN1_OBJECT* obj)
{
    const int nid = OBJ_obj2nid(obj);
    if (nid != NID_undef)
        return QString::fromLatin1(OBJ_nid2sn(nid));
    char text[128] = {};
    OBJ_obj2txt(text, sizeof text, obj, 1);
    return QString::fromLatin1(text);
}

} // namespace tserv
