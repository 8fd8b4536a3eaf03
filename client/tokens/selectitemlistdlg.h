#pragma once
// A small modal list in which the user picks one entry (a token, a certificate on a token).
// It also carries a token's identifier and PIN for the token operations run on its behalf.
#include <QDialog>
#include <QString>

class QListWidget;

namespace Ui {
class SelectItemListDlg;
}

class ORXSelectItemListDlg : public QDialog {
    Q_OBJECT
public:
    ORXSelectItemListDlg(QWidget* parent, bool& flag, const QString& tokenId, const QString& tokenPassword);
    ~ORXSelectItemListDlg() override;

    // The callers insert the entries and read the current item after an accepted exec().
    QListWidget* valuesList() const;
    QString tokenId() const { return m_tokenId; }
    QString tokenPassword() const { return m_tokenPassword; }
    void setTokenPassword(const QString& pin) { m_tokenPassword = pin; }

public slots:
    void processRowChange(int _rowIndex);

private:
    Ui::SelectItemListDlg* ui;
    QString m_tokenPassword;
    QString m_tokenId;
};
