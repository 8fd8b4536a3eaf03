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

TapDriver::TapDriver()
{
    for (QProcess* p : {&m_creation, &m_removal}) {
        QObject::connect(p, &QProcess::readyReadStandardOutput, this, &TapDriver::readDriverData);
        QObject::connect(p, &QProcess::readyReadStandardError, this, &TapDriver::readDriverData);
    }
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

bool TapDriver::runTool(QProcess& process, const QStringList& arguments)
{
    // Qt 6.4 keeps one pipe end open for every start whose exec fails: a missing tool would
    // cost the service a descriptor per call.
    const QString path = tapctlPath();
    if (!QFileInfo(path).isExecutable())
        return false;
    process.start(path, arguments, QIODevice::ReadWrite);
    if (process.waitForFinished(m_timeoutMs)) {
        // Whatever arrived with the end, error channel first.
        while (consume(process)) {
        }
        return true;
    }
    if (process.state() != QProcess::NotRunning) {
        // A hung tool would keep the process object busy and fail every later call.
        process.kill();
        process.waitForFinished(1000);
    }
    return false;
}

namespace {
// An ordinary user's adapters are theirs: the tool sets and checks the owner. Root's have none.
QStringList ownerArguments(uid_t owner)
{
    return owner == 0 ? QStringList() : QStringList{QStringLiteral("--owner"), QString::number(owner)};
}
} // namespace

QString TapDriver::createAdapter(uid_t owner)
{
    m_adapterId.clear();
    QStringList arguments{QStringLiteral("create"), QStringLiteral("--hwid"), QStringLiteral("tap0901")};
    if (owner != 0)
        arguments << ownerArguments(owner) << QStringLiteral("--limit") << QString::number(kAdaptersPerUser);
    if (!runTool(m_creation, arguments))
        return QString();
    return isAdapterId(m_adapterId) ? m_adapterId : QString();
}

bool TapDriver::deleteAdapter(const QString& guid, uid_t owner)
{
    if (!isAdapterId(guid))
        return false;
    m_removalSucceeded = true;
    if (!runTool(m_removal, QStringList{QStringLiteral("delete"), guid} + ownerArguments(owner)))
        return false;
    return m_removalSucceeded && m_removal.exitStatus() == QProcess::NormalExit && m_removal.exitCode() == 0;
}

void TapDriver::readDriverData()
{
    if (auto* process = qobject_cast<QProcess*>(sender()))
        consume(*process);
}

bool TapDriver::consume(QProcess& process)
{
    QByteArray data = process.readAllStandardError();
    if (data.isEmpty())
        data = process.readAllStandardOutput();
    if (data.isEmpty())
        return false;
    if (data.startsWith('{'))
        m_adapterId = QString::fromUtf8(data).trimmed();
    else if (data.contains("Deleting adapter") && data.contains("failed"))
        m_removalSucceeded = false;
    return true;
}
