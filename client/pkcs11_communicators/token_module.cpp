#include "token_module.h"

#include "orxsettings.h"
#include "pkcs11_module_path.h"

#include <QCoreApplication>
#include <QFile>

std::string clientTokenModulePath(const ORXSettings& settings)
{
    QString configured = settings.values().value(kTokenModuleSetting).toString().trimmed();
    if (configured.isEmpty())
        configured = settings.values().value(kLegacyTokenModuleSetting).toString().trimmed();
    return orvane::pkcs11::tokenModulePath(QFile::encodeName(configured).toStdString());
}

QString tokenFailureText(const std::string& error, const std::string& modulePath)
{
    const QString text = error.empty()
                             ? QCoreApplication::translate("TokenTranslations", "The token cannot be used")
                             : QCoreApplication::translate("TokenTranslations", error.c_str());
    return QCoreApplication::translate("TokenTranslations", "%1 (PKCS#11 module: %2)")
        .arg(text, QFile::decodeName(modulePath.c_str()));
}
