#include "csr_errors.h"

#include <QDebug>

#include <cstring>

void setCsrError(char* errorText, const QString& text)
{
    qCritical().noquote() << text;
    if (!errorText)
        return;
    QByteArray bytes = text.toUtf8();
    if (bytes.size() >= kCsrErrorTextSize) {
        int cut = kCsrErrorTextSize - 1;
        // Back up to the start of a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    std::memcpy(errorText, bytes.constData(), bytes.size());
    errorText[bytes.size()] = '\0';
}
