/*
 * Reads the locked modifiers and the active keyboard group from the X server and turns the group
 * into a language identifier. A read fetches the keyboard's symbols name, splits it with
 * layoutsOfSymbols(), picks the layout at the group's index and looks it up with
 * languageIdOfLayout(). Those two functions work on text alone and need no display. The connection
 * is opened by the first read and kept until the probe is destroyed.
 */
#include "keyboard_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cctype>
#include <cstdlib>
#include <map>

namespace orvane::keyboard {

std::vector<std::string> layoutsOfSymbols(std::string_view symbols)
{
    // Components are joined by '+'; a layout is a short lower-case code, optionally with a
    // "(variant)" and a ":group" suffix. Longer names (inet, group, level3...) are options.
    std::map<int, std::string> byGroup;
    // The lowest group that may still be free for a component without a suffix: in "pc+us+ua:2",
    // us takes group 1 and ua names group 2 itself.
    int next = 1;
    std::size_t start = 0;
    while (start <= symbols.size()) {
        std::size_t end = symbols.find('+', start);
        if (end == std::string_view::npos)
            end = symbols.size();
        const std::string_view part = symbols.substr(start, end - start);
        start = end + 1;
        std::size_t nameEnd = 0;
        while (nameEnd < part.size() && std::islower(static_cast<unsigned char>(part[nameEnd])))
            ++nameEnd;
        const std::string_view name = part.substr(0, nameEnd);
        if (name.size() < 2 || name.size() > 3 || name == "pc")
            continue;
        int group = 0;
        if (const std::size_t colon = part.find(':'); colon != std::string_view::npos)
            group = std::atoi(std::string(part.substr(colon + 1)).c_str());
        // atoi() gives 0 for a suffix that is not a number, so such a component is numbered like
        // one without a suffix.
        if (group <= 0) {
            while (byGroup.count(next))
                ++next;
            group = next;
        }
        // emplace() keeps the first layout of a group; a later component for the same group is
        // ignored.
        byGroup.emplace(group, std::string(name));
    }
    std::vector<std::string> layouts;
    for (const auto& [group, name] : byGroup)
        layouts.push_back(name);
    return layouts;
}

std::uint16_t languageIdOfLayout(std::string_view layout)
{
    static const std::map<std::string_view, std::uint16_t> ids{
        {"de", 0x0407}, {"us", 0x0409}, {"gb", 0x0809}, {"fr", 0x040C}, {"it", 0x0410},
        {"ru", 0x0419}, {"ua", 0x0422}, {"by", 0x0423}, {"ge", 0x0437}, {"pl", 0x0415}};
    const auto it = ids.find(layout);
    return it == ids.end() ? 0 : it->second;
}

namespace {

class XkbProbe final : public KeyboardProbe {
public:
    ~XkbProbe() override
    {
        if (m_display)
            XCloseDisplay(m_display);
    }

    std::optional<KeyboardState> read() override
    {
        // One attempt per probe: after a failed open, later reads return nothing at once.
        if (!m_display && !m_tried) {
            m_tried = true;
            if (std::getenv("DISPLAY")) {
                int event = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion, reason = 0;
                m_display = XkbOpenDisplay(nullptr, &event, &error, &major, &minor, &reason);
            }
        }
        if (!m_display)
            return std::nullopt;
        XkbStateRec state{};
        if (XkbGetState(m_display, XkbUseCoreKbd, &state) != Success)
            return std::nullopt;
        KeyboardState out;
        out.capsLock = (state.locked_mods & LockMask) != 0;
        XkbDescPtr desc = XkbAllocKeyboard();
        // The layout is optional: when its name cannot be had, languageId stays 0 and the Caps
        // Lock state is still returned.
        if (desc) {
            if (XkbGetNames(m_display, XkbSymbolsNameMask, desc) == Success && desc->names &&
                desc->names->symbols != None) {
                if (char* name = XGetAtomName(m_display, desc->names->symbols)) {
                    const std::vector<std::string> layouts = layoutsOfSymbols(name);
                    // Both sides count from 0: with us and ua, group 1 picks ua and gives 0x0422.
                    if (state.group < layouts.size())
                        out.languageId = languageIdOfLayout(layouts[state.group]);
                    XFree(name);
                }
            }
            XkbFreeKeyboard(desc, 0, True);
        }
        return out;
    }

private:
    Display* m_display = nullptr;
    bool m_tried = false;
};

} // namespace

std::unique_ptr<KeyboardProbe> makeSystemKeyboardProbe()
{
    return std::make_unique<XkbProbe>();
}

} // namespace orvane::keyboard
