#pragma once
// The settings map as the XML file "application.config" in the client's data folder.
// The proxy password never goes into the file: it lives in the credential store.
#include "orxsettings.h"

#include <QDir>

class ICredentialStore;

// Per-user data folder ($XDG_DATA_HOME/Orvane/Tessaly_Client), or the common folder when the
// installer's variable OrvaneInstallerConfigsPath names "<common folder>/Configs".
QString dataDirPath();
// Folder of the settings shared by all users.
QString commonDataDirPath();
// Whether OrvaneInstallerConfigsPath names "<common folder>/Configs" (compared exactly).
bool installerChoseCommonFolder();
// Packaging and tests may move the common folder; an empty text restores the default.
void setCommonDataDirPath(const QString& path);

class ORXXmlFileStorage : public QObject, public IORXVariantMapStorage {
    Q_OBJECT
    Q_INTERFACES(IORXVariantMapStorage)
public:
    // credentials: where "ProxyPassword" is kept; null means defaultCredentialStore().
    explicit ORXXmlFileStorage(const QString& fileName, QObject* parent = nullptr,
                               ICredentialStore* credentials = nullptr);

    QObject* connectionObject() override { return this; }
    bool load(QMap<QString, QVariant>& map) override;
    bool save(const QMap<QString, QVariant>& map) override;

    QString filePath() const { return m_dataDir.filePath(m_fileName); }
    // Where a file that could not be parsed was copied before anything could overwrite it.
    QString keptBrokenFilePath() const { return filePath() + QStringLiteral(".bad"); }

signals:
    void eventAppeared(IORXEventInformant::EventDataContainer data) override;

private:
    bool loadFile(QMap<QString, QVariant>& map);
    void reportFailure(const QString& text);
    ICredentialStore* credentials() const;

    QDir m_dataDir;
    QString m_fileName;
    ICredentialStore* m_credentials;
};
