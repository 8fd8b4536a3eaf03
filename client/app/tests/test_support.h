#pragma once
// Fakes shared by the client tests and the test host.
#include "credentialstore.h"
#include "userprompts.h"

#include <QMap>
#include <QStringList>

// The credential store in memory; can be told to fail.
class MemoryCredentialStore : public ICredentialStore {
public:
    Result read(const QString& key, QString& value) override;
    bool write(const QString& key, const QString& value) override;
    bool remove(const QString& key) override;

    QMap<QString, QString> entries;
    bool failing = false;
};

// Records every prompt instead of showing it; the folder dialog answers with `nextFolder`.
class RecordingPrompts : public IUserPrompts {
public:
    void warning(QWidget*, const QString& title, const QString& text) override;
    void error(QWidget*, const QString& title, const QString& text) override;
    QString existingDirectory(QWidget*, const QString& title, const QString& startFolder) override;

    QStringList shown;        // "<kind>|<title>|<text>"
    QStringList folderStarts; // start folders the folder dialog was opened with
    QString nextFolder;
    bool echoToStderr = false;
};

#include <QTemporaryDir>

// A private home for one test: XDG folders, runtime folder and the common settings folder
// all below one temporary folder; the installer variable is unset.
class IsolatedHome {
public:
    IsolatedHome();
    ~IsolatedHome();
    QString path(const QString& sub = QString()) const;
    QString perUserDataDir() const { return path(QStringLiteral("data/Orvane/Tessaly_Client")); }
    QString commonDir() const { return path(QStringLiteral("common/Orvane/Tessaly_Client")); }

private:
    QTemporaryDir m_dir;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& data);
