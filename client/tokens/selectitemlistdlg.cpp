#include "selectitemlistdlg.h"

#include "ui_selectitemlistdlg.h"

ORXSelectItemListDlg::ORXSelectItemListDlg(QWidget* parent, bool&, const QString& tokenId,
                                           const QString& tokenPassword)
    : QDialog(parent), ui(new Ui::SelectItemListDlg), m_tokenPassword(tokenPassword), m_tokenId(tokenId)
{
    ui->setupUi(this);
    connect(ui->m_valuesList, &QListWidget::currentRowChanged, this, &ORXSelectItemListDlg::processRowChange);
    connect(ui->m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(ui->m_okButton, &QPushButton::clicked, this, &QDialog::accept);
    // Enter in the list means OK (while OK is enabled), Escape Cancel.
    ui->m_okButton->setDefault(true);
}

ORXSelectItemListDlg::~ORXSelectItemListDlg()
{
    // The PIN does not outlive the dialog in freed memory.
    m_tokenPassword.fill(QChar(0));
    delete ui;
}

QListWidget* ORXSelectItemListDlg::valuesList() const
{
    return ui->m_valuesList;
}

void ORXSelectItemListDlg::processRowChange(int _rowIndex)
{
    ui->m_okButton->setEnabled(_rowIndex >= 0 || ui->m_valuesList->count() == 0);
}
