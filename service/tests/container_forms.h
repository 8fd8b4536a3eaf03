#pragma once
// PKCS#12 containers in forms the openssl tool does not write but other exporters and editors
// do, built from a key and certificate with OpenSSL's own PKCS#12 functions: the key bag inside
// the encrypted safe or in a safeContentsBag, a key under scrypt, a part whose encryption names
// an algorithm no one has. Counts and parameters no derivation could spend in a test are set in
// the DER afterwards (container_iterations.h), everything else as written.
#include "container_iterations.h"

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <optional>
#include <utility>

namespace testcontainers {

// DER of a tag and its contents.
inline QByteArray tlv(unsigned char tag, const QByteArray& content)
{
    QByteArray out(1, char(tag));
    const qsizetype n = content.size();
    if (n < 0x80) {
        out += char(n);
    } else {
        QByteArray length;
        for (qsizetype v = n; v > 0; v >>= 8)
            length.prepend(char(v & 0xff));
        out += char(0x80 | length.size());
        out += length;
    }
    return out + content;
}

struct KeyAndCertificate {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~KeyAndCertificate()
    {
        EVP_PKEY_free(key);
        X509_free(cert);
    }
};

// The key and certificate of PEM files.
inline bool readPem(const QByteArray& keyPem, const QByteArray& certPem, KeyAndCertificate& out)
{
    BIO* k = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    BIO* c = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    out.key = PEM_read_bio_PrivateKey(k, nullptr, nullptr, nullptr);
    out.cert = PEM_read_bio_X509(c, nullptr, nullptr, nullptr);
    BIO_free(k);
    BIO_free(c);
    return out.key && out.cert;
}

enum class KeyPlace {
    EncryptedSafe,     // beside the certificate, in the safe encrypted with the password
    SafeContentsBag,   // `depth` levels down, in nested safeContentsBags of a plain safe
    NestedInEncryptedSafe, // `depth` levels down, in nested safeContentsBags of the encrypted safe
};

// The key's bag, shrouded under PBES2 with AES-256-CBC and PBKDF2 (2 048 iterations), its count
// then set to `iterations`.
inline PKCS12_SAFEBAG* shroudedKey(EVP_PKEY* key, const QByteArray& password, long long iterations)
{
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
    PKCS12_SAFEBAG* bag = info ? PKCS12_SAFEBAG_create_pkcs8_encrypt(NID_aes_256_cbc, password.constData(), int(password.size()),
                                                                    nullptr, 0, 2048, info)
                               : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    X509_ALGOR* alg = nullptr;
    if (bag && iterations != 2048) {
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), &alg, nullptr);
        if (!setDerivationCount(alg, iterations)) {
            PKCS12_SAFEBAG_free(bag);
            return nullptr;
        }
    }
    return bag;
}

// `bag` (taken) inside `depth` safeContentsBags, each holding the next alone:
// safeContentsBag ::= SafeBag { bagId 1.2.840.113549.1.12.10.1.6, bagValue [0] SafeContents }.
inline PKCS12_SAFEBAG* nestedBag(PKCS12_SAFEBAG* bag, int depth)
{
    unsigned char* der = nullptr;
    const int n = bag ? i2d_PKCS12_SAFEBAG(bag, &der) : 0;
    PKCS12_SAFEBAG_free(bag);
    QByteArray out(reinterpret_cast<const char*>(der), n > 0 ? n : 0);
    OPENSSL_free(der);
    if (out.isEmpty())
        return nullptr;
    for (int i = 0; i < depth; ++i)
        out = tlv(0x30, QByteArray::fromHex("060b2a864886f70d010c0a0106") + tlv(0xa0, tlv(0x30, out)));
    const auto* at = reinterpret_cast<const unsigned char*>(out.constData());
    return d2i_PKCS12_SAFEBAG(nullptr, &at, long(out.size()));
}

// A container of `safes` with a SHA-256 MAC under `password` (2 048 iterations), or without
// a MAC.
inline QByteArray withMac(STACK_OF(PKCS7)* safes, const QByteArray& password, bool mac = true)
{
    PKCS12* p12 = PKCS12_init(NID_pkcs7_data);
    const bool ok = p12 && PKCS12_pack_authsafes(p12, safes) == 1 &&
                    (!mac || PKCS12_set_mac(p12, password.constData(), int(password.size()), nullptr, 0, 2048,
                                            EVP_sha256()) == 1);
    return derOf(p12, ok);
}

// A safe of `bags`, encrypted under `password` (PBES2, AES-256-CBC, 2 048 iterations) or plain.
inline PKCS7* safeOf(STACK_OF(PKCS12_SAFEBAG)* bags, const QByteArray* password)
{
    return password ? PKCS12_pack_p7encdata(NID_aes_256_cbc, password->constData(), int(password->size()), nullptr, 0, 2048, bags)
                    : PKCS12_pack_p7data(bags);
}

// The key's bag at `place` (`depth` safeContentsBags down), its derivation `iterations`, the
// certificate in the encrypted safe; with a MAC unless `mac` is false.
inline QByteArray nestedKeyContainer(const KeyAndCertificate& kc, const QByteArray& password, KeyPlace place,
                                     long long iterations, int depth = 1, bool mac = true)
{
    STACK_OF(PKCS12_SAFEBAG)* encrypted = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS12_SAFEBAG)* plain = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    PKCS12_SAFEBAG* key = shroudedKey(kc.key, password, iterations);
    PKCS12_SAFEBAG* cert = PKCS12_SAFEBAG_create_cert(kc.cert);
    QByteArray out;
    bool ok = key && cert && sk_PKCS12_SAFEBAG_push(encrypted, cert);
    if (ok)
        cert = nullptr;
    if (ok && place == KeyPlace::EncryptedSafe) {
        ok = sk_PKCS12_SAFEBAG_push(encrypted, key);
        if (ok)
            key = nullptr;
    } else if (ok) {
        PKCS12_SAFEBAG* wrapped = nestedBag(std::exchange(key, nullptr), depth);
        ok = wrapped && sk_PKCS12_SAFEBAG_push(place == KeyPlace::SafeContentsBag ? plain : encrypted, wrapped);
        if (!ok)
            PKCS12_SAFEBAG_free(wrapped);
    }
    if (ok && sk_PKCS12_SAFEBAG_num(plain) > 0)
        ok = sk_PKCS7_push(safes, safeOf(plain, nullptr));
    if (ok)
        ok = sk_PKCS7_push(safes, safeOf(encrypted, &password));
    if (ok)
        out = withMac(safes, password, mac);
    PKCS12_SAFEBAG_free(key);
    PKCS12_SAFEBAG_free(cert);
    sk_PKCS12_SAFEBAG_pop_free(encrypted, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(plain, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return out;
}

// A container no password protects, as `openssl pkcs12 -export -nomac -keypbe NONE -certpbe
// NONE` writes one, its key's bag `depth` safeContentsBags down: nothing encrypted, no MAC.
inline QByteArray unprotectedNestedContainer(const KeyAndCertificate& kc, int depth)
{
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(kc.key);
    PKCS12_SAFEBAG* key = info ? PKCS12_SAFEBAG_create0_p8inf(info) : nullptr;
    if (!key)
        PKCS8_PRIV_KEY_INFO_free(info);
    STACK_OF(PKCS12_SAFEBAG)* bags = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS12_SAFEBAG)* certs = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    PKCS12_SAFEBAG* wrapped = nestedBag(key, depth);
    PKCS12_SAFEBAG* cert = PKCS12_SAFEBAG_create_cert(kc.cert);
    bool ok = wrapped && sk_PKCS12_SAFEBAG_push(bags, wrapped);
    if (!ok)
        PKCS12_SAFEBAG_free(wrapped);
    ok = ok && cert && sk_PKCS12_SAFEBAG_push(certs, cert);
    if (!ok)
        PKCS12_SAFEBAG_free(cert);
    ok = ok && sk_PKCS7_push(safes, safeOf(certs, nullptr)) && sk_PKCS7_push(safes, safeOf(bags, nullptr));
    const QByteArray out = ok ? withMac(safes, {}, false) : QByteArray();
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(certs, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return out;
}

// The key under PBES2 with scrypt `n`, `r`, `p` (beyond what a test can spend: written with N
// 1024, r 8, p 1 and then set to them) in a plain safe, the certificate in the encrypted one.
inline QByteArray scryptContainer(const KeyAndCertificate& kc, const QByteArray& password, uint64_t n, uint64_t r, uint64_t p)
{
    PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(kc.key);
    // Parameters a test can spend are written as they are, so the key opens with them.
    const bool spendable = n >= 2 && (n & (n - 1)) == 0 && r > 0 && p > 0 && n * r * p <= 16384 * 8;
    X509_ALGOR* alg = PKCS5_pbe2_set_scrypt(EVP_aes_256_cbc(), nullptr, 0, nullptr, spendable ? n : 1024, spendable ? r : 8,
                                            spendable ? p : 1);
    X509_SIG* shrouded = info && alg ? PKCS8_set0_pbe(password.constData(), int(password.size()), info, alg) : nullptr;
    if (!shrouded)
        X509_ALGOR_free(alg);
    PKCS8_PRIV_KEY_INFO_free(info);
    bool ok = shrouded != nullptr;
    if (ok && !spendable) {
        X509_ALGOR* set = nullptr;
        X509_SIG_getm(shrouded, &set, nullptr);
        auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), set->parameter));
        auto* sp = pbe2 ? static_cast<SCRYPT_PARAMS*>(
                              ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), pbe2->keyfunc->parameter))
                        : nullptr;
        ok = sp && ASN1_INTEGER_set_uint64(sp->costParameter, n) == 1 && ASN1_INTEGER_set_uint64(sp->blockSize, r) == 1 &&
             ASN1_INTEGER_set_uint64(sp->parallelizationParameter, p) == 1 &&
             ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(SCRYPT_PARAMS), sp, &pbe2->keyfunc->parameter) &&
             ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &set->parameter);
        SCRYPT_PARAMS_free(sp);
        PBE2PARAM_free(pbe2);
    }
    PKCS12_SAFEBAG* key = ok ? PKCS12_SAFEBAG_create0_pkcs8(shrouded) : nullptr;
    if (!key)
        X509_SIG_free(shrouded);
    STACK_OF(PKCS12_SAFEBAG)* plain = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS12_SAFEBAG)* encrypted = sk_PKCS12_SAFEBAG_new_null();
    STACK_OF(PKCS7)* safes = sk_PKCS7_new_null();
    ok = key && sk_PKCS12_SAFEBAG_push(plain, key) && sk_PKCS12_SAFEBAG_push(encrypted, PKCS12_SAFEBAG_create_cert(kc.cert)) &&
         sk_PKCS7_push(safes, safeOf(plain, nullptr)) && sk_PKCS7_push(safes, safeOf(encrypted, &password));
    const QByteArray out = ok ? withMac(safes, password) : QByteArray();
    sk_PKCS12_SAFEBAG_pop_free(plain, PKCS12_SAFEBAG_free);
    sk_PKCS12_SAFEBAG_pop_free(encrypted, PKCS12_SAFEBAG_free);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return out;
}

// `der` (as the openssl tool exports it: the key in a plain safe, the certificates in an
// encrypted one) with the encrypted safe's cipher named by an OID no one has, its MAC left as it
// was: damaged, yet its key opens with the password.
inline QByteArray withUnknownCipher(const QByteArray& der)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(der.size()));
    STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
    bool ok = safes != nullptr, changed = false;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted)
            continue;
        X509_ALGOR* alg = safe->d.encrypted->enc_data->algorithm;
        auto* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter));
        ok = pbe2 != nullptr;
        if (ok) {
            ASN1_OBJECT_free(pbe2->encryption->algorithm);
            pbe2->encryption->algorithm = OBJ_txt2obj("1.3.6.1.4.1.55555.1.2", 1);
            ok = ASN1_TYPE_pack_sequence(ASN1_ITEM_rptr(PBE2PARAM), pbe2, &alg->parameter) != nullptr;
            changed = ok;
        }
        PBE2PARAM_free(pbe2);
    }
    // The MAC as it was: packing the safes anew keeps the MAC data untouched.
    ok = ok && changed && PKCS12_pack_authsafes(p12, safes) == 1;
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return derOf(p12, ok);
}

// Safes that PKCS12_parse leaves (p12_kiss.c reads only those of type data and encryptedData),
// as other software may add them to a container: enveloped to `by`'s certificate (an RSA
// one), signed with `by`'s key, and one of a content type no one knows.
enum class ExtraSafe { Enveloped, Signed, Unknown };
inline PKCS7* extraSafe(ExtraSafe kind, const KeyAndCertificate& by)
{
    static const char content[] = "a safe the container's reader leaves";
    BIO* in = BIO_new_mem_buf(content, int(sizeof content - 1));
    PKCS7* p7 = nullptr;
    if (kind == ExtraSafe::Enveloped) {
        STACK_OF(X509)* to = sk_X509_new_null();
        if (in && to && sk_X509_push(to, by.cert))
            p7 = PKCS7_encrypt(to, in, EVP_aes_256_cbc(), PKCS7_BINARY);
        sk_X509_free(to);
    } else if (kind == ExtraSafe::Signed) {
        p7 = in ? PKCS7_sign(by.cert, by.key, nullptr, in, PKCS7_BINARY) : nullptr;
    } else {
        ASN1_OCTET_STRING* octets = ASN1_OCTET_STRING_new();
        ASN1_TYPE* any = ASN1_TYPE_new();
        p7 = PKCS7_new();
        if (octets && any && p7 && ASN1_OCTET_STRING_set(octets, reinterpret_cast<const unsigned char*>(content),
                                                         int(sizeof content - 1)) == 1) {
            ASN1_TYPE_set(any, V_ASN1_OCTET_STRING, std::exchange(octets, nullptr));
            p7->type = OBJ_txt2obj("1.3.6.1.4.1.55555.1.3", 1);
            p7->d.other = std::exchange(any, nullptr);
        }
        if (!p7 || !p7->type) {
            PKCS7_free(p7);
            p7 = nullptr;
        }
        ASN1_OCTET_STRING_free(octets);
        ASN1_TYPE_free(any);
    }
    BIO_free(in);
    return p7;
}

// `der` with `extra` (taken) as its first safe, its MAC made again under `password` (SHA-256,
// 2 048 iterations): the MAC covers the safe and checks out.
inline QByteArray withSafe(const QByteArray& der, const QByteArray& password, PKCS7* extra)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(der.size()));
    STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
    bool ok = extra && safes && sk_PKCS7_unshift(safes, extra) > 0;
    if (!ok)
        PKCS7_free(extra);
    ok = ok && PKCS12_pack_authsafes(p12, safes) == 1 &&
         PKCS12_set_mac(p12, password.constData(), int(password.size()), nullptr, 0, 2048, EVP_sha256()) == 1;
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return derOf(p12, ok);
}

// `der` (the openssl tool's export) with each shrouded key bag of its plain safes changed by
// `change`, the bags repacked, its MAC (when `macPassword`) made again under it.
template <typename Change>
inline QByteArray withPlainKeyBags(const QByteArray& der, const QByteArray* macPassword, const Change& change)
{
    const auto* in = reinterpret_cast<const unsigned char*>(der.constData());
    PKCS12* p12 = d2i_PKCS12(nullptr, &in, long(der.size()));
    STACK_OF(PKCS7)* safes = p12 ? PKCS12_unpack_authsafes(p12) : nullptr;
    bool ok = safes != nullptr, changed = false;
    for (int i = 0; ok && i < sk_PKCS7_num(safes); ++i) {
        PKCS7* safe = sk_PKCS7_value(safes, i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(safe);
        ok = bags != nullptr;
        const int n = ok ? sk_PKCS12_SAFEBAG_num(bags) : 0;
        for (int j = 0; ok && j < n; ++j)
            if (PKCS12_SAFEBAG_get_nid(sk_PKCS12_SAFEBAG_value(bags, j)) == NID_pkcs8ShroudedKeyBag) {
                ok = change(bags, j);
                changed = true;
            }
        PKCS7* repacked = ok ? PKCS12_pack_p7data(bags) : nullptr;
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        ok = repacked != nullptr;
        if (ok) {
            PKCS7_free(safe);
            sk_PKCS7_set(safes, i, repacked);
        }
    }
    ok = ok && changed && PKCS12_pack_authsafes(p12, safes) == 1 &&
         (!macPassword || PKCS12_set_mac(p12, macPassword->constData(), int(macPassword->size()), nullptr, 0, 2048,
                                         EVP_sha256()) == 1);
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return derOf(p12, ok);
}

// `der` (the openssl tool's export) with a byte in the middle of its shrouded key's ciphertext
// changed: the key decrypts under the right password, its padding holds, and what it gives
// is no key.
inline QByteArray withDamagedKey(const QByteArray& der)
{
    return withPlainKeyBags(der, nullptr, [](STACK_OF(PKCS12_SAFEBAG)* bags, int j) {
        ASN1_OCTET_STRING* ciphertext = nullptr;
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(sk_PKCS12_SAFEBAG_value(bags, j))), nullptr,
                      &ciphertext);
        if (!ciphertext || ciphertext->length < 64)
            return false;
        ciphertext->data[ciphertext->length / 2] ^= 0x01;
        return true;
    });
}

// `der` with its shrouded key's plaintext replaced by `plain`, encrypted under the key's own
// parameters and `password` (good padding, as OpenSSL pads): the key decrypts under her
// password into what `plain` is. No MAC is made (the export has none).
inline QByteArray withKeyPlaintext(const QByteArray& der, const QByteArray& password, const QByteArray& plain)
{
    return withPlainKeyBags(der, nullptr, [&](STACK_OF(PKCS12_SAFEBAG)* bags, int j) {
        PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, j);
        const X509_ALGOR* alg = nullptr;
        ASN1_OCTET_STRING* ciphertext = nullptr;
        X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(bag)), nullptr, &ciphertext);
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        unsigned char* out = nullptr;
        int n = 0;
        const bool ok = PKCS12_pbe_crypt(alg, password.constData(), int(password.size()),
                                         reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()), &out,
                                         &n, 1) != nullptr &&
                        ASN1_OCTET_STRING_set(ciphertext, out, n) == 1;
        OPENSSL_free(out);
        return ok;
    });
}

// `der` with a second shrouded key bag after its key's, a copy of it whose derivation counts
// `iterations` or, when `damaged`, whose parameters are no PBES2 parameters (a SEQUENCE of one INTEGER): a bag
// PKCS12_parse never derives. Its MAC made again under `password`.
inline QByteArray withSecondKeyBag(const QByteArray& der, const QByteArray& password, long long iterations, bool damaged)
{
    return withPlainKeyBags(der, &password, [&](STACK_OF(PKCS12_SAFEBAG)* bags, int j) {
        auto* copy = static_cast<PKCS12_SAFEBAG*>(ASN1_item_dup(ASN1_ITEM_rptr(PKCS12_SAFEBAG), sk_PKCS12_SAFEBAG_value(bags, j)));
        X509_ALGOR* alg = nullptr;
        if (copy)
            X509_SIG_getm(const_cast<X509_SIG*>(PKCS12_SAFEBAG_get0_pkcs8(copy)), &alg, nullptr);
        bool ok = alg != nullptr;
        if (ok && damaged) {
            ASN1_STRING* junk = ASN1_STRING_new();
            ok = junk && ASN1_STRING_set(junk, "\x30\x03\x02\x01\x01", 5) == 1;
            if (ok)
                X509_ALGOR_set0(alg, OBJ_nid2obj(NID_pbes2), V_ASN1_SEQUENCE, junk);
            else
                ASN1_STRING_free(junk);
        } else if (ok) {
            ok = setDerivationCount(alg, iterations);
        }
        ok = ok && sk_PKCS12_SAFEBAG_push(bags, copy) > 0;
        if (!ok)
            PKCS12_SAFEBAG_free(copy);
        return ok;
    });
}

// The damaged containers kept in tests/containers (make_damaged_containers.sh): exports of the
// openssl tool under the password "12345678" with one safe's content type changed to an OID that
// names nothing, their MAC failing while a part the password opens is as it was.
inline const char* const kDamagedContainers[] = {"unknown-encrypted-safe-type", "unknown-data-safe-type",
                                                 "legacy-unknown-encrypted-safe-type"};
inline QByteArray damagedContainer(const char* name)
{
    QFile f(QStringLiteral(ORVANE_CONTAINERS "/%1.p12").arg(QLatin1String(name)));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A client certificate under a chain of intermediates at least `bytes` long in PEM with it
// (long certificates, as a PKI with several intermediates has them): `name`.key and `name`.crt,
// the intermediates in `name`-chain.pem, nearest first, all made by `openssl` in the folder of
// `path`, issued under ca.crt. The PEM's length.
template <typename Openssl, typename Path>
qsizetype issueLongChain(Openssl openssl, Path path, const QString& name, qsizetype bytes)
{
    const auto read = [&](const QString& n) {
        QFile in(path(n));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    QString issuer = QStringLiteral("ca");
    QByteArray chain;
    const auto made = [&](const QString& n, const QByteArray& ext) {
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                   path(n + ".key"), "-out", path(n + ".csr"), "-subj", "/CN=" + n});
        QFile e(path(n + ".ext"));
        if (!e.open(QIODevice::WriteOnly))
            return;
        e.write(ext);
        e.close();
        openssl({"x509", "-req", "-in", path(n + ".csr"), "-CA", path(issuer + ".crt"), "-CAkey",
                   path(issuer + ".key"), "-CAcreateserial", "-out", path(n + ".crt"), "-days", "2", "-extfile",
                   path(n + ".ext")});
    };
    for (int i = 0; chain.size() + 700 < bytes; ++i) {
        const QString n = name + QStringLiteral("-int%1").arg(i);
        made(n, "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nnsComment=" +
                    QByteArray(2400, 'i') + '\n');
        chain.prepend(read(n + ".crt"));
        issuer = n;
    }
    made(name, "extendedKeyUsage=clientAuth\nkeyUsage=digitalSignature\n");
    QFile out(path(name + "-chain.pem"));
    if (out.open(QIODevice::WriteOnly))
        out.write(chain);
    return chain.size() + read(name + ".crt").size();
}

} // namespace testcontainers
