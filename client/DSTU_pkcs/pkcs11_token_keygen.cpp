// Key pairs generated inside the token, named by an id derived from their public key.
#include "DSTU_pkcs.h"
#include "keypairgenerator.h"
#include "pkcs11_token_communicator.h"

#include "pkcs11_hex.h"

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace {

// Shared by the whole process. An empty name switches the manufacturer comparison in
// generateKeyPair off.
QString g_namedCurveManufacturer;

QString sha1Hex(const unsigned char* data, size_t length)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(data, length, digest);
    // 20 digest bytes become 40 hexadecimal characters, which generateKeyPair turns back into a
    // 20-byte CKA_ID.
    return QString::fromStdString(orvane::pkcs11::bytesToHex(digest));
}

// Keeps only the pointer, so the value has to outlive every call that uses the attribute.
CK_ATTRIBUTE attr(CK_ATTRIBUTE_TYPE type, void* value, CK_ULONG length) { return CK_ATTRIBUTE{type, value, length}; }

} // namespace

void Pkcs11TokenCommunicator::setNamedCurveManufacturer(const QString& manufacturer)
{
    g_namedCurveManufacturer = manufacturer;
}

// Gives the id as hexadecimal text, or an empty string on failure. The recipe depends on the key
// type: SHA-1 (20 bytes) for RSA and EC, computeKeyId (32 bytes) for DSTU.
QString Pkcs11TokenCommunicator::keyIdFromPublicKey(CK_OBJECT_HANDLE publicHandle, CK_OBJECT_HANDLE privateHandle,
                                                    int keyType)
{
    if (keyType == EVP_PKEY_RSA) {
        // SHA-1 of SEQUENCE { n INTEGER, e INTEGER }, the PKCS#1 RSAPublicKey.
        std::vector<unsigned char> modulus;
        std::vector<unsigned char> exponent;
        if (!readAttribute(publicHandle, CKA_MODULUS, modulus) || !readAttribute(publicHandle, CKA_PUBLIC_EXPONENT, exponent))
            return {};
        RSA* rsa = RSA_new();
        // PKCS#11 delivers big integers as big-endian bytes, just the form BN_bin2bn reads.
        BIGNUM* n = BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr);
        BIGNUM* e = BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr);
        // Once RSA_set0_key succeeds, rsa owns both numbers. In the failure branch it owns
        // neither, so all three are freed separately, and null is fine for each.
        if (!rsa || !n || !e || !RSA_set0_key(rsa, n, e, nullptr)) {
            BN_free(n);
            BN_free(e);
            RSA_free(rsa);
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
            return {};
        }
        unsigned char* der = nullptr;
        const int length = i2d_RSAPublicKey(rsa, &der);
        RSA_free(rsa);
        if (length <= 0) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot convert object ID"));
            return {};
        }
        QString id = sha1Hex(der, static_cast<size_t>(length));
        OPENSSL_free(der);
        return id;
    }
    // OBJ_sn2nid answers NID_undef while the name is unregistered, so without the first test an
    // undefined key type would pass as DSTU.
    if (keyType != NID_undef && keyType == OBJ_sn2nid("dstu4145le")) {
        // The DSTU key identifier of the point: the token gives CKA_EC_POINT as a DER OCTET STRING.
        std::vector<unsigned char> attribute;
        if (!readAttribute(publicHandle, CKA_EC_POINT, attribute)) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
            return {};
        }
        const unsigned char* p = attribute.data();
        ASN1_OCTET_STRING* point = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(attribute.size()));
        // d2i moves p past what it has parsed. The value is accepted only if p stops exactly at
        // the end, so trailing bytes or an empty point count as failure.
        const bool whole = point && p == attribute.data() + attribute.size() && point->length > 0;
        const QByteArray hex =
            whole ? QByteArray(reinterpret_cast<const char*>(point->data), point->length).toHex() : QByteArray();
        ASN1_OCTET_STRING_free(point);
        unsigned char* id = whole ? computeKeyId(hex) : nullptr;
        if (!id) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get object value"));
            return {};
        }
        // Only the first 32 bytes of the buffer are the identifier; they give 64 characters.
        QString text = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(id), kDstuKeyIdLength).toHex());
        OPENSSL_free(id);
        return text;
    }
    if (keyType == EVP_PKEY_EC) {
        // SHA-1 of the public point as OpenSSL encodes it (uncompressed).
        int type = EVP_PKEY_EC;
        EVP_PKEY* pkey = publicKey(&publicHandle, &privateHandle, &type);
        const EC_KEY* ec = pkey ? EVP_PKEY_get0_EC_KEY(pkey) : nullptr;
        unsigned char* octets = nullptr;
        // On a 256-bit curve the uncompressed point has 1 + 32 + 32 = 65 octets. A missing key
        // gives length 0 and shares the error branch below.
        const size_t length =
            ec ? EC_POINT_point2buf(EC_KEY_get0_group(ec), EC_KEY_get0_public_key(ec), EC_KEY_get_conv_form(ec),
                                    &octets, nullptr)
               : 0;
        // The group and point were borrowed from pkey, so it can be freed only after the encoding;
        // octets is a separate buffer.
        EVP_PKEY_free(pkey);
        if (length == 0) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot convert object ID"));
            return {};
        }
        QString id = sha1Hex(octets, length);
        OPENSSL_free(octets);
        return id;
    }
    // Any other key type ends here with an empty id and no error text set.
    return {};
}

// The final id depends on a public key that does not exist yet, so the pair is generated under a
// temporary id, read back, and then renamed. Success hands the caller ownership of the keys asked
// for; either output pointer may be null.
bool Pkcs11TokenCommunicator::generateKeyPair(EVP_PKEY** signingKey, EVP_PKEY** publicKeyOut, const QString& keepId,
                                              QString& newId, const QString& label, int* keyType, int* curve,
                                              int* modulusBits)
{
    // Cleared first, so that every false return leaves null in the outputs.
    if (signingKey)
        *signingKey = nullptr;
    if (publicKeyOut)
        *publicKeyOut = nullptr;
    if (!requireLoggedIn(QT_TRANSLATE_NOOP("TokenTranslations", "You must be logged in to generate keypair")))
        return false;
    // A null keyType becomes NID_undef, which the check below refuses.
    const int type = keyType ? *keyType : NID_undef;
    // The same guard as in keyIdFromPublicKey: an unregistered name must not match an undefined
    // type.
    const bool dstu = type != NID_undef && type == OBJ_sn2nid("dstu4145le");
    if (type != EVP_PKEY_RSA && type != EVP_PKEY_EC && !dstu) {
        setError(QT_TRANSLATE_NOOP("TokenTranslations", "Unsupported key generation mechanism"));
        return false;
    }
    CK_MECHANISM mechanism{dstu                    ? kDstuKeyPairGenMechanism
                           : type == EVP_PKEY_RSA ? CKM_RSA_PKCS_KEY_PAIR_GEN
                                                  : CKM_EC_KEY_PAIR_GEN,
                           nullptr, 0};
    if (!canGenerateKeyPair(mechanism.mechanism)) {
        setError(QT_TRANSLATE_NOOP(QT_TRANSLATE_NOOP("TokenTranslations", "TokenTranslations"), "The token cannot generate keys of this algorithm"));
        return false;
    }

    // Label: the UTF-8 text cut to 32 bytes in a field of blanks, of which 31 bytes are given.
    char labelField[32];
    // The blanks pad short labels: "Key" is stored as 3 letters and 28 blanks, 31 bytes in all.
    std::memset(labelField, ' ', sizeof(labelField));
    const QByteArray labelBytes = label.toUtf8();
    std::memcpy(labelField, labelBytes.constData(), std::min<size_t>(labelBytes.size(), sizeof(labelField)));

    // A temporary id that no public key on the token carries yet.
    unsigned char tempId[8];
    CK_OBJECT_CLASS publicClass = CKO_PUBLIC_KEY;
    // Draws 8 random bytes until the search finds no public key with them; a handle still 0 means
    // the id is free. A failing generator or search gives up instead of trying again.
    for (;;) {
        if (RAND_bytes(tempId, sizeof(tempId)) != 1)
            return false;
        CK_ATTRIBUTE query[] = {attr(CKA_CLASS, &publicClass, sizeof(publicClass)), attr(CKA_ID, tempId, sizeof(tempId))};
        CK_OBJECT_HANDLE existing = 0;
        if (findObject(m_session, &existing, query, 2, 0) != CKR_OK)
            return false;
        if (existing == 0)
            break;
    }

    CK_OBJECT_CLASS privateClass = CKO_PRIVATE_KEY;
    CK_BBOOL yes = CK_TRUE;
    CK_BBOOL no = CK_FALSE;
    // Used for RSA only; without a requested size the modulus gets 2048 bits.
    CK_ULONG bits = modulusBits ? static_cast<CK_ULONG>(*modulusBits) : 2048;
    // Big-endian 65537.
    unsigned char exponent[] = {0x01, 0x00, 0x01};
    // The attributes point at local variables of this function, which therefore have to stay in
    // scope and unchanged until C_GenerateKeyPair has returned.
    std::vector<CK_ATTRIBUTE> publicTemplate = {
        attr(CKA_ID, tempId, sizeof(tempId)),     attr(CKA_CLASS, &publicClass, sizeof(publicClass)),
        attr(CKA_LABEL, labelField, 31),          attr(CKA_TOKEN, &yes, sizeof(yes)),
        attr(CKA_ENCRYPT, &yes, sizeof(yes)),     attr(CKA_VERIFY, &yes, sizeof(yes)),
        attr(CKA_WRAP, &yes, sizeof(yes)),        attr(CKA_PRIVATE, &no, sizeof(no)),
    };
    // Carries the same temporary id and label as the public half. CKA_SENSITIVE keeps the token
    // from revealing the private value in plain text.
    std::vector<CK_ATTRIBUTE> privateTemplate = {
        attr(CKA_ID, tempId, sizeof(tempId)),     attr(CKA_CLASS, &privateClass, sizeof(privateClass)),
        attr(CKA_LABEL, labelField, 31),          attr(CKA_TOKEN, &yes, sizeof(yes)),
        attr(CKA_SENSITIVE, &yes, sizeof(yes)),   attr(CKA_DECRYPT, &yes, sizeof(yes)),
        attr(CKA_SIGN, &yes, sizeof(yes)),        attr(CKA_UNWRAP, &yes, sizeof(yes)),
        attr(CKA_PRIVATE, &yes, sizeof(yes)),
    };
    // Declared outside the branches because the public template points into its buffer until the
    // generation is over.
    std::vector<unsigned char> ecParams;
    if (type == EVP_PKEY_RSA) {
        publicTemplate.push_back(attr(CKA_MODULUS_BITS, &bits, sizeof(bits)));
        publicTemplate.push_back(attr(CKA_PUBLIC_EXPONENT, exponent, sizeof(exponent)));
    } else if (dstu) {
        // The information itself is not used on this branch; a token that cannot describe the
        // mechanism is turned away before any parameters are built.
        CK_MECHANISM_INFO info{};
        if (!mechanismInfo(kDstuKeyPairGenMechanism, &info)) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get mechanism info for EC"));
            return false;
        }
        // The domain parameters as the engine's DSTU 4145 key type encodes them, for the client's
        // 257-bit curve.
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(type, nullptr);
        // A software key is generated merely to obtain an object that holds the curve's domain.
        // Only its parameters are encoded for the token, and the key itself is discarded.
        EVP_PKEY* domain = nullptr;
        if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_ctrl_str(context, "curve", "uacurve257") <= 0
            || EVP_PKEY_keygen(context, &domain) <= 0)
            domain = nullptr;
        EVP_PKEY_CTX_free(context);
        unsigned char* der = nullptr;
        const int length = domain ? i2d_KeyParams(domain, &der) : 0;
        EVP_PKEY_free(domain);
        if (length <= 0) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Unsupported key generation mechanism"));
            return false;
        }
        ecParams.assign(der, der + length);
        OPENSSL_free(der);
        publicTemplate.push_back(attr(CKA_EC_PARAMS, ecParams.data(), ecParams.size()));
        privateTemplate.push_back(attr(CKA_DERIVE, &no, sizeof(no)));
    } else {
        const QString manufacturer = firstTokenManufacturer().trimmed();
        CK_MECHANISM_INFO info{};
        if (!mechanismInfo(CKM_EC_KEY_PAIR_GEN, &info)) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get mechanism info for EC"));
            return false;
        }
        // A null curve becomes NID_undef, for which OpenSSL has no group, so it is reported as
        // unsupported.
        std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
            EC_GROUP_new_by_curve_name(curve ? *curve : NID_undef), EC_GROUP_free);
        if (!group) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Unsupported key generation mechanism"));
            return false;
        }
        // Tokens differ in the form they accept for CKA_EC_PARAMS. The name form is used when the
        // mechanism's flags announce it or when the trimmed manufacturer equals the configured
        // one.
        const bool named = (info.flags & CKF_EC_NAMEDCURVE)
                           || (!g_namedCurveManufacturer.isEmpty() && manufacturer == g_namedCurveManufacturer);
        // Decides what i2d_ECPKParameters writes: just the curve's object identifier, which is 10
        // bytes for P-256, or the complete field, coefficients, generator and order.
        EC_GROUP_set_asn1_flag(group.get(), named ? OPENSSL_EC_NAMED_CURVE : OPENSSL_EC_EXPLICIT_CURVE);
        unsigned char* der = nullptr;
        const int length = i2d_ECPKParameters(group.get(), &der);
        if (length <= 0) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Unsupported key generation mechanism"));
            return false;
        }
        // Copied into the longer-lived vector first, since the OpenSSL buffer is freed on the next
        // line.
        ecParams.assign(der, der + length);
        OPENSSL_free(der);
        publicTemplate.push_back(attr(CKA_EC_PARAMS, ecParams.data(), ecParams.size()));
        privateTemplate.push_back(attr(CKA_DERIVE, &no, sizeof(no)));
    }

    CK_OBJECT_HANDLE publicHandle = 0;
    CK_OBJECT_HANDLE privateHandle = 0;
    if (dstu) {
        // The vendor's DSTU generation runs on the calling thread.
        if (m_functions->C_GenerateKeyPair(m_session, &mechanism, publicTemplate.data(), publicTemplate.size(),
                                           privateTemplate.data(), privateTemplate.size(), &publicHandle,
                                           &privateHandle)
            != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed dstu keypair generation"));
            return false;
        }
    } else {
        // The local controller and the templates are enough here, because start does not return
        // before the worker is done. Events of this thread are served meanwhile.
        KeyPairGeneratorController controller;
        if (controller.start(m_functions, m_session, &mechanism, publicTemplate.data(), publicTemplate.size(),
                             privateTemplate.data(), privateTemplate.size(), &publicHandle, &privateHandle)
            != CKR_OK) {
            setError(QT_TRANSLATE_NOOP("TokenTranslations", "Failed keypair generation"));
            return false;
        }
    }
    // From here on a failure takes the new pair off the token again: it is ours alone, found by
    // its handles, and no other object is touched.
    const auto discard = [&](const char* text) {
        // The results of both removals are ignored, so the error text keeps the original reason.
        // The lambda returns false to let callers write "return discard(...)".
        m_functions->C_DestroyObject(m_session, publicHandle);
        m_functions->C_DestroyObject(m_session, privateHandle);
        setError(text);
        return false;
    };
    const QString id = keyIdFromPublicKey(publicHandle, privateHandle, type);
    if (id.isEmpty())
        return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Failed to get object id"));
    std::vector<unsigned char> idBytes;
    // The expected size follows the recipe used for the id: 64 characters give 32 bytes for DSTU,
    // 40 characters give 20 bytes for the SHA-1 ids.
    if (!orvane::pkcs11::hexToBytes(id.toStdString(), idBytes, dstu ? kDstuKeyIdLength : 20))
        return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot convert object ID"));
    // An id already on the token (the same key made twice cannot happen; a foreign object with
    // that id can) would make two objects answer for it.
    for (CK_OBJECT_CLASS objectClass : {CKO_PUBLIC_KEY, CKO_PRIVATE_KEY, CKO_CERTIFICATE}) {
        // The new pair still carries its temporary id at this point and cannot be found by this
        // search. After the renaming below the check would report our own objects.
        CK_ATTRIBUTE query[] = {attr(CKA_CLASS, &objectClass, sizeof(objectClass)),
                                attr(CKA_ID, idBytes.data(), idBytes.size())};
        CK_OBJECT_HANDLE existing = 0;
        // A search that fails counts like a hit, because the id could not be shown to be free.
        if (findObject(m_session, &existing, query, 2, 0) != CKR_OK || existing != 0)
            return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot set object ID"));
    }
    // Both halves must get the same id, since it is what ties them together. If only the first is
    // renamed, discard removes both by handle.
    if (!setObjectId(publicHandle, idBytes.data(), idBytes.size())
        || !setObjectId(privateHandle, idBytes.data(), idBytes.size()))
        return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot set object ID"));
    // publicKey takes the type by address while type is constant, so it gets a copy.
    int publicType = type;
    EVP_PKEY* pub = publicKey(&publicHandle, &privateHandle, &publicType);
    if (!pub)
        return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get public key"));
    // Built with the final id, so it has to follow the renaming. A missing PIN is passed on as an
    // empty string.
    EVP_PKEY* signer = tokenKey(pub, id, QString::fromUtf8(pin() ? pin() : ""));
    if (!signer) {
        EVP_PKEY_free(pub);
        return discard(QT_TRANSLATE_NOOP("TokenTranslations", "Cannot get public key"));
    }
    // Written only when nothing can fail any more; on every earlier return newId keeps the
    // caller's value.
    newId = id;
    if (publicKeyOut)
        *publicKeyOut = pub;
    else
        EVP_PKEY_free(pub);
    // Each of the two keys is either handed over or freed here, independently of the other, so a
    // caller wanting only one leaks nothing.
    if (signingKey)
        *signingKey = signer;
    else
        EVP_PKEY_free(signer);
    // Other key pairs on the token stay: they belong to other configurations and programs.
    (void)keepId;
    return true;
}
