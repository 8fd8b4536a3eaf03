#pragma once
// The values the token-bound key callbacks share across the process.
#include <p11-kit/pkcs11.h>

#include <QString>

namespace tokenkeys {
QString keyId();
QString pin();
CK_SLOT_ID slot();
void setPin(const QString& pin);
} // namespace tokenkeys
