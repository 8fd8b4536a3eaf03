// Log archiving: old logs of a configuration are zipped beside themselves and removed; the
// archives are read back with Python's zipfile.
#include "archivingmanager.h"
#include "orxappsettings.h"
#include "tools_support.h"

#include <QDateTime>
#include <QDir>
#include <QDialog>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <gtest/gtest.h>

using namespace toolstest;

namespace {
// What archivingFinished delivered. An archivedLogs of -1 means that no signal came, which differs
// from 0 logs archived.
struct Result {
    QString name;
    bool success = false;
    QString msg;
    int archivedLogs = -1;
};

class Archiving : public ::testing::Test {
protected:
    QTemporaryDir dir;

    // A log aged `days` days (and a minute, so the boundary does not race the clock).
    QString log(const QString& name, double days)
    {
        const QString path = dir.filePath(name);
        writeText(path, "log of " + name.toUtf8() + "\nline two\n");
        // The file is opened again because setFileTime works only on an open file, and the time
        // has to be set after the text is written, since writing would renew it.
        QFile f(path);
        f.open(QIODevice::ReadWrite);
        // Fractions of a day work: 10 days gives 864060 seconds ago, 0.01 day gives 924, and 0
        // days gives 60.
        f.setFileTime(QDateTime::currentDateTime().addSecs(qint64(-days * 86400) - 60), QFileDevice::FileModificationTime);
        return path;
    }

    // Runs one task to its end on the calling thread and returns what it reported. An empty
    // `folder` means the test's own temporary folder.
    Result run(const QString& config, int days, const QString& folder = QString())
    {
        Result r;
        ArchiveTask task(folder.isEmpty() ? dir.path() : folder, config, days);
        // The task lives on the stack, so it must not be deleted by whoever runs it.
        task.setAutoDelete(false);
        // The lambda has no receiver object, so it is called directly during the emit, and r is
        // filled by the time run() returns.
        QObject::connect(&task, &ArchiveTask::archivingFinished, [&](QString n, bool s, QString m, int c) {
            r = {n, s, m, c};
        });
        task.run();
        return r;
    }

    QStringList files() const
    {
        // Folders are listed as well, so a stray one would fail the comparison. The sort is by
        // name and case-sensitive, which puts "Office" before "office" and "office-" before
        // "office2".
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        return names;
    }
};

// Entry names and contents of a zip, read by Python: "name=content" per entry.
QStringList zipEntries(const QString& zip)
{
    int code = -1;
    // A failed assert ends Python with a nonzero code, which the check below turns into a test
    // failure. testzip() returns None when every checksum matches. Newlines in the contents become
    // "|" so that each entry stays on one line of output.
    const QString out = python(QStringLiteral("import sys,zipfile\n"
                                              "z=zipfile.ZipFile(sys.argv[1])\n"
                                              "assert z.testzip() is None\n"
                                              "for i in z.infolist():\n"
                                              "  assert i.compress_type==zipfile.ZIP_DEFLATED\n"
                                              "  print(i.filename+'='+z.read(i).decode().replace('\\n','|'))\n"),
                               {zip}, &code);
    EXPECT_EQ(code, 0) << zip.toStdString();
    return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

TEST_F(Archiving, OldLogsAreZippedBesideThemselvesAndRemoved)
{
    log(QStringLiteral("office-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("office-2024_05_03_08_00_00.log"), 5);
    log(QStringLiteral("office-2024_05_06_08_00_00.log"), 2);
    log(QStringLiteral("office-2024_05_07_08_00_00.log"), 1);
    // Not this configuration's logs: another name, another case, no stamp, a plain text file.
    log(QStringLiteral("office2-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("Office-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("office-old.log"), 10);
    log(QStringLiteral("office-2024_05_01_08_00_00.txt"), 10);

    // With a limit of 3 days, the logs aged 10 and 5 days go and those aged 2 and 1 stay.
    const Result r = run(QStringLiteral("office"), 3);
    EXPECT_TRUE(r.success) << r.msg.toStdString();
    EXPECT_EQ(r.msg, QString());
    EXPECT_EQ(r.archivedLogs, 2);
    EXPECT_EQ(files(), (QStringList{"Office-2024_05_01_08_00_00.log", "office-2024_05_01_08_00_00.log.zip",
                                    "office-2024_05_01_08_00_00.txt", "office-2024_05_03_08_00_00.log.zip",
                                    "office-2024_05_06_08_00_00.log", "office-2024_05_07_08_00_00.log",
                                    "office-old.log", "office2-2024_05_01_08_00_00.log"}));
    // The entry carries the bare file name, without the folder, and the content comes back
    // unchanged.
    EXPECT_EQ(zipEntries(dir.filePath(QStringLiteral("office-2024_05_01_08_00_00.log.zip"))),
              QStringList{"office-2024_05_01_08_00_00.log=log of office-2024_05_01_08_00_00.log|line two|"});
    int code = -1;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-l"), dir.filePath(QStringLiteral("office-2024_05_03_08_00_00.log.zip"))});
    unzip.waitForFinished(20000);
    code = unzip.exitCode();
    EXPECT_EQ(code, 0);
    // The blank before the name and the newline after it pin the whole name: an entry stored with
    // a folder in front would not match.
    EXPECT_TRUE(unzip.readAllStandardOutput().contains(" office-2024_05_03_08_00_00.log\n"));
}

TEST_F(Archiving, NewestLogStaysAndDayLimitEdges)
{
    log(QStringLiteral("vpn-2024_01_01_00_00_00.log"), 400);
    // The only log is also the newest, so it stays even at 400 days old with a limit of 0.
    Result r = run(QStringLiteral("vpn"), 0);
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.archivedLogs, 0);
    EXPECT_EQ(files(), QStringList{"vpn-2024_01_01_00_00_00.log"});

    // File times and name stamps disagree on purpose: this log is 60 seconds old and the next one
    // 924, although the next has the later stamp. The file time decides, so this one stays.
    log(QStringLiteral("vpn-2024_01_02_00_00_00.log"), 0);
    log(QStringLiteral("vpn-2024_01_03_00_00_00.log"), 0.01);
    r = run(QStringLiteral("vpn"), 0); // day 0: all but the newest
    EXPECT_TRUE(r.success);
    EXPECT_EQ(r.archivedLogs, 2);
    EXPECT_EQ(files(), (QStringList{"vpn-2024_01_01_00_00_00.log.zip", "vpn-2024_01_02_00_00_00.log",
                                    "vpn-2024_01_03_00_00_00.log.zip"}));
}

TEST_F(Archiving, NamesAreLiteralNotWildcards)
{
    log(QStringLiteral("office-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("office-2024_05_02_08_00_00.log"), 9);
    // Taken as wildcards, the first four would match the office logs, and "OFFICE" would match if
    // case were ignored. Both logs are past the 1-day limit, so a match would archive the older
    // one and the count would not be 0.
    for (const char* pattern : {"*", "off*", "offic?", "[o]ffice", "OFFICE"}) {
        const Result r = run(QString::fromLatin1(pattern), 1);
        EXPECT_TRUE(r.success) << pattern;
        EXPECT_EQ(r.archivedLogs, 0) << pattern;
    }
    EXPECT_EQ(files(), (QStringList{"office-2024_05_01_08_00_00.log", "office-2024_05_02_08_00_00.log"}));
    // A name with such characters finds its own logs.
    log(QStringLiteral("a*b (2)-2024_05_01_08_00_00.log"), 10);
    // A second log is needed: the newest stays, so the first can be archived only beside a newer
    // one, which makes the count 1.
    log(QStringLiteral("a*b (2)-2024_05_02_08_00_00.log"), 9);
    EXPECT_EQ(run(QStringLiteral("a*b (2)"), 1).archivedLogs, 1);
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("a*b (2)-2024_05_01_08_00_00.log.zip"))));
}

TEST_F(Archiving, FailuresAreReportedAndLoseNoLog)
{
    // Both this log and the next are past the 3-day limit; the third, aged 1 day, is the newest
    // and stays.
    const QString blocked = log(QStringLiteral("office-2024_05_01_08_00_00.log"), 10);
    const QString fine = log(QStringLiteral("office-2024_05_02_08_00_00.log"), 9);
    log(QStringLiteral("office-2024_05_09_08_00_00.log"), 1);
    // A folder that is not empty takes the place of the archive, so the zip can neither be created
    // there nor simply replace it.
    ASSERT_TRUE(QDir().mkpath(blocked + QStringLiteral(".zip/inside")));

    const Result r = run(QStringLiteral("office"), 3);
    EXPECT_FALSE(r.success);
    // The count covers both logs past the limit, the failed one included; success and msg tell
    // that one of them was not compressed.
    EXPECT_EQ(r.archivedLogs, 2);
    EXPECT_EQ(r.msg, QStringLiteral("Cannot compress ") + blocked);
    EXPECT_TRUE(QFile::exists(blocked));
    EXPECT_TRUE(QFileInfo(blocked + QStringLiteral(".zip/inside")).isDir());
    // One failure does not hold up the other log: it is zipped and removed as usual.
    EXPECT_FALSE(QFile::exists(fine));
    EXPECT_EQ(zipEntries(fine + QStringLiteral(".zip")).size(), 1);

    // A missing folder is an error of its own, not an empty result that counts as success.
    const QString missing = dir.filePath(QStringLiteral("no/such/folder"));
    const Result m = run(QStringLiteral("office"), 3, missing);
    EXPECT_FALSE(m.success);
    EXPECT_EQ(m.archivedLogs, 0);
    EXPECT_EQ(m.msg, QStringLiteral("Logs directory does not exist ") + missing);
}

TEST_F(Archiving, ManagerRunsOneTaskPerNameAndReportsTheEnd)
{
    // Each name gets an old log and a recent one, since a lone log would stay as the newest. That
    // gives one archived log per name.
    log(QStringLiteral("a-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("a-2024_05_02_08_00_00.log"), 1);
    log(QStringLiteral("b-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("b-2024_05_02_08_00_00.log"), 1);
    ArchivingManager manager;
    QSignalSpy results(&manager, &ArchivingManager::archivingFinished);
    QSignalSpy all(&manager, &ArchivingManager::allArchivingFinished);

    manager.onArchivingRequested(dir.path(), {}, 3);
    // With no names there is nothing to wait for: the end is reported before the call returns.
    EXPECT_EQ(all.count(), 1);

    manager.onArchivingRequested(dir.path(), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, 3);
    manager.onArchivingRequested(dir.path(), {QStringLiteral("b")}, 3); // running already: skipped
    // Read before all.wait() lets the event loop run. The repeated "a" and the second request for
    // "b" have added nothing.
    EXPECT_EQ(manager.running(), (QStringList{"a", "b"}));
    ASSERT_TRUE(all.wait(10000));
    // One end came from the empty request and one from "a" and "b" together, not one for each
    // name.
    EXPECT_EQ(all.count(), 2);
    EXPECT_EQ(results.count(), 2);
    for (const QList<QVariant>& r : std::as_const(results)) {
        // The arguments follow the signal's order: name, success, message, count.
        EXPECT_TRUE(r[1].toBool());
        EXPECT_EQ(r[3].toInt(), 1);
    }
    EXPECT_TRUE(manager.running().isEmpty());
    // A late result for a name that is not running is dropped.
    manager.onArchivingFinished(QStringLiteral("a"), true, QString(), 1);
    // The count is still 2, so the late result was not passed on.
    EXPECT_EQ(results.count(), 2);
}

TEST_F(Archiving, WindowArchivesOnRequestAndShowsTheOutcome)
{
    WindowHarness h;
    log(QStringLiteral("office-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("office-2024_05_09_08_00_00.log"), 1);
    log(QStringLiteral("home-2024_05_01_08_00_00.log"), 10);
    log(QStringLiteral("home-2024_05_09_08_00_00.log"), 1);
    // Makes the archive of home's old log fail, so that one request yields both a success and an
    // error.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("home-2024_05_01_08_00_00.log.zip"))));
    QStringList errors;
    // Takes the error dialog in place of showing it, and records its title and text as
    // "title|text".
    h.window->tools()->runArchiveError = [&](QDialog& d) {
        for (auto* t : d.findChildren<QPlainTextEdit*>())
            errors << d.windowTitle() + QLatin1Char('|') + t->toPlainText();
    };
    // The spy must exist before the request is emitted. The end is watched on the shared settings
    // object, while the request goes out from the window.
    QSignalSpy all(ORXAppSettings::instance(), &ORXAppSettings::allArchivingFinished);
    emit h.window->archivingRequested(dir.path(), {QStringLiteral("office"), QStringLiteral("home")}, 3);
    ASSERT_TRUE(all.wait(10000));
    EXPECT_TRUE(h.prompts->shown.contains(QStringLiteral("balloon|Successfully archived 1 log(s) of office|4000")))
        << h.prompts->shown.join(QLatin1Char(',')).toStdString();
    // Exactly one error is expected, so office, which succeeded, opened no dialog.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Error|Cannot compress ") +
                                  dir.filePath(QStringLiteral("home-2024_05_01_08_00_00.log"))});
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("home-2024_05_01_08_00_00.log"))));
}
