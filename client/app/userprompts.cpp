#include "userprompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>

namespace {

std::shared_ptr<IUserPrompts>& holder()
{
    static std::shared_ptr<IUserPrompts> prompts;
    return prompts;
}

} // namespace

void WidgetUserPrompts::warning(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // texts may come from the VPN process or a server
    box.exec();
}

void WidgetUserPrompts::error(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

QString WidgetUserPrompts::existingDirectory(QWidget* parent, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

IUserPrompts* userPrompts()
{
    auto& p = holder();
    if (!p)
        p = std::make_shared<WidgetUserPrompts>();
    return p.get();
}

void setUserPrompts(std::shared_ptr<IUserPrompts> prompts)
{
    holder() = std::move(prompts);
}
