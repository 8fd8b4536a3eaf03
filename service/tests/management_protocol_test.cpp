/*
 * Checks, in both directions, the text protocol spoken with openvpn's management interface. A
 * received line goes through handle(), and the Event that comes out is compared with a table row
 * or with values given on the spot. Commands to be sent are compared as whole strings, down to the
 * quoting and the final newline, and a builder given a value that one command line cannot carry
 * has to return nothing. The rest covers replies: what of them may be shown when they can quote a
 * user's answer, and which commands openvpn replies to at all. No openvpn runs here; all input is
 * literal text.
 */
#include "management_protocol.h"

#include <gtest/gtest.h>

using mgmt::Event;

namespace {

// One received line and the event it must give. Rows may stop after `text`: the members left out
// take their defaults, so a row without a number expects 0 wherever its kind has the number
// compared.
struct LineCase {
    const char* line; // as received, before normalisation
    Event::Kind kind;
    const char* text;  // expected text, or nullptr when the kind carries none worth checking
    // Compared only for the kinds listed in RecognisesEveryRuleInOrder; in a row of another kind a
    // value here is ignored.
    qint64 number = 0;
    quint64 in = 0, out = 0;
};

// Takes a line through the three steps in order: the line end goes first, then the word before the
// payload, and only then is the line classified. That is why ">STATE:w 1000,WAIT" needs no rule of
// its own for the "w", and why the expected texts in the tables are without it.
Event handle(const char* raw)
{
    return mgmt::parseLine(mgmt::dropLeadingWord(mgmt::lineText(QByteArray(raw))));
}

// Numbers that do not fit have fixed results: a hold of -3 or 99999999999 seconds reads as 0, an
// expiry of "soon" as -1 but one of 99999999999 as 0, and a counter of 2^64 as 0 while 2^64 - 1 is
// kept. ">BYTECOUNT:100,200" has no blank, so dropLeadingWord puts the prefix before the whole
// line; the first field is then ">BYTECOUNT:100", which is no number, hence in = 0 and out = 200.
const LineCase kCases[] = {
    {">HOLD:w Waiting for hold release:0\n", Event::Ready, nullptr},
    {">HOLD:Waiting for hold release:0", Event::Ready, nullptr},
    // The seconds openvpn would wait before its next attempt (its back-off after failures).
    {">HOLD:w Waiting for hold release:16", Event::Ready, nullptr, 16},
    {">HOLD:w Waiting for hold release", Event::Ready, nullptr, 0},
    {">HOLD:w Waiting for hold release:-3", Event::Ready, nullptr, 0},
    {">HOLD:w Waiting for hold release:99999999999", Event::Ready, nullptr, 0},
    {"w >STATE:1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1", Event::Connected, "1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1"},
    {">STATE:w 1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1", Event::Connected, "1000,CONNECTED,SUCCESS,10.8.0.6,10.0.0.1"},
    {">STATE:w 1000,CONNECTED,ERROR", Event::ConnectedWithError, nullptr},
    {">STATE:w 1000,RECONNECTING,ping-restart", Event::Reconnecting, "1000,RECONNECTING,ping-restart"},
    {">STATE:w 1000,RECONNECTING,private-key-password-failure,,,,,", Event::PasswordVerificationFailed,
     "Verification Failed: 'Private Key'"},
    {">STATE:w 1000,WAIT", Event::None, nullptr},
    {">STATE:w x", Event::None, nullptr},
    {">STATE:w 1000,CONNECTED", Event::None, nullptr},
    // Counters are 64-bit: values past 4 GiB survive.
    {">BYTECOUNT:w 5000000000,10", Event::BytesCount, nullptr, 0, 5000000000ULL, 10},
    {">BYTECOUNT:w 18446744073709551615,1", Event::BytesCount, nullptr, 0, 18446744073709551615ULL, 1},
    {">BYTECOUNT:w 18446744073709551616,x", Event::BytesCount, nullptr, 0, 0, 0},
    {">BYTECOUNT:w 7", Event::None, nullptr},
    {">BYTECOUNT:100,200", Event::BytesCount, nullptr, 0, 0, 200},
    {">PASSWORD:w Need 'Private Key' password", Event::NeedPassword, nullptr},
    {">PASSWORD:w Need 'Card1 token' password", Event::NeedPasswordToken, "Card1 token"},
    {">PASSWORD:w Need 'Auth' username/password SC:1,Enter code", Event::Need2fa, nullptr},
    {">PASSWORD:w Need 'Auth' username/password SC:0,Enter code", Event::Need2fa, nullptr},
    {">PASSWORD:w Need 'Auth' username/password SC:,Enter code", Event::Fatal, nullptr},
    {">PASSWORD:w Need 'Auth' username/password SC:x,Enter code", Event::Fatal, nullptr},
    {">PASSWORD:w Need 'HTTP Proxy' username/password", Event::NeedProxyCredentials, nullptr},
    {">PASSWORD:w Need 'Auth' username/password", Event::NeedAuth,
     "The VPN server asks for credentials this client cannot supply (Auth)"},
    {">PASSWORD:w Verification Failed: 'Private Key'", Event::PasswordVerificationFailed, "Verification Failed: 'Private Key'"},
    {">PASSWORD:w Verification Failed: 'Auth'", Event::Invalid2fa, "Verification Failed: 'Auth'"},
    {">PASSWORD:w Verification Failed: 'Private Key' CKR_PIN_LOCKED", Event::PinLocked, nullptr},
    {">LOG:w 1,W,CKR_PIN_INCORRECT", Event::PasswordVerificationFailed, "1,W,CKR_PIN_INCORRECT"},
    {">FATAL:w Proxy Authentication Required", Event::ProxyAuthenticationFailed, "Proxy Authentication Required"},
    {">LOG:w 1797558994,,Proxy requires authentication", Event::ProxyAuthenticationFailed,
     "1797558994,,Proxy requires authentication"},
    {">INFO:w CERT_EXPIRED_TIME 14", Event::CertificateExpiresAfter, nullptr, 14},
    {">INFO:w CERT_EXPIRED_TIME soon", Event::CertificateExpiresAfter, nullptr, -1},
    {">INFO:w CERT_EXPIRED_TIME 99999999999", Event::CertificateExpiresAfter, nullptr, 0},
    {">INFO:w CERT_REVOKED reason 6 time 2024-01-01 10:00:00", Event::CertificateBlocked, "2024-01-01 10:00:00", 6},
    {">INFO:w CERT_REVOKED reason 1 time 2024-01-01 10:00:00", Event::CertificateBlocked, "2024-01-01 10:00:00", 0},
    {">FATAL:w CERT_BAD Ви намагаєтесь увійти із запитом на сертифікат", Event::TryingToConnectWithCSR, nullptr},
    {">FATAL:w CERT_BAD", Event::BadCertificate, nullptr},
    {">LOG:w 1,I,CERT_BAD", Event::Info, ">LOG:1,I,CERT_BAD"},
    {">INFO:w OpenVPN Management Interface", Event::Info, ">INFO:OpenVPN Management Interface"},
    {">FATAL:w Cannot load certificate", Event::Fatal, "Cannot load certificate"},
    {">ERROR:w Cannot load certificate", Event::Error, "Cannot load certificate"},
    {">ECHO:w 1000,hello", Event::None, nullptr},
    {"SUCCESS: hold release succeeded", Event::None, nullptr},
    {"   \r\n", Event::None, nullptr},
    // Only the line end goes: what the line holds is read as it came.
    {">STATE:w   1000,CONNECTED,SUCCESS\r\n", Event::Connected, "  1000,CONNECTED,SUCCESS"},
    // The VPN program's own PIN question: its id, and the token's name to the line's end as the
    // token gives it (blank runs, a tab, quotes, Cyrillic, words of other rules).
    {">TOKEN-PIN:w 7:Alice  key token\n", Event::NeedPasswordToken, "Alice  key token", 7},
    {">TOKEN-PIN:w 8:a\tb token\r\n", Event::NeedPasswordToken, "a\tb token", 8},
    {">TOKEN-PIN:w 9:O'Brien's \"key\" token", Event::NeedPasswordToken, "O'Brien's \"key\" token", 9},
    {">TOKEN-PIN:w 10:Ключ Олени token", Event::NeedPasswordToken, "Ключ Олени token", 10},
    {">TOKEN-PIN:w 11:CKR_PIN_INCORRECT Proxy Authentication Required token", Event::NeedPasswordToken,
     "CKR_PIN_INCORRECT Proxy Authentication Required token", 11},
    // The remote openvpn tries next is hers as she wrote it, whatever words its name holds.
    {">REMOTE:w vpn.example,1194,udp", Event::Remote, "vpn.example,1194,udp"},
    {">REMOTE:w CERT_BAD.CKR_PIN_LOCKED,443,tcp-client", Event::Remote, "CERT_BAD.CKR_PIN_LOCKED,443,tcp-client"},
    {">TOKEN-PIN:w 0:card token", Event::None, nullptr},
    {">TOKEN-PIN:w -3:card token", Event::None, nullptr},
    {">TOKEN-PIN:w +3:card token", Event::None, nullptr},
    {">TOKEN-PIN:w 3:", Event::None, nullptr},
    {">TOKEN-PIN:w card token", Event::None, nullptr},
    {">STATE:w 1000,CONNECTED,ROUTE_ERROR,10.8.0.6,10.0.0.1", Event::Connected, "1000,CONNECTED,ROUTE_ERROR,10.8.0.6,10.0.0.1"},
    // openvpn 2.6's questions besides PASSWORD: pkcs11-helper's token insertion, the PKCS#11 id
    // of pkcs11-id-management; the kind is relayed, the text after MSG: goes to the user.
    {">NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token", Event::NeedOk,
     "token-insertion-request"},
    {">NEED-STR:w Need 'pkcs11-id-request' string MSG:Please specify PKCS#11 id to use", Event::NeedStr,
     "pkcs11-id-request"},
    {">NEED-OK:w garbage", Event::None, nullptr},
};

// A question and the words the user is to read. Unlike LineCase::text, `message` is compared in
// every row, so "" demands an empty message.
struct QuestionCase {
    const char* line;
    Event::Kind kind;
    const char* message;
};

// The message starts after "MSG:", or after the first comma behind "SC:<digit>", and runs to the
// end of the line. Later separators belong to it: "Type: the code" keeps its colon and "Code: 6
// digits, no blanks" its comma.
const QuestionCase kQuestions[] = {
    {">NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token", Event::NeedOk,
     "Please insert orvane token"},
    {">NEED-STR:w Need 'otp' string MSG:Type: the code", Event::NeedStr, "Type: the code"},
    {">NEED-OK:w Need 'x' confirmation", Event::NeedOk, ""},
    {">PASSWORD:w Need 'Auth' username/password SC:1,Enter the code from the app", Event::Need2fa,
     "Enter the code from the app"},
    {">PASSWORD:w Need 'Auth' username/password SC:0,Code: 6 digits, no blanks", Event::Need2fa,
     "Code: 6 digits, no blanks"},
};

} // namespace

// Several rows fit more than one rule and so fix which one wins. "Verification Failed: 'Private
// Key' CKR_PIN_LOCKED" has to be PinLocked, not a plain wrong password, and a token whose name
// holds CKR_PIN_INCORRECT is still a PIN question. The prefix counts too: CERT_BAD is
// BadCertificate in a FATAL line but mere Info in a LOG line.
TEST(ManagementProtocol, RecognisesEveryRuleInOrder)
{
    for (const LineCase& c : kCases) {
        // The expectations do not stop the loop, so a failure has to name the line it came from.
        SCOPED_TRACE(c.line);
        const Event e = handle(c.line);
        EXPECT_EQ(e.kind, c.kind);
        // Without this test a nullptr would turn into a null QString, which equals an empty one,
        // and the row would demand an empty text instead of leaving it unchecked.
        if (c.text) {
            EXPECT_EQ(e.text, QString::fromUtf8(c.text));
        }
        // A new kind that carries a number has to be added here, or the numbers in its rows are
        // never compared.
        if (c.kind == Event::CertificateExpiresAfter || c.kind == Event::CertificateBlocked || c.kind == Event::Ready ||
            c.kind == Event::NeedPasswordToken) {
            EXPECT_EQ(e.number, c.number);
        }
        if (c.kind == Event::BytesCount) {
            EXPECT_EQ(e.in, c.in);
            EXPECT_EQ(e.out, c.out);
        }
    }
}

// The message is apart from Event::text: for the NEED-OK row the text is
// "token-insertion-request", which goes back in the reply, and the message is "Please insert
// orvane token".
TEST(ManagementProtocol, QuestionsCarryTheTextForTheUser)
{
    for (const QuestionCase& c : kQuestions) {
        SCOPED_TRACE(c.line);
        const Event e = handle(c.line);
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.message, QString::fromUtf8(c.message));
    }
    // These two lines differ only in the digit after "SC:", so the echo flag can come from nothing
    // else.
    EXPECT_TRUE(handle(">PASSWORD:w Need 'Auth' username/password SC:1,Enter code").echo);
    EXPECT_FALSE(handle(">PASSWORD:w Need 'Auth' username/password SC:0,Enter code").echo);
}

// The cut is at the first blank. If the word before it holds a colon, the part up to and including
// the colon is kept and put before the rest.
TEST(ManagementProtocol, DropLeadingWord)
{
    EXPECT_EQ(mgmt::dropLeadingWord(QStringLiteral(">HOLD:w Waiting")), QStringLiteral(">HOLD:Waiting"));
    // With no colon in the first word there is no prefix to keep, so the whole word goes.
    EXPECT_EQ(mgmt::dropLeadingWord(QStringLiteral(">NOCOLON rest")), QStringLiteral("rest"));
    // With no blank nothing is cut, yet the prefix is still put in front, so it stands there
    // twice. The row ">BYTECOUNT:100,200" in kCases depends on this.
    EXPECT_EQ(mgmt::dropLeadingWord(QStringLiteral(">BYTECOUNT:100,200")), QStringLiteral(">BYTECOUNT:>BYTECOUNT:100,200"));
    EXPECT_EQ(mgmt::dropLeadingWord(QStringLiteral("single")), QStringLiteral("single"));
    EXPECT_EQ(mgmt::dropLeadingWord(QStringLiteral("w SUCCESS: x")), QStringLiteral("SUCCESS: x"));
}

TEST(ManagementProtocol, ReplyTexts)
{
    // Inside the double quotes a quote and a backslash each get a backslash before them: se"cr\et
    // is sent as "se\"cr\\et". Unescaped, the quote would end the word early.
    EXPECT_EQ(*mgmt::passwordReply(QStringLiteral("se\"cr\\et")), QStringLiteral("password 'Private Key' \"se\\\"cr\\\\et\"\n"));
    EXPECT_EQ(*mgmt::tokenPinReply(QStringLiteral("Card1 token"), QStringLiteral("1234")),
              QStringLiteral("password 'Card1 token' \"1234\"\n"));
    // Answers a >TOKEN-PIN question by its id, so the token's name, which may hold quotes or tabs,
    // need not be sent back.
    EXPECT_EQ(*mgmt::tokenPinIdReply(12, QStringLiteral("1\"2\\3")), QStringLiteral("token-pin 12 \"1\\\"2\\\\3\"\n"));
    // The password is itself "%1 %2": filling a template with one QString::arg call after another
    // would replace markers inside values already put in. They must arrive untouched.
    EXPECT_EQ(*mgmt::twoFactorReply(QStringLiteral("bob"), QStringLiteral("%1 %2")),
              QStringLiteral("username \"Auth\" \"bob\"\npassword \"Auth\" \"%1 %2\"\n"));
    EXPECT_EQ(*mgmt::proxyCredentialsReply(QStringLiteral("%2"), QStringLiteral("p\"w")),
              QStringLiteral("username \"HTTP Proxy\" \"%2\"\npassword \"HTTP Proxy\" \"p\\\"w\"\n"));
    // The kind goes unquoted as a word of the command, which is why only a plain word is accepted
    // for it.
    EXPECT_EQ(*mgmt::confirmationReply(QStringLiteral("token-insertion-request"), true),
              QStringLiteral("needok token-insertion-request ok\n"));
    EXPECT_EQ(*mgmt::confirmationReply(QStringLiteral("token-insertion-request"), false),
              QStringLiteral("needok token-insertion-request cancel\n"));
    EXPECT_EQ(*mgmt::textReply(QStringLiteral("otp"), QStringLiteral("a \"b\\")), QStringLiteral("needstr otp \"a \\\"b\\\\\"\n"));
    // The order matters: openvpn waits in its hold until it is released, so the log, state, echo
    // and byte count notices are switched on first and "hold release" comes last.
    EXPECT_EQ(mgmt::setupCommands(), (QStringList{"log on all\n", "state on\n", "echo all\n", "bytecount 1\n", "hold release\n"}));
}

// openvpn's dynamic challenge (CRV1), as its management interface passes the server's
// AUTH_FAILED on: the state, the user name and the text are taken apart, and the answer carries
// them back as openvpn expects, at the next "Need 'Auth'" question.
TEST(ManagementProtocol, DynamicChallenge)
{
    // The fields after CRV1 are split at colons: flags "R,E", the state, the user name in base64
    // ("cGFyaXM=" is "paris") and the text. The text is the last field and keeps its own colon, as
    // in "PIN: now".
    const Event e = handle(">PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E:Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l:"
                           "cGFyaXM=:Please enter token PIN: now']");
    EXPECT_EQ(e.kind, Event::DynamicChallenge);
    EXPECT_EQ(e.text, QStringLiteral("Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l"));
    EXPECT_EQ(e.login, QStringLiteral("paris"));
    EXPECT_TRUE(e.echo);
    EXPECT_EQ(e.message, QStringLiteral("Please enter token PIN: now"));
    // Without "E" among the flags the answer must not be echoed as it is typed.
    EXPECT_FALSE(handle(">PASSWORD:w Verification Failed: 'Auth' ['CRV1:R:s:cGFyaXM=:x']").echo);
    // Malformed: no state, a user name that is not base64, fields missing.
    for (const char* line : {">PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E::cGFyaXM=:x']",
                             ">PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E:s:*not*:x']",
                             ">PASSWORD:w Verification Failed: 'Auth' ['CRV1:R,E:s']"})
        EXPECT_EQ(handle(line).kind, Event::Invalid2fa) << line;

    // Nothing in this line tells of a challenge, so it is reported as credentials the client
    // cannot supply, with "Auth" as the argument. The answer to a pending challenge is built from
    // the state and login kept from the earlier event.
    const Event ask = handle(">PASSWORD:w Need 'Auth' username/password");
    EXPECT_EQ(ask.kind, Event::NeedAuth);
    EXPECT_EQ(ask.report.kind, QLatin1String(reports::kCredentialsUnsupported));
    EXPECT_EQ(ask.report.args, QStringList{QStringLiteral("Auth")});

    const mgmt::DynamicChallenge c{QStringLiteral("Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l"), QStringLiteral("paris")};
    // The user name goes back decoded, and the password is "CRV1::", the state, "::" and the
    // response. The response is escaped like any other quoted value.
    EXPECT_EQ(*mgmt::dynamicChallengeReply(c, QStringLiteral("12\"34")),
              QStringLiteral("username \"Auth\" \"paris\"\npassword \"Auth\" \"CRV1::Om01u7Fh4LrGBS7uh0SWmzwabUiGiW6l::12\\\"34\"\n"));
    EXPECT_FALSE(mgmt::dynamicChallengeReply(c, QStringLiteral("1\n2")));
}

// openvpn 2.6.14's replies to a command that carried an answer (manage.c, options.c's
// parse_line), as it writes them: only the question is named in what is logged, never the
// answer, and only what openvpn says of the answer's own line leaves its question open.
TEST(ManagementProtocol, RepliesToAnAnswerAreLoggedWithoutIt)
{
    // Plays the answer as openvpn would quote it back; no row may let it through to `shown`.
    const QString quoted = QString(255, QLatin1Char('s'));
    const struct {
        QString reply;
        bool answered; // the reply is due to a command that carried an answer
        QString shown;
        // Compared only where `answered` is true. "No password is currently needed" is shown in
        // full yet refuses nothing, so being an ERROR is not enough to leave the question open.
        bool refuses;
    } rows[] = {
        {"ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): " + quoted, true,
         "ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): (the word is not shown)", true},
        // The same quoting in a reply the service did not count as an answer's (a stray line).
        {"ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): " + quoted, false,
         "ERROR: Options error: Parameter at TCP:0 is too long (256 chars max): (the word is not shown)", false},
        {"SUCCESS: 'Private Key' password entered, but not yet verified", true,
         "SUCCESS: 'Private Key' password entered, but not yet verified", false},
        {"SUCCESS: 'HTTP Proxy' username entered, but not yet verified", true,
         "SUCCESS: 'HTTP Proxy' username entered, but not yet verified", false},
        {"ERROR: Options error: No closing quotation (\") in TCP:0", true,
         "ERROR: Options error: No closing quotation (\") in TCP:0", true},
        {"ERROR: password of type 'Auth' entered, but we need one of type 'Private Key'", true,
         "ERROR: password of type 'Auth' entered, but we need one of type 'Private Key'", true},
        {"ERROR: no password is currently needed at this time", true, "ERROR: no password is currently needed at this time",
         false},
        // Any other form may quote the answer: told without its text.
        {"ERROR: something new: " + quoted, true,
         "ERROR: (the VPN program's reply to an answer, not shown: it may quote the answer)", false},
        {"SUCCESS: taken " + quoted, true,
         "SUCCESS: (the VPN program's reply to an answer, not shown: it may quote the answer)", false},
        {"SUCCESS: hold release succeeded", false, "SUCCESS: hold release succeeded", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply.toStdString());
        // An unknown form keeps only its leading SUCCESS or ERROR when it replies to an answer.
        // The "too long" form loses its quoted word even when `answered` is false, so that masking
        // does not hang on the count of replies being right.
        EXPECT_EQ(mgmt::replyShown(row.reply, row.answered), row.shown);
        if (row.answered) {
            EXPECT_EQ(mgmt::replyRefusesAnswer(row.reply), row.refuses);
        }
    }
    // openvpn replies to a login, the proxy's credentials, a text and a key file's password;
    // her agent takes a container's password and a token's PIN through the VPN program.
    EXPECT_TRUE(mgmt::openvpnReplies(mgmt::passwordReply(QStringLiteral("pw"))->toUtf8(), false));
    // The same bytes as in the check before, with the opposite result: the command alone does not
    // tell whether openvpn will reply to a 'Private Key' password, so the caller has to say so
    // with the second argument.
    EXPECT_FALSE(mgmt::openvpnReplies(mgmt::passwordReply(QStringLiteral("pw"))->toUtf8(), true));
    // The flag does not silence everything: a login and the proxy's credentials get their reply
    // with it set.
    EXPECT_TRUE(mgmt::openvpnReplies(mgmt::twoFactorReply(QStringLiteral("bob"), QStringLiteral("pw"))->toUtf8(), true));
    EXPECT_TRUE(mgmt::openvpnReplies(mgmt::proxyCredentialsReply(QStringLiteral("bob"), QStringLiteral("pw"))->toUtf8(), true));
    EXPECT_TRUE(mgmt::openvpnReplies(mgmt::textReply(QStringLiteral("kind"), QStringLiteral("x"))->toUtf8(), false));
    // This command also starts with "password '", as the one for 'Private Key' does, so the name
    // between the quotes has to be looked at, not just the first word.
    EXPECT_FALSE(mgmt::openvpnReplies(mgmt::tokenPinReply(QStringLiteral("Card1 token"), QStringLiteral("1234"))->toUtf8(), false));
    EXPECT_FALSE(mgmt::openvpnReplies(mgmt::tokenPinIdReply(7, QStringLiteral("1234"))->toUtf8(), false));

    // A dynamic challenge's response shares openvpn's word with "CRV1::<state>::".
    EXPECT_EQ(mgmt::dynamicChallengeResponseMost({QStringLiteral("st9-x9Qab"), {}}), 239);
    // The room is 256 less the 6 characters of "CRV1::", the state and the 2 of "::": 256 - 6 - 15
    // - 2 = 233, and 239 for the state of 9 above.
    EXPECT_EQ(mgmt::dynamicChallengeResponseMost({QString(15, QLatin1Char('s')), {}}), 233);
    // A state of 300 leaves less than nothing, which is given as 0 and not as a negative length.
    EXPECT_EQ(mgmt::dynamicChallengeResponseMost({QString(300, QLatin1Char('s')), {}}), 0);
}

// Commands end at a line break, so a value holding one would be cut there and its rest read as
// another command. Such values are refused whole, not escaped or shortened.
TEST(ManagementProtocol, RefusesValuesTheProtocolCannotCarry)
{
    EXPECT_FALSE(mgmt::passwordReply(QStringLiteral("a\nb")));
    EXPECT_FALSE(mgmt::passwordReply(QStringLiteral("a\rb")));
    // The token's name stands between single quotes, so a quote inside it would end it early.
    EXPECT_FALSE(mgmt::tokenPinReply(QStringLiteral("Card'1"), QStringLiteral("1")));
    EXPECT_FALSE(mgmt::tokenPinReply(QStringLiteral("Card1"), QStringLiteral("1\n")));
    EXPECT_FALSE(mgmt::tokenPinIdReply(3, QStringLiteral("1\r")));
    // Ids start at 1, in step with the parser, which gives no event for ">TOKEN-PIN:w 0:card
    // token".
    EXPECT_FALSE(mgmt::tokenPinIdReply(0, QStringLiteral("1")));
    // With two values in a reply each is checked: here the login is at fault, in the proxy's case
    // below the password.
    EXPECT_FALSE(mgmt::twoFactorReply(QStringLiteral("a\n"), QStringLiteral("b")));
    EXPECT_FALSE(mgmt::proxyCredentialsReply(QStringLiteral("a"), QStringLiteral("b\r\n")));
    // A kind is one plain word: nothing a client sends can add a command.
    for (const char* kind : {"", "a b", "a\nhold release", "a'b", "a\"b", "ключ"})
        EXPECT_FALSE(mgmt::confirmationReply(QString::fromUtf8(kind), true)) << kind;
    EXPECT_FALSE(mgmt::textReply(QStringLiteral("otp"), QStringLiteral("1\n2")));
    // The kind is checked here as for a confirmation: "o tp" would be read as two words, and the
    // text would no longer be in its place.
    EXPECT_FALSE(mgmt::textReply(QStringLiteral("o tp"), QStringLiteral("1")));
}
