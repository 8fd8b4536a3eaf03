/*
 * Checks the two text functions against fixed names, and the probe with DISPLAY removed, so that
 * no X server is needed to run it.
 */
#include "keyboard_state.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvane::keyboard;

TEST(KeyboardState, LayoutsOfXkbSymbolNamesInGroupOrder)
{
    // Names as X servers report them for common setxkbmap choices.
    const struct {
        const char* symbols;
        std::vector<std::string> layouts;
    } cases[] = {
        {"pc+us+inet(evdev)", {"us"}},
        {"pc+us+ua:2+inet(evdev)+group(alt_shift_toggle)", {"us", "ua"}},
        {"pc+ua(winkeys)+us:2+ru:3+inet(evdev)+capslock(grouplock)", {"ua", "us", "ru"}},
        {"pc+de(nodeadkeys)+inet(evdev)+level3(ralt_switch)", {"de"}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.symbols);
        EXPECT_EQ(layoutsOfSymbols(c.symbols), c.layouts);
    }
}

TEST(KeyboardState, LanguageIdsOfLayouts)
{
    EXPECT_EQ(languageIdOfLayout("ua"), 0x0422);
    EXPECT_EQ(languageIdOfLayout("us"), 0x0409);
    EXPECT_EQ(languageIdOfLayout("by"), 0x0423);
    EXPECT_EQ(languageIdOfLayout("xx"), 0);
}

TEST(KeyboardState, NoDisplayReadsNothing)
{
    const char* display = std::getenv("DISPLAY");
    // Copied before unsetenv(), since the pointer from getenv() may not stay valid once the
    // environment changes.
    const std::string saved = display ? display : "";
    ::unsetenv("DISPLAY");
    // EXPECT rather than ASSERT lets the test go on and put DISPLAY back even when this check
    // fails.
    EXPECT_FALSE(makeSystemKeyboardProbe()->read().has_value());
    if (display)
        ::setenv("DISPLAY", saved.c_str(), 1);
}
