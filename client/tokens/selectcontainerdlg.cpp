#include "selectcontainerdlg.h"

#include "keyboardindicator.h"
#include "orxappsettings.h"
#include "orxxmlfilestorage.h"
#include "pkcs11_token_communicator.h"
#include "selectitemlistdlg.h"
#include "token_module.h"
#include "ui_selectcontainerdlg.h"
#include "secretbound.h"

#include <QHBoxLayout>
#include <QLabel>
#include "userprompts.h"

#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QShowEvent>
#include <QTimerEvent>

#include <cstdlib>

namespace {

constexpr int kSerialChars = 16;

// PKCS#11 text fields are padded with blanks to their full size.
QString trimmed(const char* field, int size)
{
    return QString::fromUtf8(field, size).trimmed();
}

QString padded(const char* field, int size)
{
    return QString::fromUtf8(field, size);
}

SelectContainerDlg::NewKeyFlow& newKeyFlow()
{
    static SelectContainerDlg::NewKeyFlow flow;
    return flow;
}

QString browseContainerFile(QWidget* parent)
{
    const QString path = QFileDialog::getOpenFileName(parent, QObject::tr("Load container"), QString(),
                                                      QObject::tr("File container (*.pfx)"));
    return path.isEmpty() ? QString() : QDir::toNativeSeparators(path);
}

} // namespace

// The dialogs' pictures live in this static library: a program linking it registers them
// only when asked to.
static void initKeyDialogResources()
{
    Q_INIT_RESOURCE(keydialogs);
}

SelectContainerDlg::SelectContainerDlg(QWidget* parent)
    : QDialog(parent),
      ui(new Ui::SelectContainerDlg),
      m_settings(new QSettings(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat, this)),
      m_fileChooser(browseContainerFile),
      m_keyboard(orvane::keyboard::makeSystemKeyboardProbe())
{
    initKeyDialogResources();
    ui->setupUi(this);
    m_formMaxHeight = maximumHeight();
    initContainerTypes();
    ui->m_settings->hide();
    loadPathHistory();

    connect(ui->m_settings, &QLabel::linkActivated, this, [this] { emit settingsLinkActivated(); });
    connect(ui->m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->m_containerButton, &QToolButton::clicked, this, &SelectContainerDlg::performSelectContainerRoutine);
    connect(ui->m_containerType, &QComboBox::currentIndexChanged, this, &SelectContainerDlg::fillAvailablePath);
    connect(ui->m_getNewKeyBtn, &QPushButton::clicked, this, &SelectContainerDlg::getNewKeyClicked);
    ui->m_getNewKeyBtn->setVisible(bool(newKeyFlow()));
    // Enter after a click on "Get new key" means OK, not the request form once more.
    ui->m_getNewKeyBtn->setAutoDefault(false);
    connect(ui->m_containerPassword, &QLineEdit::textChanged, this, &SelectContainerDlg::updateOkButton);
    // What the field takes is told beside "Show password", as she types.
    m_boundNote = new QLabel(this);
    m_boundNote->setObjectName(QStringLiteral("m_passwordBound"));
    m_boundNote->setWordWrap(true);
    auto* showRow = new QHBoxLayout;
    ui->gridLayout->removeWidget(ui->checkBoxShowPassword);
    showRow->addWidget(ui->checkBoxShowPassword);
    showRow->addWidget(m_boundNote, 1);
    ui->gridLayout->addLayout(showRow, 4, 2);
    m_bound = new SecretBound(ui->m_containerPassword, m_boundNote, secretBytes());
    connect(m_bound, &SecretBound::fitChanged, this, &SelectContainerDlg::updateOkButton);
    connect(ui->m_containerType, &QComboBox::currentIndexChanged, this, [this] { m_bound->setBound(secretBytes()); });

    m_timerId = startTimer(300, Qt::CoarseTimer);
    connect(ui->checkBoxShowPassword, &QCheckBox::clicked, this, &SelectContainerDlg::checkboxShowPasswordClicked);

    ui->m_containerPassword->setEchoMode(QLineEdit::Password);
    ui->m_containerPassword->clear();
    ui->m_containerPassword->setFocus();

    m_tokenId = containerPath().right(kSerialChars);
    m_tokenSlot = kUnknownSlot;
    if (containerType() == ActiveToken) {
        QStringList lines;
        QMap<QString, unsigned long> slotOf;
        if (listTokenLines(lines, slotOf) && slotOf.contains(m_tokenId))
            m_tokenSlot = slotOf.value(m_tokenId);
    }
}

SelectContainerDlg::~SelectContainerDlg()
{
    savePathHistory();
    ui->m_containerPassword->clear();
    delete ui;
}

void SelectContainerDlg::initContainerTypes()
{
    const int current = ui->m_containerType->currentIndex();
    const QSignalBlocker block(ui->m_containerType);
    ui->m_containerType->clear();
    ui->m_containerType->addItem(QObject::tr("[File container]"), FileContainer);
    ui->m_containerType->addItem(tr("[Active PKCS#11-compatible]"), ActiveToken);
    ui->m_containerType->addItem(tr("[Passive PKCS#11-compatible]"), PassiveToken);
    if (current >= 0)
        ui->m_containerType->setCurrentIndex(current);
}

SelectContainerDlg::ContainerType SelectContainerDlg::containerType() const
{
    return static_cast<ContainerType>(ui->m_containerType->currentIndex());
}

QString SelectContainerDlg::containerPath() const
{
    return ui->m_containerPath->currentText();
}

QString SelectContainerDlg::password() const
{
    return ui->m_containerPassword->text();
}

bool SelectContainerDlg::savePassword() const
{
    return ui->checkboxRememberPassword->isChecked();
}

bool SelectContainerDlg::isActiveToken() const
{
    return ui->m_containerType->currentIndex() == ActiveToken;
}

void SelectContainerDlg::setContainerType(int type)
{
    ui->m_containerType->setCurrentIndex(type);
}

void SelectContainerDlg::setContainerPath(const QString& path)
{
    ui->m_containerPath->setCurrentText(path);
    showPathStart();
}

// A path longer than its field shows its start (the folder or the token's name), not its end
// with the start cut off.
void SelectContainerDlg::showPathStart()
{
    if (QLineEdit* edit = ui->m_containerPath->lineEdit())
        edit->setCursorPosition(0);
}

void SelectContainerDlg::clearPath()
{
    ui->m_containerPath->setCurrentIndex(0);
}

void SelectContainerDlg::setPassword(const QString& password)
{
    ui->m_containerPassword->setText(password);
}

void SelectContainerDlg::setSavePassword(bool save)
{
    ui->checkboxRememberPassword->setChecked(save);
}

void SelectContainerDlg::setNotice(const QString& text)
{
    ui->m_notice->setText(text);
    ui->m_notice->setVisible(!text.isEmpty());
    // The form's height fits its own rows: a notice adds its lines.
    setMaximumHeight(text.isEmpty() ? m_formMaxHeight : QWIDGETSIZE_MAX);
    adjustSize();
}

void SelectContainerDlg::setSecretRequired(bool required)
{
    m_secretRequired = required;
    updateOkButton();
}

void SelectContainerDlg::updateOkButton()
{
    // A default button that is disabled also keeps Enter from accepting.
    ui->m_okButton->setEnabled((!m_secretRequired || !ui->m_containerPassword->text().isEmpty()) &&
                               (!m_bound || m_bound->fits()));
}

void SelectContainerDlg::setSecretBytes(qsizetype bytes)
{
    m_secretBytes = bytes;
    m_bound->setBound(secretBytes());
    updateOkButton();
}

qsizetype SelectContainerDlg::secretBytes() const
{
    if (m_secretBytes > 0)
        return m_secretBytes;
    // A token's PIN may go to openvpn, which takes a word whole up to its bound; a container's
    // password goes to her agent only.
    return containerType() == ActiveToken ? secretbound::kOpenvpnWordBytes : secretbound::kContainerPasswordBytes;
}

QString SelectContainerDlg::notice() const
{
    return ui->m_notice->isHidden() ? QString() : ui->m_notice->text();
}

void SelectContainerDlg::loadPathHistory()
{
    m_settings->sync();
    m_settings->beginGroup(QStringLiteral("/Settings"));
    m_settings->beginGroup(QStringLiteral("/PathHistory"));
    for (int i = 0; i < 3; ++i)
        m_pathHistory[i] = m_settings->value(QString::number(i)).toStringList();
    const int typeIndex = m_settings->value(QStringLiteral("containerTypeIndex"), 0).toInt();
    const int pathIndex = m_settings->value(QStringLiteral("pathIndex"), 0).toInt();
    m_settings->endGroup();
    m_settings->endGroup();
    const bool typeValid = typeIndex >= 0 && typeIndex < ui->m_containerType->count();
    {
        const QSignalBlocker block(ui->m_containerType);
        ui->m_containerType->setCurrentIndex(typeValid ? typeIndex : 0);
    }
    ui->m_containerPath->setCurrentIndex(pathIndex);
    fillAvailablePath();
}

void SelectContainerDlg::savePathHistory()
{
    m_settings->beginGroup(QStringLiteral("/Settings"));
    m_settings->beginGroup(QStringLiteral("/PathHistory"));
    for (int i = 0; i < 3; ++i)
        m_settings->setValue(QString::number(i), m_pathHistory[i]);
    m_settings->setValue(QStringLiteral("containerTypeIndex"), ui->m_containerType->currentIndex());
    m_settings->setValue(QStringLiteral("pathIndex"), ui->m_containerPath->currentIndex());
    m_settings->endGroup();
    m_settings->endGroup();
    m_settings->sync();
}

void SelectContainerDlg::fillAvailablePath()
{
    const int type = ui->m_containerType->currentIndex();
    ui->m_containerPath->clear();
    if (type >= 0 && type < 3)
        ui->m_containerPath->insertItems(0, m_pathHistory[type]);
    ui->m_containerPath->setCurrentIndex(0);
    showPathStart();
    if (!ui->m_containerPath->currentText().isEmpty())
        ui->m_containerButton->setFocus();
}

void SelectContainerDlg::performSelectContainerRoutine()
{
    const int type = ui->m_containerType->currentIndex();
    QString result;
    if (type == FileContainer)
        result = m_fileChooser ? m_fileChooser(this) : QString();
    else if (type == ActiveToken || type == PassiveToken)
        result = chooseToken();
    else
        return;
    if (result.isEmpty())
        return;
    m_pathHistory[type] = QStringList{result};
    fillAvailablePath();
    savePathHistory();
    // Chosen: what the user types next is the password or PIN.
    ui->m_containerPassword->setFocus(Qt::OtherFocusReason);
}

namespace {

QString historyKey(int type)
{
    return QStringLiteral("Settings/PathHistory/%1").arg(type);
}

} // namespace

void SelectContainerDlg::removeFromHistory(int type, const QString& path)
{
    QSettings ini(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat);
    QStringList list = ini.value(historyKey(type)).toStringList();
    list.removeAll(path);
    ini.setValue(historyKey(type), list);
}

void SelectContainerDlg::clearHistory(int type)
{
    QSettings ini(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat);
    ini.setValue(historyKey(type), QStringList());
}

QString SelectContainerDlg::tokenLine(const QString& slotDescription, const QString& model, const QString& serial)
{
    return slotDescription + QStringLiteral(" [") + model + QStringLiteral("] s/n:") + serial;
}

bool SelectContainerDlg::listTokenLines(QStringList& lines, QMap<QString, unsigned long>& slotOf,
                                        QString* failure, bool afresh) const
{
    static const std::string modulePath = clientTokenModulePath(*ORXAppSettings::instance());
    Pkcs11TokenCommunicator token(modulePath.c_str());
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    const bool listed = afresh ? token.listTokensAfresh(&records, &count)
                               : token.open(kFirstTokenSlot) && token.listTokens(&records, &count);
    if (!listed || count == 0) {
        std::free(records);
        if (failure)
            *failure = tokenFailureText(count == 0 && token.lastError().empty()
                                            ? QT_TRANSLATE_NOOP("TokenTranslations", "No slot with a token was found")
                                            : token.lastError(),
                                        modulePath);
        return false;
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        const TokenSlotInfo& r = records[i];
        const QString serial = padded(r.serialNumber, sizeof r.serialNumber);
        // The token's own label names it for the user; the serial keeps its 16 characters, by
        // which the line is read back.
        QString name = trimmed(r.label, sizeof r.label);
        if (name.isEmpty())
            name = trimmed(r.slotDescription, sizeof r.slotDescription);
        lines << tokenLine(name, trimmed(r.model, sizeof r.model), serial);
        slotOf.insert(serial, r.slotId);
    }
    std::free(records);
    return true;
}

QString SelectContainerDlg::chooseToken()
{
    bool flag = false;
    ORXSelectItemListDlg dialog(this, flag, QString(), QString());
    QStringList lines;
    QMap<QString, unsigned long> slotOf;
    QString failure;
    // The tokens as they are now: one removed and put back since is listed again.
    if (!listTokenLines(lines, slotOf, &failure, true)) {
        // Said, not swallowed: the user learns why no token is offered and which module was asked.
        userPrompts()->error(this, windowTitle(), failure);
        return {};
    }
    dialog.valuesList()->addItems(lines);
    // Enter takes the first token (most users have one); the arrows choose another.
    dialog.valuesList()->setCurrentRow(0);
    dialog.valuesList()->setFocus(Qt::OtherFocusReason);
    if (dialog.exec() != QDialog::Accepted || !dialog.valuesList()->currentItem())
        return {};
    const QString result = dialog.valuesList()->currentItem()->text();
    m_tokenId = result.right(kSerialChars);
    m_tokenSlot = slotOf.value(m_tokenId, kUnknownSlot);
    return result;
}

void SelectContainerDlg::setNewKeyFlow(NewKeyFlow flow)
{
    newKeyFlow() = std::move(flow);
}

void SelectContainerDlg::getNewKeyClicked()
{
    if (newKeyFlow())
        newKeyFlow()(*this);
    ui->m_containerPassword->setFocus(Qt::OtherFocusReason);
}

void SelectContainerDlg::checkboxShowPasswordClicked(bool flag)
{
    ui->m_containerPassword->setEchoMode(flag ? QLineEdit::Normal : QLineEdit::Password);
}

void SelectContainerDlg::setKeyboardProbe(std::unique_ptr<orvane::keyboard::KeyboardProbe> probe)
{
    m_keyboard = std::move(probe);
}

void SelectContainerDlg::updateKeyboardIndicator()
{
    ui->m_language->setText(keyboardIndicatorText(m_keyboard ? m_keyboard->read() : std::nullopt));
}

void SelectContainerDlg::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timerId)
        updateKeyboardIndicator();
    else
        QDialog::timerEvent(event);
}

// The dialog lives as long as the window and serves every prompt: each opening starts clean,
// whatever the last one left (a click on Cancel, "Get new key" or "...", a type change that
// moved the focus, a ticked "Show password"), so that what the user types goes into the secret
// and Enter means OK.
void SelectContainerDlg::showEvent(QShowEvent* event)
{
    ui->checkBoxShowPassword->setChecked(false);
    checkboxShowPasswordClicked(false);
    ui->m_okButton->setDefault(true);
    showPathStart();
    ui->m_containerPassword->setFocus(Qt::OtherFocusReason);
    QDialog::showEvent(event);
}

void SelectContainerDlg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange) {
        ui->retranslateUi(this);
        initContainerTypes();
    }
}
