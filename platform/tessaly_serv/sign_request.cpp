#include "sign_request.h"

#include "token_agent.h"

#include <QList>

#include <iterator>

namespace tserv {

namespace {

// openvpn's digests (xkey_provider.c) with their sizes: MD5-SHA1 apart, as it is no PSS digest
// and has no DigestInfo; the others in the order of their DigestInfo prefixes below.
struct Digest {
    const char* name;
    qsizetype size;
};
constexpr Digest kMd5Sha1 = {"MD5-SHA1", 36};
constexpr Digest kDigests[] = {{"SHA1", 20}, {"SHA224", 28}, {"SHA256", 32}, {"SHA384", 48}, {"SHA512", 64}};

// The DigestInfo prefixes openvpn puts before those digests (RFC 8017, section 9.2, note 1).
// clang-format off
constexpr const char* kDigestInfoPrefixes[] = {
    "3021300906052b0e03021a05000414",
    "302d300d06096086480165030402040500041c",
    "3031300d060960864801650304020105000420",
    "3041300d060960864801650304020205000430",
    "3051300d060960864801650304020305000440",
};
// clang-format on

bool isOpenvpnDigestSize(qsizetype size)
{
    if (size == kMd5Sha1.size)
        return true;
    for (const Digest& d : kDigests)
        if (d.size == size)
            return true;
    return false;
}

// What openvpn's PKCS#1 requests hold: a DigestInfo of one of its digests, or MD5-SHA1 bare.
bool isOpenvpnPkcs1Data(const QByteArray& data)
{
    if (data.size() == kMd5Sha1.size)
        return true;
    for (size_t i = 0; i < std::size(kDigests); ++i) {
        const QByteArray prefix = QByteArray::fromHex(kDigestInfoPrefixes[i]);
        if (data.size() == prefix.size() + kDigests[i].size && data.startsWith(prefix))
            return true;
    }
    return false;
}

// The data as openvpn's encoder writes it (base64.c): the standard alphabet, '=' padding to a
// multiple of four, nothing else, and the unused bits of the last character zero. The one
// encoding that gives back exactly the text read is that.
std::optional<QByteArray> openvpnBase64(const QByteArray& text)
{
    if (text.isEmpty() || text.size() % 4 != 0)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty() || decoded.decoded.toBase64() != text)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<SignRequest> refuse(QString* reason, const QString& why)
{
    if (reason)
        *reason = why;
    return std::nullopt;
}

} // namespace

std::optional<SignRequest> parseSignRequest(QByteArrayView request, QString* reason)
{
    // The request goes to the agent on a line of its own, after "sign ".
    if (request.size() > kTokenLineMost - 5)
        return refuse(reason, QStringLiteral("the request is longer than %1 bytes, more than a handshake signs")
                                  .arg(kTokenLineMost - 5));
    const QList<QByteArray> fields = request.toByteArray().split(',');
    if (fields.size() < 2)
        return refuse(reason, QStringLiteral("the request names no signature algorithm"));
    const std::optional<QByteArray> decoded = openvpnBase64(fields[0]);
    if (!decoded)
        return refuse(reason, QStringLiteral("the request's data is not base64 as openvpn writes it"));
    SignRequest r;
    r.data = *decoded;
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
        if (r.scheme == SignScheme::Ecdsa ? !isOpenvpnDigestSize(r.data.size()) : !isOpenvpnPkcs1Data(r.data))
            return refuse(reason, QStringLiteral("the data of the %1 request is no digest openvpn makes (%2 bytes)")
                                      .arg(name)
                                      .arg(r.data.size()));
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
    const Digest* digest = nullptr;
    for (const Digest& d : kDigests)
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
