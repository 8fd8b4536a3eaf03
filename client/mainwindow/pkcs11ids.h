#pragma once
// The certificates on tokens as the VPN program lists them (--show-pkcs11-ids), with the
// serialized ids that the pkcs11-id option expects.
#include <QList>
#include <QString>

struct Pkcs11IdEntry {
    QString certificate;  // subject, from the "DN:" line
    QString serial;       // from the "Serial:" line
    QString serializedId; // from the "Serialized id:" line
};

// Entries of a listing whose serialized id contains `tokenFilter`, in listing order. Lines
// may end in "\n" or "\r\n".
QList<Pkcs11IdEntry> parsePkcs11Ids(const QString& output, const QString& tokenFilter);

// "name (number)" from a subject "CN=name, serialNumber=number, ..."; either part may be empty.
QString describeCertificate(const QString& subject);

// Runs `program --show-pkcs11-ids module` and parses its listing; empty when the program
// cannot be started.
QList<Pkcs11IdEntry> listPkcs11Ids(const QString& program, const QString& module, const QString& tokenFilter);
