#include "correctness_check.h"

#include <unistd.h>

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

int runCorrectnessCheck(const QString& path)
{
    return runCorrectnessCheck(path, ::geteuid());
}

namespace {

// Runs the self-test, its report appended to `file` when it is open.
int runInto(QFile& file)
{
    QString error;
    const SelfTestFunction selfTest = engineSelfTest(&error);
    if (!selfTest) {
        // A check that cannot run must not pass: say why in the file the user will read.
        const QString line = QStringLiteral("Correctness check could not load the engine: %1\n").arg(error);
        qCritical().noquote() << line.trimmed();
        if (file.isOpen()) {
            file.write(line.toUtf8());
            file.flush();
        }
        return kCheckEngineUnavailable;
    }
    char* report = nullptr;
    int length = 0;
    const int result = selfTest(&report, &length);
    if (file.isOpen()) {
        if (report && length > 0)
            file.write(report, length);
        file.flush();
        file.close();
    }
    std::free(report);
    return result;
}

} // namespace

int runCorrectnessCheck(const QString& path, uid_t owner)
{
    return runCorrectnessCheck(path, owner, nullptr);
}

int runCorrectnessCheck(const QString& path, uid_t owner, int* logError)
{
    // Work still queued when the service stops is dropped, not run.
    if (userWorkStopped())
        return kCheckEngineUnavailable;
    QFile file;
    int error = 0;
    if (!openForAppend(file, path, owner, &error)) {
        qCritical() << QStringLiteral("Failed to open %1 file").arg(path);
        if (!logError || !isStorageError(error))
            return kCheckFileNotOpened;
        *logError = error;
    }
    return runInto(file);
}

int runCorrectnessCheck(QByteArray* report)
{
    if (userWorkStopped())
        return kCheckEngineUnavailable;
    QString error;
    const SelfTestFunction selfTest = engineSelfTest(&error);
    if (!selfTest) {
        *report = QStringLiteral("Correctness check could not load the engine: %1\n").arg(error).toUtf8();
        qCritical().noquote() << report->trimmed();
        return kCheckEngineUnavailable;
    }
    char* text = nullptr;
    int length = 0;
    const int result = selfTest(&text, &length);
    if (text && length > 0)
        *report = QByteArray(text, length);
    std::free(text);
    return result;
}
