#pragma once
// The user's action that puts an issued certificate file onto the token beside the key pair it
// was issued for, found by the certificate's subject key identifier.
#include <QString>

#include <functional>

class QWidget;

struct CertificateReplacementPrompts {
    // The certificate file; empty when the user cancels.
    std::function<QString(QWidget*)> chooseFile;
    std::function<void(QWidget*, const QString& title, const QString& text)> critical;
};

// Messages in the item-list dialog's context; success shows nothing. False when nothing was placed.
bool replaceCertificateInContainer(QWidget* parent, const QString& pin, const CertificateReplacementPrompts& prompts = {});
