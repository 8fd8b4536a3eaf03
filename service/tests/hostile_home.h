#pragma once
// Her home as her account names it, where her token agent's p11-kit reads her configuration
// (the agent's HOME is her account's): her profile names a module of her own, a copy of the
// hostile one whose file's name tells what it does (see hostile_module.c).
#include "service_users.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

namespace svcusers {

// p11-kit's proxy: a configuration naming it reaches the system's modules and hers.
inline const QString kP11KitProxy = QStringLiteral("/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so");

// Her home made anew, with her profile naming her copy of the hostile module as `moduleName`,
// and `files` copied in; all of it hers, her home hers alone. Its path; the caller removes it.
inline QString hostileHome(const User& her, const QString& moduleName, const QStringList& files)
{
    const struct passwd* pw = ::getpwuid(her.uid);
    const QString herHome = pw ? QString::fromLocal8Bit(pw->pw_dir) : QString();
    EXPECT_FALSE(herHome.isEmpty());
    if (herHome.isEmpty())
        return {};
    QDir(herHome).removeRecursively();
    EXPECT_TRUE(QDir().mkpath(herHome + QStringLiteral("/.config/pkcs11/modules")));
    const QString module = herHome + QLatin1Char('/') + moduleName;
    EXPECT_TRUE(QFile::copy(QStringLiteral(ORVANE_HOSTILE_MODULE), module));
    QFile profile(herHome + QStringLiteral("/.config/pkcs11/modules/her.module"));
    EXPECT_TRUE(profile.open(QIODevice::WriteOnly));
    profile.write("module: " + QFile::encodeName(module) + "\n");
    profile.close();
    for (const QString& f : files) {
        const QString target = herHome + QLatin1Char('/') + QFileInfo(f).fileName();
        EXPECT_TRUE(QFile::copy(f, target)) << f.toStdString();
    }
    QProcess::execute(QStringLiteral("chown"), {"-R", QStringLiteral("%1:%2").arg(her.uid).arg(her.gid), herHome});
    ::chmod(QFile::encodeName(herHome).constData(), 0700);
    ::chmod(QFile::encodeName(module).constData(), 0755);
    return herHome;
}

} // namespace svcusers
