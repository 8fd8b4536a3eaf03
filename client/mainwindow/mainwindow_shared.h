#pragma once
// What the files of the main window share: the settings lookup, the token module, the text
// of an unreadable configuration and the option length limits.
#include "mainwindow.h"
#include "orxappsettings.h"
#include "ovpnoptions.h"
#include "token_module.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QVariant>

namespace mainwindowdetail {

inline const QString kTitle = QStringLiteral("Orvane-VPN Client");
constexpr int kMaxOptionChars = 1024;
constexpr int kMaxProtoChars = 11;

inline QVariant setting(const QString& name, const QVariant& fallback = QVariant())
{
    return ORXAppSettings::instance()->values().value(name, fallback);
}

// The token layer's module: the configurations name the module the dialogs talk to.
inline QString pkcs11ModulePath()
{
    return QFile::decodeName(clientTokenModulePath(*ORXAppSettings::instance()).c_str());
}

// The configuration path when a rejected file or option must stop the caller.
inline QString optionError(const QString& path, const ovpn::ParsedConfig& parsed)
{
    return QObject::tr("The configuration file %1 cannot be read: %2").arg(QDir::toNativeSeparators(path), parsed.error);
}

} // namespace mainwindowdetail

template <class T>
T MainWindow::waitReply(QRemoteObjectPendingReply<T> reply, T fallback, int ms, bool* arrived)
{
    const bool finished = reply.waitForFinished(ms);
    const bool ok = finished && reply.error() == QRemoteObjectPendingCall::NoError &&
                    reply.QRemoteObjectPendingCall::returnValue().template canConvert<T>();
    if (arrived)
        *arrived = ok;
    return ok ? reply.returnValue() : fallback;
}
