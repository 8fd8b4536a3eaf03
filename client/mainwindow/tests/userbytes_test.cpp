// The user's bytes kept in text: decoded as Python's "surrogateescape" decodes UTF-8 (an
// independent decoder, run side by side on the same bytes), and given back byte for byte.
#include "support/temp_files.h"
#include "userbytes.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Python's decoding of each input, as UTF-16 code units in hex; empty when python3 is absent.
QStringList pythonDecodes(const QList<QByteArray>& inputs)
{
    QProcess p;
    p.start(QStringLiteral("python3"),
            {"-c", "import sys\n"
                   "for h in sys.stdin.read().split():\n"
                   "    b = bytes.fromhex(h[1:])\n"
                   "    print(b.decode('utf-8', 'surrogateescape').encode('utf-16-be', 'surrogatepass').hex())\n"});
    if (!p.waitForStarted(10000))
        return {};
    for (const QByteArray& in : inputs)
        p.write("x" + in.toHex() + '\n');
    p.closeWriteChannel();
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::KeepEmptyParts).mid(0, inputs.size());
}

QString units(const QString& s)
{
    QByteArray out;
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        out += char(u >> 8);
        out += char(u & 0xFF);
    }
    return QString::fromLatin1(out.toHex());
}

} // namespace

TEST(UserBytes, DecodeAsPythonsSurrogateEscapeAndComeBackWhole)
{
    // Where UTF-8 decoders differ: CP1251 text, overlong forms, encoded surrogates, values past
    // U+10FFFF, cut sequences, stray continuation bytes, and the bytes that stand for themselves.
    QList<QByteArray> inputs{
        "plain ascii",
        "\xea\xeb\xfe\xf7.p12",                       // "ключ.p12" in CP1251
        "\xd0\xba\xd0\xbb\xd1\x8e\xd1\x87",           // the same in UTF-8
        "\xc0\xaf\xe0\x80\xaf\xf0\x80\x80\xaf",       // overlong "/"
        "\xed\xa0\x80\xed\xbf\xbf",                   // surrogates encoded
        "\xf4\x90\x80\x80\xf5\x80",                   // beyond Unicode
        "\xe2\x82" "A\xf0\x9f\x98",                   // cut sequences
        "\x80\xbf\xfe\xff",                           // stray bytes
        "\xf0\x9f\x98\x80\xcc",                       // an emoji, then a kept byte
        QByteArray("a\0b", 3),
    };
    QRandomGenerator random(86);
    for (int i = 0; i < 400; ++i) {
        QByteArray b(int(random.bounded(1, 12)), '\0');
        for (char& c : b)
            c = char(random.bounded(256));
        inputs << b;
    }
    const QStringList python = pythonDecodes(inputs);
    if (python.size() != inputs.size())
        GTEST_SKIP() << "python3 is not available";
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs[i].toHex().toStdString());
        const QString text = userbytes::text(inputs[i]);
        EXPECT_EQ(units(text), python[i]);
        EXPECT_EQ(userbytes::bytes(text), inputs[i]);
    }
    // Shown, a kept byte is U+FFFD; valid text is left as it is.
    EXPECT_EQ(userbytes::shown(userbytes::text("a\xea" "b")), QStringLiteral("a\uFFFDb"));
    EXPECT_EQ(userbytes::shown(QStringLiteral("\u043a\U0001F600")), QStringLiteral("\u043a\U0001F600"));
}

TEST(UserBytes, AFileNamedInAnotherEncodingIsOpenedByItsBytes)
{
    QTemporaryDir dir;
    const testfiles::RemovesTree removal{QFile::encodeName(dir.path()).toStdString()};
    const QByteArray name = QFile::encodeName(dir.path()) + "/\xea\xeb\xfe\xf7.p12";
    FILE* f = std::fopen(name.constData(), "wb");
    ASSERT_TRUE(f);
    std::fputs("container", f);
    std::fclose(f);
    const QString path = userbytes::text(name);
    EXPECT_FALSE(QFile::exists(path)) << "Qt alone opens another name";
    EXPECT_TRUE(userbytes::isFile(path));
    EXPECT_EQ(userbytes::read(path, 100), QByteArray("container"));
    EXPECT_EQ(userbytes::read(path, 8), std::nullopt) << "larger than allowed";
    EXPECT_EQ(userbytes::read(userbytes::text(QFile::encodeName(dir.path()) + "/\xea.p12"), 100), std::nullopt);
    EXPECT_FALSE(userbytes::isFile(userbytes::text(QFile::encodeName(dir.path()))));
}
