#include "windowprompts.h"

#include "messageboxes.h"
#include "selectcontainerdlg.h"
#include "twofactorpassworddialog.h"
#include "userprompts.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

void DialogWindowPrompts::message(QWidget* parent, Kind kind, const QString& title, const QString& text)
{
    // Errors and warnings share the start-up's seam (headless runs record them there); all
    // three go to the one box open at a time.
    if (kind == Kind::Error)
        return userPrompts()->error(parent, title, text);
    if (kind == Kind::Warning)
        return userPrompts()->warning(parent, title, text);
    messageboxes::show(parent, QMessageBox::Information, title, text);
}

bool DialogWindowPrompts::askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent,
                    Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QMessageBox::tr("Yes"));
    box.button(QMessageBox::No)->setText(QMessageBox::tr("No"));
    return box.exec() == QMessageBox::Yes;
}

bool DialogWindowPrompts::chooseContainer(QWidget* parent, ContainerChoice& choice)
{
    // One key selection dialog serves the window for its whole life and keeps what the user
    // left in it; a second prompt while it is open (two connections asking) gets its own.
    std::unique_ptr<SelectContainerDlg> extra;
    SelectContainerDlg* dialog = m_selectDialog;
    if (!dialog) {
        m_selectDialog = new SelectContainerDlg(parent);
        dialog = m_selectDialog;
    } else if (dialog->isVisible()) {
        extra = std::make_unique<SelectContainerDlg>(parent);
        dialog = extra.get();
    }
    // A token is named by its kind alone: the dialog shows the token list, never a file left
    // from an earlier prompt. A file container without a path keeps what the dialog shows.
    if (choice.containerType != ContainerChoice::File || !choice.containerPath.isEmpty()) {
        dialog->setContainerType(choice.containerType);
        if (choice.containerType == ContainerChoice::File)
            dialog->setContainerPath(choice.containerPath);
        else
            dialog->clearPath();
    }
    // The token openvpn asks for is the one named, not the one chosen last.
    if (!choice.askedToken.isEmpty())
        dialog->setContainerPath(choice.askedToken);
    dialog->setPassword(choice.password);
    dialog->setSavePassword(false);
    const QString title = dialog->windowTitle();
    if (!choice.connectionName.isEmpty())
        dialog->setWindowTitle(QCoreApplication::translate("ConnectionPrompts", "Key of the connection \"%1\"")
                                   .arg(choice.connectionName));
    dialog->setNotice(choice.notice);
    dialog->setSecretRequired(choice.secretRequired);
    dialog->setSecretBytes(choice.secretBytes);
    m_containerDialogs.append(dialog);
    const int result = dialog->exec();
    m_containerDialogs.removeAll(dialog);
    dialog->setWindowTitle(title);
    dialog->setNotice(QString());
    dialog->setSecretRequired(false);
    dialog->setSecretBytes(0);
    const QString password = dialog->password();
    // The typed secret does not stay in the long-lived dialog.
    dialog->setPassword(QString());
    if (result != QDialog::Accepted)
        return false;
    choice.containerPath = dialog->containerPath();
    choice.containerType = dialog->containerType();
    choice.password = password;
    choice.savePassword = dialog->savePassword();
    if (choice.containerType != ContainerChoice::File)
        choice.tokenInfo = TokenInfo{dialog->tokenId(), choice.containerType == ContainerChoice::ActiveToken,
                                     dialog->tokenSlot() == SelectContainerDlg::kUnknownSlot
                                         ? -1L
                                         : static_cast<long>(dialog->tokenSlot())};
    return true;
}

QString WindowPrompts::openFile(QWidget* parent, const QString& caption, const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
}

int WindowPrompts::chooseItem(QWidget* parent, const QString& title, const QString& label, const QStringList& items)
{
    bool ok = false;
    const QString chosen = QInputDialog::getItem(parent, title, label, items, 0, false, &ok);
    return ok ? int(items.indexOf(chosen)) : -1;
}

void DialogWindowPrompts::reloadKeyHistory()
{
    if (m_selectDialog)
        m_selectDialog->loadPathHistory();
}

DialogWindowPrompts::~DialogWindowPrompts()
{
    delete m_selectDialog;
}

bool DialogWindowPrompts::containerPromptVisible() const
{
    for (QDialog* d : m_containerDialogs)
        if (d->isVisible())
            return true;
    return false;
}

void DialogWindowPrompts::closeContainerPrompt()
{
    for (QDialog* d : m_containerDialogs)
        d->reject();
}

// Runs a question's dialog where closeQuestionPrompts can reach it.
int DialogWindowPrompts::runQuestion(QDialog& dialog)
{
    m_questionDialogs.append(&dialog);
    const int result = dialog.exec();
    m_questionDialogs.removeAll(&dialog);
    return result;
}

bool DialogWindowPrompts::askSecondFactor(QWidget* parent, const QString& notice, const QString& label,
                                          qsizetype bytes, QString& code)
{
    TwoFactorPasswordDialog dialog(parent);
    dialog.setPassword(QString());
    dialog.setByteBound(bytes);
    dialog.setNotice(notice);
    dialog.setLabelText(label);
    if (runQuestion(dialog) != QDialog::Accepted)
        return false;
    code = dialog.password();
    return true;
}

bool DialogWindowPrompts::askConfirmation(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, parent);
    box.setTextFormat(Qt::PlainText);
    return runQuestion(box) == QMessageBox::Ok;
}

bool DialogWindowPrompts::askText(QWidget* parent, const QString& title, const QString& label, QString& text)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(label);
    dialog.setTextValue(QString());
    if (runQuestion(dialog) != QDialog::Accepted)
        return false;
    text = dialog.textValue();
    return true;
}

void DialogWindowPrompts::closeQuestionPrompts()
{
    for (const QPointer<QDialog>& d : std::as_const(m_questionDialogs))
        if (d)
            d->reject();
}

void DialogWindowPrompts::balloon(QSystemTrayIcon* tray, const QString& title, const QString& text, int ms)
{
    if (tray)
        tray->showMessage(title, text, QIcon(QStringLiteral(":/images/main.ico")), ms);
}
