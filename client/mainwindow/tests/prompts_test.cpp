#include "orxxmlfilestorage.h"
#include "selectcontainerdlg.h"
#include "twofactorpassworddialog.h"
#include "window_fixture.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>
#include <QEventLoop>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

using namespace windowtest;

namespace {

const QStringList kKeyPassword{"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"s3cr\\\\et\""};

} // namespace

class Prompts : public WindowFixture {
protected:
    ConfigurationStatePtr start(const QString& name, const QStringList& beforeConnected, const QString& extra = QString())
    {
        config(name + QStringLiteral(".ovpn"), connectingScript(beforeConnected), extra);
        MainWindow& w = makeWindow();
        EXPECT_TRUE(w.startupChecks());
        prompts->shown.clear(); // the start-up's own notices (no TAP adapters here)
        const ConfigurationStatePtr c = byName(name);
        // Without its row the test cannot go on: end it as a failure instead of crashing the program.
        if (!c)
            throw std::runtime_error("no row for " + name.toStdString());
        c->connectButton->click();
        return c;
    }
    QString key(const ConfigurationStatePtr& c) const { return c->nativePath(); }
};

TEST_F(Prompts, KeyPasswordFromTheCacheAsksNobody)
{
    const QString path = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    store->entries[path] = QStringLiteral("s3cr\\et");
    const ConfigurationStatePtr c = start(QStringLiteral("office"), kKeyPassword);
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(prompts->requests.isEmpty());
    EXPECT_TRUE(commands().contains(QStringLiteral("password 'Private Key' \"s3cr\\\\et\"")));
}

TEST_F(Prompts, KeyPasswordFromTheUserIsCachedOnlyWhenAsked)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("s3cr\\et");
        choice.savePassword = true;
        return true;
    };
    const ConfigurationStatePtr c = start(QStringLiteral("office"), kKeyPassword);
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].containerType, int(ContainerChoice::File));
    EXPECT_EQ(prompts->requests[0].containerPath, home.path(QStringLiteral("key.p12")));
    EXPECT_FALSE(prompts->requests[0].savePassword); // the remember box starts unticked
    EXPECT_EQ(store->entries.value(key(c)), QStringLiteral("s3cr\\et"));
}

TEST_F(Prompts, RememberWithoutAKeyringSaysSoOnce)
{
    store->failing = true;
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("s3cr\\et");
        choice.savePassword = true;
        return true;
    };
    const ConfigurationStatePtr c = start(QStringLiteral("office"), kKeyPassword);
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    const QString notice =
        QStringLiteral("warning|The password cannot be remembered: no keyring (Secret Service) is available");
    EXPECT_EQ(prompts->shown.count(notice), 1);
    window->writeCachedPassword(key(c), QStringLiteral("again"));
    EXPECT_EQ(prompts->shown.count(notice), 1);
    EXPECT_TRUE(store->entries.isEmpty());
}

// openvpn reads a relative container path from the configuration's folder: so do the check
// before connecting and the key prompt.
TEST_F(Prompts, AContainerNamedRelativeToItsConfigurationIsFoundThere)
{
    const QString path = config(QStringLiteral("office.ovpn"), connectingScript(kKeyPassword));
    const QString container = home.path(QStringLiteral("key.p12"));
    QByteArray text = readFile(path);
    text.replace(container.toUtf8(), QDir(configDir()).relativeFilePath(container).toUtf8());
    ASSERT_TRUE(text.startsWith("pkcs12 ../"));
    writeFile(path, text);
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("s3cr\\et");
        return true;
    };
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }))
        << prompts->shown.join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].containerPath, QDir::toNativeSeparators(container));
}

TEST_F(Prompts, AnswerWithoutRememberForgetsAnEarlierEntry)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("s3cr\\et");
        return true;
    };
    // A wrong cached password: the service reports it, the entry goes, the user is asked.
    const QString path = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    store->entries[path] = QStringLiteral("old");
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"),
              {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"old\"",
               "send >PASSWORD:w Verification Failed: 'Private Key'", "send >PASSWORD:w Need 'Private Key' password",
               "expect password 'Private Key' \"s3cr\\\\et\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    // The reason is in the prompt that asks, not in a box of its own.
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].notice, QStringLiteral("The key container did not accept the password. Enter it again."));
    EXPECT_FALSE(store->entries.contains(path));
}

// Her key password decrypted a part of her container into what it cannot read, as her agent
// tells it in openvpn's place: the prompt that asks again says it may be the password or the
// container, and her next answer is sent.
TEST_F(Prompts, APasswordHerContainerMayBeAtFaultForIsToldBothWaysAndAskedAgain)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = choice.notice.isEmpty() ? QStringLiteral("first") : QStringLiteral("second");
        return true;
    };
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"),
              {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"first\"",
               "send >PASSWORD:w Verification Failed: 'Private Key' ['wrong-or-damaged']",
               "send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"second\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(prompts->requests[1].notice,
              QStringLiteral("This password does not open the key container, or the container is damaged. Enter it again."));
}

// The PIN prompt opens on the key kind the configuration's key lines name: an active token's
// id, a passive token's "@", and the token's own storage as the client writes it.
class TokenPin : public Prompts, public ::testing::WithParamInterface<std::pair<const char*, int>> {};

INSTANTIATE_TEST_SUITE_P(EachTokenKind, TokenPin,
                         ::testing::Values(std::pair{"pkcs11-id 'pkcs11:serial=42'", int(ContainerChoice::ActiveToken)},
                                           std::pair{"pkcs11-id '@'", int(ContainerChoice::PassiveToken)},
                                           std::pair{"P12storage #\npkcs11-id-management \npkcs11-providers \"/usr/lib/softhsm/libsofthsm2.so\"",
                                                     int(ContainerChoice::PassiveToken)}));

TEST_P(TokenPin, GoesBackUnderTheTokensName)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("1234");
        return true;
    };
    const ConfigurationStatePtr c =
        start(QStringLiteral("token"),
              {"send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"1234\""},
              QString::fromLatin1(GetParam().first));
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].containerType, GetParam().second);
}

// openvpn's pkcs11-helper tells a wrong PIN only by asking again with the same line (as
// openvpn 2.6.14 does with SoftHSM2): a saved PIN is sent once, then dropped and the user asked.
TEST_F(Prompts, ARefusedSavedTokenPinIsDroppedAndTheUserAsked)
{
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("1234");
        return true;
    };
    const QString path = QDir::toNativeSeparators(configDir() + QStringLiteral("/token.ovpn"));
    store->entries[path] = QStringLiteral("0000");
    const ConfigurationStatePtr c =
        start(QStringLiteral("token"),
              {"send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"0000\"",
               "send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"1234\""},
              QStringLiteral("pkcs11-id 'pkcs11:serial=42'"));
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(prompts->shown.isEmpty()) << prompts->shown.join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].notice, QStringLiteral("The token \"Orvane\" did not accept the PIN. Enter it again."));
    EXPECT_FALSE(store->entries.contains(path));
}

// A refusal that no prompt follows (the attempt ends on it) is told when the attempt ends.
TEST_F(Prompts, ARefusalThatIsNotAskedAgainIsToldAtTheEnd)
{
    const QString path = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    store->entries[path] = QStringLiteral("old");
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"), {"send >PASSWORD:w Need 'Private Key' password",
                                         "expect password 'Private Key' \"old\"",
                                         "send >PASSWORD:w Verification Failed: 'Private Key'", "sleep 200", "exit 0"});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle && !prompts->shown.isEmpty(); }));
    EXPECT_TRUE(prompts->requests.isEmpty());
    ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(prompts->shown[0].startsWith(
        QStringLiteral("error|The password or PIN of the connection \"office\" was not accepted.\n")))
        << prompts->shown[0].toStdString();
}

// The keychain as QtKeychain runs it: each job spins the event loop until it ends. This one
// also refuses, when asked to, to delete what it holds.
class SlowKeychain : public MemoryCredentialStore {
public:
    bool remove(const QString& key) override
    {
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
        ++removes;
        return keeps ? false : MemoryCredentialStore::remove(key);
    }
    bool keeps = false;
    int removes = 0;
};

class StoredRefused : public Prompts, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Keychain, StoredRefused, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "RefusesToDelete" : "Deletes");
                         });

// A stored password openvpn refuses goes once; then she is asked, and while her prompt is open
// nothing is sent, however the keychain fares with deleting it.
TEST_P(StoredRefused, IsSentOnceThenSheIsAsked)
{
    auto keychain = std::make_shared<SlowKeychain>();
    keychain->keeps = GetParam();
    store = keychain;
    setDefaultCredentialStore(store);
    const QString path = QDir::toNativeSeparators(configDir() + QStringLiteral("/office.ovpn"));
    store->entries[path] = QStringLiteral("old");
    const auto passwordsSent = [this] {
        return commands().filter(QRegularExpression(QStringLiteral("^password "))).size();
    };
    qsizetype sentWhileAsked = -1;
    prompts->onContainer = [&](ContainerChoice& choice) {
        QTest::qWait(1500); // her prompt open
        sentWhileAsked = passwordsSent();
        choice.password = QStringLiteral("right");
        return true;
    };
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"),
              {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"old\"",
               "send >PASSWORD:w Verification Failed: 'Private Key'", "send >PASSWORD:w Need 'Private Key' password",
               "expect password 'Private Key' \"right\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000))
        << commands().join('\n').toStdString();
    EXPECT_EQ(sentWhileAsked, 1);
    EXPECT_EQ(passwordsSent(), 2);
    ASSERT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(prompts->requests[0].notice, QStringLiteral("The key container did not accept the password. Enter it again."));
    EXPECT_EQ(keychain->removes, 2); // at the refusal, and at her answer without "Remember"
    EXPECT_EQ(store->entries.contains(path), GetParam());

    // Her next Connect does not send the refused one either; she is asked again.
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("right");
        return true;
    };
    c->connectButton->click(); // stops
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }, 20000));
    QFile::remove(configDir() + QStringLiteral("/commands.log"));
    config(QStringLiteral("office.ovpn"), connectingScript({"send >PASSWORD:w Need 'Private Key' password",
                                                            "expect password 'Private Key' \"right\""}));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000))
        << commands().join('\n').toStdString();
    EXPECT_EQ(prompts->requests.size(), 2);
    EXPECT_FALSE(commands().contains(QStringLiteral("password 'Private Key' \"old\"")));
}

// The real dialogs: after a refused key password, PIN or second-factor code, the prompt that
// asks again says why, and no message box opens (under it or after it).
struct RefusalCase {
    const char* name;
    QStringList script;
    const char* extra;
    QStringList answers;
    const char* reason;
    const char* row; // the row's text while the prompt asks again
};

class RefusedAnswer : public WindowFixture, public ::testing::WithParamInterface<RefusalCase> {};

INSTANTIATE_TEST_SUITE_P(
    EachKind, RefusedAnswer,
    ::testing::Values(
        RefusalCase{"KeyPassword",
                    {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"wrong\"",
                     "send >PASSWORD:w Verification Failed: 'Private Key'",
                     "send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"right\""},
                    "",
                    {"wrong", "right"},
                    "The key container did not accept the password. Enter it again.",
                    "retrying: the key password was refused"},
        RefusalCase{"TokenPin",
                    {"send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"0000\"",
                     "send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"1234\""},
                    "pkcs11-id 'pkcs11:serial=42'",
                    {"0000", "1234"},
                    "The token \"Orvane\" did not accept the PIN. Enter it again.",
                    "retrying: the token's PIN was refused"},
        RefusalCase{"SecondFactor",
                    {"send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
                     "expect password \"Auth\" \"111\"", "send >PASSWORD:w Verification Failed: 'Auth'",
                     "send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
                     "expect password \"Auth\" \"222\""},
                    "",
                    {"111", "222"},
                    "The server did not accept the 2FA code. Enter a new code.",
                    "retrying: the 2FA code was refused"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_P(RefusedAnswer, IsToldInThePromptThatAsksAgainAndNoBoxIsLeft)
{
    const RefusalCase& k = GetParam();
    config(QStringLiteral("office.ovpn"), connectingScript(k.script), QString::fromUtf8(k.extra));
    // The window's own prompts: the real dialogs, answered as a user would.
    window = std::make_unique<MainWindow>(nullptr);
    window->setServiceLink({control, socketPath(), rolocal::sameUser()});
    window->setTiming(fastTiming());
    QStringList boxes, notices;
    int boxesUnderPrompts = 0;
    qsizetype answered = 0;
    auto visibleBoxes = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<QMessageBox*>(w) && w->isVisible() ? 1 : 0;
        return n;
    };
    // The prompt that asks again, as the user sees it.
    QString rowWhileAskedAgain;
    auto keepPicture = [&](QWidget* prompt) {
        if (answered != 1)
            return;
        rowWhileAskedAgain = byName(QStringLiteral("office"))->nameLabel->text();
        QDir().mkpath(QStringLiteral(ARTIFACT_DIR));
        prompt->grab().save(QStringLiteral(ARTIFACT_DIR "/refused_%1.png").arg(QString::fromLatin1(k.name)));
    };
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        QWidget* top = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(top)) {
            boxes << box->text();
            box->accept();
        } else if (auto* key = qobject_cast<SelectContainerDlg*>(top); key && answered < k.answers.size()) {
            notices << key->notice();
            boxesUnderPrompts += visibleBoxes();
            keepPicture(key);
            key->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"))->setText(k.answers[answered++]);
            key->findChild<QPushButton*>(QStringLiteral("m_okButton"))->click();
        } else if (auto* code = qobject_cast<TwoFactorPasswordDialog*>(top); code && answered < k.answers.size()) {
            // Marked as the key prompt's notice is: its own line, in the same colour.
            auto* mark = code->findChild<QLabel*>(QStringLiteral("m_notice"));
            if (!code->notice().isEmpty()) {
                EXPECT_EQ(mark->styleSheet(),
                          SelectContainerDlg().findChild<QLabel*>(QStringLiteral("m_notice"))->styleSheet());
            }
            notices << code->notice();
            boxesUnderPrompts += visibleBoxes();
            keepPicture(code);
            code->setPassword(k.answers[answered++]);
            code->accept();
        }
    });
    user.start();
    ASSERT_TRUE(window->startupChecks());
    // The start-up's own notice (no TAP adapters here), read before anything else is done.
    ASSERT_TRUE(waitUntil([&] { return !boxes.isEmpty() && visibleBoxes() == 0; }));
    boxes.clear();
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000))
        << boxes.join('\n').toStdString();
    QTest::qWait(100);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_FALSE(notices[0].contains(QString::fromUtf8(k.reason)));
    EXPECT_TRUE(notices[1].contains(QString::fromUtf8(k.reason))) << notices[1].toStdString();
    EXPECT_TRUE(rowWhileAskedAgain.contains(QString::fromUtf8(k.row).toHtmlEscaped())) << rowWhileAskedAgain.toStdString();
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
    EXPECT_EQ(boxesUnderPrompts, 0);
    EXPECT_EQ(visibleBoxes(), 0);
    user.stop();
}

TEST_F(Prompts, CancelledKeyPromptStopsTheConnectionAndKeepsTheCache)
{
    prompts->onContainer = [](ContainerChoice&) { return false; };
    const ConfigurationStatePtr c = start(QStringLiteral("office"), kKeyPassword);
    ASSERT_TRUE(waitUntil([&] { return !prompts->requests.isEmpty() && c->state == ConfigurationState::Idle; }));
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGTERM")); }));
    EXPECT_TRUE(store->entries.isEmpty());
}

TEST_F(Prompts, AFailureWhileThePromptIsOpenClosesIt)
{
    // The connection fails while the user looks at the prompt: the prompt is closed and
    // nothing is replied.
    prompts->onContainer = [this](ContainerChoice& choice) {
        choice.password = QStringLiteral("late");
        const ConfigurationStatePtr c = byName(QStringLiteral("office"));
        emit window->replica()->error(c->id, QStringLiteral("TLS Error: <b>handshake</b>"));
        waitUntil([this] { return prompts->closedByWindow; }); // a real prompt runs its own loop
        return true;
    };
    const ConfigurationStatePtr c = start(QStringLiteral("office"), kKeyPassword);
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    EXPECT_TRUE(prompts->shown.contains(QStringLiteral("error|Connection \"office\": The VPN program stopped on an error (it says: TLS Error: <b>handshake</b>)")));
    EXPECT_FALSE(commands().join('\n').contains(QLatin1String("late")));
}

TEST_F(Prompts, SecondFactorAnsweredAndEmpty)
{
    prompts->onSecondFactor = [](QString& code) {
        code = QString();
        return true;
    };
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"), {"send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
                                         "expect username \"Auth\" \"bluefinch\"", "expect password \"Auth\" \"\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    // The prompt names the connection and shows the server's challenge.
    EXPECT_EQ(prompts->secondFactorLabels,
              QStringList{"Connection \"office\"\nThe server says: Enter code\nEnter 2FA verification code:"});
}

// The server's dynamic challenge (no static "SC:" one): the user sees its text, and the answer
// goes back with the challenge's state and user name when openvpn asks again.
TEST_F(Prompts, DynamicChallengeIsAskedAndAnswered)
{
    prompts->onSecondFactor = [](QString& code) {
        code = QStringLiteral("123456");
        return true;
    };
    const ConfigurationStatePtr c = start(
        QStringLiteral("office"),
        {"send >PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E:Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l:cGFyaXM=:Please "
         "enter token PIN']",
         "send >PASSWORD:w Need 'Auth' username/password", "expect username \"Auth\" \"paris\"",
         "expect password \"Auth\" \"CRV1::Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l::123456\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }))
        << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(prompts->secondFactorLabels,
              QStringList{"Connection \"office\"\nThe server says: Please enter token PIN\nEnter 2FA verification code:"});
}

TEST_F(Prompts, SecondFactorCancelledStopsTheAttempt)
{
    prompts->onSecondFactor = [](QString&) { return false; };
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"), {"send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
                                         "expect password \"Auth\" \"never\""});
    ASSERT_TRUE(waitUntil([&] { return !prompts->secondFactorLabels.isEmpty() && c->state == ConfigurationState::Idle; }));
    EXPECT_FALSE(commands().join('\n').contains(QLatin1String("bluefinch")));
}

TEST_F(Prompts, ProxyCredentialsComeFromTheSettings)
{
    auto& v = ORXAppSettings::instance()->values();
    v[QStringLiteral("ProxyUser")] = QStringLiteral("proxy-user");
    v[QStringLiteral("ProxyPassword")] = QStringLiteral("pa\"ss");
    const ConfigurationStatePtr c =
        start(QStringLiteral("office"), {"send >PASSWORD:w Need 'HTTP Proxy' username/password",
                                         "expect username \"HTTP Proxy\" \"proxy-user\"",
                                         "expect password \"HTTP Proxy\" \"pa\\\"ss\""});
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(prompts->requests.isEmpty());
}

TEST_F(Prompts, ProxyRefusedSwitchesTheProxyOffAndReconnectsOnce)
{
    auto& v = ORXAppSettings::instance()->values();
    v[QStringLiteral("UseProxy")] = true;
    v[QStringLiteral("ProxyServer")] = QStringLiteral("127.0.0.1");
    v[QStringLiteral("ProxyPort")] = 3128;
    config(QStringLiteral("office.ovpn"), connectingScript(), QStringLiteral("proto tcp-client"));
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    EXPECT_TRUE(controller->connection(c->id)->arguments().contains(QStringLiteral("--http-proxy")));

    QSignalSpy connected(&w, &MainWindow::connectedWithConfig);
    emit w.replica()->proxyAuthenticationFailed(c->id, QStringLiteral("Proxy Authentication Required"));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(QStringLiteral("error|Connection \"office\": Invalid proxy credentials")); }));
    EXPECT_FALSE(v.value(QStringLiteral("UseProxy")).toBool());
    ASSERT_TRUE(waitUntil([&] { return connected.size() == 1; }));
    QTest::qWait(300);
    EXPECT_EQ(connected.size(), 1);
    EXPECT_EQ(c->state, ConfigurationState::Connected);
    EXPECT_FALSE(controller->connection(c->id)->arguments().contains(QStringLiteral("--http-proxy")));
}

using Events = WindowFixture;

TEST_F(Events, NoticesAndErrorsReachTheUser)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    ORXAppSettings::instance()->values()[QStringLiteral("CertDaysExpire")] = 7;
    prompts->shown.clear();
    w.onCertificateExpiresAfter(7);
    w.onCertificateExpiresAfter(8);
    w.onCertificateExpiresAfter(-1);
    w.onCertificateExpiresAfter(0);
    w.onCertificateBlocked(6, QStringLiteral("Jan 1 10:00:00 2030 GMT"));
    w.onCertificateBlocked(1, QStringLiteral("Jan 1 10:00:00 2030 GMT"));
    w.onCertificateBlocked(6, QStringLiteral("no date"));
    w.onErrorWithId(5, TessalyInterfaceReplica::ERROR_ID(7));
    w.onWarningWithId(5, TessalyInterfaceReplica::NO_WARNING);
    w.showMessage(QStringLiteral("x ERROR: could not read Auth username/password/ok/string from management interface"));
    EXPECT_EQ(prompts->shown,
              (QStringList{"warning|Certificate will expire in 7 days",
                           "error|Error when receiving the number of days until the certificate expiration date",
                           "warning|Certificate will expire in 0 days",
                           "error|The key you are trying to connect with has been blocked at Jan 1 10:00:00 2030 GMT",
                           "error|The key you are trying to connect with has been revoked at Jan 1 10:00:00 2030 GMT",
                           "error|The key you are trying to connect with has been blocked", "error|Unexpected error",
                           "warning|Unexpected warning ...", "error|ERROR: no 2FA code entered"}));
}

TEST_F(Events, CorrectnessCheckReportsItsLog)
{
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    prompts->shown.clear();
    w.onCorrectnessCheckClicked();
    ASSERT_EQ(prompts->shown.size(), 1);
    EXPECT_TRUE(prompts->shown[0].startsWith(QStringLiteral("info|Correctness check was successful. Log with details")));
    EXPECT_TRUE(prompts->shown[0].contains(logsDir() + QStringLiteral("/correctness_check-")));
}

// The real key prompt, driven from the keyboard alone as a user would: whatever the last
// opening left (a click on Cancel or "Get new key", "Show password" ticked, a file prompt before
// a token's), the next opening has the focus in the secret field, the secret hidden and OK as
// the default, so that typing and Enter answer it. Enter on an empty PIN sends nothing.
namespace {

struct LastUse {
    const char* name;
    const char* button; // clicked in the first prompt before it is closed with Escape
};

// The window's prompt on the screen, once it is the active modal dialog; a message box in its
// place is accepted, as a user would.
SelectContainerDlg* openKeyPrompt()
{
    QWidget* top = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(top)) {
        box->accept();
        return nullptr;
    }
    auto* d = qobject_cast<SelectContainerDlg*>(top);
    return d && d->isVisible() ? d : nullptr;
}

// Keys go where a user's go: to the widget that has the focus in the prompt.
void type(QWidget* window, const QString& text)
{
    QWidget* target = window->focusWidget() ? window->focusWidget() : window;
    if (!text.isEmpty())
        QTest::keyClicks(target, text);
}

void press(QWidget* window, Qt::Key key)
{
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, key);
}

} // namespace

class CleanPrompt : public WindowFixture, public ::testing::WithParamInterface<LastUse> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        SelectContainerDlg::setNewKeyFlow([this](SelectContainerDlg&) { ++requestForms; });
    }
    void TearDown() override
    {
        SelectContainerDlg::setNewKeyFlow({});
        WindowFixture::TearDown();
    }
    // A window with the real dialogs (no scripted prompts).
    MainWindow& realWindow()
    {
        window = std::make_unique<MainWindow>(nullptr);
        window->setServiceLink({control, socketPath(), rolocal::sameUser()});
        window->setTiming(fastTiming());
        return *window;
    }
    // Her Connect on `c` brings it up, and openvpn is sent each of `sent` (a command a line).
    void connectsAndSends(const ConfigurationStatePtr& c, const QStringList& sent)
    {
        c->connectButton->click();
        EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 20000))
            << commands().join('\n').toStdString();
        EXPECT_TRUE(waitUntil([&] {
            const QStringList so = commands();
            return std::all_of(sent.begin(), sent.end(), [&](const QString& line) { return so.contains(line); });
        })) << commands().join('\n').toStdString();
    }
    int requestForms = 0;
};

INSTANTIATE_TEST_SUITE_P(EachLastUse, CleanPrompt,
                         ::testing::Values(LastUse{"Cancel", "m_cancelButton"}, LastUse{"GetNewKey", "m_getNewKeyBtn"},
                                           LastUse{"ShowPassword", "checkBoxShowPassword"}),
                         [](const ::testing::TestParamInfo<LastUse>& info) { return std::string(info.param.name); });

TEST_P(CleanPrompt, TypedPasswordAndEnterConnectTheNextAttempt)
{
    config(QStringLiteral("office.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"pw\""}));
    MainWindow& w = realWindow();
    whenModalOpens<QMessageBox>([](QMessageBox& box) { box.accept(); }); // the start-up's notice of no TAP adapters
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);

    // First attempt: the user clicks the button of the row, then leaves with Escape.
    int opened = 0;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        SelectContainerDlg* d = openKeyPrompt();
        if (!d || opened == 1)
            return;
        opened = 1;
        QWidget* clicked = d->findChild<QWidget*>(QString::fromLatin1(GetParam().button));
        ASSERT_TRUE(clicked && clicked->isVisible()) << GetParam().button;
        QTest::mouseClick(clicked, Qt::LeftButton);
        if (d->isVisible())
            press(d, Qt::Key_Escape);
    });
    user.start();
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return opened == 1 && c->state == ConfigurationState::Idle; }, 15000));
    const int formsBefore = requestForms;

    // Second attempt: typing and Enter, nothing clicked.
    bool focusInSecret = false, hidden = false, showTicked = true;
    user.disconnect();
    QObject::connect(&user, &QTimer::timeout, [&] {
        SelectContainerDlg* d = openKeyPrompt();
        if (!d || opened == 2)
            return;
        opened = 2;
        auto* secret = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"));
        focusInSecret = d->focusWidget() == secret;
        hidden = secret->echoMode() == QLineEdit::Password;
        showTicked = d->findChild<QCheckBox*>(QStringLiteral("checkBoxShowPassword"))->isChecked();
        type(d, QStringLiteral("pw"));
        press(d, Qt::Key_Return);
    });
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }, 15000))
        << commands().join('\n').toStdString();
    user.stop();
    EXPECT_TRUE(focusInSecret);
    EXPECT_TRUE(hidden);
    EXPECT_FALSE(showTicked);
    EXPECT_EQ(requestForms, formsBefore) << "Enter opened the request form";
    EXPECT_TRUE(commands().contains(QStringLiteral("password 'Private Key' \"pw\"")));
}

// A token's PIN prompt after a file container's: the type change does not take the focus to
// "..." (the token list is remembered), and Enter on the empty field sends nothing to the token.
TEST_F(CleanPrompt, TokenPromptAfterAFilePromptTakesThePinAndNeverAnEmptyOne)
{
    {
        QSettings ini(dataDirPath() + QStringLiteral("/Tessaly_Client.ini"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Settings/PathHistory/1"),
                     QStringList{SelectContainerDlg::tokenLine("Orvane", "SoftHSM v2", "0123456789abcdef")});
    }
    config(QStringLiteral("file.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"pw\""}));
    config(QStringLiteral("token.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"1234\""}),
           QStringLiteral("pkcs11-id 'pkcs11:serial=0123456789abcdef'"));
    MainWindow& w = realWindow();
    whenModalOpens<QMessageBox>([](QMessageBox& box) { box.accept(); }); // the start-up's notice of no TAP adapters
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr file = byName(QStringLiteral("file"));
    const ConfigurationStatePtr token = byName(QStringLiteral("token"));
    ASSERT_TRUE(file && token);
    QStringList answers{QStringLiteral("pw"), QStringLiteral("1234")};
    int opened = 0;
    bool emptyEnterKeptItOpen = false, okWhileEmpty = true;
    QWidget* focusAtPin = nullptr;
    QLineEdit* pinField = nullptr;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        SelectContainerDlg* d = openKeyPrompt();
        if (!d || d->property("answered").toBool())
            return;
        d->setProperty("answered", true);
        ++opened;
        if (opened == 2) {
            pinField = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"));
            focusAtPin = d->focusWidget();
            okWhileEmpty = d->findChild<QPushButton*>(QStringLiteral("m_okButton"))->isEnabled();
            press(d, Qt::Key_Return);
            emptyEnterKeptItOpen = d->isVisible();
        }
        type(d, answers.value(opened - 1));
        press(d, Qt::Key_Return);
    });
    // The dialog is one for the window's life: a new opening is marked afresh.
    auto unmark = [] {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (qobject_cast<SelectContainerDlg*>(top))
                top->setProperty("answered", false);
    };
    user.start();
    file->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return file->state == ConfigurationState::Connected; }, 15000));
    unmark();
    token->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return token->state == ConfigurationState::Connected; }, 15000))
        << commands().join('\n').toStdString();
    user.stop();
    EXPECT_EQ(opened, 2);
    ASSERT_NE(pinField, nullptr);
    EXPECT_EQ(focusAtPin, pinField);
    EXPECT_FALSE(okWhileEmpty);
    EXPECT_TRUE(emptyEnterKeptItOpen);
    for (const QString& line : commands())
        EXPECT_NE(line, QStringLiteral("password 'Orvane token' \"\"")) << "an empty PIN reached the token";
}

// Typed into the real prompts, a container's password of 254 bytes in 127 letters (root's own
// configuration runs as it stands, and openvpn's own load of its container takes 254) and a
// second factor of 200 characters go whole: neither field cuts what she types, and each tells
// the bytes openvpn still takes.
TEST_F(CleanPrompt, LongSecretsTypedGoWhole)
{
    // Key presses that carry her text (QTest types ASCII only).
    const auto typeText = [](QWidget* d, const QString& text) {
        QWidget* target = d->focusWidget() ? d->focusWidget() : d;
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QApplication::sendEvent(target, &press);
        }
    };
    const QString password = QString(127, QChar(0x436)); // "ж": 254 bytes of UTF-8
    const QString code = QString::number(1234567890).repeated(20);
    // The fake program records every answer; its script's lines stay within a line openvpn reads.
    config(QStringLiteral("office.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'Private Key' password",
                             "send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code",
                             "expect username \"Auth\" \"bluefinch\""}));
    MainWindow& w = realWindow();
    whenModalOpens<QMessageBox>([](QMessageBox& box) { box.accept(); }); // the start-up's notice of no TAP adapters
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    QString typedPassword, typedCode, codeNote, passwordNote;
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (SelectContainerDlg* d = openKeyPrompt(); d && typedPassword.isEmpty()) {
            typeText(d, password);
            typedPassword = d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword"))->text();
            passwordNote = d->findChild<QLabel*>(QStringLiteral("m_passwordBound"))->text();
            press(d, Qt::Key_Return);
        } else if (auto* f = qobject_cast<TwoFactorPasswordDialog*>(QApplication::activeModalWidget());
                   f && f->isVisible() && typedCode.isEmpty()) {
            typeText(f, code);
            typedCode = f->password();
            codeNote = f->findChild<QLabel*>(QStringLiteral("m_codeBound"))->text();
            press(f, Qt::Key_Return);
        }
    });
    user.start();
    connectsAndSends(c, {QStringLiteral("password 'Private Key' \"") + password + QLatin1Char('"'),
                         QStringLiteral("password \"Auth\" \"") + code + QLatin1Char('"')});
    user.stop();
    EXPECT_EQ(typedPassword, password);
    EXPECT_EQ(passwordNote, QStringLiteral("Bytes left: 0"));
    EXPECT_EQ(typedCode, code);
    EXPECT_EQ(codeNote, QStringLiteral("Bytes left: 56"));
}

// Each answer is held at its field to the bytes where it goes takes: the password of a container
// openvpn opens itself (root's own configuration runs as it stands) to what its load takes (254
// bytes), a dynamic challenge's response to what that word leaves beside the challenge's framing
// and state ("CRV1::<state>::", 17 bytes for this 9-byte state). One byte more is told beside the
// field and OK does not send it; what fits goes whole.
TEST_F(CleanPrompt, AnAnswerIsToldAtItsFieldAtTheBytesWhereItGoesTakes)
{
    const QString state = QStringLiteral("st9-x9Qab");
    config(QStringLiteral("office.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'Private Key' password",
                             "send >PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E:" + state +
                                 ":cGFyaXM=:Please enter token PIN']",
                             "send >PASSWORD:w Need 'Auth' username/password", "expect username \"Auth\" \"paris\""}));
    MainWindow& w = realWindow();
    whenModalOpens<QMessageBox>([](QMessageBox& box) { box.accept(); }); // the start-up's notice of no TAP adapters
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    const QString password = QString(254, QLatin1Char('k')), response = QString(239, QLatin1Char('7'));
    struct Field {
        bool okPastIt = true;
        QString notePastIt;
        bool okAtIt = false;
        bool done = false;
    } key, code;
    // One byte past the bound, then the bound itself, as she would type and erase.
    const auto tryAt = [](QLineEdit* edit, QPushButton* ok, QLabel* note, const QString& fits, Field& f) {
        edit->setText(fits + QLatin1Char('x'));
        f.okPastIt = ok->isEnabled();
        f.notePastIt = note->text();
        edit->setText(fits);
        f.okAtIt = ok->isEnabled();
        f.done = true;
    };
    QTimer user;
    user.setInterval(20);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (SelectContainerDlg* d = openKeyPrompt(); d && !key.done) {
            tryAt(d->findChild<QLineEdit*>(QStringLiteral("m_containerPassword")),
                  d->findChild<QPushButton*>(QStringLiteral("m_okButton")),
                  d->findChild<QLabel*>(QStringLiteral("m_passwordBound")), password, key);
            press(d, Qt::Key_Return);
        } else if (auto* f = qobject_cast<TwoFactorPasswordDialog*>(QApplication::activeModalWidget());
                   f && f->isVisible() && !code.done) {
            tryAt(f->findChild<QLineEdit*>(QStringLiteral("m_pincode")), f->findChild<QPushButton*>(QStringLiteral("m_okButton")),
                  f->findChild<QLabel*>(QStringLiteral("m_codeBound")), response, code);
            press(f, Qt::Key_Return);
        }
    });
    user.start();
    connectsAndSends(c, {QStringLiteral("password 'Private Key' \"") + password + QLatin1Char('"'),
                         QStringLiteral("password \"Auth\" \"CRV1::") + state + QStringLiteral("::") + response +
                             QLatin1Char('"')});
    user.stop();
    for (const Field* f : {&key, &code}) {
        EXPECT_TRUE(f->done);
        EXPECT_FALSE(f->okPastIt);
        EXPECT_EQ(f->notePastIt, QStringLiteral("Too long by 1 bytes: it would not be taken whole"));
        EXPECT_TRUE(f->okAtIt);
    }
}
