// The token's PIN prompt tells what the token itself counts of wrong PINs: its flags come from
// a real PKCS#11 module (the scripted one, which can show the last try that SoftHSM2 never
// sets, and SoftHSM2 with a token deleted under the running client), read by the window's own
// token listing when openvpn asks.
#include "window_fixture.h"

#include "pkcs11_module.h"
#include "pkcs11_token_communicator.h"
#include "selectcontainerdlg.h"
#include "support/softhsm_tokens.h"
#include "support/temp_files.h"

#include <QListWidget>

#include <optional>

using namespace windowtest;

namespace {

struct PinCase {
    const char* name;
    const char* flagsAfterWrongPin;
    bool ukrainian;
    const char* notice;
};

class TokenPinPrompt : public WindowFixture, public ::testing::WithParamInterface<PinCase> {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ::setenv("ORVANE_PKCS11_MODULE", SCRIPTED_P11_MODULE, 1);
        ::setenv("ORVANE_TEST_P11", "label=Orvane", 1);
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        ::unsetenv("ORVANE_TEST_P11");
        ::unsetenv("ORVANE_PKCS11_MODULE");
    }
    // The token configuration's row connected, the VPN program saying `script` meanwhile.
    void connectSaying(const QStringList& script)
    {
        config(QStringLiteral("token.ovpn"), connectingScript(script), QStringLiteral("pkcs11-id 'pkcs11:serial=42'"));
        const ConfigurationStatePtr row = windowWithRow(QStringLiteral("token"));
        ASSERT_TRUE(row);
        row->connectButton->click();
        ASSERT_TRUE(waitUntil([&] { return row->state == ConfigurationState::Connected; }, 15000))
            << commands().join('\n').toStdString();
    }
};

} // namespace

// A wrong PIN, then the token counts it: the prompt that asks again says both why it asks
// and how few tries are left.
INSTANTIATE_TEST_SUITE_P(
    EachFlag, TokenPinPrompt,
    ::testing::Values(PinCase{"CountLow", "0x10000", false,
                              "The token \"Orvane\" did not accept the PIN. Enter it again.\n"
                              "A wrong PIN was entered on this token: few tries are left before it locks."},
                      PinCase{"FinalTry", "0x30000", false,
                              "The token \"Orvane\" did not accept the PIN. Enter it again.\n"
                              "This is the last try: one more wrong PIN locks the token."},
                      PinCase{"FinalTryUkrainian", "0x30000", true,
                              "Токен «Orvane» не прийняв PIN-код. Введіть його ще раз.\n"
                              "Це остання спроба: ще один хибний PIN-код заблокує токен."}),
    [](const ::testing::TestParamInfo<PinCase>& info) { return std::string(info.param.name); });

TEST_P(TokenPinPrompt, ThePromptTellsTheRefusalAndTheTokensTriesTogether)
{
    const PinCase& c = GetParam();
    std::optional<UkrainianInterface> ukrainian;
    if (c.ukrainian) {
        ASSERT_TRUE(ukrainian.emplace().loaded);
    }
    const QByteArray afterWrong = QByteArray("label=Orvane,tokenflags=") + c.flagsAfterWrongPin;
    int asked = 0;
    prompts->onContainer = [&](ContainerChoice& choice) {
        // The first answer is wrong; the token then counts it in its flags.
        choice.password = ++asked == 1 ? QStringLiteral("0000") : QStringLiteral("1234");
        if (asked == 1)
            ::setenv("ORVANE_TEST_P11", afterWrong.constData(), 1);
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(
        connectSaying({"send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"0000\"",
                       "send >PASSWORD:w Need 'Orvane token' password", "expect password 'Orvane token' \"1234\""}));
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(prompts->requests[0].notice, QString()) << "the token told nothing at first";
    EXPECT_EQ(prompts->requests[1].notice, QString::fromUtf8(c.notice));
}

namespace {

// Two real SoftHSM2 tokens, "orvane" and "second", in a folder of the test's own.
class SoftHsmPinPrompt : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        ASSERT_TRUE(tokens.isValid());
        const auto conf = testfiles::privateSoftHsmConf(QFile::encodeName(tokens.path()).toStdString());
        ASSERT_FALSE(conf.empty());
        ::setenv("SOFTHSM2_CONF", conf.c_str(), 1);
        ::setenv("ORVANE_PKCS11_MODULE", kSoftHsm, 1);
        for (const char* label : {"orvane", "second"})
            util({"--init-token", "--free", "--label", label, "--so-pin", "87654321", "--pin", "12345678"});
    }
    void TearDown() override
    {
        WindowFixture::TearDown();
        orvane::pkcs11::finalizeModules();
        ::unsetenv("ORVANE_PKCS11_MODULE");
        ::unsetenv("SOFTHSM2_CONF");
    }
    static void util(const QStringList& arguments)
    {
        QProcess p;
        p.start(QStringLiteral("softhsm2-util"), arguments);
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitCode(), 0) << arguments.join(' ').toStdString() << ": " << p.readAllStandardError().toStdString();
    }
    static constexpr char kSoftHsm[] = "/usr/lib/softhsm/libsofthsm2.so";
    QTemporaryDir tokens;
};

} // namespace

// The window has listed the tokens (its module is loaded) when one is deleted; the PIN prompt
// for the other then tells its tries after a wrong PIN, which the token itself counted.
TEST_F(SoftHsmPinPrompt, ATokenDeletedUnderTheClientLeavesTheOthersTriesTold)
{
    int asked = 0;
    prompts->onContainer = [&](ContainerChoice& choice) {
        choice.password = ++asked == 1 ? QStringLiteral("00000000") : QStringLiteral("12345678");
        if (asked == 1) {
            // What openvpn does with the wrong PIN: a login on that token, refused.
            Pkcs11TokenCommunicator lister(kSoftHsm);
            TokenSlotInfo* records = nullptr;
            CK_ULONG count = 0;
            EXPECT_TRUE(lister.open(kFirstTokenSlot) && lister.listTokens(&records, &count)) << lister.lastError();
            for (CK_ULONG i = 0; i < count; ++i) {
                if (QString::fromUtf8(records[i].label, sizeof records[i].label).trimmed() != QLatin1String("second"))
                    continue;
                Pkcs11TokenCommunicator wrong(kSoftHsm, "00000000");
                EXPECT_TRUE(wrong.open(records[i].slotId)) << wrong.lastError();
                EXPECT_FALSE(wrong.login());
            }
            std::free(records);
        }
        return true;
    };
    config(QStringLiteral("token.ovpn"),
           connectingScript({"send >PASSWORD:w Need 'second token' password", "expect password 'second token' \"00000000\"",
                             "send >PASSWORD:w Need 'second token' password", "expect password 'second token' \"12345678\""}),
           QStringLiteral("pkcs11-id 'pkcs11:serial=42'"));
    const ConfigurationStatePtr row = windowWithRow(QStringLiteral("token"));
    ASSERT_TRUE(row);
    ASSERT_TRUE(window->tokenSeenHere(QStringLiteral("orvane")));
    ASSERT_TRUE(window->tokenSeenHere(QStringLiteral("second")));
    util({"--delete-token", "--token", "orvane"});
    EXPECT_FALSE(window->tokenSeenHere(QStringLiteral("orvane")));
    EXPECT_TRUE(window->tokenSeenHere(QStringLiteral("second")));

    row->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return row->state == ConfigurationState::Connected; }, 15000))
        << commands().join('\n').toStdString();
    ASSERT_EQ(prompts->requests.size(), 2);
    EXPECT_EQ(prompts->requests[0].notice, QString());
    EXPECT_EQ(prompts->requests[1].notice,
              QStringLiteral("The token \"second\" did not accept the PIN. Enter it again.\n"
                             "A wrong PIN was entered on this token: few tries are left before it locks."));
}

// Two tokens of one configuration, asked for in turn: each PIN prompt names the token asked for,
// as it names itself, and each PIN answers its own question.
TEST_F(TokenPinPrompt, EachPromptNamesTheTokenAskedFor)
{
    QStringList named;
    prompts->onContainer = [&](ContainerChoice& choice) {
        named << choice.askedToken;
        choice.password = named.size() == 1 ? QStringLiteral("1111") : QStringLiteral("2222");
        return true;
    };
    ASSERT_NO_FATAL_FAILURE(connectSaying({"send >TOKEN-PIN:w 1:first  card token", "expect token-pin 1 \"1111\"",
                                           "send >TOKEN-PIN:w 2:другий\tcard token", "expect token-pin 2 \"2222\""}));
    EXPECT_EQ(named, (QStringList{QStringLiteral("first  card"), QString::fromUtf8("другий\tcard")}));
}

namespace {

// The labels of the token lines the key dialog's token chooser offers, sorted (the module's
// order of its slots is its own); empty when it offers none.
QStringList chooserLines()
{
    SelectContainerDlg dialog;
    dialog.setContainerType(ContainerChoice::ActiveToken);
    QStringList lines;
    // Bound to the dialog: a chooser that shows no list (a box that waits for no one instead)
    // leaves no call behind.
    QTimer::singleShot(0, &dialog, [&] {
        QWidget* shown = QApplication::activeModalWidget();
        if (const auto* list = shown ? shown->findChild<QListWidget*>() : nullptr)
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text().section(QLatin1Char(' '), 0, 0);
        if (shown)
            shown->close();
    });
    dialog.performSelectContainerRoutine();
    lines.sort();
    return lines;
}

} // namespace

// The token she logged into is removed (its folder taken away) and comes back: the chooser
// lists the other meanwhile, and both once it is back, without a restart.
TEST_F(SoftHsmPinPrompt, TheChooserListsATokenThatWasRemovedAndCameBack)
{
    EXPECT_EQ(chooserLines(), (QStringList{"orvane", "second"}));
    {
        Pkcs11TokenCommunicator lister(kSoftHsm);
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(lister.open(kFirstTokenSlot) && lister.listTokens(&records, &count)) << lister.lastError();
        for (CK_ULONG i = 0; i < count; ++i)
            if (QString::fromUtf8(records[i].label, sizeof records[i].label).trimmed() == QLatin1String("orvane")) {
                Pkcs11TokenCommunicator mine(kSoftHsm, "12345678");
                EXPECT_TRUE(mine.open(records[i].slotId) && mine.login()) << mine.lastError();
            }
        std::free(records);
    }
    const QString folder = testprocs::softhsmTokenFolder(tokens.filePath(QStringLiteral("tokens")), QStringLiteral("orvane"));
    ASSERT_FALSE(folder.isEmpty());
    const QString away = tokens.filePath(QStringLiteral("away"));
    ASSERT_TRUE(QDir().rename(folder, away));
    EXPECT_EQ(chooserLines(), QStringList{"second"});
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_EQ(chooserLines(), (QStringList{"orvane", "second"}));

    // Her only token goes and comes back: the same.
    util({"--delete-token", "--token", "second"});
    ASSERT_TRUE(QDir().rename(folder, away));
    EXPECT_EQ(chooserLines(), QStringList());
    ASSERT_TRUE(QDir().rename(away, folder));
    EXPECT_EQ(chooserLines(), QStringList{"orvane"});
}
