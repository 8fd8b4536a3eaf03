#include "keyboardindicator.h"

QString keyboardIndicatorText(const std::optional<orvane::keyboard::KeyboardState>& state)
{
    QString text = QStringLiteral("--");
    if (!state)
        return text;
    switch (state->languageId) {
    case 0x0407: text = QStringLiteral("DE"); break;
    case 0x0409: text = QStringLiteral("US"); break;
    case 0x040C: text = QStringLiteral("FR"); break;
    case 0x0410: text = QStringLiteral("IT"); break;
    case 0x0419: text = QStringLiteral("RU"); break;
    case 0x0422: text = QStringLiteral("UK"); break;
    case 0x0423: text = QStringLiteral("BY"); break;
    case 0x0437: text = QStringLiteral("GE"); break;
    default: break;
    }
    return state->capsLock ? text.toUpper() : text.toLower();
}
