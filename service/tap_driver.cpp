#include "tap_driver.h"

#include "service_paths.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {
// The folder of the tool matches the architecture the service was built for.
constexpr const char* kArchFolder =
#if defined(__x86_64__)
    "amd64";
#elif defined(__i386__)
    "i386";
#elif defined(__aarch64__)
    "arm64";
#else
    "native";
#endif
} // namespace

TapDriver* TapDriver::instance()
{
    static TapDriver* driver = new TapDriver;
    return driver;
}

QString TapDriver::tapctlPath()
{
    return servicepaths::programDir() + QStringLiteral("/driver/") + QLatin1String(kArchFolder) +
           QStringLiteral("/") + instance()->m_toolName;
}

bool TapDriver::isAdapterId(const QString& text)
{
    static const QRegularExpression form(QStringLiteral(
        "^\\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\\}$"));
    return form.match(text).hasMatch();
}

namespace {

// One run of the tool, on the calling thread; nothing of it outlives the call.
struct Run {
    bool finished = false;
    int exitCode = -1;
    QByteArray err, out;
};

Run runTool(const TapDriver::Tool& tool, const QStringList& arguments)
{
    Run run;
    // Qt 6.4 keeps one pipe end open for every start whose exec fails: a missing tool would
    // cost the service a descriptor per call.
    if (!QFileInfo(tool.path).isExecutable())
        return run;
    QProcess process;
    process.start(tool.path, arguments, QIODevice::ReadWrite);
    if (process.waitForFinished(tool.timeoutMs)) {
        run.finished = true;
        run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.err = process.readAllStandardError();
        run.out = process.readAllStandardOutput();
        return run;
    }
    if (process.state() != QProcess::NotRunning) {
        process.kill(); // a hung tool is ended, not waited for
        process.waitForFinished(1000);
    }
    return run;
}

// An ordinary user's adapters are theirs: the tool sets and checks the owner. Root's have none.
QStringList ownerArguments(uid_t owner)
{
    return owner == 0 ? QStringList() : QStringList{QStringLiteral("--owner"), QString::number(owner)};
}

} // namespace

QString TapDriver::createAdapter(const Tool& tool, uid_t owner)
{
    QStringList arguments{QStringLiteral("create"), QStringLiteral("--hwid"), QStringLiteral("tap0901")};
    if (owner != 0)
        arguments << ownerArguments(owner) << QStringLiteral("--limit") << QString::number(kAdaptersPerUser);
    const Run run = runTool(tool, arguments);
    if (!run.finished)
        return QString();
    // The id is the output, on either channel (the error channel first).
    for (const QByteArray& data : {run.err, run.out})
        if (data.startsWith('{')) {
            const QString id = QString::fromUtf8(data).trimmed();
            return isAdapterId(id) ? id : QString();
        }
    return QString();
}

bool TapDriver::deleteAdapter(const Tool& tool, const QString& guid, uid_t owner)
{
    if (!isAdapterId(guid))
        return false;
    const Run run = runTool(tool, QStringList{QStringLiteral("delete"), guid} + ownerArguments(owner));
    for (const QByteArray& data : {run.err, run.out})
        if (data.contains("Deleting adapter") && data.contains("failed"))
            return false;
    return run.finished && run.exitCode == 0;
}
