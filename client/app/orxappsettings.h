#pragma once
// The client's one settings object: the named settings over application.config, their
// defaults and default folders, the Preferences cycle and a few relays between the
// Preferences dialog and the main window.
#include "languagemanager.h"
#include "orxsettings.h"
#include "orxxmlfilestorage.h"

class QWidget;

class ORXAppSettings : public ORXSettings {
    Q_OBJECT
public:
    static ORXAppSettings* instance();

    explicit ORXAppSettings(QObject* parent = nullptr, ICredentialStore* credentials = nullptr);

    bool checkForUpdatesAtStartup();
    bool debug();
    bool minimizeToTray();
    bool autoArchivingLogs();
    bool selfOCSPCheck();
    int certDaysExpire();
    int connectionTimeout();
    int archivingDaysInterval();
    QStringList startupConfigs();
    QString quarnUrl();
    QString clientLogDirPath();
    QString configPath();
    QString crashPath();
    QString logsPath();

    bool isDialogShown() const { return m_dialogShown; }
    bool isArchivingInProgress() const { return m_archivingInProgress; }
    void setUpdateButtonEnabled(bool enabled);
    void clearProxyUsage();

    ORXXmlFileStorage* storage() { return &m_storage; }
    // Per-user base of the default folders: <data home>/Orvane/Tessaly_Client.
    static QString perUserBaseDir();

signals:
    void updateButtonClicked();
    void correctnessCheckClicked();
    void enableUpdateButton();
    void disableUpdateButton();
    void getActualServerUpdate(QString& url);
    void archivebateLogsNowClicked();
    void allArchivingFinished();

public slots:
    void showDialog(QtLocaleLanguageManagerPtr spLM, const QStringList& configNameList, QWidget* parent = nullptr);
    void onUpdateButtonClicked();
    void onCorrectnessCheckClicked();
    void onArchivebateLogsNowClicked();

private:
    static void createInstance();
    void initDefaultPaths();
    QString folderSetting(const QString& name, const QString& fallbackSubfolder);

    ORXXmlFileStorage m_storage;
    bool m_dialogShown = false;
    bool m_archivingInProgress = false;
};
