#include "token_module.h"

#include "orxsettings.h"
#include "pkcs11_module_path.h"

#include <QFile>

std::string clientTokenModulePath(const ORXSettings& settings)
{
    const QString configured = settings.values().value(kTokenModuleSetting).toString().trimmed();
    return orvane::pkcs11::tokenModulePath(QFile::encodeName(configured).toStdString());
}
