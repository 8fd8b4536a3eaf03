// The questions of running connections: each kind is asked outside the link's handler, names
// its connection, and when the service or the connection goes away while it is open, the
// prompt is closed, nothing is sent and the user is told.
#include "connectionprompts.h"
#include "service_reports.h"
#include "window_fixture.h"

#include <QTimer>

#include <stdexcept>

using namespace windowtest;

namespace {

const QString kLost = QStringLiteral("warning|The link to the VPN service was lost while the connection \"office\" was "
                                     "asking; the question was closed and nothing was sent.");
const QString kEnded =
    QStringLiteral("warning|The connection \"office\" ended while it was asking; the question was closed.");

// Reaches the hold, is released, asks `question` and then waits for commands.
QStringList asking(const QString& question)
{
    return {"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release", question, "serve"};
}

enum class Prompt { Container, SecondFactor, Confirmation, Text };

struct KindCase {
    const char* name;
    const char* question; // as openvpn 2.6 (through the service's VPN program) sends it
    Prompt prompt;
    const char* extra;    // a configuration line the kind needs
};

const KindCase kKinds[] = {
    {"key password", "send >PASSWORD:w Need 'Private Key' password", Prompt::Container, ""},
    {"token PIN", "send >PASSWORD:w Need 'Orvane token' password", Prompt::Container, "pkcs11-id 'pkcs11:serial=42'"},
    {"second factor", "send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code", Prompt::SecondFactor, ""},
    // openvpn 2.6.14's line for "static-challenge TEXT 0" (the answer not shown as typed).
    {"hidden second factor", "send >PASSWORD:w Need 'Auth' username/password SC:0,Enter the code", Prompt::SecondFactor,
     ""},
    {"token insertion",
     "send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token",
     Prompt::Confirmation, ""},
    {"text", "send >NEED-STR:w Need 'otp-request' string MSG:Type the code", Prompt::Text, ""},
};

} // namespace

class Questions : public WindowFixture {
protected:
    ConfigurationStatePtr start(const QStringList& script, const QString& extra = QString())
    {
        config(QStringLiteral("office.ovpn"), script, extra);
        MainWindow& w = makeWindow();
        EXPECT_TRUE(w.startupChecks());
        const ConfigurationStatePtr c = byName(QStringLiteral("office"));
        if (!c)
            throw std::runtime_error("no row for office");
        c->connectButton->click();
        return c;
    }

    // Sets the scripted prompt of `kind` to run `whileOpen` and then answer `answer`.
    void onPrompt(Prompt kind, std::function<void()> whileOpen, bool answer)
    {
        switch (kind) {
        case Prompt::Container:
            prompts->onContainer = [=](ContainerChoice& choice) {
                choice.password = QStringLiteral("late-secret");
                whileOpen();
                return answer;
            };
            break;
        case Prompt::SecondFactor:
            prompts->onSecondFactor = [=](QString& code) {
                code = QStringLiteral("late-secret");
                whileOpen();
                return answer;
            };
            break;
        case Prompt::Confirmation:
            prompts->onConfirmation = [=](const QString&) {
                whileOpen();
                return answer;
            };
            break;
        case Prompt::Text:
            prompts->onText = [=](QString& text) {
                text = QStringLiteral("late-secret");
                whileOpen();
                return answer;
            };
            break;
        }
    }

    bool promptWasOpened(Prompt kind) const
    {
        switch (kind) {
        case Prompt::Container: return !prompts->requests.isEmpty();
        case Prompt::SecondFactor: return !prompts->secondFactorLabels.isEmpty();
        case Prompt::Confirmation:
        case Prompt::Text: return !prompts->questions.isEmpty();
        }
        return false;
    }
};

// One fixture per case: kind by kind, answered and cancelled.
class QuestionKinds : public Questions, public ::testing::WithParamInterface<int> {
protected:
    const KindCase& kind() const { return kKinds[GetParam() / 2]; }
    bool answer() const { return GetParam() % 2 == 0; }
};

TEST_P(QuestionKinds, TheServiceGoingAwayWhileThePromptIsOpenClosesItAndSendsNothing)
{
    const KindCase& k = kind();
    bool lost = false;
    onPrompt(k.prompt, [&] {
        server->closeAll(); // the service is gone while the user looks at the prompt
        lost = waitUntil([&] { return window->replica() == nullptr; });
    }, answer());
    const ConfigurationStatePtr c = start(asking(QString::fromLatin1(k.question)), QString::fromLatin1(k.extra));
    ASSERT_TRUE(waitUntil([&] { return promptWasOpened(k.prompt) && !prompts->open; }));
    EXPECT_TRUE(lost);
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(kLost); })) << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(c->state, ConfigurationState::Idle);
    EXPECT_FALSE(window->connectionPrompts()->busy());
    QTest::qWait(100);
    const QString sent = commands().join('\n');
    EXPECT_FALSE(sent.contains(QLatin1String("late-secret")));
    EXPECT_FALSE(sent.contains(QLatin1String("needok")));
}

class EndingQuestionKinds : public Questions, public ::testing::WithParamInterface<int> {};

TEST_P(EndingQuestionKinds, TheConnectionEndingWhileThePromptIsOpenClosesItWithAMessage)
{
    const KindCase& k = kKinds[GetParam()];
    // The VPN program gives up by itself while the user looks at the prompt.
    onPrompt(k.prompt, [&] { waitUntil([&] { return prompts->closedByWindow; }); }, true);
    const ConfigurationStatePtr c =
        start({"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release", QString::fromLatin1(k.question),
               "sleep 300", "exit 1"},
              QString::fromLatin1(k.extra));
    ASSERT_TRUE(waitUntil([&] { return promptWasOpened(k.prompt) && !prompts->open; }));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(kEnded); })) << prompts->shown.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    EXPECT_FALSE(commands().join('\n').contains(QLatin1String("late-secret")));
}

INSTANTIATE_TEST_SUITE_P(EveryKind, QuestionKinds, ::testing::Range(0, int(std::size(kKinds)) * 2));
INSTANTIATE_TEST_SUITE_P(EveryKind, EndingQuestionKinds, ::testing::Range(0, int(std::size(kKinds))));

TEST_F(Questions, TokenInsertionIsAnsweredOkOrCancelAndNamesTheConnection)
{
    for (const bool ok : {true, false}) {
        SCOPED_TRACE(ok ? "ok" : "cancel");
        if (!ok) {
            window.reset();
            QFile::remove(configDir() + QStringLiteral("/commands.log"));
            prompts = std::make_shared<ScriptedPrompts>();
        }
        prompts->onConfirmation = [ok](const QString&) { return ok; };
        const QString reply = ok ? QStringLiteral("needok token-insertion-request ok")
                                 : QStringLiteral("needok token-insertion-request cancel");
        const ConfigurationStatePtr c = start(connectingScript(
            {"send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token",
             QStringLiteral("expect ") + reply}));
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
        ASSERT_EQ(prompts->questions.size(), 1);
        // openvpn's English line is said in the user's words, naming the token.
        EXPECT_EQ(prompts->questions[0], QStringLiteral("The connection \"office\" needs the token \"orvane\": insert "
                                                        "it and press OK, or Cancel to stop."));
        EXPECT_TRUE(commands().contains(reply));
    }
}

// openvpn asks to insert a token that this session's own module lists: the service cannot see
// it (a SoftHSM2 token in the user's own folder), so asking to insert it would go round for
// ever. The attempt stops with the reason; a token nobody sees is still asked for.
TEST_F(Questions, ATokenOnlyThisSessionSeesStopsTheAttemptWithTheReason)
{
    config(QStringLiteral("office.ovpn"),
           asking(QStringLiteral("send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert my "
                                 "orvane token")));
    MainWindow& w = makeWindow();
    QStringList probed;
    w.setTokenProbe([&](const QString& label) {
        probed << label;
        return label == QLatin1String("my orvane");
    });
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    const QString reason = QStringLiteral(
        "error|The connection \"office\" was stopped: the token \"my orvane\" is present for you, but the VPN service "
        "cannot see it. A SoftHSM2 token kept in a folder of your own (SOFTHSM2_CONF) is out of the service's reach: "
        "create it in the system's token folder as a member of the softhsm group.");
    ASSERT_TRUE(waitUntil([&] { return prompts->shown.contains(reason) && c->state == ConfigurationState::Idle; }))
        << prompts->shown.join('\n').toStdString();
    EXPECT_EQ(probed, QStringList{QStringLiteral("my orvane")});
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("error|")).size(), 1) << prompts->shown.join('\n').toStdString();
    EXPECT_FALSE(commands().join('\n').contains(QLatin1String("needok")));

    // Not seen here either: the user is asked to insert it.
    window.reset();
    prompts = std::make_shared<ScriptedPrompts>();
    prompts->onConfirmation = [](const QString&) { return false; };
    MainWindow& again = makeWindow();
    again.setTokenProbe([](const QString&) { return false; });
    ASSERT_TRUE(again.startupChecks());
    byName(QStringLiteral("office"))->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return prompts->questions.size() == 1; }));
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("needok token-insertion-request cancel")); }));
}

// The VPN program's token agent, running as the user, finds no token the configuration names
// that this session lists: kept where only her session looks (SOFTHSM2_CONF), which is said.
TEST_F(Questions, ATokenTheVpnProgramDoesNotReachButThisSessionListsIsExplained)
{
    config(QStringLiteral("office.ovpn"),
           asking(QStringLiteral("send >FATAL:w TOKEN_REASON token-absent my%20orvane: the token \"my orvane\" that the "
                                 "configuration names is not present")));
    MainWindow& w = makeWindow();
    w.setTokenProbe([&](const QString& label) { return label == QLatin1String("my orvane"); });
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    const QString reason = QStringLiteral(
        "error|Connection \"office\": the token \"my orvane\" is present for you, but the VPN program cannot reach "
        "it. A SoftHSM2 token kept in a folder of your own (SOFTHSM2_CONF) is out of its reach: create it in the "
        "system's token folder as a member of the softhsm group.");
    ASSERT_TRUE(waitUntil([&] { return prompts->shown.contains(reason) && c->state == ConfigurationState::Idle; }))
        << prompts->shown.join('\n').toStdString();
}

TEST_F(Questions, ATextQuestionIsAnsweredQuotedAndAnIdRequestStopsWithAReason)
{
    prompts->onText = [](QString& text) {
        text = QStringLiteral("12 \"34\"");
        return true;
    };
    const ConfigurationStatePtr c =
        start(connectingScript({"send >NEED-STR:w Need 'otp-request' string MSG:Type the code",
                                "expect needstr otp-request \"12 \\\"34\\\"\""}));
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    ASSERT_EQ(prompts->questions.size(), 1);
    EXPECT_TRUE(prompts->questions[0].contains(QLatin1String("Type the code")));

    // openvpn's pkcs11-id-management asks for the id, which this client cannot list here.
    window.reset();
    QFile::remove(configDir() + QStringLiteral("/commands.log"));
    prompts = std::make_shared<ScriptedPrompts>();
    const ConfigurationStatePtr d =
        start(asking(QStringLiteral("send >NEED-STR:w Need 'pkcs11-id-request' string MSG:Please specify PKCS#11 id")));
    ASSERT_TRUE(waitUntil([&] {
        return !prompts->shown.filter(QStringLiteral("error|")).isEmpty() && d->state == ConfigurationState::Idle;
    }));
    EXPECT_TRUE(prompts->questions.isEmpty());
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("error|The connection \"office\" asks which key")).size(), 1)
        << prompts->shown.join('\n').toStdString();
    EXPECT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGTERM")); }));
}

// The second factor's field takes the bytes the service told in its notice just before the
// question, the latest one; the notice itself shows nothing and ends nothing. None told (a
// service of an earlier build), or a notice that is no bound, leaves one word of openvpn's, as a
// static challenge's answer takes. (The real service's own notice: prompts_test's CRV1 case.)
TEST_F(Questions, TheSecondFactorsFieldTakesTheBoundToldJustBeforeItsQuestion)
{
    const struct {
        const char* what;
        QList<QStringList> told; // the notices' arguments, in order
        qsizetype field;
    } rows[] = {
        {"none told", {}, 256},
        {"a dynamic challenge's", {{"239"}}, 239},
        {"a state that leaves nothing", {{"0"}}, 0},
        {"the latest of two", {{"100"}, {"17"}}, 17},
        {"no number", {{"17x"}}, 256},
        {"two numbers", {{"17", "18"}}, 256},
        {"below nothing", {{"-1"}}, 256},
        {"past openvpn's word", {{"257"}}, 256},
    };
    config(QStringLiteral("office.ovpn"), {"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release", "serve"});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    QStringList shownAtPrompt;
    int stateAtPrompt = ConfigurationState::Idle;
    prompts->onSecondFactor = [&](QString&) {
        shownAtPrompt = prompts->shown;
        stateAtPrompt = c->state;
        return false; // cancelled: the attempt ends before the next row
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        prompts->shown.clear();
        prompts->secondFactorBytes.clear();
        QFile::remove(configDir() + QStringLiteral("/commands.log"));
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("hold release")); }));
        for (const QStringList& args : row.told)
            emit controller->reported(c->id, QString::fromLatin1(reports::kAnswerBytes), args);
        emit controller->need2fa(c->id, QStringLiteral("Enter code"));
        ASSERT_TRUE(waitUntil([&] { return !prompts->secondFactorBytes.isEmpty(); }));
        EXPECT_EQ(prompts->secondFactorBytes, QList<qsizetype>{row.field});
        EXPECT_TRUE(shownAtPrompt.isEmpty()) << shownAtPrompt.join('\n').toStdString();
        EXPECT_NE(stateAtPrompt, int(ConfigurationState::Idle));
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    }
}

// The key password's field takes what the service told of its reader just before the question
// (her agent a container's, openvpn's own load of one 254 bytes), whatever the window reads in
// the file: the one decision. None told, or no bound, leaves one word of openvpn's.
TEST_F(Questions, TheKeyPasswordsFieldTakesTheBoundOfItsReaderToldJustBefore)
{
    const struct {
        const char* what;
        QStringList told;
        qsizetype field;
    } rows[] = {
        {"none told", {}, 256},
        {"her agent's", {"16384"}, 16384},
        {"openvpn's own load of a container", {"254"}, 254},
        {"past her agent's", {"16385"}, 256},
    };
    config(QStringLiteral("office.ovpn"), {"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release", "serve"});
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    prompts->onContainer = [](ContainerChoice&) { return false; }; // cancelled: the attempt ends
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        prompts->requests.clear();
        QFile::remove(configDir() + QStringLiteral("/commands.log"));
        c->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return commands().contains(QStringLiteral("hold release")); }));
        if (!row.told.isEmpty())
            emit controller->reported(c->id, QString::fromLatin1(reports::kAnswerBytes), row.told);
        emit controller->needPassword(c->id, QString());
        ASSERT_TRUE(waitUntil([&] { return !prompts->requests.isEmpty(); }));
        EXPECT_EQ(prompts->requests.front().secretBytes, row.field);
        ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    }
}

TEST_F(Questions, TwoConnectionsAskingAtOnceAreAskedOneAfterTheOther)
{
    const QStringList script = connectingScript(
        {"send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"pw\""});
    config(QStringLiteral("office.ovpn"), script);
    config(QStringLiteral("home.ovpn"), script);
    int depth = 0, deepest = 0;
    prompts->onContainer = [&](ContainerChoice& choice) {
        deepest = std::max(deepest, ++depth);
        QTest::qWait(300); // both questions have arrived by now
        choice.password = QStringLiteral("pw");
        --depth;
        return true;
    };
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    for (const char* name : {"office", "home"}) {
        const ConfigurationStatePtr c = byName(QString::fromLatin1(name));
        ASSERT_TRUE(c);
        ASSERT_TRUE(w.connectConfiguration(c->id, c->nativePath()));
    }
    ASSERT_TRUE(waitUntil([&] {
        return byName(QStringLiteral("office"))->state == ConfigurationState::Connected &&
               byName(QStringLiteral("home"))->state == ConfigurationState::Connected;
    }));
    EXPECT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(deepest, 1) << "a prompt opened while another was open";
    QStringList names;
    for (const ContainerChoice& r : prompts->requests)
        names << r.connectionName;
    names.sort();
    EXPECT_EQ(names, (QStringList{"home", "office"}));
}

// The real dialogs: the service goes away while one is open on the screen; the window closes
// it, tells why and sends nothing.
class RecordingDialogPrompts : public DialogWindowPrompts {
public:
    void message(QWidget*, Kind kind, const QString&, const QString& text) override
    {
        shown << QString::fromLatin1(kind == Kind::Error ? "error|" : kind == Kind::Warning ? "warning|" : "info|") + text;
    }
    QStringList shown;
};

class RealDialogs : public Questions, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealDialogs, OpenWhenTheServiceGoesAwayAreClosed)
{
    auto dialogs = std::make_shared<RecordingDialogPrompts>();
    config(QStringLiteral("office.ovpn"), asking(QString::fromLatin1(GetParam())));
    MainWindow& w = makeWindow();
    w.setPrompts(dialogs);
    ASSERT_TRUE(w.startupChecks());
    QString opened;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* modal = QApplication::activeModalWidget(); modal && opened.isEmpty()) {
            opened = QString::fromLatin1(modal->metaObject()->className());
            server->closeAll();
        }
    });
    watch.start();
    byName(QStringLiteral("office"))->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return dialogs->shown.contains(kLost); })) << dialogs->shown.join('\n').toStdString();
    watch.stop();
    EXPECT_FALSE(opened.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << opened.toStdString();
    const QString sent = commands().join('\n');
    EXPECT_FALSE(sent.contains(QLatin1String("needok")));
    EXPECT_FALSE(sent.contains(QLatin1String("needstr")));
    EXPECT_FALSE(sent.contains(QLatin1String("bluefinch")));
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, RealDialogs,
    ::testing::Values("send >PASSWORD:w Need 'Private Key' password",
                      "send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token",
                      "send >NEED-STR:w Need 'otp-request' string MSG:Type the code",
                      "send >PASSWORD:w Need 'Auth' username/password SC:1,Enter code"));
