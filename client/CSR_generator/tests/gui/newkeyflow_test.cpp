// "Get new key" from the key container dialog, end to end: the form filled as a user would,
// the request file chosen, and the new key in a request container or on a real SoftHSM2 token.
#include "csr_errors.h"
#include "csrgeneratordlg.h"
#include "newkeyflow.h"
#include "selectcontainerdlg.h"
#include "test_support.h"
#include "token_fixture.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

namespace {

class ScriptedFlow : public NewKeyFlowPrompts {
public:
    int runForm(CSRGeneratorDlg& form) override
    {
        ++forms;
        if (!accept)
            return QDialog::Rejected;
        auto type = [&form](const char* name, const QString& text) {
            auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(name));
            edit->setFocus();
            QTest::keyClicks(edit, text);
        };
        type("m_CN", QStringLiteral("Ivan Petrenko"));
        type("m_TIN", QStringLiteral("1234567890"));
        type("m_password", password);
        type("m_passwordConfirmation", password);
        auto* box = form.findChild<QComboBox*>(QStringLiteral("m_algorithm"));
        box->setCurrentIndex(box->findData(algorithm)); // a token's form offers only what it generates
        auto* ok = form.findChild<QPushButton*>(QStringLiteral("m_okButton"));
        if (!ok->isEnabled())
            return QDialog::Rejected;
        return QDialog::Accepted;
    }
    QString saveRequestPath(QWidget*, const QString& proposedPath) override
    {
        proposed = proposedPath;
        return chosen;
    }
    void information(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }
    void critical(QWidget*, const QString& title, const QString& text) override { shown << title + "|" + text; }

    bool accept = true;
    int algorithm = CsrKeyRsa2048;
    QString password = QStringLiteral("secret12");
    QString chosen;
    QString proposed;
    QStringList shown;
    int forms = 0;
};

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The request parses, is signed by its own key, and its key has the expected type.
void expectSignedRequest(const QString& path, int keyType)
{
    const QByteArray der = fileBytes(path);
    ASSERT_FALSE(der.isEmpty()) << path.toStdString();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    X509_REQ* request = d2i_X509_REQ(nullptr, &p, der.size());
    ASSERT_NE(request, nullptr);
    EVP_PKEY* key = X509_REQ_get0_pubkey(request);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_get_base_id(key), keyType);
    EXPECT_EQ(X509_REQ_verify(request, key), 1);
    X509_REQ_free(request);
}

} // namespace

TEST(NewKeyFlow, SiblingFilesTakeTheNameUpToTheFirstDot)
{
    EXPECT_EQ(requestSiblingPath(QStringLiteral("/d/ivanov.old.p10"), ".pfx"), QStringLiteral("/d/ivanov.pfx"));
    EXPECT_EQ(requestSiblingPath(QStringLiteral("/d/ivanov.p10"), ".rq7"), QStringLiteral("/d/ivanov.rq7"));
}

TEST(NewKeyFlow, NewSoftwareKeysInARequestContainer)
{
    IsolatedHome home;
    struct Row {
        int algorithm;
        int keyType;
    };
    for (const Row row : {Row{CsrKeyRsa2048, EVP_PKEY_RSA}, Row{CsrKeyEcdsa256, EVP_PKEY_EC}}) {
        SCOPED_TRACE(row.algorithm);
        QTemporaryDir dir;
        SelectContainerDlg dialog;
        dialog.setContainerType(SelectContainerDlg::FileContainer);
        dialog.setContainerPath(dir.filePath(QStringLiteral("old.pfx")));
        ScriptedFlow flow;
        flow.algorithm = row.algorithm;
        flow.chosen = dir.filePath(QStringLiteral("ivanov.new.p10"));
        runNewKeyFlow(dialog, flow);

        EXPECT_TRUE(flow.proposed.endsWith(QStringLiteral("/Desktop/Ivan_Petrenko.p10"))) << flow.proposed.toStdString();
        const QString container = dir.filePath(QStringLiteral("ivanov.pfx"));
        ASSERT_EQ(flow.shown.size(), 1);
        EXPECT_EQ(flow.shown.first(),
                  QStringLiteral("Orvane-VPN Client|The certificate signing request created successfully and saved in "
                                 "\"%1\"\nThe key with request saved in \"%2\"")
                      .arg(flow.chosen, container));
        expectSignedRequest(flow.chosen, row.keyType);
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ivanov.rq7")))) << "a new key writes no letter";

        // The container opens with the form's password.
        const QByteArray der = fileBytes(container);
        const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
        PKCS12* p12 = d2i_PKCS12(nullptr, &p, der.size());
        ASSERT_NE(p12, nullptr);
        EXPECT_EQ(PKCS12_verify_mac(p12, "secret12", -1), 1);
        PKCS12_free(p12);
    }
}

TEST(NewKeyFlow, CancelsWriteNothing)
{
    IsolatedHome home;
    QTemporaryDir dir;
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::FileContainer);
    dialog.setContainerPath(dir.filePath(QStringLiteral("old.pfx")));

    ScriptedFlow rejected;
    rejected.accept = false;
    runNewKeyFlow(dialog, rejected);
    EXPECT_TRUE(rejected.shown.isEmpty());
    EXPECT_TRUE(rejected.proposed.isEmpty()) << "no save dialog after a rejected form";

    ScriptedFlow noFile;
    runNewKeyFlow(dialog, noFile);
    EXPECT_EQ(noFile.shown,
              QStringList{QStringLiteral("Orvane-VPN Client|The certificate signing request generation have been cancelled")});
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

class NewKeyOnToken : public SoftHsmToken {
protected:
    void SetUp() override
    {
        SoftHsmToken::SetUp();
        ::setenv("ORVANE_PKCS11_MODULE", SOFTHSM2_MODULE, 1);
        setCsrTokenModulePath(SOFTHSM2_MODULE);
    }
    void TearDown() override
    {
        ::unsetenv("ORVANE_PKCS11_MODULE");
        SoftHsmToken::TearDown();
    }
};

TEST_F(NewKeyOnToken, EcKeyIsMadeOnTheToken)
{
    IsolatedHome home;
    QString serial;
    {
        auto token = loggedIn();
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(token->listTokens(&records, &count));
        serial = QString::fromLatin1(records[0].serialNumber, 16);
        std::free(records);
    }
    QTemporaryDir dir;
    SelectContainerDlg dialog;
    dialog.setContainerType(SelectContainerDlg::ActiveToken);
    dialog.setContainerPath(QStringLiteral("SoftHSM [SoftHSM v2] s/n:") + serial);
    dialog.setPassword(QString::fromLatin1(kUserPin));
    ScriptedFlow flow;
    flow.algorithm = CsrKeyEcdsa256;
    flow.password = QString::fromLatin1(kUserPin);
    flow.chosen = dir.filePath(QStringLiteral("token.p10"));
    runNewKeyFlow(dialog, flow);

    ASSERT_EQ(flow.shown.size(), 1);
    EXPECT_EQ(flow.shown.first(),
              QStringLiteral("Orvane-VPN Client|The certificate signing request created successfully and saved in "
                             "\"%1\"\n")
                  .arg(flow.chosen))
        << "a token key reports only the request";
    expectSignedRequest(flow.chosen, EVP_PKEY_EC);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("token.pfx"))));
    const QByteArray objects = pkcs11Tool({"--login", "--pin", kUserPin, "--list-objects", "--type", "privkey"});
    EXPECT_TRUE(objects.contains("Private Key Object; EC")) << objects.toStdString();
}
