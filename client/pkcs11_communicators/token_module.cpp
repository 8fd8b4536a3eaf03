#include "token_module.h"

#include "orxsettings.h"
#include "pkcs11_module_path.h"

#include <QFile>

std::string clientTokenModulePath(const ORXSettings& settings)
{
    QString configured = settings.values().value(kTokenModuleSetting).toString().trimmed();
    if (configured.isEmpty())
        configured = settings.values().value(kLegacyTokenModuleSetting).toString().trimmed();
    return orvane::pkcs11::tokenModulePath(QFile::encodeName(configured).toStdString());
}
