#include "correctness_check.h"


#include "append_file.h"
#include "as_user.h"

#include "service_paths.h"

#include <QDebug>
#include <QFile>
#include <QMutex>
#include <cstdlib>
#include <dlfcn.h>

namespace {
QMutex g_lock;
SelfTestFunction g_override = nullptr;

// The module stays loaded for the rest of the process once found: the engine keeps state
// that OpenSSL may refer to.
SelfTestFunction engineSelfTest(QString* error)
{
    QMutexLocker guard(&g_lock);
    if (g_override)
        return g_override;
    static QString loadedPath;
    static SelfTestFunction loaded = nullptr;
    const QString path = servicepaths::enginePath();
    if (loaded && loadedPath == path)
        return loaded;
    void* module = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        *error = QString::fromLocal8Bit(::dlerror());
        return nullptr;
    }
    auto fn = reinterpret_cast<SelfTestFunction>(::dlsym(module, "crypto_self_test_buff"));
    if (!fn) {
        *error = QStringLiteral("%1 has no crypto_self_test_buff").arg(path);
        return nullptr;
    }
    loaded = fn;
    loadedPath = path;
    return fn;
}
} // namespace

void setSelfTestFunction(SelfTestFunction fn)
{
    QMutexLocker guard(&g_lock);
    g_override = fn;
}

int runSelfTest(QByteArray* report)
{
    // Work still queued when the service stops is dropped, not run.
    if (userWorkStopped())
        return kCheckEngineUnavailable;
    QString error;
    const SelfTestFunction selfTest = engineSelfTest(&error);
    if (!selfTest) {
        // A check that cannot run must not pass: say why in the file the user will read.
        const QString line = QStringLiteral("Correctness check could not load the engine: %1\n").arg(error);
        qCritical().noquote() << line.trimmed();
        *report = line.toUtf8();
        return kCheckEngineUnavailable;
    }
    char* text = nullptr;
    int length = 0;
    const int result = selfTest(&text, &length);
    *report = text && length > 0 ? QByteArray(text, length) : QByteArray();
    std::free(text);
    return result;
}

int runCorrectnessCheck(const QString& path)
{
    QFile file;
    if (!openForAppend(file, path)) {
        qCritical() << QStringLiteral("Failed to open %1 file").arg(path);
        return kCheckFileNotOpened;
    }
    QByteArray report;
    const int result = runSelfTest(&report);
    file.write(report);
    file.close();
    return result;
}
