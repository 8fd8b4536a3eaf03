#pragma once
// Ticks the configurations that the client connects by itself at start-up.
#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace Ui {
class SelectConfigToConnectOnStratup;
}

class SelectConfigToConnectOnStratupDialog : public QDialog {
    Q_OBJECT
public:
    using Item = QPair<QString, bool>; // configuration name, marked
    explicit SelectConfigToConnectOnStratupDialog(const QList<Item>& items, QWidget* parent = nullptr);
    ~SelectConfigToConnectOnStratupDialog() override;

    // The marks as of OK; after Cancel the list that was passed in.
    QList<Item> items() const { return m_items; }

private:
    void onAccepted();

    std::unique_ptr<Ui::SelectConfigToConnectOnStratup> m_ui;
    QList<Item> m_items;
};
