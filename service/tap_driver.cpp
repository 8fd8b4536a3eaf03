#include "tap_driver.h"

#include "leftovers.h"
#include "no_room.h"
#include "service_paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>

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
    } else if (noroom::failedForRoom(process)) {
        qWarning().noquote() << QStringLiteral("%1 could not be run: %2").arg(tool.path, noroom::reason());
    }
    return run;
}

// An ordinary user's adapters are theirs: the tool sets and checks the owner. Root's have none.
QStringList ownerArguments(uid_t owner)
{
    return owner == 0 ? QStringList() : QStringList{QStringLiteral("--owner"), QString::number(owner)};
}

} // namespace

namespace {

// The network namespace the service runs in: adapters belong to one, and so do notes.
QByteArray netnsId()
{
    struct stat st {};
    if (::stat("/proc/self/ns/net", &st) != 0)
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino));
}

// "tessaly-tap-<run>-<uid>", the run's ':' as '_' (as the folder's other names).
QString notePath(const QString& folder, uid_t owner)
{
    return folder + QStringLiteral("/tessaly-tap-%1-%2")
                        .arg(QString::fromLatin1(leftovers::runMark()).replace(QLatin1Char(':'), QLatin1Char('_')))
                        .arg(owner);
}

} // namespace

QStringList TapDriver::listAdapters(const Tool& tool, uid_t owner, bool* ok)
{
    const Run run = runTool(tool, QStringList{QStringLiteral("list")} + ownerArguments(owner));
    if (ok)
        *ok = run.finished && run.exitCode == 0;
    QStringList ids;
    if (!run.finished || run.exitCode != 0)
        return ids;
    for (const QByteArray& line : run.out.split('\n')) {
        const QString id = QString::fromUtf8(line).section(QLatin1Char('\t'), 0, 0).trimmed();
        if (isAdapterId(id))
            ids << id.toUpper();
    }
    return ids;
}

void TapDriver::forgetCreation(const Tool& tool, uid_t owner)
{
    if (!tool.journal.isEmpty())
        QFile::remove(notePath(tool.journal, owner));
}

int TapDriver::reconcile(const Tool& tool)
{
    if (tool.journal.isEmpty())
        return 0;
    QDir folder(tool.journal);
    const QByteArray here = netnsId();
    int removed = 0;
    for (const QString& name : folder.entryList({QStringLiteral("tessaly-tap-*")}, QDir::Files | QDir::Hidden)) {
        const QString run = name.section(QLatin1Char('-'), 2, 2).replace(QLatin1Char('_'), QLatin1Char(':'));
        bool numeric = false;
        const uid_t owner = uid_t(name.section(QLatin1Char('-'), 3, 3).toUInt(&numeric));
        if (leftovers::runAlive(run.toLatin1()))
            continue;
        QFile note(folder.filePath(name));
        const QList<QByteArray> lines = note.open(QIODevice::ReadOnly) ? note.read(64 * 1024).split('\n') : QList<QByteArray>();
        note.close();
        // Another namespace's note (services side by side) is that namespace's to settle.
        if (lines.value(0) != "netns " + here)
            continue;
        bool listed = false;
        const QStringList now = numeric && owner != 0 ? listAdapters(tool, owner, &listed) : QStringList();
        if (listed) {
            for (const QString& id : now) {
                if (lines.contains(id.toLatin1()))
                    continue;
                if (deleteAdapter(tool, id, owner)) {
                    ++removed;
                    qWarning().noquote() << QStringLiteral("Removed adapter %1 of uid %2: made as the service ended, its id "
                                                           "never reached its user")
                                                .arg(id)
                                                .arg(owner);
                }
            }
        }
        folder.remove(name);
    }
    return removed;
}

QString TapDriver::createAdapter(const Tool& tool, uid_t owner)
{
    if (owner != 0 && !tool.journal.isEmpty()) {
        // The adapters she holds before, so that the one this run makes is told apart later.
        bool listed = false;
        const QStringList before = listAdapters(tool, owner, &listed);
        QFile note(notePath(tool.journal, owner));
        if (!listed || !note.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            note.write("netns " + netnsId() + '\n' + before.join(QLatin1Char('\n')).toLatin1() + '\n') < 0 || !note.flush()) {
            qWarning("Adapter creation of uid %u refused: its note cannot be written", unsigned(owner));
            return QString();
        }
    }
    QStringList arguments{QStringLiteral("create"), QStringLiteral("--hwid"), QStringLiteral("tap0901")};
    if (owner != 0)
        arguments << ownerArguments(owner) << QStringLiteral("--limit") << QString::number(kAdaptersPerUser);
    const Run run = runTool(tool, arguments);
    QString id;
    // The id is the output, on either channel (the error channel first).
    for (const QByteArray& data : {run.err, run.out})
        if (run.finished && id.isEmpty() && data.startsWith('{')) {
            const QString text = QString::fromUtf8(data).trimmed();
            id = isAdapterId(text) ? text : QString();
            break;
        }
    if (id.isEmpty() && run.finished)
        forgetCreation(tool, owner); // nothing made
    return id;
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
