#include "config_check.h"

#include "append_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <sys/stat.h>

namespace {

// Options that run programs, load code, or read or write files outside the user's reach.
const QSet<QString>& refusedOptions()
{
    static const QSet<QString> set{
        "plugin", "up", "down", "route-up", "route-pre-down", "ipchange", "tls-verify", "client-connect",
        "client-disconnect", "learn-address", "auth-user-pass-verify", "tls-export-cert", "script-security",
        "iproute", "engine", "providers", "daemon", "log", "log-append", "status", "writepid", "cd", "chroot",
        "config", "replay-persist", "ifconfig-pool-persist", "tmp-dir", "management", "management-client-user",
        "management-client-group", "dev-node", "auth-gen-token-secret", "tls-crypt-v2-verify", "capath", "askpass",
        "client-config-dir", "ccd-exclusive"};
    return set;
}

// Options whose first argument names a file that is put inline.
const QSet<QString>& fileOptions()
{
    static const QSet<QString> set{"ca", "cert", "key", "extra-certs", "dh", "tls-auth", "tls-crypt", "tls-crypt-v2",
                                   "secret", "pkcs12", "auth-user-pass", "crl-verify"};
    return set;
}

// Splits one configuration line into words as openvpn does: blanks separate, double and
// single quotes group, a backslash escapes the next character outside single quotes.
QStringList words(const QString& line)
{
    QStringList out;
    QString cur;
    bool have = false;
    QChar quote;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quote.isNull() && (c == QLatin1Char('#') || c == QLatin1Char(';')) && !have)
            break;
        if (c == QLatin1Char('\\') && quote != QLatin1Char('\'') && i + 1 < line.size()) {
            cur += line[++i];
            have = true;
        } else if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                cur += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            have = true;
        } else if (c.isSpace()) {
            if (have)
                out << cur;
            cur.clear();
            have = false;
        } else {
            cur += c;
            have = true;
        }
    }
    if (have)
        out << cur;
    return out;
}

bool moduleAllowed(const QString& module)
{
    if (!QDir::isAbsolutePath(module) || QDir::cleanPath(module) != module)
        return false;
    bool inFolder = false;
    for (const QString& folder : allowedModuleFolders())
        inFolder = inFolder || module.startsWith(folder + QLatin1Char('/'));
    if (!inFolder)
        return false;
    // Root's file in a folder of root's, reached without links, writable by no one else.
    const auto facts = inspectFile(module);
    return facts && facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared;
}

} // namespace

QStringList allowedModuleFolders()
{
    return {QStringLiteral("/usr/lib")};
}

ConfigCheck checkConfiguration(const QString& path, uid_t caller)
{
    ConfigCheck r;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto facts = inspectFile(absolute);
    if (!facts) {
        r.error = QStringLiteral("Configuration refused: %1 is not a regular file reached without symbolic links").arg(path);
        return r;
    }
    if (facts->fileOwner == 0 && facts->folderOwner == 0 && !facts->shared) {
        r.trusted = true;
        return r;
    }
    const uid_t owner = facts->fileOwner;
    if (caller != 0 && caller != owner) {
        r.error = QStringLiteral("Configuration refused: %1 belongs to another user").arg(path);
        return r;
    }
    QString why;
    const auto text = readClientFile(absolute, owner, &why);
    if (!text) {
        r.error = QStringLiteral("Configuration refused: ") + why;
        return r;
    }
    const QDir base = QFileInfo(absolute).dir();
    auto refuse = [&](const QString& reason) {
        r.error = QStringLiteral("Configuration refused: ") + reason;
        r.text.clear();
        return r;
    };

    QString inlineTag; // inside <tag> ... </tag>
    for (const QString& raw : QString::fromUtf8(*text).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!inlineTag.isEmpty()) {
            if (line == QStringLiteral("</%1>").arg(inlineTag))
                inlineTag.clear();
            r.text += raw.toUtf8() + '\n';
            continue;
        }
        if (line.startsWith(QLatin1Char('<')) && line.endsWith(QLatin1Char('>'))) {
            const QString tag = line.mid(1, line.size() - 2);
            if (tag.startsWith(QLatin1Char('/')) || tag == QLatin1String("connection")) {
                r.text += raw.toUtf8() + '\n'; // connection blocks hold options: keep checking
                continue;
            }
            if (refusedOptions().contains(tag))
                return refuse(QStringLiteral("the option \"%1\" is not allowed in a user's configuration").arg(tag));
            inlineTag = tag;
            r.text += raw.toUtf8() + '\n';
            continue;
        }
        QStringList w = words(line);
        if (w.isEmpty()) {
            r.text += raw.toUtf8() + '\n';
            continue;
        }
        QString option = w[0];
        if (option.startsWith(QLatin1String("--")))
            option = option.mid(2);
        if (refusedOptions().contains(option))
            return refuse(QStringLiteral("the option \"%1\" is not allowed in a user's configuration").arg(option));
        if (option == QLatin1String("pkcs11-providers")) {
            for (int i = 1; i < w.size(); ++i)
                if (!moduleAllowed(w[i]))
                    return refuse(QStringLiteral("the PKCS#11 module %1 is not one of the system's modules under %2")
                                      .arg(w[i], allowedModuleFolders().join(QLatin1String(", "))));
            r.text += raw.toUtf8() + '\n';
            continue;
        }
        if (option == QLatin1String("http-proxy") && w.size() > 3 && w[3] != QLatin1String("stdin") &&
            !w[3].startsWith(QLatin1String("auto")))
            return refuse(QStringLiteral("the HTTP proxy's credentials are asked for, not read from a file"));
        if (option == QLatin1String("crl-verify") && w.size() > 2)
            return refuse(QStringLiteral("a folder of revocation lists cannot be checked"));
        QString fileArg;
        if (fileOptions().contains(option) && w.size() > 1 && w[1] != QLatin1String("[inline]"))
            fileArg = w[1];
        if (fileArg.isEmpty()) {
            r.text += raw.toUtf8() + '\n';
            continue;
        }
        const auto content = readClientFile(QDir::cleanPath(base.absoluteFilePath(fileArg)), owner, &why);
        if (!content)
            return refuse(why);
        // The option stays, naming its inline copy; a key direction moves to its own option.
        r.text += option.toUtf8() + " [inline]\n";
        if ((option == QLatin1String("tls-auth") || option == QLatin1String("secret")) && w.size() > 2)
            r.text += "key-direction " + w[2].toUtf8() + '\n';
        const QByteArray body = option == QLatin1String("pkcs12") ? content->toBase64() : *content;
        r.text += '<' + option.toUtf8() + ">\n" + body + (body.endsWith('\n') ? "" : "\n") + "</" + option.toUtf8() +
                  ">\n";
    }
    return r;
}
