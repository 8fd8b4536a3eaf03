<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="uk_UA" sourcelanguage="en">
<context>
    <name>ArchiveTask</name>
    <message>
        <source>Logs directory does not exist </source>
        <translation>Тека журналів не існує </translation>
    </message>
    <message>
        <source>Cannot compress </source>
        <translation>Не вдалося стиснути </translation>
    </message>
    <message>
        <source>Cannot remove </source>
        <translation>Не вдалося видалити </translation>
    </message>
</context>
<context>
    <name>BusyPopup</name>
    <message>
        <source>Form</source>
        <translation>Форма</translation>
    </message>
</context>
<context>
    <name>CSRGeneratorDlg</name>
    <message>
        <source>Full name can not be empty</source>
        <translation>Повне ім&apos;я не може бути порожнім</translation>
    </message>
    <message>
        <source>Dem.register number is not valid</source>
        <translation>Номер запису ЄДДР недійсний</translation>
    </message>
    <message>
        <source>TIN can not be empty</source>
        <translation>РНОКПП не може бути порожнім</translation>
    </message>
    <message>
        <source>TIN is not valid</source>
        <translation>РНОКПП недійсний</translation>
    </message>
    <message>
        <source>The password can not be less than %1 characters</source>
        <translation>Пароль не може бути коротшим за %1 символів</translation>
    </message>
    <message>
        <source>Passwords didn&apos;t match</source>
        <translation>Паролі не збігаються</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>Cannot init token comunicator</source>
        <translation>Не вдалося ініціалізувати зв&apos;язок з токеном</translation>
    </message>
    <message>
        <source>Cannot get tokens list</source>
        <translation>Не вдалося отримати список токенів</translation>
    </message>
    <message>
        <source>Select token</source>
        <translation>Виберіть токен</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Так</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Ні</translation>
    </message>
    <message>
        <source>Generate certificate signing request: picked up from existing key</source>
        <translation>Створення запиту на сертифікат: дані взято з наявного ключа</translation>
    </message>
    <message>
        <source>Pickup data from exist key failed.</source>
        <translation>Не вдалося взяти дані з наявного ключа.</translation>
    </message>
    <message>
        <source>Error opening key file (.pfx)</source>
        <translation>Помилка відкриття файлу ключа (.pfx)</translation>
    </message>
    <message>
        <source>DSTU_PKCS12</source>
        <translation>DSTU_PKCS12</translation>
    </message>
    <message>
        <source>:
</source>
        <translation>:
</translation>
    </message>
    <message>
        <source>Enter password for key</source>
        <translation>Введіть пароль ключа</translation>
    </message>
    <message>
        <source>Error reading key data</source>
        <translation>Помилка читання даних ключа</translation>
    </message>
    <message>
        <source>Wrong token slot id</source>
        <translation>Неправильний ідентифікатор слота токена</translation>
    </message>
    <message>
        <source>No available certificates were found on this token</source>
        <translation>На цьому токені не знайдено доступних сертифікатів</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>Use this key from token?</source>
        <translation>Використати цей ключ із токена?</translation>
    </message>
    <message>
        <source>Wrong token password</source>
        <translation>Неправильний PIN-код токена</translation>
    </message>
    <message>
        <source>Cannot get X509 object</source>
        <translation>Не вдалося отримати об&apos;єкт X509</translation>
    </message>
    <message>
        <source>This token cannot generate keys of any algorithm the client offers</source>
        <translation>Цей токен не може створювати ключі жодного з алгоритмів, які пропонує клієнт</translation>
    </message>
    <message>
        <source>This token cannot generate a new key of the certificate&apos;s algorithm (%1)</source>
        <translation>Цей токен не може створити новий ключ за алгоритмом сертифіката (%1)</translation>
    </message>
</context>
<context>
    <name>CSRTranslations</name>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>Wrong token password</source>
        <translation>Неправильний пароль токена</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>The file %1 already exists. Replace it?</source>
        <translation>Файл %1 вже існує. Замінити його?</translation>
    </message>
    <message>
        <source>Generating key pair...</source>
        <translation>Генерація пари ключів...</translation>
    </message>
    <message>
        <source>Failed to convert %1 to ASN1 string</source>
        <translation>Не вдалося перетворити %1 на рядок ASN1</translation>
    </message>
    <message>
        <source>Failed to create custom TIN NID</source>
        <translation>Не вдалося створити об&apos;єкт РНОКПП (TIN)</translation>
    </message>
    <message>
        <source>Failed to create custom DemRegisterNum NID</source>
        <translation>Не вдалося створити об&apos;єкт номера запису в демографічному реєстрі</translation>
    </message>
    <message>
        <source>Can&apos;t allocate memory for extensions</source>
        <translation>Не вдалося виділити пам&apos;ять для розширень</translation>
    </message>
    <message>
        <source>Failed to allocate memory for extended key usage extension</source>
        <translation>Не вдалося виділити пам&apos;ять для розширення розширеного використання ключа</translation>
    </message>
    <message>
        <source>Failed to allocate memory for bit string</source>
        <translation>Не вдалося виділити пам&apos;ять для бітового рядка</translation>
    </message>
    <message>
        <source>Failed to get subject key identifier from request</source>
        <translation>Не вдалося отримати ідентифікатор ключа суб&apos;єкта із запиту</translation>
    </message>
    <message>
        <source>Failed to add extensions to the CSR</source>
        <translation>Не вдалося додати розширення до запиту на сертифікат</translation>
    </message>
    <message>
        <source>Failed to set subject name to the CSR</source>
        <translation>Не вдалося встановити ім&apos;я суб&apos;єкта в запиті на сертифікат</translation>
    </message>
    <message>
        <source>Failed generate csr</source>
        <translation>Не вдалося створити запит на сертифікат</translation>
    </message>
    <message>
        <source>Invalid key algorithm has been chosen</source>
        <translation>Вибрано неприпустимий алгоритм ключа</translation>
    </message>
    <message>
        <source>Failed to allocate memory for new keys</source>
        <translation>Не вдалося виділити пам&apos;ять для нових ключів</translation>
    </message>
    <message>
        <source>The certificate common name can not be empty</source>
        <translation>Загальне ім&apos;я сертифіката не може бути порожнім</translation>
    </message>
    <message>
        <source>The certificate TIN can not be empty</source>
        <translation>РНОКПП сертифіката не може бути порожнім</translation>
    </message>
    <message>
        <source>The file was not replaced: %1</source>
        <translation>Файл не замінено: %1</translation>
    </message>
    <message>
        <source>Cannot init token comunicator</source>
        <translation>Не вдалося під&apos;єднатися до токена</translation>
    </message>
    <message>
        <source>Can&apos;t set public key for CSR</source>
        <translation>Не вдалося встановити відкритий ключ запиту на сертифікат</translation>
    </message>
    <message>
        <source>Failed to sign the CSR</source>
        <translation>Не вдалося підписати запит на сертифікат</translation>
    </message>
    <message>
        <source>Can&apos;t allocate memory buffer to store CSR in the file</source>
        <translation>Не вдалося записати запит на сертифікат у файл</translation>
    </message>
    <message>
        <source>Error writing PKCS12 struct into file</source>
        <translation>Помилка запису контейнера PKCS12 у файл</translation>
    </message>
    <message>
        <source>Error read PKCS7 struct</source>
        <translation>Помилка читання структури PKCS7</translation>
    </message>
    <message>
        <source>Error read data on token</source>
        <translation>Помилка читання даних на токені</translation>
    </message>
    <message>
        <source>Error parse PKCS12 struct from data on token</source>
        <translation>Помилка розбору контейнера PKCS12 з даних на токені</translation>
    </message>
    <message>
        <source>Error create PKCS12 struct from data on token</source>
        <translation>Помилка створення контейнера PKCS12 з даних на токені</translation>
    </message>
    <message>
        <source>Error writing PKCS12 struct into token</source>
        <translation>Помилка запису контейнера PKCS12 на токен</translation>
    </message>
    <message>
        <source>Failed to allocate memory for ASN.1 secret bag string</source>
        <translation>Не вдалося виділити пам&apos;ять для рядка секретного пакета ASN.1</translation>
    </message>
    <message>
        <source>Failed to allocate memory for safe bag</source>
        <translation>Не вдалося виділити пам&apos;ять для захищеного пакета</translation>
    </message>
    <message>
        <source>Failed to allocate memory for CSR envelope</source>
        <translation>Не вдалося виділити пам&apos;ять для конверта запиту на сертифікат</translation>
    </message>
    <message>
        <source>Failed to get SKID from CSR</source>
        <translation>Не вдалося отримати ідентифікатор ключа із запиту на сертифікат</translation>
    </message>
    <message>
        <source>Failed to create custom NID</source>
        <translation>Не вдалося створити власний об&apos;єкт</translation>
    </message>
    <message>
        <source>Failed to add private key to pkcs12 container</source>
        <translation>Не вдалося додати особистий ключ до контейнера pkcs12</translation>
    </message>
    <message>
        <source>Failed to create bags for pkcs12 keystore</source>
        <translation>Не вдалося створити пакети сховища ключів pkcs12</translation>
    </message>
    <message>
        <source>Failed to add sage bags to the pkcs12 keystore</source>
        <translation>Не вдалося додати захищені пакети до сховища ключів pkcs12</translation>
    </message>
    <message>
        <source>Failed to convert CSR to DER format</source>
        <translation>Не вдалося перетворити запит на сертифікат у формат DER</translation>
    </message>
    <message>
        <source>Failed to convert Orvane CSR object to DER format</source>
        <translation>Не вдалося перетворити об&apos;єкт запиту Orvane у формат DER</translation>
    </message>
    <message>
        <source>Failed to create pkcs12 key container from specified safes</source>
        <translation>Не вдалося створити контейнер ключів pkcs12 із заданих сейфів</translation>
    </message>
    <message>
        <source>Failed to add key id to secret bag</source>
        <translation>Не вдалося додати ідентифікатор ключа до секретного пакета</translation>
    </message>
    <message>
        <source>Failed to create certificate bag</source>
        <translation>Не вдалося створити пакет сертифіката</translation>
    </message>
    <message>
        <source>Failed to create secret bag</source>
        <translation>Не вдалося створити секретний пакет</translation>
    </message>
    <message>
        <source>Failed to add secret bag to bags</source>
        <translation>Не вдалося додати секретний пакет до пакетів</translation>
    </message>
    <message>
        <source>Failed to add safe bags to the pkcs12 keystore</source>
        <translation>Не вдалося додати захищені пакети до сховища ключів pkcs12</translation>
    </message>
    <message>
        <source>EVP_PKEY* structure, or cert or ca weren&apos;t passed</source>
        <translation>Не передано ні ключа, ні сертифіката, ні сертифікатів ЦСК</translation>
    </message>
    <message>
        <source>Failed to add safe bags to pkcs12 key container</source>
        <translation>Не вдалося додати захищені пакети до контейнера ключів pkcs12</translation>
    </message>
    <message>
        <source>Public key in certificate and private key in pkcs12 key container doesn&apos;t match</source>
        <translation>Відкритий ключ сертифіката не відповідає особистому ключу контейнера pkcs12</translation>
    </message>
    <message>
        <source>Failed to add local key id bag to key container</source>
        <translation>Не вдалося додати ідентифікатор ключа до контейнера ключів</translation>
    </message>
    <message>
        <source>Failed to add certificate bag to key container</source>
        <translation>Не вдалося додати пакет сертифіката до контейнера ключів</translation>
    </message>
    <message>
        <source>Failed to add safe bags with certificate to pkcs12 key container</source>
        <translation>Не вдалося додати пакети із сертифікатом до контейнера ключів pkcs12</translation>
    </message>
    <message>
        <source>Failed to set password for pkcs12 key container</source>
        <translation>Не вдалося встановити пароль контейнера ключів pkcs12</translation>
    </message>
    <message>
        <source>Error opening key container file</source>
        <translation>Помилка відкриття файлу контейнера ключів</translation>
    </message>
    <message>
        <source>Error reading PKCS#12 file</source>
        <translation>Помилка читання файлу PKCS#12</translation>
    </message>
    <message>
        <source>Error parsing PKCS#12 file</source>
        <translation>Помилка розбору файлу PKCS#12</translation>
    </message>
    <message>
        <source>Failed to unpack safes from key container</source>
        <translation>Не вдалося розпакувати сейфи контейнера ключів</translation>
    </message>
    <message>
        <source>Error opening certificate file</source>
        <translation>Помилка відкриття файлу сертифіката</translation>
    </message>
    <message>
        <source>Error reading certificate file</source>
        <translation>Помилка читання файлу сертифіката</translation>
    </message>
    <message>
        <source>DSTU 4145 keys need the crypto engine, which is not loaded</source>
        <translation>Ключам ДСТУ 4145 потрібен криптографічний рушій, який не завантажено</translation>
    </message>
    <message>
        <source>This token cannot generate keys of the chosen algorithm</source>
        <translation>Цей токен не може створювати ключі за вибраним алгоритмом</translation>
    </message>
</context>
<context>
    <name>ChangeCryptoContainerPasswordDialog</name>
    <message>
        <source>Change key container password</source>
        <translation>Зміна пароля ключового контейнера</translation>
    </message>
    <message>
        <source>Changing password for</source>
        <translation>Зміна пароля для</translation>
    </message>
    <message>
        <source>Old password</source>
        <translation>Старий пароль</translation>
    </message>
    <message>
        <source>New password</source>
        <translation>Новий пароль</translation>
    </message>
    <message>
        <source>Confirmation</source>
        <translation>Підтвердження</translation>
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
        <source>The password can not be less than %1 characters</source>
        <translation>Пароль не може бути коротшим за %1 символів</translation>
    </message>
    <message>
        <source>Passwords didn&apos;t match</source>
        <translation>Паролі не збігаються</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>Error during changing changing password from PKCS12 container</source>
        <translation>Помилка під час зміни пароля контейнера PKCS12</translation>
    </message>
    <message>
        <source>Currently not supported to change password from PKCS11 container</source>
        <translation>Зміна пароля контейнера PKCS11 наразі не підтримується</translation>
    </message>
    <message>
        <source>Non identified PKCS type</source>
        <translation>Невизначений тип PKCS</translation>
    </message>
    <message>
        <source>Show old password</source>
        <translation>Показати старий пароль</translation>
    </message>
    <message>
        <source>Show new password</source>
        <translation>Показати новий пароль</translation>
    </message>
</context>
<context>
    <name>CheckForUpdateTask</name>
    <message>
        <source>Invalid server entered. No versions available</source>
        <translation>Вказано неправильний сервер. Немає доступних версій</translation>
    </message>
    <message>
        <source>Double-check entered server url</source>
        <translation>Перевірте введену адресу сервера</translation>
    </message>
    <message>
        <source>Check your internet connection or entered server url</source>
        <translation>Перевірте з&apos;єднання з інтернетом або введену адресу сервера</translation>
    </message>
</context>
<context>
    <name>ConfigEditorMainWindow</name>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Так</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Ні</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Зберегти</translation>
    </message>
    <message>
        <source>Save changes in document?</source>
        <translation>Зберегти зміни в документі?</translation>
    </message>
    <message>
        <source>Discard</source>
        <translation>Не зберігати</translation>
    </message>
    <message>
        <source>Edit document...</source>
        <translation>Редагування документа...</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Файл</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Файл</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Новий</translation>
    </message>
    <message>
        <source>New document</source>
        <translation>Новий документ</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>&amp;Відкрити...</translation>
    </message>
    <message>
        <source>Open document</source>
        <translation>Відкрити документ</translation>
    </message>
    <message>
        <source>&amp;Save</source>
        <translation>&amp;Зберегти</translation>
    </message>
    <message>
        <source>&amp;Delete configuration</source>
        <translation>&amp;Видалити конфігурацію</translation>
    </message>
    <message>
        <source>Delete configuration</source>
        <translation>Видалити конфігурацію</translation>
    </message>
    <message>
        <source>Are you sure to delete configuration ?</source>
        <translation>Ви впевнені, що хочете видалити конфігурацію?</translation>
    </message>
    <message>
        <source>&amp;Delete key container</source>
        <translation>В&amp;идалити контейнер ключа</translation>
    </message>
    <message>
        <source>Delete key container</source>
        <translation>Видалити контейнер ключа</translation>
    </message>
    <message>
        <source>Are you sure to delete pkcs12 file (key container) ?</source>
        <translation>Ви впевнені, що хочете видалити файл PKCS#12 (контейнер ключа)?</translation>
    </message>
    <message>
        <source>Are you sure to delete key container?</source>
        <translation>Ви впевнені, що хочете видалити контейнер ключа?</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Закрити</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Редагування</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Редагування</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Ви&amp;різати</translation>
    </message>
    <message>
        <source>Cut</source>
        <translation>Вирізати</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Копіювати</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Копіювати</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Вставити</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Вставити</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Скасувати дію</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Скасувати дію</translation>
    </message>
    <message>
        <source>&amp;Redo</source>
        <translation>&amp;Повторити дію</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Повторити дію</translation>
    </message>
    <message>
        <source>Cannot read file %1:
%2.</source>
        <translation>Не вдалося прочитати файл %1:
%2.</translation>
    </message>
    <message>
        <source>File loaded</source>
        <translation>Файл завантажено</translation>
    </message>
    <message>
        <source>Orvane-Vpn Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>Cannot write file %1:
%2.</source>
        <translation>Не вдалося записати файл %1:
%2.</translation>
    </message>
    <message>
        <source>File saved</source>
        <translation>Файл збережено</translation>
    </message>
</context>
<context>
    <name>ConnectionPrompts</name>
    <message>
        <source>Key of the connection &quot;%1&quot;</source>
        <translation>Ключ з&apos;єднання «%1»</translation>
    </message>
    <message>
        <source>The link to the VPN service was lost while the connection &quot;%1&quot; was asking; nothing was sent.</source>
        <translation>Зв&apos;язок зі службою VPN втрачено, поки з&apos;єднання «%1» чекало відповіді; нічого не надіслано.</translation>
    </message>
    <message>
        <source>The link to the VPN service was lost while the connection &quot;%1&quot; was asking; the question was closed and nothing was sent.</source>
        <translation>Зв&apos;язок зі службою VPN втрачено, поки з&apos;єднання «%1» чекало відповіді; запит закрито, нічого не надіслано.</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; ended while it was asking; the question was closed.</source>
        <translation>З&apos;єднання «%1» завершилося, поки чекало відповіді; запит закрито.</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Не вдалося прочитати файл конфігурації %1: %2</translation>
    </message>
    <message>
        <source>Connection &quot;%1&quot;</source>
        <translation>З&apos;єднання «%1»</translation>
    </message>
    <message>
        <source>The server says: %1</source>
        <translation>Сервер повідомляє: %1</translation>
    </message>
    <message>
        <source>Enter 2FA verification code:</source>
        <translation>Введіть код двофакторної автентифікації:</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; needs its token: insert it and press OK, or Cancel to stop.</source>
        <translation>З&apos;єднанню «%1» потрібен токен: вставте його й натисніть OK або «Скасувати», щоб зупинити.</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; asks for a confirmation (%2).</source>
        <translation>З&apos;єднання «%1» просить підтвердження (%2).</translation>
    </message>
    <message>
        <source>The VPN program says: %1</source>
        <translation>Програма VPN повідомляє: %1</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; asks which key of the token to use; choose the key with &quot;Select key&quot; and connect again.</source>
        <translation>З&apos;єднання «%1» питає, який ключ токена використати; виберіть ключ через «Вибрати ключ» і з&apos;єднайтеся знову.</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; asks for a text (%2).</source>
        <translation>З&apos;єднання «%1» просить ввести текст (%2).</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; was stopped: the token &quot;%2&quot; is present for you, but the VPN service cannot see it. A SoftHSM2 token kept in a folder of your own (SOFTHSM2_CONF) is out of the service&apos;s reach: create it in the system&apos;s token folder as a member of the softhsm group.</source>
        <translation>З&apos;єднання «%1» зупинено: токен «%2» доступний вам, але служба VPN його не бачить. Токен SoftHSM2 у вашій власній теці (SOFTHSM2_CONF) недосяжний для служби: створіть його в системній теці токенів як член групи softhsm.</translation>
    </message>
    <message>
        <source>The server did not accept the 2FA code. Enter a new code.</source>
        <translation>Сервер не прийняв код двофакторної автентифікації. Введіть новий код.</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; did not accept the PIN. Enter it again.</source>
        <translation>Токен «%1» не прийняв PIN-код. Введіть його ще раз.</translation>
    </message>
    <message>
        <source>The key container did not accept the password. Enter it again.</source>
        <translation>Контейнер ключа не прийняв пароль. Введіть його ще раз.</translation>
    </message>
    <message>
        <source>This password does not open the key container, or the container is damaged. Enter it again.</source>
        <translation>Цей пароль не відкриває контейнер ключа, або контейнер пошкоджено. Введіть його ще раз.</translation>
    </message>
    <message>
        <source>The server did not accept the 2FA code of the connection &quot;%1&quot;.</source>
        <translation>Сервер не прийняв код двофакторної автентифікації з&apos;єднання «%1».</translation>
    </message>
    <message>
        <source>The password or PIN of the connection &quot;%1&quot; was not accepted.</source>
        <translation>Пароль або PIN-код з&apos;єднання «%1» не прийнято.</translation>
    </message>
    <message>
        <source>The connection &quot;%1&quot; needs the token &quot;%2&quot;: insert it and press OK, or Cancel to stop.</source>
        <translation>З&apos;єднанню «%1» потрібен токен «%2»: вставте його й натисніть OK або «Скасувати», щоб зупинити.</translation>
    </message>
</context>
<context>
    <name>DSTUTranslations</name>
    <message>
        <source>EVP_PKEY* structure, or cert or ca weren&apos;t passed</source>
        <translation>Не передано ні закритого ключа, ні сертифіката, ні сертифікатів ЦСК</translation>
    </message>
    <message>
        <source>DSTU algorithms are not available: the crypto engine is not loaded</source>
        <translation>Алгоритми ДСТУ недоступні: криптографічний рушій не завантажено</translation>
    </message>
    <message>
        <source>Failed to add private key to pkcs12 container</source>
        <translation>Не вдалося додати закритий ключ до контейнера PKCS#12</translation>
    </message>
    <message>
        <source>Failed to create bags for pkcs12 keystore</source>
        <translation>Не вдалося створити пакети для сховища ключів PKCS#12</translation>
    </message>
    <message>
        <source>Failed to add safe bags to pkcs12 key container</source>
        <translation>Не вдалося додати пакети до ключового контейнера PKCS#12</translation>
    </message>
    <message>
        <source>Public key in certificate and private key in pkcs12 key container doesn&apos;t match</source>
        <translation>Відкритий ключ сертифіката не відповідає закритому ключу контейнера PKCS#12</translation>
    </message>
    <message>
        <source>Failed to add certificate bag to key container</source>
        <translation>Не вдалося додати сертифікат до ключового контейнера</translation>
    </message>
    <message>
        <source>Failed to add local key id bag to key container</source>
        <translation>Не вдалося додати ідентифікатор ключа до ключового контейнера</translation>
    </message>
    <message>
        <source>Failed to add safe bags with certificate to pkcs12 key container</source>
        <translation>Не вдалося додати пакети із сертифікатами до ключового контейнера PKCS#12</translation>
    </message>
    <message>
        <source>Failed to create pkcs12 key container from specified safes</source>
        <translation>Не вдалося створити ключовий контейнер PKCS#12 із заданих вмістів</translation>
    </message>
    <message>
        <source>Failed to set password for pkcs12 key container</source>
        <translation>Не вдалося встановити пароль ключового контейнера PKCS#12</translation>
    </message>
</context>
<context>
    <name>DSTU_PKCS12</name>
    <message>
        <source>Invalid password</source>
        <translation>Неправильний пароль</translation>
    </message>
    <message>
        <source>NULL pointer exception to PKCS12 struct</source>
        <translation>Порожній вказівник на структуру PKCS12</translation>
    </message>
    <message>
        <source>Not enough memory to store certs</source>
        <translation>Недостатньо пам&apos;яті для збереження сертифікатів</translation>
    </message>
    <message>
        <source>Not enough memory to store keys</source>
        <translation>Недостатньо пам&apos;яті для збереження ключів</translation>
    </message>
    <message>
        <source>Failed to parse PKCS12 file (.pfx)</source>
        <translation>Не вдалося розібрати файл PKCS12 (.pfx)</translation>
    </message>
    <message>
        <source>Not enough memory to store PKCS12 file</source>
        <translation>Недостатньо пам&apos;яті для збереження файлу PKCS12</translation>
    </message>
    <message>
        <source>Error opening crypto container file (.pfx)</source>
        <translation>Помилка відкриття файлу криптоконтейнера (.pfx)</translation>
    </message>
    <message>
        <source>Error changing PKCS12 (.pfx) password</source>
        <translation>Помилка зміни пароля PKCS12 (.pfx)</translation>
    </message>
    <message>
        <source>Error writing to output PKCS12 file</source>
        <translation>Помилка запису до файлу PKCS12</translation>
    </message>
</context>
<context>
    <name>KNEDPCSRGeneratorDlg</name>
    <message>
        <source>Generate certificate signing request</source>
        <translation>Створення запиту на сертифікат</translation>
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
        <source>Full Name*</source>
        <translation>Повне ім&apos;я*</translation>
    </message>
    <message>
        <source>Organization</source>
        <translation>Організація</translation>
    </message>
    <message>
        <source>Organization unit</source>
        <translation>Підрозділ</translation>
    </message>
    <message>
        <source>Address</source>
        <translation>Адреса</translation>
    </message>
    <message>
        <source>Country</source>
        <translation>Країна</translation>
    </message>
    <message>
        <source>Dem.register №</source>
        <translation>Запис ЄДДР №</translation>
    </message>
    <message>
        <source>TIN*</source>
        <translation>РНОКПП*</translation>
    </message>
    <message>
        <source>Algorithm</source>
        <translation>Алгоритм</translation>
    </message>
    <message>
        <source>Password*</source>
        <translation>Пароль*</translation>
    </message>
    <message>
        <source>Confirmation*</source>
        <translation>Підтвердження*</translation>
    </message>
    <message>
        <source>Generate certificate signing request with this data:</source>
        <translation>Створити запит на сертифікат з такими даними:</translation>
    </message>
    <message>
        <source>Pickup from current key</source>
        <translation>Взяти з поточного ключа</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>the token &quot;%1&quot; is present for you, but the VPN program cannot reach it. A SoftHSM2 token kept in a folder of your own (SOFTHSM2_CONF) is out of its reach: create it in the system&apos;s token folder as a member of the softhsm group.</source>
        <translation>токен «%1» для вас наявний, але програма VPN не може до нього дістатися. Токен SoftHSM2 у вашій власній теці (SOFTHSM2_CONF) їй недосяжний: створіть його в системній теці токенів як учасник групи softhsm.</translation>
    </message>
    <message>
        <source>This key container is protected with DSTU algorithms, which the VPN program cannot read: it can not be used for a connection. DSTU keys serve certificate requests and renewals.</source>
        <translation>Цей контейнер ключа захищено алгоритмами ДСТУ, яких програма VPN не читає: його не можна використати для з&apos;єднання. Ключі ДСТУ служать для запитів на сертифікат і їх оновлення.</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Налаштування</translation>
    </message>
    <message>
        <source>Showed on the screen</source>
        <translation>Показано на екрані</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Стан</translation>
    </message>
    <message>
        <source>&amp;Preferences...</source>
        <translation>&amp;Налаштування...</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Про програму...</translation>
    </message>
    <message>
        <source>&amp;Import...</source>
        <translation>&amp;Імпорт...</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Закрити</translation>
    </message>
    <message>
        <source>PushButton</source>
        <translation>Кнопка</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>ERROR: no 2FA code entered</source>
        <translation>ПОМИЛКА: код двофакторної автентифікації не введено</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>Service not installed &quot;%1&quot; with backend &quot;%2&quot;</source>
        <translation>Службу &quot;%1&quot; з сервером керування &quot;%2&quot; не встановлено</translation>
    </message>
    <message>
        <source>Linked to the VPN service at %1</source>
        <translation>З&apos;єднано зі службою VPN за адресою %1</translation>
    </message>
    <message>
        <source>TAP adapter(s) not installed</source>
        <translation>Адаптер(и) TAP не встановлено</translation>
    </message>
    <message>
        <source>Orvane-VPN Interactive VPN service is not started</source>
        <translation>Інтерактивну службу VPN Orvane-VPN не запущено</translation>
    </message>
    <message>
        <source>Integration broken, no further use, call administrator</source>
        <translation>Порушено зв&apos;язок зі службою, подальша робота неможлива, зверніться до адміністратора</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Від&apos;єднано</translation>
    </message>
    <message>
        <source>Initializing TAP Adapter(s) ...</source>
        <translation>Ініціалізація адаптера(ів) TAP ...</translation>
    </message>
    <message>
        <source>Configuration file filled incorrectly, please check</source>
        <translation>Файл конфігурації заповнено неправильно, перевірте його</translation>
    </message>
    <message>
        <source>Pkcs12 file (key container) does not exist or incorrect value in configuration file</source>
        <translation>Файл PKCS#12 (контейнер ключа) не існує або у файлі конфігурації вказано неправильне значення</translation>
    </message>
    <message>
        <source>Pkcs11 provider does not exist or incorrect value in configuration file</source>
        <translation>Модуль PKCS#11 не існує або у файлі конфігурації вказано неправильне значення</translation>
    </message>
    <message>
        <source>&amp;Status</source>
        <translation>&amp;Стан</translation>
    </message>
    <message>
        <source>&amp;Check for updates...</source>
        <translation>&amp;Перевірити оновлення...</translation>
    </message>
    <message>
        <source>&amp;Quit</source>
        <translation>&amp;Вийти</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>З&apos;єднати</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Перез&apos;єднати</translation>
    </message>
    <message>
        <source>Show log...</source>
        <translation>Показати журнал...</translation>
    </message>
    <message>
        <source>Configuration settings...</source>
        <translation>Параметри конфігурації...</translation>
    </message>
    <message>
        <source>Select key...</source>
        <translation>Вибрати ключ...</translation>
    </message>
    <message>
        <source>No pkcs12 or pkcs11 entries found in the configuration file</source>
        <translation>У файлі конфігурації не знайдено записів pkcs12 або pkcs11</translation>
    </message>
    <message>
        <source>Password for key container was changed successfully!</source>
        <translation>Пароль ключового контейнера успішно змінено!</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Від&apos;єднати</translation>
    </message>
    <message>
        <source>Select key</source>
        <translation>Вибрати ключ</translation>
    </message>
    <message>
        <source>Edit configuration</source>
        <translation>Редагувати конфігурацію</translation>
    </message>
    <message>
        <source>View log...</source>
        <translation>Переглянути журнал...</translation>
    </message>
    <message>
        <source>Change key container password</source>
        <translation>Змінити пароль контейнера ключа</translation>
    </message>
    <message>
        <source>Can&apos;t establish connection to server due timed out</source>
        <translation>Не вдалося встановити з&apos;єднання з сервером: вичерпано час очікування</translation>
    </message>
    <message>
        <source>Closing an application</source>
        <translation>Закриття програми</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>З&apos;єднано</translation>
    </message>
    <message>
        <source>Connected, but some routes could not be set; see the connection log</source>
        <translation>З&apos;єднано, але деякі маршрути встановити не вдалося; дивіться журнал з&apos;єднання</translation>
    </message>
    <message>
        <source>Correctness checking is broken. Re-install the program</source>
        <translation>Перевірка коректності не пройдена. Перевстановіть програму</translation>
    </message>
    <message>
        <source>No client-side authentication method is specified. You must use either --cert/--key, --pkcs12, or --auth-user-pass</source>
        <translation>Не вказано способу автентифікації клієнта. Використайте --cert/--key, --pkcs12 або --auth-user-pass</translation>
    </message>
    <message>
        <source>Invalid certificate</source>
        <translation>Недійсний сертифікат</translation>
    </message>
    <message>
        <source>Pin locked</source>
        <translation>PIN-код заблоковано</translation>
    </message>
    <message>
        <source>Can&apos;t connect to server, see log file please</source>
        <translation>Не вдалося з&apos;єднатися з сервером, перегляньте файл журналу</translation>
    </message>
    <message>
        <source>Unexpected error</source>
        <translation>Неочікувана помилка</translation>
    </message>
    <message>
        <source>Unexpected warning ...</source>
        <translation>Неочікуване попередження ...</translation>
    </message>
    <message>
        <source>Invalid proxy credentials</source>
        <translation>Неправильні облікові дані проксі</translation>
    </message>
    <message>
        <source>Error when receiving the number of days until the certificate expiration date</source>
        <translation>Помилка отримання кількості днів до закінчення строку дії сертифіката</translation>
    </message>
    <message>
        <source>Certificate will expire in %1 days</source>
        <translation>Строк дії сертифіката закінчиться через %1 дн.</translation>
    </message>
    <message>
        <source>The key you are trying to connect with has been blocked at </source>
        <translation>Ключ, з яким ви намагаєтеся з&apos;єднатися, заблоковано </translation>
    </message>
    <message>
        <source>The key you are trying to connect with has been revoked at </source>
        <translation>Ключ, з яким ви намагаєтеся з&apos;єднатися, скасовано </translation>
    </message>
    <message>
        <source>The key you are trying to connect with has been blocked</source>
        <translation>Ключ, з яким ви намагаєтеся з&apos;єднатися, заблоковано</translation>
    </message>
    <message>
        <source>The key you are trying to connect with has been revoked</source>
        <translation>Ключ, з яким ви намагаєтеся з&apos;єднатися, скасовано</translation>
    </message>
    <message>
        <source>Correctness check was successful</source>
        <translation>Перевірка коректності пройшла успішно</translation>
    </message>
    <message>
        <source>Log with details can be found here</source>
        <translation>Журнал із подробицями знаходиться тут</translation>
    </message>
    <message>
        <source>Correctness check failed!</source>
        <translation>Перевірка коректності не пройдена!</translation>
    </message>
    <message>
        <source>The password cannot be remembered: no keyring (Secret Service) is available</source>
        <translation>Пароль неможливо запам&apos;ятати: немає доступного сховища ключів (Secret Service)</translation>
    </message>
    <message>
        <source>Use system proxy or fill proxy settings - server and port</source>
        <translation>Використовуйте системний проксі або заповніть параметри проксі — сервер і порт</translation>
    </message>
    <message>
        <source>No system proxy found</source>
        <translation>Системний проксі не знайдено</translation>
    </message>
    <message>
        <source>No active tcp connections. Proxy was not activated</source>
        <translation>Немає активних TCP-з&apos;єднань. Проксі не активовано</translation>
    </message>
    <message>
        <source>File already exists, overwrite ?</source>
        <translation>Файл уже існує. Перезаписати?</translation>
    </message>
    <message>
        <source>Can&apos;t open configuration file: %1</source>
        <translation>Не вдалося відкрити файл конфігурації: %1</translation>
    </message>
    <message>
        <source>Server update can not be empty</source>
        <translation>Адреса сервера оновлень не може бути порожньою</translation>
    </message>
    <message>
        <source>Look in</source>
        <translation>Шукати в</translation>
    </message>
    <message>
        <source>File name</source>
        <translation>Ім&apos;я файлу</translation>
    </message>
    <message>
        <source>File type</source>
        <translation>Тип файлу</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Прийняти</translation>
    </message>
    <message>
        <source>Reject</source>
        <translation>Відхилити</translation>
    </message>
    <message>
        <source>Open log file</source>
        <translation>Відкрити файл журналу</translation>
    </message>
    <message>
        <source>%1 Log Files (*.log *.zip)</source>
        <translation>Файли журналу %1 (*.log *.zip)</translation>
    </message>
    <message>
        <source>All Log Files (*.log *.zip)</source>
        <translation>Усі файли журналів (*.log *.zip)</translation>
    </message>
    <message>
        <source>Successfully archived </source>
        <translation>Успішно заархівовано </translation>
    </message>
    <message>
        <source> log(s) of </source>
        <translation> журнал(ів) конфігурації </translation>
    </message>
    <message>
        <source>Some errors occurred while archiving logs for </source>
        <translation>Під час архівування журналів сталися помилки для </translation>
    </message>
    <message>
        <source>Cannot find user manual</source>
        <translation>Не вдалося знайти посібник користувача</translation>
    </message>
    <message>
        <source>Cannot open user manual</source>
        <translation>Не вдалося відкрити посібник користувача</translation>
    </message>
    <message>
        <source>Cannot open archive with logs:</source>
        <translation>Не вдалося відкрити архів журналів:</translation>
    </message>
    <message>
        <source>Cannot create temporary log file</source>
        <translation>Не вдалося створити тимчасовий файл журналу</translation>
    </message>
    <message>
        <source>Cannot extract log file from:</source>
        <translation>Не вдалося видобути файл журналу з:</translation>
    </message>
    <message>
        <source>No updates available</source>
        <translation>Оновлень немає</translation>
    </message>
    <message>
        <source>New version %1 is available, but its download address is not a secure web address:
%2</source>
        <translation>Доступна нова версія %1, але її адреса завантаження не є захищеною веб-адресою:
%2</translation>
    </message>
    <message>
        <source>New version available %1
Download ?
%2</source>
        <translation>Доступна нова версія %1
Завантажити?
%2</translation>
    </message>
    <message>
        <source>No available certificates were found on this token</source>
        <translation>На цьому токені не знайдено доступних сертифікатів</translation>
    </message>
    <message>
        <source>Use this key from token?</source>
        <translation>Використати цей ключ із токена?</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>Увага!</translation>
    </message>
    <message>
        <source>Deleting the configuration will cause disconnect the current connection. Do you want to continue?</source>
        <translation>Видалення конфігурації розірве поточне з&apos;єднання. Продовжити?</translation>
    </message>
    <message>
        <source>Can&apos;t remove configuration</source>
        <translation>Не вдалося видалити конфігурацію</translation>
    </message>
    <message>
        <source>Can&apos;t remove pkcs12 file (key container)</source>
        <translation>Не вдалося видалити файл pkcs12 (ключовий контейнер)</translation>
    </message>
    <message>
        <source>Open file config</source>
        <translation>Відкрити файл конфігурації</translation>
    </message>
    <message>
        <source>Config Files (*.ovpn *.tessaly *.orvn)</source>
        <translation>Файли конфігурацій (*.ovpn *.tessaly *.orvn)</translation>
    </message>
    <message>
        <source>Choose certificate chain</source>
        <translation>Виберіть ланцюжок сертифікатів</translation>
    </message>
    <message>
        <source>Certificate chain file does not exist</source>
        <translation>Файл ланцюжка сертифікатів не існує</translation>
    </message>
    <message>
        <source>%1 %2 (line %3)</source>
        <translation>%1 %2 (рядок %3)</translation>
    </message>
    <message>
        <source>%1: not a file beside the configuration, not copied</source>
        <translation>%1: це не файл поруч із конфігурацією, його не скопійовано</translation>
    </message>
    <message>
        <source>%1: the file does not exist</source>
        <translation>%1: файл не існує</translation>
    </message>
    <message>
        <source>These files of the configuration folder cannot be listed: their names are not UTF-8 text. Rename them to use them:</source>
        <translation>Ці файли папки конфігурацій неможливо показати: їхні назви не є текстом UTF-8. Перейменуйте їх, щоб ними користуватися:</translation>
    </message>
    <message>
        <source>The configuration folder holds %1, a link to %2, where no file is. Put the imported file in place of the link?</source>
        <translation>Папка конфігурацій містить %1 — посилання на %2, де немає файлу. Покласти імпортований файл замість посилання?</translation>
    </message>
    <message>
        <source>The configuration folder holds %1, a link to the file %2. Put the imported file in place of the link? %2 itself stays as it is.</source>
        <translation>Папка конфігурацій містить %1 — посилання на файл %2. Покласти імпортований файл замість посилання? Сам %2 залишиться таким, як є.</translation>
    </message>
    <message>
        <source>%1: a link to %2, where no file is</source>
        <translation>%1: посилання на %2, де немає файлу</translation>
    </message>
    <message>
        <source>%1 names %2, a link to the file %3. Copy that file into the configuration folder as %4?</source>
        <translation>%1 називає %2 — посилання на файл %3. Скопіювати цей файл до папки конфігурацій як %4?</translation>
    </message>
    <message>
        <source>%1: a link to %2, not copied</source>
        <translation>%1: посилання на %2, його не скопійовано</translation>
    </message>
    <message>
        <source>The configuration %1 was not imported: auth-user-pass (line %2) makes openvpn ask for a user name and password at every Connect, which this client cannot supply.</source>
        <translation>Конфігурацію %1 не імпортовано: auth-user-pass (рядок %2) змушує openvpn під час кожного з'єднання питати ім'я користувача й пароль, яких цей клієнт надати не може.</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>%1: the file cannot be read</source>
        <translation>%1: файл неможливо прочитати</translation>
    </message>
    <message>
        <source>The configuration folder already holds another file %1. Overwrite it with the one the configuration names?</source>
        <translation>У теці конфігурацій уже є інший файл %1. Перезаписати його тим, що названий у конфігурації?</translation>
    </message>
    <message>
        <source>The file %1 could not be copied into %2; the configuration was not imported</source>
        <translation>Не вдалося скопіювати файл %1 до %2; конфігурацію не імпортовано</translation>
    </message>
    <message>
        <source>The configuration %1 names files that were not copied beside it; Connect fails until they are in %2:</source>
        <translation>Конфігурація %1 називає файли, які не скопійовано поруч із нею; підключення не вдасться, доки їх не буде в %2:</translation>
    </message>
    <message>
        <source>You were trying to connect with certificate signing request, not with certificate. If you have a certificate, we can update your keystore (.pfx) with new certificate</source>
        <translation>Ви намагалися під&apos;єднатися із запитом на сертифікат, а не із сертифікатом. Якщо у вас є сертифікат, ми можемо оновити ваше сховище ключів (.pfx) новим сертифікатом</translation>
    </message>
    <message>
        <source>Key container was successfully updated!</source>
        <translation>Ключовий контейнер успішно оновлено!</translation>
    </message>
    <message>
        <source>Failed to update key container:</source>
        <translation>Не вдалося оновити ключовий контейнер:</translation>
    </message>
    <message>
        <source>A certificate request was found on the token for:</source>
        <translation>На токені знайдено запит на сертифікат для:</translation>
    </message>
    <message>
        <source>Want to renew your certificate now?</source>
        <translation>Оновити сертифікат зараз?</translation>
    </message>
    <message>
        <source>It names no key container (pkcs12) and no token (pkcs11-id): choose its key with &quot;Select key&quot;.</source>
        <translation>У ній не вказано ні контейнера ключа (pkcs12), ні токена (pkcs11-id): виберіть її ключ через «Вибрати ключ».</translation>
    </message>
    <message>
        <source>The VPN service is not available; the connection can be made once it is back</source>
        <translation>Служба VPN недоступна; з&apos;єднатися можна буде, щойно вона з&apos;явиться</translation>
    </message>
    <message>
        <source>No key container was chosen; the configuration was not changed</source>
        <translation>Контейнер ключа не вибрано; конфігурацію не змінено</translation>
    </message>
    <message>
        <source>Certificate chain (*.pem *.crt *.cer *.p7b)</source>
        <translation>Ланцюжок сертифікатів (*.pem *.crt *.cer *.p7b)</translation>
    </message>
    <message>
        <source>The certificate chain (CA) in the key container %1 could not be read (wrong password?); the configuration was not changed</source>
        <translation>Ланцюжок сертифікатів (CA) у контейнері ключів %1 не вдалося прочитати (хибний пароль?); конфігурацію не змінено</translation>
    </message>
    <message>
        <source>The VPN service is not running yet; the client links to it as soon as it starts</source>
        <translation>Служба VPN ще не працює; клієнт з’єднається з нею, щойно вона запуститься</translation>
    </message>
    <message>
        <source>Choose the key of the token to use:</source>
        <translation>Оберіть ключ токена, який використовувати:</translation>
    </message>
    <message>
        <source>The certificate chain %1 holds no certificate openvpn can read (PEM, DER or PKCS#7 expected); the configuration was not imported</source>
        <translation>Ланцюжок сертифікатів %1 не містить сертифіката, який може прочитати openvpn (очікується PEM, DER або PKCS#7); конфігурацію не імпортовано</translation>
    </message>
    <message>
        <source>The password does not open the key container %1. Type it again, or cancel the import: nothing has been imported yet.</source>
        <translation>Пароль не відкриває контейнер ключів %1. Введіть його ще раз або скасуйте імпорт: поки що нічого не імпортовано.</translation>
    </message>
    <message>
        <source>The password does not open the key container %1; the configuration was not changed</source>
        <translation>Пароль не відкриває контейнер ключів %1; конфігурацію не змінено</translation>
    </message>
    <message>
        <source>The key container %1 holds the certificate chain (CA) the configuration needs, which a token does not carry. Give the container&apos;s password in the next window to copy the chain into the configuration; the container itself stays as it is.</source>
        <translation>Контейнер ключів %1 містить ланцюжок сертифікатів (CA), потрібний конфігурації, а токен його не містить. Введіть пароль контейнера в наступному вікні, щоб скопіювати ланцюжок у конфігурацію; сам контейнер залишиться без змін.</translation>
    </message>
    <message>
        <source>The connection was stopped: the insertion of its token was cancelled</source>
        <translation>З&apos;єднання зупинено: вставлення його токена скасовано</translation>
    </message>
    <message>
        <source>The VPN service stopped; it ended these connections: %1. The client links to the service again as soon as it is back; then connect again.</source>
        <translation>Служба VPN зупинилася й завершила ці з&apos;єднання: %1. Клієнт знову зв&apos;яжеться зі службою, щойно вона запрацює; тоді з&apos;єднайтеся знову.</translation>
    </message>
    <message>
        <source>The VPN service stopped; it ended these connections: %1</source>
        <translation>Служба VPN зупинилася; вона завершила ці з&apos;єднання: %1</translation>
    </message>
    <message>
        <source>Connection &quot;%1&quot;: %2</source>
        <translation>З&apos;єднання «%1»: %2</translation>
    </message>
    <message>
        <source>Disconnected: %1</source>
        <translation>Від&apos;єднано: %1</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; was changed after it was connected. &quot;%2&quot; restarts the connection as it was started; the changes apply at the next &quot;%3&quot;.</source>
        <translation>Конфігурацію «%1» змінено після з&apos;єднання. «%2» перезапускає з&apos;єднання таким, яким його було запущено; зміни набудуть чинності під час наступного «%3».</translation>
    </message>
    <message>
        <source>The configuration %1 was not imported: the service would refuse it at every Connect.</source>
        <translation>Конфігурацію %1 не імпортовано: служба відмовлятиме в ній за кожного «З&apos;єднати».</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; already exists (%2). Overwrite it?</source>
        <translation>Конфігурація «%1» вже існує (%2). Перезаписати її?</translation>
    </message>
    <message>
        <source>Options the service does not allow: %1</source>
        <translation>Параметри, яких служба не дозволяє: %1</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; was changed: the service will refuse it at Connect.</source>
        <translation>Конфігурацію «%1» змінено: служба відмовить у ній за «З&apos;єднати».</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; was added to the configuration folder: the service will refuse it at Connect.</source>
        <translation>Конфігурацію «%1» додано до теки конфігурацій: служба відмовить у ній за «З&apos;єднати».</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; was removed from the configuration folder. Its connection runs on as it was started until it is disconnected; its row goes then.</source>
        <translation>Конфігурацію «%1» видалено з теки конфігурацій. Її з&apos;єднання працює таким, яким його було запущено, доки його не буде від&apos;єднано; тоді зникне і її рядок.</translation>
    </message>
    <message>
        <source>The configuration &quot;%1&quot; was removed from the configuration folder</source>
        <translation>Конфігурацію «%1» видалено з теки конфігурацій</translation>
    </message>
    <message>
        <source>The configuration %1 was not imported: it holds no openvpn option (the file is empty or holds only comments)</source>
        <translation>Конфігурацію %1 не імпортовано: у ній немає жодного параметра openvpn (файл порожній або містить лише коментарі)</translation>
    </message>
    <message>
        <source>The configuration %1 was imported with these of its lines changed:</source>
        <translation>Конфігурацію %1 імпортовано; у ній змінено такі рядки:</translation>
    </message>
    <message>
        <source>line %1: %2</source>
        <translation>рядок %1: %2</translation>
    </message>
    <message>
        <source>lines %1-%2 (&lt;%3&gt;): left out</source>
        <translation>рядки %1-%2 (&lt;%3&gt;): вилучено</translation>
    </message>
    <message>
        <source>line %1: left out</source>
        <translation>рядок %1: вилучено</translation>
    </message>
    <message>
        <source>The configuration %1 was imported. The service leaves these lines of it out of what it runs:</source>
        <translation>Конфігурацію %1 імпортовано. Ці її рядки служба не передає програмі VPN:</translation>
    </message>
    <message>
        <source>Options that would run a program as root: %1</source>
        <translation>Параметри, які запустили б програму від імені root: %1</translation>
    </message>
    <message>
        <source>Options that would load code into the VPN program, which runs as root: %1</source>
        <translation>Параметри, які завантажили б код у програму VPN, що працює від імені root: %1</translation>
    </message>
    <message>
        <source>Options that would bind a local port or network device as root: %1</source>
        <translation>Параметри, які зайняли б локальний порт або мережевий пристрій від імені root: %1</translation>
    </message>
    <message>
        <source>Options that would write a file as root: %1</source>
        <translation>Параметри, які записали б файл від імені root: %1</translation>
    </message>
    <message>
        <source>Options that would read a file or folder as root: %1</source>
        <translation>Параметри, які прочитали б файл або теку від імені root: %1</translation>
    </message>
    <message>
        <source>Options that would change how the VPN program runs as root: %1</source>
        <translation>Параметри, які змінили б те, як програма VPN працює від імені root: %1</translation>
    </message>
    <message>
        <source>Options of a server (the VPN program runs as a client): %1</source>
        <translation>Параметри сервера (програма VPN працює як клієнт): %1</translation>
    </message>
    <message>
        <source>Options that would take the VPN program&apos;s management link, which is the service&apos;s own: %1</source>
        <translation>Параметри, які перебрали б канал керування програмою VPN, що належить службі: %1</translation>
    </message>
    <message>
        <source>Options that make openvpn do something else than connect: %1</source>
        <translation>Параметри, які змушують openvpn робити щось інше замість з&apos;єднання: %1</translation>
    </message>
    <message>
        <source>Options openvpn 2.6 does not take in a configuration file: %1</source>
        <translation>Параметри, яких openvpn 2.6 не приймає у файлі конфігурації: %1</translation>
    </message>
    <message>
        <source>Options openvpn 2.6 does not know: %1</source>
        <translation>Параметри, яких openvpn 2.6 не знає: %1</translation>
    </message>
</context>
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Other messages (%1) are in the details.</source>
        <translation>Інші повідомлення (%1) — у подробицях.</translation>
    </message>
</context>
<context>
    <name>ORXAbout</name>
    <message>
        <source>About</source>
        <translation>Про програму</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Версія:</translation>
    </message>
    <message>
        <source>© Orvane, 2019–2026</source>
        <translation>© Orvane, 2019–2026</translation>
    </message>
    <message>
        <source>Client application of the system of cryptographic protection of communication channels &amp;quot;Orvane-VPN&amp;quot;</source>
        <translation>Клієнтська програма системи криптографічного захисту каналів зв&amp;apos;язку &amp;quot;Orvane-VPN&amp;quot;</translation>
    </message>
    <message>
        <source>Open user manual</source>
        <translation>Відкрити посібник користувача</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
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
        <translation>Час очікування з&apos;єднання (хвилини)</translation>
    </message>
    <message>
        <source>Start with operation system</source>
        <translation>Запускати разом з операційною системою</translation>
    </message>
    <message>
        <source>Remember status</source>
        <translation>Запам&apos;ятовувати стан</translation>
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
        <translation>Вибрати з&apos;єднання під час запуску програми</translation>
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
        <translation>Ім&apos;я користувача</translation>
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
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>https://quarn.orvane.example/</source>
        <translation>https://quarn.orvane.example/</translation>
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
    <name>ORXSelectItemListDlg</name>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>Wrong token password</source>
        <translation>Неправильний пароль токена</translation>
    </message>
    <message>
        <source>Cannot init token comunicator</source>
        <translation>Не вдалося під&apos;єднатися до токена</translation>
    </message>
    <message>
        <source>Cannot read data on token</source>
        <translation>Не вдалося прочитати дані на токені</translation>
    </message>
    <message>
        <source>Failed to create custom NID</source>
        <translation>Не вдалося створити власний об&apos;єкт</translation>
    </message>
    <message>
        <source>Failed to get request envelope from keystore</source>
        <translation>Не вдалося отримати конверт запиту зі сховища ключів</translation>
    </message>
    <message>
        <source>Failed to get req from data</source>
        <translation>Не вдалося отримати запит із даних</translation>
    </message>
    <message>
        <source>Error reading request data</source>
        <translation>Помилка читання даних запиту</translation>
    </message>
    <message>
        <source>Failed insertion certificate to token</source>
        <translation>Не вдалося записати сертифікат на токен</translation>
    </message>
    <message>
        <source>Failed insertion certificate to token: </source>
        <translation>Не вдалося записати сертифікат на токен: </translation>
    </message>
</context>
<context>
    <name>OptionList</name>
    <message>
        <source>line %1: %2</source>
        <translation>рядок %1: %2</translation>
    </message>
    <message>
        <source>configuration too large</source>
        <translation>конфігурація завелика</translation>
    </message>
    <message>
        <source>&lt;%1&gt; is not closed</source>
        <translation>&lt;%1&gt; не закрито</translation>
    </message>
    <message>
        <source>text after %1</source>
        <translation>текст після %1</translation>
    </message>
    <message>
        <source>unclosed double quote</source>
        <translation>незакриті подвійні лапки</translation>
    </message>
    <message>
        <source>unclosed single quote</source>
        <translation>незакриті одинарні лапки</translation>
    </message>
    <message>
        <source>line too long</source>
        <translation>задовгий рядок</translation>
    </message>
    <message>
        <source>bad backslash (&apos;\&apos;) usage</source>
        <translation>неправильне використання зворотної похилої риски (&apos;\&apos;)</translation>
    </message>
    <message>
        <source>the line ends inside a word</source>
        <translation>рядок закінчується посеред слова</translation>
    </message>
</context>
<context>
    <name>PasswordDialog</name>
    <message>
        <source>Enter password</source>
        <translation>Введіть пароль</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>Yes</source>
        <translation>Так</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Ні</translation>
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
    <message>
        <source>Enter a password from a key container</source>
        <translation>Введіть пароль контейнера ключа</translation>
    </message>
    <message>
        <source>The configuration file %1 cannot be read: %2</source>
        <translation>Не вдалося прочитати файл конфігурації %1: %2</translation>
    </message>
    <message>
        <source>Load container</source>
        <translation>Завантажити контейнер</translation>
    </message>
    <message>
        <source>File container (*.pfx)</source>
        <translation>Файловий контейнер (*.pfx)</translation>
    </message>
    <message>
        <source>[File container]</source>
        <translation>[Файловий контейнер]</translation>
    </message>
    <message>
        <source>Can&apos;t remove pkcs11 key container</source>
        <translation>Не вдалося видалити ключовий контейнер pkcs11</translation>
    </message>
    <message>
        <source>Choose certificate</source>
        <translation>Виберіть сертифікат</translation>
    </message>
    <message>
        <source>Certificate (*.crt *.cer)</source>
        <translation>Сертифікат (*.crt *.cer)</translation>
    </message>
    <message>
        <source>(unnamed)</source>
        <translation>(без назви)</translation>
    </message>
    <message>
        <source>The Orvane-VPN client already runs for you in another session, on the display %1. One client runs per user: use it there, or quit it there and start it here again.</source>
        <translation>Клієнт Orvane-VPN уже працює для вас в іншому сеансі, на дисплеї %1. Для одного користувача працює один клієнт: користуйтеся ним там або завершіть його там і запустіть тут знову.</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
</context>
<context>
    <name>QuarnClient</name>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>The file %1 already exists. Replace it?</source>
        <translation>Файл %1 вже існує. Замінити його?</translation>
    </message>
    <message>
        <source>The certificate service %1 is reached without encryption (http). Your request data can be read on the way. Use an https address.</source>
        <translation>Зв&apos;язок зі службою сертифікації %1 іде без шифрування (http). Дані вашого запиту можуть бути прочитані дорогою. Використовуйте адресу https.</translation>
    </message>
    <message>
        <source>Network error:</source>
        <translation>Помилка мережі:</translation>
    </message>
    <message>
        <source>Invalid Quarn address:</source>
        <translation>Неправильна адреса Quarn:</translation>
    </message>
    <message>
        <source>Service unaviable:</source>
        <translation>Служба недоступна:</translation>
    </message>
    <message>
        <source>Quarn service unaviable:</source>
        <translation>Служба Quarn недоступна:</translation>
    </message>
    <message>
        <source>Cannot pass issuing restrictions:</source>
        <translation>Не виконано обмеження на видачу:</translation>
    </message>
    <message>
        <source>Your certeficate request has been accepted.</source>
        <translation>Ваш запит на сертифікат прийнято.</translation>
    </message>
    <message>
        <source>To obtain a certificate, please contact the KCC administator.</source>
        <translation>Щоб отримати сертифікат, зверніться до адміністратора КЦСК.</translation>
    </message>
    <message>
        <source>Command error:</source>
        <translation>Помилка команди:</translation>
    </message>
    <message>
        <source>Cannot read file letter with certificate request</source>
        <translation>Не вдалося прочитати файл листа із запитом на сертифікат</translation>
    </message>
    <message>
        <source>Quarn returned not a certificate object</source>
        <translation>Quarn повернув об&apos;єкт, що не є сертифікатом</translation>
    </message>
    <message>
        <source>Quarn returned a damaged certificate</source>
        <translation>Quarn повернув пошкоджений сертифікат</translation>
    </message>
    <message>
        <source>The issued certificate does not belong to the certificate request</source>
        <translation>Виданий сертифікат не відповідає запиту на сертифікат</translation>
    </message>
    <message>
        <source>Cannot open certificate file:</source>
        <translation>Не вдалося відкрити файл сертифіката:</translation>
    </message>
    <message>
        <source>Certificate was succesufy created and saved to:</source>
        <translation>Сертифікат успішно створено та збережено у:</translation>
    </message>
</context>
<context>
    <name>SelectConfigToConnectOnStratup</name>
    <message>
        <source>Set configs to autoconnect on application startup</source>
        <translation>Виберіть конфігурації для автоматичного з&apos;єднання під час запуску</translation>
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
    <name>SelectContainerDlg</name>
    <message>
        <source>Select key</source>
        <translation>Вибір ключа</translation>
    </message>
    <message>
        <source>Type</source>
        <translation>Тип</translation>
    </message>
    <message>
        <source>Path</source>
        <translation>Шлях</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>&amp;Show password</source>
        <translation>&amp;Показати пароль</translation>
    </message>
    <message>
        <source>Remember &amp;password</source>
        <translation>Запам&apos;ятати &amp;пароль</translation>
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
        <source>[Active PKCS#11-compatible]</source>
        <translation>[Активний PKCS#11-сумісний]</translation>
    </message>
    <message>
        <source>[Passive PKCS#11-compatible]</source>
        <translation>[Пасивний PKCS#11-сумісний]</translation>
    </message>
    <message>
        <source>Get new key</source>
        <translation>Отримати новий ключ</translation>
    </message>
    <message>
        <source>Save certificate signing request to a file</source>
        <translation>Зберегти запит на сертифікат у файл</translation>
    </message>
    <message>
        <source>PKCS10 certificate signing request (*.p10)</source>
        <translation>Запит на сертифікат PKCS10 (*.p10)</translation>
    </message>
    <message>
        <source>The certificate signing request generation have been cancelled</source>
        <translation>Створення запиту на сертифікат скасовано</translation>
    </message>
    <message>
        <source>Orvane-VPN Client</source>
        <translation>Orvane-VPN Client</translation>
    </message>
    <message>
        <source>Failed to generate certificate signing request!</source>
        <translation>Не вдалося створити запит на сертифікат!</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Помилка</translation>
    </message>
    <message>
        <source>The certificate signing request created successfully and saved in &quot;%1&quot;</source>
        <translation>Запит на сертифікат успішно створено і збережено в &quot;%1&quot;</translation>
    </message>
    <message>
        <source>The key with request saved in &quot;%1&quot;</source>
        <translation>Ключ із запитом збережено в &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Yes</source>
        <translation>Так</translation>
    </message>
    <message>
        <source>No</source>
        <translation>Ні</translation>
    </message>
    <message>
        <source>Please enter Quarn address</source>
        <translation>Введіть адресу Quarn</translation>
    </message>
    <message>
        <source>Quarn address:</source>
        <translation>Адреса Quarn:</translation>
    </message>
    <message>
        <source>Certificate issuing</source>
        <translation>Випуск сертифіката</translation>
    </message>
    <message>
        <source>Do you want to send request to Quarn service and issue certificate?</source>
        <translation>Надіслати запит до служби Quarn і випустити сертифікат?</translation>
    </message>
    <message>
        <source>Please wait for Quarn service response</source>
        <translation>Зачекайте на відповідь служби Quarn</translation>
    </message>
    <message>
        <source>Key was successfully updated!</source>
        <translation>Ключ успішно оновлено!</translation>
    </message>
    <message>
        <source>Failed to update key:</source>
        <translation>Не вдалося оновити ключ:</translation>
    </message>
    <message>
        <source>Cannot insert certificate to token</source>
        <translation>Не вдалося записати сертифікат на токен</translation>
    </message>
    <message>
        <source>Remove the renewed key and its old certificate from the token?</source>
        <translation>Видалити з токена оновлений ключ і його старий сертифікат?</translation>
    </message>
    <message>
        <source>Cannot init token comunicator</source>
        <translation>Не вдалося ініціалізувати зв&apos;язок з токеном</translation>
    </message>
    <message>
        <source>Wrong key type</source>
        <translation>Неправильний тип ключа</translation>
    </message>
    <message>
        <source>The certificate signing request letter created successfully and  saved in &quot;%1&quot;</source>
        <translation>Лист із запитом на сертифікат успішно створено і збережено в &quot;%1&quot;</translation>
    </message>
</context>
<context>
    <name>SelectItemListDlg</name>
    <message>
        <source>Select Token</source>
        <translation>Вибір токена</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
</context>
<context>
    <name>TokenTranslations</name>
    <message>
        <source>The token cannot generate keys of this algorithm</source>
        <translation>Токен не може створювати ключі за цим алгоритмом</translation>
    </message>
    <message>
        <source>Cannot get public key</source>
        <translation>Не вдалося отримати відкритий ключ</translation>
    </message>
    <message>
        <source>Cannot get ec group</source>
        <translation>Не вдалося отримати параметри еліптичної кривої</translation>
    </message>
    <message>
        <source>Cannot get ec point</source>
        <translation>Не вдалося отримати точку еліптичної кривої</translation>
    </message>
    <message>
        <source>Cannot get object value</source>
        <translation>Не вдалося прочитати значення об&apos;єкта на токені</translation>
    </message>
    <message>
        <source>Wrong key type</source>
        <translation>Непідтримуваний тип ключа</translation>
    </message>
    <message>
        <source>Error login into token with wrong PIN</source>
        <translation>Не вдалося увійти в токен: неправильний PIN-код</translation>
    </message>
    <message>
        <source>The token&apos;s PIN is locked: it was entered wrongly too many times</source>
        <translation>PIN-код токена заблоковано: його забагато разів введено неправильно</translation>
    </message>
    <message>
        <source>The token&apos;s PIN has expired; change it first</source>
        <translation>Строк дії PIN-коду токена минув; спершу змініть його</translation>
    </message>
    <message>
        <source>The token was removed</source>
        <translation>Токен від&apos;єднано</translation>
    </message>
    <message>
        <source>The token refused the login</source>
        <translation>Токен відмовив у вході</translation>
    </message>
    <message>
        <source>Error closing session</source>
        <translation>Помилка закриття сеансу з токеном</translation>
    </message>
    <message>
        <source>Error getting slot list</source>
        <translation>Помилка отримання списку слотів</translation>
    </message>
    <message>
        <source>Failed to load pkcs11 module</source>
        <translation>Не вдалося завантажити модуль PKCS#11</translation>
    </message>
    <message>
        <source>Failed to initialize pkcs11 lib</source>
        <translation>Не вдалося ініціалізувати бібліотеку PKCS#11</translation>
    </message>
    <message>
        <source>No available slots</source>
        <translation>Немає доступних слотів</translation>
    </message>
    <message>
        <source>Error getting slot information</source>
        <translation>Помилка отримання відомостей про слот</translation>
    </message>
    <message>
        <source>No slot with a token was found</source>
        <translation>Не знайдено жодного слота з токеном</translation>
    </message>
    <message>
        <source>Could not open session for read-write operations</source>
        <translation>Не вдалося відкрити сеанс для читання й запису</translation>
    </message>
    <message>
        <source>Error getting token information</source>
        <translation>Помилка отримання відомостей про токен</translation>
    </message>
    <message>
        <source>Token not recognized</source>
        <translation>Токен не розпізнано</translation>
    </message>
    <message>
        <source>Error during a call to the C_FindObjectsInit method</source>
        <translation>Помилка виклику методу C_FindObjectsInit</translation>
    </message>
    <message>
        <source>Could not find objects with specified attributes</source>
        <translation>Не вдалося знайти об&apos;єкти з указаними атрибутами</translation>
    </message>
    <message>
        <source>Object not found</source>
        <translation>Об&apos;єкт не знайдено</translation>
    </message>
    <message>
        <source>Invalid object ID</source>
        <translation>Неправильний ідентифікатор об&apos;єкта</translation>
    </message>
    <message>
        <source>You must be logged in to delete objects</source>
        <translation>Щоб видаляти об&apos;єкти, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>Could not destroy specified object</source>
        <translation>Не вдалося видалити вказаний об&apos;єкт</translation>
    </message>
    <message>
        <source>Invalid object identificator</source>
        <translation>Неправильний ідентифікатор об&apos;єкта</translation>
    </message>
    <message>
        <source>You must be logged in to get object value</source>
        <translation>Щоб прочитати значення об&apos;єкта, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>Object id is empty</source>
        <translation>Ідентифікатор об&apos;єкта порожній</translation>
    </message>
    <message>
        <source>You must be logged in to read data</source>
        <translation>Щоб читати дані, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>You must be logged in to insert data</source>
        <translation>Щоб записувати дані, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>Cannot create data on token</source>
        <translation>Не вдалося створити дані на токені</translation>
    </message>
    <message>
        <source>Cannot write data value on token</source>
        <translation>Не вдалося записати дані на токен</translation>
    </message>
    <message>
        <source>Error parse PKCS12 struct from data on token</source>
        <translation>Помилка розбору структури PKCS#12 з даних на токені</translation>
    </message>
    <message>
        <source>Error create PKCS12 struct from data on token</source>
        <translation>Помилка створення структури PKCS#12 з даних на токені</translation>
    </message>
    <message>
        <source>Error writing PKCS12 struct into token</source>
        <translation>Помилка запису структури PKCS#12 на токен</translation>
    </message>
    <message>
        <source>Cannot convert object ID</source>
        <translation>Не вдалося перетворити ідентифікатор об&apos;єкта</translation>
    </message>
    <message>
        <source>You must be logged in to generate keypair</source>
        <translation>Щоб створити пару ключів, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>Unsupported key generation mechanism</source>
        <translation>Непідтримуваний механізм створення ключів</translation>
    </message>
    <message>
        <source>Cannot get mechanism info for EC</source>
        <translation>Не вдалося отримати відомості про механізм для EC</translation>
    </message>
    <message>
        <source>Failed dstu keypair generation</source>
        <translation>Не вдалося створити пару ключів ДСТУ</translation>
    </message>
    <message>
        <source>Failed keypair generation</source>
        <translation>Не вдалося створити пару ключів</translation>
    </message>
    <message>
        <source>Failed to get object id</source>
        <translation>Не вдалося отримати ідентифікатор об&apos;єкта</translation>
    </message>
    <message>
        <source>Cannot set object ID</source>
        <translation>Не вдалося встановити ідентифікатор об&apos;єкта</translation>
    </message>
    <message>
        <source>You must be logged in to insert certificate</source>
        <translation>Щоб записати сертифікат, потрібно увійти в токен</translation>
    </message>
    <message>
        <source>No matching key pair found</source>
        <translation>Не знайдено відповідної пари ключів</translation>
    </message>
    <message>
        <source>Error opening certificate file</source>
        <translation>Помилка відкриття файлу сертифіката</translation>
    </message>
    <message>
        <source>Cannot replace certificate on token</source>
        <translation>Не вдалося замінити сертифікат на токені</translation>
    </message>
    <message>
        <source>Certificate does not belong to the key pair on token</source>
        <translation>Сертифікат не відповідає парі ключів на токені</translation>
    </message>
    <message>
        <source>Error read data on token</source>
        <translation>Помилка читання даних на токені</translation>
    </message>
    <message>
        <source>Failed to create certificate bag</source>
        <translation>Не вдалося створити контейнер сертифіката</translation>
    </message>
    <message>
        <source>Failed to add key id to secret bag</source>
        <translation>Не вдалося додати ідентифікатор ключа до контейнера</translation>
    </message>
    <message>
        <source>Cannot create certificate on token</source>
        <translation>Не вдалося створити сертифікат на токені</translation>
    </message>
    <message>
        <source>The token cannot be used</source>
        <translation>Токен неможливо використати</translation>
    </message>
    <message>
        <source>%1 (PKCS#11 module: %2)</source>
        <translation>%1 (модуль PKCS#11: %2)</translation>
    </message>
    <message>
        <source>This is the last try: one more wrong PIN locks the token.</source>
        <translation>Це остання спроба: ще один хибний PIN-код заблокує токен.</translation>
    </message>
    <message>
        <source>A wrong PIN was entered on this token: few tries are left before it locks.</source>
        <translation>На цьому токені вже вводили хибний PIN-код: до блокування лишилося кілька спроб.</translation>
    </message>
</context>
<context>
    <name>TwoFactorPasswordDialog</name>
    <message>
        <source>Enter 2FA code</source>
        <translation>Введіть код двофакторної автентифікації</translation>
    </message>
    <message>
        <source>Password</source>
        <translation>Пароль</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Скасувати</translation>
    </message>
</context>
<context>
    <name>VpnMessages</name>
    <message>
        <source>The VPN service refused this program: your account is no longer a member of the group &quot;%1&quot; whose members may use the service (this session still holds the group from your log-in). Ask your administrator to add you to it again, then log in again</source>
        <translation>Служба VPN відмовила цій програмі: ваш обліковий запис більше не входить до групи «%1», членам якої дозволено користуватися службою (цей сеанс ще має цю групу з часу вашого входу). Попросіть адміністратора знову додати вас до неї, а тоді увійдіть знову</translation>
    </message>
    <message>
        <source>The VPN service refused this program&apos;s link: your programs may already hold as many links to it as it allows. Close other windows of the client and start it again</source>
        <translation>Служба VPN відмовила цій програмі у зв&apos;язку: ваші програми, можливо, вже мають стільки зв&apos;язків із нею, скільки вона дозволяє. Закрийте інші вікна клієнта й запустіть його знову</translation>
    </message>
    <message>
        <source>The token&apos;s module %1 cannot be loaded with your rights</source>
        <translation>Модуль токена %1 не вдається завантажити з вашими правами</translation>
    </message>
    <message>
        <source>No token is present for you</source>
        <translation>Для вас немає жодного токена</translation>
    </message>
    <message>
        <source>The PIN of the token &quot;%1&quot; is locked: it was entered wrongly too many times</source>
        <translation>PIN-код токена «%1» заблоковано: його забагато разів введено неправильно</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; holds no key container</source>
        <translation>Токен «%1» не містить контейнера ключів</translation>
    </message>
    <message>
        <source>None of your tokens (%1) holds a key container</source>
        <translation>Жоден із ваших токенів (%1) не містить контейнера ключів</translation>
    </message>
    <message>
        <source>Several of your tokens hold a key container (%1): keep it on one of them only</source>
        <translation>Контейнер ключів є на кількох ваших токенах (%1): залиште його лише на одному з них</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; is damaged (it is no PKCS#12 container)</source>
        <translation>Контейнер ключів на токені «%1» пошкоджено (це не контейнер PKCS#12)</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; does not open with the token&apos;s PIN</source>
        <translation>Контейнер ключів на токені «%1» не відкривається PIN-кодом токена</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; does not open with the token&apos;s PIN, or the container is damaged</source>
        <translation>Контейнер ключів на токені «%1» не відкривається PIN-кодом токена, або контейнер пошкоджено</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; holds no key with its certificate</source>
        <translation>Контейнер ключів на токені «%1» не містить ключа з його сертифікатом</translation>
    </message>
    <message>
        <source>The key in the key container on the token &quot;%1&quot; does not match its certificate</source>
        <translation>Ключ у контейнері ключів на токені «%1» не відповідає його сертифікату</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; holds a key of type %2, which the VPN program cannot sign with for OpenVPN</source>
        <translation>Контейнер ключів на токені «%1» містить ключ типу %2, яким програма VPN не може підписувати для OpenVPN</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; cannot be read</source>
        <translation>Контейнер ключів на токені «%1» не вдається прочитати</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; is damaged (its integrity check fails or a part of it cannot be read)</source>
        <translation>Контейнер ключів на токені «%1» пошкоджено (не сходиться його контроль цілісності або частину його не вдається прочитати)</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; is encrypted with %2, which this system does not support</source>
        <translation>Контейнер ключів на токені «%1» зашифровано алгоритмом %2, якого ця система не підтримує</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; asks for %2 iterations to derive its keys, more than the %3 this system allows: it is not opened</source>
        <translation>Контейнер ключів на токені «%1» вимагає %2 ітерацій для виведення своїх ключів, більше за %3, які дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container is damaged (it is no PKCS#12 container)</source>
        <translation>Контейнер ключів конфігурації пошкоджено (це не контейнер PKCS#12)</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container is empty: its file has no bytes, as a failed copy leaves it</source>
        <translation>Контейнер ключів конфігурації порожній: у його файлі немає жодного байта, як буває після невдалого копіювання</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container is cut short: its file ends after %1 bytes, before the end its beginning announces (a copy that did not finish)</source>
        <translation>Контейнер ключів конфігурації обрізано: його файл закінчується після %1 байтів, раніше, ніж оголошує його початок (копіювання не завершилося)</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; is cut short: it ends after %2 bytes, before the end its beginning announces</source>
        <translation>Контейнер ключів на токені «%1» обрізано: він закінчується після %2 байтів, раніше, ніж оголошує його початок</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container is damaged (its integrity check fails or a part of it cannot be read)</source>
        <translation>Контейнер ключів конфігурації пошкоджено (не сходиться його контроль цілісності або частину його не вдається прочитати)</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container is encrypted with %1, which this system does not support</source>
        <translation>Контейнер ключів конфігурації зашифровано алгоритмом %1, якого ця система не підтримує</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container has no integrity check (MAC), which OpenVPN needs to open it with a password</source>
        <translation>Контейнер ключів конфігурації не має контролю цілісності (MAC), без якого OpenVPN не відкриває його з паролем</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container holds no key with its certificate</source>
        <translation>Контейнер ключів конфігурації не містить ключа з його сертифікатом</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container could not be opened with your rights</source>
        <translation>Контейнер ключів конфігурації не вдалося відкрити з вашими правами</translation>
    </message>
    <message>
        <source>Opening the configuration&apos;s key container did not end in time</source>
        <translation>Відкриття контейнера ключів конфігурації не завершилося вчасно</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container asks for %1 iterations to derive its keys, more than the %2 this system allows: it is not opened</source>
        <translation>Контейнер ключів конфігурації вимагає %1 ітерацій для виведення своїх ключів, більше за %2, які дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; asks for scrypt with N = %2, r = %3 and p = %4 to derive its keys, more memory or work than this system allows: it is not opened</source>
        <translation>Контейнер ключів на токені «%1» вимагає scrypt з N = %2, r = %3 і p = %4 для виведення своїх ключів, більше пам’яті чи роботи, ніж дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container asks for scrypt with N = %1, r = %2 and p = %3 to derive its keys, more memory or work than this system allows: it is not opened</source>
        <translation>Контейнер ключів конфігурації вимагає scrypt з N = %1, r = %2 і p = %3 для виведення своїх ключів, більше пам’яті чи роботи, ніж дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The configuration names no CA (ca, capath or peer-fingerprint) and its key container holds no CA certificate: the server cannot be checked</source>
        <translation>Конфігурація не називає жодного CA (ca, capath чи peer-fingerprint), а її контейнер ключів не містить сертифіката CA: сервер неможливо перевірити</translation>
    </message>
    <message>
        <source>The signature with the key of the configuration&apos;s key container is longer than openvpn takes (%1 characters)</source>
        <translation>Підпис ключем із контейнера ключів конфігурації довший, ніж приймає openvpn (%1 символів)</translation>
    </message>
    <message>
        <source>The configuration names no CA (ca, capath or peer-fingerprint) to check the VPN server by: the certificates of the key container on the token are not trusted as one</source>
        <translation>Конфігурація не називає жодного CA (ca, capath чи peer-fingerprint), за яким перевірити VPN-сервер: сертифікатам контейнера ключів на токені як CA не довіряють</translation>
    </message>
    <message>
        <source>The key container on the token &quot;%1&quot; holds a key of type %2, which OpenVPN does not use: it sends no certificate of such a key to the server, or cannot load such a key as the VPN program gives it</source>
        <translation>Контейнер ключів на токені «%1» містить ключ типу %2, якого OpenVPN не використовує: сертифіката такого ключа він серверу не надсилає або не може завантажити такий ключ так, як його передає програма VPN</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container holds a key of type %1, which OpenVPN does not use: it sends no certificate of such a key to the server, or cannot load such a key as the VPN program gives it</source>
        <translation>Контейнер ключів конфігурації містить ключ типу %1, якого OpenVPN не використовує: сертифіката такого ключа він серверу не надсилає або не може завантажити такий ключ так, як його передає програма VPN</translation>
    </message>
    <message>
        <source>OpenVPN does not open the configuration&apos;s key container, though it opens with the password you gave</source>
        <translation>OpenVPN не відкриває контейнер ключів конфігурації, хоча він відкривається вказаним вами паролем</translation>
    </message>
    <message>
        <source>The key in the configuration&apos;s key container does not match its certificate</source>
        <translation>Ключ у контейнері ключів конфігурації не відповідає його сертифікату</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container holds a key of type %1, which the VPN program cannot sign with for OpenVPN</source>
        <translation>Контейнер ключів конфігурації містить ключ типу %1, яким програма VPN не може підписувати для OpenVPN</translation>
    </message>
    <message>
        <source>The configuration&apos;s key container holds more than %1 certificates, more than a chain VPN servers check: they are not given to OpenVPN</source>
        <translation>Контейнер ключів конфігурації містить понад %1 сертифікатів — більше, ніж у ланцюжку, який перевіряють VPN-сервери: їх не передано OpenVPN</translation>
    </message>
    <message>
        <source>The certificates of the configuration&apos;s key container take more than %1 bytes, more than VPN servers take: they are not given to OpenVPN</source>
        <translation>Сертифікати контейнера ключів конфігурації займають понад %1 байтів — більше, ніж приймають VPN-сервери: їх не передано OpenVPN</translation>
    </message>
    <message>
        <source>The key container on the token holds more than %1 certificates, more than a chain VPN servers check: they are not given to OpenVPN</source>
        <translation>Контейнер ключів на токені містить понад %1 сертифікатів — більше, ніж у ланцюжку, який перевіряють VPN-сервери: їх не передано OpenVPN</translation>
    </message>
    <message>
        <source>The certificates of the key container on the token take more than %1 bytes, more than VPN servers take: they are not given to OpenVPN</source>
        <translation>Сертифікати контейнера ключів на токені займають понад %1 байтів — більше, ніж приймають VPN-сервери: їх не передано OpenVPN</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; cannot be used (PKCS#11 error %2)</source>
        <translation>Токеном «%1» не можна скористатися (помилка PKCS#11 %2)</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; that the configuration names is not present for you</source>
        <translation>Токена «%1», названого в конфігурації, для вас немає</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; holds no private key with the configuration&apos;s id</source>
        <translation>Токен «%1» не містить закритого ключа з ідентифікатором із конфігурації</translation>
    </message>
    <message>
        <source>The token &quot;%1&quot; holds no certificate with the configuration&apos;s id</source>
        <translation>Токен «%1» не містить сертифіката з ідентифікатором із конфігурації</translation>
    </message>
    <message>
        <source>The certificate with the configuration&apos;s id on the token &quot;%1&quot; holds a damaged key</source>
        <translation>Сертифікат з ідентифікатором конфігурації на токені «%1» містить пошкоджений ключ</translation>
    </message>
    <message>
        <source>The key with the configuration&apos;s id on the token &quot;%1&quot; is a key of type %2, which OpenVPN cannot use: it sends no certificate of such a key to the server, or cannot load the certificate at all</source>
        <translation>Ключ з ідентифікатором із конфігурації на токені «%1» — це ключ типу %2, якого OpenVPN не може використати: сертифіката такого ключа він серверу не надсилає або зовсім не може його завантажити</translation>
    </message>
    <message>
        <source>The token key id of the configuration (pkcs11-id) cannot be read</source>
        <translation>Ідентифікатор ключа токена в конфігурації (pkcs11-id) не вдається прочитати</translation>
    </message>
    <message>
        <source>The token could not be used with your rights</source>
        <translation>Токеном не вдалося скористатися з вашими правами</translation>
    </message>
    <message>
        <source>The token did not answer in time</source>
        <translation>Токен не відповів вчасно</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights said what it was not asked</source>
        <translation>Програма, що користується токеном з вашими правами, повідомила те, про що її не питали</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights gave a reason that is not its own (%1)</source>
        <translation>Програма, що користується токеном з вашими правами, назвала причину, що не є її власною (%1)</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights said more at once than the VPN program takes</source>
        <translation>Програма, що користується токеном з вашими правами, передала за раз більше, ніж приймає програма VPN</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights started more processes than a connection may run at once (%1): the connection was ended</source>
        <translation>Програма, що користується токеном з вашими правами, запустила більше процесів, ніж одне з&apos;єднання може мати водночас (%1): з&apos;єднання завершено</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights could not be started: the machine has no room for another process now. Connect again later</source>
        <translation>Програму, що користується токеном з вашими правами, не вдалося запустити: на машині зараз немає місця для ще одного процесу. З&apos;єднайтеся пізніше</translation>
    </message>
    <message>
        <source>The service&apos;s process that keeps the program using the token with your rights was killed (signal %1), as the system does when it runs out of memory: the connection was ended, not for your rights. Connect again</source>
        <translation>Процес служби, що тримає програму, яка користується токеном з вашими правами, було вбито (сигнал %1), як це робить система, коли їй бракує пам&apos;яті: з&apos;єднання завершено не через ваші права. З&apos;єднайтеся знову</translation>
    </message>
    <message>
        <source>Your connections together started more processes than one user&apos;s connections may run at once (%1): the connection was ended</source>
        <translation>Ваші з&apos;єднання разом запустили більше процесів, ніж з&apos;єднання одного користувача можуть мати водночас (%1): з&apos;єднання завершено</translation>
    </message>
    <message>
        <source>The connections of all users together started more processes than the service gives them (%1): the connection was ended</source>
        <translation>З&apos;єднання всіх користувачів разом запустили більше процесів, ніж їм дає служба (%1): з&apos;єднання завершено</translation>
    </message>
    <message>
        <source>The machine lets the service run %1 tasks in all (its %2), which leaves less room than one connection for each user needs: the connection was ended. The machine&apos;s administrator can raise that limit</source>
        <translation>Машина дозволяє службі запускати загалом %1 завдань (її %2), а цього менше, ніж потрібно на одне з&apos;єднання для кожного користувача: з&apos;єднання завершено. Адміністратор машини може підняти цю межу</translation>
    </message>
    <message>
        <source>The token&apos;s certificate with its chain is longer than openvpn takes (%1 bytes)</source>
        <translation>Сертифікат токена разом із ланцюжком довший, ніж приймає openvpn (%1 байтів)</translation>
    </message>
    <message>
        <source>The token&apos;s signature is longer than openvpn takes (%1 bytes)</source>
        <translation>Підпис токена довший, ніж приймає openvpn (%1 байтів)</translation>
    </message>
    <message>
        <source>The VPN program %1 can be read by its users, so the token is not used through it: it must be installed unreadable to them (mode 0711)</source>
        <translation>Програму VPN %1 можуть читати її користувачі, тож токен через неї не використовується: її слід встановити недоступною їм для читання (режим 0711)</translation>
    </message>
    <message>
        <source>OpenVPN cut its request for the token&apos;s signature at %1 characters: under TLS 1.2 this key signs the whole handshake, which the server&apos;s long list of certificate authorities makes longer. Use TLS 1.3 (tls-version-min 1.3) or a server that names fewer authorities</source>
        <translation>OpenVPN обрізав свій запит на підпис токена до %1 символів: у TLS 1.2 цей ключ підписує все рукостискання, яке довгий перелік центрів сертифікації сервера робить довшим. Використайте TLS 1.3 (tls-version-min 1.3) або сервер, що називає менше центрів</translation>
    </message>
    <message>
        <source>The engine %1 can be changed by its users, so the token is not used with it: it must be installed unwritable to them</source>
        <translation>Рушій %1 можуть змінювати його користувачі, тож токен із ним не використовується: його слід установити недоступним їм для запису</translation>
    </message>
    <message>
        <source>The program that uses the token with your rights asked for the PIN of &quot;%1&quot;, which is no token of this connection</source>
        <translation>Програма, що користується токеном з вашими правами, запитала PIN-код «%1», але це не токен цього з&apos;єднання</translation>
    </message>
    <message>
        <source>A token PIN came that answers no open question: it was not passed on</source>
        <translation>Надійшов PIN-код токена, що не відповідає жодному відкритому запиту: його не передано далі</translation>
    </message>
    <message>
        <source>A key password came that answers no open question: it was not passed on</source>
        <translation>Надійшов пароль ключа, що не відповідає жодному відкритому запиту: його не передано далі</translation>
    </message>
    <message>
        <source>A login came that answers no open question: it was not passed on</source>
        <translation>Надійшли дані входу, що не відповідають жодному відкритому запиту: їх не передано далі</translation>
    </message>
    <message>
        <source>Credentials for the proxy came that answer no open question: they were not passed on</source>
        <translation>Надійшли облікові дані проксі, що не відповідають жодному відкритому запиту: їх не передано далі</translation>
    </message>
    <message>
        <source>A PIN was given for the token &quot;%1&quot;, which no open question asks for: it was not sent, and the connection was stopped</source>
        <translation>PIN-код надано для токена «%1», якого не стосується жоден відкритий запит: його не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>A key password was given, which no open question asks for: it was not sent, and the connection was stopped</source>
        <translation>Надано пароль ключа, якого не стосується жоден відкритий запит: його не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>A login for the server was given, which no open question asks for: it was not sent, and the connection was stopped</source>
        <translation>Надано дані входу на сервер, яких не стосується жоден відкритий запит: їх не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>Credentials for the proxy were given, which no open question asks for: they were not sent, and the connection was stopped</source>
        <translation>Надано облікові дані проксі, яких не стосується жоден відкритий запит: їх не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>The user name, password or answer is longer than the %1 bytes OpenVPN takes: it was not sent, and the connection was stopped</source>
        <translation>Ім&apos;я користувача, пароль або відповідь довші за %1 байтів, які приймає OpenVPN: їх не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>The key container&apos;s password is longer than the %1 bytes the VPN program reads of it with your rights: it was not sent, and the connection was stopped</source>
        <translation>Пароль контейнера ключа довший за %1 байтів, які програма VPN читає з вашими правами: його не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>OpenVPN did not take the answer (it says &quot;%1&quot;), and the connection was stopped</source>
        <translation>OpenVPN не прийняв відповідь (він каже «%1»), а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>The user name or text is empty, which OpenVPN would wait on for ever: it was not sent, and the connection was stopped</source>
        <translation>Ім&apos;я користувача або текст порожні, а на таке OpenVPN чекав би вічно: їх не надіслано, а з&apos;єднання зупинено</translation>
    </message>
    <message>
        <source>The VPN server asks for credentials this client cannot supply (%1)</source>
        <translation>Сервер VPN запитує облікові дані, яких цей клієнт не може надати (%1)</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 is not allowed</source>
        <translation>Служба відхилила конфігурацію: параметр %1 не дозволено</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 has the wrong number of arguments</source>
        <translation>Служба відхилила конфігурацію: параметр %1 має хибну кількість аргументів</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 is too long</source>
        <translation>Служба відхилила конфігурацію: параметр %1 задовгий</translation>
    </message>
    <message>
        <source>The service refused the configuration: the contents of %1 cannot be put inline</source>
        <translation>Служба відхилила конфігурацію: вміст %1 не можна вбудувати в конфігурацію</translation>
    </message>
    <message>
        <source>The service refused the configuration: a %1 block inside another connection block</source>
        <translation>Служба відхилила конфігурацію: блок %1 всередині іншого блоку з’єднання</translation>
    </message>
    <message>
        <source>The service refused the configuration: the block &lt;%1&gt; is not closed</source>
        <translation>Служба відхилила конфігурацію: блок &lt;%1&gt; не закрито</translation>
    </message>
    <message>
        <source>The service refused the configuration: line %1 cannot be read (too long, open quotes or control characters)</source>
        <translation>Служба відхилила конфігурацію: рядок %1 неможливо прочитати (задовгий, незакриті лапки або керівні символи)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the file of %1 cannot be used (%2)</source>
        <translation>Служба відхилила конфігурацію: файл параметра %1 неможливо використати (%2)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, is not a text file</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не є текстовим файлом</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds a static key openvpn refuses: one of its cipher keys is all zeros (&quot;openvpn --genkey secret&quot; makes a new one)</source>
        <translation>Блок &lt;%1&gt; містить статичний ключ, який openvpn відкидає: один із його ключів шифру складається лише з нулів (новий ключ створює «openvpn --genkey secret»)</translation>
    </message>
    <message>
        <source>%2, named by %1, holds a static key openvpn refuses: one of its cipher keys is all zeros (&quot;openvpn --genkey secret&quot; makes a new one)</source>
        <translation>%2, вказаний у %1, містить статичний ключ, який openvpn відкидає: один із його ключів шифру складається лише з нулів (новий ключ створює «openvpn --genkey secret»)</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds no OpenVPN static key</source>
        <translation>Блок &lt;%1&gt; не містить статичного ключа OpenVPN</translation>
    </message>
    <message>
        <source>%2, named by %1, holds no OpenVPN static key (&quot;openvpn --genkey secret&quot; makes one)</source>
        <translation>%2, вказаний у %1, не містить статичного ключа OpenVPN (його створює «openvpn --genkey secret»)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, does not exist</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не існує</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, is not a regular file</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не є звичайним файлом</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, cannot be reached without symbolic links</source>
        <translation>Служба відхилила конфігурацію: до %2, вказаного в %1, не можна дістатися без символьних посилань</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, lies in a folder you cannot open</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, лежить у папці, яку ви не можете відкрити</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, does not lie in a folder of yours that only you may write</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, лежить не у вашій папці, до якої можете писати лише ви</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, is not a file of yours with a single name</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не є вашим файлом з однією назвою</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, is larger than %3 MiB</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, більший за %3 МіБ</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container %2, named by %1, is larger than the %3 MiB a key container may hold</source>
        <translation>Служба відхилила конфігурацію: контейнер ключа %2, вказаний у %1, більший за %3 МіБ, які може містити контейнер ключа</translation>
    </message>
    <message>
        <source>The service refused the configuration: the files it names hold more than %3 MiB together (%2, named by %1, among them)</source>
        <translation>Служба відхилила конфігурацію: файли, які вона називає, разом містять понад %3 МіБ (серед них %2, вказаний у %1)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, could not be read in the time allowed</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не вдалося прочитати за відведений час</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, was not read: the service is stopping</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не прочитано: служба зупиняється</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, cannot be read: the service cannot act as you</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не можна прочитати: служба не може діяти від вашого імені</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2, named by %1, cannot be read</source>
        <translation>Служба відхилила конфігурацію: %2, вказаний у %1, не можна прочитати</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2 in %1 is not a client protocol</source>
        <translation>Служба відхилила конфігурацію: %2 у %1 не є клієнтським протоколом</translation>
    </message>
    <message>
        <source>The service refused the configuration: the network adapter %1 belongs to another user</source>
        <translation>Служба відхилила конфігурацію: мережевий адаптер %1 належить іншому користувачеві</translation>
    </message>
    <message>
        <source>The service refused the configuration: the network device name %1 is not UTF-8 text</source>
        <translation>Служба відхилила конфігурацію: назва мережевого пристрою %1 не є текстом UTF-8</translation>
    </message>
    <message>
        <source>The service refused the configuration: the contents of %1 are too large for openvpn, which reads less than %2 KiB inline</source>
        <translation>Служба відхилила конфігурацію: вміст %1 завеликий для openvpn: вбудованим він читає менше ніж %2 КіБ</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is not one of the system&apos;s PKCS#11 modules under %2</source>
        <translation>Служба відхилила конфігурацію: %1 не є системним модулем PKCS#11 у %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 may not read credentials from a file</source>
        <translation>Служба відхилила конфігурацію: %1 не може читати облікові дані з файлу</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key direction of %1 must be 0 or 1</source>
        <translation>Служба відхилила конфігурацію: напрямок ключа %1 має бути 0 або 1</translation>
    </message>
    <message>
        <source>The service refused the configuration: the file holds a NUL byte</source>
        <translation>Служба відхилила конфігурацію: файл містить нульовий байт</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is not a regular file reached without symbolic links</source>
        <translation>Служба відхилила конфігурацію: %1 не є звичайним файлом, досяжним без символьних посилань</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is not in a folder only root may write</source>
        <translation>Служба відхилила конфігурацію: %1 лежить не в теці, до якої може писати лише root</translation>
    </message>
    <message>
        <source>The service refused the configuration: it cannot be read (%1)</source>
        <translation>Служба відхилила конфігурацію: її неможливо прочитати (%1)</translation>
    </message>
    <message>
        <source>The service could not prepare the configuration for the VPN program</source>
        <translation>Служба не змогла підготувати конфігурацію для програми VPN</translation>
    </message>
    <message>
        <source>The service could not prepare the link to the VPN program</source>
        <translation>Служба не змогла підготувати зв’язок із програмою VPN</translation>
    </message>
    <message>
        <source>Another program took the link to the VPN program; the connection was stopped</source>
        <translation>Інша програма захопила зв’язок із програмою VPN; з’єднання зупинено</translation>
    </message>
    <message>
        <source>ERROR: no 2FA code entered</source>
        <translation>ПОМИЛКА: код двофакторної автентифікації не введено</translation>
    </message>
    <message>
        <source>The key container holds no certificate openvpn can use (it may still hold only a certificate request)</source>
        <translation>Контейнер ключа не містить сертифіката, придатного для openvpn (можливо, у ньому лише запит на сертифікат)</translation>
    </message>
    <message>
        <source>The certificate chain (CA) of the configuration cannot be loaded</source>
        <translation>Не вдалося завантажити ланцюжок сертифікатів (CA) конфігурації</translation>
    </message>
    <message>
        <source>The certificate of the configuration cannot be loaded</source>
        <translation>Не вдалося завантажити сертифікат конфігурації</translation>
    </message>
    <message>
        <source>The private key of the configuration cannot be loaded (wrong password or damaged key)</source>
        <translation>Не вдалося завантажити особистий ключ конфігурації (неправильний пароль або пошкоджений ключ)</translation>
    </message>
    <message>
        <source>The token&apos;s module cannot be loaded by the VPN program</source>
        <translation>Програма VPN не може завантажити модуль токена</translation>
    </message>
    <message>
        <source>The VPN server refused the authentication</source>
        <translation>Сервер VPN відхилив автентифікацію</translation>
    </message>
    <message>
        <source>The VPN program refused the configuration: %1</source>
        <translation>Програма VPN відхилила конфігурацію: %1</translation>
    </message>
    <message>
        <source>The VPN server could not be reached</source>
        <translation>Не вдалося з&apos;єднатися із сервером VPN</translation>
    </message>
    <message>
        <source>The VPN program stopped because of an error; see the connection log</source>
        <translation>Програма VPN зупинилася через помилку; див. журнал з&apos;єднання</translation>
    </message>
    <message>
        <source>The VPN program reports: %1</source>
        <translation>Програма VPN повідомляє: %1</translation>
    </message>
    <message>
        <source>The private key of the configuration cannot be used: its password or PIN was refused, or its token was not inserted</source>
        <translation>Закритий ключ конфігурації неможливо використати: його пароль або PIN-код відхилено або токен не вставлено</translation>
    </message>
    <message>
        <source>The token&apos;s module %1 cannot be loaded by the VPN program</source>
        <translation>Програма VPN не може завантажити модуль токена %1</translation>
    </message>
    <message>
        <source>The VPN program ended without saying why (exit code %1); see the connection log</source>
        <translation>Програма VPN завершилася, не повідомивши причини (код виходу %1); дивіться журнал з&apos;єднання</translation>
    </message>
    <message>
        <source>The VPN program crashed; see the connection log</source>
        <translation>Програма VPN аварійно завершилася; дивіться журнал з&apos;єднання</translation>
    </message>
    <message>
        <source>The connection log %1 cannot be opened: %2. The connection was not started</source>
        <translation>Журнал з&apos;єднання %1 неможливо відкрити: %2. З&apos;єднання не розпочато</translation>
    </message>
    <message>
        <source>The connection log %1 cannot be written: %2. The connection goes on, but its log misses lines</source>
        <translation>Журнал з&apos;єднання %1 неможливо записати: %2. З&apos;єднання триває, але в журналі бракуватиме рядків</translation>
    </message>
    <message>
        <source>The VPN service takes at most %1 configurations of one user: the others are not listed</source>
        <translation>Служба VPN приймає щонайбільше %1 конфігурацій одного користувача: решту не показано</translation>
    </message>
    <message>
        <source>At most %1 of your connections can run at a time: end one of them to start another</source>
        <translation>Одночасно можуть працювати щонайбільше %1 ваших з&apos;єднань: завершіть одне з них, щоб розпочати інше</translation>
    </message>
    <message>
        <source>At most %1 of your connections can be starting at a time: the connection was not started, connect again once the others have started</source>
        <translation>Одночасно можуть запускатися щонайбільше %1 ваших з&apos;єднань: з&apos;єднання не розпочато, під&apos;єднайтеся знову, коли інші запустяться</translation>
    </message>
    <message>
        <source>The names of the files of your connections now starting would pass %1 KiB together: the connection was not started, connect again once the others have started</source>
        <translation>Назви файлів ваших з&apos;єднань, що зараз запускаються, разом перевищили б %1 КіБ: з&apos;єднання не розпочато, під&apos;єднайтеся знову, коли інші запустяться</translation>
    </message>
    <message>
        <source>The VPN service no longer holds this connection (another client of yours may have started since); the list was read again: connect once more</source>
        <translation>Служба VPN більше не має цього з&apos;єднання (можливо, тим часом запустився інший ваш клієнт); список прочитано знову: під&apos;єднайтеся ще раз</translation>
    </message>
    <message>
        <source>%1 cannot be read now: your files were read %2 times in the last minute. The connection was not started</source>
        <translation>%1 зараз неможливо прочитати: ваші файли було прочитано %2 разів за останню хвилину. З&apos;єднання не розпочато</translation>
    </message>
    <message>
        <source>no space is left on the disk</source>
        <translation>на диску не залишилося місця</translation>
    </message>
    <message>
        <source>the disk quota is used up</source>
        <translation>квоту диска вичерпано</translation>
    </message>
    <message>
        <source>the disk is read-only</source>
        <translation>диск доступний лише для читання</translation>
    </message>
    <message>
        <source>the disk reports an input/output error</source>
        <translation>диск повідомляє про помилку введення-виведення</translation>
    </message>
    <message>
        <source>the file is too large</source>
        <translation>файл завеликий</translation>
    </message>
    <message>
        <source>it is not a file in a folder of your own</source>
        <translation>це не файл у вашій власній теці</translation>
    </message>
    <message>
        <source>access is denied</source>
        <translation>доступ заборонено</translation>
    </message>
    <message>
        <source>its folder does not exist</source>
        <translation>його теки не існує</translation>
    </message>
    <message>
        <source>its path leads through a symbolic link</source>
        <translation>його шлях проходить через символьне посилання</translation>
    </message>
    <message>
        <source>earlier reads of your files still hang</source>
        <translation>попередні читання ваших файлів досі не завершилися</translation>
    </message>
    <message>
        <source>too many connection logs of yours are open</source>
        <translation>відкрито забагато ваших журналів з&apos;єднань</translation>
    </message>
    <message>
        <source>the service is stopping</source>
        <translation>служба зупиняється</translation>
    </message>
    <message>
        <source>a part of its path is not a folder</source>
        <translation>частина його шляху не є текою</translation>
    </message>
    <message>
        <source>the path is not valid</source>
        <translation>шлях недійсний</translation>
    </message>
    <message>
        <source>the disk refused it</source>
        <translation>диск відмовив у записі</translation>
    </message>
    <message>
        <source>system error %1</source>
        <translation>системна помилка %1</translation>
    </message>
    <message>
        <source>retrying</source>
        <translation>повторна спроба</translation>
    </message>
    <message>
        <source>retrying: %1</source>
        <translation>повторна спроба: %1</translation>
    </message>
    <message>
        <source>the server does not answer (TLS handshake failed)</source>
        <translation>сервер не відповідає (не вдалося встановити TLS-з&apos;єднання)</translation>
    </message>
    <message>
        <source>the server stopped answering</source>
        <translation>сервер перестав відповідати</translation>
    </message>
    <message>
        <source>the connection was reset</source>
        <translation>з&apos;єднання скинуто</translation>
    </message>
    <message>
        <source>the server cannot be reached</source>
        <translation>сервер недосяжний</translation>
    </message>
    <message>
        <source>the server refused the authentication</source>
        <translation>сервер відхилив автентифікацію</translation>
    </message>
    <message>
        <source>the server asked to reconnect</source>
        <translation>сервер попросив з&apos;єднатися знову</translation>
    </message>
    <message>
        <source>the key password was refused</source>
        <translation>пароль ключа відхилено</translation>
    </message>
    <message>
        <source>the connection is restarted</source>
        <translation>з&apos;єднання перезапускається</translation>
    </message>
    <message>
        <source>the token&apos;s PIN was refused</source>
        <translation>PIN-код токена відхилено</translation>
    </message>
    <message>
        <source>the 2FA code was refused</source>
        <translation>код 2FA відхилено</translation>
    </message>
    <message>
        <source>The server&apos;s certificate has expired; the server&apos;s administrator must renew it</source>
        <translation>Строк дії сертифіката сервера минув; адміністратор сервера має його оновити</translation>
    </message>
    <message>
        <source>The server&apos;s certificate is not issued by a CA this configuration trusts (check the configuration&apos;s CA certificate)</source>
        <translation>Сертифікат сервера видав не той ЦСК, якому довіряє ця конфігурація (перевірте сертифікат ЦСК конфігурації)</translation>
    </message>
    <message>
        <source>The server&apos;s certificate was not accepted; see the connection log</source>
        <translation>Сертифікат сервера не прийнято; див. журнал з&apos;єднання</translation>
    </message>
    <message>
        <source>Your certificate expired on %1; a new certificate is needed to connect</source>
        <translation>Строк дії вашого сертифіката минув %1; для з&apos;єднання потрібен новий сертифікат</translation>
    </message>
    <message>
        <source>Your certificate has expired; a new certificate is needed to connect</source>
        <translation>Строк дії вашого сертифіката минув; для з&apos;єднання потрібен новий сертифікат</translation>
    </message>
    <message>
        <source>The server did not accept this client&apos;s certificate</source>
        <translation>Сервер не прийняв сертифікат цього клієнта</translation>
    </message>
    <message>
        <source>the server asks for the answer to its challenge</source>
        <translation>сервер просить відповідь на свій запит</translation>
    </message>
    <message>
        <source>%1; next try at %2</source>
        <translation>%1; наступна спроба о %2</translation>
    </message>
    <message>
        <source>the handshake with the server took too long while the password or PIN was asked</source>
        <translation>встановлення зв&apos;язку із сервером тривало задовго, поки запитувався пароль або PIN-код</translation>
    </message>
    <message>
        <source>the TLS handshake with the server failed</source>
        <translation>не вдалося встановити TLS-зв&apos;язок із сервером</translation>
    </message>
    <message>
        <source>there is no network connection</source>
        <translation>немає з&apos;єднання з мережею</translation>
    </message>
    <message>
        <source>the server refused the connection (nothing answers at its port)</source>
        <translation>сервер відхилив з&apos;єднання (на його порту ніщо не відповідає)</translation>
    </message>
    <message>
        <source>the server does not answer</source>
        <translation>сервер не відповідає</translation>
    </message>
    <message>
        <source>the server&apos;s name cannot be resolved</source>
        <translation>не вдається визначити адресу за іменем сервера</translation>
    </message>
    <message>
        <source>the server&apos;s name %1 is not known</source>
        <translation>ім&apos;я сервера %1 невідоме</translation>
    </message>
    <message>
        <source>the server&apos;s name %1 cannot be looked up (the name service does not answer)</source>
        <translation>ім&apos;я сервера %1 не вдається знайти (служба імен не відповідає)</translation>
    </message>
    <message>
        <source>retrying (the reason is in the connection log)</source>
        <translation>повторна спроба (причину наведено в журналі з&apos;єднання)</translation>
    </message>
    <message>
        <source>The configuration holds no openvpn option: the file is empty or holds only comments</source>
        <translation>У конфігурації немає жодного параметра openvpn: файл порожній або містить лише коментарі</translation>
    </message>
    <message>
        <source>The configuration names no network device (dev): the VPN program cannot start without one</source>
        <translation>У конфігурації не вказано мережевого пристрою (dev): без нього програма VPN не може запуститися</translation>
    </message>
    <message>
        <source>The configuration names no VPN server (remote)</source>
        <translation>У конфігурації не вказано VPN-сервера (remote)</translation>
    </message>
    <message>
        <source>The configuration names no certificate chain (ca) to check the VPN server by</source>
        <translation>У конфігурації не вказано ланцюжка сертифікатів (ca), за яким перевіряється VPN-сервер</translation>
    </message>
    <message>
        <source>The configuration names no certificate (cert) and no key container (pkcs12)</source>
        <translation>У конфігурації не вказано ні сертифіката (cert), ні контейнера ключа (pkcs12)</translation>
    </message>
    <message>
        <source>The configuration names no private key (key) and no key container (pkcs12)</source>
        <translation>У конфігурації не вказано ні закритого ключа (key), ні контейнера ключа (pkcs12)</translation>
    </message>
    <message>
        <source>The configuration names a certificate (cert) without its key (key), or a key without its certificate</source>
        <translation>У конфігурації вказано сертифікат (cert) без його ключа (key) або ключ без його сертифіката</translation>
    </message>
    <message>
        <source>The VPN program does not know the option %1, or it has too many or too few arguments</source>
        <translation>Програма VPN не знає параметра %1, або в нього забагато чи замало аргументів</translation>
    </message>
    <message>
        <source>The option %1 cannot be used inside a connection block (&lt;connection&gt;)</source>
        <translation>Параметр %1 не можна використовувати всередині блоку з&apos;єднання (&lt;connection&gt;)</translation>
    </message>
    <message>
        <source>The option %1 cannot be used where the configuration puts it</source>
        <translation>Параметр %1 не можна використовувати там, де його вказано в конфігурації</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 cannot be used inside a &lt;connection&gt; block</source>
        <translation>Служба відхилила конфігурацію: параметр %1 не можна використовувати всередині блоку &lt;connection&gt;</translation>
    </message>
    <message>
        <source>The service refused the configuration: a &lt;connection&gt; block has no remote option</source>
        <translation>Служба відхилила конфігурацію: у блоці &lt;connection&gt; немає параметра remote</translation>
    </message>
    <message>
        <source>%1 (line %2)</source>
        <translation>%1 (рядок %2)</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would run a program as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 запустив би програму від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would load code into the VPN program, which runs as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 завантажив би код у програму VPN, яка працює від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would bind a local port or network device as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 зайняв би локальний порт або мережевий пристрій від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would write a file as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 записав би файл від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would read a file or folder as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 прочитав би файл або теку від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would change how the VPN program runs as root</source>
        <translation>Служба відхилила конфігурацію: параметр %1 змінив би те, як програма VPN працює від імені root</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 is a server&apos;s; the VPN program runs as a client</source>
        <translation>Служба відхилила конфігурацію: параметр %1 призначений для сервера; програма VPN працює як клієнт</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 would take the VPN program&apos;s management link, which is the service&apos;s own</source>
        <translation>Служба відхилила конфігурацію: параметр %1 перебрав би канал керування програмою VPN, який належить службі</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 makes openvpn do something else than connect</source>
        <translation>Служба відхилила конфігурацію: параметр %1 змушує openvpn робити щось інше замість з&apos;єднання</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn 2.6 does not take option %1 in a configuration file</source>
        <translation>Служба відхилила конфігурацію: openvpn 2.6 не приймає параметр %1 у файлі конфігурації</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 is not allowed (%2)</source>
        <translation>Служба відхилила конфігурацію: параметр %1 не дозволено (%2)</translation>
    </message>
    <message>
        <source>%1: openvpn ignores it</source>
        <translation>%1: openvpn його не враховує</translation>
    </message>
    <message>
        <source>%1: the service does this itself</source>
        <translation>%1: служба робить це сама</translation>
    </message>
    <message>
        <source>%1: left out: openvpn runs as root with the service&apos;s rights</source>
        <translation>%1: пропущено: openvpn працює як root з правами служби</translation>
    </message>
    <message>
        <source>%1: left out: openvpn runs at the service&apos;s priority (nice 0 as installed)</source>
        <translation>%1: пропущено: openvpn працює з пріоритетом служби (у встановленої служби це nice 0)</translation>
    </message>
    <message>
        <source>%1: left out: openvpn&apos;s memory is not locked and may be swapped out</source>
        <translation>%1: пропущено: пам&apos;ять openvpn не заблоковано: її може бути вивантажено у файл підкачки</translation>
    </message>
    <message>
        <source>%1: a variable for the programs openvpn runs; the service passes on only those openvpn uses itself</source>
        <translation>%1: змінна для програм, які запускає openvpn; служба передає далі лише ті, що їх використовує сам openvpn</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn stops on the variable name &quot;%1&quot; of setenv, which needs two characters or more</source>
        <translation>Служба відхилила конфігурацію: openvpn зупиняється на імені змінної «%1» у setenv, яке має містити щонайменше два символи</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2 in option %1 is not an IPv4 or IPv6 address in its standard form; openvpn could read it as another address</source>
        <translation>Служба відхилила конфігурацію: %2 у параметрі %1 не є адресою IPv4 чи IPv6 у стандартному записі; openvpn може прочитати її як іншу адресу</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn takes no dns server priority %1; a priority is a whole number from -128 to 127</source>
        <translation>Служба відхилила конфігурацію: openvpn не приймає пріоритет сервера dns %1; пріоритет — ціле число від -128 до 127</translation>
    </message>
    <message>
        <source>The service refused the configuration: the port of %2 in option %1 is not a number from 1 to 65535, which openvpn needs</source>
        <translation>Служба відхилила конфігурацію: порт у %2 у параметрі %1 не є числом від 1 до 65535, якого потребує openvpn</translation>
    </message>
    <message>
        <source>The service refused the configuration: dns server %1 has more than %2 addresses; openvpn takes %2 at most for one server</source>
        <translation>Служба відхилила конфігурацію: сервер dns %1 має більше ніж %2 адрес; openvpn приймає для одного сервера щонайбільше %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: dns server %1 has no address; openvpn needs one for each server</source>
        <translation>Служба відхилила конфігурацію: сервер dns %1 не має адреси; openvpn потребує адресу для кожного сервера</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is not an option openvpn 2.6 knows</source>
        <translation>Служба відхилила конфігурацію: %1 не є параметром, відомим openvpn 2.6</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn does not take %2 in option %1</source>
        <translation>Служба відхилила конфігурацію: openvpn не приймає %2 у параметрі %1</translation>
    </message>
    <message>
        <source>The service refused the configuration: it says it is a generic configuration that cannot be used as it stands (setenv GENERIC_CONFIG)</source>
        <translation>Служба відхилила конфігурацію: у ній зазначено, що це загальна конфігурація, яку не можна використати як є (setenv GENERIC_CONFIG)</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds no certificate openvpn can load</source>
        <translation>Блок &lt;%1&gt; не містить сертифіката, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>%2, named by %1, holds no certificate openvpn can load</source>
        <translation>%2, вказаний у %1, не містить сертифіката, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds no private key openvpn can load</source>
        <translation>Блок &lt;%1&gt; не містить особистого ключа, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>%2, named by %1, holds no private key openvpn can load</source>
        <translation>%2, вказаний у %1, не містить особистого ключа, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block is no key container openvpn can load</source>
        <translation>Блок &lt;%1&gt; не є контейнером ключа, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>%2, named by %1, is no key container openvpn can load</source>
        <translation>%2, вказаний у %1, не є контейнером ключа, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds nothing openvpn can load</source>
        <translation>Блок &lt;%1&gt; не містить нічого, що openvpn може завантажити</translation>
    </message>
    <message>
        <source>%2, named by %1, holds nothing openvpn can load</source>
        <translation>%2, вказаний у %1, не містить нічого, що openvpn може завантажити</translation>
    </message>
    <message>
        <source>%1: %3, named by %2</source>
        <translation>%1: %3, вказаний у %2</translation>
    </message>
    <message>
        <source>%2, named by %1, was not read: the machine has no room for another process now. Connect again later</source>
        <translation>%2, вказаний у %1, не прочитано: на машині зараз немає місця для ще одного процесу. З&apos;єднайтеся пізніше</translation>
    </message>
    <message>
        <source>The connection was not started: the machine has no room for another process now. Connect again later</source>
        <translation>З&apos;єднання не розпочато: на машині зараз немає місця для ще одного процесу. З&apos;єднайтеся пізніше</translation>
    </message>
    <message>
        <source>The private key of the &lt;%1&gt; block does not belong to the certificate</source>
        <translation>Особистий ключ блоку &lt;%1&gt; не належить до сертифіката</translation>
    </message>
    <message>
        <source>The private key in %2, named by %1, does not belong to the certificate</source>
        <translation>Особистий ключ у %2 (параметр %1) не належить до сертифіката</translation>
    </message>
    <message>
        <source>the &lt;%1&gt; block</source>
        <translation>&lt;%1&gt; (вбудований блок)</translation>
    </message>
    <message>
        <source>%2, named by %1,</source>
        <translation>%2 (параметр %1)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is empty</source>
        <translation>Служба відхилила конфігурацію: %1 не містить нічого</translation>
    </message>
    <message>
        <source>The service refused the configuration: the first line of %1 holds no user name (openvpn reads the user name from the first line and the password from the second)</source>
        <translation>Служба відхилила конфігурацію: перший рядок %1 не містить імені користувача (openvpn читає ім&apos;я користувача з першого рядка, а пароль — з другого)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the user name on the first line of %1 is longer than the %2 bytes openvpn reads</source>
        <translation>Служба відхилила конфігурацію: ім&apos;я користувача в першому рядку %1 довше за %2 байтів, які читає openvpn</translation>
    </message>
    <message>
        <source>The service refused the configuration: the password on the second line of %1 is longer than the %2 bytes openvpn reads, which would send only a part of it</source>
        <translation>Служба відхилила конфігурацію: пароль у другому рядку %1 довший за %2 байтів, які читає openvpn, тож він надіслав би лише частину пароля</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds no OpenVPN static key (&quot;openvpn --genkey secret&quot; makes one)</source>
        <translation>Служба відхилила конфігурацію: %1 не містить статичного ключа OpenVPN (його створює «openvpn --genkey secret»)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the OpenVPN static key in %1 is cut short (its last line, &quot;-----END OpenVPN Static key V1-----&quot;, is missing)</source>
        <translation>Служба відхилила конфігурацію: статичний ключ OpenVPN у %1 обрізано (бракує його останнього рядка «-----END OpenVPN Static key V1-----»)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds %2 of the two keys of an OpenVPN static key (&quot;openvpn --genkey secret&quot; makes a whole one)</source>
        <translation>Служба відхилила конфігурацію: %1 містить лише %2 з двох ключів статичного ключа OpenVPN (цілий створює «openvpn --genkey secret»)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds no tls-crypt-v2 client key</source>
        <translation>Служба відхилила конфігурацію: %1 не містить клієнтського ключа tls-crypt-v2</translation>
    </message>
    <message>
        <source>The service refused the configuration: the tls-crypt-v2 client key in %1 holds %2 bytes, where openvpn takes 256 to 1280</source>
        <translation>Служба відхилила конфігурацію: клієнтський ключ tls-crypt-v2 у %1 має %2 байтів, а openvpn приймає від 256 до 1280</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds no certificate</source>
        <translation>Служба відхилила конфігурацію: %1 не містить сертифіката</translation>
    </message>
    <message>
        <source>The service refused the configuration: a certificate in %1 is damaged and cannot be read</source>
        <translation>Служба відхилила конфігурацію: сертифікат у %1 пошкоджено, його неможливо прочитати</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds no private key</source>
        <translation>Служба відхилила конфігурацію: %1 не містить особистого ключа</translation>
    </message>
    <message>
        <source>The service refused the configuration: the private key in %1 is damaged and cannot be read</source>
        <translation>Служба відхилила конфігурацію: особистий ключ у %1 пошкоджено, його неможливо прочитати</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds no certificate revocation list (CRL)</source>
        <translation>Служба відхилила конфігурацію: %1 не містить списку відкликаних сертифікатів (CRL)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the certificate revocation list (CRL) in %1 expired on %2; OpenVPN would refuse every server with it (a newer list is needed from its CA)</source>
        <translation>Служба відхилила конфігурацію: строк дії списку відкликаних сертифікатів (CRL) у %1 минув %2; з ним OpenVPN відхилить будь-який сервер (потрібен новіший список від його центру сертифікації)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the certificate revocation list (CRL) in %1 is valid only from %2 (check this computer&apos;s clock); until then OpenVPN would refuse every server with it</source>
        <translation>Служба відхилила конфігурацію: список відкликаних сертифікатів (CRL) у %1 чинний лише з %2 (перевірте годинник цього комп’ютера); доти OpenVPN відхилятиме з ним будь-який сервер</translation>
    </message>
    <message>
        <source>The service refused the configuration: the certificate revocation list (CRL) in %1 is not signed by the key of its CA &quot;%2&quot; of the configuration; OpenVPN would refuse every server with it</source>
        <translation>Служба відхилила конфігурацію: список відкликаних сертифікатів (CRL) у %1 не підписано ключем його центру сертифікації «%2» з конфігурації; з ним OpenVPN відхилить будь-який сервер</translation>
    </message>
    <message>
        <source>The service refused the configuration: OpenVPN would refuse every server with the certificate revocation list (CRL) in %1 (OpenSSL says: %2)</source>
        <translation>Служба відхилила конфігурацію: зі списком відкликаних сертифікатів (CRL) у %1 OpenVPN відхилить будь-який сервер (OpenSSL повідомляє: %2)</translation>
    </message>
    <message>
        <source>The certificate revocation list (crl-verify) of the configuration has expired; a newer list is needed from its CA</source>
        <translation>Строк дії списку відкликаних сертифікатів (crl-verify) конфігурації минув; потрібен новіший список від його центру сертифікації</translation>
    </message>
    <message>
        <source>The certificate revocation list (crl-verify) of the configuration is not valid yet (check this computer&apos;s clock)</source>
        <translation>Список відкликаних сертифікатів (crl-verify) конфігурації ще не чинний (перевірте годинник цього комп’ютера)</translation>
    </message>
    <message>
        <source>The certificate revocation list (crl-verify) of the configuration is not signed by its CA&apos;s key</source>
        <translation>Список відкликаних сертифікатів (crl-verify) конфігурації не підписано ключем його центру сертифікації</translation>
    </message>
    <message>
        <source>The certificate revocation list (crl-verify) of the configuration was refused when the server&apos;s certificate was checked (OpenSSL says: %1)</source>
        <translation>Список відкликаних сертифікатів (crl-verify) конфігурації відхилено під час перевірки сертифіката сервера (OpenSSL повідомляє: %1)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the OpenVPN static key in %1 holds a character that is no hex digit on line %2 of the block</source>
        <translation>Служба відхилила конфігурацію: статичний ключ OpenVPN у %1 містить символ, що не є шістнадцятковою цифрою, у рядку %2 блоку</translation>
    </message>
    <message>
        <source>The service refused the configuration: the OpenVPN static key in %1 holds a character that is no hex digit on its line %2</source>
        <translation>Служба відхилила конфігурацію: статичний ключ OpenVPN у %1 містить символ, що не є шістнадцятковою цифрою, у рядку %2 файлу</translation>
    </message>
    <message>
        <source>The service refused the configuration: the certificate revocation list (CRL) in %1 is damaged and cannot be read</source>
        <translation>Служба відхилила конфігурацію: список відкликаних сертифікатів (CRL) у %1 пошкоджено, його неможливо прочитати</translation>
    </message>
    <message>
        <source>The service refused the configuration: what follows certificate revocation list (CRL) number %2 in %1 is damaged: the lists after it cannot be read</source>
        <translation>Служба відхилила конфігурацію: у %1 пошкоджено те, що йде після списку відкликаних сертифікатів (CRL) № %2: списки після нього неможливо прочитати</translation>
    </message>
    <message>
        <source>The service refused the configuration: the private key in %1 does not belong to the certificate of the &lt;cert&gt; block on line %2</source>
        <translation>Служба відхилила конфігурацію: особистий ключ у %1 не належить до сертифіката блоку &lt;cert&gt; у рядку %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: the private key in %1 does not belong to the certificate in %2 on line %3</source>
        <translation>Служба відхилила конфігурацію: особистий ключ у %1 не належить до сертифіката у %2 у рядку %3</translation>
    </message>
    <message>
        <source>a certificate</source>
        <translation>сертифікат</translation>
    </message>
    <message>
        <source>a private key</source>
        <translation>особистий ключ</translation>
    </message>
    <message>
        <source>an OpenVPN static key</source>
        <translation>статичний ключ OpenVPN</translation>
    </message>
    <message>
        <source>a tls-crypt-v2 client key</source>
        <translation>клієнтський ключ tls-crypt-v2</translation>
    </message>
    <message>
        <source>a certificate request</source>
        <translation>запит на сертифікат</translation>
    </message>
    <message>
        <source>a certificate revocation list (CRL)</source>
        <translation>список відкликаних сертифікатів (CRL)</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 is no key container (PKCS#12), or it is damaged</source>
        <translation>Служба відхилила конфігурацію: %1 не є контейнером ключів (PKCS#12) або його пошкоджено</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container in %1 is cut short: it ends after %2 bytes, before the end its beginning announces (a copy that did not finish)</source>
        <translation>Служба відхилила конфігурацію: контейнер ключів у %1 обрізано: він закінчується після %2 байтів, раніше, ніж оголошує його початок (копіювання не завершилося)</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container in %1 is damaged: a part of it cannot be read, whatever the password</source>
        <translation>Служба відхилила конфігурацію: контейнер ключів у %1 пошкоджено: частину його не вдається прочитати за жодного пароля</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container in %1 asks for %2 iterations to derive its keys, more than the %3 this system allows: it is not opened</source>
        <translation>Служба відхилила конфігурацію: контейнер ключів у %1 вимагає %2 ітерацій для виведення своїх ключів, більше за %3, які дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container in %1 asks for scrypt with N = %2, r = %3 and p = %4 to derive its keys, more memory or work than this system allows: it is not opened</source>
        <translation>Служба відхилила конфігурацію: контейнер ключів у %1 вимагає scrypt з N = %2, r = %3 і p = %4 для виведення своїх ключів, більше пам’яті чи роботи, ніж дозволяє ця система: його не відкрито</translation>
    </message>
    <message>
        <source>The service refused the configuration: the certificate in the key container in %1 is of a key of type %2, which OpenVPN cannot use</source>
        <translation>Служба відхилила конфігурацію: сертифікат у контейнері ключів у %1 належить ключу типу %2, якого OpenVPN не може використати</translation>
    </message>
    <message>
        <source>The service refused the configuration: the key container in %1 is encrypted with %2, which this system does not support</source>
        <translation>Служба відхилила конфігурацію: контейнер ключів у %1 зашифровано алгоритмом %2, якого ця система не підтримує</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 holds %2, not what %3 takes</source>
        <translation>Служба відхилила конфігурацію: %1 містить %2, а не те, що приймає %3</translation>
    </message>
    <message>
        <source>The service refused the configuration: %1 cannot be loaded by openvpn (%2)</source>
        <translation>Служба відхилила конфігурацію: %1 не вдається завантажити в openvpn (%2)</translation>
    </message>
    <message>
        <source>The &lt;%1&gt; block holds no tls-crypt-v2 client key openvpn can load</source>
        <translation>Блок &lt;%1&gt; не містить клієнтського ключа tls-crypt-v2, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>%2, named by %1, holds no tls-crypt-v2 client key openvpn can load</source>
        <translation>%2, вказаний у %1, не містить клієнтського ключа tls-crypt-v2, який openvpn може завантажити</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn takes %3 to %4 in option %1, not %2</source>
        <translation>Служба відхилила конфігурацію: openvpn приймає у параметрі %1 від %3 до %4, а не %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn takes %3 or more in option %1, not %2</source>
        <translation>Служба відхилила конфігурацію: openvpn приймає у параметрі %1 щонайменше %3, а не %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 is longer than the %2 bytes openvpn takes</source>
        <translation>Служба відхилила конфігурацію: параметр %1 довший за %2 байтів, які приймає openvpn</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn does not take option %1 together with %2 as it stands here</source>
        <translation>Служба відхилила конфігурацію: openvpn не приймає параметр %1 разом із %2 у такому вигляді</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn does not take %1 %2 %3; both times must be above 0 and the second at least twice the first</source>
        <translation>Служба відхилила конфігурацію: openvpn не приймає %1 %2 %3; обидва значення мають бути більші за 0, а друге — щонайменше вдвічі більше за перше</translation>
    </message>
    <message>
        <source>The service refused the configuration: %2 in option %1 is no cipher or digest openvpn can use for its data channel</source>
        <translation>Служба відхилила конфігурацію: %2 у параметрі %1 — не шифр і не геш, які openvpn може використати для каналу даних</translation>
    </message>
    <message>
        <source>The VPN server sends DNS settings openvpn does not take each time it connects, so the connection was stopped (openvpn says: %1)</source>
        <translation>Сервер VPN під час кожного з&apos;єднання надсилає налаштування DNS, яких openvpn не приймає, тому з&apos;єднання зупинено (openvpn повідомляє: %1)</translation>
    </message>
    <message>
        <source>The VPN server sent DNS settings openvpn does not take: &quot;Use DNS&quot; cannot apply them, and the connection goes on without them (openvpn says: %1)</source>
        <translation>Сервер VPN надіслав налаштування DNS, яких openvpn не приймає: «Використовувати DNS» не може їх застосувати, і з&apos;єднання триває без них (openvpn повідомляє: %1)</translation>
    </message>
    <message>
        <source>The VPN server sends its setting %1 in a form openvpn does not take each time it connects, so the connection was stopped (openvpn says: %2)</source>
        <translation>Сервер VPN під час кожного з&apos;єднання надсилає свій параметр %1 у вигляді, якого openvpn не приймає, тому з&apos;єднання зупинено (openvpn повідомляє: %2)</translation>
    </message>
    <message>
        <source>The VPN server sent its setting %1 in a form openvpn does not take: it is not applied, and the connection goes on without it (openvpn says: %2)</source>
        <translation>Сервер VPN надіслав свій параметр %1 у вигляді, якого openvpn не приймає: його не застосовано, і з&apos;єднання триває без нього (openvpn повідомляє: %2)</translation>
    </message>
    <message>
        <source>The VPN server sends a setting openvpn does not take each time it connects, so the connection was stopped (openvpn says: %1)</source>
        <translation>Сервер VPN під час кожного з&apos;єднання надсилає параметр, якого openvpn не приймає, тому з&apos;єднання зупинено (openvpn повідомляє: %1)</translation>
    </message>
    <message>
        <source>The VPN server sent a setting openvpn does not take: it is not applied, and the connection goes on without it (openvpn says: %1)</source>
        <translation>Сервер VPN надіслав параметр, якого openvpn не приймає: його не застосовано, і з&apos;єднання триває без нього (openvpn повідомляє: %1)</translation>
    </message>
    <message>
        <source>The VPN program stopped on an error (it says: %1)</source>
        <translation>Програма VPN зупинилася через помилку (вона повідомляє: %1)</translation>
    </message>
    <message>
        <source>The VPN program cannot go on with option %1 as the configuration gives it (it says: %2)</source>
        <translation>Програма VPN не може працювати з параметром %1 у тому вигляді, як його задає конфігурація (вона повідомляє: %2)</translation>
    </message>
    <message>
        <source>The service refused the configuration: openvpn does not take option %1 without %2</source>
        <translation>Служба відхилила конфігурацію: openvpn не приймає параметр %1 без %2</translation>
    </message>
    <message>
        <source>The service refused the configuration: option %1 needs a value from %2 to %3</source>
        <translation>Служба відхилила конфігурацію: параметр %1 потребує значення від %2 до %3</translation>
    </message>
</context>
<context>
    <name>ZipViewer</name>
    <message>
        <source>Dialog</source>
        <translation>Діалог</translation>
    </message>
</context>
<context>
    <name>SecretBound</name>
    <message>
        <source>Too long by %1 bytes: it would not be taken whole</source>
        <translation>Задовге на %1 байт(ів): його не буде прийнято цілим</translation>
    </message>
    <message>
        <source>Bytes left: %1</source>
        <translation>Залишилось байтів: %1</translation>
    </message>
</context>
</TS>
