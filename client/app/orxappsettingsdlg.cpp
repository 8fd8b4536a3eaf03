/*
 * Connects the controls of the Preferences form to the work behind them. A language choice goes
 * straight to the shared language manager, while the list of configurations to connect at startup
 * is edited in a member copy that startupConfigs() hands out. The update, correctness check and
 * archiving buttons only emit signals; slots such as unblockUpdateButton and allArchivingFinished
 * let the receiver set the buttons' state. The constructor depends on its order: controls are
 * created, the language list filled, and only then its change signal connected.
 */
#include "orxappsettingsdlg.h"
#include "secretbound.h"

#include "selectconfigtoconnectonstratupdialog.h"
#include "ui_orxappsettingsdlg.h"
#include "userprompts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStandardPaths>

// Splitting drops empty parts, so word[0] exists for each word and runs of blanks shrink to one: "
// english  us" gives "English Us".
QString capitaliseWords(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (QString& word : words)
        word[0] = word[0].toUpper();
    return words.join(QLatin1Char(' '));
}

QString ORXAppSettingsDlg::defaultUpdateServer()
{
    return QStringLiteral("https://update.orvane.example/orvanevpn/versions.xml");
}

ORXAppSettingsDlg::ORXAppSettingsDlg(QtLocaleLanguageManagerPtr languageManager, const QStringList& configNames,
                                     const QStringList& startupConfigs, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::ORXAppSettings>()), m_languageManager(std::move(languageManager))
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    // Runs before currentIndexChanged is connected: the first item added to an empty combo box
    // becomes current, and with the slot attached that would switch the language.
    fillLanguages();

    connect(m_ui->m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_ui->m_buttonOpenLogsPath, &QPushButton::clicked, this, &ORXAppSettingsDlg::onLogPathClicked);
    connect(m_ui->m_buttonOpenConfigPath, &QPushButton::clicked, this, &ORXAppSettingsDlg::onConfigPathClicked);
    connect(m_ui->m_SetConnectionsOnAppStartupButton, &QPushButton::clicked, this,
            &ORXAppSettingsDlg::setConnectionsOnAppStartup);
    connect(m_ui->m_Language, &QComboBox::currentIndexChanged, this, &ORXAppSettingsDlg::languageIndexChanged);

    selectCurrentLanguage();

    // The proxy's credentials go to openvpn, each as one word of its management interface.
    new SecretBound(m_ui->m_ProxyUser, m_ui->m_ProxyUserBound, secretbound::kOpenvpnWordBytes);
    // Each SecretBound is a child of its field and is deleted with it.
    new SecretBound(m_ui->m_ProxyPassword, m_ui->m_ProxyPasswordBound, secretbound::kOpenvpnWordBytes);

    connect(m_ui->buttonUpdateShowPassword, &QCheckBox::clicked, this, &ORXAppSettingsDlg::showHidePassword);
    connect(m_ui->buttonProxyShowPassword, &QCheckBox::clicked, this, &ORXAppSettingsDlg::showHidePassword);
    connect(m_ui->m_UpdateButton, &QPushButton::clicked, this, &ORXAppSettingsDlg::onUpdateClicked);
    connect(m_ui->m_CheckCorrectnessButton, &QPushButton::clicked, this, &ORXAppSettingsDlg::onCorrectnessCheckClicked);
    connect(m_ui->m_ArchivebateLogsNow, &QPushButton::clicked, this, &ORXAppSettingsDlg::onArchivebateLogsNowClicked);
    connect(m_ui->m_listWidget, &QListWidget::itemPressed, this, &ORXAppSettingsDlg::onTabClicked);

    m_ui->m_listWidget->setCurrentRow(0);

    // The casts give the braced list a single element type, which the mix of control classes would
    // not.
    for (QWidget* w : {static_cast<QWidget*>(m_ui->label_UpdateInterval), static_cast<QWidget*>(m_ui->m_UpdateInterval),
                       static_cast<QWidget*>(m_ui->label_UpdateUser), static_cast<QWidget*>(m_ui->m_UpdateUser),
                       static_cast<QWidget*>(m_ui->label_UpdateUserPassword),
                       static_cast<QWidget*>(m_ui->m_UpdateUserPassword),
                       static_cast<QWidget*>(m_ui->buttonUpdateShowPassword)})
        w->hide();

    m_configNames = configNames;
    m_startupConfigs = startupConfigs;
    if (m_ui->m_UpdateServer->text().isEmpty())
        m_ui->m_UpdateServer->setText(defaultUpdateServer());
}

// Defaulted here, where Ui::ORXAppSettings is a complete type, as unique_ptr needs to delete it.
ORXAppSettingsDlg::~ORXAppSettingsDlg() = default;

void ORXAppSettingsDlg::fillLanguages()
{
    m_ui->m_Language->clear();
    if (!m_languageManager)
        return;
    // The visible text is capitalised, while the item data keeps the manager's own spelling for
    // findData and setLanguage.
    for (const QString& name : m_languageManager->languageList(false))
        m_ui->m_Language->addItem(capitaliseWords(name), name);
}

void ORXAppSettingsDlg::selectCurrentLanguage()
{
    // Select the language in use by its name, and without switching to it again.
    if (!m_languageManager)
        return;
    int index = m_ui->m_Language->findData(m_languageManager->currentLanguageNativeName());
    if (index < 0) // no language applied yet: the built-in texts are showing
        index = m_ui->m_Language->findData(m_languageManager->defaultLanguage().nativeDisplayName());
    const QSignalBlocker blocker(m_ui->m_Language);
    m_ui->m_Language->setCurrentIndex(index >= 0 ? index : 0);
}

void ORXAppSettingsDlg::languageIndexChanged(int index)
{
    // The index is -1 when the combo box has no current item, as after clear().
    if (!m_languageManager || index < 0)
        return;
    const QString name = m_ui->m_Language->itemData(index).toString();
    QString error;
    if (!m_languageManager->setLanguage(name, &error))
        userPrompts()->error(this, QStringLiteral("Error"), error);
}

void ORXAppSettingsDlg::changeEvent(QEvent* event)
{
    // Qt sends LanguageChange when a translator is installed or removed, so the open dialog
    // changes its texts without being rebuilt.
    if (event->type() == QEvent::LanguageChange)
        retranslateUi();
    QDialog::changeEvent(event);
}

void ORXAppSettingsDlg::retranslateUi()
{
    m_ui->retranslateUi(this);
}

// One slot serves both check boxes and tells them apart by sender(); called directly, with no
// signal behind it, it finds no field and does nothing.
void ORXAppSettingsDlg::showHidePassword(bool show)
{
    QLineEdit* edit = nullptr;
    if (sender() == m_ui->buttonUpdateShowPassword)
        edit = m_ui->m_UpdateUserPassword;
    else if (sender() == m_ui->buttonProxyShowPassword)
        edit = m_ui->m_ProxyPassword;
    if (edit)
        edit->setEchoMode(show ? QLineEdit::Normal : QLineEdit::Password);
}

void ORXAppSettingsDlg::blockUpdateButton()
{
    m_ui->m_UpdateButton->setEnabled(false);
}

void ORXAppSettingsDlg::unblockUpdateButton()
{
    m_ui->m_UpdateButton->setEnabled(true);
}

void ORXAppSettingsDlg::chooseFolder(QLineEdit* edit, const QString& title)
{
    QString start = edit->text();
    // An empty field starts at the second application data location, the first being the per-user
    // writable one; value(1) yields an empty string if there is no second.
    if (start.isEmpty())
        start = QStandardPaths::standardLocations(QStandardPaths::AppDataLocation).value(1);
    const QString folder = userPrompts()->existingDirectory(this, title, start);
    if (!folder.isEmpty())
        edit->setText(folder);
}

void ORXAppSettingsDlg::onConfigPathClicked()
{
    chooseFolder(m_ui->m_ConfigPath, tr("Choose Directory for configuration files"));
}

void ORXAppSettingsDlg::onLogPathClicked()
{
    chooseFolder(m_ui->m_LogsPath, tr("Choose Directory for log file"));
}

void ORXAppSettingsDlg::onTabClicked(QListWidgetItem* item)
{
    const int row = m_ui->m_listWidget->row(item);
    if (row >= 0 && row < m_ui->m_listWidget->count())
        m_ui->m_listWidget->setCurrentRow(row);
}

void ORXAppSettingsDlg::onUpdateClicked()
{
    emit updateButtonClicked();
}

void ORXAppSettingsDlg::onCorrectnessCheckClicked()
{
    emit correctnessCheckClicked();
}

// Returns the text now in the field, accepted or not, through the caller's reference. That needs a
// direct call or connection: a queued one could not bring the answer back.
void ORXAppSettingsDlg::getActualServerUpdate(QString& url)
{
    url = m_ui->m_UpdateServer->text();
}

// Rebuilds the startup list from the ticks; a cancelled dialog leaves it as it was. With startup
// A, X, B, listed files A, B, C and ticks on B and C, A is dropped, X stays because it is not
// listed, B keeps its place and C is added: X, B, C.
void ORXAppSettingsDlg::setConnectionsOnAppStartup()
{
    QList<SelectConfigToConnectOnStratupDialog::Item> items;
    for (const QString& name : std::as_const(m_configNames))
        items.append({name, m_startupConfigs.contains(name, Qt::CaseSensitive)});
    SelectConfigToConnectOnStratupDialog dialog(items, this);
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Only the rows she saw are hers to change: an entry whose file is not listed now (a drive
    // not mounted yet) stays, in its place.
    QStringList ticked;
    for (const auto& item : dialog.items())
        if (item.second)
            ticked.append(item.first);
    QStringList startup;
    for (const QString& name : std::as_const(m_startupConfigs))
        if (!m_configNames.contains(name, Qt::CaseSensitive) || ticked.contains(name, Qt::CaseSensitive))
            startup.append(name);
    // Newly ticked names go to the end; the check skips those already kept above.
    for (const QString& name : std::as_const(ticked))
        if (!startup.contains(name, Qt::CaseSensitive))
            startup.append(name);
    m_startupConfigs = startup;
}

void ORXAppSettingsDlg::onArchivebateLogsNowClicked()
{
    // The button is disabled before the signal goes out, so a receiver that finishes during the
    // emit can enable it again through allArchivingFinished. The translation context is the form's
    // class name, not the dialog's, which tr() would use.
    m_ui->m_ArchivebateLogsNow->setText(QCoreApplication::translate("ORXAppSettings", "Archiving in progress"));
    m_ui->m_ArchivebateLogsNow->setEnabled(false);
    emit archivebateLogsNowClicked();
}

void ORXAppSettingsDlg::allArchivingFinished()
{
    m_ui->m_ArchivebateLogsNow->setText(QCoreApplication::translate("ORXAppSettings", "Archivebate logs now"));
    m_ui->m_ArchivebateLogsNow->setEnabled(true);
}
