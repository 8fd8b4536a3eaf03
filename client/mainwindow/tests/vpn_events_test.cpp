// openvpn 2.6's lines (as the service's VPN program passes them on) and the service's own
// reports, each ending in the client's state and a message in the user's language: the
// Ukrainian translation is loaded, and every expected text must differ from its English source.
#include "window_fixture.h"

#include "openvpn_evidence.h"
#include "service_reports.h"
#include "option_classes.h"
#include "vpnmessages.h"

#include <QDir>
#include <QRegularExpression>
#include <QProcess>
#include <QTemporaryDir>
#include <QTranslator>

#include <algorithm>
#include <cctype>
#include <unistd.h>

using namespace windowtest;

namespace {

// One row of the table below. The test turns it into a script for the VPN program, clicks the
// connect button, waits for a single prompt put together from kind, context, source and argument,
// and then for the row's state. Lines that begin with "send" go to the client, and lines that
// begin with "expect" name a command the client has to give before the script goes on.
struct EventCase {
    // Becomes the end of the test's name once each character that is no letter or digit is turned
    // into an underscore. Two names that differ only in such characters, say "a b" and "a-b",
    // would give the same test name, which GoogleTest refuses.
    const char* name;
    QStringList lines;  // sent by the VPN program after the hold is released
    // Idle for the rows whose attempt ends. The route error is the one row that stays Connected:
    // the tunnel is up, and the trouble is told as a warning.
    int state;          // the row's state at the end
    const char* kind;   // "error", "warning" or "question"
    // The recorded prompts carry this word before a bar, as in "error|text". It also decides the
    // wrapping: an error is expected inside "Connection "office": ...", unless its context is
    // ConnectionPrompts, while a warning or a question is expected bare.
    const char* context;
    // Looked up with the context when the test runs, so it has to match the client's source text
    // letter for letter. If the client's wording changes and this one does not, the catalogue
    // holds no entry for it and the row stops at "no translation".
    const char* source; // the English text; %1 is `argument`
    // Put in place of %1 after the translation, already decoded: the line carries work%20card and
    // the row expects "work card". Null means that the text has no place marker.
    const char* argument;
    // Compared with the list of commands the VPN program received. Only the cancelled token
    // insertion sets it; for the other rows the message and the state are enough.
    const char* reply = nullptr; // a command the client must have sent
};

// Two rows may send the same line. "request container" and "request container offer" both send the
// fatal line about an unusable certificate and check two prompts of the same attempt, first the
// error and then the question that offers to put the certificate in. That works because the test
// looks for its prompt among all those shown and does not ask for it to be the only one.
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
    {"id request", {"send >NEED-STR:w Need 'pkcs11-id-request' string MSG:Please specify PKCS#11 id to use"},
     ConfigurationState::Idle, "error", "ConnectionPrompts",
     "The connection \"%1\" asks which key of the token to use; choose the key with \"Select key\" and connect again.",
     "office"},
    // As openvpn 2.6.14 with SoftHSM2, run with the service's options, answers a cancelled
    // insertion of an absent token: it holds to ask again, and the service ends the attempt.
    {"token absent", {"send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert my orvane token",
                      "expect needok token-insertion-request cancel",
                      "send >LOG:w 1797556935,W,PKCS#11: Unable get x509 certificate object",
                      // openvpn's syntax refuses "\\x" in quotes: the line is a comment to the client.
                      "#fake send >LOG:w 1797556935,W,Cannot load certificate \"SoftHSM\\x20project/SoftHSM\\x20v2/"
                      "3afdf12e0ffdf14e/my\\x20orvane/01\" using PKCS#11 interface",
                      "send >STATE:w 1797556935,RECONNECTING,private-key-password-failure,,,,,",
                      "send >HOLD:w Waiting for hold release:1"},
     ConfigurationState::Idle, "error", "MainWindow",
     "The connection was stopped: the insertion of its token was cancelled", nullptr,
     "needok token-insertion-request cancel"},
    // The same end without a cancelled insertion: a refused PIN.
    {"key refused", {"send >FATAL:w Error: private key password verification failed"},
     ConfigurationState::Idle, "error", "VpnMessages",
     "The private key of the configuration cannot be used: its password or PIN was refused, or its token was not "
     "inserted",
     nullptr},
    {"token module not loaded",
     {"send >FATAL:w PKCS#11: Cannot add provider '/usr/lib/x86_64-linux-gnu/nothere.so' 5-'CKR_GENERAL_ERROR'"},
     ConfigurationState::Idle, "error", "VpnMessages", "The token's module %1 cannot be loaded by the VPN program",
     "/usr/lib/x86_64-linux-gnu/nothere.so"},
    {"certificate not on the token", {"send >FATAL:w Cannot load certificate"}, ConfigurationState::Idle, "error",
     "VpnMessages", "The certificate of the configuration cannot be loaded", nullptr},
    // The VPN program's reasons for a key on a token, as its token agent sends them.
    {"token without a container",
     {"send >FATAL:w TOKEN_REASON no-container work%20card: the token \"work card\" holds no key container"},
     ConfigurationState::Idle, "error", "VpnMessages", "The token \"%1\" holds no key container", "work card"},
    {"two tokens with a container",
     {"send >FATAL:w TOKEN_REASON several-containers a b: the tokens \"a\", \"b\" each hold a key container: keep it "
      "on one of them only"},
     ConfigurationState::Idle, "error", "VpnMessages",
     "Several of your tokens hold a key container (%1): keep it on one of them only", "a, b"},
    // openvpn 2.6.14 refusing the server's certificate by her own revocation list: the attempt
    // ends, told by her list, not by the server's certificate.
    {"her revocation list expired",
     {"send >LOG:w 1798693088,,TLS: Initial packet from [AF_INET]127.0.0.1:41235, sid=8e1f3f5c 5a7a1d3e",
      "send >LOG:w 1798693088,N,VERIFY ERROR: depth=0, error=CRL has expired: CN=server, serial=4096",
      "send >LOG:w 1798693088,N,TLS Error: TLS handshake failed",
      "send >STATE:w 1798693088,RECONNECTING,tls-error,,,,,"},
     ConfigurationState::Idle, "error", "VpnMessages",
     "The certificate revocation list (crl-verify) of the configuration has expired; a newer list is needed from its "
     "CA",
     nullptr},
    {"an unknown line", {"send >FATAL:w Something only a newer openvpn says"}, ConfigurationState::Idle, "error",
     "VpnMessages", "The VPN program stopped on an error (it says: %1)", "Something only a newer openvpn says"},
};

} // namespace

// Adds the Ukrainian catalogue to the window fixture and a row of the table as parameter. The
// service's own tests further down share the catalogue through a derived class.
class VpnEvents : public WindowFixture, public ::testing::WithParamInterface<EventCase> {
protected:
    // The fixture is set up first, then the catalogue goes in, before a test makes its window.
    // Loading is asserted because without a catalogue translate() gives the English source back,
    // and each comparison with a translated text would fail for a reason hard to see.
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(translator.load(QStringLiteral(ORVANEVPN_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    // Undone in the reverse order. A translator is installed for the whole application, so one
    // left behind would break the later tests of this program that compare with English texts,
    // such as ServiceReports.EveryKindIsWorded.
    void TearDown() override
    {
        QCoreApplication::removeTranslator(&translator);
        WindowFixture::TearDown();
    }
    QTranslator translator;
};

// A name of its own for the tests without a parameter: GoogleTest does not let TEST_P and TEST_F
// share one suite. These tests inherit the parameter interface but have no row, so they must not
// call GetParam().
class VpnEventsOfTheService : public VpnEvents {};

TEST_P(VpnEvents, EndInTheirStateWithATranslatedMessage)
{
    const EventCase& e = GetParam();
    const QString source = QString::fromUtf8(e.source);
    // translate() returns its source when the catalogue has no entry, so equal texts mean that
    // nothing was translated. The comparison is made before the argument goes in, while both are
    // still bare templates.
    QString expected = QCoreApplication::translate(e.context, e.source);
    ASSERT_NE(expected, source) << "no translation";
    if (e.argument)
        expected = expected.arg(QString::fromUtf8(e.argument));
    // The end of an attempt names its connection (the prompts' own texts name it themselves).
    if (QByteArray(e.kind) == "error" && QByteArray(e.context) != "ConnectionPrompts")
        expected = QCoreApplication::translate("MainWindow", "Connection \"%1\": %2").arg(QStringLiteral("office"), expected);
    // For the row "auth the client cannot answer" this is "error|", then the Ukrainian form of
    // 'Connection "office": ...' with the translated reason inside, and "Auth" inside that.
    const QString shown = QString::fromLatin1(e.kind) + QLatin1Char('|') + expected;

    // Questions are answered no, so the offer to put a certificate in is recorded and goes no
    // further. The confirmation is refused too, which is what makes the client answer the token's
    // insertion request with "cancel", the command that row waits for.
    prompts->yes = false;
    prompts->onConfirmation = [](const QString&) { return false; };
    // The start shared by all rows: the VPN program listens, accepts the client, reports that it
    // is on hold and waits for the release. The row's own lines follow only after that, as openvpn
    // holds back until its management client lets it go on.
    QStringList script{"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release"};
    script << e.lines << "serve";
    // Written before the window is made, so that the window finds it and byName() can return it.
    // The name "office" is also the one expected in the wrapped error texts.
    config(QStringLiteral("office.ovpn"), script);
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    // Waits for the prompt and asks only that it is among those shown, since one attempt can show
    // several. On failure the whole list is printed, which tells a wrong wording from a prompt
    // that did not come.
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(shown); })) << prompts->shown.join('\n').toStdString();
    // Waited for on its own: the message and the change of state need not come in the same turn of
    // the event loop.
    EXPECT_TRUE(waitUntil([&] { return c->state == e.state; }));
    if (e.reply) {
        EXPECT_TRUE(commands().contains(QString::fromLatin1(e.reply)));
    }
}

// Runs the test above once for each row. GoogleTest takes only letters, digits and underscores in
// a parameter's name, so "token absent" becomes "token_absent" and can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(RealLines, VpnEvents, ::testing::ValuesIn(kEvents), [](const auto& info) {
    std::string name;
    // The cast matters: isalnum() is undefined for a negative value, which a plain char holding a
    // byte above 0x7F can be.
    for (const char ch : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

// openvpn's refusals before it connects, each made by Debian's openvpn itself from a file that
// lacks what it needs: worded, whether the line keeps openvpn's "Options error: " or the service
// passed it on without it.
TEST(OpenvpnRefusals, AreWordedFromOpenvpnsOwnLines)
{
    const QString openvpn = QStringLiteral("/usr/sbin/openvpn");
    // The lines are compared as the installed program prints them. Without it there is nothing to
    // compare, so the test is skipped and does not fail.
    if (!QFile::exists(openvpn))
        GTEST_SKIP() << "openvpn is not installed";
    // The first rows climb step by step: each file adds what the one before lacked, so openvpn
    // stops at the next thing in turn, first the device, then the server, the CA, the certificate
    // and the key. The last three use an option or a block openvpn will not take as it is written.
    const struct {
        const char* text;
        const char* worded;
    } cases[] = {
        {"", "The configuration names no network device (dev): the VPN program cannot start without one"},
        {"# only a comment\n", "The configuration names no network device (dev): the VPN program cannot start without one"},
        {"dev null\ntls-client\nca c.pem\nnobind\n", "The configuration names no VPN server (remote)"},
        {"dev null\ntls-client\nremote a\n", "The configuration names no certificate chain (ca) to check the VPN server by"},
        {"dev null\ntls-client\nremote a\nca c.pem\n",
         "The configuration names no certificate (cert) and no key container (pkcs12)"},
        {"dev null\ntls-client\nremote a\nca c.pem\ncert c.pem\n",
         "The configuration names no private key (key) and no key container (pkcs12)"},
        {"dev null\nremote a\nblock-outside-dns\n",
         "The VPN program does not know the option block-outside-dns, or it has too many or too few arguments"},
        {"dev null\nremote a 1194 udp extra words\n",
         "The VPN program does not know the option remote, or it has too many or too few arguments"},
        {"dev null\n<connection>\nremote a\nca c.pem\n</connection>\n",
         "The option ca cannot be used inside a connection block (<connection>)"},
    };
    QTemporaryDir dir;
    // An empty file is enough. It only has to exist, so that openvpn complains about the option
    // that is not there and not about a file it cannot find.
    writeFile(dir.filePath(QStringLiteral("c.pem")), "");
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        writeFile(dir.filePath(QStringLiteral("t.ovpn")), k.text);
        QProcess p;
        // The configurations name c.pem without a folder, and openvpn itself is given t.ovpn the
        // same way. Both are found because the process runs inside the temporary folder.
        p.setWorkingDirectory(dir.path());
        // One stream to read, whichever of the two outputs openvpn writes its error to.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(openvpn, {"--config", "t.ovpn"});
        // None of these files lets openvpn start, so it has to exit by itself. One that began to
        // run would use up the 20 seconds and fail here.
        ASSERT_TRUE(p.waitForFinished(20000));
        QString line;
        // Goes through all lines and keeps the last one with the prefix, so a banner or a hint
        // around it does no harm. If no line has it, the assertion below stops the test before an
        // empty text is worded.
        for (const QString& l : QString::fromUtf8(p.readAll()).split(QLatin1Char('\n')))
            if (l.startsWith(QLatin1String("Options error: ")))
                line = l;
        ASSERT_FALSE(line.isEmpty());
        EXPECT_EQ(VpnMessages::worded(line), QString::fromUtf8(k.worded)) << line.toStdString();
        // The prefix "Options error: " is 15 characters long, so mid(15) is the same refusal as
        // the service passes it on without the prefix. Both forms have to give the same words.
        EXPECT_EQ(VpnMessages::worded(line.mid(15)), QString::fromUtf8(k.worded)) << line.toStdString();
    }
    // An empty answer is how optionsRefusal() says that a line is none of these refusals.
    EXPECT_TRUE(VpnMessages::optionsRefusal(QStringLiteral("Something only a newer openvpn says")).isEmpty());
}

// The service refuses a configuration before openvpn runs: it sends the refusal's kind and
// parameters, and the client words it (here the real service finds the configuration in a
// folder anyone may write).
TEST_F(VpnEventsOfTheService, ARefusalIsToldInTheUsersLanguage)
{
    // config() returns the full path of the file it writes. The refusal names that path, so it is
    // kept for the expected text below.
    const QString path = config(QStringLiteral("office.ovpn"), silentScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    // The folder becomes writable for others (owner and others read, write and enter, mode 0707)
    // after the start-up checks and before the click. At that point the window already has its
    // configuration, and the service is the one that meets the open folder when it is asked to
    // connect.
    ASSERT_TRUE(QFile::setPermissions(configDir(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                                       QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    c->connectButton->click();
    const char* source = "The service refused the configuration: %1 is not in a folder only root may write";
    const QString expected = QCoreApplication::translate("VpnMessages", source);
    // If the catalogue had no entry, the expected text would be the English one and the test would
    // say nothing about the translation.
    ASSERT_NE(expected, QString::fromLatin1(source));
    // Two steps on purpose. The path goes into the refusal first; then the name and the finished
    // refusal go in with one arg() call of two values, which replaces both markers at once and
    // does not look for markers inside the inserted texts.
    const QString named = QCoreApplication::translate("MainWindow", "Connection \"%1\": %2").arg(QStringLiteral("office"), expected.arg(path));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(QStringLiteral("error|") + named); }))
        << prompts->shown.join('\n').toStdString();
    // The refusal ends the attempt, so the row must be back at Idle and ready for another try.
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
}

// A kind the client does not know (a newer service's) leaves the fatalError's text, marked.
TEST_F(VpnEventsOfTheService, AnUnknownKindShowsTheServicesText)
{
    config(QStringLiteral("office.ovpn"), silentScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    // The controller's signals are emitted by hand, since the real service does not send this
    // kind. The report comes first and the fatal error second, both under the connection's own id,
    // so that the window can put them together.
    emit controller->reported(c->id, QStringLiteral("refused-something-new"), {QStringLiteral("x")});
    emit controller->fatalError(c->id, QStringLiteral("Configuration refused: x"));
    // As the kind has no words here, the text of fatalError is shown. It goes into the sentence
    // used for an unknown line of openvpn, so the user can see whose words the English ones are.
    const QString expected = QCoreApplication::translate("VpnMessages", "The VPN program stopped on an error (it says: %1)")
                                 .arg(QStringLiteral("Configuration refused: x"));
    const QString named = QCoreApplication::translate("MainWindow", "Connection \"%1\": %2").arg(QStringLiteral("office"), expected);
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(QStringLiteral("error|") + named); }))
        << prompts->shown.join('\n').toStdString();
}

// A connection log on a full disk (a small tmpfs over the logs folder): the real controller
// tells it as a notice, the window shows it in the user's language with its cause, and the
// tunnel is neither stopped nor shown as ended. A service of an earlier version told it as an
// error with a plain text: that too is a notice now.
TEST_F(VpnEventsOfTheService, ALogTheDiskRefusesIsANoticeAndTheTunnelStays)
{
    // Mounting needs root. The real disk is not filled: a file system of its own can be filled to
    // the last byte without touching anything else.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";
    // 64 KiB mounted over the logs folder, readable and writable for its owner alone. A failed
    // mount, as in a container that does not allow it, skips the test.
    if (QProcess::execute(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs", logsDir()}) != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here";
    // Unmounts when the test body is left, also when an assertion returns early. The -l matters:
    // the window and the service live until the fixture is torn down, which comes later, and may
    // still hold the log open. A plain umount would then find the file system busy.
    struct Unmount {
        QString at;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {"-l", at}); }
    } unmount{logsDir()};
    {
        QFile filler(logsDir() + QStringLiteral("/filler"));
        // Unbuffered, so each write reaches the file system and its refusal is seen at once. With
        // a buffer the writes would seem to succeed and the disk might still have room when the
        // loop ends.
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        // Blocks of 4096 bytes go in until one is not taken whole. A file system of 64 KiB has
        // room for 16 at most, so the loop is short. The braces around it close the file before
        // the connection starts; the data stays and keeps the disk full.
        while (filler.write(block) == block.size()) {
        }
    }
    config(QStringLiteral("office.ovpn"), connectingScript());
    MainWindow& w = makeWindow();
    ASSERT_TRUE(w.startupChecks());
    const ConfigurationStatePtr c = byName(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    // The first half of the promise: the tunnel comes up although its log has no room.
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    // The log exists, although the disk has no room for its lines. Its name is read from the
    // folder, because the notice gives the full path and the name begins with "office" but is not
    // known beforehand.
    const QStringList logs = QDir(logsDir()).entryList({QStringLiteral("office*.log")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    const char* source = "The connection log %1 cannot be written: %2. The connection goes on, but its log misses lines";
    const QString text = QCoreApplication::translate("VpnMessages", source);
    // The cause is a text of its own in the catalogue and goes in as the second argument. It is
    // checked separately, since a translated sentence with an English cause inside would still
    // differ from its source.
    const QString noSpace = QCoreApplication::translate("VpnMessages", "no space is left on the disk");
    ASSERT_NE(text, QString::fromLatin1(source));
    ASSERT_NE(noSpace, QStringLiteral("no space is left on the disk"));
    // Expected as a warning and without the connection's name around it: only the end of an
    // attempt is worded as 'Connection "office": ...', and this attempt goes on.
    const QString told = QStringLiteral("warning|") + text.arg(QDir(logsDir()).filePath(logs[0]), noSpace);
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(told); })) << prompts->shown.join('\n').toStdString();

    // The earlier form is a plain text in the error signal. The client has to take the path out of
    // it and turn the error into the same notice. No cause comes with it, so the general words
    // "the disk refused it" fill that place.
    emit controller->error(c->id, QStringLiteral("Cannot write to log file /home/u/office.log"));
    const QString earlier = QStringLiteral("warning|") +
                            text.arg(QStringLiteral("/home/u/office.log"),
                                     QCoreApplication::translate("VpnMessages", "the disk refused it"));
    EXPECT_TRUE(waitUntil([&] { return prompts->shown.contains(earlier); })) << prompts->shown.join('\n').toStdString();

    // A wait that has to run out: for 500 ms no command to stop openvpn may arrive. Looking only
    // once could pass before a late command had come.
    EXPECT_FALSE(waitUntil([&] { return commands().contains(QStringLiteral("signal SIGTERM")); }, 500));
    EXPECT_EQ(c->state, ConfigurationState::Connected);
    // Neither of the two notices may also have been shown as an error. An empty list is compared,
    // so a failure prints the prompt that was too much.
    EXPECT_EQ(prompts->shown.filter(QStringLiteral("error|")), QStringList());
}

// Every kind the service sends is worded, with its parameters in their places.
TEST(ServiceReports, EveryKindIsWorded)
{
    using namespace reports;
    // Each row is a kind, its parameters in the order the service sends them, and the whole
    // English sentence. No translator is installed in this test, so the sources themselves are
    // compared, and a parameter put in the wrong place shows up as a wrong sentence.
    const struct {
        const char* kind;
        QStringList args;
        // An empty text means that the client is to show nothing for this report. That holds for
        // kContainerFile, and for a kFileNotLoaded that comes with only two of its parameters.
        const char* expected;
    } rows[] = {
        {kCredentialsUnsupported, {"Auth"}, "The VPN server asks for credentials this client cannot supply (Auth)"},
        {kRefusedOption, {"up"}, "The service refused the configuration: option up is not allowed"},
        {kRefusedArguments, {"remote"}, "The service refused the configuration: option remote has the wrong number of arguments"},
        {kRefusedTooLong, {"remote"}, "The service refused the configuration: option remote is too long"},
        {kRefusedInline, {"ca"}, "The service refused the configuration: the contents of ca cannot be put inline"},
        {kRefusedNestedBlock, {"connection"}, "The service refused the configuration: a connection block inside another connection block"},
        {kRefusedOpenBlock, {"ca"}, "The service refused the configuration: the block <ca> is not closed"},
        {kRefusedLine, {"7"}, "The service refused the configuration: line 7 cannot be read (too long, open quotes or control characters)"},
        {kRefusedFile, {"ca", "/x is larger than 4 MiB"}, "The service refused the configuration: the file of ca cannot be used (/x is larger than 4 MiB)"},
        {kRefusedNotText, {"ca", "/x"}, "The service refused the configuration: /x, named by ca, is not a text file"},
        {kRefusedFileCause, {"tls-crypt", "ta.key", "missing"},
         "The service refused the configuration: ta.key, named by tls-crypt, does not exist"},
        {kRefusedFileCause, {"ca", "%1.crt", "too-large", "4"},
         "The service refused the configuration: %1.crt, named by ca, is larger than 4 MiB"},
        {kRefusedFileCause, {"ca", "ca.crt", "a cause of a later service"},
         "The service refused the configuration: ca.crt, named by ca, cannot be read"},
        {kRefusedProtocol, {"proto", "tcp-server"}, "The service refused the configuration: tcp-server in proto is not a client protocol"},
        {kRefusedAdapter, {"tap3"}, "The service refused the configuration: the network adapter tap3 belongs to another user"},
        {kRefusedDeviceName, {"tun\xef\xbf\xbd"}, "The service refused the configuration: the network device name tun\xef\xbf\xbd is not UTF-8 text"},
        {kRefusedInlineSize, {"ca", "512"}, "The service refused the configuration: the contents of ca are too large for openvpn, which reads less than 512 KiB inline"},
        {kRefusedModule, {"/opt/x.so", "/usr/lib"}, "The service refused the configuration: /opt/x.so is not one of the system's PKCS#11 modules under /usr/lib"},
        {kRefusedCredentialsFile, {"http-proxy"}, "The service refused the configuration: http-proxy may not read credentials from a file"},
        {kRefusedKeyDirection, {"tls-auth"}, "The service refused the configuration: the key direction of tls-auth must be 0 or 1"},
        {kRefusedNulByte, {}, "The service refused the configuration: the file holds a NUL byte"},
        {kRefusedPath, {"/x"}, "The service refused the configuration: /x is not a regular file reached without symbolic links"},
        {kRefusedRootFolder, {"/x"}, "The service refused the configuration: /x is not in a folder only root may write"},
        {kRefusedUnreadable, {"/x cannot be read"}, "The service refused the configuration: it cannot be read (/x cannot be read)"},
        {kRefusedInConnection, {"ca"}, "The service refused the configuration: option ca cannot be used inside a <connection> block"},
        {kRefusedNoRemote, {}, "The service refused the configuration: a <connection> block has no remote option"},
        {kRefusedForbidden, {"up", "runs"}, "The service refused the configuration: option up would run a program as root"},
        {kRefusedForbidden, {"x", "later"}, "The service refused the configuration: option x is not allowed (later)"},
        {kRefusedUnknown, {"block-outside-dns"},
         "The service refused the configuration: block-outside-dns is not an option openvpn 2.6 knows"},
        {kRefusedValue, {"tls-crypt-v2", "x"}, "The service refused the configuration: openvpn does not take x in option tls-crypt-v2"},
        {kRefusedGenericConfig, {},
         "The service refused the configuration: it says it is a generic configuration that cannot be used as it stands "
         "(setenv GENERIC_CONFIG)"},
        {kLeftOut, {"tun-ipv6", "ignored"}, "tun-ipv6: openvpn ignores it"},
        {kLeftOut, {"mute", "moot"}, "mute: the service does this itself"},
        {kLeftOut, {"user", "rights"}, "user: left out: openvpn runs as root with the service's rights"},
        {kLeftOut, {"nice", "priority"}, "nice: left out: openvpn runs at the service's priority (nice 0 as installed)"},
        {kLeftOut, {"mlock", "memory"}, "mlock: left out: openvpn's memory is not locked and may be swapped out"},
        {kLeftOut, {"setenv PATH", "environment"},
         "setenv PATH: a variable for the programs openvpn runs; the service passes on only those openvpn uses itself"},
        {kRefusedVariableName, {""},
         "The service refused the configuration: openvpn stops on the variable name \"\" of setenv, which needs two "
         "characters or more"},
        {kConfigurationNotWritten, {}, "The service could not prepare the configuration for the VPN program"},
        {kManagementSocketFailed, {}, "The service could not prepare the link to the VPN program"},
        {kManagementSocketTaken, {}, "Another program took the link to the VPN program; the connection was stopped"},
        {kProgramEnded, {"1"}, "The VPN program ended without saying why (exit code 1); see the connection log"},
        {kProgramCrashed, {}, "The VPN program crashed; see the connection log"},
        {kNoRoom, {}, "The connection was not started: the machine has no room for another process now. Connect again later"},
        {kRefusedFileCause, {"ca", "ca.crt", "no-room"},
         "ca.crt, named by ca, was not read: the machine has no room for another process now. Connect again later"},
        {kLogRefused, {"/x.log", "EPERM"},
         "The connection log /x.log cannot be opened: it is not a file in a folder of your own. The connection was not "
         "started"},
        {kLogNotWritten, {"/x.log", "ENOSPC"},
         "The connection log /x.log cannot be written: no space is left on the disk. The connection goes on, but its "
         "log misses lines"},
        {kLogNotWritten, {"/x.log", "EDQUOT"},
         "The connection log /x.log cannot be written: the disk quota is used up. The connection goes on, but its log "
         "misses lines"},
        {kReadQuota, {"/x.log", "240"},
         "/x.log cannot be read now: your files were read 240 times in the last minute. The connection was not started"},
        {kPinUnasked, {"Alice  key\ttoken"},
         "A PIN was given for the token \"Alice  key\ttoken\", which no open question asks for: it was not sent, and "
         "the connection was stopped"},
        {kLogNotWritten, {"/x.log", "EXDEV"},
         "The connection log /x.log cannot be written: system error EXDEV. The connection goes on, but its log misses "
         "lines"},
        // What openvpn cannot load, by her option, file and line; openvpn's line stays out, and
        // what a later service adds is ignored.
        {kFileNotLoaded, {"extra-certs", "more.pem", "6", "Error reading extra certificate"},
         "more.pem, named by extra-certs, holds no certificate openvpn can load (line 6)"},
        {kFileNotLoaded, {"ca", "", "5", "Cannot load CA certificate file [[INLINE]] (no entries were read)", "later"},
         "The <ca> block holds no certificate openvpn can load (line 5)"},
        {kFileNotLoaded, {"key", "%1.key", "7", "Cannot load private key file"},
         "%1.key, named by key, holds no private key openvpn can load (line 7)"},
        {kFileNotLoaded, {"tls-crypt", "", "0", "Insufficient key material"}, "The <tls-crypt> block holds no OpenVPN static key"},
        {kFileNotLoaded, {"pkcs12", "k.p12", "4", "Error reading PKCS#12 file"},
         "k.p12, named by pkcs12, is no key container openvpn can load (line 4)"},
        {kFileNotLoaded, {"tls-crypt-v2", "v2.key", "9", "ERROR: invalid tls-crypt-v2 client key format"},
         "v2.key, named by tls-crypt-v2, holds no tls-crypt-v2 client key openvpn can load (line 9)"},
        {kFileNotLoaded, {"dh", "dh.pem", "9", "x"}, "dh.pem, named by dh, holds nothing openvpn can load (line 9)"},
        {kFileNotLoaded, {"ca", "ca.crt"}, ""},
        {kFileNotLoaded, {"key", "client.key", "7", "Private key does not match the certificate"},
         "The private key in client.key, named by key, does not belong to the certificate (line 7)"},
        {kFileNotLoaded, {"tls-crypt", "b.key", "14", "Key #1 in '[[INLINE]]' is bad.  Try making a new key with --genkey."},
         "b.key, named by tls-crypt, holds a static key openvpn refuses: one of its cipher keys is all zeros (\"openvpn "
         "--genkey secret\" makes a new one) (line 14)"},
        // What openvpn would stop on in her file or block, found before it runs.
        {kRefusedFileContent, {"tls-auth", "ta.key", "static-key-cut"},
         "The service refused the configuration: the OpenVPN static key in ta.key, named by tls-auth, is cut short (its "
         "last line, \"-----END OpenVPN Static key V1-----\", is missing)"},
        {kRefusedFileContent, {"tls-crypt", "", "static-key-not-hex", "4"},
         "The service refused the configuration: the OpenVPN static key in the <tls-crypt> block holds a character that "
         "is no hex digit on line 4 of the block"},
        {kRefusedFileContent, {"key", "client.key", "key-of-other-certificate", "client.crt", "6"},
         "The service refused the configuration: the private key in client.key, named by key, does not belong to the "
         "certificate in client.crt on line 6"},
        {kRefusedFileContent, {"ca", "ca.crt", "wrong-kind", "private-key"},
         "The service refused the configuration: ca.crt, named by ca, holds a private key, not what ca takes"},
        {kRefusedFileContent, {"auth-user-pass", "up.txt", "user-name-none"},
         "The service refused the configuration: the first line of up.txt, named by auth-user-pass, holds no user name "
         "(openvpn reads the user name from the first line and the password from the second)"},
        {kRefusedFileContent, {"auth-user-pass", "", "password-long", "4095"},
         "The service refused the configuration: the password on the second line of the <auth-user-pass> block is "
         "longer than the 4095 bytes openvpn reads, which would send only a part of it"},
        {kRefusedFileContent, {"ca", "ca.crt", "a cause of a later service"},
         "The service refused the configuration: ca.crt, named by ca, cannot be loaded by openvpn (a cause of a later service)"},
        // Only the cause that follows names it.
        {kContainerFile, {"pkcs12", "k.p12", "4"}, ""},
    };
    // Calls reported() with nothing but the kind and its parameters, so no window and no service
    // are needed to check the wording. The kind is printed with a failure, as many sentences begin
    // alike.
    for (const auto& row : rows)
        EXPECT_EQ(VpnMessages::reported(QString::fromLatin1(row.kind), row.args), QString::fromUtf8(row.expected)) << row.kind;
    // Every cause the service's table refuses an option for has its own words.
    for (const ovpnsyntax::OptionRule& r : ovpnsyntax::optionRules()) {
        // Options of the other classes are not refused with kRefusedForbidden, so they need no
        // words for a cause.
        if (r.kind != ovpnsyntax::OptionClass::Refuse)
            continue;
        // The rule's name is handed over with its length, not as a C string, so nothing relies on
        // a closing zero byte after it.
        const QString worded = VpnMessages::reported(QString::fromLatin1(kRefusedForbidden),
                                                     {QString::fromLatin1(r.name.data(), qsizetype(r.name.size())),
                                                      QString::fromLatin1(ovpnsyntax::causeName(r.cause))});
        // For a cause the client does not know the sentence falls back to "option x is not allowed
        // (later)", as the row with "later" above shows. Finding "is not allowed (" here therefore
        // means that a cause was added to the service's table without words in the client. An
        // empty text would mean that the report was not understood at all.
        EXPECT_FALSE(worded.isEmpty() || worded.contains(QLatin1String("is not allowed ("))) << r.name;
    }
    // A parameter holding a place marker is not worded again; a wrong count is not worded.
    EXPECT_EQ(VpnMessages::reported(QString::fromLatin1(kRefusedProtocol), {"%2", "x"}),
              QStringLiteral("The service refused the configuration: x in %2 is not a client protocol"));
    // kRefusedOption needs one parameter and gets none. The answer is empty, so a caller is not
    // handed a sentence with a bare %1 in it.
    EXPECT_TRUE(VpnMessages::reported(QString::fromLatin1(kRefusedOption), {}).isEmpty());
    // The line of her file follows the refusal; an unreadable line is named by its number alone.
    EXPECT_EQ(VpnMessages::reportedOnLine(QString::fromLatin1(kRefusedOption), {"up"}, 6),
              QStringLiteral("The service refused the configuration: option up is not allowed (line 6)"));
    EXPECT_EQ(VpnMessages::reportedOnLine(QString::fromLatin1(kRefusedOption), {"up"}, 0),
              QStringLiteral("The service refused the configuration: option up is not allowed"));
    EXPECT_EQ(VpnMessages::reportedOnLine(QString::fromLatin1(kRefusedLine), {"7"}, 7),
              QStringLiteral("The service refused the configuration: line 7 cannot be read (too long, open quotes or "
                             "control characters)"));
}

// A setting the server pushed that openvpn refused is the server's, in her language: openvpn's
// words come once, as the detail, and the option they name is named; DNS settings are what
// "Use DNS" could not apply.
TEST(ServiceReports, ASettingOfTheServersOpenvpnRefusedIsToldAsTheServers)
{
    using namespace reports;
    // Puts the Ukrainian texts in place for this test. Whether they were found is asserted first,
    // because with English texts the search for Latin letters below would fail in each turn.
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    // What openvpn said of the setting. It has Latin letters and the word dns in it, which is why
    // it is cut out before the rest of the sentence is examined.
    const QString words = QStringLiteral("--dns server: invalid priority value '-1'");
    // Two kinds with three options each, six sentences in all. The empty option is the case where
    // openvpn's words do not tell which setting was meant; the sentence must then do without a
    // name.
    for (const char* kind : {kPushedRefused, kPushedRefusedEnd})
        for (const QString& option : {QStringLiteral("dns"), QStringLiteral("route"), QString()}) {
            const QString text = VpnMessages::reported(QString::fromLatin1(kind), {option, words});
            SCOPED_TRACE(text.toStdString());
            // Exactly once: with none the user would not learn the detail, and with two the same
            // English words would stand in the sentence twice. An assertion, because the checks
            // below need the text without it.
            ASSERT_EQ(text.count(words), 1);
            QString rest = QString(text).remove(words);
            // A pushed DNS setting is told by the label of the client's own switch, looked up in
            // the ORXAppSettings context so that both places use the same words. For
            // kPushedRefusedEnd the label may be absent.
            if (option == QLatin1String("dns")) {
                EXPECT_TRUE(rest.contains(QCoreApplication::translate("ORXAppSettings", "Use DNS")) ||
                            kind == kPushedRefusedEnd);
            } else if (!option.isEmpty()) {
                // Another option is named by its own name, once, outside openvpn's words.
                EXPECT_EQ(rest.count(option), 1);
            }
            // The names that may stay in Latin letters. The comparison is case-sensitive and the
            // small "dns" is not on the list, so for the option dns the sentence must use "DNS" or
            // the switch's label and not the bare option name.
            for (const char* name : {"openvpn", "VPN", "DNS", "route"})
                rest.remove(QLatin1String(name));
            // Built once and kept, as the loop comes by six times. With no match captured() is
            // empty, so the check passes only if no Latin letter is left, and a failure prints the
            // first word found.
            static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
            EXPECT_EQ(latin.match(rest).captured().toStdString(), "");
        }
}

// Every refusal of her configuration, and what openvpn says of a key file of hers, through the
// Ukrainian catalogue: no Latin text is left but her own file's (option and file names) and the
// names of the programs and standards, and her line is named.
TEST(ServiceReports, RefusalsInUkrainianHoldOnlyHerOwnLatinTextAndNameHerLine)
{
    using namespace reports;
    // The whole test reads the Ukrainian texts, also for the openvpn lines further down; the
    // object stays in scope until the end.
    UkrainianInterface uk;
    ASSERT_TRUE(uk.loaded);
    // The args serve twice. They are the report's parameters, and they are also the words allowed
    // to stay in Latin letters, since option and file names come from the user's own
    // configuration.
    const struct {
        const char* kind;
        QStringList args; // her file's words
    } rows[] = {
        {kRefusedOption, {"up"}}, {kRefusedForbidden, {"up", "runs"}}, {kRefusedForbidden, {"plugin", "loads"}},
        {kRefusedForbidden, {"lport", "binds"}}, {kRefusedForbidden, {"status", "writes"}},
        {kRefusedForbidden, {"capath", "reads"}}, {kRefusedForbidden, {"chroot", "system"}},
        {kRefusedForbidden, {"mode", "server"}}, {kRefusedForbidden, {"management", "management"}},
        {kRefusedForbidden, {"genkey", "standalone"}}, {kRefusedForbidden, {"push-continuation", "removed"}},
        {kRefusedUnknown, {"block-outside-dns"}}, {kRefusedValue, {"tls-crypt-v2", "sometimes"}},
        {kRefusedArguments, {"remote"}}, {kRefusedTooLong, {"remote"}}, {kRefusedInline, {"remote"}},
        {kRefusedNestedBlock, {"connection"}}, {kRefusedOpenBlock, {"ca"}}, {kRefusedNotText, {"ca", "ca.crt"}},
        {kRefusedProtocol, {"proto", "tcp-server"}}, {kRefusedAdapter, {"tap3"}}, {kRefusedInlineSize, {"crl-verify", "512"}},
        {kRefusedCredentialsFile, {"http-proxy"}}, {kRefusedKeyDirection, {"tls-auth"}},
        {kRefusedInConnection, {"ca"}}, {kRefusedNoRemote, {}}, {kRefusedGenericConfig, {}},
        {kRefusedFileCause, {"tls-crypt", "ta.key", "missing"}}, {kRefusedFileCause, {"ca", "ca.crt", "not-regular"}},
        {kRefusedFileCause, {"ca", "ca.crt", "linked"}}, {kRefusedFileCause, {"ca", "ca.crt", "unreachable"}},
        {kRefusedFileCause, {"ca", "ca.crt", "not-private"}}, {kRefusedFileCause, {"ca", "ca.crt", "not-owned"}},
        {kRefusedFileCause, {"ca", "ca.crt", "too-large", "4"}},
        {kRefusedFileCause, {"ca", "ca.crt", "too-large-together", "16"}},
        {kRefusedFileCause, {"ca", "ca.crt", "late"}}, {kRefusedFileCause, {"ca", "ca.crt", "stopping"}},
        {kRefusedFileCause, {"ca", "ca.crt", "no-identity"}}, {kRefusedFileCause, {"ca", "ca.crt", "unreadable"}},
        {kRefusedFileCause, {"ca", "ca.crt", "no-room"}}, {kNoRoom, {}},
        {kLeftOut, {"user", "rights"}}, {kLeftOut, {"nice", "priority"}}, {kLeftOut, {"mlock", "memory"}},
        {kLeftOut, {"route-method", "ignored"}},
        {kLeftOut, {"setenv LD-_PRELOAD", "environment"}}, {kRefusedVariableName, {"A"}},
        {kRefusedAddress, {"dns", "010.9.0.1"}}, {kRefusedDnsPriority, {"128"}},
        {kRefusedDnsPort, {"dns", "10.9.0.1:65536"}}, {kRefusedDnsAddresses, {"1", "8"}}, {kRefusedDnsNoAddress, {"1"}},
        {kRefusedFileContent, {"tls-auth", "ta.key", "empty"}}, {kRefusedFileContent, {"secret", "", "static-key-none"}},
        {kRefusedFileContent, {"tls-crypt", "ta.key", "static-key-not-hex", "3"}},
        {kRefusedFileContent, {"tls-crypt", "", "static-key-not-hex", "3"}},
        {kRefusedFileContent, {"tls-auth", "", "static-key-cut"}}, {kRefusedFileContent, {"tls-auth", "ta.key", "static-key-short", "1"}},
        {kRefusedFileContent, {"tls-crypt-v2", "v2.key", "tls-crypt-v2-none"}},
        {kRefusedFileContent, {"tls-crypt-v2", "", "tls-crypt-v2-size", "100"}},
        {kRefusedFileContent, {"ca", "ca.crt", "certificate-none"}}, {kRefusedFileContent, {"cert", "", "certificate-damaged"}},
        {kRefusedFileContent, {"key", "k.pem", "private-key-none"}}, {kRefusedFileContent, {"key", "k.pem", "private-key-damaged"}},
        {kRefusedFileContent, {"key", "k.pem", "key-of-other-certificate", "c.pem", "5"}},
        {kRefusedFileContent, {"key", "", "key-of-other-certificate", "", "5"}},
        {kRefusedFileContent, {"tls-auth", "ta.key", "wrong-kind", "certificate"}},
        {kRefusedFileContent, {"cert", "c.pem", "wrong-kind", "request"}},
        {kRefusedFileContent, {"ca", "c.pem", "wrong-kind", "static-key"}},
        {kRefusedFileContent, {"ca", "c.pem", "wrong-kind", "tls-crypt-v2-key"}},
        {kRefusedFileContent, {"crl-verify", "crl.pem", "crl-none"}}, {kRefusedFileContent, {"crl-verify", "", "crl-damaged", "0"}},
        {kRefusedFileContent, {"crl-verify", "crl.pem", "crl-damaged", "2"}},
        {kRefusedFileContent, {"crl-verify", "crl.pem", "crl-expired", "2020-02-01 00:00:00 UTC"}},
        {kRefusedFileContent, {"crl-verify", "", "crl-not-yet-valid", "2030-01-01 00:00:00 UTC"}},
        {kRefusedFileContent, {"crl-verify", "crl.pem", "crl-signature", "CN=Test CA"}},
        {kRefusedFileContent, {"crl-verify", "", "crl-refused", "key usage does not include CRL signing"}},
        {kRefusedFileContent, {"ca", "c.pem", "wrong-kind", "crl"}},
        {kRefusedFileContent, {"auth-user-pass", "up.txt", "empty"}},
        {kRefusedFileContent, {"auth-user-pass", "up.txt", "user-name-none"}},
        {kRefusedFileContent, {"auth-user-pass", "", "user-name-long", "4094"}},
        {kRefusedFileContent, {"auth-user-pass", "up.txt", "password-long", "4095"}},
        {kRefusedValueRange, {"tun-mtu", "10", "100", ""}}, {kRefusedValueRange, {"shaper", "99", "100", "100000000"}},
        {kRefusedValueRange, {"replay-window", "", "0", "65536"}},
        {kRefusedValueRange, {"data-ciphers", "AES-256-GCM:AES-128-GCM", "", "127"}},
        {kRefusedTogether, {"fragment", "proto"}}, {kRefusedWithout, {"http-proxy", "proto tcp-client"}},
        {kRefusedKeepalive, {"keepalive", "10", "5"}}, {kRefusedCipher, {"cipher", "AES-128-CTR"}},
    };
    // Names that stay as they are: programs, standards, root, and openvpn's own syntax.
    const QStringList products{"openvpn", "OpenVPN", "VPN", "PKCS", "UTF", "IPv4", "IPv6", "GENERIC_CONFIG", "setenv", "genkey",
                               "secret", "root", "connection", "remote", "dns", "-----END OpenVPN Static key V1-----",
                               "tls-crypt-v2", "cert", "CRL", "OpenSSL"};
    // Takes the allowed words out of a sentence and returns the first run of Latin letters that is
    // left, or an empty text. Comparing that with "" makes a failure print the very word that was
    // not translated.
    const auto foreign = [&](QString text, const QStringList& hers) {
        QStringList words = hers + products;
        // Longest first, because names lie inside each other. With "tls-crypt" taken out before
        // "tls-crypt-v2" the rest "-v2" would remain, and its "v" would be reported as a foreign
        // word.
        std::sort(words.begin(), words.end(), [](const QString& a, const QString& b) { return a.size() > b.size(); });
        for (const QString& word : words)
            text.replace(word, QString());
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]+"));
        return latin.match(text).captured();
    };
    for (const auto& row : rows) {
        // The line is always 12 here, so each sentence has to end in the Ukrainian "(рядок 12)",
        // whatever other numbers its parameters hold.
        const QString text = VpnMessages::reportedOnLine(QString::fromLatin1(row.kind), row.args, 12);
        SCOPED_TRACE(text.toStdString());
        // An empty sentence means that the client has no words for this kind or this set of
        // parameters. It would also pass the search for Latin letters, so it has to be ruled out
        // first.
        ASSERT_FALSE(text.isEmpty()) << row.kind;
        EXPECT_TRUE(text.endsWith(QStringLiteral("(рядок 12)")));
        EXPECT_EQ(foreign(text, row.args).toStdString(), "");
    }
    // What openvpn cannot load and her container's causes name her option, file and line, with
    // none of openvpn's English: a cert, extra certificates, a key, a container, a block.
    const QList<QStringList> notLoaded{
        {"cert", "notes.pem", "12", "Cannot load inline certificate file"},
        {"extra-certs", "notes.pem", "12", "Error reading extra certificate"},
        {"key", "notes.pem", "12", "Cannot load private key file"},
        {"pkcs12", "notes.pem", "12", "Error reading PKCS#12 file"},
        {"ca", "", "12", "Cannot load CA certificate file [[INLINE]] (no entries were read)"},
        {"tls-crypt", "", "12", "Insufficient key material"},
        {"tls-crypt-v2", "v2.key", "12", "Insufficient key material"},
        {"key", "notes.pem", "12", "Private key does not match the certificate"},
        {"tls-crypt", "notes.key", "12", "Key #1 in '[[INLINE]]' is bad.  Try making a new key with --genkey."},
        {"tls-crypt", "", "12", "Key #2 in '[[INLINE]]' is bad.  Try making a new key with --genkey."},
    };
    for (const QStringList& args : notLoaded) {
        // Here the line is the third parameter and not a separate argument, so reported() itself
        // has to add it at the end.
        const QString text = VpnMessages::reported(QString::fromLatin1(kFileNotLoaded), args);
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.endsWith(QStringLiteral("(рядок 12)")));
        // With a file name the sentence must contain it. Without one it must name the block
        // instead: {"tls-crypt", "", ...} has to give "<tls-crypt>".
        EXPECT_TRUE(text.contains(args[1].isEmpty() ? QLatin1Char('<') + args[0] + QLatin1Char('>') : args[1]));
        // Only the option and the file are allowed. The fourth parameter, openvpn's English line,
        // is left out of the list on purpose: should a part of it get into the sentence, its
        // letters would be found.
        EXPECT_EQ(foreign(text, {args[0], args[1]}).toStdString(), "");
    }
    // The causes are sent as the VPN program's token reasons. "key-file-cut 1" carries its
    // argument with it, the number of bytes the file has, since that sentence cannot be worded
    // without it.
    for (const char* cause : {"key-file-not-pkcs12", "key-file-damaged", "key-file-no-mac", "key-file-no-key",
                              "key-file-agent-failed", "key-file-key-mismatch", "key-file-empty", "key-file-cut 1"}) {
        // The text after the colon is the bare word "English". It appears in the result only if
        // the client does not know the cause and falls back on the program's own text, and then
        // the search for Latin letters finds it.
        const QString reason = VpnMessages::tokenReason(QStringLiteral("TOKEN_REASON %1: English").arg(QLatin1String(cause)));
        // The second step: the reason alone names no file, and ofContainerFile() adds the option,
        // the file and the line that came in a separate report.
        const QString text = VpnMessages::ofContainerFile(reason, {"pkcs12", "notes.p12", "12"});
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.endsWith(QStringLiteral("(рядок 12)")));
        EXPECT_TRUE(text.contains(QLatin1String("notes.p12")));
        // MAC is the name of the check inside a PKCS#12 container and is allowed here besides the
        // option and the file.
        EXPECT_EQ(foreign(text, {"pkcs12", "notes.p12", "MAC"}).toStdString(), "");
    }
    // openvpn's words of a block the service put inline are told of her line and file.
    const QString insufficient = QStringLiteral(
        "Insufficient key material or header text not found in file '[[INLINE]]' (0/256/2048 bytes found/min/max)");
    ovpn::OptionList parsed;
    ASSERT_TRUE(parsed.parse(QByteArrayView("client\nremote a\ntls-crypt ta.key 1\n")));
    const QString told = VpnMessages::ofHerLine(insufficient, parsed.options());
    EXPECT_TRUE(told.endsWith(QStringLiteral("(рядок 3)"))) << told.toStdString();
    EXPECT_TRUE(told.contains(QLatin1String("ta.key"))) << told.toStdString();
    EXPECT_EQ(foreign(told, {"tls-crypt", "ta.key"}).toStdString(), "") << told.toStdString();
    // openvpn's own marker for inline contents would mean nothing to a user who wrote a file name.
    EXPECT_FALSE(told.contains(QLatin1String("INLINE")));
    ASSERT_TRUE(parsed.parse(QByteArrayView("client\n<tls-auth>\nnot a key\n</tls-auth>\n")));
    EXPECT_TRUE(VpnMessages::ofHerLine(insufficient, parsed.options()).endsWith(QStringLiteral("(рядок 2)")));
    // openvpn 2.6.14's other lines for a static key it cannot read (crypto.c), as it prints them.
    for (const char* l : {"Non-Hex, unprintable character (0x00) found at line 13 in key file '[[INLINE]]' (159/128/256 bytes "
                          "found/min/max)",
                          "Footer text not found in file '[[INLINE]]' (256/128/256 bytes found/min/max)",
                          "File '[[INLINE]]' does not have OpenVPN Static Key format.  Using free-form passphrase file is not "
                          "supported anymore.: No such file or directory (errno=2)"})
        EXPECT_TRUE(VpnMessages::ofHerLine(QString::fromLatin1(l), parsed.options()).endsWith(QStringLiteral("(рядок 2)"))) << l;
    // A line that names no key and no option gives an empty text, so the caller can word it in
    // another way.
    EXPECT_TRUE(VpnMessages::ofHerLine(QStringLiteral("Exiting due to fatal error"), parsed.options()).isEmpty());
    // A fatal line of openvpn's that names one of her options is told of her last line of it,
    // openvpn's words the detail; one with words of its own, or naming none of hers, is not.
    ASSERT_TRUE(parsed.parse(QByteArrayView("client\nfragment 1400\ntun-mtu 10\nfragment 1300\n")));
    const struct {
        const char* openvpn;
        int line; // 0: not told of her line
    } lines[] = {
        {"Options error: --fragment can only be used with --proto udp", 4},
        {"MTU is too small [ mss_fix:0 max_frag:0 tun_mtu:0 tun_max_mtu:0 headroom:0 payload:0 tailroom:0 ET:0 ]", 3},
        {"Options error: --keepalive conflicts with --ping", 0},
        {"Options error: If you use one of --cert or --key, you must use them both", 0},
    };
    for (const auto& l : lines) {
        const QString text = VpnMessages::ofHerLine(QString::fromLatin1(l.openvpn), parsed.options());
        SCOPED_TRACE(text.toStdString());
        // Nothing more to check for these: an empty text has no line and no detail.
        if (l.line == 0) {
            EXPECT_TRUE(text.isEmpty());
            continue;
        }
        EXPECT_TRUE(text.endsWith(QStringLiteral("(рядок %1)").arg(l.line)));
        // The detail is openvpn's line without its "Options error: " prefix. It has to be there
        // once, and is then cut out so that only the client's own words are searched for Latin
        // letters.
        const QString words = QString::fromLatin1(l.openvpn).remove(QStringLiteral("Options error: "));
        EXPECT_EQ(text.count(words), 1);
        EXPECT_EQ(foreign(QString(text).remove(words), {"fragment", "tun-mtu"}).toStdString(), "");
    }
    // An option without arguments is hers too; of the options openvpn names, the first she has;
    // lines that name none, by the option that makes them.
    ASSERT_TRUE(parsed.parse(QByteArrayView("client\nremote 10.8.0.1\nopt-verify\nifconfig 10.8.0.1 10.8.0.2\n"
                                            "tls-cipher DEFAULT:@SECLEVEL=5\ntun-mtu 900000\nproto-force udp\n")));
    const struct {
        const char* openvpn;
        int line;
        const char* option;
    } alone[] = {
        {"Options error: --opt-verify requires --mode server", 3, "opt-verify"},
        {"Options error: --local and --remote addresses must be distinct from --ifconfig addresses", 2, "remote"},
        {"OpenSSL: error:0A00018F:SSL routines::ee key too small:", 5, "tls-cipher"},
        {"fatal buffer size error, size=1050600", 6, "tun-mtu"},
        {"No usable connection profiles are present", 7, "proto-force"},
    };
    for (const auto& l : alone) {
        // The same call as in the loop before, now with the option's name checked too: two options
        // could otherwise be mixed up as long as the line was right.
        const QString text = VpnMessages::ofHerLine(QString::fromLatin1(l.openvpn), parsed.options());
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(text.endsWith(QStringLiteral("(рядок %1)").arg(l.line)));
        EXPECT_TRUE(text.contains(QLatin1String(l.option)));
    }
}

// The read quota and the service's other refusals to act for her now, and what the service
// leaves out of or refuses in her variables and addresses, in English and Ukrainian, with the
// file, the count and the name in their places.
TEST(ServiceReports, RefusalsForNowAreWordedInBothLanguages)
{
    using namespace reports;
    // Both languages stand side by side, so a change of wording has to be made in both. The
    // parameters are values that a careless insertion would spoil: an address with a port, one in
    // square brackets, a negative number.
    const struct {
        const char* kind;
        QStringList args;
        const char* english;
        const char* ukrainian;
    } rows[] = {
        {kReadQuota, {"/home/a/c.ovpn", "240"},
         "/home/a/c.ovpn cannot be read now: your files were read 240 times in the last minute. The connection was not "
         "started",
         "/home/a/c.ovpn зараз неможливо прочитати: ваші файли було прочитано 240 разів за останню хвилину. З'єднання "
         "не розпочато"},
        {kTooManyStarting, {"8"},
         "At most 8 of your connections can be starting at a time: the connection was not started, connect again once "
         "the others have started",
         "Одночасно можуть запускатися щонайбільше 8 ваших з'єднань: з'єднання не розпочато, під'єднайтеся знову, коли "
         "інші запустяться"},
        {kStartingNamesTooLong, {"4096"},
         "The names of the files of your connections now starting would pass 4096 KiB together: the connection was not "
         "started, connect again once the others have started",
         "Назви файлів ваших з'єднань, що зараз запускаються, разом перевищили б 4096 КіБ: з'єднання не розпочато, "
         "під'єднайтеся знову, коли інші запустяться"},
        {kLogRefused, {"/x.log", "EBUSY"},
         "The connection log /x.log cannot be opened: earlier reads of your files still hang. The connection was not "
         "started",
         "Журнал з'єднання /x.log неможливо відкрити: попередні читання ваших файлів досі не завершилися. З'єднання не "
         "розпочато"},
        {kLogRefused, {"/x.log", "EMFILE"},
         "The connection log /x.log cannot be opened: too many connection logs of yours are open. The connection was "
         "not started",
         "Журнал з'єднання /x.log неможливо відкрити: відкрито забагато ваших журналів з'єднань. З'єднання не "
         "розпочато"},
        {kLogRefused, {"/x.log", "ECANCELED"},
         "The connection log /x.log cannot be opened: the service is stopping. The connection was not started",
         "Журнал з'єднання /x.log неможливо відкрити: служба зупиняється. З'єднання не розпочато"},
        {kLeftOut, {"setenv LD-_PRELOAD", "environment"},
         "setenv LD-_PRELOAD: a variable for the programs openvpn runs; the service passes on only those openvpn uses "
         "itself",
         "setenv LD-_PRELOAD: змінна для програм, які запускає openvpn; служба передає далі лише ті, що їх використовує "
         "сам openvpn"},
        {kRefusedVariableName, {"A"},
         "The service refused the configuration: openvpn stops on the variable name \"A\" of setenv, which needs two "
         "characters or more",
         "Служба відхилила конфігурацію: openvpn зупиняється на імені змінної «A» у setenv, яке має містити щонайменше "
         "два символи"},
        {kRefusedAddress, {"dns", "010.9.0.1:53"},
         "The service refused the configuration: 010.9.0.1:53 in option dns is not an IPv4 or IPv6 address in its "
         "standard form; openvpn could read it as another address",
         "Служба відхилила конфігурацію: 010.9.0.1:53 у параметрі dns не є адресою IPv4 чи IPv6 у стандартному записі; "
         "openvpn може прочитати її як іншу адресу"},
        {kRefusedDnsPriority, {"-129"},
         "The service refused the configuration: openvpn takes no dns server priority -129; a priority is a whole "
         "number from -128 to 127",
         "Служба відхилила конфігурацію: openvpn не приймає пріоритет сервера dns -129; пріоритет — ціле число від "
         "-128 до 127"},
        {kRefusedDnsPort, {"dns", "[fd00::1]:0"},
         "The service refused the configuration: the port of [fd00::1]:0 in option dns is not a number from 1 to "
         "65535, which openvpn needs",
         "Служба відхилила конфігурацію: порт у [fd00::1]:0 у параметрі dns не є числом від 1 до 65535, якого потребує "
         "openvpn"},
        {kRefusedDnsAddresses, {"5", "8"},
         "The service refused the configuration: dns server 5 has more than 8 addresses; openvpn takes 8 at most for "
         "one server",
         "Служба відхилила конфігурацію: сервер dns 5 має більше ніж 8 адрес; openvpn приймає для одного сервера "
         "щонайбільше 8"},
        {kRefusedDnsNoAddress, {"-3"},
         "The service refused the configuration: dns server -3 has no address; openvpn needs one for each server",
         "Служба відхилила конфігурацію: сервер dns -3 не має адреси; openvpn потребує адресу для кожного сервера"},
    };
    QTranslator translator;
    // Loaded once for all rows, but not installed yet: the first comparison of each row needs the
    // English texts.
    ASSERT_TRUE(translator.load(QStringLiteral(ORVANEVPN_QM)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.english);
        // The same call is made twice with the same parameters. The words are looked up when the
        // call is made, so installing the translator between the two is all that changes the
        // language.
        EXPECT_EQ(VpnMessages::reported(QString::fromLatin1(row.kind), row.args), QString::fromUtf8(row.english));
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(VpnMessages::reported(QString::fromLatin1(row.kind), row.args), QString::fromUtf8(row.ukrainian));
        // Taken out again at the end of each turn, or the next row's English comparison would get
        // the Ukrainian text.
        QCoreApplication::removeTranslator(&translator);
    }
}

// The row's words for openvpn's restarts. The lines are Debian's openvpn 2.6.14 as its
// management interface sent them, run as the service runs it (management-query-passwords,
// auth-retry interact, log on all) against openvpn servers on loopback and in a network namespace
// without routes: a closed TCP port, a UDP port without a server, a client certificate of another
// CA (its key also under a password answered at once), an expired client certificate, an expired
// server certificate and one of another CA, a CRV1 challenge, a name that does not resolve (the
// resolver told to ask nobody, or /etc/hosts alone), no network, a wrong PKCS#12 password, a
// wrong SoftHSM2 PIN and the right one typed after the handshake window
// (tests/oracles/openvpn_restarts.py prints them again, with the times its answers went). Each
// row's text is translated, and none shows openvpn's own words. A refusal another try cannot
// mend is final: the attempt ends with it as its message.
TEST(VpnMessagesRetrying, OpenvpnsRestartsAndPromptOutcomesToTheRowsText)
{
    using R = AttemptTrace::Refused;
    // One restart of openvpn: what came before it, what the client knew by itself, and the words
    // the row must show. The log lines are needed because openvpn's reason is coarse: "tls-error"
    // stands in rows for a closed port, an expired certificate, an unknown CA and a slow user, and
    // only the lines before it tell them apart.
    const struct Row {
        const char* name;
        // Fed to the trace one by one in their order. In "UDP without a server" the early
        // ECONNREFUSED decides, although the TLS errors after it are the same as for a refused
        // certificate. An empty list shows what can be said from openvpn's reason alone.
        QStringList lines; // before the restart, as they came
        // Set by the client's own prompts, not read from the lines. "2FA code refused" has no
        // lines at all, and its text comes from this value.
        R refused;
        // Whether the user was asked for something in this attempt. A handshake that ran out of
        // time after a question may be due to the wait for the answer and not to the server.
        bool userAsked;
        // The state as openvpn sends it: time, RECONNECTING and the reason, separated by commas.
        // "connection-reset" shows why it is read with the trace: after the server's certificate
        // was verified but before the peer connection was up, it means that the client's
        // certificate was not accepted; after the tunnel was up, it is only a reset. An empty
        // state stands for a refused PIN, which is asked for again without a restart.
        const char* state;
        const char* source; // the text in the client's source, translated in the VpnMessages context
        const char* argument;
        bool final = false;       // the attempt ends with the text; no "retrying"
        // Decides between two rows with nearly the same lines. With the first packet at ...511 and
        // the answer at ...511.56, the user was quick, and the failure at ...514 is the server's
        // refusal. With the packet at ...762 and the answer at ...767.57, more than five seconds
        // passed in a handshake window of three, so the text blames the wait and another try makes
        // sense. -1 means that no answer was given.
        double answeredAt = -1;   // when the oracle's answer went, on openvpn's clock
        // Given where the date could be read. Then the text names the day; without it the row
        // about a token's certificate says only that it has expired.
        const char* ownExpiry = nullptr; // the client certificate's last day, as the window read it
    } rows[] = {
        {"closed TCP port",
         {">LOG:1797668930,I,Attempting to establish TCP connection with [AF_INET]127.0.0.1:47123",
          ">LOG:1797668930,N,TCP: connect to [AF_INET]127.0.0.1:47123 failed: Connection refused",
          ">LOG:1797668930,I,SIGUSR1[connection failed(soft),connection-failed] received, process restarting"},
         R::None, false, "1797668930,RECONNECTING,connection-failed,,,,,",
         "the server refused the connection (nothing answers at its port)", nullptr},
        {"TCP without an answer",
         {">LOG:1797669128,N,TCP: connect to [AF_INET]192.0.2.1:1194 failed: Connection timed out"}, R::None, false,
         "1797669128,RECONNECTING,connection-failed,,,,,", "the server does not answer", nullptr},
        {"UDP without a server",
         {">LOG:1797668954,N,read UDPv4 [ECONNREFUSED]: Connection refused (fd=5,code=111)",
          ">LOG:1797668957,N,TLS Error: TLS key negotiation failed to occur within 3 seconds (check your network "
          "connectivity)",
          ">LOG:1797668957,N,TLS Error: TLS handshake failed",
          ">LOG:1797668957,I,SIGUSR1[soft,tls-error] received, process restarting"},
         R::None, false, "1797668957,RECONNECTING,tls-error,,,,,",
         "the server refused the connection (nothing answers at its port)", nullptr},
        {"client certificate refused (UDP)",
         {">LOG:1797669026,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=11022b34 232c4a4c",
          ">LOG:1797669026,,VERIFY OK: depth=1, CN=ca", ">LOG:1797669026,,VERIFY KU OK",
          ">LOG:1797669026,,VERIFY EKU OK", ">LOG:1797669026,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797669029,N,TLS Error: TLS key negotiation failed to occur within 3 seconds (check your network "
          "connectivity)",
          ">LOG:1797669029,N,TLS Error: TLS handshake failed"},
         R::None, false, "1797669029,RECONNECTING,tls-error,,,,,", "The server did not accept this client's certificate",
         nullptr, true},
        {"client certificate refused (TCP)",
         {">LOG:1797669057,I,TCP connection established with [AF_INET]127.0.0.1:47201",
          ">LOG:1797669057,,TLS: Initial packet from [AF_INET]127.0.0.1:47201, sid=6d791b71 92e42467",
          ">LOG:1797669057,,VERIFY OK: depth=0, CN=server", ">LOG:1797669057,N,Connection reset, restarting [0]",
          ">LOG:1797669057,I,SIGUSR1[soft,connection-reset] received, process restarting"},
         R::None, false, "1797669057,RECONNECTING,connection-reset,,,,,",
         "The server did not accept this client's certificate", nullptr, true},
        // The key's password is asked before the handshake begins: answered at once, the
        // handshake's end is the server's refusal, not the user's slowness.
        {"client certificate refused, its key's password answered at once",
         {">LOG:1797701511,W,WARNING: this configuration may cache passwords in memory -- use the auth-nocache "
          "option to prevent this",
          ">LOG:1797701511,I,UDPv4 link remote: [AF_INET]127.0.0.1:47200",
          ">LOG:1797701511,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=57a1fa41 2cadb67d",
          ">LOG:1797701511,,VERIFY OK: depth=1, CN=ca", ">LOG:1797701511,,VERIFY EKU OK",
          ">LOG:1797701511,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797701514,N,TLS Error: TLS key negotiation failed to occur within 3 seconds (check your network "
          "connectivity)",
          ">LOG:1797701514,N,TLS Error: TLS handshake failed",
          ">LOG:1797701514,I,SIGUSR1[soft,tls-error] received, process restarting"},
         R::None, true, "1797701514,RECONNECTING,tls-error,,,,,", "The server did not accept this client's certificate",
         nullptr, true, 1797701511.56},
        {"own certificate expired",
         {">LOG:1797701518,W,WARNING: Your certificate has expired!",
          ">LOG:1797701518,I,UDPv4 link remote: [AF_INET]127.0.0.1:47200",
          ">LOG:1797701518,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=2dfb7b81 bd19e62b",
          ">LOG:1797701518,,VERIFY OK: depth=1, CN=ca", ">LOG:1797701518,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797701522,N,TLS Error: TLS key negotiation failed to occur within 3 seconds (check your network "
          "connectivity)",
          ">LOG:1797701522,N,TLS Error: TLS handshake failed"},
         R::None, false, "1797701522,RECONNECTING,tls-error,,,,,",
         "Your certificate expired on %1; a new certificate is needed to connect", "2025-03-01", true, -1,
         "2025-03-01"},
        {"own certificate expired, its date not readable (a token's, say)",
         {">LOG:1797701518,W,WARNING: Your certificate has expired!",
          ">LOG:1797701518,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=2dfb7b81 bd19e62b",
          ">LOG:1797701518,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797701522,N,TLS Error: TLS handshake failed"},
         R::None, false, "1797701522,RECONNECTING,tls-error,,,,,",
         "Your certificate has expired; a new certificate is needed to connect", nullptr, true},
        {"server certificate expired",
         {">LOG:1797701526,,TLS: Initial packet from [AF_INET]127.0.0.1:47202, sid=1b7b1fed 685ba451",
          ">LOG:1797701526,,VERIFY OK: depth=1, CN=ca",
          ">LOG:1797701526,N,VERIFY ERROR: depth=0, error=certificate has expired: CN=expired-server, serial=4097",
          ">LOG:1797701526,,Sent fatal SSL alert: certificate expired",
          ">LOG:1797701526,N,OpenSSL: error:0A000086:SSL routines::certificate verify failed:",
          ">LOG:1797701526,N,TLS_ERROR: BIO read tls_read_plaintext error",
          ">LOG:1797701526,N,TLS Error: TLS object -> incoming plaintext read error",
          ">LOG:1797701526,N,TLS Error: TLS handshake failed",
          ">LOG:1797701526,I,SIGUSR1[soft,tls-error] received, process restarting"},
         R::None, false, "1797701526,RECONNECTING,tls-error,,,,,",
         "The server's certificate has expired; the server's administrator must renew it", nullptr, true},
        // Her own revocation list refused while the server's certificate is checked (openvpn
        // 2.6.14's lines with lists made by "openssl ca -gencrl"): her list is told, not the server.
        {"her revocation list expired",
         {">LOG:1798693088,,TLS: Initial packet from [AF_INET]127.0.0.1:41235, sid=8e1f3f5c 5a7a1d3e",
          ">LOG:1798693088,N,VERIFY ERROR: depth=0, error=CRL has expired: CN=server, "
          "serial=284917517474351115821213730764823781044617464539",
          ">LOG:1798693088,N,OpenSSL: error:0A000086:SSL routines::certificate verify failed:",
          ">LOG:1798693088,N,TLS Error: TLS handshake failed",
          ">LOG:1798693088,I,SIGUSR1[soft,tls-error] received, process restarting"},
         R::None, false, "1798693088,RECONNECTING,tls-error,,,,,",
         "The certificate revocation list (crl-verify) of the configuration has expired; a newer list is needed from "
         "its CA",
         nullptr, true},
        {"her revocation list not yet valid",
         {">LOG:1798693088,,TLS: Initial packet from [AF_INET]127.0.0.1:41236, sid=8e1f3f5c 5a7a1d3f",
          ">LOG:1798693088,N,VERIFY ERROR: depth=0, error=CRL is not yet valid: CN=server, serial=4096",
          ">LOG:1798693088,N,TLS Error: TLS handshake failed"},
         R::None, false, "1798693088,RECONNECTING,tls-error,,,,,",
         "The certificate revocation list (crl-verify) of the configuration is not valid yet (check this computer's "
         "clock)",
         nullptr, true},
        {"her revocation list signed by another key",
         {">LOG:1798693088,,TLS: Initial packet from [AF_INET]127.0.0.1:41237, sid=8e1f3f5c 5a7a1d40",
          ">LOG:1798693088,N,VERIFY ERROR: depth=0, error=CRL signature failure: CN=server, serial=4096",
          ">LOG:1798693088,N,TLS Error: TLS handshake failed"},
         R::None, false, "1798693088,RECONNECTING,tls-error,,,,,",
         "The certificate revocation list (crl-verify) of the configuration is not signed by its CA's key", nullptr,
         true},
        {"her revocation list refused otherwise",
         {">LOG:1798693088,,TLS: Initial packet from [AF_INET]127.0.0.1:41238, sid=8e1f3f5c 5a7a1d41",
          ">LOG:1798693088,N,VERIFY ERROR: depth=1, error=key usage does not include CRL signing: CN=Test CA, serial=1",
          ">LOG:1798693088,N,TLS Error: TLS handshake failed"},
         R::None, false, "1798693088,RECONNECTING,tls-error,,,,,",
         "The certificate revocation list (crl-verify) of the configuration was refused when the server's certificate "
         "was checked (OpenSSL says: %1)",
         "key usage does not include CRL signing", true},
        {"CRV1 challenge",
         {">LOG:1797701528,,TLS: Initial packet from [AF_INET]127.0.0.1:47203, sid=7fa96150 bc145d7a",
          ">LOG:1797701528,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797701528,I,[server] Peer Connection Initiated with [AF_INET]127.0.0.1:47203",
          ">LOG:1797701528,,AUTH: Received control message: AUTH_FAILED,CRV1:R,E:c3RhdGU=:dXNlcg==:Enter the code from "
          "your phone",
          ">LOG:1797701528,I,SIGUSR1[soft,auth-failure] received, process restarting"},
         R::None, true, "1797701528,RECONNECTING,auth-failure,,,,,", "the server asks for the answer to its challenge",
         nullptr, false, 1797701528.48},
        {"server certificate of an unknown CA",
         {">LOG:1797669034,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=e7bec65b 1b2c56e6",
          ">LOG:1797669034,N,VERIFY ERROR: depth=1, error=self-signed certificate in certificate chain: CN=ca, "
          "serial=453446580556222461460562801209662165229679919857",
          ">LOG:1797669034,,Sent fatal SSL alert: unknown CA",
          ">LOG:1797669034,N,OpenSSL: error:0A000086:SSL routines::certificate verify failed:",
          ">LOG:1797669034,N,TLS Error: TLS handshake failed"},
         R::None, false, "1797669034,RECONNECTING,tls-error,,,,,",
         "The server's certificate is not issued by a CA this configuration trusts (check the configuration's CA "
         "certificate)",
         nullptr, true},
        {"unknown name",
         {">LOG:1797669090,N,RESOLVE: Cannot resolve host address: vpn.example.invalid:1194 (Name or service not known)",
          ">LOG:1797669090,W,Could not determine IPv4/IPv6 protocol",
          ">LOG:1797669090,I,SIGUSR1[soft,Could not determine IPv4/IPv6 protocol] received, process restarting"},
         R::None, false, "1797669090,RECONNECTING,Could not determine IPv4/IPv6 protocol,,,,,",
         "the server's name %1 is not known", "vpn.example.invalid:1194"},
        {"name service silent",
         {">LOG:1797669086,N,RESOLVE: Cannot resolve host address: vpn.example.invalid:1194 (Temporary failure in name "
          "resolution)",
          ">LOG:1797669086,W,Could not determine IPv4/IPv6 protocol"},
         R::None, false, "1797669086,RECONNECTING,Could not determine IPv4/IPv6 protocol,,,,,",
         "the server's name %1 cannot be looked up (the name service does not answer)", "vpn.example.invalid:1194"},
        {"name without its log", {}, R::None, false, "1797669086,RECONNECTING,Could not determine IPv4/IPv6 protocol,,,,,",
         "the server's name cannot be resolved", nullptr},
        {"no network (UDP)",
         {">LOG:1797669107,N,write UDPv4 []: Network is unreachable (fd=5,code=101)",
          ">LOG:1797669107,I,Network unreachable, restarting"},
         R::None, false, "1797669107,RECONNECTING,network-unreachable,,,,,", "there is no network connection", nullptr},
        {"no network (TCP)",
         {">LOG:1797669109,N,TCP: connect to [AF_INET]192.0.2.1:1194 failed: Network is unreachable"}, R::None, false,
         "1797669109,RECONNECTING,connection-failed,,,,,", "there is no network connection", nullptr},
        {"PKCS#12 password refused",
         {">LOG:1797669146,W,Decoding PKCS12 failed. Probably wrong password or unsupported/legacy encryption"},
         R::KeyPassword, true, "1797669146,RECONNECTING,private-key-password-failure,,,,,",
         "the key password was refused", nullptr},
        // A wrong PIN is asked for again within the attempt (no restart): the row says so while
        // the prompt asks; the right one typed after openvpn's handshake window still ends it.
        {"token PIN refused",
         {">LOG:1797669218,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=45ad14ff b6977edd",
          ">LOG:1797669218,,VERIFY OK: depth=0, CN=server"},
         R::TokenPin, true, "", "the token's PIN was refused", nullptr},
        {"PIN typed too late",
         {">LOG:1797701762,,TLS: Initial packet from [AF_INET]127.0.0.1:47200, sid=41c3ec8b 009a5457",
          ">LOG:1797701762,,VERIFY OK: depth=0, CN=server",
          ">LOG:1797701767,N,TLS Error: TLS key negotiation failed to occur within 3 seconds (check your network "
          "connectivity)",
          ">LOG:1797701767,N,TLS Error: TLS handshake failed"},
         R::None, true, "1797701767,RECONNECTING,tls-error,,,,,",
         "the handshake with the server took too long while the password or PIN was asked", nullptr, false,
         1797701767.57},
        {"2FA code refused", {}, R::SecondFactor, true, "1797669300,RECONNECTING,auth-failure,,,,,",
         "the 2FA code was refused", nullptr},
        {"reset after the tunnel was up",
         {">LOG:1797669147,I,[server] Peer Connection Initiated with [AF_INET]127.0.0.1:47200"}, R::None, false,
         "1797669400,RECONNECTING,connection-reset,,,,,", "the connection was reset", nullptr},
        {"ping restart", {}, R::None, false, "1700000000,RECONNECTING,ping-restart,,,,,", "the server stopped answering",
         nullptr},
        {"server asked", {}, R::None, false, "1700000000,RECONNECTING,server-pushed-connection-reset,,,,,",
         "the server asked to reconnect", nullptr},
        {"Reconnect", {}, R::None, false, "1700000000,RECONNECTING,SIGUSR1,,,,,", "the connection is restarted", nullptr},
    };
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(ORVANEVPN_QM)));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh trace for each row, as for each attempt: an ECONNREFUSED kept from the row
        // before would change the next one's reason.
        AttemptTrace trace;
        for (const QString& line : row.lines) {
            // The copy shows whether the line changed anything. If it did, the reason depends on
            // it, and the service must not drop it when it folds repeated log lines. This ties the
            // two sides together: teaching the trace to read a new line without adding it to
            // needed() fails here.
            const AttemptTrace before = trace;
            trace.note(line);
            // A line the reason reads is one the service's log limit never folds as a repeat.
            if (!(trace == before)) {
                EXPECT_TRUE(openvpnevidence::needed(line)) << line.toStdString();
            }
        }
        // What the lines cannot tell is set by hand, after they have been read, in the place of
        // the window and its prompts.
        trace.refused = row.refused;
        trace.userAsked = row.userAsked;
        trace.answeredAt = row.answeredAt;
        // Left unset without a date, which is the case of a certificate the window could not read.
        if (row.ownExpiry)
            trace.ownCertificateExpiry = QDate::fromString(QString::fromLatin1(row.ownExpiry), Qt::ISODate);
        // English first, then Ukrainian, with the same trace. The translator is put in before the
        // expected text is made, so the expected and the shown text are in the same language.
        for (const bool ukrainian : {false, true}) {
            if (ukrainian)
                QCoreApplication::installTranslator(&translator);
            QString reason = QCoreApplication::translate("VpnMessages", row.source);
            if (row.argument)
                reason = reason.arg(QString::fromLatin1(row.argument));
            // A final reason stands alone, because the attempt ends with it. Another one is put
            // into "retrying: %1": a closed port gives "retrying: the server refused the
            // connection (nothing answers at its port)".
            const QString expected =
                row.final ? reason : QCoreApplication::translate("VpnMessages", "retrying: %1").arg(reason);
            // Gives the text together with the flag that tells the window whether to end the
            // attempt. Both are compared, since a right text with a wrong flag would either retry
            // without end or give up on a server that is only away for a moment.
            const AttemptEnd shown = VpnMessages::restarted(QString::fromLatin1(row.state), trace);
            // Removed right after the call and before the checks, so the turn is left clean for
            // the next one. It does nothing in the English turn, where none was installed.
            QCoreApplication::removeTranslator(&translator);
            EXPECT_EQ(shown.text, expected);
            EXPECT_EQ(shown.final, row.final);
            if (ukrainian) {
                // With the translator already out, translate() gives the English source again, and
                // the reason made before must differ from it.
                EXPECT_NE(reason.toStdString(), QCoreApplication::translate("VpnMessages", row.source).toStdString()) << "not translated";
            }
        }
    }
    // The wait between tries names the next one's time, in both languages.
    const QDateTime at(QDate(2026, 12, 19), QTime(10, 11, 12));
    // The time goes after whatever text the row shows already, joined by a semicolon, in hours,
    // minutes and seconds.
    EXPECT_EQ(VpnMessages::nextTry(QStringLiteral("retrying"), at), QStringLiteral("retrying; next try at 10:11:12"));
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ(VpnMessages::nextTry(QStringLiteral("x"), at), QString::fromUtf8("x; наступна спроба о 10:11:12"));
    QCoreApplication::removeTranslator(&translator);
    // A reason this client does not know is not shown in openvpn's words.
    const QString unknown = VpnMessages::restarted(QStringLiteral("1700000000,RECONNECTING,some-new-reason,,,,,")).text;
    EXPECT_FALSE(unknown.contains(QLatin1String("some-new-reason"))) << unknown.toStdString();
    // A state with no reason at all, as a cut line would be, still gives plain words and no empty
    // bracket or colon.
    EXPECT_EQ(VpnMessages::restarted(QStringLiteral("1700000000,RECONNECTING")).text, QStringLiteral("retrying"));
}

namespace {

// A key container made by the openssl tool: with `-nocerts` it holds the key alone, as a request
// container does until the issued certificate is put in.
bool opensslContainer(const QString& folder, const QString& out, bool withCertificate)
{
    // Runs openssl inside the folder, so the file names in the arguments need no path. It counts
    // as done only if the tool ended within 20 seconds, by itself and with code 0; the steps that
    // follow read what it wrote.
    auto run = [&](const QStringList& args) {
        QProcess p;
        p.setWorkingDirectory(folder);
        p.start(QStringLiteral("openssl"), args);
        return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };
    // The private key comes first, as both kinds of container are made from it. A key on the P-256
    // curve is made quickly, which matters as each test here makes its own.
    if (!run({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", "k.pem"}))
        return false;
    // With -nocerts openssl puts only the key into the container. The password is "pw" in both
    // kinds, and the tests below give the same one.
    if (!withCertificate)
        return run({"pkcs12", "-export", "-nocerts", "-inkey", "k.pem", "-passout", "pass:pw", "-out", out});
    // A self-signed certificate of the same key, valid for two days, is enough: the client only
    // has to find a certificate in the container. The second command runs only if the first
    // succeeded.
    return run({"req", "-x509", "-new", "-key", "k.pem", "-subj", "/CN=office", "-days", "2", "-out", "c.pem"}) &&
           run({"pkcs12", "-export", "-inkey", "k.pem", "-in", "c.pem", "-passout", "pass:pw", "-out", out});
}

// The same text as in the row "request container offer" above, here compared in English, since
// this fixture installs no translator. It has to match the client's source text to the letter.
const char* kOffer = "You were trying to connect with certificate signing request, not with certificate. If you have a "
                     "certificate, we can update your keystore (.pfx) with new certificate";

} // namespace

// Builds a connection whose container holds a key with or without its certificate, and replaces
// the step that would put the certificate in. The tests then look at three things: whether the
// offer was shown, which password reached that step, and which commands went to openvpn.
class RequestContainers : public WindowFixture {
protected:
    // Returns null if openssl failed or the start-up checks did not pass, so each test asserts the
    // result before it uses it. The order matters: the configuration and the container are in
    // place before the window is made.
    ConfigurationStatePtr prepare(const QStringList& script, bool withCertificate)
    {
        config(QStringLiteral("office.ovpn"), script);
        // Clears away a container that is already there under this name, so that a failed openssl
        // run cannot leave the test working with an old one.
        QFile::remove(home.path(QStringLiteral("key.p12")));
        if (!opensslContainer(home.path(QString()), home.path(QStringLiteral("key.p12")), withCertificate))
            return {};
        MainWindow& w = makeWindow();
        if (!w.startupChecks())
            return {};
        // Takes the place of the real step: it writes down the password it is given and reports
        // success, so the container stays as it was and the password can be compared later.
        w.setRequestCompleter([this](const QString&, const QString&, const QString& password, QString&) {
            completerPasswords << password;
            return true;
        });
        // The answer to the file dialog that asks for the issued certificate. The file itself is
        // not made here; the step above does not look at it.
        prompts->files = {home.path(QStringLiteral("issued.crt"))};
        return byName(QStringLiteral("office"));
    }
    // The question is answered through the recorded prompts, where it stands as "question|" and
    // the text.
    bool offered() const { return prompts->shown.contains(QStringLiteral("question|") + QLatin1String(kOffer)); }
    QStringList completerPasswords;
};

// With the password cached, the container is looked into before the service is asked to
// connect: nothing starts, and the certificate is offered with that password.
TEST_F(RequestContainers, AreRecognisedBeforeConnectingWithTheCachedPassword)
{
    const ConfigurationStatePtr c = prepare(silentScript(), false);
    ASSERT_TRUE(c);
    // Stored under the configuration's own path before the click, which is where the client looks
    // for it. This is what lets it open the container without asking.
    window->writeCachedPassword(c->nativePath(), QStringLiteral("pw"));
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return offered(); })) << prompts->shown.join('\n').toStdString();
    // One entry with the right password: the step ran once, and it got the cached password without
    // a prompt for it.
    EXPECT_EQ(completerPasswords, QStringList{QStringLiteral("pw")});
    EXPECT_EQ(c->state, ConfigurationState::Idle);
    // Not one command reached the VPN program, so the container was recognised before a connection
    // was begun. The commands are printed if there are some.
    EXPECT_TRUE(commands().isEmpty()) << commands().join('\n').toStdString();
}

// Without it, the password the user gives when openvpn asks is tried on the container first:
// it is not sent, the attempt stops and the certificate is offered without asking again.
TEST_F(RequestContainers, AreRecognisedWhenThePasswordIsGiven)
{
    const ConfigurationStatePtr c =
        prepare({"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release",
                 "send >PASSWORD:w Need 'Private Key' password", "serve"},
                false);
    ASSERT_TRUE(c);
    // Takes the place of the dialog that asks for the container's password: it fills in "pw" and
    // returns true, as if the user had confirmed.
    prompts->onContainer = [](ContainerChoice& choice) {
        choice.password = QStringLiteral("pw");
        return true;
    };
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return offered(); })) << prompts->shown.join('\n').toStdString();
    // The user was asked once. The password given for the connection is used again for the
    // certificate, as the next line shows.
    EXPECT_EQ(prompts->requests.size(), 1);
    EXPECT_EQ(completerPasswords, QStringList{QStringLiteral("pw")});
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Idle; }));
    // The password must not have been sent to openvpn: with a container that holds no certificate
    // the attempt could not succeed. It is looked for by the command's first word, so a failure is
    // found whatever the password's quoting.
    for (const QString& line : commands())
        EXPECT_FALSE(line.startsWith(QLatin1String("password"))) << line.toStdString();
}

// A container with its certificate is used as it is: the password goes to openvpn.
TEST_F(RequestContainers, AContainerWithItsCertificateConnects)
{
    const ConfigurationStatePtr c =
        prepare({"listen", "accept", "send >HOLD:w Waiting:0", "expect hold release",
                 "send >PASSWORD:w Need 'Private Key' password", "expect password 'Private Key' \"pw\"",
                 "send >STATE:w 1700000000,CONNECTED,SUCCESS,10.8.0.6,198.51.100.7,1194", "serve"},
                true);
    // The script above goes on to CONNECTED only after it has received the password command with
    // "pw", so reaching that state proves that the password was sent.
    ASSERT_TRUE(c);
    window->writeCachedPassword(c->nativePath(), QStringLiteral("pw"));
    c->connectButton->click();
    EXPECT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }))
        << prompts->shown.join('\n').toStdString();
    // The other side of the two tests above: a whole container must not be taken for a request. No
    // question is shown, and the step that puts a certificate in is not called.
    EXPECT_FALSE(offered());
    EXPECT_TRUE(completerPasswords.isEmpty());
}

// The VPN program's reasons for a key on a token, as its fatal line carries them (labels
// percent-encoded), in both languages; a reason this client does not know, or one with other
// arguments, shows the program's English.
// A cause of her key container names the file and line the service sent with it; arguments a
// later VPN program adds are ignored.
TEST(TokenReasons, NameHerContainerFileAndIgnoreFurtherArguments)
{
    // The reason holds an additional word, "later", which this cause does not use. It is ignored
    // and the sentence is the usual one. The same holds for "no-container work later" below, where
    // the first argument is still the token's name.
    const QString reason =
        VpnMessages::tokenReason(QStringLiteral("TOKEN_REASON key-file-not-pkcs12 later: the key container of the "
                                                "configuration is damaged (it is no PKCS#12 container)"));
    EXPECT_EQ(reason, QStringLiteral("The configuration's key container is damaged (it is no PKCS#12 container)"));
    EXPECT_EQ(VpnMessages::tokenReason(QStringLiteral("TOKEN_REASON no-container work later: x")),
              QStringLiteral("The token \"work\" holds no key container"));
    // The file name begins with a place marker on purpose. It has to come out as it is, not be
    // replaced by one of the other values, and the line is added in brackets.
    EXPECT_EQ(VpnMessages::ofContainerFile(reason, {"pkcs12", "%1.p12", "5"}),
              QStringLiteral("The configuration's key container is damaged (it is no PKCS#12 container): %1.p12, named "
                             "by pkcs12 (line 5)"));
    EXPECT_EQ(VpnMessages::ofContainerFile(reason, {"pkcs12", "k.p12", "0"}),
              reason + QStringLiteral(": k.p12, named by pkcs12"));
    // With no file report the reason stays as it was, without a colon at its end.
    EXPECT_EQ(VpnMessages::ofContainerFile(reason, {}), reason);
    // An earlier service's line still carries openvpn's microseconds.
    EXPECT_EQ(VpnMessages::worded(QStringLiteral("us=737344 Exiting due to fatal error")),
              VpnMessages::worded(QStringLiteral("Exiting due to fatal error")));
}

TEST(TokenReasons, AreWordedInTheUsersLanguage)
{
    // Each line is given as the VPN program sends it: the word TOKEN_REASON, the cause, its
    // arguments, a colon and an English sentence. The client builds its own sentence from the
    // cause and the arguments and uses the English one only when it cannot.
    const struct {
        // The arguments are separated by spaces and ended by a colon, so a label that holds one of
        // these is percent-encoded: alice%201 is "alice 1", alice%3A2 is "alice:2", and %25 stands
        // for the percent sign itself. Unencoded, "alice 1" would count as two tokens.
        const char* line;
        // Differs from the sentence in the line in most rows, which shows that the client's words
        // were used. The last two rows are the fallback, "The VPN program reports: ...": one has a
        // cause the client does not know, the other a known cause without the token's name it
        // needs.
        const char* english;
        // In the fallback rows only the beginning is translated; the program's own sentence stays
        // English, as there is nothing to look it up by.
        const char* ukrainian;
    } rows[] = {
        {"TOKEN_REASON several-containers alice%201 alice%3A2: the tokens \"alice 1\", \"alice:2\" each hold a key "
         "container: keep it on one of them only",
         "Several of your tokens hold a key container (alice 1, alice:2): keep it on one of them only",
         "Контейнер ключів є на кількох ваших токенах (alice 1, alice:2): залиште його лише на одному з них"},
        {"TOKEN_REASON no-container work: the token \"work\" holds no key container",
         "The token \"work\" holds no key container", "Токен «work» не містить контейнера ключів"},
        {"TOKEN_REASON no-container-among a b: none of the tokens \"a\", \"b\" holds a key container",
         "None of your tokens (a, b) holds a key container", "Жоден із ваших токенів (a, b) не містить контейнера ключів"},
        {"TOKEN_REASON token-absent bob%25token: the token \"bob%token\" that the configuration names is not present",
         "The token \"bob%token\" that the configuration names is not present for you",
         "Токена «bob%token», названого в конфігурації, для вас немає"},
        {"TOKEN_REASON token-unusable card 0x30: the token \"card\" cannot be used (PKCS#11 error 0x30)",
         "The token \"card\" cannot be used (PKCS#11 error 0x30)", "Токеном «card» не можна скористатися (помилка PKCS#11 0x30)"},
        {"TOKEN_REASON agent-timeout: the token did not answer in time", "The token did not answer in time",
         "Токен не відповів вчасно"},
        {"TOKEN_REASON agent-out-of-turn: the token's agent said what was not asked of it, or not in its form",
         "The program that uses the token with your rights said what it was not asked",
         "Програма, що користується токеном з вашими правами, повідомила те, про що її не питали"},
        {"TOKEN_REASON agent-foreign-reason agent-timeout: the token's agent gave a reason that is not its own: "
         "\"agent-timeout\"",
         "The program that uses the token with your rights gave a reason that is not its own (agent-timeout)",
         "Програма, що користується токеном з вашими правами, назвала причину, що не є її власною (agent-timeout)"},
        {"TOKEN_REASON certificate-too-long 10000: the token's certificate and its chain are longer than openvpn takes",
         "The token's certificate with its chain is longer than openvpn takes (10000 bytes)",
         "Сертифікат токена разом із ланцюжком довший, ніж приймає openvpn (10000 байтів)"},
        {"TOKEN_REASON agent-process-bound 256: the token's agent and what it started met the bound of 256 processes an "
         "attempt may run at once",
         "The program that uses the token with your rights started more processes than a connection may run at once (256): "
         "the connection was ended",
         "Програма, що користується токеном з вашими правами, запустила більше процесів, ніж одне з'єднання може мати "
         "водночас (256): з'єднання завершено"},
        {"TOKEN_REASON agent-no-room: the token's agent could not be started: the machine has no room for another process now",
         "The program that uses the token with your rights could not be started: the machine has no room for another "
         "process now. Connect again later",
         "Програму, що користується токеном з вашими правами, не вдалося запустити: на машині зараз немає місця для ще "
         "одного процесу. З'єднайтеся пізніше"},
        {"TOKEN_REASON agent-holder-ended 9: the VPN program's process that holds the token's agent was killed (signal 9), "
         "and the agent with it: the service's side ended the attempt, not the user's rights",
         "The service's process that keeps the program using the token with your rights was killed (signal 9), as the "
         "system does when it runs out of memory: the connection was ended, not for your rights. Connect again",
         "Процес служби, що тримає програму, яка користується токеном з вашими правами, було вбито (сигнал 9), як це "
         "робить система, коли їй бракує пам'яті: з'єднання завершено не через ваші права. З'єднайтеся знову"},
        {"TOKEN_REASON agent-user-bound 384: the user's attempts together met the bound of 384 processes one user's "
         "attempts may run at once",
         "Your connections together started more processes than one user's connections may run at once (384): the "
         "connection was ended",
         "Ваші з'єднання разом запустили більше процесів, ніж з'єднання одного користувача можуть мати водночас (384): "
         "з'єднання завершено"},
        {"TOKEN_REASON agent-service-bound 8192: the attempts of all users together met the bound of 8192 processes the "
         "service gives them",
         "The connections of all users together started more processes than the service gives them (8192): the "
         "connection was ended",
         "З'єднання всіх користувачів разом запустили більше процесів, ніж їм дає служба (8192): з'єднання завершено"},
        {"TOKEN_REASON agent-machine-bound 40 pids.max: the machine's limit of 40 tasks (its pids.max) leaves the service "
         "less room than one attempt for each user needs",
         "The machine lets the service run 40 tasks in all (its pids.max), which leaves less room than one connection for "
         "each user needs: the connection was ended. The machine's administrator can raise that limit",
         "Машина дозволяє службі запускати загалом 40 завдань (її pids.max), а цього менше, ніж потрібно на одне "
         "з'єднання для кожного користувача: з'єднання завершено. Адміністратор машини може підняти цю межу"},
        {"TOKEN_REASON agent-program-readable %2Fopt%2Forvanevpn%2FTessaly_serv: the VPN program "
         "\"/opt/orvanevpn/Tessaly_serv\" may be read by the connection's user: it must be installed unreadable to her",
         "The VPN program /opt/orvanevpn/Tessaly_serv can be read by its users, so the token is not used through it: it "
         "must be installed unreadable to them (mode 0711)",
         "Програму VPN /opt/orvanevpn/Tessaly_serv можуть читати її користувачі, тож токен через неї не "
         "використовується: її слід встановити недоступною їм для читання (режим 0711)"},
        {"TOKEN_REASON container-unsupported card 1.2.804.2.1.1.1.1.1.1.3: the key container on the token \"card\" is "
         "encrypted with 1.2.804.2.1.1.1.1.1.1.3, which this system does not have",
         "The key container on the token \"card\" is encrypted with 1.2.804.2.1.1.1.1.1.1.3, which this system does not support",
         "Контейнер ключів на токені «card» зашифровано алгоритмом 1.2.804.2.1.1.1.1.1.1.3, якого ця система не підтримує"},
        {"TOKEN_REASON key-file-empty: the key container of the configuration is empty: its file has no bytes",
         "The configuration's key container is empty: its file has no bytes, as a failed copy leaves it",
         "Контейнер ключів конфігурації порожній: у його файлі немає жодного байта, як буває після невдалого копіювання"},
        {"TOKEN_REASON key-file-cut 417: the key container of the configuration is cut short: its file ends after 417 "
         "bytes, before the end its beginning announces",
         "The configuration's key container is cut short: its file ends after 417 bytes, before the end its beginning "
         "announces (a copy that did not finish)",
         "Контейнер ключів конфігурації обрізано: його файл закінчується після 417 байтів, раніше, ніж оголошує його "
         "початок (копіювання не завершилося)"},
        {"TOKEN_REASON container-cut card 1: the key container on the token \"card\" is cut short: it ends after 1 "
         "bytes, before the end its beginning announces",
         "The key container on the token \"card\" is cut short: it ends after 1 bytes, before the end its beginning "
         "announces",
         "Контейнер ключів на токені «card» обрізано: він закінчується після 1 байтів, раніше, ніж оголошує його початок"},
        {"TOKEN_REASON key-file-damaged: the key container of the configuration is damaged",
         "The configuration's key container is damaged (its integrity check fails or a part of it cannot be read)",
         "Контейнер ключів конфігурації пошкоджено (не сходиться його контроль цілісності або частину його не вдається "
         "прочитати)"},
        {"TOKEN_REASON key-file-unsupported RC2-40-CBC: the key container of the configuration is encrypted with "
         "\"RC2-40-CBC\", which this system does not have",
         "The configuration's key container is encrypted with RC2-40-CBC, which this system does not support",
         "Контейнер ключів конфігурації зашифровано алгоритмом RC2-40-CBC, якого ця система не підтримує"},
        {"TOKEN_REASON key-file-iterations 2147483647 10000000: the key container of the configuration asks for "
         "2147483647 iterations to derive its keys, more than the 10000000 this system allows",
         "The configuration's key container asks for 2147483647 iterations to derive its keys, more than the 10000000 "
         "this system allows: it is not opened",
         "Контейнер ключів конфігурації вимагає 2147483647 ітерацій для виведення своїх ключів, більше за 10000000, які "
         "дозволяє ця система: його не відкрито"},
        {"TOKEN_REASON container-iterations work%20card 200000000 10000000: the key container on the token \"work card\" "
         "asks for 200000000 iterations to derive its keys, more than the 10000000 this system allows",
         "The key container on the token \"work card\" asks for 200000000 iterations to derive its keys, more than the "
         "10000000 this system allows: it is not opened",
         "Контейнер ключів на токені «work card» вимагає 200000000 ітерацій для виведення своїх ключів, більше за "
         "10000000, які дозволяє ця система: його не відкрито"},
        {"TOKEN_REASON key-file-scrypt 1048576 8 1: the key container of the configuration asks for scrypt with N = "
         "1048576, r = 8 and p = 1 to derive its keys, more memory or work than this system allows",
         "The configuration's key container asks for scrypt with N = 1048576, r = 8 and p = 1 to derive its keys, more "
         "memory or work than this system allows: it is not opened",
         "Контейнер ключів конфігурації вимагає scrypt з N = 1048576, r = 8 і p = 1 для виведення своїх ключів, більше "
         "пам’яті чи роботи, ніж дозволяє ця система: його не відкрито"},
        {"TOKEN_REASON container-scrypt work%20card 16384 8 1024: the key container on the token \"work card\" asks for "
         "scrypt with N = 16384, r = 8 and p = 1024 to derive its keys, more memory or work than this system allows",
         "The key container on the token \"work card\" asks for scrypt with N = 16384, r = 8 and p = 1024 to derive its "
         "keys, more memory or work than this system allows: it is not opened",
         "Контейнер ключів на токені «work card» вимагає scrypt з N = 16384, r = 8 і p = 1024 для виведення своїх ключів, "
         "більше пам’яті чи роботи, ніж дозволяє ця система: його не відкрито"},
        {"TOKEN_REASON key-file-no-ca: the configuration names no CA (ca, capath or peer-fingerprint) and its key "
         "container holds no CA certificate",
         "The configuration names no CA (ca, capath or peer-fingerprint) and its key container holds no CA certificate: "
         "the server cannot be checked",
         "Конфігурація не називає жодного CA (ca, capath чи peer-fingerprint), а її контейнер ключів не містить "
         "сертифіката CA: сервер неможливо перевірити"},
        {"TOKEN_REASON container-no-ca: the configuration names no CA (ca, capath or peer-fingerprint) to check the "
         "server by: the certificates of the key container on the token are not trusted as one",
         "The configuration names no CA (ca, capath or peer-fingerprint) to check the VPN server by: the certificates of "
         "the key container on the token are not trusted as one",
         "Конфігурація не називає жодного CA (ca, capath чи peer-fingerprint), за яким перевірити VPN-сервер: "
         "сертифікатам контейнера ключів на токені як CA не довіряють"},
        {"TOKEN_REASON key-file-signature-too-long 2048: the signature with the key of the configuration's key container "
         "is longer than openvpn takes",
         "The signature with the key of the configuration's key container is longer than openvpn takes (2048 characters)",
         "Підпис ключем із контейнера ключів конфігурації довший, ніж приймає openvpn (2048 символів)"},
        {"TOKEN_REASON key-file-chain-count 102: the key container of the configuration holds more than 102 "
         "certificates, more than a chain openvpn's peers verify",
         "The configuration's key container holds more than 102 certificates, more than a chain VPN servers check: they "
         "are not given to OpenVPN",
         "Контейнер ключів конфігурації містить понад 102 сертифікатів — більше, ніж у ланцюжку, який перевіряють "
         "VPN-сервери: їх не передано OpenVPN"},
        {"TOKEN_REASON container-chain-size 102400: the certificates of the key container on the token take more than "
         "102400 bytes, more than openvpn's peers take",
         "The certificates of the key container on the token take more than 102400 bytes, more than VPN servers take: "
         "they are not given to OpenVPN",
         "Сертифікати контейнера ключів на токені займають понад 102400 байтів — більше, ніж приймають VPN-сервери: їх "
         "не передано OpenVPN"},
        {"TOKEN_REASON key-file-key-kind-openvpn ED448: the key container of the configuration holds a key of type "
         "ED448, which openvpn does not use: it sends no certificate of such a key",
         "The configuration's key container holds a key of type ED448, which OpenVPN does not use: it sends no "
         "certificate of such a key to the server, or cannot load such a key as the VPN program gives it",
         "Контейнер ключів конфігурації містить ключ типу ED448, якого OpenVPN не використовує: сертифіката такого "
         "ключа він серверу не надсилає або не може завантажити такий ключ так, як його передає програма VPN"},
        {"TOKEN_REASON container-key-kind-openvpn work%20card ED448: the key container on the token \"work card\" holds "
         "a key of type ED448, which openvpn does not use: it sends no certificate of such a key",
         "The key container on the token \"work card\" holds a key of type ED448, which OpenVPN does not use: it sends "
         "no certificate of such a key to the server, or cannot load such a key as the VPN program gives it",
         "Контейнер ключів на токені «work card» містить ключ типу ED448, якого OpenVPN не використовує: сертифіката "
         "такого ключа він серверу не надсилає або не може завантажити такий ключ так, як його передає програма VPN"},
        {"TOKEN_REASON key-kind-openvpn work%20card dstu4145le: the key with the configuration's id on the token \"work "
         "card\" is a key of type dstu4145le, which openvpn cannot use: it sends no certificate of such a key, or "
         "cannot load the certificate at all",
         "The key with the configuration's id on the token \"work card\" is a key of type dstu4145le, which OpenVPN "
         "cannot use: it sends no certificate of such a key to the server, or cannot load the certificate at all",
         "Ключ з ідентифікатором із конфігурації на токені «work card» — це ключ типу dstu4145le, якого OpenVPN не "
         "може використати: сертифіката такого ключа він серверу не надсилає або зовсім не може його завантажити"},
        {"TOKEN_REASON agent-ask-foreign Private%20Key: the token's agent asked for the PIN of \"Private Key\", which "
         "is no token of the configuration",
         "The program that uses the token with your rights asked for the PIN of \"Private Key\", which is no token of "
         "this connection",
         "Програма, що користується токеном з вашими правами, запитала PIN-код «Private Key», але це не токен цього "
         "з'єднання"},
        {"TOKEN_REASON pin-unasked: a token's PIN came that answers no open question; it was not passed on",
         "A token PIN came that answers no open question: it was not passed on",
         "Надійшов PIN-код токена, що не відповідає жодному відкритому запиту: його не передано далі"},
        {"TOKEN_REASON a-newer-reason x: the token x is new", "The VPN program reports: the token x is new",
         "Програма VPN повідомляє: the token x is new"},
        {"TOKEN_REASON no-container: the token holds no key container",
         "The VPN program reports: the token holds no key container",
         "Програма VPN повідомляє: the token holds no key container"},
    };
    // Loading succeeds or the test ends here. Otherwise each Ukrainian comparison would fail with
    // an English text, and the cause would be hard to find among so many rows.
    QTranslator translator;
    ASSERT_TRUE(translator.load(QStringLiteral(ORVANEVPN_QM)));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.line);
        // Goes through worded(), the same way a fatal line of openvpn is worded, so this also
        // checks that a token's reason is told apart from openvpn's own lines.
        EXPECT_EQ(VpnMessages::worded(QString::fromUtf8(row.line)), QString::fromUtf8(row.english));
        QCoreApplication::installTranslator(&translator);
        EXPECT_EQ(VpnMessages::worded(QString::fromUtf8(row.line)), QString::fromUtf8(row.ukrainian));
        // Out again before the next row, whose first comparison is in English, and after the last
        // row, so that later tests find no translator installed.
        QCoreApplication::removeTranslator(&translator);
    }
}
