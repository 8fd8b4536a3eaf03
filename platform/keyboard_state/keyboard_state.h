#pragma once
// The active keyboard layout (as a language identifier) and the Caps Lock state, for the
// indicators beside password fields.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::keyboard {

struct KeyboardState {
    // Windows-style language identifier of the active layout (0x0409 US English, 0x0422
    // Ukrainian, ...); 0 when the layout has no such identifier.
    std::uint16_t languageId = 0;
    bool capsLock = false;
};

class KeyboardProbe {
public:
    virtual ~KeyboardProbe() = default;
    // Nothing when the state cannot be read (no display, no keyboard extension).
    virtual std::optional<KeyboardState> read() = 0;
};

// The probe of this desktop: the X server named by DISPLAY (also under XWayland).
std::unique_ptr<KeyboardProbe> makeSystemKeyboardProbe();

// The layouts of an XKB symbols name ("pc+us+ua:2+inet(evdev)") in group order; option
// components (pc, inet, group, ...) are left out.
std::vector<std::string> layoutsOfSymbols(std::string_view symbols);

// The language identifier of an XKB layout code ("ua" gives 0x0422); 0 when unknown.
std::uint16_t languageIdOfLayout(std::string_view layout);

} // namespace orvane::keyboard
