// openvpn 2.6's lines (as the service's VPN program passes them on) and the service's own
// reports, each ending in the client's state and a message in the user's language: the
// Ukrainian translation is loaded, and every expected text must differ from its English source.
#include "window_fixture.h"

#include <QTranslator>

#include <cctype>

using namespace windowtest;

namespace {

struct EventCase {
    const char* name;
    QStringList lines;  // sent by the VPN program after the hold is released
    int state;          // the row's state at the end
    const char* kind;   // "error", "warning" or "question"
    const char* context;
    const char* source; // the English text; %1 is `argument`
    const char* argument;
    const char* reply = nullptr; // a command the client must have sent
};

const EventCase kEvents[] = {
    {"request container", {"send >FATAL:w Cannot use certificate"}, ConfigurationState::Idle, "error", "VpnMessages",
     "The key container holds no certificate openvpn can use (it may still hold only a certificate request)", nullptr},
    {"request container offer", {"send >FATAL:w Cannot use certificate"}, ConfigurationState::Idle, "question",
     "MainWindow",
     "You were trying to connect with certificate signing request, not with certificate. If you have a certificate, "
     "we can update your keystore (.pfx) with new certificate",
     nullptr},
    {"route error", {"send >STATE:w 1700000000,CONNECTED,ROUTE_ERROR,10.8.0.6,198.51.100.7,1194"},
     ConfigurationState::Connected, "warning", "MainWindow",
     "Connected, but some routes could not be set; see the connection log", nullptr},
    {"auth the client cannot answer", {"send >PASSWORD:w Need 'Auth' username/password"}, ConfigurationState::Idle,
     "error", "VpnMessages", "The VPN server asks for credentials this client cannot supply (%1)", "Auth"},
    {"id request", {"send >NEED-STR:w Need 'pkcs11-id-request' input MSG:Please specify PKCS#11 id to use"},
     ConfigurationState::Idle, "error", "ConnectionPrompts",
     "The connection \"%1\" asks which key of the token to use; choose the key with \"Select key\" and connect again.",
     "office"},
    {"token absent", {"send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token",
                      "expect needok token-insertion-request cancel", "send >FATAL:w Cannot load certificate"},
     ConfigurationState::Idle, "error", "VpnMessages", "The certificate of the configuration cannot be loaded", nullptr,
     "needok token-insertion-request cancel"},
    {"an unknown line", {"send >FATAL:w Something only a newer openvpn says"}, ConfigurationState::Idle, "error",
     "VpnMessages", "The VPN program reports: %1", "Something only a newer openvpn says"},
};

} // namespace

class VpnEvents : public WindowFixture, public ::testing::WithParamInterface<EventCase> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANEVPN_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&translator);
        WindowFixture::TearDown();
    }
    QTranslator translator;
};

class VpnEventsOfTheService : public VpnEvents {};

TEST_P(VpnEvents, EndInTheirStateWithATranslatedMessage)
{
    const EventCase& e = GetParam();
    const QString source = QString::fromUtf8(e.source);
    QString expected = QCoreApplication::translate(e.context, e.source);
    ASSERT_NE(expected, source) << "no translation";
    if (e.argument)
        expected = expected.arg(QString::fromUtf8(e.argument));
    const QString shown = QString::fromLatin1(e.kind) + QLatin1Char('|') + expected;

    prompts->yes = false;
    prompts->onConfirmation = [](const QString&) { return false; };
    QStringList script{"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release"};
    script << e.lines << "serve";
    config(QStringLiteral("office.ovpn"), script);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(shown); })) << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return c->state == e.state; }));
    if (e.reply) {
        EXPECT_TRUE(commands().contains(QString::fromLatin1(e.reply)));
    }
}

INSTANTIATE_TEST_SUITE_P(RealLines, VpnEvents, ::testing::ValuesIn(kEvents), [](const auto& info) {
    std::string name;
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// The service refuses a token module before openvpn runs; the reason stays as it came.
TEST_F(VpnEventsOfTheService, ARefusedModuleIsToldInTheUsersLanguage)
{
    config(QStringLiteral("office.ovpn"), silentScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    const QString reason = QStringLiteral("/opt/x.so is not one of the system's modules under /usr/lib");
    emit controller->fatalError(c->id, QStringLiteral("Configuration refused: ") + reason);
    const QString expected = QCoreApplication::translate("VpnMessages", "The service refused the configuration: %1");
    ASSERT_NE(expected, QStringLiteral("The service refused the configuration: %1"));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(QStringLiteral("error|") + expected.arg(reason)); }))
        << prompts->shown.join('\n').toStdString();
}
