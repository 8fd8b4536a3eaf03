#include "languagemanager.h"

#include "userprompts.h"

#include <QCoreApplication>
#include <QApplication>
#include <QLibraryInfo>
#include <QSettings>

#include <stdexcept>

namespace {

const QString kSystem = QStringLiteral("SYSTEM");
const QString kSettingsKey = QStringLiteral("Locale/Language");
const QString kFirstLanguage = QStringLiteral("Ukrainian");

const int kManagerPtrType = qRegisterMetaType<QtLocaleLanguageManagerPtr>("QtLocaleLanguageManagerPtr");

bool fail(QString* error, const QString& message)
{
    if (!error)
        throw std::runtime_error(message.toStdString());
    *error = message;
    return false;
}

QString withCountry(const QString& name, const QString& country)
{
    return country.isEmpty() ? name : name + QStringLiteral(" (") + country + QLatin1Char(')');
}

} // namespace

bool splitLanguageCode(const QString& code, QString& languageCode, QString& scriptCode, QString& countryCode,
                       QString* error)
{
    QString text = code;
    text.replace(QLatin1Char('-'), QLatin1Char('_'));
    const qsizetype first = text.indexOf(QLatin1Char('_'));
    if (first < 0) {
        languageCode = text;
        scriptCode.clear();
        countryCode.clear();
        return true;
    }
    const qsizetype second = text.indexOf(QLatin1Char('_'), first + 1);
    if (second < 0) {
        languageCode = text.left(first);
        scriptCode.clear();
        countryCode = text.mid(first + 1);
        return true;
    }
    if (text.indexOf(QLatin1Char('_'), second + 1) >= 0)
        return fail(error, QStringLiteral("VarnQtLanguage: The Language-Script-Country Code do not follow the standard: ") +
                               code);
    languageCode = text.left(first);
    scriptCode = text.mid(first + 1, second - first - 1);
    countryCode = text.mid(second + 1);
    return true;
}

bool checkLanguageCountry(const QString& languageCode, const QString& countryCode, QLocale::Language& language,
                          QLocale::Territory& territory, QString& nativeName)
{
    language = QLocale::C;
    territory = QLocale::AnyTerritory;
    nativeName.clear();
    const QLocale locale(languageCode + QLatin1Char('_') + countryCode);
    QString lang, script, country, ignored;
    if (!splitLanguageCode(locale.name(), lang, script, country, &ignored))
        return false;
    if (lang != languageCode || (!countryCode.isEmpty() && country != countryCode))
        return false;
    language = locale.language();
    territory = countryCode.isEmpty() ? QLocale::AnyTerritory : locale.territory();
    nativeName = (countryCode.isEmpty() && language == QLocale::English) ? QStringLiteral("English")
                                                                          : locale.nativeLanguageName();
    return true;
}

bool QtLanguage::setChecked(const QString& languageCode, const QString& countryCode)
{
    QLocale::Language language;
    QLocale::Territory territory;
    QString nativeName;
    if (!checkLanguageCountry(languageCode, countryCode, language, territory, nativeName))
        return false;
    m_languageCode = languageCode;
    m_countryCode = countryCode;
    m_nativeName = nativeName;
    m_language = language;
    m_territory = territory;
    m_englishName = QLocale::languageToString(language);
    return true;
}

bool QtLanguage::setFromQmFileName(const QString& fileName, QString* error)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const qsizetype under = fileName.lastIndexOf(QLatin1Char('_'));
    if (dot < 0 || under < 0 || dot != under + 3)
        return fail(error,
                    QStringLiteral("VarnQtLocaleLanguageManager: The name of the following .qm file do not follow the "
                                   "standard: ") +
                        fileName);
    QString lang, script, country;
    const qsizetype before = under > 0 ? fileName.lastIndexOf(QLatin1Char('_'), under - 1) : -1;
    bool ok = false;
    if (before >= 0 && under == before + 3) {
        if (!splitLanguageCode(fileName.mid(before + 1, dot - before - 1), lang, script, country, error))
            return false;
        ok = setChecked(lang, country);
    }
    if (!ok) {
        if (!splitLanguageCode(fileName.mid(under + 1, 2), lang, script, country, error))
            return false;
        ok = setChecked(lang, country);
    }
    if (!ok) {
        clear();
        return fail(error, QStringLiteral("VarnQtLanguage: The language code of the following .qm file do not follow "
                                          "QT's specifications ([..]_<language code ISO639>[_<region code>].ts): ") +
                               QStringLiteral("or the language/country values are not compatible with each other: ") +
                               fileName);
    }
    m_fileName = fileName;
    return true;
}

bool QtLanguage::setFromCode(const QString& code, QString* error)
{
    QString lang, script, country;
    if (!splitLanguageCode(code, lang, script, country, error))
        return false;
    if (!setChecked(lang, country)) {
        clear();
        return fail(error, QStringLiteral("VarnQtLanguage: The language code of the language/Script/Country code do "
                                          "not follow ISO639/ISO15924/ISO3166 specifications:") +
                               QStringLiteral("or the language/country values are not compatible with each other: ") +
                               code);
    }
    return true;
}

bool QtLanguage::setLocale(QLocale::Language language, QLocale::Territory territory)
{
    const QLocale locale(language, territory);
    m_language = locale.language();
    m_territory = territory;
    m_englishName = QLocale::languageToString(m_language);
    m_nativeName = m_language == QLocale::English ? QStringLiteral("English") : locale.nativeLanguageName();
    m_languageCode = locale.name().left(2);
    m_countryCode = territory == QLocale::AnyTerritory ? QString() : locale.name().mid(3);
    return true;
}

void QtLanguage::clear()
{
    *this = QtLanguage();
}

bool QtLanguage::isEqual(const QtLanguage& other) const
{
    if (other.m_territory == QLocale::AnyTerritory)
        return m_language == other.m_language;
    return m_language == other.m_language && m_territory == other.m_territory;
}

QString QtLanguage::nativeDisplayName() const
{
    return withCountry(m_nativeName, m_countryCode);
}

QString QtLanguage::englishDisplayName() const
{
    return withCountry(m_englishName, m_countryCode);
}

QtLocaleLanguageManager::QtLocaleLanguageManager() : m_settingsKey(kSettingsKey)
{
    (void)kManagerPtrType;
}

QtLocaleLanguageManager::~QtLocaleLanguageManager()
{
    QCoreApplication::removeTranslator(&m_translator);
}

void QtLocaleLanguageManager::setSettings(std::shared_ptr<QSettings> settings)
{
    m_settings = std::move(settings);
}

void QtLocaleLanguageManager::setSettingsKey(const QString& key)
{
    m_settingsKey = key;
}

void QtLocaleLanguageManager::setSearchFolder(const QString& folder)
{
    m_searchFolder.setPath(folder);
}

void QtLocaleLanguageManager::setDefaultLanguage(QLocale::Language language, QLocale::Territory territory)
{
    m_default.setLocale(language, territory);
}

bool QtLocaleLanguageManager::loadLanguages(QString* error)
{
    if (!m_searchFolder.exists())
        return fail(error, QStringLiteral("VarnQtLocaleLanguageManager: The translation file (.qm) search folder "
                                          "doesn't exist.\n") +
                               QStringLiteral("Folder: ") + QDir::toNativeSeparators(m_searchFolder.absolutePath()));
    const QStringList files = m_searchFolder.entryList({QStringLiteral("*.qm")}, QDir::NoFilter, QDir::Unsorted);
    if (files.isEmpty())
        return fail(error, QStringLiteral("VarnQtLocaleLanguageManager: There are no translations available, any .qm "
                                          "file found.\n") +
                               QStringLiteral("Search Folder: ") +
                               QDir::toNativeSeparators(m_searchFolder.absolutePath()));
    m_languages.clear();
    bool allUsable = true;
    for (const QString& file : files) {
        QtLanguage language;
        if (language.setFromQmFileName(file, error))
            m_languages.append(language);
        else
            allUsable = false;
    }

    m_systemAvailable = false;
    for (const QString& code : QLocale::system().uiLanguages()) {
        QtLanguage candidate;
        QString ignored;
        if (!candidate.setFromCode(code, &ignored))
            continue;
        if (candidate.isEqual(m_default)) {
            m_systemAvailable = true;
            m_system = m_default;
        }
        for (const QtLanguage& language : std::as_const(m_languages)) {
            if (candidate.isEqual(language)) {
                m_systemAvailable = true;
                m_system = language;
            }
        }
    }
    return allUsable;
}

QStringList QtLocaleLanguageManager::languageList(bool withSystemEntry) const
{
    QStringList list;
    if (m_default.language() != QLocale::C)
        list << m_default.nativeDisplayName();
    for (const QtLanguage& language : m_languages)
        list << language.nativeDisplayName();
    list.sort(Qt::CaseSensitive);
    if (withSystemEntry && m_systemAvailable)
        list.prepend(QStringLiteral("%1 (%2)").arg(kSystem, m_system.nativeDisplayName()));
    return list;
}

void QtLocaleLanguageManager::record(const QtLanguage& language, bool isSystem)
{
    m_currentIsSystem = isSystem;
    m_current = language;
    if (m_settings) {
        m_settings->setValue(m_settingsKey, isSystem ? kSystem : language.englishDisplayName());
        m_settings->sync();
    }
}

bool QtLocaleLanguageManager::setLanguage(const QString& displayName, QString* error)
{
    QString name = displayName;
    bool isSystem = false;
    if (name.contains(kSystem)) {
        if (!m_systemAvailable)
            return fail(error, QStringLiteral("VarnQtLocaleLanguageManager: incorrect use of the class "
                                              "VarnQtLocaleLanguageManager, System language is not available"));
        name = m_system.nativeDisplayName();
        isSystem = true;
    }
    if (name == m_default.nativeDisplayName() || name == m_default.englishDisplayName()) {
        QLocale::setDefault(QLocale(m_default.language(), m_default.territory()));
        QCoreApplication::removeTranslator(&m_translator);
        QCoreApplication::removeTranslator(&m_qtTranslator);
        record(m_default, isSystem);
        return true;
    }
    const QtLanguage* found = nullptr;
    for (const QtLanguage& language : m_languages) {
        if (language.nativeDisplayName() == name || language.englishDisplayName() == name) {
            found = &language;
            break;
        }
    }
    if (!found)
        return fail(error, QStringLiteral("The translation file (.qm) of the language ") + name +
                               QStringLiteral(" is not available"));
    const QtLanguage language = *found;
    QLocale::setDefault(QLocale(language.language(), language.territory()));
    QCoreApplication::removeTranslator(&m_translator);
    if (!m_translator.load(language.fileName(), m_searchFolder.absolutePath()))
        return fail(error, QStringLiteral("VarnQtLocaleLanguageManager/QTranslator.load(): .qm file load error: ") +
                               language.fileName());
    QCoreApplication::installTranslator(&m_translator);
    // Qt's translation of its own dialogs is optional: without it they stay in English.
    QCoreApplication::removeTranslator(&m_qtTranslator);
    if (m_qtTranslator.load(QLocale(language.language(), language.territory()), QStringLiteral("qtbase"),
                            QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&m_qtTranslator);
    record(language, isSystem);
    return true;
}

bool QtLocaleLanguageManager::translateAppToUserSettingsLanguage(QString* error)
{
    if (!m_settings)
        return fail(error, QStringLiteral("VarnQtLocaleLanguageManager: QSetting has not been set before "
                                          "translateAppToUserSettingsLanguage()"));
    QString value = m_settings->value(m_settingsKey).toString();
    if (value.isEmpty())
        return true;
    bool isSystem = false;
    if (value == kSystem) {
        value = m_systemAvailable ? m_system.englishDisplayName() : QString();
        isSystem = true;
    }
    bool ok = false;
    try {
        ok = setLanguage(value, error);
    } catch (...) {
        m_currentIsSystem = isSystem;
        throw;
    }
    m_currentIsSystem = isSystem;
    if (isSystem) {
        m_settings->setValue(m_settingsKey, kSystem);
        m_settings->sync();
    }
    return ok;
}

QString QtLocaleLanguageManager::currentLanguageNativeName() const
{
    return m_current.nativeDisplayName();
}

bool initLanguageManager(const QtLocaleLanguageManagerPtr& manager, const QString& searchFolder)
{
    manager->setDefaultLanguage(QLocale::English, QLocale::AnyTerritory);
    const std::shared_ptr<QSettings> settings = manager->settings();
    if (settings && settings->value(kSettingsKey).toString().isEmpty()) {
        settings->setValue(kSettingsKey, kFirstLanguage);
        settings->sync();
    }
    manager->setSettingsKey(kSettingsKey);
    manager->setSearchFolder(searchFolder.isEmpty() ? QCoreApplication::applicationDirPath() : searchFolder);
    QString error;
    if (!manager->loadLanguages(&error)) {
        userPrompts()->warning(nullptr, QStringLiteral("Warning"),
                               error + QCoreApplication::translate("QObject", "\nIs the application correctly installed?"));
        return false;
    }
    if (!manager->translateAppToUserSettingsLanguage(&error)) {
        userPrompts()->warning(nullptr, QStringLiteral("Warning"), error);
        return false;
    }
    return true;
}

QtLocaleLanguageManagerPtr createLanguageManager(QApplication* app)
{
    (void)app;
    auto manager = std::make_shared<QtLocaleLanguageManager>();
    QLocale::setDefault(QLocale(QLocale::Ukrainian));
    QSettings::setDefaultFormat(QSettings::IniFormat);
    manager->setSettings(std::make_shared<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                     QCoreApplication::organizationName(),
                                                     QCoreApplication::applicationName()));
    initLanguageManager(manager);
    return manager;
}
