// What the window says in Ukrainian names its buttons by the words they bear and says
// openvpn's English in the user's words.
#include "window_fixture.h"

using namespace windowtest;

namespace {

// The translation is a member, so it is in place before SetUp and before a test makes its window,
// and it outlasts the base's TearDown.
class UkrainianTexts : public WindowFixture {
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test compares Ukrainian
        // text against an untranslated window.
        ASSERT_TRUE(ukrainian.loaded);
    }
    UkrainianInterface ukrainian;
};

} // namespace

TEST_F(UkrainianTexts, TheReconnectNoticeNamesTheButtonsByTheirWords)
{
    const QString path = config(QStringLiteral("office.ovpn"), connectingScript());
    const ConfigurationStatePtr c = windowWithRow(QStringLiteral("office"));
    ASSERT_TRUE(c);
    const QString connectWord = c->connectButton->text(); // before it connects
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    prompts->shown.clear();
    // The appended comment changes the file under a running connection, which is what the
    // reconnect notice reports; the old content stays in front of it.
    writeFile(path, readFile(path) + "# edited\n");
    c->reconnectButton->click();
    ASSERT_EQ(prompts->shown.size(), 1) << prompts->shown.join('\n').toStdString();
    // The notice quotes both buttons, so their own words are checked beside it: a new translation
    // of a button alone would fail here.
    EXPECT_EQ(connectWord, QStringLiteral("З'єднати"));
    EXPECT_EQ(c->reconnectButton->text(), QStringLiteral("Перез'єднати"));
    EXPECT_EQ(prompts->shown[0], QStringLiteral("info|Конфігурацію «office» змінено після з'єднання. «Перез'єднати» "
                                                "перезапускає з'єднання таким, яким його було запущено; зміни "
                                                "набудуть чинності під час наступного «З'єднати»."));
}

TEST_F(UkrainianTexts, TheTokenQuestionNamesTheTokenInUkrainian)
{
    prompts->onConfirmation = [](const QString&) { return true; };
    config(QStringLiteral("office.ovpn"),
           connectingScript({"send >NEED-OK:w Need 'token-insertion-request' confirmation MSG:Please insert orvane token",
                             "expect needok token-insertion-request ok"}));
    const ConfigurationStatePtr c = windowWithRow(QStringLiteral("office"));
    ASSERT_TRUE(c);
    c->connectButton->click();
    ASSERT_TRUE(waitUntil([&] { return c->state == ConfigurationState::Connected; }));
    ASSERT_EQ(prompts->questions.size(), 1);
    // The token's name comes from openvpn's request: "Please insert orvane token" gives «orvane»,
    // and the English around it must not appear.
    EXPECT_EQ(prompts->questions[0], QStringLiteral("З'єднанню «office» потрібен токен «orvane»: вставте його й натисніть "
                                                    "OK або «Скасувати», щоб зупинити."));
    EXPECT_FALSE(prompts->questions[0].contains(QLatin1String("Please insert")));
}
