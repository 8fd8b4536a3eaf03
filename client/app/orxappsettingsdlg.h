#pragma once
// The Preferences dialog: four pages of controls named m_<Setting> after the settings they
// show. ORXAppSettings::showDialog fills and reads the controls; the dialog itself stores
// nothing, except that a language switch takes effect at once.
#include "languagemanager.h"

#include <QDialog>
#include <QStringList>

#include <memory>

class QListWidgetItem;

namespace Ui {
class ORXAppSettings;
}

// Upper-cases the first character of every blank-separated word ("українська" → "Українська").
QString capitaliseWords(const QString& text);

class ORXAppSettingsDlg : public QDialog {
    Q_OBJECT
public:
    enum Languages { English = 0, Ukrainian = 1 };
    Q_ENUM(Languages)
    enum Tabs { Common = 0, Proxy = 1, Updates = 2, Another = 3 };
    Q_ENUM(Tabs)

    ORXAppSettingsDlg(QtLocaleLanguageManagerPtr languageManager, const QStringList& configNames,
                      const QStringList& startupConfigs, QWidget* parent = nullptr);
    ~ORXAppSettingsDlg() override;

    QStringList startupConfigs() const { return m_startupConfigs; }
    Ui::ORXAppSettings* form() const { return m_ui.get(); }

    static QString defaultUpdateServer();

signals:
    void updateButtonClicked();
    void correctnessCheckClicked();
    void archivebateLogsNowClicked();

public slots:
    void showHidePassword(bool show);
    void blockUpdateButton();
    void unblockUpdateButton();
    void onConfigPathClicked();
    void onLogPathClicked();
    void languageIndexChanged(int index);
    void onTabClicked(QListWidgetItem* item);
    void onUpdateClicked();
    void onCorrectnessCheckClicked();
    void getActualServerUpdate(QString& url);
    void setConnectionsOnAppStartup();
    void onArchivebateLogsNowClicked();
    void allArchivingFinished();

protected:
    void changeEvent(QEvent* event) override;

private:
    void fillLanguages();
    void selectCurrentLanguage();
    void retranslateUi();
    void chooseFolder(class QLineEdit* edit, const QString& title);

    std::unique_ptr<Ui::ORXAppSettings> m_ui;
    QtLocaleLanguageManagerPtr m_languageManager;
    QStringList m_configNames;
    QStringList m_startupConfigs;
};
