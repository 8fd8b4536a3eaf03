#pragma once
// The request generator and the container operations report into a caller-owned, zero-filled
// buffer of 1024 bytes; the English text is translated where it is shown ("CSRTranslations").
#include <QString>

inline constexpr int kCsrErrorTextSize = 1024;

// Copies the text (at most 1023 bytes of UTF-8, never a cut character) and logs it as critical.
void setCsrError(char* errorText, const QString& text);
