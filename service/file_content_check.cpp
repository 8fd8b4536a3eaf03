#include "file_content_check.h"

#include "container_check.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <vector>
#include <memory>

namespace filecontent {

namespace {

constexpr std::string_view kStaticHead = "-----BEGIN OpenVPN Static key V1-----";
constexpr std::string_view kStaticFoot = "-----END OpenVPN Static key V1-----";
constexpr char kTlsCryptV2Client[] = "OpenVPN tls-crypt-v2 client key";
// A key of a static key file is 64 bytes of cipher key and 64 of HMAC key; a file holds two.
constexpr int kStaticKeyBytes = 128;
constexpr int kStaticKeys = 2;
// tls_crypt.c: the client key (two static keys) and the wrapped key, at most 1024 bytes, in one
// buffer it does not grow.
constexpr long kTlsCryptV2KeyBytes = kStaticKeys * kStaticKeyBytes;
constexpr long kTlsCryptV2Most = kTlsCryptV2KeyBytes + 1024;

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;
using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

Bio memory(std::string_view bytes)
{
    return Bio(BIO_new_mem_buf(bytes.data(), int(bytes.size())), BIO_free);
}

Fault fault(const char* cause, const QString& why, QStringList args = {})
{
    return {QString::fromLatin1(cause), std::move(args), why};
}

// C's isspace and isxdigit in the C locale, as openvpn reads its keys.
bool blank(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}
bool hexDigit(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool onlyBlanks(std::string_view bytes)
{
    for (char c : bytes)
        if (!blank(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// The name of every PEM block in `bytes`, in order: "-----BEGIN NAME-----" at a line's start.
QStringList pemNames(std::string_view bytes)
{
    QStringList names;
    constexpr std::string_view begin = "-----BEGIN ";
    for (size_t at = 0; at < bytes.size();) {
        const size_t eol = std::min(bytes.find('\n', at), bytes.size());
        const std::string_view line = bytes.substr(at, eol - at);
        if (line.substr(0, begin.size()) == begin) {
            const size_t end = line.find("-----", begin.size());
            if (end != std::string_view::npos)
                names << QString::fromLatin1(line.data() + begin.size(), qsizetype(end - begin.size()));
        }
        at = eol + 1;
    }
    return names;
}

// What the bytes hold instead, for a file of the wrong kind; empty when nothing known.
QString heldKind(std::string_view bytes)
{
    if (bytes.find(kStaticHead) != std::string_view::npos)
        return QStringLiteral("static-key");
    for (const QString& name : pemNames(bytes)) {
        if (name == QLatin1String(kTlsCryptV2Client))
            return QStringLiteral("tls-crypt-v2-key");
        if (name.endsWith(QLatin1String("PRIVATE KEY")))
            return QStringLiteral("private-key");
        if (name.endsWith(QLatin1String("CERTIFICATE REQUEST")))
            return QStringLiteral("request");
        if (name.endsWith(QLatin1String("CERTIFICATE")))
            return QStringLiteral("certificate");
        if (name == QLatin1String("X509 CRL"))
            return QStringLiteral("crl");
    }
    return {};
}

// Nothing of the kind `expected`: of the wrong kind when it holds another, else `none`.
Fault nothingOf(std::string_view bytes, const char* expected, const char* none, const QString& why)
{
    const QString kind = heldKind(bytes);
    if (!kind.isEmpty() && kind != QLatin1String(expected))
        return fault("wrong-kind", QStringLiteral("it holds a %1").arg(kind), {kind});
    return fault(none, why);
}

// A password callback that gives none: a key under a password is openvpn's to ask for.
int noPassword(char*, int, int, void* asked)
{
    if (asked)
        *static_cast<bool*>(asked) = true;
    return 0;
}

QByteArray publicOf(EVP_PKEY* key)
{
    unsigned char* der = nullptr;
    const int size = key ? i2d_PUBKEY(key, &der) : -1;
    if (size <= 0)
        return {};
    QByteArray out(reinterpret_cast<const char*>(der), size);
    OPENSSL_free(der);
    return out;
}

// read_key_file on an inline key: openvpn reads the text with its ending NUL. A header line,
// then hex digits and blanks up to 256 bytes of keys (anything after them is passed over), then
// a footer line; a line of the keys that begins with '-' is taken for the footer. openvpn then
// takes two keys of 128 bytes.
Read staticKey(std::string_view text)
{
    enum class State { Head, AfterHead, Data, Complete, Foot, Done } state = State::Head;
    int line = 1, column = 0, digits = 0, bytes = 0;
    size_t matched = 0;
    Read r;
    for (size_t i = 0; i <= text.size(); ++i) {
        const auto c = static_cast<unsigned char>(i < text.size() ? text[i] : '\0');
        if (c == '\n') {
            column = 0;
            matched = 0;
            ++line;
            continue;
        }
        if (column == 0) {
            if (state == State::AfterHead)
                state = State::Data;
            if ((state == State::Data || state == State::Complete) && c == '-')
                state = State::Foot;
        }
        const std::string_view marker = state == State::Head ? kStaticHead : kStaticFoot;
        if ((state == State::Head || state == State::Foot) && size_t(column) < marker.size() &&
            c == static_cast<unsigned char>(marker[size_t(column)]) && ++matched == marker.size())
            state = state == State::Head ? State::AfterHead : State::Done;
        if (state == State::Data) {
            if (hexDigit(c)) {
                if (++digits % 2 == 0 && ++bytes == kStaticKeys * kStaticKeyBytes)
                    state = State::Complete;
            } else if (i == text.size()) {
                // The text ends inside the keys: openvpn stops on its ending NUL.
                r.fault = fault("static-key-cut", QStringLiteral("the static key is cut short"));
                return r;
            } else if (!blank(c)) {
                r.fault = fault("static-key-not-hex",
                                QStringLiteral("a character that is no hex digit on line %1 of the static key").arg(line),
                                {QString::number(line)});
                return r;
            }
        }
        ++column;
    }
    // crypto_read_openvpn_key takes two keys, whatever the key direction.
    const int keys = bytes / kStaticKeyBytes;
    if (keys == 0)
        r.fault = state == State::Head ? nothingOf(text, "static-key", "static-key-none", QStringLiteral("no static key"))
                                       : fault("static-key-none", QStringLiteral("no static key material"));
    else if (state != State::Done)
        r.fault = fault("static-key-cut", QStringLiteral("the static key is cut short"));
    else if (keys < kStaticKeys)
        r.fault = fault("static-key-short", QStringLiteral("%1 of the %2 keys of a static key").arg(keys).arg(kStaticKeys),
                        {QString::number(keys)});
    return r;
}

// crypto_pem_decode: the first PEM block, of the client key's name, within the buffer.
Read tlsCryptV2(std::string_view text)
{
    Read r;
    const Bio in = memory(text);
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long size = 0;
    const bool read = in && PEM_read_bio(in.get(), &name, &header, &data, &size) == 1;
    const bool named = read && std::string_view(name) == kTlsCryptV2Client;
    if (!named)
        r.fault = nothingOf(text, "tls-crypt-v2-key", "tls-crypt-v2-none", QStringLiteral("no tls-crypt-v2 client key"));
    else if (size < kTlsCryptV2KeyBytes || size > kTlsCryptV2Most)
        r.fault = fault("tls-crypt-v2-size", QStringLiteral("a tls-crypt-v2 client key of %1 bytes").arg(size),
                        {QString::number(size)});
    if (data)
        OPENSSL_cleanse(data, size_t(size));
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return r;
}

// None of the kind `expected` where one was needed: a block of one OpenSSL cannot read, none
// at all, or one of another kind.
Fault noneOf(std::string_view text, const char* expected)
{
    const bool certificate = std::string_view(expected) == "certificate";
    const QLatin1String suffix(certificate ? "CERTIFICATE" : "PRIVATE KEY");
    for (const QString& name : pemNames(text))
        if (name.endsWith(suffix))
            return certificate ? fault("certificate-damaged", QStringLiteral("a certificate in it cannot be read"))
                               : fault("private-key-damaged", QStringLiteral("its private key cannot be read"));
    return certificate ? nothingOf(text, expected, "certificate-none", QStringLiteral("no certificate"))
                       : nothingOf(text, expected, "private-key-none", QStringLiteral("no private key"));
}

// tls_ctx_add_extra_certs: certificates up to the end of the text, the first needed unless
// `optional`; past the first, only the end of PEM blocks ends the list.
bool moreCertificates(BIO* in, bool optional)
{
    for (;;) {
        Cert cert(PEM_read_bio_X509(in, nullptr, noPassword, nullptr), X509_free);
        if (!cert) {
            const bool end = optional && ERR_GET_REASON(ERR_peek_error()) == PEM_R_NO_START_LINE;
            ERR_clear_error();
            return end;
        }
        optional = true;
    }
}

Read certificates(std::string_view option, std::string_view text)
{
    Read r;
    const Bio in = memory(text);
    if (option == "ca") {
        // tls_ctx_load_ca: every entry read together, one certificate at least.
        STACK_OF(X509_INFO)* infos = in ? PEM_X509_INFO_read_bio(in.get(), nullptr, noPassword, nullptr) : nullptr;
        int certs = 0;
        for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i)
            certs += sk_X509_INFO_value(infos, i)->x509 != nullptr;
        sk_X509_INFO_pop_free(infos, X509_INFO_free);
        if (!certs)
            r.fault = noneOf(text, "certificate");
    } else if (option == "extra-certs") {
        if (!in || !moreCertificates(in.get(), false))
            r.fault = noneOf(text, "certificate");
    } else {
        // tls_ctx_load_cert_file: her certificate, one OpenSSL can use, then its chain.
        Cert cert(in ? PEM_read_bio_X509(in.get(), nullptr, noPassword, nullptr) : nullptr, X509_free);
        if (!cert || !X509_get0_pubkey(cert.get()) || !moreCertificates(in.get(), true))
            r.fault = noneOf(text, "certificate");
        else
            r.publicKey = publicOf(X509_get0_pubkey(cert.get()));
    }
    ERR_clear_error();
    return r;
}

// tls_ctx_load_priv_file: the first private key OpenSSL reads; one under a password is read
// by openvpn once it has asked for the password.
Read privateKey(std::string_view text)
{
    Read r;
    const Bio in = memory(text);
    bool asked = false;
    Key key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, noPassword, &asked) : nullptr, EVP_PKEY_free);
    if (key)
        r.publicKey = publicOf(key.get());
    else if (!asked)
        r.fault = noneOf(text, "private-key");
    ERR_clear_error();
    return r;
}

// backend_tls_ctx_reload_crl: PEM CRLs read one after another, up to the end of the PEM blocks
// once one is read. openvpn only warns where a read fails otherwise and goes on with what it has
// read: with none, every certificate check then fails for want of a CRL; with some, the lists
// after the damage are lost. The store takes any CRL it is given (the same one twice too), so
// only the read decides.
Read revocationLists(std::string_view text)
{
    Read r;
    const Bio in = memory(text);
    for (int read = 0; in; ++read) {
        X509_CRL* crl = PEM_read_bio_X509_CRL(in.get(), nullptr, noPassword, nullptr);
        if (crl) {
            X509_CRL_free(crl);
            continue;
        }
        const bool end = ERR_GET_REASON(ERR_peek_error()) == PEM_R_NO_START_LINE;
        if (end && read > 0)
            break;
        if (end)
            r.fault = nothingOf(text, "crl", "crl-none", QStringLiteral("no CRL"));
        else
            r.fault = fault("crl-damaged",
                            read == 0 ? QStringLiteral("its CRL cannot be read")
                                      : QStringLiteral("what follows its CRL number %1 cannot be read").arg(read),
                            {QString::number(read)});
        break;
    }
    ERR_clear_error();
    return r;
}

// A CRL's time in UTC, as the client shows it.
QString utc(const ASN1_TIME* t)
{
    struct tm tm = {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1)
        return {};
    const QDateTime at(QDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday), QTime(tm.tm_hour, tm.tm_min, tm.tm_sec),
                       Qt::UTC);
    return at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString nameOf(const X509_NAME* name)
{
    const Bio out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_RFC2253) < 0)
        return {};
    char* data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QString::fromUtf8(data, qsizetype(size));
}

// The errors of OpenSSL's CRL check that openvpn's verify callback fails the handshake on: all
// but the want of a list, which it only warns of.
bool failsOnList(int error)
{
    switch (error) {
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_NOT_YET_VALID:
    case X509_V_ERR_CRL_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_UNABLE_TO_GET_CRL_ISSUER:
    case X509_V_ERR_KEYUSAGE_NO_CRL_SIGN:
    case X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION:
    case X509_V_ERR_DIFFERENT_CRL_SCOPE:
    case X509_V_ERR_CRL_PATH_VALIDATION_ERROR:
        return true;
    default:
        return false;
    }
}

// Every error of the verification goes on (its other causes are not the lists'); the first the
// lists cause is kept, by the list OpenSSL picked.
int noteListFault(int ok, X509_STORE_CTX* ctx)
{
    auto* found = static_cast<std::optional<Fault>*>(X509_STORE_CTX_get_app_data(ctx));
    const int error = X509_STORE_CTX_get_error(ctx);
    if (ok || *found || !failsOnList(error))
        return 1;
    const X509_CRL* crl = X509_STORE_CTX_get0_current_crl(ctx);
    const QString said = QString::fromLatin1(X509_verify_cert_error_string(error));
    if (error == X509_V_ERR_CRL_HAS_EXPIRED && crl)
        *found = fault("crl-expired", QStringLiteral("its CRL expired at %1").arg(utc(X509_CRL_get0_nextUpdate(crl))),
                       {utc(X509_CRL_get0_nextUpdate(crl))});
    else if (error == X509_V_ERR_CRL_NOT_YET_VALID && crl)
        *found = fault("crl-not-yet-valid",
                       QStringLiteral("its CRL is valid only from %1").arg(utc(X509_CRL_get0_lastUpdate(crl))),
                       {utc(X509_CRL_get0_lastUpdate(crl))});
    else if ((error == X509_V_ERR_CRL_SIGNATURE_FAILURE || error == X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE) && crl)
        *found = fault("crl-signature",
                       QStringLiteral("its CRL of %1 is not signed by that CA's key").arg(nameOf(X509_CRL_get_issuer(crl))),
                       {nameOf(X509_CRL_get_issuer(crl))});
    else
        *found = fault("crl-refused", QStringLiteral("OpenSSL refuses its CRL: %1").arg(said), {said});
    return 1;
}

} // namespace

std::optional<Fault> judgeRevocation(std::string_view ca, std::string_view crl, const QDateTime& now)
{
    ERR_clear_error();
    using Store = std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)>;
    using Context = std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)>;
    const Store store(X509_STORE_new(), X509_STORE_free);
    const Bio caIn = memory(ca), crlIn = memory(crl);
    if (!store || !caIn || !crlIn)
        return std::nullopt;
    // Her CAs as tls_ctx_load_ca adds them; the CRLs her ca file may hold are dropped by
    // openvpn's reload of her lists.
    STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(caIn.get(), nullptr, noPassword, nullptr);
    std::vector<X509*> anchors;
    for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
        X509* cert = sk_X509_INFO_value(infos, i)->x509;
        if (!cert)
            continue;
        X509_STORE_add_cert(store.get(), cert);
        if (X509_self_signed(cert, 0) == 1)
            anchors.push_back(cert);
    }
    // Her lists as backend_tls_ctx_reload_crl reads them.
    int lists = 0;
    while (X509_CRL* list = PEM_read_bio_X509_CRL(crlIn.get(), nullptr, noPassword, nullptr)) {
        lists += X509_STORE_add_crl(store.get(), list) == 1;
        X509_CRL_free(list);
    }
    std::optional<Fault> first;
    bool allFail = lists > 0 && !anchors.empty();
    // A server's chain ends at one of her CAs that issued itself, and with CRL_CHECK_ALL that
    // CA's list is looked up for the CA too: a fault it meets there every chain to it meets.
    for (X509* anchor : anchors) {
        if (!allFail)
            break;
        const Context ctx(X509_STORE_CTX_new(), X509_STORE_CTX_free);
        std::optional<Fault> found;
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), anchor, nullptr) != 1) {
            allFail = false;
            break;
        }
        X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        X509_STORE_CTX_set_time(ctx.get(), 0, time_t(now.toSecsSinceEpoch()));
        X509_STORE_CTX_set_app_data(ctx.get(), &found);
        X509_STORE_CTX_set_verify_cb(ctx.get(), noteListFault);
        X509_verify_cert(ctx.get());
        if (!found)
            allFail = false;
        else if (!first)
            first = std::move(found);
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
    return allFail ? first : std::nullopt;
}

Read judgeContainer(QByteArrayView der)
{
    using K = tserv::ContainerVerdict::Kind;
    Read r;
    const auto v = tserv::verdictWithoutPassword(der);
    if (!v)
        return r;
    switch (v->kind) {
    case K::Empty:
        r.fault = fault("empty", QStringLiteral("it is empty"));
        break;
    case K::Cut:
        r.fault = fault("container-cut", QStringLiteral("the key container is cut short after %1 bytes").arg(v->args.value(0)),
                        v->args);
        break;
    case K::Iterations:
        r.fault = fault("container-iterations",
                        QStringLiteral("the key container asks for %1 iterations, more than %2")
                            .arg(v->args.value(0))
                            .arg(tserv::kContainerIterationsMost),
                        {v->args.value(0), QString::number(tserv::kContainerIterationsMost)});
        break;
    case K::Scrypt:
        r.fault = fault("container-scrypt", QStringLiteral("the key container asks for scrypt beyond this system's bound"),
                        v->args);
        break;
    case K::Damaged:
        r.fault = fault("container-damaged", QStringLiteral("the key container is damaged"));
        break;
    case K::Unsupported:
        r.fault = fault("container-unsupported",
                        QStringLiteral("the key container is encrypted with %1, which her agent does not have").arg(v->algorithm),
                        {v->algorithm});
        break;
    case K::KeyKind:
        r.fault = fault("container-key-kind", QStringLiteral("the key container's certificate is of a %1 key").arg(v->algorithm),
                        {v->algorithm});
        break;
    default: {
        // No container: of another kind when it holds one (a PEM certificate or key named by
        // mistake).
        const std::string_view bytes(der.data(), size_t(der.size()));
        r.fault = nothingOf(bytes, "pkcs12", "container-not-pkcs12", QStringLiteral("no PKCS#12 key container"));
        break;
    }
    }
    return r;
}

void readCredentials(std::string_view bytes, bool inlined, Credentials& out)
{
    if (bytes.empty()) {
        out.fault = fault("empty", QStringLiteral("it is empty"));
        return;
    }
    // A file's line as fgets reads it into the buffer (up to its size less one, through the
    // line end), its line ends then taken off; a block's up to its "\n" (buf_parse), as it is.
    const size_t most = size_t(kUserPassBytes - 1);
    size_t at = 0;
    const auto line = [&] {
        const size_t eol = bytes.find('\n', at);
        const size_t whole = eol == std::string_view::npos ? bytes.size() - at : eol + 1 - at;
        const std::string_view read = bytes.substr(at, inlined ? whole : std::min(whole, most));
        at += read.size();
        return read;
    };
    const auto kept = [inlined](std::string_view s) {
        while (!s.empty() && (s.back() == '\n' || (!inlined && s.back() == '\r')))
            s.remove_suffix(1);
        return QByteArray(s.data(), qsizetype(s.size()));
    };
    // What openvpn leaves unread of the line it has read a part of; its line end is no loss.
    const auto cut = [&](std::string_view read) {
        if (inlined)
            return kept(read).size() > qsizetype(most);
        const std::string_view rest = bytes.substr(at, bytes.find('\n', at) - std::min(at, bytes.size()));
        return read.back() != '\n' && rest.find_first_not_of('\r') != std::string_view::npos;
    };
    const std::string_view name = line();
    // A file's name line not read whole leaves the rest of it for the password, and the
    // password unread: its line end too is a loss.
    if (inlined ? cut(name) : (name.back() != '\n' && at < bytes.size())) {
        const QString longest = QString::number(inlined ? most : most - 1);
        out.fault = fault("user-name-long", QStringLiteral("its user name is longer than the %1 bytes openvpn reads").arg(longest),
                          {longest});
        return;
    }
    out.name = kept(name);
    if (out.name.isEmpty()) {
        out.fault = fault("user-name-none", QStringLiteral("its first line holds no user name"));
        return;
    }
    if (at == bytes.size())
        return;
    const std::string_view password = line();
    if (cut(password)) {
        const QString longest = QString::number(most);
        out.fault = fault("password-long", QStringLiteral("its password is longer than the %1 bytes openvpn reads").arg(longest),
                          {longest});
        return;
    }
    out.password = kept(password);
}

bool userNameAlone(std::string_view bytes, bool inlined)
{
    Credentials read;
    readCredentials(bytes, inlined, read);
    return !read.fault && read.password.isEmpty();
}

reports::Report refusal(const QString& option, const QString& file, const Fault& fault, int line)
{
    return {reports::kRefusedFileContent, QStringList{option, file, fault.cause} + fault.args, line};
}

bool judged(std::string_view option)
{
    for (std::string_view o : {"tls-auth", "tls-crypt", "secret", "tls-crypt-v2", "ca", "cert", "extra-certs", "key", "pkcs12",
                               "crl-verify", "auth-user-pass"})
        if (option == o)
            return true;
    return false;
}

Read judge(std::string_view option, std::string_view bytes)
{
    ERR_clear_error();
    // A blank is a name openvpn sends as it stands.
    if (option == "auth-user-pass") {
        Credentials c;
        readCredentials(bytes, true, c);
        return {std::move(c.fault), {}};
    }
    if (onlyBlanks(bytes)) {
        Read r;
        r.fault = fault("empty", QStringLiteral("it is empty"));
        return r;
    }
    if (option == "tls-auth" || option == "tls-crypt" || option == "secret")
        return staticKey(bytes);
    if (option == "tls-crypt-v2")
        return tlsCryptV2(bytes);
    if (option == "key")
        return privateKey(bytes);
    if (option == "ca" || option == "cert" || option == "extra-certs")
        return certificates(option, bytes);
    if (option == "crl-verify")
        return revocationLists(bytes);
    if (option == "pkcs12") {
        // Her block's text holds no container at all when nothing of it is base64.
        QByteArray der = tserv::containerOfBlock(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
        Read r = der.isEmpty() ? Read{fault("container-not-pkcs12", QStringLiteral("no PKCS#12 key container")), {}}
                               : judgeContainer(der);
        OPENSSL_cleanse(der.data(), size_t(der.size()));
        // A PEM text pasted in her block is named by what it holds.
        if (r.fault && r.fault->cause == QLatin1String("container-not-pkcs12"))
            r.fault = nothingOf(bytes, "pkcs12", "container-not-pkcs12", r.fault->why);
        return r;
    }
    return {};
}

bool sameKey(const QByteArray& certificate, const QByteArray& key)
{
    const auto decode = [](const QByteArray& der) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
        return Key(d2i_PUBKEY(nullptr, &p, long(der.size())), EVP_PKEY_free);
    };
    const Key a = decode(certificate), b = decode(key);
    const bool same = a && b && EVP_PKEY_eq(a.get(), b.get()) == 1;
    ERR_clear_error();
    return same;
}

} // namespace filecontent
