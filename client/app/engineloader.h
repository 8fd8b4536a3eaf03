#pragma once
// Brings the engine orvane_engine into the client's OpenSSL through an in-memory OpenSSL
// configuration: the dynamic engine loads the module by its absolute path, registers it and
// makes it the default for every algorithm class it offers.
#include <QByteArray>
#include <QString>

#include <memory>

#include <openssl/engine.h>

struct EngineDeleter {
    void operator()(ENGINE* e) const { ENGINE_free(e); }
};
// One structural reference to the engine.
using EngineHandle = std::unique_ptr<ENGINE, EngineDeleter>;

// The engine module in the program's folder.
QString defaultEngineModulePath();
// The configuration text for a module path; empty when the path cannot be expressed
// (not absolute, or holding a line break or a zero character).
QByteArray engineConfigText(const QString& modulePath);

// May be called once per process: a second call throws std::runtime_error("engine shouldn't
// be loaded twice"). On failure the handle is empty and errorText says why.
// modulePath: the engine module; empty means defaultEngineModulePath().
EngineHandle loadCryptoEngine(QString& errorText, const QString& modulePath = QString());
