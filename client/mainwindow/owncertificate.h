#pragma once
// The last day of the certificate a configuration connects with, for telling the user when it
// expired: from its "cert" (a file or inline PEM) or from its PKCS#12 container, opened with the
// container's password. A token's certificate, or one that cannot be read, gives no date.
#include <QDate>
#include <QString>

namespace owncertificate {

QDate lastDay(const QString& configPath, const QString& containerPassword);

} // namespace owncertificate
