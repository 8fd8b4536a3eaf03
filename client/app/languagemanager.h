#pragma once
// Translations of the client: finds the .qm files beside the program, derives each file's
// language from its name (<any>_<ll>[_<CC>].qm), switches the application between them and
// remembers the choice per user under "Locale/Language" ("SYSTEM" or an English display name).
//
// Operations that take an error text report failures there and return false; without one
// they raise std::runtime_error with the same message.
#include <QDir>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include <memory>

class QApplication;
class QSettings;

class QtLanguage {
public:
    bool setFromQmFileName(const QString& fileName, QString* error = nullptr);
    bool setFromCode(const QString& code, QString* error = nullptr);
    bool setLocale(QLocale::Language language, QLocale::Territory territory);
    void clear();
    bool isEqual(const QtLanguage& other) const;
    QString nativeDisplayName() const;
    QString englishDisplayName() const;

    QString languageCode() const { return m_languageCode; }
    QString countryCode() const { return m_countryCode; }
    QString nativeName() const { return m_nativeName; }
    QString englishName() const { return m_englishName; }
    QString fileName() const { return m_fileName; }
    QLocale::Language language() const { return m_language; }
    QLocale::Territory territory() const { return m_territory; }

private:
    bool setChecked(const QString& languageCode, const QString& countryCode);

    QString m_languageCode;
    QString m_countryCode;
    QString m_nativeName;
    QString m_englishName;
    QString m_fileName;
    QLocale::Language m_language = QLocale::C;
    QLocale::Territory m_territory = QLocale::AnyTerritory;
};

bool splitLanguageCode(const QString& code, QString& languageCode, QString& scriptCode, QString& countryCode,
                       QString* error = nullptr);
bool checkLanguageCountry(const QString& languageCode, const QString& countryCode, QLocale::Language& language,
                          QLocale::Territory& territory, QString& nativeName);

class QtLocaleLanguageManager {
public:
    QtLocaleLanguageManager();
    ~QtLocaleLanguageManager();
    QtLocaleLanguageManager(const QtLocaleLanguageManager&) = delete;
    QtLocaleLanguageManager& operator=(const QtLocaleLanguageManager&) = delete;

    void setSettings(std::shared_ptr<QSettings> settings);
    void setSettingsKey(const QString& key);
    void setSearchFolder(const QString& folder);
    void setDefaultLanguage(QLocale::Language language, QLocale::Territory territory);

    bool loadLanguages(QString* error = nullptr);
    QStringList languageList(bool withSystemEntry) const;
    bool setLanguage(const QString& displayName, QString* error = nullptr);
    bool translateAppToUserSettingsLanguage(QString* error = nullptr);
    QString currentLanguageNativeName() const;

    bool isSystemLanguageAvailable() const { return m_systemAvailable; }
    bool isCurrentSystem() const { return m_currentIsSystem; }
    const QtLanguage& currentLanguage() const { return m_current; }
    const QtLanguage& systemLanguage() const { return m_system; }
    const QtLanguage& defaultLanguage() const { return m_default; }
    const QList<QtLanguage>& languages() const { return m_languages; }
    std::shared_ptr<QSettings> settings() const { return m_settings; }
    QString settingsKey() const { return m_settingsKey; }

private:
    void record(const QtLanguage& language, bool isSystem);

    QDir m_searchFolder;
    QList<QtLanguage> m_languages;
    QTranslator m_translator;
    QTranslator m_qtTranslator; // Qt's own dialogs (file dialog, standard buttons), when installed
    QtLanguage m_current;
    QtLanguage m_default;
    QtLanguage m_system;
    bool m_systemAvailable = false;
    bool m_currentIsSystem = false;
    std::shared_ptr<QSettings> m_settings;
    QString m_settingsKey;
};

using QtLocaleLanguageManagerPtr = std::shared_ptr<QtLocaleLanguageManager>;
Q_DECLARE_METATYPE(QtLocaleLanguageManagerPtr)

// Builds the client's manager: Ukrainian default locale, INI as the default settings format,
// the per-user store, the translations beside the program and the remembered choice.
QtLocaleLanguageManagerPtr createLanguageManager(QApplication* app);
// searchFolder: where the .qm files are; empty means the folder of the program file.
bool initLanguageManager(const QtLocaleLanguageManagerPtr& manager, const QString& searchFolder = QString());
