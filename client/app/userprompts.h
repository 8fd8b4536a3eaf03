#pragma once
// Modal questions to the user (message boxes, the folder dialog) go through this seam, so that
// start-up and dialogs can run headless in tests without blocking on a modal window. Message
// boxes return at once: they are shown one at a time (see messageboxes.h).
#include <QString>
#include <memory>

class QWidget;

class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;
    virtual void warning(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void error(QWidget* parent, const QString& title, const QString& text) = 0;
    // An existing folder chosen by the user; empty when cancelled.
    virtual QString existingDirectory(QWidget* parent, const QString& title, const QString& startFolder) = 0;
};

// Message boxes with one OK button, gathered one at a time, and the standard folder dialog.
class WidgetUserPrompts : public IUserPrompts {
public:
    void warning(QWidget* parent, const QString& title, const QString& text) override;
    void error(QWidget* parent, const QString& title, const QString& text) override;
    QString existingDirectory(QWidget* parent, const QString& title, const QString& startFolder) override;
};

IUserPrompts* userPrompts();
void setUserPrompts(std::shared_ptr<IUserPrompts> prompts);
