#pragma once
// The two-letter keyboard layout indicator shown beside password fields: upper case while
// Caps Lock is on, "--" for a layout without a known name.
#include "keyboard_state.h"

#include <QString>

#include <optional>

QString keyboardIndicatorText(const std::optional<orvane::keyboard::KeyboardState>& state);
