#pragma once
// Requests recorded on a token by renewals with token keys: one line per request, its
// subject's CN and serialNumber, for the item-list dialog that offers the renewal.
#include <QString>
#include <QStringList>

class QWidget;

// What the reader shows; the default uses message boxes and the password dialog.
class RenewalRequestPrompts
{
public:
    virtual ~RenewalRequestPrompts() = default;
    virtual void showError(QWidget* parent, const QString& text);
    // The token refused the PIN: says so and asks for another; false when the user gives up.
    virtual bool askPin(QWidget* parent, QString& pin);
};

// Lines "CN (serialNumber)" in the order of the record's bags; empty when there is no request
// or on a failure (already shown). A PIN the user corrects replaces the one given.
QStringList readRequestForRenewal(int tokenSlot, QString& pin, QWidget* parent,
                                  RenewalRequestPrompts* prompts = nullptr);
