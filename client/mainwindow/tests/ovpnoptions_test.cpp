/*
 * Checks how OpenVPN configuration text is read and how its key lines are rewritten. Reading is
 * tried on a single line with ovpn::tokenize, on a whole text with OptionList::parse and on a file
 * with parseConfigurationFile. Rewriting takes the file as raw byte lines, lets configkeys change
 * or blank the key lines, writes them out and compares the bytes, in places also parsing the
 * result again. The tests share no state: those that need files each make a temporary folder of
 * their own.
 */
#include "support/temp_files.h"
#include "configkeyoptions.h"
#include "openvpn_rows.h"
#include "ovpnoptions.h"
#include "userbytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One line as it stands in a configuration, in UTF-8, and the words it must split into. An empty
// list means the line is accepted but holds no option, as with a comment or a blank line.
struct LineCase {
    const char* line;
    QStringList tokens;
};

} // namespace

TEST(OptionTokens, RealWorldLines)
{
    // The C++ literals double each backslash: the line holds "C:\\Users" and the token comes out
    // as C:\Users. Outside quotes a backslash keeps a blank within the word. A quote counts only
    // where a word begins, so ab"c d"e splits at its blank and keeps both quotes. An empty pair of
    // quotes still gives a token, an empty one.
    const LineCase cases[] = {
        {"remote vpn.example.com 1194 udp", {"remote", "vpn.example.com", "1194", "udp"}},
        {"  \tproto   tcp-client  ", {"proto", "tcp-client"}},
        {"pkcs12 \"C:\\\\Users\\\\me\\\\key store.pfx\"", {"pkcs12", "C:\\Users\\me\\key store.pfx"}},
        {"pkcs12 /home/me/key\\ store.pfx", {"pkcs12", "/home/me/key store.pfx"}},
        {"pkcs11-id 'pkcs11:serial=1234'", {"pkcs11-id", "pkcs11:serial=1234"}},
        {"pkcs12 'my key.p12'", {"pkcs12", "my key.p12"}},
        {"P12storage #", {"P12storage"}},
        {"verb 3 # chatty", {"verb", "3"}},
        {"verb 3; chatty", {"verb", "3;", "chatty"}}, // ";" begins a comment only where a word would
        {"verb 3 ;chatty", {"verb", "3"}},
        {"auth-user-pass \"a # b ; c\"", {"auth-user-pass", "a # b ; c"}},
        {"setenv X \"\"", {"setenv", "X", ""}},
        {"setenv Y \"say \\\"hi\\\"\"", {"setenv", "Y", "say \"hi\""}},
        {"# remote commented.example", {}},
        {"; also a comment", {}},
        {"", {}},
        {"ab\"c d\"e", {"ab\"c", "d\"e"}},
        {"--pkcs12 x", {"--pkcs12", "x"}},
    };
    for (const auto& c : cases) {
        QStringList tokens;
        EXPECT_TRUE(ovpn::tokenize(QString::fromUtf8(c.line), tokens)) << c.line;
        EXPECT_EQ(tokens, c.tokens) << c.line;
    }
    QStringList tokens;
    QString error;
    // The last one is c:\key.p12 without quotes: a backslash before an ordinary letter is an
    // error, not a literal backslash, so a Windows path has to be written with its backslashes
    // doubled.
    for (const char* refused : {"ca \"unclosed", "ca 'unclosed", "trailing\\", "pkcs12 c:\\key.p12"}) {
        // Emptied for each line, or the message of the refusal before would satisfy the check
        // below.
        error.clear();
        EXPECT_FALSE(ovpn::tokenize(QString::fromUtf8(refused), tokens, &error)) << refused;
        EXPECT_FALSE(error.isEmpty()) << refused;
    }
}

TEST(OptionList, LastOccurrenceWinsAndNamesAreExact)
{
    ovpn::OptionList o;
    ASSERT_TRUE(o.parse(QStringLiteral("proto udp\r\nPROTO tcp\nproto tcp-client\n\nremote a\n")));
    QString v;
    // The limit is the longest value accepted: "tcp-client" has 10 characters and fits within 11.
    EXPECT_EQ(o.firstArg(QStringLiteral("proto"), 11, v), ovpn::OptionList::Arg::Ok);
    EXPECT_EQ(v, QStringLiteral("tcp-client"));
    EXPECT_EQ(o.get(QStringLiteral("proto"))->line, 3);
    // No line spells it "Proto", so it is absent although "proto" and "PROTO" are both there.
    EXPECT_EQ(o.firstArg(QStringLiteral("Proto"), 11, v), ovpn::OptionList::Arg::Absent);
    EXPECT_TRUE(o.exists(QStringLiteral("PROTO")));
}

TEST(OptionList, InlineBlocks)
{
    ovpn::OptionList o;
    ASSERT_TRUE(o.parse(QStringLiteral("client\n<ca>\n-----BEGIN CERTIFICATE-----\nMIIB # not a comment\n"
                                       "-----END CERTIFICATE-----\n</ca>\n<tls-auth>\nkey\n  </tls-auth>  \nverb 3\n")));
    // Client, ca, tls-auth and verb: a block counts as one option under the name of its tag, and
    // the lines inside it add none. The closing tag is recognised with blanks around it, otherwise
    // "verb 3" would be swallowed by the block.
    ASSERT_EQ(o.options().size(), 4);
    const ovpn::Option* ca = o.get(QStringLiteral("ca"));
    ASSERT_NE(ca, nullptr);
    // The body is a single argument with its line ends, and "#" begins no comment inside it.
    EXPECT_EQ(ca->args, QStringList{"-----BEGIN CERTIFICATE-----\nMIIB # not a comment\n-----END CERTIFICATE-----\n"});
    QString v;
    // A block's body is not handed out as a plain value: the caller learns that it is multi-line
    // and gets an empty string, so inline content can't be taken for a file name.
    EXPECT_EQ(o.firstArg(QStringLiteral("ca"), 1024, v), ovpn::OptionList::Arg::MultiLine);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(o.get(QStringLiteral("verb"))->args, QStringList{"3"});
}

TEST(OptionList, MalformedInputIsRejectedAsAValue)
{
    // Each text breaks one rule, and `why` is a part of the message expected. The first long line
    // is 7 characters over the limit, because "remote " comes before the x's; the second is one
    // over and stands in a block, so the limit holds there too. The last text is blank lines only,
    // so nothing but its total size can refuse it.
    const struct {
        QString text;
        const char* why;
    } cases[] = {
        {QStringLiteral("client\n<ca>\nabc\n"), "not closed"},
        {QStringLiteral("<ca> extra\nabc\n</ca>\n"), "text after"},
        {QStringLiteral("remote \"a b\nproto udp\n"), "unclosed double quote"},
        {QStringLiteral("remote ") + QString(ovpn::OptionList::kMaxLineLength, QLatin1Char('x')), "line too long"},
        {QStringLiteral("<ca>\n") + QString(ovpn::OptionList::kMaxLineLength + 1, QLatin1Char('x')) + "\n</ca>\n",
         "line too long"},
        {QString(ovpn::OptionList::kMaxTextSize + 1, QLatin1Char('\n')), "too large"},
    };
    for (const auto& c : cases) {
        ovpn::OptionList o;
        QString error;
        EXPECT_FALSE(o.parse(c.text, &error)) << c.why;
        EXPECT_TRUE(error.contains(QLatin1String(c.why))) << error.toStdString();
        // A failed parse leaves no options behind, not even those read before the error, such as
        // "client" in the first text.
        EXPECT_TRUE(o.options().isEmpty());
    }
}

TEST(OptionList, ArgumentLimitsCountCharacters)
{
    ovpn::OptionList o;
    // The name is four Cyrillic letters and an emoji. The emoji takes two UTF-16 units, so the
    // QString has a length of 6, yet it must count as 5 characters: a limit of 5 accepts it and 4
    // refuses it.
    ASSERT_TRUE(o.parse(QStringLiteral("proto tcp4-client12\npkcs12\nname \u0442\u0435\u0441\u0442\U0001F600\n")));
    QString v;
    EXPECT_EQ(o.firstArg(QStringLiteral("proto"), 11, v), ovpn::OptionList::Arg::TooLong);
    // An option that stands without a value is told apart from one that is absent.
    EXPECT_EQ(o.firstArg(QStringLiteral("pkcs12"), 1024, v), ovpn::OptionList::Arg::NoArgument);
    EXPECT_EQ(o.firstArg(QStringLiteral("name"), 5, v), ovpn::OptionList::Arg::Ok);
    EXPECT_EQ(o.firstArg(QStringLiteral("name"), 4, v), ovpn::OptionList::Arg::TooLong);
}

namespace {

// Writes the bytes as given, with no translation of line ends, and returns the full path. The file
// is closed when `f` goes out of scope, so the data is on disk before the caller reads it.
QString writeTemp(const QTemporaryDir& dir, const QString& name, const QByteArray& data)
{
    QFile f(dir.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(data);
    return f.fileName();
}

// A file that can't be opened reads as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(KeyOptions, RewritingKeepsUnrelatedLinesByteForByte)
{
    QTemporaryDir dir;
    // Lines that only resemble key lines are mixed in: a comment that names an option, a path with
    // "pkcs12" in it, and a key option's name inside a block. The last line has no line end and
    // must not gain one.
    const QByteArray source = "client\n"
                              "# pkcs11-id was used on the old laptop\n"
                              "ca /home/u/pkcs12-certs/ca.pem\n"
                              "pkcs12 \"/old/key.pfx\"\n"
                              "remote   vpn.example.com\t1194   # two  blanks\n"
                              "  pkcs11-id 'old'\n"
                              "P12storage #\n"
                              "pkcs11-id-management\n"
                              "<tls-auth>\n"
                              "pkcs12 inside a block stays\n"
                              "</tls-auth>\n"
                              "verb 3";
    const QString path = writeTemp(dir, QStringLiteral("office.ovpn"), source);
    QByteArrayList lines = configkeys::readLines(path);
    // The two options given here are rewritten in place; pkcs11-id, P12storage and
    // pkcs11-id-management become the three empty lines expected below. The path has two blanks in
    // a row and a quote, so it survives only if quotedArgument both quotes and escapes it.
    configkeys::bindKey(lines,
                        {{QStringLiteral("pkcs12"), configkeys::quotedArgument(QStringLiteral("/k/a  b\".pfx"))},
                         {QStringLiteral("ca"), QStringLiteral("new-ca.pem")}},
                        configkeys::replacedByContainer());
    const QString out = dir.filePath(QStringLiteral("out.ovpn"));
    ASSERT_TRUE(configkeys::writeConfigurationLines(out, lines));
    // The key lines change where they stand, or are left blank: every line keeps its number.
    EXPECT_EQ(readAll(out).toStdString(), std::string("client\n"
                                       "# pkcs11-id was used on the old laptop\n"
                                       "ca new-ca.pem\n"
                                       "pkcs12 \"/k/a  b\\\".pfx\"\n"
                                       "remote   vpn.example.com\t1194   # two  blanks\n"
                                       "\n\n\n"
                                       "<tls-auth>\n"
                                       "pkcs12 inside a block stays\n"
                                       "</tls-auth>\n"
                                       "verb 3"));

    // Read back, the new value is exactly the path given.
    ovpn::OptionList o;
    ASSERT_TRUE(o.parse(QString::fromUtf8(readAll(out))));
    QString v;
    ASSERT_EQ(o.firstArg(QStringLiteral("pkcs12"), 1024, v), ovpn::OptionList::Arg::Ok);
    EXPECT_EQ(v, QStringLiteral("/k/a  b\".pfx"));
}

// A file made on Windows: CP1251 comments, names and values, CRLF line ends, a comment of 99
// bytes (over openvpn's 255 once each byte is replaced by U+FFFD). Only the key line changes.
TEST(KeyOptions, AFileInAnotherEncodingKeepsEveryByte)
{
    QTemporaryDir dir;
    const testfiles::RemovesTree removal{QFile::encodeName(dir.path()).toStdString()};
    // With "# " the comment is 99 bytes. U+FFFD takes 3 bytes in UTF-8, so replacing the 97 would
    // make it 2 + 97 * 3 = 293 bytes.
    const QByteArray comment = "# " + QByteArray(97, '\xea') + "\r\n";
    const QByteArray head = "client\r\n" + comment + "verify-x509-name \"CN=\xca\xe8\xbf\xe2\" name\r\n";
    const QByteArray tail = "remote vpn.example.com 1194\r\n; \xea\xeb\xfe\xf7 \xe2\xb3\xe4 \xee\xf4\xb3\xf1\xf3\r\n";
    const QString path = writeTemp(dir, QStringLiteral("office.ovpn"), head + "pkcs12 \xea\xeb\xfe\xf7.p12\r\n" + tail);
    const QByteArray container = QFile::encodeName(dir.path()) + "/\xea\xeb\xfe\xf7.p12";
    // Created through its raw bytes: the name is not valid UTF-8, and a QString decoded as UTF-8
    // would not give the same bytes back.
    FILE* f = std::fopen(container.constData(), "wb");
    ASSERT_TRUE(f);
    std::fclose(f);

    const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    QString value;
    ASSERT_EQ(parsed.options.firstArg(QStringLiteral("verify-x509-name"), 1024, value), ovpn::OptionList::Arg::Ok);
    // The parsed value is a QString, but it still carries the bytes that are not UTF-8, and
    // userbytes::bytes gives them back unchanged.
    EXPECT_EQ(userbytes::bytes(value), QByteArray("CN=\xca\xe8\xbf\xe2"));
    // The container the line names is the file of that name, beside the configuration.
    const QString file = configkeys::containerFileOf(path, parsed.options);
    EXPECT_EQ(userbytes::bytes(file), container);
    EXPECT_TRUE(userbytes::isFile(file));

    QByteArrayList lines = configkeys::readLines(path);
    configkeys::bindKey(lines, {{QStringLiteral("pkcs12"), configkeys::quotedArgument(file)}},
                        configkeys::replacedByContainer());
    ASSERT_TRUE(configkeys::writeConfigurationLines(path, lines));
    // The relative name has become the full path in quotes, and the rewritten line keeps its own
    // CRLF.
    EXPECT_EQ(readAll(path), head + "pkcs12 \"" + container + "\"\r\n" + tail);
    // The full path now in the file leads to the same container as the bare name did before.
    EXPECT_EQ(userbytes::bytes(configkeys::containerFileOf(path, ovpn::parseConfigurationFile(path).options)), container);

    // Left blank, the key line keeps the lines after it in their places.
    EXPECT_EQ(configkeys::blankKeyLines(configkeys::readLines(path)).join(), head + "\r\n" + tail);
}

TEST(KeyOptions, AppendedOptionsFollowKeyOrderAndTheFirstMatchIsReplaced)
{
    QByteArrayList lines{"ca one\n", "ca two\n", "verb 3"};
    configkeys::applyOptionsToLines(lines, {{QStringLiteral("pkcs11-providers"), QStringLiteral("\"/m.so\"")},
                                            {QStringLiteral("P12storage"), QStringLiteral("#")},
                                            {QStringLiteral("pkcs11-id-management"), QString()},
                                            {QStringLiteral("ca"), QStringLiteral("x")}});
    // Only the first "ca" changes. Options not found are appended sorted by name, where the
    // capital P comes before the small letters. "verb 3" gains a line end first, or the first
    // appended option would run into it. An empty value leaves the name with a blank after it.
    EXPECT_EQ(lines, (QByteArrayList{"ca x\n", "ca two\n", "verb 3\n", "P12storage #\n", "pkcs11-id-management \n",
                                     "pkcs11-providers \"/m.so\"\n"}));
}

TEST(KeyOptions, FailuresLoseNothing)
{
    QTemporaryDir dir;
    // A missing file reads as empty.
    EXPECT_TRUE(configkeys::readConfiguration(dir.filePath(QStringLiteral("missing"))).isEmpty());
    EXPECT_TRUE(configkeys::readLinesWithoutKeyOptions(dir.filePath(QStringLiteral("missing"))).isEmpty());
    // A destination folder that does not exist: an error, and no partial file anywhere.
    QString error;
    EXPECT_FALSE(configkeys::writeConfigurationLines(dir.filePath(QStringLiteral("no/such/x.ovpn")), {"a\n"}, &error));
    EXPECT_FALSE(error.isEmpty());
    // An existing file is replaced whole or not at all: a directory in its place refuses.
    const QString target = writeTemp(dir, QStringLiteral("keep.ovpn"), "client\n");
    QDir(dir.path()).mkdir(QStringLiteral("adir.ovpn"));
    EXPECT_FALSE(configkeys::writeConfigurationLines(dir.filePath(QStringLiteral("adir.ovpn")), {"a\n"}));
    // The lines are joined as they are: one ends in CRLF, the last has no line end, and neither is
    // evened out.
    ASSERT_TRUE(configkeys::writeConfigurationLines(target, {"remote b\r\n", "verb 1"}));
    EXPECT_EQ(readAll(target), QByteArray("remote b\r\nverb 1")) << "the user's line ends stay hers";
}

// The client reads each configuration of the table as openvpn does (ovpn_syntax_oracle_test
// checks the table against openvpn itself): the option's value, the file a container value
// names, the key kind, and which lines are the key lines it rewrites.
TEST(OptionList, ReadsAsOpenvpnReads)
{
    for (const openvpnrows::Row& row : openvpnrows::rows()) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString path =
            writeTemp(dir, QStringLiteral("row.ovpn"), QByteArray::fromStdString(openvpnrows::kBom + openvpnrows::kHead + row.text));
        const ovpn::ParsedConfig parsed = ovpn::parseConfigurationFile(path);
        ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
        // The text begins with a byte order mark, which must not stick to the name of the first
        // option.
        EXPECT_EQ(parsed.options.options().first().name, QStringLiteral("client"));
        QString value;
        const auto got = parsed.options.firstArg(QString::fromLatin1(row.option), 1024, value);
        // An empty value in the table means that the option has no argument to give, so firstArg
        // must report that and leave `value` empty.
        EXPECT_EQ(got, row.value.empty() ? ovpn::OptionList::Arg::NoArgument : ovpn::OptionList::Arg::Ok);
        EXPECT_EQ(value.toStdString(), row.value);
        EXPECT_EQ(configkeys::containerTypeOf(parsed.options), row.keyKind);
        if (QLatin1String(row.option) == QLatin1String("pkcs12")) {
            // A relative name is taken from the configuration's own folder; QDir::filePath returns
            // an absolute one unchanged.
            EXPECT_EQ(configkeys::containerFileOf(path, parsed.options), QDir(dir.path()).filePath(value));
        }

        // Without its key lines the file keeps every other option, as openvpn reads them.
        QByteArrayList lines = configkeys::readLinesWithoutKeyOptions(path);
        ovpn::OptionList rest;
        // Parsed from the joined bytes, without decoding them to a QString first.
        ASSERT_TRUE(rest.parse(QByteArrayView(lines.join())));
        for (const QString& key : configkeys::keyOptionNames())
            EXPECT_FALSE(rest.exists(key)) << key.toStdString();
        // Counted per occurrence and not per name, so a repeated option lost along with the key
        // lines would show. The loop above alone would also pass on an empty file.
        qsizetype others = 0;
        for (const ovpn::Option& o : parsed.options.options())
            others += configkeys::keyOptionNames().contains(o.name) ? 0 : 1;
        EXPECT_EQ(rest.options().size(), others);
    }
}
