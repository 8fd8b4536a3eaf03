#include "sign_request.h"

#include <QList>

namespace tserv {

namespace {

// openvpn's digest names (xkey_provider.c) with their sizes; MD5-SHA1 is no PSS digest.
struct PssDigest {
    const char* name;
    qsizetype size;
};
constexpr PssDigest kPssDigests[] = {{"SHA1", 20}, {"SHA224", 28}, {"SHA256", 32}, {"SHA384", 48}, {"SHA512", 64}};

std::optional<SignRequest> refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<SignRequest> parseSignRequest(QByteArrayView request, QString* reason)
{
    const QList<QByteArray> fields = request.toByteArray().split(',');
    if (fields.size() < 2)
        return refuse(reason, QStringLiteral("the request names no signature algorithm"));
    const auto decoded = QByteArray::fromBase64Encoding(fields[0], QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return refuse(reason, QStringLiteral("the request's data is not base64"));
    SignRequest r;
    r.data = decoded.decoded;
    const QByteArray& algorithm = fields[1];
    const QList<QByteArray> words = fields.mid(2);
    const QString name = QString::fromLatin1(algorithm.left(64));
    auto noWords = [&](const QString& why) -> bool {
        if (words.isEmpty())
            return true;
        refuse(reason, why.arg(name, QString::fromLatin1(words.first().left(64))));
        return false;
    };
    if (algorithm == "ECDSA" || algorithm == "RSA_PKCS1_PADDING") {
        // openvpn adds hashalg= (and data=message) only for a program that announced it hashes.
        if (!noWords(QStringLiteral("%1 is signed over openvpn's digest, not with \"%2\"")))
            return std::nullopt;
        r.scheme = algorithm == "ECDSA" ? SignScheme::Ecdsa : SignScheme::RsaPkcs1;
        return r;
    }
    if (algorithm == "ED25519" || algorithm == "ED448") {
        // EdDSA signs the message itself, which openvpn says with data=message.
        if (words.size() != 1 || words[0] != "data=message")
            return refuse(reason, QStringLiteral("%1 is signed over the message (data=message), not as asked").arg(name));
        r.scheme = algorithm == "ED25519" ? SignScheme::Ed25519 : SignScheme::Ed448;
        return r;
    }
    if (algorithm != "RSA_PKCS1_PSS_PADDING")
        return refuse(reason, QStringLiteral("the signature algorithm \"%1\" is not one this program offers").arg(name));
    QByteArray hash, salt;
    for (const QByteArray& w : words) {
        QByteArray* into = w.startsWith("hashalg=") ? &hash : w.startsWith("saltlen=") ? &salt : nullptr;
        if (into == nullptr || !into->isNull())
            return refuse(reason, QStringLiteral("RSA_PKCS1_PSS_PADDING does not take \"%1\"")
                                      .arg(QString::fromLatin1(w.left(64))));
        *into = w.mid(8);
        if (into->isNull())
            *into = QByteArray("");
    }
    const PssDigest* digest = nullptr;
    for (const PssDigest& d : kPssDigests)
        if (hash == d.name)
            digest = &d;
    if (digest == nullptr)
        return refuse(reason, hash.isNull() ? QStringLiteral("RSA_PKCS1_PSS_PADDING names no hashalg")
                                            : QStringLiteral("RSA_PKCS1_PSS_PADDING with hashalg \"%1\" is not offered")
                                                  .arg(QString::fromLatin1(hash.left(64))));
    if (r.data.size() != digest->size)
        return refuse(reason, QStringLiteral("the data of a %1 request is no %1 digest").arg(QString::fromLatin1(digest->name)));
    if (salt != "digest" && salt != "max")
        return refuse(reason, salt.isNull() ? QStringLiteral("RSA_PKCS1_PSS_PADDING names no saltlen")
                                            : QStringLiteral("RSA_PKCS1_PSS_PADDING with saltlen \"%1\" is not offered "
                                                             "(digest or max)")
                                                  .arg(QString::fromLatin1(salt.left(64))));
    r.scheme = SignScheme::RsaPss;
    r.hash = hash;
    r.maxSalt = salt == "max";
    return r;
}

} // namespace tserv
