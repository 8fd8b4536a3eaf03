#include "windowprompts.h"

#include "passworddialog.h"
#include "twofactorpassworddialog.h"
#include "userprompts.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

void DialogWindowPrompts::message(QWidget* parent, Kind kind, const QString& title, const QString& text)
{
    // Errors and warnings share the start-up's seam (headless runs record them there).
    if (kind == Kind::Error)
        return userPrompts()->error(parent, title, text);
    if (kind == Kind::Warning)
        return userPrompts()->warning(parent, title, text);
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
    PasswordDialog dialog(parent);
    if (choice.containerType == ContainerChoice::File)
        dialog.setLabelText(QObject::tr("Enter a password from a key container") +
                            (choice.containerPath.isEmpty() ? QString() : QStringLiteral(":\n") + choice.containerPath));
    else
        dialog.setLabelText(QObject::tr("Enter the token PIN"));
    dialog.setMaximumHeight(QWIDGETSIZE_MAX);
    auto* remember = new QCheckBox(QObject::tr("Remember &password"), &dialog);
    remember->setChecked(false);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(remember, grid->rowCount(), 0, 1, grid->columnCount());
    // Two connections may ask at once: the prompts stack, and a failure closes them all.
    m_containerDialogs.append(&dialog);
    const int result = dialog.exec();
    m_containerDialogs.removeAll(&dialog);
    if (result != QDialog::Accepted)
        return false;
    choice.password = dialog.password();
    choice.savePassword = remember->isChecked();
    return true;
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

bool DialogWindowPrompts::askSecondFactor(QWidget* parent, const QString& label, QString& code)
{
    TwoFactorPasswordDialog dialog(parent);
    dialog.setPassword(QString());
    dialog.setLabelText(label);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    code = dialog.password();
    return true;
}

void DialogWindowPrompts::balloon(QSystemTrayIcon* tray, const QString& title, const QString& text, int ms)
{
    if (tray)
        tray->showMessage(title, text, QIcon(QStringLiteral(":/images/main.ico")), ms);
}
