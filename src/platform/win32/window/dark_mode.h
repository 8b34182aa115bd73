// Whether a window's title bar is drawn dark: it follows the system's app
// theme on the systems that can draw it so. Plain C++, tested everywhere.
#pragma once

#include <cstdint>
#include <optional>

namespace zorvo::win32 {

// Windows 10 20H1, the first build whose title bars take the dark mode
// attribute under its documented number.
inline constexpr std::uint32_t first_dark_title_bar_build = 19041;

// The value of the title bar's dark-mode attribute for the app theme
// setting "AppsUseLightTheme" (0: dark; missing: light), or nothing where
// the system is older and the attribute must be left alone.
std::optional<bool> title_bar_dark_mode(std::uint32_t windows_build,
                                        std::optional<std::uint32_t> apps_use_light_theme);

}  // namespace zorvo::win32
