// Error texts of the communicator over the scripted module.
#include "token_fixture.h"

#include <QFile>
#include <QTranslator>

#include <dlfcn.h>

#include <openssl/ec.h>
#include <openssl/objects.h>

#include <functional>

namespace {

// Drives the token communicator against a scripted PKCS#11 module that takes its behaviour from
// the environment variable ORVANE_TEST_P11, a comma-separated list of name=value settings. Each
// test sets the variable, opens a Pkcs11TokenCommunicator on the module and checks return values,
// lastError() texts or what the module itself recorded. A loaded module is shared by the
// communicators of the process, so loops that need a fresh one close the communicator's block
// first and then call finalizeModules(). The fixture repeats that call after each test, which
// keeps the tests independent of their order.
class ScriptedModule : public ::testing::Test {
protected:
    // Runs after the test body has returned, so communicators local to the body are already
    // destroyed when their modules are finalised. Clearing the variable keeps this test's script
    // from reaching the next one.
    void TearDown() override
    {
        orvane::pkcs11::finalizeModules();
        ::unsetenv("ORVANE_TEST_P11");
    }
};

} // namespace

TEST_F(ScriptedModule, ErrorTexts)
{
    using Step = std::function<bool(Pkcs11TokenCommunicator&)>;
    // Both steps start at kFirstTokenSlot. In openLogin the && stops at the first failing call, so
    // lastError() still belongs to the call that failed.
    const Step open = [](Pkcs11TokenCommunicator& t) { return t.open(kFirstTokenSlot); };
    const Step openLogin = [](Pkcs11TokenCommunicator& t) { return t.open(kFirstTokenSlot) && t.login(); };
    // A null module means the scripted one. The step must return false, and text is both the
    // expected lastError() and the key looked up in the translation. The loginrv numbers are
    // decimal PKCS#11 return codes: 164 is 0xA4, CKR_PIN_LOCKED, and 50 is 0x32,
    // CKR_DEVICE_REMOVED.
    const struct Case {
        const char* name;
        const char* module;
        const char* script;
        const char* pin;
        Step step;
        const char* text;
    } cases[] = {
        {"no module", "/nonexistent/libmodule.so", "", "1234", open, "Failed to load pkcs11 module"},
        {"no slot", nullptr, "slots=0", "1234", open, "No available slots"},
        {"no token", nullptr, "token=0", "1234", open, "No slot with a token was found"},
        {"wrong PIN", nullptr, "", "0000", openLogin, "Error login into token with wrong PIN"},
        // A locked PIN or a pulled token must not read as a mistyped PIN.
        {"locked PIN", nullptr, "loginrv=164", "1234", openLogin,
         "The token's PIN is locked: it was entered wrongly too many times"},
        {"removed token", nullptr, "loginrv=50", "1234", openLogin, "The token was removed"},
        {"other refusal", nullptr, "loginrv=5", "1234", openLogin, "The token refused the login"},
        {"odd hex id", nullptr, "objects=1", "1234",
         [&](Pkcs11TokenCommunicator& t) {
             // Three hex digits do not make whole bytes. The login comes first, so the failure can
             // only be about the id.
             unsigned char* value = nullptr;
             CK_ULONG length = 0;
             return openLogin(t) && t.getCertificateValue("abc", &value, &length);
         },
         "Invalid object ID"},
        {"unavailable attribute length", nullptr, "objects=1,unavailable=1", "1234",
         [&](Pkcs11TokenCommunicator& t) {
             QByteArray value;
             return openLogin(t) && t.readData(value);
         },
         "Cannot get object value"},
        {"not logged in", nullptr, "", "1234",
         [&](Pkcs11TokenCommunicator& t) {
             // Opens without logging in: open() has to succeed here, or the expected text would
             // not come from readData().
             QByteArray value;
             return open(t) && t.readData(value);
         },
         "You must be logged in to read data"},
        {"no such object", nullptr, "objects=0", "1234",
         [&](Pkcs11TokenCommunicator& t) { return openLogin(t) && t.deleteObject("0a0b", CKO_PUBLIC_KEY); },
         "Object not found"},
        {"token not recognised", nullptr, "recognized=0", "1234",
         [&](Pkcs11TokenCommunicator& t) { return open(t); }, "Error getting token information"},
    };
    // The callers show lastError() through the context "TokenTranslations": in the Ukrainian
    // interface every one of these reads in Ukrainian.
    ensureCoreApplication();
    // The translator is asked directly and never installed, so lastError() itself stays in English
    // for the comparison with c.text.
    QTranslator ukrainian;
    ASSERT_TRUE(ukrainian.load(QStringLiteral(ORVANEVPN_QM)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::setenv("ORVANE_TEST_P11", c.script, 1);
        {
            // Created after setenv and inside its own block: the script is in place before the
            // module is opened, and the communicator is gone before finalizeModules() runs below.
            Pkcs11TokenCommunicator token(c.module ? c.module : SCRIPTED_P11_MODULE, c.pin);
            EXPECT_FALSE(c.step(token));
            EXPECT_EQ(token.lastError(), c.text);
            const QString shown = ukrainian.translate("TokenTranslations", token.lastError().c_str());
            // translate() gives a null string for a text the catalogue lacks, so changing an error
            // text without its catalogue entry fails here. The next check catches an entry that
            // merely repeats the English.
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_NE(shown, QString::fromStdString(token.lastError()));
        }
        orvane::pkcs11::finalizeModules();
    }
}

TEST_F(ScriptedModule, ListsTokensWithTheirSlotIdsAtFullWidth)
{
    ::setenv("ORVANE_TEST_P11", "slots=3", 1);
    Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
    // A slot of -1 becomes kFirstTokenSlot, so this opens the first slot that holds a token.
    ASSERT_TRUE(token.open(tokenSlotFromSigned(-1))) << token.lastError();
    TokenSlotInfo* records = nullptr;
    CK_ULONG count = 0;
    ASSERT_TRUE(token.listTokens(&records, &count));
    ASSERT_EQ(count, 3u);
    // The ids of this module start at 10, so the third record carries 12. An index returned in
    // place of the slot id would give 2.
    EXPECT_EQ(records[2].slotId, 12u);
    // PKCS#11 text fields have a fixed width, are padded with blanks and have no terminator, hence
    // the explicit length of 16: four digits and twelve blanks.
    EXPECT_EQ(std::string(records[0].serialNumber, 16), "0001            ");
    EXPECT_EQ(std::string(records[0].model, 16), "script          ");
    // The record array belongs to the caller and is released with std::free, not delete.
    std::free(records);

    // Both -1 and its 32-bit unsigned image 0xFFFFFFFF mean "first token", while an ordinary id
    // such as 3 passes unchanged. The last check shows that kFirstTokenSlot is not the 32-bit
    // value itself, so the second mapping is a real conversion.
    EXPECT_EQ(tokenSlotFromSigned(-1), kFirstTokenSlot);
    EXPECT_EQ(tokenSlotFromSigned(0xFFFFFFFFLL), kFirstTokenSlot);
    EXPECT_EQ(tokenSlotFromSigned(3), 3u);
    EXPECT_NE(kFirstTokenSlot, CK_SLOT_ID(0xFFFFFFFFu));
}

TEST_F(ScriptedModule, SlotsWithoutTokenAndUninitialisedTokensAreSkipped)
{
    ::setenv("ORVANE_TEST_P11", "slots=3,tokens=1", 1);
    Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
    ASSERT_TRUE(token.open(kFirstTokenSlot));
    TokenSlotInfo* records = nullptr;
    // Starts at a wrong value so that the check proves the call wrote the count.
    CK_ULONG count = 99;
    ASSERT_TRUE(token.listTokens(&records, &count));
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(records[0].slotId, 10u);
    std::free(records);
    ::setenv("ORVANE_TEST_P11", "slots=3,tokens=1,initialized=0", 1);
    // A marker that is never dereferenced: an empty listing must overwrite it with null and the
    // count with 0, and still return true. The same communicator stays open while the script
    // changes, so each listing has to ask the module again.
    records = reinterpret_cast<TokenSlotInfo*>(1);
    count = 99;
    EXPECT_TRUE(token.listTokens(&records, &count));
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0u);
    // A failed listing leaves no stale outputs behind.
    ::setenv("ORVANE_TEST_P11", "slots=3,tokens=1,recognized=0", 1);
    records = reinterpret_cast<TokenSlotInfo*>(1);
    count = 99;
    EXPECT_FALSE(token.listTokens(&records, &count));
    EXPECT_EQ(token.lastError(), "Token not recognized");
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(ScriptedModule, ModuleIsInitialisedOncePerProcess)
{
    ::setenv("ORVANE_TEST_P11", "", 1);
    void* self = nullptr;
    {
        Pkcs11TokenCommunicator first(SCRIPTED_P11_MODULE, "1234");
        ASSERT_TRUE(first.open(kFirstTokenSlot));
        // RTLD_NOLOAD yields a handle only if the library is already resident, so the counter read
        // below is the one of the instance the communicator uses. It also adds a reference, which
        // dlclose() drops at the end.
        self = ::dlopen(SCRIPTED_P11_MODULE, RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(self, nullptr);
        auto initCount = reinterpret_cast<int (*)()>(::dlsym(self, "orvaneTestP11InitializeCount"));
        ASSERT_NE(initCount, nullptr);
        // Taken after the first open and compared for equality later, so the test does not depend
        // on the counter's absolute value.
        const int before = initCount();
        {
            Pkcs11TokenCommunicator second(SCRIPTED_P11_MODULE, "1234");
            ASSERT_TRUE(second.open(kFirstTokenSlot));
            ASSERT_TRUE(second.login());
        } // its end finalises nothing
        // The first communicator must still work after the second has been destroyed; had that
        // destructor finalised the module, this open and login would fail.
        ASSERT_TRUE(first.open(kFirstTokenSlot));
        ASSERT_TRUE(first.login());
        EXPECT_EQ(initCount(), before);
    }
    ::dlclose(self);
}

TEST_F(ScriptedModule, ModuleIsFinalisedAtProcessExit)
{
    QTemporaryDir dir;
    const std::string mark = dir.filePath("finalized").toStdString();
    ::setenv("ORVANE_TEST_P11", ("finalizemark=" + mark).c_str(), 1);
    // The block runs in a child process. It exits with 1 if the token does not open or if the mark
    // exists too early. std::exit does not unwind the stack, so the destructor of token never runs
    // and the mark has to come from work done at process exit.
    EXPECT_EXIT(
        {
            Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
            if (!token.open(kFirstTokenSlot) || std::fopen(mark.c_str(), "r"))
                std::exit(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    // The parent opens no module in this test, so the file can only have been written by the
    // child.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(mark)));
}

TEST_F(ScriptedModule, EcParametersAreNamedOnlyWhenTheTokenSaysSoOrIsTheNamedCurveHsm)
{
    ensureCoreApplication();
    // In the third case the token denies named curves, but its manufacturer equals the configured
    // one, and that alone is enough for the named form.
    struct Case {
        const char* script;
        const char* manufacturer;
        bool named;
    } cases[] = {
        {"namedcurve=1", "", true},
        {"namedcurve=0", "", false},
        {"namedcurve=0", "Orvane tests", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script + std::string(" ") + c.manufacturer);
        ::setenv("ORVANE_TEST_P11", c.script, 1);
        // The setting is static and outlives the communicator, so each case sets it, even to
        // empty, and it is cleared after the loop.
        Pkcs11TokenCommunicator::setNamedCurveManufacturer(c.manufacturer);
        {
            Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
            ASSERT_TRUE(token.open(kFirstTokenSlot) && token.login());
            EVP_PKEY* signer = nullptr;
            EVP_PKEY* pub = nullptr;
            QString newId;
            int type = EVP_PKEY_EC;
            int curve = NID_X9_62_prime256v1;
            int bits = 0;
            // The scripted token refuses to generate, which does not matter here: the module has
            // recorded the EC parameters it was handed, and those are under test.
            EXPECT_FALSE(token.generateKeyPair(&signer, &pub, {}, newId, "label", &type, &curve, &bits));
            EXPECT_EQ(token.lastError(), "Failed keypair generation");
            void* self = ::dlopen(SCRIPTED_P11_MODULE, RTLD_NOW | RTLD_NOLOAD);
            auto lastParams = reinterpret_cast<size_t (*)(unsigned char*, size_t)>(::dlsym(self, "orvaneTestP11LastEcParams"));
            unsigned char params[1024];
            const size_t length = lastParams(params, sizeof(params));
            ::dlclose(self);
            // d2i_ECPKParameters moves the pointer it is given, so it gets a copy and not the
            // array itself.
            const unsigned char* p = params;
            EC_GROUP* group = d2i_ECPKParameters(nullptr, &p, static_cast<long>(length));
            ASSERT_NE(group, nullptr);
            // The flag tells how the parameters were encoded: set for a curve name, clear for
            // explicit parameters.
            EXPECT_EQ(EC_GROUP_get_asn1_flag(group) == OPENSSL_EC_NAMED_CURVE, c.named);
            // Either form describes P-256.
            EC_GROUP* p256 = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
            EXPECT_EQ(EC_GROUP_cmp(group, p256, nullptr), 0);
            EC_GROUP_free(p256);
            EC_GROUP_free(group);
        }
        orvane::pkcs11::finalizeModules();
    }
    Pkcs11TokenCommunicator::setNamedCurveManufacturer({});
}

TEST_F(ScriptedModule, KeyTypesOtherThanRsaAndEcAreRefusedBeforeAnythingIsCreated)
{
    ::setenv("ORVANE_TEST_P11", "", 1);
    Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
    ASSERT_TRUE(token.open(kFirstTokenSlot));
    // OBJ_sn2nid returns NID_undef when the linked OpenSSL does not know the name; the loop then
    // skips that pair.
    const int dstu = OBJ_sn2nid("dstu4145le");
    for (auto [type, text] : {std::pair{EVP_PKEY_ED25519, "Unsupported key generation mechanism"},
                              // This token lists no DSTU mechanism.
                              std::pair{dstu, "The token cannot generate keys of this algorithm"}}) {
        if (type == NID_undef)
            continue;
        EVP_PKEY* signer = nullptr;
        EVP_PKEY* pub = nullptr;
        QString newId;
        int curve = 0;
        int bits = 0;
        // The login is checked before the algorithm: even an unsupported type first gets the login
        // text, and its own text only after login().
        EXPECT_FALSE(token.generateKeyPair(&signer, &pub, {}, newId, "label", &type, &curve, &bits));
        EXPECT_EQ(token.lastError(), "You must be logged in to generate keypair");
        ASSERT_TRUE(token.login());
        EXPECT_FALSE(token.generateKeyPair(&signer, &pub, {}, newId, "label", &type, &curve, &bits));
        EXPECT_EQ(token.lastError(), text);
        // No id has been handed out, so a caller cannot mistake the refusal for a new key.
        EXPECT_TRUE(newId.isEmpty());
        token.open(kFirstTokenSlot); // logged out again for the next type
    }
}

TEST_F(ScriptedModule, FindObjectSkipsMatches)
{
    ::setenv("ORVANE_TEST_P11", "objects=1", 1);
    Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
    ASSERT_TRUE(token.open(kFirstTokenSlot));
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE templ[] = {{CKA_CLASS, &dataClass, sizeof(dataClass)}};
    CK_OBJECT_HANDLE handle = 99;
    // The last argument is the number of matches to skip. The script offers one object, handle 7:
    // skipping 0 returns it, skipping 1 returns CKR_OK with handle 0. Callers therefore have to
    // test the handle as well as the return code.
    EXPECT_EQ(token.findObject(token.session(), &handle, templ, 1, 0), CKR_OK);
    EXPECT_EQ(handle, 7u);
    EXPECT_EQ(token.findObject(token.session(), &handle, templ, 1, 1), CKR_OK);
    EXPECT_EQ(handle, 0u) << "more skipped than matched";
    // An empty template would match every object, so it is refused, as is a null output pointer.
    EXPECT_EQ(token.findObject(token.session(), &handle, templ, 0, 0), CKR_ARGUMENTS_BAD);
    EXPECT_EQ(token.findObject(token.session(), nullptr, templ, 1, 0), CKR_ARGUMENTS_BAD);
}

TEST_F(ScriptedModule, EcPointIsReadAsDerOctetStringOrRawPoint)
{
    EC_GROUP* p256 = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    // Both forms begin with the same byte. A raw uncompressed P-256 point is 65 bytes starting
    // with 04, and its DER octet string is 67 bytes starting with 04 41 04, so the first byte
    // alone cannot tell them apart.
    for (const char* form : {"ecpoint=der", "ecpoint=raw"}) {
        SCOPED_TRACE(form);
        ::setenv("ORVANE_TEST_P11", form, 1);
        {
            Pkcs11TokenCommunicator token(SCRIPTED_P11_MODULE, "1234");
            ASSERT_TRUE(token.open(kFirstTokenSlot));
            // The handles are given directly, without a search or a login.
            CK_OBJECT_HANDLE publicHandle = 7;
            CK_OBJECT_HANDLE privateHandle = 8;
            int type = EVP_PKEY_EC;
            EVP_PKEY* key = token.publicKey(&publicHandle, &privateHandle, &type);
            ASSERT_NE(key, nullptr) << token.lastError();
            // The get0 calls lend pointers into key, so key alone is freed, and only after the
            // comparison.
            const EC_KEY* ec = EVP_PKEY_get0_EC_KEY(key);
            // The scripted public key is the curve's generator, a point OpenSSL can supply without
            // any stored test data.
            EXPECT_EQ(EC_POINT_cmp(p256, EC_KEY_get0_public_key(ec), EC_GROUP_get0_generator(p256), nullptr), 0);
            EVP_PKEY_free(key);
        }
        orvane::pkcs11::finalizeModules();
    }
    EC_GROUP_free(p256);
}

// Flags that SoftHSM2 never sets (the last try, a locked PIN) come from the scripted token; the
// strongest one is told.
TEST_F(ScriptedModule, PinTriesNoticeFollowsTheTokensFlags)
{
    // The flags are bits: 0x10000 is CKF_USER_PIN_COUNT_LOW, 0x20000 CKF_USER_PIN_FINAL_TRY and
    // 0x40000 CKF_USER_PIN_LOCKED. 0x30000 therefore sets the first two and must give the
    // final-try notice, and 0x70000 sets all three and must give the locked one.
    const struct {
        const char* flags;
        const char* notice;
    } cases[] = {
        {"0", nullptr},
        {"0x10000", "A wrong PIN was entered on this token: few tries are left before it locks."},
        {"0x30000", "This is the last try: one more wrong PIN locks the token."},
        {"0x70000", "The token's PIN is locked: it was entered wrongly too many times"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ::setenv("ORVANE_TEST_P11", (std::string("tokenflags=") + c.flags).c_str(), 1);
        // No PIN is passed: the flags can be listed without a login, which lets a notice appear
        // before the PIN is asked for.
        Pkcs11TokenCommunicator lister(SCRIPTED_P11_MODULE);
        TokenSlotInfo* records = nullptr;
        CK_ULONG count = 0;
        ASSERT_TRUE(lister.open(kFirstTokenSlot) && lister.listTokens(&records, &count));
        ASSERT_GE(count, 1u);
        // The notice is compared after records has been freed, so it must not point into the
        // records.
        const char* notice = pinTriesNotice(records[0].flags);
        std::free(records);
        if (c.notice)
            EXPECT_STREQ(notice, c.notice);
        else
            EXPECT_EQ(notice, nullptr);
    }
}
