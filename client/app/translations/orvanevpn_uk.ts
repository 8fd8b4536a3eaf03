<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk_UA" sourcelanguage="en">
<context>
    <name>ORXAppSettings</name>
    <message>
        <source>Preference</source>
        <translation>Налаштування</translation>
    </message>
    <message>
        <source>Common</source>
        <translation>Загальні</translation>
    </message>
    <message>
        <source>Proxy</source>
        <translation>Проксі</translation>
    </message>
    <message>
        <source>Updates</source>
        <translation>Оновлення</translation>
    </message>
    <message>
        <source>Another</source>
        <translation>Інше</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
    <message>
        <source>Interface language</source>
        <translation>Мова інтерфейсу</translation>
    </message>
    <message>
        <source>Connection timeout (minutes)</source>
        <translation>Час очікування з'єднання (хвилини)</translation>
    </message>
    <message>
        <source>Start with operation system</source>
        <translation>Запускати разом з операційною системою</translation>
    </message>
    <message>
        <source>Remember status</source>
        <translation>Запам'ятовувати стан</translation>
    </message>
    <message>
        <source>Minimize to system tray</source>
        <translation>Згортати в системний лоток</translation>
    </message>
    <message>
        <source>Verbose mode</source>
        <translation>Докладний режим</translation>
    </message>
    <message>
        <source>Check for updates at startup</source>
        <translation>Перевіряти оновлення під час запуску</translation>
    </message>
    <message>
        <source>Use Proxy</source>
        <translation>Використовувати проксі</translation>
    </message>
    <message>
        <source>Redirect whole traffic over VPN</source>
        <translation>Спрямовувати весь трафік через VPN</translation>
    </message>
    <message>
        <source>Use DNS</source>
        <translation>Використовувати DNS</translation>
    </message>
    <message>
        <source>Auto archiving logs</source>
        <translation>Автоматично архівувати журнали</translation>
    </message>
    <message>
        <source>Archivebate logs now</source>
        <translation>Архівувати журнали зараз</translation>
    </message>
    <message>
        <source>Archiving in progress</source>
        <translation>Триває архівування</translation>
    </message>
    <message>
        <source>Archive logs older than (days)</source>
        <translation>Архівувати журнали, старші за (днів)</translation>
    </message>
    <message>
        <source>Set connections on application startup</source>
        <translation>Вибрати з'єднання під час запуску програми</translation>
    </message>
    <message>
        <source>Settings files path</source>
        <translation>Тека файлів налаштувань</translation>
    </message>
    <message>
        <source>Logs files path</source>
        <translation>Тека файлів журналів</translation>
    </message>
    <message>
        <source>Use system proxy</source>
        <translation>Використовувати системний проксі</translation>
    </message>
    <message>
        <source>Proxy address:</source>
        <translation>Адреса проксі:</translation>
    </message>
    <message>
        <source>Proxy port:</source>
        <translation>Порт проксі:</translation>
    </message>
    <message>
        <source>User</source>
        <translation>Користувач</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>Show password</source>
        <translation>Показати пароль</translation>
    </message>
    <message>
        <source>Update interval:</source>
        <translation>Інтервал оновлення:</translation>
    </message>
    <message>
        <source>On start</source>
        <translation>Під час запуску</translation>
    </message>
    <message>
        <source>Ones per Week</source>
        <translation>Раз на тиждень</translation>
    </message>
    <message>
        <source>Ones per Month</source>
        <translation>Раз на місяць</translation>
    </message>
    <message>
        <source>Never</source>
        <translation>Ніколи</translation>
    </message>
    <message>
        <source>Server:</source>
        <translation>Сервер:</translation>
    </message>
    <message>
        <source>Username</source>
        <translation>Ім'я користувача</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>Оновити</translation>
    </message>
    <message>
        <source>Notice of certificate expiration:</source>
        <translation>Попереджати про закінчення сертифіката:</translation>
    </message>
    <message>
        <source>Check correctness</source>
        <translation>Перевірити коректність</translation>
    </message>
    <message>
        <source>Self OCSP check</source>
        <translation>Власна перевірка OCSP</translation>
    </message>
    <message>
        <source>Quarn address:</source>
        <translation>Адреса Quarn:</translation>
    </message>
</context>
<context>
    <name>ORXAppSettingsDlg</name>
    <message>
        <source>Choose Directory for configuration files</source>
        <translation>Виберіть теку для файлів конфігурацій</translation>
    </message>
    <message>
        <source>Choose Directory for log file</source>
        <translation>Виберіть теку для файлу журналу</translation>
    </message>
</context>
<context>
    <name>SelectConfigToConnectOnStratup</name>
    <message>
        <source>Set configs to autoconnect on application startup</source>
        <translation>Виберіть конфігурації для автоматичного з'єднання під час запуску</translation>
    </message>
</context>
<context>
    <name>SelectConfigToConnectOnStratupDialog</name>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Налаштування</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Вийти</translation>
    </message>
    <message>
        <source>Showed on the screen</source>
        <translation>Показано на екрані</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Tessaly_Client</source>
        <translation>Tessaly_Client</translation>
    </message>
    <message>
        <source>Starting OrvaneVPN Client...</source>
        <translation>Запуск клієнта OrvaneVPN...</translation>
    </message>
    <message>
        <source>
Is the application correctly installed?</source>
        <translation>
Чи правильно встановлено програму?</translation>
    </message>
    <message>
        <source>Error during loading orvane engine</source>
        <translation>Помилка під час завантаження рушія orvane</translation>
    </message>
    <message>
        <source>The orvane_engine library not found. Re-install the program</source>
        <translation>Бібліотеку orvane_engine не знайдено. Перевстановіть програму</translation>
    </message>
</context>
</TS>
