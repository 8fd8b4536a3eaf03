/*
 * Prepares and inspects key containers for tests: it loads the crypto engine once per process,
 * runs the openssl program as a child process, and turns a PKCS12 structure into plain numbers and
 * byte arrays. Key and certificate files are made by the child process, then read back into
 * OpenSSL objects owned by smart pointers. The container reader copies what it needs out of the
 * parsed structure before releasing it, so its results do not depend on the container's lifetime.
 * Failures are reported through return values, such as false, null pointers, empty arrays or an
 * exit code of -1, so the caller has to check them.
 */
#include "container_test_support.h"

#include "engineloader.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <openssl/err.h>
#include <openssl/pem.h>

namespace containertest
{

bool loadEngine(std::string& error)
{
    // Kept for the life of the process: OpenSSL's own clean-up at exit runs before static
    // destructors would.
    static EngineHandle* engine = new EngineHandle;
    // Once a load has succeeded, later calls return here and leave the error text untouched. After
    // a failed load the handle is still false, so the next call tries again.
    if (*engine)
        return true;
    QString text;
    *engine = loadCryptoEngine(text, QStringLiteral(ORVANE_ENGINE_MODULE));
    error = text.toStdString();
    return static_cast<bool>(*engine);
}

// The same module path serves the in-process load and the -engine argument, so both sides work
// with the same engine.
QString engineModule() { return QStringLiteral(ORVANE_ENGINE_MODULE); }

ToolResult openssl(const QStringList& arguments)
{
    QProcess tool;
    // Merging the channels puts what the program writes to standard error into the output as well,
    // which callers search and print on failure.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(OPENSSL_PROGRAM), arguments);
    ToolResult result;
    // If the program does not start or runs longer than 60 seconds, the result keeps exit code -1
    // and empty output. A crash also gives -1, but with the output collected so far.
    if (tool.waitForFinished(60000)) {
        result.exitCode = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
        result.output = QString::fromUtf8(tool.readAll());
    }
    return result;
}

// Each level runs openssl again on the same file with one more -strparse. An offset is relative to
// the content selected by the offsets before it, so drill must keep its order from outermost to
// innermost. Depth counts the further levels: 3 allows three nested steps below the first listing,
// and 0 returns the listing alone.
QString asn1parseDeep(const QString& file, const QStringList& drill, int depth)
{
    QStringList arguments{"asn1parse", "-inform", "DER", "-in", file};
    for (const QString& offset : drill)
        arguments << "-strparse" << offset;
    const ToolResult parsed = openssl(arguments);
    // An OCTET STRING that holds no DER, such as ciphertext, makes asn1parse fail. The empty
    // result then adds nothing to the caller's text.
    if (parsed.exitCode != 0)
        return QString();
    QString all = parsed.output;
    if (depth == 0)
        return all;
    static const QRegularExpression octets(QStringLiteral("^\\s*(\\d+):d=\\d+\\s+hl=\\d+\\s+l=\\s*(\\d+)\\s+prim: OCTET STRING"));
    for (const QString& line : parsed.output.split('\n')) {
        const QRegularExpressionMatch match = octets.match(line);
        // Only strings longer than 40 bytes are opened, which skips 32-byte salts and digests and
        // saves a process start for each.
        if (match.hasMatch() && match.captured(2).toInt() > 40)
            all += asn1parseDeep(file, drill + QStringList{match.captured(1)}, depth - 1);
    }
    return all;
}

// A file that cannot be opened and an empty file both give an empty array.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray derOf(PKCS12* p12)
{
    // With a null output pointer i2d_PKCS12 allocates the buffer itself, so it is copied and then
    // released with OPENSSL_free. A negative length, which signals an encoding error, becomes an
    // empty array.
    unsigned char* out = nullptr;
    const int length = i2d_PKCS12(p12, &out);
    QByteArray bytes(reinterpret_cast<const char*>(out), length > 0 ? length : 0);
    OPENSSL_free(out);
    return bytes;
}

P12Ptr p12FromDer(const QByteArray& der)
{
    // d2i_PKCS12 moves the pointer it is given, hence the local copy. Bytes that do not parse give
    // a null P12Ptr.
    const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
    return P12Ptr(d2i_PKCS12(nullptr, &p, der.size()), PKCS12_free);
}

DstuPair makeDstuPair(const QString& folder, const QString& curve, const QString& commonName)
{
    DstuPair pair;
    // The key file is named by the curve alone and the certificate file by curve and name:
    // uacurve257 with Owner gives uacurve257.key.pem and uacurve257-Owner.crt.pem.
    const QString keyPath = folder + "/" + curve + ".key.pem";
    const QString certificatePath = folder + "/" + curve + "-" + commonName + ".crt.pem";
    if (openssl({"genpkey", "-engine", engineModule(), "-algorithm", "dstu4145le", "-pkeyopt", "curve:" + curve,
                 "-out", keyPath})
            .exitCode != 0)
        return pair;
    if (openssl({"req", "-engine", engineModule(), "-new", "-x509", "-key", keyPath, "-dstu34311", "-subj",
                 "/CN=" + commonName, "-days", "30", "-out", certificatePath})
            .exitCode != 0)
        return pair;
    const QByteArray keyPem = readFile(keyPath);
    const QByteArray certificatePem = readFile(certificatePath);
    // BIO_new_mem_buf reads from the array without copying it, so keyPem must outlive the BIO. A
    // failed PEM read leaves the pair's pointer null.
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), static_cast<int>(keyPem.size()));
    pair.key.reset(PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr));
    BIO_free(keyBio);
    BIO* certificateBio = BIO_new_mem_buf(certificatePem.constData(), static_cast<int>(certificatePem.size()));
    pair.certificate.reset(PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr));
    BIO_free(certificateBio);
    return pair;
}

PbeInfo pbeInfoOf(const X509_ALGOR* algorithm)
{
    PbeInfo info;
    info.scheme = OBJ_obj2nid(algorithm->algorithm);
    // PBES2 nests two algorithms, the cipher and the key derivation, and the salt and iterations
    // sit in the parameters of the latter. Other schemes are read as a plain salt and iteration
    // count. Parameters that do not unpack leave the defaults, so iterations stay 0.
    if (info.scheme == NID_pbes2) {
        PBE2PARAM* pbe2 = static_cast<PBE2PARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM),
                                                                            algorithm->parameter));
        if (pbe2 == nullptr)
            return info;
        info.cipher = OBJ_obj2nid(pbe2->encryption->algorithm);
        PBKDF2PARAM* kdf = static_cast<PBKDF2PARAM*>(
            ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter));
        if (kdf != nullptr) {
            // The PRF field has a default and may be absent from the encoding, in which case
            // hmacWithSHA1 applies.
            info.prf = kdf->prf ? OBJ_obj2nid(kdf->prf->algorithm) : NID_hmacWithSHA1;
            info.iterations = ASN1_INTEGER_get(kdf->iter);
            // The PBKDF2 salt is a choice of types, so its type is checked before the octet string
            // is read.
            if (kdf->salt->type == V_ASN1_OCTET_STRING)
                info.saltLength = kdf->salt->value.octet_string->length;
            PBKDF2PARAM_free(kdf);
        }
        PBE2PARAM_free(pbe2);
    } else {
        PBEPARAM* pbe = static_cast<PBEPARAM*>(ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM),
                                                                         algorithm->parameter));
        if (pbe != nullptr) {
            info.iterations = ASN1_INTEGER_get(pbe->iter);
            info.saltLength = pbe->salt->length;
            PBEPARAM_free(pbe);
        }
    }
    return info;
}

ContainerInfo inspect(PKCS12* p12)
{
    ContainerInfo info;
    const X509_ALGOR* macAlgorithm = nullptr;
    const ASN1_OCTET_STRING* macSalt = nullptr;
    const ASN1_INTEGER* macIterations = nullptr;
    // The returned pointers belong to p12 and must not be freed here. Without a MAC they are null,
    // and macDigest stays NID_undef.
    PKCS12_get0_mac(nullptr, &macAlgorithm, &macSalt, &macIterations, p12);
    if (macAlgorithm != nullptr) {
        info.macDigest = OBJ_obj2nid(macAlgorithm->algorithm);
        info.macSaltLength = macSalt ? macSalt->length : 0;
        // An iteration count left out of the encoding means 1.
        info.macIterations = macIterations ? ASN1_INTEGER_get(macIterations) : 1;
    }
    STACK_OF(PKCS7)* safes = PKCS12_unpack_authsafes(p12);
    // The count of a null stack is -1, so a container whose contents cannot be unpacked gives an
    // empty list.
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7* p7 = sk_PKCS7_value(safes, i);
        ContentInfo content;
        content.type = OBJ_obj2nid(p7->type);
        if (content.type == NID_pkcs7_data) {
            STACK_OF(PKCS12_SAFEBAG)* bags = PKCS12_unpack_p7data(p7);
            content.bagCount = sk_PKCS12_SAFEBAG_num(bags);
            for (int b = 0; b < content.bagCount; ++b) {
                const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, b);
                if (PKCS12_SAFEBAG_get_nid(bag) != NID_pkcs8ShroudedKeyBag)
                    continue;
                const X509_ALGOR* algorithm = nullptr;
                X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &algorithm, nullptr);
                // A PBE entry and an identifier are added for each shrouded key bag, so keyBags
                // and keyBagIds share their indexes. A bag without a localKeyID gets an empty
                // array.
                content.keyBags.push_back(pbeInfoOf(algorithm));
                const ASN1_TYPE* id = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
                content.keyBagIds.push_back(id && id->type == V_ASN1_OCTET_STRING
                                                ? QByteArray(reinterpret_cast<const char*>(id->value.octet_string->data),
                                                             id->value.octet_string->length)
                                                : QByteArray());
            }
            sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
        } else if (content.type == NID_pkcs7_encrypted) {
            // The encryption algorithm stands outside the ciphertext, so it can be read without a
            // password. The bags inside stay unknown and bagCount remains -1.
            content.pbe = pbeInfoOf(p7->d.encrypted->enc_data->algorithm);
        }
        info.contents.push_back(content);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    return info;
}

} // namespace containertest
