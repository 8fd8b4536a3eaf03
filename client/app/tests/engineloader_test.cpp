// Every case runs in its own process: the engine may be loaded once per process.
#include "engineloader.h"
#include "uacurve.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/engine.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace {

const QString kModule = QStringLiteral(ORVANE_ENGINE_MODULE);
const QString kNotFound = QStringLiteral("The orvane_engine library not found. Re-install the program");

// Shows that a loaded engine is really in use: it is compared by pointer with OpenSSL's default
// random source, then random bytes are drawn and the curve is set up.
TEST(EngineLoaderTest, LoadsTheBuiltModuleAsDefault)
{
    QString error;
    EngineHandle engine = loadCryptoEngine(error, kModule);
    ASSERT_TRUE(engine) << qPrintable(error);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_STREQ(ENGINE_get_id(engine.get()), "orvane_engine");
    // default_algorithms = ALL: the engine's random method is OpenSSL's default now.
    ENGINE* rand = ENGINE_get_default_RAND();
    EXPECT_EQ(rand, engine.get());
    ENGINE_free(rand);
    unsigned char bytes[32] = {};
    EXPECT_EQ(RAND_bytes(bytes, sizeof bytes), 1);
    // The engine registered its curve objects, which the client's curve set-up needs.
    EXPECT_EQ(initUaCurve6(), 1);
    EXPECT_NE(uaCurve6Nid(), NID_undef);
}

TEST(EngineLoaderTest, PathWithSpecialCharactersLoads)
{
    QTemporaryDir dir;
    // The folder is named a b#c$d"e\f. In OpenSSL's configuration syntax # starts a comment, $
    // expands a variable, and quotes and backslashes have their own meaning, so an unescaped path
    // would be read wrongly.
    const QString folder = dir.filePath(QStringLiteral("a b#c$d\"e\\f"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString module = folder + QStringLiteral("/orvane_engine.so");
    ASSERT_TRUE(QFile::copy(kModule, module));
    QString error;
    EngineHandle engine = loadCryptoEngine(error, module);
    EXPECT_TRUE(engine) << qPrintable(error);
}

TEST(EngineLoaderTest, MissingModuleIsReportedAndNotSearchedFor)
{
    // Even with OpenSSL's engines folder pointing at a copy, only the named path counts.
    qputenv("OPENSSL_ENGINES", QFileInfo(kModule).absolutePath().toUtf8());
    QTemporaryDir dir;
    QString error;
    // The temporary folder is empty, so the named file does not exist and the not-found message is
    // expected.
    EngineHandle engine = loadCryptoEngine(error, dir.filePath(QStringLiteral("orvane_engine.so")));
    EXPECT_FALSE(engine);
    EXPECT_EQ(error, kNotFound);
}

TEST(EngineLoaderTest, ModuleThatIsNoLibraryFails)
{
    QTemporaryDir dir;
    const QString fake = dir.filePath(QStringLiteral("orvane_engine.so"));
    QFile f(fake);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The file exists, so this gets past a mere existence check and fails on the content. Only a
    // non-empty error is required, not its wording.
    f.write("not a shared object");
    f.close();
    QString error;
    EXPECT_FALSE(loadCryptoEngine(error, fake));
    EXPECT_FALSE(error.isEmpty());
}

TEST(EngineLoaderTest, RelativePathIsRefused)
{
    QString error;
    // A relative path gets a different message from a missing file, even though neither can be
    // loaded.
    EXPECT_FALSE(loadCryptoEngine(error, QStringLiteral("orvane_engine")));
    EXPECT_EQ(error, QStringLiteral("Error during loading orvane engine"));
}

TEST(EngineLoaderTest, SecondCallThrowsEvenAfterAFailure)
{
    QString error;
    // The failed attempt already uses up the one call allowed per process, so the next call throws
    // although its module is good.
    EXPECT_FALSE(loadCryptoEngine(error, QStringLiteral("/nonexistent/orvane_engine.so")));
    EXPECT_THROW(loadCryptoEngine(error, kModule), std::runtime_error);
    try {
        // Called once more because EXPECT_THROW checks the type but does not hand over the
        // exception, and the text is wanted too.
        loadCryptoEngine(error, kModule);
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "engine shouldn't be loaded twice");
    }
}

TEST(EngineLoaderTest, ConfigurationText)
{
    const QByteArray text = engineConfigText(QStringLiteral("/opt/orvane/orvane_engine.so"));
    EXPECT_EQ(text, QByteArray("openssl_conf = openssl_def\n\n[openssl_def]\nengines = engine_section\n\n"
                               "[engine_section]\norvane_engine = orvane_engine_section\n\n"
                               "[orvane_engine_section]\ndynamic_path = \"/opt/orvane/orvane_engine.so\"\n"
                               "default_algorithms = ALL\n\n"));
    EXPECT_TRUE(engineConfigText(QStringLiteral("relative.so")).isEmpty());
    // A line break inside the path would let the rest of it be read as a section of its own, so
    // such a path gives no text at all.
    EXPECT_TRUE(engineConfigText(QStringLiteral("/x\n[evil]\n.so")).isEmpty());
}

TEST(EngineLoaderTest, DefaultModuleIsInTheProgramFolder)
{
    int argc = 1;
    char name[] = "/opt/orvane/bin/orvanevpn";
    char* argv[] = {name, nullptr};
    // applicationDirPath() needs a live application object. Qt keeps references to argc and argv,
    // so both are declared before `app` and outlive it.
    QCoreApplication app(argc, argv);
    // Compared with Qt's own answer and not with /opt/orvane/bin, since Qt may take the folder
    // from the running executable and not from argv[0].
    EXPECT_EQ(defaultEngineModulePath(), QCoreApplication::applicationDirPath() + QStringLiteral("/orvane_engine.so"));
}

} // namespace
