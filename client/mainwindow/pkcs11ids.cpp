/*
 * Runs the VPN program to list the certificates of a PKCS#11 module and turns the text into
 * entries. listPkcs11Ids collects the complete output first and then hands it to parsePkcs11Ids,
 * which reads it line by line and keeps the entries that match the token filter.
 * describeCertificate stands apart and shortens a subject to a label.
 */
#include "pkcs11ids.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

namespace {

QString valueAfterColon(const QString& line)
{
    // Only the first colon splits, so "DN: CN=a:b" gives "CN=a:b". Without a colon indexOf gives
    // -1, and mid(0) returns the whole line.
    return line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed();
}

} // namespace

QList<Pkcs11IdEntry> parsePkcs11Ids(const QString& output, const QString& tokenFilter)
{
    // Token serials come blank-padded from the key selection dialog; the listing escapes blanks.
    const QString filter = tokenFilter.trimmed();
    // Holds every entry begun so far; only the last one is still being filled.
    QList<Pkcs11IdEntry> working;
    QList<Pkcs11IdEntry> result;
    for (QString line : output.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.contains(QLatin1String("Certificate"))) {
            working.append(Pkcs11IdEntry{});
        } else if (working.isEmpty()) {
            // Lines ahead of the first "Certificate" are skipped, as last() must not be called on
            // an empty list.
            continue;
        } else if (line.contains(QLatin1String("DN:"))) {
            working.last().certificate = valueAfterColon(line);
        } else if (line.contains(QLatin1String("Serial:"))) {
            working.last().serial = valueAfterColon(line);
        } else if (line.contains(QLatin1String("Serialized id:"))) {
            working.last().serializedId = valueAfterColon(line);
            // The entry is copied here, so its DN and serial must come before its serialized id to
            // reach the result. An empty filter matches every id.
            if (working.last().serializedId.contains(filter))
                result.append(working.last());
        }
    }
    return result;
}

QString describeCertificate(const QString& subject)
{
    QString name, number;
    // "CN=Ann, serialNumber=42, O=X" becomes "Ann (42)". If a part is repeated, the last one wins.
    for (const QString& part : subject.split(QStringLiteral(", "))) {
        if (part.startsWith(QLatin1String("CN=")))
            name = part.mid(3);
        else if (part.startsWith(QLatin1String("serialNumber=")))
            number = part.mid(13);
    }
    // A subject without a common name is shown whole; no empty brackets without a number.
    if (name.isEmpty())
        name = subject;
    return number.isEmpty() ? name : name + QStringLiteral(" (") + number + QLatin1Char(')');
}

QList<Pkcs11IdEntry> listPkcs11Ids(const QString& program, const QString& module, const QString& tokenFilter)
{
    QProcess process;
    // Error output is merged in too; the parser ignores lines without its keywords.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(QFileInfo(program).absolutePath());
    process.start(program, {QStringLiteral("--show-pkcs11-ids"), module}, QIODevice::ReadOnly);
    if (!process.waitForStarted(30000))
        return {};
    QByteArray output;
    // Waits without a time limit until the program closes its output or ends.
    while (process.waitForReadyRead(-1))
        output += process.readAll();
    process.waitForFinished(30000);
    output += process.readAll();
    return parsePkcs11Ids(QString::fromUtf8(output), tokenFilter);
}
