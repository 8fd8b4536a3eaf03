/*
 * Drives the client's dialogs in a test process and checks what they store, show and report. A
 * modal dialog blocks its caller, so each interaction is queued with whenModal before the dialog
 * opens and runs inside that dialog's own event loop. The PreferencesTest fixture builds settings,
 * credentials, translations and prompts of its own, and runPreferences makes one complete open,
 * edit and close pass over them. It returns the setting names announced as changed, which most
 * Preferences tests compare with the values now held. Later passes in a test start from what
 * earlier ones stored, so their order matters.
 */
#include "orxappsettings.h"
#include "orxappsettingsdlg.h"
#include "selectconfigtoconnectonstratupdialog.h"
#include "test_support.h"
#include "ui_orxappsettingsdlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `act` on the modal dialog of type T once its event loop is running.
template <typename T>
void whenModal(std::function<void(T*)> act)
{
    // The zero timer only fires once an event loop turns, so this must be called before exec() or
    // whatever else opens the dialog. `act` is captured by value because whenModal returns long
    // before the timer fires.
    QTimer::singleShot(0, [act] {
        T* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        // A fatal assertion leaves this lambda only, not the calling test. `act` is then skipped,
        // and it is never handed a null dialog.
        ASSERT_NE(dialog, nullptr);
        act(dialog);
    });
}

// QAbstractButton::click() does nothing on a disabled button, so a click also depends on the
// button being enabled at that moment.
void click(QAbstractButton* button)
{
    button->click();
}

using Item = SelectConfigToConnectOnStratupDialog::Item;

// Checks that items() is a snapshot which only OK replaces: ticks in the list stay in the widgets
// until then, and Cancel drops them.
TEST(StartupDialogTest, OkReturnsMarksCancelKeepsThem)
{
    const QList<Item> items{{QStringLiteral("office"), true}, {QStringLiteral("home"), false},
                            {QStringLiteral("lab"), false}};
    // Rows keep the order of `items`, so row 0 is "office", row 1 "home" and row 2 "lab"; the
    // index-based checks below rely on that.
    SelectConfigToConnectOnStratupDialog dialog(items);
    auto* list = dialog.findChild<QListWidget*>(QStringLiteral("listWidget"));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("home"));
    EXPECT_TRUE(list->item(0)->flags() & Qt::ItemIsUserCheckable);
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    list->item(1)->setCheckState(Qt::Checked);
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(dialog.items(), items); // nothing taken before OK

    auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    // Queued before exec(), which blocks until the button closes the dialog. `box` belongs to the
    // dialog on the stack, so the captured pointer is still valid when the timer fires.
    whenModal<SelectConfigToConnectOnStratupDialog>([box](auto*) { click(box->button(QDialogButtonBox::Ok)); });
    dialog.exec();
    // Swapping the two ticks gives office=false and home=true, while "lab" was not touched and
    // keeps false.
    EXPECT_EQ(dialog.items(), (QList<Item>{{QStringLiteral("office"), false}, {QStringLiteral("home"), true},
                                           {QStringLiteral("lab"), false}}));

    SelectConfigToConnectOnStratupDialog cancelled(items);
    cancelled.findChild<QListWidget*>()->item(2)->setCheckState(Qt::Checked);
    auto* box2 = cancelled.findChild<QDialogButtonBox*>();
    whenModal<SelectConfigToConnectOnStratupDialog>([box2](auto*) { click(box2->button(QDialogButtonBox::Cancel)); });
    cancelled.exec();
    EXPECT_EQ(cancelled.items(), items);

    // With no rows at all, OK must still close the dialog and give an empty list.
    SelectConfigToConnectOnStratupDialog none({});
    whenModal<SelectConfigToConnectOnStratupDialog>(
        [](auto* d) { click(d->template findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)); });
    none.exec();
    EXPECT_TRUE(none.items().isEmpty());
}

// The Preferences dialog over real settings, a language manager with real translations and
// recorded prompts.
class PreferencesTest : public ::testing::Test {
protected:
    // The order counts: the recording prompts go in first, the manager gets its folder and
    // settings before loadLanguages() runs, and the settings object comes last. The translation
    // files are copied into the test's own home, so a test can delete one without touching the
    // built ones.
    void SetUp() override
    {
        setUserPrompts(m_prompts);
        const QString qm = m_home.path(QStringLiteral("qm"));
        QDir().mkpath(qm);
        for (const char* f : {"orvanevpn_uk.qm", "probe_en_US.qm"})
            ASSERT_TRUE(QFile::copy(QStringLiteral(CLIENT_TEST_QM_DIR "/") + QLatin1String(f),
                                    qm + QLatin1Char('/') + QLatin1String(f)));
        m_lm = std::make_shared<QtLocaleLanguageManager>();
        m_lm->setDefaultLanguage(QLocale::English, QLocale::AnyTerritory);
        m_lm->setSearchFolder(qm);
        m_langSettings = std::make_shared<QSettings>(m_home.path(QStringLiteral("lang.ini")), QSettings::IniFormat);
        m_lm->setSettings(m_langSettings);
        ASSERT_TRUE(m_lm->loadLanguages());
        m_settings = std::make_unique<ORXAppSettings>(nullptr, &m_store);
    }
    // Goes back to English and takes the recorder out, so that neither a translation nor the
    // prompts of one test reach the next one.
    void TearDown() override
    {
        m_lm->setLanguage(QStringLiteral("English"));
        setUserPrompts(nullptr);
    }
    // Opens Preferences, lets `act` work on the form, then presses OK or Cancel.
    QStringList runPreferences(std::function<void(ORXAppSettingsDlg*, Ui::ORXAppSettings*)> act, bool ok,
                               const QStringList& configs = {})
    {
        // The spy must exist before the dialog opens, or a change announced during the run would
        // be missed.
        QSignalSpy changed(m_settings.get(), &ORXSettings::valuesChanged);
        whenModal<ORXAppSettingsDlg>([act, ok, this](ORXAppSettingsDlg* d) {
            // The shown flag is tested from inside the dialog's loop here and again after
            // showDialog() returns, which covers both of its states.
            EXPECT_TRUE(m_settings->isDialogShown());
            if (act)
                act(d, d->form());
            // This click ends the modal loop and lets showDialog() return. It comes after `act`,
            // so any dialog opened within `act` must be closed by then.
            click(ok ? d->form()->m_okButton : d->form()->m_cancelButton);
        });
        m_settings->showDialog(m_lm, configs);
        EXPECT_FALSE(m_settings->isDialogShown());
        // One pass may announce its changes at most once, with all names in a single list. That is
        // why the first emission holds the whole result.
        EXPECT_LE(changed.size(), 1);
        // No signal gives an empty list. Otherwise the first argument of the first emission is the
        // list of changed names.
        return changed.isEmpty() ? QStringList() : changed.front().front().toStringList();
    }
    // Reads through value() and not the index operator, so asking for an absent name gives an
    // invalid QVariant and adds no entry that a later comparison would see.
    QVariant value(const char* name) { return m_settings->values().value(QLatin1String(name)); }

    // Members are destroyed in reverse order: the settings object goes before the credential store
    // it was given by raw pointer, and the home folder goes last, after everything that has files
    // in it.
    IsolatedHome m_home;
    MemoryCredentialStore m_store;
    std::shared_ptr<RecordingPrompts> m_prompts = std::make_shared<RecordingPrompts>();
    QtLocaleLanguageManagerPtr m_lm;
    std::shared_ptr<QSettings> m_langSettings;
    std::unique_ptr<ORXAppSettings> m_settings;
};

// Opening the dialog may fill in three first-run values by itself. Edits followed by Cancel must
// leave no other trace.
TEST_F(PreferencesTest, CancelStoresNothingButTheFirstOpeningValues)
{
    // `auto` makes a copy here, so later writes through values() do not reach `before`.
    const auto before = m_settings->values();
    const QStringList changed = runPreferences(
        [](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            f->m_Debug->setChecked(true);
            f->m_ProxyServer->setText(QStringLiteral("proxy.example"));
        },
        false);
    EXPECT_TRUE(changed.isEmpty());
    auto after = m_settings->values();
    // take() returns the value and removes it, so each of the three expected additions is checked
    // and leaves the map ready for the comparison with `before`.
    EXPECT_EQ(after.take(QStringLiteral("NotFirstRun")), QVariant(true));
    EXPECT_EQ(after.take(QStringLiteral("AutoArchivingLogs")), QVariant(true));
    EXPECT_EQ(after.take(QStringLiteral("ArchivingDaysInterval")), QVariant(3));
    // Filling the controls reads absent names through the index operator.
    for (auto it = after.begin(); it != after.end();)
        it = (!before.contains(it.key()) && !it.value().isValid()) ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);
}

TEST_F(PreferencesTest, OkStoresExactlyTheChangedSettings)
{
    // The first accepted dialog also stores controls whose start value differs from an absent setting.
    const QStringList first = runPreferences(nullptr, true);
    // The order of the names is part of the check. "Debug" is not among them: an unticked box
    // counts as equal to an absent setting, while for example a proxy port of 80 does not.
    EXPECT_EQ(first, (QStringList{QStringLiteral("Language"), QStringLiteral("ConnectionTimeout"),
                                  QStringLiteral("ProxyPort"), QStringLiteral("UpdateServer"),
                                  QStringLiteral("CertDaysExpire")}));
    EXPECT_EQ(value("Language").toString(), QStringLiteral("English"));
    EXPECT_EQ(value("ProxyPort").toInt(), 80);
    EXPECT_EQ(value("CertDaysExpire").toInt(), 7);
    EXPECT_EQ(value("UpdateServer").toString(), ORXAppSettingsDlg::defaultUpdateServer());

    // Accepting without a change reports nothing.
    EXPECT_TRUE(runPreferences(nullptr, true).isEmpty());

    const QStringList changed = runPreferences(
        [](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            f->m_Debug->setChecked(true);
            f->m_ConnectionTimeout->setValue(4);
            f->m_ProxyServer->setText(QStringLiteral("proxy.example"));
            f->m_ProxyPassword->setText(QStringLiteral("pw"));
        },
        true);
    // Only the four edited controls are named. The five settings stored by the first pass are
    // equal to their controls by now.
    EXPECT_EQ(changed, (QStringList{QStringLiteral("Debug"), QStringLiteral("ConnectionTimeout"),
                                    QStringLiteral("ProxyServer"), QStringLiteral("ProxyPassword")}));
    EXPECT_EQ(value("Debug"), QVariant(true));
    EXPECT_EQ(value("ConnectionTimeout"), QVariant(4));
    EXPECT_EQ(value("ProxyServer"), QVariant(QStringLiteral("proxy.example")));

    // Saved and loaded again, the values come back as text and the dialog sees no change.
    ASSERT_TRUE(m_settings->save());
    // After save() the proxy password can be read back from the credential store that was handed
    // to the settings object.
    EXPECT_EQ(m_store.entries.value(QStringLiteral("ProxyPassword")), QStringLiteral("pw"));
    // Stands for a program restart: a fresh object reads what save() left behind. It is built from
    // the same store while the old object still exists, and only then is the old one destroyed.
    m_settings = std::make_unique<ORXAppSettings>(nullptr, &m_store);
    // The number 4 comes back as the text "4". The dialog has to compare by meaning, or the
    // untouched pass below would report ConnectionTimeout as changed.
    EXPECT_EQ(value("ConnectionTimeout"), QVariant(QStringLiteral("4")));
    EXPECT_EQ(value("ProxyPassword"), QVariant(QStringLiteral("pw")));
    EXPECT_TRUE(runPreferences(nullptr, true).isEmpty());
}

// Filling the language box must not count as the user choosing a row, which would switch the
// language and write it to the settings.
TEST_F(PreferencesTest, LanguageBoxSelectsTheLanguageInUseWithoutSwitching)
{
    ASSERT_TRUE(m_lm->setLanguage(QStringLiteral("українська")));
    // The marker is planted after setLanguage(), because a language switch writes this key. If
    // opening the dialog switched again, the marker would be overwritten.
    m_langSettings->setValue(QStringLiteral("Locale/Language"), QStringLiteral("marker"));
    runPreferences(
        [](ORXAppSettingsDlg* d, Ui::ORXAppSettings* f) {
            QStringList shown;
            for (int i = 0; i < f->m_Language->count(); ++i)
                shown << f->m_Language->itemText(i);
            // One row for the default language and one for each of the two copied files. The box
            // shows names with capitals, while the manager keeps "українська" in lower case.
            EXPECT_EQ(shown, (QStringList{QStringLiteral("American English (US)"), QStringLiteral("English"),
                                          QStringLiteral("Українська")}));
            EXPECT_EQ(f->m_Language->currentText(), QStringLiteral("Українська"));
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Налаштування"));
        },
        false);
    // Opening the dialog switched nothing and stored nothing.
    EXPECT_EQ(m_lm->currentLanguageNativeName(), QStringLiteral("українська"));
    EXPECT_EQ(m_langSettings->value(QStringLiteral("Locale/Language")).toString(), QStringLiteral("marker"));
}

TEST_F(PreferencesTest, ChoosingALanguageRetranslatesAtOnce)
{
    const QStringList changed = runPreferences(
        [this](ORXAppSettingsDlg* d, Ui::ORXAppSettings* f) {
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Preference"));
            f->m_Language->setCurrentIndex(f->m_Language->findText(QStringLiteral("Українська")));
            // The code is still inside the queued action and has not returned to the event loop,
            // so the posted events are delivered by hand before the texts are compared.
            QCoreApplication::sendPostedEvents(); // the language-change events
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Налаштування"));
            EXPECT_EQ(f->m_okButton->text(), QStringLiteral("OK"));
            EXPECT_EQ(f->m_cancelButton->text(), QStringLiteral("Скасувати"));
            // A name the old fixed-index, case-folding code could not switch to.
            f->m_Language->setCurrentIndex(f->m_Language->findText(QStringLiteral("American English (US)")));
            // Checked before the events are delivered: the manager switches at once, and only the
            // visible texts wait for them.
            EXPECT_EQ(m_lm->currentLanguageNativeName(), QStringLiteral("American English (US)"));
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(d->windowTitle(), QStringLiteral("Preference"));
        },
        true);
    // Uses contains() because this is the first accepted pass, which also reports settings that
    // were absent until now.
    EXPECT_TRUE(changed.contains(QStringLiteral("Language")));
    EXPECT_EQ(value("Language"), QVariant(QStringLiteral("American English (US)")));
    // The two stores keep different names for one choice: the application setting holds the text
    // shown in the box, "American English (US)", and the manager's own file holds "English (US)".
    EXPECT_EQ(m_langSettings->value(QStringLiteral("Locale/Language")).toString(), QStringLiteral("English (US)"));
    EXPECT_TRUE(m_prompts->shown.isEmpty());
}

TEST_F(PreferencesTest, FailedLanguageSwitchShowsAnError)
{
    // Removed after SetUp has loaded the list, so the language is still offered and the failure
    // only comes when it is chosen.
    QFile::remove(m_home.path(QStringLiteral("qm/orvanevpn_uk.qm")));
    runPreferences(
        [](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            f->m_Language->setCurrentIndex(f->m_Language->findText(QStringLiteral("Українська")));
        },
        false);
    // Fatal, because front() on an empty list in the next check would be undefined.
    ASSERT_EQ(m_prompts->shown.size(), 1);
    EXPECT_EQ(m_prompts->shown.front(),
              QStringLiteral("error|Error|VarnQtLocaleLanguageManager/QTranslator.load(): .qm file load error: "
                             "orvanevpn_uk.qm"));
}

TEST_F(PreferencesTest, StartupConnectionsAreEditedThroughTheirDialog)
{
    // Seeds the setting directly in the live map. "gone" is deliberately not among the
    // configurations passed to the dialog.
    m_settings->values()[QStringLiteral("StartupConfigs")] = QStringList{QStringLiteral("gone"), QStringLiteral("b")};
    const QStringList configs{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};

    // Cancel in the small dialog changes nothing, also for a name not listed now.
    const QStringList before{QStringLiteral("gone"), QStringLiteral("b")};
    QStringList changed = runPreferences(
        [&](ORXAppSettingsDlg* d, Ui::ORXAppSettings* f) {
            // Queued from within the Preferences action, so it fires in the loop of the nested
            // dialog, when that one is the active modal window.
            whenModal<SelectConfigToConnectOnStratupDialog>([](SelectConfigToConnectOnStratupDialog* s) {
                s->findChild<QListWidget*>()->item(0)->setCheckState(Qt::Checked);
                click(s->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
            });
            // Returns only after the nested dialog has closed, so the next line already sees its
            // result.
            click(f->m_SetConnectionsOnAppStartupButton);
            EXPECT_EQ(d->startupConfigs(), before);
        },
        true, configs);
    EXPECT_FALSE(changed.contains(QStringLiteral("StartupConfigs")));
    EXPECT_EQ(value("StartupConfigs").toStringList(), before);

    changed = runPreferences(
        [](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            whenModal<SelectConfigToConnectOnStratupDialog>([](SelectConfigToConnectOnStratupDialog* s) {
                auto* list = s->findChild<QListWidget*>();
                EXPECT_EQ(list->item(1)->checkState(), Qt::Checked);
                list->item(2)->setCheckState(Qt::Checked);
                click(s->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            });
            click(f->m_SetConnectionsOnAppStartupButton);
        },
        true, configs);
    // Full equality works here, since the accepted pass above has already stored the first-time
    // values.
    EXPECT_EQ(changed, QStringList{QStringLiteral("StartupConfigs")});
    // OK changes the rows she saw only: the name not listed keeps its place.
    EXPECT_EQ(value("StartupConfigs").toStringList(),
              (QStringList{QStringLiteral("gone"), QStringLiteral("b"), QStringLiteral("c")}));

    changed = runPreferences(
        [](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            whenModal<SelectConfigToConnectOnStratupDialog>([](SelectConfigToConnectOnStratupDialog* s) {
                // Row 1 is "b", so {gone, b, c} becomes {gone, c}.
                s->findChild<QListWidget*>()->item(1)->setCheckState(Qt::Unchecked);
                click(s->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok));
            });
            click(f->m_SetConnectionsOnAppStartupButton);
        },
        true, configs);
    EXPECT_EQ(value("StartupConfigs").toStringList(), (QStringList{QStringLiteral("gone"), QStringLiteral("c")}));
}

TEST_F(PreferencesTest, FolderChoiceGoesThroughThePrompt)
{
    // An empty folder from the prompt means the user cancelled, and the path field must keep its
    // text. The prompt must also have been opened at the folder the field showed.
    m_prompts->nextFolder = QString(); // cancelled
    runPreferences(
        [this](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            const QString before = f->m_ConfigPath->text();
            click(f->m_buttonOpenConfigPath);
            EXPECT_EQ(f->m_ConfigPath->text(), before);
            EXPECT_EQ(m_prompts->folderStarts.last(), before);
            // The recorder is shared with the installed prompts, so a new answer set in the middle
            // of a run applies to the next button.
            m_prompts->nextFolder = QStringLiteral("/chosen/logs");
            click(f->m_buttonOpenLogsPath);
            EXPECT_EQ(f->m_LogsPath->text(), QStringLiteral("/chosen/logs"));
        },
        true);
    EXPECT_EQ(value("LogsPath"), QVariant(QStringLiteral("/chosen/logs")));
}

// The running state lives in the settings object and not in the dialog, so it outlasts a cancelled
// dialog and disables the button when Preferences is opened again.
TEST_F(PreferencesTest, ArchivingButtonFollowsTheArchiving)
{
    QSignalSpy archive(m_settings.get(), &ORXAppSettings::archivebateLogsNowClicked);
    runPreferences(
        [this](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            EXPECT_TRUE(f->m_ArchivebateLogsNow->isEnabled());
            click(f->m_ArchivebateLogsNow);
            EXPECT_EQ(f->m_ArchivebateLogsNow->text(), QStringLiteral("Archiving in progress"));
            EXPECT_FALSE(f->m_ArchivebateLogsNow->isEnabled());
        },
        false);
    EXPECT_EQ(archive.size(), 1);
    EXPECT_TRUE(m_settings->isArchivingInProgress());

    // Opened again while archiving runs: disabled until the main window reports the end.
    runPreferences(
        [this](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            EXPECT_FALSE(f->m_ArchivebateLogsNow->isEnabled());
            EXPECT_EQ(f->m_ArchivebateLogsNow->text(), QStringLiteral("Archiving in progress"));
            // The test plays the main window here. The button is checked straight after the emit,
            // so the dialog must react before the signal returns.
            emit m_settings->allArchivingFinished();
            EXPECT_TRUE(f->m_ArchivebateLogsNow->isEnabled());
            EXPECT_EQ(f->m_ArchivebateLogsNow->text(), QStringLiteral("Archivebate logs now"));
        },
        false);
    EXPECT_FALSE(m_settings->isArchivingInProgress());
}

TEST_F(PreferencesTest, RelaysAndSmallControls)
{
    QSignalSpy update(m_settings.get(), &ORXAppSettings::updateButtonClicked);
    QSignalSpy check(m_settings.get(), &ORXAppSettings::correctnessCheckClicked);
    m_settings->values()[QStringLiteral("UpdateServer")] = QStringLiteral("https://mine.example/u");
    runPreferences(
        [this](ORXAppSettingsDlg*, Ui::ORXAppSettings* f) {
            EXPECT_EQ(f->m_UpdateServer->text(), QStringLiteral("https://mine.example/u"));
            f->m_UpdateServer->setText(QStringLiteral("https://typed.example/"));
            QString url;
            // The signal carries `url` by reference and the open dialog fills it in. The answer is
            // the text typed just now, not the stored address.
            emit m_settings->getActualServerUpdate(url);
            EXPECT_EQ(url, QStringLiteral("https://typed.example/"));

            f->m_listWidget->setCurrentRow(2);
            m_settings->setUpdateButtonEnabled(false);
            EXPECT_FALSE(f->m_UpdateButton->isEnabled());
            m_settings->setUpdateButtonEnabled(true);
            click(f->m_UpdateButton);

            f->m_listWidget->setCurrentRow(3);
            EXPECT_EQ(f->stackedWidget->currentIndex(), 3);
            click(f->m_CheckCorrectnessButton);

            // Show password toggles the proxy password's echo.
            f->m_listWidget->setCurrentRow(1);
            EXPECT_EQ(f->stackedWidget->currentIndex(), 1);
            EXPECT_EQ(f->m_ProxyPassword->echoMode(), QLineEdit::Password);
            click(f->buttonProxyShowPassword);
            EXPECT_EQ(f->m_ProxyPassword->echoMode(), QLineEdit::Normal);
            click(f->buttonProxyShowPassword);
            EXPECT_EQ(f->m_ProxyPassword->echoMode(), QLineEdit::Password);

            // isHidden() reports whether the widget itself was hidden. isVisible() would also be
            // false for a widget on a page that is not in front, and would prove nothing here.
            EXPECT_TRUE(f->m_UpdateUser->isHidden());
            EXPECT_TRUE(f->m_UpdateInterval->isHidden());
            EXPECT_FALSE(f->m_UpdateServer->isHidden());
        },
        false);
    EXPECT_EQ(update.size(), 1);
    EXPECT_EQ(check.size(), 1);
    // With no dialog open nobody answers.
    QString url = QStringLiteral("unchanged");
    // The dialog has been closed, so nothing may write to `url` any more.
    emit m_settings->getActualServerUpdate(url);
    EXPECT_EQ(url, QStringLiteral("unchanged"));
}

TEST(CapitaliseWordsTest, Cases)
{
    EXPECT_EQ(capitaliseWords(QStringLiteral("українська")), QStringLiteral("Українська"));
    // Outer spaces go, the double space shrinks to one, and only first letters are raised:
    // "american" becomes "American", while "(US)" stays as it is.
    EXPECT_EQ(capitaliseWords(QStringLiteral("  american  english (US) ")), QStringLiteral("American English (US)"));
    EXPECT_EQ(capitaliseWords(QString()), QString());
}

} // namespace
