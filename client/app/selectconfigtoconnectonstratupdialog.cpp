/*
 * Shows a list of names with check boxes and, on OK, rebuilds m_items from the rows, so until then
 * the rows hold the user's changes and m_items keeps what was passed in.
 */
#include "selectconfigtoconnectonstratupdialog.h"

#include "ui_selectconfigtoconnectonstratupdialog.h"

#include <QPushButton>

SelectConfigToConnectOnStratupDialog::SelectConfigToConnectOnStratupDialog(const QList<Item>& items, QWidget* parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::SelectConfigToConnectOnStratup>()), m_items(items)
{
    m_ui->setupUi(this);
    m_ui->listWidget->clear();
    if (QPushButton* cancel = m_ui->buttonBox->button(QDialogButtonBox::Cancel))
        cancel->setText(tr("Cancel"));
    for (const Item& item : m_items) {
        auto* row = new QListWidgetItem(item.first, m_ui->listWidget);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(item.second ? Qt::Checked : Qt::Unchecked);
    }
    connect(m_ui->buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_ui->buttonBox, &QDialogButtonBox::accepted, this, &SelectConfigToConnectOnStratupDialog::onAccepted);
}

// Defined here because unique_ptr needs the complete Ui class to delete it, and the header only
// declares that class.
SelectConfigToConnectOnStratupDialog::~SelectConfigToConnectOnStratupDialog() = default;

void SelectConfigToConnectOnStratupDialog::onAccepted()
{
    m_items.clear();
    for (int row = 0; row < m_ui->listWidget->count(); ++row) {
        const QListWidgetItem* item = m_ui->listWidget->item(row);
        m_items.append({item->text(), item->checkState() == Qt::Checked});
    }
    // Comes after the rebuild: accept() emits accepted(), and a slot on it may already read
    // items().
    accept();
}
