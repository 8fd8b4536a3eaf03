/*
 * Keeps one process-wide prompts object, which callers reach through userPrompts() and replace
 * through setUserPrompts(). The widget version is the default, made on first use.
 */
#include "userprompts.h"

#include "messageboxes.h"

#include <QFileDialog>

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
    messageboxes::show(parent, QMessageBox::Warning, title, text);
}

void WidgetUserPrompts::error(QWidget* parent, const QString& title, const QString& text)
{
    messageboxes::show(parent, QMessageBox::Critical, title, text);
}

QString WidgetUserPrompts::existingDirectory(QWidget* parent, const QString& title, const QString& startFolder)
{
    return QFileDialog::getExistingDirectory(parent, title, startFolder,
                                             QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
}

IUserPrompts* userPrompts()
{
    auto& p = holder();
    // An empty holder means the default, so after setUserPrompts(nullptr) the next call brings the
    // widget version back.
    if (!p)
        p = std::make_shared<WidgetUserPrompts>();
    // The holder keeps ownership: don't store this pointer across setUserPrompts(), which may
    // destroy the object.
    return p.get();
}

void setUserPrompts(std::shared_ptr<IUserPrompts> prompts)
{
    holder() = std::move(prompts);
}
