#include "engineloader.h"

#include "executabledir.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include <openssl/conf.h>
#include <openssl/crypto.h>

namespace {

std::atomic<bool> g_loadTried{false};
constexpr char kEngineId[] = "orvane_engine";

// Looks the engine up among those registered, without ENGINE_by_id's fallback of loading a
// module of that name from OpenSSL's engines folder.
EngineHandle findRegisteredEngine()
{
    for (ENGINE* e = ENGINE_get_first(); e != nullptr; e = ENGINE_get_next(e)) {
        const char* id = ENGINE_get_id(e);
        if (id && std::strcmp(id, kEngineId) == 0)
            return EngineHandle(e);
    }
    return {};
}

} // namespace

QString defaultEngineModulePath()
{
    return QString::fromLocal8Bit(executableDir()) + QStringLiteral("orvane_engine.so");
}

QByteArray engineConfigText(const QString& modulePath)
{
    if (!QFileInfo(modulePath).isAbsolute() || modulePath.contains(QLatin1Char('\n')) ||
        modulePath.contains(QLatin1Char('\r')) || modulePath.contains(QChar(0)))
        return {};
    // Quoted, so that '#', '$' and blanks in the path keep their meaning as path characters.
    QByteArray quoted = "\"";
    for (char c : modulePath.toLocal8Bit()) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return "openssl_conf = openssl_def\n"
           "\n"
           "[openssl_def]\n"
           "engines = engine_section\n"
           "\n"
           "[engine_section]\n"
           "orvane_engine = orvane_engine_section\n"
           "\n"
           "[orvane_engine_section]\n"
           "dynamic_path = " +
           quoted +
           "\n"
           "default_algorithms = ALL\n"
           "\n";
}

EngineHandle loadCryptoEngine(QString& errorText, const QString& modulePath)
{
    if (g_loadTried.exchange(true))
        throw std::runtime_error("engine shouldn't be loaded twice");

    CONF* conf = NCONF_new(NCONF_default());
    if (!conf)
        return {};
    OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_ALL_BUILTIN, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    ENGINE_load_builtin_engines();
    OPENSSL_load_builtin_modules();

    const QByteArray text = engineConfigText(modulePath.isEmpty() ? defaultEngineModulePath() : modulePath);
    BIO* bio = text.isEmpty() ? nullptr : BIO_new_mem_buf(text.constData(), int(text.size()));
    if (!bio && !text.isEmpty()) {
        NCONF_free(conf);
        return {};
    }

    const char* failure = nullptr;
    long errorLine = 0;
    EngineHandle engine;
    if (!bio || NCONF_load_bio(conf, bio, &errorLine) <= 0) {
        failure = QT_TRANSLATE_NOOP("QObject", "Error during loading orvane engine");
    } else if (CONF_modules_load(conf, nullptr, 0) == 0) {
        failure = QT_TRANSLATE_NOOP("QObject", "Error during loading orvane engine");
    } else {
        engine = findRegisteredEngine();
        if (!engine)
            failure = QT_TRANSLATE_NOOP("QObject", "The orvane_engine library not found. Re-install the program");
    }
    if (failure) {
        std::fflush(nullptr);
        errorText = QCoreApplication::translate("QObject", failure);
    }
    NCONF_free(conf);
    BIO_free(bio);
    return engine;
}
