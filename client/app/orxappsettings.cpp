#include "orxappsettings.h"

#include "orxappsettingsdlg.h"
#include "ui_orxappsettingsdlg.h"

#include <QStandardPaths>

#include <atomic>
#include <memory>
#include <thread>

namespace {

std::atomic<int> g_onceFlag{0}; // 0 not created, 1 being created, 2 created

std::unique_ptr<ORXAppSettings>& holder()
{
    static std::unique_ptr<ORXAppSettings> instance;
    return instance;
}

const QString kConfigPath = QStringLiteral("ConfigPath");
const QString kLogsPath = QStringLiteral("LogsPath");
const QString kCrashPath = QStringLiteral("CrashPath");
const QString kClientLogDirPath = QStringLiteral("ClientLogDirPath");

// The controls of the Preferences dialog in the order they are filled and compared.
enum class Kind { Check, Spin, Line, Combo };
struct Binding {
    QString name;
    QWidget* control;
    Kind kind;
};

QList<Binding> bindings(Ui::ORXAppSettings* f)
{
    return {
        {QStringLiteral("Language"), f->m_Language, Kind::Combo},
        {QStringLiteral("IsAutorun"), f->m_IsAutorun, Kind::Check},
        {QStringLiteral("StatusRemember"), f->m_StatusRemember, Kind::Check},
        {QStringLiteral("Debug"), f->m_Debug, Kind::Check},
        {kConfigPath, f->m_ConfigPath, Kind::Line},
        {kLogsPath, f->m_LogsPath, Kind::Line},
        {QStringLiteral("AutoArchivingLogs"), f->m_AutoArchivingLogs, Kind::Check},
        {QStringLiteral("ArchivingDaysInterval"), f->m_ArchivingDaysInterval, Kind::Spin},
        {QStringLiteral("MinimizeToTray"), f->m_MinimizeToTray, Kind::Check},
        {QStringLiteral("ConnectionTimeout"), f->m_ConnectionTimeout, Kind::Spin},
        {QStringLiteral("CheckForUpdatesAtStartup"), f->m_CheckForUpdatesAtStartup, Kind::Check},
        {QStringLiteral("UseProxy"), f->m_UseProxy, Kind::Check},
        {QStringLiteral("UseDNS"), f->m_UseDNS, Kind::Check},
        {QStringLiteral("RedirectGateway"), f->m_RedirectGateway, Kind::Check},
        {QStringLiteral("UseSystemProxy"), f->m_UseSystemProxy, Kind::Check},
        {QStringLiteral("ProxyServer"), f->m_ProxyServer, Kind::Line},
        {QStringLiteral("ProxyPort"), f->m_ProxyPort, Kind::Spin},
        {QStringLiteral("ProxyUser"), f->m_ProxyUser, Kind::Line},
        {QStringLiteral("ProxyPassword"), f->m_ProxyPassword, Kind::Line},
        {QStringLiteral("UpdateServer"), f->m_UpdateServer, Kind::Line},
        {QStringLiteral("CertDaysExpire"), f->m_CertDaysExpire, Kind::Spin},
        {QStringLiteral("SelfOCSPCheck"), f->m_SelfOCSPCheck, Kind::Check},
        {QStringLiteral("quarnUrl"), f->m_quarnUrl, Kind::Line},
    };
}

void fillControl(const Binding& b, const QVariant& value)
{
    switch (b.kind) {
    case Kind::Check: static_cast<QCheckBox*>(b.control)->setChecked(value.toBool()); break;
    case Kind::Spin: static_cast<QSpinBox*>(b.control)->setValue(value.toInt()); break;
    case Kind::Line: static_cast<QLineEdit*>(b.control)->setText(value.toString()); break;
    case Kind::Combo: {
        auto* combo = static_cast<QComboBox*>(b.control);
        const int index = combo->findText(value.toString());
        // Showing the stored choice must not switch the interface language.
        const QSignalBlocker blocker(combo);
        if (index >= 0)
            combo->setCurrentIndex(index);
        break;
    }
    }
}

// The control's value when it differs from the stored one, else an invalid variant.
QVariant changedValue(const Binding& b, const QVariant& stored)
{
    switch (b.kind) {
    case Kind::Check: {
        const bool v = static_cast<QCheckBox*>(b.control)->isChecked();
        return v != stored.toBool() ? QVariant(v) : QVariant();
    }
    case Kind::Spin: {
        const int v = static_cast<QSpinBox*>(b.control)->value();
        return v != stored.toInt() ? QVariant(v) : QVariant();
    }
    case Kind::Line: {
        const QString v = static_cast<QLineEdit*>(b.control)->text();
        return v != stored.toString() ? QVariant(v) : QVariant();
    }
    case Kind::Combo: {
        const QString v = static_cast<QComboBox*>(b.control)->currentText();
        return v != stored.toString() ? QVariant(v) : QVariant();
    }
    }
    return {};
}

} // namespace

ORXAppSettings* ORXAppSettings::instance()
{
    if (g_onceFlag.load() == 2)
        return holder().get();
    int expected = 0;
    if (g_onceFlag.compare_exchange_strong(expected, 1)) {
        createInstance();
        g_onceFlag.store(2);
        return holder().get();
    }
    while (g_onceFlag.load() != 2)
        std::this_thread::yield();
    return holder().get();
}

void ORXAppSettings::createInstance()
{
    holder() = std::make_unique<ORXAppSettings>();
}

ORXAppSettings::ORXAppSettings(QObject* parent, ICredentialStore* credentials)
    : ORXSettings(&m_storage, parent), m_storage(QStringLiteral("application.config"), nullptr, credentials)
{
    connect(this, &ORXAppSettings::allArchivingFinished, this, [this] { m_archivingInProgress = false; });
    load();
    initDefaultPaths();
}

QString ORXAppSettings::perUserBaseDir()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/Orvane/Tessaly_Client");
}

void ORXAppSettings::initDefaultPaths()
{
    auto& map = values();
    QString base = perUserBaseDir();
    if (map[kConfigPath].toString().isEmpty() || map[kLogsPath].toString().isEmpty() ||
        map[kCrashPath].toString().isEmpty()) {
        if (installerChoseCommonFolder())
            base = commonDataDirPath();
        map[kConfigPath] = base + QStringLiteral("/Configs");
        map[kLogsPath] = base + QStringLiteral("/Logs");
        map[kCrashPath] = base + QStringLiteral("/Crashes");
        map[kClientLogDirPath] = base;
    } else {
        // Processes the client starts later must not see the installer's hint.
        qunsetenv("OrvaneInstallerConfigsPath");
    }
    const QDir dir(base);
    for (const char* sub : {"Configs", "Logs", "Crashes"})
        dir.mkdir(QLatin1String(sub));
}

bool ORXAppSettings::checkForUpdatesAtStartup() { return values()[QStringLiteral("CheckForUpdatesAtStartup")].toBool(); }
bool ORXAppSettings::debug() { return values()[QStringLiteral("Debug")].toBool(); }
bool ORXAppSettings::minimizeToTray() { return values()[QStringLiteral("MinimizeToTray")].toBool(); }
bool ORXAppSettings::autoArchivingLogs() { return values()[QStringLiteral("AutoArchivingLogs")].toBool(); }
bool ORXAppSettings::selfOCSPCheck() { return values()[QStringLiteral("SelfOCSPCheck")].toBool(); }
int ORXAppSettings::connectionTimeout() { return values()[QStringLiteral("ConnectionTimeout")].toInt(); }
int ORXAppSettings::archivingDaysInterval() { return values()[QStringLiteral("ArchivingDaysInterval")].toInt(); }
QStringList ORXAppSettings::startupConfigs() { return values()[QStringLiteral("StartupConfigs")].toStringList(); }
QString ORXAppSettings::quarnUrl() { return values()[QStringLiteral("quarnUrl")].toString(); }

int ORXAppSettings::certDaysExpire()
{
    QVariant& value = values()[QStringLiteral("CertDaysExpire")];
    if (value.toString().isEmpty())
        value = 7;
    return value.toInt();
}

QString ORXAppSettings::folderSetting(const QString& name, const QString& fallbackSubfolder)
{
    const QString text = values()[name].toString();
    if (!text.isEmpty())
        return text;
    return commonDataDirPath() + QLatin1Char('/') + fallbackSubfolder;
}

QString ORXAppSettings::clientLogDirPath() { return folderSetting(kClientLogDirPath, QString()); }
QString ORXAppSettings::configPath() { return folderSetting(kConfigPath, QStringLiteral("Configs/")); }
QString ORXAppSettings::crashPath() { return folderSetting(kCrashPath, QStringLiteral("Crashes/")); }
QString ORXAppSettings::logsPath() { return folderSetting(kLogsPath, QStringLiteral("Logs/")); }

void ORXAppSettings::setUpdateButtonEnabled(bool enabled)
{
    if (enabled)
        emit enableUpdateButton();
    else
        emit disableUpdateButton();
}

void ORXAppSettings::clearProxyUsage()
{
    values()[QStringLiteral("UseProxy")] = false;
    values()[QStringLiteral("UseSystemProxy")] = false;
}

void ORXAppSettings::onUpdateButtonClicked() { emit updateButtonClicked(); }
void ORXAppSettings::onCorrectnessCheckClicked() { emit correctnessCheckClicked(); }

void ORXAppSettings::onArchivebateLogsNowClicked()
{
    m_archivingInProgress = true;
    emit archivebateLogsNowClicked();
}

void ORXAppSettings::showDialog(QtLocaleLanguageManagerPtr spLM, const QStringList& configNameList, QWidget* parent)
{
    auto& map = values();
    const QStringList startup = map[QStringLiteral("StartupConfigs")].toStringList();
    ORXAppSettingsDlg dialog(spLM, configNameList, startup, parent);
    m_dialogShown = true;

    if (!map[QStringLiteral("NotFirstRun")].toBool()) {
        map[QStringLiteral("NotFirstRun")] = true;
        map[QStringLiteral("AutoArchivingLogs")] = true;
        map[QStringLiteral("ArchivingDaysInterval")] = 3;
    }

    Ui::ORXAppSettings* form = dialog.form();
    form->m_ArchivebateLogsNow->setText(m_archivingInProgress
                                            ? QCoreApplication::translate("ORXAppSettings", "Archiving in progress")
                                            : QCoreApplication::translate("ORXAppSettings", "Archivebate logs now"));
    form->m_ArchivebateLogsNow->setEnabled(!m_archivingInProgress);

    connect(&dialog, &ORXAppSettingsDlg::updateButtonClicked, this, &ORXAppSettings::onUpdateButtonClicked);
    connect(&dialog, &ORXAppSettingsDlg::correctnessCheckClicked, this, &ORXAppSettings::onCorrectnessCheckClicked);
    connect(&dialog, &ORXAppSettingsDlg::archivebateLogsNowClicked, this, &ORXAppSettings::onArchivebateLogsNowClicked);
    connect(this, &ORXAppSettings::enableUpdateButton, &dialog, &ORXAppSettingsDlg::unblockUpdateButton);
    connect(this, &ORXAppSettings::disableUpdateButton, &dialog, &ORXAppSettingsDlg::blockUpdateButton);
    connect(this, &ORXAppSettings::getActualServerUpdate, &dialog, &ORXAppSettingsDlg::getActualServerUpdate);
    connect(this, &ORXAppSettings::allArchivingFinished, &dialog, &ORXAppSettingsDlg::allArchivingFinished);

    const QList<Binding> controls = bindings(form);
    for (const Binding& b : controls) {
        const auto it = map.constFind(b.name);
        if (it != map.cend())
            fillControl(b, *it);
    }

    if (dialog.exec() == QDialog::Accepted) {
        QStringList changed;
        auto compare = [&](const Binding& b) {
            const QVariant v = changedValue(b, map[b.name]);
            if (v.isValid()) {
                map[b.name] = v;
                changed << b.name;
            }
        };
        compare(controls.front());
        const QStringList newStartup = dialog.startupConfigs();
        if (newStartup != map[QStringLiteral("StartupConfigs")].toStringList()) {
            map[QStringLiteral("StartupConfigs")] = newStartup;
            changed << QStringLiteral("StartupConfigs");
        }
        for (qsizetype i = 1; i < controls.size(); ++i)
            compare(controls[i]);
        if (!changed.isEmpty())
            emit valuesChanged(changed);
    }
    m_dialogShown = false;
}
